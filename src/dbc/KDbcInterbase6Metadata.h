// The database metadata of Interbase/Firebird connections: the server's
// identifier rules, keywords and limits, and catalogue answers read from its
// system tables with ordinary statements on the same connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kelvo/dbc/KDbcInterbase6.h"
#include "kelvo/dbc/KDbcMetadata.h"

namespace kelvo {

// The column type of a system-table type code (RDB$FIELD_TYPE) and sub-type
// (RDB$FIELD_SUB_TYPE).
TKSQLType ConvertFieldTypeCode(int32_t fieldType, int32_t subType);
// The same for a table column, whose scale (RDB$FIELD_SCALE) tells an integer
// from a decimal.
TKSQLType ConvertFieldTypeCode(int32_t fieldType, int32_t subType, int32_t scale);

// The WHERE condition that restricts column to the names pattern matches;
// empty when pattern does not restrict ("" or "%"). A pattern whose every
// wildcard is escaped with "\" is an exact name and is compared with "=".
// The name or pattern is written as a string literal with its quotes doubled.
// Raises EKSQLException "Pattern is too long" beyond 62 characters.
std::string NameCondition(const std::string& pattern, const std::string& column);

// Created by the Firebird connection with itself; lives as long as it.
class TKInterbase6DatabaseMetadata : public TKAbstractDatabaseMetadata {
public:
  // connection controls the count and must outlive this object; so must
  // info, its properties.
  TKInterbase6DatabaseMetadata(IKInterbase6Connection* connection, std::string url,
                               const TStrings* info);

  std::string GetDatabaseProductName() override;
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
  bool SupportsExpressionsInOrderBy() override;
  bool SupportsGroupByBeyondSelect() override;
  std::string GetSchemaTerm() override;
  std::string GetProcedureTerm() override;
  std::string GetCatalogTerm() override;
  std::string GetCatalogSeparator() override;
  bool SupportsPositionedDelete() override;
  bool SupportsPositionedUpdate() override;
  bool SupportsSelectForUpdate() override;
  bool SupportsStoredProcedures() override;
  bool SupportsSubqueriesInComparisons() override;
  bool SupportsSubqueriesInExists() override;
  bool SupportsSubqueriesInQuantifieds() override;
  bool SupportsCorrelatedSubqueries() override;
  bool SupportsUnion() override;
  bool SupportsUnionAll() override;
  int32_t GetMaxCharLiteralLength() override;
  int32_t GetMaxColumnNameLength() override;
  int32_t GetMaxColumnsInGroupBy() override;
  int32_t GetMaxColumnsInIndex() override;
  int32_t GetMaxColumnsInOrderBy() override;
  int32_t GetMaxColumnsInSelect() override;
  int32_t GetMaxColumnsInTable() override;
  int32_t GetMaxCursorNameLength() override;
  int32_t GetMaxIndexLength() override;
  int32_t GetMaxCatalogNameLength() override;
  int32_t GetMaxRowSize() override;
  bool DoesMaxRowSizeIncludeBlobs() override;
  int32_t GetMaxStatementLength() override;
  int32_t GetMaxTableNameLength() override;
  int32_t GetMaxTablesInSelect() override;
  int32_t GetMaxUserNameLength() override;
  TKTransactIsolationLevel GetDefaultTransactionIsolation() override;
  bool SupportsTransactionIsolationLevel(TKTransactIsolationLevel level) override;
  bool SupportsResultSetType(TKCursorKind type) override;
  bool SupportsResultSetConcurrency(TKCursorKind type, TKCursorAccess concurrency) override;

  // The server's version text (the client's database information), read
  // once; the connection is opened first when it is closed.
  const std::string& GetServerVersionText();

protected:
  KPtr<IKResultSet> UncachedGetProcedures(const std::string& catalog,
                                          const std::string& schemaPattern,
                                          const std::string& procedureNamePattern) override;
  KPtr<IKResultSet> UncachedGetProcedureColumns(const std::string& catalog,
                                                const std::string& schemaPattern,
                                                const std::string& procedureNamePattern,
                                                const std::string& columnNamePattern) override;
  KPtr<IKResultSet> UncachedGetTables(const std::string& catalog, const std::string& schemaPattern,
                                      const std::string& tableNamePattern,
                                      const std::vector<std::string>& types) override;
  KPtr<IKResultSet> UncachedGetTableTypes() override;
  KPtr<IKResultSet> UncachedGetColumns(const std::string& catalog, const std::string& schemaPattern,
                                       const std::string& tableNamePattern,
                                       const std::string& columnNamePattern) override;
  KPtr<IKResultSet> UncachedGetColumnPrivileges(const std::string& catalog,
                                                const std::string& schema, const std::string& table,
                                                const std::string& columnNamePattern) override;
  KPtr<IKResultSet> UncachedGetTablePrivileges(const std::string& catalog,
                                               const std::string& schemaPattern,
                                               const std::string& tableNamePattern) override;
  KPtr<IKResultSet> UncachedGetVersionColumns(const std::string& catalog, const std::string& schema,
                                              const std::string& table) override;
  KPtr<IKResultSet> UncachedGetPrimaryKeys(const std::string& catalog, const std::string& schema,
                                           const std::string& table) override;
  KPtr<IKResultSet> UncachedGetImportedKeys(const std::string& catalog, const std::string& schema,
                                            const std::string& table) override;
  KPtr<IKResultSet> UncachedGetExportedKeys(const std::string& catalog, const std::string& schema,
                                            const std::string& table) override;
  KPtr<IKResultSet> UncachedGetTypeInfo() override;
  KPtr<IKResultSet> UncachedGetIndexInfo(const std::string& catalog, const std::string& schema,
                                         const std::string& table, bool unique,
                                         bool approximate) override;
  KPtr<IKResultSet> UncachedGetGenerators(const std::string& catalog,
                                          const std::string& schemaPattern,
                                          const std::string& sequenceNamePattern) override;

private:
  // Runs sql on the connection and hands its result to read; the statement
  // and its result are closed however it ends.
  void RunSystemQuery(const std::string& sql, const std::function<void(IKResultSet&)>& read);
  // Runs sql and hands every row to visit.
  void ForEachRow(const std::string& sql, const std::function<void(IKResultSet&)>& visit);
  // The condition of an exact name, whose wildcards are plain characters.
  std::string ExactNameCondition(const std::string& name, const std::string& column);
  // Imported (foreign key side) or exported (primary key side) keys of table.
  KPtr<IKResultSet> ForeignKeys(const std::string& table, bool imported);

  // Not counted: the connection owns this object.
  IKInterbase6Connection* FirebirdConnection;
  std::string ServerVersionText;
  bool serverVersionRead_ = false;
};

} // namespace kelvo
