// The row accessor: buffer layout, conversions between stored and asked-for
// types, null handling, blob reference counting across copy, clone, clear and
// dispose, row comparison and the errors of misuse.
#include "kelvo/dbc/KDbcCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {
namespace {

// A blob of the test's own: counts its live instances and can refuse to clone.
class TTestBlob : public TInterfacedObject, public virtual IKBlob {
public:
  // Without an argument the blob is null, which differs from holding an empty string: IsEmpty() is
  // true for the first and false for Blob("").
  explicit TTestBlob(std::optional<std::string> content = std::nullopt)
      : content_(std::move(content)) {
    // The constructor and destructor are the only places that touch the count, so Live is the
    // number of blobs that something still references. A leaked reference leaves it too high.
    ++Live;
  }
  ~TTestBlob() override { --Live; }

  // Shared by all tests in the program. Several of them compare it with absolute numbers, so a
  // test that leaves a blob alive upsets the ones that run after it.
  static inline int Live = 0;
  // Set on a single instance to make its Clone() throw. A clone does not inherit it, since only
  // the content is passed on.
  bool FailClone = false;

  bool IsEmpty() override { return !content_; }
  bool IsUpdated() override { return updated_; }
  // A null blob has length -1 and an empty one 0, so the two can be told apart by length too.
  int32_t Length() override { return content_ ? static_cast<int32_t>(content_->size()) : -1; }
  std::string GetString() override { return content_.value_or(""); }
  void SetString(const std::string& value) override {
    content_ = value;
    updated_ = true;
  }
  std::u16string GetUnicodeString() override { return WidenString(GetString()); }
  void SetUnicodeString(const std::u16string& value) override { SetString(NarrowString(value)); }
  TByteDynArray GetBytes() override { return BytesFromText(GetString()); }
  void SetBytes(const TByteDynArray& value) override { SetString(TextFromBytes(value)); }
  std::unique_ptr<TStream> GetStream() override {
    return std::make_unique<TStringStream>(GetString());
  }
  // Clears first, so a null stream leaves the blob null but marked as updated. Otherwise the text
  // is read into a stream of its own and the blob keeps no pointer to value.
  void SetStream(TStream* value) override {
    Clear();
    if (value == nullptr) return;
    TStringStream copy;
    copy.CopyFrom(*value, 0);
    SetString(copy.DataString());
  }
  void Clear() override {
    content_.reset();
    updated_ = true;
  }
  // The clone is built through the constructor and not through SetString, so it starts out as not
  // updated even when its source was.
  KPtr<IKBlob> Clone() override {
    if (FailClone) throw Exception("clone failed");
    return MakeK<TTestBlob>(content_);
  }

private:
  std::optional<std::string> content_;
  bool updated_ = false;
};

KPtr<TTestBlob> Blob(std::optional<std::string> content = std::nullopt) {
  return MakeK<TTestBlob>(std::move(content));
}

// Takes a raw pointer so that asking for the count does not raise it. The blob must be a
// TTestBlob, because the cast result is used unchecked. If the argument comes from a temporary
// KPtr, as in RefCountOf(x.ReadBlobRef(...).get()), that temporary still counts as one reference.
int RefCountOf(IKBlob* blob) {
  return dynamic_cast<TTestBlob*>(blob)->RefCount();
}

TKColumnInfo Col(const std::string& name, TKSQLType type, int precision = 0) {
  TKColumnInfo info;
  info.ColumnName = name;
  info.ColumnLabel = name;
  info.ColumnType = type;
  info.Precision = precision;
  return info;
}

// ID, NAME, PRICE, NOTES.
TKColumnInfoList WorkedColumns() {
  // Many tests address these columns by number, 1 to 4, and rely on NAME holding 20 characters and
  // on NOTES being the only stream column. A change here shifts the offsets worked out in the
  // layout test.
  return {Col("ID", stInteger), Col("NAME", stString, 20), Col("PRICE", stDouble),
          Col("NOTES", stBinaryStream)};
}

// Takes the whole row, header included. A stream column contributes its slot and not the blob's
// text, so two rows compare equal only if they share the same blob.
std::vector<uint8_t> RowBytes(const TKRowAccessor& accessor, const TKRowBlock* buffer) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
  return {bytes, bytes + accessor.RowSize()};
}

// One column of the given type with a current row.
struct TOneColumn {
  // The accessor is declared before the row, so it exists when the row is allocated from it and is
  // still there when the row is destroyed.
  explicit TOneColumn(TKSQLType type, int precision = 10)
      : accessor({Col("C", type, precision)}), row(accessor.NewRowBuffer()) {
    accessor.SetRowBuffer(row.get());
  }
  // Returns the value's bytes without the null flag in front of them. The flag is ignored, so this
  // also works on a null column.
  std::vector<uint8_t> DataBytes() {
    bool isNull;
    const uint8_t* data = accessor.ColumnDataPointer(1, isNull);
    return {data, data + accessor.ColumnDataLength(1)};
  }

  TKRowAccessor accessor;
  TKRowAccessor::TKRowBufferPtr row;
};

using Action = std::function<void(TKRowAccessor&)>;
using Reader = std::function<std::string(TKRowAccessor&)>;

// Readers of column 1, as text.
std::string AsString(TKRowAccessor& a) {
  // The null indicator is dropped here and in the readers below, so a null column shows up as the
  // getter's empty value, such as "" or 0.
  bool wasNull;
  return a.GetString(1, wasNull);
}
std::string AsUnicode(TKRowAccessor& a) {
  bool wasNull;
  // Narrowed back to UTF-8, so the tables can state each expected value as a plain string.
  return NarrowString(a.GetUnicodeString(1, wasNull));
}
std::string AsBoolean(TKRowAccessor& a) {
  bool wasNull;
  return a.GetBoolean(1, wasNull) ? "true" : "false";
}
std::string AsByte(TKRowAccessor& a) {
  bool wasNull;
  return std::to_string(a.GetByte(1, wasNull));
}
std::string AsShort(TKRowAccessor& a) {
  bool wasNull;
  return std::to_string(a.GetShort(1, wasNull));
}
std::string AsInt(TKRowAccessor& a) {
  bool wasNull;
  return std::to_string(a.GetInt(1, wasNull));
}
std::string AsLong(TKRowAccessor& a) {
  bool wasNull;
  return std::to_string(a.GetLong(1, wasNull));
}
std::string AsFloat(TKRowAccessor& a) {
  bool wasNull;
  // Floating point results, and dates and times with them, are compared as formatted text. A date
  // therefore appears as its day number, such as 45000, and a time as a fraction of a day, such as
  // 0.75.
  return FormatSQLFloat(a.GetFloat(1, wasNull));
}
std::string AsDouble(TKRowAccessor& a) {
  bool wasNull;
  return FormatSQLFloat(a.GetDouble(1, wasNull));
}
std::string AsBigDecimal(TKRowAccessor& a) {
  bool wasNull;
  return FormatSQLFloat(a.GetBigDecimal(1, wasNull));
}
std::string AsBytes(TKRowAccessor& a) {
  bool wasNull;
  return TextFromBytes(a.GetBytes(1, wasNull));
}
std::string AsDate(TKRowAccessor& a) {
  bool wasNull;
  return FormatSQLFloat(a.GetDate(1, wasNull));
}
std::string AsTime(TKRowAccessor& a) {
  bool wasNull;
  return FormatSQLFloat(a.GetTime(1, wasNull));
}
std::string AsTimestamp(TKRowAccessor& a) {
  bool wasNull;
  return FormatSQLFloat(a.GetTimestamp(1, wasNull));
}
std::string AsCharBuffer(TKRowAccessor& a) {
  bool wasNull;
  const char* text = a.GetCharBuffer(1, wasNull);
  // A std::string must not be built from a null pointer, so a null result gets a text of its own.
  return text != nullptr ? text : "<none>";
}

Action SetText(const std::string& value) {
  return [value](TKRowAccessor& a) { a.SetString(1, value); };
}

// 45000.75 is 2023-03-15 18:00:00.
constexpr double Stamp = 45000.75;

// --- Layout -----------------------------------------------------------------

