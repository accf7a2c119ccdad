// SIGTERM and SIGINT end the window as closing it does. The Firebird client
// installs handlers of its own for both once it is loaded, and they keep the
// process running; so the two signals are blocked in every thread and read by
// a thread of the watcher's, which asks the window's thread to close. Should
// the close not be done within a grace time (a client call that does not
// return), or a second signal come, the process ends at once: what was posted
// is committed already, and nothing else is written.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace kelvo {

class TSignalWatcher {
public:
  // Blocks SIGTERM and SIGINT in the calling thread, so in every thread it
  // starts later too. Call before any other thread starts.
  static void BlockSignals();

  // Starts watching; needs the application object. onSignal runs in the
  // calling (window) thread with the signal's number.
  explicit TSignalWatcher(std::function<void(int signal)> onSignal);
  TSignalWatcher(const TSignalWatcher&) = delete;
  TSignalWatcher& operator=(const TSignalWatcher&) = delete;
  // The close is done: stops watching (a signal from now on stays pending).
  ~TSignalWatcher();

  // The first signal received; 0 while there was none.
  int Received() const noexcept { return received_.load(); }

private:
  void Watch();

  std::function<void(int)> onSignal_;
  // Where onSignal is called; a call still queued goes with it.
  std::unique_ptr<QObject> context_;
  std::atomic<int> received_{0};
  int signalFd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
};

} // namespace kelvo
