#include "support/KTestBackend.h"

#include <stdexcept>

#include "kelvo/platform/Classes.h"
#include "support/KFbTestDatabase.h"
#include "support/KPgTestDatabase.h"

namespace kelvo {

const std::vector<TKBackend>& AllBackends() {
  static const std::vector<TKBackend> backends = {TKBackend::FirebirdEmbedded,
                                                  TKBackend::FirebirdServer, TKBackend::PostgreSql};
  return backends;
}

const char* BackendName(TKBackend backend) {
  switch (backend) {
  case TKBackend::FirebirdEmbedded:
    return "FirebirdEmbedded";
  case TKBackend::FirebirdServer:
    return "FirebirdServer";
  case TKBackend::PostgreSql:
    return "PostgreSql";
  }
  return "?";
}

std::string BackendParamName(const ::testing::TestParamInfo<TKBackend>& info) {
  return BackendName(info.param);
}

// ---- TKBackendSql ----

std::string TKBackendSql::Text() const {
  return IsPostgreSql() ? "TEXT" : "BLOB SUB_TYPE TEXT";
}

std::string TKBackendSql::Binary() const {
  return IsPostgreSql() ? "BYTEA" : "BLOB SUB_TYPE 0";
}

std::string TKBackendSql::ComputedColumn(const std::string& name, const std::string& type,
                                         const std::string& expression) const {
  return IsPostgreSql() ? name + " " + type + " GENERATED ALWAYS AS (" + expression + ") STORED"
                        : name + " " + type + " COMPUTED BY (" + expression + ")";
}

std::string TKBackendSql::AllTypesTable(const std::string& table) const {
  return "CREATE TABLE " + table +
         " (ID INTEGER NOT NULL PRIMARY KEY, SM SMALLINT, IN_ INTEGER, BI BIGINT, "
         "N92 NUMERIC(9,2), N182 NUMERIC(18,2), N184 NUMERIC(18,4), N186 NUMERIC(18,6), "
         "DB DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, CH CHAR(10), VC VARCHAR(20), "
         "BO BOOLEAN, TB " +
         Text() + ", BB " + Binary() + ", " +
         ComputedColumn("CC", "BIGINT", "CAST(IN_ AS BIGINT) * 2") + ")";
}

std::string TKBackendSql::Character(int code) const {
  return (IsPostgreSql() ? "CHR(" : "ASCII_CHAR(") + std::to_string(code) + ")";
}

std::string TKBackendSql::Folded(const std::string& name) const {
  std::string folded = name;
  for (char& c : folded)
    if (IsPostgreSql() && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (!IsPostgreSql() && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

std::string TKBackendSql::DuplicateKeyText() const {
  return IsPostgreSql() ? "duplicate key value violates unique constraint"
                        : "violation of PRIMARY or UNIQUE KEY constraint";
}

std::string TKBackendSql::NotNullText() const {
  return IsPostgreSql() ? "violates not-null constraint" : "validation error for column";
}

std::string TKBackendSql::CheckText() const {
  return IsPostgreSql() ? "violates check constraint" : "CHECK constraint";
}

std::string TKBackendSql::DuplicateKeyCode() const {
  return IsPostgreSql() ? "23505" : "-803";
}

std::string TKBackendSql::NotNullCode() const {
  return IsPostgreSql() ? "23502" : "-625";
}

std::string TKBackendSql::CheckCode() const {
  return IsPostgreSql() ? "23514" : "-297";
}

// ---- TKBackendDatabase ----

TKBackendDatabase::TKBackendDatabase(TKBackend backend) : sql_{backend} {
  if (backend == TKBackend::PostgreSql)
    postgresql_ = std::make_unique<TKPgTestDatabase>();
  else
    firebird_ = std::make_unique<TKTestDatabase>(
        backend == TKBackend::FirebirdServer ? TKFbMode::Server : TKFbMode::Embedded,
        "DEFAULT CHARACTER SET UTF8");
}

TKBackendDatabase::~TKBackendDatabase() = default;

std::string TKBackendDatabase::Url(std::string_view extraParameters) const {
  return firebird_ ? firebird_->Url(extraParameters) : postgresql_->Url(extraParameters);
}

KPtr<IKConnection> TKBackendDatabase::Connect(const TStrings* info) const {
  return firebird_ ? firebird_->Connect(info) : postgresql_->Connect(info);
}

void TKBackendDatabase::SetUp(TKConnection& connection) const {
  if (firebird_) {
    connection.SetProtocol("firebird-2.0");
    connection.SetDatabase(firebird_->DatabaseName());
    connection.SetUser("SYSDBA");
    if (firebird_->Mode() == TKFbMode::Server) connection.SetPassword(ServerPassword());
    return;
  }
  const TKPgTestServer& server = postgresql_->Server();
  connection.SetProtocol("postgresql");
  connection.SetHostName(server.Host);
  connection.SetPort(server.Port);
  connection.SetDatabase(postgresql_->Name());
  connection.SetUser(server.User);
  connection.SetPassword(server.Password);
  // As in the URLs of KPgTestDatabase: no Kerberos probe.
  connection.Properties().SetValue("gssencmode", "disable");
}

std::unique_ptr<TKConnection> TKBackendDatabase::MakeConnectionComponent() const {
  auto connection = std::make_unique<TKConnection>(nullptr);
  SetUp(*connection);
  return connection;
}

std::string TKBackendDatabase::DemoSettings(const std::string& sql) const {
  std::string text = "[Connection]\n";
  if (firebird_) {
    text += "Protocol=firebird-2.0\nDatabase=" + firebird_->DatabaseName() + "\nUser=SYSDBA\n";
    if (firebird_->Mode() == TKFbMode::Server) text += "Password=" + ServerPassword() + "\n";
  } else {
    const TKPgTestServer& server = postgresql_->Server();
    text += "Protocol=postgresql\nHostName=" + server.Host +
            "\nPort=" + std::to_string(server.Port) + "\nDatabase=" + postgresql_->Name() +
            "\nUser=" + server.User + "\nPassword=" + server.Password + "\n";
  }
  return text + "[Query]\nSQL=" + sql + "\n";
}

void TKBackendDatabase::Execute(std::initializer_list<std::string> statements) const {
  Execute(std::vector<std::string>(statements));
}

void TKBackendDatabase::Execute(const std::vector<std::string>& statements) const {
  KPtr<IKConnection> connection = Connect();
  connection->SetAutoCommit(true);
  connection->Open();
  for (const std::string& sql : statements)
    ExecuteStatement(*connection, sql);
  connection->Close();
}

TKTestRows TKBackendDatabase::Rows(const std::string& sql) const {
  KPtr<IKConnection> connection = Connect();
  connection->Open();
  TKTestRows result = ReadRows(*connection, sql);
  connection->Close();
  return result;
}

std::string TKBackendDatabase::Column(const std::string& sql, const std::string& separator) const {
  std::string text;
  bool first = true;
  for (const std::vector<std::string>& row : Rows(sql)) {
    if (!first) text += separator;
    text += row.at(0);
    first = false;
  }
  return text;
}

std::string TKBackendDatabase::Value(const std::string& sql) const {
  KPtr<IKConnection> connection = Connect();
  connection->Open();
  std::string value = QueryValue(*connection, sql);
  connection->Close();
  return value;
}

std::string EveryDriverNotFound() {
  const std::string firebird = FirebirdDriverNotFound();
  const std::string among = "; registered protocols: ";
  return firebird.substr(0, firebird.find(among) + among.size()) + "postgresql, " +
         firebird.substr(firebird.find(among) + among.size());
}

std::unique_ptr<TKBackendDatabase> MakeBackendDatabase(TKBackend backend) {
  try {
    return std::make_unique<TKBackendDatabase>(backend);
  } catch (const EFirebirdUnavailable& e) {
    FirebirdUnavailable(e.Message);
  } catch (const std::exception& e) {
    ADD_FAILURE() << BackendName(backend) << " is needed but cannot be reached: " << e.what();
  }
  return nullptr;
}

void ExecuteStatement(IKConnection& connection, const std::string& sql) {
  KPtr<IKStatement> statement = connection.CreateStatement();
  statement->ExecuteUpdate(sql);
  statement->Close();
}

std::string QueryValue(IKConnection& connection, const std::string& sql) {
  KPtr<IKStatement> statement = connection.CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  KPtr<IKResultSet> rows = statement->ExecuteQuery(sql);
  std::string value = !rows->Next() ? "<none>" : (rows->IsNull(1) ? "<null>" : rows->GetString(1));
  rows->Close();
  statement->Close();
  return value;
}

int64_t QueryNumber(IKConnection& connection, const std::string& sql) {
  const std::string value = QueryValue(connection, sql);
  try {
    return std::stoll(value);
  } catch (const std::exception&) {
    throw std::runtime_error(sql + " gave " + value + ", not a number");
  }
}

} // namespace kelvo