TEST(KDbcCacheTest, WorkedLayoutWithPointerSizedBlobSlots) {
  TKRowAccessor accessor(WorkedColumns());

  EXPECT_EQ(accessor.ColumnCount(), 4);
  EXPECT_EQ(accessor.ColLengths(), (std::vector<int>{4, 21, 8, 8}));
  EXPECT_EQ(accessor.ColOffsets(), (std::vector<int>{0, 5, 27, 36}));
  EXPECT_EQ(accessor.ColumnAreaSize(), 45);
  EXPECT_EQ(accessor.RowSize(), 51);
  EXPECT_TRUE(accessor.HasStreamColumns());
  EXPECT_EQ(accessor.ColNames(), (std::vector<std::string>{"ID", "NAME", "PRICE", "NOTES"}));

  auto row = accessor.NewRowBuffer();
  accessor.SetRowBuffer(row.get());
  bool isNull;
  EXPECT_EQ(accessor.ColumnDataPointer(2, isNull), reinterpret_cast<uint8_t*>(row.get()) + 12);

  // Writing NAME touches its null flag (byte 11) and its text only.
  const std::vector<uint8_t> before = RowBytes(accessor, row.get());
  accessor.SetString(2, std::string(20, 'x'));
  const std::vector<uint8_t> after = RowBytes(accessor, row.get());
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    if (i >= 11 && i <= 32) continue;
    EXPECT_EQ(before[i], after[i]) << "byte " << i;
  }
  EXPECT_EQ(after[11], 0);
  EXPECT_EQ(after[32], 0) << "terminating NUL";

  TKRowAccessor plain({Col("A", stInteger), Col("B", stString, 3)});
  EXPECT_FALSE(plain.HasStreamColumns());
  EXPECT_EQ(TKRowAccessor(TKColumnInfoList{}).RowSize(), RowHeaderLength);
}

