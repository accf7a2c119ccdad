#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DemoFbFixture.h"
#include "DemoRunner.h"
#include "kelvo/core/KMessages.h"
#include "support/KFbTestDatabase.h"
#include "support/KTestEnv.h"

namespace kelvo {
namespace {

using test::DemoSettings;
using test::ReadWholeFile;
using test::RunDemo;
using test::TRows;
using test::TRun;
using test::TTempDir;

TEST(DemoWindowFbTest, ConnectToAnEmbeddedDatabaseShowsNoMessage) {
  auto database = MakeTestDatabase(TKFbMode::Embedded);
  if (!database) return;
  TTempDir dir;
  const std::string settings = dir.Write("demo.ini", DemoSettings(database->DatabaseName(), ""));
  const TRun run = RunDemo(dir, {"--settings", settings, "--press", "connect"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_TRUE(run.Messages.empty()) << run.Stderr;
}

// A failed "connect" says what the server said, once, without calling it a
// lost connection: a wrong password, and a port nobody listens on.
TEST(DemoWindowFbTest, AFailedConnectShowsTheServersErrorAndExitsWithOne) {
  auto database = MakeTestDatabase(TKFbMode::Server);
  if (!database) return;
  TTempDir dir;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {DemoSettings(database->DatabaseName(), ServerPassword() + "-wrong"), "Error Code: -902"},
      {"[Connection]\nProtocol=firebird-2.0\nHostName=127.0.0.1\nPort=1\nDatabase=" +
           database->File().string() + "\nUser=SYSDBA\nPassword=" + ServerPassword() + "\n",
       "127.0.0.1"},
  };
  for (const auto& [settings, part] : cases) {
    SCOPED_TRACE(part);
    const TRun run = RunDemo(dir, {"--settings", dir.Write("demo.ini", settings), "--press",
                                   "connect", "--press", "connect"});
    EXPECT_EQ(run.Status, 1) << run.Stderr;
    ASSERT_EQ(run.Messages.size(), 2u) << run.Stderr;
    const std::string& message = run.Messages[0];
    EXPECT_EQ(message.rfind("SQL Error: ", 0), 0u) << message;
    EXPECT_NE(message.find(part), std::string::npos) << message;
    EXPECT_EQ(message.find(MsgConnectionLost), std::string::npos) << message;
    EXPECT_EQ(message.find("  "), std::string::npos) << message;
    EXPECT_EQ(message.find(".."), std::string::npos) << message;
    EXPECT_EQ(run.Messages[1], message) << "the second press tries again from the start";
  }
}

// tools/demo on a fresh machine: it makes the sample database and the
// settings, and the scripted window shows the sample rows.
TEST(DemoWindowFbTest, TheDemoOnAFreshHomeShowsTheSampleRows) {
  if (std::system("command -v isql-fb >/dev/null") != 0) {
    FirebirdUnavailable("isql-fb is missing");
    return;
  }
  TTempDir dir;
  const TRun run = test::RunProgram(test::DemoScript, dir, {},
                                    {std::string("KELVO_DEMO_BINARY=") + test::DemoProgram});
  EXPECT_EQ(run.Status, 0) << run.Stderr << run.Stdout;
  EXPECT_NE(run.Stdout.find("screenshot of the window: " + (dir / ".cache/kelvo/kelvo-demo.png")),
            std::string::npos)
      << run.Stdout;
  EXPECT_TRUE(std::ifstream(dir / ".cache/kelvo/kelvo-demo.png").is_open());
  std::istringstream dump(ReadWholeFile(dir / ".cache/kelvo/kelvo-demo.tsv"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(dump, line);)
    lines.push_back(line);
  ASSERT_GE(lines.size(), 5u) << run.Stdout;
  EXPECT_EQ(lines[0], "ID\tNAME\tPRICE\tBORN\tCHANGED\tNOTES");
  const std::vector<std::string> names = {"Anna", "Boris", "Chen", "", "Dana", "Emil"};
  for (size_t row = 1; row < lines.size(); ++row) {
    const std::string start = std::to_string(row) + "\t" + names.at(row - 1) + "\t";
    EXPECT_EQ(lines[row].rfind(start, 0), 0u) << lines[row];
  }
  EXPECT_EQ(lines[1].substr(lines[1].rfind('\t') + 1), "first row");
}

// The window's main job against MYTEST of a fresh database, embedded and over
// the server.
class DemoQueryFbTest : public test::TDemoFbTest {
protected:
  void SetUp() override {
    CreateDatabase(
        {"CREATE TABLE MYTEST (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), "
         "BORN DATE, NOTES BLOB SUB_TYPE TEXT)",
         "CREATE TABLE EMPTYT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
         "INSERT INTO MYTEST VALUES (1, 'Anna', '1990-04-01', 'first row')",
         "INSERT INTO MYTEST VALUES (2, 'Boris', '1985-11-23', NULL)",
         "INSERT INTO MYTEST VALUES (3, 'Chen', NULL, 'two' || ASCII_CHAR(10) || 'lines')",
         "INSERT INTO MYTEST VALUES (4, NULL, NULL, NULL)",
         "INSERT INTO MYTEST VALUES (5, 'Dana', '1977-02-28', 'edit me')",
         "INSERT INTO MYTEST VALUES (6, 'Emil', '2010-12-31', NULL)",
         "INSERT INTO MYTEST VALUES (7, 'Fay', '2011-01-01', NULL)",
         "INSERT INTO MYTEST VALUES (8, 'Gus', '2012-02-02', 'last row')"});
  }

  std::vector<std::vector<std::string>> Dump() const {
    return TDemoFbTest::Dump(dir_ / "grid.tsv");
  }
};

TEST_P(DemoQueryFbTest, QuaryAloneConnectsAndShowsTheFirstScreenOfRows) {
  if (!Ready()) return;
  // A window too low for all eight rows.
  const TRun run =
      Run({"--resize", "500x160", "--press", "Quary", "--dump-grid", dir_ / "grid.tsv"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  const auto dump = Dump();
  ASSERT_GE(dump.size(), 3u) << ReadWholeFile(dir_ / "grid.tsv");
  EXPECT_LE(dump.size(), 8u) << "only the rows on screen";
  EXPECT_EQ(dump[0], (std::vector<std::string>{"ID", "NAME", "BORN", "NOTES"}));
  auto server = Rows("select ID, NAME, BORN, NOTES from MYTEST order by ID");
  server[2][3] = "two\u00B6lines"; // a pilcrow shows that more lines follow
  for (size_t row = 1; row < dump.size(); ++row)
    EXPECT_EQ(dump[row], server[row - 1]) << "row " << row;
}

TEST_P(DemoQueryFbTest, QuaryTwiceRunsTheQueryOnceAndAnEmptyTableShowsTheTitles) {
  if (!Ready()) return;
  // A second run would bring the grid back to the first record.
  TRun run = Run({"--resize", "500x160", "--press", "Quary", "--click", "1", "ID", "--key",
                  "Ctrl+End", "--press", "Quary", "--dump-grid", dir_ / "grid.tsv"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  auto dump = Dump();
  ASSERT_GE(dump.size(), 2u);
  EXPECT_EQ(dump.back()[0], "8");
  EXPECT_NE(dump[1][0], "1");

  run = Run({"--press", "Quary", "--dump-grid", dir_ / "grid.tsv"}, "select * from EMPTYT");
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(ReadWholeFile(dir_ / "grid.tsv"), "ID\tNAME\n");
}

TEST_P(DemoQueryFbTest, AnEditIsWrittenWhenTheRowIsLeftAndEscapeWritesNothing) {
  if (!Ready()) return;
  TRun run = Run({"--press", "Quary", "--click", "2", "NAME", "--type", "Zed", "--key", "Down"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  run = Run({"--press", "Quary",  "--click", "3",       "NAME",  "--type", "Yan",    "--key",
             "Escape",  "--key",  "Down",    "--click", "5",     "NAME",   "--type", "Xu",
             "--key",   "Escape", "--key",   "Escape",  "--key", "Up"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(Rows("select NAME from MYTEST where ID in (2, 3, 5) order by ID"),
            (std::vector<std::vector<std::string>>{{"Zed"}, {"Chen"}, {"Dana"}}));
}

TEST_P(DemoQueryFbTest, InsertAddsARowAndCtrlDeleteDeletesOnYesOnly) {
  if (!Ready()) return;
  TRun run = Run({"--press", "Quary", "--click", "1", "ID", "--key", "Insert", "--type", "100",
                  "--key", "Tab", "--type", "New", "--key", "Up"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(Rows("select NAME from MYTEST where ID = 100"),
            (std::vector<std::vector<std::string>>{{"New"}}));

  run = Run({"--press", "Quary", "--click", "2", "NAME", "--answer", "no", "--key", "Ctrl+Delete",
             "--key", "Ctrl+Delete", "--click", "3", "NAME", "--answer", "yes", "--key",
             "Ctrl+Delete"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_NE(run.Stderr.find("question: Delete record?"), std::string::npos) << run.Stderr;
  EXPECT_EQ(Rows("select count(*) from MYTEST where ID in (2, 3)"),
            (std::vector<std::vector<std::string>>{{"1"}}));
  EXPECT_EQ(Rows("select ID from MYTEST where ID = 2"),
            (std::vector<std::vector<std::string>>{{"2"}}));
}

TEST_P(DemoQueryFbTest, ARefusedPostShowsTheServersTextAndWritesNothing) {
  if (!Ready()) return;
  const auto before = Rows("select * from MYTEST order by ID");
  // A duplicate key, then letters into a number cell, then a row without its key.
  TRun run =
      Run({"--press", "Quary",       "--click",        "2",      "ID",     "--type", "1",
           "--key",   "Down",        "--key",          "Escape", "--key",  "Escape", "--type",
           "abc",     "--key",       "Down",           "--key",  "Escape", "--key",  "Escape",
           "--key",   "Insert",      "--key",          "Tab",    "--type", "Nobody", "--key",
           "Up",      "--dump-grid", dir_ / "grid.tsv"});
  EXPECT_EQ(run.Status, 1) << run.Stderr;
  ASSERT_EQ(run.Messages.size(), 3u) << run.Stderr;
  EXPECT_NE(run.Messages[0].find("violation of PRIMARY or UNIQUE KEY"), std::string::npos)
      << run.Messages[0];
  EXPECT_EQ(run.Messages[1], "'abc' is not a valid integer value");
  EXPECT_NE(run.Messages[2].find("ID"), std::string::npos) << run.Messages[2];
  EXPECT_EQ(Rows("select * from MYTEST order by ID"), before);
}

INSTANTIATE_TEST_SUITE_P(Modes, DemoQueryFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         test::ModeParamName);

} // namespace
} // namespace kelvo
