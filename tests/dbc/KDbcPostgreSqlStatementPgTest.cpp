// The PostgreSQL statements against the local test server: parameters,
// statements prepared once, results read as they come while the connection
// serves other commands, counts and the forms of Execute.
#include "kelvo/dbc/KDbcPostgreSqlStatement.h"

#include <gtest/gtest.h>

#include <string>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/platform/Classes.h"
#include "support/KPgTestDatabase.h"

namespace kelvo {
namespace {

class KDbcPostgreSqlStatementPgTest : public ::testing::Test {
protected:
  void SetUp() override {
    connection_ = database_.Connect();
    connection_->Open();
    ExecutePg(*connection_, "CREATE TABLE items (id integer PRIMARY KEY, name text, "
                            "price numeric(9,2))");
    ExecutePg(*connection_, "INSERT INTO items SELECT n, 'item ' || n, n * 1.25 "
                            "FROM generate_series(1, 2000) n");
  }
  void TearDown() override { connection_->Close(); }

  // Server statements this session keeps prepared.
  int64_t PreparedOnServer() {
    return QueryPgInteger(*connection_, "SELECT count(*) FROM pg_prepared_statements");
  }

  TKPgTestDatabase database_;
  KPtr<IKConnection> connection_;
};

TEST_F(KDbcPostgreSqlStatementPgTest, MarkersAndNamesBecomePositionalParameters) {
  struct Case {
    const char* sql;
    int32_t parameters;
  };
  const Case cases[] = {
      {"SELECT count(*) FROM items WHERE id BETWEEN ? AND ?", 2},
      {"SELECT count(*) FROM items WHERE id BETWEEN :low AND :high", 2},
      // A name used twice is one parameter; "::" and "?" inside text stay.
      {"SELECT count(*) FROM items WHERE id >= :low AND id <= :low + 9 AND name <> '?'::text", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    KPtr<IKPreparedStatement> statement = connection_->PrepareStatement(c.sql);
    statement->SetResultSetType(ckForwardOnly);
    statement->SetInt(1, 11);
    if (c.parameters == 2) statement->SetInt(2, 20);
    KPtr<IKResultSet> rows = statement->RunPreparedQuery();
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetInt(1), 10);
    statement->Close();
  }
  // Fewer values than markers is refused before anything is sent.
  KPtr<IKPreparedStatement> statement = connection_->PrepareStatement("SELECT ?::int + ?::int");
  statement->SetInt(1, 1);
  try {
    statement->RunPreparedQuery();
    ADD_FAILURE() << "no error";
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, MsgInputParamCountTooSmall);
  }
  statement->Close();
}

TEST_F(KDbcPostgreSqlStatementPgTest, APreparedStatementIsPreparedOnceAndFreedOnClose) {
  const int64_t before = PreparedOnServer();
  KPtr<IKPreparedStatement> update =
      connection_->PrepareStatement("UPDATE items SET price = price + ? WHERE id = ?");
  for (int id = 1; id <= 5; ++id) {
    update->SetBigDecimal(1, 0.5L);
    update->SetInt(2, id);
    EXPECT_EQ(update->RunPreparedUpdate(), 1);
  }
  EXPECT_EQ(PreparedOnServer(), before + 1);
  // Another text is prepared in its place.
  update->ClearParameters();
  update->ExecuteUpdate("UPDATE items SET price = 0 WHERE id = 0");
  EXPECT_EQ(PreparedOnServer(), before + 1);
  update->Close();
  EXPECT_EQ(PreparedOnServer(), before);
  EXPECT_EQ(QueryPgText(*connection_, "SELECT sum(price) FROM items WHERE id <= 5"), "21.25");
}

TEST_F(KDbcPostgreSqlStatementPgTest, AForwardOnlyResultStreamsWhileOtherCommandsRun) {
  KPtr<IKStatement> statement = connection_->CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT id, name FROM items ORDER BY id");
  EXPECT_FALSE(QueryInterface<IKCachedResultSet>(rows));
  int expected = 0;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetInt(1), ++expected);
  }
  // The connection takes another command: the rest of the rows stay readable.
  EXPECT_EQ(QueryPgInteger(*connection_, "SELECT count(*) FROM items"), 2000);
  ExecutePg(*connection_, "UPDATE items SET name = 'changed' WHERE id = 2000");
  while (rows->Next()) {
    EXPECT_EQ(rows->GetInt(1), ++expected);
    EXPECT_EQ(rows->GetString(2), "item " + std::to_string(expected));
  }
  EXPECT_EQ(expected, 2000);
  EXPECT_EQ(rows->GetRow(), 2000);
  rows->Close();

  // Closed before its end, a result leaves the connection free.
  rows = statement->ExecuteQuery("SELECT id FROM items");
  ASSERT_TRUE(rows->Next());
  rows->Close();
  EXPECT_EQ(QueryPgInteger(*connection_, "SELECT 7"), 7);
  // So does one dropped without Close.
  rows = statement->ExecuteQuery("SELECT id FROM items");
  ASSERT_TRUE(rows->Next());
  rows.reset();
  EXPECT_EQ(QueryPgInteger(*connection_, "SELECT 8"), 8);
  statement->Close();
}

