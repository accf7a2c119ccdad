// The common interface of the client-library bindings: each names the
// protocol it serves and loads its library on demand.
#pragma once

#include <string>

#include "kelvo/core/KClasses.h"

namespace kelvo {

class TKNativeLibraryLoader;

class IKPlainDriver : public virtual IKUnknown {
public:
  virtual std::string GetProtocol() const = 0;
  virtual std::string GetDescription() const = 0;
  // Loads the binding's library unless it is loaded already.
  virtual void Initialize() = 0;
};

// A binding that calls through the entry points of one loader. The loader is
// shared process-wide state and must outlive the binding.
class TKAbstractPlainDriver : public TKAbstractObject, public virtual IKPlainDriver {
public:
  void Initialize() override;

  TKNativeLibraryLoader& GetLoader() const noexcept { return loader_; }

protected:
  explicit TKAbstractPlainDriver(TKNativeLibraryLoader& loader) noexcept : loader_(loader) {}

private:
  TKNativeLibraryLoader& loader_;
};

} // namespace kelvo
