#include "kelvo/dbc/KDbcLogging.h"

#include <ctime>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "kelvo/dbc/KDbcDriverManager.h"

namespace kelvo {
namespace {

// Keeps a copy of every event it hears and optionally does something more.
class TRecordingListener : public TInterfacedObject, public virtual IKLogListener {
public:
  void ReceiveLogEvent(const TKLoggingEvent& event) override {
    // Stored before OnEvent runs, so a listener that throws still shows that it was called.
    Events.push_back(event);
    if (OnEvent) OnEvent();
  }

  std::vector<TKLoggingEvent> Events;
  std::function<void()> OnEvent;
};

class KDbcLoggingTest : public ::testing::Test {
protected:
  KPtr<TKDriverManager> registry = MakeK<TKDriverManager>();
  KPtr<TRecordingListener> first = MakeK<TRecordingListener>();
  KPtr<TRecordingListener> second = MakeK<TRecordingListener>();
};

TEST_F(KDbcLoggingTest, EveryListenerHearsEveryReportInOrder) {
  registry->AddLogListener(first);
  registry->AddLogListener(second);
  registry->ReportMessage(lkConnect, "firebird-2.0", "CONNECT TO \"db\" AS USER \"SYSDBA\"");
  registry->ReportError(lkExecute, "firebird-2.0", "Table unknown", -204, "select * from t");

  for (const TRecordingListener* listener : {first.get(), second.get()}) {
    ASSERT_EQ(listener->Events.size(), 2u);
    const TKLoggingEvent& message = listener->Events[0];
    EXPECT_EQ(message.LogCategory, lkConnect);
    EXPECT_EQ(message.ProtocolName, "firebird-2.0");
    EXPECT_EQ(message.MessageText, "CONNECT TO \"db\" AS USER \"SYSDBA\"");
    // ReportMessage leaves the number at 0 and the error text blank. With ReportError the last
    // argument, here the statement, lands in ErrorText, while the description goes to MessageText.
    EXPECT_EQ(message.ErrorNumber, 0);
    EXPECT_EQ(message.ErrorText, "");
    const TKLoggingEvent& error = listener->Events[1];
    EXPECT_EQ(error.LogCategory, lkExecute);
    EXPECT_EQ(error.MessageText, "Table unknown");
    EXPECT_EQ(error.ErrorNumber, -204);
    EXPECT_EQ(error.ErrorText, "select * from t");
  }
}

TEST_F(KDbcLoggingTest, AListenerAddedTwiceHearsTwiceUntilRemoved) {
  registry->AddLogListener(first);
  registry->AddLogListener(first);
  registry->ReportMessage(lkTransaction, "p", "TRANSACTION STARTED.");
  EXPECT_EQ(first->Events.size(), 2u);

  // One removal takes away one of the two registrations: the next report raises the count from 2
  // to 3, and after the second removal it stays at 3.
  registry->RemoveLogListener(first);
  registry->ReportMessage(lkTransaction, "p", "TRANSACTION COMMIT");
  EXPECT_EQ(first->Events.size(), 3u);

  registry->RemoveLogListener(first);
  registry->ReportMessage(lkTransaction, "p", "TRANSACTION ROLLBACK");
  EXPECT_EQ(first->Events.size(), 3u);
  EXPECT_EQ(first->Events.back().MessageText, "TRANSACTION COMMIT");
}

TEST_F(KDbcLoggingTest, AFailingListenerDoesNotStopTheOthers) {
  first->OnEvent = [] { throw std::runtime_error("listener failed"); };
  KPtr<TRecordingListener> failingDifferently = MakeK<TRecordingListener>();
  failingDifferently->OnEvent = [] { throw 42; };
  registry->AddLogListener(first);
  registry->AddLogListener(failingDifferently);
  registry->AddLogListener(second);

  EXPECT_NO_THROW(registry->ReportError(lkOther, "p", "failed call", 1, "text"));
  EXPECT_EQ(first->Events.size(), 1u);
  EXPECT_EQ(failingDifferently->Events.size(), 1u);
  ASSERT_EQ(second->Events.size(), 1u);
  EXPECT_EQ(second->Events[0].MessageText, "failed call");
}

TEST_F(KDbcLoggingTest, AListenerMayRemoveListenersWhileBeingCalled) {
  // The first listener drops itself and the second one in the middle of the
  // fan-out; the registry then holds the only references to them.
  std::vector<std::string> heard;
  IKLogListener* firstListener = first.get();
  IKLogListener* secondListener = second.get();
  first->OnEvent = [this, &heard, firstListener, secondListener] {
    heard.emplace_back("first");
    registry->RemoveLogListener(KPtr<IKLogListener>(firstListener));
    registry->RemoveLogListener(KPtr<IKLogListener>(secondListener));
  };
  second->OnEvent = [&heard] { heard.emplace_back("second"); };
  registry->AddLogListener(first);
  registry->AddLogListener(second);
  first.reset();
  second.reset();

  registry->ReportMessage(lkOther, "p", "once");
  registry->ReportMessage(lkOther, "p", "twice");
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
}

TEST(KDbcLoggingEventTest, EventStampsTheLocalDate) {
  // Today's date as days since 1899-12-30, read on either side of the event
  // so that a midnight in between cannot fail the test.
  auto localDay = [] {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The offset moves the time to local before the division cuts it to whole days; 25569 is the
    // day number of 1970-01-01. At 23:30 UTC on that day with an offset of 3600, (84600 + 3600) /
    // 86400 is 1, which gives 25570.
    return (static_cast<int64_t>(now) + local.tm_gmtoff) / 86400 + 25569;
  };
  const int64_t before = localDay();
  const TKLoggingEvent event(lkConnect, "p", "m", 0, "");
  const int64_t after = localDay();
  const auto day = static_cast<int64_t>(event.LoggedAt);
  EXPECT_TRUE(day == before || day == after) << event.LoggedAt;
  EXPECT_GE(event.LoggedAt - static_cast<double>(day), 0.0);
}

} // namespace
} // namespace kelvo
