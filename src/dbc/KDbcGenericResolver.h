// The resolver that writes a cached result set's changed rows back to their
// table with generated INSERT, UPDATE and DELETE statements, and fills the
// server defaults of rows about to be inserted.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/dbc/KDbcIntfs.h"

namespace kelvo {

// One column taking part in a generated statement.
struct TKResolverParameter {
  // 1-based column of the result set and of the row accessors.
  int32_t ColumnNo = 0;
  std::string ColumnName;
  // stUnknown for key columns; binding always follows the metadata's type.
  TKSQLType ColumnType = stUnknown;
  // Bound from the new row, else from the old row.
  bool FromNewRow = false;
  // The column's default expression; only for the defaults query.
  std::string DefaultText;
};

using TKResolverParameterList = std::vector<TKResolverParameter>;

// Writes one changed row with generic SQL. The table is the one every result
// column with a table comes from; rows are located by the table's primary
// key, or by every searchable column when there is no usable key. Every name
// in the generated text goes through the database's identifier convertor,
// and values always travel as parameters.
//
// Settings, looked up in the statement's lines, then the connection's:
// "defaults" (fill server defaults before an insert; default true), "update"
// ("all": every writable column in the SET list; default "changed") and
// "where" ("all": never look at the primary key; default "keyonly").
//
// The column lists are worked out on first use and kept: the resolver
// assumes the result's columns and the table's key do not change while it
// lives. So are the statement texts, one per kind of change, set of changed
// columns and pattern of NULL keys, and the prepared statements, one per
// text, until the result set is closed.
class TKGenericCachedResolver : public TInterfacedObject, public virtual IKCachedResolver {
public:
  // statement supplies the connection and the settings; metadata describes
  // the result's columns.
  TKGenericCachedResolver(const KPtr<IKStatement>& statement, KPtr<IKResultSetMetadata> metadata);
  ~TKGenericCachedResolver() override;

  // Selects the server defaults of the NULL columns that have one and stores
  // them in the row. A column whose value cannot be copied keeps its NULL.
  void ComputeDefaults(IKCachedResultSet& sender, TKRowAccessor& rowAccessor) override;
  // Prepares, binds and runs the statement for one change. The count of
  // affected rows is not checked. An UPDATE or DELETE that could not locate
  // its row by any column is never run: it raises instead, since without a
  // WHERE clause it would touch every row of the table.
  void ApplyPendingUpdates(IKCachedResultSet& sender, TKRowUpdateState updateState,
                           TKRowAccessor& oldAccessor, TKRowAccessor& newAccessor) override;
  // Does nothing.
  void AfterUpdatesHook(IKCachedResultSet& sender, TKRowUpdateState updateState,
                        TKRowAccessor& oldAccessor, TKRowAccessor& newAccessor,
                        const KPtr<IKCachedResolver>& resolver) override;

  // Closes the kept statements; the next change prepares again.
  void CloseStatements() noexcept;

  bool GetFetchDefaults() const noexcept { return FetchDefaults; }
  bool GetUpdateAllColumns() const noexcept { return UpdateAllColumns; }
  bool GetWhereAllColumns() const noexcept { return WhereAllColumns; }

  // The statement texts for one change; empty when there is nothing to
  // write. columns receives the parameters in binding order.
  std::string ComposeInsertSQL(TKResolverParameterList& columns);
  std::string ComposeUpdateSQL(TKResolverParameterList& columns, TKRowAccessor& oldAccessor,
                               TKRowAccessor& newAccessor);
  std::string ComposeDeleteSQL(TKResolverParameterList& columns, TKRowAccessor& oldAccessor);

protected:
  // A column that may locate a row: it has a table and a name, is searchable
  // and is not unknown or a stream.
  virtual bool IsKeyCandidate(int32_t columnIndex);
  // The query that selects the default texts of columns, "NULL" for an empty one.
  virtual std::string ComposeDefaultsQuery(const TKResolverParameterList& columns);

  // The quoted, qualified table; empty without a table name.
  std::string ComposeTableName(const std::string& catalog, const std::string& schema,
                               const std::string& table);
  // The one table of the result; raises "Cannot update a complex query with
  // more then one table" or "Cannot update this query type".
  std::string ResolveTableName();
  // name as it must stand in SQL text; raises when the database gives no way
  // to write it safely.
  std::string QuoteName(const std::string& name);

