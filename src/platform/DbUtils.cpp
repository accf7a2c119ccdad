#include "kelvo/platform/DbUtils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "kelvo/platform/DbConsts.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace DbUtils {

// Returns a view into the caller's text, which must outlive it. The unsigned comparison keeps
// bytes from 0x80 up, which would count as negative where char is signed and be cut off.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
    text.remove_suffix(1);
  return text;
}

bool TryParseInt64(std::string_view text, int64_t& value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  uint64_t magnitude = 0;
  // The negative range reaches one further than the positive one, so "-9223372036854775808" is
  // accepted while the same digits without the sign are not.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Checks before multiplying: with magnitude 922337203685477580 and the positive limit, a digit
    // 7 still fits and an 8 is refused.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // The negation is done on the unsigned value, since 2^63 has no positive int64_t to negate.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool TryParseDouble(std::string_view text, double& value) {
  long double parsed = 0;
  if (!TryStrToFloat(text, parsed)) return false;
  // Tested after narrowing, because a number that is finite as a long double can become infinite
  // as a double.
  if (!std::isfinite(static_cast<double>(parsed))) return false;
  value = static_cast<double>(parsed);
  return true;
}

std::string ExactDoubleText(double value) {
  if (!std::isfinite(value)) return FloatToStr(value);
  const char separator = FormatSettings().DecimalSeparator;
  char buf[64];
  // The shortest digits first; the parse goes through a long double, whose
  // second rounding can miss by one unit, so 17 digits are the fallback.
  for (const bool shortest : {true, false}) {
    const auto [end, ec] =
        shortest ? std::to_chars(buf, buf + sizeof buf, value)
                 : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
    if (ec != std::errc()) break;
    std::string text(buf, end);
    std::replace(text.begin(), text.end(), '.', separator);
    double back = 0;
    if (!shortest || (TryParseDouble(text, back) && back == value)) return text;
  }
  return FloatToStr(value);
}

// Collects the digits as one integer and scales it to four places afterwards. With '.' as the
// separator, "1.23456" collects 12345, sees the fifth place 6 and ends at 12346 units; "12" is
// scaled to 120000.
bool TryParseCurrency(std::string_view text, TCurrency& value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const char separator = FormatSettings().DecimalSeparator;
  constexpr int64_t maxUnits = std::numeric_limits<int64_t>::max();
  int64_t units = 0;
  int places = -1; // -1: before the separator
  bool digits = false;
  bool roundUp = false;
  for (char c : text) {
    // Only the first separator is accepted here; a second one falls through to the digit test and
    // fails.
    if (c == separator && places < 0) {
      places = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    if (places >= 4) {
      // The fifth place alone decides the rounding; later places are checked to be digits and then
      // ignored.
      if (places == 4) roundUp = c >= '5';
      ++places;
      continue;
    }
    if (units > (maxUnits - (c - '0')) / 10) return false;
    units = units * 10 + (c - '0');
    if (places >= 0) ++places;
  }
  if (!digits) return false;
  // Fills up the missing places: ".5" has one place, so 5 is multiplied by 10 three times to give
  // 5000.
  for (int p = std::max(places, 0); p < 4; ++p) {
    if (units > maxUnits / 10) return false;
    units *= 10;
  }
  // The sign is applied later, so rounding up the magnitude moves negative amounts away from zero
  // too.
  if (roundUp) {
    if (units == maxUnits) return false;
    ++units;
  }
  value.Units = negative ? -units : units;
  return true;
}

std::string CurrencyText(TCurrency value) {
  const bool negative = value.Units < 0;
  // Negating as unsigned also works for the smallest int64_t, whose positive counterpart does not
  // fit the signed type.
  uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value.Units) : static_cast<uint64_t>(value.Units);
  std::string text = std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    std::string places = std::to_string(fraction);
    // Leading zeros must be restored before trailing ones are dropped: 500 units give "0500", then
    // "05", and so "0.05" with '.' as the separator. The fraction is not zero here, so the loop
    // stops before the string is empty.
    places.insert(0, 4 - places.size(), '0');
    while (places.back() == '0')
      places.pop_back();
    text += FormatSettings().DecimalSeparator;
    text += places;
  }
  return negative ? "-" + text : text;
}

size_t ColumnTextLength(std::string_view text, size_t maxBytes, size_t maxChars) {
  if (maxChars >= maxBytes) return text.size();
  size_t length = 0;
  for (const char c : text) // every byte but a continuation byte starts a character
    length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return length;
}

bool TextFitsColumn(std::string_view text, size_t maxBytes, size_t maxChars) {
  return text.size() <= maxBytes && ColumnTextLength(text, maxBytes, maxChars) <= maxChars &&
         text.find('\0') == std::string_view::npos;
}

std::vector<std::string> SplitNames(std::string_view names) {
  std::vector<std::string> result;
  while (!names.empty()) {
    const size_t semicolon = names.find(';');
    const std::string_view item = Trim(names.substr(0, semicolon));
    if (!item.empty()) result.emplace_back(item);
    if (semicolon == std::string_view::npos) break;
    names.remove_prefix(semicolon + 1);
  }
  return result;
}

} // namespace DbUtils

using DbConsts::InvalidUtf8;

// Does not validate c; Utf16ToUtf8 replaces lone surrogates before calling it. As an example,
// U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD; // a lone surrogate has no UTF-8 form
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    uint32_t c = 0;
    size_t extra = 0;
    if (lead < 0x80) {
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      c = lead & 0x1F;
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      c = lead & 0x0F;
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      c = lead & 0x07;
      extra = 3;
    } else {
      // Continuation bytes cannot start a character; C0 and C1 could only begin overlong forms,
      // and F5 and up would exceed U+10FFFF.
      throw EConvertError(InvalidUtf8);
    }
    // A sequence cut off by the end of the text is refused before the loop below reads its bytes.
    if (i + extra >= text.size() && extra > 0) throw EConvertError(InvalidUtf8);
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw EConvertError(InvalidUtf8);
      c = (c << 6) | (next & 0x3F);
    }
    // Rejects code points written with more bytes than needed, such as E0 80 80 for zero. Two-byte
    // forms need no test, because the lead range already starts at C2.
    const bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) throw EConvertError(InvalidUtf8);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += extra + 1;
  }
  return out;
}

} // namespace kelvo
