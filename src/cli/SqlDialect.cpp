#include "kelvo/cli/SqlDialect.h"

#include "kelvo/cli/SqlFirebirdDialect.h"
#include "kelvo/cli/SqlPostgreSqlDialect.h"

namespace kelvo {

const TSqlDialect& DialectForProtocol(const std::string& protocol) {
  static const TSqlFirebirdDialect firebird;
  static const TSqlPostgreSqlDialect postgresql;
  // Every other protocol this library has a driver for is Firebird's.
  if (protocol == "postgresql") return postgresql;
  return firebird;
}

const TSqlDialect& DialectForDatabase(const std::string& database) {
  if (database.starts_with("kdbc:")) {
    const size_t end = database.find(':', 5);
    return DialectForProtocol(end == std::string::npos ? std::string()
                                                       : database.substr(5, end - 5));
  }
  if (database.starts_with("postgresql://") || database.starts_with("postgres://"))
    return DialectForProtocol("postgresql");
  return DialectForProtocol({});
}

} // namespace kelvo
