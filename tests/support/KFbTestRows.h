// Statements run and rows read through a connection of their own on a test
// database, as a second user of the database sees it.
#pragma once

#include <string>
#include <vector>

#include "kelvo/dbc/KDbcIntfs.h"
#include "support/KFbTestDatabase.h"

namespace kelvo {

using TKTestRows = std::vector<std::vector<std::string>>;

// Runs each statement (no results) in auto-commit mode.
void ExecuteStatements(const TKTestDatabase& database, const std::vector<std::string>& statements);

// The rows of sql, every value as its text and NULL as "".
TKTestRows ReadRows(const TKTestDatabase& database, const std::string& sql);
// The same through an open connection of any driver (a cached set, whose
// texts are those of every type).
TKTestRows ReadRows(IKConnection& connection, const std::string& sql);

} // namespace kelvo
