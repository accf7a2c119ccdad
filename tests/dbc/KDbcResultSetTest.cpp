#include "kelvo/dbc/KDbcResultSet.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcStatement.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"

namespace kelvo {
namespace {

// This and the helpers below go through the variant manager, so that Kind and the stored value are
// set together. The tests depend on Kind: UpdateValue chooses its target by it, and Read detects
// NULL by it.
TKVariant Int(int64_t v) {
  TKVariant r;
  DefaultVariantManager().SetAsInteger(r, v);
  return r;
}
TKVariant Flt(long double v) {
  TKVariant r;
  DefaultVariantManager().SetAsFloat(r, v);
  return r;
}
TKVariant Str(std::string_view v) {
  TKVariant r;
  DefaultVariantManager().SetAsString(r, v);
  return r;
}
TKVariant Bool(bool v) {
  TKVariant r;
  DefaultVariantManager().SetAsBoolean(r, v);
  return r;
}
TKVariant Dt(double v) {
  TKVariant r;
  DefaultVariantManager().SetAsDateTime(r, v);
  return r;
}
// Gives a vkUnicodeString variant, a kind of its own beside the vkString of Str; UpdateValue sends
// the two to different methods.
TKVariant Wide(std::u16string_view v) {
  TKVariant r;
  DefaultVariantManager().SetAsUnicodeString(r, v);
  return r;
}

// Rows held in memory. Its getters run the base's checks and convert
// leniently; forward-only it implements Next, scrollable it implements
// MoveToRow and leaves every other move to the base.
class TMemoryResultSet : public TKAbstractResultSet {
public:
  // The result set type must already be settled by the base constructor, because the body branches
  // on it. A scrollable result knows its last row at once; a forward-only one learns it row by row
  // in Next. Pass open = false to test the closed state.
  TMemoryResultSet(KPtr<IKStatement> statement, TKColumnInfoList columns,
                   std::vector<TKVariantDynArray> rows, bool open = true)
      : TKAbstractResultSet(std::move(statement), "select"), rows_(std::move(rows)) {
    ColumnInfos = std::move(columns);
    if (GetType() == ckScrollable) LastRowNumber = Count();
    if (open) Open();
  }

  // Forward-only, the cursor stops one past the last row. With two rows it goes 0, 1, 2, 3, and
  // further calls return false and leave it at 3.
  bool Next() override {
    if (GetType() == ckScrollable) return TKAbstractResultSet::Next();
    RequireOpenResult();
    if (RowNumber > Count()) return false;
    ++RowNumber;
    if (RowNumber > Count()) return false;
    // Raised only for a row that exists, so after the end it still holds the last real row while
    // RowNumber is one higher. That difference tells "on the last row" from "after the last row".
    LastRowNumber = RowNumber;
    return true;
  }
  bool MoveToRow(int32_t row) override {
    if (GetType() != ckScrollable) return TKAbstractResultSet::MoveToRow(row);
    RequireOpenResult();
    // A target outside the result is pulled to the nearest edge instead of failing. With three
    // rows, 9 becomes 4 and -1 becomes 0; both return false because no row is there to read.
    RowNumber = std::clamp(row, 0, Count() + 1);
    return RowNumber >= 1 && RowNumber <= Count();
  }

  // Asks for the value as a string merely to pass the column checks. Like the other getters built
  // on Read, it also updates what WasNull reports.
  bool IsNull(int32_t i) override { return Read(i, stString).Kind == vkNull; }
  std::string GetString(int32_t i) override { return Soft().GetAsString(Read(i, stString)); }
  std::u16string GetUnicodeString(int32_t i) override {
    return Soft().GetAsUnicodeString(Read(i, stUnicodeString));
  }
  bool GetBoolean(int32_t i) override { return Soft().GetAsBoolean(Read(i, stBoolean)); }
  int32_t GetInt(int32_t i) override {
    return static_cast<int32_t>(Soft().GetAsInteger(Read(i, stInteger)));
  }
  int64_t GetLong(int32_t i) override { return Soft().GetAsInteger(Read(i, stLong)); }
  double GetDouble(int32_t i) override {
    return static_cast<double>(Soft().GetAsFloat(Read(i, stDouble)));
  }
  long double GetBigDecimal(int32_t i) override { return Soft().GetAsFloat(Read(i, stBigDecimal)); }
  TByteDynArray GetBytes(int32_t i) override {
    return BytesFromText(Soft().GetAsString(Read(i, stBytes)));
  }
  double GetDate(int32_t i) override { return Soft().GetAsDateTime(Read(i, stDate)); }
  double GetTime(int32_t i) override { return Soft().GetAsDateTime(Read(i, stTime)); }
  double GetTimestamp(int32_t i) override { return Soft().GetAsDateTime(Read(i, stTimestamp)); }
  // Bypasses Read: the column must be of a blob type rather than merely convertible, and
  // LastReadWasNull keeps its earlier value.
  KPtr<IKBlob> GetBlob(int32_t i) override {
    RequireOpenResult();
    RequireBlobColumn(i);
    const std::string content = Soft().GetAsString(Row()[static_cast<size_t>(i - 1)]);
    // The size is passed along with the pointer, so zero bytes inside the content do not cut it
    // short.
    return MakeK<TKAbstractBlob>(content.data(), static_cast<int32_t>(content.size()));
  }

