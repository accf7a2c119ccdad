#include "kelvo/dbc/KDbcInterbase6Watchdog.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcInterbase6Utils.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

// The thread and the calls it watches, started on the first watched call.
class TKInterbase6Watchdog {
public:
  static TKInterbase6Watchdog& Shared() {
    static TKInterbase6Watchdog watchdog;
    return watchdog;
  }

  TKInterbase6Watchdog(const TKInterbase6Watchdog&) = delete;
  TKInterbase6Watchdog& operator=(const TKInterbase6Watchdog&) = delete;

  void Add(TKWatchedCall& call) {
    const std::lock_guard<std::mutex> lock(mutex_);
    call.deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(call.timeoutSeconds_);
    calls_.push_back(&call);
    changed_.notify_all();
  }

  // Returns once no cancel of call is under way; call is then the caller's.
  void Remove(TKWatchedCall& call) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !call.busy_; });
    calls_.erase(std::find(calls_.begin(), calls_.end(), &call));
  }

private:
  TKInterbase6Watchdog() : thread_([this] { Run(); }) {}

  ~TKInterbase6Watchdog() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      const auto now = std::chrono::steady_clock::now();
      TKWatchedCall* due = nullptr;
      auto next = now + std::chrono::hours(1);
      for (TKWatchedCall* call : calls_) {
        if (call->busy_ || call->cancels_ >= 2) continue;
        if (call->deadline_ <= now) {
          due = call;
          break;
        }
        next = std::min(next, call->deadline_);
      }
      if (due == nullptr) {
        changed_.wait_until(lock, next);
        continue;
      }
      const ISC_USHORT kind = due->cancels_ == 0 ? fb_cancel_raise : fb_cancel_abort;
      ++due->cancels_;
      due->deadline_ = now + CancelGracePeriod;
      due->busy_ = true;
      IKInterbasePlainDriver* binding = due->binding_;
      isc_db_handle* attachment = due->attachment_;
      // Remove waits for busy_ to clear: the call and its attachment stay.
      lock.unlock();
      ISC_STATUS_ARRAY status = {};
      try {
        binding->CancelOperation(status, attachment, kind);
      } catch (...) {
        // The watched call fails or ends on its own; nothing more to do here.
      }
      lock.lock();
      due->busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TKWatchedCall*> calls_;
  bool stopping_ = false;
  std::thread thread_;
};

TKWatchedCall::TKWatchedCall(IKInterbasePlainDriver& binding, isc_db_handle* attachment,
                             int32_t timeoutSeconds)
    : binding_(&binding), attachment_(attachment), timeoutSeconds_(timeoutSeconds) {
  if (timeoutSeconds_ <= 0) return;
  if (!binding.CanCancelOperation()) throw EKSQLException(MsgUnsupportedOperation);
  TKInterbase6Watchdog::Shared().Add(*this);
  watched_ = true;
}

TKWatchedCall::~TKWatchedCall() {
  StopWatching();
  // A polite cancel that arrived after the call had returned would stop the
  // attachment's next call.
  if (cancels_ == 1) WithdrawCancel(*binding_, attachment_);
}

void RaiseCancelled(IKInterbasePlainDriver& binding) {
  const ISC_STATUS status[] = {isc_arg_gds, isc_cancelled, isc_arg_end};
  CheckClientStatus(binding, status, lkOther);
  throw EKSQLException(MsgUnknownError); // not reached: the status is an error
}

void WithdrawCancel(IKInterbasePlainDriver& binding, isc_db_handle* attachment) noexcept {
  if (*attachment == 0) return;
  // Disabling drops a cancel that is waiting; enabling lets the next one in.
  ISC_STATUS_ARRAY ignored = {};
  try {
    binding.CancelOperation(ignored, attachment, fb_cancel_disable);
    binding.CancelOperation(ignored, attachment, fb_cancel_enable);
  } catch (...) {
  }
}

void TKWatchedCall::StopWatching() noexcept {
  if (!watched_) return;
  TKInterbase6Watchdog::Shared().Remove(*this);
  watched_ = false;
}

void TKWatchedCall::RaiseIfTimedOut(const EKSQLException& error) {
  const bool wasWatched = watched_;
  StopWatching();
  if (!wasWatched || cancels_ == 0) return;
  EKSQLException timeout = EKSQLException::CreateWithErrorCode(
      error.ErrorCode, Format(MsgQueryTimeoutExpired, timeoutSeconds_, error.Message));
  timeout.StatusCode = error.StatusCode;
  timeout.ServerText = error.ServerText;
  throw timeout;
}

} // namespace kelvo
