#include "kelvo/core/KSysUtils.h"

#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/SysUtils.h"
#include "kelvo/platform/Variants.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <vector>

namespace kelvo {
namespace {

// EXPECT_TRUE does not stop the caller, so a failed encoding is reported and the test goes on with
// whatever value then holds, 0 if nothing was written.
double DateOf(int year, int month, int day) {
  double value = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, value));
  return value;
}

// The result is a fraction of a day, so 14:30:00 gives 14.5 / 24 and can be added to a day number.
double TimeOf(int hour, int minute, int second) {
  double value = 0;
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, 0, value));
  return value;
}

TEST(KSysUtilsTest, FindsDelimitersAndAffixes) {
  // Positions count from 1, which leaves 0 free to mean "not found". In "ab;c,d" the semicolon is
  // character 3 and the comma is character 5.
  EXPECT_EQ(PosOfFirstDelimiter(",;", "ab;c,d"), 3);
  EXPECT_EQ(PosOfLastDelimiter(",;", "ab;c,d"), 5);
  EXPECT_EQ(PosOfFirstDelimiter(",;", "abc"), 0);
  EXPECT_EQ(PosOfLastDelimiter(",;", ""), 0);
  EXPECT_EQ(PosOfFirstDelimiter("", "a,b"), 0);

  EXPECT_TRUE(HasPrefix("kdbc:firebird", "kdbc:"));
  EXPECT_TRUE(HasPrefix("abc", ""));
  EXPECT_TRUE(HasPrefix("", ""));
  EXPECT_FALSE(HasPrefix("KDBC:x", "kdbc:"));
  EXPECT_FALSE(HasPrefix("kd", "kdbc"));
  EXPECT_TRUE(HasSuffix("table.fdb", ".fdb"));
  // The two checks differ on an empty affix: HasPrefix accepts one, while HasSuffix rejects it
  // even when the text is empty as well.
  EXPECT_FALSE(HasSuffix("abc", ""));
  EXPECT_FALSE(HasSuffix("", ""));
  EXPECT_FALSE(HasSuffix("fdb", ".fdb"));
}

TEST(KSysUtilsTest, ReadsSqlFloatTexts) {
  const struct {
    const char* text;
    long double expected;
  } cases[] = {
      {"1.5", 1.5L},  {"$12.50", 12.5L}, {"-3e2", -300.0L}, {" 2.5 ", 2.5L}, {"abc", 7.0L},
      {"12,5", 7.0L}, {"", 7.0L},        {"1$", 7.0L},      {" $1", 7.0L}, // "$" counts only as the
                                                                           // very first character
  };
  // No readable text in the table has the value 7, so a result of 7 proves that the fallback was
  // used. Exact comparison works because these values have exact binary forms.
  for (const auto& c : cases)
    EXPECT_EQ(ParseSQLFloatOr(c.text, 7), c.expected) << c.text;

  EXPECT_EQ(ParseSQLFloat("-0.125"), -0.125L);
  // The throwing reader is stricter about "$": the same text gives 12.5 through ParseSQLFloatOr.
  EXPECT_THROW(ParseSQLFloat("$12.50"), EConvertError);
  EXPECT_THROW(ParseSQLFloat(""), EConvertError);
  EXPECT_EQ(FormatSQLFloat(1.5e20L), "1.5E20");
  EXPECT_EQ(FormatSQLFloat(-0.125L), "-0.125");
}

