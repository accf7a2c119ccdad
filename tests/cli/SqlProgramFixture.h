// What the tests of the real kelvo-sql program share: runs of the program in
// an environment of the test's own, and a fresh database on either server
// with the program's URL for it (without the password, which kelvo-sql
// refuses to take from a URL).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/KFbTestDatabase.h"
#include "support/KPgTestDatabase.h"
#include "support/KTestChild.h"
#include "support/KTestEnv.h"
#include "support/KTestProcess.h"

namespace kelvo {

// What a user types at the terminal beside text.
namespace keys {
inline constexpr const char* UpArrow = "\x1b[A";
inline constexpr const char* CtrlC = "\x03";
} // namespace keys

// Runs of kelvo-sql; password_ goes to it in KELVO_PASSWORD.
class TSqlProgramRuns {
protected:
  // The environment of the program: none of the caller's KELVO_ variables,
  // settings or the servers' own variables, HOME in the test's folder, the
  // password in KELVO_PASSWORD.
  std::vector<std::string> Environment(const std::vector<std::string>& extra) const {
    // The sanitizers' report of the client's own leaks would follow the errors.
    std::vector<std::string> add = {"HOME=" + dir_.Path(), "LSAN_OPTIONS=print_suppressions=0"};
    if (!password_.empty()) add.push_back("KELVO_PASSWORD=" + password_);
    add.insert(add.end(), extra.begin(), extra.end());
    return add;
  }

  // The variables the program does not get from the test: those the
  // environment sets anew too.
  static std::vector<std::string> Dropped(const std::vector<std::string>& extra) {
    std::vector<std::string> dropped = {
        "KELVO_", "HOME=", "XDG_CONFIG_HOME=", "XDG_STATE_HOME=", "ISC_", "PG"};
    for (const std::string& entry : extra)
      dropped.push_back(entry.substr(0, entry.find('=') + 1));
    return dropped;
  }

  // Runs kelvo-sql to its end with input on standard input.
  test::TProcessResult Run(const std::vector<std::string>& arguments, const std::string& input = {},
                           const std::vector<std::string>& environment = {}) const {
    test::TProcessOptions options;
    options.Drop = Dropped(environment);
    options.Add = Environment(environment);
    options.Stdin = input;
    options.WorkDir = dir_.Path();
    return test::RunProgram(KELVO_SQL_PROGRAM, arguments, options);
  }

  // Starts kelvo-sql to talk to it while it runs.
  std::unique_ptr<test::TChildProcess> Start(const std::vector<std::string>& arguments,
                                             bool terminal,
                                             const std::vector<std::string>& environment = {}) {
    test::TChildOptions options;
    options.Drop = Dropped(environment);
    options.Add = Environment(environment);
    options.WorkDir = dir_.Path();
    options.Terminal = terminal;
    return std::make_unique<test::TChildProcess>(KELVO_SQL_PROGRAM, arguments, options);
  }

  // kelvo-sql at a terminal with -p: the password is typed, not passed.
  std::unique_ptr<test::TChildProcess> StartAtTerminal(const std::string& url) {
    const std::string password = std::exchange(password_, std::string());
    auto program = Start({"-p", url}, true);
    password_ = password;
    program->ReadUntil("Password: ");
    program->Write(password_ + "\r");
    return program;
  }

  // Types Ctrl+C while a long statement runs at the terminal and returns
  // what came up to the next prompt, which must come far sooner than the
  // statement would end; records how long it took.
  static std::string CancelAtTerminal(test::TChildProcess& program) {
    const auto cancelled = std::chrono::steady_clock::now();
    program.Write(keys::CtrlC);
    std::string shown = program.ReadUntil("SQL> ", std::chrono::seconds(10));
    ::testing::Test::RecordProperty(
        "cancel_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - cancelled)
                                          .count()));
    return shown;
  }

  // A script that fails at its lines 2 and 5, and the two ways to go on
  // after a failure: the option, and SET BAIL OFF (one line before).
  struct TGoingOn {
    std::vector<std::string> Arguments;
    std::string Script;
    int FirstFailure = 2;
    int SecondFailure = 5;
  };
  static std::vector<TGoingOn> WaysToGoOn(const std::string& url) {
    const std::string script = "insert into t values (1, 'one');\n"
                               "insert into t values (1, 'again');\n"
                               "insert into t values (2, 'two');\n"
                               "\n"
                               "selec 3;\n"
                               "insert into t values (3, 'three');\n";
    return {{{url, "--continue-on-error"}, script, 2, 5},
            {{url}, "set bail off;\n" + script, 3, 6}};
  }

  // Sends statements to the running program, then a query of marker (tail
  // is what a query needs after its select list), and returns what came up
  // to the marker.
  static std::string Step(test::TChildProcess& program, const std::string& statements,
                          const std::string& marker, const std::string& tail) {
    program.Write(statements + "select '" + marker + "' as step" + tail + ";\n");
    return program.ReadUntil(marker);
  }

