// The real kelvo-sql program against a real Firebird database: output of
// queries in each format, counts, errors and exit status, and where the
// password may come from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SqlProgramFixture.h"
#include "kelvo/core/KVersion.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"
#include "support/KTestEnv.h"
#include "support/KTestProcess.h"

namespace kelvo {
namespace {

using test::TProcessResult;
using test::TTempDir;

class SqlSessionFbTest : public TSqlProgramFixture {
protected:
  void SetUp() override {
    if (!MakeDatabase(GetParam())) return;
    KPtr<IKConnection> connection = database_->Connect();
    connection->Open();
    ExecuteSql(*connection, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, "
                            "NAME VARCHAR(30), PRICE NUMERIC(9,2))");
    connection->Commit();
    ExecuteSql(*connection, "INSERT INTO T VALUES (1, 'Anna', 12.5)");
    ExecuteSql(*connection, "INSERT INTO T VALUES (2, NULL, 7.25)");
    ExecuteSql(*connection, "INSERT INTO T VALUES (3, 'Zoë 日本', NULL)");
    ExecuteSql(*connection, "INSERT INTO T VALUES (4, 'a,b \"c\"' || ASCII_CHAR(10) || 'd', 1)");
    connection->Commit();
    // The embedded engine lets one process at a time have the file.
    connection->Close();
  }
};

TEST_P(SqlSessionFbTest, QueriesPrintNullsAndUtf8InEachFormat) {
  const std::string sql = "select id, name, price from t order by id";
  const TProcessResult table = Run({Url(), sql});
  EXPECT_EQ(table.Status, 0) << table.Stderr;
  // NAME is ten wide from row 4, whose line break is shown as two characters. Row 3 has six
  // characters, so four blanks fill it up, counted by characters and not by bytes. Prices show the
  // two places of NUMERIC(9,2), so 12.5 prints as 12.50.
  EXPECT_EQ(table.Stdout, "ID | NAME       |  PRICE\n"
                          "---+------------+-------\n"
                          " 1 | Anna       |  12.50\n"
                          " 2 | <null>     |   7.25\n"
                          " 3 | Zoë 日本     | <null>\n"
                          " 4 | a,b \"c\"\\nd |   1.00\n"
                          "(4 rows)\n");

  const TProcessResult csv = Run({Url(), "--format", "csv", sql});
  EXPECT_EQ(csv.Status, 0) << csv.Stderr;
  // Only the table format ends with a row count; CSV and TSV output holds nothing but the titles
  // and the data.
  EXPECT_EQ(csv.Stdout, "ID,NAME,PRICE\r\n"
                        "1,Anna,12.50\r\n"
                        "2,,7.25\r\n"
                        "3,Zoë 日本,\r\n"
                        "4,\"a,b \"\"c\"\"\nd\",1.00\r\n");

  const TProcessResult tsv = Run({Url(), "--format", "tsv", sql});
  EXPECT_EQ(tsv.Status, 0) << tsv.Stderr;
  EXPECT_EQ(tsv.Stdout, "ID\tNAME\tPRICE\n"
                        "1\tAnna\t12.50\n"
                        "2\t\t7.25\n"
                        "3\tZoë 日本\t\n"
                        "4\ta,b \"c\"\\nd\t1.00\n");
}

TEST_P(SqlSessionFbTest, StatementsFromStandardInputRunInOrderAndAreCommitted) {
  // The semicolon inside the quotes must not cut the insert in two. The comment after it holds a
  // semicolon and a lone quote, and neither may disturb the delete that follows.
  const TProcessResult run =
      Run({Url(), "--format", "tsv"},
          "update t set price = 0 where id <= 2;\n"
          "insert into t (id, name) values (5, 'semi;colon');  -- a comment; with ' in it\n"
          "delete from t where id = 99;\n"
          "select name from t where id = 5;\n");
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout, "2 rows affected\n"
                        "1 row affected\n"
                        "0 rows affected\n"
                        "NAME\n"
                        "semi;colon\n");
  // A new connection sees the changes.
  KPtr<IKConnection> check = database_->Connect();
  check->Open();
  // Rows 1 and 2 were set to 0. Row 5 was inserted without a price, so it is null and does not
  // match.
  EXPECT_EQ(QueryInteger(*check, "SELECT COUNT(*) FROM T WHERE PRICE = 0"), 2);
  check->Close();
}

TEST_P(SqlSessionFbTest, AnErrorPrintsTheServersMessageExitsWithOneAndStopsTheScript) {
  const TProcessResult run = Run({Url()}, "insert into t (id) values (10);\n"
                                          "selec 1 from rdb$database;\n"
                                          "insert into t (id) values (11);\n");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Stdout, "1 row affected\n");
  EXPECT_EQ(run.Stderr, "kelvo-sql: <stdin>:2: Statement failed, SQLSTATE = 42000\n"
                        "Dynamic SQL Error\n"
                        "-SQL error code = -104\n"
                        "-Token unknown - line 1, column 1\n"
                        "-selec\n");