  using TKAbstractResultSet::RequireBlobColumn;
  using TKAbstractResultSet::RequireReadableAs;

private:
  static const IKVariantManager& Soft() { return SoftVariantManager(); }
  int32_t Count() const { return static_cast<int32_t>(rows_.size()); }
  // Turns the 1-based cursor into an index of rows_. Before the first row and after the last it
  // throws, so a getter called without a successful Next or MoveToRow fails with a message instead
  // of indexing outside the vector.
  const TKVariantDynArray& Row() const {
    if (RowNumber < 1 || RowNumber > Count()) throw EKSQLException(MsgRowDataNotAvailable);
    return rows_[static_cast<size_t>(RowNumber - 1)];
  }
  // Common path of the typed getters. The result is a reference into rows_, not a copy.
  const TKVariant& Read(int32_t i, TKSQLType as) {
    // Has to come first: it rejects a closed result, a bad column number and an impossible
    // conversion, while the indexing below has no check of its own.
    RequireReadableAs(i, as);
    const TKVariant& v = Row()[static_cast<size_t>(i - 1)];
    // Set after the checks and the row lookup, so a read that throws leaves the previous answer of
    // WasNull in place.
    LastReadWasNull = v.Kind == vkNull;
    return v;
  }

  // Outer index is the row, inner index the column, both from 0. Each row needs as many values as
  // there are column descriptions, since the column check does not look at the row's own length.
  std::vector<TKVariantDynArray> rows_;
};

// The base alone: nothing overridden.
class TBareResultSet : public TKAbstractResultSet {
public:
  using TKAbstractResultSet::TKAbstractResultSet;
};

// An updatable result set that records which update operation it received.
class TRecordingResultSet : public TMemoryResultSet {
public:
  using TMemoryResultSet::TMemoryResultSet;
  // Operations in the order received, written as name and column number. Tests clear it between
  // cases.
  std::vector<std::string> Calls;

