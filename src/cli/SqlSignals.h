// kelvo-sql's signals: SIGINT, SIGTERM and SIGHUP are taken by a thread of
// its own, whatever handlers a client library installs once loaded, and
// handed to the program as calls it can act on safely; a pipe wakes
// whatever waits for input.
#pragma once

#include <functional>
#include <thread>

namespace kelvo {

class TSqlSignals {
public:
  // Blocks the signals in this thread and so in every thread started after
  // it: construct it first, before anything starts a thread.
  TSqlSignals();
  TSqlSignals(const TSqlSignals&) = delete;
  TSqlSignals& operator=(const TSqlSignals&) = delete;
  // Stops the thread and unblocks the signals.
  ~TSqlSignals();

  // handler is called on the signal thread with each signal's number.
  void Start(std::function<void(int)> handler);
  // Stops the thread once the handler has returned; no more calls after.
  void Stop();
  // Readable once Wake was called; Drain empties it again.
  int WakeFd() const noexcept { return wake_[0]; }
  void Wake() noexcept;
  void Drain() noexcept;

private:
  void Run();

  int wake_[2] = {-1, -1};
  std::function<void(int)> handler_;
  std::thread thread_;
};

// Waits until fd can be read (true) or wakeFd is woken (false).
bool WaitReadable(int fd, int wakeFd);

} // namespace kelvo
