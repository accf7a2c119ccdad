#include "kelvo/app/SignalWatcher.h"

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kelvo {

namespace {

// How long the window's thread has to close after the first signal.
constexpr int GraceMSecs = 1500;

sigset_t WatchedSignals() {
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGINT);
  return watched;
}

} // namespace

void TSignalWatcher::BlockSignals() {
  const sigset_t watched = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &watched, nullptr);
}

TSignalWatcher::TSignalWatcher(std::function<void(int signal)> onSignal)
    : onSignal_(std::move(onSignal)), context_(std::make_unique<QObject>()) {
  const sigset_t watched = WatchedSignals();
  signalFd_ = signalfd(-1, &watched, SFD_CLOEXEC);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (signalFd_ < 0 || stopFd_ < 0) {
    if (signalFd_ >= 0) close(signalFd_);
    if (stopFd_ >= 0) close(stopFd_);
    throw std::runtime_error("kelvo-demo: the watched SIGTERM and SIGINT cannot be watched");
  }
  thread_ = std::thread([this] { Watch(); });
}

TSignalWatcher::~TSignalWatcher() {
  const uint64_t one = 1;
  while (write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  close(signalFd_);
  close(stopFd_);
}

void TSignalWatcher::Watch() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::time_point::max();
  for (;;) {
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN)) return;
    const int first = received_.load();
    if (ready == 0) _exit(128 + first); // the close did not end in time
    signalfd_siginfo info{};
    if (read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    if (first != 0) _exit(128 + first); // asked twice: no more waiting
    const int signal = static_cast<int>(info.ssi_signo);
    received_.store(signal);
    QMetaObject::invokeMethod(
        context_.get(), [this, signal] { onSignal_(signal); }, Qt::QueuedConnection);
    deadline = Clock::now() + std::chrono::milliseconds(GraceMSecs);
  }
}

} // namespace kelvo
