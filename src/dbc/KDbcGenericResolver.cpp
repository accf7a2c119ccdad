#include "kelvo/dbc/KDbcGenericResolver.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <utility>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/dbc/KDbcMetadata.h"
#include "kelvo/dbc/KDbcStatement.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace {

// The 4th column of a primary key answer.
constexpr int32_t PrimaryKeyColumnName = 4;

// Statements a resolver keeps prepared: a few column sets are usual, but
// "changed" updates of a wide table could make many.
constexpr size_t MaxKeptStatements = 16;
// Statement texts a resolver keeps composed; they cost little memory.
constexpr size_t MaxComposedChanges = 256;

// These types are bound through SetBlob and are kept out of WHERE conditions by IsKeyCandidate.
bool IsStreamType(TKSQLType type) {
  return type == stAsciiStream || type == stUnicodeStream || type == stBinaryStream;
}

std::string JoinColumns(const TKResolverParameterList& columns,
                        const std::function<std::string(const TKResolverParameter&)>& item) {
  // A comma goes in once the text is non-empty, so item must return non-empty text for the first
  // column. Items "A" and "B" give "A,B"; an empty list gives an empty string.
  std::string text;
  for (const TKResolverParameter& column : columns) {
    if (!text.empty()) text += ",";
    text += item(column);
  }
  return text;
}

// Closes a statement or result set on the way out of an error; the normal
// path calls Close itself, so an error from closing is not lost.
template <class T> class TCloseGuard {
public:
  // A null object is accepted; both the destructor and Close then do nothing.
  explicit TCloseGuard(KPtr<T> object) : object_(std::move(object)) {}
  TCloseGuard(const TCloseGuard&) = delete;
  TCloseGuard& operator=(const TCloseGuard&) = delete;
  ~TCloseGuard() {
    if (!object_) return;
    try {
      object_->Close();
    } catch (...) {
      // The error already on its way matters more.
    }
  }
  void Close() {
    // The member is emptied before closing, so if Close throws, the destructor finds nothing left
    // and does not close the object a second time.
    KPtr<T> object = std::move(object_);
    if (object) object->Close();
  }

private:
  KPtr<T> object_;
};

// Reads column k of a result by type and stores it in column of the row.
void CopyResultValue(IKResultSet& result, int32_t k, TKSQLType type, TKRowAccessor& row,
                     int32_t column) {
  switch (type) {
  // A text blob's content goes into a blob of the row's own; the others are
  // not read back.
  case stAsciiStream:
    row.SetString(column, result.GetString(k));
    break;
  case stUnknown:
  case stUnicodeStream:
  case stBinaryStream:
    return;
  default:
    VisitColumnCalls(type,
                     [&](auto calls) { (row.*calls.RowSet)(column, (result.*calls.Get)(k)); });
    break;
  }
  if (result.WasNull()) row.SetNull(column);
}

// Binds parameter k from column of the row, read and bound as type.
void BindValue(IKPreparedStatement& statement, int32_t k, TKSQLType type, TKRowAccessor& row,
               int32_t column) {
  bool wasNull = false;
  switch (type) {
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream:
    statement.SetBlob(k, type, row.GetBlob(column, wasNull));
    break;
  case stUnknown:
    // Never NULL in place of a value that cannot be read.
    throw EKSQLException::Create(Format(MsgColumnTypeNotWritable, column, SqlTypeName(type)));
  default:
    VisitColumnCalls(type, [&](auto calls) {
      (statement.*calls.Bind)(k, (row.*calls.RowGet)(column, wasNull));
    });
    break;
  }
  if (wasNull) statement.SetNull(k, type);
}

