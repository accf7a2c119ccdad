#include "core/KMatchPattern.h"

#include <bitset>
#include <optional>
#include <vector>

namespace kelvo {

namespace {

unsigned char Lower(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// One element of a compiled pattern.
struct TPatternItem {
  enum class TKind { AnyRun, AnyOne, Chars };
  TKind Kind;
  std::bitset<256> Chars; // the characters an item of kind Chars matches
};

// Reads the set whose content (between "[" and "]") is given; nullopt when it
// is malformed.
std::optional<std::bitset<256>> CompileSet(std::string_view content) {
  bool invert = false;
  if (!content.empty() && (content.front() == '!' || content.front() == '^')) {
    invert = true;
    content.remove_prefix(1);
  }
  if (content.empty()) return std::nullopt;
  std::bitset<256> chars;
  for (size_t i = 0; i < content.size();) {
    const unsigned char low = Lower(content[i]);
    if (i + 1 < content.size() && content[i + 1] == '-') {
      if (i + 2 == content.size()) return std::nullopt;
      for (unsigned c = low, high = Lower(content[i + 2]); c <= high; ++c)
        chars.set(c);
      i += 3;
    } else {
      chars.set(low);
      ++i;
    }
  }
  return invert ? ~chars : chars;
}

// Turns the pattern into items; nullopt when a set in it is malformed.
std::optional<std::vector<TPatternItem>> CompilePattern(std::string_view pattern) {
  std::vector<TPatternItem> items;
  for (size_t i = 0; i < pattern.size(); ++i) {
    switch (pattern[i]) {
    case '*':
      // A run of stars means no more than one.
      if (items.empty() || items.back().Kind != TPatternItem::TKind::AnyRun)
        items.push_back({TPatternItem::TKind::AnyRun, {}});
      break;
    case '?':
      items.push_back({TPatternItem::TKind::AnyOne, {}});
      break;
    case '[': {
      const size_t close = pattern.find(']', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      auto set = CompileSet(pattern.substr(i + 1, close - i - 1));
      if (!set) return std::nullopt;
      items.push_back({TPatternItem::TKind::Chars, *set});
      i = close;
      break;
    }
    default: {
      TPatternItem item{TPatternItem::TKind::Chars, {}};
      item.Chars.set(Lower(pattern[i]));
      items.push_back(item);
    }
    }
  }
  return items;
}

} // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view text) {
  const auto compiled = CompilePattern(pattern);
  if (!compiled) return false;
  const std::vector<TPatternItem>& items = *compiled;

  // Greedy scan; on a mismatch only the most recent star takes one more
  // character, since an earlier star could not do better than the latest.
  size_t p = 0, t = 0;
  size_t starItem = std::string_view::npos, starText = 0;
  while (t < text.size()) {
    if (p < items.size()) {
      const TPatternItem& item = items[p];
      if (item.Kind == TPatternItem::TKind::AnyRun) {
        starItem = ++p;
        starText = t;
        continue;
      }
      if (item.Kind == TPatternItem::TKind::AnyOne || item.Chars.test(Lower(text[t]))) {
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
