// The examples and kelvo-sql as tools/install-check built and installed them
// (the folder is in KELVO_INSTALL_CHECK), run against a real embedded
// database, their output checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"
#include "support/KTestEnv.h"
#include "support/KTestProcess.h"

// Starts the installed example programs and the SQL tool as child processes and compares their
// exit status, standard output and the start of standard error with fixed texts. The fixture fills
// one table with five rows, closes its own connection, then builds the URL that every program gets
// as its first argument. Runs go through one helper that sets up the child's sanitizer and library
// environment. Some programs change rows, so the expected texts rely on the table being built
// again for each test.
extern "C" const char* __lsan_default_suppressions();

namespace kelvo {
namespace {

using test::TProcessResult;

// Turns an unset variable into an empty string, because constructing a std::string from getenv's
// null pointer is undefined. Callers can't tell unset from empty.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class ExamplesFbTest : public ::testing::Test {
protected:
  void SetUp() override {
    work_ = Env("KELVO_INSTALL_CHECK");
    // GTEST_FAIL also returns from SetUp, and gtest skips the test body after a fatal failure
    // there.
    if (work_.empty()) GTEST_FAIL() << "KELVO_INSTALL_CHECK is not set (ctest sets it)";
    database_ = MakeTestDatabase(TKFbMode::Embedded, "DEFAULT CHARACTER SET UTF8");
    if (!database_) return;
    KPtr<IKConnection> connection = database_->Connect();
    connection->Open();
    ExecuteSql(*connection, "CREATE TABLE MYTEST (ID INTEGER NOT NULL PRIMARY KEY, "
                            "NAME VARCHAR(20), PRICE NUMERIC(9,2))");
    // Firebird lets a new table be filled only after its creation is committed, so this commit
    // must precede the inserts.
    connection->Commit();
    ExecuteSql(*connection, "INSERT INTO MYTEST VALUES (1, 'Anna', 12.50)");
    ExecuteSql(*connection, "INSERT INTO MYTEST VALUES (2, 'Boris', 7.25)");
    // Rows 3 and 4 put a null in one column each, and the non-ASCII letter exercises the UTF-8
    // character set.
    ExecuteSql(*connection, "INSERT INTO MYTEST VALUES (3, 'Zoë', NULL)");
    ExecuteSql(*connection, "INSERT INTO MYTEST VALUES (4, NULL, 0.99)");
    ExecuteSql(*connection, "INSERT INTO MYTEST VALUES (5, 'Dana', 1040.00)");
    connection->Commit();
    // The embedded engine lets one process at a time have the file.
    connection->Close();
    // UID stands last, so a test that appends x changes the user name to SYSDBAx and not the file
    // name.
    url_ = "kdbc:firebird-2.0:///" + database_->DatabaseName() + "?UID=SYSDBA";
  }

  // Runs a program of the installed check's folder, with the sanitizers'
  // rules of the test programs when it was built with them.
  TProcessResult Run(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& input = {}) {
    test::TProcessOptions options;
    // An inherited LD_LIBRARY_PATH could hide a program whose own run path does not find the
    // libraries.
    options.Drop = {"KELVO_", "ASAN_OPTIONS=", "LSAN_OPTIONS=", "LD_LIBRARY_PATH="};
    // Of repeated sanitizer flags the last one wins, so the added flag follows the inherited ones.
    options.Add = {"ASAN_OPTIONS=" + Env("ASAN_OPTIONS") + ":fast_unwind_on_malloc=0",
                   "LSAN_OPTIONS=use_tls=0:suppressions=" + Suppressions()};
    // Only the program built with pkg-config alone has no run path of its
    // own to find shared libraries with.
    std::ifstream libraryPath(work_ + "/library-path");
    // Searching backwards from position 0 makes rfind a starts-with test. If the file is missing
    // or empty, getline fails and the variable stays unset.
    if (std::string path; program.rfind("pkgconfig/", 0) == 0 && std::getline(libraryPath, path))
      options.Add.push_back("LD_LIBRARY_PATH=" + path);
    options.Stdin = input;
    options.WorkDir = dir_.Path();
    return test::RunProgram(work_ + "/" + program, arguments, options);
  }

  // The suppressions are compiled into this test program, so a child process can only get them
  // through a file.
  std::string Suppressions() { return dir_.Write("lsan.supp", __lsan_default_suppressions()); }

