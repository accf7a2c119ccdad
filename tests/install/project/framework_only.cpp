// The driver framework without any driver: a driver of the program's own on
// the framework's base classes. It links Kelvo::dbc alone. Prints what the
// registry says before and after the driver is registered.
#include <iostream>
#include <string>
#include <vector>

#include <kelvo/core/KExceptions.h>
#include <kelvo/dbc/KDbcConnection.h>
#include <kelvo/dbc/KDbcDriverManager.h>

namespace {

class TEchoDriver : public kelvo::TKAbstractDriver {
public:
  std::vector<std::string> ListProtocols() const override { return {"echo"}; }
};

void Ask(const std::string& url) {
  try {
    kelvo::DriverManager()->GetConnection(url);
    std::cout << "a driver took " << url << '\n';
  } catch (const kelvo::EKSQLException& error) {
    std::cout << error.Message << '\n';
  }
}

} // namespace

int main() {
  Ask("kdbc:firebird-2.0:db");
  const kelvo::KPtr<kelvo::IKDriver> echo = kelvo::MakeK<TEchoDriver>();
  kelvo::DriverManager()->RegisterDriver(echo);
  Ask("kdbc:firebird-2.0:db");
  std::cout << "echo accepts kdbc:echo:db: " << std::boolalpha << echo->AcceptsURL("kdbc:echo:db")
            << '\n';
  kelvo::DriverManager()->DeregisterDriver(echo);
  return 0;
}
