// Objects dropped without Close against a real Firebird: once the caller's
// last references are gone, the statements, result sets, resolvers and the
// connection are destroyed, the server statements are freed and the
// connection ends its transaction and detaches. A second connection watches
// the server's monitoring tables; LeakSanitizer watches the memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/platform/Format.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

class KDbcLifetimeFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam());
    if (!database_) return;
    KPtr<IKConnection> setup = database_->Connect();
    setup->Open();
    ExecuteSql(*setup, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, "
                       "NAME VARCHAR(20) DEFAULT 'none')");
    // Firebird lets a new table be used only after the transaction that created it has committed,
    // so the inserts have to wait for this.
    setup->Commit();
    ExecuteSql(*setup, "INSERT INTO T (ID, NAME) VALUES (1, 'one')");
    ExecuteSql(*setup, "INSERT INTO T (ID, NAME) VALUES (2, 'two')");
    setup->Close();
  }

  // An open connection and the server's number for its attachment.
  KPtr<IKConnection> OpenConnection(int64_t& attachment, bool autoCommit = true) {
    KPtr<IKConnection> connection = database_->Connect();
    connection->SetAutoCommit(autoCommit);
    connection->Open();
    // RDB$DATABASE holds exactly one row, which makes this a single-integer query. The result is
    // the MON$ATTACHMENT_ID by which the monitoring queries below select.
    attachment = QueryInteger(*connection, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    return connection;
  }

  // sql's single integer as a fresh connection sees it.
  int64_t Observe(const std::string& sql) {
    // Firebird freezes a transaction's view of the monitoring tables at its first look, so a
    // reused connection could repeat old counts. A new one sees the present state, and its own
    // statements belong to another attachment.
    KPtr<IKConnection> monitor = database_->Connect();
    monitor->Open();
    const int64_t value = QueryInteger(*monitor, sql);
    monitor->Close();
    return value;
  }
  int64_t Attachments(int64_t attachment) {
    return Observe(Format("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %d",
                          static_cast<int32_t>(attachment)));
  }
  int64_t Statements(int64_t attachment) {
    return Observe(Format("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = %d",
                          static_cast<int32_t>(attachment)));
  }
  int64_t Rows(const std::string& where) {
    return Observe("SELECT COUNT(*) FROM T WHERE " + where);
  }

  std::unique_ptr<TKTestDatabase> database_;
};

// How a test reads its rows: it returns what it holds, the test drops it.
struct TKReadCase {
  const char* Name;
  std::function<std::vector<KPtr<IKUnknown>>(IKConnection&)> Read;
};

// A null argument becomes an empty pointer in the list; the cases use that to hand over just one
// of the two objects.
std::vector<KPtr<IKUnknown>> Hold(const KPtr<IKStatement>& statement,
                                  const KPtr<IKResultSet>& resultSet) {
  return {KPtr<IKUnknown>(statement), KPtr<IKUnknown>(resultSet)};
}

const std::vector<TKReadCase>& ReadCases() {
  static const std::vector<TKReadCase> cases = {
      {"native forward-only result set",
       [](IKConnection& connection) {
         KPtr<IKPreparedStatement> statement =
             connection.PrepareStatement("SELECT ID, NAME FROM T ORDER BY ID");
         statement->SetResultSetType(ckForwardOnly);
         KPtr<IKResultSet> rs = statement->RunPreparedQuery();
         EXPECT_TRUE(rs->Next());
         EXPECT_EQ(rs->GetInt(1), 1);
         return Hold(statement, rs);
       }},
      {"cached result set, statement dropped first",
       [](IKConnection& connection) {
         // The prepared statement is a temporary, so the caller's reference to it ends with this
         // expression. The result set has to keep working, and the server statement has to be
         // freed later, with nobody but the result set left to hold on to.
         KPtr<IKResultSet> rs =
             connection.PrepareStatement("SELECT ID, NAME FROM T ORDER BY ID")->RunPreparedQuery();
         EXPECT_TRUE(rs->Next());
         EXPECT_EQ(rs->GetInt(1), 1);
         return Hold(nullptr, rs);
       }},
      {"result set kept only by its statement",
       [](IKConnection& connection) {
         KPtr<IKStatement> statement = connection.CreateStatement();
         EXPECT_TRUE(statement->Execute("SELECT ID, NAME FROM T ORDER BY ID"));
         // The pointer from GetResultSet is a temporary as well, so after this line the caller
         // reaches the result set through the statement alone.
         EXPECT_TRUE(statement->GetResultSet()->Next());
         return Hold(statement, nullptr);
       }},
      {"updatable cached result set with its resolver",
       [](IKConnection& connection) {
         KPtr<IKPreparedStatement> statement =
             connection.PrepareStatement("SELECT ID, NAME FROM T ORDER BY ID");
         statement->SetResultSetConcurrency(caUpdatable);
         KPtr<IKResultSet> rs = statement->RunPreparedQuery();
         EXPECT_TRUE(QueryInterface<IKCachedResultSet>(rs)->GetResolver());
         EXPECT_TRUE(rs->Next());
         rs->UpdateString(2, "changed");
         rs->UpdateRow();
         // The auto-commit and manual rounds run this case on the same table, and auto-commit
         // keeps the inserted row, so a fixed ID would break the primary key in the second round.
         // Starting at 100 also stays clear of the rows 1, 2 and 10.
         static int32_t nextId = 100;
         rs->MoveToInsertRow(); // the defaults query runs here
         rs->UpdateInt(1, nextId++);
         rs->InsertRow();
         return Hold(statement, rs);
       }},
  };
  return cases;
}

