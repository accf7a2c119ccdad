#include "kelvo/cli/SqlDialect.h"

#include "kelvo/cli/SqlFirebirdDialect.h"

namespace kelvo {

const TSqlDialect& DialectForProtocol(const std::string&) {
  // Every protocol this library has a driver for is Firebird's.
  static const TSqlFirebirdDialect firebird;
  return firebird;
}

} // namespace kelvo