// Runs one generated UPDATE or DELETE so that it can be taken back: inside a
// savepoint of the connection's transaction, with auto-commit held off until
// the statement is known to have changed exactly one row. Taking it back
// leaves the transaction's earlier work as it was.
class TKCheckedChange {
public:
  // execute runs one statement without parameters or result.
  TKCheckedChange(IKConnection& connection, std::function<void(const std::string&)> execute)
      : connection_(connection), execute_(std::move(execute)),
        autoCommit_(connection.GetAutoCommit()) {
    connection_.SetAutoCommit(false);
    TKScopeFailure restore([&] { connection_.SetAutoCommit(autoCommit_); });
    Execute("SAVEPOINT " + std::string(SavepointName));
  }
  TKCheckedChange(const TKCheckedChange&) = delete;
  TKCheckedChange& operator=(const TKCheckedChange&) = delete;
  ~TKCheckedChange() {
    if (!open_) return;
    // Left by an error: the failed statement changed nothing, but nothing of
    // it may be committed either.
    try {
      Execute("ROLLBACK TO SAVEPOINT " + std::string(SavepointName));
    } catch (...) {
      // The error on its way tells what went wrong.
    }
    connection_.SetAutoCommit(autoCommit_);
  }

  // The change stands: commit it when auto-commit is on.
  void Keep() {
    open_ = false;
    connection_.SetAutoCommit(autoCommit_);
    Execute("RELEASE SAVEPOINT " + std::string(SavepointName));
    // When auto-commit was off, the change stays in the caller's open transaction and is committed
    // or rolled back with it.
    if (autoCommit_) connection_.Commit();
  }

  // Takes the change back. Auto-commit comes back before the savepoint is
  // released, so that a transaction begun for the change (a server that runs
  // auto-committed statements outside any) ends with that last statement.
  void Undo() {
    open_ = false;
    Execute("ROLLBACK TO SAVEPOINT " + std::string(SavepointName));
    connection_.SetAutoCommit(autoCommit_);
    Execute("RELEASE SAVEPOINT " + std::string(SavepointName));
  }

private:
  // A fixed name keeps the savepoint statements' texts constant, so PreparedFor can find them
  // again for the next change.
  static constexpr const char* SavepointName = "KELVO_RESOLVER_POST";

  void Execute(const std::string& sql) { execute_(sql); }

  // Held by reference, so the connection must outlive this object; the resolver's Connection
  // member keeps it alive during ApplyPendingUpdates.
  IKConnection& connection_;
  std::function<void(const std::string&)> execute_;
  bool autoCommit_;
  // True from construction until Keep or Undo begins; while it is still set, the destructor rolls
  // the change back.
  bool open_ = true;
};

} // namespace

TKGenericCachedResolver::TKGenericCachedResolver(const KPtr<IKStatement>& statement,
                                                 KPtr<IKResultSetMetadata> metadata)
    : Metadata(std::move(metadata)) {
  if (statement) {
    Connection = statement->GetConnection();
    FetchDefaults = ParseBoolText(StatementSetting(*statement, "defaults", "true"));
    UpdateAllColumns = SameText("ALL", StatementSetting(*statement, "update", "changed"));
    WhereAllColumns = SameText("ALL", StatementSetting(*statement, "where", "keyonly"));
  }
  if (Connection) DatabaseMetadata = Connection->GetMetadata();
  if (DatabaseMetadata) Convertor = MakeK<TKDefaultIdentifierConvertor>(DatabaseMetadata);
}

TKGenericCachedResolver::~TKGenericCachedResolver() = default;

void TKGenericCachedResolver::CloseStatements() noexcept {
  // Dropped statements free their server statements quietly: a failure to
  // free one must not stop the result set from closing.
  statements_.clear();
}

// A null resolver, or one of another class, makes the cast give null and the call does nothing.
void CloseResolverStatements(IKCachedResolver* resolver) noexcept {
  if (auto* generic = dynamic_cast<TKGenericCachedResolver*>(resolver)) generic->CloseStatements();
}

// ---- names ----

std::string TKGenericCachedResolver::QuoteName(const std::string& name) {
  // Without the database's quoting rules, or without a quote string, a name
  // that cannot stand bare cannot be written safely at all.
  if (!Convertor) throw EKSQLException::Create(MsgCannotUpdateQueryType);
  // The convertor may hand a name back unchanged. That is fine for a name that can stand bare, but
  // a name that needs quotes and did not get them is refused.
  std::string quoted = Convertor->Quote(name);
  if (quoted == name && Convertor->NeedsQuoting(name))
    throw EKSQLException::Create(MsgCannotUpdateQueryType);
  return quoted;
}

