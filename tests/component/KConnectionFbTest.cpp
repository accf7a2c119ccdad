// The connection component against a real Firebird: a driver connection whose
// close fails leaves the component disconnected and able to connect again.
#include "kelvo/component/KConnection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "kelvo/core/KExceptions.h"
#include "kelvo/platform/Format.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

class KConnectionFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override { database_ = MakeTestDatabase(GetParam()); }

  int64_t AttachmentOf(TKConnection& connection) {
    return QueryInteger(*connection.DbcConnection(), "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  }

  std::unique_ptr<TKTestDatabase> database_;
};

TEST_P(KConnectionFbTest, ConnectsAgainAfterTheDriverConnectionFailedToClose) {
  TKConnection connection(nullptr);
  connection.SetProtocol("firebird-2.0");
  connection.SetDatabase(database_->DatabaseName());
  connection.SetUser("SYSDBA");
  if (GetParam() == TKFbMode::Server) connection.SetPassword(ServerPassword());
  connection.SetConnected(true);
  ASSERT_TRUE(connection.Connected());
  const int64_t killed = AttachmentOf(connection);

  // Another attachment ends this one on the server: committing and detaching
  // on close then fail, and the disconnect ends quietly, as nothing is left
  // to end.
  KPtr<IKConnection> other = database_->Connect();
  other->Open();
  ExecuteSql(*other, Format("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %d",
                            static_cast<int32_t>(killed)));
  other->Commit();

  EXPECT_NO_THROW(connection.SetConnected(false));
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(connection.DbcConnection(), nullptr);

  connection.SetConnected(true);
  ASSERT_TRUE(connection.Connected());
  EXPECT_NE(AttachmentOf(connection), killed);
  connection.SetConnected(false);
  EXPECT_FALSE(connection.Connected());
  other->Close();
}

INSTANTIATE_TEST_SUITE_P(Modes, KConnectionFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
