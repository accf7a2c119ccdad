// The SQL text of a dataset, fuzzed: statements are generated from pieces
// whose parsed form is known (words, literals, quoted names, parameters,
// blanks, comments, separators), so the statement texts must re-join to the
// input as written, with one "?" per parameter and the parameter's name in
// its slot. Hostile texts must parse or raise the library's error, and what
// they parse into must parse again into itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/KFuzzGenerator.h"
#include "kelvo/component/KSqlStrings.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/platform/Components.h"
#include "kelvo/sql/KGenericSqlToken.h"
#include "kelvo/sql/KInterbaseToken.h"
#include "kelvo/sql/KPostgreSqlToken.h"

namespace kelvo {
namespace {

using fuzz::Printable;
using fuzz::TFuzzGenerator;

// A dataset stand-in that hands over a tokenizer.
class TTokenizerOwner : public TComponent, public TKSQLStringsOwner {
public:
  explicit TTokenizerOwner(KPtr<IKTokenizer> tokenizer) : tokenizer_(std::move(tokenizer)) {}
  KPtr<IKTokenizer> GetSQLTokenizer() override { return tokenizer_; }

private:
  KPtr<IKTokenizer> tokenizer_;
};

struct TExpected {
  std::vector<std::string> Statements;
  std::vector<std::vector<std::string>> SlotNames;
  std::vector<std::string> Params;
};

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Builds a text piece by piece together with what parsing it must give.
class TSqlModel {
public:
  TSqlModel(TFuzzGenerator& gen, bool interbase, bool paramCheck, bool split)
      : gen_(gen), interbase_(interbase), paramCheck_(paramCheck), split_(split) {}

  void Generate() {
    expected_.Statements.clear();
    expected_.SlotNames.assign(1, {});
    bool afterParam = false;
    for (int n = gen_.Between(0, 24); n > 0; --n) {
      int kind = gen_.Below(92);
      // A name right after a parameter would lengthen the parameter's name.
      if (afterParam && kind < 30) kind = 40;
      afterParam = false;
      if (kind < 12)
        Text(Word());
      else if (kind < 18)
        Text(gen_.RandomText("0123456789", 1, 4) + (gen_.Chance(30) ? ".5" : ""));
      else if (kind < 24)
        Text(Quoted('\'', "abc :;\"/*-?"));
      else if (kind < 30)
        Text(Quoted('"', "ab C:;'/*"));
      else if (kind < 48)
        Symbol(gen_.Pick(
            {"=", "<>", "<", ">", "(", ")", ",", "+", "*", "-", ".", "?", "||", "!", "[", "]"}));
      else if (kind < 60)
        Blank(gen_.RandomText("   \t\n", 1, 3));
      else if (kind < 70)
        Comment();
      else if (kind < 76) {
        input_ += "::";
        Append(paramCheck_ ? ":" : "::");
      } else if (kind < 85) {
        Parameter();
        afterParam = true;
      } else {
        input_ += ";";
        if (split_)
          EndStatement();
        else
          Append(";");
      }
    }
    EndStatement();
    expected_.SlotNames.pop_back();
  }

  const std::string& Input() const { return input_; }
  const TExpected& Expected() const { return expected_; }

private:
  std::string Word() {
    const std::string first = "abcxyzABCXYZ_";
    return gen_.RandomText(first, 1, 1) + gen_.RandomText("abcxyzABC019_$", 0, 5);
  }

  // A quoted text with its quote doubled inside.
  std::string Quoted(char quote, std::string_view alphabet) {
    std::string content = gen_.RandomText(alphabet, 1, 6);
    if (gen_.Chance(20))
      content.insert(static_cast<size_t>(gen_.Below(int(content.size()))), 1, quote);
    std::string text(1, quote);
    for (char c : content) {
      text += c;
      if (c == quote) text += c;
    }
    return text + quote;
  }

  void Text(const std::string& text) {
    input_ += text;
    Append(text);
  }

  // Two "-" in a row would start a comment.
  void Symbol(const std::string& text) {
    Text(text == "-" && !input_.empty() && input_.back() == '-' ? "+" : text);
  }

  void Blank(const std::string& text) {
    input_ += text;
    BlankRun(text.find('\n') != std::string::npos);
  }

