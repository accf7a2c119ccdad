// Test helpers that run SQL straight through a Firebird connection's own
// handles and the plain client binding, for tests that must write and read
// data without the driver's statements. Client errors arrive as
// EKSQLException, as from the driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvo/dbc/KDbcIntfs.h"

namespace kelvo {

// Runs sql (DDL or DML without a result) in the connection's transaction.
void ExecuteSql(IKConnection& connection, const std::string& sql);

// The first column of the first row of sql as an integer, in the
// connection's transaction. Raises Exception when there is no row or the
// value is null.
int64_t QueryInteger(IKConnection& connection, const std::string& sql);

// Stores values as the array of integers in table's column for the rows
// where matches (SQL cannot write arrays: the client's array calls can).
void StoreIntegerArray(IKConnection& connection, const std::string& table,
                       const std::string& column, const std::string& where,
                       const std::vector<int32_t>& values);

} // namespace kelvo