  KPtr<IKConnection> check = database_->Connect();
  check->Open();
  EXPECT_EQ(QueryInteger(*check, "SELECT COUNT(*) FROM T WHERE ID >= 10"), 1);
  check->Close();

  const TProcessResult missing = Run({Url(), "select * from no_such_table"});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Stderr.rfind("kelvo-sql: Statement failed, SQLSTATE = 42S02\n", 0), 0u)
      << missing.Stderr;
  EXPECT_NE(missing.Stderr.find("\n-Table unknown\n-NO_SUCH_TABLE\n"), std::string::npos)
      << missing.Stderr;
}

TEST_P(SqlSessionFbTest, TheConnectionMayComeFromAPrivateSettingsFile) {
  const std::string settings = "[Connection]\n"
                               "Protocol=firebird-2.0\n"
                               "Database=" +
                               database_->DatabaseName() +
                               "\n"
                               "User=SYSDBA\n"
                               "Password=" +
                               password_ + "\n";
  // Mode 0600 matters: a settings file with a password is refused when other users can read it.
  const std::string file = dir_.Write("demo.ini", settings, 0600);
  // With the password in the file, not in the environment.
  const std::string keep = password_;
  // Run now leaves KELVO_PASSWORD out, so in server mode the login can succeed only with the
  // password from the file.
  password_.clear();
  const TProcessResult run = Run({"--settings", file, "select count(*) as n from t"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout, "N\n-\n4\n(1 row)\n");
  // The same file found where the window looks for it.
  const TProcessResult found = Run({"--format", "csv", "select id from t where id = 1"}, "",
                                   {"KELVO_DEMO_SETTINGS=" + file});
  EXPECT_EQ(found.Status, 0) << found.Stderr;
  EXPECT_EQ(found.Stdout, "ID\r\n1\r\n");
  password_ = keep;
}

INSTANTIATE_TEST_SUITE_P(Modes, SqlSessionFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) { return ModeName(paramInfo.param); });

// What is refused before any connection is made.
TEST(SqlSessionTest, PasswordsAreNeverTakenFromTheCommandLineOrAnOpenFile) {
  TTempDir dir;
  test::TProcessOptions options;
  options.Drop = {"KELVO_", "HOME=", "XDG_CONFIG_HOME="};
  options.Add = {"HOME=" + dir.Path(), "LSAN_OPTIONS=print_suppressions=0"};
  options.WorkDir = dir.Path();
  const std::string open =
      dir.Write("open.ini", "[Connection]\nDatabase=/nowhere.fdb\nPassword=secret\n", 0644);
  struct TCase {
    std::vector<std::string> arguments;
    int status;
    std::string error; // the start of stderr
  };
  const std::vector<TCase> cases = {
      {{"kdbc:firebird-2.0:///nowhere.fdb?UID=SYSDBA;PWD=secret", "select 1"},
       1,
       "kelvo-sql: the URL holds a password"},
      {{"--settings", open, "select 1"},
       1,
       "kelvo-sql: Settings file " + open + ": holds a password but other users can read it"},
      {{"select 1"},
       1,
       "kelvo-sql: Settings file " + dir.Path() + "/.config/kelvo/demo.ini: does not exist"},
      {{"--format", "xml"}, 2, "kelvo-sql: --format xml: use table, list, tsv or csv"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.error);
    const TProcessResult run = test::RunProgram(KELVO_SQL_PROGRAM, c.arguments, options);
    EXPECT_EQ(run.Status, c.status);
    EXPECT_EQ(run.Stderr.rfind(c.error, 0), 0u) << run.Stderr;
    EXPECT_EQ(run.Stdout, "");
  }
  const TProcessResult version = test::RunProgram(KELVO_SQL_PROGRAM, {"--version"}, options);
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Stdout, std::string("kelvo-sql ") + KELVO_VERSION + "\n");
}

} // namespace
} // namespace kelvo
