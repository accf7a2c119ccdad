#include "support/KTestChild.h"

#include "support/KTestProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include <gtest/gtest.h>

namespace kelvo::test {

namespace {

void Pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

} // namespace

TChildProcess::TChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const TChildOptions& options)
    : terminal_(options.Terminal) {
  std::vector<std::string> env = ProgramEnvironment(options.Drop, options.Add);
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = ArgumentPointers(args);
  std::vector<char*> envp = ArgumentPointers(env);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  int master = -1;
  std::string slaveName;
  if (terminal_) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slaveName = ptsname(master);
  } else {
    Pipe(in);
    Pipe(out);
    Pipe(err);
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only calls that are safe after fork from here on.
    if (terminal_) {
      setsid();
      const int slave = open(slaveName.c_str(), O_RDWR);
      if (slave < 0) _exit(127);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
    } else {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
    }
    // The signals a test runner may have blocked or ignored come back.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
      std::signal(signal, SIG_DFL);
    if (!options.WorkDir.empty() && chdir(options.WorkDir.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (terminal_) {
    input_ = master;
    output_ = master;
  } else {
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
  }
}

TChildProcess::~TChildProcess() {
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {input_, terminal_ ? -1 : output_, errors_})
    if (fd >= 0) close(fd);
}

void TChildProcess::Write(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(input_, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw std::runtime_error("writing to the program failed");
    done += static_cast<size_t>(written);
  }
}

void TChildProcess::CloseInput() {
  if (terminal_ || input_ < 0) return;
  close(input_);
  input_ = -1;
}

void TChildProcess::Signal(int signal) {
  kill(pid_, signal);
}

bool TChildProcess::Fill(int timeoutMilliseconds) {
  if (outputEnded_) return false;
  pollfd fd{output_, POLLIN, 0};
  const int ready = poll(&fd, 1, timeoutMilliseconds);
  if (ready <= 0) return true;
  char chunk[65536];
  const ssize_t got = read(output_, chunk, sizeof chunk);
  // A terminal whose other side has gone reads as an error (EIO).
  if (got <= 0) {
    outputEnded_ = true;
    return false;
  }
  pending_.append(chunk, static_cast<size_t>(got));
  return true;
}

std::string TChildProcess::ReadUntil(const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const size_t at = pending_.find(text);
    if (at != std::string::npos) {
      std::string seen = pending_.substr(0, at + text.size());
      pending_.erase(0, at + text.size());
      return seen;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || outputEnded_) {
      ADD_FAILURE() << "never saw \"" << text << "\"; the program wrote:\n" << pending_;
      return std::exchange(pending_, std::string());
    }
    Fill(static_cast<int>(std::min<long>(left.count(), 200)));
  }
}

bool TChildProcess::ReadLine(std::string& line) {
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    if (!Fill(-1)) {
      if (pending_.empty()) return false;
      line = std::exchange(pending_, std::string());
      return true;
    }
  }
}

std::string TChildProcess::ReadErrors() {
  std::string errors;
  if (errors_ < 0) return errors;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(errors_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    errors.append(chunk, static_cast<size_t>(got));
  }
  return errors;
}

int TChildProcess::Wait() {
  if (status_ >= 0) return status_;
  CloseInput();
  // Whatever is still written must go somewhere for the program to end.
  while (Fill(-1)) {
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid_, &status, 0, &usage) != pid_) throw std::runtime_error("wait4 failed");
  peakKilobytes_ = usage.ru_maxrss;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

} // namespace kelvo::test
