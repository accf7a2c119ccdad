// The descriptors without a server: areas described and filled by hand the
// way the client does it. The binding is never loaded, so any call into the
// client library would fail the test.
#include "kelvo/dbc/KDbcInterbase6Sqlda.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <variant>

#include "kelvo/core/KMessages.h"
#include "kelvo/plain/KPlainFirebirdDriver.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {
namespace {

// SQL types of newer servers that the type table does not list.
constexpr int SqlTimestampTz = 32754;
// Described with length zero in the tests below, which makes it the case where a buffer is needed
// although there is no data.
constexpr int SqlNull = 32766;

// One described entry.
struct TColumn {
  // Given without the null flag, which Describe adds as the lowest bit.
  int type;
  // Kept in the server's form, a power of ten: -2 means two decimal places.
  int scale = 0;
  int length = 0;
  const char* alias = "C";
  int subtype = 0;
};

// Copies the value's memory as it lies, in the machine's own byte order, just as the client
// library leaves it in a buffer. Only plain values without pointers make sense here.
template <class T> std::string Bytes(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A VARCHAR buffer starts with a 16-bit length and has no terminator: "abc" becomes five bytes,
// the count 3 and the three letters.
std::string Varying(std::string_view text) {
  return Bytes(static_cast<ISC_SHORT>(text.size())) + std::string(text);
}

class KDbcInterbase6SqldaTest : public ::testing::Test {
protected:
  template <class T> KPtr<T> Describe(std::initializer_list<TColumn> columns, bool parameters) {
    KPtr<T> area = MakeK<T>(binding_, &db_, &tr_);
    area->AreaPointer()->sqld = static_cast<ISC_SHORT>(columns.size());
    area->AllocateArea();
    int i = 0;
    for (const TColumn& c : columns) {
      XSQLVAR& var = area->AreaPointer()->sqlvar[i++];
      var.sqltype = static_cast<ISC_SHORT>(c.type | 1);
      var.sqlscale = static_cast<ISC_SHORT>(c.scale);
      var.sqllen = static_cast<ISC_SHORT>(c.length);
      var.sqlsubtype = static_cast<ISC_SHORT>(c.subtype);
      var.aliasname_length = static_cast<ISC_SHORT>(std::strlen(c.alias));
      std::memcpy(var.aliasname, c.alias, static_cast<size_t>(var.aliasname_length));
    }
    area->ResetColumns(parameters);
    return area;
  }
  KPtr<TKResultSQLDA> Result(std::initializer_list<TColumn> columns) {
    return Describe<TKResultSQLDA>(columns, false);
  }
  KPtr<TKParamsSQLDA> Params(std::initializer_list<TColumn> columns) {
    return Describe<TKParamsSQLDA>(columns, true);
  }

  // What the client's fetch does: the value's bytes into the entry's buffer.
  static void Put(IKSQLDA& area, int index, const std::string& bytes) {
    // The bytes must fit the entry's buffer, and the entry must be nullable, as the indicator is
    // written as well. A value put after PutNull therefore makes the entry non-NULL again.
    XSQLVAR& var = area.AreaPointer()->sqlvar[index];
    std::memcpy(var.sqldata, bytes.data(), bytes.size());
    *var.sqlind = 0;
  }
  // Only the indicator changes; the value bytes stay in the buffer, so a getter that ignored the
  // indicator would show them.
  static void PutNull(IKSQLDA& area, int index) { *area.AreaPointer()->sqlvar[index].sqlind = -1; }

  // The bytes a setter left in a parameter.
  static std::string Stored(IKSQLDA& area, int index, size_t count) {
    // The count is passed in because the bytes may contain zeros and have no terminator.
    return std::string(area.AreaPointer()->sqlvar[index].sqldata, count);
  }

  // The row the server would send back for the bound parameters: the same
  // entries holding the same bytes.
  KPtr<TKResultSQLDA> Echo(IKSQLDA& params) {
    const XSQLDA* in = params.AreaPointer();
    KPtr<TKResultSQLDA> row = MakeK<TKResultSQLDA>(binding_, &db_, &tr_);
    row->AreaPointer()->sqld = in->sqld;
    row->AllocateArea();
    for (int i = 0; i < in->sqld; ++i) {
      XSQLVAR& var = row->AreaPointer()->sqlvar[i];
      var = in->sqlvar[i];
      var.sqldata = nullptr;
      var.sqlind = nullptr;
    }
    row->ResetColumns(false);
    for (int i = 0; i < in->sqld; ++i) {
      const XSQLVAR& from = in->sqlvar[i];
      XSQLVAR& to = row->AreaPointer()->sqlvar[i];
      std::memcpy(to.sqldata, from.sqldata,
                  static_cast<size_t>(from.sqllen + ((from.sqltype & ~1) == SQL_VARYING ? 2 : 0)));
      *to.sqlind = *from.sqlind;
    }
    return row;
  }

  KPtr<IKInterbasePlainDriver> binding_ = MakeK<TKFirebirdD20PlainDriver>();
  isc_db_handle db_ = 0;
  isc_tr_handle tr_ = 0;
};

// The error a read is expected to raise instead of giving a value.
enum TFailure { ConvertError, FieldError };
// A test case states either the value a getter should give or the kind of error. ConvertError
// stands for EConvertError, raised where a text cannot be parsed, and FieldError for
// EKIBConvertError, raised where the field's type or value does not allow the conversion.
template <class T> using TOutcome = std::variant<T, TFailure>;

// The read is passed as a callable so that it runs inside the expectation, where an exception can
// be the expected result.
template <class T, class Read>
void ExpectOutcome(const char* getter, const TOutcome<T>& expected, Read read) {
  SCOPED_TRACE(getter);
  if (const T* value = std::get_if<T>(&expected)) {
    // The branch is chosen at compile time, because the comparison with a tolerance would not
    // compile for strings. Both sides are narrowed to double before they are compared.
    if constexpr (std::is_floating_point_v<T>)
      EXPECT_NEAR(static_cast<double>(read()), static_cast<double>(*value), 1e-12);
    else
      EXPECT_EQ(read(), *value);
  } else if (std::get<TFailure>(expected) == ConvertError) {
    EXPECT_THROW(read(), EConvertError);
  } else {
    EXPECT_THROW(read(), EKIBConvertError);
  }
}

// Follows an area through its life: empty, given two entries, grown to forty while one entry holds
// a value, and finally stripped of its buffers.
TEST_F(KDbcInterbase6SqldaTest, AreaStartsEmptyAndGrowsToTheDescribedCount) {
  KPtr<TKResultSQLDA> area = MakeK<TKResultSQLDA>(binding_, &db_, &tr_);
  XSQLDA* xsqlda = area->AreaPointer();
  EXPECT_EQ(xsqlda->version, SQLDA_VERSION1);
  // Room for no entries is what makes a first describe call report just the count, after which
  // AllocateArea can make the space.
  EXPECT_EQ(xsqlda->sqln, 0);
  EXPECT_EQ(area->ColumnTotal(), 0);
  try {
    area->ColumnPosition("ANY");
    ADD_FAILURE() << "a name found among no columns";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Field \"ANY\" was not found");
  }

  area->AreaPointer()->sqld = 2;
  area->AllocateArea();
  // The first entry is nullable, so that Put has an indicator to write; the second has the flag
  // left off.
  area->AreaPointer()->sqlvar[0].sqltype = SQL_LONG | 1;
  area->AreaPointer()->sqlvar[0].sqllen = 4;
  area->AreaPointer()->sqlvar[1].sqltype = SQL_SHORT;
  area->AreaPointer()->sqlvar[1].sqllen = 2;
  // Growing is of interest only when there are buffers to carry over, so they are made and filled
  // first.
  area->ResetColumns(false);
  Put(*area, 0, Bytes<ISC_LONG>(77));

  // Growing keeps what the entries held, buffers included.
  area->AreaPointer()->sqld = 40;
  // Raises the capacity from 2 to 40. The entries may move in memory, which is why the pointer is
  // fetched again after each allocation.
  area->AllocateArea();
  EXPECT_EQ(area->AreaPointer()->sqln, 40);
  EXPECT_EQ(area->ColumnTotal(), 40);
  // The value put in before the growth is still readable, so the old entry kept both its
  // description and its buffer.
  EXPECT_EQ(area->GetInt(0), 77);
  // New entries start zeroed: no type, and a null data pointer until the next ResetColumns.
  EXPECT_EQ(area->AreaPointer()->sqlvar[39].sqltype, 0);
  EXPECT_EQ(area->AreaPointer()->sqlvar[39].sqldata, nullptr);

  area->FreeParamBuffers();
  // The pointers are cleared along with the buffers, so an entry does not keep an address whose
  // memory is gone.
  EXPECT_EQ(area->AreaPointer()->sqlvar[0].sqldata, nullptr);
  EXPECT_EQ(area->AreaPointer()->sqlvar[0].sqlind, nullptr);
}

TEST_F(KDbcInterbase6SqldaTest, EveryIndexOutsideTheAreaFailsTheRangeCheck) {
  KPtr<TKResultSQLDA> row = Result({{SQL_LONG, 0, 4}, {SQL_LONG, 0, 4}});
  KPtr<TKParamsSQLDA> params = Params({{SQL_LONG, 0, 4}, {SQL_LONG, 0, 4}});
  const std::function<void(int)> calls[] = {
      [&](int i) { row->ColumnSqlName(i); },
      [&](int i) { row->ColumnSqlType(i); },
      [&](int i) { row->IsNull(i); },
      [&](int i) { row->GetString(i); },
      [&](int i) { row->GetLong(i); },
      [&](int i) { row->GetTimestamp(i); },
      [&](int i) { row->GetValue(i); },
      [&](int i) { row->GetBlobId(i); },
      [&](int i) { params->UpdateNull(i, true); },
      [&](int i) { params->UpdateInt(i, 1); },
      [&](int i) { params->UpdateString(i, "1"); },
      [&](int i) { params->UpdateBigDecimal(i, 1); },
  };
  for (int index : {-1, 2, 65536}) {
    for (const auto& call : calls) {
      try {
        call(index);
        ADD_FAILURE() << "index " << index << " accepted";
      } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message, "Out of Range.");
      }
    }
  }
}

