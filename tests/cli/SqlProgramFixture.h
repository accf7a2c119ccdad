// What the tests of the real kelvo-sql program share: a fresh database, the
// program's URL for it (without the password, which kelvo-sql refuses to take
// from a URL), and runs of the program in an environment of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/KFbTestDatabase.h"
#include "support/KTestChild.h"
#include "support/KTestEnv.h"
#include "support/KTestProcess.h"

namespace kelvo {

class TSqlProgramFixture : public ::testing::TestWithParam<TKFbMode> {
protected:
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

  // The environment of the program: none of the caller's KELVO_ variables
  // or settings, HOME in the test's folder, the password in KELVO_PASSWORD.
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
    std::vector<std::string> dropped = {"KELVO_",
                                        "HOME=", "XDG_CONFIG_HOME=", "XDG_STATE_HOME=", "ISC_"};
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

  std::unique_ptr<TKTestDatabase> database_;
  std::string password_;
  test::TTempDir dir_;
};

} // namespace kelvo
