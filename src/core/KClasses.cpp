#include "kelvo/core/KClasses.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

// Identities are compared, not the pointers, since one object can have different addresses through
// its different bases.
bool TKAbstractObject::Equals(const IKUnknown* value) const {
  return value != nullptr && Identity(value) == Identity(this);
}

intptr_t TKAbstractObject::GetHashCode() const {
  return reinterpret_cast<intptr_t>(Identity(this));
}

KPtr<IKUnknown> TKAbstractObject::Clone() const {
  throw Exception(MsgCloningNotSupported);
}

std::string TKAbstractObject::ToString() const {
  return Format("%s <%p>", ClassName(), Identity(this));
}

std::string TKAbstractObject::ClassName() const {
  // On a polymorphic object typeid gives the runtime class, so subclasses report their own name.
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  // If demangling fails, the mangled name is used.
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

} // namespace kelvo