TEST_P(KDbcLifetimeFbTest, StatementsAndResultSetsDroppedWithoutCloseFreeTheServerStatements) {
  for (const TKReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.Name);
    int64_t attachment = 0;
    KPtr<IKConnection> connection = OpenConnection(attachment);
    // Later counts are compared with this one instead of 0, since the connection may have
    // statements of its own. It stays open until the last count, because detaching would remove
    // the statements too and hide a leak.
    const int64_t idle = Statements(attachment);
    std::vector<KPtr<IKUnknown>> held = c.Read(*connection);
    EXPECT_GT(Statements(attachment), idle);
    held.clear();
    EXPECT_EQ(Statements(attachment), idle);
    connection->Close();
  }
}

TEST_P(KDbcLifetimeFbTest, ADroppedConnectionEndsItsTransactionAndDetaches) {
  for (const bool autoCommit : {true, false}) {
    for (const TKReadCase& c : ReadCases()) {
      SCOPED_TRACE(std::string(c.Name) + (autoCommit ? ", auto-commit" : ", manual commit"));
      int64_t attachment = 0;
      {
        KPtr<IKConnection> connection = OpenConnection(attachment, autoCommit);
        // Written in the connection's transaction and never committed by hand.
        ExecuteSql(*connection, "INSERT INTO T (ID, NAME) VALUES (10, 'pending')");
        std::vector<KPtr<IKUnknown>> held = c.Read(*connection);
        connection.reset(); // the statements still hold it
        // The connection variable is empty by now, so a count of 1 shows that the held objects
        // keep the attachment alive. Leaving the block destroys them, and only then may the count
        // fall to 0.
        ASSERT_EQ(Attachments(attachment), 1);
      }
      EXPECT_EQ(Attachments(attachment), 0);
      EXPECT_EQ(Statements(attachment), 0);
      // Closing commits with auto-commit on and rolls back otherwise.
      EXPECT_EQ(Rows("ID = 10"), autoCommit ? 1 : 0);
      // The next case inserts ID 10 again and would hit the primary key if the committed row
      // stayed. After a rollback there is nothing to delete.
      if (autoCommit) {
        KPtr<IKConnection> cleanup = database_->Connect();
        cleanup->Open();
        ExecuteSql(*cleanup, "DELETE FROM T WHERE ID = 10");
        cleanup->Close();
      }
    }
  }
}

// What the README promises: a result set holds its connection, so reading
// goes on with every other reference dropped; it does not hold it open.
TEST_P(KDbcLifetimeFbTest, AResultSetKeepsItsConnectionButNotOpen) {
  int64_t attachment = 0;
  KPtr<IKResultSet> rows;
  {
    KPtr<IKConnection> connection = OpenConnection(attachment);
    rows = connection->CreateStatement()->ExecuteQuery("SELECT ID FROM T ORDER BY ID");
  }
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetInt(1), 1);
  EXPECT_EQ(Attachments(attachment), 1);
  KPtr<IKConnection> connection = rows->GetStatement()->GetConnection();
  connection->Close();
  EXPECT_THROW(rows->Next(), EKSQLException);
  EXPECT_EQ(Attachments(attachment), 0);
}

class TErrorRecorder : public TInterfacedObject, public virtual IKLogListener {
public:
  void ReceiveLogEvent(const TKLoggingEvent& event) override {
    // Plain messages carry the number 0, so this keeps the reported failures alone.
    if (event.ErrorNumber != 0) Errors.push_back(event.MessageText);
  }
  std::vector<std::string> Errors;
};

// Objects dropped after the server has ended their attachment cannot free
// anything there: their destructors report the failures to the log
// listeners and go quietly.
TEST_P(KDbcLifetimeFbTest, ObjectsDroppedAfterTheAttachmentWasEndedGoQuietly) {
  int64_t attachment = 0;
  KPtr<IKConnection> connection = OpenConnection(attachment);
  KPtr<IKPreparedStatement> statement = connection->PrepareStatement("SELECT ID FROM T");
  statement->SetResultSetType(ckForwardOnly);
  KPtr<IKResultSet> rs = statement->RunPreparedQuery();
  ASSERT_TRUE(rs->Next());
  {
    KPtr<IKConnection> other = database_->Connect();
    other->Open();
    // Deleting its row from this monitoring table is how Firebird lets one connection end
    // another's attachment.
    ExecuteSql(*other, Format("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %d",
                              static_cast<int32_t>(attachment)));
    other->Close();
  }

  auto recorder = MakeK<TErrorRecorder>();
  // The recorder joins after the attachment was ended, so the errors it collects come from the
  // drops that follow.
  DriverManager()->AddLogListener(recorder);
  // An exception leaving a destructor would end the program, so reaching the checks below is
  // itself part of the result.
  rs.reset();
  statement.reset();
  connection.reset();
  DriverManager()->RemoveLogListener(recorder);
  EXPECT_FALSE(recorder->Errors.empty());
  EXPECT_EQ(Attachments(attachment), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, KDbcLifetimeFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
