// What a program needs to make the Interbase/Firebird driver available to
// DriverManager(): nothing here brings in the client library's header, so a
// program that only registers the driver sees none of its types or macros.
#pragma once

namespace kelvo {

// Creates the one Interbase/Firebird driver and registers it with
// DriverManager(); a second call does nothing. Call once at start-up, before
// the first connection is asked for.
void RegisterInterbase6Driver();
// Deregisters the driver and drops the module's reference; connections still
// open keep it alive. Call at shut-down, after the components are gone.
void DeregisterInterbase6Driver();

// Registers the driver for as long as it lives; one in a program's main:
//   const kelvo::TKInterbase6Registration firebird;
class TKInterbase6Registration {
public:
  TKInterbase6Registration() { RegisterInterbase6Driver(); }
  TKInterbase6Registration(const TKInterbase6Registration&) = delete;
  TKInterbase6Registration& operator=(const TKInterbase6Registration&) = delete;
  ~TKInterbase6Registration() { DeregisterInterbase6Driver(); }
};

} // namespace kelvo
