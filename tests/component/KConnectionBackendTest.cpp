// The connection component and the query dataset on every driver: open,
// edit, post, append, delete and read back, as the window and the shell use
// them; explicit transactions that commit or roll back.
#include "kelvo/component/KConnection.h"

#include <gtest/gtest.h>

#include <string>

#include "kelvo/component/KDataset.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/platform/Variants.h"
#include "support/KTestBackend.h"

namespace kelvo {
namespace {

class KConnectionBackendTest : public ::testing::TestWithParam<TKBackend> {
protected:
  void SetUp() override {
    database_ = MakeBackendDatabase(GetParam());
    if (!database_) return;
    database_->Execute({"CREATE TABLE mytest (id integer NOT NULL PRIMARY KEY, name varchar(40), "
                        "price numeric(9,2) DEFAULT 0, made timestamp DEFAULT '2024-01-01')",
                        "INSERT INTO mytest (id, name, price) VALUES (1, 'one', 1.50)",
                        "INSERT INTO mytest (id, name, price) VALUES (2, 'two', 2.25)",
                        "INSERT INTO mytest (id, name, price) VALUES (3, 'three', 3.00)"});
    connection_ = database_->MakeConnectionComponent();
    connection_->SetLoginPrompt(false);
  }

  // Every row of sql as another connection reads it: values joined by " ",
  // rows by ";".
  std::string Seen(const std::string& sql) {
    std::string text;
    for (const std::vector<std::string>& row : database_->Rows(sql)) {
      if (!text.empty()) text += ";";
      for (size_t i = 0; i < row.size(); ++i)
        text += (i == 0 ? "" : " ") + row[i];
    }
    return text;
  }

  std::unique_ptr<TKBackendDatabase> database_;
  std::unique_ptr<TKConnection> connection_;
};

TEST_P(KConnectionBackendTest, AQueryOpensEditsPostsAndReadsBack) {
  if (!database_) return;
  connection_->Connect();
  ASSERT_TRUE(connection_->Connected());
  TKQuery query(nullptr);
  query.SetConnection(connection_.get());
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

  EXPECT_EQ(Seen("SELECT id, name, price, CAST(made AS DATE) FROM mytest ORDER BY id"),
            "1 uno 2.50 2024-01-01;3 three 3.00 2024-01-01;7 new row 0.00 2024-01-01");
  EXPECT_EQ(Seen("SELECT COUNT(*) FROM mytest WHERE made = TIMESTAMP '2024-01-01 00:00:00'"), "3");

  // Read back by a query of its own, with a named parameter; a cast in the
  // server's own spelling (PostgreSQL's "::") stays as it is.
  query.SetSQLText(std::string("select name from mytest where id = :id and ") +
                   (database_->IsPostgreSql() ? "name::text" : "CAST(name AS VARCHAR(40))") +
                   " <> ''");
  query.ParamByName("id")->SetAsInteger(7);
  query.Open();
  EXPECT_EQ(query.FieldByName("name")->AsString(), "new row");
  query.Close();
  connection_->Disconnect();
  EXPECT_FALSE(connection_->Connected());
}

TEST_P(KConnectionBackendTest, ExplicitTransactionsCommitOrRollBack) {
  if (!database_) return;
  connection_->Connect();
  TKQuery query(nullptr);
  query.SetConnection(connection_.get());
  query.SetSQLText("select id, name from mytest order by id");

  connection_->StartTransaction();
  query.Open();
  query.First();
  query.Edit();
  query.FieldByName("name")->SetAsString("rolled back");
  query.Post();
  EXPECT_EQ(Seen("SELECT name FROM mytest WHERE id = 1"), "one");
  connection_->Rollback();
  query.Close();
  EXPECT_EQ(Seen("SELECT name FROM mytest WHERE id = 1"), "one");

  connection_->StartTransaction();
  query.Open();
  query.First();
  query.Edit();
  query.FieldByName("name")->SetAsString("committed");
  query.Post();
  connection_->Commit();
  query.Close();
  EXPECT_EQ(Seen("SELECT name FROM mytest WHERE id = 1"), "committed");
  EXPECT_TRUE(connection_->IsConnectionAlive());
  connection_->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Backends, KConnectionBackendTest, ::testing::ValuesIn(AllBackends()),
                         BackendParamName);

} // namespace
} // namespace kelvo