// A buffer is made from the described type and length alone. A VARCHAR needs two bytes more than
// its length, and a length of zero still gives one byte, so that the data pointer is not null.
TEST_F(KDbcInterbase6SqldaTest, EveryDescribedEntryGetsAZeroedBufferOfItsLength) {
  struct Case {
    int type;
    int length;
    // The size the buffer must have at least, in bytes: 22 for a VARCHAR of 20.
    size_t bytes;
  } const cases[] = {
      {SQL_VARYING, 20, 22}, {SQL_TEXT, 10, 10},     {SQL_TEXT, 0, 1},
      {SQL_SHORT, 2, 2},     {SQL_LONG, 4, 4},       {SQL_INT64, 8, 8},
      {SQL_FLOAT, 4, 4},     {SQL_D_FLOAT, 4, 4},    {SQL_DOUBLE, 8, 8},
      {SQL_TIMESTAMP, 8, 8}, {SQL_TYPE_DATE, 4, 4},  {SQL_TYPE_TIME, 4, 4},
      {SQL_BLOB, 8, 8},      {SQL_ARRAY, 8, 8},      {SQL_QUAD, 8, 8},
      {SQL_BOOLEAN, 1, 1},   {SQL_IB_BOOLEAN, 2, 2}, {SqlTimestampTz, 12, 12},
      {SqlNull, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ServerTypeName(c.type) + " " + std::to_string(c.type));
    KPtr<TKResultSQLDA> row = Result({{c.type, 0, c.length}});
    XSQLVAR& var = row->AreaPointer()->sqlvar[0];
    // Describe had set the null flag and an indicator was made. Taking the flag away and resetting
    // again has to remove that indicator too.
    var.sqltype = static_cast<ISC_SHORT>(c.type); // not nullable: no indicator for a result
    row->ResetColumns(false);
    ASSERT_NE(var.sqldata, nullptr);
    // Zeroed memory means that an entry read before any fetch gives zero or an empty text instead
    // of leftovers.
    EXPECT_EQ(std::string(var.sqldata, c.bytes), std::string(c.bytes, '\0'));
    std::memset(var.sqldata, 0x5A, c.bytes); // the sanitizer would see a short buffer
    EXPECT_EQ(var.sqlind, nullptr);

    KPtr<TKParamsSQLDA> params = Params({{c.type, 0, c.length}});
    EXPECT_TRUE(params->IsNullable(0));
    // Parameters need an indicator for UpdateNull to write to, and it starts at 0, which means not
    // NULL.
    ASSERT_NE(params->AreaPointer()->sqlvar[0].sqlind, nullptr);
    EXPECT_EQ(*params->AreaPointer()->sqlvar[0].sqlind, 0);
  }
}

