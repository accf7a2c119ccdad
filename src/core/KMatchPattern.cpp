#include "kelvo/core/KMatchPattern.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/core/KCollation.h"
#include "kelvo/core/KUtf8.h"

namespace kelvo {

namespace {

// The characters of text. A byte that is no part of a UTF-8 character stands
// for itself, as a code no character has (0xDC00 + the byte), so that
// different stray bytes stay different and never fold.
std::u32string Characters(std::string_view text) {
  std::u32string chars;
  chars.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const char32_t c = DecodeUtf8(text, pos);
    if (c == ReplacementChar && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
      pos = start + 1;
      chars += static_cast<char32_t>(0xDC00 + static_cast<unsigned char>(text[start]));
    } else {
      chars += c;
    }
  }
  return chars;
}

bool IsStrayByte(char32_t c) {
  return c >= 0xDC80 && c <= 0xDCFF;
}

std::u32string FullFold(char32_t c) {
  return IsStrayByte(c) ? std::u32string(1, c) : UnicodeFullFoldCase(c);
}

char32_t SimpleFold(char32_t c) {
  return IsStrayByte(c) ? c : UnicodeFoldCase(c);
}

// The text fully case-folded ("ß" becomes "ss"), with where each of its
// characters begins: literal letters meet the folded text wherever they
// fall, "?" and sets take one character of the text.
struct TFoldedText {
  std::u32string Chars;
  // Per position of Chars that begins a character: the character simply
  // folded and where the next one begins; elsewhere Next is 0.
  std::vector<char32_t> Simple;
  std::vector<size_t> Next;

  explicit TFoldedText(std::string_view text) {
    for (char32_t c : Characters(text)) {
      const size_t start = Chars.size();
      Chars += FullFold(c);
      Simple.resize(Chars.size(), 0);
      Next.resize(Chars.size(), 0);
      Simple[start] = SimpleFold(c);
      Next[start] = Chars.size();
    }
  }
  bool BeginsCharacter(size_t pos) const { return pos < Chars.size() && Next[pos] != 0; }
};

// One element of a compiled pattern: a folded letter, "?", "*", or a set of
// simply folded characters (inclusive ranges, maybe inverted).
struct TPatternItem {
  enum class TKind { AnyRun, AnyOne, Letter, Set };
  TKind Kind;
  std::vector<std::pair<char32_t, char32_t>> Ranges;
  bool Invert = false;

  bool Matches(char32_t c) const {
    for (const auto& [low, high] : Ranges)
      if (c >= low && c <= high) return !Invert;
    return Invert;
  }
};

// Reads the set whose content (between "[" and "]") is given; nullopt when it
// is malformed.
std::optional<TPatternItem> CompileSet(std::u32string_view content) {
  TPatternItem item{TPatternItem::TKind::Set, {}};
  if (!content.empty() && (content.front() == U'!' || content.front() == U'^')) {
    item.Invert = true;
    content.remove_prefix(1);
  }
  if (content.empty()) return std::nullopt;
  for (size_t i = 0; i < content.size();) {
    if (i + 1 < content.size() && content[i + 1] == U'-') {
      if (i + 2 == content.size()) return std::nullopt;
      item.Ranges.emplace_back(SimpleFold(content[i]), SimpleFold(content[i + 2]));
      i += 3;
    } else {
      item.Ranges.emplace_back(SimpleFold(content[i]), SimpleFold(content[i]));
      ++i;
    }
  }
  return item;
}

// Turns the pattern into items; nullopt when a set in it is malformed.
std::optional<std::vector<TPatternItem>> CompilePattern(std::u32string_view pattern) {
  std::vector<TPatternItem> items;
  for (size_t i = 0; i < pattern.size(); ++i) {
    switch (pattern[i]) {
    case U'*':
      // A run of stars means no more than one.
      if (items.empty() || items.back().Kind != TPatternItem::TKind::AnyRun)
        items.push_back({TPatternItem::TKind::AnyRun, {}});
      break;
    case U'?':
      items.push_back({TPatternItem::TKind::AnyOne, {}});
      break;
    case U'[': {
      const size_t close = pattern.find(U']', i + 1);
      if (close == std::u32string_view::npos) return std::nullopt;
      auto set = CompileSet(pattern.substr(i + 1, close - i - 1));
      if (!set) return std::nullopt;
      items.push_back(std::move(*set));
      i = close;
      break;
    }
    default:
      for (char32_t folded : FullFold(pattern[i]))
        items.push_back({TPatternItem::TKind::Letter, {{folded, folded}}});
    }
  }
  return items;
}

} // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view text) {
  const auto compiled = CompilePattern(Characters(pattern));
  if (!compiled) return false;
  const std::vector<TPatternItem>& items = *compiled;
  const TFoldedText folded(text);
  const std::u32string& chars = folded.Chars;

  // Greedy scan; on a mismatch only the most recent star takes one more
  // folded letter, since an earlier star could not do better than the latest
  // (what follows a star matches at a given place in one way only).
  size_t p = 0, t = 0;
  size_t starItem = std::string_view::npos, starText = 0;
  while (t < chars.size()) {
    if (p < items.size()) {
      const TPatternItem& item = items[p];
      switch (item.Kind) {
      case TPatternItem::TKind::AnyRun:
        starItem = ++p;
        starText = t;
        continue;
      case TPatternItem::TKind::Letter:
        if (item.Matches(chars[t])) {
          ++p;
          ++t;
          continue;
        }
        break;
      case TPatternItem::TKind::AnyOne:
      case TPatternItem::TKind::Set:
        if (folded.BeginsCharacter(t) &&
            (item.Kind == TPatternItem::TKind::AnyOne || item.Matches(folded.Simple[t]))) {
          ++p;
          t = folded.Next[t];
          continue;
        }
        break;
      }
    }
    if (starItem == std::string_view::npos) return false;
    p = starItem;
    t = ++starText;
  }
  while (p < items.size() && items[p].Kind == TPatternItem::TKind::AnyRun)
    ++p;
  return p == items.size();
}

} // namespace kelvo
