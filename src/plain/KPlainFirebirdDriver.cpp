#include "kelvo/plain/KPlainFirebirdDriver.h"

namespace kelvo {

std::vector<std::string> Firebird15ClientLibraryNames() {
  // The 1.5 client first, then whichever client is installed.
  return {"libfbclient.so.1", "libfbclient.so.2", "libfbclient.so"};
}

std::vector<std::string> Firebird20ClientLibraryNames() {
  // Every client from 2.0 on carries the soname libfbclient.so.2; the bare
  // name exists only where the development files are installed.
  return {"libfbclient.so.2", "libfbclient.so"};
}

namespace {

// Created at start-up, loaded on first use, unloaded when destroyed at exit.
TKInterbaseLibraryLoader firebird10Loader(InterbaseClientLibraryNames(), avInterbase6);
TKInterbaseLibraryLoader firebird15Loader(Firebird15ClientLibraryNames(), avInterbase6);
TKInterbaseLibraryLoader firebird20Loader(Firebird20ClientLibraryNames(), avInterbase6);
// Same names as firebird15Loader, but a separate object, so the embedded binding keeps its own
// load state.
TKInterbaseLibraryLoader firebirdD15Loader(Firebird15ClientLibraryNames(), avInterbase6);
TKInterbaseLibraryLoader firebirdD20Loader(Firebird20ClientLibraryNames(), avInterbase6);

} // namespace

TKFirebird10PlainDriver::TKFirebird10PlainDriver() noexcept
    : TKAbstractInterbasePlainDriver(firebird10Loader) {}

std::string TKFirebird10PlainDriver::GetProtocol() const {
  return "firebird-1.0";
}

std::string TKFirebird10PlainDriver::GetDescription() const {
  return "Native Plain Driver for Firebird";
}

TKFirebird15PlainDriver::TKFirebird15PlainDriver() noexcept
    : TKAbstractInterbasePlainDriver(firebird15Loader) {}

std::string TKFirebird15PlainDriver::GetProtocol() const {
  return "firebird-1.5";
}

std::string TKFirebird15PlainDriver::GetDescription() const {
  return "Native Plain Driver for Firebird 1.5";
}

TKFirebird20PlainDriver::TKFirebird20PlainDriver() noexcept
    : TKAbstractInterbasePlainDriver(firebird20Loader) {}

std::string TKFirebird20PlainDriver::GetProtocol() const {
  return "firebird-2.0";
}

std::string TKFirebird20PlainDriver::GetDescription() const {
  return "Native Plain Driver for Firebird 2.0";
}

// Goes through the parent's loader-taking constructor; the parent's default one would bind
// firebird15Loader instead.
TKFirebirdD15PlainDriver::TKFirebirdD15PlainDriver() noexcept
    : TKFirebird15PlainDriver(firebirdD15Loader) {}

std::string TKFirebirdD15PlainDriver::GetProtocol() const {
  return "firebirdd-1.5";
}

std::string TKFirebirdD15PlainDriver::GetDescription() const {
  return "Native Plain Driver for Firebird Embedded 1.5";
}

TKFirebirdD20PlainDriver::TKFirebirdD20PlainDriver() noexcept
    : TKFirebird20PlainDriver(firebirdD20Loader) {}

// The doubled d keeps this protocol distinct from the inherited "firebird-2.0".
std::string TKFirebirdD20PlainDriver::GetProtocol() const {
  return "firebirdd-2.0";
}

std::string TKFirebirdD20PlainDriver::GetDescription() const {
  return "Native Plain Driver for Firebird Embedded 2.0";
}

} // namespace kelvo