TEST_F(KDbcInterbase6SqldaTest, ServerTypesMapToFrameworkTypes) {
  struct Case {
    TColumn column;
    TKSQLType type{};
  } const cases[] = {
      {{SQL_SHORT, 0}, stShort},
      {{SQL_SHORT, -2}, stBigDecimal},
      {{SQL_SHORT, -4}, stBigDecimal},
      {{SQL_LONG, 0}, stInteger},
      {{SQL_LONG, -2}, stBigDecimal},
      {{SQL_LONG, -4}, stBigDecimal},
      {{SQL_LONG, -5}, stBigDecimal},
      {{SQL_INT64, 0}, stLong},
      {{SQL_INT64, -4}, stBigDecimal},
      {{SQL_INT64, -6}, stBigDecimal},
      {{SQL_INT64, -18}, stBigDecimal},
      {{SQL_FLOAT}, stFloat},
      {{SQL_DOUBLE}, stDouble},
      {{SQL_DOUBLE, -2}, stDouble},
      {{SQL_TIMESTAMP}, stTimestamp},
      {{SQL_TYPE_DATE}, stDate},
      {{SQL_TYPE_TIME}, stTime},
      {{SQL_BLOB, 0, 8, "C", 1}, stAsciiStream},
      {{SQL_BLOB, 0, 8, "C", 0}, stBinaryStream},
      {{SQL_ARRAY, 0, 8, "C", 2}, stString},
      {{SQL_QUAD, 0, 8, "C", 1}, stAsciiStream},
      {{SQL_TEXT}, stString},
      {{SQL_VARYING}, stString},
      {{SQL_TEXT, 0, 8, "C", OctetsCharacterSet}, stBytes},
      {{SQL_VARYING, 0, 8, "C", OctetsCharacterSet}, stBytes},
      {{SQL_VARYING, 0, 8, "C", 4}, stString},
      {{SQL_D_FLOAT}, stString},
      {{SQL_IB_BOOLEAN}, stString},
      {{SQL_BOOLEAN}, stBoolean},
      {{SqlTimestampTz}, stUnknown},
      {{SqlNull}, stUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ServerTypeName(c.column.type) + " scale " + std::to_string(c.column.scale));
    KPtr<TKResultSQLDA> row = Result({c.column});
    EXPECT_EQ(row->ColumnSqlType(0), c.type);
    EXPECT_EQ(row->ColumnScale(0), -c.column.scale);
    EXPECT_EQ(row->ServerType(0), c.column.type);
    EXPECT_EQ(row->IsBlob(0), c.column.type == SQL_BLOB);
  }

  const std::pair<int, const char*> names[] = {
      {SQL_VARYING | 1, "SQL_VARYING"}, {SQL_TEXT, "SQL_TEXT"},
      {SQL_DOUBLE, "SQL_DOUBLE"},       {SQL_FLOAT, "SQL_FLOAT"},
      {SQL_LONG, "SQL_LONG"},           {SQL_SHORT, "SQL_SHORT"},
      {SQL_TIMESTAMP, "SQL_TIMESTAMP"}, {SQL_BLOB, "SQL_BLOB"},
      {SQL_D_FLOAT, "SQL_D_FLOAT"},     {SQL_ARRAY, "SQL_ARRAY"},
      {SQL_QUAD, "SQL_QUAD"},           {SQL_TYPE_TIME, "SQL_TYPE_TIME"},
      {SQL_TYPE_DATE, "SQL_TYPE_DATE"}, {SQL_INT64, "SQL_INT64"},
      {SQL_IB_BOOLEAN, "SQL_BOOLEAN"},  {SQL_BOOLEAN, "SQL_BOOLEAN"},
      {SqlTimestampTz, "Unknown"},      {0, "Unknown"},
  };
  for (const auto& [code, name] : names)
    EXPECT_EQ(ServerTypeName(code), name) << code;
}

TEST_F(KDbcInterbase6SqldaTest, ColumnsAreDescribedByTheirCountedNames) {
  // The first and third aliases differ only in case, so the lookups below show which of two equal
  // names is found.
  KPtr<TKResultSQLDA> row = Result({{SQL_LONG, 0, 4, "Amount"},
                                    {SQL_VARYING, 0, 30, "AMOUNT_TOTAL"},
                                    {SQL_LONG, 0, 4, "amount"}});
  XSQLVAR& var = row->AreaPointer()->sqlvar[1];
  // The name is followed by filler beyond its counted length of 5. Reading up to a terminator
  // would give TOTALXXXX instead of TOTAL.
  std::memcpy(var.sqlname, "TOTALXXXX", 9);
  var.sqlname_length = 5;
  std::memcpy(var.relname, "ORDERS", 6);
  var.relname_length = 6;
  std::memcpy(var.ownname, "SYSDBA", 6);
  var.ownname_length = 6;
  var.sqlsubtype = 4;
  // Set without the null flag, which makes this entry the one that is not nullable.
  var.sqltype = SQL_VARYING;

  EXPECT_EQ(row->ColumnSqlName(1), "TOTAL");
  EXPECT_EQ(row->ColumnTableName(1), "ORDERS");
  EXPECT_EQ(row->ColumnOwnerName(1), "SYSDBA");
  EXPECT_EQ(row->ColumnAlias(1), "AMOUNT_TOTAL");
  // No table name was filled in for this entry, so its length is zero and the result is an empty
  // text.
  EXPECT_EQ(row->ColumnTableName(0), "");
  EXPECT_EQ(row->ColumnLength(1), 30);
  EXPECT_EQ(row->ServerLength(1), 30);
  EXPECT_EQ(row->ServerSubtype(1), 4);
  EXPECT_FALSE(row->IsNullable(1));
  EXPECT_TRUE(row->IsNullable(0));

  // Same length and same letters, case ignored; the first match wins.
  EXPECT_EQ(row->ColumnPosition("AMOUNT"), 0);
  EXPECT_EQ(row->ColumnPosition("amount_total"), 1);
  // A name that is only the beginning of an alias does not match, since the lengths have to agree.
  EXPECT_THROW(row->ColumnPosition("AMOUN"), Exception);
}

