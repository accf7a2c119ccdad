// Runs the real kelvo-demo program for the window's tests and collects what
// it reported.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/KTestEnv.h"

namespace kelvo::test {

// The real program, run to the end.
struct TRun {
  int Status = -1;
  std::vector<std::string> Messages; // the "message: " lines of stderr, without the prefix
  std::string Stdout;
  std::string Stderr;
  std::chrono::steady_clock::time_point Ended;
};

// Runs kelvo-demo with the given arguments in an environment that has no
// display and none of the program's variables except those given; HOME is
// dir. whileRunning gets the process id once it runs.
TRun RunDemo(const TTempDir& dir, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment = {},
             const std::function<void(int pid)>& whileRunning = {});

// The same for another program (a script of tools/), in the same environment.
TRun RunProgram(const std::string& program, const TTempDir& dir,
                const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {},
                const std::function<void(int pid)>& whileRunning = {});

// The kelvo-demo program under test and the project's tools/demo script.
extern const char* const DemoProgram;
extern const char* const DemoScript;

} // namespace kelvo::test
