// The Firebird client bindings: Firebird 1.0, 1.5 and 2.0 and the two
// embedded variants, each over its own process-wide loader.
#pragma once

#include <string>
#include <vector>

#include "kelvo/plain/KPlainInterbaseDriver.h"

namespace kelvo {

// Candidate file names of the Firebird client library on this platform, in
// the order they are tried. Since Firebird 3 the embedded engine is reached
// through the same client library, so the embedded bindings use these too.
std::vector<std::string> Firebird15ClientLibraryNames();
std::vector<std::string> Firebird20ClientLibraryNames();

class IKFirebird10PlainDriver : public virtual IKInterbasePlainDriver {};
class IKFirebird15PlainDriver : public virtual IKInterbasePlainDriver {};
class IKFirebird20PlainDriver : public virtual IKInterbasePlainDriver {};

class TKFirebird10PlainDriver : public TKAbstractInterbasePlainDriver,
                                public virtual IKFirebird10PlainDriver {
public:
  // Binds through the process-wide Firebird 1.0 loader.
  TKFirebird10PlainDriver() noexcept;
  explicit TKFirebird10PlainDriver(TKInterbaseLibraryLoader& loader) noexcept
      : TKAbstractInterbasePlainDriver(loader) {}

  std::string GetProtocol() const override;
  std::string GetDescription() const override;
};

class TKFirebird15PlainDriver : public TKAbstractInterbasePlainDriver,
                                public virtual IKFirebird15PlainDriver {
public:
  // Binds through the process-wide Firebird 1.5 loader.
  TKFirebird15PlainDriver() noexcept;
  explicit TKFirebird15PlainDriver(TKInterbaseLibraryLoader& loader) noexcept
      : TKAbstractInterbasePlainDriver(loader) {}

  std::string GetProtocol() const override;
  std::string GetDescription() const override;
};

class TKFirebird20PlainDriver : public TKAbstractInterbasePlainDriver,
                                public virtual IKFirebird20PlainDriver {
public:
  // Binds through the process-wide Firebird 2.0 loader.
  TKFirebird20PlainDriver() noexcept;
  explicit TKFirebird20PlainDriver(TKInterbaseLibraryLoader& loader) noexcept
      : TKAbstractInterbasePlainDriver(loader) {}

  std::string GetProtocol() const override;
  std::string GetDescription() const override;
};

// The embedded bindings differ from their parents only in protocol,
// description and loader.
class TKFirebirdD15PlainDriver : public TKFirebird15PlainDriver {
public:
  // Binds through the process-wide embedded Firebird 1.5 loader.
  TKFirebirdD15PlainDriver() noexcept;
  explicit TKFirebirdD15PlainDriver(TKInterbaseLibraryLoader& loader) noexcept
      : TKFirebird15PlainDriver(loader) {}

  std::string GetProtocol() const override;
  std::string GetDescription() const override;
};

class TKFirebirdD20PlainDriver : public TKFirebird20PlainDriver {
public:
  // Binds through the process-wide embedded Firebird 2.0 loader.
  TKFirebirdD20PlainDriver() noexcept;
  explicit TKFirebirdD20PlainDriver(TKInterbaseLibraryLoader& loader) noexcept
      : TKFirebird20PlainDriver(loader) {}

  std::string GetProtocol() const override;
  std::string GetDescription() const override;
};

} // namespace kelvo
