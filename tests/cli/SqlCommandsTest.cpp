#include "kelvo/cli/SqlCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/platform/Exceptions.h"

namespace kelvo {
namespace {

TEST(SqlCommandsTest, TellsItsCommandsFromTheServersSql) {
  struct TCase {
    const char* Statement;
    TSqlCommandKind Kind;
    bool On;
    std::string Text;
  };
  using K = TSqlCommandKind;
  const std::vector<TCase> cases = {
      {"select 1 from rdb$database", K::Server, false, ""},
      {"exit", K::Exit, false, ""},
      {"Quit", K::Quit, false, ""},
      {"exit now", K::Server, false, ""},
      {"help", K::Help, false, ""},
      {"commit", K::Commit, false, ""},
      {"COMMIT WORK", K::Commit, false, ""},
      {"commit retain", K::Commit, false, ""},
      {"rollback work", K::Rollback, false, ""},
      // Savepoints are the server's.
      {"rollback to savepoint s1", K::Server, false, ""},
      {"savepoint s1", K::Server, false, ""},
      {"set list on", K::SetList, true, "ON"},
      {"SET LIST", K::SetList, false, ""},
      {"set heading off", K::SetHeading, false, "OFF"},
      {"set count on -- with a comment", K::SetCount, true, "ON"},
      {"set /* bail */ bail off", K::SetBail, false, "OFF"},
      {"set autocommit off", K::SetAutoCommit, false, "OFF"},
      {"set autoddl on", K::SetAutoDdl, true, "ON"},
      {"set null '-- none --'", K::SetNull, true, "-- none --"},
      {"set null 'it''s'", K::SetNull, true, "it's"},
      {"set null", K::SetNull, false, ""},
      // The server's own SET statements.
      {"set transaction read only", K::Server, false, ""},
      {"set generator g to 5", K::Server, false, ""},
      {"set statistics index ix", K::Server, false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    const TSqlCommand command = ParseSqlCommand(c.Statement);
    EXPECT_EQ(command.Kind, c.Kind);
    EXPECT_EQ(command.On, c.On);
    EXPECT_EQ(command.Text, c.Text);
  }
}

TEST(SqlCommandsTest, ShowListsOrNamesOneOfAKind) {
  struct TCase {
    const char* Statement;
    TSqlShowKind Show;
    std::string Name;
  };
  using S = TSqlShowKind;
  const std::vector<TCase> cases = {
      {"show tables", S::Tables, ""},
      {"SHOW TABLE", S::Tables, ""},
      {"show table items", S::Table, "items"},
      {"show table \"Mixed Case\"", S::Table, "\"Mixed Case\""},
      {"show views", S::Views, ""},
      {"show view v", S::View, "v"},
      {"show procedures", S::Procedures, ""},
      {"show procedure p", S::Procedure, "p"},
      {"show generators", S::Generators, ""},
      {"show sequences", S::Generators, ""},
      {"show generator g", S::Generator, "g"},
      {"show index", S::Indexes, ""},
      {"show indices", S::Indexes, ""},
      {"show index ix_name", S::Index, "ix_name"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    const TSqlCommand command = ParseSqlCommand(c.Statement);
    EXPECT_EQ(command.Kind, TSqlCommandKind::Show);
    EXPECT_EQ(command.Show, c.Show);
    EXPECT_EQ(command.Text, c.Name);
  }
}

TEST(SqlCommandsTest, UnknownShowsAndSetValuesAreRefused) {
  for (const char* statement :
       {"show", "show grants", "show table a b", "set list maybe", "set heading on off"}) {
    SCOPED_TRACE(statement);
    EXPECT_THROW(ParseSqlCommand(statement), Exception);
  }
}

TEST(SqlCommandsTest, TransactionBlocksAndTheServersShowWhereTheServerHasThem) {
  struct TCase {
    const char* Statement;
    TSqlCommandKind Kind;
    std::string Text;
  };
  using K = TSqlCommandKind;
  const std::vector<TCase> cases = {
      {"begin", K::Begin, ""},
      {"BEGIN WORK", K::Begin, ""},
      {"begin transaction isolation level serializable, read only", K::Begin,
       "isolation level serializable, read only"},
      {"start transaction read write", K::Begin, "read write"},
      {"end", K::Commit, ""},
      {"commit transaction", K::Commit, ""},
      {"abort work", K::Rollback, ""},
      {"rollback transaction", K::Rollback, ""},
      // The server's own: chained transactions, savepoints, prepared ones.
      {"commit and chain", K::Server, ""},
      {"rollback to s1", K::Server, ""},
      {"commit prepared 'x'", K::Server, ""},
      {"start", K::Server, ""},
      // A SHOW of a setting is the server's; the shell's own stay.
      {"show search_path", K::Server, ""},
      {"show all", K::Server, ""},
      {"show tables", K::Show, ""},
  };
  TSqlCommandRules rules;
  rules.TransactionBlocks = true;
  rules.ServerShow = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    const TSqlCommand command = ParseSqlCommand(c.Statement, rules);
    EXPECT_EQ(command.Kind, c.Kind);
    EXPECT_EQ(command.Text, c.Text);
  }
  // Without the rules these are the server's, and SHOW is the shell's.
  EXPECT_EQ(ParseSqlCommand("begin").Kind, K::Server);
  EXPECT_EQ(ParseSqlCommand("end").Kind, K::Server);
  EXPECT_THROW(ParseSqlCommand("show search_path"), Exception);
}

TEST(SqlCommandsTest, WordsKeepQuotesAndDropComments) {
  EXPECT_EQ(SqlWords("set  null 'a b' -- c\n/* d */ \"E f\""),
            (std::vector<std::string>{"set", "null", "'a b'", "\"E f\""}));
  EXPECT_EQ(SqlWords("  "), std::vector<std::string>{});
}

} // namespace
} // namespace kelvo
