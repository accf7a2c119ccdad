// The PostgreSQL tokenizer: its quoting, comments and symbols, and texts
// that must come back exactly when the tokens are joined.
#include "kelvo/sql/KPostgreSqlToken.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kelvo {

// Prints tokens in failure messages; defined beside the tokenizer's own tests.
void PrintTo(const TKToken& token, std::ostream* os);

namespace {

using enum TKTokenizeOption;

constexpr TKTokenKind W = tokWord, K = tokKeyword, S = tokSymbol, Q = tokQuoted, F = tokFloat,
                      I = tokInteger, C = tokComment, B = tokWhitespace;

struct TokenCase {
  const char* text;
  std::vector<TKToken> expected;
};

std::string Joined(const TKTokenDynArray& tokens) {
  std::string text;
  for (const TKToken& token : tokens)
    text += token.Text;
  return text;
}

TEST(KPostgreSqlTokenTest, CutsTheServersLexicalForms) {
  const TokenCase cases[] = {
      // Casts and operators are one symbol each; "?" stays alone.
      {"a::int4", {{"a", W}, {"::", S}, {"int4", W}}},
      {"j->>'k'", {{"j", W}, {"->>", S}, {"'k'", Q}}},
      {"a||b", {{"a", W}, {"||", S}, {"b", W}}},
      {"x ?| y", {{"x", W}, {" ", B}, {"?", S}, {"|", S}, {" ", B}, {"y", W}}},
      {"a:=1", {{"a", W}, {":=", S}, {"1", I}}},
      // A single colon before a name is left for the parameter parser.
      {"= :id", {{"=", S}, {" ", B}, {":", S}, {"id", W}}},
      // Standard strings: a backslash is an ordinary character.
      {"'a\\' 'b'", {{"'a\\'", Q}, {" ", B}, {"'b'", Q}}},
      {"'it''s'", {{"'it''s'", Q}}},
      // E'...' escapes with backslashes; the prefix belongs to the token.
      {"E'it\\'s' x", {{"E'it\\'s'", Q}, {" ", B}, {"x", W}}},
      {"e'a''b\\\\'", {{"e'a''b\\\\'", Q}}},
      {"B'101' X'1F' N'n'", {{"B'101'", Q}, {" ", B}, {"X'1F'", Q}, {" ", B}, {"N'n'", Q}}},
      {"U&'d\\0061t' U&\"n\"", {{"U&'d\\0061t'", Q}, {" ", B}, {"U&\"n\"", W}}},
      // A longer word before a quote is a name, then a string.
      {"be'x'", {{"be", W}, {"'x'", Q}}},
      {"U & 1", {{"U", W}, {" ", B}, {"&", S}, {" ", B}, {"1", I}}},
      // Dollar quoting, with and without a tag; the body is not tokenized.
      {"$$a 'b' -- c$$", {{"$$a 'b' -- c$$", Q}}},
      {"$fn$ $$ inner $$ $fn$;", {{"$fn$ $$ inner $$ $fn$", Q}, {";", S}}},
      {"$a$x$b$y$a$", {{"$a$x$b$y$a$", Q}}},
      {"$body$ open", {{"$body$ open", Q}}},
      // Positional parameters and a lone "$".
      {"$1+$23", {{"$1", W}, {"+", S}, {"$23", W}}},
      {"$ $x", {{"$", S}, {" ", B}, {"$", S}, {"x", W}}},
      // "$" continues a name.
      {"a$b$$c", {{"a$b$$c", W}}},
      // Double-quoted names with doubled quotes.
      {"\"My \"\"T\"\"\".c", {{"\"My \"\"T\"\"\"", W}, {".", S}, {"c", W}}},
      // Line comments end before the line break; block comments nest.
      {"a -- x /* y\nb", {{"a", W}, {" ", B}, {"-- x /* y", C}, {"\n", B}, {"b", W}}},
      {"/* a /* b */ c */d", {{"/* a /* b */ c */", C}, {"d", W}}},
      {"/* open /* */", {{"/* open /* */", C}}},
      {"/*/ x */y", {{"/*/ x */", C}, {"y", W}}},
      {"a-b/c", {{"a", W}, {"-", S}, {"b", W}, {"/", S}, {"c", W}}},
      // Numbers.
      {"1.5e3 .5 7. 42",
       {{"1.5e3", F}, {" ", B}, {".5", F}, {" ", B}, {"7.", F}, {" ", B}, {"42", I}}},
      {"t.e1", {{"t", W}, {".", S}, {"e1", W}}},
      // Keywords of the SQL dialects; UTF-8 letters in names.
      {"NOT null", {{"NOT", K}, {" ", B}, {"null", K}}},
      {"pr\xC3\xA9nom", {{"pr\xC3\xA9nom", W}}},
  };
  const KPtr<TKPostgreSqlTokenizer> tokenizer = MakeK<TKPostgreSqlTokenizer>();
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tokenizer->TextToTokens(c.text, NoEndMarker), c.expected);
  }
}

TEST(KPostgreSqlTokenTest, TokensJoinBackToTheText) {
  const char* const texts[] = {
      "select $q$it's$q$::text, E'\\n', 'a''b' -- done\n",
      "/* /* */ ",
      "$",
      "$$",
      "$a",
      "$a$",
      "E'",
      "E'\\",
      "U&",
      "U&'",
      "--",
      "-",
      "/*",
      "/",
      "::",
      "':'",
      "\"",
  };
  const KPtr<TKPostgreSqlTokenizer> tokenizer = MakeK<TKPostgreSqlTokenizer>();
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Joined(tokenizer->TextToTokens(text, {})), text);
  }
}

TEST(KPostgreSqlTokenTest, OptionsDropCommentsAndUnquoteDollarStrings) {
  const KPtr<TKPostgreSqlTokenizer> tokenizer = MakeK<TKPostgreSqlTokenizer>();
  EXPECT_EQ(tokenizer->TextToTokens("a /* x */ -- y\n b",
                                    NoEndMarker | DropComments | CollapseWhitespace),
            (std::vector<TKToken>{{"a", W}, {" ", B}, {"b", W}}));
  EXPECT_EQ(tokenizer->TextToTokens("$t$a$b$t$ 'c''d' $$", NoEndMarker | UnquoteStrings),
            (std::vector<TKToken>{{"a$b", Q}, {" ", B}, {"c'd", Q}, {" ", B}, {"", Q}}));
}

} // namespace
} // namespace kelvo
