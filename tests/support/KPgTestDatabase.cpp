#include "support/KPgTestDatabase.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcPostgreSqlRegistration.h"
#include "kelvo/platform/Classes.h"

namespace kelvo {

namespace {

std::string Required(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    throw std::runtime_error(std::string(name) +
                             " is not set: run the tests through tools/test, or start "
                             "tools/postgresql-server and eval \"$(tools/postgresql-server env)\"");
  return value;
}

std::string UniqueName() {
  static std::atomic<int> counter{0};
  std::random_device device;
  return "kelvo_t_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
         std::to_string(device() % 100000);
}

std::string ServerUrl(const TKPgTestServer& server, const std::string& database, int32_t port,
                      std::string_view extraParameters) {
  std::string url = "kdbc:postgresql://" + server.Host + ":" +
                    std::to_string(port > 0 ? port : server.Port) + "/" + database +
                    "?UID=" + EscapeUrlParamValue(server.User) +
                    ";PWD=" + EscapeUrlParamValue(server.Password) +
                    // The test server knows no Kerberos; without the probe no
                    // credential cache is left in thread-local storage, which
                    // programs that also run Firebird's engine do not scan.
                    ";gssencmode=disable";
  if (!extraParameters.empty()) url.append(";").append(extraParameters);
  return url;
}

// Runs sql on the server's maintenance database.
void RunOnServer(const TKPgTestServer& server, const std::string& sql) {
  KPtr<IKConnection> admin =
      DriverManager()->GetConnection(ServerUrl(server, "postgres", 0, "application_name=kelvo"));
  admin->Open();
  ExecutePg(*admin, sql);
  admin->Close();
}

} // namespace

TKPgTestServer TKPgTestServer::FromEnvironment() {
  TKPgTestServer server;
  server.Host = Required("KELVO_PG_HOST");
  server.Port = std::stoi(Required("KELVO_PG_PORT"));
  server.User = Required("KELVO_PG_USER");
  server.Password = Required("KELVO_PG_PASSWORD");
  return server;
}

TKPgTestDatabase::TKPgTestDatabase()
    : server_(TKPgTestServer::FromEnvironment()), name_(UniqueName()) {
  RegisterPostgreSqlDriver();
  RunOnServer(server_, "CREATE DATABASE " + name_);
}

TKPgTestDatabase::~TKPgTestDatabase() {
  try {
    RunOnServer(server_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (...) {
    // A database left behind goes with the server's data folder.
  }
}

std::string TKPgTestDatabase::Url(std::string_view extraParameters, int32_t port) const {
  return ServerUrl(server_, name_, port, extraParameters);
}

KPtr<IKConnection> TKPgTestDatabase::Connect(const TStrings* info) const {
  return DriverManager()->GetConnectionWithSettings(Url(), info);
}

KPtr<IKConnection> TKPgTestDatabase::ConnectThrough(int32_t port,
                                                    std::string_view extraParameters) const {
  return DriverManager()->GetConnection(Url(extraParameters, port));
}

void ExecutePg(IKConnection& connection, const std::string& sql) {
  KPtr<IKStatement> statement = connection.CreateStatement();
  statement->ExecuteUpdate(sql);
  statement->Close();
}

std::string QueryPgText(IKConnection& connection, const std::string& sql) {
  KPtr<IKStatement> statement = connection.CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  KPtr<IKResultSet> rows = statement->ExecuteQuery(sql);
  if (!rows->Next()) throw std::runtime_error("no row: " + sql);
  std::string value = rows->GetString(1);
  rows->Close();
  statement->Close();
  return value;
}

int64_t QueryPgInteger(IKConnection& connection, const std::string& sql) {
  return std::stoll(QueryPgText(connection, sql));
}

} // namespace kelvo
