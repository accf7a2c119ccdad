// Cleanups that run when a scope is left, in place of hand-written "clean
// up, then rethrow" blocks: TKScopeExit at the scope's end (unless dismissed
// on the way), TKScopeFailure only when an exception leaves the scope.
//
// A cleanup runs once. While an exception is on its way out of the scope, an
// exception of the cleanup is dropped: the error that left the scope is the
// one reported, and no destructor lets a second one out. A cleanup that can
// fail when the scope did not is run with Run() at the scope's end, so that
// its error is raised; left to the destructor on a normal exit, such an
// error ends the program, as any exception leaving a destructor does.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace kelvo {

template <class F> class TKScopeExit {
public:
  explicit TKScopeExit(F cleanup) noexcept(std::is_nothrow_move_constructible_v<F>)
      : cleanup_(std::move(cleanup)) {}
  TKScopeExit(const TKScopeExit&) = delete;
  TKScopeExit& operator=(const TKScopeExit&) = delete;
  ~TKScopeExit() noexcept {
    if (!armed_) return;
    try {
      cleanup_();
    } catch (...) {
      // The error already on its way is the one that counts; without one,
      // the cleanup broke its promise.
      if (std::uncaught_exceptions() == 0) std::terminate();
    }
  }

  // Runs the cleanup now, letting its exception out; the scope's end then
  // runs nothing.
  void Run() {
    armed_ = false;
    cleanup_();
  }
  // The scope got where it needs the cleanup no more (a failure cleanup of
  // a path too hot to ask whether an exception is on its way).
  void Dismiss() noexcept { armed_ = false; }

private:
  F cleanup_;
  bool armed_ = true;
};

template <class F> class TKScopeFailure {
public:
  explicit TKScopeFailure(F cleanup) noexcept(std::is_nothrow_move_constructible_v<F>)
      : cleanup_(std::move(cleanup)) {}
  TKScopeFailure(const TKScopeFailure&) = delete;
  TKScopeFailure& operator=(const TKScopeFailure&) = delete;
  ~TKScopeFailure() noexcept {
    if (!armed_ || std::uncaught_exceptions() <= exceptions_) return;
    try {
      cleanup_();
    } catch (...) {
      // The error already on its way is the one that counts.
    }
  }

  void Dismiss() noexcept { armed_ = false; }

private:
  F cleanup_;
  bool armed_ = true;
  int exceptions_ = std::uncaught_exceptions();
};

} // namespace kelvo
