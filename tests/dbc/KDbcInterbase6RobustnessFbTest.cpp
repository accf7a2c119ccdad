// The Firebird driver when things go wrong on the way to the local server:
// attachments ended by the server, network paths cut or stalled (through a
// loopback forwarder of the test's own), queries that run too long.
#include "dbc/KDbcInterbase6.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/KExceptions.h"
#include "dbc/KDbcDriverManager.h"
#include "platform/Classes.h"
#include "platform/Format.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"
#include "support/KTcpForwarder.h"

namespace kelvo {
namespace {

// Far more rows than the client fetches ahead in one batch.
constexpr const char* ManyRows =
    "WITH RECURSIVE R (N) AS (SELECT 1 FROM RDB$DATABASE UNION ALL SELECT N + 1 FROM R "
    "WHERE N < 100000) SELECT N FROM R";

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
    }
    EXPECT_LT(read, 100000);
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

} // namespace
} // namespace kelvo
