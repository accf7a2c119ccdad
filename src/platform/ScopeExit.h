// Cleanups that run when a scope is left, in place of hand-written "clean
// up, then rethrow" blocks: TKScopeExit however the scope is left,
// TKScopeFailure only when an exception leaves it.
//
// A cleanup runs once. While an exception is on its way out of the scope, an
// exception of the cleanup is dropped: the error that left the scope is the
// one reported, and no destructor lets a second one out. A cleanup that can
// fail when the scope did not is run with Run() at the scope's end, so that
// its error is raised; left to the destructor on a normal exit, such an
// error would end the program.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace kelvo {

template <class F> class TKScopeCleanup {
public:
  TKScopeCleanup(const TKScopeCleanup&) = delete;
  TKScopeCleanup& operator=(const TKScopeCleanup&) = delete;

protected:
  explicit TKScopeCleanup(F cleanup) noexcept(std::is_nothrow_move_constructible_v<F>)
      : cleanup_(std::move(cleanup)) {}
  ~TKScopeCleanup() = default;

  bool Unwinding() const noexcept { return std::uncaught_exceptions() > exceptions_; }
  void RunQuietly() noexcept {
    try {
      cleanup_();
    } catch (...) {
      // The error already on its way is the one that counts.
    }
  }

  F cleanup_;
  bool armed_ = true;

private:
  int exceptions_ = std::uncaught_exceptions();
};

template <class F> class TKScopeExit : private TKScopeCleanup<F> {
public:
  explicit TKScopeExit(F cleanup) noexcept(std::is_nothrow_move_constructible_v<F>)
      : TKScopeCleanup<F>(std::move(cleanup)) {}
  ~TKScopeExit() noexcept {
    if (!this->armed_) return;
    if (this->Unwinding())
      this->RunQuietly();
    else
      this->cleanup_();
  }

  // Runs the cleanup now, letting its exception out; the scope's end then
  // runs nothing.
  void Run() {
    this->armed_ = false;
    this->cleanup_();
  }
};

template <class F> class TKScopeFailure : private TKScopeCleanup<F> {
public:
  explicit TKScopeFailure(F cleanup) noexcept(std::is_nothrow_move_constructible_v<F>)
      : TKScopeCleanup<F>(std::move(cleanup)) {}
  ~TKScopeFailure() noexcept {
    if (this->armed_ && this->Unwinding()) this->RunQuietly();
  }

  // The scope got past the point where failing needs the cleanup.
  void Dismiss() noexcept { this->armed_ = false; }
};

} // namespace kelvo
