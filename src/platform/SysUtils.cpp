#include "kelvo/platform/SysUtils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kelvo {

namespace {

constexpr int64_t MsPerDay = 86'400'000;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accumulates digits of the given base; fails on an empty run, a foreign
// character or a value beyond limit.
bool ReadDigits(std::string_view digits, int base, int64_t limit, int64_t& value) {
  if (digits.empty()) return false;
  value = 0;
  for (char c : digits) {
    int d = base == 16 ? HexValue(c) : (IsDigit(c) ? c - '0' : -1);
    if (d < 0) return false;
    // The limit is tested after each digit, so value stays small however long the run is: callers
    // pass at most 2^31, and that times 16 plus 15 is far inside 64 bits.
    value = value * base + d;
    if (value > limit) return false;
  }
  return true;
}

// Days of the proleptic Gregorian calendar, counted from 1970-01-01.
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day last. 1899-12-30 gives era 4, yoe 299
  // and doy 304, so doe is 109511 and the result 4 * 146097 + 109511 - 719468 = -25569.
  y -= m <= 2;
  // Division truncates toward zero; taking 399 off a negative year makes it round down, which
  // keeps yoe in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Undoes DaysFromCivil step by step: -25569 becomes 693899, then era 4, doe 109511, yoe 299 and
// doy 304. mp 9 is December and the day is 304 - 275 + 1 = 30.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

constexpr int64_t EpochDays = DaysFromCivil(1899, 12, 30);
// The decodable range in callers' day numbers: -693593 to 2958465.
constexpr int64_t MinDay = DaysFromCivil(1, 1, 1) - EpochDays;
constexpr int64_t MaxDay = DaysFromCivil(9999, 12, 31) - EpochDays;

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// month indexes the table unchecked, so it must already be 1 to 12.
int DaysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// A date-time split into its day (truncated toward zero, so the time of a
// negative value counts away from the epoch) and the milliseconds of the day.
struct TTimeStamp {
  int64_t Day = 0;
  int64_t Ms = 0;
  bool Valid = false;
};

// For -1.25 this gives day -1 and 21,600,000 ms, which is 06:00.
TTimeStamp SplitDateTime(double value) {
  TTimeStamp ts;
  // A coarse test that keeps the cast below in range. It leaves a day of room because a time on
  // the first date lies below MinDay, as MinDay - 0.25 does; the exact test on Day follows the
  // rounding.
  if (!std::isfinite(value) || value < MinDay - 1.0 || value > MaxDay + 1.0) return ts;
  double whole = 0;
  const double fraction = std::modf(value, &whole);
  ts.Day = static_cast<int64_t>(whole);
  ts.Ms = std::llround(std::fabs(fraction) * MsPerDay);
  if (ts.Ms >= MsPerDay) { // rounded up to the next midnight
    ts.Ms = 0;
    // The carry moves away from zero like the fraction: 1.999999999 becomes day 2 at midnight,
    // -0.999999999 becomes day -1.
    ts.Day += value < 0 ? -1 : 1;
  }
  ts.Valid = ts.Day >= MinDay && ts.Day <= MaxDay;
  return ts;
}

char AsciiUpper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

bool SameText(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

std::string AsciiUpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = AsciiUpper(c);
  return result;
}

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

// Only leading blanks are skipped; a trailing one is a foreign character and gives the default.
// Hexadecimal takes no sign and ends at 7FFFFFFF, so "$FFFFFFFF" also gives the default.
int32_t StrToIntDef(std::string_view text, int32_t defaultValue) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i]))
    ++i;
  text.remove_prefix(i);

  constexpr int64_t maxValue = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  if (!text.empty() && text[0] == '$') {
    if (!ReadDigits(text.substr(1), 16, maxValue, value)) return defaultValue;
    return static_cast<int32_t>(value);
  }
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (!ReadDigits(text.substr(2), 16, maxValue, value)) return defaultValue;
    return static_cast<int32_t>(value);
  }
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A negative number may reach one further, so "-2147483648" is accepted while "2147483648" is
  // not.
  if (!ReadDigits(text, 10, maxValue + (negative ? 1 : 0), value)) return defaultValue;
  return static_cast<int32_t>(negative ? -value : value);
}

