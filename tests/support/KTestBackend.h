// One fresh database on any of the drivers, for the behaviour tests that must
// hold alike on every one of them (a test parameterised by backend, as one
// suite is shared across backends): its URL, connections and connection
// components, a second user's view of it, and the few SQL spellings that
// differ between the servers. Firebird databases are UTF-8 files (embedded or
// over the local server, see KFbTestDatabase.h); PostgreSQL ones live on the
// local test server (see KPgTestDatabase.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/component/KConnection.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "support/KFbTestRows.h"

namespace kelvo {

class TStrings;
class TKTestDatabase;
class TKPgTestDatabase;

enum class TKBackend { FirebirdEmbedded, FirebirdServer, PostgreSql };

// Every backend, for INSTANTIATE_TEST_SUITE_P, and its name for test names.
const std::vector<TKBackend>& AllBackends();
const char* BackendName(TKBackend backend);
std::string BackendParamName(const ::testing::TestParamInfo<TKBackend>& info);

// The SQL that differs between the servers. Tables are named without quotes,
// so Firebird keeps their names in upper case and PostgreSQL in lower case.
struct TKBackendSql {
  TKBackend Backend;

  bool IsPostgreSql() const noexcept { return Backend == TKBackend::PostgreSql; }
  // A text of any length (a text blob, a memo in a dataset) and bytes.
  std::string Text() const;
  std::string Binary() const;
  // A column the server computes from others: "NAME TYPE COMPUTED BY (...)"
  // or "NAME TYPE GENERATED ALWAYS AS (...) STORED".
  std::string ComputedColumn(const std::string& name, const std::string& type,
                             const std::string& expression) const;
  // CREATE TABLE of a table with every common type, named so:
  // ID INTEGER key, SM SMALLINT, IN_ INTEGER, BI BIGINT, N92 NUMERIC(9,2),
  // N182 NUMERIC(18,2), N184 NUMERIC(18,4), N186 NUMERIC(18,6),
  // DB DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, CH CHAR(10),
  // VC VARCHAR(20), BO BOOLEAN, TB a text, BB bytes, and CC computed by the
  // server as IN_ * 2 (BIGINT).
  std::string AllTypesTable(const std::string& table) const;
  // An expression giving the character with this code.
  std::string Character(int code) const;
  // A name as the server keeps it when it was written without quotes.
  std::string Folded(const std::string& name) const;
  // Part of the server's message when a row breaks a primary key, a NOT NULL
  // or a CHECK constraint, and the code that comes with it: Firebird's SQL
  // error code, or PostgreSQL's SQLSTATE.
  std::string DuplicateKeyText() const;
  std::string NotNullText() const;
  std::string CheckText() const;
  std::string DuplicateKeyCode() const;
  std::string NotNullCode() const;
  std::string CheckCode() const;
  // The code of an error as above: its ErrorCode on Firebird, its SQLSTATE on
  // PostgreSQL.
  template <class E> std::string CodeOf(const E& error) const {
    return IsPostgreSql() ? error.StatusCode : std::to_string(error.ErrorCode);
  }
};

// A fresh database; dropped (or its file removed) with the object.
class TKBackendDatabase {
public:
  explicit TKBackendDatabase(TKBackend backend);
  TKBackendDatabase(const TKBackendDatabase&) = delete;
  TKBackendDatabase& operator=(const TKBackendDatabase&) = delete;
  ~TKBackendDatabase();

  TKBackend Backend() const noexcept { return sql_.Backend; }
  const TKBackendSql& Sql() const noexcept { return sql_; }
  bool IsPostgreSql() const noexcept { return sql_.IsPostgreSql(); }

  // The driver URL with user and password; extraParameters ("name=value;...")
  // are appended.
  std::string Url(std::string_view extraParameters = {}) const;
  // A new, closed connection through DriverManager().
  KPtr<IKConnection> Connect(const TStrings* info = nullptr) const;
  // Sets a connection component (not connected) to reach the database.
  void SetUp(TKConnection& connection) const;
  std::unique_ptr<TKConnection> MakeConnectionComponent() const;
  // The window's settings file text ([Connection] and [Query]) for the database.
  std::string DemoSettings(const std::string& sql) const;

  // Runs the statements in order on a connection of its own, each committed.
  void Execute(std::initializer_list<std::string> statements) const;
  void Execute(const std::vector<std::string>& statements) const;
  // What another user of the database reads: every row of sql, values as
  // text and NULL as "" ...
  TKTestRows Rows(const std::string& sql) const;
  // ... the first column of every row joined with separator ...
  std::string Column(const std::string& sql, const std::string& separator = ",") const;
  // ... and the first value, "<null>" for NULL, "<none>" without a row.
  std::string Value(const std::string& sql) const;

private:
  TKBackendSql sql_;
  std::unique_ptr<TKTestDatabase> firebird_;
  std::unique_ptr<TKPgTestDatabase> postgresql_;
};

// What the registry says of a URL no driver takes while both drivers are
// registered: "Requested database driver was not found" with their protocols,
// PostgreSQL's first.
std::string EveryDriverNotFound();

// A fresh database, or nullptr after failing the running test (fatally)
// because its server cannot be reached: a database test never skips.
std::unique_ptr<TKBackendDatabase> MakeBackendDatabase(TKBackend backend);

// Through the connection's own statements: runs sql without rows, and reads
// the first value of the first row ("<null>", "<none>" as above).
void ExecuteStatement(IKConnection& connection, const std::string& sql);
std::string QueryValue(IKConnection& connection, const std::string& sql);
int64_t QueryNumber(IKConnection& connection, const std::string& sql);

} // namespace kelvo
