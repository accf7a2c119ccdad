#include "kelvo/core/KMatchPattern.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/core/KUtf8.h"

namespace kelvo {

namespace {

// The characters of text, each in its case-folded form. A byte that is no
// part of a UTF-8 character stands for itself, as a code no character has
// (0xDC00 + the byte), so that different stray bytes stay different.
std::u32string FoldedChars(std::string_view text) {
  std::u32string chars;
  chars.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const char32_t c = DecodeUtf8(text, pos);
    if (c == ReplacementChar && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
      pos = start + 1;
      chars += 0xDC00 + static_cast<unsigned char>(text[start]);
    } else {
      chars += UnicodeFoldCase(c);
    }
  }
  return chars;
}

// One element of a compiled pattern. A set is a list of inclusive ranges of
// folded characters, maybe inverted; a plain character is a set of one.
struct TPatternItem {
  enum class TKind { AnyRun, AnyOne, Chars };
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
  TPatternItem item{TPatternItem::TKind::Chars, {}};
  if (!content.empty() && (content.front() == U'!' || content.front() == U'^')) {
    item.Invert = true;
    content.remove_prefix(1);
  }
  if (content.empty()) return std::nullopt;
  for (size_t i = 0; i < content.size();) {
    if (i + 1 < content.size() && content[i + 1] == U'-') {
      if (i + 2 == content.size()) return std::nullopt;
      item.Ranges.emplace_back(content[i], content[i + 2]);
      i += 3;
    } else {
      item.Ranges.emplace_back(content[i], content[i]);
      ++i;
    }
  }
  return item;
}

// Turns the folded pattern into items; nullopt when a set in it is malformed.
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
      items.push_back({TPatternItem::TKind::Chars, {{pattern[i], pattern[i]}}});
    }
  }
  return items;
}

} // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view text) {
  const auto compiled = CompilePattern(FoldedChars(pattern));
  if (!compiled) return false;
  const std::vector<TPatternItem>& items = *compiled;
  const std::u32string chars = FoldedChars(text);

  // Greedy scan; on a mismatch only the most recent star takes one more
  // character, since an earlier star could not do better than the latest.
  size_t p = 0, t = 0;
  size_t starItem = std::string_view::npos, starText = 0;
  while (t < chars.size()) {
    if (p < items.size()) {
      const TPatternItem& item = items[p];
      if (item.Kind == TPatternItem::TKind::AnyRun) {
        starItem = ++p;
        starText = t;
        continue;
      }
      if (item.Kind == TPatternItem::TKind::AnyOne || item.Matches(chars[t])) {
        ++p;
        ++t;
        continue;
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
