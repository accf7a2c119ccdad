#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "DemoRunner.h"
#include "QtTestEnvironment.h"
#include "kelvo/app/LoginDialog.h"
#include "kelvo/app/MainWindow.h"
#include "kelvo/core/KVersion.h"
#include "support/KFbTestDatabase.h"
#include "support/KTestBackend.h"
#include "support/KTestEnv.h"

namespace kelvo {
namespace {

using test::RunDemo;
using test::TRun;
using test::TTempDir;

TEST(DemoWindowTest, LayoutAndComponentsFollowTheStoredForm) {
  TKConnectionSettings settings;
  settings.Protocol = "firebird-2.0";
  settings.Database = "127.0.0.1:/var/lib/kelvo/test.fdb";
  settings.ReadOnly = true;
  TForm1 window(settings);

  EXPECT_EQ(window.windowTitle(), "Form1");
  EXPECT_EQ(window.Button1->text(), "connect");
  EXPECT_EQ(window.Button1->size(), QSize(75, 25));
  EXPECT_EQ(window.Button2->text(), "Quary");
  EXPECT_EQ(window.Button2->size(), QSize(75, 25));
  // The buttons above the grid, which fills the rest of the window and
  // follows its size; at first it has room for 15 rows and more.
  window.show();
  for (const QSize size : {window.size(), QSize(1000, 700), QSize(400, 200)}) {
    SCOPED_TRACE(size.width());
    window.resize(size);
    QApplication::processEvents();
    const QRect grid = window.DBGrid1->geometry();
    EXPECT_LE(window.Button1->geometry().bottom(), grid.top());
    EXPECT_LE(window.Button2->geometry().bottom(), grid.top());
    EXPECT_LT(window.Button1->geometry().right(), window.Button2->geometry().left());
    EXPECT_GE(grid.width(), size.width() - 30);
    EXPECT_GE(grid.bottom(), size.height() - 15);
  }
  window.resize(window.sizeHint());
  QApplication::processEvents();
  EXPECT_GE(window.DBGrid1->VisibleRowCount(), 15);
  EXPECT_EQ(window.DBGrid1->Options(), dgEditing | dgAlwaysShowEditor | dgTitles | dgIndicator |
                                           dgColumnResize | dgColLines | dgRowLines | dgTabs |
                                           dgConfirmDelete | dgCancelOnExit);
  EXPECT_EQ(window.DBGrid1->DataSource(), window.DataSource1);
  EXPECT_EQ(window.DataSource1->Name(), "DataSource1");
  EXPECT_EQ(window.DataSource1->DataSet(), &window.Query());
  EXPECT_EQ(window.Query().Name(), "KQuery1");
  EXPECT_EQ(window.Query().Connection(), &window.Connection());
  EXPECT_EQ(window.Query().SQL().Text(), "select * from mytest\n") << "the stored form's query";
  EXPECT_FALSE(window.Query().Active());
  EXPECT_EQ(window.Button1->nextInFocusChain(), window.Button2);
  EXPECT_EQ(window.Button2->nextInFocusChain(), window.DBGrid1);
  EXPECT_TRUE(window.GridText().isEmpty());

  const TKConnection& connection = window.Connection();
  EXPECT_EQ(connection.Name(), "KConnection");
  EXPECT_FALSE(connection.ComponentState() & csLoading);
  EXPECT_EQ(connection.Protocol(), "firebird-2.0");
  EXPECT_TRUE(connection.ReadOnly());
  // Not stored: the component's defaults.
  EXPECT_TRUE(connection.AutoCommit());
  EXPECT_FALSE(connection.LoginPrompt());
  EXPECT_FALSE(connection.Connected());
}

TEST(DemoWindowTest, LoginDialogHandsBackWhatWasTypedUnlessCancelled) {
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    // The lambda below is queued before the dialog exists and runs inside the dialog's event loop,
    // since ExecLoginDialog does not return until the dialog is closed.
    std::vector<QString> shown;
    // Plays the user once the dialog is up.
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      // The user name comes first and the password second, which the comparison of shown confirms.
      const auto edits = dialog->findChildren<QLineEdit*>();
      ASSERT_EQ(edits.size(), 2);
      for (QLineEdit* edit : edits)
        shown.push_back(edit->text());
      edits[0]->setText(QStringLiteral("typed"));
      edits[1]->setText(QStringLiteral("pa;ss"));
      // The slot is called by its name because the dialog is known here only as a QWidget.
      QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject");
    });
    std::string user = "SYSDBA";
    std::string password = "old";
    EXPECT_EQ(ExecLoginDialog(nullptr, "127.0.0.1:/db.fdb", user, password), accept);
    EXPECT_EQ(shown, (std::vector<QString>{"SYSDBA", "old"}));
    // After a cancel both strings keep their old values even though the edits were changed. The
    // semicolon in the password must come back untouched.
    EXPECT_EQ(user, accept ? "typed" : "SYSDBA");
    EXPECT_EQ(password, accept ? "pa;ss" : "old");
  }
}

