// The Firebird metadata's pieces that need no server: name conditions and the
// system-table type codes.
#include "kelvo/dbc/KDbcInterbase6Metadata.h"

#include <gtest/gtest.h>

#include <string>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"

namespace kelvo {
namespace {

// Runs two conversions over tables of literal inputs, with no connection opened. NameCondition
// gets a name pattern and a column expression and must give back the exact SQL text, or raise when
// the pattern is too long. ConvertFieldTypeCode gets a field type, a sub type and, in the last
// test, a scale. The tests share no state, so they can run in any order.
TEST(KDbcInterbase6MetadataTest, NameConditionComparesExactNamesAndMatchesPatterns) {
  struct TCase {
    std::string Pattern;
    // Null means the expected text is built from the pattern in the loop below, which spares a
    // 62-character literal.
    const char* Condition;
  };
  // Without an unescaped % the pattern becomes an equality: escapes are dropped and quotes
  // doubled. MY_TABLE still becomes a LIKE, because its bare underscore is a wildcard. A LIKE
  // gains a trailing %, and the ESCAPE clause appears only when the pattern holds a backslash.
  const TCase cases[] = {
      {"", ""},
      {"%", ""},
      {"MYTEST", "C = 'MYTEST'"},
      {"MY%", "C || '' like 'MY%%'"},
      {"MY_TABLE", "C || '' like 'MY_TABLE%'"},
      {"MY\\_TABLE", "C = 'MY_TABLE'"},
      {"100\\%", "C = '100%'"},
      {"A\\\\B", "C = 'A\\B'"},
      {"A\\B", "C = 'AB'"},
      {"it's", "C = 'it''s'"},
      {"x' OR '1'='1", "C = 'x'' OR ''1''=''1'"},
      {"%' OR 1=1 --", "C || '' like '%'' OR 1=1 --%'"},
      // An escaped wildcard beside a real one stays literal for LIKE.
      {"MY\\_T%", "C || '' like 'MY\\_T%%' ESCAPE '\\'"},
      {"A\\\\%", "C || '' like 'A\\\\%%' ESCAPE '\\'"},
      {"A\\B%", "C || '' like 'AB%%' ESCAPE '\\'"},
      {std::string(62, 'N'), nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Pattern);
    const std::string expected = c.Condition ? c.Condition : "C = '" + c.Pattern + "'";
    EXPECT_EQ(NameCondition(c.Pattern, "C"), expected);
  }
}

TEST(KDbcInterbase6MetadataTest, NameConditionRefusesPatternsOverSixtyTwoCharacters) {
  // The wildcard counts towards the length: 62 letters plus % make 63 and are refused, while 62
  // letters alone pass in the test above.
  for (const std::string& pattern : {std::string(63, 'N'), std::string(62, 'N') + "%"}) {
    try {
      NameCondition(pattern, "C");
      ADD_FAILURE() << "no error for " << pattern;
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.Message, MsgPatternTooLong);
    }
  }
}

TEST(KDbcInterbase6MetadataTest, FieldTypeCodesMapToColumnTypes) {
  struct TCase {
    int32_t FieldType;
    int32_t SubType;
    TKSQLType Type;
  };
  const TCase cases[] = {
      {7, 0, stShort},          {7, 1, stBigDecimal},     {7, 2, stBigDecimal},
      {7, 5, stUnknown},        {8, 0, stInteger},        {8, 1, stBigDecimal},
      {8, 2, stBigDecimal},     {16, 0, stLong},          {16, 1, stBigDecimal},
      {16, 2, stBigDecimal},    {16, 9, stUnknown},       {14, 0, stString},
      {14, 1, stBytes},         {15, 2, stString},        {14, 3, stUnicodeString},
      {14, 7, stString},        {261, 0, stBinaryStream}, {261, 1, stAsciiStream},
      {261, 2, stBinaryStream}, {261, 3, stAsciiStream},  {261, 5, stAsciiStream},
      {261, 6, stAsciiStream},  {261, 4, stUnknown},      {9, 4, stLong},
      {45, 0, stLong},          {10, 0, stFloat},         {11, 0, stDouble},
      {27, 1, stDouble},        {12, 0, stDate},          {13, 0, stTime},
      {17, 0, stBoolean},       {23, 0, stBoolean},       {35, 0, stTimestamp},
      {37, 0, stString},        {38, 0, stString},        {40, 0, stString},
      {41, 0, stString},        {99, 0, stUnknown},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ConvertFieldTypeCode(c.FieldType, c.SubType), c.Type)
        << c.FieldType << "/" << c.SubType;
  // Types of newer servers (DECFLOAT, INT128, time zones) stay unknown.
  for (const int32_t newer : {24, 25, 26, 28, 29})
    EXPECT_EQ(ConvertFieldTypeCode(newer, 0), stUnknown) << newer;
}

TEST(KDbcInterbase6MetadataTest, TheScaleTellsAnIntegerFromADecimal) {
  EXPECT_EQ(ConvertFieldTypeCode(16, 1, 0), stLong);   // NUMERIC(18,0)
  EXPECT_EQ(ConvertFieldTypeCode(8, 1, 0), stInteger); // NUMERIC(9,0)
  EXPECT_EQ(ConvertFieldTypeCode(16, 1, -6), stBigDecimal);
  EXPECT_EQ(ConvertFieldTypeCode(16, 0, -2), stBigDecimal); // dialect 1 decimal
  EXPECT_EQ(ConvertFieldTypeCode(7, 2, -1), stBigDecimal);
  EXPECT_EQ(ConvertFieldTypeCode(261, 1, 0), stAsciiStream);
}

} // namespace
} // namespace kelvo
