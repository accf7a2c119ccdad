#include "kelvo/component/KDatasetUtils.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kelvo/component/KAbstractRODataset.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"
#include "kelvo/sql/KGenericSqlToken.h"

namespace kelvo {
namespace {

// Eight threads ask for the tokenizer at about the same time, so its first creation may be
// contested. Each thread writes only its own slot, which needs no lock, and the slots are read
// only after the joins.
TEST(KDatasetUtilsTest, SharedSQLTokenizerIsOneGenericTokenizerForEveryThread) {
  std::vector<IKTokenizer*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = SharedSQLTokenizer().get(); });
  for (std::thread& thread : threads)
    thread.join();
  for (IKTokenizer* tokenizer : seen)
    EXPECT_EQ(tokenizer, SharedSQLTokenizer().get());
  // Checks the type at run time, since the shared pointer's own type is just the interface.
  EXPECT_NE(dynamic_cast<TKGenericSQLTokenizer*>(seen[0]), nullptr);
}

// Holds one step there and one step back; Back differs from Sql where several SQL types share a
// field type.
struct TypePair {
  TKSQLType Sql;
  TFieldType Field;
  TKSQLType Back; // SQLTypeOfFieldType(Field)
};

TEST(KDatasetUtilsTest, SQLTypesMapToFieldTypesAndBack) {
  // Not inverses: byte, float and unicode stream come back widened.
  const TypePair cases[] = {
      {stBoolean, ftBoolean, stBoolean},
      {stByte, ftSmallint, stShort},
      {stShort, ftSmallint, stShort},
      {stInteger, ftInteger, stInteger},
      {stLong, ftLargeint, stLong},
      {stFloat, ftFloat, stDouble},
      {stDouble, ftFloat, stDouble},
      {stBigDecimal, ftBCD, stBigDecimal},
      {stString, ftString, stString},
      {stUnicodeString, ftWideString, stUnicodeString},
      {stUnicodeStream, ftWideString, stUnicodeString},
      {stBytes, ftBytes, stBytes},
      {stDate, ftDate, stDate},
      {stTime, ftTime, stTime},
      {stTimestamp, ftDateTime, stTimestamp},
      {stAsciiStream, ftMemo, stAsciiStream},
      {stBinaryStream, ftBlob, stBinaryStream},
      {stUnknown, ftUnknown, stUnknown},
  };
  for (const TypePair& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Sql));
    EXPECT_EQ(FieldTypeOfSQLType(c.Sql), c.Field);
    EXPECT_EQ(SQLTypeOfFieldType(c.Field), c.Back);
  }
  // These field types are not the result of any mapping in the table above, so only the way back
  // is checked. Those without an SQL type of their own give stUnknown.
  const std::pair<TFieldType, TKSQLType> others[] = {
      {ftAutoInc, stInteger},  {ftCurrency, stBigDecimal}, {ftWord, stUnknown},
      {ftVarBytes, stUnknown}, {ftGraphic, stUnknown},     {ftFixedChar, stUnknown}};
  for (const auto& [field, sql] : others)
    EXPECT_EQ(SQLTypeOfFieldType(field), sql) << FieldTypeName(field);
}

TKVariant Str(const std::string& text) {
  TKVariant value;
  DefaultVariantManager().SetAsString(value, text);
  return value;
}

TKVariant Num(long double number) {
  TKVariant value;
  DefaultVariantManager().SetAsFloat(value, number);
  return value;
}

TEST(KDatasetUtilsTest, ValuesMatchByCaseAndPartialKey) {
  struct Case {
    std::vector<TKVariant> Search, Row;
    bool Partial, CaseInsensitive, Expected;
  };
  // A partial key matches the start of the text, so "ab" finds "ABC" only with the case ignored as
  // well. Without the partial option the whole text must agree. In the case with two values the
  // second differs, which is enough to fail. An empty search sets no condition and matches any
  // row.
  const Case cases[] = {
      {{Str("ab")}, {Str("ABC")}, true, true, true},
      {{Str("ab")}, {Str("ABC")}, true, false, false},
      {{Str("ab")}, {Str("ABC")}, false, true, false},
      {{Str("abc")}, {Str("ABC")}, false, true, true},
      {{Str("AB")}, {Str("ABC")}, true, false, true},
      {{Num(2)}, {Num(2)}, false, false, true},
      {{Num(2)}, {Num(3)}, false, false, false},
      {{Num(1), Str("x")}, {Num(1), Str("y")}, false, false, false},
      {{}, {Str("anything")}, false, false, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(ValuesMatch(c.Search, c.Row, c.Partial, c.CaseInsensitive), c.Expected) << i;
  }
}

TEST(KDatasetUtilsTest, Utf8TextIsCutAtACharacterBoundary) {
  // "aé€😀": 1 + 2 + 3 + 4 bytes.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  // The first number is the room in bytes, the second the length that may be kept. The characters
  // end at 1, 3, 6 and 10: with room for 5 bytes the euro sign would be split, so the cut falls
  // back to 3. Room beyond the end gives the length of the text.
  const std::pair<size_t, size_t> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3},   {4, 3},
                                             {5, 3}, {6, 6}, {9, 6}, {10, 10}, {80, 10}};
  for (const auto& [maxBytes, expected] : cases)
    EXPECT_EQ(Utf8CutLength(text.data(), text.size(), maxBytes), expected) << maxBytes;
}

