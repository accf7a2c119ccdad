// The base of every driver's database metadata (capability defaults, cached
// catalogue answers held in memory, wildcard escaping, the generic best row
// identifier) and the identifier convertor that follows a database's rules.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "kelvo/core/KClasses.h"
#include "kelvo/core/KCollections.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/dbc/KDbcResultSetMetadata.h"

namespace kelvo {

// One column of a catalogue answer.
struct TKMetadataColumnDef {
  std::string ColName;
  TKSQLType ColType;
  int32_t ColLength;
};
using TKMetadataColumnDefs = std::vector<TKMetadataColumnDef>;

// The standard columns of each kind of catalogue answer. A few answers add
// columns of their own after the standard ones, for what a schema browser
// shows: procedures their PROCEDURE_SOURCE; columns their DECLARED_TYPE (as
// a definition writes it, "VARCHAR(30)", "NUMERIC(9, 2)"), DOMAIN_NAME (a
// domain of the user's, else NULL), COMPUTED_SOURCE (the expression of a
// computed column, else NULL) and IDENTITY_GENERATION ("ALWAYS" or "BY
// DEFAULT" for an identity column, else NULL); procedure parameters their
// DECLARED_TYPE;
// sequences their START_VALUE and INCREMENT.
// NULL where the server cannot tell.
const TKMetadataColumnDefs& ProceduresColumnDefs();
const TKMetadataColumnDefs& ProcedureColumnsColumnDefs();
const TKMetadataColumnDefs& TablesColumnDefs();
const TKMetadataColumnDefs& SchemasColumnDefs();
const TKMetadataColumnDefs& CatalogsColumnDefs();
const TKMetadataColumnDefs& TableTypesColumnDefs();
const TKMetadataColumnDefs& ColumnsColumnDefs();
const TKMetadataColumnDefs& ColumnPrivilegesColumnDefs();
const TKMetadataColumnDefs& TablePrivilegesColumnDefs();
// Also the columns of GetVersionColumns.
const TKMetadataColumnDefs& BestRowIdentifierColumnDefs();
const TKMetadataColumnDefs& PrimaryKeysColumnDefs();
// Imported, exported keys and cross references.
const TKMetadataColumnDefs& ForeignKeysColumnDefs();
const TKMetadataColumnDefs& TypeInfoColumnDefs();
const TKMetadataColumnDefs& IndexInfoColumnDefs();
const TKMetadataColumnDefs& GeneratorsColumnDefs();
const TKMetadataColumnDefs& UDTsColumnDefs();

// A connection's database metadata without server knowledge. It lives inside
// its connection (references to it count as references to the connection).
//
// Every catalogue query answers from the cache when it can: the cache key is
// the query's kind and its arguments joined with ":" (a ":" or "\" inside an
// argument is escaped with "\", so different arguments never share a key).
// Otherwise it builds its answer with the matching Uncached... operation,
// caches a copy and returns the answer; a query that fails caches nothing.
// Callers always get their own copy, so moving through or closing it never
// touches the cache. A driver overrides the capabilities and the Uncached...
// operations its server supports; the others answer with empty results.
class TKAbstractDatabaseMetadata : public TContainedObject,
                                   public virtual IKDatabaseMetadata,
                                   public virtual IKColumnCatalog {
public:
  // connection controls the count and must outlive this object; so must
  // info, its properties (may be nullptr).
  TKAbstractDatabaseMetadata(IKConnection* connection, std::string url, const TStrings* info);
  ~TKAbstractDatabaseMetadata() override;

  bool AllProceduresAreCallable() override;
  bool AllTablesAreSelectable() override;
  std::string GetURL() override;
  // The "UID" property, else the "username" property.
  std::string GetUserName() override;
  bool IsReadOnly() override;
  bool NullsAreSortedHigh() override;
  bool NullsAreSortedLow() override;
  bool NullsAreSortedAtStart() override;
  bool NullsAreSortedAtEnd() override;
  std::string GetDatabaseProductName() override;
  std::string GetDatabaseProductVersion() override;
  std::string GetDriverName() override;
  std::string GetDriverVersion() override;
  int32_t GetDriverMajorVersion() override;
  int32_t GetDriverMinorVersion() override;
  bool UsesLocalFiles() override;
  bool UsesLocalFilePerTable() override;
  bool SupportsMixedCaseIdentifiers() override;
  bool StoresUpperCaseIdentifiers() override;
  bool StoresLowerCaseIdentifiers() override;
  bool StoresMixedCaseIdentifiers() override;
  bool SupportsMixedCaseQuotedIdentifiers() override;
  bool StoresUpperCaseQuotedIdentifiers() override;
  bool StoresLowerCaseQuotedIdentifiers() override;
  bool StoresMixedCaseQuotedIdentifiers() override;
  std::string GetIdentifierQuoteString() override;
  std::string GetSQLKeywords() override;
  std::string GetNumericFunctions() override;
  std::string GetStringFunctions() override;
  std::string GetSystemFunctions() override;
  std::string GetTimeDateFunctions() override;
  std::string GetSearchStringEscape() override;
  std::string GetExtraNameCharacters() override;
  bool SupportsAlterTableWithAddColumn() override;
  bool SupportsAlterTableWithDropColumn() override;
  bool SupportsColumnAliasing() override;
  bool NullPlusNonNullIsNull() override;
  bool SupportsConvert() override;
  bool SupportsConvertForTypes(TKSQLType fromType, TKSQLType toType) override;
  bool SupportsTableCorrelationNames() override;
  bool SupportsDifferentTableCorrelationNames() override;
  bool SupportsExpressionsInOrderBy() override;
  bool SupportsOrderByUnrelated() override;
  bool SupportsGroupBy() override;
  bool SupportsGroupByUnrelated() override;
  bool SupportsGroupByBeyondSelect() override;
  bool SupportsLikeEscapeClause() override;
  bool SupportsMultipleResultSets() override;
  bool SupportsMultipleTransactions() override;
  bool SupportsNonNullableColumns() override;
  bool SupportsMinimumSQLGrammar() override;
  bool SupportsCoreSQLGrammar() override;
  bool SupportsExtendedSQLGrammar() override;
  bool SupportsANSI92EntryLevelSQL() override;
  bool SupportsANSI92IntermediateSQL() override;
  bool SupportsANSI92FullSQL() override;
  bool SupportsIntegrityEnhancementFacility() override;
  bool SupportsOuterJoins() override;
  bool SupportsFullOuterJoins() override;
  bool SupportsLimitedOuterJoins() override;
  std::string GetSchemaTerm() override;
  std::string GetProcedureTerm() override;
  std::string GetCatalogTerm() override;
  bool IsCatalogAtStart() override;
  std::string GetCatalogSeparator() override;
  bool SupportsSchemasInDataManipulation() override;
  bool SupportsSchemasInProcedureCalls() override;
  bool SupportsSchemasInTableDefinitions() override;
  bool SupportsSchemasInIndexDefinitions() override;
  bool SupportsSchemasInPrivilegeDefinitions() override;
  bool SupportsCatalogsInDataManipulation() override;
  bool SupportsCatalogsInProcedureCalls() override;
  bool SupportsCatalogsInTableDefinitions() override;
  bool SupportsCatalogsInIndexDefinitions() override;
  bool SupportsCatalogsInPrivilegeDefinitions() override;
  bool SupportsPositionedDelete() override;
  bool SupportsPositionedUpdate() override;
  bool SupportsSelectForUpdate() override;
  bool SupportsStoredProcedures() override;
  bool SupportsSubqueriesInComparisons() override;
  bool SupportsSubqueriesInExists() override;
  bool SupportsSubqueriesInIns() override;
  bool SupportsSubqueriesInQuantifieds() override;
  bool SupportsCorrelatedSubqueries() override;
  bool SupportsUnion() override;
  bool SupportsUnionAll() override;
  bool SupportsOpenCursorsAcrossCommit() override;
  bool SupportsOpenCursorsAcrossRollback() override;
  bool SupportsOpenStatementsAcrossCommit() override;
  bool SupportsOpenStatementsAcrossRollback() override;
  int32_t GetMaxBinaryLiteralLength() override;
  int32_t GetMaxCharLiteralLength() override;
  int32_t GetMaxColumnNameLength() override;
  int32_t GetMaxColumnsInGroupBy() override;
  int32_t GetMaxColumnsInIndex() override;
  int32_t GetMaxColumnsInOrderBy() override;
  int32_t GetMaxColumnsInSelect() override;
  int32_t GetMaxColumnsInTable() override;
  int32_t GetMaxConnections() override;
  int32_t GetMaxCursorNameLength() override;
  int32_t GetMaxIndexLength() override;
  int32_t GetMaxSchemaNameLength() override;
  int32_t GetMaxProcedureNameLength() override;
  int32_t GetMaxCatalogNameLength() override;
  int32_t GetMaxRowSize() override;
  bool DoesMaxRowSizeIncludeBlobs() override;
  int32_t GetMaxStatementLength() override;
  int32_t GetMaxStatements() override;
  int32_t GetMaxTableNameLength() override;
  int32_t GetMaxTablesInSelect() override;
  int32_t GetMaxUserNameLength() override;
  TKTransactIsolationLevel GetDefaultTransactionIsolation() override;
  bool SupportsTransactions() override;
  bool SupportsTransactionIsolationLevel(TKTransactIsolationLevel level) override;
  bool SupportsDataDefinitionAndDataManipulationTransactions() override;
  bool SupportsDataManipulationTransactionsOnly() override;
  bool DataDefinitionCausesTransactionCommit() override;
  bool DataDefinitionIgnoredInTransactions() override;

  KPtr<IKResultSet> GetProcedures(const std::string& catalog, const std::string& schemaPattern,
                                  const std::string& procedureNamePattern) override;
  KPtr<IKResultSet> GetProcedureColumns(const std::string& catalog,
                                        const std::string& schemaPattern,
                                        const std::string& procedureNamePattern,
                                        const std::string& columnNamePattern) override;
  KPtr<IKResultSet> GetTables(const std::string& catalog, const std::string& schemaPattern,
                              const std::string& tableNamePattern,
                              const std::vector<std::string>& types) override;
  KPtr<IKResultSet> GetSchemas() override;
  KPtr<IKResultSet> GetCatalogs() override;
  KPtr<IKResultSet> GetTableTypes() override;
  KPtr<IKResultSet> GetColumns(const std::string& catalog, const std::string& schemaPattern,
                               const std::string& tableNamePattern,
                               const std::string& columnNamePattern) override;
  KPtr<IKResultSet> GetColumnPrivileges(const std::string& catalog, const std::string& schema,
                                        const std::string& table,
                                        const std::string& columnNamePattern) override;
  KPtr<IKResultSet> GetTablePrivileges(const std::string& catalog, const std::string& schemaPattern,
                                       const std::string& tableNamePattern) override;
  KPtr<IKResultSet> GetBestRowIdentifier(const std::string& catalog, const std::string& schema,
                                         const std::string& table, int32_t scope,
                                         bool nullable) override;
  KPtr<IKResultSet> GetVersionColumns(const std::string& catalog, const std::string& schema,
                                      const std::string& table) override;
  KPtr<IKResultSet> GetPrimaryKeys(const std::string& catalog, const std::string& schema,
                                   const std::string& table) override;
  KPtr<IKResultSet> GetImportedKeys(const std::string& catalog, const std::string& schema,
                                    const std::string& table) override;
  KPtr<IKResultSet> GetExportedKeys(const std::string& catalog, const std::string& schema,
                                    const std::string& table) override;
  KPtr<IKResultSet>
  GetCrossReference(const std::string& primaryCatalog, const std::string& primarySchema,
                    const std::string& primaryTable, const std::string& foreignCatalog,
                    const std::string& foreignSchema, const std::string& foreignTable) override;
  KPtr<IKResultSet> GetTypeInfo() override;
  KPtr<IKResultSet> GetIndexInfo(const std::string& catalog, const std::string& schema,
                                 const std::string& table, bool unique, bool approximate) override;
  KPtr<IKResultSet> GetGenerators(const std::string& catalog, const std::string& schemaPattern,
                                  const std::string& sequenceNamePattern) override;

  bool SupportsResultSetType(TKCursorKind type) override;
  bool SupportsResultSetConcurrency(TKCursorKind type, TKCursorAccess concurrency) override;
  bool SupportsBatchUpdates() override;

  KPtr<IKResultSet> GetUDTs(const std::string& catalog, const std::string& schemaPattern,
                            const std::string& typeNamePattern,
                            const std::vector<int32_t>& types) override;

  KPtr<IKConnection> GetConnection() override;
  // A new convertor on every call; it keeps this metadata alive.
  KPtr<IKIdentifierConvertor> GetNameConvertor() override;
  void ClearMetadataCache() override;
  void ClearMetadataCacheEntry(const std::string& key) override;

  // An empty, scrollable and updatable in-memory result with the given
  // columns, to be filled with MoveToInsertRow, the updates and InsertRow.
  static KPtr<IKVirtualResultSet> NewMetadataResult(const TKMetadataColumnDefs& columnDefs);
  // Keeps a copy of resultSet under key, replacing an earlier one.
  void StoreInCache(const std::string& key, const KPtr<IKResultSet>& resultSet);
  // A fresh copy of the result cached under key; none when there is none.
  KPtr<IKResultSet> TakeFromCache(const std::string& key);
  // Appends every row of source (read with Next) to dest, then moves dest
  // before its first row and makes it read-only. Returns dest.
  static KPtr<IKResultSet> CopyIntoMemoryResult(IKResultSet& source,
                                                const KPtr<IKVirtualResultSet>& dest);
  // A read-only in-memory copy of resultSet's rows and columns. resultSet is
  // left before its first row.
  static KPtr<IKResultSet> CloneResult(IKResultSet& resultSet);
  // pattern with every wildcard and every escape made literal by the search
  // escape, for exact names in pattern conditions.
  std::string EscapeWildcards(const std::string& pattern) override;
  std::set<char> WildcardSet() const;

  IKConnection* Connection() const noexcept { return connection_; }
  const std::string& Url() const noexcept { return url_; }
  const TStrings* Info() const noexcept { return info_; }

protected:
  // The copy cached under key, else build's answer (cached, then returned).
  KPtr<IKResultSet> CachedQuery(const std::string& key,
                                const std::function<KPtr<IKResultSet>()>& build);
  const KPtr<IKHashMap>& ResultCache() const noexcept { return resultCache_; }

  // The answers before caching. The defaults are empty results, except the
  // best row identifier, which searches the primary key, else the first
  // unique index, else every column that is not binary.
  virtual KPtr<IKResultSet> UncachedGetProcedures(const std::string& catalog,
                                                  const std::string& schemaPattern,
                                                  const std::string& procedureNamePattern);
  virtual KPtr<IKResultSet> UncachedGetProcedureColumns(const std::string& catalog,
                                                        const std::string& schemaPattern,
                                                        const std::string& procedureNamePattern,
                                                        const std::string& columnNamePattern);
  virtual KPtr<IKResultSet> UncachedGetTables(const std::string& catalog,
                                              const std::string& schemaPattern,
                                              const std::string& tableNamePattern,
                                              const std::vector<std::string>& types);
  virtual KPtr<IKResultSet> UncachedGetSchemas();
  virtual KPtr<IKResultSet> UncachedGetCatalogs();
  virtual KPtr<IKResultSet> UncachedGetTableTypes();
  virtual KPtr<IKResultSet> UncachedGetColumns(const std::string& catalog,
                                               const std::string& schemaPattern,
                                               const std::string& tableNamePattern,
                                               const std::string& columnNamePattern);
  virtual KPtr<IKResultSet> UncachedGetColumnPrivileges(const std::string& catalog,
                                                        const std::string& schema,
                                                        const std::string& table,
                                                        const std::string& columnNamePattern);
  virtual KPtr<IKResultSet> UncachedGetTablePrivileges(const std::string& catalog,
                                                       const std::string& schemaPattern,
                                                       const std::string& tableNamePattern);
  virtual KPtr<IKResultSet> UncachedGetBestRowIdentifier(const std::string& catalog,
                                                         const std::string& schema,
                                                         const std::string& table, int32_t scope,
                                                         bool nullable);
  virtual KPtr<IKResultSet> UncachedGetVersionColumns(const std::string& catalog,
                                                      const std::string& schema,
                                                      const std::string& table);
  virtual KPtr<IKResultSet> UncachedGetPrimaryKeys(const std::string& catalog,
                                                   const std::string& schema,
                                                   const std::string& table);
  virtual KPtr<IKResultSet> UncachedGetImportedKeys(const std::string& catalog,
                                                    const std::string& schema,
                                                    const std::string& table);
  virtual KPtr<IKResultSet> UncachedGetExportedKeys(const std::string& catalog,
                                                    const std::string& schema,
                                                    const std::string& table);
  virtual KPtr<IKResultSet>
  UncachedGetCrossReference(const std::string& primaryCatalog, const std::string& primarySchema,
                            const std::string& primaryTable, const std::string& foreignCatalog,
                            const std::string& foreignSchema, const std::string& foreignTable);
  virtual KPtr<IKResultSet> UncachedGetTypeInfo();
  virtual KPtr<IKResultSet> UncachedGetIndexInfo(const std::string& catalog,
                                                 const std::string& schema,
                                                 const std::string& table, bool unique,
                                                 bool approximate);
  virtual KPtr<IKResultSet> UncachedGetGenerators(const std::string& catalog,
                                                  const std::string& schemaPattern,
                                                  const std::string& sequenceNamePattern);
  virtual KPtr<IKResultSet> UncachedGetUDTs(const std::string& catalog,
                                            const std::string& schemaPattern,
                                            const std::string& typeNamePattern,
                                            const std::vector<int32_t>& types);

  // Sets the pattern wildcards "_" and "%"; a driver with other wildcards
  // replaces them in its constructor.
  void InitWildcards();
  std::vector<char>& Wildcards() noexcept { return wildcards_; }

private:
  IKConnection* connection_;
  std::string url_;
  const TStrings* info_;
  KPtr<IKHashMap> resultCache_;
  std::vector<char> wildcards_;
};

// Writes and reads identifiers by a database's case rules, keywords and quote
// string. A quote character inside a quoted name is doubled, as SQL writes it.
class TKDefaultIdentifierConvertor : public TKAbstractObject, public virtual IKIdentifierConvertor {
public:
  explicit TKDefaultIdentifierConvertor(KPtr<IKDatabaseMetadata> metadata);

  // Special names (a leading digit, a character other than a letter, a digit
  // or "_"), names in a case the database does not store unquoted, and
  // keywords in any letter case.
  bool NeedsQuoting(const std::string& value) const override;
  bool IsQuoted(const std::string& value) const override;
  std::string Quote(const std::string& value) const override;
  // A quoted name loses its quotes and is folded by the quoted-name rules;
  // any other name is folded by the unquoted-name rules.
  std::string Unquote(const std::string& value) const override;

  const KPtr<IKDatabaseMetadata>& Metadata() const noexcept { return metadata_; }

private:
  KPtr<IKDatabaseMetadata> metadata_;
  // The keywords in lower case, read on first use: the resolvers ask about
  // every name of every statement they write.
  mutable std::unordered_set<std::string> keywords_;
  mutable bool keywordsRead_ = false;
};

} // namespace kelvo
