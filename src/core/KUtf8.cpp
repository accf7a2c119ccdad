#include "kelvo/core/KUtf8.h"

#include <cstdint>

#include "kelvo/platform/DbUtils.h"

namespace kelvo {

char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos++);
  if (lead < 0x80) return lead;

  int length;
  char32_t c;
  unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;  // overlong
    if (lead == 0xED) high = 0x9F; // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;  // overlong
    if (lead == 0xF4) high = 0x8F; // beyond U+10FFFF
  } else {
    return ReplacementChar;
  }
  for (int i = 1; i < length; ++i) {
    if (pos >= text.size()) return ReplacementChar;
    const unsigned char next = byte(pos);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return ReplacementChar;
    c = (c << 6) | (next & 0x3F);
    ++pos;
  }
  return c;
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count)
    DecodeUtf8(text, pos);
  return count;
}

size_t Utf8Offset(std::string_view text, size_t index) {
  size_t pos = 0;
  for (; index > 0 && pos < text.size(); --index)
    DecodeUtf8(text, pos);
  return pos;
}

std::string MapUtf8Chars(std::string_view text, const std::function<char32_t(char32_t)>& map) {
  std::string result;
  result.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const char32_t c = DecodeUtf8(text, pos);
    const char32_t mapped = map(c);
    if (mapped == c)
      result.append(text.substr(start, pos - start));
    else
      AppendUtf8(result, mapped);
  }
  return result;
}

} // namespace kelvo
