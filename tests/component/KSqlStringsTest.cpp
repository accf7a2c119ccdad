#include "kelvo/component/KSqlStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/sql/KInterbaseToken.h"

namespace kelvo {
namespace {

// Copying the list into a vector lets one EXPECT_EQ compare count, order and content together, and
// a failure prints both sides.
std::vector<std::string> Lines(const TStrings& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i)
    lines.push_back(list[i]);
  return lines;
}

std::vector<std::string> StatementTexts(const TKSQLStrings& sql) {
  std::vector<std::string> texts;
  for (int i = 0; i < sql.StatementCount(); ++i)
    texts.push_back(sql.StatementList(i).SQL());
  return texts;
}

// One text, the two switches it is read under, and the outcome expected from it.
struct TParseCase {
  const char* Name;
  const char* Text;
  bool ParamCheck;
  bool SplitAtSemicolons;
  std::vector<std::string> Statements;
  // Distinct names in order of first appearance, spelled as first met: ":A" followed by ":a" gives
  // only "A".
  std::vector<std::string> Params;
  // The outer size is also the expected number of statements, so a statement without parameters
  // still needs an empty inner list: "a;;b;" has two of them, a blank text has no entry at all.
  std::vector<std::vector<std::string>> SlotNames; // per statement
};

TEST(TKSQLStringsTest, SplitsStatementsAndReplacesParameters) {
  const std::vector<TParseCase> cases = {
      {"a name used twice is one parameter in two slots",
       "select * from t where a = :A and b = :a",
       true,
       true,
       {"select * from t where a = ? and b = ?"},
       {"A"},
       {{"A", "A"}}},
      {"a colon inside a literal makes no parameter",
       "select ':x' from t where a = 1",
       true,
       true,
       {"select ':x' from t where a = 1"},
       {},
       {{}}},
      {"a doubled colon leaves one colon",
       "select a::int from t",
       true,
       true,
       {"select a:int from t"},
       {},
       {{}}},
      {"semicolons split and empty statements vanish",
       "a;;b;",
       true,
       true,
       {"a", "b"},
       {},
       {{}, {}}},
      {"a semicolon inside a literal does not split",
       "select ';' from t",
       true,
       true,
       {"select ';' from t"},
       {},
       {{}}},
      {"only blanks and line breaks give no statement", "  \n \r\n\t", true, true, {}, {}, {}},
      {"comments go when the text is parsed",
       "select /* :c */ a /* d */\nfrom t where a = :p",
       true,
       true,
       {"select a\nfrom t where a = ?"},
       {"p"},
       {{"p"}}},
      {"a line comment goes and its line break stays",
       "select a -- the key\nfrom t where a = :p",
       true,
       true,
       {"select a\nfrom t where a = ?"},
       {"p"},
       {{"p"}}},
      {"a colon name or an apostrophe inside a \"--\" comment is comment",
       "select a -- :old isn't used\nfrom t where a = :p -- ; :q\r\n and b = 'x;--'",
       true,
       true,
       {"select a\nfrom t where a = ?\nand b = 'x;--'"},
       {"p"},
       {{"p"}}},
      {"comments stay in a text that needs no parsing",
       "select /* c */ a from t",
       true,
       true,
       {"select /* c */ a from t\n"},
       {},
       {{}}},
      {"text without colon or semicolon goes out as written",
       "select * from mytest",
       true,
       true,
       {"select * from mytest\n"},
       {},
       {{}}},
      {"a blank after a split statement is kept",
       "a ;bc d",
       true,
       true,
       {"a", "bc d"},
       {},
       {{}, {}}},
      {"a comment parts the words around it",
       "select a/**/from t where b = :p",
       true,
       true,
       {"select a from t where b = ?"},
       {"p"},
       {{"p"}}},
      {"a \"--\" comment runs over a \"//\" to the end of its line",
       "select 1 -- x // y\nfrom t where a = :p",
       true,
       true,
       {"select 1\nfrom t where a = ?"},
       {"p"},
       {{"p"}}},
      {"a comment between colon and name is passed over",
       "select :/* c */p from t",
       true,
       true,
       {"select ? from t"},
       {"p"},
       {{"p"}}},
      {"without ParamCheck a colon name stays",
       "select * from t where a = :A",
       false,
       true,
       {"select * from t where a = :A\n"},
       {},
       {{}}},
      {"without ParamCheck a parsed text keeps its colons",
       "update t set a = :A; commit",
       false,
       true,
       {"update t set a = :A", "commit"},
       {},
       {{}, {}}},
      {"without SplitAtSemicolons the text is one statement",
       "select a from t; select b",
       true,
       false,
       {"select a from t; select b\n"},
       {},
       {{}}},
      {"parameters are numbered across statements",
       "insert into t values (:a, :B);\nupdate t set b = :b where a = :A",
       true,
       true,
       {"insert into t values (?, ?)", "update t set b = ? where a = ?"},
       {"a", "B"},
       {{"a", "B"}, {"B", "a"}}},
      {"names hold UTF-8 letters and match without case",
       "select * from t where a = :pr\xC3\xA9nom or b = :PR\xC3\x89NOM",
       true,
       true, // prénom
       {"select * from t where a = ? or b = ?"},
       {"pr\xC3\xA9nom"},
       {{"pr\xC3\xA9nom", "pr\xC3\xA9nom"}}},
      {"quoted names are unquoted",
       "select * from t where a = :\"My Name\" and b = :'x''y'",
       true,
       true,
       {"select * from t where a = ? and b = ?"},
       {"My Name", "x'y"},
       {{"My Name", "x'y"}}},
      {"runs of blanks become one blank, a line break when they hold one",
       "select a,  \t b\r\n  \n from t\n\nwhere a = :p1",
       true,
       true,
       {"select a, b\nfrom t\nwhere a = ?"},
       {"p1"},
       {{"p1"}}},
  };
  for (const TParseCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKSQLStrings sql;
    sql.SetParamCheck(c.ParamCheck);
    sql.SetSplitAtSemicolons(c.SplitAtSemicolons);
    sql.SetText(c.Text);
    EXPECT_EQ(StatementTexts(sql), c.Statements);
    EXPECT_EQ(Lines(sql.Params()), c.Params);
    ASSERT_EQ(sql.StatementCount(), static_cast<int>(c.SlotNames.size()));
    for (size_t i = 0; i < c.SlotNames.size(); ++i) {
      const TKSQLStatement& statement = sql.StatementList(static_cast<int>(i));
      const std::vector<std::string>& names = c.SlotNames[i];
      EXPECT_EQ(Lines(statement.SlotNames()), names);
      ASSERT_EQ(statement.ParamCount(), static_cast<int>(names.size()));
      for (size_t slot = 0; slot < names.size(); ++slot) {
        EXPECT_EQ(statement.ParamName(static_cast<int>(slot)), names[slot]);
        EXPECT_EQ(sql.ParamName(statement.ParamSlots()[slot]), names[slot]);
      }
    }
  }
}

TEST(TKSQLStringsTest, LookupsByIndexAndName) {
  TKSQLStrings sql;
  sql.SetText("select * from t where a = :First and b = :second");
  EXPECT_EQ(sql.ParamCount(), 2);
  EXPECT_EQ(sql.ParamName(1), "second");
  // Names are looked up without regard to case, and -1 reports an unknown one.
  EXPECT_EQ(sql.IndexOfParam("FIRST"), 0);
  EXPECT_EQ(sql.IndexOfParam("Second"), 1);
  EXPECT_EQ(sql.IndexOfParam("third"), -1);
  // There is one statement with two slots, so 1 and 2 are the first indices past the end of each.
  EXPECT_THROW(sql.StatementList(1), EListError);
  EXPECT_THROW(sql.StatementList(0).ParamName(2), EListError);

  sql.SetText("select * from t");
  EXPECT_EQ(sql.StatementList(0).ParamName(0), ""); // no slots, no name
  EXPECT_EQ(sql.StatementList(0).SlotNames().Count(), 0);
}

// A blank, a digit, a parenthesis or the end of the text after a colon raises the error out of
// SetText itself. A comment in that place is passed over instead, as a case further up shows.
TEST(TKSQLStringsTest, ColonBeforeWhatIsNoNameRaisesAndKeepsTheText) {
  for (const char* text : {"select * from t where a = : b", "select :1 from t", "select :( from t",
                           "select a from t where b = :"}) {
    SCOPED_TRACE(text);
    TKSQLStrings sql;
    try {
      sql.SetText(text);
      ADD_FAILURE() << "no error";
    } catch (const EKDatabaseError& error) {
      EXPECT_STREQ(error.what(), MsgIncorrectTokenAfterColon);
    }
    EXPECT_EQ(sql.Count(), 1); // the lines are assigned all the same
  }
}

TEST(TKSQLStringsTest, ChangeEventSeesTheNewStatements) {
  TKSQLStrings sql;
  std::vector<std::string> seen;
  // The handler reads the statements instead of just counting calls, so a notification sent before
  // the parse would record the previous statement and fail the test.
  sql.OnChange = [&] {
    seen.push_back(sql.StatementCount() > 0 ? sql.StatementList(0).SQL() : "<none>");
  };

  sql.Add("select a from t where a = :x");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.back(), "select a from t where a = ?");

