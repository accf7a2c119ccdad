#include <gtest/gtest.h>

#include <string>

#include "DemoRunner.h"
#include "support/KTestEnv.h"
#include "support/KFbTestDatabase.h"

namespace kelvo {
namespace {

using test::RunDemo;
using test::TRun;
using test::TTempDir;

std::string Settings(const std::string& database, const std::string& password) {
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
         "SQL=select * from mytest\n";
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

} // namespace
} // namespace kelvo
