// The Firebird statements against a real Firebird: executions and their
// counts, parameters round-tripping through the server, blobs, stored
// procedures, auto-commit, the errors, and that no server statement is left
// behind.
#include "kelvo/dbc/KDbcInterbase6Statement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/dbc/KDbcInterbase6.h"
#include "kelvo/dbc/KDbcInterbase6ResultSet.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

// Gives the day part of a date-time value. A date that can't be encoded records a failure without
// ending the test, and 0 comes back. Adding Time() to the result makes a timestamp, as in
// Date(2024, 2, 29) + Time(23, 59, 58).
double Date(int year, int month, int day) {
  double value = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, value));
  return value;
}

// Gives the fraction of a day, with the milliseconds fixed at 0. Like Date() it reports a bad
// value as a non-fatal failure and then returns 0.
double Time(int hour, int minute, int second) {
  double value = 0;
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, 0, value));
  return value;
}

// Runs body and expects an EKSQLException with exactly message.
template <class Body> void ExpectSqlError(const std::string& message, Body body) {
  // Only EKSQLException is caught. Another exception type leaves the helper and fails the whole
  // test instead of being compared with message.
  try {
    body();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, message);
  }
}

// Each test gets its own database and one open connection, once per mode. The tests mostly measure
// by differences: they note OpenStatements() or CommittedRows() first and compare later counts
// with that, so a baseline must be taken after the set-up work and before the statements under
// test have run.
class KDbcInterbase6StatementFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam(), "DEFAULT CHARACTER SET UTF8");
    // With no database, connection_ stays null and TearDown checks for that. The test bodies don't
    // check, so they rely on googletest not running a body once SetUp has recorded a skip or a
    // fatal failure.
    if (!database_) return;
    connection_ = database_->Connect();
    connection_->Open();
    // CURRENT_CONNECTION is the attachment's own number, the same one the monitoring tables show
    // in MON$ATTACHMENT_ID. OpenStatements() filters by it.
    attachment_ = QueryInteger(*connection_, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  }

  void TearDown() override {
    if (connection_) connection_->Close();
  }

  // Server statements the test's connection holds, as another attachment
  // sees them in the monitoring tables.
  int64_t OpenStatements() {
    // A new attachment is opened for every count because Firebird freezes the monitoring tables
    // for the length of a transaction; a monitor kept open would repeat its first answer. The
    // filter on attachment_ also keeps the monitor's own query out of the count.
    KPtr<IKConnection> monitor = database_->Connect();
    monitor->Open();
    const int64_t count = QueryInteger(*monitor, Format("SELECT COUNT(*) FROM MON$STATEMENTS "
                                                        "WHERE MON$ATTACHMENT_ID = %d",
                                                        static_cast<int32_t>(attachment_)));
    monitor->Close();
    return count;
  }

  // Rows of table as another connection sees them.
  int64_t CommittedRows(const std::string& table) {
    // Firebird has no dirty reads, so a second connection sees only what has been committed. This
    // is how the tests tell a committed update from a pending one.
    KPtr<IKConnection> reader = database_->Connect();
    reader->Open();
    const int64_t count = QueryInteger(*reader, "SELECT COUNT(*) FROM " + table);
    reader->Close();
    return count;
  }

  // Fills T with (1, 'r1'), (2, 'r2') and so on up to rows; 0 leaves the table empty. The table is
  // committed before the inserts because Firebird can't use a new table within the transaction
  // that creates it.
  void CreateNumbers(int rows) {
    ExecuteSql(*connection_, "CREATE TABLE T (N INTEGER, S VARCHAR(10))");
    connection_->Commit();
    for (int i = 1; i <= rows; ++i)
      ExecuteSql(*connection_, Format("INSERT INTO T VALUES (%d, 'r%d')", i, i));
    connection_->Commit();
  }

  // Declared before connection_, so it is destroyed after it: the connection's reference goes
  // first, then the database.
  std::unique_ptr<TKTestDatabase> database_;
  KPtr<IKConnection> connection_;
  int64_t attachment_ = 0;
};

TEST_P(KDbcInterbase6StatementFbTest, UpdatesCountTheirRows) {
  CreateNumbers(3);
  KPtr<IKStatement> statement = connection_->CreateStatement();
  struct TCase {
    const char* Sql;
    int32_t Count;
  };
  // The cases build on each other, so their order matters. From rows 1 to 3, the first adds 4, the
  // second copies four rows to 11 to 14, and N > 2 then matches 3, 4 and 11 to 14, which is six.
  // The delete removes the four copies. Statements without a row count, such as DDL and EXECUTE
  // BLOCK, report -1, which differs from the 0 of an update that matched nothing.
  const TCase cases[] = {
      {"INSERT INTO T VALUES (4, 'r4')", 1},   {"INSERT INTO T SELECT N + 10, S FROM T", 4},
      {"UPDATE T SET S = 'x' WHERE N > 2", 6}, {"UPDATE T SET S = 'y' WHERE N < 0", 0},
      {"DELETE FROM T WHERE N >= 11", 4},      {"CREATE TABLE U (N INTEGER)", -1},
      {"EXECUTE BLOCK AS BEGIN END", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(statement->ExecuteUpdate(c.Sql), c.Count);
    EXPECT_EQ(statement->GetUpdateCount(), c.Count);
  }
  // The loop never calls Commit, so another connection seeing these four rows shows that
  // auto-commit did it.
  EXPECT_EQ(CommittedRows("T"), 4);
  statement->Close();
}

// Every call that tells a count tells the rows the statement changed,
// whether the driver asks for it or knows it: an insert of one row is one,
// whatever its triggers write; a MERGE or UPDATE OR INSERT counts the rows
// it inserted, updated and deleted.
TEST_P(KDbcInterbase6StatementFbTest, EveryCallCountsTheRowsAsTheServerDoes) {
  CreateNumbers(3);
  for (const char* ddl : {
           "CREATE TABLE WRITES (N INTEGER)",
           "CREATE TRIGGER T_WRITES FOR T AFTER INSERT OR UPDATE OR DELETE AS BEGIN "
           "INSERT INTO WRITES VALUES (1); INSERT INTO WRITES VALUES (2); END",
           "CREATE VIEW TWICE (N, S) AS SELECT N, S FROM T",
           "CREATE TRIGGER TWICE_INSERT FOR TWICE BEFORE INSERT AS BEGIN "
           "INSERT INTO T VALUES (NEW.N, NEW.S); INSERT INTO T VALUES (NEW.N + 1, NEW.S); END",
           "CREATE VIEW IGNORED (N) AS SELECT N FROM T",
           "CREATE TRIGGER IGNORED_INSERT FOR IGNORED BEFORE INSERT AS BEGIN END",
       })
    ExecuteSql(*connection_, ddl);
  connection_->Commit();
  connection_->SetAutoCommit(false);

  struct TCase {
    const char* Sql;
    int32_t Count;
  };
  const TCase cases[] = {
      {"INSERT INTO T VALUES (100, 'a')", 1},
      {"insert into T (N) values (101)", 1},
      {"INSERT INTO T DEFAULT VALUES", 1},
      {"INSERT /* SELECT */ INTO T VALUES (102, 'select')", 1},
      {"INSERT INTO T VALUES ((SELECT MAX(N) FROM T) + 1, 'b')", 1},
      {"INSERT INTO T SELECT N + 10, S FROM T", 3},
      {"INSERT INTO T SELECT N, S FROM T WHERE N < 0", 0},
      {"INSERT INTO TWICE VALUES (200, 'v')", 1},
      {"INSERT INTO IGNORED VALUES (300)", 1},
      {"UPDATE T SET S = 'x' WHERE N > 1", 2},
      {"UPDATE T SET S = 'y' WHERE N < 0", 0},
      {"DELETE FROM T WHERE N <= 2", 2},
      {"DELETE FROM T WHERE N < 0", 0},
      {"MERGE INTO T USING (SELECT N FROM T) S ON T.N = S.N "
       "WHEN MATCHED THEN UPDATE SET S = 'm'",
       3},
      {"MERGE INTO T USING RDB$DATABASE ON T.N = 400 "
       "WHEN NOT MATCHED THEN INSERT VALUES (400, 'n')",
       1},
      {"MERGE INTO T USING RDB$DATABASE ON T.N = -1 WHEN MATCHED THEN DELETE", 0},
      {"UPDATE OR INSERT INTO T (N, S) VALUES (500, 'u') MATCHING (N)", 1},
      {"EXECUTE BLOCK AS BEGIN UPDATE T SET S = 'e'; END", -1},
  };
  KPtr<IKStatement> plain = connection_->CreateStatement();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    // Each call runs the statement on the same rows.
    EXPECT_EQ(plain->ExecuteUpdate(c.Sql), c.Count) << "ExecuteUpdate";
    EXPECT_EQ(plain->GetUpdateCount(), c.Count);
    connection_->Rollback();
    EXPECT_FALSE(plain->Execute(c.Sql) && c.Count >= 0) << "Execute";
    EXPECT_EQ(plain->GetUpdateCount(), c.Count) << "Execute";
    connection_->Rollback();
    KPtr<IKPreparedStatement> prepared = connection_->PrepareStatement(c.Sql);
    // Once as prepared, then as kept.
    for (int run = 1; run <= 2; ++run) {
      EXPECT_EQ(prepared->RunPreparedUpdate(), c.Count) << "RunPreparedUpdate " << run;
      connection_->Rollback();
    }
    EXPECT_FALSE(prepared->RunPrepared() && c.Count >= 0) << "RunPrepared";
    EXPECT_EQ(prepared->GetUpdateCount(), c.Count) << "RunPrepared";
    connection_->Rollback();
    prepared->AddPreparedToBatch();
    EXPECT_EQ(prepared->ExecuteBatch(), std::vector<int32_t>{c.Count}) << "ExecuteBatch";
    connection_->Rollback();
    prepared->Close();
  }
  plain->Close();
}