  const TKResolverParameterList& CollectInsertColumns();
  TKResolverParameterList CollectUpdateColumns(TKRowAccessor& oldAccessor,
                                               TKRowAccessor& newAccessor);
  const TKResolverParameterList& CollectKeyColumns();
  TKResolverParameterList CollectAllWhereColumns();
  TKResolverParameterList CollectDefaultColumns(TKRowAccessor& rowAccessor);
  // Appends the non-NULL key columns to columns and returns " WHERE ..."; a
  // key column NULL in the old row is tested with IS NULL and bound nothing.
  std::string ComposeWhereClause(TKResolverParameterList& columns, TKRowAccessor& oldAccessor);
  // The prepared statement for sql, kept from an earlier change or new.
  KPtr<IKPreparedStatement> PreparedFor(const std::string& sql);
  // Runs sql, which has no parameters, through its kept statement.
  void RunKept(const std::string& sql);
  // Binds columns to statement, parameter k from column k's row.
  void BindParameters(IKPreparedStatement& statement, const TKResolverParameterList& columns,
                      TKRowAccessor& oldAccessor, TKRowAccessor& newAccessor);

  KPtr<IKConnection> Connection;
  KPtr<IKResultSetMetadata> Metadata;
  KPtr<IKDatabaseMetadata> DatabaseMetadata;
  KPtr<IKIdentifierConvertor> Convertor;
  TKResolverParameterList InsertParams;
  TKResolverParameterList UpdateParams;
  TKResolverParameterList KeyParams;
  bool FetchDefaults = true;
  bool UpdateAllColumns = false;
  bool WhereAllColumns = false;

private:
  // A statement text with its parameters, the type each is bound as and the
  // default text it carries (when defaults are fetched).
  struct TKComposedChange {
    std::string Sql;
    TKResolverParameterList Columns;
    std::vector<TKSQLType> Types;
    std::vector<std::string> Defaults;
  };

  // The writable columns that belong to a table, from the new row.
  TKResolverParameterList WritableColumns();
  // Raises when the key is empty: such a statement would touch every row.
  const TKResolverParameterList& RequireKeyColumns();
  // The statement of one change, composed the first time its shape comes up;
  // raises as composing it would.
  const TKComposedChange& ComposedFor(TKRowUpdateState updateState, TKRowAccessor& oldAccessor,
                                      TKRowAccessor& newAccessor);
  // What the text of a change depends on, as a key; empty when the change
  // writes nothing.
  std::string ChangeShape(TKRowUpdateState updateState, TKRowAccessor& oldAccessor,
                          TKRowAccessor& newAccessor);
  // Whether the column differs between the two rows.
  bool ColumnChanged(TKRowAccessor& oldAccessor, TKRowAccessor& newAccessor, int32_t columnNo);
  // Fills the types and defaults of the change's columns.
  void DescribeBindings(TKComposedChange& change);
  void BindComposed(IKPreparedStatement& statement, const TKComposedChange& change,
                    TKRowAccessor& oldAccessor, TKRowAccessor& newAccessor);

  // The table, once resolved.
  std::string tableName_;
  // Most recently used last.
  std::vector<std::pair<std::string, KPtr<IKPreparedStatement>>> statements_;
  std::unordered_map<std::string, TKComposedChange> composed_;
  // Reused by ColumnChanged.
  std::vector<int32_t> compareColumn_{0};
  std::vector<bool> compareAscending_{true};
  // The columns of the table that have a default.
  TKResolverParameterList defaultColumns_;
  bool defaultColumnsBuilt_ = false;
  bool insertParamsBuilt_ = false;
  bool updateParamsBuilt_ = false;
  bool keyParamsBuilt_ = false;
  // The key is the table's primary key: a change located by it can touch
  // one row at most.
  bool keyIsPrimary_ = false;
};

// Closes the statements a resolver keeps, when it keeps any.
void CloseResolverStatements(IKCachedResolver* resolver) noexcept;

} // namespace kelvo
