// The texts of numbers, decimals and date-times that fields show. They are
// pinned here, and compared on many random values with the snprintf-based
// formatting they replaced, so that no text changes by a byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "kelvo/platform/DbFields.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {
namespace {

// --- the formatting as it was, kept as the reference ---

std::string ReferenceFloatToStr(long double value, char separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  constexpr int precision = 15;
  char buf[64];
  const int length = std::snprintf(buf, sizeof buf, "%.*Le", precision - 1, value);
  std::string_view text(buf, static_cast<size_t>(length));
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const size_t ePos = text.find('e');
  const int exponent = std::atoi(std::string(text.substr(ePos + 1)).c_str());
  std::string digits;
  for (char c : text.substr(0, ePos))
    if (c >= '0' && c <= '9') digits += c;
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  std::string result = negative ? "-" : "";
  if (exponent >= -5 && exponent < precision) {
    if (exponent < 0) {
      result += '0';
      result += separator;
      result.append(static_cast<size_t>(-exponent - 1), '0');
      result += digits;
    } else {
      const size_t integral = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= integral) {
        result += digits;
        result.append(integral - digits.size(), '0');
      } else {
        result += digits.substr(0, integral);
        result += separator;
        result += digits.substr(integral);
      }
    }
  } else {
    result += digits[0];
    if (digits.size() > 1) {
      result += separator;
      result += digits.substr(1);
    }
    result += 'E';
    result += std::to_string(exponent);
  }
  return result;
}