TEST_P(KDbcInterbase6StatementFbTest, ExecuteTellsResultsFromCounts) {
  CreateNumbers(3);
  // Taken after CreateNumbers, so whatever the set-up left open is part of the baseline.
  const int64_t idle = OpenStatements();
  KPtr<IKStatement> statement = connection_->CreateStatement();

  EXPECT_TRUE(statement->Execute("SELECT N FROM T ORDER BY N"));
  KPtr<IKResultSet> rows = statement->GetResultSet();
  ASSERT_TRUE(rows);
  int32_t sum = 0;
  while (rows->Next())
    sum += rows->GetInt(1);
  EXPECT_EQ(sum, 6);

  // The next execution closes the last result set.
  EXPECT_FALSE(statement->Execute("UPDATE T SET N = N + 1"));
  EXPECT_EQ(statement->GetUpdateCount(), 3);
  EXPECT_FALSE(statement->GetResultSet());
  // rows still holds a reference, so the object lives on, but it is closed: reading must raise an
  // error and not return old data.
  EXPECT_THROW(rows->GetInt(1), EKSQLException);

  // A procedure call is run by the plain statement without result columns.
  ExecuteSql(*connection_, "CREATE PROCEDURE ONE RETURNS (R INTEGER) AS BEGIN R = 1; END");
  connection_->Commit();
  // A true result does not promise a result set. For a procedure call GetResultSet() is null, so a
  // caller has to check it. ExecuteQuery with a procedure call does deliver the output row, as
  // CallableStatementsCallProcedures shows.
  EXPECT_TRUE(statement->Execute("EXECUTE PROCEDURE ONE"));
  EXPECT_FALSE(statement->GetResultSet());
  statement->Close();
  EXPECT_EQ(OpenStatements(), idle);
}

TEST_P(KDbcInterbase6StatementFbTest, AutoCommitCommitsRetainingAfterUpdatesOnly) {
  CreateNumbers(0);
  for (const bool autoCommit : {true, false}) {
    SCOPED_TRACE(autoCommit);
    KPtr<IKConnection> writer = database_->Connect();
    // Set while the connection is still closed; PrepareStatement opens it afterwards, so the mode
    // is in force from the first transaction.
    writer->SetAutoCommit(autoCommit);
    KPtr<IKPreparedStatement> insert = writer->PrepareStatement("INSERT INTO T (N) VALUES (?)");
    EXPECT_FALSE(writer->IsClosed()); // creating the statement opened it
    // Copies the handle's value and not the pointer, so that the comparison after the update is
    // against the earlier state. A plain commit would end this transaction and need a new one; a
    // retaining commit keeps the handle.
    const isc_tr_handle transaction =
        *QueryInterface<IKInterbase6Connection>(writer)->GetTransactionHandle();
    const int64_t before = CommittedRows("T");
    insert->SetInt(1, 7);
    EXPECT_EQ(insert->RunPreparedUpdate(), 1);
    // In the first pass before is 0 and the row shows up at once, giving 1. In the second, before
    // is 1 and stays 1, because nothing commits the writer's insert.
    EXPECT_EQ(CommittedRows("T"), before + (autoCommit ? 1 : 0));
    // Retaining: the transaction is still the same one.
    EXPECT_EQ(*QueryInterface<IKInterbase6Connection>(writer)->GetTransactionHandle(), transaction);
    insert->Close();
    writer->Close();
  }
}