TEST(KSysUtilsTest, SqlRoutinesIgnoreTheUserDecimalSeparatorAndRestoreIt) {
  TFormatSettings& settings = FormatSettings();
  // Later tests share these settings. The checks below are EXPECTs, which continue after a failure
  // and so still reach the restoring line; an ASSERT would return before it.
  const char saved = settings.DecimalSeparator;
  settings.DecimalSeparator = ',';

  EXPECT_EQ(ParseSQLFloatOr("1.5", 0), 1.5L);
  EXPECT_EQ(ParseSQLFloatOr("1,5", 0), 0.0L);
  EXPECT_EQ(ParseSQLFloat("2.25"), 2.25L);
  EXPECT_EQ(FormatSQLFloat(2.5L), "2.5");
  EXPECT_EQ(settings.DecimalSeparator, ',');
  EXPECT_THROW(ParseSQLFloat("1,5"), EConvertError);
  // The separator must also be back after a throw, not only after a normal return.
  EXPECT_EQ(settings.DecimalSeparator, ',');

  // The locale-dependent routines do follow the user's separator.
  EXPECT_EQ(FloatToStr(2.5L), "2,5");
  EXPECT_EQ(FloatToStr(1.5e20L), "1,5E20");
  long double value = 0;
  EXPECT_TRUE(TryStrToFloat("1,5", value));
  EXPECT_EQ(value, 1.5L);
  EXPECT_FALSE(TryStrToFloat("1.5", value));

  settings.DecimalSeparator = saved;
}

TEST(KSysUtilsTest, BooleanTexts) {
  // A word must match as a whole, in either case; other text is true only if it reads as a nonzero
  // integer. Leading blanks are accepted before a number (" 3") but not before a word (" yes"),
  // and "1.0" is no integer.
  for (const char* text : {"Y", "yes", "YeS", "t", "TRUE", "true", "1", "2", "-5", " 3", "$1"})
    EXPECT_TRUE(ParseBoolText(text)) << text;
  for (const char* text : {"no", "N", "0", "", "false", "F", "yess", " yes", "abc", "1.0"})
    EXPECT_FALSE(ParseBoolText(text)) << text;
  EXPECT_EQ(FormatBoolText(true), "True");
  EXPECT_EQ(FormatBoolText(false), "False");
}

TEST(KSysUtilsTest, BytesAndBuffersCopyEveryByte) {
  // The explicit length is needed because construction from a bare literal would stop at the
  // embedded zero byte.
  const std::string text("a\0b\xff", 4);
  const TByteDynArray bytes = BytesFromText(text);
  EXPECT_EQ(bytes, (TByteDynArray{'a', 0, 'b', 0xff}));
  EXPECT_EQ(TextFromBytes(bytes), text);
  EXPECT_EQ(TextFromBuffer(text.data(), 3), std::string("a\0b", 3));
  // A null buffer gives an empty text even when the stated length is 10.
  EXPECT_EQ(TextFromBuffer(nullptr, 10), "");
  EXPECT_EQ(TextFromBytes({}), "");
}

std::vector<std::string> LinesOf(const TStrings& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i)
    lines.push_back(list[i]);
  return lines;
}

using TLines = std::vector<std::string>;