std::string TKGenericCachedResolver::ComposeTableName(const std::string& catalog,
                                                      const std::string& schema,
                                                      const std::string& table) {
  if (table.empty()) return {};
  // Built from right to left, with empty parts left out: schema S and table T give S.T, and
  // catalog C without a schema gives C.T. Each part is quoted by itself, so that the dots stay
  // separators.
  std::string result = QuoteName(table);
  if (!schema.empty()) result = QuoteName(schema) + "." + result;
  if (!catalog.empty()) result = QuoteName(catalog) + "." + result;
  return result;
}

// Finds the single table the result set can write to. Columns without a table, such as
// expressions, are passed over; two differing tables, or none, raise an error. The name is stored
// on success alone, so a failing query raises again on the next call.
std::string TKGenericCachedResolver::ResolveTableName() {
  if (!tableName_.empty()) return tableName_;
  std::string result;
  const int32_t count = Metadata->GetColumnCount();
  for (int32_t i = 1; i <= count; ++i) {
    const std::string table = ComposeTableName(
        Metadata->GetCatalogName(i), Metadata->GetSchemaName(i), Metadata->GetTableName(i));
    if (table.empty()) continue;
    if (result.empty())
      result = table;
    else if (result != table)
      throw EKSQLException::Create(MsgCannotUpdateComplexQuery);
  }
  if (result.empty()) throw EKSQLException::Create(MsgCannotUpdateQueryType);
  tableName_ = result;
  return result;
}

// ---- column lists ----

bool TKGenericCachedResolver::IsKeyCandidate(int32_t columnIndex) {
  const TKSQLType type = Metadata->GetColumnType(columnIndex);
  return !Metadata->GetTableName(columnIndex).empty() &&
         !Metadata->GetColumnName(columnIndex).empty() && Metadata->IsSearchable(columnIndex) &&
         type != stUnknown && !IsStreamType(type);
}

TKResolverParameterList TKGenericCachedResolver::WritableColumns() {
  TKResolverParameterList columns;
  const int32_t count = Metadata->GetColumnCount();
  for (int32_t i = 1; i <= count; ++i) {
    if (Metadata->GetTableName(i).empty()) continue;
    const std::string name = Metadata->GetColumnName(i);
    if (name.empty() || !Metadata->IsWritable(i)) continue;
    // A type nothing can bind would be written as NULL.
    const TKSQLType type = Metadata->GetColumnType(i);
    if (type == stUnknown) continue;
    // The true marks the value as coming from the new row, which is how BindParameters chooses
    // between the two accessors.
    columns.push_back({i, name, type, true, {}});
  }
  return columns;
}

const TKResolverParameterList& TKGenericCachedResolver::CollectInsertColumns() {
  // A separate flag is used because an empty list is a valid answer and must not cause another
  // walk over the metadata.
  if (!insertParamsBuilt_) {
    InsertParams = WritableColumns();
    insertParamsBuilt_ = true;
  }
  return InsertParams;
}

TKResolverParameterList TKGenericCachedResolver::CollectUpdateColumns(TKRowAccessor& oldAccessor,
                                                                      TKRowAccessor& newAccessor) {
  // With "update" set to "all", the list does not depend on the row, so it is built once.
  // Otherwise it is worked out for each row.
  if (UpdateAllColumns) {
    if (!updateParamsBuilt_) {
      UpdateParams = WritableColumns();
      updateParamsBuilt_ = true;
    }
    return UpdateParams;
  }
  TKResolverParameterList changed;
  // Compares old and new row one column at a time and keeps those that differ. If one of five
  // writable columns was edited, the list has one entry; if none was, it is empty and no UPDATE is
  // sent.
  for (const TKResolverParameter& column : CollectInsertColumns())
    if (oldAccessor.CompareRowBuffers(oldAccessor.RowBuffer(), newAccessor.RowBuffer(),
                                      {column.ColumnNo}, {true}) != 0)
      changed.push_back(column);
  return changed;
}

TKResolverParameterList TKGenericCachedResolver::CollectAllWhereColumns() {
  TKResolverParameterList columns;
  const int32_t count = Metadata->GetColumnCount();
  for (int32_t i = 1; i <= count; ++i)
    if (IsKeyCandidate(i))
      columns.push_back({i, Metadata->GetColumnName(i), Metadata->GetColumnType(i), false, {}});
  return columns;
}