// Every statement that can write is committed when it completes in
// auto-commit mode, whichever call ran it: a write with RETURNING run as a
// query, a procedure call, an EXECUTE BLOCK whose rows are read to the end.
// Without auto-commit none of them is.
TEST_P(KDbcInterbase6StatementFbTest, EveryWriteIsCommittedInAutoCommitWhicheverCallRanIt) {
  CreateNumbers(3);
  ExecuteSql(*connection_, "CREATE PROCEDURE WRITE_ONE (A INTEGER) RETURNS (R INTEGER) "
                           "AS BEGIN INSERT INTO T (N, S) VALUES (:A, 'proc'); R = :A; END");
  ExecuteSql(*connection_, "CREATE PROCEDURE WRITE_TWO (A INTEGER) RETURNS (R INTEGER) AS BEGIN "
                           "R = :A; INSERT INTO T (N, S) VALUES (:R, 'sel'); SUSPEND; "
                           "R = :A + 1; INSERT INTO T (N, S) VALUES (:R, 'sel'); SUSPEND; END");
  connection_->Commit();

  // Reads every row of a query to its end; returns the first column of the first row.
  const auto drain = [](const KPtr<IKResultSet>& rows) {
    int32_t first = 0;
    for (bool any = false; rows->Next(); any = true)
      if (!any) first = rows->GetInt(1);
    return first;
  };
  struct TCase {
    const char* What;
    std::function<int32_t(IKConnection&)> Run; // the value the write returned
    int32_t Returned;
    const char* Check; // a count another connection reads
    int64_t Committed; // what it reads once the write is committed
  };
  const TCase cases[] = {
      {"INSERT RETURNING as a prepared query",
       [&](IKConnection& c) {
         KPtr<IKPreparedStatement> s =
             c.PrepareStatement("INSERT INTO T (N, S) VALUES (?, 'ret') RETURNING N");
         s->SetInt(1, 101);
         return drain(s->RunPreparedQuery());
       },
       101, "SELECT COUNT(*) FROM T WHERE N = 101", 1},
      {"UPDATE RETURNING as a prepared query",
       [&](IKConnection& c) {
         KPtr<IKPreparedStatement> s =
             c.PrepareStatement("UPDATE T SET S = 'upd' WHERE N = ? RETURNING N");
         s->SetInt(1, 1);
         return drain(s->RunPreparedQuery());
       },
       1, "SELECT COUNT(*) FROM T WHERE S = 'upd'", 1},
      {"DELETE RETURNING as a plain query",
       [&](IKConnection& c) {
         return drain(c.CreateStatement()->ExecuteQuery("DELETE FROM T WHERE N = 3 RETURNING N"));
       },
       3, "SELECT COUNT(*) FROM T WHERE N = 3", 0},
      {"MERGE RETURNING as a plain query",
       [&](IKConnection& c) {
         return drain(c.CreateStatement()->ExecuteQuery(
             "MERGE INTO T USING RDB$DATABASE ON T.N = 102 WHEN NOT MATCHED THEN "
             "INSERT (N, S) VALUES (102, 'merge') RETURNING N"));
       },
       102, "SELECT COUNT(*) FROM T WHERE N = 102", 1},
      {"EXECUTE PROCEDURE as a plain query",
       [&](IKConnection& c) {
         return drain(c.CreateStatement()->ExecuteQuery("EXECUTE PROCEDURE WRITE_ONE(103)"));
       },
       103, "SELECT COUNT(*) FROM T WHERE N = 103", 1},
      {"a callable statement's update",
       [&](IKConnection& c) {
         KPtr<IKCallableStatement> s = c.PrepareCallableStatement("WRITE_ONE");
         s->RegisterOutParameter(1, stInteger);
         s->SetInt(2, 104);
         s->RunPreparedUpdate();
         return s->GetInt(1);
       },
       104, "SELECT COUNT(*) FROM T WHERE N = 104", 1},
      {"EXECUTE BLOCK with rows, read to the end",
       [&](IKConnection& c) {
         return drain(c.CreateStatement()->ExecuteQuery(
             "EXECUTE BLOCK RETURNS (R INTEGER) AS BEGIN "
             "INSERT INTO T (N, S) VALUES (105, 'block'); R = 105; SUSPEND; END"));
       },
       105, "SELECT COUNT(*) FROM T WHERE N = 105", 1},
      {"a callable statement's query of a selectable procedure, read to the end",
       [&](IKConnection& c) {
         KPtr<IKCallableStatement> s = c.PrepareCallableStatement("WRITE_TWO");
         s->SetInt(1, 106);
         return drain(s->RunPreparedQuery());
       },
       106, "SELECT COUNT(*) FROM T WHERE N IN (106, 107)", 2},
      {"INSERT as a prepared update",
       [&](IKConnection& c) {
         KPtr<IKPreparedStatement> s = c.PrepareStatement("INSERT INTO T (N, S) VALUES (?, 'u')");
         s->SetInt(1, 108);
         return s->RunPreparedUpdate() == 1 ? 108 : 0;
       },
       108, "SELECT COUNT(*) FROM T WHERE N = 108", 1},
  };
  const auto committedCount = [&](const char* sql) {
    KPtr<IKConnection> reader = database_->Connect();
    reader->Open();
    const int64_t count = QueryInteger(*reader, sql);
    reader->Close();
    return count;
  };
  // Without auto-commit first: its transaction is rolled back when it closes.
  for (const bool autoCommit : {false, true}) {
    SCOPED_TRACE(autoCommit ? "auto-commit" : "no auto-commit");
    KPtr<IKConnection> writer = database_->Connect();
    writer->SetAutoCommit(autoCommit);
    writer->Open();
    // A query's open cursor keeps working while the writes are committed.
    KPtr<IKResultSet> open = writer->CreateStatement()->ExecuteQuery("SELECT N FROM T ORDER BY N");
    ASSERT_TRUE(open->Next());
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.What);
      const int64_t before = committedCount(c.Check);
      EXPECT_EQ(c.Run(*writer), c.Returned);
      EXPECT_EQ(committedCount(c.Check), autoCommit ? c.Committed : before);
    }
    int32_t rest = 0;
    while (open->Next())
      ++rest;
    EXPECT_EQ(rest, 2) << "the cursor opened before the writes gave its rows";
    open->Close();
    writer->Close();
  }
}

TEST_P(KDbcInterbase6StatementFbTest, RefusedStatementsRaiseAndLeaveNoServerStatement) {
  CreateNumbers(2);
  const int64_t idle = OpenStatements();
  KPtr<IKStatement> statement = connection_->CreateStatement();

  ExpectSqlError(MsgStatementNotAllowed,
                 [&] { statement->ExecuteQuery("SET TRANSACTION READ COMMITTED"); });
  // WHERE 1 = 0 matches no row, so the data stays as CreateNumbers left it whatever happens. The
  // error comes from the statement having no result columns, not from an empty result.
  ExpectSqlError(MsgCannotRetrieveResultSet,
                 [&] { statement->ExecuteQuery("UPDATE T SET N = N WHERE 1 = 0"); });
  ExpectSqlError(MsgCannotRetrieveResultSet,
                 [&] { statement->ExecuteQuery("CREATE TABLE X (N INTEGER)"); });
  // Each refusal has to release what it prepared on the server. One forgotten statement among the
  // three would show up here as idle + 1.
  EXPECT_EQ(OpenStatements(), idle);

  // A server error carries the server's text, its code and the statement.
  try {
    statement->ExecuteUpdate("UPDATE NO_SUCH_TABLE SET N = 1");
    ADD_FAILURE() << "no error";
  } catch (const EKSQLException& e) {
    // -204 is the SQLCODE Firebird reports for an unknown table.
    EXPECT_EQ(e.ErrorCode, -204);
    EXPECT_NE(e.Message.find("NO_SUCH_TABLE"), std::string::npos) << e.Message;
    EXPECT_NE(e.Message.find(" The SQL: UPDATE NO_SUCH_TABLE SET N = 1; "), std::string::npos)
        << e.Message;
  }
  // An execution error after a successful prepare.
  EXPECT_THROW(statement->ExecuteUpdate("UPDATE T SET N = 1 / (N - N)"), EKSQLException);
  EXPECT_THROW(statement->Execute("INSERT INTO T (N) VALUES ('not a number')"), EKSQLException);
  EXPECT_EQ(OpenStatements(), idle);

  KPtr<IKPreparedStatement> prepared =
      connection_->PrepareStatement("SELECT N FROM T WHERE N BETWEEN ? AND ?");
  // The query has two markers, so one value is too few and three are too many; both raise the same
  // message from all three ways to run. ClearParameters makes each pass start from no values, and
  // the one after the loop drops the third value, which would otherwise raise the count error
  // again in place of the conversion error.
  for (const int values : {1, 3}) {
    SCOPED_TRACE(values);
    prepared->ClearParameters();
    for (int i = 1; i <= values; ++i)
      prepared->SetInt(i, i);
    ExpectSqlError(MsgInputParamCountTooSmall, [&] { prepared->RunPreparedQuery(); });
    ExpectSqlError(MsgInputParamCountTooSmall, [&] { prepared->RunPreparedUpdate(); });
    ExpectSqlError(MsgInputParamCountTooSmall, [&] { prepared->RunPrepared(); });
  }
  // A value the parameter cannot take.
  prepared->ClearParameters();
  prepared->SetInt(1, 1);
  prepared->SetString(2, "two");
  // Two values for two markers pass the count check, so the run gets as far as the text "two" for
  // an INTEGER and fails with EConvertError.
  EXPECT_THROW(prepared->RunPreparedQuery(), EConvertError);
  EXPECT_EQ(OpenStatements(), idle);

  // Afterwards the same statements work.
  prepared->SetInt(2, 2);
  // Only the second parameter was replaced; the first still holds 1 from before the failed run.
  // BETWEEN 1 AND 2 therefore finds both rows, which shows that a failed run does not discard the
  // bound values.
  KPtr<IKResultSet> rows = prepared->RunPreparedQuery();
  EXPECT_TRUE(rows->Next());
  EXPECT_TRUE(rows->Next());
  EXPECT_FALSE(rows->Next());
  // Reading past the last row does not free the server statement; the result set keeps it until
  // Close.
  EXPECT_EQ(OpenStatements(), idle + 1);
  rows->Close();
  EXPECT_EQ(OpenStatements(), idle);
  prepared->Close();
  statement->Close();
}

