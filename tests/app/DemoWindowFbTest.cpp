#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DemoRunner.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "support/KTestEnv.h"
#include "support/KFbTestDatabase.h"

namespace kelvo {
namespace {

using test::RunDemo;
using test::TRun;
using test::TTempDir;

std::string Settings(const std::string& database, const std::string& password,
                     const std::string& sql = "select * from mytest") {
  return "[Connection]\n"
         "Protocol=firebird-2.0\n"
         "Database=" +
         database +
         "\n"
         "User=SYSDBA\n"
         "Password=" +
         password +
         "\n"
         "[Query]\n"
         "SQL=" +
         sql + "\n";
}

std::string ReadFile(const std::string& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(DemoWindowFbTest, ConnectToAnEmbeddedDatabaseShowsNoMessage) {
  auto database = MakeTestDatabase(TKFbMode::Embedded);
  if (!database) return;
  TTempDir dir;
  const std::string settings = dir.Write("demo.ini", Settings(database->DatabaseName(), ""));
  const TRun run = RunDemo(dir, {"--settings", settings, "--press", "connect"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_TRUE(run.Messages.empty()) << run.Stderr;
}

TEST(DemoWindowFbTest, AWrongPasswordShowsTheServersErrorAndExitsWithOne) {
  auto database = MakeTestDatabase(TKFbMode::Server);
  if (!database) return;
  TTempDir dir;
  const std::string settings =
      dir.Write("demo.ini", Settings(database->DatabaseName(), ServerPassword() + "-wrong"));
  const TRun run = RunDemo(dir, {"--settings", settings, "--press", "connect"});
  EXPECT_EQ(run.Status, 1) << run.Stderr;
  ASSERT_EQ(run.Messages.size(), 1u) << run.Stderr;
  EXPECT_EQ(run.Messages[0].rfind("SQL Error: ", 0), 0u) << run.Messages[0];
  EXPECT_NE(run.Messages[0].find("Error Code: -902"), std::string::npos) << run.Messages[0];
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
  std::istringstream dump(ReadFile(dir / ".cache/kelvo/kelvo-demo.tsv"));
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
// the server. The program runs while the test holds no connection: an
// embedded database file is opened by one process at a time.
class DemoQueryFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam());
    if (!database_) return;
    Execute({"CREATE TABLE MYTEST (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), "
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

  bool Ready() const { return database_ != nullptr; }

  void Execute(const std::vector<std::string>& statements) {
    KPtr<IKConnection> connection = database_->Connect();
    connection->Open();
    KPtr<IKStatement> statement = connection->CreateStatement();
    for (const std::string& sql : statements)
      statement->ExecuteUpdate(sql);
    statement->Close();
    connection->Close();
  }

  // The rows of sql read by a connection of the test's own, "" for NULL.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    KPtr<IKConnection> connection = database_->Connect();
    connection->Open();
    KPtr<IKStatement> statement = connection->CreateStatement();
    KPtr<IKResultSet> rows = statement->ExecuteQuery(sql);
    std::vector<std::vector<std::string>> result;
    const int columns = rows->GetMetadata()->GetColumnCount();
    while (rows->Next()) {
      std::vector<std::string> row;
      for (int column = 1; column <= columns; ++column)
        row.push_back(rows->IsNull(column) ? std::string() : rows->GetString(column));
      result.push_back(std::move(row));
    }
    rows->Close();
    statement->Close();
    connection->Close();
    return result;
  }

  // Runs the program with the test's settings and the given steps.
  TRun Run(std::vector<std::string> steps, const std::string& sql = "select * from mytest") {
    const std::string password = GetParam() == TKFbMode::Server ? ServerPassword() : "";
    const std::string settings =
        dir_.Write("demo.ini", Settings(database_->DatabaseName(), password, sql));
    steps.insert(steps.begin(), {"--settings", settings});
    return RunDemo(dir_, steps);
  }

  // The dump's lines, split at tabs.
  std::vector<std::vector<std::string>> Dump() const {
    std::vector<std::vector<std::string>> lines;
    std::istringstream text(ReadFile(dir_ / "grid.tsv"));
    for (std::string line; std::getline(text, line);) {
      std::vector<std::string> cells;
      std::istringstream fields(line);
      for (std::string cell; std::getline(fields, cell, '\t');)
        cells.push_back(cell);
      if (!line.empty() && line.back() == '\t') cells.emplace_back();
      lines.push_back(std::move(cells));
    }
    return lines;
  }

  std::unique_ptr<TKTestDatabase> database_;
  TTempDir dir_;
};

TEST_P(DemoQueryFbTest, QuaryAloneConnectsAndShowsTheFirstScreenOfRows) {
  if (!Ready()) return;
  const TRun run = Run({"--press", "Quary", "--dump-grid", dir_ / "grid.tsv"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  const auto dump = Dump();
  ASSERT_GE(dump.size(), 5u) << ReadFile(dir_ / "grid.tsv");
  EXPECT_LE(dump.size(), 8u) << "only the rows on screen";
  EXPECT_EQ(dump[0], (std::vector<std::string>{"ID", "NAME", "BORN", "NOTES"}));
  auto server = Rows("select ID, NAME, BORN, NOTES from MYTEST order by ID");
  server[2][3] = "two"; // a text blob shows its first line
  for (size_t row = 1; row < dump.size(); ++row)
    EXPECT_EQ(dump[row], server[row - 1]) << "row " << row;
}

TEST_P(DemoQueryFbTest, QuaryTwiceRunsTheQueryOnceAndAnEmptyTableShowsTheTitles) {
  if (!Ready()) return;
  // A second run would bring the grid back to the first record.
  TRun run = Run({"--press", "Quary", "--click", "1", "ID", "--key", "Ctrl+End", "--press", "Quary",
                  "--dump-grid", dir_ / "grid.tsv"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  auto dump = Dump();
  ASSERT_GE(dump.size(), 2u);
  EXPECT_EQ(dump.back()[0], "8");
  EXPECT_NE(dump[1][0], "1");

  run = Run({"--press", "Quary", "--dump-grid", dir_ / "grid.tsv"}, "select * from EMPTYT");
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(ReadFile(dir_ / "grid.tsv"), "ID\tNAME\n");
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
                         [](const auto& info) { return std::string(ModeName(info.param)); });

} // namespace
} // namespace kelvo
