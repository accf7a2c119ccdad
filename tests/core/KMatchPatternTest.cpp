#include "kelvo/core/KMatchPattern.h"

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
  EXPECT_FALSE(MatchesWildcard("\xe4", "\xc4")); // stray bytes (no UTF-8) do not fold
  EXPECT_TRUE(MatchesWildcard("[\x80-\xff]", "\xfe"));
  EXPECT_TRUE(MatchesWildcard(std::string("a\0b", 3), std::string("a\0b", 3)));
}

// Text is UTF-8 and read by characters; letters beyond ASCII fold too.
TEST(KMatchPatternTest, MatchesUtf8ByCharacters) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"caf?", "caf\xC3\xA9", true},        // ? is one character: é
      {"caf??", "caf\xC3\xA9", false},      // ... not its two bytes
      {"CAF\xC3\x89", "caf\xC3\xA9", true}, // É and é
      {"*\xC3\xA9", "CAF\xC3\x89", true},
      {"?", "\xE2\x82\xAC", true},     // a three-byte character
      {"?", "\xF0\x9F\x98\x80", true}, // a four-byte character
      {"??", "\xF0\x9F\x98\x80", false},
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1",
       true},                                                          // ΣΟΦΙΑ, σοφια
      {"*\xCF\x83", "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82", true}, // final ς is σ
      {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92?",
       "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", true}, // МОСКВ?, москва
      {"[\xC3\xA0-\xC3\xBE]*", "\xC3\x89t\xC3\xA9", true},        // range à-þ holds É folded
      {"[!\xC3\xA9]x", "\xC3\x89x", false},                       // é set excludes É
      {"[\xC5\x81\xC5\x82]?d\xC5\xBA",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xB9",
       true}, // Łódź, ŁóDŹ
      {"stra?e",
       "stra\xC3\x9F"
       "e",
       true},
      {"e", "\xC3\xA9", false}, // no accent folding
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesWildcard(c.pattern, c.text), c.matches)
        << '"' << c.pattern << "\" vs \"" << c.text << '"';
}

// Letters meet by full case folding, in every script with case; "?" and a
// set still take one character of the text, whatever it folds to.
TEST(KMatchPatternTest, FoldsCaseInFull) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"strasse",
       "Stra\xC3\x9F"
       "e",
       true}, // ß is ss
      {"STRA\xC3\x9F"
       "E",
       "strasse", true},
      {"stra?e", "strasse", false}, // one character, not two
      {"?", "\xC3\x9F", true},
      {"??", "\xC3\x9F", false},
      {"*s", "\xC3\x9F", true},                            // a star may end inside a folding
      {"s?", "\xC3\x9F", false},                           // "?" takes whole characters
      {"[\xC3\x9F]", "\xE1\xBA\x9E", true},                // capital ẞ in the set of ß
      {"\xEF\xAC\x81*", "FIX", true},                      // the ligature ﬁ is fi
      {"\xD5\xA3*", "\xD4\xB3\xD5\xB5", true},             // Armenian գ and Գ
      {"\xEA\xAE\xB3?", "\xE1\x8F\xA3\xE1\x8E\xB3", true}, // Cherokee ꮳ and Ꮳ
      {"\xF0\x90\x90\xB7", "\xF0\x90\x90\x8F", true},      // Deseret beyond U+FFFF
      {"[\xF0\x90\x90\xB7-\xF0\x90\x90\xB9]", "\xF0\x90\x90\x90", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesWildcard(c.pattern, c.text), c.matches)
        << '"' << c.pattern << "\" vs \"" << c.text << '"';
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
