// Changes made in a cached result set of a real Firebird query, written back
// by the Firebird resolver and read from a second connection.
#include "kelvo/dbc/KDbcInterbase6Resolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

// Collects the SQL of the statements the driver reports.
class TStatementLog : public TInterfacedObject, public virtual IKLogListener {
public:
  // Texts pile up in order of arrival and are not cleared, so a search covers everything logged
  // since the listener was added.
  void ReceiveLogEvent(const TKLoggingEvent& event) override { Sql.push_back(event.MessageText); }
  std::vector<std::string> Sql;
};

// Each test edits rows through OpenAt, looks for the expected statement with Sent and checks the
// stored result with Seen. The suite runs once per mode.
class KDbcInterbase6ResolverFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam());
    // Without a database the connection and the log stay null, which is why TearDown tests each
    // pointer before using it.
    if (!database_) return;
    connection_ = database_->Connect();
    // The tests post rows without a commit of their own and expect Seen to find them, so they
    // depend on auto-commit.
    connection_->SetAutoCommit(true);
    connection_->Open();
    ExecuteSql(*connection_, "CREATE TABLE MYTEST (ID INTEGER NOT NULL PRIMARY KEY, "
                             "NAME VARCHAR(20) DEFAULT 'anon', QTY INTEGER CHECK (QTY >= 0))");
    // Firebird lets a new table be used only after the transaction that created it has committed.
    connection_->Commit();
    // Row n holds ID n, NAME 'n' followed by n, and QTY n; the tests rely on these values.
    for (int id = 1; id <= 6; ++id)
      ExecuteSql(*connection_, "INSERT INTO MYTEST VALUES (" + std::to_string(id) + ", 'n" +
                                   std::to_string(id) + "', " + std::to_string(id) + ")");
    connection_->Commit();
    log_ = MakeK<TStatementLog>();
    // Added after the table is filled, so the setup statements are not in the log that Sent
    // searches.
    DriverManager()->AddLogListener(log_);
  }

  void TearDown() override {
    if (log_) DriverManager()->RemoveLogListener(log_);
    if (statement_) statement_->Close();
    if (connection_) connection_->Close();
  }

  // "select * from mytest" as an updatable cached result set, on the row with id.
  KPtr<IKResultSet> OpenAt(int id) {
    // Held in the fixture so that the statement outlives this call and TearDown can close it
    // before the connection.
    statement_ = connection_->CreateStatement();
    statement_->SetResultSetType(ckScrollable);
    statement_->SetResultSetConcurrency(caUpdatable);
    KPtr<IKResultSet> rows = statement_->ExecuteQuery("select * from mytest order by id");
    while (rows->Next())
      if (rows->GetIntByName("ID") == id) return rows;
    ADD_FAILURE() << "no row " << id;
    return rows;
  }

  // What a second connection sees: committed data only.
  std::string Seen(const std::string& sql) {
    // A new connection for each call starts its transaction after the change under test, so an
    // older snapshot cannot hide it.
    KPtr<IKConnection> other = database_->Connect();
    other->Open();
    const int64_t value = QueryInteger(*other, sql);
    other->Close();
    return std::to_string(value);
  }

  bool Sent(const std::string& text) const {
    // Matches any part of a logged text, so the expected SQL may be surrounded by other words.
    for (const std::string& sql : log_->Sql)
      if (sql.find(text) != std::string::npos) return true;
    return false;
  }

  // Declared first, so it is destroyed last, after the connection, statement and log that follow
  // it.
  std::unique_ptr<TKTestDatabase> database_;
  KPtr<IKConnection> connection_;
  KPtr<IKStatement> statement_;
  KPtr<TStatementLog> log_;
};

TEST_P(KDbcInterbase6ResolverFbTest, AnEditedRowIsUpdatedByItsKey) {
  KPtr<IKResultSet> rows = OpenAt(5);
  rows->UpdateStringByName("NAME", "changed");
  rows->UpdateRow();
  EXPECT_TRUE(Sent("UPDATE MYTEST SET NAME=? WHERE ID=?"));
  EXPECT_EQ(Seen("SELECT COUNT(*) FROM MYTEST WHERE ID = 5 AND NAME = 'changed'"), "1");
  // Counting by name alone shows that no other row was changed.
  EXPECT_EQ(Seen("SELECT COUNT(*) FROM MYTEST WHERE NAME = 'changed'"), "1");
}

