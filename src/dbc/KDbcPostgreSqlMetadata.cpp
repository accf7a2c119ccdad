#include "kelvo/dbc/KDbcPostgreSqlMetadata.h"

#include <algorithm>
#include <utility>

#include "kelvo/core/KExceptions.h"
#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

namespace {

constexpr char Escape = '\\';

// Result column positions of GetColumns.
namespace cols {
constexpr int32_t TableCat = 1, TableSchem = 2, TableName = 3, ColumnName = 4, DataType = 5,
                  TypeName = 6, ColumnSize = 7, BufferLength = 8, DecimalDigits = 9,
                  NumPrecRadix = 10, Nullable = 11, Remarks = 12, ColumnDef = 13, SqlDataType = 14,
                  SqlDatetimeSub = 15, CharOctetLength = 16, OrdinalPosition = 17, IsNullable = 18,
                  AutoIncrement = 19, CaseSensitive = 20, Searchable = 21, Writable = 22,
                  DefinitelyWritable = 23, ReadOnly = 24, DeclaredType = 25, DomainName = 26,
                  ComputedSource = 27, IdentityGeneration = 28;
} // namespace cols

std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// text as an SQL string literal (standard strings).
std::string Literal(const std::string& text) {
  std::string result = "'";
  for (char c : text) {
    if (c == '\'') result += '\'';
    result += c;
  }
  return result + '\'';
}

// The conditions of a catalogue query, joined with AND, and the values of
// their "?" in order.
class TKConditions {
public:
  void Add(const std::string& condition) { Sql += " AND " + condition; }

  // column restricted to the names pattern matches; nothing for "" or "%".
  // A pattern without an unescaped wildcard is compared with "=".
  void Pattern(const std::string& column, const std::string& pattern) {
    if (pattern.empty() || pattern == "%") return;
    std::string name;
    bool exact = true;
    for (size_t i = 0; i < pattern.size() && exact; ++i) {
      if (pattern[i] == Escape && i + 1 < pattern.size())
        name += pattern[++i];
      else if (pattern[i] == '_' || pattern[i] == '%')
        exact = false;
      else
        name += pattern[i];
    }
    Add(column + (exact ? " = ?" : " LIKE ?"));
    Parameters.push_back(exact ? name : pattern);
  }

  // The schema of one table: the one named, else the search path's.
  void SchemaOfTable(const std::string& schema, const std::string& table) {
    if (schema.empty())
      Add("pg_catalog.pg_table_is_visible(c.oid)");
    else
      Pattern("n.nspname", schema);
    Pattern("c.relname", table);
  }

  std::string Sql;
  std::vector<std::string> Parameters;
};

// text, or NULL when the source value was NULL.
void PutText(IKResultSet& dest, int32_t column, IKResultSet& row, int32_t source) {
  const std::string value = row.GetString(source);
  if (row.WasNull())
    dest.UpdateNull(column);
  else
    dest.UpdateString(column, value);
}

void PutNulls(IKResultSet& dest, std::initializer_list<int32_t> columns) {
  for (int32_t column : columns)
    dest.UpdateNull(column);
}

// A row of pg_attribute as GetColumns reads it.
struct TKCatalogColumn {
  std::string Schema, Table, Name, TypeName, Default, Remarks, IdentitySequence, DeclaredType,
      DomainName, Expression;
  bool DefaultIsNull = true, RemarksIsNull = true;
  Oid Type = 0;
  int32_t Typmod = -1;
  bool NotNull = false;
  char Identity = '\0';
  bool Generated = false;
};

constexpr const char* ColumnsQuery =
    "SELECT n.nspname, c.relname, a.attname, a.atttypid, a.atttypmod, a.attnotnull, "
    "a.attidentity, a.attgenerated, pg_catalog.format_type(a.atttypid, a.atttypmod), "
    "CASE WHEN a.attgenerated <> '' THEN NULL ELSE COALESCE(pg_catalog.pg_get_expr(d.adbin, "
    "d.adrelid), CASE WHEN t.typtype = 'd' THEN t.typdefault END) END, "
    "pg_catalog.col_description(c.oid, a.attnum), "
    "CASE WHEN a.attidentity <> '' THEN pg_catalog.pg_get_serial_sequence("
    "pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(c.relname), a.attname) "
    "END, "
    // A domain's column is declared with the domain's base type.
    "CASE WHEN t.typtype = 'd' THEN pg_catalog.format_type(t.typbasetype, t.typtypmod) "
    "ELSE pg_catalog.format_type(a.atttypid, a.atttypmod) END, "
    "CASE WHEN t.typtype = 'd' THEN pg_catalog.format_type(a.atttypid, NULL) END, "
    "CASE WHEN a.attgenerated <> '' THEN pg_catalog.pg_get_expr(d.adbin, d.adrelid) END "
    "FROM pg_catalog.pg_attribute a "
    "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
    "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
    "WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relkind IN ('r', 'v', 'm', 'f', 'p')";

// The key columns of indexes, one row each, with the index's table.
constexpr const char* IndexColumnsFrom =
    "FROM pg_catalog.pg_index i "
    "JOIN pg_catalog.pg_class c ON c.oid = i.indrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "JOIN pg_catalog.pg_class ci ON ci.oid = i.indexrelid "
    "CROSS JOIN LATERAL pg_catalog.unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, n) "
    "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum "
    "WHERE true";

} // namespace

