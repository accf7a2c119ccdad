#include "kelvo/core/KCollation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kelvo/core/KUtf8.h"

namespace kelvo {
namespace {

std::string Utf8(std::u16string_view text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    AppendUtf8(result, c);
  }
  return result;
}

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

TEST(KCollationTest, CasePairsMapBothWaysAndFoldTogether) {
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

TEST(KCollationTest, OneWayMappingsAndLettersWithoutCase) {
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

TEST(KCollationTest, SimpleMappingsKeepMalformedBytes) {
  const std::string stray = "a\xE9"
                            "b\xC3"; // Latin-1 é, then a cut sequence
  EXPECT_EQ(Utf8UpperCase(stray), "A\xE9"
                                  "B\xC3");
  EXPECT_EQ(Utf8FoldCase(stray), "a\xE9"
                                 "b\xC3");
  EXPECT_EQ(UpperCase(stray), "A\xE9"
                              "B\xC3");
  EXPECT_EQ(FoldCase(stray), "a\xE9"
                             "b\xC3");
  EXPECT_FALSE(Utf8SameText("\xE9", "\xE8")); // both unreadable, yet different
  EXPECT_TRUE(Utf8SameText("A\xE9", "a\xE9"));
}

// Each list is in the root collation's order, with no two texts equal.
TEST(KCollationTest, OrdersTextByTheRootCollation) {
  const std::vector<std::vector<std::string>> orders = {
      {"", "a", "A", "b", "B"},                              // case after the letter
      {"airy", "Alpine", "easy", "\xC3\x89troit", "zigzag"}, // not by bytes
      {"\xC3\x84pfel", "apple",
       "Stra\xC3\x9F"
       "e",
       "zebra", "Zoo"},
      {"10", "9", "a10", "a9"}, // digits are characters, not numbers
      {"z", "\xCE\xB1", "\xD0\xB0", "\xD5\xA1", "\xE1\x8E\xA0",
       "\xF0\x90\x90\xA8"}, // Latin, Greek, Cyrillic, Armenian, Cherokee, Deseret
  };
  for (const std::vector<std::string>& order : orders)
    for (size_t i = 0; i < order.size(); ++i)
      for (size_t j = 0; j < order.size(); ++j) {
        SCOPED_TRACE(order[i] + " / " + order[j]);
        const int expected = i < j ? -1 : (i > j ? 1 : 0);
        EXPECT_EQ(CollateCompare(order[i], order[j]), expected);
      }
}

// Texts the collation holds equal are still ordered, one way, by their code
// units: only identical texts compare equal, so a search by comparison
// finds no other row.
TEST(KCollationTest, OnlyIdenticalTextsCompareEqual) {
  const struct {
    std::string A;
    std::string B;
  } pairs[] = {
      {"\xC3\xA9", "e\xCC\x81"}, // é precomposed and decomposed
      {"ab", std::string("a\x01"
                         "b")}, // an ignorable control character
      {"a\xE9", "a\xE8"},       // two stray bytes
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.A + " / " + pair.B);
    const int order = CollateCompare(pair.A, pair.B);
    EXPECT_NE(order, 0);
    EXPECT_EQ(CollateCompare(pair.B, pair.A), -order);
    EXPECT_EQ(CollateCompare(pair.A, pair.A), 0);
  }
}

TEST(KCollationTest, WideTextsOrderAsTheirUtf8Forms) {
  const std::vector<std::u16string> wide = {u"",      u"a",      u"A",         u"\u00C4pfel",
                                            u"apple", u"\u0561", u"\U00010428"};
  for (size_t i = 0; i < wide.size(); ++i)
    for (size_t j = 0; j < wide.size(); ++j) {
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(CollateCompare(wide[i], wide[j]), expected) << i << " / " << j;
    }
}

// Full case mappings and folding, in UTF-8 and UTF-16 alike.
TEST(KCollationTest, MapsAndFoldsCaseInFull) {
  const struct {
    const char* What;
    std::u16string Text;
    std::u16string Upper;
    std::u16string Lower;
    std::u16string Folded;
  } cases[] = {
      {"sharp s", u"Stra\u00DFe", u"STRASSE", u"stra\u00DFe", u"strasse"},
      {"capital sharp s", u"\u1E9E", u"\u1E9E", u"\u00DF", u"ss"},
      {"final sigma", u"\u039F\u0394\u039F\u03A3 \u039F", u"\u039F\u0394\u039F\u03A3 \u039F",
       u"\u03BF\u03B4\u03BF\u03C2 \u03BF", u"\u03BF\u03B4\u03BF\u03C3 \u03BF"},
      {"ligature", u"\uFB01x", u"FIX", u"\uFB01x", u"fix"},
      {"Armenian", u"\u0533\u0575", u"\u0533\u0545", u"\u0563\u0575", u"\u0563\u0575"},
      {"Cherokee folds to capitals", u"\uABB3\u13B3", u"\u13E3\u13B3", u"\uABB3\uAB83",
       u"\u13E3\u13B3"},
      {"Deseret beyond U+FFFF", u"\U0001040F\U00010437", u"\U0001040F\U0001040F",
       u"\U00010437\U00010437", u"\U00010437\U00010437"},
      {"dotted capital I, no Turkish rule", u"\u0130", u"\u0130", u"i\u0307", u"i\u0307"},
      {"no case", u"12 \u20AC \u4E2D", u"12 \u20AC \u4E2D", u"12 \u20AC \u4E2D",
       u"12 \u20AC \u4E2D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(UpperCase(c.Text), c.Upper);
    EXPECT_EQ(LowerCase(c.Text), c.Lower);
    EXPECT_EQ(FoldCase(c.Text), c.Folded);
    EXPECT_EQ(UpperCase(Utf8(c.Text)), Utf8(c.Upper));
    EXPECT_EQ(LowerCase(Utf8(c.Text)), Utf8(c.Lower));
    EXPECT_EQ(FoldCase(Utf8(c.Text)), Utf8(c.Folded));
    EXPECT_EQ(FoldCase(Utf8(c.Upper)), FoldCase(Utf8(c.Lower)));
  }
  EXPECT_EQ(UnicodeFullFoldCase(0xDF), U"ss");
  EXPECT_EQ(UnicodeFullFoldCase(U'Q'), U"q");
  EXPECT_EQ(UnicodeFullFoldCase(0x1040F), U"\U00010437");
  EXPECT_EQ(FoldCase(std::string(2000, 'A')), std::string(2000, 'a'));
}

TEST(KCollationTest, OrderAndCaseIgnoreTheProcessLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    if (!std::setlocale(LC_ALL, locale)) continue;
    SCOPED_TRACE(locale);
    EXPECT_LT(CollateCompare("\xC3\x84pfel", "apple"), 0);
    EXPECT_LT(CollateCompare("airy", "Alpine"), 0);
    EXPECT_EQ(FoldCase("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Utf8UpperCase("\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");
  }
  std::setlocale(LC_ALL, saved.c_str());
}

// Each thread compares and maps on its own; all get the one answer.
TEST(KCollationTest, ThreadsSortAndFoldAlike) {
  const std::vector<std::string> sorted = {"airy",
                                           "Alpine",
                                           "\xC3\x84pfel",
                                           "apple",
                                           "easy",
                                           "\xC3\x89troit",
                                           "Stra\xC3\x9F"
                                           "e",
                                           "zebra",
                                           "Zoo",
                                           "\xD5\xA1"};
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int& mistakes : wrong)
    threads.emplace_back([&sorted, &mistakes] {
      for (int round = 0; round < 50; ++round) {
        std::vector<std::string> texts(sorted.rbegin(), sorted.rend());
        std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
          return CollateCompare(a, b) < 0;
        });
        mistakes += texts != sorted;
        mistakes += FoldCase(texts[6]) != "strasse";
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
} // namespace kelvo