TEST_P(KDbcInterbase6ResolverFbTest, ADeletedRowIsDeletedByItsKey) {
  KPtr<IKResultSet> rows = OpenAt(3);
  rows->DeleteRow();
  EXPECT_TRUE(Sent("DELETE FROM MYTEST WHERE ID=?"));
  EXPECT_EQ(Seen("SELECT COUNT(*) FROM MYTEST WHERE ID = 3"), "0");
  EXPECT_EQ(Seen("SELECT COUNT(*) FROM MYTEST"), "5");
}

TEST_P(KDbcInterbase6ResolverFbTest, AnInsertedRowGetsTheServersDefault) {
  KPtr<IKResultSet> rows = OpenAt(1);
  rows->MoveToInsertRow();
  rows->UpdateIntByName("ID", 7);
  rows->UpdateIntByName("QTY", 70);
  rows->InsertRow();
  // NAME was never set, so the row can only end up with 'anon' through the column default.
  EXPECT_TRUE(Sent("FROM RDB$DATABASE"));
  EXPECT_EQ(Seen("SELECT COUNT(*) FROM MYTEST WHERE ID = 7 AND NAME = 'anon' AND QTY = 70"), "1");
}

TEST_P(KDbcInterbase6ResolverFbTest, AViolatedConstraintRestoresTheRow) {
  KPtr<IKResultSet> rows = OpenAt(2);
  // Breaks the CHECK (QTY >= 0) of the table, so the server refuses the update.
  rows->UpdateIntByName("QTY", -1);
  EXPECT_THROW(rows->UpdateRow(), EKSQLException);
  // The cached row must fall back to the 2 it was loaded with, not keep the rejected -1.
  EXPECT_EQ(rows->GetIntByName("QTY"), 2);
  EXPECT_EQ(Seen("SELECT QTY FROM MYTEST WHERE ID = 2"), "2");
  // The row can still be changed and posted.
  rows->UpdateIntByName("QTY", 20);
  rows->UpdateRow();
  EXPECT_EQ(Seen("SELECT QTY FROM MYTEST WHERE ID = 2"), "20");
}

TEST_P(KDbcInterbase6ResolverFbTest, ACachedSetMadeWithoutResolverWritesWithGenericSql) {
  statement_ = connection_->CreateStatement();
  statement_->SetResultSetType(ckForwardOnly);
  statement_->SetResultSetConcurrency(caReadOnly);
  KPtr<IKResultSet> native = statement_->ExecuteQuery("select * from mytest order by id");
  ASSERT_EQ(dynamic_cast<TKCachedResultSet*>(native.get()), nullptr);
  // Switched only after the query has run; an updatable request made earlier would have returned a
  // cached set instead of the native one.
  statement_->SetResultSetConcurrency(caUpdatable);
  // With a null resolver the set picks one itself, which the next check expects to be the generic
  // one.
  auto rows = MakeK<TKCachedResultSet>(native, "select * from mytest order by id", nullptr);
  ASSERT_NE(dynamic_cast<TKGenericCachedResolver*>(rows->GetResolver().get()), nullptr);

  // MoveToRow takes a row number, which equals the ID here because the query is ordered by id.
  ASSERT_TRUE(rows->MoveToRow(4));
  rows->UpdateStringByName("NAME", "generic");
  rows->UpdateRow();
  ASSERT_TRUE(rows->MoveToRow(6));
  rows->DeleteRow();
  EXPECT_TRUE(Sent("UPDATE MYTEST SET NAME=? WHERE ID=?"));
  EXPECT_TRUE(Sent("DELETE FROM MYTEST WHERE ID=?"));
  EXPECT_EQ(Seen("SELECT COUNT(*) FROM MYTEST WHERE ID = 4 AND NAME = 'generic'"), "1");
  EXPECT_EQ(Seen("SELECT COUNT(*) FROM MYTEST WHERE ID = 6"), "0");
  rows->Close();
}