// Chooses the columns that locate a row: the complete primary key when it is selected, else the
// columns IsKeyCandidate accepts. It also sets keyIsPrimary_, which ApplyPendingUpdates reads
// after composing the statement.
const TKResolverParameterList& TKGenericCachedResolver::CollectKeyColumns() {
  if (keyParamsBuilt_) return KeyParams;
  // Called for its check: it raises unless the columns share one table, which lets the loop below
  // take the names from the first column that has a table.
  ResolveTableName();

  const int32_t count = Metadata->GetColumnCount();
  std::string catalog, schema, table;
  for (int32_t i = 1; i <= count && table.empty(); ++i) {
    table = Metadata->GetTableName(i);
    if (table.empty()) continue;
    schema = Metadata->GetSchemaName(i);
    catalog = Metadata->GetCatalogName(i);
  }

  TKResolverParameterList keys;
  if (!WhereAllColumns && DatabaseMetadata) {
    KPtr<IKResultSet> primaryKey = DatabaseMetadata->GetPrimaryKeys(catalog, schema, table);
    TCloseGuard<IKResultSet> closeKey(primaryKey);
    while (primaryKey && primaryKey->Next()) {
      const std::string keyColumn = primaryKey->GetString(PrimaryKeyColumnName);
      int32_t found = 0;
      // The table name is compared too, so a column with the same name but no table is not
      // mistaken for the key. With duplicates, the first match wins.
      for (int32_t j = 1; j <= count && found == 0; ++j)
        if (Metadata->GetColumnName(j) == keyColumn && Metadata->GetTableName(j) == table)
          found = j;
      if (found == 0) {
        // A key column that is not selected cannot locate the row.
        keys.clear();
        break;
      }
      // The type can stay stUnknown because BindParameters takes the type from the metadata.
      keys.push_back({found, keyColumn, stUnknown, false, {}});
    }
    // Closed before anything is stored, so an error here reaches the caller and the next call
    // starts afresh.
    closeKey.Close();
  }
  // Must be set before the fallback fills keys, or a row located by ordinary columns would count
  // as located by its primary key and run without a savepoint.
  keyIsPrimary_ = !keys.empty();
  if (keys.empty()) keys = CollectAllWhereColumns();
  KeyParams = std::move(keys);
  keyParamsBuilt_ = true;
  return KeyParams;
}

// Raises when no column can locate the row, so that no UPDATE or DELETE is composed without a
// condition.
const TKResolverParameterList& TKGenericCachedResolver::RequireKeyColumns() {
  const TKResolverParameterList& keys = CollectKeyColumns();
  if (keys.empty()) throw EKSQLException::Create(MsgCannotUpdateQueryType);
  return keys;
}

TKResolverParameterList TKGenericCachedResolver::CollectDefaultColumns(TKRowAccessor& rowAccessor) {
  if (!defaultColumnsBuilt_) {
    const int32_t count = Metadata->GetColumnCount();
    for (int32_t i = 1; i <= count; ++i) {
      if (Metadata->GetTableName(i).empty()) continue;
      std::string defaultText = Metadata->GetDefaultValue(i);
      if (defaultText.empty()) continue;
      defaultColumns_.push_back({i, Metadata->GetColumnName(i), Metadata->GetColumnType(i), true,
                                 std::move(defaultText)});
    }
    defaultColumnsBuilt_ = true;
  }
  TKResolverParameterList columns;
  for (const TKResolverParameter& column : defaultColumns_)
    if (rowAccessor.IsNull(column.ColumnNo)) columns.push_back(column);
  return columns;
}

// ---- statement texts ----

std::string TKGenericCachedResolver::ComposeWhereClause(TKResolverParameterList& columns,
                                                        TKRowAccessor& oldAccessor) {
  std::string conditions;
  for (const TKResolverParameter& key : RequireKeyColumns()) {
    if (!conditions.empty()) conditions += " AND ";
    conditions += QuoteName(key.ColumnName);
    // "=?" with a NULL never matches in SQL, so NULL is written into the text and takes no
    // parameter. For old values A=5 and B NULL the result is " WHERE A=? AND B IS NULL ", with A
    // alone added to columns. Rows with different NULLs therefore get different statement texts.
    if (oldAccessor.IsNull(key.ColumnNo)) {
      conditions += " IS NULL ";
    } else {
      conditions += "=?";
      columns.push_back(key);
    }
  }
  return " WHERE " + conditions;
}