TEST_P(KDbcInterbase6StatementFbTest, ResultSetsFreeTheirServerStatementOnce) {
  CreateNumbers(3);
  const int64_t idle = OpenStatements();
  KPtr<IKStatement> statement = connection_->CreateStatement();
  KPtr<IKResultSet> first = statement->ExecuteQuery("SELECT N FROM T");
  KPtr<IKResultSet> second = statement->ExecuteQuery("SELECT S FROM T");
  // Two ExecuteQuery calls on one statement leave both result sets open, each with its own server
  // statement, so the second call doesn't close the first set.
  EXPECT_EQ(OpenStatements(), idle + 2);
  first->Close();
  // The second Close must do nothing. The count falls by exactly one, to idle + 1, and the other
  // set's statement is untouched.
  first->Close();
  EXPECT_EQ(OpenStatements(), idle + 1);
  second.reset(); // the last reference closes it
  EXPECT_EQ(OpenStatements(), idle);

  // The last result set of a prepared statement goes with the statement's Close.
  KPtr<IKPreparedStatement> prepared = connection_->PrepareStatement("SELECT N FROM T");
  // The returned set is dropped at once, so it must leave nothing behind. The set made by
  // RunPrepared is the one the statement holds, and that accounts for the single extra server
  // statement below.
  prepared->RunPreparedQuery();
  EXPECT_TRUE(prepared->RunPrepared());
  EXPECT_EQ(OpenStatements(), idle + 1);
  prepared->Close();
  EXPECT_EQ(OpenStatements(), idle);
  statement->Close();
}

TEST_P(KDbcInterbase6StatementFbTest, ThousandsOfExecutionsKeepTheOpenStatementsFlat) {
  CreateNumbers(5);
  connection_->SetAutoCommit(false); // no commit to wait for each time
  KPtr<IKPreparedStatement> select = connection_->PrepareStatement("SELECT S FROM T WHERE N = ?");
  KPtr<IKPreparedStatement> update =
      connection_->PrepareStatement("UPDATE T SET S = ? WHERE N = ?");
  // Taken when both statements exist but neither has run. The later before + 1 therefore also
  // shows that the update's server statement appears with its first run and not with
  // PrepareStatement.
  const int64_t before = OpenStatements();
  constexpr int Runs = 10000;
  int64_t middle = 0;
  for (int i = 0; i < Runs; ++i) {
    // i % 5 + 1 cycles through 1 to 5, the keys CreateNumbers made, so every select finds a row
    // and every update changes exactly one. The texts written, "0" to "9999", fit VARCHAR(10).
    select->SetInt(1, i % 5 + 1);
    // rows lives for one pass only. Its last reference goes at the closing brace, which frees the
    // select's server statement before the next run.
    KPtr<IKResultSet> rows = select->RunPreparedQuery();
    // ASSERT and not EXPECT, so that the first failure ends the test and does not repeat through
    // the remaining thousands of passes.
    ASSERT_TRUE(rows->Next());
    ASSERT_FALSE(rows->GetString(1).empty());
    update->SetString(1, std::to_string(i));
    update->SetInt(2, i % 5 + 1);
    ASSERT_EQ(update->RunPreparedUpdate(), 1);
    if (i == Runs / 2) {
      // Closed before counting, so that the select's cursor of this pass is not included and only
      // the update's statement remains.
      rows->Close();
      middle = OpenStatements();
    }
  }
  select->Close();
  // The update keeps its one server statement prepared until it is closed.
  EXPECT_EQ(middle, before + 1);
  EXPECT_EQ(OpenStatements(), before + 1);
  update->Close();
  EXPECT_EQ(OpenStatements(), before);
}

