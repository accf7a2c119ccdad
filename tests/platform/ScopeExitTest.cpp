// The scope-exit helpers: when each runs its cleanup, and which error leaves
// the scope when the cleanup fails too.
#include "kelvo/platform/ScopeExit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kelvo {
namespace {

std::string ErrorOf(void (*run)(std::string&), std::string& trace) {
  try {
    run(trace);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "none";
}

TEST(ScopeExitTest, EachCleanupRunsOnceOnTheExitsItIsFor) {
  struct TCase {
    const char* Name;
    void (*Run)(std::string& trace);
    const char* Trace;
    const char* Error;
  };
  const TCase cases[] = {
      {"exit, left normally",
       [](std::string& trace) {
         TKScopeExit cleanup([&] { trace += "c"; });
         trace += "b";
       },
       "bc", "none"},
      {"exit, left by an error",
       [](std::string& trace) {
         TKScopeExit cleanup([&] { trace += "c"; });
         throw std::runtime_error("body");
       },
       "c", "body"},
      {"exit run early",
       [](std::string& trace) {
         TKScopeExit cleanup([&] { trace += "c"; });
         cleanup.Run();
         trace += "b";
       },
       "cb", "none"},
      {"exit dismissed",
       [](std::string& trace) {
         TKScopeExit cleanup([&] { trace += "c"; });
         trace += "b";
         cleanup.Dismiss();
       },
       "b", "none"},
      {"failure, left normally",
       [](std::string& trace) {
         TKScopeFailure cleanup([&] { trace += "c"; });
         trace += "b";
       },
       "b", "none"},
      {"failure, left by an error",
       [](std::string& trace) {
         TKScopeFailure cleanup([&] { trace += "c"; });
         trace += "b";
         throw std::runtime_error("body");
       },
       "bc", "body"},
      {"failure dismissed",
       [](std::string& trace) {
         TKScopeFailure cleanup([&] { trace += "c"; });
         cleanup.Dismiss();
         throw std::runtime_error("body");
       },
       "", "body"},
      // While an error is on its way, the cleanup's own is dropped.
      {"exit failing after an error",
       [](std::string& trace) {
         TKScopeExit cleanup([&] {
           trace += "c";
           throw std::runtime_error("cleanup");
         });
         throw std::runtime_error("body");
       },
       "c", "body"},
      {"failure failing after an error",
       [](std::string&) {
         TKScopeFailure cleanup([] { throw std::runtime_error("cleanup"); });
         throw std::runtime_error("body");
       },
       "", "body"},
      // Where nothing else failed, Run() raises the cleanup's error.
      {"exit run, failing",
       [](std::string& trace) {
         TKScopeExit cleanup([&] {
           trace += "c";
           throw std::runtime_error("cleanup");
         });
         trace += "b";
         cleanup.Run();
       },
       "bc", "cleanup"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string trace;
    EXPECT_EQ(ErrorOf(c.Run, trace), c.Error);
    EXPECT_EQ(trace, c.Trace);
  }
}

// A scope entered while an error unwinds another (a cleanup's own work)
// counts only what leaves it: its failure cleanup stays idle on a normal exit.
TEST(ScopeExitTest, AScopeInsideACleanupSeesOnlyItsOwnFailures) {
  std::string trace;
  try {
    TKScopeExit outer([&] {
      TKScopeFailure inner([&] { trace += "inner"; });
      trace += "outer";
    });
    throw std::runtime_error("body");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(trace, "outer");
}

} // namespace
} // namespace kelvo
