// The result set metadata: unique labels, answers from the driver's column
// descriptions, and the lazy catalog load that analyses the query and matches
// its columns to the catalog's (a catalog of the test's own stands in for the
// database metadata).
#include "kelvo/dbc/KDbcResultSetMetadata.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/dbc/KDbcConnection.h"
#include "kelvo/dbc/KDbcMetadata.h"
#include "kelvo/dbc/KDbcResultSet.h"
#include "kelvo/platform/Classes.h"

namespace kelvo {
namespace {

// The least a driver needs here: an object to hand to the connection's constructor. The protocol
// name is not used by these tests.
class TFakeDriver : public TKAbstractDriver {
public:
  std::vector<std::string> ListProtocols() const override { return {"fake"}; }
};

// Inherits the constructors and overrides nothing, so the fixture can build a connection object
// without a server behind it.
class TFakeConnection : public TKAbstractConnection {
public:
  using TKAbstractConnection::TKAbstractConnection;
};

// Folds names the way a server storing upper-case identifiers does: a quoted
// name keeps its case, a bare one is upper-cased.
class TUpperCaseConvertor : public TInterfacedObject, public virtual IKIdentifierConvertor {
public:
  bool NeedsQuoting(const std::string&) const override { return false; }
  // Looks at the first character alone; Unquote relies on the closing quote being there as well.
  bool IsQuoted(const std::string& value) const override {
    return !value.empty() && value[0] == '"';
  }
  std::string Quote(const std::string& value) const override { return value; }
  std::string Unquote(const std::string& value) const override {
    // Drops one character at each end: "Id" with its quotes is four characters long, so substr(1,
    // 2) gives Id with its case kept.
    if (IsQuoted(value)) return value.substr(1, value.size() - 2);
    std::string upper = value;
    // Upper-cases the ASCII letters only. This is how mytest in a statement comes to equal the
    // MYTEST stored in the catalog rows.
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
  }
};

using TCatalogRow = std::vector<TKVariant>; // the 24 columns of a column description

TKVariant Text(const std::string& value) {
  TKVariant v;
  v.Kind = vkString;
  v.StringValue = value;
  return v;
}
// Also takes the type and nullability enumerators, which convert to an integer without a cast.
TKVariant Number(int64_t value) {
  TKVariant v;
  v.Kind = vkInteger;
  v.IntegerValue = value;
  return v;
}
TKVariant Flag(bool value) {
  TKVariant v;
  v.Kind = vkBoolean;
  v.BooleanValue = value;
  return v;
}

// A column of table as the catalog describes it; writable columns are not
// read-only. Empty optionals give NULL catalog values.
TCatalogRow CatalogColumn(const std::string& table, const std::string& column,
                          std::optional<TKSQLType> type, std::optional<TKNullability> nullable,
                          std::optional<bool> writable, std::optional<std::string> defaultValue) {
  // Cells left unassigned read as NULL. The indexes here count from 0 while the result set getters
  // count from 1, so row[2], the table name, is column 3.
  TCatalogRow row(24);
  row[0] = Text("CAT");
  row[1] = Text("SCHEMA");
  row[2] = Text(table);
  row[3] = Text(column);
  if (type) row[4] = Number(*type);
  if (nullable) row[10] = Number(*nullable);
  if (defaultValue) row[12] = Text(*defaultValue);
  // One optional governs all six flags. Without it, AUTO_INCREMENT, CASE_SENSITIVE and SEARCHABLE
  // stay NULL too, not just the three that depend on its value.
  if (writable) {
    row[18] = Flag(false);      // AUTO_INCREMENT
    row[19] = Flag(true);       // CASE_SENSITIVE
    row[20] = Flag(true);       // SEARCHABLE
    row[21] = Flag(*writable);  // WRITABLE
    row[22] = Flag(*writable);  // DEFINITELYWRITABLE
    row[23] = Flag(!*writable); // READONLY
  }
  return row;
}

// An in-memory, scrollable result of catalog rows.
class TCatalogRows : public TKAbstractResultSet {
public:
  // The rows are counted from rows_ and not from the parameter, which has already been moved from
  // when the body runs.
  explicit TCatalogRows(std::vector<TCatalogRow> rows)
      : TKAbstractResultSet(nullptr, ""), rows_(std::move(rows)) {
    ResultSetType = ckScrollable;
    LastRowNumber = static_cast<int32_t>(rows_.size());
    Open();
  }