TEST_F(KDbcInterbase6SqldaTest, GettersConvertEachServerType) {
  struct Case {
    const char* what;
    TColumn column;
    std::string raw;
    TOutcome<bool> boolean;
    TOutcome<int64_t> whole;
    TOutcome<long double> number;
    TOutcome<std::string> text;
  } const cases[] = {
      {"SMALLINT", {SQL_SHORT, 0, 2}, Bytes<ISC_SHORT>(2), true, 2, 2.0L, "2"},
      {"NUMERIC(4,2)", {SQL_SHORT, -2, 2}, Bytes<ISC_SHORT>(-1250), true, -12, -12.5L, "-12.50"},
      {"NUMERIC(9,2)", {SQL_LONG, -2, 4}, Bytes<ISC_LONG>(12345), true, 123, 123.45L, "123.45"},
      {"NUMERIC(9,2) below one", {SQL_LONG, -2, 4}, Bytes<ISC_LONG>(50), false, 0, 0.5L, "0.50"},
      {"INTEGER", {SQL_LONG, 0, 4}, Bytes<ISC_LONG>(-7), true, -7, -7.0L, "-7"},
      {"BIGINT",
       {SQL_INT64, 0, 8},
       Bytes<ISC_INT64>(5000000000),
       true,
       5000000000,
       5e9L,
       "5000000000"},
      {"NUMERIC(18,6)",
       {SQL_INT64, -6, 8},
       Bytes<ISC_INT64>(123456789),
       true,
       123,
       123.456789L,
       "123.456789"},
      {"NUMERIC(18,18)",
       {SQL_INT64, -18, 8},
       Bytes<ISC_INT64>(1234567890123456789),
       true,
       1,
       1.234567890123456789L,
       "1.234567890123456789"},
      {"scaled QUAD", {SQL_QUAD, -1, 8}, Bytes<ISC_INT64>(25), true, 2, 2.5L, "2.5"},
      {"FLOAT", {SQL_FLOAT, 0, 4}, Bytes(2.5f), true, 2, 2.5L, "2.5"},
      {"D_FLOAT", {SQL_D_FLOAT, 0, 4}, Bytes(-1.75f), true, -1, -1.75L, "-1.75"},
      {"DOUBLE", {SQL_DOUBLE, 0, 8}, Bytes(-0.5), false, 0, -0.5L, "-0.5"},
      {"dialect 1 NUMERIC", {SQL_DOUBLE, -2, 8}, Bytes(12.75), true, 12, 12.75L, "12.75"},
      {"DOUBLE beyond 64 bits",
       {SQL_DOUBLE, 0, 8},
       Bytes(1e30),
       FieldError,
       ConvertError, // out of range
       1e30L,
       "1E30"},
      {"CHAR(4)", {SQL_TEXT, 0, 4}, "12 \t", true, 12, 12.0L, "12"},
      {"VARCHAR", {SQL_VARYING, 0, 10}, Varying("0"), false, 0, 0.0L, "0"},
      {"VARCHAR decimal",
       {SQL_VARYING, 0, 10},
       Varying("1.5"),
       ConvertError,
       ConvertError,
       1.5L,
       "1.5"},
      {"VARCHAR x",
       {SQL_VARYING, 0, 10},
       Varying("x"),
       ConvertError,
       ConvertError,
       ConvertError,
       "x"},
      {"BOOLEAN true", {SQL_BOOLEAN, 0, 1}, Bytes<ISC_UCHAR>(1), true, 1, 1.0L, "YES"},
      {"BOOLEAN false", {SQL_BOOLEAN, 0, 1}, Bytes<ISC_UCHAR>(0), false, 0, 0.0L, "NO"},
      {"Interbase boolean", {SQL_IB_BOOLEAN, 0, 2}, Bytes<ISC_SHORT>(1), true, 1, 1.0L, "YES"},
      {"TIMESTAMP",
       {SQL_TIMESTAMP, 0, 8},
       Bytes<ISC_INT64>(1),
       FieldError,
       FieldError,
       FieldError,
       FieldError},
      {"scaled FLOAT",
       {SQL_FLOAT, -2, 4},
       Bytes(1.0f),
       FieldError,
       FieldError,
       FieldError,
       FieldError},
      {"TIMESTAMP WITH TIME ZONE",
       {SqlTimestampTz, 0, 12},
       std::string(12, '\x7f'),
       FieldError,
       FieldError,
       FieldError,
       FieldError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KPtr<TKResultSQLDA> row = Result({c.column});
    Put(*row, 0, c.raw);
    ExpectOutcome("GetBoolean", c.boolean, [&] { return row->GetBoolean(0); });
    ExpectOutcome("GetLong", c.whole, [&] { return row->GetLong(0); });
    ExpectOutcome("GetBigDecimal", c.number, [&] { return row->GetBigDecimal(0); });
    ExpectOutcome("GetDouble", c.number,
                  [&] { return static_cast<long double>(row->GetDouble(0)); });
    ExpectOutcome("GetString", c.text, [&] { return row->GetString(0); });
  }
}

TEST_F(KDbcInterbase6SqldaTest, NarrowGettersRaiseForValuesBeyondTheirRange) {
  KPtr<TKResultSQLDA> row = Result({{SQL_LONG, 0, 4},
                                    {SQL_VARYING, 0, 10},
                                    {SQL_DOUBLE, 0, 8},
                                    {SQL_INT64, 0, 8, "BIG"},
                                    {SQL_SHORT, 0, 2}});
  Put(*row, 0, Bytes<ISC_LONG>(70000));
  Put(*row, 1, Varying("70000"));
  Put(*row, 2, Bytes(70000.9));
  Put(*row, 3, Bytes<ISC_INT64>(0x100000005));
  Put(*row, 4, Bytes<ISC_SHORT>(-128));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(row->GetInt(i), 70000) << i;
    EXPECT_THROW(row->GetShort(i), EConvertError) << i;
    EXPECT_THROW(row->GetByte(i), EConvertError) << i;
  }
  try {
    row->GetInt(3);
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Value 4294967301 of column \"BIG\" is out of range for Integer");
  }
  EXPECT_EQ(row->GetLong(3), 0x100000005);
  EXPECT_EQ(row->GetByte(4), -128);
  EXPECT_FLOAT_EQ(row->GetFloat(2), 70000.9f);
}