// The password is there for a reason: the start-up test needs a file that holds one.
const char* const SettingsWithoutDriver = "[Connection]\n"
                                          "Protocol=no-such-protocol\n"
                                          "Database=127.0.0.1:/var/lib/kelvo/test.fdb\n"
                                          "User=SYSDBA\n"
                                          "Password=secret\n"
                                          "[Query]\n"
                                          "SQL=select * from mytest\n";

// True when some pixel of rect differs from colour.
bool HasOtherThan(const QImage& image, const QRect& rect, QRgb colour) {
  // The bottom and right of a QRect are the last row and column inside it, hence <=. QRect(192,
  // 16, 75, 25) covers x from 192 to 266 and y from 16 to 40.
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (image.pixel(x, y) != colour) return true;
  return false;
}

TEST(DemoWindowTest, ConnectWithoutADriverShowsTheMessageAndTheWindowStaysUsable) {
  TTempDir dir;
  const std::string settings = dir.Write("demo.ini", SettingsWithoutDriver);
  const TRun run =
      RunDemo(dir, {"--settings", settings, "--press", "connect", "--press", "connect", "--press",
                    "Quary", "--screenshot", dir / "shot.png", "--dump-grid", dir / "grid.tsv"});
  EXPECT_EQ(run.Status, 1) << run.Stderr;
  // The window registers the PostgreSQL and the Firebird drivers, in the
  // registry's order: the message names what they serve.
  const std::string notFound = EveryDriverNotFound();
  EXPECT_EQ(run.Messages, (std::vector<std::string>{notFound, notFound, notFound})) << run.Stderr;

  std::ifstream grid(dir / "grid.tsv");
  ASSERT_TRUE(grid.is_open());
  EXPECT_EQ(grid.peek(), std::char_traits<char>::eof()) << "the grid has no columns yet";

  QImage shot;
  ASSERT_TRUE(shot.load(QString::fromStdString(dir / "shot.png"), "PNG"));
  // Both buttons are drawn on the form's face, in a row at the top, and the
  // empty grid below fills the rest; right of the buttons the face is bare.
  const QRgb face = shot.pixel(2, 2);
  EXPECT_TRUE(HasOtherThan(shot, QRect(10, 10, 75, 25), face));
  EXPECT_TRUE(HasOtherThan(shot, QRect(90, 10, 75, 25), face));
  EXPECT_FALSE(HasOtherThan(shot, QRect(200, 2, shot.width() - 210, 30), face));
  const QRgb empty = shot.pixel(shot.width() / 2, shot.height() / 2);
  EXPECT_NE(empty, face);
  EXPECT_FALSE(HasOtherThan(shot, QRect(40, 60, shot.width() - 80, shot.height() - 100), empty))
      << "a grid without columns is empty";
}

TEST(DemoWindowTest, RunWithoutMessagesExitsWithZero) {
  TTempDir dir;
  const std::string settings = dir.Write("demo.ini", SettingsWithoutDriver);
  // The settings file is named by the environment here instead of by --settings. Pressing Down in
  // a grid without rows is allowed and shows no message.
  const TRun run = RunDemo(dir, {"--key", "Down", "--dump-grid", dir / "grid.tsv"},
                           {"KELVO_DEMO_SETTINGS=" + settings});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_TRUE(run.Messages.empty()) << run.Stderr;
}

