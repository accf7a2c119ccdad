// The connection component over a network path that is cut (a loopback
// forwarder closing both sides stands for a server that stopped): it
// disconnects without an error and the same component connects again.
#include "kelvo/component/KConnection.h"

#include <gtest/gtest.h>

#include <string>

#include "kelvo/core/KExceptions.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"
#include "support/KTcpForwarder.h"

namespace kelvo {
namespace {

TEST(KConnectionRobustnessFbTest, ACutConnectionDisconnectsQuietlyAndConnectsAgain) {
  auto database = MakeTestDatabase(TKFbMode::Server);
  if (!database) return;
  TKTcpForwarder forwarder;
  TKConnection connection(nullptr);
  database->SetUpThroughPort(connection, forwarder.Port());
  connection.Connect();
  EXPECT_TRUE(connection.IsConnectionAlive());

  forwarder.CloseAll();
  try {
    connection.DbcConnection()->CreateStatement()->ExecuteQuery("SELECT 1 FROM RDB$DATABASE");
    FAIL() << "a query ran over a cut connection";
  } catch (const EKSQLException& error) {
    EXPECT_NE(error.ErrorCode, -1) << error.Message;
  }
  EXPECT_FALSE(connection.IsConnectionAlive());
  EXPECT_FALSE(connection.IsServerReachable());

  int disconnected = 0;
  connection.AfterDisconnect = [&](TComponent*) { ++disconnected; };
  EXPECT_NO_THROW(connection.Disconnect());
  EXPECT_EQ(disconnected, 1);
  EXPECT_FALSE(connection.Connected());

  connection.Connect();
  EXPECT_EQ(QueryInteger(*connection.DbcConnection(), "SELECT COUNT(*) FROM RDB$DATABASE"), 1);
  EXPECT_TRUE(connection.IsConnectionAlive());
  connection.Disconnect();
  EXPECT_EQ(forwarder.Accepted(), 2);
}

} // namespace
} // namespace kelvo