  // A batch parses once, when it ends.
  sql.BeginUpdate();
  sql.Clear();
  sql.Add("select b");
  sql.Add("from t where b = :y");
  // Clear and both Add calls stay silent inside the batch; the one notification comes with
  // EndUpdate.
  EXPECT_EQ(seen.size(), 1u);
  sql.EndUpdate();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.back(), "select b\nfrom t where b = ?");
  // The parameter x of the earlier text is gone, since each parse builds the list anew.
  EXPECT_EQ(Lines(sql.Params()), std::vector<std::string>{"y"});

  sql.Clear();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.back(), "<none>");
  EXPECT_EQ(sql.ParamCount(), 0);
}

TEST(TKSQLStringsTest, SettersReparseWithoutTheChangeEvent) {
  TKSQLStrings sql;
  sql.SetText("select a from t where a = :x; select b from t");
  int changes = 0;
  sql.OnChange = [&] { ++changes; };
  ASSERT_EQ(sql.StatementCount(), 2);

  // The colon still forces a parse, so the semicolon stays inside the single statement but the
  // closing line break is dropped.
  sql.SetSplitAtSemicolons(false);
  EXPECT_EQ(StatementTexts(sql),
            std::vector<std::string>{"select a from t where a = ?; select b from t"});
  // With both switches off nothing calls for parsing, and the text comes back with its names and
  // the closing line break.
  sql.SetParamCheck(false);
  EXPECT_EQ(StatementTexts(sql),
            std::vector<std::string>{"select a from t where a = :x; select b from t\n"});
  EXPECT_EQ(sql.ParamCount(), 0);
  // The lines themselves were not altered by the earlier parses, so ":x" is found again.
  sql.SetParamCheck(true);
  EXPECT_EQ(sql.ParamCount(), 1);
  EXPECT_EQ(changes, 0);
}

