#include "kelvo/dbc/KDbcResultSetMetadata.h"

#include <locale>
#include <memory>
#include <utility>

#include "kelvo/platform/Classes.h"

namespace kelvo {

namespace {

// Columns of the catalog's column description rows.
enum TKCatalogColumn : int32_t {
  // Positions are 1-based, as the row getters expect; the gaps in the numbering are columns this
  // code does not read.
  ccTableCat = 1,
  ccTableSchem = 2,
  ccTableName = 3,
  ccColumnName = 4,
  ccDataType = 5,
  ccNullable = 11,
  ccColumnDef = 13,
  ccAutoIncrement = 19,
  ccCaseSensitive = 20,
  ccSearchable = 21,
  ccWritable = 22,
  ccDefinitelyWritable = 23,
  ccReadOnly = 24,
};

// Folds each char separately with the global locale's rules, so a letter stored as several bytes
// is not folded as one letter.
std::string LocaleUpperCase(std::string text) {
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  ctype.toupper(text.data(), text.data() + text.size());
  return text;
}

// Moves rows to the first whose COLUMN_NAME satisfies matches; false when none does.
template <class Matches> bool SeekColumnRow(IKResultSet& rows, Matches matches) {
  // The rows come from the cache and may stand anywhere after an earlier search. On success the
  // cursor stays on the matching row, which ReadColumnByName then reads.
  rows.BeforeFirst();
  while (rows.Next())
    if (matches(rows.GetString(ccColumnName))) return true;
  return false;
}

// Assigns the catalog value of a column to target unless it is NULL.
template <class T, class Read> void AssignUnlessNull(IKResultSet& rows, T& target, Read read) {
  // The read must come before WasNull, which reports on the last getter called.
  auto value = read(rows);
  if (!rows.WasNull()) target = static_cast<T>(value);
}

} // namespace

// Without a catalog source catalogLoaded_ starts true, so no load is ever tried. The flag is
// computed from the member, because the parameter has been moved from; catalogSource_ must
// therefore be initialized before it.
TKAbstractResultSetMetadata::TKAbstractResultSetMetadata(KPtr<IKDatabaseMetadata> catalogSource,
                                                         std::string sql,
                                                         IKResultSet* ownerResultSet,
                                                         TKColumnInfoList& columnInfos)
    : TContainedObject(ownerResultSet), catalogSource_(std::move(catalogSource)),
      sql_(std::move(sql)), ownerResultSet_(ownerResultSet), columnInfos_(columnInfos),
      catalogLoaded_(!catalogSource_), catalogColumnCache_(MakeK<TKHashMap>()) {}

TKAbstractResultSetMetadata::~TKAbstractResultSetMetadata() = default;

// ---------------------------------------------------------------------------
// Columns

TKColumnInfo& TKAbstractResultSetMetadata::Column(int32_t column) {
  // Columns count from 1, but the error carries the 0-based index: asking for column 4 of 3
  // reports 3.
  if (column < 1 || column > static_cast<int32_t>(columnInfos_.size()))
    RaiseListIndexError(column - 1);
  return columnInfos_[static_cast<size_t>(column - 1)];
}

TKColumnInfo& TKAbstractResultSetMetadata::LoadedColumn(int32_t column) {
  // The load runs before the range check. If it throws, the flag stays false and the next call
  // tries again.
  if (!catalogLoaded_) LoadCatalog();
  return Column(column);
}

int32_t TKAbstractResultSetMetadata::GetColumnCount() {
  return static_cast<int32_t>(columnInfos_.size());
}

bool TKAbstractResultSetMetadata::IsAutoIncrement(int32_t column) {
  return LoadedColumn(column).AutoIncrement;
}

bool TKAbstractResultSetMetadata::IsCaseSensitive(int32_t column) {
  return LoadedColumn(column).CaseSensitive;
}

bool TKAbstractResultSetMetadata::IsSearchable(int32_t column) {
  return LoadedColumn(column).Searchable;
}

bool TKAbstractResultSetMetadata::IsCurrency(int32_t column) {
  // The load never changes this value, so it is read without consulting the catalog; the same goes
  // for sign, display size, precision and scale.
  return Column(column).Currency;
}

TKNullability TKAbstractResultSetMetadata::IsNullable(int32_t column) {
  return LoadedColumn(column).Nullable;
}

bool TKAbstractResultSetMetadata::IsSigned(int32_t column) {
  return Column(column).Signed;
}

int32_t TKAbstractResultSetMetadata::GetColumnDisplaySize(int32_t column) {
  return Column(column).ColumnDisplaySize;
}

std::string TKAbstractResultSetMetadata::GetColumnLabel(int32_t column) {
  Column(column);
  if (!uniqueLabelsBuilt_) {
    std::vector<std::string> labels;
    for (size_t i = 0; i < columnInfos_.size(); ++i) {
      const std::string& label = columnInfos_[i].ColumnLabel;
      int earlier = 0;
      for (size_t j = 0; j < i; ++j)
        if (columnInfos_[j].ColumnLabel == label) ++earlier;
      std::string unique = label.empty() ? "Column" : label;
      if (earlier > 0) unique += '_' + std::to_string(earlier);
      labels.push_back(std::move(unique));
    }
    uniqueLabels_ = std::move(labels);
    uniqueLabelsBuilt_ = true;
  }
  // A column added after the list was built keeps its own label.
  const auto index = static_cast<size_t>(column - 1);
  return index < uniqueLabels_.size() ? uniqueLabels_[index] : columnInfos_[index].ColumnLabel;
}

std::string TKAbstractResultSetMetadata::GetColumnName(int32_t column) {
  // After a load this is empty for a column that matched no table column, such as a computed one.
  return LoadedColumn(column).ColumnName;
}

std::string TKAbstractResultSetMetadata::GetSchemaName(int32_t column) {
  return LoadedColumn(column).SchemaName;
}

int32_t TKAbstractResultSetMetadata::GetPrecision(int32_t column) {
  return Column(column).Precision;
}

int32_t TKAbstractResultSetMetadata::GetScale(int32_t column) {
  return Column(column).Scale;
}

std::string TKAbstractResultSetMetadata::GetTableName(int32_t column) {
  return LoadedColumn(column).TableName;
}

std::string TKAbstractResultSetMetadata::GetCatalogName(int32_t column) {
  return LoadedColumn(column).CatalogName;
}

TKSQLType TKAbstractResultSetMetadata::GetColumnType(int32_t column) {
  return Column(column).ColumnType;
}

std::string TKAbstractResultSetMetadata::GetColumnTypeName(int32_t column) {
  return SqlTypeName(Column(column).ColumnType);
}

bool TKAbstractResultSetMetadata::IsReadOnly(int32_t column) {
  return LoadedColumn(column).ReadOnly;
}

bool TKAbstractResultSetMetadata::IsWritable(int32_t column) {
  return LoadedColumn(column).Writable;
}

bool TKAbstractResultSetMetadata::IsDefinitelyWritable(int32_t column) {
  return LoadedColumn(column).DefinitelyWritable;
}

std::string TKAbstractResultSetMetadata::GetDefaultValue(int32_t column) {
  return LoadedColumn(column).DefaultValue;
}

bool TKAbstractResultSetMetadata::HasDefaultValue(int32_t column) {
  // An empty default text counts as having no default.
  return !LoadedColumn(column).DefaultValue.empty();
}

// ---------------------------------------------------------------------------
// The catalog load

void TKAbstractResultSetMetadata::LoadCatalog() {
  // Database metadata that cannot list a table's columns leaves the driver's
  // descriptions as they are.
  const auto catalog = QueryInterface<IKColumnCatalog>(catalogSource_);
  // Each step yields null when the one before it is missing, so an incomplete chain simply skips
  // the resolving below.
  const KPtr<IKConnection> connection = catalog ? catalog->GetConnection() : nullptr;
  const KPtr<IKDriver> driver = connection ? connection->GetDriver() : nullptr;
  const KPtr<IKTokenizer> tokenizer = driver ? driver->GetSqlTokenizer() : nullptr;
  const KPtr<IKStatementAnalyser> analyser = driver ? driver->GetSqlAnalyser() : nullptr;
  if (tokenizer && analyser) {
    if (KPtr<IKQuerySchema> schema = analyser->SchemaFromSQL(*tokenizer, sql_)) {
      if (!nameConvertor_) nameConvertor_ = catalog->GetNameConvertor();
      // Star expansion and column matching both read OwnerTable, so references are resolved before
      // either.
      schema->ResolveReferences(nameConvertor_.get());
      ReplaceStarColumns(*schema);
      // Work on a copy, so that a failing catalog query leaves the columns
      // as they were for the next attempt.
      TKColumnInfoList columns = columnInfos_;
      const auto count = static_cast<int32_t>(columns.size());
      // Positions are trusted only if the expanded field list is as long as the column list. With
      // 3 fields and 3 columns the calls pass 1, 2, 3; with 2 fields and 3 columns each passes -1,
      // leaving only the label to match on.
      const bool byPosition = schema->FieldRefCount() == count;
      for (int32_t i = 1; i <= count; ++i)
        ResolveColumn(byPosition ? i : -1, columns[static_cast<size_t>(i - 1)], *schema);
      for (size_t i = 0; i < columns.size(); ++i)
        columnInfos_[i] = std::move(columns[i]);
    }
  }
  // Reached also when nothing could be resolved, so that outcome is not retried; only an exception
  // leaves the flag unset.
  catalogLoaded_ = true;
}

void TKAbstractResultSetMetadata::ReplaceStarColumns(IKQuerySchema& schema) {
  int position = 0;
  // The count is read again on each pass because expansion changes the list's length.
  while (position < schema.FieldRefCount()) {
    // This pointer is used again after the insertions, so inserting must not move existing field
    // refs in memory.
    TKFieldRef* star = schema.FieldRefAt(position);
    if (star->Field != "*" || star->OwnerTable == nullptr) {
      ++position;
      continue;
    }
    TKTableRef* table = star->OwnerTable;
    // If the catalog returns no row set, the star is still removed below, with nothing in its
    // place.
    if (KPtr<IKResultSet> rows = CatalogColumnsOf(*table)) {
      rows->BeforeFirst();
      while (rows->Next()) {
        auto field = std::make_unique<TKFieldRef>();
        field->IsColumn = true;
        field->Catalog = table->Catalog;
        field->Schema = table->Schema;
        field->Table = table->Table;
        field->Field = rows->GetString(ccColumnName);
        field->OwnerTable = table;
        // Inserting in front of the star keeps the table's column order and pushes the star along.
        // For a star at 1 and columns a and b, a lands at 1, b at 2 and the star at 3; removing it
        // leaves position 3 on the next field.
        schema.InsertFieldRef(position++, std::move(field));
      }
    }
    schema.RemoveFieldRef(star);
  }
}

KPtr<IKResultSet> TKAbstractResultSetMetadata::CatalogColumnsOf(const TKTableRef& table) {
  // Keyed by qualified name, so star expansion and every column of the same table share one
  // catalog query.
  const KPtr<IKUnknown> key = MakeK<TKAnyValue>(table.QualifiedName());
  if (KPtr<IKUnknown> cached = catalogColumnCache_->Get(key))
    return QueryInterface<IKResultSet>(cached);
  const auto catalog = QueryInterface<IKColumnCatalog>(catalogSource_);
  if (!catalog) return {};
  // Schema and table are taken as patterns, so they are escaped; otherwise the underscore in
  // my_table could match any character and bring in other tables' columns.
  KPtr<IKResultSet> rows =
      catalog->GetColumns(table.Catalog, catalog->EscapeWildcards(table.Schema),
                          catalog->EscapeWildcards(table.Table), "");
  // A null result is not cached, so the next lookup asks the catalog again.
  if (rows) catalogColumnCache_->Put(key, rows);
  return rows;
}

bool TKAbstractResultSetMetadata::ReadColumnByName(const std::string& columnName,
                                                   const TKTableRef& table, TKColumnInfo& column) {
  const KPtr<IKResultSet> rows = CatalogColumnsOf(table);
  if (!rows) return false;
  const std::string upperName = LocaleUpperCase(columnName);
  if (!SeekColumnRow(*rows, [&](const std::string& name) { return name == columnName; }) &&
      !SeekColumnRow(*rows,
                     [&](const std::string& name) { return LocaleUpperCase(name) == upperName; }))
    return false;

  column.CatalogName = rows->GetString(ccTableCat);
  column.SchemaName = rows->GetString(ccTableSchem);
  column.TableName = rows->GetString(ccTableName);
  column.ColumnName = columnName;
  // The catalog's type replaces the driver's, unless the catalog does not
  // know it and the driver does.
  const TKSQLType driverType = column.ColumnType;
  AssignUnlessNull(*rows, column.ColumnType, [](IKResultSet& r) { return r.GetShort(ccDataType); });
  if (column.ColumnType == stUnknown) column.ColumnType = driverType;
  AssignUnlessNull(*rows, column.Nullable, [](IKResultSet& r) { return r.GetInt(ccNullable); });
  const std::pair<TKCatalogColumn, bool TKColumnInfo::*> flags[] = {
      {ccAutoIncrement, &TKColumnInfo::AutoIncrement},
      {ccCaseSensitive, &TKColumnInfo::CaseSensitive},
      {ccSearchable, &TKColumnInfo::Searchable},
      {ccWritable, &TKColumnInfo::Writable},
      {ccDefinitelyWritable, &TKColumnInfo::DefinitelyWritable},
      {ccReadOnly, &TKColumnInfo::ReadOnly},
  };
  for (const auto& [index, flag] : flags) {
    const TKCatalogColumn catalogColumn = index; // clang before 16 captures no binding
    AssignUnlessNull(*rows, column.*flag,
                     [catalogColumn](IKResultSet& r) { return r.GetBoolean(catalogColumn); });
  }
  AssignUnlessNull(*rows, column.DefaultValue,
                   [](IKResultSet& r) { return r.GetString(ccColumnDef); });
  if (column.ColumnType == stUnknown) {
    // Nothing could bind its value: writing it would store NULL.
    column.ReadOnly = true;
    column.Writable = false;
    column.DefinitelyWritable = false;
    column.Searchable = false;
  }
  return true;
}

void TKAbstractResultSetMetadata::ResolveColumn(int32_t columnIndex, TKColumnInfo& column,
                                                IKQuerySchema& schema) {
  TKFieldRef* field = schema.ClaimFieldForColumn(columnIndex, column.ColumnLabel);
  // Clears the driver's origin names and assumes read-only, so a column that no table supplies
  // does not pass for an updatable one.
  column.CatalogName.clear();
  column.SchemaName.clear();
  column.TableName.clear();
  column.ColumnName.clear();
  column.ReadOnly = true;
  column.Writable = false;
  column.DefinitelyWritable = false;
  if (field != nullptr && field->IsColumn && field->OwnerTable != nullptr)
    ReadColumnByName(field->Field, *field->OwnerTable, column);
  // The name was cleared above, so a non-empty one means the direct lookup found its row.
  if (!column.ColumnName.empty()) return;
  const std::string& name = field != nullptr ? field->Field : column.ColumnLabel;
  // Fallback for a field without a usable owner table, or one not found there: the tables are
  // tried in schema order and the first with a matching column wins.
  for (int i = 0; i < schema.TableRefCount(); ++i)
    if (ReadColumnByName(name, *schema.TableRefAt(i), column)) return;
}

} // namespace kelvo