TEST(KSysUtilsTest, SplitsAtCharsDroppingEmptyPieces) {
  const struct {
    const char* text;
    const char* delimiters;
    TLines expected;
  } cases[] = {
      {"a,,b", ",", {"a", "b"}}, {",a;b,;c,", ",;", {"a", "b", "c"}},
      {"abc", ",", {"abc"}},     {"", ",", {}},
      {",,,", ",", {}},          {"a b", "", {"a b"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LinesOf(SplitAtChars(c.text, c.delimiters)), c.expected) << c.text;

  // The old entry shows that the list is replaced, not appended to.
  TStringList list{"old"};
  SplitAtCharsInto(list, "x y", " ");
  EXPECT_EQ(LinesOf(list), (TLines{"x", "y"}));
}

TEST(KSysUtilsTest, SplitsAtTextKeepingEmptyPiecesAndJoinsBack) {
  // The separator matches as a whole, from left to right and without overlap: "aaa" split at "aa"
  // matches at the start and leaves "" and "a".
  const struct {
    const char* text;
    const char* separator;
    TLines expected;
  } cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {",a,", ",", {"", "a", ""}},
      {"a<>b<><>c", "<>", {"a", "b", "", "c"}},
      {"aaa", "aa", {"", "a"}},
      {"abc", ",", {"abc"}},
      {"", ",", {}},
      {"a,b", "", {"a,b"}},
  };
  for (const auto& c : cases) {
    const TStringList list = SplitAtText(c.text, c.separator);
    EXPECT_EQ(LinesOf(list), c.expected) << c.text;
    // Joining must undo splitting, which works only because empty pieces are kept: "a", "" and "b"
    // give "a,,b" again.
    if (*c.separator) {
      EXPECT_EQ(JoinStrings(list, c.separator), c.text);
    }
  }

  TStringList list{"old"};
  SplitAtTextInto(list, "x, y", ", ");
  EXPECT_EQ(LinesOf(list), (TLines{"x", "y"}));
  EXPECT_EQ(JoinStrings(TStringList{}, ","), "");
  EXPECT_EQ(JoinStrings(TStringList{"a"}, ","), "a");
}

TEST(KSysUtilsTest, ByteArraysRoundTripThroughVariants) {
  for (const TByteDynArray& bytes : {TByteDynArray{}, TByteDynArray{0, 1, 0xfe, 0xff}}) {
    const TPlatformVariant value = VariantFromBytes(bytes);
    EXPECT_EQ(VarType(value), varArray | varByte);
    EXPECT_EQ(VarArrayLowBound(value), 0);
    // The cast comes before the subtraction, so an empty array gives -1 instead of a wrapped
    // unsigned size.
    EXPECT_EQ(VarArrayHighBound(value), static_cast<int32_t>(bytes.size()) - 1);
    EXPECT_EQ(BytesFromVariant(value), bytes);
  }

  // Each entry misses the accepted form, a byte array indexed from 0, in its own way: no array at
  // all, another element type, or another low bound.
  const TPlatformVariant others[] = {
      TPlatformVariant(),
      TPlatformVariant::Null(),
      TPlatformVariant::String("bytes"),
      TPlatformVariant::Byte(1),
      VarArrayCreate(0, 1, varInteger),
      VarArrayOf({TPlatformVariant::Byte(1)}),
      VarArrayCreate(1, 2, varByte), // not indexed from 0
  };
  for (const TPlatformVariant& value : others) {
    try {
      BytesFromVariant(value);
      ADD_FAILURE() << "accepted a variant of type " << VarType(value);
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid VarByte array");
    }
  }
}

TEST(KSysUtilsTest, ReadsSqlDateTimeTexts) {
  const double march1 = DateOf(2005, 3, 1);
  const double before = DateOf(1850, 6, 15);
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"2005-03-01 14:30:00", march1 + TimeOf(14, 30, 0)},
      {"2005-03-01", march1},
      {"14:30:00", TimeOf(14, 30, 0)},
      {"2005/03/01T14.30.00", march1 + TimeOf(14, 30, 0)}, // separators are not checked
      {"2005-13-01", 0},                                   // thirteenth month
      {"2005-02-30 10:00:00", TimeOf(10, 0, 0)},           // invalid date, valid time
      {"2005-03-01 25:00:00", march1},                     // invalid hour leaves the date
      {"2005-03-01 14:30", march1},                        // too short for a time
      {"1850-06-15 06:00:00", before - 0.25},              // time counts away from the epoch
      {"xxxx-03-01 12:00:00", 0.5},
      {"", 0},
      {"garbage", 0},
  };
  // Adding a day number and a fraction can round differently from the parser, so a few units in
  // the last place are tolerated.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(ParseSQLDateTime(c.text), c.expected) << c.text;
}

TEST(KSysUtilsTest, SqlDateTimeTextsRoundTrip) {
  // Before the epoch the day number is negative and the time is subtracted, hence the minus in the
  // 1850 row. Years are padded to four digits.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {DateOf(2005, 3, 1) + TimeOf(14, 30, 0), "2005-03-01 14:30:00"},
      {DateOf(2005, 3, 1), "2005-03-01 00:00:00"},
      {DateOf(1850, 6, 15) - TimeOf(23, 59, 59), "1850-06-15 23:59:59"},
      {DateOf(1, 1, 1), "0001-01-01 00:00:00"},
      {DateOf(9999, 12, 31) + TimeOf(23, 59, 59), "9999-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatSQLDateTime(c.value), c.text);
    EXPECT_DOUBLE_EQ(ParseSQLDateTime(c.text), c.value) << c.text;
  }
}