TEST_P(KDbcInterbase6StatementFbTest, PreparedStatementsPrepareOnceAndBindEachRunAfresh) {
  ExecuteSql(*connection_, "CREATE TABLE P (K INTEGER, N INTEGER, S VARCHAR(30), "
                           "A NUMERIC(9,2), D TIMESTAMP)");
  connection_->Commit();
  const int64_t idle = OpenStatements();
  KPtr<IKPreparedStatement> insert =
      connection_->PrepareStatement("INSERT INTO P (K, N, S, A, D) VALUES (?, ?, ?, ?, ?)");
  // The same server statement, by its number, serves every run: the
  // numbers of the statements holding the text, as another attachment sees them.
  const auto serverStatements = [&] {
    // A fresh attachment per call, for the same reason as in OpenStatements(). The text filter
    // picks out the insert, so other statements of the test's connection don't disturb the
    // comparison.
    KPtr<IKConnection> monitor = database_->Connect();
    monitor->Open();
    KPtr<IKResultSet> rows = monitor->CreateStatement()->ExecuteQuery(
        Format("SELECT MON$STATEMENT_ID FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = %d "
               "AND MON$SQL_TEXT STARTING WITH 'INSERT INTO P'",
               static_cast<int32_t>(attachment_)));
    std::vector<int64_t> numbers;
    while (rows->Next())
      numbers.push_back(rows->GetLong(1));
    rows->Close();
    monitor->Close();
    return numbers;
  };
  std::vector<int64_t> afterFirstRun;

  // Each run binds by the described types again: a text or a NULL bound in
  // one run does not shape the next.
  const double stamp = Date(2024, 2, 29) + Time(23, 59, 58);
  constexpr int Runs = 6;
  // The remainder walks through NULLs, texts, typed values and then the same again for k = 4 to 6.
  // Each kind of binding thus follows a different one, and NULLs also come after typed values, not
  // just first.
  for (int k = 1; k <= Runs; ++k) {
    SCOPED_TRACE(k);
    insert->ClearParameters();
    insert->SetInt(1, k);
    switch (k % 3) {
    case 1: // every value NULL
      insert->SetNull(2, stInteger);
      insert->SetNull(3, stString);
      insert->SetNull(4, stBigDecimal);
      insert->SetNull(5, stTimestamp);
      break;
    case 2: // texts the server converts
      insert->SetString(2, "42");
      // Thirty characters fill VARCHAR(30) exactly, and "1234567.89" uses all nine digits of
      // NUMERIC(9,2).
      insert->SetString(3, std::string(30, 'x'));
      insert->SetString(4, "1234567.89");
      insert->SetString(5, "2024-02-29 23:59:58");
      break;
    default: // typed values
      insert->SetInt(2, -k);
      insert->SetString(3, "y");
      // A negative value with a zero whole part: the sign must survive although the whole part
      // alone can't carry it. It reads back as "-0.05".
      insert->SetBigDecimal(4, -0.05L);
      insert->SetTimestamp(5, stamp);
      break;
    }
    ASSERT_EQ(insert->RunPreparedUpdate(), 1);
    // Noted after the first run, when the insert has been prepared. The same single number after
    // the sixth run means it was never prepared again; a count alone would miss a statement freed
    // and prepared anew.
    if (k == 1) afterFirstRun = serverStatements();
  }
  EXPECT_EQ(afterFirstRun.size(), 1u);
  EXPECT_EQ(serverStatements(), afterFirstRun);

  KPtr<IKResultSet> rows =
      connection_->CreateStatement()->ExecuteQuery("SELECT K, N, S, A, D FROM P ORDER BY K");
  // Uses the same k % 3 split as the inserting loop; the two switches have to change together.
  for (int k = 1; k <= Runs; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetInt(1), k);
    switch (k % 3) {
    case 1:
      for (int column = 2; column <= 5; ++column)
        EXPECT_TRUE(rows->IsNull(column)) << column;
      break;
    case 2:
      EXPECT_EQ(rows->GetInt(2), 42);
      EXPECT_EQ(rows->GetString(3), std::string(30, 'x'));
      EXPECT_EQ(rows->GetString(4), "1234567.89");
      EXPECT_DOUBLE_EQ(rows->GetTimestamp(5), stamp);
      break;
    default:
      EXPECT_EQ(rows->GetInt(2), -k);
      EXPECT_EQ(rows->GetString(3), "y");
      EXPECT_EQ(rows->GetString(4), "-0.05");
      EXPECT_DOUBLE_EQ(rows->GetTimestamp(5), stamp);
      break;
    }
  }
  EXPECT_FALSE(rows->Next());
  rows->Close();

  // A new text is prepared in place of the kept one; Close frees it.
  insert->ClearParameters();
  // The new text has no markers, so the five values of the last run are cleared first. Of the keys
  // 1 to 6 it deletes 4, 5 and 6.
  insert->ExecuteUpdate("DELETE FROM P WHERE K > 3");
  EXPECT_EQ(insert->GetUpdateCount(), 3);
  EXPECT_EQ(OpenStatements(), idle + 1);
  insert->Close();
  EXPECT_EQ(OpenStatements(), idle);
}

// A table changed between two runs of a kept statement: the run after the
// change works against the table as it is, or fails with the server's error.
TEST_P(KDbcInterbase6StatementFbTest, AKeptStatementFollowsItsTableThroughDdl) {
  CreateNumbers(2);
  KPtr<IKPreparedStatement> update =
      connection_->PrepareStatement("UPDATE T SET S = ? WHERE N = ?");
  // Binds both parameters and runs the one kept statement. The key is bound as an integer even
  // after N has become a VARCHAR.
  const auto run = [&](const std::string& text, int32_t n) {
    update->SetString(1, text);
    update->SetInt(2, n);
    return update->RunPreparedUpdate();
  };
  // Reads through a new statement each time, so the check does not depend on the kept statement it
  // is meant to judge.
  const auto textOf = [&](int32_t n) {
    KPtr<IKResultSet> rows =
        connection_->CreateStatement()->ExecuteQuery(Format("SELECT S FROM T WHERE N = %d", n));
    EXPECT_TRUE(rows->Next());
    std::string text = rows->GetString(1);
    rows->Close();
    return text;
  };
  ASSERT_EQ(run("one", 1), 1);

  // A wider column takes a text the old one could not.
  ExecuteSql(*connection_, "ALTER TABLE T ALTER S TYPE VARCHAR(40)");
  connection_->Commit();
  // Forty characters, while the column was VARCHAR(10) when the statement first ran. A length
  // remembered from that first run would be too short for it.
  const std::string wide(40, 'w');
  EXPECT_EQ(run(wide, 1), 1);
  EXPECT_EQ(textOf(1), wide);

  // A column added, and the key's type changed.
  ExecuteSql(*connection_, "ALTER TABLE T ADD X INTEGER DEFAULT 7");
  ExecuteSql(*connection_, "ALTER TABLE T ALTER N TYPE VARCHAR(20)");
  connection_->Commit();
  // N is text by now, so the integer 2 has to match the stored '2'. The count below confirms that
  // no other row was changed.
  EXPECT_EQ(run("two", 2), 1);
  EXPECT_EQ(textOf(2), "two");
  EXPECT_EQ(QueryInteger(*connection_, "SELECT COUNT(*) FROM T WHERE S = 'two'"), 1);

  // A column the statement writes is gone: the server's error, each time.
  ExecuteSql(*connection_, "ALTER TABLE T DROP S");
  connection_->Commit();
  // Two attempts, because the first failure must not leave the statement in a state where the next
  // run gives another error or appears to succeed.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      run("three", 1);
      ADD_FAILURE() << "no error";
    } catch (const EKSQLException& e) {
      // -206 is the SQLCODE for an unknown column.
      EXPECT_EQ(e.ErrorCode, -206) << e.Message;
    }
  }
  // The connection still works after both failures, and no row was lost.
  EXPECT_EQ(QueryInteger(*connection_, "SELECT COUNT(*) FROM T"), 2);
  update->Close();
}

// One column per case; a value goes in through a setter and comes back
// through the getter that matches the column.
struct TParamCase {
  // Labels the case in failure messages, but the test also compares it with "SetNull" to know when
  // WasNull() should be true, so that one name can't be changed freely.
  const char* Name;
  const char* ColumnType;
  // Receives the parameter's index. It returns before the insert runs, so a setter must not depend
  // on locals of the function, such as a stream, still existing by then.
  std::function<void(IKPreparedStatement&, int)> Set;
  // Receives the column's index. The test calls WasNull() right after it, so the column under test
  // must be the last one it reads.
  std::function<void(IKResultSet&, int)> Check;
};

