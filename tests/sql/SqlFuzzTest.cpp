// Feeds the tokenizers and the statement analyser random and mutated SQL
// texts. Run under the sanitizers, a crash, an out-of-bounds read or a hang
// fails it; the checks below catch texts that tokenize wrongly.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kelvo/platform/SysUtils.h"
#include "kelvo/sql/KGenericSqlToken.h"
#include "kelvo/sql/KInterbaseAnalyser.h"
#include "kelvo/sql/KInterbaseToken.h"
#include "kelvo/sql/KPostgreSqlAnalyser.h"
#include "kelvo/sql/KPostgreSqlToken.h"

namespace kelvo {
namespace {

using enum TKTokenizeOption;

const std::vector<std::string> kCorpus = {
    "select * from mytest",
    "select distinct a.x as ax, count(*) as n from t1 a, t2 b where a.id = b.id",
    "SELECT \"My Col\", t.* FROM \"My Tab\" t WHERE x <> 'it''s' ORDER BY 1",
    "select a from x join y on x.id = y.id left outer join z on (y.k = z.k) natural join w",
    "select d.a from (select a from u where b in (1, 2.5, .3e-4)) d, proc(1, 'x') p",
    "/* leading */ select a, b + 1 as c from s.t group /* g */ by a having count(*) > 1",
    "// line\nselect `q`.a, caf\xe9 from `q` limit 5 offset 2 for update",
    "update t set a = 1, b = 'x' where c is not null",
    "insert into t (a, b) values (1.5e3, -2)",
    "delete from t where a like 'x%' or b <= 3 and not c >= 4",
    "select cast(x as varchar(10)) from rdb$database where y != 1 and z !< 2",
    "select a||'--'||b as ab from t where \"weird \"\" name\" = 1",
    "select a::int, $$x$$ as d, $f$ $$ $f$, E'it\\'s' -- note\nfrom t full join u using (k)",
    "select j->>'k' from t /* a /* nested */ b */ where x ?| array['y'] fetch first 1 rows only",
};

// Characters that change how the rest of a text reads.
const std::vector<std::string> kSplices = {"'",      "\"",
                                           "`",      "/*",
                                           "*/",     "//",
                                           "(",      ")",
                                           ",",      ".",
                                           "e",      "E+",
                                           "-",      "\n",
                                           "\r",     " select ",
                                           " from ", " join ",
                                           " on ",   " as ",
                                           "*",      std::string(1, '\0'),
                                           "\xff",   "$$",
                                           "$a$",    "E'",
                                           "\\",     "--",
                                           "::",     "U&"};

class TTextSource {
public:
  explicit TTextSource(uint32_t seed) : random_(seed) {}

  std::string Next() {
    switch (Below(4)) {
    case 0:
      return RandomBytes(Below(64));
    default:
      return Mutated(kCorpus[Below(kCorpus.size())]);
    }
  }

  TKTokenizeOptions RandomOptions() {
    return TKTokenizeOptions::FromBits(static_cast<unsigned>(Below(128)));
  }

private:
  size_t Below(size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_);
  }

  std::string RandomBytes(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i)
      text += static_cast<char>(Below(256));
    return text;
  }

  std::string Mutated(std::string text) {
    const size_t edits = 1 + Below(6);
    for (size_t e = 0; e < edits; ++e) {
      const size_t at = Below(text.size() + 1);
      switch (Below(6)) {
      case 0: // overwrite a byte
        if (at < text.size()) text[at] = static_cast<char>(Below(256));
        break;
      case 1: // insert something that opens or closes a token
        text.insert(at, kSplices[Below(kSplices.size())]);
        break;
      case 2: // cut a piece out
        text.erase(at, Below(8));
        break;
      case 3: // truncate
        text.resize(at);
        break;
      case 4: // splice in a piece of another statement
      {
        const std::string& other = kCorpus[Below(kCorpus.size())];
        const size_t from = Below(other.size());
        text.insert(at, other.substr(from, Below(24)));
        break;
      }
      default: // duplicate a piece
        text.insert(at, text.substr(Below(text.size() + 1), Below(12)));
        break;
      }
    }
    return text;
  }

  std::mt19937 random_;
};

std::string Joined(const TKTokenDynArray& tokens) {
  std::string text;
  for (const TKToken& token : tokens)
    text += token.Text;
  return text;
}

// What is wrong with the tokens of text, or "" when nothing is: every token
// but the end marker has text, options are honoured, nothing is read past the
// end. Plain checks keep the loop fast; a message is built only on failure.
std::string TokenFault(const std::string& text, const TKTokenDynArray& tokens,
                       TKTokenizeOptions options) {
  const size_t marker = options.Contains(NoEndMarker) ? 0 : 1;
  if (tokens.size() > text.size() + marker) return "more tokens than characters";
  if (marker == 1 &&
      (tokens.empty() || tokens.back().Kind != tokEnd || !tokens.back().Text.empty()))
    return "no end marker";
  for (size_t i = 0; i + marker < tokens.size(); ++i) {
    const TKToken& token = tokens[i];
    const bool mayBeEmpty =
        options.Contains(UnquoteStrings) && (token.Kind == tokQuoted || token.Kind == tokWord);
    if (token.Text.empty() && !mayBeEmpty) return "empty token " + std::to_string(i);
    if (token.Kind == tokEnd || token.Kind == tokUnknown || token.Kind > tokComment)
      return "unexpected kind of token " + std::to_string(i);
    if ((options.Contains(DropWhitespace) && token.Kind == tokWhitespace) ||
        (options.Contains(DropComments) && token.Kind == tokComment) ||
        (options.Contains(MergeNumbers) && (token.Kind == tokInteger || token.Kind == tokFloat)))
      return "option not applied to token " + std::to_string(i);
  }
  return "";
}

