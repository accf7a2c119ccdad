#include "kelvo/platform/Components.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace kelvo {

namespace {

void EraseFirst(std::vector<TComponent*>& list, TComponent* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

} // namespace

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  state_ |= csDestroying;
  // The notified components may raise (a dataset whose connection goes
  // closes itself); that cannot leave a destructor, and every one is told
  // and let go all the same: each list loses its entry before the call.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    EraseFirst(other->freeNotifies_, this);
    try {
      other->Notification(this, opRemove);
    } catch (...) {
    }
  }
  while (!components_.empty()) {
    TComponent* component = components_.back();
    try {
      RemoveComponent(component);
    } catch (...) {
    }
    delete component;
  }
  if (owner_) try {
      owner_->RemoveComponent(this);
    } catch (...) {
    }
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* component = components_.back();
    // Detached before the delete, so that its destructor finds no owner and does not call back
    // into this list.
    RemoveComponent(component);
    delete component;
  }
}

void TComponent::InsertComponent(TComponent* component) {
  // Inserting a component its owner already holds does nothing, so components_ has no duplicates.
  if (!component || component->owner_ == this) return;
  if (component->owner_) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
  // A component that joins late takes over the loading and designing flags, or EndLoading would
  // skip its Loaded.
  if (state_ & csLoading) component->SetLoadingState();
  if (state_ & csDesigning) component->SetDesigning(true);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (!component || component->owner_ != this) return;
  EraseFirst(components_, component);
  component->owner_ = nullptr;
  Notification(component, opRemove);
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  auto add = [](std::vector<TComponent*>& list, TComponent* item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
  };
  add(freeNotifies_, component);
  add(component->freeNotifies_, this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  EraseFirst(freeNotifies_, component);
  EraseFirst(component->freeNotifies_, this);
}

void TComponent::SetDesigning(bool value) {
  if (value)
    state_ |= csDesigning;
  else
    state_ &= ~TComponentState{csDesigning};
  for (TComponent* component : components_)
    component->SetDesigning(value);
}

void TComponent::SetLoadingState() {
  state_ |= csLoading;
  for (TComponent* component : components_)
    component->SetLoadingState();
}

void TComponent::BeginLoading() {
  SetLoadingState();
}

void TComponent::EndLoading() {
  RunLoaded();
}

void TComponent::RunLoaded() {
  // The flag makes Loaded run once per loading; owned components are visited even when this one is
  // not loading.
  if (state_ & csLoading) Loaded();
  // By index: a Loaded may create or destroy components.
  for (size_t i = 0; i < components_.size(); ++i)
    components_[i]->RunLoaded();
}

void TComponent::Loaded() {
  state_ &= ~TComponentState{csLoading};
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // Drops the link to the component that goes, so that the destructor here will not call it later.
  if (operation == opRemove) EraseFirst(freeNotifies_, component);
  // From the last to the first, as a notified component may take itself out.
  for (size_t i = components_.size(); i-- > 0;) {
    if (i < components_.size()) components_[i]->Notification(component, operation);
  }
}

// Application services: process-wide, installed by the program at start-up
// and read by components on any thread. Each is copied out under the lock and
// called outside it, so a handler may itself install another.

namespace {

struct TApplicationServices {
  std::mutex Mutex;
  TExceptionHandler ExceptionHandler;
  TLoginDialogProc LoginDialog;
  std::atomic<TDBScreen*> Screen{nullptr};
};

TApplicationServices& Services() {
  // Created on first use, which C++ makes thread-safe, so callers need no start-up order.
  static TApplicationServices services;
  return services;
}

} // namespace

void SetApplicationExceptionHandler(TExceptionHandler handler) {
  TApplicationServices& services = Services();
  const std::lock_guard<std::mutex> lock(services.Mutex);
  std::swap(services.ExceptionHandler, handler); // the old one goes after the lock
}

void HandleApplicationException(const std::exception& error) {
  TExceptionHandler handler;
  {
    TApplicationServices& services = Services();
    const std::lock_guard<std::mutex> lock(services.Mutex);
    handler = services.ExceptionHandler;
  }
  if (handler)
    handler(error);
  else
    std::fprintf(stderr, "%s\n", error.what());
}

void SetLoginDialogProc(TLoginDialogProc proc) {
  TApplicationServices& services = Services();
  const std::lock_guard<std::mutex> lock(services.Mutex);
  std::swap(services.LoginDialog, proc);
}

TLoginDialogProc LoginDialogProc() {
  TApplicationServices& services = Services();
  const std::lock_guard<std::mutex> lock(services.Mutex);
  return services.LoginDialog;
}

void SetDBScreen(TDBScreen* screen) {
  Services().Screen.store(screen);
}

TDBScreen* DBScreen() noexcept {
  return Services().Screen.load();
}

} // namespace kelvo
