// kelvo-sql writing a table of a million rows: its first line comes while
// the server's cursor is still open, and the program's own peak memory does
// not grow with the rows (the absolute figure is the benchmark's: under the
// sanitizers every program is larger).
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "SqlProgramFixture.h"
#include "kelvo/platform/Format.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

constexpr int64_t Rows = 1000000;

class SqlStreamFbTest : public TSqlProgramFixture {
protected:
  void SetUp() override {
    // Over the server: a second connection watches the program's cursor.
    if (!MakeDatabase(TKFbMode::Server)) return;
    const auto start = std::chrono::steady_clock::now();
    KPtr<IKConnection> connection = database_->Connect();
    connection->Open();
    ExecuteSql(*connection, "CREATE TABLE K (N INTEGER NOT NULL)");
    ExecuteSql(*connection, "CREATE TABLE BIG (ID INTEGER NOT NULL, NAME VARCHAR(20))");
    connection->Commit();
    ExecuteSql(*connection, "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1000) DO "
                            "BEGIN INSERT INTO K VALUES (:I); I = I + 1; END END");
    ExecuteSql(*connection, "INSERT INTO BIG SELECT A.N * 1000 + B.N, 'row ' || (A.N * 1000 + "
                            "B.N) FROM K A CROSS JOIN K B");
    connection->Commit();
    connection->Close();
    RecordProperty("fixture_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count()));
  }

  // Open statements of the program's attachment, as the server sees them.
  int64_t OpenCursorsOf(pid_t pid) {
    KPtr<IKConnection> monitor = database_->Connect();
    monitor->Open();
    const int64_t open = QueryInteger(
        *monitor, Format("SELECT COUNT(*) FROM MON$STATEMENTS s JOIN MON$ATTACHMENTS a ON "
                         "a.MON$ATTACHMENT_ID = s.MON$ATTACHMENT_ID WHERE a.MON$REMOTE_PID = %d "
                         "AND s.MON$STATE > 0 AND s.MON$SQL_TEXT CONTAINING 'from big'",
                         static_cast<int32_t>(pid)));
    monitor->Close();
    return open;
  }
};

TEST_F(SqlStreamFbTest, AMillionRowsStreamFromTheFirstPageInFlatMemory) {
  if (!database_) return;
  auto program = Start({Url(), "select id, name from big"}, false, LeanMemory());
  std::string line;
  ASSERT_TRUE(program->ReadLine(line));
  EXPECT_TRUE(std::regex_match(line, std::regex(" *ID \\| NAME"))) << line;
  ASSERT_TRUE(program->ReadLine(line));
  EXPECT_TRUE(std::regex_match(line, std::regex("-+\\+-+"))) << line;
  ASSERT_TRUE(program->ReadLine(line));
  const std::regex row(" *[0-9]+ \\| row [0-9]+");
  EXPECT_TRUE(std::regex_match(line, row)) << line;
  // The program waits for the test to read on: its cursor is still open.
  EXPECT_EQ(OpenCursorsOf(program->Pid()), 1);

  const long million = ReadToTheEnd(*program, Rows);
  auto small = Start({Url(), "select first 1000 id, name from big"}, false, LeanMemory());
  EXPECT_EQ(small->Wait(), 0) << small->ReadErrors();
  ExpectFlatMemory(million, small->PeakKilobytes(), Rows);
}

} // namespace
} // namespace kelvo