std::string TKGenericCachedResolver::ComposeInsertSQL(TKResolverParameterList& columns) {
  const std::string table = ResolveTableName();
  const TKResolverParameterList& insertColumns = CollectInsertColumns();
  // An empty text tells ApplyPendingUpdates that there is nothing to run.
  if (insertColumns.empty()) return {};
  const std::string names =
      JoinColumns(insertColumns, [this](const auto& c) { return QuoteName(c.ColumnName); });
  const std::string marks = JoinColumns(insertColumns, [](const auto&) { return "?"; });
  columns.insert(columns.end(), insertColumns.begin(), insertColumns.end());
  return Format("INSERT INTO %s (%s) VALUES (%s)", table.c_str(), names.c_str(), marks.c_str());
}

std::string TKGenericCachedResolver::ComposeUpdateSQL(TKResolverParameterList& columns,
                                                      TKRowAccessor& oldAccessor,
                                                      TKRowAccessor& newAccessor) {
  const std::string table = ResolveTableName();
  const TKResolverParameterList updateColumns = CollectUpdateColumns(oldAccessor, newAccessor);
  if (updateColumns.empty()) return {};
  const std::string items =
      JoinColumns(updateColumns, [this](const auto& c) { return QuoteName(c.ColumnName) + "=?"; });
  // The SET parameters come first and the WHERE parameters are added behind them, as in the text.
  // Changing NAME in a row keyed by ID gives "UPDATE T SET NAME=? WHERE ID=?", bound with NAME
  // from the new row and ID from the old one.
  TKResolverParameterList params = updateColumns;
  const std::string where = ComposeWhereClause(params, oldAccessor);
  columns.insert(columns.end(), params.begin(), params.end());
  return Format("UPDATE %s SET %s", table.c_str(), items.c_str()) + where;
}

std::string TKGenericCachedResolver::ComposeDeleteSQL(TKResolverParameterList& columns,
                                                      TKRowAccessor& oldAccessor) {
  const std::string table = ResolveTableName();
  TKResolverParameterList params;
  const std::string where = ComposeWhereClause(params, oldAccessor);
  // The caller's list is extended last, so an error while composing leaves it untouched.
  columns.insert(columns.end(), params.begin(), params.end());
  return Format("DELETE FROM %s", table.c_str()) + where;
}

std::string TKGenericCachedResolver::ComposeDefaultsQuery(const TKResolverParameterList& columns) {
  if (columns.empty()) return {};
  // One select item per column, in list order: texts "0" and "'x'" give "SELECT 0,'x'". A missing
  // text becomes NULL to hold its place, since ComputeDefaults matches results to columns by
  // position.
  return "SELECT " + JoinColumns(columns, [](const TKResolverParameter& c) {
           return c.DefaultText.empty() ? std::string("NULL") : c.DefaultText;
         });
}

// ---- posting ----

void TKGenericCachedResolver::BindParameters(IKPreparedStatement& statement,
                                             const TKResolverParameterList& columns,
                                             TKRowAccessor& oldAccessor,
                                             TKRowAccessor& newAccessor) {
  TKComposedChange change;
  change.Columns = columns;
  DescribeBindings(change);
  BindComposed(statement, change, oldAccessor, newAccessor);
}

void TKGenericCachedResolver::DescribeBindings(TKComposedChange& change) {
  // By the column's type in the metadata, not the parameter's.
  for (const TKResolverParameter& column : change.Columns) {
    change.Types.push_back(Metadata->GetColumnType(column.ColumnNo));
    if (FetchDefaults) change.Defaults.push_back(Metadata->GetDefaultValue(column.ColumnNo));
  }
}