// A dataset stand-in that hands over its connection's tokenizer, or none.
class TTokenizerOwner : public TComponent, public TKSQLStringsOwner {
public:
  // Reads the member at each call, so a test can swap or clear the tokenizer between two parses.
  KPtr<IKTokenizer> GetSQLTokenizer() override { return Tokenizer; }
  KPtr<IKTokenizer> Tokenizer;
};

// "//" starts a line comment for the generic tokenizer only; the Firebird
// dialect reads two "/" symbols, so the parameter behind them counts there.
TEST(TKSQLStringsTest, OwnerDecidesTheTokenizer) {
  const char* text = "select a // :hidden\nfrom t where b = :shown";
  // Both owners are declared before sql and therefore outlive it; sql keeps a pointer to the one
  // it was given.
  TTokenizerOwner owner;
  TComponent plainOwner;
  TKSQLStrings sql;
  sql.SetText(text);
  EXPECT_EQ(Lines(sql.Params()), std::vector<std::string>{"shown"});

  int changes = 0;
  sql.OnChange = [&] { ++changes; };
  // The tokenizer must be in place before SetOwnerDataset, because that call parses at once.
  owner.Tokenizer = MakeK<TKInterbaseTokenizer>();
  sql.SetOwnerDataset(&owner); // re-parses with the owner's tokenizer
  EXPECT_EQ(Lines(sql.Params()), (std::vector<std::string>{"hidden", "shown"}));
  EXPECT_EQ(StatementTexts(sql), std::vector<std::string>{"select a // ?\nfrom t where b = ?"});
  EXPECT_EQ(changes, 0);

  // Changing the member does not notify sql, so the text is assigned again to bring about a parse.
  // A null tokenizer falls back to the generic one.
  owner.Tokenizer = nullptr; // a dataset without connection
  sql.SetText(text);
  EXPECT_EQ(Lines(sql.Params()), std::vector<std::string>{"shown"});

  owner.Tokenizer = MakeK<TKInterbaseTokenizer>();
  // The former owner offers the Firebird tokenizer again, so finding only "shown" proves that the
  // new owner is the one consulted.
  sql.SetOwnerDataset(&plainOwner); // no tokenizer to offer
  EXPECT_EQ(Lines(sql.Params()), std::vector<std::string>{"shown"});
  EXPECT_EQ(sql.OwnerDataset(), &plainOwner);
}

} // namespace
} // namespace kelvo
