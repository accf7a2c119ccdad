#include "kelvo/sql/KGenericSqlAnalyser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kelvo/sql/KGenericSqlToken.h"
#include "kelvo/sql/KInterbaseAnalyser.h"
#include "kelvo/sql/KInterbaseToken.h"

namespace kelvo {
namespace {

using Sections = std::vector<std::pair<std::string, std::string>>; // name, text

// A field reference as "cat.sch.tab.field as alias"; parts fill from the
// right, so the dotted form is unambiguous. Expressions start with "expr".
std::string Describe(const TKFieldRef& ref) {
  std::string text = ref.IsColumn ? "" : "expr";
  // Empty parts add neither text nor dot: table t and field x without catalog and schema give
  // "t.x".
  for (const std::string* part : {&ref.Catalog, &ref.Schema, &ref.Table, &ref.Field}) {
    if (part->empty()) continue;
    // No dot follows "expr". An expression that wrongly carried a field x would read "exprx" and
    // fail the comparison.
    if (!text.empty() && text != "expr") text += '.';
    text += *part;
  }
  if (!ref.Alias.empty()) text += " as " + ref.Alias;
  return text;
}

std::string Describe(const TKTableRef& ref) {
  std::string text = ref.QualifiedName();
  if (!ref.Alias.empty()) text += " as " + ref.Alias;
  return text;
}

std::vector<std::string> FieldsOf(const IKQuerySchema& schema) {
  std::vector<std::string> result;
  for (int i = 0; i < schema.FieldRefCount(); ++i)
    result.push_back(Describe(*schema.FieldRefAt(i)));
  return result;
}

std::vector<std::string> TablesOf(const IKQuerySchema& schema) {
  std::vector<std::string> result;
  for (int i = 0; i < schema.TableRefCount(); ++i)
    result.push_back(Describe(*schema.TableRefAt(i)));
  return result;
}

class KGenericSqlAnalyserTest : public ::testing::Test {
protected:
  Sections SectionsOf(const std::string& sql, bool cleanup) const {
    Sections result;
    for (const TKStatementSection& section :
         analyser->SplitIntoSections(analyser->TokenizeSQL(*tokenizer, sql, cleanup)))
      result.emplace_back(section.Name, analyser->JoinTokens(section.Tokens));
    return result;
  }