  // The steps of explicit transactions that go alike on every server, in
  // lines 1 to 15 of the program's input, each checked with committed (the
  // numbers in t another connection sees): auto-commit off, COMMIT,
  // SAVEPOINT and ROLLBACK TO, ROLLBACK. Ends with "1,2" committed.
  static void TakeTransactionSteps(test::TChildProcess& program, const std::string& tail,
                                   const std::function<std::string()>& committed) {
    Step(program, "set autocommit off;\ninsert into t values (1, 'a');\n", "inserted", tail);
    EXPECT_EQ(committed(), "");
    Step(program, "commit;\n", "committed", tail);
    EXPECT_EQ(committed(), "1");
    Step(program,
         "insert into t values (2, 'b');\nsavepoint s1;\ninsert into t values (3, 'c');\n"
         "rollback to savepoint s1;\n",
         "back at s1", tail);
    EXPECT_EQ(committed(), "1");
    Step(program, "commit;\n", "committed again", tail);
    EXPECT_EQ(committed(), "1,2");
    Step(program, "insert into t values (4, 'd');\nrollback;\n", "rolled back", tail);
    EXPECT_EQ(committed(), "1,2");
  }

  // Reads a table of rows to its end, once its first three lines are read,
  // and returns the program's peak memory in KiB.
  static long ReadToTheEnd(test::TChildProcess& program, int64_t rows) {
    int64_t lines = 3;
    std::string line, last;
    while (program.ReadLine(line)) {
      ++lines;
      last = line;
    }
    EXPECT_EQ(program.Wait(), 0) << program.ReadErrors();
    EXPECT_EQ(last, '(' + std::to_string(rows) + " rows)");
    EXPECT_EQ(lines, rows + 3);
    return program.PeakKilobytes();
  }

  // That many rows took no more memory than a thousand.
  static void ExpectFlatMemory(long many, long thousand, int64_t rows) {
    ::testing::Test::RecordProperty("peak_kb_" + std::to_string(rows) + "_rows",
                                    static_cast<int>(many));
    ::testing::Test::RecordProperty("peak_kb_1000_rows", static_cast<int>(thousand));
    // A program that kept its rows would need a hundred bytes and more for
    // each of them here.
    EXPECT_LT(many - thousand, 8 * 1024) << many << " KiB against " << thousand << " KiB";
  }

  // The sanitizer keeps freed memory back for a while to catch late uses;
  // without that the program's peak is its own.
  static std::vector<std::string> LeanMemory() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return {std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") +
            "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"};
  }

  std::string password_;
  test::TTempDir dir_;
};

// On Firebird, embedded or over the server.
class TSqlProgramFixture : public ::testing::TestWithParam<TKFbMode>, public TSqlProgramRuns {
protected:
  // Not the test's own Run.
  using TSqlProgramRuns::Run;

  // A fresh UTF-8 database; false (the test skipped or failed) without one.
  bool MakeDatabase(TKFbMode mode) {
    database_ = MakeTestDatabase(mode, "DEFAULT CHARACTER SET UTF8");
    if (!database_) return false;
    if (mode == TKFbMode::Server) password_ = ServerPassword();
    return true;
  }

  std::string Url() const {
    return "kdbc:firebird-2.0:///" + database_->DatabaseName() + "?UID=SYSDBA";
  }

  std::unique_ptr<TKTestDatabase> database_;
};

// On the local PostgreSQL test server, a database of the test's own.
class TSqlPgProgramFixture : public ::testing::Test, public TSqlProgramRuns {
protected:
  using TSqlProgramRuns::Run;

  TSqlPgProgramFixture() { password_ = database_.Server().Password; }

  std::string Url(const std::string& extraParameters = {}) const {
    const TKPgTestServer& server = database_.Server();
    return "kdbc:postgresql://" + server.Host + ":" + std::to_string(server.Port) + "/" +
           database_.Name() + "?UID=" + server.User +
           (extraParameters.empty() ? "" : ";" + extraParameters);
  }

  // Runs each statement on a connection of the test's own.
  void Execute(std::initializer_list<const char*> statements) {
    KPtr<IKConnection> connection = database_.Connect();
    connection->Open();
    for (const char* sql : statements)
      ExecutePg(*connection, sql);
    connection->Close();
  }

  // The first column of the first row of sql, as another connection sees it.
  std::string Query(const std::string& sql) {
    KPtr<IKConnection> connection = database_.Connect();
    connection->Open();
    std::string value = QueryPgText(*connection, sql);
    connection->Close();
    return value;
  }

  TKPgTestDatabase database_;
};

} // namespace kelvo
