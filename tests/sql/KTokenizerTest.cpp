#include "kelvo/sql/KTokenizer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kelvo/sql/KGenericSqlToken.h"
#include "kelvo/sql/KInterbaseToken.h"

namespace kelvo {

// googletest finds this overload by argument-dependent lookup, so it has to sit in kelvo itself
// and not in the unnamed namespace below. The kind is printed as its number.
void PrintTo(const TKToken& token, std::ostream* os) {
  *os << "{\"" << token.Text << "\", " << static_cast<int>(token.Kind) << "}";
}

namespace {

using enum TKTokenizeOption;

constexpr TKTokenKind W = tokWord, K = tokKeyword, S = tokSymbol, Q = tokQuoted, F = tokFloat,
                      I = tokInteger, N = tokNumber, C = tokComment, B = tokWhitespace,
                      U = tokUnknown, E = tokEnd;

enum class Dialect { Generic, Interbase };

struct TokenCase {
  Dialect dialect;
  const char* text;
  TKTokenizeOptions options;
  std::vector<TKToken> expected;
};

KPtr<TKTokenizer> MakeTokenizer(Dialect dialect) {
  if (dialect == Dialect::Generic) return MakeK<TKGenericSQLTokenizer>();
  return MakeK<TKInterbaseTokenizer>();
}

void ExpectTokens(const std::vector<TokenCase>& cases) {
  for (const TokenCase& c : cases) {
    // Adds dialect and text to a failure message, since all cases fail on the same source line.
    SCOPED_TRACE(std::string(c.dialect == Dialect::Generic ? "generic: " : "interbase: ") + c.text);
    EXPECT_EQ(MakeTokenizer(c.dialect)->TextToTokens(c.text, c.options), c.expected);
  }
}

constexpr Dialect G = Dialect::Generic, IB = Dialect::Interbase;
// Without options the list ends with an empty token of kind E, even for an empty text.
const TKTokenizeOptions None;
// Leaves out that end token and changes nothing else.
const TKTokenizeOptions Bare = NoEndMarker;

TEST(KTokenizerTest, InterbaseSelectStatement) {
  // The double-quoted name is a word like any bare name, while the single-quoted text has a kind
  // of its own. Both keep their quotes, and the doubled quote inside stays doubled, because
  // UnquoteStrings is not set.
  ExpectTokens({{IB,
                 "select a.b from \"My Tab\" where x <> 'it''s'",
                 None,
                 {{"select", W},
                  {" ", B},
                  {"a", W},
                  {".", S},
                  {"b", W},
                  {" ", B},
                  {"from", W},
                  {" ", B},
                  {"\"My Tab\"", W},
                  {" ", B},
                  {"where", W},
                  {" ", B},
                  {"x", W},
                  {" ", B},
                  {"<>", S},
                  {" ", B},
                  {"'it''s'", Q},
                  {"", E}}}});
}

TEST(KTokenizerTest, Numbers) {
  // InterBase reads an exponent only if a digit follows the e, with or without a sign between
  // them: in 1.5ex the e is given back and starts the word ex. In 1e it is given back too, yet the
  // 1 counts as a float. The generic dialect has no exponents, so 1.5e3 splits into 1.5 and e3. A
  // second dot starts a new number, so 1.2.3 gives 1.2 and .3.
  ExpectTokens({
      {IB, "1.5e3", Bare, {{"1.5e3", F}}},
      {IB, "1.5ex", Bare, {{"1.5", F}, {"ex", W}}},
      {IB, "1E+5 3e-2 7e9", Bare, {{"1E+5", F}, {" ", B}, {"3e-2", F}, {" ", B}, {"7e9", F}}},
      {IB, "1e", Bare, {{"1", F}, {"e", W}}},
      {IB, ".5", Bare, {{".5", F}}},
      {IB, ".", Bare, {{".", S}}},
      {IB, ".x", Bare, {{".", S}, {"x", W}}},
      // A qualified column named E and digits stays a name.
      {IB, "t.e1", Bare, {{"t", W}, {".", S}, {"e1", W}}},
      {IB, "t.E12,", Bare, {{"t", W}, {".", S}, {"E12", W}, {",", S}}},
      {IB, "12", Bare, {{"12", I}}},
      {IB, "1.", Bare, {{"1.", F}}},
      {IB, "1.2.3", Bare, {{"1.2", F}, {".3", F}}},
      {IB, "-5", Bare, {{"-", S}, {"5", I}}},
      {IB, "12abc", Bare, {{"12", I}, {"abc", W}}},
      {G, "1.5e3", Bare, {{"1.5", F}, {"e3", W}}},
      {G, ".5 .", Bare, {{".5", F}, {" ", B}, {".", S}}},
      {G, "1.2.3", Bare, {{"1.2", F}, {".3", F}}},
      {G, "42", Bare, {{"42", I}}},
      {G, "1 2.5", Bare | MergeNumbers, {{"1", N}, {" ", B}, {"2.5", N}}},
      {IB, "1e5 7", Bare | MergeNumbers, {{"1e5", N}, {" ", B}, {"7", N}}},
  });
}

TEST(KTokenizerTest, MinusReachesTheBaseNumberStateOnlyWhenMapped) {
  KPtr<TKTokenizer> tokenizer = MakeK<TKTokenizer>();
  // Both dialects read a minus as a symbol, so this path is reached only by mapping the character
  // by hand.
  tokenizer->AssignState('-', '-', tokenizer->NumberState());
  // The minus joins the number only if a digit follows, directly or after a dot. For "-." both
  // characters come back as separate symbols. In a-1 the word ends at the minus and the rest is
  // the number -1, so no subtraction sign is left.
  const std::vector<std::pair<std::string, std::vector<TKToken>>> cases = {
      {"-5", {{"-5", I}}},
      {"-.5", {{"-.5", F}}},
      {"-1.25", {{"-1.25", F}}},
      {"-.", {{"-", S}, {".", S}}},
      {"-x", {{"-", S}, {"x", W}}},
      {"-", {{"-", S}}},
      {"a-1", {{"a", W}, {"-1", I}}},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(tokenizer->TextToTokens(text, Bare), expected) << text;
}

TEST(KTokenizerTest, WordsAndKeywords) {
  // Keywords are matched as whole words and in any letter case, and the token keeps the spelling
  // of the text. NULLS and or_x merely begin with a keyword and remain words.
  ExpectTokens({
      {IB,
       "NULL null NULLS And xor LIKE is TRUE false Not",
       Bare | DropWhitespace,
       {{"NULL", K},
        {"null", K},
        {"NULLS", W},
        {"And", K},
        {"xor", K},
        {"LIKE", K},
        {"is", K},
        {"TRUE", K},
        {"false", K},
        {"Not", K}}},
      {G, "or_x $a a$1 _b", Bare | DropWhitespace, {{"or_x", W}, {"$a", W}, {"a$1", W}, {"_b", W}}},
      {IB, "$a a$1 _b9", Bare | DropWhitespace, {{"$a", W}, {"a$1", W}, {"_b9", W}}},
      // Bytes from 128 on belong to words in both dialects, so UTF-8 names
      // (a parameter :prénom) stay whole.
      {G, "caf\xe9 \xe9t\xe9", Bare, {{"caf\xe9", W}, {" ", B}, {"\xe9t\xe9", W}}},
      {IB, "caf\xe9", Bare, {{"caf\xe9", W}}},
      {IB,
       "a = :pr\xC3\xA9nom",
       Bare | DropWhitespace,
       {{"a", W}, {"=", S}, {":", S}, {"pr\xC3\xA9nom", W}}},
  });
}

// UTF-8 letters: a lead byte (192-255) starts a word, and the trailing bytes
// (128-191) of every multi-byte letter continue it.
TEST(KTokenizerTest, GenericWordsHoldUtf8Letters) {
  // In the last case the literal is split before the b because a hex escape takes in every hex
  // digit that follows, and b is one. Written together, \xAC and b would form a single escape that
  // is too large for a char.
  ExpectTokens({
      {G,
       "caf\xC3\xA9 = :pr\xC3\xA9nom",
       Bare | DropWhitespace, // café = :prénom
       {{"caf\xC3\xA9", W}, {"=", S}, {":", S}, {"pr\xC3\xA9nom", W}}},
      {G,
       "\xC3\x89t\xC3\xA9_1,na\xC3\xAFve",
       Bare, // Été_1,naïve
       {{"\xC3\x89t\xC3\xA9_1", W}, {",", S}, {"na\xC3\xAFve", W}}},
      {G,
       "\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1 \xD0\x98\xD0\xBC\xD1\x8F",
       Bare, // Σοφία Имя
       {{"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", W},
        {" ", B},
        {"\xD0\x98\xD0\xBC\xD1\x8F", W}}},
      {G,
       "a\xE2\x82\xAC"
       "b+\xF0\x9F\x98\x80",
       Bare, // a€b+😀: no byte of a character is lost
       {{"a\xE2\x82\xAC"
         "b",
         W},
        {"+", S},
        {"\xF0\x9F\x98\x80", W}}},
  });
}

TEST(KTokenizerTest, Comments) {
  ExpectTokens({
      {IB, "a /* x */ b", Bare | CollapseWhitespace | DropComments, {{"a", W}, {" ", B}, {"b", W}}},
      {IB, "a /* x */ b", Bare, {{"a", W}, {" ", B}, {"/* x */", C}, {" ", B}, {"b", W}}},
      {IB, "a /* never closed\n b", Bare, {{"a", W}, {" ", B}, {"/* never closed\n b", C}}},
      {IB, "/*/ x", Bare, {{"/*/ x", C}}},
      {IB, "/**/x", Bare, {{"/**/", C}, {"x", W}}},
      {IB, "a/b", Bare, {{"a", W}, {"/", S}, {"b", W}}},
      {IB, "a/", Bare, {{"a", W}, {"/", S}}},
      {IB, "a // b", Bare, {{"a", W}, {" ", B}, {"/", S}, {"/", S}, {" ", B}, {"b", W}}},
      {G, "a // b\nc", Bare, {{"a", W}, {" ", B}, {"// b\n", C}, {"c", W}}},
      {G, "// b\r\n\nc", Bare, {{"// b\r\n", C}, {"\n", B}, {"c", W}}},
      {G, "// open", Bare, {{"// open", C}}},
      {G, "a /* x */ b", Bare | DropComments, {{"a", W}, {" ", B}, {" ", B}, {"b", W}}},
      {G, "a/*", Bare, {{"a", W}, {"/*", C}}},
      // "--" runs to the end of its line, which is given back; "-" alone is a symbol.
      {IB, "-- x", Bare, {{"-- x", C}}},
      {G, "--x", Bare, {{"--x", C}}},
      {IB, "a -- :p 'x\r\nb", Bare, {{"a", W}, {" ", B}, {"-- :p 'x", C}, {"\r\n", B}, {"b", W}}},
      {G, "a -- :p 'x\nb", Bare, {{"a", W}, {" ", B}, {"-- :p 'x", C}, {"\n", B}, {"b", W}}},
      {G, "a--/* x */\nb", Bare | DropComments, {{"a", W}, {"\n", B}, {"b", W}}},
      {IB, "'a -- b' -- c", Bare, {{"'a -- b'", Q}, {" ", B}, {"-- c", C}}},
      {IB, "/* -- */-1", Bare, {{"/* -- */", C}, {"-", S}, {"1", I}}},
      {IB, "a - -1", Bare, {{"a", W}, {" ", B}, {"-", S}, {" ", B}, {"-", S}, {"1", I}}},
      {G, "a-", Bare, {{"a", W}, {"-", S}}},
      {IB, "a-b", Bare, {{"a", W}, {"-", S}, {"b", W}}},
      {G, "--", Bare, {{"--", C}}},
  });
}

TEST(KTokenizerTest, Quotes) {
  // Two quotes in a row stand for one inside the text, so 'a'' is still open when the input ends.
  // An unclosed text runs to the end and gets no closing quote added. Unquoting '' leaves a token
  // with empty text, which stays in the list. The backquote opens a quoted text in the generic
  // dialect but is a plain symbol in InterBase.
  ExpectTokens({
      {IB, "'abc", Bare, {{"'abc", Q}}},
      {IB, "'a''", Bare, {{"'a''", Q}}},
      {IB, "''x", Bare, {{"''", Q}, {"x", W}}},
      {IB, "'a''b'c", Bare, {{"'a''b'", Q}, {"c", W}}},
      {IB, "\"ab\"\"c\" d", Bare, {{"\"ab\"\"c\"", W}, {" ", B}, {"d", W}}},
      {IB, "\"open", Bare, {{"\"open", W}}},
      {IB, "'it''s'", Bare | UnquoteStrings, {{"it's", Q}}},
      {IB, "\"My \"\"Tab\"\"\"", Bare | UnquoteStrings, {{"My \"Tab\"", W}}},
      {IB, "'' 'abc", Bare | UnquoteStrings, {{"", Q}, {" ", B}, {"abc", Q}}},
      {G, "`a``b` 'x'", Bare, {{"`a``b`", Q}, {" ", B}, {"'x'", Q}}},
      {G, "`a``b`", Bare | UnquoteStrings, {{"a`b", Q}}},
      {IB, "`a`", Bare, {{"`", S}, {"a", W}, {"`", S}}},
  });
}

TEST(KTokenizerTest, Symbols) {
  // The longest known symbol wins from left to right. InterBase has no "<<", so "<<>>" gives "<",
  // "<>" and ">", while the generic dialect gives "<<" and ">>".
  ExpectTokens({
      {IB,
       "<=>=<>!=!<!>",
       Bare,
       {{"<=", S}, {">=", S}, {"<>", S}, {"!=", S}, {"!<", S}, {"!>", S}}},
      {IB, "<<>>", Bare, {{"<", S}, {"<>", S}, {">", S}}},
      {IB, "<>=", Bare, {{"<>", S}, {"=", S}}},
      {G, "<<>><>", Bare, {{"<<", S}, {">>", S}, {"<>", S}}},
      {G, "!=", Bare, {{"!", S}, {"=", S}}},
      {G, "(a,*)", Bare, {{"(", S}, {"a", W}, {",", S}, {"*", S}, {")", S}}},
  });
}

TEST(KTokenizerTest, SymbolTreeBacksOffToTheLongestValidSymbol) {
  KPtr<TKTokenizer> tokenizer = MakeK<TKTokenizer>();
  // Adding "!==" does not make its beginning "!=" a symbol. For "!=x" the reader gets as far as
  // "!=", finds no way on and falls back to "!", after which "=" is read as a token of its own.
  tokenizer->SymbolState()->AddMultiCharSymbol("!==");
  tokenizer->SymbolState()->AddMultiCharSymbol("-->");
  tokenizer->SymbolState()->AddMultiCharSymbol("->");
  const std::vector<std::pair<std::string, std::vector<TKToken>>> cases = {
      {"!==", {{"!==", S}}},
      {"!=x", {{"!", S}, {"=", S}, {"x", W}}},
      {"!=", {{"!", S}, {"=", S}}},
      {"-->", {{"-->", S}}},
      {"--x", {{"-", S}, {"-", S}, {"x", W}}},
      {"-->>", {{"-->", S}, {">", S}}},
      {"->", {{"->", S}}},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(tokenizer->TextToTokens(text, Bare), expected) << text;
}

TEST(KTokenizerTest, WhitespaceOptions) {
  // Control characters such as 0x01 count as whitespace too, and without CollapseWhitespace the
  // token keeps them as they are. Collapsing turns a whole run, line breaks included, into one
  // space.
  ExpectTokens({
      {IB,
       " a \t\r\n b ",
       Bare | CollapseWhitespace,
       {{" ", B}, {"a", W}, {" ", B}, {"b", W}, {" ", B}}},
      {IB, " a \t b ", DropWhitespace, {{"a", W}, {"b", W}, {"", E}}},
      {IB, "a\x01\x1f b", Bare, {{"a", W}, {"\x01\x1f ", B}, {"b", W}}},
      {IB, "", None, {{"", E}}},
      {IB, "", Bare, {}},
  });
}

TEST(KTokenizerTest, CharactersWithoutStateAreUnknown) {
  KPtr<TKTokenizer> tokenizer = MakeK<TKGenericSQLTokenizer>();
  // A null state removes the mapping, so the character becomes an unknown token of its own and the
  // words around it are read as usual.
  tokenizer->AssignState('#', '#', nullptr);
  EXPECT_EQ(tokenizer->TextToTokens("a#b", None),
            (std::vector<TKToken>{{"a", W}, {"#", U}, {"b", W}, {"", E}}));
  EXPECT_EQ(tokenizer->TextToTokens("a#b", DropUnknown),
            (std::vector<TKToken>{{"a", W}, {"b", W}, {"", E}}));
  // The range end is clipped to the table.
  tokenizer->AssignState(250, 1000, nullptr);
  // 0xfb is 251, inside the range that begins at 250. Where char is signed its value is negative,
  // so the table lookup has to treat it as unsigned.
  EXPECT_EQ(tokenizer->TextToTokens("\xfb", Bare), (std::vector<TKToken>{{"\xfb", U}}));
}

TEST(KTokenizerTest, EveryCharacterHasAState) {
  for (Dialect dialect : {G, IB}) {
    KPtr<TKTokenizer> tokenizer = MakeTokenizer(dialect);
    for (int code = 0; code < 256; ++code) {
      // Built with a length, because code 0 would end a C string and leave an empty text.
      const std::string text(1, static_cast<char>(code));
      TKTokenDynArray tokens = tokenizer->TextToTokens(text, Bare);
      // Ends the test on an empty list, since tokens[0] is read next.
      ASSERT_EQ(tokens.size(), 1u) << code;
      EXPECT_EQ(tokens[0].Text, text) << code;
      EXPECT_NE(tokens[0].Kind, tokUnknown) << code;
    }
  }
}

TEST(KTokenizerTest, StreamFormReadsFromTheCurrentPosition) {
  KPtr<TKTokenizer> tokenizer = MakeK<TKInterbaseTokenizer>();
  TKCharStream stream("ab cd");
  char skipped;
  // Takes the a from the stream, so the first word is just b.
  ASSERT_TRUE(stream.Read(skipped));
  EXPECT_EQ(tokenizer->StreamToTokens(stream, Bare),
            (std::vector<TKToken>{{"b", W}, {" ", B}, {"cd", W}}));
  EXPECT_TRUE(stream.AtEnd());
}

TEST(KTokenizerTest, TokenListCarriesTheKindsAsObjects) {
  KPtr<TKTokenizer> tokenizer = MakeK<TKInterbaseTokenizer>();
  const std::string text = "a <> 'x' /* c */ 1.5";
  const TKTokenDynArray tokens = tokenizer->TextToTokens(text, DropWhitespace);
  std::unique_ptr<TStrings> list = tokenizer->TextToTokenList(text, DropWhitespace);
  // Both loops below index the two lists in step, which needs equal lengths.
  ASSERT_EQ(list->Count(), static_cast<int>(tokens.size()));
  for (int i = 0; i < list->Count(); ++i) {
    EXPECT_EQ(list->Strings(i), tokens[static_cast<size_t>(i)].Text);
    // The kind travels beside the string in the list and has to be read back through TokenKindOf.
    EXPECT_EQ(TokenKindOf(*list, i), tokens[static_cast<size_t>(i)].Kind);
  }
  TKCharStream stream(text);
  EXPECT_EQ(tokenizer->StreamToTokenList(stream, DropWhitespace)->Count(), list->Count());
}

TEST(KTokenizerTest, BaseTokenizerSuppliesTheClosingQuoteAndReadsLineComments) {
  KPtr<TKTokenizer> tokenizer = MakeK<TKTokenizer>();
  // Here the token is longer than the input, so joined tokens of the base tokenizer need not give
  // the text back. The dialects leave an open quote open.
  EXPECT_EQ(tokenizer->TextToTokens("'abc", Bare), (std::vector<TKToken>{{"'abc'", Q}}));
  // The base state knows no doubled quotes: the second one closes the text and the third opens
  // another.
  EXPECT_EQ(tokenizer->TextToTokens("'a''b'", Bare),
            (std::vector<TKToken>{{"'a'", Q}, {"'b'", Q}}));

  TKCommentState hashComment;
  tokenizer->AssignState('#', '#', &hashComment);
  // The base comment state stops before the line break, which follows as whitespace, unlike the
  // generic // comment that includes it.
  EXPECT_EQ(tokenizer->TextToTokens("# c\r\nx", Bare),
            (std::vector<TKToken>{{"# c", C}, {"\r\n", B}, {"x", W}}));
  // The state is a local declared after the tokenizer and is destroyed before it. Unmapping it
  // keeps the tokenizer from holding a pointer to a dead object.
  tokenizer->AssignState('#', '#', nullptr);
}

TEST(KTokenizerTest, QuoteAndUnquoteText) {
  TKQuoteState plain;
  TKGenericSQLQuoteState sql;
  struct Case {
    const TKQuoteState* state;
    std::string text;
    char quote;
    std::string quoted;   // QuoteText(text)
    std::string unquoted; // UnquoteText(text)
  };
  // The plain state only wraps the text, while the SQL state also doubles each quote inside, so
  // it's becomes 'it''s'. Unquoting removes the outer quotes, and the SQL state turns doubled ones
  // back into single ones. A lone quote stays as it is in the plain state but becomes an empty
  // text in the SQL state, which also strips the single quote of 'open. The bracket is no quote
  // character there, so [x] passes through unchanged both ways.
  const std::vector<Case> cases = {
      {&plain, "a'b", '\'', "'a'b'", "a'b"},
      {&plain, "'ab'", '\'', "''ab''", "ab"},
      {&plain, "'", '\'', "'''", "'"},
      {&sql, "it's", '\'', "'it''s'", "it's"},
      {&sql, "'it''s'", '\'', "'''it''''s'''", "it's"},
      {&sql, "\"a\"\"b\"", '"', "\"\"\"a\"\"\"\"b\"\"\"", "a\"b"},
      {&sql, "`x`", '`', "```x```", "x"},
      {&sql, "'", '\'', "''''", ""},
      {&sql, "''", '\'', "''''''", ""},
      {&sql, "abc", '\'', "'abc'", "abc"},
      {&sql, "'open", '\'', "'''open'", "open"},
      {&sql, "[x]", '[', "[x]", "[x]"},
  };
  for (const Case& c : cases) {
    // Both calls start from the same text, so the unquoted column is not the reverse of the quoted
    // one.
    EXPECT_EQ(c.state->QuoteText(c.text, c.quote), c.quoted) << c.text;
    EXPECT_EQ(c.state->UnquoteText(c.text, c.quote), c.unquoted) << c.text;
  }
  // Quoting and unquoting a text gives it back.
  for (const std::string text : {"", "a", "it's", "''", "x'y'z"})
    EXPECT_EQ(sql.UnquoteText(sql.QuoteText(text, '\''), '\''), text);
}

} // namespace
} // namespace kelvo