void TKGenericCachedResolver::BindComposed(IKPreparedStatement& statement,
                                           const TKComposedChange& change,
                                           TKRowAccessor& oldAccessor, TKRowAccessor& newAccessor) {
  // Last to first: the first setter sizes the statement's parameters once.
  for (size_t i = change.Columns.size(); i-- > 0;) {
    const TKResolverParameter& column = change.Columns[i];
    const auto k = static_cast<int32_t>(i + 1);
    // An empty default is what a parameter has anyway.
    if (FetchDefaults && !change.Defaults[i].empty())
      statement.SetParamDefault(k, change.Defaults[i]);
    BindValue(statement, k, change.Types[i], column.FromNewRow ? newAccessor : oldAccessor,
              column.ColumnNo);
  }
}

bool TKGenericCachedResolver::ColumnChanged(TKRowAccessor& oldAccessor, TKRowAccessor& newAccessor,
                                            int32_t columnNo) {
  compareColumn_[0] = columnNo;
  return oldAccessor.CompareRowBuffers(oldAccessor.RowBuffer(), newAccessor.RowBuffer(),
                                       compareColumn_, compareAscending_) != 0;
}

std::string TKGenericCachedResolver::ChangeShape(TKRowUpdateState updateState,
                                                 TKRowAccessor& oldAccessor,
                                                 TKRowAccessor& newAccessor) {
  ResolveTableName();
  std::string shape;
  switch (updateState) {
  case rusInserted:
    if (!CollectInsertColumns().empty()) shape = "i";
    return shape;
  case rusModified:
    shape = "u";
    if (UpdateAllColumns) {
      if (CollectUpdateColumns(oldAccessor, newAccessor).empty()) return {};
    } else {
      bool any = false;
      for (const TKResolverParameter& column : CollectInsertColumns()) {
        const bool changed = ColumnChanged(oldAccessor, newAccessor, column.ColumnNo);
        shape += changed ? '1' : '0';
        any = any || changed;
      }
      if (!any) return {};
    }
    break;
  case rusDeleted:
    shape = "d";
    break;
  case rusUnmodified:
    return shape;
  }
  // The WHERE clause tests a NULL key with IS NULL.
  for (const TKResolverParameter& key : RequireKeyColumns())
    shape += oldAccessor.IsNull(key.ColumnNo) ? 'n' : 'v';
  return shape;
}

const TKGenericCachedResolver::TKComposedChange&
TKGenericCachedResolver::ComposedFor(TKRowUpdateState updateState, TKRowAccessor& oldAccessor,
                                     TKRowAccessor& newAccessor) {
  std::string shape = ChangeShape(updateState, oldAccessor, newAccessor);
  if (const auto found = composed_.find(shape); found != composed_.end()) return found->second;
  TKComposedChange change;
  switch (updateState) {
  case rusInserted:
    change.Sql = ComposeInsertSQL(change.Columns);
    break;
  case rusModified:
    change.Sql = ComposeUpdateSQL(change.Columns, oldAccessor, newAccessor);
    break;
  case rusDeleted:
    change.Sql = ComposeDeleteSQL(change.Columns, oldAccessor);
    break;
  case rusUnmodified:
    break;
  }
  DescribeBindings(change);
  if (composed_.size() >= MaxComposedChanges) composed_.clear();
  return composed_.emplace(std::move(shape), std::move(change)).first->second;
}

// Returns a prepared statement for sql, reusing a kept one with exactly the same text. The list is
// ordered by use, with the least recently used entry in front.
KPtr<IKPreparedStatement> TKGenericCachedResolver::PreparedFor(const std::string& sql) {
  const auto kept = std::find_if(statements_.begin(), statements_.end(),
                                 [&sql](const auto& entry) { return entry.first == sql; });
  if (kept != statements_.end()) {
    // Moves the hit to the back: with A, B, C kept, asking for A gives B, C, A.
    std::rotate(kept, kept + 1, statements_.end());
    return statements_.back().second;
  }
  if (!Connection) throw EKSQLException::Create(MsgConnectionNotAssigned);
  // Prepared before an old entry is dropped, so a statement the server rejects costs no kept one.
  // At 16 entries the front one makes room.
  KPtr<IKPreparedStatement> statement = Connection->PrepareStatement(sql);
  if (statements_.size() >= MaxKeptStatements) statements_.erase(statements_.begin());
  statements_.emplace_back(sql, statement);
  return statement;
}

void TKGenericCachedResolver::RunKept(const std::string& sql) {
  KPtr<IKPreparedStatement> statement = PreparedFor(sql);
  statement->ClearParameters();
  statement->RunPreparedUpdate();
}

