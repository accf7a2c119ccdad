#include "kelvo/dbc/KDbcInterbase6Registration.h"

#include <mutex>

#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcInterbase6.h"

namespace kelvo {

namespace {

KPtr<TKInterbase6Driver>& RegisteredDriver() {
  static KPtr<TKInterbase6Driver> driver;
  return driver;
}

// Several threads may register at once (each first connection, say).
std::mutex& RegistrationMutex() {
  static std::mutex mutex;
  return mutex;
}

} // namespace

void RegisterInterbase6Driver() {
  const std::lock_guard<std::mutex> lock(RegistrationMutex());
  KPtr<TKInterbase6Driver>& driver = RegisteredDriver();
  if (driver) return;
  driver = MakeK<TKInterbase6Driver>();
  DriverManager()->RegisterDriver(driver);
}

void DeregisterInterbase6Driver() {
  const std::lock_guard<std::mutex> lock(RegistrationMutex());
  KPtr<TKInterbase6Driver>& driver = RegisteredDriver();
  if (!driver) return;
  DriverManager()->DeregisterDriver(driver);
  driver.reset();
}

} // namespace kelvo
