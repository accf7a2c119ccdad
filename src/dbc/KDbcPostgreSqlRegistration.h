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

} // namespace kelvo
