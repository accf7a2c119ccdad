// The PostgreSQL statement analyser over the PostgreSQL tokenizer: the
// tables and columns of the server's SELECT forms.
#include "kelvo/sql/KPostgreSqlAnalyser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/sql/KPostgreSqlToken.h"

namespace kelvo {
namespace {

std::vector<std::string> FieldsOf(const IKQuerySchema& schema) {
  std::vector<std::string> result;
  for (int i = 0; i < schema.FieldRefCount(); ++i) {
    const TKFieldRef& ref = *schema.FieldRefAt(i);
    std::string text =
        ref.IsColumn ? (ref.Table.empty() ? "" : ref.Table + ".") + ref.Field : "expr";
    if (!ref.Alias.empty()) text += " as " + ref.Alias;
    result.push_back(text);
  }
  return result;
}

std::vector<std::string> TablesOf(const IKQuerySchema& schema) {
  std::vector<std::string> result;
  for (int i = 0; i < schema.TableRefCount(); ++i) {
    const TKTableRef& ref = *schema.TableRefAt(i);
    result.push_back(ref.QualifiedName() + (ref.Alias.empty() ? "" : " as " + ref.Alias));
  }
  return result;
}

struct SchemaCase {
  const char* sql;
  std::vector<std::string> fields;
  std::vector<std::string> tables;
};

TEST(KPostgreSqlAnalyserTest, ReadsTheTablesAndColumnsOfSelects) {
  const SchemaCase cases[] = {
      {"select * from mytest", {"*"}, {"mytest"}},
      // A cast makes the column an expression; its alias stays.
      {"select id, name::text as n, price from public.items i",
       {"id", "expr as n", "price"},
       {"public.items as i"}},
      // Comments of both kinds and dollar strings hide what they hold.
      {"-- from x\nselect a /* from y */, $$ from z $$ as b from t", {"a", "expr as b"}, {"t"}},
      {"select a.x, b.y from a full join b using (k) cross join c",
       {"a.x", "b.y"},
       {"a", "b", "c"}},
      {"select a from t where b = E'\\' from u' for share", {"a"}, {"t"}},
      {"select a from t order by a fetch first 5 rows only", {"a"}, {"t"}},
      {"select \"Mixed Case\" from \"Some Table\"", {"\"Mixed Case\""}, {"\"Some Table\""}},
  };
  const KPtr<TKPostgreSqlTokenizer> tokenizer = MakeK<TKPostgreSqlTokenizer>();
  const KPtr<TKPostgreSqlStatementAnalyser> analyser = MakeK<TKPostgreSqlStatementAnalyser>();
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE(c.sql);
    const KPtr<IKQuerySchema> schema = analyser->SchemaFromSQL(*tokenizer, c.sql);
    ASSERT_TRUE(schema);
    EXPECT_EQ(FieldsOf(*schema), c.fields);
    EXPECT_EQ(TablesOf(*schema), c.tables);
  }
}

TEST(KPostgreSqlAnalyserTest, SplitsAtTheServersSections) {
  const KPtr<TKPostgreSqlTokenizer> tokenizer = MakeK<TKPostgreSqlTokenizer>();
  const KPtr<TKPostgreSqlStatementAnalyser> analyser = MakeK<TKPostgreSqlStatementAnalyser>();
  const std::string sql = "insert into t (a) values (1) returning a, b";
  std::vector<std::string> names;
  for (const TKStatementSection& section :
       analyser->SplitIntoSections(analyser->TokenizeSQL(*tokenizer, sql, false)))
    names.push_back(section.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"INSERT", "INTO", "RETURNING"}));
  EXPECT_FALSE(analyser->SchemaFromSQL(*tokenizer, sql));
  EXPECT_EQ(analyser->JoinSections(
                analyser->SplitIntoSections(analyser->TokenizeSQL(*tokenizer, sql, false))),
            sql);
}

} // namespace
} // namespace kelvo