TEST_F(KDbcPostgreSqlStatementPgTest, AForwardOnlyResultLeavesTheRestOnTheServerUntilRead) {
  const int64_t pid = QueryPgInteger(*connection_, "SELECT pg_backend_pid()");
  KPtr<IKStatement> statement = connection_->CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  // Some 25 MB, more than the network buffers hold between the two sides.
  KPtr<IKResultSet> rows = statement->ExecuteQuery(
      "SELECT n, repeat('x', 200) FROM generate_series(1, 120000) n ORDER BY n");
  ASSERT_TRUE(rows->Next());
  // Had the driver taken the whole result in, the server would be done.
  KPtr<IKConnection> observer = database_.Connect();
  observer->Open();
  EXPECT_EQ(QueryPgText(*observer,
                        "SELECT state FROM pg_stat_activity WHERE pid = " + std::to_string(pid)),
            "active");
  observer->Close();
  int64_t count = 1;
  while (rows->Next())
    EXPECT_EQ(rows->GetLong(1), ++count);
  EXPECT_EQ(count, 120000);
  rows->Close();
  statement->Close();
}

TEST_F(KDbcPostgreSqlStatementPgTest, MaxRowsEndsTheResultEarly) {
  KPtr<IKStatement> statement = connection_->CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  statement->SetMaxRows(3);
  KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT id FROM items ORDER BY id");
  int count = 0;
  while (rows->Next())
    ++count;
  EXPECT_EQ(count, 3);
  rows->Close();
  statement->Close();
  EXPECT_EQ(QueryPgInteger(*connection_, "SELECT 9"), 9);
}

TEST_F(KDbcPostgreSqlStatementPgTest, ExecuteTellsRowsFromCounts) {
  KPtr<IKStatement> statement = connection_->CreateStatement();
  EXPECT_TRUE(statement->Execute("SELECT id FROM items WHERE id < 4"));
  KPtr<IKResultSet> rows = statement->GetResultSet();
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->Last());
  EXPECT_EQ(rows->GetRow(), 3);

  EXPECT_FALSE(statement->Execute("DELETE FROM items WHERE id > 1990"));
  EXPECT_FALSE(statement->GetResultSet());
  EXPECT_EQ(statement->GetUpdateCount(), 10);
  EXPECT_FALSE(statement->Execute("CREATE TABLE other (n integer)"));
  EXPECT_EQ(statement->GetUpdateCount(), -1);
  // Rows a command returns are its rows, even from an INSERT.
  EXPECT_TRUE(statement->Execute("INSERT INTO other VALUES (1), (2) RETURNING n"));
  EXPECT_EQ(statement->ExecuteUpdate("INSERT INTO other VALUES (3), (4) RETURNING n"), 2);
  EXPECT_EQ(statement->ExecuteUpdate("UPDATE other SET n = n + 1"), 4);
  try {
    statement->ExecuteQuery("UPDATE other SET n = 0");
    ADD_FAILURE() << "no error";
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, MsgCannotRetrieveResultSet);
  }
  EXPECT_EQ(QueryPgInteger(*connection_, "SELECT count(*) FROM other WHERE n = 0"), 4);
  statement->Close();
}

TEST_F(KDbcPostgreSqlStatementPgTest, CopyIsRefusedAndTheConnectionGoesOn) {
  KPtr<IKStatement> statement = connection_->CreateStatement();
  for (const char* sql : {"COPY items FROM STDIN", "COPY items TO STDOUT"}) {
    SCOPED_TRACE(sql);
    try {
      statement->Execute(sql);
      ADD_FAILURE() << "no error";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.Message, MsgStatementNotAllowed);
    }
    EXPECT_EQ(QueryPgInteger(*connection_, "SELECT count(*) FROM items"), 2000);
  }
  statement->Close();
}

TEST_F(KDbcPostgreSqlStatementPgTest, AStatementPreparedBeforeItsTableChangedRunsAgain) {
  KPtr<IKPreparedStatement> select =
      connection_->PrepareStatement("SELECT * FROM items WHERE id = ?");
  select->SetResultSetType(ckForwardOnly);
  select->SetInt(1, 1);
  KPtr<IKResultSet> rows = select->RunPreparedQuery();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetMetadata()->GetColumnCount(), 3);
  rows->Close();
  ExecutePg(*connection_, "ALTER TABLE items ADD COLUMN stock integer DEFAULT 4");
  rows = select->RunPreparedQuery();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetMetadata()->GetColumnCount(), 4);
  EXPECT_EQ(rows->GetIntByName("stock"), 4);
  rows->Close();
  select->Close();
}

} // namespace
} // namespace kelvo
