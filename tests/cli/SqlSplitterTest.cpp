#include "kelvo/cli/SqlSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {

void PrintTo(const TSqlStatementText& statement, std::ostream* out) {
  *out << statement.Line << ": " << statement.Text;
}

namespace {

using TStatements = std::vector<TSqlStatementText>;

constexpr TSqlSplitterRules Plain{};
constexpr TSqlSplitterRules Firebird{true, true, true};
constexpr TSqlSplitterRules PostgreSql{false, false, false, true, true, true, true};

// Feeds script line by line, then ends the input.
TStatements Split(const std::string& script, TSqlSplitterRules rules,
                  TSqlSplitter* used = nullptr) {
  TSqlSplitter local(rules);
  TSqlSplitter& splitter = used ? *used : local;
  TStatements statements;
  size_t start = 0;
  while (start <= script.size()) {
    const size_t end = std::min(script.find('\n', start), script.size());
    if (end == script.size() && start == end) break;
    splitter.AddLine(std::string_view(script).substr(start, end - start));
    while (auto statement = splitter.Next())
      statements.push_back(*statement);
    start = end + 1;
  }
  while (auto statement = splitter.Finish())
    statements.push_back(*statement);
  return statements;
}

TEST(SqlSplitterTest, CutsAtTheTerminatorOutsideTextsNamesAndComments) {
  struct TCase {
    std::string Script;
    TStatements Statements;
  };
  const std::vector<TCase> cases = {
      {"select 1 from rdb$database", {{"select 1 from rdb$database", 1}}},
      {" a ;\n b;; \n", {{"a", 1}, {"b", 2}}},
      {"insert into t values ('x;y', 'it''s;');select 2",
       {{"insert into t values ('x;y', 'it''s;')", 1}, {"select 2", 1}}},
      {"select \"a;\"\"b\" from t; x", {{"select \"a;\"\"b\" from t", 1}, {"x", 1}}},
      {"a /* ; */ b; -- c; 'd\ne", {{"a /* ; */ b", 1}, {"e", 2}}},
      // A text or a comment goes on over lines.
      {"select 'one;\ntwo' from t;\n/* x;\ny; */ select 3;",
       {{"select 'one;\ntwo' from t", 1}, {"select 3", 4}}},
      // Leading comments are dropped and the line is the first code's.
      {"-- heading\n\n  /* note */ update t set a = 1;", {{"update t set a = 1", 3}}},
      // Pieces of only blanks and comments are no statements.
      {"/* x; */ ; -- y\n ;", {}},
      // An unclosed text or comment runs to the end.
      {"select 'a;b", {{"select 'a;b", 1}}},
      {"a; /* b; c", {{"a", 1}}},
      {"", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Script);
    EXPECT_EQ(Split(c.Script, Plain), c.Statements);
    EXPECT_EQ(Split(c.Script, Firebird), c.Statements);
  }
}

TEST(SqlSplitterTest, SetTermChangesTheTerminator) {
  TSqlSplitter splitter(Firebird);
  const std::string script = "set term ^ ;\n"
                             "create procedure p returns (n integer) as\n"
                             "begin\n"
                             "  n = 1; suspend;\n"
                             "end^\n"
                             "select 'a^b;' from t ^ SET TERMINATOR !! ^\n"
                             "select 1 from t; select 2 from t!!\n"
                             "set term ; !!\n"
                             "select 3 from t;";
  EXPECT_EQ(
      Split(script, Firebird, &splitter),
      (TStatements{{"create procedure p returns (n integer) as\nbegin\n  n = 1; suspend;\nend", 2},
                   {"select 'a^b;' from t", 6},
                   {"select 1 from t; select 2 from t", 7},
                   {"select 3 from t", 9}}));
  EXPECT_EQ(splitter.Terminator(), ";");
  // Without the rule it is a statement like any other.
  EXPECT_EQ(Split("set term ^ ;\nselect 1^", Plain),
            (TStatements{{"set term ^", 1}, {"select 1^", 2}}));
}

TEST(SqlSplitterTest, ProceduralBodiesEndAfterTheirEnd) {
  struct TCase {
    std::string Script;
    TStatements Statements;
  };
  const std::vector<TCase> cases = {
      {"execute block returns (n int) as\n"
       "declare i int = 0;\n"
       "begin\n"
       "  while (i < 3) do begin i = i + 1; n = i; suspend; end\n"
       "end;\n"
       "select 2 from t;",
       {{"execute block returns (n int) as\ndeclare i int = 0;\nbegin\n  while (i < 3) do begin i "
         "= i + 1; n = i; suspend; end\nend",
         1},
        {"select 2 from t", 6}}},
      // CASE ... END inside declarations and the body.
      {"EXECUTE BLOCK AS DECLARE x INT = CASE WHEN 1 = 1 THEN 1 END; BEGIN x = CASE x WHEN 1 "
       "THEN 2 ELSE 3 END; END; select 3;",
       {{"EXECUTE BLOCK AS DECLARE x INT = CASE WHEN 1 = 1 THEN 1 END; BEGIN x = CASE x WHEN 1 "
         "THEN 2 ELSE 3 END; END",
         1},
        {"select 3", 1}}},
      {"create or alter trigger t_bi for t active before insert position 0 as\n"
       "begin new.id = coalesce(new.id, gen_id(g, 1)); end;\n"
       "recreate procedure p (a varchar(5)) as begin if (a = ';') then exit; end;",
       {{"create or alter trigger t_bi for t active before insert position 0 as\nbegin new.id = "
         "coalesce(new.id, gen_id(g, 1)); end",
         1},
        {"recreate procedure p (a varchar(5)) as begin if (a = ';') then exit; end", 3}}},
      // A routine declared inside a body has a body of its own.
      {"execute block returns (n int) as\n"
       "  declare procedure one returns (r int) as begin r = 1; suspend; end\n"
       "begin\n"
       "  select r from one into n; suspend;\n"
       "end; next;",
       {{"execute block returns (n int) as\n  declare procedure one returns (r int) as begin r = "
         "1; suspend; end\nbegin\n  select r from one into n; suspend;\nend",
         1},
        {"next", 5}}},
      // The same words without a body: the ";" ends them.
      {"alter trigger t_bi inactive; create procedure x external name 'm!f;g' engine udr; "
       "execute procedure p; create view v as select 1 as one from t;",
       {{"alter trigger t_bi inactive", 1},
        {"create procedure x external name 'm!f;g' engine udr", 1},
        {"execute procedure p", 1},
        {"create view v as select 1 as one from t", 1}}},
      // Q'' literals hide the terminator and quotes.
      {"select q'{it's; here}', Q'!a;'!' from t; next;",
       {{"select q'{it's; here}', Q'!a;'!' from t", 1}, {"next", 1}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Script);
    EXPECT_EQ(Split(c.Script, Firebird), c.Statements);
  }
  // Without the rules a body is cut at its first ";".
  EXPECT_EQ(Split("execute block as begin x = 1; end;", Plain),
            (TStatements{{"execute block as begin x = 1", 1}, {"end", 1}}));
}

TEST(SqlSplitterTest, PostgreSqlBodiesStringsAndCommentsHideTheTerminator) {
  struct TCase {
    std::string Script;
    TStatements Statements;
  };
  const std::vector<TCase> cases = {
      // A dollar-quoted body, with or without a tag, over lines.
      {"create function f() returns int as $$\nbegin return 1; end;\n$$ language plpgsql;\nx;",
       {{"create function f() returns int as $$\nbegin return 1; end;\n$$ language plpgsql", 1},
        {"x", 4}}},
      {"do $body$ begin perform 'a;'; perform $$;$$; end $body$; y",
       {{"do $body$ begin perform 'a;'; perform $$;$$; end $body$", 1}, {"y", 1}}},
      // Another tag, a "$" in a name and a parameter end nothing.
      {"select $a$ $b$; $a$, x$y; select $1;", {{"select $a$ $b$; $a$, x$y", 1}, {"select $1", 1}}},
      {"select $é$;$é$;", {{"select $é$;$é$", 1}}},
      // E'' strings escape with a backslash; plain ones do not.
      {"select E'it\\'s; here', e'\\\\'; select 'a\\'; b",
       {{"select E'it\\'s; here', e'\\\\'", 1}, {"select 'a\\'", 1}, {"b", 1}}},
      // Block comments nest.
      {"a /* x /* y; */ z; */ b; c", {{"a /* x /* y; */ z; */ b", 1}, {"c", 1}}},
      {"/* a /* b */ */ select 2;", {{"select 2", 1}}},
      // BEGIN ATOMIC bodies and CASE ... END in a function.
      {"create or replace function g(x int) returns int language sql begin atomic\n"
       "select case when x > 0 then 1 else 0 end; select 2;\nend; z;",
       {{"create or replace function g(x int) returns int language sql begin atomic\n"
         "select case when x > 0 then 1 else 0 end; select 2;\nend",
         1},
        {"z", 3}}},
      {"create procedure p() language sql begin atomic insert into t values (1); end; q",
       {{"create procedure p() language sql begin atomic insert into t values (1); end", 1},
        {"q", 1}}},
      // Elsewhere BEGIN is a statement of its own, and no SET TERM.
      {"begin; select 1; commit;", {{"begin", 1}, {"select 1", 1}, {"commit", 1}}},
      {"set term ^;\nselect 1^", {{"set term ^", 1}, {"select 1^", 2}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Script);
    EXPECT_EQ(Split(c.Script, PostgreSql), c.Statements);
  }
  // An open dollar quote waits for more lines.
  TSqlSplitter splitter(PostgreSql);
  splitter.AddLine("do $x$ begin");
  EXPECT_TRUE(splitter.InStatement());
  splitter.AddLine("end; $x$;");
  EXPECT_EQ(splitter.Next(), (TSqlStatementText{"do $x$ begin\nend; $x$", 1}));
  EXPECT_FALSE(splitter.InStatement());
}

TEST(SqlSplitterTest, TellsAnUnfinishedStatementAndForgetsIt) {
  TSqlSplitter splitter(Firebird);
  EXPECT_FALSE(splitter.InStatement());
  splitter.AddLine("-- only a comment");
  EXPECT_FALSE(splitter.InStatement());
  splitter.AddLine("select 1");
  EXPECT_TRUE(splitter.InStatement());
  EXPECT_FALSE(splitter.Next());
  splitter.AddLine("from t; select 'open");
  EXPECT_EQ(splitter.Next(), (TSqlStatementText{"select 1\nfrom t", 2}));
  EXPECT_TRUE(splitter.InStatement());
  splitter.DropPending();
  EXPECT_FALSE(splitter.InStatement());
  splitter.AddLine("/* a comment that goes on");
  EXPECT_TRUE(splitter.InStatement());
  splitter.DropPending();
  splitter.AddLine("select 2;");
  EXPECT_EQ(splitter.Next(), (TSqlStatementText{"select 2", 5}));
  EXPECT_EQ(splitter.LinesRead(), 5);
}

} // namespace
} // namespace kelvo
