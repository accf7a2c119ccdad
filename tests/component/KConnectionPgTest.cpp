// The connection component and the query dataset on PostgreSQL: open, edit,
// post, append, delete and read back, as the window and the shell use them.
#include "kelvo/component/KConnection.h"

#include <gtest/gtest.h>

#include <string>

#include "kelvo/component/KDataset.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/platform/Variants.h"
#include "support/KPgTestDatabase.h"

namespace kelvo {
namespace {

class KConnectionPgTest : public ::testing::Test {
protected:
  void SetUp() override {
    KPtr<IKConnection> setup = database_.Connect();
    setup->Open();
    ExecutePg(*setup, "CREATE TABLE mytest (id integer PRIMARY KEY, name varchar(40), "
                      "price numeric(9,2) DEFAULT 0, made timestamp DEFAULT '2024-01-01')");
    ExecutePg(*setup, "INSERT INTO mytest VALUES (1, 'one', 1.50), (2, 'two', 2.25), "
                      "(3, 'three', 3.00)");
    setup->Close();
    connection_.SetProtocol("postgresql");
    connection_.SetHostName(database_.Server().Host);
    connection_.SetPort(database_.Server().Port);
    connection_.SetDatabase(database_.Name());
    connection_.SetUser(database_.Server().User);
    connection_.SetPassword(database_.Server().Password);
    connection_.SetLoginPrompt(false);
  }

  std::string Seen(const std::string& sql) {
    KPtr<IKConnection> reader = database_.Connect();
    reader->Open();
    const std::string text = QueryPgText(*reader, sql);
    reader->Close();
    return text;
  }

  TKPgTestDatabase database_;
  TKConnection connection_{nullptr};
};

TEST_F(KConnectionPgTest, AQueryOpensEditsPostsAndReadsBack) {
  connection_.Connect();
  ASSERT_TRUE(connection_.Connected());
  TKQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SetSQLText("select id, name, price, made from mytest order by id");
  query.Open();
  EXPECT_EQ(query.RecordCount(), 3);
  std::string names;
  for (query.First(); !query.Eof(); query.Next())
    names += query.FieldByName("name")->AsString() + ";";
  EXPECT_EQ(names, "one;two;three;");

  query.First();
  query.Edit();
  query.FieldByName("price")->SetAsFloat(query.FieldByName("price")->AsFloat() + 1);
  query.FieldByName("name")->SetAsString("uno");
  query.Post();
  query.Append();
  query.FieldByName("id")->SetAsInteger(7);
  query.FieldByName("name")->SetAsString("new row");
  query.Post();
  // The server's defaults came into the new row before it was inserted.
  EXPECT_EQ(query.FieldByName("price")->AsFloat(), 0);
  ASSERT_TRUE(query.Locate("id", TPlatformVariant::Integer(2), 0));
  query.Delete();
  query.Close();

  EXPECT_EQ(Seen("SELECT string_agg(id || ' ' || name || ' ' || price || ' ' || made, ';' "
                 "ORDER BY id) FROM mytest"),
            "1 uno 2.50 2024-01-01 00:00:00;3 three 3.00 2024-01-01 00:00:00;"
            "7 new row 0.00 2024-01-01 00:00:00");

  // Read back by a query of its own, with a named parameter.
  query.SetSQLText("select name from mytest where id = :id and name::text <> ''");
  query.ParamByName("id")->SetAsInteger(7);
  query.Open();
  EXPECT_EQ(query.FieldByName("name")->AsString(), "new row");
  query.Close();
  connection_.Disconnect();
  EXPECT_FALSE(connection_.Connected());
}

TEST_F(KConnectionPgTest, ExplicitTransactionsCommitOrRollBack) {
  connection_.Connect();
  TKQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SetSQLText("select id, name from mytest order by id");

  connection_.StartTransaction();
  query.Open();
  query.First();
  query.Edit();
  query.FieldByName("name")->SetAsString("rolled back");
  query.Post();
  EXPECT_EQ(Seen("SELECT name FROM mytest WHERE id = 1"), "one");
  connection_.Rollback();
  query.Close();
  EXPECT_EQ(Seen("SELECT name FROM mytest WHERE id = 1"), "one");

  connection_.StartTransaction();
  query.Open();
  query.First();
  query.Edit();
  query.FieldByName("name")->SetAsString("committed");
  query.Post();
  connection_.Commit();
  query.Close();
  EXPECT_EQ(Seen("SELECT name FROM mytest WHERE id = 1"), "committed");
  EXPECT_TRUE(connection_.IsConnectionAlive());
  connection_.Disconnect();
}

} // namespace
} // namespace kelvo
