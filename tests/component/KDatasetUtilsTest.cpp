#include "component/KDatasetUtils.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/SysUtils.h"
#include "sql/KGenericSqlToken.h"

namespace kelvo {
namespace {

TEST(KDatasetUtilsTest, SharedSQLTokenizerIsOneGenericTokenizerForEveryThread) {
  std::vector<IKTokenizer*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = SharedSQLTokenizer().get(); });
  for (std::thread& thread : threads)
    thread.join();
  for (IKTokenizer* tokenizer : seen)
    EXPECT_EQ(tokenizer, SharedSQLTokenizer().get());
  EXPECT_NE(dynamic_cast<TKGenericSQLTokenizer*>(seen[0]), nullptr);
}

struct TypePair {
  TKSQLType Sql;
  TFieldType Field;
  TKSQLType Back; // SQLTypeOfFieldType(Field)
};

TEST(KDatasetUtilsTest, SQLTypesMapToFieldTypesAndBack) {
  // Not inverses: byte, float and unicode stream come back widened.
  const TypePair cases[] = {
      {stBoolean, ftBoolean, stBoolean},         {stByte, ftSmallint, stShort},
      {stShort, ftSmallint, stShort},            {stInteger, ftInteger, stInteger},
      {stLong, ftLargeint, stLong},              {stFloat, ftFloat, stDouble},
      {stDouble, ftFloat, stDouble},             {stBigDecimal, ftBCD, stBigDecimal},
      {stString, ftString, stString},            {stUnicodeString, ftWideString, stUnicodeString},
      {stUnicodeStream, ftWideString, stUnicodeString}, {stBytes, ftBytes, stBytes},
      {stDate, ftDate, stDate},                  {stTime, ftTime, stTime},
      {stTimestamp, ftDateTime, stTimestamp},    {stAsciiStream, ftMemo, stAsciiStream},
      {stBinaryStream, ftBlob, stBinaryStream},  {stUnknown, ftUnknown, stUnknown},
  };
  for (const TypePair& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Sql));
    EXPECT_EQ(FieldTypeOfSQLType(c.Sql), c.Field);
    EXPECT_EQ(SQLTypeOfFieldType(c.Field), c.Back);
  }
  const std::pair<TFieldType, TKSQLType> others[] = {
      {ftAutoInc, stInteger}, {ftCurrency, stBigDecimal}, {ftWord, stUnknown},
      {ftVarBytes, stUnknown}, {ftGraphic, stUnknown},    {ftFixedChar, stUnknown}};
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
  const std::pair<size_t, size_t> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3},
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
  const Case cases[] = {{ftDate, value + time, value},
                        {ftTime, value + time, time},
                        {ftDateTime, value + time, value + time}};
  for (const Case& c : cases) {
    alignas(8) unsigned char buffer[8] = {};
    StoreNativeDateTime(c.Type, buffer, c.In);
    EXPECT_NEAR(LoadNativeDateTime(c.Type, buffer), c.Out, 1e-9) << FieldTypeName(c.Type);
  }
  int32_t day = 0;
  StoreNativeDateTime(ftDate, &day, value);
  EXPECT_EQ(day, DateDelta + static_cast<int32_t>(value));
}

} // namespace
} // namespace kelvo
