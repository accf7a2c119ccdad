#include "kelvo/core/KUtf8.h"

#include <array>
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

namespace {

// Capital letters First, First + Step, ... up to Last, each with its small
// letter at the capital + Delta.
struct TCaseRange {
  char32_t First;
  char32_t Last;
  int32_t Delta;
  char32_t Step;
};

// ASCII is handled before the table is searched.
constexpr std::array<TCaseRange, 22> CaseRanges = {{
    {0x00C0, 0x00D6, 32, 1},   // À-Ö
    {0x00D8, 0x00DE, 32, 1},   // Ø-Þ
    {0x0100, 0x012E, 1, 2},    // Ā-Į
    {0x0132, 0x0136, 1, 2},    // Ĳ-Ķ
    {0x0139, 0x0147, 1, 2},    // Ĺ-Ň
    {0x014A, 0x0176, 1, 2},    // Ŋ-Ŷ
    {0x0178, 0x0178, -121, 1}, // Ÿ ÿ
    {0x0179, 0x017D, 1, 2},    // Ź-Ž
    {0x0386, 0x0386, 38, 1},   // Ά
    {0x0388, 0x038A, 37, 1},   // Έ-Ί
    {0x038C, 0x038C, 64, 1},   // Ό
    {0x038E, 0x038F, 63, 1},   // Ύ Ώ
    {0x0391, 0x03A1, 32, 1},   // Α-Ρ
    {0x03A3, 0x03AB, 32, 1},   // Σ-Ϋ
    {0x03D8, 0x03EE, 1, 2},    // Ϙ-Ϯ
    {0x0400, 0x040F, 80, 1},   // Ѐ-Џ
    {0x0410, 0x042F, 32, 1},   // А-Я
    {0x0460, 0x0480, 1, 2},    // Ѡ-Ҁ
    {0x048A, 0x04BE, 1, 2},    // Ҋ-Ҿ
    {0x04C0, 0x04C0, 15, 1},   // Ӏ ӏ
    {0x04C1, 0x04CD, 1, 2},    // Ӂ-Ӎ
    {0x04D0, 0x052E, 1, 2},    // Ӑ-Ԯ
}};

// Letters whose mapping goes one way only, because the other side belongs to
// another pair: İ goes down to i (which goes up to I), ẞ down to ß (which has
// no one-letter capital), and four small letters up to a shared capital.
struct TCasePair {
  char32_t Capital;
  char32_t Small;
};
constexpr std::array<TCasePair, 2> LowerOnly = {{
    {0x0130, 0x0069}, // İ to i
    {0x1E9E, 0x00DF}, // ẞ to ß
}};
constexpr std::array<TCasePair, 4> UpperOnly = {{
    {0x039C, 0x00B5}, // µ to Μ
    {0x0049, 0x0131}, // ı to I
    {0x0053, 0x017F}, // ſ to S
    {0x03A3, 0x03C2}, // ς to Σ
}};

bool InRange(const TCaseRange& range, char32_t c) {
  return c >= range.First && c <= range.Last && (c - range.First) % range.Step == 0;
}

} // namespace

char32_t UnicodeLowerCase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  for (const TCaseRange& range : CaseRanges)
    if (InRange(range, c)) return static_cast<char32_t>(static_cast<int32_t>(c) + range.Delta);
  for (const TCasePair& pair : LowerOnly)
    if (pair.Capital == c) return pair.Small;
  return c;
}

char32_t UnicodeUpperCase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  for (const TCaseRange& range : CaseRanges) {
    const auto capital = static_cast<char32_t>(static_cast<int32_t>(c) - range.Delta);
    if (InRange(range, capital)) return capital;
  }
  for (const TCasePair& pair : UpperOnly)
    if (pair.Small == c) return pair.Capital;
  return c;
}

char32_t UnicodeFoldCase(char32_t c) {
  return UnicodeLowerCase(UnicodeUpperCase(c));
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

std::string Utf8UpperCase(std::string_view text) {
  return MapUtf8Chars(text, UnicodeUpperCase);
}

std::string Utf8LowerCase(std::string_view text) {
  return MapUtf8Chars(text, UnicodeLowerCase);
}

std::string Utf8FoldCase(std::string_view text) {
  return MapUtf8Chars(text, UnicodeFoldCase);
}

bool Utf8SameText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const size_t startA = i, startB = j;
    const char32_t x = DecodeUtf8(a, i), y = DecodeUtf8(b, j);
    if (UnicodeFoldCase(x) != UnicodeFoldCase(y)) return false;
    // Two different malformed sequences both read as U+FFFD.
    if (x == ReplacementChar && a.substr(startA, i - startA) != b.substr(startB, j - startB))
      return false;
  }
  return i == a.size() && j == b.size();
}

} // namespace kelvo
