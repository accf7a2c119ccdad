// A query's SQL text with a real Firebird connection component: the
// parameters are those of the driver's SQL dialect however the text, the
// connection and the connecting follow each other, and a text that does not
// parse closes the query with its error.
#include "kelvo/component/KDataset.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "kelvo/component/KConnection.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "support/KFbTestComponents.h"
#include "support/KFbTestDatabase.h"

namespace kelvo {
namespace {

class KSqlStringsFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam(), "DEFAULT CHARACTER SET UTF8");
    if (!database_) return;
    ExecuteScript(*database_,
                  {"CREATE TABLE PEOPLE (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
                   "INSERT INTO PEOPLE VALUES (1, 'Ann')", "INSERT INTO PEOPLE VALUES (2, 'Bob')"});
    connection_ = MakeConnectionComponent(*database_);
  }

  std::unique_ptr<TKTestDatabase> database_;
  std::unique_ptr<TKConnection> connection_;
};

std::string ParamNames(const TKQuery& query) {
  std::string names;
  for (int i = 0; i < query.SQL().ParamCount(); ++i) {
    if (i > 0) names += ',';
    names += query.SQL().ParamName(i);
  }
  return names;
}

// Where the Firebird dialect and the generic one differ ("//" and back quotes
// are no comment and no quote in Firebird), the parameters are Firebird's
// in every order of setting the text, assigning and opening the connection.
TEST_P(KSqlStringsFbTest, ParametersAreTheDriversWhetherOrNotTheConnectionIsOpen) {
  if (!database_) return;
  struct Case {
    const char* Sql;
    const char* Params;
    const char* Statement;
  };
  const Case cases[] = {
      {"select id from people where id = :id // or id = :other", "id,other",
       "select id from people where id = ? // or id = ?"},
      {"select id from people where name = `:who`", "who",
       "select id from people where name = `?`"},
      {"select id from people where id = :id /* or :other */", "id",
       "select id from people where id = ?"},
  };
  enum TOrder { TextFirst, ConnectionClosed, ConnectionOpen };
  for (const Case& c : cases) {
    for (TOrder order : {TextFirst, ConnectionClosed, ConnectionOpen}) {
      SCOPED_TRACE(std::string(c.Sql) + " / order " + std::to_string(order));
      TKQuery query(nullptr);
      if (order == TextFirst) {
        query.SetSQLText(c.Sql);
        query.SetConnection(connection_.get());
      } else {
        connection_->SetConnected(order == ConnectionOpen);
        query.SetConnection(connection_.get());
        query.SetSQLText(c.Sql);
      }
      EXPECT_EQ(ParamNames(query), c.Params);
      ASSERT_EQ(query.SQL().StatementCount(), 1);
      EXPECT_EQ(query.SQL().StatementList(0).SQL(), c.Statement);
      EXPECT_EQ(query.Params().Count(), query.SQL().ParamCount());
    }
  }
}

// A text that does not parse, set on an open or a prepared query: the query
// is closed and unprepared, the error says why, and opening says it again
// until a text that parses is set.
TEST_P(KSqlStringsFbTest, ATextThatDoesNotParseLeavesTheQueryClosedWithItsError) {
  if (!database_) return;
  struct Case {
    const char* What;
    std::function<void(TKQuery&)> Before;
  };
  const Case cases[] = {
      {"open", [](TKQuery& q) { q.Open(); }},
      {"prepared", [](TKQuery& q) { q.Prepare(); }},
  };
  for (const Case& c : cases) {
    for (const char* bad :
         {"select * from people where id = : 1", "select * from people where id = :1"}) {
      SCOPED_TRACE(std::string(c.What) + ": " + bad);
      TKQuery query(nullptr);
      query.SetConnection(connection_.get());
      query.SetSQLText("select * from people");
      c.Before(query);
      try {
        query.SetSQLText(bad);
        ADD_FAILURE() << "the text was taken";
      } catch (const EKDatabaseError& e) {
        EXPECT_EQ(e.Message, MsgIncorrectTokenAfterColon);
      }
      EXPECT_FALSE(query.Active());
      EXPECT_FALSE(query.Prepared());
      EXPECT_EQ(query.SQL().Text(), std::string(bad) + "\n");
      try {
        query.Open();
        ADD_FAILURE() << "opened";
      } catch (const EKDatabaseError& e) {
        EXPECT_EQ(e.Message, MsgIncorrectTokenAfterColon);
      }
      EXPECT_FALSE(query.Active());
      EXPECT_THROW(query.Refresh(), EDatabaseError);

      query.SetSQLText("select name from people where id = :id");
      query.ParamByName("id")->SetAsInteger(2);
      query.Open();
      EXPECT_EQ(ColumnText(query, "NAME"), "Bob");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, KSqlStringsFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
