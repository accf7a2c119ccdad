// Descriptions of a result's columns: what the driver knows when it opens the
// result, completed on demand from the database catalog (base table and
// column, nullability, writability, defaults).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvo/core/KCollections.h"
#include "kelvo/core/KVariant.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/sql/KSelectSchema.h"

namespace kelvo {

// One result column as the driver and the catalog describe it.
struct TKColumnInfo {
  bool AutoIncrement = false;
  bool CaseSensitive = false;
  bool Searchable = false;
  bool Currency = false;
  TKNullability Nullable = nkUnknown;
  bool Signed = false;
  int32_t ColumnDisplaySize = 0;
  std::string ColumnLabel;
  std::string ColumnName;
  std::string SchemaName;
  int32_t Precision = 0;
  int32_t Scale = 0;
  std::string TableName;
  std::string CatalogName;
  TKSQLType ColumnType = stUnknown;
  bool ReadOnly = true;
  bool Writable = false;
  bool DefinitelyWritable = false;
  std::string DefaultValue;
};

// A result's columns in result order (column index i is element i - 1).
using TKColumnInfoList = std::vector<TKColumnInfo>;

// What the catalog load needs from a connection's database metadata: the
// connection (for its driver's SQL analyser), the catalog's columns of a
// table and the identifier convertor. A database metadata object that also
// implements this interface lets result sets learn their base tables; without
// it, result sets keep the driver's column descriptions.
//
// GetColumns answers with the standard catalog columns (TABLE_CAT,
// TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, DATA_TYPE as a TKSQLType ordinal, ...,
// NULLABLE at 11, COLUMN_DEF at 13, AUTO_INCREMENT ... READONLY at 19..24),
// one row per column; an empty pattern does not restrict.
class IKColumnCatalog : public virtual IKUnknown {
public:
  virtual KPtr<IKConnection> GetConnection() = 0;
  virtual KPtr<IKResultSet> GetColumns(const std::string& catalog, const std::string& schemaPattern,
                                       const std::string& tableNamePattern,
                                       const std::string& columnNamePattern) = 0;
  virtual KPtr<IKIdentifierConvertor> GetNameConvertor() = 0;
  // name made literal for a pattern argument: a table called MY_TABLE must
  // not also match MYXTABLE.
  virtual std::string EscapeWildcards(const std::string& name) = 0;
};

// The result set metadata every result set hands out. It lives inside its
// result set (references to it count as references to the result set) and
// reads the result set's column list. Questions that only the catalog can
// answer first run the catalog load, once: the query's SQL text is analysed,
// the catalog's columns of each table it reads are fetched (each table once)
// and matched to the result's columns. A failing load raises to the caller
// and is tried again on the next such question.
class TKAbstractResultSetMetadata : public TContainedObject, public virtual IKResultSetMetadata {
public:
  // catalogSource may be none (no catalog load). ownerResultSet controls the
  // count; columnInfos is its column list and must outlive this object.
  TKAbstractResultSetMetadata(KPtr<IKDatabaseMetadata> catalogSource, std::string sql,
                              IKResultSet* ownerResultSet, TKColumnInfoList& columnInfos);
  ~TKAbstractResultSetMetadata() override;

  // Indices outside 1..GetColumnCount raise EListError.
  int32_t GetColumnCount() override;
  bool IsAutoIncrement(int32_t column) override;
  bool IsCaseSensitive(int32_t column) override;
  bool IsSearchable(int32_t column) override;
  bool IsCurrency(int32_t column) override;
  TKNullability IsNullable(int32_t column) override;
  bool IsSigned(int32_t column) override;
  int32_t GetColumnDisplaySize(int32_t column) override;
  // The column's label; an empty one reads "Column", and a label met before
  // gets "_" and the count of earlier columns with it.
  std::string GetColumnLabel(int32_t column) override;
  std::string GetColumnName(int32_t column) override;
  std::string GetSchemaName(int32_t column) override;
  int32_t GetPrecision(int32_t column) override;
  int32_t GetScale(int32_t column) override;
  std::string GetTableName(int32_t column) override;
  std::string GetCatalogName(int32_t column) override;
  TKSQLType GetColumnType(int32_t column) override;
  std::string GetColumnTypeName(int32_t column) override;
  bool IsReadOnly(int32_t column) override;
  bool IsWritable(int32_t column) override;
  bool IsDefinitelyWritable(int32_t column) override;
  std::string GetDefaultValue(int32_t column) override;
  bool HasDefaultValue(int32_t column) override;

  const KPtr<IKDatabaseMetadata>& CatalogSource() const noexcept { return catalogSource_; }
  const std::string& SQL() const noexcept { return sql_; }
  IKResultSet* OwnerResultSet() const noexcept { return ownerResultSet_; }
  bool CatalogLoaded() const noexcept { return catalogLoaded_; }

protected:
  // Matches result column to the schema's field references and fills it from
  // the catalog. columnIndex is the column's 1-based index when the schema has
  // one field reference per column, else -1.
  virtual void ResolveColumn(int32_t columnIndex, TKColumnInfo& column, IKQuerySchema& schema);

  // The catalog's columns of table (queried once per table), or none.
  KPtr<IKResultSet> CatalogColumnsOf(const TKTableRef& table);
  // Fills column from the catalog row of columnName in table; false when the
  // table has no such column.
  bool ReadColumnByName(const std::string& columnName, const TKTableRef& table,
                        TKColumnInfo& column);

  // The column, after the catalog load.
  TKColumnInfo& LoadedColumn(int32_t column);
  // The column, without loading.
  TKColumnInfo& Column(int32_t column);

private:
  void LoadCatalog();
  // Puts the catalog's columns of the linked table in place of each "*".
  void ReplaceStarColumns(IKQuerySchema& schema);

  KPtr<IKDatabaseMetadata> catalogSource_;
  std::string sql_;
  IKResultSet* ownerResultSet_;
  TKColumnInfoList& columnInfos_;
  bool catalogLoaded_;
  KPtr<IKHashMap> catalogColumnCache_;
  KPtr<IKIdentifierConvertor> nameConvertor_;
  std::vector<std::string> uniqueLabels_;
  bool uniqueLabelsBuilt_ = false;
};

} // namespace kelvo