TKPostgreSqlDatabaseMetadata::TKPostgreSqlDatabaseMetadata(IKPostgreSqlConnection* connection,
                                                           std::string url, const TStrings* info)
    : TKAbstractDatabaseMetadata(connection, std::move(url), info), PgConnection(connection) {}

// ---- capabilities ----

std::string TKPostgreSqlDatabaseMetadata::GetDatabaseProductName() {
  return "PostgreSQL";
}
std::string TKPostgreSqlDatabaseMetadata::GetDatabaseProductVersion() {
  PGconn* handle = PgConnection->GetConnectionHandle();
  if (handle == nullptr) return {};
  const char* version = PgConnection->GetClientBinding()->ParameterStatus(handle, "server_version");
  return version ? version : "";
}
std::string TKPostgreSqlDatabaseMetadata::GetDriverName() {
  return "Kelvo Database Connectivity Driver for PostgreSQL";
}
bool TKPostgreSqlDatabaseMetadata::SupportsMixedCaseIdentifiers() {
  return false;
}
bool TKPostgreSqlDatabaseMetadata::StoresUpperCaseIdentifiers() {
  return false;
}
bool TKPostgreSqlDatabaseMetadata::StoresLowerCaseIdentifiers() {
  return true;
}
bool TKPostgreSqlDatabaseMetadata::StoresMixedCaseIdentifiers() {
  return false;
}
bool TKPostgreSqlDatabaseMetadata::SupportsMixedCaseQuotedIdentifiers() {
  return true;
}
bool TKPostgreSqlDatabaseMetadata::StoresUpperCaseQuotedIdentifiers() {
  return false;
}
bool TKPostgreSqlDatabaseMetadata::StoresLowerCaseQuotedIdentifiers() {
  return false;
}
bool TKPostgreSqlDatabaseMetadata::StoresMixedCaseQuotedIdentifiers() {
  return true;
}
std::string TKPostgreSqlDatabaseMetadata::GetSQLKeywords() {
  // The server's reserved words and those that cannot name a table or column.
  return "ALL,ANALYSE,ANALYZE,AND,ANY,ARRAY,AS,ASC,ASYMMETRIC,AUTHORIZATION,BINARY,BOTH,CASE,"
         "CAST,CHECK,COLLATE,COLLATION,COLUMN,CONCURRENTLY,CONSTRAINT,CREATE,CROSS,"
         "CURRENT_CATALOG,CURRENT_DATE,CURRENT_ROLE,CURRENT_SCHEMA,CURRENT_TIME,"
         "CURRENT_TIMESTAMP,CURRENT_USER,DEFAULT,DEFERRABLE,DESC,DISTINCT,DO,ELSE,END,EXCEPT,"
         "FALSE,FETCH,FOR,FOREIGN,FREEZE,FROM,FULL,GRANT,GROUP,HAVING,ILIKE,IN,INITIALLY,INNER,"
         "INTERSECT,INTO,IS,ISNULL,JOIN,LATERAL,LEADING,LEFT,LIKE,LIMIT,LOCALTIME,"
         "LOCALTIMESTAMP,NATURAL,NOT,NOTNULL,NULL,OFFSET,ON,ONLY,OR,ORDER,OUTER,OVERLAPS,"
         "PLACING,PRIMARY,REFERENCES,RETURNING,RIGHT,SELECT,SESSION_USER,SIMILAR,SOME,"
         "SYMMETRIC,TABLE,TABLESAMPLE,THEN,TO,TRAILING,TRUE,UNION,UNIQUE,USER,USING,VARIADIC,"
         "VERBOSE,WHEN,WHERE,WINDOW,WITH";
}
std::string TKPostgreSqlDatabaseMetadata::GetSearchStringEscape() {
  return std::string(1, Escape);
}
std::string TKPostgreSqlDatabaseMetadata::GetExtraNameCharacters() {
  return "$";
}
std::string TKPostgreSqlDatabaseMetadata::GetSchemaTerm() {
  return "schema";
}
std::string TKPostgreSqlDatabaseMetadata::GetProcedureTerm() {
  return "function";
}
std::string TKPostgreSqlDatabaseMetadata::GetCatalogTerm() {
  return "database";
}
bool TKPostgreSqlDatabaseMetadata::SupportsSchemasInDataManipulation() {
  return true;
}
bool TKPostgreSqlDatabaseMetadata::SupportsSchemasInTableDefinitions() {
  return true;
}
bool TKPostgreSqlDatabaseMetadata::SupportsSelectForUpdate() {
  return true;
}
bool TKPostgreSqlDatabaseMetadata::SupportsStoredProcedures() {
  return true;
}
bool TKPostgreSqlDatabaseMetadata::SupportsUnion() {
  return true;
}
bool TKPostgreSqlDatabaseMetadata::SupportsUnionAll() {
  return true;
}
bool TKPostgreSqlDatabaseMetadata::SupportsFullOuterJoins() {
  return true;
}
int32_t TKPostgreSqlDatabaseMetadata::GetMaxColumnNameLength() {
  return 63;
}
int32_t TKPostgreSqlDatabaseMetadata::GetMaxTableNameLength() {
  return 63;
}
int32_t TKPostgreSqlDatabaseMetadata::GetMaxSchemaNameLength() {
  return 63;
}
int32_t TKPostgreSqlDatabaseMetadata::GetMaxColumnsInTable() {
  return 1600;
}
TKTransactIsolationLevel TKPostgreSqlDatabaseMetadata::GetDefaultTransactionIsolation() {
  return tiReadCommitted;
}
bool TKPostgreSqlDatabaseMetadata::SupportsTransactionIsolationLevel(
    TKTransactIsolationLevel level) {
  return level != tiNone;
}
bool TKPostgreSqlDatabaseMetadata::SupportsResultSetConcurrency(TKCursorKind type,
                                                                TKCursorAccess concurrency) {
  // Updatable results are cached ones: they scroll.
  return concurrency == caReadOnly || type == ckScrollable;
}

