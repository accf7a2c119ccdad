// Fresh PostgreSQL databases for tests, on the local test server that
// tools/postgresql-server runs (tools/test exports its address and password
// as KELVO_PG_HOST, KELVO_PG_PORT, KELVO_PG_USER and KELVO_PG_PASSWORD). Each
// database is created for one test or fixture and dropped afterwards. A test
// that cannot reach the server fails; it never skips.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kelvo/dbc/KDbcIntfs.h"

namespace kelvo {

class TStrings;

// The test server from the environment; raises std::runtime_error naming
// what is missing.
struct TKPgTestServer {
  std::string Host;
  int32_t Port = 0;
  std::string User;
  std::string Password;

  static TKPgTestServer FromEnvironment();
};

// One fresh database. Registers the PostgreSQL driver with the driver
// registry (once per process) so that its URLs work with DriverManager().
class TKPgTestDatabase {
public:
  TKPgTestDatabase();
  TKPgTestDatabase(const TKPgTestDatabase&) = delete;
  TKPgTestDatabase& operator=(const TKPgTestDatabase&) = delete;
  // Drops the database, ending connections still open to it.
  ~TKPgTestDatabase();

  const std::string& Name() const noexcept { return name_; }
  const TKPgTestServer& Server() const noexcept { return server_; }
  // "kdbc:postgresql://host:port/name?UID=...;PWD=..." with extraParameters
  // ("name=value;...") appended; port 0 is the server's own.
  std::string Url(std::string_view extraParameters = {}, int32_t port = 0) const;
  // A new, closed connection to the database through DriverManager().
  KPtr<IKConnection> Connect(const TStrings* info = nullptr) const;
  // The same, through another port (a forwarder's).
  KPtr<IKConnection> ConnectThrough(int32_t port, std::string_view extraParameters = {}) const;

private:
  TKPgTestServer server_;
  std::string name_;
};

// Runs sql (without rows) through a plain statement of the connection.
void ExecutePg(IKConnection& connection, const std::string& sql);
// The first column of the first row of sql, as text or integer; raises
// std::runtime_error when there is no row.
std::string QueryPgText(IKConnection& connection, const std::string& sql);
int64_t QueryPgInteger(IKConnection& connection, const std::string& sql);

} // namespace kelvo
