// The real window program on every backend: "Quary" shows the first screen
// of rows, and edits, inserts and deletes typed into the grid reach the
// database (or, refused, change nothing), as a second connection sees it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DemoFbFixture.h"
#include "DemoRunner.h"
#include "support/KTestBackend.h"

namespace kelvo {
namespace {

using test::ReadWholeFile;
using test::TRun;

// The window's main job against MYTEST of a fresh database on every backend.
class DemoQueryBackendTest : public test::TDemoBackendTest {
protected:
  void SetUp() override {
    CreateDatabase({});
    if (!Ready()) return;
    const TKBackendSql& sql = database_->Sql();
    database_->Execute({"CREATE TABLE MYTEST (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), "
                        "BORN DATE, NOTES " +
                            sql.Text() + ")",
                        "CREATE TABLE EMPTYT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
                        "INSERT INTO MYTEST VALUES (1, 'Anna', '1990-04-01', 'first row')",
                        "INSERT INTO MYTEST VALUES (2, 'Boris', '1985-11-23', NULL)",
                        "INSERT INTO MYTEST VALUES (3, 'Chen', NULL, 'two' || " +
                            sql.Character(10) + " || 'lines')",
                        "INSERT INTO MYTEST VALUES (4, NULL, NULL, NULL)",
                        "INSERT INTO MYTEST VALUES (5, 'Dana', '1977-02-28', 'edit me')",
                        "INSERT INTO MYTEST VALUES (6, 'Emil', '2010-12-31', NULL)",
                        "INSERT INTO MYTEST VALUES (7, 'Fay', '2011-01-01', NULL)",
                        "INSERT INTO MYTEST VALUES (8, 'Gus', '2012-02-02', 'last row')"});
  }

  std::vector<std::vector<std::string>> Dump() const {
    return TDemoBackendTest::Dump(dir_ / "grid.tsv");
  }

  // A column's title: its name as the server keeps it (PostgreSQL in lower case).
  std::string Col(const std::string& name) const { return database_->Sql().Folded(name); }
};

TEST_P(DemoQueryBackendTest, QuaryAloneConnectsAndShowsTheFirstScreenOfRows) {
  if (!Ready()) return;
  // A window too low for all eight rows.
  const TRun run =
      Run({"--resize", "500x160", "--press", "Quary", "--dump-grid", dir_ / "grid.tsv"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  const auto dump = Dump();
  ASSERT_GE(dump.size(), 3u) << ReadWholeFile(dir_ / "grid.tsv");
  EXPECT_LE(dump.size(), 8u) << "only the rows on screen";
  EXPECT_EQ(dump[0], (std::vector<std::string>{Col("ID"), Col("NAME"), Col("BORN"), Col("NOTES")}));
  auto server = Rows("select ID, NAME, BORN, NOTES from MYTEST order by ID");
  server[2][3] = "two\u00B6lines"; // a pilcrow shows that more lines follow
  for (size_t row = 1; row < dump.size(); ++row)
    EXPECT_EQ(dump[row], server[row - 1]) << "row " << row;
}

TEST_P(DemoQueryBackendTest, QuaryTwiceRunsTheQueryOnceAndAnEmptyTableShowsTheTitles) {
  if (!Ready()) return;
  // A second run would bring the grid back to the first record.
  TRun run = Run({"--resize", "500x160", "--press", "Quary", "--click", "1", Col("ID"), "--key",
                  "Ctrl+End", "--press", "Quary", "--dump-grid", dir_ / "grid.tsv"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  auto dump = Dump();
  ASSERT_GE(dump.size(), 2u);
  EXPECT_EQ(dump.back()[0], "8");
  EXPECT_NE(dump[1][0], "1");

  run = Run({"--press", "Quary", "--dump-grid", dir_ / "grid.tsv"}, "select * from EMPTYT");
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(ReadWholeFile(dir_ / "grid.tsv"), Col("ID") + "\t" + Col("NAME") + "\n");
}

TEST_P(DemoQueryBackendTest, AnEditIsWrittenWhenTheRowIsLeftAndEscapeWritesNothing) {
  if (!Ready()) return;
  TRun run =
      Run({"--press", "Quary", "--click", "2", Col("NAME"), "--type", "Zed", "--key", "Down"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  run = Run({"--press", "Quary",  "--click", "3",       Col("NAME"), "--type",    "Yan",    "--key",
             "Escape",  "--key",  "Down",    "--click", "5",         Col("NAME"), "--type", "Xu",
             "--key",   "Escape", "--key",   "Escape",  "--key",     "Up"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(Rows("select NAME from MYTEST where ID in (2, 3, 5) order by ID"),
            (std::vector<std::vector<std::string>>{{"Zed"}, {"Chen"}, {"Dana"}}));
}

TEST_P(DemoQueryBackendTest, InsertAddsARowAndCtrlDeleteDeletesOnYesOnly) {
  if (!Ready()) return;
  TRun run = Run({"--press", "Quary", "--click", "1", Col("ID"), "--key", "Insert", "--type", "100",
                  "--key", "Tab", "--type", "New", "--key", "Up"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(Rows("select NAME from MYTEST where ID = 100"),
            (std::vector<std::vector<std::string>>{{"New"}}));

  run = Run({"--press", "Quary", "--click", "2", Col("NAME"), "--answer", "no", "--key",
             "Ctrl+Delete", "--key", "Ctrl+Delete", "--click", "3", Col("NAME"), "--answer", "yes",
             "--key", "Ctrl+Delete"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_NE(run.Stderr.find("question: Delete record?"), std::string::npos) << run.Stderr;
  EXPECT_EQ(Rows("select count(*) from MYTEST where ID in (2, 3)"),
            (std::vector<std::vector<std::string>>{{"1"}}));
  EXPECT_EQ(Rows("select ID from MYTEST where ID = 2"),
            (std::vector<std::vector<std::string>>{{"2"}}));
}

TEST_P(DemoQueryBackendTest, ARefusedPostShowsTheServersTextAndWritesNothing) {
  if (!Ready()) return;
  const auto before = Rows("select * from MYTEST order by ID");
  // A duplicate key, then letters into a number cell, then a row without its key.
  TRun run =
      Run({"--press", "Quary",       "--click",        "2",      Col("ID"), "--type", "1",
           "--key",   "Down",        "--key",          "Escape", "--key",   "Escape", "--type",
           "abc",     "--key",       "Down",           "--key",  "Escape",  "--key",  "Escape",
           "--key",   "Insert",      "--key",          "Tab",    "--type",  "Nobody", "--key",
           "Up",      "--dump-grid", dir_ / "grid.tsv"});
  EXPECT_EQ(run.Status, 1) << run.Stderr;
  ASSERT_EQ(run.Messages.size(), 3u) << run.Stderr;
  EXPECT_NE(run.Messages[0].find(database_->Sql().DuplicateKeyText()), std::string::npos)
      << run.Messages[0];
  EXPECT_EQ(run.Messages[1], "'abc' is not a valid integer value");
  EXPECT_NE(run.Messages[2].find(Col("ID")), std::string::npos) << run.Messages[2];
  EXPECT_EQ(Rows("select * from MYTEST order by ID"), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoQueryBackendTest, ::testing::ValuesIn(AllBackends()),
                         BackendParamName);

} // namespace
} // namespace kelvo
