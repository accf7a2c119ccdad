#include "kelvo/core/KSysUtils.h"

#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/SysUtils.h"
#include "kelvo/platform/Variants.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kelvo {

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The text of a fixed-width field; shorter when the text ends inside it.
std::string_view Field(std::string_view text, size_t pos, size_t count) {
  // substr throws when pos lies beyond the end, hence the check; an empty field then turns into
  // the caller's default number.
  return pos < text.size() ? text.substr(pos, count) : std::string_view();
}

} // namespace

// Positions count from 1 so that 0 can mean "none": for "," in "ab,c" the result is 3.
int PosOfFirstDelimiter(std::string_view delimiters, std::string_view text) {
  const size_t pos = text.find_first_of(delimiters);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

int PosOfLastDelimiter(std::string_view delimiters, std::string_view text) {
  const size_t pos = text.find_last_of(delimiters);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

bool HasPrefix(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix);
}

// An empty suffix gives false, whereas HasPrefix accepts an empty prefix.
bool HasSuffix(std::string_view text, std::string_view suffix) {
  return !suffix.empty() && text.ends_with(suffix);
}

// SQL writes numbers with "." whatever the user's settings say; passing it
// instead of changing the process-wide settings keeps other threads unaffected.
constexpr char SQLDecimalSeparator = '.';

// Drops one leading "$", so "$12.5" reads as 12.5; ParseSQLFloat does not do this.
long double ParseSQLFloatOr(std::string_view text, long double defaultValue) {
  if (!text.empty() && text.front() == '$') text.remove_prefix(1);
  long double value = 0;
  return TryStrToFloat(text, SQLDecimalSeparator, value) ? value : defaultValue;
}

long double ParseSQLFloat(std::string_view text) {
  long double value = 0;
  if (!TryStrToFloat(text, SQLDecimalSeparator, value)) throw EConvertError(MsgConvertionError);
  return value;
}

std::string FormatSQLFloat(long double value) {
  return FloatToStr(value, SQLDecimalSeparator);
}

namespace {

// Lays out the shortest round-trip digits of value.
template <class T> std::string ShortestText(T value) {
  // These values have no digits or exponent to take apart below, so they are dealt with first.
  // Negative zero also compares equal to 0 and loses its sign.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same T; the
  // scientific form gives a single layout to parse.
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return FormatSQLFloat(value);
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const size_t ePos = text.find('e');
  // The exponent looks like "+03" or "-05", and atoi takes either sign. The copy supplies the
  // terminating zero that a string_view lacks.
  const int exponent = std::atoi(std::string(text.substr(ePos + 1)).c_str());
  std::string digits;
  // Leaves out the point: 1234 arrives as 1.234e+03 and becomes the digits "1234" with exponent 3.
  for (char c : text.substr(0, ePos))
    if (c >= '0' && c <= '9') digits += c;

  std::string result = negative ? "-" : "";
  // Plain notation covers 0.00001 (exponent -5) up to 15 integral digits; 0.000001 becomes "1E-6"
  // and 1e15 becomes "1E15".
  if (exponent >= -5 && exponent < 15) {
    if (exponent < 0) {
      result += "0.";
      // For 0.0025 the digits are "25" and the exponent is -3, so two zeros go in after the point.
      result.append(static_cast<size_t>(-exponent - 1), '0');
      result += digits;
    } else {
      // An exponent of 3 means four integral digits: 1500 has the digits "15" and is filled up
      // with two zeros, while 12.75 is split after its second digit.
      const size_t integral = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= integral) {
        result += digits;
        result.append(integral - digits.size(), '0');
      } else {
        result += digits.substr(0, integral);
        result += '.';
        result += digits.substr(integral);
      }
    }
  } else {
    result += digits[0];
    if (digits.size() > 1) {
      result += '.';
      result += digits.substr(1);
    }
    result += 'E';
    result += std::to_string(exponent);
  }
  return result;
}

} // namespace

std::string FormatSQLDouble(double value) {
  return ShortestText(value);
}

// Must stay a float to the end: 0.1f gives "0.1", but widened to double it would show the digits
// of its rounding error.
std::string FormatSQLSingle(float value) {
  return ShortestText(value);
}

// Infinities, NaN and a places value of zero or less get the general format, without rounding to a
// whole number.
std::string FormatSQLDecimal(long double value, int places) {
  if (!std::isfinite(value) || places <= 0) return FormatSQLFloat(value);
  return FormatFixedDecimal(value, places, '.');
}

// Other than the four words, which match in any case, text counts as true only when it is a
// non-zero number: "2" is true, "no" and "" are false.
bool ParseBoolText(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    c = AsciiUpper(c);
  if (upper == "Y" || upper == "YES" || upper == "T" || upper == "TRUE") return true;
  return StrToIntDef(text, 0) != 0;
}

std::string FormatBoolText(bool value) {
  return value ? "True" : "False";
}

// The length decides, not a terminating zero, so zero bytes inside the buffer are kept.
std::string TextFromBuffer(const void* buffer, size_t length) {
  if (buffer == nullptr) return {};
  return std::string(static_cast<const char*>(buffer), length);
}

