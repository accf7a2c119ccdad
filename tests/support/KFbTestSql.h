// Test helpers that run SQL straight through a Firebird connection's own
// handles and the plain client binding, for tests that must write and read
// data without the driver's statements. Client errors arrive as
// EKSQLException, as from the driver.
#pragma once

#include <cstdint>
#include <functional>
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

// A statement that runs for many minutes unless it is stopped, and how to
// run it on a statement: a fetch of a long count, an execution of a long loop.
struct TKLongRun {
  const char* Name;
  std::function<void(IKStatement&)> Run;
};
const std::vector<TKLongRun>& LongRuns();

} // namespace kelvo