bool TryEncodeDate(int year, int month, int day, double& result) {
  // The month is tested before DaysInMonth runs, since that uses it as an index.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  result = static_cast<double>(DaysFromCivil(year, month, day) - EpochDays);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, double& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    return false;
  // 06:00 is 21,600,000 ms, and dividing by MsPerDay gives 0.25.
  const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  result = static_cast<double>(ms) / MsPerDay;
  return true;
}

void DecodeDate(double dateTime, int& year, int& month, int& day) {
  const TTimeStamp ts = SplitDateTime(dateTime);
  if (!ts.Valid) {
    year = month = day = 0;
    return;
  }
  DecodeDay(ts.Day, year, month, day);
}

void DecodeDay(int64_t dayNumber, int& year, int& month, int& day) {
  if (dayNumber < MinDay || dayNumber > MaxDay) {
    year = month = day = 0;
    return;
  }
  CivilFromDays(dayNumber + EpochDays, year, month, day);
}

void DecodeTime(double dateTime, int& hour, int& minute, int& second, int& millisecond) {
  const TTimeStamp ts = SplitDateTime(dateTime);
  // An invalid value reads as midnight; only DecodeDate tells the two apart.
  const int64_t ms = ts.Valid ? ts.Ms : 0;
  hour = static_cast<int>(ms / 3'600'000);
  minute = static_cast<int>(ms / 60'000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  millisecond = static_cast<int>(ms % 1000);
}

std::string FloatToStr(long double value) {
  return FloatToStr(value, FormatSettings().DecimalSeparator);
}

namespace {

__extension__ typedef unsigned __int128 TUInt128;

// 5^0 .. 5^27, all that fit 64 bits.
constexpr auto PowersOfFive = [] {
  std::array<uint64_t, 28> powers{};
  powers[0] = 1;
  for (size_t i = 1; i < powers.size(); ++i)
    powers[i] = powers[i - 1] * 5;
  return powers;
}();

// A finite extended value's magnitude as Mantissa * 2^Exponent, exactly.
struct TBinary {
  uint64_t Mantissa = 0; // 0 for zero
  int Exponent = 0;
};

// Where an extended float has more than 64 mantissa bits, the formatting
// leaves it to the C library.
constexpr bool MantissaFits64 = std::numeric_limits<long double>::digits <= 64;

TBinary Decompose(long double value) {
  TBinary binary;
  if constexpr (std::numeric_limits<long double>::digits == 64 &&
                std::endian::native == std::endian::little) {
    // x87 extended: 64 mantissa bits with the integer bit, then sign and a
    // 15-bit exponent biased by 16383 (a denormal's counts as 1).
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &value, sizeof bytes);
    uint16_t signAndExponent = 0;
    std::memcpy(&binary.Mantissa, bytes, sizeof binary.Mantissa);
    std::memcpy(&signAndExponent, bytes + 8, sizeof signAndExponent);
    const int biased = signAndExponent & 0x7FFF;
    binary.Exponent = (biased == 0 ? 1 : biased) - 16383 - 63;
  } else {
    int exponent = 0;
    binary.Mantissa =
        static_cast<uint64_t>(std::ldexp(std::frexp(std::fabs(value), &exponent), 64));
    binary.Exponent = exponent - 64;
  }
  return binary;
}

// The value times 10^places rounded half to even, as printf rounds, computed
// exactly from its binary form; false when that reaches 2^127 or places are
// beyond the table.
bool ScaledUnits(TBinary binary, int places, TUInt128& units) {
  units = 0;
  if (!MantissaFits64 || static_cast<size_t>(places) >= PowersOfFive.size()) return false;
  if (binary.Mantissa == 0) return true;
  // The value times 10^places is mantissa * 5^places * 2^(exponent + places).
  const int zeros = std::countr_zero(binary.Mantissa);
  const TUInt128 product =
      static_cast<TUInt128>(binary.Mantissa >> zeros) * PowersOfFive[static_cast<size_t>(places)];
  int shift = binary.Exponent + zeros + places;
  if (shift >= 0) {
    const auto high = static_cast<uint64_t>(product >> 64);
    const auto width = static_cast<int>(high != 0 ? 64 + std::bit_width(high)
                                                  : std::bit_width(static_cast<uint64_t>(product)));
    if (width + shift > 127) return false;
    units = product << shift;
    return true;
  }
  shift = -shift;
  if (shift >= 128) return true; // below half a unit: product < 2^127
  const TUInt128 half = static_cast<TUInt128>(1) << (shift - 1);
  const TUInt128 rest = product & ((half << 1) - 1);
  units = product >> shift;
  if (rest > half || (rest == half && (units & 1) != 0)) ++units;
  return true;
}

constexpr uint64_t TenToThe19 = 10'000'000'000'000'000'000u;
// Units up to here have at most 38 digits.
constexpr TUInt128 UnitLimit = static_cast<TUInt128>(TenToThe19) * TenToThe19;

// The decimal digits of units (below UnitLimit) at out; the end of them.
char* UnitDigits(TUInt128 units, char* out) {
  if (units <= std::numeric_limits<uint64_t>::max())
    return std::to_chars(out, out + 20, static_cast<uint64_t>(units)).ptr;
  out = std::to_chars(out, out + 20, static_cast<uint64_t>(units / TenToThe19)).ptr;
  char low[20];
  const char* end =
      std::to_chars(low, low + sizeof low, static_cast<uint64_t>(units % TenToThe19)).ptr;
  out = std::fill_n(out, 19 - (end - low), '0');
  return std::copy(static_cast<const char*>(low), end, out);
}

// The 15 significant digits of value (finite, not zero) as printf's "%.14Le"
// rounds them, as a number of 10^14..10^15 - 1 and the decimal exponent of
// the first digit, computed exactly for 10^-13 <= |value| < 10^15 (where
// ScaledUnits can scale it); false elsewhere.
bool FifteenDigits(long double value, uint64_t& digits, int& exponent) {
  constexpr uint64_t Lowest = 100'000'000'000'000;
  constexpr uint64_t Highest = 10 * Lowest;
  const TBinary binary = Decompose(value);
  // floor(log10(2^(n - 1))) for a value of 2^(n - 1) up to 2^n: the decimal
  // exponent or one below it.
  const int n = binary.Exponent + static_cast<int>(std::bit_width(binary.Mantissa));
  exponent = ((n - 1) * 1233) >> 12;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int places = 14 - exponent;
    TUInt128 units = 0;
    if (places < 0 || !ScaledUnits(binary, places, units)) return false;
    if (units < Lowest) {
      --exponent;
    } else if (units > Highest) {
      ++exponent;
    } else {
      if (units == Highest) { // rounding carried into a 16th digit
        units = Lowest;
        ++exponent;
      }
      digits = static_cast<uint64_t>(units);
      return true;
    }
  }
  return false;
}