  // A comment stands for a blank; one that holds or ends in a line break
  // stands for a line break, so that a line comment after it keeps ending there.
  void Comment() {
    if (gen_.Chance(25) && (input_.empty() || input_.back() != '-')) {
      input_ += "--" + gen_.RandomText("abc :;'\"*/-", 0, 6) + (gen_.Chance(20) ? "\r\n" : "\n");
      BlankRun(true);
      return;
    }
    if (!interbase_ && gen_.Chance(30)) {
      input_ += "//" + gen_.RandomText("abc :;'\"*/", 0, 6) + "\n";
      BlankRun(true);
      return;
    }
    const std::string body = gen_.RandomText("abc :;'\"*\n", 0, 8);
    // "*/" inside the body would end the comment early.
    std::string text = "/*";
    for (char c : body) {
      if (c == '/' && text.back() == '*') continue;
      text += c;
    }
    if (text.back() == '*' && text.size() > 2 && body.back() == '*') text += ' ';
    text += "*/";
    input_ += text;
    BlankRun(text.find('\n') != std::string::npos);
  }

  void Parameter() {
    std::string name;
    std::string written;
    const int form = gen_.Below(10);
    if (form < 6) {
      name = Word();
      written = name;
    } else {
      const char quote = form < 8 ? '"' : (interbase_ || form == 8 ? '\'' : '`');
      written = Quoted(quote, "ab: ;X");
      // The name is the text between the quotes, inner quotes undoubled.
      for (size_t i = 1; i + 1 < written.size(); ++i) {
        name += written[i];
        if (written[i] == quote) ++i;
      }
    }
    input_ += ":" + written;
    if (!paramCheck_) {
      Append(":" + written);
      return;
    }
    Append("?");
    expected_.SlotNames.back().push_back(Spelling(name));
  }

  // The spelling a name is kept under: the first one written.
  std::string Spelling(const std::string& name) {
    for (const std::string& known : expected_.Params)
      if (Lower(known) == Lower(name)) return known;
    expected_.Params.push_back(name);
    return name;
  }

  void BlankRun(bool lineBreak) {
    pendingBlank_ = pendingBlank_ || true;
    pendingLineBreak_ = pendingLineBreak_ || lineBreak;
  }

  void Append(const std::string& text) {
    if (pendingBlank_ && !statement_.empty()) statement_ += pendingLineBreak_ ? '\n' : ' ';
    pendingBlank_ = pendingLineBreak_ = false;
    statement_ += text;
  }

  void EndStatement() {
    if (!statement_.empty()) {
      expected_.Statements.push_back(statement_);
      expected_.SlotNames.emplace_back();
    } else {
      // Parameters are only ever in a statement with text.
      expected_.SlotNames.back().clear();
    }
    statement_.clear();
    pendingBlank_ = pendingLineBreak_ = false;
  }