TEST_P(KDbcInterbase6StatementFbTest, EverySetterRoundTripsThroughTheServer) {
  const std::vector<TParamCase> cases = {
      {"SetBoolean", "BOOLEAN", [](IKPreparedStatement& s, int i) { s.SetBoolean(i, true); },
       [](IKResultSet& r, int c) { EXPECT_TRUE(r.GetBoolean(c)); }},
      {"SetByte", "SMALLINT", [](IKPreparedStatement& s, int i) { s.SetByte(i, -7); },
       [](IKResultSet& r, int c) { EXPECT_EQ(r.GetByte(c), -7); }},
      {"SetShort", "SMALLINT", [](IKPreparedStatement& s, int i) { s.SetShort(i, -30000); },
       [](IKResultSet& r, int c) { EXPECT_EQ(r.GetShort(c), -30000); }},
      {"SetInt", "INTEGER", [](IKPreparedStatement& s, int i) { s.SetInt(i, 2000000001); },
       [](IKResultSet& r, int c) { EXPECT_EQ(r.GetInt(c), 2000000001); }},
      {"SetLong", "BIGINT",
       [](IKPreparedStatement& s, int i) { s.SetLong(i, -9000000000000000001LL); },
       [](IKResultSet& r, int c) { EXPECT_EQ(r.GetLong(c), -9000000000000000001LL); }},
      {"SetFloat", "FLOAT", [](IKPreparedStatement& s, int i) { s.SetFloat(i, 1.5f); },
       [](IKResultSet& r, int c) { EXPECT_EQ(r.GetFloat(c), 1.5f); }},
      {"SetDouble", "DOUBLE PRECISION",
       [](IKPreparedStatement& s, int i) { s.SetDouble(i, 12345.678901234); },
       [](IKResultSet& r, int c) { EXPECT_DOUBLE_EQ(r.GetDouble(c), 12345.678901234); }},
      {"SetBigDecimal", "NUMERIC(18,6)",
       [](IKPreparedStatement& s, int i) { s.SetBigDecimal(i, -123456789.123456L); },
       [](IKResultSet& r, int c) {
         // Doubles near 123456789 are about 1.5e-8 apart, so an exact comparison is too strict.
         // 1e-7 allows for that and is still below the column's smallest step of 1e-6.
         EXPECT_NEAR(static_cast<double>(r.GetBigDecimal(c)), -123456789.123456, 1e-7);
       }},
      {"SetBigDecimal into NUMERIC(9,2)", "NUMERIC(9,2)",
       [](IKPreparedStatement& s, int i) { s.SetBigDecimal(i, 1234567.89L); },
       [](IKResultSet& r, int c) { EXPECT_EQ(r.GetString(c), "1234567.89"); }},
      {"SetString", "VARCHAR(20)", [](IKPreparedStatement& s, int i) { s.SetString(i, "it's"); },
       [](IKResultSet& r, int c) { EXPECT_EQ(r.GetString(c), "it's"); }},
      {"SetCharBuffer", "CHAR(4)", [](IKPreparedStatement& s, int i) { s.SetCharBuffer(i, "ab"); },
       [](IKResultSet& r, int c) { EXPECT_EQ(r.GetString(c), "ab"); }},
      {"SetUnicodeString", "VARCHAR(20)",
       [](IKPreparedStatement& s, int i) { s.SetUnicodeString(i, u"Gr\u00fc\u00dfe \u20ac"); },
       [](IKResultSet& r, int c) {
         EXPECT_EQ(r.GetUnicodeString(c), u"Gr\u00fc\u00dfe \u20ac");
         // The literal is split before the e because a hex escape takes every hex digit that
         // follows: \x9fe would be read as one number. The bytes are the UTF-8 form of the text
         // above.
         EXPECT_EQ(r.GetString(c), "Gr\xc3\xbc\xc3\x9f"
                                   "e \xe2\x82\xac");
       }},
      {"SetBytes", "VARCHAR(8) CHARACTER SET OCTETS",
       [](IKPreparedStatement& s, int i) {
         s.SetBytes(i, TByteDynArray{0, 1, 0x7f, 0xff});
       },
       [](IKResultSet& r, int c) {
         EXPECT_EQ(r.GetBytes(c), (TByteDynArray{0, 1, 0x7f, 0xff}));
         // The length 4 is passed because the data begins with a zero byte; built from the bare
         // literal, the string would be empty.
         EXPECT_EQ(r.GetString(c), std::string("\0\1\x7f\xff", 4));
       }},
      {"SetBytes into CHAR", "CHAR(6) CHARACTER SET OCTETS",
       [](IKPreparedStatement& s, int i) {
         s.SetBytes(i, TByteDynArray{0xff, 0, 1});
       },
       [](IKResultSet& r, int c) {
         // A CHAR of OCTETS is filled up to its declared length with zero bytes, so three bytes
         // come back as six. The CHAR(4) text case, in contrast, reads back as "ab" without its
         // padding.
         EXPECT_EQ(r.GetBytes(c), (TByteDynArray{0xff, 0, 1, 0, 0, 0}));
       }},
      {"SetDate", "DATE", [](IKPreparedStatement& s, int i) { s.SetDate(i, Date(1999, 12, 31)); },
       [](IKResultSet& r, int c) { EXPECT_EQ(r.GetDate(c), Date(1999, 12, 31)); }},
      {"SetTime", "TIME", [](IKPreparedStatement& s, int i) { s.SetTime(i, Time(23, 59, 58)); },
       [](IKResultSet& r, int c) { EXPECT_NEAR(r.GetTime(c), Time(23, 59, 58), 1e-9); }},
      {"SetTimestamp", "TIMESTAMP",
       [](IKPreparedStatement& s, int i) {
         s.SetTimestamp(i, Date(2024, 2, 29) + Time(12, 30, 15));
       },
       [](IKResultSet& r, int c) {
         EXPECT_NEAR(r.GetTimestamp(c), Date(2024, 2, 29) + Time(12, 30, 15), 1e-9);
       }},
      {"SetAsciiStream", "BLOB SUB_TYPE TEXT",
       [](IKPreparedStatement& s, int i) {
         // The stream is gone when this function returns, before RunPreparedUpdate is called, so
         // the setter has to take the content during the call.
         TStringStream text("line one\nline two");
         s.SetAsciiStream(i, &text);
       },
       [](IKResultSet& r, int c) {
         KPtr<IKBlob> blob = r.GetBlob(c);
         ASSERT_TRUE(blob);
         EXPECT_EQ(blob->GetString(), "line one\nline two");
       }},
      {"SetBinaryStream", "BLOB SUB_TYPE BINARY",
       [](IKPreparedStatement& s, int i) {
         TStringStream bytes(std::string("\0\1\2", 3));
         s.SetBinaryStream(i, &bytes);
       },
       [](IKResultSet& r, int c) {
         std::unique_ptr<TStream> stream = r.GetBinaryStream(c);
         ASSERT_TRUE(stream);
         EXPECT_EQ(stream->Size(), 3);
       }},
      {"SetValue", "BIGINT",
       [](IKPreparedStatement& s, int i) {
         TKVariant value;
         DefaultVariantManager().SetAsInteger(value, 77);
         s.SetValue(i, value);
       },
       [](IKResultSet& r, int c) { EXPECT_EQ(r.GetLong(c), 77); }},
      {"SetNull", "INTEGER", [](IKPreparedStatement& s, int i) { s.SetNull(i, stString); },
       [](IKResultSet& r, int c) {
         // A NULL reads as 0, so the value alone can't tell it from a stored zero. WasNull()
         // speaks of the last read, IsNull() of the given column. The parameter was bound as
         // stString although the column is INTEGER: the type given with a NULL need not match.
         EXPECT_EQ(r.GetInt(c), 0);
         EXPECT_TRUE(r.WasNull());
         EXPECT_TRUE(r.IsNull(c));
       }},
  };

  // Builds one table for all cases: ID, then C0 BOOLEAN, C1 SMALLINT and so on. The position in
  // cases is both the column's suffix and the row's ID, so each case writes its own row and leaves
  // the other columns NULL.
  std::string columns = "ID INTEGER";
  for (size_t i = 0; i < cases.size(); ++i)
    columns += Format(", C%d %s", static_cast<int>(i), cases[i].ColumnType);
  ExecuteSql(*connection_, "CREATE TABLE P (" + columns + ")");
  connection_->Commit();

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    const int id = static_cast<int>(i);
    KPtr<IKPreparedStatement> insert =
        connection_->PrepareStatement(Format("INSERT INTO P (ID, C%d) VALUES (?, ?)", id));
    insert->SetInt(1, id);
    cases[i].Set(*insert, 2);
    EXPECT_EQ(insert->RunPreparedUpdate(), 1);
    insert->Close();

    // Read back by the native set and by the cached copy of its rows.
    for (const TKCursorKind kind : {ckForwardOnly, ckScrollable}) {
      SCOPED_TRACE(kind == ckScrollable ? "cached" : "native");
      KPtr<IKPreparedStatement> select =
          connection_->PrepareStatement(Format("SELECT C%d FROM P WHERE ID = ?", id));
      // Set before the run, as it decides which kind of result set the run creates; the cast below
      // checks that it did.
      select->SetResultSetType(kind);
      select->SetInt(1, id);
      KPtr<IKResultSet> rows = select->RunPreparedQuery();
      EXPECT_EQ(dynamic_cast<TKCachedResultSet*>(rows.get()) != nullptr, kind == ckScrollable);
      ASSERT_TRUE(rows->Next());
      cases[i].Check(*rows, 1);
      EXPECT_EQ(rows->WasNull(), std::string(cases[i].Name) == "SetNull");
      EXPECT_FALSE(rows->Next());
      // Closes rows as well, which was not closed on its own.
      select->Close();
    }
  }
}

