#include "support/KFbTestSql.h"

#include "kelvo/dbc/KDbcInterbase6.h"
#include "kelvo/dbc/KDbcInterbase6Utils.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {

namespace {

IKInterbase6Connection& Firebird(IKConnection& connection) {
  // The pointer form of the cast gives null for another kind of connection, so the error can be a
  // plain Exception instead of std::bad_cast.
  auto* firebird = dynamic_cast<IKInterbase6Connection*>(&connection);
  if (firebird == nullptr) throw Exception("not a Firebird connection");
  return *firebird;
}

// A server statement, freed when the guard goes.
class TStatementGuard {
public:
  TStatementGuard(IKInterbasePlainDriver& binding, isc_stmt_handle& handle)
      : binding_(binding), handle_(handle) {}
  // A copy would drop the same statement a second time.
  TStatementGuard(const TStatementGuard&) = delete;
  TStatementGuard& operator=(const TStatementGuard&) = delete;
  ~TStatementGuard() {
    if (handle_ == 0) return;
    ISC_STATUS_ARRAY ignored = {};
    binding_.DsqlFreeStatement(ignored, &handle_, DSQL_drop);
  }

private:
  IKInterbasePlainDriver& binding_;
  isc_stmt_handle& handle_;
};

} // namespace

void ExecuteSql(IKConnection& connection, const std::string& sql) {
  IKInterbase6Connection& firebird = Firebird(connection);
  KPtr<IKInterbasePlainDriver> binding = firebird.GetClientBinding();
  ISC_STATUS_ARRAY status = {};
  // The length 0 tells the client that the SQL text ends at its null character.
  binding->DsqlExecuteImmediate(status, firebird.GetDatabaseHandle(),
                                firebird.GetTransactionHandle(), 0, sql.c_str(),
                                firebird.GetDialect(), nullptr);
  CheckClientStatus(*binding, status, lkExecute, sql);
}

int64_t QueryInteger(IKConnection& connection, const std::string& sql) {
  IKInterbase6Connection& firebird = Firebird(connection);
  KPtr<IKInterbasePlainDriver> binding = firebird.GetClientBinding();
  const unsigned short dialect = firebird.GetDialect();
  ISC_STATUS_ARRAY status = {};

  isc_stmt_handle statement = 0;
  binding->DsqlAllocateStatement(status, firebird.GetDatabaseHandle(), &statement);
  CheckClientStatus(*binding, status, lkExecute, sql);
  // Declared after binding, so it is destroyed first and still has a client to free the statement
  // with.
  TStatementGuard guard(*binding, statement);

  // One column is all the descriptor has room for; the client describes the
  // first of them and the value is asked for as a 64-bit integer.
  XSQLDA row = {};
  row.version = SQLDA_VERSION1;
  row.sqln = 1;
  binding->DsqlPrepare(status, firebird.GetTransactionHandle(), &statement, 0, sql.c_str(), dialect,
                       &row);
  CheckClientStatus(*binding, status, lkExecute, sql);
  // A statement that returns no rows, such as an UPDATE, is prepared with sqld 0.
  if (row.sqld < 1) throw Exception("the query has no column: " + sql);
  int64_t value = 0;
  short nullFlag = 0;
  XSQLVAR& column = row.sqlvar[0];
  // The low bit marks the column as nullable, which makes the client report null through sqlind.
  column.sqltype = SQL_INT64 | 1;
  column.sqlscale = 0;
  column.sqllen = sizeof value;
  column.sqldata = reinterpret_cast<ISC_SCHAR*>(&value);
  column.sqlind = &nullFlag;

  binding->DsqlExecute(status, firebird.GetTransactionHandle(), &statement, dialect, nullptr);
  CheckClientStatus(*binding, status, lkExecute, sql);
  const ISC_STATUS fetched = binding->DsqlFetch(status, &statement, dialect, &row);
  // 100 means the end of the rows, not an error, so it is tested apart from the status check.
  if (fetched == 100) throw Exception("the query gave no row: " + sql);
  CheckClientStatus(*binding, status, lkExecute, sql);
  // Without this test a null would pass for the 0 that value starts with.
  if (nullFlag != 0) throw Exception("the query gave null: " + sql);
  return value;
}

const std::vector<TKLongRun>& LongRuns() {
  static const std::vector<TKLongRun> runs = {
      {"fetch of a long count",
       [](IKStatement& statement) {
         KPtr<IKResultSet> rows = statement.ExecuteQuery(
             "WITH RECURSIVE R (N) AS (SELECT 1 FROM RDB$DATABASE UNION ALL SELECT N + 1 FROM R "
             "WHERE N < 1000) SELECT COUNT(*) FROM R A, R B, R C");
         rows->Next();
       }},
      {"execution of a long loop",
       [](IKStatement& statement) {
         statement.ExecuteUpdate("EXECUTE BLOCK AS DECLARE I BIGINT = 0; BEGIN "
                                 "WHILE (I < 10000000000) DO I = I + 1; END");
       }},
  };
  return runs;
}

} // namespace kelvo