// NULL is decided before the type is looked at. Even the time zone type, which has no conversion
// at all, reads as zero, empty or false when its entry is NULL.
TEST_F(KDbcInterbase6SqldaTest, NullEntriesReadAsNeutralValues) {
  const int types[] = {SQL_SHORT,     SQL_LONG,    SQL_INT64,     SQL_DOUBLE,
                       SQL_TEXT,      SQL_VARYING, SQL_TIMESTAMP, SQL_TYPE_DATE,
                       SQL_TYPE_TIME, SQL_BLOB,    SQL_BOOLEAN,   SqlTimestampTz};
  for (int type : types) {
    SCOPED_TRACE(ServerTypeName(type));
    // The same length of 8 serves all types, since a NULL entry's value bytes play no part in the
    // result.
    KPtr<TKResultSQLDA> row = Result({{type, 0, 8}});
    PutNull(*row, 0);
    EXPECT_TRUE(row->IsNull(0));
    EXPECT_EQ(row->GetString(0), "");
    EXPECT_STREQ(row->GetCharBuffer(0), "");
    EXPECT_FALSE(row->GetBoolean(0));
    EXPECT_EQ(row->GetShort(0), 0);
    EXPECT_EQ(row->GetLong(0), 0);
    EXPECT_EQ(row->GetBigDecimal(0), 0);
    EXPECT_EQ(row->GetTimestamp(0), 0);
    EXPECT_EQ(row->GetDate(0), 0);
    EXPECT_EQ(row->GetTime(0), 0);
    EXPECT_TRUE(row->GetBytes(0).empty());
    // An empty variant keeps NULL apart from a real zero or an empty text, which the typed getters
    // cannot do.
    EXPECT_TRUE(VarIsEmpty(row->GetValue(0)));
    try {
      // An identifier of zeros could be mistaken for a real one, so this getter raises an error
      // where the others give a neutral value.
      row->GetBlobId(0);
      ADD_FAILURE() << "a NULL entry gave a blob identifier";
    } catch (const EKIBConvertError& e) {
      EXPECT_EQ(e.Message, "Invalid State.");
    }
  }
}

// The messages are compared in full, because they carry the column alias and the name of the
// server type. That name is the field's own type, not the type that was asked for.
TEST_F(KDbcInterbase6SqldaTest, ConversionErrorsNameTheFieldAndTheServerType) {
  KPtr<TKResultSQLDA> row = Result({{SQL_TIMESTAMP, 0, 8, "TS"},
                                    {SqlTimestampTz, 0, 12, "ZONED"},
                                    {SQL_LONG, 0, 4, "N"},
                                    {SQL_INT64, 0, 8, "ID"},
                                    {SQL_IB_BOOLEAN, 0, 2, "FLAG"}});
  // Only the ID entry needs a value. The others stay zeroed but not NULL, so the getters go on to
  // the conversion and fail there.
  Put(*row, 3, Bytes<ISC_INT64>(0x0000000200000001));
  // The field index stands in each call: GetBytes and GetBlobId are aimed at the INTEGER column N.
  // The number 496 in the second of these messages is the code of SQL_LONG.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { row->GetString(0); },
       "Conversion error for field \"TS\" to SQLType \"SQL_TIMESTAMP\""},
      {[&] { row->GetDouble(0); },
       "Conversion error for field \"TS\" to SQLType \"SQL_TIMESTAMP\""},
      {[&] { row->GetString(1); }, "Conversion error for field \"ZONED\" to SQLType \"Unknown\""},
      {[&] { row->GetValue(1); }, "Conversion error for field \"ZONED\" to SQLType \"Unknown\""},
      {[&] { row->GetTimestamp(1); },
       "Conversion error for field \"ZONED\" to SQLType \"Unknown\""},
      {[&] { row->GetBytes(2); }, "Conversion error for field \"N\" to SQLType \"SQL_LONG\""},
      {[&] { row->GetBlobId(2); }, "Unsupported data type 496"},
      // Interbase 7 booleans have a variant form only on the Interbase 7 binding.
      {[&] { row->GetValue(4); }, "Unsupported data type"},
  };
  for (const auto& [call, message] : cases) {
    try {
      call();
      ADD_FAILURE() << "no error: " << message;
    } catch (const EKIBConvertError& e) {
      EXPECT_EQ(e.Message, message);
    }
  }
  // A 64-bit integer is accepted as an identifier and its bytes are taken as they lie. On a
  // little-endian machine the low half, 1, comes first in memory and lands in gds_quad_high, and
  // the 2 in gds_quad_low.
  const ISC_QUAD id = row->GetBlobId(3);
  EXPECT_EQ(id.gds_quad_high, 1);
  EXPECT_EQ(id.gds_quad_low, 2u);
}

TEST_F(KDbcInterbase6SqldaTest, ValuesAreVariantsOfTheirOwnKind) {
  // The two SQL_INT64 entries differ only in scale, which decides between an integer variant and a
  // double one.
  KPtr<TKResultSQLDA> row = Result({{SQL_SHORT, 0, 2},
                                    {SQL_LONG, 0, 4},
                                    {SQL_INT64, 0, 8},
                                    {SQL_INT64, -2, 8},
                                    {SQL_TEXT, 0, 4},
                                    {SQL_FLOAT, 0, 4},
                                    {SQL_BOOLEAN, 0, 1}});
  Put(*row, 0, Bytes<ISC_SHORT>(-3));
  Put(*row, 1, Bytes<ISC_LONG>(100000));
  Put(*row, 2, Bytes<ISC_INT64>(5000000000)); // beyond 32 bits
  // At scale -2 the stored -250 means -2.5, which no integer variant could hold.
  Put(*row, 3, Bytes<ISC_INT64>(-250));
  // Blank padding of a CHAR is removed in the variant just as it is in GetString.
  Put(*row, 4, "ab  ");
  // There is one floating kind expected for both widths, so the 4-byte float widens to a double;
  // 0.25 does so exactly.
  Put(*row, 5, Bytes(0.25f));
  Put(*row, 6, Bytes<ISC_UCHAR>(1));
  EXPECT_EQ(row->GetValue(0), TPlatformVariant::Smallint(-3));
  EXPECT_EQ(row->GetValue(1), TPlatformVariant::Integer(100000));
  EXPECT_EQ(row->GetValue(2), TPlatformVariant::Int64(5000000000));
  EXPECT_EQ(row->GetValue(3), TPlatformVariant::Double(-2.5));
  EXPECT_EQ(row->GetValue(4), TPlatformVariant::String("ab"));
  EXPECT_EQ(row->GetValue(5), TPlatformVariant::Double(0.25));
  EXPECT_EQ(row->GetValue(6), TPlatformVariant::Boolean(true));
}