std::string ReferenceFormatFixedDecimal(long double value, int places, char separator) {
  if (!std::isfinite(value)) return {};
  places = std::max(places, 0);
  const int length = std::snprintf(nullptr, 0, "%.*Lf", places, value);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*Lf", places, value);
  text.resize(static_cast<size_t>(length));
  for (char& c : text)
    if (c != '-' && (c < '0' || c > '9')) c = separator;
  if (text.front() == '-' && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string ReferenceDateTimeText(double value, TFieldType type) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  std::string text;
  char buf[32];
  if (type != ftTime) {
    int year = 0, month = 0, day = 0;
    DecodeDate(static_cast<double>(stamp.Date - DateDelta), year, month, day);
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    text = buf;
  }
  if (type != ftDate) {
    const int ms = stamp.Time;
    if (!text.empty()) text += ' ';
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    text += buf;
    if (ms % 1000 != 0) {
      std::snprintf(buf, sizeof buf, ".%03d", ms % 1000);
      text += buf;
    }
  }
  return text;
}

// The shortest text that reads back as value, for failure messages.
std::string Exact(long double value) {
  char buf[128];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : "?";
}

long double PowerOfTen(int places) {
  long double scale = 1;
  for (int i = 0; i < places; ++i)
    scale *= 10;
  return scale;
}

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// --- pinned texts ---

TEST(TextFormatTest, FloatTextsKeepFifteenDigitsAndTheirLayout) {
  const struct {
    long double value;
    const char* text;
  } cases[] = {
      {0.0L, "0"},
      {-0.0L, "0"},
      {Nan, "NAN"},
      {-Nan, "NAN"},
      {Inf, "INF"},
      {-Inf, "-INF"},
      {1.0L, "1"},
      {-42.0L, "-42"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.3"},          // 0.30000000000000004 has 17 digits
      {0.7999999999999999, "0.8"}, // rounds up at the 15th digit
      {1.0000000000000002, "1"},   // the double after 1
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-2.0 / 3, "-0.666666666666667"},
      {123456.789, "123456.789"},
      {0.125, "0.125"},
      {125000.0, "125000"},
      {100.0, "100"},
      {1e14, "100000000000000"},
      {1.5e14, "150000000000000"},
      {999999999999999.0, "999999999999999"},
      {999999999999999.9, "1E15"}, // the carry makes a 16th digit
      {1e15, "1E15"},
      {123456789012345.6, "123456789012346"},
      {1234567890123455.0, "1.23456789012346E15"}, // an exact tie, to even
      {1234567890123445.0, "1.23456789012344E15"}, // an exact tie, to even
      {1234567890123456.0, "1.23456789012346E15"},
      {9007199254740992.0, "9.00719925474099E15"}, // 2^53
      {9223372036854775808.0, "9.22337203685478E18"},
      {1e22, "1E22"},
      {1e23, "1E23"}, // 9.999999999999999E22 as a double
      {1e100, "1E100"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {-0.00001234, "-0.00001234"},
      {0.0000099999999999999999, "0.00001"},
      {9.99999999999999e-6, "9.99999999999999E-6"},
      {0.000009, "9E-6"},
      {1e-7, "1E-7"},
      {-2.5e-10, "-2.5E-10"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {-std::numeric_limits<double>::max(), "-1.79769313486232E308"},
      {std::numeric_limits<double>::min(), "2.2250738585072E-308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {-std::numeric_limits<double>::denorm_min(), "-4.94065645841247E-324"},
      {1e-310, "9.99999999999997E-311"},
      {std::numeric_limits<float>::max(), "3.40282346638529E38"},
      {0.1f, "0.100000001490116"},
      // Extended values that no double holds.
      {1.0L / 3, "0.333333333333333"},
      {0.1L, "0.1"},
      {1e-4000L, "1E-4000"},
      {std::numeric_limits<long double>::max(), "1.18973149535723E4932"},
      {std::numeric_limits<long double>::min(), "3.36210314311209E-4932"},
      {std::numeric_limits<long double>::denorm_min(), "3.64519953188247E-4951"},
      {123456789012345678.0L, "1.23456789012346E17"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStr(c.value, '.'), c.text) << Exact(c.value);
    EXPECT_EQ(ReferenceFloatToStr(c.value, '.'), c.text) << Exact(c.value);
  }
  EXPECT_EQ(FloatToStr(-2.5L, ','), "-2,5");
  EXPECT_EQ(FloatToStr(1.5e-5L, ','), "0,000015");
  EXPECT_EQ(FloatToStr(1.25e20L, ','), "1,25E20");
}

TEST(TextFormatTest, FixedDecimalsWriteEveryPlaceRoundedHalfToEven) {
  const struct {
    long double value;
    int places;
    const char* text;
  } cases[] = {
      {0.0L, 0, "0"},
      {0.0L, 2, "0.00"},
      {-0.0L, 2, "0.00"},
      {-0.004L, 2, "0.00"}, // no "-0.00"
      {-0.006L, 2, "-0.01"},
      {0.5L, 0, "0"},
      {1.5L, 0, "2"},
      {2.5L, 0, "2"},
      {-2.5L, 0, "-2"},
      {0.125L, 2, "0.12"},
      {0.375L, 2, "0.38"},
      {1.005, 2, "1.00"}, // the double is below 1.005
      {1.005L, 2, "1.00"},
      {-1.005L, 2, "-1.00"},
      {2.675, 2, "2.67"},
      {0.05L, 2, "0.05"},
      {5.0L / 100, 2, "0.05"},
      {123.456L, -1, "123"}, // no places below zero
      {123.456L, 1, "123.5"},
      {1234.5678L, 3, "1234.568"},
      {-1234.5678L, 3, "-1234.568"},
      {12345678901234.5678L, 4, "12345678901234.5678"},
      {-922337203685477.5808L, 4, "-922337203685477.5808"},
      {922337203685477.5807L, 4, "922337203685477.5807"},
      {999999999999999999.0L, 0, "999999999999999999"},
      {-999999999999999999.0L, 0, "-999999999999999999"},
      {9223372036854775807.0L, 0, "9223372036854775807"},
      {18446744073709551615.0L, 0, "18446744073709551615"},
      {0.123456789012345678L, 18, "0.123456789012345678"},
      {-0.000000000000000001L, 18, "-0.000000000000000001"},
      {1e30L, 2, "1000000000000000000024696061952.00"},
      {1e40L, 2, "9999999999999999999783686092270256259072.00"},
      {1.5e-20L, 2, "0.00"},
      {-1e-4000L, 2, "0.00"},
      {0.1L, 20, "0.10000000000000000000"},
      {0.1, 20, "0.10000000000000000555"},
      {0.1, 25, "0.1000000000000000055511151"},
      {2.5L, 1, "2.5"},
      {Nan, 2, ""},
      {Inf, 2, ""},
      {-Inf, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixedDecimal(c.value, c.places), c.text) << Exact(c.value) << ' ' << c.places;
    EXPECT_EQ(ReferenceFormatFixedDecimal(c.value, c.places, '.'), c.text)
        << Exact(c.value) << ' ' << c.places;
  }
  EXPECT_EQ(FormatFixedDecimal(-2.5L, 1, ','), "-2,5");
  EXPECT_EQ(FormatFixedDecimal(7.0L, 3, ','), "7,000");
  const std::string largest = FormatFixedDecimal(std::numeric_limits<long double>::max(), 0);
  EXPECT_EQ(largest.size(), 4933u);
  EXPECT_EQ(largest.substr(0, 15), "118973149535723");
  EXPECT_EQ(largest, ReferenceFormatFixedDecimal(std::numeric_limits<long double>::max(), 0, '.'));
}

TEST(TextFormatTest, DecimalsOfEveryScaleShowTheirDigits) {
  // The values a NUMERIC column of each scale carries: its scaled integer
  // over a power of ten, as the fields store it.
  for (int scale = 0; scale <= 18; ++scale) {
    SCOPED_TRACE(scale);
    for (const char* digits :
         {"987654321", "999999999999999999", "1", "100000000000000000", "500000000000000001"}) {
      const long double units = std::strtold(digits, nullptr);
      std::string expected = digits;
      if (scale > 0) {
        if (expected.size() <= static_cast<size_t>(scale))
          expected.insert(0, static_cast<size_t>(scale) + 1 - expected.size(), '0');
        expected.insert(expected.size() - static_cast<size_t>(scale), 1, '.');
      }
      EXPECT_EQ(FormatFixedDecimal(units / PowerOfTen(scale), scale), expected);
      EXPECT_EQ(FormatFixedDecimal(-units / PowerOfTen(scale), scale), "-" + expected);
    }
  }
}

TEST(TextFormatTest, DateTimeTextsShowDaysAndMilliseconds) {
  double day = 0;
  ASSERT_TRUE(TryEncodeDate(2023, 3, 15, day));
  // 12:34:56.7891 in the server's 1/10,000 s.
  const double tenThousandths = ((12 * 60 + 34) * 60 + 56) * 10000.0 + 7891;
  const struct {
    double value;
    TFieldType type;
    const char* text;
  } cases[] = {
      {0, ftDateTime, "1899-12-30 00:00:00"},
      {0, ftDate, "1899-12-30"},
      {0, ftTime, "00:00:00"},
      {1.5, ftDateTime, "1899-12-31 12:00:00"},
      {-1.5, ftDateTime, "1899-12-29 12:00:00"}, // the fraction counts away from the epoch
      {-0.25, ftDateTime, "1899-12-30 06:00:00"},
      {2, ftDate, "1900-01-01"},
      {60, ftDate, "1900-02-28"},
      {61, ftDate, "1900-03-01"}, // 1900 has no 29 February
      {36585, ftDate, "2000-02-29"},
      {-109512, ftDate, "1600-02-29"},
      {-303427, ftDate, "1069-03-29"},
      {-115858, ftDate, "1582-10-15"},
      {-693593, ftDateTime, "0001-01-01 00:00:00"},
      {-693594, ftDateTime, "0000-00-00 00:00:00"}, // before the calendar
      {2958465 + 86399999 / 86400000.0, ftDateTime, "9999-12-31 23:59:59.999"},
      {2958466, ftDateTime, "0000-00-00 00:00:00"}, // after it
      {day, ftDate, "2023-03-15"},
      {day + 0.75, ftDate, "2023-03-15"},
      {day + 0.75, ftTime, "18:00:00"},
      {day + 0.75, ftDateTime, "2023-03-15 18:00:00"},
      {day + tenThousandths / 864000000.0, ftDateTime, "2023-03-15 12:34:56.789"},
      {day + tenThousandths / 864000000.0, ftTime, "12:34:56.789"},
      {day + 1000.0 / 864000000.0, ftTime, "00:00:00.100"},
      {day + 1.0 / 864000000.0, ftTime, "00:00:00"}, // 0.1 ms rounds away
      {day + 6.0 / 864000000.0, ftTime, "00:00:00.001"},
      {day + 863999994.0 / 864000000.0, ftDateTime, "2023-03-15 23:59:59.999"},
      {day + 863999996.0 / 864000000.0, ftDateTime, "2023-03-16 00:00:00"}, // to midnight
      {day + 1.0 / 86400, ftTime, "00:00:01"},
      {day + 3599.0 / 86400, ftTime, "00:59:59"},
      {-36522 - 0.25, ftDateTime, "1800-01-01 06:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeText(c.value, c.type), c.text) << Exact(c.value) << ' ' << c.type;
    EXPECT_EQ(ReferenceDateTimeText(c.value, c.type), c.text) << Exact(c.value) << ' ' << c.type;
  }
}

// --- the same texts as the reference for random values (fixed seed) ---

class TRandomValues {
public:
  uint64_t Bits() { return engine_(); }
  int64_t Between(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(engine_);
  }
  bool Coin() { return (engine_() & 1) != 0; }
  // Any double, every pattern alike: NaNs, infinities and subnormals too.
  double AnyDouble() {
    const uint64_t bits = Bits();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // A decimal of up to 17 digits with up to 20 places, as the nearest double.
  double DecimalDouble() {
    const auto digits = static_cast<int>(Between(1, 17));
    const double units =
        static_cast<double>(Between(0, static_cast<int64_t>(PowerOfTen(digits)) - 1));
    const double value = units / static_cast<double>(PowerOfTen(static_cast<int>(Between(0, 20))));
    return Coin() ? -value : value;
  }
  // An integer just around 10^15..10^17, where the 15th digit is rounded.
  double LargeInteger() { return static_cast<double>(Between(100000000000000, 99999999999999999)); }
  // A double within 10^-13 of a power of ten, where the first digit moves.
  double NearPowerOfTen() {
    const auto tenth = static_cast<int>(Between(-25, 25));
    const double power = tenth < 0 ? 1.0 / static_cast<double>(PowerOfTen(-tenth))
                                   : static_cast<double>(PowerOfTen(tenth));
    const double offset = static_cast<double>(Between(-1000000, 1000000)) * 1e-19;
    return power * (1 + offset);
  }
  // An extended value from a random mantissa in a range of binary exponents.
  long double Extended(int lowExponent, int highExponent) {
    const long double mantissa = static_cast<long double>(Bits() | (uint64_t{1} << 63));
    const long double value =
        std::ldexp(mantissa, static_cast<int>(Between(lowExponent, highExponent)) - 64);
    return Coin() ? -value : value;
  }

private:
  std::mt19937_64 engine_{20261216};
};

TEST(TextFormatTest, FloatTextsMatchTheReferenceOnRandomValues) {
  TRandomValues random;
  int mismatches = 0;
  for (int i = 0; i < 300000 && mismatches < 10; ++i) {
    long double value = 0;
    switch (i % 6) {
    case 0:
      value = random.AnyDouble();
      break;
    case 1:
    case 2:
      value = random.DecimalDouble();
      break;
    case 3:
      value = random.LargeInteger();
      break;
    case 4:
      value = random.NearPowerOfTen();
      break;
    default:
      value = random.Coin() ? random.Extended(-16445, 16384) : random.Extended(-70, 70);
    }
    const std::string expected = ReferenceFloatToStr(value, '.');
    const std::string text = FloatToStr(value, '.');
    if (text != expected) {
      ++mismatches;
      ADD_FAILURE() << Exact(value) << ": " << text << ", was " << expected;
    }
  }
}

TEST(TextFormatTest, FixedDecimalsMatchTheReferenceOnRandomValues) {
  TRandomValues random;
  int mismatches = 0;
  for (int i = 0; i < 300000 && mismatches < 10; ++i) {
    long double value = 0;
    int places = static_cast<int>(random.Between(0, 18));
    switch (i % 6) {
    case 0:
    case 1: { // a NUMERIC's value: its scaled integer over a power of ten
      const auto digits = static_cast<int>(random.Between(1, 18));
      const auto units =
          static_cast<long double>(random.Between(0, static_cast<int64_t>(PowerOfTen(digits)) - 1));
      value = (random.Coin() ? -units : units) / PowerOfTen(places);
      break;
    }
    case 2: // a double rounded to a column's places
      value = RoundToPlaces(random.DecimalDouble(), places);
      break;
    case 3: { // an exact tie at the last place
      const auto odd = static_cast<long double>(2 * random.Between(0, 1000000000) + 1);
      value = std::ldexp(random.Coin() ? -odd : odd, -(places + 1));
      break;
    }
    case 4:
      value = random.Extended(-80, 140);
      places = static_cast<int>(random.Between(0, 24));
      break;
    default:
      value = random.AnyDouble();
      if (std::fabs(value) > 1e60) value = std::fmod(value, 1e60);
    }
    const std::string expected = ReferenceFormatFixedDecimal(value, places, '.');
    const std::string text = FormatFixedDecimal(value, places, '.');
    if (text != expected) {
      ++mismatches;
      ADD_FAILURE() << Exact(value) << " to " << places << ": " << text << ", was " << expected;
    }
  }
}

TEST(TextFormatTest, DateTimeTextsMatchTheReferenceOnRandomValues) {
  TRandomValues random;
  int mismatches = 0;
  constexpr TFieldType types[] = {ftDate, ftTime, ftDateTime, ftTimeStamp};
  for (int i = 0; i < 200000 && mismatches < 10; ++i) {
    const auto day = static_cast<double>(random.Between(-700000, 3000000));
    double value = 0;
    switch (i % 3) {
    case 0: // whole milliseconds
      value = static_cast<double>(random.Between(0, 86399999)) / 86400000.0;
      break;
    case 1: // the server's 1/10,000 s
      value = static_cast<double>(random.Between(0, 863999999)) / 864000000.0;
      break;
    default: // any fraction
      value = static_cast<double>(random.Bits() >> 11) / 9007199254740992.0;
    }
    value = day >= 0 ? day + value : day - value;
    const TFieldType type = types[i % 4];
    const std::string expected = ReferenceDateTimeText(value, type);
    const std::string text = DateTimeText(value, type);
    if (text != expected) {
      ++mismatches;
      ADD_FAILURE() << Exact(value) << ' ' << type << ": " << text << ", was " << expected;
    }
  }
}

} // namespace
} // namespace kelvo
