#include "kelvo/cli/SqlSignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

namespace {

// SIGUSR1 only stops the thread: it is never sent from outside.
sigset_t Taken() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
    sigaddset(&set, signal);
  return set;
}

} // namespace

TSqlSignals::TSqlSignals() {
  const sigset_t set = Taken();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (pipe(wake_) != 0) throw Exception(Format(MsgSqlCannotRead, "pipe", std::strerror(errno)));
  for (int fd : wake_)
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

TSqlSignals::~TSqlSignals() {
  Stop();
  for (int fd : wake_)
    if (fd >= 0) close(fd);
  const sigset_t set = Taken();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void TSqlSignals::Start(std::function<void(int)> handler) {
  handler_ = std::move(handler);
  thread_ = std::thread([this] { Run(); });
}

void TSqlSignals::Stop() {
  if (!thread_.joinable()) return;
  pthread_kill(thread_.native_handle(), SIGUSR1);
  thread_.join();
}

void TSqlSignals::Run() {
  const sigset_t set = Taken();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (signal == SIGUSR1) return;
    handler_(signal);
  }
}

void TSqlSignals::Wake() noexcept {
  const char byte = 1;
  // A full pipe is awake already.
  [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
}

void TSqlSignals::Drain() noexcept {
  char bytes[64];
  while (read(wake_[0], bytes, sizeof bytes) > 0) {
  }
}

bool WaitReadable(int fd, int wakeFd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    const int ready = poll(fds, wakeFd >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true; // the read that follows reports it
    if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0) return false;
    return true;
  }
}

} // namespace kelvo
