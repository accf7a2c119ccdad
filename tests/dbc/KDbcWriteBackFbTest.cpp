// Text bound to every Firebird type and batches of prepared statements, read
// back by a second connection. What holds on every driver (every column type
// written back, rows changed by other users) is in KDbcWriteBackBackendTest.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

// The first column of the first row of sql as text, read by a connection of
// its own, so that only committed data counts.
std::string Seen(const TKTestDatabase& database, const std::string& sql) {
  KPtr<IKConnection> other = database.Connect();
  other->Open();
  KPtr<IKStatement> statement = other->CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  KPtr<IKResultSet> rows = statement->ExecuteQuery(sql);
  std::string text = rows->Next() ? (rows->IsNull(1) ? "<null>" : rows->GetString(1)) : "<none>";
  rows->Close();
  statement->Close();
  other->Close();
  return text;
}

class KDbcWriteBackRowsFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam());
    if (!database_) return;
    connection_ = database_->Connect();
    connection_->SetAutoCommit(true);
    connection_->Open();
  }
  void TearDown() override {
    if (statement_) statement_->Close();
    if (connection_) connection_->Close();
  }

  std::unique_ptr<TKTestDatabase> database_;
  KPtr<IKConnection> connection_;
  KPtr<IKStatement> statement_;
};

TEST_P(KDbcWriteBackRowsFbTest, TextBindsToEveryTypeAndBatchesRunEachSet) {
  ExecuteSql(*connection_, "CREATE TABLE T (N NUMERIC(9,2), S SMALLINT, B BIGINT, D DOUBLE "
                           "PRECISION, TM TIME, TS TIMESTAMP, BO BOOLEAN)");
  connection_->Commit();
  KPtr<IKPreparedStatement> insert =
      connection_->PrepareStatement("INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?)");
  const std::vector<std::string> texts = {
      "12.34", "-7", "9223372036854775807", "2.5", "01:02:03.4567", "2024-02-29 01:02:03.4567",
      "true"};
  for (size_t i = 0; i < texts.size(); ++i)
    insert->SetString(static_cast<int32_t>(i + 1), texts[i]);
  // Stores a copy of the seven current values. Only the first one is changed after it, so the
  // second row repeats the other six.
  insert->AddPreparedToBatch();
  insert->SetString(1, "-0.01");
  insert->AddPreparedToBatch();
  EXPECT_EQ(insert->ExecuteBatch(), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(Seen(*database_, "SELECT LIST(N, ';') FROM T"), "12.34;-0.01");
  // N > 0 picks the first of the two rows, since the second holds -0.01.
  EXPECT_EQ(Seen(*database_, "SELECT CAST(TS AS VARCHAR(30)) || ' ' || BO FROM T WHERE N > 0"),
            "2024-02-29 01:02:03.4567 TRUE");
  // Text the server cannot read is refused with the server's message.
  insert->SetString(1, "twelve");
  EXPECT_THROW(insert->RunPreparedUpdate(), EKSQLException);
  insert->Close();
}

INSTANTIATE_TEST_SUITE_P(Modes, KDbcWriteBackRowsFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
