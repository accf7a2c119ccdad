// Registering the Firebird driver through the header made for programs that
// only register it: it must not bring the client library's header along.
#include "kelvo/dbc/KDbcInterbase6Registration.h"

#include <gtest/gtest.h>

#include <string>

#include "kelvo/dbc/KDbcDriverManager.h"

#ifdef ISC_STATUS_LENGTH
#error "the registration header brought in the client library's header"
#endif

namespace kelvo {
namespace {

TEST(KDbcInterbase6RegistrationTest, TheGuardRegistersTheDriverForItsLifetime) {
  const std::string url = "kdbc:firebird-2.0:///db.fdb";
  ASSERT_FALSE(DriverManager()->GetDriver(url));
  {
    const TKInterbase6Registration firebird;
    KPtr<IKDriver> driver = DriverManager()->GetDriver(url);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->GetMajorVersion(), 1);
  }
  EXPECT_FALSE(DriverManager()->GetDriver(url));
}

} // namespace
} // namespace kelvo