TEST_F(KDbcInterbase6SqldaTest, TextReadsKeepWhatTheServerSent) {
  KPtr<TKResultSQLDA> row = Result({{SQL_TEXT, 0, 10}, {SQL_VARYING, 0, 10}, {SQL_VARYING, 0, 4}});
  // A CHAR field fills its whole length of ten: four bytes of data with a zero among them, then
  // six blanks.
  Put(*row, 0, std::string("ab\0c", 4) + std::string(6, ' '));
  Put(*row, 1, Varying("ab  "));
  // A length word beyond the buffer never reads past it.
  Put(*row, 2, Bytes<ISC_SHORT>(1000) + "wxyz");

  // Only the padding at the end goes. The zero byte does not end the text, because the length
  // comes from the entry and not from a terminator.
  EXPECT_EQ(row->GetString(0), std::string("ab\0c", 4));
  EXPECT_EQ(row->GetString(1), "ab  ");
  // The stored length says 1000, but the entry was described with 4, and the smaller number
  // decides.
  EXPECT_EQ(row->GetString(2), "wxyz");
  // GetBytes gives the raw field, padding included, where GetString would cut it.
  EXPECT_EQ(row->GetBytes(0), BytesFromText(std::string("ab\0c", 4) + std::string(6, ' ')));
  EXPECT_EQ(row->GetBytes(1), BytesFromText("ab  "));

  // The character buffer lives until the next call.
  const char* first = row->GetCharBuffer(1);
  // Checked before the next call, because the second GetCharBuffer may reuse the memory that first
  // points to.
  EXPECT_STREQ(first, "ab  ");
  EXPECT_STREQ(row->GetCharBuffer(2), "wxyz");
}

