// The Firebird driver when things go wrong on the way to the local server:
// attachments ended by the server, network paths cut or stalled (through a
// loopback forwarder of the test's own), queries that run too long.
#include "kelvo/dbc/KDbcInterbase6.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kelvo/core/KExceptions.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"
#include "support/KTcpForwarder.h"

namespace kelvo {
namespace {

// A million rows, far more than the client fetches ahead in one batch (a
// recursive query may go 1024 levels deep only).
constexpr const char* ManyRows =
    "WITH RECURSIVE R (N) AS (SELECT 1 FROM RDB$DATABASE UNION ALL SELECT N + 1 FROM R "
    "WHERE N < 1000) SELECT A.N FROM R A, R B";
constexpr int32_t ManyRowsCount = 1000000;

// The SQL code of a failure that leaves the attachment unusable.
constexpr int32_t SystemErrorCode = -902;

bool IsServerError(const EKSQLException& error) {
  return error.ErrorCode != -1 && error.Message.starts_with("SQL Error: ");
}

class KDbcInterbase6RobustnessFbTest : public ::testing::Test {
protected:
  void SetUp() override { database_ = MakeTestDatabase(TKFbMode::Server); }

  // A closed connection to the test database through forwarder.
  KPtr<IKConnection> ConnectThrough(const TKTcpForwarder& forwarder,
                                    const std::string& extraParameters = {}) {
    std::string url = Format("kdbc:firebird-2.0://127.0.0.1:%d/%s?UID=SYSDBA;PWD=%s",
                             static_cast<int32_t>(forwarder.Port()), database_->File().string(),
                             EscapeUrlParamValue(ServerPassword()));
    if (!extraParameters.empty()) url += ";" + extraParameters;
    return DriverManager()->GetConnection(url);
  }

public:
  // Ends connection's attachment from another one, as an administrator would.
  void EndOnServer(IKConnection& connection) {
    const int64_t attachment =
        QueryInteger(connection, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    KPtr<IKConnection> other = database_->Connect();
    other->Open();
    ExecuteSql(*other, Format("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %d",
                              static_cast<int32_t>(attachment)));
    other->Close();
  }

protected:
  std::unique_ptr<TKTestDatabase> database_;
};

struct TLoss {
  const char* Name;
  // The forwarder closing both sides stands for a server that stopped.
  std::function<void(KDbcInterbase6RobustnessFbTest&, IKConnection&, TKTcpForwarder&)> Lose;
};

// Lost mid-fetch, by either cause: every later call raises the client's or
// server's error, closing goes quietly, and the same connection opens again.
TEST_F(KDbcInterbase6RobustnessFbTest, ALostConnectionRaisesClosesQuietlyAndOpensAgain) {
  if (!database_) return;
  const TLoss losses[] = {
      {"ended by the server", [](KDbcInterbase6RobustnessFbTest& test, IKConnection& connection,
                                 TKTcpForwarder&) { test.EndOnServer(connection); }},
      {"network path cut", [](KDbcInterbase6RobustnessFbTest&, IKConnection&,
                              TKTcpForwarder& forwarder) { forwarder.CloseAll(); }},
  };
  for (const TLoss& loss : losses) {
    SCOPED_TRACE(loss.Name);
    TKTcpForwarder forwarder;
    KPtr<IKConnection> connection = ConnectThrough(forwarder);
    connection->Open();
    KPtr<IKStatement> statement = connection->CreateStatement();
    statement->SetResultSetType(ckForwardOnly);
    KPtr<IKResultSet> rows = statement->ExecuteQuery(ManyRows);
    ASSERT_TRUE(rows->Next());

    loss.Lose(*this, *connection, forwarder);

    // The rows the client fetched ahead still come; then the loss shows.
    int32_t read = 1;
    try {
      while (rows->Next())
        ++read;
      FAIL() << "all rows were read after the connection was lost";
    } catch (const EKSQLException& error) {
      EXPECT_TRUE(IsServerError(error)) << error.Message;
      EXPECT_EQ(error.ErrorCode, SystemErrorCode) << error.Message;
    }
    EXPECT_LT(read, ManyRowsCount);
    try {
      statement->ExecuteQuery("SELECT 1 FROM RDB$DATABASE");
      FAIL() << "a query ran on a lost connection";
    } catch (const EKSQLException& error) {
      EXPECT_TRUE(IsServerError(error)) << error.Message;
    }
    EXPECT_THROW(connection->Commit(), EKSQLException);

    EXPECT_NO_THROW(rows->Close());
    EXPECT_NO_THROW(statement->Close());
    EXPECT_NO_THROW(connection->Close());
    EXPECT_TRUE(connection->IsClosed());

    connection->Open();
    EXPECT_EQ(QueryInteger(*connection, "SELECT COUNT(*) FROM RDB$DATABASE"), 1);
    connection->Close();
  }
}

// Dropped without Close after the loss, nothing raises out of a destructor
// and nothing is left behind (the sanitizer's leak check watches that).
TEST_F(KDbcInterbase6RobustnessFbTest, ObjectsOfALostConnectionGoQuietly) {
  if (!database_) return;
  TKTcpForwarder forwarder;
  KPtr<IKConnection> connection = ConnectThrough(forwarder);
  KPtr<IKPreparedStatement> statement = connection->PrepareStatement(ManyRows);
  KPtr<IKResultSet> rows = statement->RunPreparedQuery();
  ASSERT_TRUE(rows->Next());
  forwarder.CloseAll();
  EXPECT_THROW(statement->RunPreparedQuery(), EKSQLException);
  rows.reset();
  statement.reset();
  connection.reset();
  EXPECT_EQ(forwarder.Accepted(), 1);
}

bool IsTimeout(const EKSQLException& error, int32_t seconds) {
  return error.Message.starts_with(
      Format("Query timeout of %d seconds expired; SQL Error: ", seconds));
}

TEST_F(KDbcInterbase6RobustnessFbTest, AQueryPastItsTimeoutIsCancelledAndTheConnectionGoesOn) {
  if (!database_) return;
  KPtr<IKConnection> connection = database_->Connect();
  connection->Open();
  // Each runs into its query timeout, in the execution or in the fetch.
  for (const TKLongRun& run : LongRuns()) {
    SCOPED_TRACE(run.Name);
    KPtr<IKStatement> statement = connection->CreateStatement();
    statement->SetResultSetType(ckForwardOnly);
    statement->SetQueryTimeout(1);
    try {
      run.Run(*statement);
      FAIL() << "the long run was not stopped";
    } catch (const EKSQLException& error) {
      EXPECT_TRUE(IsTimeout(error, 1)) << error.Message;
      EXPECT_NE(error.ErrorCode, -1);
    }
    // The same statement, and the connection, go on as before.
    KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT 7 FROM RDB$DATABASE");
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetInt(1), 7);
    rows->Close();
    statement->Close();
    EXPECT_EQ(QueryInteger(*connection, "SELECT COUNT(*) FROM RDB$DATABASE"), 1);
  }
  connection->Close();
}

TEST_F(KDbcInterbase6RobustnessFbTest, AStalledNetworkEndsInATimeoutErrorAndClosesQuietly) {
  if (!database_) return;
  TKTcpForwarder forwarder;
  KPtr<IKConnection> connection = ConnectThrough(forwarder);
  connection->Open();
  KPtr<IKPreparedStatement> statement =
      connection->PrepareStatement("SELECT COUNT(*) FROM RDB$RELATIONS");
  statement->SetQueryTimeout(1);
  forwarder.Stall();
  try {
    statement->RunPreparedQuery();
    FAIL() << "a query went through a stalled network";
  } catch (const EKSQLException& error) {
    EXPECT_TRUE(IsTimeout(error, 1)) << error.Message;
  }
  EXPECT_NO_THROW(statement->Close());
  EXPECT_NO_THROW(connection->Close());
  forwarder.Resume();
}

TEST_F(KDbcInterbase6RobustnessFbTest, AConnectTimeoutEndsAnAttachThatGetsNoAnswer) {
  if (!database_) return;
  TKTcpForwarder forwarder;
  forwarder.Stall();
  KPtr<IKConnection> connection = ConnectThrough(forwarder, "timeout=1");
  try {
    connection->Open();
    FAIL() << "attached through a stalled network";
  } catch (const EKSQLException& error) {
    EXPECT_TRUE(IsServerError(error)) << error.Message;
  }
  EXPECT_TRUE(connection->IsClosed());
  forwarder.Resume();
  connection->Open();
  EXPECT_EQ(QueryInteger(*connection, "SELECT COUNT(*) FROM RDB$DATABASE"), 1);
  connection->Close();
}

TEST_F(KDbcInterbase6RobustnessFbTest, ANegativeQueryTimeoutIsRefused) {
  if (!database_) return;
  KPtr<IKConnection> connection = database_->Connect();
  KPtr<IKStatement> statement = connection->CreateStatement();
  EXPECT_THROW(statement->SetQueryTimeout(-1), EKSQLException);
  EXPECT_EQ(statement->GetQueryTimeout(), 0);
  statement->SetQueryTimeout(5);
  EXPECT_EQ(statement->GetQueryTimeout(), 5);
  connection->Close();
}

TEST_F(KDbcInterbase6RobustnessFbTest, PingAnswersWhileTheAttachmentLivesAndRaisesAfter) {
  if (!database_) return;
  KPtr<IKConnection> connection = database_->Connect();
  EXPECT_THROW(connection->Ping(), EKSQLException);
  connection->Open();
  EXPECT_EQ(connection->Ping(), 0);
  EXPECT_EQ(connection->Ping(), 0);
  EndOnServer(*connection);
  try {
    connection->Ping();
    FAIL() << "a ping went through after the attachment was ended";
  } catch (const EKSQLException& error) {
    EXPECT_EQ(error.ErrorCode, SystemErrorCode) << error.Message;
    EXPECT_EQ(error.StatusCode.substr(0, 2), "08") << error.StatusCode;
  }
  EXPECT_NO_THROW(connection->Close());
}

TEST_F(KDbcInterbase6RobustnessFbTest, ErrorsCarryTheServersSqlState) {
  if (!database_) return;
  struct TCase {
    const char* Sql;
    const char* SqlState;
  };
  const TCase cases[] = {
      {"SELECT FROM RDB$DATABASE", "42000"},
      {"SELECT * FROM NO_SUCH_TABLE", "42S02"},
      {"SELECT 1 / 0 FROM RDB$DATABASE", "22012"},
  };
  KPtr<IKConnection> connection = database_->Connect();
  KPtr<IKStatement> statement = connection->CreateStatement();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    try {
      KPtr<IKResultSet> rows = statement->ExecuteQuery(c.Sql);
      rows->Next();
      FAIL() << "no error";
    } catch (const EKSQLException& error) {
      EXPECT_EQ(error.StatusCode, c.SqlState) << error.Message;
      EXPECT_TRUE(IsServerError(error)) << error.Message;
    }
  }
  connection->Close();
}

// A commit of a snapshot transaction starts a new snapshot, so the connection
// sees what others committed before it; an open cursor keeps its rows.
TEST_F(KDbcInterbase6RobustnessFbTest, ACommitOfASnapshotSeesWhatOthersCommittedBefore) {
  if (!database_) return;
  KPtr<IKConnection> writer = database_->Connect();
  writer->Open();
  ExecuteSql(*writer, "CREATE TABLE T (N INTEGER)");
  writer->Close();
  // A writer of its own each time: its transaction ends at close, with the
  // table locks a serializable reader waits for.
  const auto insert = [&](int32_t n) {
    KPtr<IKConnection> other = database_->Connect();
    other->Open();
    ExecuteSql(*other, Format("INSERT INTO T VALUES (%d)", n));
    other->Close();
  };
  const char* count = "SELECT COUNT(*) FROM T";

  // The reader's snapshot starts when it opens.
  for (TKTransactIsolationLevel level : {tiRepeatableRead, tiSerializable}) {
    SCOPED_TRACE(static_cast<int>(level));
    writer->Open();
    const int64_t before = QueryInteger(*writer, count);
    writer->Close();
    KPtr<IKConnection> reader = database_->Connect();
    reader->SetTransactionIsolation(level);
    reader->SetAutoCommit(false);
    reader->Open();
    insert(1);
    EXPECT_EQ(QueryInteger(*reader, count), before);
    reader->Commit();
    EXPECT_EQ(QueryInteger(*reader, count), before + 1);
    reader->Close();
  }

  // With a cursor open, the commit keeps the transaction; the next commit
  // after the cursor is done renews the snapshot.
  KPtr<IKConnection> reader = database_->Connect();
  reader->SetTransactionIsolation(tiRepeatableRead);
  reader->Open();
  const int64_t rowsBefore = QueryInteger(*reader, count);
  KPtr<IKStatement> statement = reader->CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT N FROM T");
  ASSERT_TRUE(rows->Next());
  insert(2);
  reader->Commit();
  int64_t read = 1;
  while (rows->Next())
    ++read;
  EXPECT_EQ(read, rowsBefore);
  EXPECT_EQ(QueryInteger(*reader, count), rowsBefore);
  rows->Close();
  reader->Commit();
  EXPECT_EQ(QueryInteger(*reader, count), rowsBefore + 1);
  reader->Close();

  // Blob ids that a cached set has not read yet pin it too, with its cursor
  // done: the commit keeps the transaction, the contents are read after it,
  // and the first commit after they are read renews the snapshot.
  writer->Open();
  ExecuteSql(*writer, "CREATE TABLE TB (ID INTEGER, M BLOB SUB_TYPE TEXT)");
  writer->Commit();
  ExecuteSql(*writer, "INSERT INTO TB VALUES (1, 'first')");
  ExecuteSql(*writer, "INSERT INTO TB VALUES (2, 'second')");
  writer->Commit();
  writer->Close();
  TStringList lazyBlobs{"cashedblob=false"};
  KPtr<IKConnection> blobReader = database_->Connect(&lazyBlobs);
  blobReader->SetTransactionIsolation(tiRepeatableRead);
  blobReader->Open();
  KPtr<IKStatement> blobStatement = blobReader->CreateStatement();
  KPtr<IKResultSet> blobs = blobStatement->ExecuteQuery("SELECT ID, M FROM TB ORDER BY ID");
  while (blobs->Next()) {
  }
  ASSERT_TRUE(blobs->IsAfterLast()) << "every row fetched";
  insert(3);
  blobReader->Commit();
  EXPECT_EQ(QueryInteger(*blobReader, count), rowsBefore + 1) << "the snapshot was kept";
  ASSERT_TRUE(blobs->First());
  EXPECT_EQ(blobs->GetString(2), "first");
  ASSERT_TRUE(blobs->Next());
  EXPECT_EQ(blobs->GetString(2), "second");
  blobReader->Commit();
  EXPECT_EQ(QueryInteger(*blobReader, count), rowsBefore + 2) << "the snapshot was renewed";
  blobs->Close();
  blobReader->Close();
}

} // namespace
} // namespace kelvo