TEST(KDatasetUtilsTest, NativeDateTimesRoundTripByFieldType) {
  double value = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 2, 29, value));
  double time = 0;
  ASSERT_TRUE(TryEncodeTime(13, 45, 7, 250, time));
  struct Case {
    TFieldType Type;
    double In, Out;
  };
  // Each type gets the same full value but keeps only its own part: the date drops the fraction of
  // the day, the time drops the whole days, and the timestamp keeps both.
  const Case cases[] = {{ftDate, value + time, value},
                        {ftTime, value + time, time},
                        {ftDateTime, value + time, value + time}};
  for (const Case& c : cases) {
    // Large enough and aligned for the widest of the three native forms; the date uses only four
    // of the bytes.
    alignas(8) unsigned char buffer[8] = {};
    StoreNativeDateTime(c.Type, buffer, c.In);
    // The values are in days, so the tolerance is about 0.09 milliseconds, and the 250
    // milliseconds of the time have to survive.
    EXPECT_NEAR(LoadNativeDateTime(c.Type, buffer), c.Out, 1e-9) << FieldTypeName(c.Type);
  }
  int32_t day = 0;
  StoreNativeDateTime(ftDate, &day, value);
  // The native date is a whole 32-bit day count, shifted by DateDelta from the day number of the
  // floating value.
  EXPECT_EQ(day, DateDelta + static_cast<int32_t>(value));
}

// A closed dataset with persistent fields: ID, FIRST NAME, PHOTO (a blob),
// NULL and a calculated TOTAL.
class FieldListTest : public ::testing::Test {
protected:
  // The order of these calls matters, since the tests refer to the fields by position: ID is 0 and
  // TOTAL is 4.
  void SetUp() override {
    Add(new TIntegerField(&dataset_), "ID");
    Add(new TStringField(&dataset_), "FIRST NAME");
    Add(new TBlobField(&dataset_), "PHOTO");
    Add(new TStringField(&dataset_), "NULL");
    TField* total = Add(new TFloatField(&dataset_), "TOTAL");
    // A calculated field has no data in the result; this is what makes the parsers report that not
    // all the fields are data fields.
    total->SetFieldKind(fkCalculated);
  }

  // Creates no ownership of its own: the field was made with the dataset as its owner, and no test
  // deletes one. Returning the field lets the caller set it up further.
  TField* Add(TField* field, const std::string& name) {
    field->SetFieldName(name);
    field->SetDataSet(&dataset_);
    return field;
  }

  // Joins with a bar because some field names in these tests contain commas and blanks.
  std::string Names(const std::vector<TField*>& fields) {
    std::string names;
    for (const TField* field : fields)
      names += (names.empty() ? "" : "|") + field->FieldName();
    return names;
  }

  TKAbstractRODataset dataset_;
};

TEST_F(FieldListTest, ParsesNamesPositionsAndSeparators) {
  struct Case {
    const char* Text;
    const char* Names;
    bool AllData;
  };
  // Names are found whatever their case, and a bare number is a position counted from zero, so "0,
  // 2" gives ID and PHOTO. NULL needs its quotes to be read as a name. The flag turns false in the
  // last case because TOTAL is calculated, and an empty list counts as all data.
  const Case cases[] = {
      {"", "", true},
      {"ID", "ID", true},
      {"id; \"FIRST NAME\"", "ID|FIRST NAME", true},
      {"0, 2", "ID|PHOTO", true},
      {"'NULL',TOTAL", "NULL|TOTAL", false},
  };
  for (const Case& c : cases) {
    // Starts as false, so a true result can only come from the parser.
    bool allData = false;
    EXPECT_EQ(Names(ParseFieldList(dataset_, c.Text, allData)), c.Names) << c.Text;
    EXPECT_EQ(allData, c.AllData) << c.Text;
  }
}

TEST_F(FieldListTest, RejectsKeywordsSymbolsAndPositionsOutOfRange) {
  // With five fields the positions run from 0 to 4, so 5 is the first one out of range. The error
  // names the symbol that was refused, not the whole list.
  const std::pair<const char*, const char*> cases[] = {
      {"5", "5"}, {"ID, NULL", "NULL"}, {"ID AND TOTAL", "AND"}, {"ID + TOTAL", "+"}};
  for (const auto& [text, symbol] : cases) {
    bool allData = false;
    try {
      ParseFieldList(dataset_, text, allData);
      ADD_FAILURE() << "accepted " << text;
    } catch (const EKDatabaseError& e) {
      EXPECT_EQ(e.Message, Format(MsgIncorrectSymbolInFieldList, symbol)) << text;
    }
  }
  bool allData = false;
  // An unknown name is well formed, so it is refused by an ordinary database error and not as a
  // wrong symbol.
  EXPECT_THROW(ParseFieldList(dataset_, "NOSUCH", allData), EDatabaseError);
}