  // googletest builds a new fixture for each test, so tokenizer and analyser carry nothing over
  // from one test to the next.
  KPtr<TKInterbaseTokenizer> tokenizer = MakeK<TKInterbaseTokenizer>();
  KPtr<TKInterbaseStatementAnalyser> analyser = MakeK<TKInterbaseStatementAnalyser>();
};

TEST_F(KGenericSqlAnalyserTest, TokenizeSqlCleansUpOnRequest) {
  const std::string sql = "select  /* c */ a\n from t";
  TKTokenDynArray raw = analyser->TokenizeSQL(*tokenizer, sql, false);
  // Without cleanup the comment and the line break stay as tokens, so joining gives the input back
  // unchanged.
  EXPECT_EQ(analyser->JoinTokens(raw), sql);
  EXPECT_NE(raw.back().Kind, tokEnd);
  // The comment goes and the blanks on both sides of it merge: two spaces, the comment and one
  // space become a single space, as do the line break and the space before "from".
  EXPECT_EQ(analyser->JoinTokens(analyser->TokenizeSQL(*tokenizer, sql, true)), "select a from t");
}

TEST_F(KGenericSqlAnalyserTest, SplitsIntoSections) {
  struct Case {
    const char* sql;
    bool cleanup;
    Sections expected;
  };
  // Section names are upper-case whatever the SQL uses, and two-word names are joined by an
  // asterisk. A section keeps its own keyword and the blanks up to the next one. Text before the
  // first section keyword lands in a section without a name: in the second case the dropped
  // comment leaves one space there. A lone "group" lacks its "by" and stays in such a section,
  // while an empty text gives no section at all.
  const std::vector<Case> cases = {
      {"select * from mytest", false, {{"SELECT", "select * "}, {"FROM", "from mytest"}}},
      {"/* c */ select a from t", true, {{"", " "}, {"SELECT", "select a "}, {"FROM", "from t"}}},
      // A sub-query stays inside the section that holds it.
      {"select a from t where x in (select y from u where (z)) order by a",
       false,
       {{"SELECT", "select a "},
        {"FROM", "from t "},
        {"WHERE", "where x in (select y from u where (z)) "},
        {"ORDER*BY", "order by a"}}},
      // Two-word keywords across white space and comments.
      {"select a from t group /* g */\n by a order\tby b for update",
       false,
       {{"SELECT", "select a "},
        {"FROM", "from t "},
        {"GROUP*BY", "group /* g */\n by a "},
        {"ORDER*BY", "order\tby b "},
        {"FOR*UPDATE", "for update"}}},
      {"UPDATE t SET a = 1 WHERE b = 2",
       false,
       {{"UPDATE", "UPDATE t SET a = 1 "}, {"WHERE", "WHERE b = 2"}}},
      {"insert into t values (1)", false, {{"INSERT", "insert "}, {"INTO", "into t values (1)"}}},
      {"select a from t limit 5 offset 2",
       false,
       {{"SELECT", "select a "},
        {"FROM", "from t "},
        {"LIMIT", "limit 5 "},
        {"OFFSET", "offset 2"}}},
      // A group without its closing bracket runs to the end.
      {"select (a from t", false, {{"SELECT", "select (a from t"}}},
      // Quoted names and keyword-typed words start no section.
      {"select \"FROM\" from t", false, {{"SELECT", "select \"FROM\" "}, {"FROM", "from t"}}},
      {"group", false, {{"", "group"}}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SectionsOf(c.sql, c.cleanup), c.expected) << c.sql;
    // Only uncleaned cases can be compared with their SQL, since cleanup drops comments and
    // shortens blanks.
    if (!c.cleanup) {
      TKStatementSections sections =
          analyser->SplitIntoSections(analyser->TokenizeSQL(*tokenizer, c.sql, false));
      EXPECT_EQ(analyser->JoinSections(sections), c.sql);
    }
  }
}

TEST_F(KGenericSqlAnalyserTest, ReadsFieldsAndTablesOfASelect) {
  struct Case {
    const char* sql;
    std::vector<std::string> fields;
    std::vector<std::string> tables;
  };
  // A computed item is listed only if it has an alias: count(*) as n gives "expr as n", but a + 1,
  // null and f(a, b) leave no entry. Tables inside a sub-query or derived table are not listed,
  // nor are columns used in join conditions. In the left outer join case the comma stands inside
  // the brackets of the condition and must not be taken for the start of another table.
  const std::vector<Case> cases = {
      {"select * from mytest", {"*"}, {"mytest"}},
      {"select distinct a.x as ax, count(*) as n from t1 a, t2 b where a.id = b.id",
       {"a.x as ax", "expr as n"},
       {"t1 as a", "t2 as b"}},
      {"select all cat.sch.tab.col c2, t.* from cat.sch.tab, t",
       {"cat.sch.tab.col as c2", "t.*"},
       {"cat.sch.tab", "t"}},
      {"select a + 1, b, 'x' as lit, null, (select max(y) from u) m from t as z",
       {"b", "expr as lit", "expr as m"},
       {"t as z"}},
      {"select \"My Col\", a \"Label\" from \"My Tab\" q",
       {"\"My Col\"", "a as \"Label\""},
       {"\"My Tab\" as q"}},
      {"select a from x join y on x.id = y.id left outer join z on (y.k = z.k, 1) natural join w",
       {"a"},
       {"x", "y", "z", "w"}},
      {"select a from a join b on a.x = b.x join c on b.y = c.y", {"a"}, {"a", "b", "c"}},
      {"select a from t1 inner join t2 as u on t1.k = u.k, t3", {"a"}, {"t1", "t2 as u", "t3"}},
      // A derived table adds no reference; procedure arguments are skipped.
      {"select d.a from (select a from u) d, v", {"d.a"}, {"v"}},
      {"select p.x from proc(1, 2) p", {"p.x"}, {"proc as p"}},
      {"select f(a, b) from t", {}, {"t"}},
      {"select a from", {"a"}, {}},
      {"/* leading */ select a from t", {"a"}, {"t"}},
  };
  for (const Case& c : cases) {
    KPtr<IKQuerySchema> schema = analyser->SchemaFromSQL(*tokenizer, c.sql);
    // Ends the test on a null schema, which the next lines would dereference.
    ASSERT_TRUE(schema) << c.sql;
    EXPECT_EQ(FieldsOf(*schema), c.fields) << c.sql;
    EXPECT_EQ(TablesOf(*schema), c.tables) << c.sql;
  }
}

// Statements that merely contain a select later on are refused, as is a quoted text that looks
// like one. An unaliased constant without a from section is not enough either, whereas "select a
// from" in the test above does give a schema.
TEST_F(KGenericSqlAnalyserTest, TextsThatAreNoReadableSelectGiveNoSchema) {
  for (const char* sql :
       {"", "   ", "/* only a comment */", "update t set a = 1", "insert into t select * from u",
        "delete from t", "select 1", "from t select a", "where a = 1", "'select a from t'",
        "execute procedure p"}) {
    EXPECT_FALSE(analyser->SchemaFromSQL(*tokenizer, sql)) << sql;
  }
}

TEST_F(KGenericSqlAnalyserTest, SchemaFromSectionsNeedsSelectFirst) {
  // The stray x goes into an unnamed section ahead of SELECT and FROM, which makes three.
  TKStatementSections sections =
      analyser->SplitIntoSections(analyser->TokenizeSQL(*tokenizer, "x select a from t", true));
  ASSERT_EQ(sections.size(), 3u);
  // An unnamed first section is passed over, even with text in it.
  EXPECT_TRUE(analyser->SchemaFromSections(sections));
  // Under this name the same section is no longer passed over, so SELECT is not the first named
  // section and the schema is refused.
  sections[0].Name = "WHERE";
  EXPECT_FALSE(analyser->SchemaFromSections(sections));
}

TEST(KGenericSqlAnalyserDialectTest, GenericAnalyserWithGenericTokenizer) {
  KPtr<TKGenericStatementAnalyser> analyser = MakeK<TKGenericStatementAnalyser>();
  KPtr<TKGenericSQLTokenizer> tokenizer = MakeK<TKGenericSQLTokenizer>();
  // The "//" comment is dropped by the cleanup, so the text starts with SELECT.
  KPtr<IKQuerySchema> schema =
      analyser->SchemaFromSQL(*tokenizer, "// note\nselect caf\xe9, b from t");
  ASSERT_TRUE(schema);
  // The byte 0xe9 lies above 127 and must stay part of the field name.
  EXPECT_EQ(FieldsOf(*schema), (std::vector<std::string>{"caf\xe9", "b"}));
  EXPECT_EQ(TablesOf(*schema), (std::vector<std::string>{"t"}));
}

} // namespace
} // namespace kelvo
