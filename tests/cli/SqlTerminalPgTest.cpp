// kelvo-sql at a terminal on PostgreSQL, through a pseudo-terminal the test
// opens itself and types into as a user would: the password asked for, the
// prompts, statements over two lines (a dollar-quoted body among them), the
// history, Ctrl+C cancelling a long statement on the server, and SIGTERM
// ending the program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "SqlProgramFixture.h"

namespace kelvo {
namespace {

using keys::UpArrow;

class SqlTerminalPgTest : public TSqlPgProgramFixture {
protected:
  void SetUp() override { Execute({"CREATE TABLE t (n integer)"}); }

  // Waits until the server runs a statement of the program's session.
  void AwaitRunning(const std::string& application) {
    const std::string running = "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                                "AND application_name = '" +
                                application + "'";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Query(running) == "0") {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the statement never ran";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

TEST_F(SqlTerminalPgTest, AUserTypesRecallsCancelsAndIsEndedBySigterm) {
  auto program = StartAtTerminal(Url("application_name=kelvo-terminal"));
  const std::string greeting = program->ReadUntil("SQL> ");
  EXPECT_EQ(greeting.find(password_), std::string::npos) << greeting;
  EXPECT_NE(greeting.find("Database: " + database_.Name() + ", User: " + database_.Server().User),
            std::string::npos)
      << greeting;

  // A statement over two lines runs once its terminator is typed.
  program->Write("select 40 + 2\r");
  program->ReadUntil("CON> ");
  program->Write("as answer;\r");
  EXPECT_NE(program->ReadUntil("SQL> ").find("    42\r\n(1 row)"), std::string::npos);
  program->Write(std::string(UpArrow) + "\r");
  const std::string recalled = program->ReadUntil("SQL> ");
  EXPECT_NE(recalled.find("select 40 + 2 as answer;"), std::string::npos) << recalled;
  EXPECT_NE(recalled.find("    42\r\n(1 row)"), std::string::npos) << recalled;

  // A body in dollar quotes goes on over lines, its ";" inside it.
  program->Write("do $$ begin\r");
  program->ReadUntil("CON> ");
  program->Write("raise notice 'typed'; end $$;\r");
  EXPECT_NE(program->ReadUntil("SQL> ").find("NOTICE:  typed"), std::string::npos);

  // Ctrl+C cancels the statement on the server; the session goes on.
  program->Write("select pg_sleep(30);\r");
  AwaitRunning("kelvo-terminal");
  const std::string cancel = CancelAtTerminal(*program);
  EXPECT_NE(cancel.find("ERROR:  57014: canceling statement due to user request"),
            std::string::npos)
      << cancel;
  program->Write("select 7 as seven;\r");
  EXPECT_NE(program->ReadUntil("SQL> ").find("    7\r\n(1 row)"), std::string::npos);

  // SIGTERM in the middle of a long statement ends the program, and the
  // work of its transaction block is rolled back.
  program->Write("begin;\rinsert into t values (1);\r");
  program->ReadUntil("1 row affected");
  program->ReadUntil("SQL> ");
  program->Write("select pg_sleep(30);\r");
  AwaitRunning("kelvo-terminal");
  program->Signal(SIGTERM);
  program->ReadUntil("Rolling back the uncommitted transaction.");
  EXPECT_EQ(program->Wait(), 128 + SIGTERM);
  EXPECT_EQ(Query("SELECT count(*) FROM t"), "0");
}

} // namespace
} // namespace kelvo
