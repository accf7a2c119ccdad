#include "core/KMatchPattern.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

TEST(KMatchPatternTest, MatchesWildcardsSetsAndCase) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"A*C", "abc", true},
      {"A*C", "abd", false},
      {"a*c", "ABC", true},
      {"*?", "ab", true},
      {"*?", "", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"?", "", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a*", "a", true},
      {"*a", "ba", true},
      {"*a", "ab", false},
      {"**a**", "xxa", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"*ab*ab", "xabyab", true},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"[!a]bc", "abc", false},
      {"[!a]bc", "xbc", true},
      {"[^a]bc", "xbc", true},
      {"a[b-d]c", "acc", true},
      {"a[b-d]c", "aec", false},
      {"a[B-D]c", "ACC", true},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c0-9_]*", "7xyz", true},
      {"[a-c0-9_]*", "_", true},
      {"[!a-c]", "b", false},
      {"[d-a]", "b", false}, // a reversed range holds nothing
      {"[[]", "[", true},    // "[" inside a set is an ordinary character
      {"[-a]", "-", true},
      {"[a!]", "!", true}, // "!" inverts only right after "["
      {"]", "]", true},
      {"*[xy]", "aaax", true},
      {"*[xy]", "aaaz", false},
      {"a[", "a[", false}, // unclosed set
      {"a[b", "ab", false},
      {"[]", "", false}, // empty set
      {"a[]*", "a", false},
      {"[!]", "x", false},
      {"[a-]", "a", false}, // range without an upper end
      {"*[a-]*", "zzz", false},
      {"*a[", "xa", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesWildcard(c.pattern, c.text), c.matches)
        << '"' << c.pattern << "\" vs \"" << c.text << '"';
}

TEST(KMatchPatternTest, ComparesBytesBeyondAscii) {
  EXPECT_TRUE(MatchesWildcard("\xe4?", "\xe4x"));
  EXPECT_FALSE(MatchesWildcard("\xe4", "\xc4")); // only ASCII letters fold case
  EXPECT_TRUE(MatchesWildcard("[\x80-\xff]", "\xfe"));
  EXPECT_TRUE(MatchesWildcard(std::string("a\0b", 3), std::string("a\0b", 3)));
}

// A naive backtracking matcher takes exponential time (or overflows its stack)
// here; this one finishes in pattern length times text length.
TEST(KMatchPatternTest, ManyStarsAgainstALongMismatchingText) {
  std::string pattern;
  for (int i = 0; i < 200; ++i)
    pattern += "*a";
  const std::string text(20000, 'a');
  EXPECT_FALSE(MatchesWildcard(pattern + "*b", text));
  EXPECT_TRUE(MatchesWildcard(pattern + "*b", text + "b"));
  EXPECT_TRUE(MatchesWildcard(pattern, text));
}

} // namespace
} // namespace kelvo