std::string SchemaFault(IKQuerySchema& schema, const IKIdentifierConvertor* convertor) {
  for (int i = 0; i < schema.FieldRefCount(); ++i) {
    const TKFieldRef& ref = *schema.FieldRefAt(i);
    if (ref.IsColumn ? ref.Field.empty() : ref.Alias.empty()) return "nameless field reference";
  }
  for (int i = 0; i < schema.TableRefCount(); ++i)
    if (schema.TableRefAt(i)->Table.empty()) return "nameless table reference";

  schema.ResolveReferences(convertor);
  for (int i = 0; i < schema.FieldRefCount(); ++i) {
    const TKFieldRef& ref = *schema.FieldRefAt(i);
    if (ref.OwnerTable == nullptr) continue;
    bool owned = false;
    for (int t = 0; t < schema.TableRefCount(); ++t)
      owned = owned || schema.TableRefAt(t) == ref.OwnerTable;
    if (!owned) return "field linked to a table of no schema";
  }
  // Claiming by position and by name never hands one reference out twice.
  std::vector<const TKFieldRef*> claimed;
  for (int i = 0; i <= schema.FieldRefCount(); ++i) {
    const TKFieldRef* ref = i < schema.FieldRefCount() ? schema.FieldRefAt(i) : nullptr;
    const std::string name = ref == nullptr ? "X" : ref->Alias.empty() ? ref->Field : ref->Alias;
    const TKFieldRef* got = schema.ClaimFieldForColumn(i + 1, name);
    if (got == nullptr) continue;
    for (const TKFieldRef* earlier : claimed)
      if (earlier == got) return "field claimed twice";
    claimed.push_back(got);
  }
  return "";
}

class TFoldingConvertor : public TKAbstractObject, public virtual IKIdentifierConvertor {
public:
  bool NeedsQuoting(const std::string&) const override { return false; }
  bool IsQuoted(const std::string& value) const override {
    return !value.empty() && value.front() == '"';
  }
  std::string Quote(const std::string& value) const override { return value; }
  std::string Unquote(const std::string& value) const override {
    return IsQuoted(value) ? value.substr(1, value.size() >= 2 ? value.size() - 2 : 0)
                           : AsciiUpperCase(value);
  }
};

TEST(SqlFuzzTest, RandomAndMutatedTextsTokenizeAndAnalyseSafely) {
  // Each text goes through the three tokenizers and an analyser with each of
  // them: 450,000 inputs in all, about 45 s of CPU under the sanitizers.
  constexpr int kTexts = 75000;
  struct TDialect {
    KPtr<TKTokenizer> Tokenizer;
    KPtr<TKGenericStatementAnalyser> Analyser;
  };
  const std::vector<TDialect> dialects = {
      {MakeK<TKInterbaseTokenizer>(), MakeK<TKInterbaseStatementAnalyser>()},
      {MakeK<TKGenericSQLTokenizer>(), MakeK<TKInterbaseStatementAnalyser>()},
      {MakeK<TKPostgreSqlTokenizer>(), MakeK<TKPostgreSqlStatementAnalyser>()}};
  KPtr<TFoldingConvertor> convertor = MakeK<TFoldingConvertor>();
  TTextSource source(20240611u);
  int schemas = 0;

  for (int n = 0; n < kTexts; ++n) {
    const std::string text = source.Next();
    for (const TDialect& dialect : dialects) {
      const KPtr<TKTokenizer>& tokenizer = dialect.Tokenizer;
      const KPtr<TKGenericStatementAnalyser>& analyser = dialect.Analyser;
      std::string fault;
      // With nothing dropped or rewritten the tokens are the text again.
      TKTokenDynArray all = tokenizer->TextToTokens(text, {});
      fault = TokenFault(text, all, {});
      if (fault.empty() && Joined(all) != text) fault = "tokens do not give the text back";

      const TKTokenizeOptions options = source.RandomOptions();
      if (fault.empty()) fault = TokenFault(text, tokenizer->TextToTokens(text, options), options);

      if (fault.empty()) {
        all.pop_back(); // the end marker, as TokenizeSQL leaves it out
        if (analyser->JoinSections(analyser->SplitIntoSections(all)) != text)
          fault = "sections do not give the text back";
      }
      if (fault.empty()) {
        KPtr<IKQuerySchema> schema = analyser->SchemaFromSQL(*tokenizer, text);
        if (schema) {
          ++schemas;
          fault = SchemaFault(*schema, n % 2 ? convertor.get() : nullptr);
        }
      }
      ASSERT_EQ(fault, "") << "text " << n << ": " << ::testing::PrintToString(text) << " options "
                           << options.Bits();
    }
  }
  // The mutations keep enough statements readable to exercise the schema.
  EXPECT_GT(schemas, kTexts / 10);
}

TEST(SqlFuzzTest, EveryPairOfCharactersTokenizesBackToItself) {
  const std::vector<KPtr<TKTokenizer>> tokenizers = {MakeK<TKInterbaseTokenizer>(),
                                                     MakeK<TKGenericSQLTokenizer>(),
                                                     MakeK<TKPostgreSqlTokenizer>()};
  for (const KPtr<TKTokenizer>& tokenizer : tokenizers)
    for (int first = 0; first < 256; ++first)
      for (int second = 0; second < 256; ++second) {
        const std::string text{static_cast<char>(first), static_cast<char>(second)};
        TKTokenDynArray tokens = tokenizer->TextToTokens(text, {});
        ASSERT_EQ(TokenFault(text, tokens, {}), "") << first << " " << second;
        ASSERT_EQ(Joined(tokens), text) << first << " " << second;
      }
}

} // namespace
} // namespace kelvo