// Runs for each pair of mode and blob setting. The fixture holds nothing; the test makes its own
// database, because the blob setting has to be passed when the connection is made.
class KDbcInterbase6BlobFbTest : public ::testing::TestWithParam<std::tuple<TKFbMode, bool>> {};

TEST_P(KDbcInterbase6BlobFbTest, BlobsOfAnySizeRoundTrip) {
  const auto [mode, cached] = GetParam();
  auto database = MakeTestDatabase(mode);
  if (!database) return;
  // Decides when blob content is fetched: with true it is there as soon as the blob is handed out,
  // with false only when first read.
  TStringList info{cached ? "cashedblob=true" : "cashedblob=false"};
  KPtr<IKConnection> connection = database->Connect(&info);
  connection->Open();
  ExecuteSql(*connection, "CREATE TABLE B (ID INTEGER, T BLOB SUB_TYPE TEXT, D BLOB)");
  connection->Commit();

  // The content must not repeat in step with a block size, or a lost or swapped piece could go
  // unnoticed. i * 7 alone repeats every 256 bytes; i / 251 shifts it, so byte 0 is 0 but byte 256
  // is 1. At 100000 bytes it also exceeds the 65535 a single blob segment can hold.
  std::string big(100000, '\0');
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7 + i / 251);
  const std::vector<std::string> contents = {"", "x", big};

  KPtr<IKPreparedStatement> insert =
      connection->PrepareStatement("INSERT INTO B (ID, T, D) VALUES (?, ?, ?)");
  for (size_t i = 0; i < contents.size(); ++i) {
    insert->SetInt(1, static_cast<int>(i));
    TStringStream text(contents[i]);
    insert->SetAsciiStream(2, &text);
    insert->SetBlob(
        3, stBinaryStream,
        MakeK<TKAbstractBlob>(contents[i].data(), static_cast<int32_t>(contents[i].size())));
    EXPECT_EQ(insert->RunPreparedUpdate(), 1);
  }
  // The row with ID 3 holds NULL in both columns and, by ORDER BY ID, is read after the three with
  // content.
  insert->SetInt(1, 3);
  insert->SetNull(2, stAsciiStream);
  insert->SetNull(3, stBinaryStream);
  insert->RunPreparedUpdate();
  insert->Close();

  KPtr<IKStatement> select = connection->CreateStatement();
  // A forward-only set is the native one, so the blobs are seen as it delivers them and not as a
  // cached copy of the rows.
  select->SetResultSetType(ckForwardOnly);
  select->SetResultSetConcurrency(caReadOnly);
  KPtr<IKResultSet> rows = select->ExecuteQuery("SELECT T, D FROM B ORDER BY ID");
  std::vector<KPtr<IKBlob>> kept;
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.size());
    ASSERT_TRUE(rows->Next());
    for (int32_t column : {1, 2}) {
      KPtr<IKBlob> blob = rows->GetBlob(column);
      ASSERT_TRUE(blob);
      EXPECT_FALSE(rows->WasNull());
      // An unread lazy blob reports length 0 whatever it holds. GetString() fetches the content,
      // and after that the length is right, so the order of these checks matters.
      EXPECT_EQ(blob->Length(), cached ? static_cast<int32_t>(content.size()) : 0);
      // Compares to a bool so that a mismatch doesn't print 100000 bytes of content.
      EXPECT_EQ(blob->GetString() == content, true);
      EXPECT_EQ(blob->Length(), static_cast<int32_t>(content.size()));
      // Holds for the content "" too: a blob of zero length is still a value and not an empty one.
      // Reading it doesn't mark it as updated either.
      EXPECT_FALSE(blob->IsEmpty());
      EXPECT_FALSE(blob->IsUpdated());
    }
    // Only lazy blobs are kept, so with caching the loop after rows->Close() has nothing to do.
    if (!cached) kept.push_back(rows->GetBlob(2));
  }
  ASSERT_TRUE(rows->Next());
  // A NULL column gives no blob object at all, and no stream, unlike the zero-length content in
  // the first row.
  EXPECT_FALSE(rows->GetBlob(1));
  EXPECT_TRUE(rows->WasNull());
  EXPECT_FALSE(rows->GetBinaryStream(2));
  rows->Close();

  // A lazily read blob reads by its identifier, after its result set is gone
  // too; a clone reads it anew, and replaced content is not read over.
  for (size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(dynamic_cast<TKInterbase6Blob*>(kept[i].get()));
    // Cloned before the original is replaced, so it must read the server's content and not
    // "replaced". The result set is closed by now but the connection is still open, which a lazy
    // read needs.
    KPtr<IKBlob> clone = kept[i]->Clone();
    EXPECT_EQ(clone->Length(), 0);
    EXPECT_EQ(clone->GetString() == contents[i], true);
    kept[i]->SetString("replaced");
    EXPECT_EQ(kept[i]->GetString(), "replaced");
    EXPECT_TRUE(kept[i]->IsUpdated());
  }
  select->Close();
  connection->Close();
}

INSTANTIATE_TEST_SUITE_P(Modes, KDbcInterbase6BlobFbTest,
                         ::testing::Combine(::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                                            ::testing::Bool()),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(std::get<0>(paramInfo.param))) +
                                  (std::get<1>(paramInfo.param) ? "Cached" : "Lazy");
                         });