// The significant digits and decimal exponent of a number in std::to_chars'
// scientific form ("-1.2345e+02"), without the trailing zeros.
struct TScientific {
  char Digits[40]{};
  int Count = 0;
  int Exponent = 0;
  bool Negative = false;
};

TScientific SplitScientific(const char* first, const char* last) {
  TScientific split;
  if (*first == '-') {
    split.Negative = true;
    ++first;
  }
  for (; first != last && *first != 'e'; ++first)
    if (IsDigit(*first)) split.Digits[split.Count++] = *first;
  if (first != last) ++first; // 'e'
  if (first != last && *first == '+') ++first;
  std::from_chars(first, last, split.Exponent);
  while (split.Count > 1 && split.Digits[split.Count - 1] == '0')
    --split.Count;
  return split;
}

} // namespace

std::string FloatToStr(long double value, char separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";

  constexpr int precision = 15;
  // The value rounded to 15 significant digits: from its scaled integer
  // where it is in reach, which covers every text in fixed notation but the
  // smallest, else from std::to_chars (which for a double needs no printf).
  TScientific number;
  uint64_t fifteen = 0;
  if (FifteenDigits(value, fifteen, number.Exponent)) {
    number.Negative = std::signbit(value);
    while (fifteen % 100 == 0)
      fifteen /= 100;
    if (fifteen % 10 == 0) fifteen /= 10;
    number.Count = static_cast<int>(
        std::to_chars(number.Digits, number.Digits + sizeof number.Digits, fifteen).ptr -
        number.Digits);
  } else {
    char buf[64];
    const auto narrow = static_cast<double>(value);
    const std::to_chars_result converted =
        static_cast<long double>(narrow) == value
            ? std::to_chars(buf, buf + sizeof buf, narrow, std::chars_format::scientific,
                            precision - 1)
            : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                            precision - 1);
    if (converted.ec != std::errc()) return "0";
    number = SplitScientific(buf, converted.ptr);
  }
  const std::string_view digits(number.Digits, static_cast<size_t>(number.Count));
  const int exponent = number.Exponent;

  // Sign, "0.", five zeros and 15 digits, or 15 digits, a separator and "E-4951".
  char text[48];
  char* out = text;
  if (number.Negative) *out++ = '-';
  if (exponent >= -5 && exponent < precision) {
    if (exponent < 0) {
      *out++ = '0';
      *out++ = separator;
      out = std::fill_n(out, -exponent - 1, '0');
      out = std::copy(digits.begin(), digits.end(), out);
    } else {
      const size_t integral = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= integral) {
        out = std::copy(digits.begin(), digits.end(), out);
        out = std::fill_n(out, integral - digits.size(), '0');
      } else {
        out = std::copy_n(digits.begin(), integral, out);
        *out++ = separator;
        out = std::copy(digits.begin() + static_cast<std::ptrdiff_t>(integral), digits.end(), out);
      }
    }
  } else {
    *out++ = digits[0];
    if (digits.size() > 1) {
      *out++ = separator;
      out = std::copy(digits.begin() + 1, digits.end(), out);
    }
    *out++ = 'E';
    out = std::to_chars(out, text + sizeof text, exponent).ptr;
  }
  return std::string(text, static_cast<size_t>(out - text));
}

