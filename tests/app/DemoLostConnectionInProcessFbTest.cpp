// The window after its connection to the server was lost while rows were
// shown. The window runs in this process and reaches the server through a
// forwarder of the test's own, so that the path can be cut between two steps
// of the user, as a stopped server or a broken network would cut it.
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QtTestEnvironment.h"
#include "kelvo/app/MainWindow.h"
#include "kelvo/app/ScriptRunner.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/platform/Components.h"
#include "kelvo/platform/Exceptions.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestRows.h"
#include "support/KTcpForwarder.h"

namespace kelvo {
namespace {

using TRows = TKTestRows;

class DemoLostConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(TKFbMode::Server);
    if (!database_) return;
    Execute({"CREATE TABLE MYTEST (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
             "INSERT INTO MYTEST VALUES (1, 'Anna')", "INSERT INTO MYTEST VALUES (2, 'Boris')",
             "INSERT INTO MYTEST VALUES (3, 'Chen')", "INSERT INTO MYTEST VALUES (4, 'Dana')"});
    SetApplicationExceptionHandler(
        [this](const std::exception& error) { messages_.emplace_back(error.what()); });
    TKConnectionSettings settings;
    settings.Protocol = "firebird-2.0";
    forwarder_ = std::make_unique<TKTcpForwarder>();
    settings.HostName = "127.0.0.1";
    settings.Port = forwarder_->Port();
    settings.Database = database_->File().string();
    settings.User = "SYSDBA";
    settings.Password = ServerPassword();
    settings.ReadOnly = true;
    window_ = std::make_unique<TForm1>(settings);
    window_->show();
    runner_ = std::make_unique<TScriptRunner>(
        *window_, [this](const std::string& text) { messages_.push_back(text); });
  }

  void TearDown() override {
    // The window closes what is left of its connection; nothing may escape.
    runner_.reset();
    window_.reset();
    forwarder_.reset();
    SetApplicationExceptionHandler(nullptr);
  }

  bool Ready() const { return window_ != nullptr; }

  // Runs the user's steps, written as on the command line; returns the
  // messages they showed.
  std::vector<std::string> Steps(const std::vector<std::string>& arguments) {
    messages_.clear();
    runner_->Run(ParseDemoOptions(arguments).Steps);
    return messages_;
  }

  void Execute(const std::vector<std::string>& statements) {
    ExecuteStatements(*database_, statements);
  }

  // Cuts the window's connection on both sides. (Ending the attachment on the
  // server instead, by deleting it from MON$ATTACHMENTS, is tested with the
  // driver: Firebird 3.0.11 at times leaves such an attachment's socket open
  // and unread, and a request sent on it then waits for ever.)
  void CutTheWindowsConnection() { forwarder_->CloseAll(); }

  // The rows of sql read by a connection of the test's own.
  TRows Rows(const std::string& sql) { return ReadRows(*database_, sql); }

  // The grid's lines as shown, the titles first.
  std::vector<std::string> Grid() const {
    std::vector<std::string> lines;
    for (const QString& line : window_->GridText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      lines.push_back(line.toStdString());
    return lines;
  }

  std::unique_ptr<TKTestDatabase> database_;
  std::unique_ptr<TKTcpForwarder> forwarder_;
  std::unique_ptr<TForm1> window_;
  std::unique_ptr<TScriptRunner> runner_;
  std::vector<std::string> messages_;
};

const std::vector<std::string> AllRows = {"ID\tNAME", "1\tAnna", "2\tBoris", "3\tChen", "4\tDana"};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A row posted before the loss stays written; the row being edited at the
// loss is reported as not saved while it is still on screen; "Quary" then
// connects again, shows the rows as the database holds them and edits work.
TEST_F(DemoLostConnectionTest, APostAfterTheLossSaysTheRowWasNotSavedAndQuaryStartsOver) {
  if (!Ready()) return;
  EXPECT_TRUE(Steps({"--press", "Quary", "--click", "1", "NAME", "--type", "Ann", "--key", "Down"})
                  .empty());
  CutTheWindowsConnection();

  const auto messages = Steps({"--click", "3", "NAME", "--type", "Zed", "--key", "Down"});
  ASSERT_EQ(messages.size(), 1u);
  // What failed first, what to do, and the server's words and statement as detail.
  const std::string& message = messages[0];
  EXPECT_EQ(message.rfind(std::string(MsgUpdateRowFailed) + " " + MsgConnectionLost, 0), 0u)
      << message;
  const size_t detail = message.find("\nDetail: SQL Error: ");
  ASSERT_NE(detail, std::string::npos) << message;
  EXPECT_LT(message.find(MsgEditedRowNotSaved), detail) << message;
  EXPECT_GT(message.find("Error Code: -902"), detail) << message;
  EXPECT_GT(message.find("UPDATE MYTEST"), detail) << message;
  EXPECT_FALSE(Has(message, "  ")) << message;
  EXPECT_FALSE(Has(message, "..")) << message;
  EXPECT_EQ(window_->Query().State(), dsEdit);
  EXPECT_EQ(Grid(),
            (std::vector<std::string>{"ID\tNAME", "1\tAnn", "2\tBoris", "3\tZed", "4\tDana"}))
      << "the row stays on screen as typed";

  // Moving on posts again: the same news, nothing else.
  const auto again = Steps({"--key", "Down"});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(Has(again[0], MsgEditedRowNotSaved)) << again[0];

  EXPECT_TRUE(Steps({"--press", "Quary"}).empty());
  EXPECT_TRUE(window_->Connection().Connected());
  const std::vector<std::string> saved = {"ID\tNAME", "1\tAnn", "2\tBoris", "3\tChen", "4\tDana"};
  EXPECT_EQ(Grid(), saved);
  EXPECT_EQ(Rows("select ID, NAME from MYTEST order by ID"),
            (TRows{{"1", "Ann"}, {"2", "Boris"}, {"3", "Chen"}, {"4", "Dana"}}));

  EXPECT_TRUE(Steps({"--click", "2", "NAME", "--type", "Bob", "--key", "Up"}).empty());
  EXPECT_EQ(Rows("select NAME from MYTEST where ID = 2"), (TRows{{"Bob"}}));
}

// A row being added at the loss is not saved either, and says so.
TEST_F(DemoLostConnectionTest, ARowBeingAddedAtTheLossIsReportedAsNotSaved) {
  if (!Ready()) return;
  EXPECT_TRUE(Steps({"--press", "Quary"}).empty());
  CutTheWindowsConnection();

  const auto messages = Steps({"--click", "4", "ID", "--key", "Insert", "--type", "9", "--key",
                               "Tab", "--type", "Nina", "--key", "Up"});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind(MsgInsertRowFailed, 0), 0u) << messages[0];
  EXPECT_TRUE(Has(messages[0], MsgEditedRowNotSaved)) << messages[0];
  EXPECT_EQ(window_->Query().State(), dsInsert);
  EXPECT_TRUE(window_->GridText().contains(QStringLiteral("9\tNina"))) << "still on screen";