// Each column set is prepared once and run for every row that changes it;
// closing the set frees every server statement it made.
TEST_P(KDbcInterbase6ResolverFbTest, ChangesReuseTheirStatementsUntilTheSetCloses) {
  // Identifies this connection in MON$STATEMENTS, so statements of the monitoring connection are
  // left out.
  const int64_t attachment =
      QueryInteger(*connection_, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  // The server statements of this test's connection holding each text.
  const auto serverStatements = [&] {
    // Firebird freezes the monitoring tables for the length of a transaction, so each look needs a
    // new one. Each entry is the text plus its count, such as "DELETE FROM MYTEST WHERE ID=? x1".
    KPtr<IKConnection> monitor = database_->Connect();
    monitor->Open();
    KPtr<IKResultSet> rows = monitor->CreateStatement()->ExecuteQuery(
        "SELECT CAST(MON$SQL_TEXT AS VARCHAR(200)), COUNT(*) FROM MON$STATEMENTS "
        "WHERE MON$ATTACHMENT_ID = " +
        std::to_string(attachment) + " GROUP BY 1 ORDER BY 1");
    std::vector<std::string> texts;
    while (rows->Next())
      texts.push_back(rows->GetString(1) + " x" + std::to_string(rows->GetInt(2)));
    rows->Close();
    monitor->Close();
    return texts;
  };
  // Taken before OpenAt, so the comparison at the end also requires the select itself to be freed.
  const std::vector<std::string> before = serverStatements();

  KPtr<IKResultSet> rows = OpenAt(1);
  // NAME is posted six times, and QTY separately for rows 2, 4 and 6, which become 20, 40 and 60.
  // Two posts per even row keep the column sets apart, so two update texts are expected.
  for (int id = 1; id <= 6; ++id) {
    ASSERT_TRUE(rows->MoveToRow(id));
    rows->UpdateStringByName("NAME", "name" + std::to_string(id));
    rows->UpdateRow();
    if (id % 2 == 0) {
      rows->UpdateIntByName("QTY", id * 10);
      rows->UpdateRow();
    }
  }
  ASSERT_TRUE(rows->MoveToRow(6));
  rows->DeleteRow();
  for (int id = 7; id <= 8; ++id) {
    rows->MoveToInsertRow();
    rows->UpdateIntByName("ID", id);
    rows->UpdateStringByName("NAME", "new" + std::to_string(id));
    rows->UpdateIntByName("QTY", id);
    rows->InsertRow();
  }
  // Rows 1 to 5 match with QTY 1, 20, 3, 40 and 5; row 6 is deleted, and rows 7 and 8 carry other
  // names.
  EXPECT_EQ(Seen("SELECT COUNT(*) FROM MYTEST WHERE NAME = 'name' || ID AND "
                 "QTY = IIF(MOD(ID, 2) = 0, ID * 10, ID)"),
            "5");
  EXPECT_EQ(Seen("SELECT COUNT(*) FROM MYTEST WHERE ID > 6 AND NAME = 'new' || ID AND QTY = ID"),
            "2");
  EXPECT_EQ(Seen("SELECT COUNT(*) FROM MYTEST"), "7");

  // One server statement per text, however many rows it wrote.
  const std::vector<std::string> kept = serverStatements();
  for (const char* text :
       {"UPDATE MYTEST SET NAME=? WHERE ID=? x1", "UPDATE MYTEST SET QTY=? WHERE ID=? x1",
        "DELETE FROM MYTEST WHERE ID=? x1", "INSERT INTO MYTEST (ID,NAME,QTY) VALUES (?,?,?) x1"})
    EXPECT_NE(std::find(kept.begin(), kept.end(), text), kept.end()) << text;

  // A row another user removed: the kept statement reports it, and serves
  // the next row as before.
  ExecuteSql(*connection_, "DELETE FROM MYTEST WHERE ID = 3");
  connection_->Commit();
  ASSERT_TRUE(rows->MoveToRow(3));
  rows->UpdateStringByName("NAME", "gone");
  EXPECT_THROW(rows->UpdateRow(), EKSQLException);
  ASSERT_TRUE(rows->MoveToRow(5));
  rows->UpdateStringByName("NAME", "five");
  rows->UpdateRow();
  EXPECT_EQ(Seen("SELECT COUNT(*) FROM MYTEST WHERE ID = 5 AND NAME = 'five'"), "1");

  rows->Close();
  // Only the set is closed here, not the statement that made it.
  EXPECT_EQ(serverStatements(), before);
}

INSTANTIATE_TEST_SUITE_P(Modes, KDbcInterbase6ResolverFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
