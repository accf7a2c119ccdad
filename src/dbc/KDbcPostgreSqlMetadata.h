// The database metadata of PostgreSQL connections: the server's identifier
// rules, keywords and limits, and catalogue answers read from pg_catalog with
// prepared statements on the same connection, the names bound as parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kelvo/dbc/KDbcMetadata.h"
#include "kelvo/dbc/KDbcPostgreSql.h"

namespace kelvo {

// Created by the PostgreSQL connection with itself; lives as long as it.
//
// Patterns follow LIKE with "\" as the escape; a pattern whose every
// wildcard is escaped is an exact name. A query about one table (columns,
// primary key, indexes) with an empty schema means the table the session's
// search path finds; the other queries with an empty schema pattern see
// every schema.
class TKPostgreSqlDatabaseMetadata : public TKAbstractDatabaseMetadata {
public:
  TKPostgreSqlDatabaseMetadata(IKPostgreSqlConnection* connection, std::string url,
                               const TStrings* info);

  std::string GetDatabaseProductName() override;
  // The server's version text; empty while the connection is closed.
  std::string GetDatabaseProductVersion() override;
  std::string GetDriverName() override;
  bool SupportsMixedCaseIdentifiers() override;
  bool StoresUpperCaseIdentifiers() override;
  bool StoresLowerCaseIdentifiers() override;
  bool StoresMixedCaseIdentifiers() override;
  bool SupportsMixedCaseQuotedIdentifiers() override;
  bool StoresUpperCaseQuotedIdentifiers() override;
  bool StoresLowerCaseQuotedIdentifiers() override;
  bool StoresMixedCaseQuotedIdentifiers() override;
  std::string GetSQLKeywords() override;
  std::string GetSearchStringEscape() override;
  std::string GetExtraNameCharacters() override;
  std::string GetSchemaTerm() override;
  std::string GetProcedureTerm() override;
  std::string GetCatalogTerm() override;
  bool SupportsSchemasInDataManipulation() override;
  bool SupportsSchemasInTableDefinitions() override;
  bool SupportsSelectForUpdate() override;
  bool SupportsStoredProcedures() override;
  bool SupportsUnion() override;
  bool SupportsUnionAll() override;
  bool SupportsFullOuterJoins() override;
  int32_t GetMaxColumnNameLength() override;
  int32_t GetMaxTableNameLength() override;
  int32_t GetMaxSchemaNameLength() override;
  int32_t GetMaxColumnsInTable() override;
  TKTransactIsolationLevel GetDefaultTransactionIsolation() override;
  // Every level but tiNone; tiReadUncommitted runs as read committed.
  bool SupportsTransactionIsolationLevel(TKTransactIsolationLevel level) override;
  bool SupportsResultSetConcurrency(TKCursorKind type, TKCursorAccess concurrency) override;

protected:
  KPtr<IKResultSet> UncachedGetProcedures(const std::string& catalog,
                                          const std::string& schemaPattern,
                                          const std::string& procedureNamePattern) override;
  KPtr<IKResultSet> UncachedGetTables(const std::string& catalog, const std::string& schemaPattern,
                                      const std::string& tableNamePattern,
                                      const std::vector<std::string>& types) override;
  KPtr<IKResultSet> UncachedGetSchemas() override;
  KPtr<IKResultSet> UncachedGetTableTypes() override;
  KPtr<IKResultSet> UncachedGetColumns(const std::string& catalog, const std::string& schemaPattern,
                                       const std::string& tableNamePattern,
                                       const std::string& columnNamePattern) override;
  KPtr<IKResultSet> UncachedGetPrimaryKeys(const std::string& catalog, const std::string& schema,
                                           const std::string& table) override;
  KPtr<IKResultSet> UncachedGetIndexInfo(const std::string& catalog, const std::string& schema,
                                         const std::string& table, bool unique,
                                         bool approximate) override;
  // Every argument as declared, and the value a function returns when none
  // of its arguments is an output (COLUMN_TYPE 5, COLUMN_NAME NULL).
  KPtr<IKResultSet> UncachedGetProcedureColumns(const std::string& catalog,
                                                const std::string& schemaPattern,
                                                const std::string& procedureNamePattern,
                                                const std::string& columnNamePattern) override;
  KPtr<IKResultSet> UncachedGetImportedKeys(const std::string& catalog, const std::string& schema,
                                            const std::string& table) override;
  KPtr<IKResultSet> UncachedGetGenerators(const std::string& catalog,
                                          const std::string& schemaPattern,
                                          const std::string& sequenceNamePattern) override;

private:
  // Runs sql with its "?" bound to parameters and hands every row to visit;
  // the statement and its result are closed however it ends.
  void ForEachRow(const std::string& sql, const std::vector<std::string>& parameters,
                  const std::function<void(IKResultSet&)>& visit);

  // Not counted: the connection owns this object.
  IKPostgreSqlConnection* PgConnection;
};

} // namespace kelvo