// These setters do not convert to the described type. They change the entry to the type of the
// value they were given, and the server converts on arrival.
TEST_F(KDbcInterbase6SqldaTest, FixedTypeSettersRetypeTheParameterAndReadBack) {
  struct Case {
    const char* what;
    std::function<void(IKParamsSQLDA&)> set;
    // The type the entry must have afterward, without its null flag, which the comparison adds.
    int type;
    int length;
    int scale;
    std::string stored;
    long double readBack; // GetBigDecimal of the echoed row
  } const cases[] = {
      {"UpdateByte", [](IKParamsSQLDA& p) { p.UpdateByte(0, -5); }, SQL_SHORT, 2, 0,
       Bytes<ISC_SHORT>(-5), -5},
      {"UpdateShort", [](IKParamsSQLDA& p) { p.UpdateShort(0, 30000); }, SQL_SHORT, 2, 0,
       Bytes<ISC_SHORT>(30000), 30000},
      {"UpdateInt", [](IKParamsSQLDA& p) { p.UpdateInt(0, -2000000000); }, SQL_LONG, 4, 0,
       Bytes<ISC_LONG>(-2000000000), -2000000000},
      {"UpdateLong", [](IKParamsSQLDA& p) { p.UpdateLong(0, 1LL << 40); }, SQL_INT64, 8, 0,
       Bytes<ISC_INT64>(1LL << 40), 1099511627776.0L},
      {"UpdateFloat", [](IKParamsSQLDA& p) { p.UpdateFloat(0, 0.75f); }, SQL_FLOAT, 4, -3,
       Bytes(0.75f), 0}, // a scaled FLOAT has no reading
      {"UpdateDouble", [](IKParamsSQLDA& p) { p.UpdateDouble(0, -1e-3); }, SQL_DOUBLE, 8, 0,
       Bytes(-1e-3), -1e-3L},
      {"UpdateBigDecimal", [](IKParamsSQLDA& p) { p.UpdateBigDecimal(0, 1.23456L); }, SQL_INT64, 8,
       -4, Bytes<ISC_INT64>(12345), 1.2345L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Described as a NUMERIC(9,3) parameter: every setter binds its own type.
    KPtr<TKParamsSQLDA> params = Params({{SQL_LONG, -3, 4}});
    c.set(*params);
    const XSQLVAR& var = params->AreaPointer()->sqlvar[0];
    // The null flag has to survive the change of type, or the parameter could no longer be sent as
    // NULL.
    EXPECT_EQ(var.sqltype, c.type | 1);
    EXPECT_EQ(var.sqllen, c.length);
    EXPECT_EQ(var.sqlscale, c.scale);
    EXPECT_EQ(*var.sqlind, 0);
    EXPECT_EQ(Stored(*params, 0, c.stored.size()), c.stored);
    // The float case is left out because GetBigDecimal raises an error for it, so there is no
    // number to compare.
    if (c.type != SQL_FLOAT) {
      EXPECT_NEAR(static_cast<double>(Echo(*params)->GetBigDecimal(0)),
                  static_cast<double>(c.readBack), 1e-15);
    }
  }
}

TEST_F(KDbcInterbase6SqldaTest, BigDecimalsBindAtTheColumnsScale) {
  struct Case {
    const char* what{};
    TColumn described;
    long double value{};
    int scale{}; // of the bound SQL_INT64
    int64_t stored{};
  } const cases[] = {
      {"INTEGER cuts beyond four places", {SQL_LONG, 0, 4}, 1.23456L, -4, 12345},
      {"INTEGER, tiny negative", {SQL_LONG, 0, 4}, -0.00009L, -4, 0},
      {"NUMERIC(9,2)", {SQL_LONG, -2, 4}, 123.45L, -4, 1234500},
      {"NUMERIC(18,6)", {SQL_INT64, -6, 8}, 123456789012.345678L, -6, 123456789012345678},
      {"NUMERIC(18,6) from a double", {SQL_INT64, -6, 8}, 123.456789, -6, 123456789},
      {"NUMERIC(18,6) cuts", {SQL_INT64, -6, 8}, -0.0000019L, -6, -1},
      {"NUMERIC(18,18)", {SQL_INT64, -18, 8}, 0.123456789012345678L, -18, 123456789012345678},
      {"BIGINT at full size", {SQL_INT64, 0, 8}, 9000000000000000001.0L, 0, 9000000000000000001},
      {"BIGINT gives up places", {SQL_INT64, 0, 8}, 1e15L, -3, 1000000000000000000},
      {"VARCHAR", {SQL_VARYING, 0, 20}, -7.5L, -4, -75000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KPtr<TKParamsSQLDA> params = Params({c.described});
    params->UpdateBigDecimal(0, c.value);
    const XSQLVAR& var = params->AreaPointer()->sqlvar[0];
    EXPECT_EQ(var.sqltype, SQL_INT64 | 1);
    EXPECT_EQ(var.sqlscale, c.scale);
    EXPECT_EQ(Stored(*params, 0, 8), Bytes<ISC_INT64>(c.stored));
  }

  // Floating columns take the value itself; so does a value no 64-bit integer holds.
  for (const TColumn& described :
       {TColumn{SQL_DOUBLE, 0, 8}, TColumn{SQL_FLOAT, 0, 4}, TColumn{SQL_INT64, -2, 8}}) {
    KPtr<TKParamsSQLDA> params = Params({described});
    const long double value = described.type == SQL_INT64 ? 1e19L : 1.0625L;
    params->UpdateBigDecimal(0, value);
    EXPECT_EQ(params->AreaPointer()->sqlvar[0].sqltype, SQL_DOUBLE | 1);
    EXPECT_EQ(Stored(*params, 0, 8), Bytes(static_cast<double>(value)));
  }
  KPtr<TKParamsSQLDA> params = Params({{SQL_INT64, -2, 8}});
  EXPECT_THROW(params->UpdateBigDecimal(0, std::numeric_limits<long double>::quiet_NaN()),
               EKIBConvertError);
}

// Unlike the numeric setters, this one leaves the described type alone and writes true in that
// type's own form.
TEST_F(KDbcInterbase6SqldaTest, BooleansBindAsTheDescribedType) {
  struct Case {
    TColumn described;
    // For a scaled integer, true is one whole unit: 1 at scale -2 is stored as 100. Floating types
    // hold 1.0 whatever their scale, and text types hold the character "1".
    std::string stored; // for true
  } const cases[] = {
      {{SQL_SHORT, -2, 2}, Bytes<ISC_SHORT>(100)},
      {{SQL_LONG, -3, 4}, Bytes<ISC_LONG>(1000)},
      {{SQL_INT64, -4, 8}, Bytes<ISC_INT64>(10000)},
      {{SQL_QUAD, -1, 8}, Bytes<ISC_INT64>(10)},
      {{SQL_DOUBLE, -2, 8}, Bytes(1.0)},
      {{SQL_DOUBLE, 0, 8}, Bytes(1.0)},
      {{SQL_FLOAT, 0, 4}, Bytes(1.0f)},
      {{SQL_D_FLOAT, 0, 4}, Bytes(1.0f)},
      {{SQL_LONG, 0, 4}, Bytes<ISC_LONG>(1)},
      {{SQL_SHORT, 0, 2}, Bytes<ISC_SHORT>(1)},
      {{SQL_INT64, 0, 8}, Bytes<ISC_INT64>(1)},
      {{SQL_IB_BOOLEAN, 0, 2}, Bytes<ISC_SHORT>(1)},
      {{SQL_BOOLEAN, 0, 1}, Bytes<ISC_UCHAR>(1)},
      {{SQL_VARYING, 0, 5}, Varying("1")},
      {{SQL_TEXT, 0, 5}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ServerTypeName(c.described.type) + " " + std::to_string(c.described.scale));
    KPtr<TKParamsSQLDA> params = Params({c.described});
    params->UpdateBoolean(0, true);
    EXPECT_EQ(params->ServerType(0), c.described.type);
    EXPECT_EQ(Stored(*params, 0, c.stored.size()), c.stored);
    // Reading the bytes back as a row shows that the stored form really means 1 under the entry's
    // scale.
    KPtr<TKResultSQLDA> echoed = Echo(*params);
    EXPECT_TRUE(echoed->GetBoolean(0));
    EXPECT_EQ(echoed->GetDouble(0), 1.0);
    // The same parameter is bound a second time, so the earlier true has to be replaced
    // completely.
    params->UpdateBoolean(0, false);
    EXPECT_FALSE(Echo(*params)->GetBoolean(0));
  }
  // Types with no form for a boolean raise an error. Text is on the list only with a scale, which
  // ordinary text does not have.
  for (const TColumn& described :
       {TColumn{SQL_TIMESTAMP, 0, 8}, TColumn{SQL_BLOB, 0, 8}, TColumn{SQL_TEXT, -2, 4}}) {
    KPtr<TKParamsSQLDA> params = Params({described});
    try {
      params->UpdateBoolean(0, true);
      ADD_FAILURE() << ServerTypeName(described.type);
    } catch (const EKIBConvertError& e) {
      EXPECT_EQ(e.Message, "Unsupported parameter type");
    }
  }
}

// Text for an unscaled INTEGER is parsed on the client, and CHAR stays CHAR. The other types in
// the table, SMALLINT among them, go out as VARCHAR and leave the reading to the server.
TEST_F(KDbcInterbase6SqldaTest, TextsBindByTheDescribedType) {
  // Far longer than the VARCHAR(10) it is bound to, so the buffer has to grow with the text.
  // Whether it fits the column is left to the server.
  const std::string longText(300, 'z');
  struct Case {
    const char* what;
    TColumn described;
    std::string text;
    int type;
    // The length of the text itself and not of the column, without the two length bytes: "5.25"
    // gives 4.
    int length;
    // Zero in each case. A scale left over from a NUMERIC description would no longer fit an entry
    // that now holds text.
    int scale;
    std::string stored;
  } const cases[] = {
      {"INTEGER", {SQL_LONG, 0, 4}, " 42", SQL_LONG, 4, 0, Bytes<ISC_LONG>(42)},
      // The server reads a decimal's text, fraction and all.
      {"NUMERIC(9,2)", {SQL_LONG, -2, 4}, "5.25", SQL_VARYING, 4, 0, Varying("5.25")},
      {"VARCHAR", {SQL_VARYING, 0, 10}, "abc", SQL_VARYING, 3, 0, Varying("abc")},
      {"VARCHAR(10) with a longer text",
       {SQL_VARYING, 0, 10},
       longText,
       SQL_VARYING,
       300,
       0,
       Varying(longText)},
      {"CHAR", {SQL_TEXT, 0, 10}, "ab", SQL_TEXT, 2, 0, "ab"},
      {"empty CHAR", {SQL_TEXT, 0, 10}, "", SQL_TEXT, 0, 0, ""},
      // The server reads the date text itself.
      {"DATE", {SQL_TYPE_DATE, 0, 4}, "2024-02-29", SQL_VARYING, 10, 0, Varying("2024-02-29")},
      {"TIME", {SQL_TYPE_TIME, 0, 4}, "13:14:15.5", SQL_VARYING, 10, 0, Varying("13:14:15.5")},
      {"TIMESTAMP",
       {SQL_TIMESTAMP, 0, 8},
       "2024-02-29 13:14",
       SQL_VARYING,
       16,
       0,
       Varying("2024-02-29 13:14")},
      {"NUMERIC(18,4)", {SQL_INT64, -4, 8}, "-1.2345", SQL_VARYING, 7, 0, Varying("-1.2345")},
      {"SMALLINT", {SQL_SHORT, 0, 2}, "7", SQL_VARYING, 1, 0, Varying("7")},
      {"DOUBLE", {SQL_DOUBLE, 0, 8}, "1e300", SQL_VARYING, 5, 0, Varying("1e300")},
      {"BOOLEAN", {SQL_BOOLEAN, 0, 1}, "true", SQL_VARYING, 4, 0, Varying("true")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KPtr<TKParamsSQLDA> params = Params({c.described});
    params->UpdateString(0, c.text);
    const XSQLVAR& var = params->AreaPointer()->sqlvar[0];
    EXPECT_EQ(var.sqltype, c.type | 1);
    EXPECT_EQ(var.sqllen, c.length);
    EXPECT_EQ(var.sqlscale, c.scale);
    EXPECT_EQ(Stored(*params, 0, c.stored.size()), c.stored);
    // The integer is left out because its blank is lost in parsing: " 42" would come back as "42".
    if (c.type != SQL_LONG) {
      EXPECT_EQ(Echo(*params)->GetString(0), c.text);
    }

    // The character-pointer form binds the same.
    KPtr<TKParamsSQLDA> again = Params({c.described});
    // This form takes its length from the terminator, which works here since none of the texts
    // contains a zero byte.
    again->UpdateCharBuffer(0, c.text.c_str());
    EXPECT_EQ(Stored(*again, 0, c.stored.size()), c.stored);
  }

  // One entry for each way of failing: a text that is no number, two types that cannot take text,
  // and a text that is too long.
  KPtr<TKParamsSQLDA> params =
      Params({{SQL_LONG, 0, 4}, {SQL_ARRAY, 0, 8}, {SQL_QUAD, 0, 8}, {SQL_VARYING, 0, 10}});
  // The integer is parsed while binding, so the mistake shows at once and not when the statement
  // is executed.
  EXPECT_THROW(params->UpdateString(0, "4x"), EConvertError);
  for (int i : {1, 2}) {
    try {
      params->UpdateString(i, "1");
      ADD_FAILURE() << i;
    } catch (const EKIBConvertError& e) {
      EXPECT_EQ(e.Message, "Convertion error");
    }
  }
  // No VARCHAR carries more than its 16-bit length can count.
  EXPECT_THROW(params->UpdateString(3, std::string(40000, 'x')), EKIBConvertError);
  // The length is as it was described, so the check came before the entry was changed.
  EXPECT_EQ(params->AreaPointer()->sqlvar[3].sqllen, 10);
}

TEST_F(KDbcInterbase6SqldaTest, BytesBindAsTextAndNeverVanish) {
  KPtr<TKParamsSQLDA> params = Params({{SQL_VARYING, 0, 10}, {SQL_LONG, 0, 4}});
  // Contains a zero byte and one above 127, so that neither an early stop nor a sign error could
  // pass unnoticed.
  const TByteDynArray bytes = {0, 1, 0xFF};
  params->UpdateBytes(0, bytes);
  // Five bytes are compared: two for the length word and three for the data.
  EXPECT_EQ(Stored(*params, 0, 5), Varying(std::string("\0\1\xff", 3)));
  EXPECT_EQ(Echo(*params)->GetBytes(0), bytes);
  // An INTEGER parameter has no place for raw bytes. It has to raise an error, because silently
  // dropping them would store a wrong row.
  EXPECT_THROW(params->UpdateBytes(1, bytes), EKIBConvertError);
}

// A parameter marked NULL stays NULL until UpdateNull is called with false. Setters in between may
// change its type but leave the indicator and the zeroed value alone.
TEST_F(KDbcInterbase6SqldaTest, NullParametersTakeNoValue) {
  KPtr<TKParamsSQLDA> params =
      Params({{SQL_VARYING, 0, 10}, {SQL_LONG, 0, 4}, {SQL_TYPE_DATE, 0, 4}, {SQL_BLOB, 0, 8}});
  for (int i = 0; i < 4; ++i)
    params->UpdateNull(i, true);

  // The type changes, the value does not arrive.
  params->UpdateDouble(0, 2.5);
  // This INTEGER entry would normally parse the text and fail. No error comes, so the test for
  // NULL happens before the parsing.
  params->UpdateString(1, "not even a number");
  params->UpdateBoolean(1, true);
  params->UpdateDate(2, 45000.0); // no client call for a NULL value
  // The pointer is kept through all the setters that follow, which change entries in place and do
  // not grow the area.
  const XSQLDA* area = params->AreaPointer();
  EXPECT_EQ(area->sqlvar[0].sqltype, SQL_DOUBLE | 1);
  // The VARCHAR entry was turned into a DOUBLE, and its eight bytes are zero and not 2.5.
  EXPECT_EQ(Stored(*params, 0, 8), std::string(8, '\0'));
  EXPECT_EQ(area->sqlvar[2].sqltype, SQL_TYPE_DATE | 1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(*area->sqlvar[i].sqlind, -1) << i;
  EXPECT_TRUE(Echo(*params)->IsNull(0));

  try {
    // The exception to the rule: a blob identifier for a NULL parameter raises an error, where the
    // other setters quietly leave the value out.
    params->SetBlobId(3, ISC_QUAD{1, 2});
    ADD_FAILURE() << "a blob identifier bound to a NULL parameter";
  } catch (const EKIBConvertError& e) {
    EXPECT_EQ(e.Message, "Unsupported data type");
  }

  // The order matters: the mark must be lifted before the value is set, or the value would be
  // dropped again.
  params->UpdateNull(0, false);
  params->UpdateDouble(0, 2.5);
  EXPECT_EQ(*area->sqlvar[0].sqlind, 0);
  EXPECT_EQ(Echo(*params)->GetDouble(0), 2.5);

  params->UpdateNull(1, false);
  // The entry was described as a 4-byte INTEGER. Binding an identifier changes the type to
  // SQL_QUAD and needs a buffer of eight bytes.
  params->SetBlobId(1, ISC_QUAD{3, 4});
  EXPECT_EQ(area->sqlvar[1].sqltype, SQL_QUAD | 1);
  EXPECT_EQ(Stored(*params, 1, 8), Bytes(ISC_QUAD{3, 4}));
}

// The value is checked before it is turned into the server's form, so the field error comes even
// though the client library is not loaded.
TEST_F(KDbcInterbase6SqldaTest, DateTimesWithoutACalendarDateAreRejected) {
  KPtr<TKParamsSQLDA> params = Params({{SQL_TIMESTAMP, 0, 8}});
  // Not-a-number, a day count far beyond the calendar and one far before it. Each round expects
  // the error on the same parameter, so an earlier failure must not change what the next call
  // does.
  for (double value : {std::nan(""), 1e12, -1e9})
    EXPECT_THROW(params->UpdateTimestamp(0, value), EKIBConvertError) << value;
}

} // namespace
} // namespace kelvo