  TFuzzGenerator& gen_;
  bool interbase_, paramCheck_, split_;
  std::string input_;
  std::string statement_;
  bool pendingBlank_ = false;
  bool pendingLineBreak_ = false;
  TExpected expected_;
};

// The text as the list gives it back: line breaks as "\n", one after every line.
std::string AsListText(const std::string& input) {
  TStringList lines;
  lines.SetText(input);
  return lines.Text();
}

bool IsBlankText(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

TEST(SqlStringsFuzzTest, StatementsRejoinToTheTextWithOneSlotPerParameter) {
  TTokenizerOwner interbase(MakeK<TKInterbaseTokenizer>());
  TFuzzGenerator gen(5150);
  for (int i = 0; i < fuzz::Iterations; ++i) {
    const bool useInterbase = gen.Chance(50);
    const bool paramCheck = gen.Chance(80);
    const bool split = gen.Chance(60);
    TSqlModel model(gen, useInterbase, paramCheck, split);
    model.Generate();
    const std::string& input = model.Input();
    // Checked in a lambda: the input is printed only when a check fails.
    const auto check = [&] {
      TKSQLStrings sql;
      sql.SetParamCheck(paramCheck);
      sql.SetSplitAtSemicolons(split);
      if (useInterbase) sql.SetOwnerDataset(&interbase);
      ASSERT_NO_THROW(sql.SetText(input));

      TExpected expected = model.Expected();
      const bool untouched = !(paramCheck && input.find(':') != std::string::npos) &&
                             !(split && input.find(';') != std::string::npos);
      if (untouched) {
        // Nothing to replace or split: the text goes out as written.
        expected.Statements.clear();
        if (!IsBlankText(input)) expected.Statements.push_back(AsListText(input));
        expected.SlotNames.assign(expected.Statements.size(), {});
      }
      ASSERT_EQ(sql.StatementCount(), static_cast<int>(expected.Statements.size()));
      for (int s = 0; s < sql.StatementCount(); ++s) {
        const TKSQLStatement& statement = sql.StatementList(s);
        ASSERT_EQ(statement.SQL(), expected.Statements[static_cast<size_t>(s)])
            << "statement " << s;
        const TStringList slots = statement.SlotNames();
        const std::vector<std::string>& names = expected.SlotNames[static_cast<size_t>(s)];
        ASSERT_EQ(slots.Count(), static_cast<int>(names.size())) << "statement " << s;
        for (int k = 0; k < slots.Count(); ++k)
          ASSERT_EQ(slots[k], names[static_cast<size_t>(k)]) << "statement " << s << " slot " << k;
      }
      ASSERT_EQ(sql.ParamCount(), static_cast<int>(expected.Params.size()));
      for (int p = 0; p < sql.ParamCount(); ++p)
        ASSERT_EQ(sql.ParamName(p), expected.Params[static_cast<size_t>(p)]);
    };
    ASSERT_NO_FATAL_FAILURE(check())
        << Printable(input) + (useInterbase ? " (Firebird dialect)" : " (generic)") +
               (paramCheck ? "" : " no ParamCheck") + (split ? " split" : "");
  }
}

std::string Trimmed(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
    ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
    --last;
  return text.substr(first, last - first);
}

// Parsed statements, joined by ";", parse again into themselves (a single
// statement goes out untouched, with the list's line break at its end).
void ExpectStable(const TKSQLStrings& sql, TComponent* owner, const std::string& input) {
  std::string joined;
  for (int s = 0; s < sql.StatementCount(); ++s)
    joined += (s ? ";" : "") + sql.StatementList(s).SQL();
  TKSQLStrings again;
  again.SetParamCheck(false);
  again.SetOwnerDataset(owner);
  again.SetText(joined);
  ASSERT_EQ(again.StatementCount(), sql.StatementCount()) << Printable(input);
  for (int s = 0; s < sql.StatementCount(); ++s)
    ASSERT_EQ(Trimmed(again.StatementList(s).SQL()), Trimmed(sql.StatementList(s).SQL()))
        << Printable(input);
}

TEST(SqlStringsFuzzTest, HostileTextsParseOrRaiseAndParseAgainIntoThemselves) {
  const std::vector<std::string> seeds = {
      "select * from t where a = :A and b = :a",
      "select ':x' from t where a = :p; update t set a = :\"Q\" where b = :'r'",
      "select a::int, /* :c */ b -- :d\nfrom t where a = :p and b = ?",
      "select a // x\n/*y*/from \"T;\"\"\" where c = :c;;",
      "insert into t values (:a, :b, 'it''s', `x`)",
      "select a::int, $q$ :x $q$, E'\\' :y' from t where b = :b -- :c\n and c = :c",
  };
  const std::vector<std::string> dictionary = {
      ":",  "::",  ";",  "/*",   "*/", "//", "'", "\"", "`",  "\n",       "\r\n",
      " ",  "?",   ":p", ":'q'", "--", "/",  "*", "<>", "!=", "\xC3\xA9", std::string(1, '\0'),
      "$$", "$t$", "E'", "\\",   ":="};
  TTokenizerOwner interbase(MakeK<TKInterbaseTokenizer>());
  TTokenizerOwner postgresql(MakeK<TKPostgreSqlTokenizer>());
  TFuzzGenerator gen(1999);
  int parsed = 0;
  for (int i = 0; i < fuzz::Iterations; ++i) {
    const std::string input = gen.Hostile(seeds, dictionary, 80);
    const int dialect = gen.Below(3);
    TComponent* owner = dialect == 0 ? &interbase : dialect == 1 ? &postgresql : nullptr;
    TKSQLStrings sql;
    sql.SetOwnerDataset(owner);
    sql.SetParamCheck(gen.Chance(85));
    try {
      sql.SetText(input);
    } catch (const EKDatabaseError&) {
      continue;
    } catch (const std::exception& e) {
      FAIL() << "unexpected error " << e.what() << " for " << Printable(input);
    }
    ++parsed;
    for (int s = 0; s < sql.StatementCount(); ++s) {
      const TKSQLStatement& statement = sql.StatementList(s);
      ASSERT_FALSE(IsBlankText(statement.SQL())) << Printable(input);
      int markers = 0;
      for (char c : statement.SQL())
        markers += c == '?';
      ASSERT_GE(markers, statement.ParamCount()) << Printable(input);
      for (int slot : statement.ParamSlots())
        ASSERT_TRUE(slot >= 0 && slot < sql.ParamCount()) << Printable(input);
    }
    ExpectStable(sql, owner, input);
  }
  EXPECT_GT(parsed, fuzz::Iterations / 4);
}

} // namespace
} // namespace kelvo
