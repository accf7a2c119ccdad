// Runs a program of this project to its end for a test and collects what it
// wrote, in an environment the test controls.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kelvo::test {

struct TProcessResult {
  int Status = -1; // the exit status; -1 when it did not start or was killed
  std::string Stdout;
  std::string Stderr;
  // When the program was seen ended (with WhileRunning: within 10 ms).
  std::chrono::steady_clock::time_point Ended;
};

struct TProcessOptions {
  // Variables of this process dropped from the child's environment: an entry
  // ending in "=" names one variable, any other a prefix (for example "KELVO_").
  std::vector<std::string> Drop;
  // "NAME=value" entries added after the dropping.
  std::vector<std::string> Add;
  // Sent to the program's standard input, which is then closed.
  std::string Stdin;
  // The folder for the files that hold standard input and the captured
  // output; required.
  std::string WorkDir;
  // Called with the process id once the program runs (to send it a signal,
  // say); the program is then given KillAfter to end before it is killed.
  std::function<void(int pid)> WhileRunning;
  std::chrono::milliseconds KillAfter{10'000};
};

// This process's environment without the variables drop names (an entry
// ending in "=" names one variable, any other a prefix), then add's entries.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& drop,
                                            const std::vector<std::string>& add);

// Pointers to strings' characters, with the null pointer after them, as
// execve takes its arguments and environment.
std::vector<char*> ArgumentPointers(std::vector<std::string>& strings);

TProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const TProcessOptions& options);

} // namespace kelvo::test
