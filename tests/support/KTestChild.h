// A program of this project run beside a test that talks to it while it
// runs: through pipes, or through a pseudo-terminal the test opens itself,
// as a user at a terminal would.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kelvo::test {

struct TChildOptions {
  // As TProcessOptions: variables dropped ("NAME=" or a prefix) and added.
  std::vector<std::string> Drop;
  std::vector<std::string> Add;
  std::string WorkDir;
  // Standard input, output and error all on one pseudo-terminal, which is
  // the program's controlling terminal; else three pipes.
  bool Terminal = false;
};

class TChildProcess {
public:
  TChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                const TChildOptions& options);
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  // Kills the program when it still runs.
  ~TChildProcess();

  pid_t Pid() const noexcept { return pid_; }
  // Sends text to the program's standard input (typed, on a terminal).
  void Write(const std::string& text);
  void CloseInput();
  void Signal(int signal);

  // Reads standard output (the terminal) until what came since the last
  // call holds text, and returns what came; fails the test (returning what
  // came) when the program ends first or nothing matches within limit,
  // which only keeps a broken program from hanging the test.
  std::string ReadUntil(const std::string& text,
                        std::chrono::seconds limit = std::chrono::seconds(60));
  // Reads one more line of standard output; false at its end.
  bool ReadLine(std::string& line);
  // Everything written to standard error (with pipes), read to its end.
  std::string ReadErrors();

  // Waits for the program to end, reading what is left of its output.
  // The exit status, or 128 plus the signal that ended it.
  int Wait();
  // The program's peak resident memory in KiB, once it has ended.
  long PeakKilobytes() const noexcept { return peakKilobytes_; }

private:
  // Reads what is there into pending_; false at the end of the output.
  bool Fill(int timeoutMilliseconds);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  bool terminal_ = false;
  bool outputEnded_ = false;
  std::string pending_;
  int status_ = -1;
  long peakKilobytes_ = 0;
};

} // namespace kelvo::test