std::string TextFromBytes(const TByteDynArray& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TByteDynArray BytesFromText(std::string_view text) {
  return TByteDynArray(text.begin(), text.end());
}

TPlatformVariant VariantFromBytes(const TByteDynArray& bytes) {
  // The upper bound is inclusive: three bytes give 0 to 2, and an empty array gives 0 to -1.
  TPlatformVariant result = VarArrayCreate(0, static_cast<int32_t>(bytes.size()) - 1, varByte);
  VarArrayBytes(result) = bytes;
  return result;
}

// Accepts just the shape that VariantFromBytes builds and throws for any other, null variants
// included.
TByteDynArray BytesFromVariant(const TPlatformVariant& value) {
  if (VarType(value) != (varArray | varByte) || VarArrayDimCount(value) != 1 ||
      VarArrayLowBound(value) != 0)
    throw Exception(MsgInvalidVarByteArray);
  return VarArrayBytes(value);
}

// Reads fields by position and does not look at the separators. Text of 10 or more characters
// starts with a date, shorter text is a time alone, and anything after the seconds is ignored. A
// part that cannot be encoded adds nothing to the result.
double ParseSQLDateTime(std::string_view text) {
  double result = 0;
  if (text.size() >= 10) {
    const int year = StrToIntDef(Field(text, 0, 4), 0);
    const int month = StrToIntDef(Field(text, 5, 2), 0);
    const int day = StrToIntDef(Field(text, 8, 2), 0);
    if (year != 0 && month != 0 && day != 0 && !TryEncodeDate(year, month, day, result)) result = 0;
    text = Field(text, 11, 8);
  }
  if (text.size() > 7) {
    const int hour = StrToIntDef(Field(text, 0, 2), 0);
    const int minute = StrToIntDef(Field(text, 3, 2), 0);
    const int second = StrToIntDef(Field(text, 6, 2), 0);
    double time = 0;
    // Before day zero the time fraction counts away from zero, so day -2 at 06:00 is -2.25 and not
    // -1.75.
    if (TryEncodeTime(hour, minute, second, 0, time)) result += result < 0 ? -time : time;
  }
  return result;
}

std::string FormatSQLDateTime(double value) {
  int year, month, day, hour, minute, second, millisecond;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, millisecond);
  char buf[32];
  // Milliseconds are decoded but not written, so a round trip through text keeps whole seconds
  // only.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return buf;
}

TStringList SplitAtChars(std::string_view text, std::string_view delimiters) {
  TStringList list;
  SplitAtCharsInto(list, text, delimiters);
  return list;
}

// Each character of delimiters separates on its own, and empty pieces are dropped: ",a,,b" gives
// "a" and "b". The list is cleared before text is read, so text must not refer to the list's own
// strings.
void SplitAtCharsInto(TStrings& list, std::string_view text, std::string_view delimiters) {
  list.Clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(delimiters, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) list.Add(std::string(text.substr(start, end - start)));
    start = end + 1;
  }
}

TStringList SplitAtText(std::string_view text, std::string_view separator) {
  TStringList list;
  SplitAtTextInto(list, text, separator);
  return list;
}

// Here the separator is matched as a whole and empty pieces are kept: "a;;b" gives "a", "" and
// "b". Empty text gives an empty list.
void SplitAtTextInto(TStrings& list, std::string_view text, std::string_view separator) {
  list.Clear();
  if (text.empty()) return;
  // An empty separator would be found at the same position again and again, and the loop below
  // would not end.
  if (separator.empty()) {
    list.Add(std::string(text));
    return;
  }
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    if (end == std::string_view::npos) break;
    list.Add(std::string(text.substr(start, end - start)));
    start = end + separator.size();
  }
  list.Add(std::string(text.substr(start)));
}

std::string JoinStrings(const TStrings& list, std::string_view delimiter) {
  std::string result;
  for (int i = 0; i < list.Count(); ++i) {
    if (i > 0) result += delimiter;
    result += list[i];
  }
  return result;
}

// Zero bytes get the full three octal digits, so that a digit following them is not read as part
// of the escape. Line breaks stay as they are.
std::string EscapeCText(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      result += "\\000";
      continue;
    }
    if (c == '"' || c == '\'' || c == '\\') result += '\\';
    result += c;
  }
  return result;
}

std::string UnescapeCText(std::string_view text) {
  auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      result += text[i];
      continue;
    }
    const char next = text[++i];
    // Three octal digits name one byte, so the first may be 0 to 3 only.
    if (next >= '0' && next <= '3' && i + 2 < text.size() && isOctal(text[i + 1]) &&
        isOctal(text[i + 2])) {
      // "\101" gives 1 * 64 + 0 * 8 + 1 = 65, the letter A; the largest, "\377", is 255.
      result +=
          static_cast<char>((next - '0') * 64 + (text[i + 1] - '0') * 8 + (text[i + 2] - '0'));
      i += 2;
      continue;
    }
    switch (next) {
    case 'n':
      result += '\n';
      break;
    case 'r':
      result += '\r';
      break;
    case 't':
      result += '\t';
      break;
    default:
      // Unknown escapes lose only the backslash, which also restores the quotes and backslashes
      // written by EscapeCText.
      result += next;
    }
  }
  return result;
}

bool IsIPv4Text(std::string_view text) {
  int groups = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const std::string_view group =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Rejects empty groups, as in "1..2.3" or after a final dot, and keeps value at 999 or less,
    // so it cannot overflow.
    if (group.empty() || group.size() > 3) return false;
    int value = 0;
    for (char c : group) {
      if (!IsDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || ++groups > 4) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return groups == 4;
}

// Version 3.1.4 becomes 3001004. Minor and sub must be 0 to 999, or they spill into the part
// before them; the sum is made in 64 bits, but the result must fit into 32.
int32_t PackVersion(int32_t major, int32_t minor, int32_t sub) {
  return static_cast<int32_t>(int64_t{major} * 1'000'000 + int64_t{minor} * 1'000 + sub);
}

void UnpackVersion(int32_t version, int32_t& major, int32_t& minor, int32_t& sub) {
  major = version / 1'000'000;
  // For 3001004 the division gives 3001, and the remainder strips the major part, leaving 1.
  minor = version / 1'000 % 1'000;
  sub = version % 1'000;
}

} // namespace kelvo