bool TryStrToFloat(std::string_view text, long double& result) {
  return TryStrToFloat(text, FormatSettings().DecimalSeparator, result);
}

bool TryStrToFloat(std::string_view text, char separator, long double& result) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);

  // Check the form here and hand from_chars a text with "." as separator, so
  // neither the C locale nor from_chars' own extras (inf, nan, hex) apply.
  std::string normal;
  size_t i = 0;
  bool negative = false;
  // The sign is kept apart because from_chars accepts no leading plus.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t mantissaDigits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++mantissaDigits)
    normal += text[i];
  if (i < text.size() && text[i] == separator) {
    normal += '.';
    for (++i; i < text.size() && IsDigit(text[i]); ++i, ++mantissaDigits)
      normal += text[i];
  }
  // ".5" and "5." pass with one digit in all; a lone separator or a bare exponent does not.
  if (mantissaDigits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
    const size_t start = i;
    for (; i < text.size() && IsDigit(text[i]); ++i)
      normal += text[i];
    if (i == start) return false;
  }
  if (i != text.size()) return false;

  long double value = 0;
  const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  // A number too large or too small for the type sets ec and is refused, not clamped.
  if (ec != std::errc() || end != normal.data() + normal.size()) return false;
  result = negative ? -value : value;
  return true;
}

