// Connection components and queries on a test database, for the tests of the
// dataset components.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "kelvo/component/KConnection.h"
#include "kelvo/platform/Db.h"
#include "support/KFbTestDatabase.h"

namespace kelvo {

// A closed connection component for database, with the server's password
// where the database is reached through the server.
std::unique_ptr<TKConnection> MakeConnectionComponent(const TKTestDatabase& database);

// Runs the statements, in order, on a connection of its own, committing each.
void ExecuteScript(const TKTestDatabase& database, std::initializer_list<std::string> statements);

// The text of one field in every visible row, joined with ","; the current
// row stays the current one.
std::string ColumnText(TDataSet& dataSet, const std::string& field);

// The first column of every row of sql as another connection sees it, joined with ",".
std::string QueryColumn(const TKTestDatabase& database, const std::string& sql);

} // namespace kelvo