  EXPECT_TRUE(Steps({"--press", "Quary"}).empty());
  EXPECT_EQ(Grid(), AllRows);
  EXPECT_EQ(Rows("select count(*) from MYTEST"), (TRows{{"4"}}));
}

// Nothing edited: the rows fetched stay browsable, "Quary" finds the loss and
// shows the server's text, "connect" connects again and "Quary" shows the rows.
TEST_F(DemoLostConnectionTest, QuaryFindsTheLossThenConnectAndQuaryShowTheRowsAgain) {
  if (!Ready()) return;
  EXPECT_TRUE(Steps({"--press", "Quary"}).empty());
  CutTheWindowsConnection();

  EXPECT_TRUE(Steps({"--click", "4", "NAME", "--key", "Up", "--key", "Ctrl+Home"}).empty())
      << "the rows were fetched; browsing them asks nothing of the server";
  EXPECT_EQ(Grid(), AllRows);

  const auto messages = Steps({"--press", "Quary"});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind(std::string(MsgQuaryFailed) + " " + MsgConnectionLost, 0), 0u)
      << messages[0];
  EXPECT_TRUE(Has(messages[0], "\nDetail: SQL Error: ")) << messages[0];
  EXPECT_FALSE(Has(messages[0], MsgEditedRowNotSaved)) << messages[0];

  EXPECT_TRUE(Steps({"--press", "connect"}).empty());
  EXPECT_TRUE(window_->Connection().Connected());
  EXPECT_FALSE(window_->Query().Active()) << "what the lost attachment held is closed";
  EXPECT_TRUE(window_->GridText().isEmpty());

  EXPECT_TRUE(Steps({"--press", "Quary", "--press", "Quary"}).empty());
  EXPECT_EQ(Grid(), AllRows);
}

// The query's cursor can no longer be closed on the server: Close ends with
// the dataset closed and its buffers and fields freed (the leak check of the
// sanitizer watches the buffers), and the window closes without a word.
TEST_F(DemoLostConnectionTest, AQueryWhoseCloseFailsEndsClosedAndHoldsNothing) {
  if (!Ready()) return;
  EXPECT_TRUE(Steps({"--press", "Quary"}).empty());
  TKQuery& query = window_->Query();
  ASSERT_EQ(query.Fields().Count(), 2);
  CutTheWindowsConnection();

  try {
    query.Close();
  } catch (const EKSQLException& error) {
    EXPECT_EQ(error.Message.rfind("SQL Error: ", 0), 0u) << error.Message;
  }
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.Fields().Count(), 0);
  EXPECT_EQ(query.State(), dsInactive);
  EXPECT_TRUE(window_->GridText().isEmpty());

  // Opening on the lost attachment fails and says so; the next press starts over.
  const auto messages = Steps({"--press", "Quary"});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(Has(messages[0], MsgConnectionLost)) << messages[0];
  EXPECT_FALSE(query.Active());
  EXPECT_TRUE(Steps({"--press", "Quary"}).empty());
  EXPECT_EQ(Grid(), AllRows);

  // A dataset left open on the lost attachment goes with its window.
  CutTheWindowsConnection();
  EXPECT_NO_THROW(window_.reset());
}

} // namespace
} // namespace kelvo
