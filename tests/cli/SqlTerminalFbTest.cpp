// kelvo-sql at a terminal, through a pseudo-terminal the test opens itself
// and types into as a user would: the password asked for without echo, the
// prompts, a statement over two lines, the history (also in the next run),
// Ctrl+C cancelling a long statement, SIGTERM and a second Ctrl+C ending it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "SqlProgramFixture.h"
#include "kelvo/platform/Format.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

// Runs for many minutes unless it is cancelled.
const char* const LongStatement =
    "select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d;\r";
using keys::CtrlC;
using keys::UpArrow;

class SqlTerminalFbTest : public TSqlProgramFixture {
protected:
  void SetUp() override {
    // Over the server: the test watches the program's statements.
    if (!MakeDatabase(TKFbMode::Server)) return;
    KPtr<IKConnection> connection = database_->Connect();
    connection->Open();
    ExecuteSql(*connection, "CREATE TABLE T (N INTEGER)");
    connection->Commit();
    connection->Close();
  }

  std::unique_ptr<test::TChildProcess> StartAtTerminal() {
    return TSqlProgramRuns::StartAtTerminal(Url());
  }

  int64_t Query(const std::string& sql) {
    KPtr<IKConnection> monitor = database_->Connect();
    monitor->Open();
    const int64_t value = QueryInteger(*monitor, sql);
    monitor->Close();
    return value;
  }

  // Waits until the server runs a statement of the program's attachment.
  void AwaitRunning(pid_t pid) {
    const std::string running =
        Format("SELECT COUNT(*) FROM MON$STATEMENTS s JOIN MON$ATTACHMENTS a ON "
               "a.MON$ATTACHMENT_ID = s.MON$ATTACHMENT_ID WHERE a.MON$REMOTE_PID = %d AND "
               "s.MON$STATE = 1",
               static_cast<int32_t>(pid));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Query(running) == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the statement never ran";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

TEST_F(SqlTerminalFbTest, AUserTypesRecallsCancelsAndIsEndedBySigterm) {
  if (!database_) return;
  auto program = StartAtTerminal();
  // The password was not echoed.
  const std::string greeting = program->ReadUntil("SQL> ");
  EXPECT_EQ(greeting.find(password_), std::string::npos) << greeting;
  EXPECT_NE(greeting.find("User: SYSDBA"), std::string::npos) << greeting;

  // A statement over two lines runs once its terminator is typed.
  program->Write("select 40 + 2 as answer\r");
  program->ReadUntil("CON> ");
  program->Write("from rdb$database;\r");
  EXPECT_NE(program->ReadUntil("SQL> ").find("    42\r\n(1 row)"), std::string::npos);

  // The history gives it back as one line.
  program->Write(std::string(UpArrow) + "\r");
  const std::string recalled = program->ReadUntil("SQL> ");
  EXPECT_NE(recalled.find("select 40 + 2 as answer from rdb$database;"), std::string::npos)
      << recalled;
  EXPECT_NE(recalled.find("    42\r\n(1 row)"), std::string::npos) << recalled;

  // Ctrl+C cancels the long statement on the server; the session goes on.
  program->Write(LongStatement);
  AwaitRunning(program->Pid());
  const std::string cancel = CancelAtTerminal(*program);
  EXPECT_NE(cancel.find("Statement failed, SQLSTATE = HY008\r\noperation was cancelled"),
            std::string::npos)
      << cancel;
  program->Write("select 7 as seven from rdb$database;\r");
  EXPECT_NE(program->ReadUntil("SQL> ").find("    7\r\n(1 row)"), std::string::npos);

  // SIGTERM in the middle of a long statement ends the program, and the
  // work of its explicit transaction is rolled back.
  program->Write("set autocommit off;\rinsert into t values (1);\r");
  program->ReadUntil("1 row affected");
  program->ReadUntil("SQL> ");
  program->Write(LongStatement);
  AwaitRunning(program->Pid());
  program->Signal(SIGTERM);
  const std::string ending = program->ReadUntil("Rolling back the uncommitted transaction.");
  EXPECT_EQ(program->Wait(), 128 + SIGTERM);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 0);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " +
                  std::to_string(program->Pid())),
            0);
}

TEST_F(SqlTerminalFbTest, TheHistoryOutlivesARunAndASecondIdleCtrlCEndsIt) {
  if (!database_) return;
  {
    auto first = StartAtTerminal();
    first->ReadUntil("SQL> ");
    first->Write("select 'kept' as word from rdb$database;\r");
    first->ReadUntil("SQL> ");
    // A statement with a password in it stays out of the history file.
    first->Write("select 'the password' as word from rdb$database;\r");
    first->ReadUntil("SQL> ");
    first->Write("exit;\r");
    EXPECT_EQ(first->Wait(), 0);
  }
  const std::string history = dir_ / ".local/state/kelvo/sql_history";
  struct stat info {};
  ASSERT_EQ(stat(history.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream file(history);
  std::ostringstream content;
  content << file.rdbuf();
  const std::string kept = content.str();
  EXPECT_NE(kept.find("kept"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("password"), std::string::npos) << kept;

  auto program = StartAtTerminal();
  program->ReadUntil("SQL> ");
  program->Write(std::string(UpArrow) + "\r");
  EXPECT_NE(program->ReadUntil("SQL> ").find("kept\r\n(1 row)"), std::string::npos);
  // A first Ctrl+C drops what was typed; a second one while nothing runs ends.
  program->Write("select 1\r");
  program->ReadUntil("CON> ");
  program->Write(CtrlC);
  program->ReadUntil("(Ctrl+C again, EXIT; or Ctrl+D leaves)");
  program->ReadUntil("SQL> ");
  program->Write(CtrlC);
  EXPECT_EQ(program->Wait(), 128 + SIGINT);
}

} // namespace
} // namespace kelvo
