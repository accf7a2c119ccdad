#include "kelvo/platform/SysUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace kelvo {
namespace {

// Only ASCII letters meet their other case; punctuation one case bit away
// and bytes beyond ASCII stay themselves, whatever the locale says.
TEST(SameTextTest, IgnoresTheCaseOfAsciiLettersOnly) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Name", "NAME", true},   {"password", "PassWord", true},
      {"", "", true},           {"ID_1", "id_1", true},
      {"NAME", "NAMES", false}, {"a", "b", false},
      {"[", "{", false},        {"@", "`", false},
      {"\xC9", "\xE9", false},  {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SameText(c.a, c.b), c.same) << '"' << c.a << "\" ~ \"" << c.b << '"';
  EXPECT_EQ(AsciiUpperCase("select \xC3\xA9 from t1_x"), "SELECT \xC3\xA9 FROM T1_X");
}

// Blanks are allowed before the number but not after it, and hex takes a $ or 0x prefix. Hex must
// fit the signed range too: $80000000 is 2147483648, one too many, and gives the default.
TEST(StrToIntDefTest, ReadsDecimalAndHexTextsThatFit32Bits) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"42", 42},
      {"  -17", -17},
      {"+5", 5},
      {"\t7", 7},
      {"$1F", 31},
      {"0x1f", 31},
      {"0X7FFFFFFF", 2147483647},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"007", 7},
      // Everything below is no number or does not fit and gives the default.
      {"2147483648", -1},
      {"-2147483649", -1},
      {"$80000000", -1},
      {"99999999999999999999", -1},
      {"", -1},
      {"   ", -1},
      {"-", -1},
      {"$", -1},
      {"0x", -1},
      {"12a", -1},
      {"1.5", -1},
      {"12 ", -1},
      {"abc", -1},
      {"$G", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrToIntDef(c.text, -1), c.expected) << '"' << c.text << '"';
}

// The Gregorian rules are applied to all years, including those before the calendar was
// introduced. Whole days are exact in a double, so the results can be compared with ==.
TEST(DateTimeTest, EncodesDaysSinceTheEpochAndDecodesThemBack) {
  const struct {
    int year, month, day;
    double expected;
  } cases[] = {
      {1899, 12, 30, 0},      {1899, 12, 31, 1},     {1900, 1, 1, 2},    {1899, 12, 29, -1},
      {2000, 2, 29, 36585},   {2005, 3, 1, 38412},   {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
      {1600, 2, 29, -109512}, {1752, 9, 14, -53797},
  };
  for (const auto& c : cases) {
    double value = -12345;
    ASSERT_TRUE(TryEncodeDate(c.year, c.month, c.day, value)) << c.year << '-' << c.month;
    EXPECT_EQ(value, c.expected) << c.year << '-' << c.month << '-' << c.day;
    int y, m, d;
    DecodeDate(value, y, m, d);
    EXPECT_EQ((std::array{y, m, d}), (std::array{c.year, c.month, c.day}));
  }
}

// 1900 is not a leap year, since a century must be divisible by 400, so its 29 February fails
// while that of 2000 in the test above passes. Years run from 1 to 9999, and hour 24 is refused.
TEST(DateTimeTest, RejectsInvalidDatesAndTimesWithoutTouchingTheResult) {
  const int badDates[][3] = {{2005, 13, 1}, {2005, 0, 1}, {2005, 2, 29}, {1900, 2, 29},
                             {2005, 4, 31}, {2005, 1, 0}, {0, 1, 1},     {10000, 1, 1}};
  for (const auto& d : badDates) {
    double value = 7;
    EXPECT_FALSE(TryEncodeDate(d[0], d[1], d[2], value)) << d[0] << '-' << d[1] << '-' << d[2];
    EXPECT_EQ(value, 7);
  }
  const int badTimes[][4] = {{24, 0, 0, 0}, {25, 0, 0, 0}, {-1, 0, 0, 0},
                             {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}};
  for (const auto& t : badTimes) {
    double value = 7;
    EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], value)) << t[0] << ':' << t[1];
    EXPECT_EQ(value, 7);
  }
}

// Below zero the whole part picks the day and the size of the fraction the time: -1.25 is day -1,
// 29 December, at 0.25 of a day, 6:00. So -0.75 still belongs to day 0, at 18:00.
TEST(DateTimeTest, TimeOfDayIsTheFractionAlsoBeforeTheEpoch) {
  double noon = 0;
  ASSERT_TRUE(TryEncodeTime(12, 0, 0, 0, noon));
  EXPECT_EQ(noon, 0.5);

  const struct {
    double value;
    int year, month, day, hour, minute, second, ms;
  } cases[] = {
      {38412 + 14.5 / 24, 2005, 3, 1, 14, 30, 0, 0},
      {-1.25, 1899, 12, 29, 6, 0, 0, 0}, // negative: the time counts away from the epoch
      {-0.75, 1899, 12, 30, 18, 0, 0, 0},
      {2 + 0.999999999999, 1900, 1, 2, 0, 0, 0, 0}, // rounds up to the next midnight
      {2 + 86399999.0 / 86400000, 1900, 1, 1, 23, 59, 59, 999},
  };
  for (const auto& c : cases) {
    int y, mo, d, h, mi, s, ms;
    DecodeDate(c.value, y, mo, d);
    DecodeTime(c.value, h, mi, s, ms);
    EXPECT_EQ((std::array{y, mo, d, h, mi, s, ms}),
              (std::array{c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms}))
        << c.value;
  }
}

