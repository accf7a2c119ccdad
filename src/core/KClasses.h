// The common base of the library's counted objects and the object interface
// that collections and value boxes rely on.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "kelvo/platform/Interfaces.h"

namespace kelvo {

class IKObject : public virtual IKUnknown {
public:
  // True when value is this very object (subclasses may compare contents).
  virtual bool Equals(const IKUnknown* value) const = 0;
  virtual intptr_t GetHashCode() const = 0;
  virtual KPtr<IKUnknown> Clone() const = 0;
  virtual std::string ToString() const = 0;

  // The object implements interface T.
  template <class T> bool InstanceOf() const {
    if constexpr (std::is_base_of_v<T, IKObject>) {
      return true;
    } else {
      return dynamic_cast<const T*>(this) != nullptr;
    }
  }
};

// Marks an object that a collection clone copies instead of sharing.
class IKClonnable : public virtual IKObject {};

// The counted base of the library's objects: identity equality, the address
// as hash code, no cloning.
class TKAbstractObject : public TInterfacedObject, public virtual IKObject {
public:
  bool Equals(const IKUnknown* value) const override;
  intptr_t GetHashCode() const override;
  KPtr<IKUnknown> Clone() const override;
  std::string ToString() const override;

protected:
  // The class name without namespace, for texts.
  std::string ClassName() const;
};

} // namespace kelvo