  bool MoveToRow(int32_t row) override {
    // Position 0 stands before the first row and LastRowNumber + 1 after the last. With two rows,
    // a move to 5 stops at 3 and returns false; with no rows, no position returns true.
    RowNumber = std::clamp(row, 0, LastRowNumber + 1);
    return RowNumber >= 1 && RowNumber <= LastRowNumber;
  }
  std::string GetString(int32_t column) override {
    // A NULL comes back as an empty string, as false or 0 in the other getters, so a caller can
    // tell it from a real value only by the LastReadWasNull that Read has just set.
    return Read(column) ? SoftVariantManager().GetAsString(value_) : "";
  }
  bool GetBoolean(int32_t column) override {
    // Read has to stay on the left of the &&: it fills value_, which the right side converts.
    return Read(column) && SoftVariantManager().GetAsBoolean(value_);
  }
  int16_t GetShort(int32_t column) override {
    return Read(column) ? static_cast<int16_t>(SoftVariantManager().GetAsInteger(value_)) : 0;
  }
  int32_t GetInt(int32_t column) override {
    return Read(column) ? static_cast<int32_t>(SoftVariantManager().GetAsInteger(value_)) : 0;
  }

private:
  // Shared first step of the getters: copies the cell at the cursor into value_ and returns true
  // when it is not NULL. The cursor must be on a row; at position 0 the index wraps to a huge
  // number and at() throws std::out_of_range.
  bool Read(int32_t column) {
    value_ = rows_.at(static_cast<size_t>(RowNumber - 1)).at(static_cast<size_t>(column - 1));
    LastReadWasNull = value_.Kind == vkNull;
    return !LastReadWasNull;
  }

  std::vector<TCatalogRow> rows_;
  TKVariant value_;
};

// Database metadata that lists the columns of the tables it was given and
// records every query.
class TFakeCatalog : public TInterfacedObject, public TKAbstractDatabaseMetadata {
public:
  // The base class is constructed before connection_, so get() reads the pointer while the
  // parameter still holds it, ahead of the move.
  explicit TFakeCatalog(KPtr<IKConnection> connection)
      : TKAbstractDatabaseMetadata(connection.get(), "", nullptr),
        connection_(std::move(connection)) {}

  // Counted on its own rather than inside the connection.
  void AddRef() noexcept override { TInterfacedObject::AddRef(); }
  void Release() noexcept override { TInterfacedObject::Release(); }

  KPtr<IKConnection> GetConnection() override { return connection_; }
  // Ignores the catalog and schema arguments and compares the table name exactly, without patterns
  // or case folding. A table without rows gives an empty result, not an error.
  KPtr<IKResultSet> GetColumns(const std::string&, const std::string&, const std::string& table,
                               const std::string& columnPattern) override {
    // The metadata is expected to ask for all columns of a table at once and to pick out the ones
    // it needs itself.
    EXPECT_EQ(columnPattern, "");
    // Recorded before the failure check, so a query that throws counts as well;
    // FailingCatalogQueryIsRetried depends on that.
    Queries.push_back(table);
    if (table == FailingTable) throw EKSQLException("catalog query failed");
    std::vector<TCatalogRow> rows;
    for (const TCatalogRow& row : Rows)
      if (row[2].StringValue == table) rows.push_back(row);
    return MakeK<TCatalogRows>(std::move(rows));
  }
  KPtr<IKIdentifierConvertor> GetNameConvertor() override { return MakeK<TUpperCaseConvertor>(); }

