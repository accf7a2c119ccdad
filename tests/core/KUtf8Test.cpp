#include "kelvo/core/KUtf8.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kelvo {
namespace {

// Capital and small letter of one pair, as UTF-8.
struct TCasePairCase {
  const char* Block;
  const char* Capital;
  const char* Small;
};

const TCasePairCase CasePairs[] = {
    {"ASCII", "Q", "q"},
    {"Latin-1", "\xC3\x80", "\xC3\xA0"},             // À à
    {"Latin-1", "\xC3\x89", "\xC3\xA9"},             // É é
    {"Latin-1", "\xC3\x98", "\xC3\xB8"},             // Ø ø
    {"Latin-1", "\xC3\x9E", "\xC3\xBE"},             // Þ þ
    {"Latin Extended-A", "\xC4\x80", "\xC4\x81"},    // Ā ā
    {"Latin Extended-A", "\xC4\x8C", "\xC4\x8D"},    // Č č
    {"Latin Extended-A", "\xC4\xB9", "\xC4\xBA"},    // Ĺ ĺ (odd capitals)
    {"Latin Extended-A", "\xC5\x81", "\xC5\x82"},    // Ł ł
    {"Latin Extended-A", "\xC5\x90", "\xC5\x91"},    // Ő ő
    {"Latin Extended-A", "\xC5\xB8", "\xC3\xBF"},    // Ÿ ÿ
    {"Latin Extended-A", "\xC5\xBD", "\xC5\xBE"},    // Ž ž
    {"Greek", "\xCE\x91", "\xCE\xB1"},               // Α α
    {"Greek", "\xCE\xA3", "\xCF\x83"},               // Σ σ
    {"Greek", "\xCE\xA9", "\xCF\x89"},               // Ω ω
    {"Greek", "\xCE\x86", "\xCE\xAC"},               // Ά ά
    {"Greek", "\xCE\x8C", "\xCF\x8C"},               // Ό ό
    {"Greek", "\xCE\x8F", "\xCF\x8E"},               // Ώ ώ
    {"Greek", "\xCE\xAB", "\xCF\x8B"},               // Ϋ ϋ
    {"Cyrillic", "\xD0\x90", "\xD0\xB0"},            // А а
    {"Cyrillic", "\xD0\xAF", "\xD1\x8F"},            // Я я
    {"Cyrillic", "\xD0\x81", "\xD1\x91"},            // Ё ё
    {"Cyrillic", "\xD0\x84", "\xD1\x94"},            // Є є
    {"Cyrillic", "\xD2\x90", "\xD2\x91"},            // Ґ ґ
    {"Cyrillic", "\xD3\x80", "\xD3\x8F"},            // Ӏ ӏ
    {"Cyrillic", "\xD3\x81", "\xD3\x82"},            // Ӂ ӂ
    {"Cyrillic Supplement", "\xD4\x80", "\xD4\x81"}, // Ԁ ԁ
};

TEST(KUtf8Test, CasePairsMapBothWaysAndFoldTogether) {
  for (const TCasePairCase& c : CasePairs) {
    SCOPED_TRACE(std::string(c.Block) + " " + c.Capital + " " + c.Small);
    EXPECT_EQ(Utf8LowerCase(c.Capital), c.Small);
    EXPECT_EQ(Utf8UpperCase(c.Small), c.Capital);
    EXPECT_EQ(Utf8UpperCase(c.Capital), c.Capital);
    EXPECT_EQ(Utf8LowerCase(c.Small), c.Small);
    EXPECT_EQ(Utf8FoldCase(c.Capital), Utf8FoldCase(c.Small));
    EXPECT_TRUE(Utf8SameText(c.Capital, c.Small));
  }
}

TEST(KUtf8Test, OneWayMappingsAndLettersWithoutCase) {
  const struct {
    const char* Text;
    const char* Upper;
    const char* Lower;
  } cases[] = {
      {"\xC3\x9F", "\xC3\x9F", "\xC3\x9F"},                         // ß has no one-letter capital
      {"\xC2\xB5", "\xCE\x9C", "\xC2\xB5"},                         // µ goes up to Greek Μ
      {"\xCF\x82", "\xCE\xA3", "\xCF\x82"},                         // final ς goes up to Σ
      {"\xC4\xB1", "I", "\xC4\xB1"},                                // dotless ı
      {"\xC4\xB0", "\xC4\xB0", "i"},                                // İ
      {"\xC5\xBF", "S", "\xC5\xBF"},                                // long ſ
      {"\xC4\xB8", "\xC4\xB8", "\xC4\xB8"},                         // ĸ has no case
      {"\xC3\x97\xC3\xB7", "\xC3\x97\xC3\xB7", "\xC3\x97\xC3\xB7"}, // × ÷ are no letters
      {"\xE2\x82\xAC 1", "\xE2\x82\xAC 1", "\xE2\x82\xAC 1"},       // € stays
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // beyond U+FFFF
      {"Stra\xC3\x9F"
       "e \xD0\x9C\xD0\xB8\xD1\x80",
       "STRA\xC3\x9F"
       "E \xD0\x9C\xD0\x98\xD0\xA0",
       "stra\xC3\x9F"
       "e \xD0\xBC\xD0\xB8\xD1\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Utf8UpperCase(c.Text), c.Upper);
    EXPECT_EQ(Utf8LowerCase(c.Text), c.Lower);
  }
  // Σ, σ and ς meet in one form; so do µ and μ, S and ſ.
  EXPECT_TRUE(Utf8SameText("\xCE\xA3\xCF\x83\xCF\x82", "\xCF\x83\xCF\x83\xCF\x83"));
  EXPECT_TRUE(Utf8SameText("\xC2\xB5", "\xCE\xBC"));
  EXPECT_TRUE(Utf8SameText("\xC5\xBF", "s"));
  EXPECT_FALSE(Utf8SameText("\xC3\xA9", "e"));
  EXPECT_FALSE(Utf8SameText("ab", "abc"));
}

TEST(KUtf8Test, CaseMappingIgnoresTheProcessLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(Utf8UpperCase("\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(KUtf8Test, MalformedBytesAreKeptAndCountAsCharacters) {
  const std::string stray = "a\xE9"
                            "b\xC3"; // Latin-1 é, then a cut sequence
  EXPECT_EQ(Utf8UpperCase(stray), "A\xE9"
                                  "B\xC3");
  EXPECT_EQ(Utf8FoldCase(stray), "a\xE9"
                                 "b\xC3");
  EXPECT_EQ(Utf8Length(stray), 4u);
  EXPECT_FALSE(Utf8SameText("\xE9", "\xE8")); // both unreadable, yet different
  EXPECT_TRUE(Utf8SameText("A\xE9", "a\xE9"));
}

TEST(KUtf8Test, LengthAndOffsetsCountCharacters) {
  const struct {
    const char* Text;
    size_t Length;
    size_t OffsetOfThird; // byte offset of the character with index 2
  } cases[] = {
      {"", 0, 0},
      {"abc", 3, 2},
      {"caf\xC3\xA9", 4, 2},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, 4},
      {"\xE2\x82\xAC\xE2\x82\xAC!", 3, 6},
      {"\xF0\x9F\x98\x80x", 2, 5}, // beyond the end: the text's size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Utf8Length(c.Text), c.Length);
    EXPECT_EQ(Utf8Offset(c.Text, 2), c.OffsetOfThird);
  }
}

} // namespace
} // namespace kelvo