TEST(DateTimeTest, EveryMillisecondOfADayRoundTrips) {
  // Samples the day at 86,660 points. 997 shares no factor with 1000, so every millisecond part
  // from 0 to 999 turns up.
  for (int ms = 0; ms < 86'400'000; ms += 997) {
    double value = 0;
    // For ms = 3661981 the parts are 1 hour, 1 minute, 1 second and 981 milliseconds.
    ASSERT_TRUE(TryEncodeTime(ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000, value));
    for (double day : {0.0, 40000.0, -40000.0}) {
      // Before the epoch the time is subtracted, because the fraction counts away from zero.
      const double dateTime = day < 0 ? day - value : day + value;
      int h, mi, s, m;
      DecodeTime(dateTime, h, mi, s, m);
      ASSERT_EQ(((h * 60 + mi) * 60 + s) * 1000 + m, ms) << dateTime;
    }
  }
}

TEST(DateTimeTest, UnrepresentableValuesDecodeAsZero) {
  // 3e6 lies beyond 2958465, the last day of year 9999. The -1 presets show that both decoders
  // write their zeros.
  for (double value : {1e300, -1e300, double(NAN), double(INFINITY), 3e6}) {
    int y = -1, mo = -1, d = -1, h = -1, mi = -1, s = -1, ms = -1;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    EXPECT_EQ((std::array{y, mo, d, h, mi, s, ms}), (std::array{0, 0, 0, 0, 0, 0, 0})) << value;
  }
}

// Plain notation is used from 0.00001 up to 15 digits before the point, and an exponent outside
// that. Trailing zeros are dropped and negative zero loses its sign.
TEST(FloatTextTest, WritesGeneralFormatWithFifteenDigits) {
  const struct {
    long double value;
    const char* text;
  } cases[] = {
      {2.5L, "2.5"},
      {3.0L, "3"},
      {-0.125L, "-0.125"},
      {0.0L, "0"},
      {-0.0L, "0"},
      {1.5e20L, "1.5E20"},
      {1e-7L, "1E-7"},
      {-2.5e-10L, "-2.5E-10"},
      {0.00001L, "0.00001"},
      {0.000009L, "9E-6"},
      {0.1, "0.1"}, // the double nearest 0.1, widened
      {1.0L / 3, "0.333333333333333"},
      {2.0L / 3, "0.666666666666667"},
      {123456789012345.0L, "123456789012345"},
      {999999999999999.0L, "999999999999999"},
      {1234567890123456.0L, "1.23456789012346E15"},
      {999999999999999.9L, "1E15"}, // rounding to 15 digits carries into a 16th
      {1e15L, "1E15"},
      {100.0L, "100"},
      {12345.678L, "12345.678"},
      {1e100L, "1E100"},
      {1e-4000L, "1E-4000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStr(c.value), c.text);
}

// Blanks are accepted on both sides here, unlike in StrToIntDef. The separator is a point, a digit
// is needed on at least one side of it, and a value too large for the type fails.
TEST(FloatTextTest, ReadsSignedNumbersWithExponentAndBlanks) {
  const struct {
    const char* text;
    long double expected;
  } cases[] = {
      {"2.5", 2.5L},       {"-0.125", -0.125L}, {"+3", 3.0L}, {" 1.5E20 ", 1.5e20L},
      {"1e-7", 1e-7L},     {"1E+3", 1000.0L},   {".5", 0.5L}, {"5.", 5.0L},
      {"\t12.5\t", 12.5L}, {"007", 7.0L},       {"-0", 0.0L},
  };
  for (const auto& c : cases) {
    long double value = -99;
    EXPECT_TRUE(TryStrToFloat(c.text, value)) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
  for (const char* bad : {"", " ", "abc", "1,5", "1.5.5", "1e", "1e+", "e5", ".", "-", "1 5", "$1",
                          "inf", "nan", "0x10", "1.5x", "1e99999"}) {
    long double value = -99;
    EXPECT_FALSE(TryStrToFloat(bad, value)) << '"' << bad << '"';
    EXPECT_EQ(value, -99) << bad;
  }
}

TEST(FloatTextTest, RoundTripsThroughFifteenDigits) {
  for (long double value : {1.0L / 7, -123.456L, 6.02214076e23L, 1.602e-19L, 98765.4321L}) {
    long double back = 0;
    ASSERT_TRUE(TryStrToFloat(FloatToStr(value), back)) << FloatToStr(value);
    // Compares the ratio because the values differ widely in size. Rounding to 15 digits changes a
    // value by at most 5 parts in 1e15, which is within the tolerance.
    EXPECT_NEAR(static_cast<double>(back / value), 1.0, 1e-14) << FloatToStr(value);
  }
}

} // namespace
} // namespace kelvo