  // Public so that a test can replace the fixture's rows before the first catalog question is
  // asked.
  std::vector<TCatalogRow> Rows;
  std::vector<std::string> Queries;
  // The table whose query throws. Empty by default, which matches none of the tables used here.
  std::string FailingTable;

private:
  KPtr<IKConnection> connection_;
};

// Database metadata that cannot list columns: the column catalog of the
// abstract metadata is hidden behind private inheritance.
class TPlainDatabaseMetadata : public TInterfacedObject,
                               public virtual IKDatabaseMetadata,
                               private TKAbstractDatabaseMetadata {
public:
  // The interface is also a public base, so the object still converts to KPtr<IKDatabaseMetadata>
  // although the abstract class is private.
  TPlainDatabaseMetadata() : TKAbstractDatabaseMetadata(nullptr, "", nullptr) {}

  void AddRef() noexcept override { TInterfacedObject::AddRef(); }
  void Release() noexcept override { TInterfacedObject::Release(); }
};

// The result set the metadata lives in.
class TOwnerResultSet : public TKAbstractResultSet {
public:
  // Needs no statement and no rows: it serves as the owner whose reference count the metadata
  // uses.
  TOwnerResultSet() : TKAbstractResultSet(nullptr, "") {}
};

// The values are picked to differ from the catalog's. DRIVER_TABLE occurs in no catalog row, so a
// test that sees it knows that the driver's description answered.
TKColumnInfo DriverColumn(const std::string& label, TKSQLType type) {
  TKColumnInfo info;
  info.ColumnLabel = label;
  info.ColumnName = label;
  info.ColumnType = type;
  info.TableName = "DRIVER_TABLE";
  info.Nullable = nkNullable;
  info.Precision = 10;
  info.ReadOnly = false;
  info.Writable = true;
  return info;
}

class KDbcResultSetMetadataTest : public ::testing::Test {
protected:
  // A.ID and B.ID differ in type, nullability and writability, so a column matched to the wrong
  // table shows up in more than its table name.
  KDbcResultSetMetadataTest() {
    KPtr<IKConnection> connection =
        MakeK<TFakeConnection>(MakeK<TFakeDriver>(), "", 0, "db", "", "", nullptr);
    catalog_ = MakeK<TFakeCatalog>(connection);
    catalog_->Rows = {
        CatalogColumn("MYTEST", "ID", stInteger, nkNotNull, true, std::nullopt),
        CatalogColumn("MYTEST", "NAME", stString, nkNullable, true, "'none'"),
        CatalogColumn("A", "ID", stInteger, nkNotNull, true, std::nullopt),
        CatalogColumn("B", "ID", stLong, nkNullable, false, std::nullopt),
    };
  }

  // Each call destroys the metadata made by the call before, so a reference returned earlier must
  // not be used afterwards. The list is kept in columns_, where a test can inspect it after a
  // load.
  TKAbstractResultSetMetadata& Describe(const std::string& sql, TKColumnInfoList columns,
                                        KPtr<IKDatabaseMetadata> source) {
    columns_ = std::move(columns);
    metadata_ = std::make_unique<TKAbstractResultSetMetadata>(std::move(source), sql, owner_.get(),
                                                              columns_);
    return *metadata_;
  }
  // Uses the fixture's catalog; tests that want no catalog pass nullptr to the other overload.
  TKAbstractResultSetMetadata& Describe(const std::string& sql, TKColumnInfoList columns) {
    return Describe(sql, std::move(columns), catalog_);
  }