namespace {

// 10^places, exact for the places a decimal column can have.
long double PowerOfTen(int places) {
  long double scale = 1;
  for (int i = 0; i < places; ++i)
    scale *= 10;
  return scale;
}

} // namespace

long double RoundToPlaces(long double value, int places) {
  if (!std::isfinite(value) || places < 0) return value;
  const long double scale = PowerOfTen(places);
  const long double units = value * scale;
  // Past 2^64 units an extended float has no fraction left to round.
  if (!(std::fabs(units) < 18446744073709551616.0L)) return value;
  // Halves go away from zero: 1.25 at one place is 12.5 units, rounded to 13, giving 1.3, and
  // -1.25 gives -1.3.
  return std::round(units) / scale;
}

std::string FormatFixedDecimal(long double value, int places, char separator) {
  if (!std::isfinite(value)) return {};
  places = std::max(places, 0);
  // Every value a decimal column holds, from its scaled integer.
  TUInt128 units = 0;
  if (ScaledUnits(Decompose(value), places, units) && units < UnitLimit) {
    char digits[40];
    const auto count = static_cast<size_t>(UnitDigits(units, digits) - digits);
    const auto placeCount = static_cast<size_t>(places);
    char text[96];
    char* out = text;
    if (units != 0 && std::signbit(value)) *out++ = '-'; // no "-0.00"
    if (count <= placeCount) {
      *out++ = '0';
      *out++ = separator;
      out = std::fill_n(out, placeCount - count, '0');
      out = std::copy_n(digits, count, out);
    } else {
      const size_t integral = count - placeCount;
      out = std::copy_n(digits, integral, out);
      if (placeCount > 0) {
        *out++ = separator;
        out = std::copy(digits + integral, digits + count, out);
      }
    }
    return std::string(text, static_cast<size_t>(out - text));
  }
  // The rest (huge values, many places) as the C library writes them.
  const int length = std::snprintf(nullptr, 0, "%.*Lf", places, value);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*Lf", places, value);
  text.resize(static_cast<size_t>(length));
  for (char& c : text) // whatever the C library's locale makes of the separator
    if (c != '-' && !IsDigit(c)) c = separator;
  if (text.front() == '-' && text.find_first_of("123456789") == std::string::npos)
    text.erase(0, 1); // no "-0.00"
  return text;
}

bool TryParseFixedDecimal(std::string_view text, int places, char separator, long double& result) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string_view integral, fraction;
  const size_t start = i;
  while (i < text.size() && IsDigit(text[i]))
    ++i;
  integral = text.substr(start, i - start);
  if (i < text.size() && text[i] == separator) {
    const size_t from = ++i;
    while (i < text.size() && IsDigit(text[i]))
      ++i;
    fraction = text.substr(from, i - from);
  }
  if (integral.empty() && fraction.empty()) return false;
  if (i != text.size()) {
    // Not plain digits: an exponent form, rounded after reading.
    long double value = 0;
    if (!TryStrToFloat(text, value) || !std::isfinite(value)) return false;
    result = RoundToPlaces(value, places < 0 ? 18 : places);
    return true;
  }
  if (places < 0) places = static_cast<int>(fraction.size());
  // The digits up to places as a whole number of units: exact below 2^64,
  // then one division gives the nearest extended float.
  long double units = 0;
  for (char c : integral)
    units = units * 10 + (c - '0');
  const auto digits = static_cast<size_t>(places);
  for (size_t k = 0; k < digits; ++k)
    units = units * 10 + (k < fraction.size() ? fraction[k] - '0' : 0);
  if (digits < fraction.size() && fraction[digits] >= '5') units += 1;
  const long double value = units / PowerOfTen(places);
  result = negative && value != 0 ? -value : value;
  return true;
}

} // namespace kelvo
