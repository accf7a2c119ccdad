// Component ownership as a form uses it: an owner destroys what it owns,
// components hear when another one goes away, and "loaded" runs once a form's
// stored properties are all assigned. Also the few application services that
// components call (exception display, database login dialog, screen cursor).
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {

class TComponent;

enum TOperation { opInsert, opRemove };

// Flags of TComponent::ComponentState.
enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,    // its form is being read; "loaded" has not run yet
  csDesigning = 1u << 1,  // it lives in a designer, not in a running program
  csDestroying = 1u << 2, // its destruction has begun
};
using TComponentState = unsigned;

using TNotifyEvent = std::function<void(TComponent* sender)>;

// A component with an owner belongs to it: it must be created with new (use
// Create) and is destroyed by the owner, last created first. Destroying it
// earlier takes it out of its owner. Notification receives components that are
// being destroyed: compare their address, never call them.
class TComponent {
public:
  explicit TComponent(TComponent* owner = nullptr);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  virtual ~TComponent();

  // Creates a component that owner owns and destroys.
  template <class T, class... Args> static T* Create(TComponent* owner, Args&&... args) {
    return new T(owner, std::forward<Args>(args)...);
  }

  TComponent* Owner() const noexcept { return owner_; }
  int ComponentCount() const noexcept { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }

  const std::string& Name() const noexcept { return name_; }
  void SetName(std::string value) { name_ = std::move(value); }

  TComponentState ComponentState() const noexcept { return state_; }
  // The designer's switch: this component and those it owns are in a designer.
  void SetDesigning(bool value);

  // Takes component over from its present owner, if any.
  void InsertComponent(TComponent* component);
  // Gives component up: it then has no owner and must be destroyed by the caller.
  void RemoveComponent(TComponent* component);

  // component hears (opRemove) when this one is destroyed, and the other way round;
  // for components that refer to each other without sharing an owner.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // The form reader's bracket: components created between the two are loading;
  // EndLoading runs Loaded on this component and then on those it owns, in
  // creation order, depth first. An exception from a Loaded propagates.
  void BeginLoading();
  void EndLoading();

protected:
  // Runs once the stored properties of the form are assigned.
  virtual void Loaded();
  // Told about components inserted into or removed from the owner, and about
  // the destruction of components that asked for a free notification. The
  // base passes it on to every owned component.
  virtual void Notification(TComponent* component, TOperation operation);

private:
  void SetLoadingState();
  void RunLoaded();
  void DestroyComponents();

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_; // owned
  std::vector<TComponent*> freeNotifies_;
  std::string name_;
  TComponentState state_ = 0;
};

// The application's display of exceptions that nobody else can take (a click
// handler, a designer). The window installs a message box; without a handler
// the text goes to stderr.
using TExceptionHandler = std::function<void(const std::exception& error)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
void HandleApplicationException(const std::exception& error);

// The database login dialog a program may register: edits user and password for
// the database; false when the user cancelled.
using TLoginDialogProc = std::function<bool(const std::string& databaseName, std::string& userName,
                                            std::string& password)>;
void SetLoginDialogProc(TLoginDialogProc proc);
TLoginDialogProc LoginDialogProc();

// The screen-cursor service database components use while they wait for a
// server. A program without a screen registers none.
enum TDBScreenCursor { dcrDefault, dcrHourGlass, dcrSQLWait, dcrOther };

class TDBScreen {
public:
  virtual TDBScreenCursor Cursor() const = 0;
  virtual void SetCursor(TDBScreenCursor value) = 0;

protected:
  ~TDBScreen() = default;
};

void SetDBScreen(TDBScreen* screen);
TDBScreen* DBScreen() noexcept;

} // namespace kelvo
