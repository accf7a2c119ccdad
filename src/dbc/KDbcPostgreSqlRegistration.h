// Registration of the PostgreSQL driver with the driver registry; this header
// brings in nothing of the client library.
#pragma once

namespace kelvo {

// Creates the one PostgreSQL driver and registers it with DriverManager(),
// ahead of an Interbase/Firebird driver registered before it (the registry's
// order); a second call does nothing. Call at start-up, before the first
// connection is asked for.
void RegisterPostgreSqlDriver();
// Deregisters the driver and drops the module's reference; connections still
// open keep it alive. Call at shut-down, after the components are gone.
void DeregisterPostgreSqlDriver();

// Registers the driver for as long as it lives; in a program's main, before
// the Firebird driver's registration if there is one (so the registry's
// order holds from the start):
//   const kelvo::TKPostgreSqlRegistration postgresql;
//   const kelvo::TKInterbase6Registration firebird;
class TKPostgreSqlRegistration {
public:
  TKPostgreSqlRegistration() { RegisterPostgreSqlDriver(); }
  TKPostgreSqlRegistration(const TKPostgreSqlRegistration&) = delete;
  TKPostgreSqlRegistration& operator=(const TKPostgreSqlRegistration&) = delete;
  ~TKPostgreSqlRegistration() { DeregisterPostgreSqlDriver(); }
};

} // namespace kelvo