  KPtr<TFakeCatalog> catalog_;
  KPtr<TOwnerResultSet> owner_ = MakeK<TOwnerResultSet>();
  TKColumnInfoList columns_;
  // Declared last so that it is destroyed first, while the owner and the column list it was given
  // still exist. The unique_ptr owns it; references taken through KPtr are counted on the owner
  // instead.
  std::unique_ptr<TKAbstractResultSetMetadata> metadata_;
};

TEST_F(KDbcResultSetMetadataTest, LabelsAreMadeUnique) {
  // The first use of a label keeps it and later ones get a running suffix. In the third case the
  // second A becomes A_1, the empty label becomes Column and the second B becomes B_1. The last
  // case shows that labels differing only in case count as different.
  const struct {
    std::vector<std::string> labels;
    std::vector<std::string> expected;
  } cases[] = {
      {{"", ""}, {"Column", "Column_1"}},
      {{"ID", "ID", "ID"}, {"ID", "ID_1", "ID_2"}},
      {{"A", "B", "A", "", "B"}, {"A", "B", "A_1", "Column", "B_1"}},
      {{"id", "ID"}, {"id", "ID"}},
  };
  for (const auto& c : cases) {
    TKColumnInfoList columns;
    for (const std::string& label : c.labels)
      columns.push_back(DriverColumn(label, stInteger));
    auto& metadata = Describe("select 1 from t", columns, nullptr);
    std::vector<std::string> labels;
    for (int32_t i = 1; i <= metadata.GetColumnCount(); ++i)
      labels.push_back(metadata.GetColumnLabel(i));
    EXPECT_EQ(labels, c.expected);
  }
}

TEST_F(KDbcResultSetMetadataTest, WithoutCatalogTheDriverValuesStand) {
  // A fresh description claims nothing: unknown type, read-only, not writable. DriverColumn sets
  // the opposite values, so the answers checked below cannot be mere defaults.
  const TKColumnInfo fresh;
  EXPECT_EQ(fresh.Nullable, nkUnknown);
  EXPECT_TRUE(fresh.ReadOnly);
  EXPECT_FALSE(fresh.Writable);
  EXPECT_EQ(fresh.ColumnType, stUnknown);

  TKColumnInfo column = DriverColumn("NAME", stString);
  column.DefaultValue = "'x'";
  column.AutoIncrement = true;
  column.Currency = true;
  column.Signed = true;
  column.ColumnDisplaySize = 20;
  column.Scale = 2;
  const KPtr<IKDatabaseMetadata> noColumnCatalog = MakeK<TPlainDatabaseMetadata>();
  // Two ways to have no column catalog: no metadata at all, and metadata that cannot list columns.
  for (const KPtr<IKDatabaseMetadata>& source : {KPtr<IKDatabaseMetadata>(), noColumnCatalog}) {
    auto& metadata = Describe("select NAME from MYTEST", {column}, source);
    // Without a source there is nothing to load, so the metadata counts as loaded from the start.
    // With the plain source it does so only after the first catalog question, here GetTableName.
    EXPECT_EQ(metadata.CatalogLoaded(), !source);
    EXPECT_EQ(metadata.GetColumnCount(), 1);
    EXPECT_EQ(metadata.GetTableName(1), "DRIVER_TABLE");
    EXPECT_EQ(metadata.GetColumnName(1), "NAME");
    EXPECT_TRUE(metadata.IsWritable(1));
    EXPECT_FALSE(metadata.IsReadOnly(1));
    EXPECT_EQ(metadata.IsNullable(1), nkNullable);
    EXPECT_TRUE(metadata.HasDefaultValue(1));
    EXPECT_TRUE(metadata.IsAutoIncrement(1));
    EXPECT_TRUE(metadata.IsCurrency(1));
    EXPECT_TRUE(metadata.IsSigned(1));
    EXPECT_EQ(metadata.GetColumnDisplaySize(1), 20);
    EXPECT_EQ(metadata.GetPrecision(1), 10);
    EXPECT_EQ(metadata.GetScale(1), 2);
    EXPECT_EQ(metadata.GetColumnType(1), stString);
    EXPECT_TRUE(metadata.CatalogLoaded());
  }
  EXPECT_TRUE(catalog_->Queries.empty());
}

TEST_F(KDbcResultSetMetadataTest, TypeNames) {
  // The position in this list is the numeric value of the TKSQLType enumerator, so the order must
  // follow the enumeration: 0 is Unknown and 17 is BinaryStream.
  const std::vector<std::string> names = {
      "Unknown", "Boolean", "Byte",       "Short",       "Integer",       "Long",
      "Float",   "Double",  "BigDecimal", "String",      "UnicodeString", "Bytes",
      "Date",    "Time",    "Timestamp",  "AsciiStream", "UnicodeStream", "BinaryStream"};
  TKColumnInfoList columns;
  for (size_t type = 0; type < names.size(); ++type)
    columns.push_back(DriverColumn("C", static_cast<TKSQLType>(type)));
  // 40 lies beyond the 18 named types and becomes column 19, which must fall back to Unknown.
  columns.push_back(DriverColumn("C", static_cast<TKSQLType>(40)));
  auto& metadata = Describe("", columns, nullptr);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(metadata.GetColumnTypeName(static_cast<int32_t>(i + 1)), names[i]);
  EXPECT_EQ(metadata.GetColumnTypeName(static_cast<int32_t>(names.size() + 1)), "Unknown");
}

TEST_F(KDbcResultSetMetadataTest, IndexOutsideTheColumnsFailsLikeTheList) {
  auto& metadata = Describe("select ID from MYTEST", {DriverColumn("ID", stInteger)});
  // Columns count from 1, so with a single column both 0 and 2 are outside. IsWritable is included
  // because it takes the path through the catalog load and must fail in the same way.
  EXPECT_THROW(metadata.GetColumnLabel(0), EListError);
  EXPECT_THROW(metadata.GetColumnType(2), EListError);
  EXPECT_THROW(metadata.IsWritable(2), EListError);
}

TEST_F(KDbcResultSetMetadataTest, ReferencesCountAsTheResultSets) {
  auto& metadata = Describe("", {}, nullptr);
  const int before = owner_->RefCount();
  {
    // The reference is taken through the metadata but raises the owner's count, so holding the
    // metadata keeps its result set alive. The inner scope ends the reference before the count is
    // compared again.
    KPtr<IKResultSetMetadata> reference(&metadata);
    EXPECT_EQ(owner_->RefCount(), before + 1);
  }
  EXPECT_EQ(owner_->RefCount(), before);
  EXPECT_EQ(metadata.OwnerResultSet(), static_cast<IKResultSet*>(owner_.get()));
}

TEST_F(KDbcResultSetMetadataTest, StarColumnsAreLoadedOnceFromTheCatalog) {
  auto& metadata = Describe("select * from mytest",
                            {DriverColumn("ID", stInteger), DriverColumn("NAME", stString)});
  // Type and label are answered from the driver's description, so they are asked first, before
  // anything has triggered a load.
  EXPECT_EQ(metadata.GetColumnType(2), stString);
  EXPECT_EQ(metadata.GetColumnLabel(1), "ID");
  EXPECT_TRUE(catalog_->Queries.empty()) << "only catalog questions load";
  EXPECT_FALSE(metadata.CatalogLoaded());

  // The first catalog question. It loads the data for both columns, and the answers that follow
  // come from that one load.
  EXPECT_EQ(metadata.GetTableName(1), "MYTEST");
  EXPECT_EQ(metadata.GetTableName(2), "MYTEST");
  EXPECT_EQ(metadata.GetSchemaName(1), "SCHEMA");
  EXPECT_EQ(metadata.GetCatalogName(1), "CAT");
  EXPECT_EQ(metadata.GetColumnName(2), "NAME");
  EXPECT_TRUE(metadata.IsWritable(1));
  EXPECT_TRUE(metadata.IsDefinitelyWritable(2));
  EXPECT_FALSE(metadata.IsReadOnly(2));
  EXPECT_EQ(metadata.IsNullable(1), nkNotNull);
  EXPECT_EQ(metadata.IsNullable(2), nkNullable);
  EXPECT_TRUE(metadata.IsCaseSensitive(1));
  EXPECT_TRUE(metadata.IsSearchable(1));
  EXPECT_FALSE(metadata.IsAutoIncrement(1));
  EXPECT_EQ(metadata.GetDefaultValue(2), "'none'");
  EXPECT_FALSE(metadata.HasDefaultValue(1)) << "a NULL default keeps the driver's empty one";
  EXPECT_TRUE(metadata.CatalogLoaded());
  // A single entry for two columns and many questions. The name is in upper case because the bare
  // mytest went through the name convertor.
  EXPECT_EQ(catalog_->Queries, std::vector<std::string>{"MYTEST"});

  // One star per table, each replaced by its table's columns: the two ID
  // columns are told apart by position.
  auto& twoTables = Describe("select * from a, b",
                             {DriverColumn("ID", stInteger), DriverColumn("ID", stInteger)});
  EXPECT_EQ(twoTables.GetTableName(1), "A");
  EXPECT_EQ(twoTables.GetTableName(2), "B");
}

TEST_F(KDbcResultSetMetadataTest, ComputedColumnHasNoTable) {
  auto& metadata = Describe("select count(*) as n, id from mytest",
                            {DriverColumn("N", stLong), DriverColumn("ID", stInteger)});
  // The load replaces the driver's table and column names with empty ones, since the expression
  // count(*) belongs to no table.
  EXPECT_EQ(metadata.GetTableName(1), "");
  EXPECT_EQ(metadata.GetColumnName(1), "");
  // The driver had described the column as writable; a column without a catalog row loses that.
  EXPECT_TRUE(metadata.IsReadOnly(1));
  EXPECT_FALSE(metadata.IsWritable(1));
  EXPECT_EQ(metadata.IsNullable(1), nkNullable) << "no catalog row: the driver's value";
  // A computed column does not disturb its neighbours: the second one is still matched to its
  // table.
  EXPECT_EQ(metadata.GetTableName(2), "MYTEST");
  EXPECT_TRUE(metadata.IsWritable(2));
}

TEST_F(KDbcResultSetMetadataTest, SameColumnOfTwoTables) {
  // Labels as the server reports them: matched by position, each to its own table.
  auto& byPosition = Describe("select a.id, b.id from a, b",
                              {DriverColumn("ID", stInteger), DriverColumn("ID", stInteger)});
  EXPECT_EQ(byPosition.GetTableName(1), "A");
  EXPECT_TRUE(byPosition.IsWritable(1));
  EXPECT_EQ(byPosition.GetTableName(2), "B");
  // B.ID is the one catalog column set up as not writable, which confirms that the second column
  // did not take A's values.
  EXPECT_FALSE(byPosition.IsWritable(2));
  EXPECT_EQ(byPosition.GetColumnType(2), stLong) << "the catalog's type replaces the driver's";
  EXPECT_EQ(catalog_->Queries, (std::vector<std::string>{"A", "B"}));

  // Names in another case than the labels: both fall back to the first table.
  auto& byName = Describe("select a.\"Id\", b.\"Id\" from a, b",
                          {DriverColumn("ID", stInteger), DriverColumn("ID", stInteger)});
  // The quoted Id keeps its mixed case and so does not equal the driver's ID. Position no longer
  // decides, and the search by name finds ID in table A for both columns.
  EXPECT_EQ(byName.GetTableName(1), "A");
  EXPECT_EQ(byName.GetTableName(2), "A");
}

TEST_F(KDbcResultSetMetadataTest, LabelInAnotherCaseIsFoundUpperCased) {
  auto& metadata = Describe("select \"name\" from mytest", {DriverColumn("name", stString)});
  EXPECT_EQ(metadata.GetTableName(1), "MYTEST");
  EXPECT_EQ(metadata.GetColumnName(1), "name") << "the name searched for";
  // The driver gave no default, so this value shows that the catalog row NAME was found even
  // though the column name stays in lower case.
  EXPECT_EQ(metadata.GetDefaultValue(1), "'none'");
}

TEST_F(KDbcResultSetMetadataTest, NullCatalogValuesKeepTheDriverValues) {
  // Apart from its names, this row holds just the default value; type, nullability and all six
  // flags are NULL.
  catalog_->Rows = {CatalogColumn("T", "C", std::nullopt, std::nullopt, std::nullopt, "7")};
  TKColumnInfo column = DriverColumn("C", stDouble);
  column.Searchable = true;
  auto& metadata = Describe("select c from t", {column});
  EXPECT_EQ(metadata.GetTableName(1), "T");
  EXPECT_EQ(metadata.GetColumnType(1), stDouble);
  EXPECT_EQ(metadata.IsNullable(1), nkNullable);
  EXPECT_TRUE(metadata.IsSearchable(1));
  // Shows that the row was matched, so the driver's values above survived because of the NULLs and
  // not because the lookup missed.
  EXPECT_EQ(metadata.GetDefaultValue(1), "7");
  // Cleared before the catalog is read, and not set by a NULL.
  EXPECT_FALSE(metadata.IsWritable(1));
  EXPECT_TRUE(metadata.IsReadOnly(1));
}

TEST_F(KDbcResultSetMetadataTest, FailingCatalogQueryIsRetried) {
  auto& metadata = Describe("select a.id, b.id from a, b",
                            {DriverColumn("ID", stInteger), DriverColumn("ID", stInteger)});
  catalog_->FailingTable = "B";
  // The question concerns A's column alone, but a load covers all tables of the query, so the
  // failure of B reaches it.
  EXPECT_THROW(metadata.IsWritable(1), EKSQLException);
  EXPECT_FALSE(metadata.CatalogLoaded());
  // Reads the list directly, because GetTableName would start another load and throw again.
  EXPECT_EQ(columns_[0].TableName, "DRIVER_TABLE") << "a failed load changes no column";

  catalog_->FailingTable.clear();
  EXPECT_TRUE(metadata.IsWritable(1));
  EXPECT_FALSE(metadata.IsWritable(2));
  EXPECT_TRUE(metadata.CatalogLoaded());
  // The first load asked for A and then failed on B; the second asked for B alone.
  EXPECT_EQ(catalog_->Queries, (std::vector<std::string>{"A", "B", "B"}))
      << "table A's answer was kept";
}

TEST_F(KDbcResultSetMetadataTest, StatementWithoutSchemaKeepsTheDriverValues) {
  auto& metadata = Describe("update mytest set id = 1", {DriverColumn("ID", stInteger)});
  EXPECT_EQ(metadata.GetTableName(1), "DRIVER_TABLE");
  EXPECT_TRUE(metadata.IsWritable(1));
  // An update yields no select columns to match. The load still counts as done, without one
  // catalog query.
  EXPECT_TRUE(metadata.CatalogLoaded());
  EXPECT_TRUE(catalog_->Queries.empty());
}

} // namespace
} // namespace kelvo