TEST(DemoWindowTest, VersionIsPrintedWithoutOpeningTheWindow) {
  TTempDir dir;
  const TRun run = RunDemo(dir, {"--version"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout, std::string("kelvo-demo ") + KELVO_VERSION + "\n");
  // The check above follows the constant, while this one pins its value, so a new version number
  // has to be entered here too.
  EXPECT_EQ(std::string(KELVO_VERSION), "1.0.0");
}

TEST(DemoWindowTest, StartUpProblemsAreReportedAndNothingRuns) {
  TTempDir dir;
  // Mode 0644 lets other users read the file, which is what provokes the refusal in the second
  // case.
  const std::string open = dir.Write("open.ini", SettingsWithoutDriver, 0644);
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int status;
    std::string expected; // beginning of the one message, or of stderr when empty
  };
  // The first three cases name the settings file by option, by variable, and by the default place
  // under XDG_CONFIG_HOME. The last one already fails on the command line, hence status 2 and no
  // message.
  const std::vector<Case> cases = {
      {{"--settings", dir / "missing.ini", "--press", "connect"},
       {},
       1,
       "Settings file " + (dir / "missing.ini") + ": does not exist"},
      {{"--press", "connect"},
       {"KELVO_DEMO_SETTINGS=" + open},
       1,
       "Settings file " + open + ": holds a password but other users can read it"},
      {{"--screenshot", dir / "shot.png"},
       {"XDG_CONFIG_HOME=" + (dir / "config")},
       1,
       "Settings file " + (dir / "config/kelvo/demo.ini") + ": does not exist"},
      {{"--press", "disconnect"}, {}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const TRun run = RunDemo(dir, c.arguments, c.environment);
    EXPECT_EQ(run.Status, c.status) << run.Stderr;
    if (c.expected.empty()) {
      EXPECT_TRUE(run.Messages.empty());
      EXPECT_EQ(run.Stderr.rfind("kelvo-demo: --press disconnect: there is no such button", 0), 0u)
          << run.Stderr;
    } else {
      ASSERT_EQ(run.Messages.size(), 1u) << run.Stderr;
      EXPECT_EQ(run.Messages[0].rfind(c.expected, 0), 0u) << run.Messages[0];
    }
  }
  // The third case asked for this screenshot; that it is missing shows that no step ran after the
  // failed start.
  EXPECT_FALSE(std::ifstream(dir / "shot.png").is_open());
}

TEST(DemoWindowTest, HelpListsEveryOption) {
  TTempDir dir;
  const TRun run = RunDemo(dir, {"--help"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  for (const char* option :
       {"--settings", "--press", "--click", "--type", "--key", "--wheel", "--answer", "--resize",
        "--wait", "--screenshot", "--dump-grid", "--dump-state", "--help"})
    EXPECT_NE(run.Stdout.find(option), std::string::npos) << option;
}

TEST(DemoWindowTest, AStepThatCannotBeDoneExitsWithTwoAndSaysWhy) {
  TTempDir dir;
  const std::string settings = dir.Write("demo.ini", SettingsWithoutDriver);
  // The click can fail only once the grid is asked for its columns, while the answer is refused by
  // the parser. Both must end with the same status.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--click", "1", "ID"}, "kelvo-demo: --click 1 ID: the grid has no column titled \"ID\""},
      {{"--key", "NoSuchKey"}, "kelvo-demo: --key NoSuchKey: there is no such key"},
      {{"--answer", "maybe"}, "kelvo-demo: --answer maybe: the answer is yes or no"},
  };
  for (const auto& [steps, error] : cases) {
    SCOPED_TRACE(error);
    std::vector<std::string> arguments{"--settings", settings};
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    // The dump is put last, so its missing file proves that the run stopped at the bad step.
    arguments.insert(arguments.end(), {"--dump-grid", dir / "after.tsv"});
    const TRun run = RunDemo(dir, arguments);
    EXPECT_EQ(run.Status, 2) << run.Stderr;
    EXPECT_NE(run.Stderr.find(error + "\n"), std::string::npos) << run.Stderr;
    EXPECT_FALSE(std::ifstream(dir / "after.tsv").is_open()) << "no step runs after it";
  }
}

} // namespace
} // namespace kelvo