// ---- running catalogue queries ----

void TKPostgreSqlDatabaseMetadata::ForEachRow(const std::string& sql,
                                              const std::vector<std::string>& parameters,
                                              const std::function<void(IKResultSet&)>& visit) {
  const KPtr<IKPreparedStatement> statement = GetConnection()->PrepareStatement(sql);
  TKScopeExit close([&] { statement->Close(); });
  {
    statement->SetResultSetType(ckForwardOnly);
    for (size_t i = 0; i < parameters.size(); ++i)
      statement->SetString(static_cast<int32_t>(i + 1), parameters[i]);
    const KPtr<IKResultSet> rows = statement->RunPreparedQuery();
    while (rows->Next())
      visit(*rows);
    rows->Close();
  }
  close.Run();
}

// ---- columns, keys and indexes ----

KPtr<IKResultSet> TKPostgreSqlDatabaseMetadata::UncachedGetColumns(
    const std::string&, const std::string& schemaPattern, const std::string& tableNamePattern,
    const std::string& columnNamePattern) {
  TKConditions where;
  where.SchemaOfTable(schemaPattern, tableNamePattern);
  where.Pattern("a.attname", columnNamePattern);
  std::vector<TKCatalogColumn> columns;
  ForEachRow(std::string(ColumnsQuery) + where.Sql + " ORDER BY n.nspname, c.relname, a.attnum",
             where.Parameters, [&](IKResultSet& row) {
               TKCatalogColumn column;
               column.Schema = row.GetString(1);
               column.Table = row.GetString(2);
               column.Name = row.GetString(3);
               column.Type = static_cast<Oid>(row.GetLong(4));
               column.Typmod = row.GetInt(5);
               column.NotNull = row.GetBoolean(6);
               const std::string identity = row.GetString(7);
               column.Identity = identity.empty() ? '\0' : identity[0];
               column.Generated = !row.GetString(8).empty();
               column.TypeName = row.GetString(9);
               column.Default = row.GetString(10);
               column.DefaultIsNull = row.WasNull();
               column.Remarks = row.GetString(11);
               column.RemarksIsNull = row.WasNull();
               column.IdentitySequence = row.GetString(12);
               column.DeclaredType = row.GetString(13);
               column.DomainName = row.GetString(14);
               column.Expression = row.GetString(15);
               columns.push_back(std::move(column));
             });
  // Enumerations and domains are read from the catalog once for all.
  std::vector<Oid> types;
  types.reserve(columns.size());
  for (const TKCatalogColumn& column : columns)
    types.push_back(column.Type);
  PgConnection->LoadTypes(types);

  KPtr<IKVirtualResultSet> result = NewMetadataResult(ColumnsColumnDefs());
  std::string table;
  int32_t position = 0;
  for (const TKCatalogColumn& column : columns) {
    using namespace cols;
    const std::string qualified = column.Schema + '.' + column.Table;
    position = qualified == table ? position + 1 : 1;
    table = qualified;
    const TKPgColumnType type = PgConnection->ColumnTypeOf(column.Type, column.Typmod);
    // An identity the server generates by default takes the next value of
    // its sequence as its default, so an inserted row knows its key; one it
    // always generates refuses values, as generated columns do.
    std::string defaultText = column.Default;
    bool hasDefault = !column.DefaultIsNull;
    if (column.Identity == 'd' && !column.IdentitySequence.empty()) {
      defaultText = "nextval(" + Literal(column.IdentitySequence) + "::regclass)";
      hasDefault = true;
    }
    const bool writable = type.Writable && !column.Generated && column.Identity != 'a';

    result->MoveToInsertRow();
    PutNulls(*result, {TableCat, BufferLength, SqlDataType, SqlDatetimeSub});
    result->UpdateString(TableSchem, column.Schema);
    result->UpdateString(TableName, column.Table);
    result->UpdateString(ColumnName, column.Name);
    result->UpdateShort(DataType, static_cast<int16_t>(type.SqlType));
    result->UpdateString(TypeName, column.TypeName);
    result->UpdateInt(ColumnSize, type.Precision);
    result->UpdateInt(DecimalDigits, type.Scale);
    result->UpdateInt(NumPrecRadix, 10);
    result->UpdateInt(Nullable, column.NotNull ? 0 : 1);
    if (column.RemarksIsNull)
      result->UpdateNull(Remarks);
    else
      result->UpdateString(Remarks, column.Remarks);
    if (hasDefault)
      result->UpdateString(ColumnDef, defaultText);
    else
      result->UpdateNull(ColumnDef);
    if (type.SqlType == stString)
      result->UpdateInt(CharOctetLength, type.Precision);
    else
      result->UpdateNull(CharOctetLength);
    result->UpdateInt(OrdinalPosition, position);
    result->UpdateString(IsNullable, column.NotNull ? "NO" : "YES");
    result->UpdateBoolean(AutoIncrement,
                          column.Identity != '\0' || defaultText.starts_with("nextval("));
    result->UpdateBoolean(CaseSensitive, column.Name != LowerCase(column.Name));
    // A generated value changes with the other columns: it cannot find a row
    // by the value read before an edit.
    result->UpdateBoolean(Searchable, type.Writable && !column.Generated);
    result->UpdateBoolean(Writable, writable);
    result->UpdateBoolean(DefinitelyWritable, writable);
    result->UpdateBoolean(ReadOnly, !writable);
    result->UpdateString(DeclaredType, column.DeclaredType);
    const auto textOrNull = [&](int32_t place, const std::string& text) {
      if (text.empty())
        result->UpdateNull(place);
      else
        result->UpdateString(place, text);
    };
    textOrNull(DomainName, column.DomainName);
    textOrNull(ComputedSource, column.Expression);
    textOrNull(IdentityGeneration, column.Identity == 'a'   ? "ALWAYS"
                                   : column.Identity == 'd' ? "BY DEFAULT"
                                                            : "");
    result->InsertRow();
  }
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKPostgreSqlDatabaseMetadata::UncachedGetPrimaryKeys(const std::string&,
                                                                       const std::string& schema,
                                                                       const std::string& table) {
  TKConditions where;
  where.Add("i.indisprimary");
  where.SchemaOfTable(EscapeWildcards(schema), EscapeWildcards(table));
  KPtr<IKVirtualResultSet> result = NewMetadataResult(PrimaryKeysColumnDefs());
  ForEachRow("SELECT n.nspname, c.relname, a.attname, k.n, ci.relname " +
                 std::string(IndexColumnsFrom) + where.Sql + " ORDER BY n.nspname, c.relname, k.n",
             where.Parameters, [&](IKResultSet& row) {
               result->MoveToInsertRow();
               result->UpdateNull(1);
               result->UpdateString(2, row.GetString(1));
               result->UpdateString(3, row.GetString(2));
               result->UpdateString(4, row.GetString(3));
               result->UpdateShort(5, row.GetShort(4));
               result->UpdateString(6, row.GetString(5));
               result->InsertRow();
             });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKPostgreSqlDatabaseMetadata::UncachedGetIndexInfo(const std::string&,
                                                                     const std::string& schema,
                                                                     const std::string& table,
                                                                     bool unique, bool) {
  TKConditions where;
  if (unique) where.Add("i.indisunique");
  where.SchemaOfTable(EscapeWildcards(schema), EscapeWildcards(table));
  KPtr<IKVirtualResultSet> result = NewMetadataResult(IndexInfoColumnDefs());
  ForEachRow("SELECT n.nspname, c.relname, NOT i.indisunique, ci.relname, k.n, "
             "CASE WHEN k.attnum = 0 THEN pg_catalog.pg_get_indexdef(i.indexrelid, k.n::int, true) "
             "ELSE a.attname END, "
             "CASE WHEN (i.indoption[k.n - 1] & 1) = 1 THEN 'D' ELSE 'A' END, "
             "ci.reltuples::int8, ci.relpages, pg_catalog.pg_get_expr(i.indpred, i.indrelid) " +
                 std::string(IndexColumnsFrom) + where.Sql + " ORDER BY 3, ci.relname, k.n",
             where.Parameters, [&](IKResultSet& row) {
               result->MoveToInsertRow();
               PutNulls(*result, {1, 5});
               result->UpdateString(2, row.GetString(1));
               result->UpdateString(3, row.GetString(2));
               result->UpdateBoolean(4, row.GetBoolean(3));
               result->UpdateString(6, row.GetString(4));
               result->UpdateShort(7, 3); // an index of another kind than clustered or hashed
               result->UpdateShort(8, row.GetShort(5));
               result->UpdateString(9, row.GetString(6));
               result->UpdateString(10, row.GetString(7));
               result->UpdateInt(11, static_cast<int32_t>(std::max<int64_t>(row.GetLong(8), 0)));
               result->UpdateInt(12, row.GetInt(9));
               PutText(*result, 13, row, 10);
               result->InsertRow();
             });
  result->BeforeFirst();
  return result;
}

// ---- tables, schemas, procedures and sequences ----

KPtr<IKResultSet> TKPostgreSqlDatabaseMetadata::UncachedGetTables(
    const std::string&, const std::string& schemaPattern, const std::string& tableNamePattern,
    const std::vector<std::string>& types) {
  TKConditions where;
  where.Pattern("n.nspname", schemaPattern);
  where.Pattern("c.relname", tableNamePattern);
  KPtr<IKVirtualResultSet> result = NewMetadataResult(TablesColumnDefs());
  ForEachRow("SELECT n.nspname, c.relname, "
             "CASE WHEN n.nspname IN ('pg_catalog', 'information_schema') "
             "OR n.nspname LIKE 'pg\\_toast%' THEN 'SYSTEM TABLE' "
             "WHEN c.relkind IN ('v', 'm') THEN 'VIEW' ELSE 'TABLE' END AS kind, "
             "pg_catalog.obj_description(c.oid, 'pg_class') "
             "FROM pg_catalog.pg_class c "
             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
             "WHERE c.relkind IN ('r', 'v', 'm', 'f', 'p')" +
                 where.Sql + " ORDER BY 3, 1, 2",
             where.Parameters, [&](IKResultSet& row) {
               const std::string kind = row.GetString(3);
               if (!types.empty() && std::find(types.begin(), types.end(), kind) == types.end())
                 return;
               result->MoveToInsertRow();
               result->UpdateNull(1);
               result->UpdateString(2, row.GetString(1));
               result->UpdateString(3, row.GetString(2));
               result->UpdateString(4, kind);
               PutText(*result, 5, row, 4);
               result->InsertRow();
             });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKPostgreSqlDatabaseMetadata::UncachedGetSchemas() {
  KPtr<IKVirtualResultSet> result = NewMetadataResult(SchemasColumnDefs());
  ForEachRow("SELECT nspname FROM pg_catalog.pg_namespace ORDER BY 1", {}, [&](IKResultSet& row) {
    result->MoveToInsertRow();
    result->UpdateString(1, row.GetString(1));
    result->InsertRow();
  });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKPostgreSqlDatabaseMetadata::UncachedGetTableTypes() {
  KPtr<IKVirtualResultSet> result = NewMetadataResult(TableTypesColumnDefs());
  for (const char* type : {"TABLE", "VIEW", "SYSTEM TABLE"}) {
    result->MoveToInsertRow();
    result->UpdateString(1, type);
    result->InsertRow();
  }
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKPostgreSqlDatabaseMetadata::UncachedGetProcedures(
    const std::string&, const std::string& schemaPattern, const std::string& procedureNamePattern) {
  TKConditions where;
  where.Pattern("n.nspname", schemaPattern);
  where.Pattern("p.proname", procedureNamePattern);
  KPtr<IKVirtualResultSet> result = NewMetadataResult(ProceduresColumnDefs());
  ForEachRow("SELECT n.nspname, p.proname, pg_catalog.obj_description(p.oid, 'pg_proc'), "
             "p.prokind = 'p' OR p.prorettype = 'pg_catalog.void'::pg_catalog.regtype, p.prosrc "
             "FROM pg_catalog.pg_proc p "
             "JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
             "WHERE p.prokind IN ('f', 'p') "
             "AND n.nspname NOT IN ('pg_catalog', 'information_schema')" +
                 where.Sql + " ORDER BY 1, 2",
             where.Parameters, [&](IKResultSet& row) {
               result->MoveToInsertRow();
               PutNulls(*result, {1, 4, 5, 6});
               result->UpdateString(2, row.GetString(1));
               result->UpdateString(3, row.GetString(2));
               PutText(*result, 7, row, 3);
               // 1: returns no result, 2: returns a result.
               result->UpdateShort(8, row.GetBoolean(4) ? 1 : 2);
               PutText(*result, 9, row, 5);
               result->InsertRow();
             });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKPostgreSqlDatabaseMetadata::UncachedGetGenerators(
    const std::string&, const std::string& schemaPattern, const std::string& sequenceNamePattern) {
  TKConditions where;
  where.Pattern("n.nspname", schemaPattern);
  where.Pattern("c.relname", sequenceNamePattern);
  KPtr<IKVirtualResultSet> result = NewMetadataResult(GeneratorsColumnDefs());
  ForEachRow("SELECT n.nspname, c.relname, s.seqstart, s.seqincrement FROM pg_catalog.pg_class c "
             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
             "JOIN pg_catalog.pg_sequence s ON s.seqrelid = c.oid WHERE c.relkind = 'S'" +
                 where.Sql + " ORDER BY 1, 2",
             where.Parameters, [&](IKResultSet& row) {
               result->MoveToInsertRow();
               result->UpdateNull(1);
               result->UpdateString(2, row.GetString(1));
               result->UpdateString(3, row.GetString(2));
               result->UpdateLong(4, row.GetLong(3));
               result->UpdateInt(5, static_cast<int32_t>(row.GetLong(4)));
               result->InsertRow();
             });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKPostgreSqlDatabaseMetadata::UncachedGetProcedureColumns(
    const std::string&, const std::string& schemaPattern, const std::string& procedureNamePattern,
    const std::string& columnNamePattern) {
  TKConditions where;
  where.Pattern("n.nspname", schemaPattern);
  where.Pattern("p.proname", procedureNamePattern);
  where.Pattern("a.name", columnNamePattern);
  struct TKParameter {
    std::string Schema, Procedure, Name, Mode, TypeName;
    Oid Type = 0;
  };
  std::vector<TKParameter> parameters;
  // Each argument as declared, then the value a function returns when no
  // argument is an output.
  ForEachRow(
      "SELECT n.nspname, p.proname, a.name, a.mode, a.type, "
      "pg_catalog.format_type(a.type, NULL) "
      "FROM pg_catalog.pg_proc p "
      "JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
      "CROSS JOIN LATERAL ("
      "SELECT t.type, COALESCE(p.proargmodes[t.n], 'i')::text AS mode, "
      "COALESCE(p.proargnames[t.n], '') AS name, t.n "
      "FROM pg_catalog.unnest(COALESCE(p.proallargtypes, p.proargtypes::pg_catalog.oid[])) "
      "WITH ORDINALITY AS t(type, n) "
      "UNION ALL SELECT p.prorettype, 'r', '', 0 "
      "WHERE p.prokind = 'f' AND p.prorettype <> 'pg_catalog.void'::pg_catalog.regtype "
      "AND NOT COALESCE(p.proargmodes && ARRAY['o', 'b', 't']::\"char\"[], false)) a "
      "WHERE p.prokind IN ('f', 'p') AND n.nspname NOT IN ('pg_catalog', 'information_schema')" +
          where.Sql + " ORDER BY n.nspname, p.proname, p.oid, a.n",
      where.Parameters, [&](IKResultSet& row) {
        parameters.push_back({row.GetString(1), row.GetString(2), row.GetString(3),
                              row.GetString(4), row.GetString(6),
                              static_cast<Oid>(row.GetLong(5))});
      });
  std::vector<Oid> types;
  types.reserve(parameters.size());
  for (const TKParameter& parameter : parameters)
    types.push_back(parameter.Type);
  PgConnection->LoadTypes(types);

  KPtr<IKVirtualResultSet> result = NewMetadataResult(ProcedureColumnsColumnDefs());
  for (const TKParameter& parameter : parameters) {
    // In, in-out, result column, out, return value; a variadic one is an input.
    const char mode = parameter.Mode.empty() ? 'i' : parameter.Mode[0];
    const int16_t kind = mode == 'b' ? 2 : mode == 't' ? 3 : mode == 'o' ? 4 : mode == 'r' ? 5 : 1;
    const TKPgColumnType type = PgConnection->ColumnTypeOf(parameter.Type, -1);
    result->MoveToInsertRow();
    PutNulls(*result, {1, 9, 13});
    result->UpdateString(2, parameter.Schema);
    result->UpdateString(3, parameter.Procedure);
    if (parameter.Name.empty())
      result->UpdateNull(4);
    else
      result->UpdateString(4, parameter.Name);
    result->UpdateShort(5, kind);
    result->UpdateShort(6, static_cast<int16_t>(type.SqlType));
    result->UpdateString(7, parameter.TypeName);
    result->UpdateInt(8, type.Precision);
    result->UpdateShort(10, static_cast<int16_t>(type.Scale));
    result->UpdateShort(11, 10);
    result->UpdateShort(12, 2); // the server does not say
    result->UpdateString(14, parameter.TypeName);
    result->InsertRow();
  }
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKPostgreSqlDatabaseMetadata::UncachedGetImportedKeys(const std::string&,
                                                                        const std::string& schema,
                                                                        const std::string& table) {
  TKConditions where;
  where.SchemaOfTable(EscapeWildcards(schema), EscapeWildcards(table));
  KPtr<IKVirtualResultSet> result = NewMetadataResult(ForeignKeysColumnDefs());
  // The referential actions by their codes: cascade, restrict, set null, no
  // action, set default.
  const auto rule = [](const std::string& action) -> int16_t {
    const std::string codes = "crnad";
    const size_t code = action.empty() ? std::string::npos : codes.find(action[0]);
    return code == std::string::npos ? int16_t{3} : static_cast<int16_t>(code);
  };
  ForEachRow("SELECT pn.nspname, pc.relname, pa.attname, n.nspname, c.relname, a.attname, k.n, "
             "k.confupdtype::text, k.confdeltype::text, k.conname, ci.relname, "
             "k.condeferrable, k.condeferred "
             "FROM pg_catalog.pg_class c "
             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
             "CROSS JOIN LATERAL (SELECT con.*, u.fk, u.pk, u.n FROM pg_catalog.pg_constraint con, "
             "ROWS FROM (pg_catalog.unnest(con.conkey), pg_catalog.unnest(con.confkey)) "
             "WITH ORDINALITY AS u(fk, pk, n) "
             "WHERE con.conrelid = c.oid AND con.contype = 'f') k "
             "JOIN pg_catalog.pg_class pc ON pc.oid = k.confrelid "
             "JOIN pg_catalog.pg_namespace pn ON pn.oid = pc.relnamespace "
             "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.fk "
             "JOIN pg_catalog.pg_attribute pa ON pa.attrelid = pc.oid AND pa.attnum = k.pk "
             "LEFT JOIN pg_catalog.pg_class ci ON ci.oid = k.conindid "
             "WHERE true" +
                 where.Sql + " ORDER BY pn.nspname, pc.relname, k.conname, k.n",
             where.Parameters, [&](IKResultSet& row) {
               result->MoveToInsertRow();
               PutNulls(*result, {1, 5});
               for (int32_t column = 1; column <= 6; ++column)
                 result->UpdateString(column < 4 ? column + 1 : column + 2, row.GetString(column));
               result->UpdateShort(9, row.GetShort(7));
               result->UpdateShort(10, rule(row.GetString(8)));
               result->UpdateShort(11, rule(row.GetString(9)));
               result->UpdateString(12, row.GetString(10));
               PutText(*result, 13, row, 11);
               // Initially deferred, initially immediate, not deferrable.
               result->UpdateShort(14, !row.GetBoolean(12) ? 7 : row.GetBoolean(13) ? 5 : 6);
               result->InsertRow();
             });
  result->BeforeFirst();
  return result;
}

} // namespace kelvo