TEST(KSysUtilsTest, CEscapesRoundTrip) {
  const std::string raw("a\0\"'\\b", 6);
  EXPECT_EQ(EscapeCText(raw), R"(a\000\"\'\\b)");
  EXPECT_EQ(UnescapeCText(EscapeCText(raw)), raw);

  std::string allBytes;
  for (int c = 0; c < 256; ++c)
    allBytes += static_cast<char>(c);
  EXPECT_EQ(UnescapeCText(EscapeCText(allBytes)), allBytes);

  // An octal escape needs exactly three digits and a value up to 255: \101 is 65, the letter A,
  // while \12 and \400 merely lose the backslash. A lone backslash at the end stays.
  const struct {
    const char* escaped;
    std::string expected;
  } cases[] = {
      {R"(\101\n\r\t)", "A\n\r\t"}, {R"(\q\.)", "q."}, {R"(\377)", "\xff"}, {R"(\12)", "12"},
      {R"(\400)", "400"},           {R"(x\)", "x\\"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnescapeCText(c.escaped), c.expected) << c.escaped;
}

TEST(KSysUtilsTest, RecognisesIPv4Texts) {
  for (const char* text : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "010.1.1.1"})
    EXPECT_TRUE(IsIPv4Text(text)) << text;
  for (const char* text : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "1.2.3.", ".1.2.3",
                           "1.2.3.4 ", "a.b.c.d", "1234.1.1.1", "localhost", "-1.2.3.4"})
    EXPECT_FALSE(IsIPv4Text(text)) << text;
}

TEST(KSysUtilsTest, VersionsPackAndUnpack) {
  // The parts are weighted by 1,000,000, 1,000 and 1, so 2, 5 and 123 give 2,005,123. Minor and
  // sub have three decimal digits each.
  EXPECT_EQ(PackVersion(3, 0, 7), 3'000'007);
  EXPECT_EQ(PackVersion(2, 5, 123), 2'005'123);
  int32_t major = 0, minor = 0, sub = 0;
  UnpackVersion(2'005'123, major, minor, sub);
  EXPECT_EQ((std::array{major, minor, sub}), (std::array{2, 5, 123}));
}

TEST(KSysUtilsTest, FloatTextReadsBackAsTheSameValue) {
  const double doubles[] = {DBL_MAX,   -DBL_MAX, DBL_MIN, 0.1,  1.0 / 3.0, 123456789012.34568,
                            -2.25e100, 5e-324,   1e15,    123.0};
  for (double value : doubles) {
    const std::string text = FormatSQLDouble(value);
    SCOPED_TRACE(text);
    // The text is read as long double, and rounding that to double must give exactly the starting
    // value.
    EXPECT_EQ(static_cast<double>(ParseSQLFloat(text)), value);
  }
  EXPECT_EQ(FormatSQLDouble(0.1), "0.1");
  EXPECT_EQ(FormatSQLDouble(DBL_MAX), "1.7976931348623157E308");
  EXPECT_EQ(FormatSQLDouble(1e15), "1E15");
  // Singles need their own routine: 0.1f widened to double is about 0.100000001, whose digits
  // would show.
  EXPECT_EQ(FormatSQLSingle(0.1f), "0.1");
  EXPECT_EQ(static_cast<float>(ParseSQLFloat(FormatSQLSingle(FLT_MAX))), FLT_MAX);
  // A decimal's exact digits, rounded to its places.
  EXPECT_EQ(FormatSQLDecimal(1234567890123456.78L, 2), "1234567890123456.78");
  EXPECT_EQ(FormatSQLDecimal(-0.5L, 2), "-0.50");
  // A negative value that rounds to zero loses its sign.
  EXPECT_EQ(FormatSQLDecimal(-0.001L, 2), "0.00");
}

} // namespace
} // namespace kelvo