void TKGenericCachedResolver::ApplyPendingUpdates(IKCachedResultSet& /*sender*/,
                                                  TKRowUpdateState updateState,
                                                  TKRowAccessor& oldAccessor,
                                                  TKRowAccessor& newAccessor) {
  // Inserted and deleted again before posting: the server never saw it.
  if (updateState == rusDeleted && oldAccessor.RowBuffer() != nullptr &&
      oldAccessor.RowBuffer()->UpdateState == rusInserted)
    return;

  const TKComposedChange& composed = ComposedFor(updateState, oldAccessor, newAccessor);
  if (composed.Sql.empty()) return;
  if (!Connection) throw EKSQLException::Create(MsgConnectionNotAssigned);

  // Kept for the next change of the same columns; the row's values, blobs
  // among them, are not.
  KPtr<IKPreparedStatement> statement = PreparedFor(composed.Sql);
  const auto run = [&] {
    BindComposed(*statement, composed, oldAccessor, newAccessor);
    const int32_t count = statement->RunPreparedUpdate();
    statement->ClearParameters();
    return count;
  };
  if (updateState == rusInserted) {
    run();
    return;
  }
  // An UPDATE or DELETE that matches no row did nothing. Located by the
  // primary key it cannot match more than one (a larger count comes from
  // triggers), so it needs no savepoint to be taken back.
  if (keyIsPrimary_) {
    if (run() == 0) throw EKSQLException::Create(MsgRowChangedByAnotherUser);
    return;
  }
  // Located by other values, one that matches several rows would change rows
  // nobody edited.
  TKCheckedChange change(*Connection, [this](const std::string& text) { RunKept(text); });
  const int32_t count = run();
  if (count == 0) {
    change.Undo();
    throw EKSQLException::Create(MsgRowChangedByAnotherUser);
  }
  if (count > 1) {
    change.Undo();
    throw EKSQLException::Create(Format(MsgRowNotUnique, count));
  }
  change.Keep(); // a count the driver cannot tell (-1) is taken as one row
}

// Fills a row's NULL columns with their defaults by running one SELECT of the default expressions.
// The row is left as it is when the setting is off or no NULL column has a default.
void TKGenericCachedResolver::ComputeDefaults(IKCachedResultSet& /*sender*/,
                                              TKRowAccessor& rowAccessor) {
  if (!FetchDefaults) return;
  const TKResolverParameterList columns = CollectDefaultColumns(rowAccessor);
  const std::string query = ComposeDefaultsQuery(columns);
  if (query.empty()) return;
  if (!Connection) throw EKSQLException::Create(MsgConnectionNotAssigned);

  KPtr<IKStatement> statement = Connection->CreateStatement();
  TCloseGuard<IKStatement> closeStatement(statement);
  KPtr<IKResultSet> result = statement->ExecuteQuery(query);
  // Declared after the statement's guard, so on an error the result set is closed first and its
  // statement second, the same order as at the end.
  TCloseGuard<IKResultSet> closeResult(result);
  if (result && result->Next()) {
    const int32_t count = result->GetMetadata()->GetColumnCount();
    // Bounded by both counts, so a result with more or fewer columns than asked for cannot index
    // past the list. Result column 1 belongs to columns[0].
    for (int32_t k = 1; k <= count && static_cast<size_t>(k) <= columns.size(); ++k) {
      const TKResolverParameter& column = columns[static_cast<size_t>(k - 1)];
      try {
        CopyResultValue(*result, k, column.ColumnType, rowAccessor, column.ColumnNo);
      } catch (const std::exception&) {
        // A default that does not fit leaves the column NULL; the insert
        // reports it if the column needs a value.
      }
    }
  }
  closeResult.Close();
  closeStatement.Close();
}

// This resolver has no work to do after an update, so the hook is empty.
void TKGenericCachedResolver::AfterUpdatesHook(IKCachedResultSet& /*sender*/,
                                               TKRowUpdateState /*updateState*/,
                                               TKRowAccessor& /*oldAccessor*/,
                                               TKRowAccessor& /*newAccessor*/,
                                               const KPtr<IKCachedResolver>& /*resolver*/) {}

} // namespace kelvo