  std::string work_;
  std::unique_ptr<TKTestDatabase> database_;
  std::string url_;
  test::TTempDir dir_;
};

TEST_F(ExamplesFbTest, ReadRowsPrintsTheRowsBetweenItsParameters) {
  // Both parameters are inclusive bounds: 2 and 4 leave out rows 1 and 5.
  const std::string expected = "2\tBoris\t7.25\n"
                               "3\tZoë\t(null)\n"
                               "4\t(null)\t0.99\n";
  // Built with find_package, and with pkg-config alone.
  for (const char* program : {"examples/read_rows", "pkgconfig/read_rows"}) {
    SCOPED_TRACE(program);
    const TProcessResult run = Run(program, {url_, "2", "4"});
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, expected) << run.Stderr;
  }
  const TProcessResult error = Run("examples/read_rows", {url_ + "x", "1", "2"});
  EXPECT_EQ(error.Status, 1);
  EXPECT_EQ(error.Stderr.rfind("read_rows: ", 0), 0u) << error.Stderr;
}

TEST_F(ExamplesFbTest, EditRowsUpdatesInsertsAndDeletesThroughTheResultSet) {
  const TProcessResult run = Run("examples/edit_rows", {url_});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  // Row 1 rises from 12.50 to 13.50, row 6 is added without a price and row 5 is gone from the
  // final listing.
  EXPECT_EQ(run.Stdout, "updated 1\n"
                        "inserted 6\n"
                        "deleted 5\n"
                        "1\tAnna\t13.50\n"
                        "2\tBoris\t7.25\n"
                        "3\tZoë\t(null)\n"
                        "4\t(null)\t0.99\n"
                        "6\tnew row\t(null)\n")
      << run.Stderr;
}

TEST_F(ExamplesFbTest, QueryEditEditsAppendsAndDeletesThroughTKQuery) {
  const std::string before = "1\tAnna\t12.50\n"
                             "2\tBoris\t7.25\n"
                             "3\tZoë\t(null)\n"
                             "4\t(null)\t0.99\n"
                             "5\tDana\t1040.00\n";
  const TProcessResult run = Run("examples/query_edit", {url_});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout, before + "updated 1\n"
                                 "inserted 6\n"
                                 "deleted 5\n"
                                 "1\tAnna\t13.50\n"
                                 "2\tBoris\t7.25\n"
                                 "3\tZoë\t(null)\n"
                                 "4\t(null)\t0.99\n"
                                 "6\tnew row\t(null)\n")
      << run.Stderr;

  // A server error on the way: the program says so and fails.
  const TProcessResult error = Run("examples/query_edit", {url_ + "x"});
  EXPECT_EQ(error.Status, 1);
  // The program lists the rows before it edits them, so empty output means it failed before the
  // first row.
  EXPECT_EQ(error.Stdout, "");
  EXPECT_EQ(error.Stderr.rfind("query_edit: ", 0), 0u) << error.Stderr;
}

// Built against the installed package by tools/install-check, which also
// checks what they see and link; here they run.
TEST_F(ExamplesFbTest, ProgramsOnTheRegistrationHeaderOrTheFrameworkAloneRun) {
  for (const char* program : {"project/registration_only", "pkgconfig/registration_only"}) {
    SCOPED_TRACE(program);
    const TProcessResult run = Run(program, {});
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, FirebirdDriverNotFound() + "\n") << run.Stderr;
  }
  const TProcessResult run = Run("project/framework_only", {});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout, "Requested database driver was not found; no driver is registered\n"
                        "Requested database driver was not found; registered protocols: echo\n"
                        "echo accepts kdbc:echo:db: true\n")
      << run.Stderr;
}

TEST_F(ExamplesFbTest, TheInstalledKelvoSqlRuns) {
  // The new name holds a comma and quotes, so CSV output must enclose it and double the inner
  // quotes. CSV lines end in CRLF, the row count in a plain line feed.
  const TProcessResult run = Run("prefix/bin/kelvo-sql", {url_, "--format", "csv"},
                                 "update mytest set name = 'Ann, \"A\"' where id = 1;\n"
                                 "select id, name from mytest where id <= 3 order by id;");
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout, "1 row affected\n"
                        "ID,NAME\r\n"
                        "1,\"Ann, \"\"A\"\"\"\r\n"
                        "2,Boris\r\n"
                        "3,Zoë\r\n");
}

} // namespace
} // namespace kelvo
