// Reference-counted interfaces: the base every framework interface derives
// from, the counted object base, and the one smart pointer that holds them.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace kelvo {

// Root of every interface. Interfaces derive from it virtually, so an object
// implementing several interfaces has a single count.
class IKUnknown {
public:
  virtual void AddRef() noexcept = 0;
  virtual void Release() noexcept = 0;

protected:
  virtual ~IKUnknown() = default;
};

// An object that deletes itself when its last reference goes. The count is 1
// while the constructor runs, so a constructor may hand out references to
// itself without being destroyed; MakeK drops that construction reference.
class TInterfacedObject : public virtual IKUnknown {
public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;

  void AddRef() noexcept override { refCount_.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept override {
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int RefCount() const noexcept { return refCount_.load(std::memory_order_relaxed); }

protected:
  ~TInterfacedObject() override = default;

private:
  template <class T, class... Args> friend class KMakeAccess;
  void DropConstructionRef() noexcept { refCount_.fetch_sub(1, std::memory_order_acq_rel); }

  std::atomic<int> refCount_{1};
};

// An object that lives inside another (its controller) and shares its
// lifetime: references to it count as references to the controller.
class TContainedObject : public virtual IKUnknown {
public:
  explicit TContainedObject(IKUnknown* controller) noexcept : controller_(controller) {}
  TContainedObject(const TContainedObject&) = delete;
  TContainedObject& operator=(const TContainedObject&) = delete;
  ~TContainedObject() override = default;

  void AddRef() noexcept override { controller_->AddRef(); }
  void Release() noexcept override { controller_->Release(); }
  IKUnknown* Controller() const noexcept { return controller_; }

private:
  IKUnknown* controller_;
};

// Intrusive smart pointer for any interface or counted class.
template <class T> class KPtr {
public:
  using element_type = T;

  KPtr() noexcept = default;
  KPtr(std::nullptr_t) noexcept {}
  explicit KPtr(T* p) noexcept : p_(p) {
    if (p_) Unknown(p_)->AddRef();
  }
  KPtr(const KPtr& other) noexcept : KPtr(other.p_) {}
  KPtr(KPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  KPtr(const KPtr<U>& other) noexcept : KPtr(static_cast<T*>(other.get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  KPtr(KPtr<U>&& other) noexcept : p_(other.detach()) {}
  ~KPtr() { reset(); }

  KPtr& operator=(KPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) Unknown(p)->Release();
  }
  // Hands the reference over to the caller without releasing it.
  T* detach() noexcept { return std::exchange(p_, nullptr); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Adopts a pointer whose reference the caller already owns.
  static KPtr Adopt(T* p) noexcept {
    KPtr r;
    r.p_ = p;
    return r;
  }

private:
  static IKUnknown* Unknown(T* p) noexcept { return static_cast<IKUnknown*>(p); }
  T* p_ = nullptr;
};

// Identity of an object, whichever of its interfaces is at hand: the address
// of the most derived object.
inline const void* Identity(const IKUnknown* p) noexcept {
  return dynamic_cast<const void*>(p);
}

template <class T, class U> bool operator==(const KPtr<T>& a, const KPtr<U>& b) noexcept {
  return Identity(a.get()) == Identity(b.get());
}
template <class T> bool operator==(const KPtr<T>& a, std::nullptr_t) noexcept {
  return !a;
}

template <class T, class... Args> class KMakeAccess {
public:
  static KPtr<T> Make(Args&&... args) {
    T* p = new T(std::forward<Args>(args)...);
    KPtr<T> r(p);
    static_cast<TInterfacedObject*>(p)->DropConstructionRef();
    return r;
  }
};

// The one way to create a counted object.
template <class T, class... Args> KPtr<T> MakeK(Args&&... args) {
  static_assert(std::is_base_of_v<TInterfacedObject, T>, "MakeK creates counted objects");
  return KMakeAccess<T, Args...>::Make(std::forward<Args>(args)...);
}

// Asks an object for another of its interfaces; empty when it has none.
template <class T, class U> KPtr<T> QueryInterface(const KPtr<U>& p) noexcept {
  return KPtr<T>(dynamic_cast<T*>(p.get()));
}
template <class T> KPtr<T> QueryInterface(IKUnknown* p) noexcept {
  return KPtr<T>(dynamic_cast<T*>(p));
}
template <class T> bool Supports(const IKUnknown* p) noexcept {
  return dynamic_cast<const T*>(p) != nullptr;
}

} // namespace kelvo
