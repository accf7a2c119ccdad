#include "kelvo/platform/Components.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Writes what happens to it into a shared log.
class TRecorder : public TComponent {
public:
  TRecorder(TComponent* owner, std::string name, std::vector<std::string>* log)
      : TComponent(owner), log_(log) {
    SetName(std::move(name));
  }
  // Runs before the base destructor, so this entry comes ahead of those for owned components and
  // of the notices others receive.
  ~TRecorder() override { log_->push_back("destroy " + Name()); }

  // Name of the removed component, kept while it is alive.
  void Watch(TComponent* other, std::string otherName) {
    watched_.emplace_back(other, std::move(otherName));
  }

protected:
  void Loaded() override {
    TComponent::Loaded();
    log_->push_back("loaded " + Name());
  }
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    // Compares addresses only, since the component may already be partly destroyed and its name
    // must come from the stored copy.
    for (const auto& [other, otherName] : watched_) {
      if (other == component) log_->push_back(Name() + " heard " + otherName + " go");
    }
  }

private:
  // Not owned; it has to outlive the component.
  std::vector<std::string>* log_;
  std::vector<std::pair<TComponent*, std::string>> watched_;
};

// The form owns a and b, while c belongs to a and is not counted in the form. The form destroys b
// first, then a, whose base part destroys c after a has logged itself.
TEST(ComponentsTest, OwnerDestroysWhatItOwnsLastCreatedFirst) {
  std::vector<std::string> log;
  {
    TComponent form;
    auto* a = TComponent::Create<TRecorder>(&form, "a", &log);
    TComponent::Create<TRecorder>(&form, "b", &log);
    auto* c = TComponent::Create<TRecorder>(a, "c", &log);
    ASSERT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(form.Components(0), a);
    EXPECT_EQ(c->Owner(), a);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"destroy b", "destroy a", "destroy c"}));
}

TEST(ComponentsTest, DestroyingAnOwnedComponentEarlyTakesItOutOfItsOwner) {
  std::vector<std::string> log;
  TComponent form;
  auto* a = TComponent::Create<TRecorder>(&form, "a", &log);
  auto* b = TComponent::Create<TRecorder>(&form, "b", &log);
  b->Watch(a, "a");
  // The form must drop a here, or it would delete it again at the end of the test. Sharing an
  // owner is enough for b to be told.
  delete a;
  ASSERT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(form.Components(0), b);
  EXPECT_EQ(log, (std::vector<std::string>{"destroy a", "b heard a go"}));
}

// Ownership moves without destroying a: the first owner lets go of it, and the single log entry
// appears only when the second owner is reset.
TEST(ComponentsTest, InsertComponentMovesOwnership) {
  std::vector<std::string> log;
  TComponent first;
  auto second = std::make_unique<TComponent>();
  auto* a = TComponent::Create<TRecorder>(&first, "a", &log);
  second->InsertComponent(a);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(a->Owner(), second.get());
  second.reset();
  EXPECT_EQ(log, std::vector<std::string>{"destroy a"});
}

TEST(ComponentsTest, FreeNotificationReachesComponentsOfOtherOwnersBothWays) {
  std::vector<std::string> log;
  TComponent formA;
  TComponent formB;
  auto* a = TComponent::Create<TRecorder>(&formA, "a", &log);
  auto* b = TComponent::Create<TRecorder>(&formB, "b", &log);
  auto* unrelated = TComponent::Create<TRecorder>(&formB, "u", &log);
  a->Watch(b, "b");
  b->Watch(a, "a");
  unrelated->Watch(a, "a");
  a->FreeNotification(b);
  delete a;
  // b asked; u shares no owner with a and did not ask.
  EXPECT_EQ(log, (std::vector<std::string>{"destroy a", "b heard a go"}));

  // A partner that went first is forgotten: nothing is told to it later.
  log.clear();
  auto* c = TComponent::Create<TRecorder>(&formA, "c", &log);
  // The link works both ways: b goes first, and c hears of it although c made the request.
  // Deleting c afterwards must not reach the dead b, whose watch on c would otherwise add a line.
  c->FreeNotification(b);
  c->Watch(b, "b");
  b->Watch(c, "c");
  delete b;
  delete c;
  EXPECT_EQ(log, (std::vector<std::string>{"destroy b", "c heard b go", "destroy c"}));
}

// A component whose removal notification raises (as a dataset whose
// connection goes may, closing itself) does not stop one that is destroyed:
// every partner and owned component is still told and let go.
TEST(ComponentsTest, ANotificationThatRaisesDoesNotLeaveTheDestructor) {
  class TFailing : public TRecorder {
  public:
    using TRecorder::TRecorder;

  protected:
    void Notification(TComponent* component, TOperation operation) override {
      TRecorder::Notification(component, operation);
      if (operation == opRemove) throw std::runtime_error("cannot let go");
    }
  };
  std::vector<std::string> log;
  TComponent form;
  auto* first = TComponent::Create<TFailing>(&form, "first", &log);
  auto* second = TComponent::Create<TRecorder>(&form, "second", &log);
  auto owner = std::make_unique<TRecorder>(nullptr, "owner", &log);
  auto* owned = TComponent::Create<TFailing>(owner.get(), "owned", &log);
  auto* sibling = TComponent::Create<TRecorder>(owner.get(), "sibling", &log);
  for (TRecorder* partner : {static_cast<TRecorder*>(first), second}) {
    partner->Watch(owner.get(), "owner");
    owner->FreeNotification(partner);
  }
  owned->Watch(sibling, "sibling");
  owner.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"destroy owner", "second heard owner go",
                                           "first heard owner go", "owned heard sibling go",
                                           "destroy sibling", "destroy owned"}));
}

TEST(ComponentsTest, LoadedRunsOnceForEveryComponentCreatedWhileLoading) {
  std::vector<std::string> log;
  TRecorder form(nullptr, "form", &log);
  // Components created under a loading owner start out loading as well, even b, whose direct owner
  // is a and not the form.
  form.BeginLoading();
  auto* a = TComponent::Create<TRecorder>(&form, "a", &log);
  auto* b = TComponent::Create<TRecorder>(a, "b", &log);
  TComponent::Create<TRecorder>(&form, "c", &log);
  EXPECT_TRUE(b->ComponentState() & csLoading);
  form.EndLoading();
  EXPECT_EQ(log, (std::vector<std::string>{"loaded form", "loaded a", "loaded b", "loaded c"}));
  EXPECT_FALSE(b->ComponentState() & csLoading);

  // A second EndLoading finds nothing loading; a later component is not loading.
  log.clear();
  form.EndLoading();
  EXPECT_TRUE(log.empty());
  auto* late = TComponent::Create<TRecorder>(&form, "late", &log);
  EXPECT_FALSE(late->ComponentState() & csLoading);
}

TEST(ComponentsTest, ServicesAreEmptyUntilRegistered) {
  EXPECT_EQ(DBScreen(), nullptr);
  EXPECT_FALSE(LoginDialogProc());
  std::string seen;
  SetApplicationExceptionHandler([&](const std::exception& e) { seen = e.what(); });
  HandleApplicationException(std::runtime_error("boom"));
  // The handler refers to a local string, so it has to be removed before the test returns.
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(seen, "boom");
}

} // namespace
} // namespace kelvo
