// The query timeout of the Firebird driver: one process-wide watchdog thread
// cancels a client call that runs past its statement's timeout, first
// politely (the call fails with isc_cancelled and the connection stays
// usable), and when the call has still not returned after a grace period,
// by closing the attachment's network path, which also frees a call that
// waits on a stalled network.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "kelvo/core/KExceptions.h"
#include "kelvo/plain/KPlainInterbaseDriver.h"

namespace kelvo {

// How long a call asked to stop may go on before its network path is closed.
inline constexpr std::chrono::seconds CancelGracePeriod{2};

// Watches the client calls made on one attachment while it lives. With a
// timeout of 0 it does nothing at all, so calls without a timeout pay
// nothing for it.
class TKWatchedCall {
public:
  // Raises "Unsupported operation" for a timeout above 0 when the client
  // cannot cancel calls.
  TKWatchedCall(IKInterbasePlainDriver& binding, isc_db_handle* attachment, int32_t timeoutSeconds);
  TKWatchedCall(const TKWatchedCall&) = delete;
  TKWatchedCall& operator=(const TKWatchedCall&) = delete;
  // Stops watching (waiting for a cancel being sent to finish) and withdraws
  // a cancel that came too late to stop the call, so that it cannot stop the
  // next one.
  ~TKWatchedCall();

  // Stops watching; when the watchdog cancelled the call, raises the timeout
  // error instead of error, the call's failure. Otherwise returns.
  void RaiseIfTimedOut(const EKSQLException& error);

private:
  friend class TKInterbase6Watchdog;

  void StopWatching() noexcept;

  IKInterbasePlainDriver* binding_;
  isc_db_handle* attachment_;
  int32_t timeoutSeconds_;
  bool watched_ = false;
  // The rest is the watchdog's, under its lock.
  std::chrono::steady_clock::time_point deadline_;
  int cancels_ = 0; // 1 after the polite cancel, 2 after closing the path
  bool busy_ = false;
};

// A request to stop a statement's work, shared by the statement and its
// result sets: made from any thread, taken by the first of their calls that
// starts after it, which then fails as if the server had cancelled it.
class TKCancelRequest {
public:
  void Set() noexcept { requested_ = true; }
  // True once after Set.
  bool Take() noexcept { return requested_.exchange(false); }
  void Clear() noexcept { requested_ = false; }
  bool Pending() const noexcept { return requested_; }

  // Marks a call from before it asks Take until it has returned: a cancel
  // that comes in between finds nothing running on the server yet, and must
  // try again rather than wait for the next call.
  class TCall {
  public:
    explicit TCall(TKCancelRequest* request) noexcept : request_(request) {
      if (request_) ++request_->calls_;
    }
    TCall(const TCall&) = delete;
    TCall& operator=(const TCall&) = delete;
    ~TCall() {
      if (request_) --request_->calls_;
    }

  private:
    TKCancelRequest* request_;
  };
  bool CallRunning() const noexcept { return calls_ > 0; }

private:
  std::atomic<bool> requested_{false};
  std::atomic<int> calls_{0};
};

// Raises the error of a call the server cancelled (isc_cancelled), with the
// client's text and SQLSTATE.
[[noreturn]] void RaiseCancelled(IKInterbasePlainDriver& binding);

// Withdraws a polite cancel (fb_cancel_raise) that no call took, so that it
// cannot stop the attachment's next call. Quiet: there is nothing to report
// when the attachment is gone.
void WithdrawCancel(IKInterbasePlainDriver& binding, isc_db_handle* attachment) noexcept;

// call's result, with call watched for timeoutSeconds (0: not watched); a
// failure of a call the watchdog cancelled becomes the timeout error, which
// keeps the client's code, SQLSTATE and text.
template <class Call>
auto RunWatched(IKInterbasePlainDriver& binding, isc_db_handle* attachment, int32_t timeoutSeconds,
                Call call) {
  if (timeoutSeconds == 0) return call();
  TKWatchedCall watch(binding, attachment, timeoutSeconds);
  try {
    return call();
  } catch (const EKSQLException& error) {
    watch.RaiseIfTimedOut(error);
    throw;
  }
}

} // namespace kelvo
