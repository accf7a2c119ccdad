#include "kelvo/cli/SqlScript.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(SqlScriptTest, CutsAtSemicolonsOutsideTextsNamesAndComments) {
  struct TCase {
    std::string script;
    std::vector<std::string> statements;
  };
  const std::vector<TCase> cases = {
      {"select 1 from rdb$database", {"select 1 from rdb$database"}},
      {" a ;\n b;; \n", {"a", "b"}},
      {"insert into t values ('x;y', 'it''s;');select 2",
       {"insert into t values ('x;y', 'it''s;')", "select 2"}},
      {"select \"a;\"\"b\" from t; x", {"select \"a;\"\"b\" from t", "x"}},
      {"a /* ; */ b; -- c; 'd\ne", {"a /* ; */ b", "-- c; 'd\ne"}},
      // Pieces of only blanks and comments are no statements.
      {"/* x; */ ; -- y\n ;", {}},
      // An unclosed text or comment runs to the end.
      {"select 'a;b", {"select 'a;b"}},
      {"a; /* b; c", {"a"}},
      {"", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(SplitStatements(c.script), c.statements);
  }
}

} // namespace
} // namespace kelvo
