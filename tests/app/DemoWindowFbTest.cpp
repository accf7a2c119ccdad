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

} // namespace
} // namespace kelvo