  void UpdateNull(int32_t i) override { Calls.push_back(Format("Null %d", i)); }
  void UpdateBoolean(int32_t i, bool) override { Calls.push_back(Format("Boolean %d", i)); }
  void UpdateLong(int32_t i, int64_t) override { Calls.push_back(Format("Long %d", i)); }
  void UpdateBigDecimal(int32_t i, long double) override {
    Calls.push_back(Format("BigDecimal %d", i));
  }
  // Records the text as well, which makes visible what UpdateCharBuffer passes on for a null
  // pointer.
  void UpdateString(int32_t i, const std::string& v) override {
    Calls.push_back(Format("String %d %s", i, v));
  }
  void UpdateUnicodeString(int32_t i, const std::u16string&) override {
    Calls.push_back(Format("UnicodeString %d", i));
  }
  void UpdateTimestamp(int32_t i, double) override { Calls.push_back(Format("Timestamp %d", i)); }
};

// Label and name get the same text, so a test built on this cannot tell which of the two a lookup
// used.
TKColumnInfoList Columns(std::initializer_list<std::pair<const char*, TKSQLType>> list) {
  TKColumnInfoList columns;
  for (const auto& [label, type] : list) {
    TKColumnInfo column;
    column.ColumnLabel = label;
    column.ColumnName = label;
    column.ColumnType = type;
    columns.push_back(column);
  }
  return columns;
}

KPtr<IKStatement> ScrollableStatement() {
  KPtr<IKStatement> statement = MakeK<TKAbstractStatement>(nullptr, nullptr);
  // Must happen before a result set is built on the statement, because the type is copied at
  // construction.
  statement->SetResultSetType(ckScrollable);
  return statement;
}

// Returns the message of an EKSQLException, or an empty string if the action finishes, so
// comparing with "" asserts success. Exceptions of unrelated types pass through and fail the test.
template <class F> std::string ErrorOf(F&& action) {
  try {
    action();
  } catch (const EKSQLException& e) {
    return e.Message;
  }
  return "";
}

// ---- life cycle and settings ----

TEST(KDbcResultSetTest, TakesItsSettingsFromTheStatementOrDefaults) {
  // The settings checked here differ from the defaults checked further down, so a setting that was
  // not copied cannot pass unnoticed.
  KPtr<IKStatement> statement = MakeK<TKAbstractStatement>(nullptr, nullptr);
  statement->SetResultSetType(ckScrollable);
  statement->SetResultSetConcurrency(caUpdatable);
  statement->SetFetchSize(50);
  statement->SetMaxRows(10);
  statement->SetWriteColumnsMode(cmAllColumns);
  statement->SetRowLocateMode(lmAllColumns);
  auto withStatement = MakeK<TBareResultSet>(statement, "select 1");
  statement->SetFetchSize(7); // copied at construction, not read later
  EXPECT_EQ(withStatement->GetType(), ckScrollable);
  EXPECT_EQ(withStatement->GetConcurrency(), caUpdatable);
  EXPECT_EQ(withStatement->GetFetchSize(), 50);
  EXPECT_EQ(withStatement->GetMaxRows(), 10);
  EXPECT_EQ(withStatement->GetWriteColumnsMode(), cmAllColumns);
  EXPECT_EQ(withStatement->GetRowLocateMode(), lmAllColumns);
  EXPECT_TRUE(withStatement->GetStatement() == statement);

  // Without a statement there is nothing to copy from, and the result set falls back to
  // forward-only, read-only and no limits.
  auto alone = MakeK<TBareResultSet>(nullptr, "select 1");
  EXPECT_EQ(alone->GetType(), ckForwardOnly);
  EXPECT_EQ(alone->GetConcurrency(), caReadOnly);
  EXPECT_EQ(alone->GetFetchDirection(), foForward);
  EXPECT_EQ(alone->GetFetchSize(), 0);
  EXPECT_EQ(alone->GetMaxRows(), 0);
  EXPECT_EQ(alone->GetWriteColumnsMode(), cmChangedColumns);
  EXPECT_EQ(alone->GetRowLocateMode(), lmKeyColumns);
  EXPECT_FALSE(alone->GetStatement());
}

TEST(KDbcResultSetTest, IsClosedUntilOpenAndAfterClose) {
  auto rs = MakeK<TMemoryResultSet>(nullptr, Columns({{"ID", stInteger}}),
                                    std::vector<TKVariantDynArray>{{Int(1)}}, false);
  EXPECT_TRUE(rs->IsClosed());
  // No row is current either, yet the closed state is what gets reported: it is checked before the
  // row. FindColumn throws too, rather than answering 0 for "not found".
  EXPECT_EQ(ErrorOf([&] { rs->GetString(1); }), MsgClosedResultSet);
  EXPECT_EQ(ErrorOf([&] { rs->GetValue(1); }), MsgClosedResultSet);
  EXPECT_EQ(ErrorOf([&] { rs->FindColumn("ID"); }), MsgClosedResultSet);
  EXPECT_EQ(ErrorOf([&] { rs->GetStringByName("ID"); }), MsgClosedResultSet);

  rs->Open();
  ASSERT_TRUE(rs->Next());
  EXPECT_EQ(rs->GetInt(1), 1);
  EXPECT_FALSE(rs->WasNull());

  rs->Close();
  rs->Close(); // repeatable
  // The last read gave a value, so this shows that Close resets the flag along with the cursor and
  // the column descriptions.
  EXPECT_TRUE(rs->WasNull());
  EXPECT_EQ(rs->GetRow(), 0);
  EXPECT_EQ(rs->GetMetadata()->GetColumnCount(), 0);
  EXPECT_EQ(ErrorOf([&] { rs->GetInt(1); }), MsgClosedResultSet);
}

TEST(KDbcResultSetTest, CloseReleasesTheStatement) {
  KPtr<TKAbstractStatement> statement = MakeK<TKAbstractStatement>(nullptr, nullptr);
  auto rs = MakeK<TBareResultSet>(KPtr<IKStatement>(statement), "select 1");
  rs->Open();
  // One reference is the local pointer, the other the result set's own. The temporary made for the
  // constructor call is already gone.
  EXPECT_EQ(statement->RefCount(), 2);
  rs->Close();
  EXPECT_EQ(statement->RefCount(), 1);
  EXPECT_FALSE(rs->GetStatement());
}

TEST(KDbcResultSetTest, MetadataSharesTheResultSetsLifetime) {
  // Declared outside the block so that it outlives the local result set pointer.
  KPtr<IKResultSetMetadata> metadata;
  {
    auto rs = MakeK<TMemoryResultSet>(nullptr, Columns({{"ID", stInteger}, {"STAMP", stTimestamp}}),
                                      std::vector<TKVariantDynArray>{});
    metadata = rs->GetMetadata();
  }
  // The metadata keeps its result set alive.
  ASSERT_EQ(metadata->GetColumnCount(), 2);
  EXPECT_EQ(metadata->GetColumnLabel(2), "STAMP");
  EXPECT_EQ(metadata->GetColumnType(2), stTimestamp);
  EXPECT_EQ(metadata->GetColumnTypeName(2), "Timestamp");
  // A column number past the end fails in the list with EListError, not EKSQLException, so ErrorOf
  // would not catch it.
  EXPECT_THROW(metadata->GetColumnType(3), EListError);
}

// ---- cursor ----

TEST(KDbcResultSetTest, ForwardOnlyResultRejectsEveryMoveButNext) {
  auto rs = MakeK<TMemoryResultSet>(nullptr, Columns({{"ID", stInteger}}),
                                    std::vector<TKVariantDynArray>{{Int(1)}, {Int(2)}});
  // Names label the failures; the functions discard the results, because only the exception counts
  // here.
  const std::pair<const char*, std::function<void()>> moves[] = {
      {"First", [&] { rs->First(); }},          {"Last", [&] { rs->Last(); }},
      {"Previous", [&] { rs->Previous(); }},    {"BeforeFirst", [&] { rs->BeforeFirst(); }},
      {"AfterLast", [&] { rs->AfterLast(); }},  {"MoveByRows", [&] { rs->MoveByRows(1); }},
      {"MoveToRow", [&] { rs->MoveToRow(1); }},
  };
  for (const auto& [name, move] : moves)
    EXPECT_EQ(ErrorOf(move), MsgForwardOnly) << name;

  // Also proves that the rejected moves left the cursor where it was.
  EXPECT_TRUE(rs->IsBeforeFirst());
  EXPECT_TRUE(rs->Next());
  EXPECT_TRUE(rs->IsFirst());
  EXPECT_TRUE(rs->Next());
  EXPECT_EQ(rs->GetRow(), 2);
  EXPECT_TRUE(rs->IsLast());
  EXPECT_FALSE(rs->IsAfterLast()); // only once the cursor has moved past the last row
  // This failed step is what carries the cursor from row 2 to 3, past the last row.
  EXPECT_FALSE(rs->Next());
  EXPECT_TRUE(rs->IsAfterLast());
}

TEST(KDbcResultSetTest, ScrollableMovesAreBuiltOnMoveToRow) {
  auto rs = MakeK<TMemoryResultSet>(ScrollableStatement(), Columns({{"ID", stInteger}}),
                                    std::vector<TKVariantDynArray>{{Int(1)}, {Int(2)}, {Int(3)}});
  // The steps form one walk: each starts where the one before it ended, so reordering or removing
  // an entry changes the expected rows after it. Row 4 is the position after the three rows, 0 the
  // one before them.
  struct {
    const char* Name;
    std::function<bool()> Move;
    bool Result;
    int32_t Row;
  } steps[] = {
      {"Next", [&] { return rs->Next(); }, true, 1},
      {"Last", [&] { return rs->Last(); }, true, 3},
      {"Previous", [&] { return rs->Previous(); }, true, 2},
      {"MoveByRows -1", [&] { return rs->MoveByRows(-1); }, true, 1},
      {"MoveByRows 2", [&] { return rs->MoveByRows(2); }, true, 3},
      {"First", [&] { return rs->First(); }, true, 1},
      {"AfterLast", [&] { return (rs->AfterLast(), rs->IsAfterLast()); }, true, 4},
      {"BeforeFirst", [&] { return (rs->BeforeFirst(), rs->IsBeforeFirst()); }, true, 0},
      {"Previous before first", [&] { return rs->Previous(); }, false, 0},
  };
  for (const auto& step : steps) {
    // AfterLast and BeforeFirst are judged by the position query behind the comma, not by a result
    // of their own. The final Previous starts at 0, stays there and reports false.
    EXPECT_EQ(step.Move(), step.Result) << step.Name;
    EXPECT_EQ(rs->GetRow(), step.Row) << step.Name;
  }
}

// ---- checks and conversions ----

class KDbcResultSetReadTest : public ::testing::Test {
protected:
  // Tests address these columns by number, so new ones belong at the end. Column 9 holds a real
  // integer under an unknown type, which shows that the declared type and not the stored value
  // decides what can be read. The second row is NULL throughout.
  KPtr<TMemoryResultSet> rs = MakeK<TMemoryResultSet>(
      nullptr,
      Columns({{"FLAG", stBoolean},
               {"N", stInteger},
               {"X", stDouble},
               {"S", stString},
               {"D", stDate},
               {"B", stBinaryStream},
               {"T", stTime},
               {"W", stUnicodeString},
               {"U", stUnknown}}),
      std::vector<TKVariantDynArray>{{Bool(true), Int(42), Flt(2.5), Str("7"), Dt(45000),
                                      Str("\x01\x02"), Dt(0.25), Wide(u"\u00e9"), Int(1)},
                                     {NullValue, NullValue, NullValue, NullValue, NullValue,
                                      NullValue, NullValue, NullValue, NullValue}});
  // Puts every test of this fixture on the first row, the one with values.
  void SetUp() override { ASSERT_TRUE(rs->Next()); }
};

TEST_F(KDbcResultSetReadTest, TypedReadsFollowTheConversionRule) {
  using Getter = std::function<std::string(IKResultSet&, int32_t)>;
  // The getters turn each typed result into text, so that one table can hold cases for all of
  // them. Booleans come out as 0 or 1, and floating-point values with six decimals, as in
  // 2.500000.
  const Getter getInt = [](IKResultSet& r, int32_t i) { return std::to_string(r.GetInt(i)); };
  const Getter getBool = [](IKResultSet& r, int32_t i) { return std::to_string(r.GetBoolean(i)); };
  const Getter getDouble = [](IKResultSet& r, int32_t i) { return std::to_string(r.GetDouble(i)); };
  const Getter getString = [](IKResultSet& r, int32_t i) { return r.GetString(i); };
  const Getter getDate = [](IKResultSet& r, int32_t i) { return std::to_string(r.GetDate(i)); };
  const Getter getTime = [](IKResultSet& r, int32_t i) { return std::to_string(r.GetTime(i)); };
  const Getter getStamp = [](IKResultSet& r, int32_t i) {
    return std::to_string(r.GetTimestamp(i));
  };
  const Getter getBytes = [](IKResultSet& r, int32_t i) { return TextFromBytes(r.GetBytes(i)); };
  const Getter getBinary = [](IKResultSet& r, int32_t i) {
    TStringStream copy;
    // A count of 0 copies the whole source. The stream is dereferenced unchecked, so this getter
    // fits only columns that are not NULL.
    copy.CopyFrom(*r.GetBinaryStream(i), 0);
    return copy.DataString();
  };
  const std::string notPossible = MsgConversionNotPossible;
  // Exactly one of Value and Error is filled per case. The rule is not symmetric: a Time column
  // reads as Timestamp, giving 0.25, but not as Date, and a Date column does not read as Time.
  // Error texts name the column number, its type and the type asked for.
  struct {
    const char* Name;
    const Getter& Read;
    int32_t Column;
    std::string Value;
    std::string Error;
  } cases[] = {
      {"GetInt", getInt, 2, "42", ""},
      {"GetInt", getInt, 4, "7", ""},
      {"GetInt", getInt, 1, "1", ""},
      {"GetInt", getInt, 5, "", Format(notPossible, 5, "Date", "Integer")},
      {"GetInt", getInt, 9, "", Format(notPossible, 9, "Unknown", "Integer")},
      {"GetBoolean", getBool, 6, "", Format(notPossible, 6, "BinaryStream", "Boolean")},
      {"GetDouble", getDouble, 3, "2.500000", ""},
      {"GetDouble", getDouble, 6, "", Format(notPossible, 6, "BinaryStream", "Double")},
      {"GetString", getString, 6, "\x01\x02", ""},
      {"GetString", getString, 2, "42", ""},
      {"GetDate", getDate, 5, "45000.000000", ""},
      {"GetDate", getDate, 2, "", Format(notPossible, 2, "Integer", "Date")},
      {"GetDate", getDate, 7, "", Format(notPossible, 7, "Time", "Date")},
      {"GetTime", getTime, 5, "", Format(notPossible, 5, "Date", "Time")},
      {"GetTimestamp", getStamp, 7, "0.250000", ""},
      {"GetBytes", getBytes, 6, "\x01\x02", ""},
      {"GetBytes", getBytes, 2, "", Format(notPossible, 2, "Integer", "Bytes")},
      {"GetBinaryStream", getBinary, 6, "\x01\x02", ""},
      {"GetBinaryStream", getBinary, 4, "", Format(MsgCannotAccessBlob, 4, "String")},
      {"GetInt", getInt, 0, "", Format(MsgColumnIndexInvalid, 0)},
      {"GetInt", getInt, -1, "", Format(MsgColumnIndexInvalid, -1)},
      {"GetString", getString, 10, "", Format(MsgColumnIndexInvalid, 10)},
  };
  for (const auto& c : cases) {
    // Both start empty for each case and both are compared, so an unexpected exception fails the
    // case, and so does a value where an error was due.
    std::string value, error;
    try {
      value = c.Read(*rs, c.Column);
    } catch (const EKSQLException& e) {
      error = e.Message;
    }
    EXPECT_EQ(error, c.Error) << c.Name << " " << c.Column;
    EXPECT_EQ(value, c.Value) << c.Name << " " << c.Column;
  }
}

TEST_F(KDbcResultSetReadTest, BlobChecksNameTheColumnAndItsType) {
  // Column 2 exists but has the wrong type, column 10 does not exist, and column 6 passes. An
  // invalid number is reported as such and not as a type error.
  EXPECT_EQ(ErrorOf([&] { rs->RequireBlobColumn(2); }), Format(MsgCannotAccessBlob, 2, "Integer"));
  EXPECT_EQ(ErrorOf([&] { rs->RequireBlobColumn(10); }), Format(MsgColumnIndexInvalid, 10));
  EXPECT_EQ(ErrorOf([&] { rs->RequireBlobColumn(6); }), "");
}

TEST_F(KDbcResultSetReadTest, GetValuePicksTheGetterOfTheColumnType) {
  // An empty Text skips the text comparison, which keeps the format of dates and times out of the
  // test. Column 8 expects the two UTF-8 bytes of U+00E9. Column 9 gives vkNull although an
  // integer is stored there, as no getter belongs to its type.
  struct {
    int32_t Column;
    TKValueKind Kind;
    std::string Text;
  } cases[] = {
      {1, vkBoolean, "TRUE"}, {2, vkInteger, "42"},
      {3, vkFloat, "2.5"},    {4, vkString, "7"},
      {5, vkDateTime, ""},    {6, vkString, "\x01\x02"},
      {7, vkDateTime, ""},    {8, vkUnicodeString, "\xc3\xa9"},
      {9, vkNull, ""},
  };
  for (const auto& c : cases) {
    const TKVariant value = rs->GetValue(c.Column);
    EXPECT_EQ(value.Kind, c.Kind) << c.Column;
    if (!c.Text.empty()) {
      EXPECT_EQ(SoftVariantManager().GetAsString(value), c.Text) << c.Column;
    }
  }
  EXPECT_DOUBLE_EQ(rs->GetValue(5).DateTimeValue, 45000);

  // The second row holds NULL in every column.
  ASSERT_TRUE(rs->Next());
  // Stops at 8 because column 9 yields vkNull even in the row with values, so it would prove
  // nothing here.
  for (int32_t column = 1; column <= 8; ++column) {
    EXPECT_EQ(rs->GetValue(column).Kind, vkNull) << column;
    EXPECT_TRUE(rs->WasNull()) << column;
  }
  // A NULL blob column gives no stream at all, which callers must check for before reading.
  EXPECT_EQ(rs->GetBinaryStream(6), nullptr);
  EXPECT_TRUE(rs->WasNull());
}

TEST_F(KDbcResultSetReadTest, CharBufferHoldsTheColumnText) {
  EXPECT_STREQ(rs->GetCharBuffer(4), "7");
  // The column need not hold text: the integer 42 is converted first.
  EXPECT_STREQ(rs->GetCharBufferByName("N"), "42");
}

// ---- columns by name ----

TEST(KDbcResultSetTest, FindsColumnsByExactLabelFirstThenIgnoringCase) {
  // Two labels differ only in case, to separate the exact search from the one ignoring case. "ID"
  // finds column 2 exactly, although column 1 would match loosely. "Id" matches neither exactly
  // and takes the first loose match, column 1.
  auto rs = MakeK<TMemoryResultSet>(
      nullptr, Columns({{"id", stInteger}, {"ID", stString}, {"Name", stString}}),
      std::vector<TKVariantDynArray>{{Int(5), Str("five"), Str("n")}});
  ASSERT_TRUE(rs->Next());
  struct {
    const char* Name;
    int32_t Index;
  } cases[] = {{"ID", 2}, {"id", 1}, {"Id", 1}, {"NAME", 3}, {"name", 3}, {"nope", 0}, {"", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(rs->FindColumn(c.Name), c.Index) << c.Name;

  EXPECT_EQ(rs->GetStringByName("ID"), "five");
  EXPECT_EQ(rs->GetLongByName("id"), 5);
  EXPECT_EQ(rs->GetValueByName("NAME").StringValue, "n");
  // FindColumn answers 0 for an unknown name, but the methods that take a name turn this into an
  // error.
  EXPECT_EQ(ErrorOf([&] { rs->GetStringByName("no such"); }),
            Format(MsgColumnNameNotFound, "no such"));
  // The result set is read-only as well; the name error shows that the lookup runs before the
  // update is refused.
  EXPECT_EQ(ErrorOf([&] { rs->UpdateNullByName("missing"); }),
            Format(MsgColumnNameNotFound, "missing"));
}

// ---- writing ----

TEST(KDbcResultSetTest, BaseIsReadOnly) {
  // Next is not called, so these writes are refused for being read-only before a current row could
  // matter.
  auto rs = MakeK<TMemoryResultSet>(nullptr, Columns({{"ID", stInteger}}),
                                    std::vector<TKVariantDynArray>{{Int(1)}});
  TStringStream stream("x");
  const std::pair<const char*, std::function<void()>> writes[] = {
      {"UpdateNull", [&] { rs->UpdateNull(1); }},
      {"UpdateInt", [&] { rs->UpdateInt(1, 2); }},
      {"UpdateString", [&] { rs->UpdateString(1, "x"); }},
      {"UpdateCharBuffer", [&] { rs->UpdateCharBuffer(1, "x"); }},
      {"UpdateBinaryStream", [&] { rs->UpdateBinaryStream(1, &stream); }},
      {"UpdateValue", [&] { rs->UpdateValue(1, Int(3)); }},
      {"UpdateIntByName", [&] { rs->UpdateIntByName("ID", 2); }},
      {"InsertRow", [&] { rs->InsertRow(); }},
      {"UpdateRow", [&] { rs->UpdateRow(); }},
      {"DeleteRow", [&] { rs->DeleteRow(); }},
      {"CancelRowUpdates", [&] { rs->CancelRowUpdates(); }},
      {"MoveToInsertRow", [&] { rs->MoveToInsertRow(); }},
  };
  for (const auto& [name, write] : writes)
    EXPECT_EQ(ErrorOf(write), MsgReadOnly) << name;
  // RefreshRow and a fetch direction other than forward report an unsupported operation, not a
  // read-only result. Setting the forward direction and returning to the current row are accepted
  // without effect on the error.
  EXPECT_EQ(ErrorOf([&] { rs->RefreshRow(); }), MsgUnsupportedOperation);
  EXPECT_EQ(ErrorOf([&] { rs->SetFetchDirection(static_cast<TKFetchOrder>(1)); }),
            MsgUnsupportedOperation);
  EXPECT_EQ(ErrorOf([&] { rs->SetFetchDirection(foForward); }), "");
  EXPECT_EQ(ErrorOf([&] { rs->MoveToCurrentRow(); }), "");
}

TEST(KDbcResultSetTest, UpdateValueGoesToTheUpdateOfTheValuesKind) {
  // No rows are needed, since the recording methods never touch one. Both columns are strings, so
  // the differing targets below can come only from the kind of the value.
  auto rs = MakeK<TRecordingResultSet>(nullptr, Columns({{"A", stString}, {"B", stString}}),
                                       std::vector<TKVariantDynArray>{});
  TKVariant pointer;
  // A pointer has no update method of its own and ends up as UpdateNull, like a NULL value.
  DefaultVariantManager().SetAsPointer(pointer, rs.get());
  const std::pair<TKVariant, std::string> cases[] = {
      {Bool(true), "Boolean 2"},       {Int(1), "Long 2"},
      {Flt(1.5), "BigDecimal 2"},      {Str("s"), "String 2 s"},
      {Wide(u"w"), "UnicodeString 2"}, {Dt(1), "Timestamp 2"},
      {NullValue, "Null 2"},           {pointer, "Null 2"},
  };
  for (const auto& [value, call] : cases) {
    rs->Calls.clear();
    rs->UpdateValueByName("b", value);
    // Comparing the whole list also catches a second, unwanted call. The lower-case "b" reaches
    // column 2 through the lookup that ignores case.
    EXPECT_EQ(rs->Calls, std::vector<std::string>{call});
  }
  rs->Calls.clear();
  rs->UpdateCharBuffer(1, "text");
  // A null pointer is written as an empty string, not as NULL, hence the recorded text ends after
  // the space.
  rs->UpdateCharBuffer(1, nullptr);
  EXPECT_EQ(rs->Calls, (std::vector<std::string>{"String 1 text", "String 1 "}));
}

// ---- row comparison ----

TEST(KDbcResultSetTest, CompareRowsOrdersByEachColumnAndRestoresTheCursor) {
  // Rows 2 and 3 agree in ID and NAME and differ only in V, so a comparison by ID alone ties and V
  // has to decide.
  auto rs = MakeK<TMemoryResultSet>(
      ScrollableStatement(), Columns({{"ID", stInteger}, {"NAME", stString}, {"V", stDouble}}),
      std::vector<TKVariantDynArray>{{Int(1), Str("b"), NullValue},
                                     {Int(2), Str("a"), Flt(1.5)},
                                     {Int(2), Str("a"), Flt(0.5)}});
  // Columns and Ascending run in parallel, and the first column that differs decides. For rows 2
  // and 3 by {1, 3} with {true, false}, ID ties, 1.5 against 0.5 gives 1, and the descending
  // direction turns it into -1. NULL follows the direction too: first when ascending, last when
  // descending. With no columns the rows count as equal.
  struct {
    int32_t Row1, Row2;
    std::vector<int32_t> Columns;
    std::vector<bool> Ascending;
    int32_t Expected;
  } cases[] = {
      {1, 2, {1}, {true}, -1},
      {1, 2, {1}, {false}, 1},
      {2, 3, {1}, {true}, 0},
      {2, 3, {1, 3}, {true, true}, 1},
      {2, 3, {1, 3}, {true, false}, -1},
      {2, 3, {1, 3}, {false, true}, 1}, // the direction of the deciding column counts
      {1, 2, {3}, {true}, -1},          // NULL sorts first
      {2, 1, {3}, {true}, 1},
      {1, 2, {3}, {false}, 1},
      {1, 2, {2}, {true}, 1},
      {1, 1, {3, 1}, {true, true}, 0}, // both NULL: the next column decides
      {1, 2, {}, {}, 0},
  };
  // A position that is neither the start nor the end, so a cursor that is merely reset after
  // comparing would be noticed.
  ASSERT_TRUE(rs->MoveToRow(2));
  for (const auto& c : cases) {
    EXPECT_EQ(rs->CompareRows(c.Row1, c.Row2, c.Columns, c.Ascending), c.Expected)
        << c.Row1 << " " << c.Row2;
    EXPECT_EQ(rs->GetRow(), 2);
  }
  // The cursor must also come back to row 2 when the comparison throws.
  EXPECT_EQ(ErrorOf([&] { rs->CompareRows(1, 3, {9}, {true}); }), Format(MsgColumnIndexInvalid, 9));
  EXPECT_EQ(rs->GetRow(), 2);
}

TEST(KDbcResultSetTest, CompareRowsNeedsAScrollableResult) {
  auto rs = MakeK<TMemoryResultSet>(nullptr, Columns({{"ID", stInteger}}),
                                    std::vector<TKVariantDynArray>{{Int(1)}, {Int(2)}});
  // Comparing has to visit both rows, so a forward-only result fails with the same message as a
  // rejected move.
  EXPECT_EQ(ErrorOf([&] { rs->CompareRows(1, 2, {1}, {true}); }), MsgForwardOnly);
}

// ---- the base's own answers ----

TEST(KDbcResultSetTest, BaseGettersGiveNoValueAndStreamsNone) {
  auto rs = MakeK<TBareResultSet>(nullptr, "select 1");
  // Opening is needed even here, because a closed result set answers with an error instead of the
  // base's defaults.
  rs->Open();
  EXPECT_TRUE(rs->IsNull(1));
  EXPECT_EQ(rs->GetAsciiStream(1), nullptr);
  EXPECT_TRUE(rs->WasNull());
  // Unlike the stream getters, GetBlob returns an object even without a value; the blob itself is
  // then empty.
  KPtr<IKBlob> blob = rs->GetBlob(1);
  ASSERT_TRUE(blob);
  EXPECT_TRUE(blob->IsEmpty());
  // No column descriptions: GetValue cannot pick a getter.
  EXPECT_EQ(ErrorOf([&] { rs->GetValue(1); }), Format(MsgColumnIndexInvalid, 1));
}

// ---- blobs ----

TEST(KDbcBlobTest, ContentLengthAndUpdatedFlag) {
  // A new blob has no content, which differs from content of length 0: IsEmpty is true and Length
  // is -1.
  auto blob = MakeK<TKAbstractBlob>();
  EXPECT_TRUE(blob->IsEmpty());
  EXPECT_EQ(blob->Length(), -1);
  EXPECT_FALSE(blob->IsUpdated());
  EXPECT_TRUE(blob->GetBytes().empty());

  // An empty string counts as content, so the blob stops being empty and its length becomes 0.
  blob->SetString("");
  EXPECT_FALSE(blob->IsEmpty());
  EXPECT_EQ(blob->Length(), 0);
  EXPECT_TRUE(blob->IsUpdated());

  // The explicit length of 3 keeps the zero byte and what follows; from the literal alone the
  // string would end after "a".
  blob->SetString(std::string("a\0b", 3));
  EXPECT_EQ(blob->Length(), 3);
  EXPECT_EQ(blob->GetString(), std::string("a\0b", 3));
  EXPECT_EQ(blob->GetBytes(), (TByteDynArray{'a', 0, 'b'}));

  KPtr<IKBlob> clone = blob->Clone();
  // The clone starts as not updated although its source is, so the flag tells of changes to this
  // object only.
  EXPECT_FALSE(clone->IsUpdated());
  EXPECT_EQ(clone->GetString(), blob->GetString());
  clone->SetString("other");
  EXPECT_EQ(blob->GetString(), std::string("a\0b", 3)); // a copy, not a share

  blob->Clear();
  EXPECT_TRUE(blob->IsEmpty());
  EXPECT_EQ(blob->Length(), -1);
  EXPECT_EQ(blob->GetString(), "");
  EXPECT_TRUE(blob->Clone()->IsEmpty());

  blob->SetBytes({1, 2});
  EXPECT_EQ(blob->Length(), 2);
  // An empty byte array removes the content, whereas the empty string above left a blob of length
  // 0.
  blob->SetBytes({});
  EXPECT_TRUE(blob->IsEmpty());

  blob->SetUnicodeString(u"\u00e9t\u00e9");
  // Text is held as UTF-8, so three characters take five bytes, and GetUnicodeString converts them
  // back.
  EXPECT_EQ(blob->GetString(), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(blob->GetUnicodeString(), u"\u00e9t\u00e9");
}

TEST(KDbcBlobTest, StreamsAreCopiedWholeFromTheStart) {
  TStringStream source("stream content");
  // Leaves nothing to read from the current position, so the blob gets its content only by going
  // back to the start.
  source.Seek(0, soEnd);
  auto blob = MakeK<TKAbstractBlob>(&source);
  // Content given at construction is not a change; SetStream further down does set the flag.
  EXPECT_FALSE(blob->IsUpdated());
  EXPECT_EQ(blob->GetString(), "stream content");
  source.SetPosition(0);
  // Overwrites the first seven characters and keeps the rest, so the source now reads
  // "changedcontent". The blob must still show the old text, as it holds a copy.
  source.WriteString("changed");
  EXPECT_EQ(blob->GetString(), "stream content");

  std::unique_ptr<TStream> out = blob->GetStream();
  EXPECT_EQ(out->Position(), 0);
  TStringStream copy;
  copy.CopyFrom(*out, 0);
  EXPECT_EQ(copy.DataString(), "stream content");

  TStringStream empty;
  // A stream without bytes gives content of length 0, while a null stream gives no content.
  EXPECT_EQ(MakeK<TKAbstractBlob>(&empty)->Length(), 0);
  EXPECT_TRUE(MakeK<TKAbstractBlob>(static_cast<TStream*>(nullptr))->IsEmpty());

  // The source stands after the seven characters just written, yet all fourteen are taken.
  blob->SetStream(&source);
  EXPECT_TRUE(blob->IsUpdated());
  EXPECT_EQ(blob->GetString(), "changedcontent");
  blob->SetStream(nullptr);
  EXPECT_TRUE(blob->IsEmpty());

  const char bytes[] = {'x', 'y', 'z'};
  // The count limits what is read from the buffer. Zero gives content of length 0, and a negative
  // count gives no content even though the pointer is valid.
  EXPECT_EQ(MakeK<TKAbstractBlob>(bytes, 2)->GetString(), "xy");
  EXPECT_EQ(MakeK<TKAbstractBlob>(bytes, 0)->Length(), 0);
  EXPECT_TRUE(MakeK<TKAbstractBlob>(bytes, -1)->IsEmpty());
}

} // namespace
} // namespace kelvo
