// Registers the Firebird driver through its registration header and uses the
// framework's headers, without ever seeing the client library's header: any of
// its macros here would fail the build (tools/install-check also lists every
// macro this file sees). Prints what the registry says of a URL no driver
// takes.
#include <iostream>

#include <kelvo/core/KExceptions.h>
#include <kelvo/dbc/KDbcDriverManager.h>
#include <kelvo/dbc/KDbcInterbase6Registration.h>
#include <kelvo/dbc/KDbcIntfs.h>
#include <kelvo/dbc/KDbcLogging.h>
#include <kelvo/platform/Classes.h>

#if defined(ISC_STATUS_LENGTH) || defined(ISC_TRUE) || defined(ISC_FAR) || defined(ISC_EXPORT)
#error "a client library macro (ISC_...) is visible"
#endif
#if defined(isc_dpb_version1) || defined(isc_tpb_version3) || defined(isc_info_end)
#error "a client library macro (isc_...) is visible"
#endif
#if defined(getb) || defined(putb) || defined(FB_API_VER)
#error "a client library macro is visible"
#endif

int main() {
  const kelvo::TKInterbase6Registration firebird;
  try {
    kelvo::DriverManager()->GetConnection("kdbc:no-such-protocol:db");
    std::cout << "connected\n";
    return 1;
  } catch (const kelvo::EKSQLException& error) {
    std::cout << error.Message << '\n';
  }
  return 0;
}