TEST_F(FieldListTest, SortSpecsTakeDirectionsAfterTheirField) {
  std::vector<TField*> fields;
  std::vector<bool> ascending;
  bool allData = false;
  // A direction belongs to the field before it, and a field without one is ascending. Comma and
  // semicolon may be mixed in one list. TOTAL is calculated, so the flag ends as false.
  ParseSortSpec(dataset_, "ID desc, \"FIRST NAME\" ASC; TOTAL", fields, ascending, allData);
  EXPECT_EQ(Names(fields), "ID|FIRST NAME|TOTAL");
  EXPECT_EQ(ascending, (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(allData);
}

// Quoted, ASC and DESC are names like any other.
TEST_F(FieldListTest, SortSpecsTakeQuotedDirectionWordsForNames) {
  Add(new TIntegerField(&dataset_), "DESC");
  Add(new TIntegerField(&dataset_), "asc");
  std::vector<TField*> fields;
  std::vector<bool> ascending;
  bool allData = false;
  // The quoted DESC is a field and not the direction of ID, so ID stays ascending; the unquoted
  // desc after it then applies to that field. No separator is needed between ID and the name that
  // follows it.
  ParseSortSpec(dataset_, "ID \"DESC\" desc, 'asc' DESC", fields, ascending, allData);
  EXPECT_EQ(Names(fields), "ID|DESC|asc");
  EXPECT_EQ(ascending, (std::vector<bool>{true, false, false}));
}

// PHOTO is left out because a blob cannot serve as a key, and TOTAL does not appear either.
TEST_F(FieldListTest, DefaultKeyListSkipsBlobsAndQuotesNamesWithBlanks) {
  // NULL is a keyword: unquoted it would not read back as a field name.
  EXPECT_EQ(DefaultKeyFieldList(dataset_.Fields()), "ID,\"FIRST NAME\",\"NULL\"");
}

// The key list of a refresh is parsed again by Locate: every name must come back.
TEST_F(FieldListTest, DefaultKeyListReadsBackWhateverTheNames) {
  // Each name would break a plain list in its own way: a leading digit looks like a position, and
  // a comma or a quote would end the name early. An embedded double quote is written twice. Desc
  // and the accented name are read back correctly without quotes.
  for (const char* name : {"2x", "a,b", "x\"y", "it's", "a.b", "Desc", "\xC3\xA9t\xC3\xA9"})
    Add(new TIntegerField(&dataset_), name);
  const std::string list = DefaultKeyFieldList(dataset_.Fields());
  EXPECT_EQ(list, "ID,\"FIRST NAME\",\"NULL\",\"2x\",\"a,b\",\"x\"\"y\",\"it's\",\"a.b\",Desc,"
                  "\xC3\xA9t\xC3\xA9");
  bool allData = false;
  EXPECT_EQ(Names(ParseFieldList(dataset_, list, allData)),
            "ID|FIRST NAME|NULL|2x|a,b|x\"y|it's|a.b|Desc|\xC3\xA9t\xC3\xA9");
}

TEST_F(FieldListTest, ColumnsFollowTheFieldOrder) {
  const std::vector<TField*> order = FieldOrderOf(dataset_.Fields());
  ASSERT_EQ(order.size(), 5u);
  // Columns count from 1, so the third field gives 3, and -1 stands for a field that is not there.
  EXPECT_EQ(ColumnOfField(order, dataset_.FieldByName("PHOTO")), 3);
  EXPECT_EQ(ColumnOfField(order, nullptr), -1);
  // The position in the order counts.
  const std::vector<TField*> reversed(order.rbegin(), order.rend());
  // The second of five fields becomes the fourth when the order is reversed, while the middle one
  // stays at 3.
  EXPECT_EQ(ColumnOfField(reversed, order[1]), 4);
  EXPECT_EQ(ColumnOfField(reversed, order[2]), 3);
  // The result follows the order of the fields asked for, not that of the dataset.
  EXPECT_EQ(ColumnsOfFields(order, {order[4], order[0]}), (std::vector<int>{5, 1}));
  // Each field gives a column, the calculated TOTAL included, with its type taken from the class
  // of the field. The list itself is indexed from zero, unlike the column numbers above.
  const TKColumnInfoList columns = ColumnsFromFields(dataset_.Fields());
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_EQ(columns[0].ColumnType, stInteger);
  EXPECT_EQ(columns[1].ColumnType, stString);
  EXPECT_EQ(columns[1].ColumnName, "FIRST NAME");
  EXPECT_EQ(columns[2].ColumnType, stBinaryStream);
  EXPECT_EQ(columns[4].ColumnType, stDouble);
}

} // namespace
} // namespace kelvo