TEST_P(KDbcInterbase6StatementFbTest, CallableStatementsCallProcedures) {
  ExecuteSql(*connection_, "CREATE PROCEDURE ADDER (A INTEGER, B INTEGER) "
                           "RETURNS (S INTEGER, T VARCHAR(10), Z INTEGER) "
                           "AS BEGIN S = A + B; T = 'sum'; Z = NULL; END");
  // SUSPEND hands out a row on each turn, so this procedure can be read as a query of many rows;
  // ADDER has none and yields a single row on execution.
  ExecuteSql(*connection_, "CREATE PROCEDURE RANGE_OF (N INTEGER) RETURNS (I INTEGER) "
                           "AS BEGIN I = 1; WHILE (I <= N) DO BEGIN SUSPEND; I = I + 1; END END");
  ExecuteSql(*connection_, "CREATE PROCEDURE NOTHING AS BEGIN END");
  connection_->Commit();
  const int64_t idle = OpenStatements();

  // Outputs 1 to 3 registered, inputs 4 and 5 set: the call has two markers.
  KPtr<IKCallableStatement> adder = connection_->PrepareCallableStatement("ADDER");
  adder->RegisterOutParameter(1, stInteger);
  adder->RegisterOutParameter(2, stString);
  adder->RegisterOutParameter(3, stInteger);
  adder->SetInt(4, 40);
  adder->SetInt(5, 2);
  // Run as an update, the outputs are read from the statement itself by their registered
  // positions: 40 + 2 gives 42 at 1, and the NULL Z is found at 3.
  adder->RunPreparedUpdate();
  EXPECT_EQ(adder->GetInt(1), 42);
  EXPECT_FALSE(adder->WasNull());
  EXPECT_EQ(adder->GetString(2), "sum");
  EXPECT_TRUE(adder->IsNull(3));

  // The procedure's one output row as a result set.
  adder->SetInt(1, 1);
  adder->SetInt(2, 2);
  // The inputs are at 1 and 2 this time, with nothing registered anew. The sum 3 shows that these
  // values went in, and not the 40 and 2 from the run before.
  EXPECT_TRUE(adder->RunPrepared());
  KPtr<IKResultSet> row = adder->GetResultSet();
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->Next());
  EXPECT_EQ(row->GetInt(1), 3);
  EXPECT_EQ(row->GetString(2), "sum");
  EXPECT_FALSE(row->Next());
  // Asked again past the end: the answer must stay false and the single row must not come back.
  EXPECT_FALSE(row->Next());
  adder->Close();

  // A procedure call has no cursor: its one row arrives with the execution.
  KPtr<IKStatement> plain = connection_->CreateStatement();
  KPtr<IKResultSet> call = plain->ExecuteQuery("EXECUTE PROCEDURE ADDER(5, 6)");
  ASSERT_TRUE(call->Next());
  EXPECT_EQ(call->GetInt(1), 11);
  EXPECT_FALSE(call->Next());
  call->Close();
  plain->Close();

  KPtr<IKCallableStatement> range = connection_->PrepareCallableStatement("RANGE_OF");
  range->SetInt(1, 4);
  KPtr<IKResultSet> rows = range->RunPreparedQuery();
  int32_t sum = 0;
  while (rows->Next())
    sum += rows->GetInt(1);
  // 1 + 2 + 3 + 4, one row for each SUSPEND.
  EXPECT_EQ(sum, 10);
  range->Close();

  KPtr<IKCallableStatement> nothing = connection_->PrepareCallableStatement("NOTHING");
  // True again without a result set: NOTHING has no output columns to return.
  EXPECT_TRUE(nothing->RunPrepared());
  EXPECT_FALSE(nothing->GetResultSet());
  nothing->Close();
  EXPECT_EQ(OpenStatements(), idle);
}

TEST_P(KDbcInterbase6StatementFbTest, SequencesReadTheirGenerator) {
  ExecuteSql(*connection_, "CREATE SEQUENCE G");
  connection_->Commit();
  KPtr<IKSequence> sequence = connection_->MakeSequence("G", 5);
  // Reading the current value must not advance the generator, so the first step of 5 leads from 0
  // to 5 and the next to 10.
  EXPECT_EQ(sequence->GetCurrentValue(), 0);
  EXPECT_EQ(sequence->GetNextValue(), 5);
  EXPECT_EQ(sequence->GetNextValue(), 10);
  EXPECT_EQ(sequence->GetCurrentValue(), 10);
  // A generator that does not exist is the server's error; a name that would
  // end the literal or the identifier early stays one name.
  for (const char* name : {"NO_SUCH", "G' OR ''='", "G\", 0) FROM RDB$DATABASE --"}) {
    // G itself exists. If a quote in the second or third name ended it early, the generator G
    // would be found and no error raised, so the error with the whole name in it shows that the
    // name arrived intact.
    SCOPED_TRACE(name);
    try {
      connection_->MakeSequence(name, 1)->GetNextValue();
      ADD_FAILURE() << "no error";
    } catch (const EKSQLException& e) {
      EXPECT_NE(e.Message.find(std::string("generator ") + name + " is not defined"),
                std::string::npos)
          << e.Message;
    }
  }
}

// Cancel, called from another thread once the server runs a long call,
// stops it in its execution or in its fetch with the server's cancel error,
// and the connection goes on.
TEST_P(KDbcInterbase6StatementFbTest, CancelFromAnotherThreadStopsTheRunningCall) {
  for (const TKLongRun& run : LongRuns()) {
    SCOPED_TRACE(run.Name);
    KPtr<IKStatement> statement = connection_->CreateStatement();
    statement->SetResultSetType(ckForwardOnly);
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread runner([&] {
      try {
        run.Run(*statement);
      } catch (...) {
        failure = std::current_exception();
      }
      done = true;
    });
    // Once the server says the test's attachment runs a statement, or a
    // minute has gone by. Each look from an attachment of its own: a
    // transaction keeps its first view of the monitoring tables, also over a
    // commit-retaining.
    const std::string running =
        Format("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = %d AND "
               "MON$STATE = 1",
               static_cast<int32_t>(attachment_));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done && std::chrono::steady_clock::now() < giveUp) {
      KPtr<IKConnection> monitor = database_->Connect();
      monitor->Open();
      const bool seen = QueryInteger(*monitor, running) > 0;
      monitor->Close();
      if (seen) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    statement->Cancel();
    runner.join();
    ASSERT_TRUE(failure) << "the long run was not stopped";
    try {
      std::rethrow_exception(failure);
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.StatusCode, "HY008") << e.Message;
      EXPECT_EQ(e.ServerText, "operation was cancelled") << e.Message;
    }
    statement->Close();
    EXPECT_EQ(QueryInteger(*connection_, "SELECT COUNT(*) FROM RDB$DATABASE"), 1);
  }
}

// A cancel that finds nothing running on the server stops the statement's
// next call before it starts, once; other statements go on.
TEST_P(KDbcInterbase6StatementFbTest, ACancelBetweenCallsStopsTheStatementsNextCall) {
  CreateNumbers(3);
  const auto expectCancelled = [](auto call) {
    try {
      call();
      ADD_FAILURE() << "not cancelled";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.StatusCode, "HY008") << e.Message;
      EXPECT_EQ(e.ServerText, "operation was cancelled") << e.Message;
    }
  };
  const auto count = [](IKStatement& statement) {
    KPtr<IKResultSet> rows = statement.ExecuteQuery("SELECT COUNT(*) FROM T");
    rows->Next();
    return rows->GetInt(1);
  };
  KPtr<IKStatement> statement = connection_->CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  KPtr<IKStatement> other = connection_->CreateStatement();
  other->SetResultSetType(ckForwardOnly);

  statement->Cancel();
  EXPECT_EQ(count(*other), 3);
  expectCancelled([&] { count(*statement); });
  EXPECT_EQ(count(*statement), 3);

  // Between two fetches: the cursor ends with the error.
  KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT N FROM T ORDER BY N");
  ASSERT_TRUE(rows->Next());
  statement->Cancel();
  expectCancelled([&] { rows->Next(); });
  EXPECT_FALSE(rows->Next());
  rows->Close();

  // Closing forgets a cancel that came too late for any call.
  statement->Cancel();
  statement->Close();
  EXPECT_EQ(count(*other), 3);
}

INSTANTIATE_TEST_SUITE_P(Modes, KDbcInterbase6StatementFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