TEST(KDbcCacheTest, DataBytesPerType) {
  // Text needs one unit more than its precision for the terminator: 21 bytes for 20 characters, or
  // 42 with two bytes per character. Bytes need two more than their precision. A negative
  // precision counts as 0, which leaves just the NUL, and a type outside the enumeration takes no
  // space.
  const struct {
    TKSQLType type;
    int precision;
    int bytes;
  } cases[] = {
      {stUnknown, 5, 0},
      {stBoolean, 0, 2},
      {stByte, 0, 1},
      {stShort, 0, 2},
      {stInteger, 0, 4},
      {stLong, 0, 8},
      {stFloat, 0, 4},
      {stDouble, 0, 8},
      {stBigDecimal, 0, 10},
      {stString, 20, 21},
      {stUnicodeString, 20, 42},
      {stBytes, 20, 22},
      {stDate, 0, 8},
      {stTime, 0, 8},
      {stTimestamp, 0, 8},
      {stAsciiStream, 0, 8},
      {stUnicodeStream, 0, 8},
      {stBinaryStream, 0, 8},
      {stString, -4, 1},
      {static_cast<TKSQLType>(99), 5, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TKRowAccessor::ColumnDataBytes(Col("C", c.type, c.precision)), c.bytes)
        << SqlTypeName(c.type) << " precision " << c.precision;
}

TEST(KDbcCacheTest, FreshAndClearedBuffersHoldOnlyNulls) {
  TKRowAccessor accessor(WorkedColumns());
  auto row = accessor.NewRowBuffer();
  accessor.SetRowBuffer(row.get());
  // A fresh row has Index 0, whereas a cleared one has -1, as checked further down. The two states
  // are not interchangeable.
  EXPECT_EQ(row->Index, 0);
  EXPECT_EQ(row->UpdateState, rusUnmodified);
  for (int32_t i = 1; i <= 4; ++i)
    EXPECT_TRUE(accessor.IsNull(i)) << i;

  accessor.SetInt(1, 7);
  // The temporary pointer is gone at the end of this statement, so the row holds the only
  // reference and clearing the row must destroy the blob.
  accessor.SetBlob(4, Blob("notes"));
  // The header fields get values that differ from both the fresh and the cleared state, so a field
  // that the clearing skipped would show.
  row->Index = 12;
  row->UpdateState = rusModified;
  row->BookmarkFlag = 2;
  accessor.ClearCurrentRow();

  EXPECT_EQ(row->Index, -1);
  EXPECT_EQ(row->UpdateState, rusUnmodified);
  EXPECT_EQ(row->BookmarkFlag, 0);
  for (int32_t i = 1; i <= 4; ++i)
    EXPECT_TRUE(accessor.IsNull(i)) << i;
  EXPECT_EQ(TTestBlob::Live, 0);
}

// --- Conversions --------------------------------------------------------------

struct TConversionCase {
  const char* what;
  TKSQLType type;
  int precision;
  Action set;
  Reader read;
  std::string expected;
};

void RunConversions(const std::vector<TConversionCase>& cases) {
  for (const TConversionCase& c : cases) {
    // Each case gets an accessor and a row of its own, so no value, null flag or blob carries over
    // from the case before.
    TOneColumn column(c.type, c.precision);
    c.set(column.accessor);
    EXPECT_EQ(c.read(column.accessor), c.expected) << c.what;
  }
}

TEST(KDbcCacheTest, GettersConvertFromTheStoredType) {
  const auto setBoolean = [](bool v) { return [v](TKRowAccessor& a) { a.SetBoolean(1, v); }; };
  const auto setLong = [](int64_t v) { return [v](TKRowAccessor& a) { a.SetLong(1, v); }; };
  const auto setDouble = [](double v) { return [v](TKRowAccessor& a) { a.SetDouble(1, v); }; };
  const auto setStamp = [](TKSQLType) {
    return [](TKRowAccessor& a) { a.SetTimestamp(1, Stamp); };
  };
  RunConversions({
      {"boolean as short", stBoolean, 0, setBoolean(true), AsShort, "1"},
      {"boolean as text", stBoolean, 0, setBoolean(false), AsString, "False"},
      {"boolean as double", stBoolean, 0, setBoolean(true), AsDouble, "1"},
      {"text yes", stString, 10, SetText("yes"), AsBoolean, "true"},
      {"text T", stString, 10, SetText("t"), AsBoolean, "true"},
      {"text 1 is no Boolean", stString, 10, SetText("1"), AsBoolean, "false"},
      {"text beyond 32 bits", stString, 12, SetText("2147483648"), AsLong, "0"},
      {"text negative", stString, 10, SetText("-42"), AsLong, "-42"},
      {"text unreadable", stString, 10, SetText("12abc"), AsInt, "0"},
      {"text to byte", stString, 10, SetText("-128"), AsByte, "-128"},
      {"text number", stString, 10, SetText("1.5"), AsDouble, "1.5"},
      {"text no number", stString, 10, SetText("x"), AsBigDecimal, "0"},
      {"text date", stString, 20, SetText("2023-03-15 18:00:00"), AsDate, "45000"},
      {"text time", stString, 20, SetText("2023-03-15 18:00:00"), AsTime, "0.75"},
      {"text bytes", stString, 10, SetText("AB"), AsBytes, "AB"},
      {"text widened", stString, 10, SetText("h\xc3\xa9"), AsUnicode, "h\xc3\xa9"},
      {"timestamp date", stTimestamp, 0, setStamp(stTimestamp), AsDate, "45000"},
      {"timestamp time", stTimestamp, 0, setStamp(stTimestamp), AsTime, "0.75"},
      {"timestamp text", stTimestamp, 0, setStamp(stTimestamp), AsString, "2023-03-15 18:00:00"},
      {"date text", stDate, 0, setStamp(stDate), AsString, "2023-03-15"},
      {"time text", stTime, 0, setStamp(stTime), AsString, "18:00:00"},
      {"date is no number", stDate, 0, setStamp(stDate), AsDouble, "0"},
      {"double truncated", stDouble, 0, setDouble(2.9), AsInt, "2"},
      {"negative truncated", stDouble, 0, setDouble(-2.9), AsInt, "-2"},
      {"double Boolean", stDouble, 0, setDouble(0.5), AsBoolean, "true"},
      {"double text", stDouble, 0, setDouble(0.1), AsString, "0.1"},
      {"long to byte", stLong, 0, setLong(127), AsByte, "127"},
      {"long to int", stLong, 0, setLong(-2147483648LL), AsInt, "-2147483648"},
      {"long text", stLong, 0, setLong(-7), AsString, "-7"},
      {"byte keeps sign", stByte, 0, setLong(-1), AsLong, "-1"},
      {"float widened", stFloat, 0, setDouble(2.5), AsDouble, "2.5"},
      {"integer as float", stInteger, 0, setLong(-3), AsFloat, "-3"},
      {"extended text", stBigDecimal, 0, setDouble(1.25), AsString, "1.25"},
      {"integer char buffer", stInteger, 0, setLong(5), AsCharBuffer, "5"},
      {"bytes as text", stBytes, 4,
       [](TKRowAccessor& a) {
         a.SetBytes(1, {'A', 'B'});
       },
       AsString, "AB"},
      {"bytes as number", stBytes, 4, [](TKRowAccessor& a) { a.SetBytes(1, {'1'}); }, AsInt, "0"},
      {"unicode narrowed", stUnicodeString, 5,
       [](TKRowAccessor& a) { a.SetUnicodeString(1, u"h\u00e9"); }, AsString, "h\xc3\xa9"},
      {"stream text", stBinaryStream, 0, SetText("blob text"), AsString, "blob text"},
      {"unknown text", stUnknown, 0, SetText("ignored"), AsString, ""},
  });
}

// The value read, or the error's message.
std::string Outcome(const Reader& read, TKRowAccessor& accessor) {
  try {
    return read(accessor);
  } catch (const EConvertError& e) {
    return "error: " + e.Message;
  }
}

TEST(KDbcCacheTest, IntegerGettersRaiseForValuesBeyondTheirRange) {
  const auto setLong = [](int64_t v) { return [v](TKRowAccessor& a) { a.SetLong(1, v); }; };
  const auto setDouble = [](double v) { return [v](TKRowAccessor& a) { a.SetDouble(1, v); }; };
  const std::string range = "error: Value %s of column \"C\" is out of range for %s";
  const auto beyond = [&](const char* value, const char* type) {
    return Format(range, std::string(value), std::string(type));
  };
  const std::vector<TConversionCase> cases = {
      {"long max to int", stLong, 0, setLong(INT64_MAX), AsInt,
       beyond("9223372036854775807", "Integer")},
      {"int max + 1", stLong, 0, setLong(2147483648LL), AsInt, beyond("2147483648", "Integer")},
      {"int min - 1", stLong, 0, setLong(-2147483649LL), AsInt, beyond("-2147483649", "Integer")},
      {"int max", stLong, 0, setLong(2147483647LL), AsInt, "2147483647"},
      {"short max + 1", stInteger, 0, setLong(32768), AsShort, beyond("32768", "Short")},
      {"short min", stInteger, 0, setLong(-32768), AsShort, "-32768"},
      {"byte max + 1", stShort, 0, setLong(128), AsByte, beyond("128", "Byte")},
      {"byte min - 1", stLong, 0, setLong(-129), AsByte, beyond("-129", "Byte")},
      {"text beyond a byte", stString, 10, SetText("300"), AsByte, beyond("300", "Byte")},
      {"text no number", stString, 10, SetText("x"), AsByte, "0"},
      {"double truncated into range", stDouble, 0, setDouble(127.9), AsByte, "127"},
      {"double beyond a byte", stDouble, 0, setDouble(128.5), AsByte, beyond("128.5", "Byte")},
      {"double beyond 64 bits", stDouble, 0, setDouble(1e30), AsLong, beyond("1E30", "Long")},
      {"double at -2^63", stDouble, 0, setDouble(-9223372036854775808.0), AsLong,
       "-9223372036854775808"},
      {"double at 2^63", stDouble, 0, setDouble(9223372036854775808.0), AsLong,
       beyond("9.223372036854776E18", "Long")},
  };
  for (const TConversionCase& c : cases) {
    TOneColumn column(c.type, c.precision);
    c.set(column.accessor);
    EXPECT_EQ(Outcome(c.read, column.accessor), c.expected) << c.what;
  }
}

TEST(KDbcCacheTest, TextIsWrittenWholeOrRefusedNamingTheColumn) {
  // NAME: a UTF8 VARCHAR(5), 20 bytes holding 5 characters; CODE: 5 one-byte characters.
  TKColumnInfo name = Col("NAME", stString, 20);
  name.ColumnDisplaySize = 5;
  name.ColumnLabel = "Name";
  TKRowAccessor accessor(
      {name, Col("CODE", stString, 5), Col("W", stUnicodeString, 3), Col("BIN", stBytes, 4)});
  auto row = accessor.NewRowBuffer();
  accessor.SetRowBuffer(row.get());
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string nameTooLong =
      "Text of 6 characters is too long for column \"Name\", which holds 5 characters in 20 bytes";
  struct {
    const char* what;
    Action write;
    std::string error; // empty: accepted
  } const cases[] = {
      {"five four-byte characters",
       [&](TKRowAccessor& a) { a.SetString(1, emoji + emoji + emoji + emoji + emoji); }, ""},
      {"six four-byte characters",
       [&](TKRowAccessor& a) { a.SetString(1, emoji + emoji + emoji + emoji + emoji + emoji); },
       nameTooLong},
      {"six ASCII characters", SetText("abcdef"), nameTooLong},
      {"six through a char buffer", [](TKRowAccessor& a) { a.SetCharBuffer(1, "abcdef"); },
       nameTooLong},
      {"a NUL inside", [](TKRowAccessor& a) { a.SetString(1, std::string("a\0b", 3)); },
       "Column \"Name\" cannot hold a NUL character"},
      {"a number's text", [](TKRowAccessor& a) { a.SetLong(2, 123456); },
       "Text of 6 characters is too long for column \"CODE\", which holds 5 characters in 5 bytes"},
      {"one-byte characters are bytes", [&](TKRowAccessor& a) { a.SetString(2, emoji + "xy"); },
       "Text of 6 characters is too long for column \"CODE\", which holds 5 characters in 5 bytes"},
      {"wide text", [](TKRowAccessor& a) { a.SetUnicodeString(3, u"abcd"); },
       "Text of 4 characters is too long for column \"W\", which holds 3 characters in 6 bytes"},
      {"bytes",
       [](TKRowAccessor& a) {
         a.SetBytes(4, {1, 2, 3, 4, 5});
       },
       "A value of 5 bytes is too long for column \"BIN\", which holds 4 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    accessor.SetString(1, "kept");
    accessor.SetString(2, "kept");
    accessor.SetUnicodeString(3, u"kpt");
    accessor.SetBytes(4, {9});
    try {
      c.write(accessor);
      EXPECT_EQ(c.error, "") << "accepted";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.Message, c.error);
      bool wasNull = false;
      EXPECT_EQ(accessor.GetString(1, wasNull), "kept") << "nothing is written";
      EXPECT_EQ(accessor.GetString(2, wasNull), "kept");
      EXPECT_EQ(accessor.GetUnicodeString(3, wasNull), u"kpt");
      EXPECT_EQ(accessor.GetBytes(4, wasNull), TByteDynArray{9});
    }
  }
}

TEST(KDbcCacheTest, SettersConvertToTheStoredType) {
  RunConversions({
      {"text to precision", stString, 20, SetText(std::string(20, 'a')), AsString,
       std::string(20, 'a')},
      {"char buffer to precision", stString, 5,
       [](TKRowAccessor& a) { a.SetCharBuffer(1, "abcde"); }, AsString, "abcde"},
      {"unicode to precision", stUnicodeString, 3,
       [](TKRowAccessor& a) { a.SetUnicodeString(1, u"abc"); }, AsUnicode, "abc"},
      {"bytes to precision", stBytes, 4,
       [](TKRowAccessor& a) {
         a.SetBytes(1, {'a', 0, 'c', 'd'});
       },
       AsBytes, std::string("a\0cd", 4)},
      {"int narrowed", stByte, 0, [](TKRowAccessor& a) { a.SetInt(1, 300); }, AsInt, "44"},
      {"double truncated", stInteger, 0, [](TKRowAccessor& a) { a.SetDouble(1, -2.9); }, AsInt,
       "-2"},
      {"int to double", stDouble, 0, [](TKRowAccessor& a) { a.SetInt(1, 3); }, AsDouble, "3"},
      {"long as text", stString, 10, [](TKRowAccessor& a) { a.SetLong(1, -12); }, AsString, "-12"},
      {"Boolean as text", stString, 10, [](TKRowAccessor& a) { a.SetBoolean(1, false); }, AsString,
       "False"},
      {"Boolean as unicode", stUnicodeString, 10, [](TKRowAccessor& a) { a.SetBoolean(1, true); },
       AsUnicode, "True"},
      {"double as text", stString, 10, [](TKRowAccessor& a) { a.SetDouble(1, 1.5); }, AsString,
       "1.5"},
      {"date as text", stString, 20, [](TKRowAccessor& a) { a.SetDate(1, Stamp); }, AsString,
       "2023-03-15"},
      {"time as text", stString, 20, [](TKRowAccessor& a) { a.SetTime(1, Stamp); }, AsString,
       "18:00:00"},
      {"timestamp as text", stString, 20, [](TKRowAccessor& a) { a.SetTimestamp(1, Stamp); },
       AsString, "2023-03-15 18:00:00"},
      {"text yes", stBoolean, 0, SetText("Yes"), AsBoolean, "true"},
      {"text 1 is no Boolean", stBoolean, 0, SetText("1"), AsBoolean, "false"},
      {"text short", stShort, 0, SetText("12"), AsShort, "12"},
      {"text no number", stShort, 0, SetText("x"), AsString, "0"},
      {"text double", stDouble, 0, SetText("2.5"), AsDouble, "2.5"},
      {"text date", stDate, 0, SetText("2023-03-15"), AsTimestamp, "45000"},
      {"text bytes", stBytes, 4, SetText("AB"), AsBytes, "AB"},
      {"text unicode", stUnicodeString, 4, SetText("h\xc3\xa9"), AsUnicode, "h\xc3\xa9"},
      {"date into timestamp", stTimestamp, 0, [](TKRowAccessor& a) { a.SetDate(1, Stamp); },
       AsTimestamp, "45000"},
      {"time into timestamp", stTimestamp, 0, [](TKRowAccessor& a) { a.SetTime(1, Stamp); },
       AsTimestamp, "0.75"},
      {"timestamp into date", stDate, 0, [](TKRowAccessor& a) { a.SetTimestamp(1, Stamp); },
       AsTimestamp, "45000"},
      {"timestamp into time", stTime, 0, [](TKRowAccessor& a) { a.SetTimestamp(1, Stamp); },
       AsTimestamp, "0.75"},
      {"text into stream", stAsciiStream, 0, SetText("notes"), AsString, "notes"},
      {"stream from stream", stBinaryStream, 0,
       [](TKRowAccessor& a) {
         TStringStream source("streamed");
         a.SetBinaryStream(1, &source);
       },
       AsString, "streamed"},
  });
}

// The straight stores of a driver's fast copy leave the bytes the typed
// setters leave for the same value; StoreNull the NULL SetNull leaves.
TEST(KDbcCacheTest, StraightStoresLeaveTheBytesOfTheSetters) {
  struct TCase {
    const char* Name;
    TKSQLType Type;
    int Precision;
    Action Store;
    Action Set;
  };
  const TCase cases[] = {
      {"short", stShort, 0, [](auto& a) { a.StoreValue(1, int16_t{-12345}); },
       [](auto& a) { a.SetShort(1, -12345); }},
      {"integer", stInteger, 0, [](auto& a) { a.StoreValue(1, int32_t{-7}); },
       [](auto& a) { a.SetInt(1, -7); }},
      {"long", stLong, 0, [](auto& a) { a.StoreValue(1, INT64_MIN); },
       [](auto& a) { a.SetLong(1, INT64_MIN); }},
      {"double", stDouble, 0, [](auto& a) { a.StoreValue(1, 0.1); },
       [](auto& a) { a.SetDouble(1, 0.1); }},
      {"decimal", stBigDecimal, 9, [](auto& a) { a.StoreExtended(1, 1234567.25L); },
       [](auto& a) { a.SetBigDecimal(1, 1234567.25L); }},
      {"date", stDate, 0, [](auto& a) { a.StoreDateTime(1, 45000.0); },
       [](auto& a) { a.SetDate(1, 45000.0); }},
      {"time", stTime, 0, [](auto& a) { a.StoreDateTime(1, 0.75); },
       [](auto& a) { a.SetTime(1, 0.75); }},
      {"timestamp", stTimestamp, 0, [](auto& a) { a.StoreDateTime(1, -1.25); },
       [](auto& a) { a.SetTimestamp(1, -1.25); }},
      {"text", stString, 5, [](auto& a) { a.StoreText(1, "abc", 3); },
       [](auto& a) { a.SetCharBuffer(1, "abc"); }},
      {"text to its zero byte", stString, 5, [](auto& a) { a.StoreText(1, "ab\0cd", 5); },
       [](auto& a) { a.SetCharBuffer(1, "ab"); }},
      {"text cut to the precision", stString, 3, [](auto& a) { a.StoreText(1, "abcdef", 6); },
       [](auto& a) { a.SetString(1, "abc"); }},
      {"no text", stString, 5, [](auto& a) { a.StoreText(1, nullptr, 0); },
       [](auto& a) { a.SetString(1, ""); }},
      {"null", stInteger, 0,
       [](auto& a) {
         a.StoreValue(1, int32_t{1});
         a.StoreNull(1);
       },
       [](auto& a) {
         a.SetInt(1, 1);
         a.SetNull(1);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOneColumn stored(c.Type, c.Precision), set(c.Type, c.Precision);
    c.Store(stored.accessor);
    c.Set(set.accessor);
    EXPECT_EQ(RowBytes(stored.accessor, stored.row.get()), RowBytes(set.accessor, set.row.get()));
  }
}

// The drivers' fast copies store a decimal read as its digits over the
// column's power of ten as it is: the setter's rounding to the column's scale
// must give every such value back bit for bit.
TEST(KDbcCacheTest, DigitsOverTheColumnsPowerOfTenAreWhatTheSetterKeeps) {
  static constexpr long double Powers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                           1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                           1e14L, 1e15L, 1e16L, 1e17L, 1e18L};
  std::mt19937_64 random(20270102);
  for (int scale = 0; scale <= 18; ++scale) {
    SCOPED_TRACE(scale);
    TKColumnInfo info = Col("C", stBigDecimal, 18);
    info.Scale = scale;
    TKRowAccessor accessor({info});
    const auto row = accessor.NewRowBuffer();
    accessor.SetRowBuffer(row.get());
    for (int i = 0; i < 2000; ++i) {
      const uint64_t digits = random() % 1000000000000000000u;
      const long double magnitude = static_cast<long double>(digits) / Powers[scale];
      const long double value = random() % 2 ? -magnitude : magnitude;
      accessor.SetBigDecimal(1, value);
      bool isNull = true;
      const long double kept = accessor.GetBigDecimal(1, isNull);
      ASSERT_EQ(std::memcmp(&kept, &value, 10), 0) << digits; // the 80 bits
    }
  }
}

// The one list of typed calls: each type's calls carry that type's own value
// from every holder to every other; the stream types and stUnknown have none.
TEST(KDbcCacheTest, ColumnCallsCarryEachTypesOwnValue) {
  const std::map<TKSQLType, std::type_index> values = {
      {stBoolean, typeid(bool)},        {stByte, typeid(int8_t)},
      {stShort, typeid(int16_t)},       {stInteger, typeid(int32_t)},
      {stLong, typeid(int64_t)},        {stFloat, typeid(float)},
      {stDouble, typeid(double)},       {stBigDecimal, typeid(long double)},
      {stString, typeid(std::string)},  {stUnicodeString, typeid(std::u16string)},
      {stBytes, typeid(TByteDynArray)}, {stDate, typeid(double)},
      {stTime, typeid(double)},         {stTimestamp, typeid(double)},
  };
  for (int t = stUnknown; t <= stBinaryStream; ++t) {
    const auto type = static_cast<TKSQLType>(t);
    SCOPED_TRACE(SqlTypeName(type));
    std::optional<std::type_index> carried;
    const bool visited = VisitColumnCalls(type, [&](auto calls) {
      using TValue = std::invoke_result_t<decltype(calls.Get), IKResultSet&, int32_t>;
      using TRowValue =
          std::invoke_result_t<decltype(calls.RowGet), TKRowAccessor&, int32_t, bool&>;
      static_assert(std::is_same_v<TValue, TRowValue>);
      static_assert(std::is_invocable_v<decltype(calls.Update), IKResultSet&, int32_t, TValue>);
      static_assert(
          std::is_invocable_v<decltype(calls.Bind), IKPreparedStatement&, int32_t, TValue>);
      static_assert(std::is_invocable_v<decltype(calls.RowSet), TKRowAccessor&, int32_t, TValue>);
      carried = typeid(TValue);
    });
    const auto expected = values.find(type);
    ASSERT_EQ(visited, expected != values.end());
    if (visited) {
      EXPECT_EQ(*carried, expected->second);
    }
  }
}

TEST(KDbcCacheTest, BooleanIsStoredWithAllBitsSet) {
  // The value takes two bytes, and any number other than zero sets both to 0xFF. Storing the
  // number itself would give several forms of true that do not compare equal.
  TOneColumn column(stBoolean);
  column.accessor.SetBoolean(1, true);
  EXPECT_EQ(column.DataBytes(), (std::vector<uint8_t>{0xFF, 0xFF}));
  column.accessor.SetDouble(1, 0.0);
  EXPECT_EQ(column.DataBytes(), (std::vector<uint8_t>{0, 0}));
  // The 2 must not arrive as 2: the conversion first decides between true and false and then
  // writes the fixed pattern.
  column.accessor.SetInt(1, 2);
  EXPECT_EQ(column.DataBytes(), (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST(KDbcCacheTest, SettersWithoutAConversionLeaveTheRowUnchanged) {
  const struct {
    const char* what;
    TKSQLType type;
    // Puts a known value in place first, so a setter that zeroed the data instead of leaving it
    // alone would be noticed. Where the preset does nothing, the row starts out null.
    Action preset;
    Action set;
  } cases[] = {
      {"time into date", stDate, [](TKRowAccessor& a) { a.SetDate(1, 45000); },
       [](TKRowAccessor& a) { a.SetTime(1, 0.5); }},
      {"Boolean into date", stDate, [](TKRowAccessor& a) { a.SetDate(1, 45000); },
       [](TKRowAccessor& a) { a.SetBoolean(1, true); }},
      {"Boolean into null date", stDate, [](TKRowAccessor&) {},
       [](TKRowAccessor& a) { a.SetBoolean(1, true); }},
      {"date into time", stTime, [](TKRowAccessor& a) { a.SetTime(1, 0.25); },
       [](TKRowAccessor& a) { a.SetDate(1, 45000); }},
      {"number into date", stDate, [](TKRowAccessor& a) { a.SetDate(1, 45000); },
       [](TKRowAccessor& a) { a.SetDouble(1, 3); }},
      {"number into bytes", stBytes,
       [](TKRowAccessor& a) {
         a.SetBytes(1, {1, 2});
       },
       [](TKRowAccessor& a) { a.SetInt(1, 7); }},
      {"date into integer", stInteger, [](TKRowAccessor& a) { a.SetInt(1, 9); },
       [](TKRowAccessor& a) { a.SetDate(1, 45000); }},
      {"text into unknown", stUnknown, [](TKRowAccessor&) {},
       [](TKRowAccessor& a) { a.SetString(1, "x"); }},
  };
  for (const auto& c : cases) {
    TOneColumn column(c.type, 4);
    c.preset(column.accessor);
    // The comparison covers the whole row, so it also catches a setter that stores nothing but
    // still clears the null flag. That is what the case of the Boolean into a null date is for.
    const std::vector<uint8_t> before = RowBytes(column.accessor, column.row.get());
    c.set(column.accessor);
    EXPECT_EQ(RowBytes(column.accessor, column.row.get()), before) << c.what;
  }
}

TEST(KDbcCacheTest, GetValueChoosesTheKindByStoredType) {
  const struct {
    TKSQLType type;
    Action set;
    // The kind follows the column's type: integer types share vkInteger, a binary stream gives
    // vkString and a unicode stream vkUnicodeString. A null column gives vkNull whatever its type,
    // as does an unknown type, which stores nothing.
    TKValueKind kind;
    std::string text; // the value through the soft manager
  } cases[] = {
      {stBoolean, [](TKRowAccessor& a) { a.SetBoolean(1, true); }, vkBoolean, "TRUE"},
      {stShort, [](TKRowAccessor& a) { a.SetShort(1, -3); }, vkInteger, "-3"},
      {stLong, [](TKRowAccessor& a) { a.SetLong(1, int64_t{1} << 40); }, vkInteger,
       "1099511627776"},
      {stDouble, [](TKRowAccessor& a) { a.SetDouble(1, 1.5); }, vkFloat, "1.5"},
      {stString, SetText("abc"), vkString, "abc"},
      {stUnicodeString, SetText("abc"), vkUnicodeString, "abc"},
      {stTimestamp, [](TKRowAccessor& a) { a.SetTimestamp(1, Stamp); }, vkDateTime,
       "2023-03-15 18:00:00"},
      {stBytes, SetText("ab"), vkString, "ab"},
      {stBinaryStream, SetText("blob"), vkString, "blob"},
      {stUnicodeStream, SetText("wide"), vkUnicodeString, "wide"},
      {stUnknown, SetText("x"), vkNull, ""},
      {stInteger, [](TKRowAccessor&) {}, vkNull, ""},
  };
  for (const auto& c : cases) {
    TOneColumn column(c.type);
    c.set(column.accessor);
    const TKVariant value = column.accessor.GetValue(1);
    EXPECT_EQ(value.Kind, c.kind) << SqlTypeName(c.type);
    // For a null value the kind says it all, so its text is not asked for.
    if (c.kind != vkNull) {
      EXPECT_EQ(SoftVariantManager().GetAsString(value), c.text) << SqlTypeName(c.type);
    }
  }
}

TEST(KDbcCacheTest, CharBufferOfTextPointsIntoTheRow) {
  TKRowAccessor accessor(WorkedColumns());
  auto row = accessor.NewRowBuffer();
  accessor.SetRowBuffer(row.get());
  bool wasNull;
  // A null column gives a null pointer and not an empty string, so callers must check before they
  // use the text.
  EXPECT_EQ(accessor.GetCharBuffer(2, wasNull), nullptr);
  EXPECT_TRUE(wasNull);

  accessor.SetString(2, "abc");
  const char* text = accessor.GetCharBuffer(2, wasNull);
  EXPECT_FALSE(wasNull);
  accessor.SetString(2, "xyz");
  // The pointer was fetched before the second write, yet it shows the new text, because it points
  // at the column's data in the row. A caller who needs the old text must copy it before the next
  // write.
  EXPECT_STREQ(text, "xyz");

  accessor.SetInt(1, 42);
  // An integer column has no text in the row to point at, so here the accessor has to supply a
  // converted one.
  EXPECT_STREQ(accessor.GetCharBuffer(1, wasNull), "42");
}

// --- Nulls ----------------------------------------------------------------------

TEST(KDbcCacheTest, NullColumnsReadAsEmptyValues) {
  TKRowAccessor accessor({Col("I", stInteger), Col("S", stString, 5), Col("D", stDate),
                          Col("B", stBytes, 3), Col("L", stBinaryStream)});
  auto row = accessor.NewRowBuffer();
  accessor.SetRowBuffer(row.get());
  // Reset before each read, so that a true afterwards can only come from the getter just called.
  bool wasNull = false;
  EXPECT_EQ(accessor.GetInt(1, wasNull), 0);
  EXPECT_TRUE(wasNull);
  wasNull = false;
  EXPECT_EQ(accessor.GetString(2, wasNull), "");
  EXPECT_TRUE(wasNull);
  wasNull = false;
  EXPECT_EQ(accessor.GetTimestamp(3, wasNull), 0);
  EXPECT_TRUE(wasNull);
  wasNull = false;
  EXPECT_TRUE(accessor.GetBytes(4, wasNull).empty());
  EXPECT_TRUE(wasNull);
  wasNull = false;
  EXPECT_EQ(accessor.GetBinaryStream(5, wasNull), nullptr);
  EXPECT_TRUE(wasNull);
  EXPECT_EQ(accessor.GetValue(1).Kind, vkNull);

  accessor.SetInt(1, 0);
  EXPECT_EQ(accessor.GetInt(1, wasNull), 0);
  // The flag was still true from the read before, which shows that a getter also writes false. A
  // stored 0 is a value and differs from null only by this flag.
  EXPECT_FALSE(wasNull);
  EXPECT_FALSE(accessor.IsNull(1));
}

TEST(KDbcCacheTest, SetNullAndEmptyBytes) {
  TKRowAccessor accessor({Col("I", stInteger), Col("S", stString, 5), Col("B", stBytes, 3)});
  auto row = accessor.NewRowBuffer();
  accessor.SetRowBuffer(row.get());
  accessor.SetInt(1, 5);
  accessor.SetString(2, "abc");
  accessor.SetBytes(3, {1, 2});

  // An empty byte array means null, for the integer column below as well as for this one. A null
  // character pointer does the same.
  accessor.SetBytes(3, {});
  accessor.SetBytes(1, {});
  accessor.SetCharBuffer(2, nullptr);
  for (int32_t i = 1; i <= 3; ++i)
    EXPECT_TRUE(accessor.IsNull(i)) << i;

  // Touches the flag alone, so the column counts as having a value although none was written.
  accessor.ClearNullFlag(1);
  EXPECT_FALSE(accessor.IsNull(1));
  accessor.SetNull(1);
  EXPECT_TRUE(accessor.IsNull(1));
}

TEST(KDbcCacheTest, StreamColumnIsNullWithoutContent) {
  TOneColumn column(stBinaryStream);
  TKRowAccessor& a = column.accessor;

  a.SetBlob(1, Blob());
  // For a stream column the flag and the slot are not enough. The blob itself is asked, and one
  // without content makes the column null.
  EXPECT_TRUE(a.IsNull(1)) << "present but empty";
  bool wasNull;
  EXPECT_EQ(a.GetBinaryStream(1, wasNull), nullptr);
  EXPECT_TRUE(wasNull);

  a.SetBlob(1, Blob(""));
  EXPECT_FALSE(a.IsNull(1)) << "content of length 0";

  // The row held the only reference, so dropping the slot destroys the blob. Setting the flag
  // alone would leave it alive.
  a.SetNull(1);
  EXPECT_TRUE(a.IsNull(1));
  EXPECT_EQ(TTestBlob::Live, 0) << "SetNull releases the blob";

  // A value without a blob object yet: GetBlob makes one and keeps it.
  a.ClearNullFlag(1);
  // The flag now says that there is a value, but the slot is empty, and that still reads as null.
  // ReadBlobRef just looks at the slot and creates nothing.
  EXPECT_TRUE(a.IsNull(1));
  EXPECT_FALSE(a.ReadBlobRef(column.row.get(), 1));
  KPtr<IKBlob> blob = a.GetBlob(1, wasNull);
  ASSERT_TRUE(blob);
  // The new blob has no content yet, so the column still reports null even though a blob is
  // returned.
  EXPECT_TRUE(wasNull);
  // No setter of the accessor is involved. The text reaches the row because the row and this
  // pointer share one blob, and from then on the column is no longer null.
  blob->SetString("filled");
  EXPECT_EQ(a.ReadBlobRef(column.row.get(), 1), blob);
  EXPECT_EQ(AsString(a), "filled");
  KPtr<IKBlob> again = a.GetBlob(1, wasNull);
  EXPECT_FALSE(wasNull);
  EXPECT_EQ(again, blob);

  std::unique_ptr<TStream> stream = a.GetAsciiStream(1, wasNull);
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(wasNull);
  EXPECT_EQ(stream->Size(), 6);
}

TEST(KDbcCacheTest, BlobOperationsIgnoreColumnsOfOtherTypes) {
  // The byte column has a single data byte, followed at once by the null flag of the next column.
  // A blob slot of 8 bytes written there would run over its neighbour.
  TKRowAccessor accessor({Col("B", stByte), Col("I", stInteger)});
  auto row = accessor.NewRowBuffer();
  accessor.SetRowBuffer(row.get());
  accessor.SetByte(1, 5);
  const std::vector<uint8_t> before = RowBytes(accessor, row.get());

  const KPtr<TTestBlob> blob = Blob("x");
  accessor.SetBlob(1, blob);
  accessor.WriteBlobRef(row.get(), 2, blob);
  TStringStream source("text");
  accessor.SetBinaryStream(2, &source);
  bool wasNull = false;
  EXPECT_FALSE(accessor.GetBlob(1, wasNull));
  EXPECT_TRUE(wasNull);
  EXPECT_FALSE(accessor.ReadBlobRef(row.get(), 1));

  EXPECT_EQ(RowBytes(accessor, row.get()), before);
  // Only the test's own pointer is left. Neither refused write may keep a reference, since nothing
  // would release it later.
  EXPECT_EQ(blob->RefCount(), 1);
}

// --- Blob references ---------------------------------------------------------------

class KDbcCacheBlobTest : public ::testing::Test {
protected:
  KDbcCacheBlobTest() : accessor_(WorkedColumns()) {}
  // Runs after the test body has destroyed its local buffers, so each blob should be gone by then.
  // Buffers from AllocRowBuffer have no such owner, and the test must dispose of them itself.
  void TearDown() override { EXPECT_EQ(TTestBlob::Live, 0) << "a blob leaked"; }

  std::string NotesOf(PKRowBlock buffer) {
    // Reading makes this buffer the accessor's current row and leaves it so. A test that goes on
    // writing must select its own buffer again.
    accessor_.SetRowBuffer(buffer);
    return AsStringAt(4);
  }
  std::string AsStringAt(int32_t column) {
    bool wasNull;
    return accessor_.GetString(column, wasNull);
  }

  TKRowAccessor accessor_;
};

TEST_F(KDbcCacheBlobTest, CopySharesTheBlobAndCloneDoesNot) {
  auto source = accessor_.NewRowBuffer();
  auto copy = accessor_.NewRowBuffer();
  auto clone = accessor_.NewRowBuffer();
  accessor_.SetRowBuffer(source.get());
  accessor_.SetInt(1, 1);
  accessor_.SetString(2, "name");
  accessor_.SetBlob(4, Blob("original"));
  source->Index = 3;
  source->UpdateState = rusInserted;

  accessor_.CopyRowBuffer(source.get(), copy.get());
  accessor_.CloneRowBuffer(source.get(), clone.get());
  // Equal bytes mean the same header, the same values and the same blob pointer in the slot.
  EXPECT_EQ(RowBytes(accessor_, copy.get()), RowBytes(accessor_, source.get()));
  EXPECT_EQ(clone->Index, 3);
  EXPECT_EQ(clone->UpdateState, rusInserted);
  // One blob shared by source and copy, and another made for the clone.
  EXPECT_EQ(TTestBlob::Live, 2);

  accessor_.SetRowBuffer(copy.get());
  // Writing text to a stream column changes the blob already there instead of putting in a new
  // one. That is why the change shows through the source as well, while the clone keeps its text.
  accessor_.SetString(4, "changed");
  EXPECT_EQ(NotesOf(source.get()), "changed");
  EXPECT_EQ(NotesOf(clone.get()), "original");

  // The pointer returned here is released at the end of the statement, so the raw pointer adds
  // nothing to the count. It stays valid as long as one of the two buffers holds the blob.
  IKBlob* shared = accessor_.ReadBlobRef(source.get(), 4).get();
  EXPECT_EQ(RefCountOf(shared), 2) << "one reference per buffer";

  copy.reset();
  EXPECT_EQ(RefCountOf(shared), 1);
  EXPECT_EQ(NotesOf(source.get()), "changed");
}

TEST_F(KDbcCacheBlobTest, CopyReleasesWhatTheDestinationHeld) {
  auto source = accessor_.NewRowBuffer();
  auto dest = accessor_.NewRowBuffer();
  accessor_.SetRowBuffer(dest.get());
  accessor_.SetBlob(4, Blob("old"));
  accessor_.SetRowBuffer(source.get());
  accessor_.SetBlob(4, Blob("new"));

  accessor_.CopyRowBuffer(source.get(), dest.get());
  // The old blob was held by the destination alone. Overwriting its slot without releasing it
  // would leave two blobs alive.
  EXPECT_EQ(TTestBlob::Live, 1);
  EXPECT_EQ(NotesOf(dest.get()), "new");

  // Copying a buffer onto itself keeps it whole.
  accessor_.CopyRowBuffer(dest.get(), dest.get());
  // Releasing the destination before taking over the source would destroy the very blob to be
  // kept, because here both are the same row.
  accessor_.MoveRowBuffer(dest.get(), dest.get());
  EXPECT_EQ(NotesOf(dest.get()), "new");
}

// Rows of two accessors laid out alike copy whole: the values and shared
// blobs of the source, the header of the destination.
TEST_F(KDbcCacheBlobTest, CopyColumnsBetweenAccessorsLaidOutAlike) {
  TKColumnInfoList described = WorkedColumns();
  described[0].Precision = 10; // an integer's precision plays no part
  const TKRowAccessor other(described);
  EXPECT_TRUE(accessor_.HasLayoutOf(other));
  EXPECT_TRUE(other.HasLayoutOf(accessor_));

  // Each change on its own must break the match. This covers differences that leave the number of
  // columns alone, such as the scale of PRICE.
  const struct {
    const char* What;
    std::function<void(TKColumnInfoList&)> Change;
  } differences[] = {
      {"a shorter text", [](TKColumnInfoList& c) { c[1].Precision = 19; }},
      {"another type", [](TKColumnInfoList& c) { c[2].ColumnType = stFloat; }},
      {"another scale", [](TKColumnInfoList& c) { c[2].Scale = 2; }},
      {"a column more", [](TKColumnInfoList& c) { c.push_back(Col("X", stInteger)); }},
      {"a column less", [](TKColumnInfoList& c) { c.pop_back(); }},
  };
  for (const auto& difference : differences) {
    SCOPED_TRACE(difference.What);
    // Each case starts from an unchanged list, so a refusal is due to that one difference.
    TKColumnInfoList columns = WorkedColumns();
    difference.Change(columns);
    EXPECT_FALSE(accessor_.HasLayoutOf(TKRowAccessor(columns)));
  }

  auto source = accessor_.NewRowBuffer();
  auto dest = other.NewRowBuffer();
  accessor_.SetRowBuffer(source.get());
  accessor_.SetInt(1, 7);
  accessor_.SetString(2, "seven");
  accessor_.SetNull(3);
  accessor_.SetBlob(4, Blob("notes"));
  // The headers of the two rows differ in their values, so copying the header along with the
  // columns would be noticed.
  source->Index = 11;
  source->UpdateState = rusModified;
  dest->Index = 5;
  dest->BookmarkFlag = 2;

  accessor_.CopyColumns(source.get(), dest.get());
  EXPECT_EQ(dest->Index, 5);
  EXPECT_EQ(dest->UpdateState, rusUnmodified);
  EXPECT_EQ(dest->BookmarkFlag, 2);
  // This accessor reads a row that the other one allocated, which works only because both place
  // their columns alike.
  accessor_.SetRowBuffer(dest.get());
  EXPECT_EQ(AsStringAt(1), "7");
  EXPECT_EQ(AsStringAt(2), "seven");
  EXPECT_TRUE(accessor_.IsNull(3));
  EXPECT_EQ(AsStringAt(4), "notes");
  EXPECT_EQ(TTestBlob::Live, 1);
  EXPECT_EQ(RefCountOf(accessor_.ReadBlobRef(source.get(), 4).get()), 3)
      << "a reference per buffer, and the one read";
  EXPECT_THROW(accessor_.CopyColumns(nullptr, dest.get()), EKSQLException);
}

TEST_F(KDbcCacheBlobTest, MoveHandsTheReferenceOver) {
  auto source = accessor_.NewRowBuffer();
  accessor_.SetRowBuffer(source.get());
  accessor_.SetString(2, "moved");
  // The test keeps a reference of its own, so the blob outlives the rows and its count can be
  // checked to the end.
  const KPtr<TTestBlob> blob = Blob("notes");
  accessor_.SetBlob(4, blob);

  PKRowBlock current = accessor_.AllocCurrentRow();
  accessor_.MoveToCurrent(source.get());
  // The content moves into the current row and the row stays at its address, so pointers to it
  // remain good.
  EXPECT_EQ(accessor_.RowBuffer(), current);
  EXPECT_EQ(AsStringAt(2), "moved");
  // The source's reference has changed hands. A copy would have made it 3.
  EXPECT_EQ(blob->RefCount(), 2) << "the test's and the current row's";
  // The source is left like a cleared row: Index -1 and, as checked next, null columns. Its owner
  // can destroy it without releasing the blob a second time.
  EXPECT_EQ(source->Index, -1);

  accessor_.SetRowBuffer(source.get());
  EXPECT_TRUE(accessor_.IsNull(2));
  EXPECT_TRUE(accessor_.IsNull(4));

  // FreeCurrentRow frees whichever row is current. Without this line that would be the source,
  // which belongs to the smart pointer above.
  accessor_.SetRowBuffer(current);
  accessor_.FreeCurrentRow();
  EXPECT_EQ(accessor_.RowBuffer(), nullptr);
  EXPECT_EQ(blob->RefCount(), 1);
}

TEST_F(KDbcCacheBlobTest, FailingCloneLeavesNoUncountedReference) {
  // Two stream columns, so that the row mixes a blob that clones with one that refuses.
  TKRowAccessor accessor({Col("A", stBinaryStream), Col("B", stAsciiStream)});
  auto source = accessor.NewRowBuffer();
  auto dest = accessor.NewRowBuffer();
  accessor.SetRowBuffer(source.get());
  accessor.SetBlob(1, Blob("a"));
  const KPtr<TTestBlob> refusing = Blob("b");
  refusing->FailClone = true;
  accessor.SetBlob(2, refusing);

  EXPECT_THROW(accessor.CloneRowBuffer(source.get(), dest.get()), Exception);
  accessor.SetRowBuffer(dest.get());
  // The destination must not show the refusing blob. A slot copied as plain bytes before the
  // cloning failed would hold a pointer that nobody counted.
  EXPECT_TRUE(accessor.IsNull(2));
  // The test's reference and the source's. The count is checked again after the destination is
  // gone, when an uncounted pointer would have lowered it to 1.
  EXPECT_EQ(refusing->RefCount(), 2);
  dest.reset();
  EXPECT_EQ(refusing->RefCount(), 2) << "dest released nothing it did not own";
}

// Random sequences of blob writes, copies, clones, moves, clears and disposals
// over a few buffers: after every step each buffer reads the blob a simple
// model expects, and every blob is referenced exactly once per buffer holding it.
TEST_F(KDbcCacheBlobTest, ReferenceCountsFollowEverySequence) {
  constexpr size_t BufferCount = 4;
  std::vector<PKRowBlock> buffers;
  for (size_t i = 0; i < BufferCount; ++i)
    buffers.push_back(accessor_.AllocRowBuffer());
  std::vector<IKBlob*> model(BufferCount, nullptr);

  std::mt19937 random(20240611);
  int created = 0;
  for (int step = 0; step < 2000; ++step) {
    const size_t a = random() % BufferCount;
    const size_t b = random() % BufferCount;
    switch (random() % 7) {
    case 0: {
      const KPtr<TTestBlob> blob = Blob("blob " + std::to_string(++created));
      accessor_.WriteBlobRef(buffers[a], 4, blob);
      model[a] = blob.get();
      break;
    }
    case 1:
      accessor_.CopyRowBuffer(buffers[a], buffers[b]);
      model[b] = model[a];
      break;
    case 2: {
      accessor_.CloneRowBuffer(buffers[a], buffers[b]);
      IKBlob* cloned = accessor_.ReadBlobRef(buffers[b], 4).get();
      if (a != b) {
        EXPECT_EQ(cloned == nullptr, model[a] == nullptr);
        if (model[a] != nullptr) {
          EXPECT_NE(cloned, model[a]);
          EXPECT_EQ(cloned->GetString(), model[a]->GetString());
        }
      }
      model[b] = cloned;
      break;
    }
    case 3:
      accessor_.MoveRowBuffer(buffers[a], buffers[b]);
      model[b] = model[a];
      if (a != b) model[a] = nullptr;
      break;
    case 4:
      accessor_.ClearRowBuffer(buffers[a]);
      model[a] = nullptr;
      break;
    case 5:
      accessor_.SetRowBuffer(buffers[a]);
      accessor_.SetNull(4);
      model[a] = nullptr;
      break;
    case 6:
      accessor_.DisposeRowBuffer(buffers[a]);
      buffers[a] = accessor_.AllocRowBuffer();
      model[a] = nullptr;
      break;
    }

    std::map<IKBlob*, int> holders;
    for (size_t i = 0; i < BufferCount; ++i) {
      ASSERT_EQ(accessor_.ReadBlobRef(buffers[i], 4).get(), model[i])
          << "step " << step << " buffer " << i;
      if (model[i] != nullptr) ++holders[model[i]];
    }
    for (const auto& [blob, count] : holders)
      ASSERT_EQ(RefCountOf(blob), count) << "step " << step;
    ASSERT_EQ(TTestBlob::Live, static_cast<int>(holders.size())) << "step " << step;
  }
  for (PKRowBlock buffer : buffers)
    accessor_.DisposeRowBuffer(buffer);
}

// --- Comparison ---------------------------------------------------------------------

TEST(KDbcCacheTest, CompareRowBuffersByType) {
  const std::optional<Action> null;
  const auto text = [](const std::string& v) { return std::optional<Action>(SetText(v)); };
  const auto number = [](double v) {
    return std::optional<Action>([v](TKRowAccessor& a) { a.SetDouble(1, v); });
  };
  const auto blob = [](const std::optional<std::string>& v) {
    return std::optional<Action>([v](TKRowAccessor& a) { a.SetBlob(1, Blob(v)); });
  };
  const struct {
    const char* what{};
    TKSQLType type{};
    std::optional<Action> value1;
    std::optional<Action> value2;
    int expected{};
  } cases[] = {
      {"null first", stInteger, null, number(5), -1},
      {"null second", stInteger, number(5), null, 1},
      {"two nulls", stInteger, null, null, 0},
      {"signed byte", stByte, number(-1), number(1), -1},
      {"long", stLong, number(1e12), number(1e11), 1},
      {"Boolean", stBoolean, number(0), number(1), -1},
      {"equal Booleans", stBoolean, number(2), number(1), 0},
      {"double", stDouble, number(1.5), number(1.25), 1},
      {"extended", stBigDecimal, number(-1), number(-1), 0},
      {"timestamp", stTimestamp, text("2023-03-15 18:00:00"), text("2023-03-15 17:00:00"), 1},
      {"text", stString, text("abc"), text("abd"), -1},
      {"unicode", stUnicodeString, text("b"), text("a"), 1},
      {"bytes prefix", stBytes, text("ab"), text("abc"), -1},
      {"bytes unsigned", stBytes, text("\xff"), text("a"), 1},
      {"empty blob first", stBinaryStream, blob(std::nullopt), blob("a"), -1},
      {"null blob second", stBinaryStream, blob("a"), null, 1},
      {"null and empty blob", stAsciiStream, null, blob(std::nullopt), 0},
      {"binary blobs", stBinaryStream, blob("b"), blob("a"), 1},
      {"ascii blobs", stAsciiStream, blob("a"), blob("a"), 0},
      {"unicode blobs", stUnicodeStream, blob("a"), blob("b"), -1},
  };
  for (const auto& c : cases) {
    TKRowAccessor accessor({Col("C", c.type, 10)});
    auto row1 = accessor.NewRowBuffer();
    auto row2 = accessor.NewRowBuffer();
    accessor.SetRowBuffer(row1.get());
    if (c.value1) (*c.value1)(accessor);
    accessor.SetRowBuffer(row2.get());
    if (c.value2) (*c.value2)(accessor);
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    EXPECT_EQ(sign(accessor.CompareRowBuffers(row1.get(), row2.get(), {1}, {true})), c.expected)
        << c.what;
    EXPECT_EQ(sign(accessor.CompareRowBuffers(row1.get(), row2.get(), {1}, {false})), -c.expected)
        << c.what << " descending";
  }
  EXPECT_EQ(TTestBlob::Live, 0);
}

TEST(KDbcCacheTest, CompareRowBuffersWalksTheColumnsInOrder) {
  TKRowAccessor accessor(WorkedColumns());
  auto row1 = accessor.NewRowBuffer();
  auto row2 = accessor.NewRowBuffer();
  for (auto* row : {row1.get(), row2.get()}) {
    accessor.SetRowBuffer(row);
    accessor.SetInt(1, 7);
    // ID is 7 in both rows and NAME stays null in both, so PRICE, 1.0 against 2.0, is the only
    // difference.
    accessor.SetDouble(3, row == row1.get() ? 1.0 : 2.0);
  }
  EXPECT_LT(accessor.CompareRowBuffers(row1.get(), row2.get(), {1, 3}, {true, true}), 0);
  // ID ties, and PRICE then decides by its own direction, the second flag. The flags pair up with
  // the columns by position.
  EXPECT_GT(accessor.CompareRowBuffers(row1.get(), row2.get(), {1, 3}, {true, false}), 0);
  EXPECT_EQ(accessor.CompareRowBuffers(row1.get(), row2.get(), {1, 2}, {true, true}), 0);
  // With no columns to compare, any two rows count as equal.
  EXPECT_EQ(accessor.CompareRowBuffers(row1.get(), row2.get(), {}, {}), 0);
}

// --- Misuse ---------------------------------------------------------------------------

TEST(KDbcCacheTest, MisuseRaisesTheAccessErrors) {
  TKRowAccessor accessor(WorkedColumns());
  auto row = accessor.NewRowBuffer();
  PKRowBlock buffer = row.get();
  bool flag;
  // Valid column numbers here are 1 to 4, so 0, -1, 5 and 9 must be refused. The messages are
  // compared word for word, spelling included, so a change to their text has to be made here too.
  const struct {
    const char* what;
    // Says whether a row is current when the call runs. Without one the call must fail before it
    // touches memory.
    bool withRow;
    std::function<void()> run;
    std::string message;
  } cases[] = {
      {"data pointer at 0", true, [&] { accessor.ColumnDataPointer(0, flag); },
       "Column with index 0 is not accessable"},
      {"data pointer without row", false, [&] { accessor.ColumnDataPointer(1, flag); },
       "Row buffer is not assigned"},
      {"length past the end", true, [&] { accessor.ColumnDataLength(5); },
       "Column with index 5 is not accessable"},
      {"IsNull without row", false, [&] { accessor.IsNull(1); }, "Row buffer is not assigned"},
      {"getter without row", false, [&] { accessor.GetInt(1, flag); },
       "Row buffer is not assigned"},
      {"getter past the end", true, [&] { accessor.GetString(5, flag); },
       "Column with index 5 is not accessable"},
      {"setter at -1", true, [&] { accessor.SetString(-1, "x"); },
       "Column with index -1 is not accessable"},
      {"SetNull without row", false, [&] { accessor.SetNull(1); }, "Row buffer is not assigned"},
      {"GetValue at 0", true, [&] { accessor.GetValue(0); },
       "Column with index 0 is not accessable"},
      {"blob ref past the end", true, [&] { accessor.ReadBlobRef(buffer, 9); },
       "Column with index 9 is not accessable"},
      {"blob write without buffer", true, [&] { accessor.WriteBlobRef(nullptr, 4, nullptr); },
       "Row buffer is not assigned"},
      {"clear without row", false, [&] { accessor.ClearCurrentRow(); },
       "Row buffer is not assigned"},
      {"move to missing row", false, [&] { accessor.MoveToCurrent(buffer); },
       "Row buffer is not assigned"},
      {"compare past the end", true,
       [&] { accessor.CompareRowBuffers(buffer, buffer, {5}, {true}); },
       "Column with index 5 is not accessable"},
      {"conversion", true, [&] { accessor.CheckColumnAccess(4, stDate); },
       "Convertion is not possible for column 4 from BinaryStream to Date"},
  };
  for (const auto& c : cases) {
    // The accessor serves all cases, so each one sets or removes the current row itself and does
    // not inherit it from the case before.
    accessor.SetRowBuffer(c.withRow ? buffer : nullptr);
    try {
      c.run();
      // Reached only if the call returned normally, which counts as a failure of that case while
      // the others still run.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.Message, c.message) << c.what;
    }
  }
}

// --- Row arena ---------------------------------------------------------------

TEST_F(KDbcCacheBlobTest, ArenaRowsSpanBlocksKeepTheirValuesAndReleaseTheirBlobs) {
  const auto rowsPerBlock = static_cast<int>(TKRowArena(accessor_).RowsPerBlock());
  // As many rows as a block holds, rounded down to a power of two.
  EXPECT_LE(rowsPerBlock * accessor_.RowSize(), static_cast<int>(TKRowArena::BlockBytes));
  EXPECT_GT(2 * rowsPerBlock * accessor_.RowSize(), static_cast<int>(TKRowArena::BlockBytes));
  EXPECT_EQ(rowsPerBlock & (rowsPerBlock - 1), 0);
  const int count = 3 * rowsPerBlock + 5;
  std::vector<PKRowBlock> rows;
  {
    TKRowArena arena(accessor_);
    for (int i = 0; i < count; ++i) {
      PKRowBlock row = arena.NewRow();
      EXPECT_EQ(int32_t{row->Index}, 0);
      accessor_.SetRowBuffer(row);
      EXPECT_TRUE(accessor_.IsNull(1)) << "a new row is all NULL, row " << i;
      accessor_.SetInt(1, i);
      accessor_.SetString(2, "name " + std::to_string(i));
      // Every third row holds a blob, every seventh none.
      if (i % 3 == 0) accessor_.SetBlob(4, Blob("notes " + std::to_string(i)));
      rows.push_back(row);
    }
    EXPECT_EQ(arena.RowCount(), static_cast<size_t>(count));
    EXPECT_EQ(arena.BlockCount(), 4u);
    EXPECT_EQ(TTestBlob::Live, (count + 2) / 3);
    for (int i = 0; i < count; ++i) {
      accessor_.SetRowBuffer(rows[static_cast<size_t>(i)]);
      ASSERT_EQ(AsStringAt(1), std::to_string(i));
      ASSERT_EQ(AsStringAt(2), "name " + std::to_string(i));
      ASSERT_EQ(AsStringAt(4), i % 3 == 0 ? "notes " + std::to_string(i) : "");
    }
    // A row whose blob was shared with another buffer keeps only its own
    // reference.
    auto outside = accessor_.NewRowBuffer();
    accessor_.CopyRowBuffer(rows[3], outside.get());
    accessor_.SetRowBuffer(nullptr);
    EXPECT_EQ(RefCountOf(accessor_.ReadBlobRef(outside.get(), 4).get()), 3);
  }
  EXPECT_EQ(TTestBlob::Live, 0) << "the arena released every row's blob";
}

TEST(KDbcCacheTest, ArenaHoldsRowsLargerThanABlock) {
  // A row takes 6 bytes of header, 1 + 70001 for TEXT and 1 + 4 for ID, 70013 in all. ID comes
  // after the long text, so a text written too far would damage it.
  TKRowAccessor accessor({Col("TEXT", stString, 70000), Col("ID", stInteger)});
  TKRowArena arena(accessor);
  PKRowBlock first = arena.NewRow();
  PKRowBlock second = arena.NewRow();
  // Neither row fits a block of the usual size, so each gets one of its own.
  EXPECT_EQ(arena.BlockCount(), 2u);
  for (PKRowBlock row : {first, second}) {
    accessor.SetRowBuffer(row);
    accessor.SetString(1, std::string(70000, row == first ? 'a' : 'b'));
    accessor.SetInt(2, row == first ? 1 : 2);
  }
  bool wasNull;
  // Checked after the second row was filled. Had the blocks been too small, the second row's text
  // could have run into the first.
  accessor.SetRowBuffer(first);
  EXPECT_EQ(accessor.GetString(1, wasNull), std::string(70000, 'a'));
  EXPECT_EQ(accessor.GetInt(2, wasNull), 1);
}

} // namespace
} // namespace kelvo
