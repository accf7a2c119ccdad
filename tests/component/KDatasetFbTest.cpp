// The editable query against a real Firebird: every change written at once
// or with cached updates, seen (or not) from a second connection; refused
// posts that keep the record in its edit state; exact decimals and UTF-8
// text written back.
#include "kelvo/component/KDataset.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "kelvo/component/KConnection.h"
#include "kelvo/core/KExceptions.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

class KDatasetFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam(), "DEFAULT CHARACTER SET UTF8");
    if (!database_) return;
    KPtr<IKConnection> setup = database_->Connect();
    setup->Open();
    ExecuteSql(*setup, "CREATE TABLE MYTEST (ID INTEGER NOT NULL PRIMARY KEY, "
                       "NAME VARCHAR(20) NOT NULL, AMOUNT NUMERIC(18,4) CHECK (AMOUNT >= 0))");
    ExecuteSql(*setup, "CREATE SEQUENCE MYTEST_SEQ");
    setup->Commit();
    setup->Close();
    FillTable();
    connection_ = MakeConnection();
    query_ = std::make_unique<TKQuery>(nullptr);
    query_->SetConnection(connection_.get());
    query_->SetSQLText("select * from mytest");
  }

  void TearDown() override {
    query_.reset();
    connection_.reset();
  }

  void ExecuteSqlOnce(const std::string& sql) const {
    KPtr<IKConnection> setup = database_->Connect();
    setup->Open();
    ExecuteSql(*setup, sql);
    setup->Commit();
    setup->Close();
  }

  // The three original rows, and nothing else.
  void FillTable() const {
    KPtr<IKConnection> setup = database_->Connect();
    setup->Open();
    ExecuteSql(*setup, "DELETE FROM MYTEST");
    ExecuteSql(*setup, "INSERT INTO MYTEST VALUES (1, 'one', 1.5)");
    ExecuteSql(*setup, "INSERT INTO MYTEST VALUES (2, 'two', 2.25)");
    ExecuteSql(*setup, "INSERT INTO MYTEST VALUES (3, 'three', NULL)");
    setup->Commit();
    setup->Close();
  }

  std::unique_ptr<TKConnection> MakeConnection() const {
    auto connection = std::make_unique<TKConnection>(nullptr);
    connection->SetProtocol("firebird-2.0");
    connection->SetDatabase(database_->DatabaseName());
    connection->SetUser("SYSDBA");
    if (GetParam() == TKFbMode::Server) connection->SetPassword(ServerPassword());
    return connection;
  }

  // The table as a second connection sees it: "ID NAME AMOUNT" per row, in ID order.
  std::string Table() const {
    std::unique_ptr<TKConnection> other = MakeConnection();
    TKQuery reader(nullptr);
    reader.SetConnection(other.get());
    reader.SetReadOnly(true);
    reader.SetSQLText("select id, name, amount from mytest order by id");
    reader.Open();
    std::string rows;
    for (; !reader.Eof(); reader.Next()) {
      if (!rows.empty()) rows += "; ";
      rows += reader.Fields()[0]->AsString() + " " + reader.Fields()[1]->AsString() + " " +
              reader.Fields()[2]->AsString();
    }
    return rows;
  }

  // The rows of the open query as it shows them.
  std::string Shown() {
    std::string rows;
    const TBookmark mark = query_->GetBookmark();
    for (query_->First(); !query_->Eof(); query_->Next()) {
      if (!rows.empty()) rows += "; ";
      rows += F("ID").AsString() + " " + F("NAME").AsString() + " " + F("AMOUNT").AsString();
    }
    if (!mark.empty()) query_->GotoBookmark(mark);
    return rows;
  }

  TField& F(const std::string& name) { return *query_->FieldByName(name); }

  std::unique_ptr<TKTestDatabase> database_;
  std::unique_ptr<TKConnection> connection_;
  std::unique_ptr<TKQuery> query_;
};

const char* const Original = "1 one 1.5000; 2 two 2.2500; 3 three ";

TEST_P(KDatasetFbTest, EveryChangeReachesTheServerAtOnceWithoutCachedUpdates) {
  if (!database_) return;
  query_->Open();
  ASSERT_FALSE(query_->CachedUpdates());

  query_->Locate("ID", TPlatformVariant::Integer(2), 0);
  query_->Edit();
  F("NAME").SetAsString("zwei");
  F("AMOUNT").SetAsString("98765432109876.5432");
  query_->Post();
  EXPECT_EQ(Table(), "1 one 1.5000; 2 zwei 98765432109876.5432; 3 three ");
  EXPECT_EQ(F("NAME").AsString(), "zwei");

  // Inserted while the server's cursor still has rows to give: it must not give this one too.
  query_->Insert();
  F("ID").SetAsInteger(10);
  F("NAME").SetAsString("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"); // "été €"
  query_->Post();
  EXPECT_EQ(
      Table(),
      "1 one 1.5000; 2 zwei 98765432109876.5432; 3 three ; 10 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC ");
  EXPECT_EQ(F("ID").AsInteger(), 10) << "the inserted row is current";

  query_->Append();
  F("ID").SetAsInteger(11);
  F("NAME").SetAsString("eleven");
  F("AMOUNT").SetAsString("0.0001");
  query_->Post();
  EXPECT_EQ(F("ID").AsInteger(), 11);
  EXPECT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(1), 0));
  query_->Delete();
  EXPECT_EQ(
      Table(),
      "2 zwei 98765432109876.5432; 3 three ; 10 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC ; 11 eleven 0.0001");
  EXPECT_EQ(F("ID").AsInteger(), 10) << "the next row follows a deleted one";
  EXPECT_EQ(
      Shown(),
      "10 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC ; 2 zwei 98765432109876.5432; 3 three ; 11 eleven 0.0001")
      << "the inserted row went before the current one, the appended one at the end";
  EXPECT_EQ(query_->RecordCount(), 4);

  query_->Close();
  query_->Open();
  EXPECT_EQ(
      Shown(),
      "2 zwei 98765432109876.5432; 3 three ; 10 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC ; 11 eleven 0.0001");
}

TEST_P(KDatasetFbTest, CachedUpdatesWaitForApplyAndCancelRestoresEverything) {
  if (!database_) return;
  query_->SetCachedUpdates(true);
  query_->Open();
  query_->Edit();
  F("NAME").SetAsString("uno");
  query_->Post();
  query_->Append();
  F("ID").SetAsInteger(4);
  F("NAME").SetAsString("four");
  query_->Post();
  ASSERT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(2), 0));
  query_->Delete();
  EXPECT_TRUE(query_->UpdatesPending());
  EXPECT_EQ(Shown(), "1 uno 1.5000; 3 three ; 4 four ");
  EXPECT_EQ(Table(), Original) << "nothing is written before ApplyUpdates";

  query_->CancelUpdates();
  EXPECT_FALSE(query_->UpdatesPending());
  EXPECT_EQ(Shown(), Original);
  EXPECT_EQ(Table(), Original);

  query_->First();
  query_->Edit();
  F("AMOUNT").SetAsString("-12345678901234.5678");
  F("AMOUNT").SetAsString("12345678901234.5678");
  query_->Post();
  ASSERT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(3), 0));
  query_->Delete();
  query_->Append();
  F("ID").SetAsInteger(5);
  F("NAME").SetAsString("five");
  query_->Post();
  EXPECT_EQ(Table(), Original);
  query_->ApplyUpdates();
  EXPECT_FALSE(query_->UpdatesPending());
  EXPECT_EQ(Table(), "1 one 12345678901234.5678; 2 two 2.2500; 5 five ");
  EXPECT_EQ(Shown(), "1 one 12345678901234.5678; 2 two 2.2500; 5 five ");

  // Switching cached updates off writes what is pending.
  query_->First();
  query_->Edit();
  F("NAME").SetAsString("first");
  query_->Post();
  EXPECT_EQ(Table(), "1 one 12345678901234.5678; 2 two 2.2500; 5 five ");
  query_->SetCachedUpdates(false);
  EXPECT_EQ(Table(), "1 first 12345678901234.5678; 2 two 2.2500; 5 five ");
}

TEST_P(KDatasetFbTest, ARefusedPostKeepsTheEditStateAndTheTypedValuesAndWritesNothing) {
  if (!database_) return;
  struct Case {
    const char* What;
    bool Insert;
    std::function<void(TDataSet&)> Type;
    const char* ServerText;
    int ErrorCode;
    std::function<void(TDataSet&)> Correct;
    const char* After;
  };
  const Case cases[] = {
      {"duplicate key", true,
       [](TDataSet& q) {
         q.FieldByName("ID")->SetAsInteger(2);
         q.FieldByName("NAME")->SetAsString("again");
       },
       "violation of PRIMARY or UNIQUE KEY constraint", -803,
       [](TDataSet& q) { q.FieldByName("ID")->SetAsInteger(7); },
       "1 one 1.5000; 2 two 2.2500; 3 three ; 7 again "},
      {"not null", false,
       [](TDataSet& q) {
         q.FieldByName("NAME")->SetRequired(false); // let the server be the one to refuse
         q.FieldByName("NAME")->Clear();
         q.FieldByName("AMOUNT")->SetAsString("3.5");
       },
       "validation error for column", -625,
       [](TDataSet& q) { q.FieldByName("NAME")->SetAsString("named"); },
       "1 named 3.5000; 2 two 2.2500; 3 three "},
      {"check", false,
       [](TDataSet& q) {
         q.FieldByName("NAME")->SetAsString("minus");
         q.FieldByName("AMOUNT")->SetAsString("-0.0001");
       },
       "CHECK constraint", -297,
       [](TDataSet& q) { q.FieldByName("AMOUNT")->SetAsString("0.0001"); },
       "1 minus 0.0001; 2 two 2.2500; 3 three "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    query_->Close();
    connection_->Disconnect(); // a new transaction sees the refilled table
    FillTable();
    query_->Open();
    if (c.Insert)
      query_->Append();
    else
      query_->Edit();
    c.Type(*query_);
    const std::string typed =
        F("ID").AsString() + " " + F("NAME").AsString() + " " + F("AMOUNT").AsString();
    try {
      query_->Post();
      ADD_FAILURE() << "the server accepted the post";
    } catch (const EKDatabaseError& e) {
      EXPECT_NE(e.Message.find(c.ServerText), std::string::npos) << e.Message;
      EXPECT_EQ(e.ErrorCode, c.ErrorCode) << e.Message;
    }
    EXPECT_EQ(query_->State(), c.Insert ? dsInsert : dsEdit);
    EXPECT_EQ(F("ID").AsString() + " " + F("NAME").AsString() + " " + F("AMOUNT").AsString(),
              typed);
    EXPECT_EQ(Table(), Original);
    c.Correct(*query_);
    query_->Post();
    EXPECT_EQ(query_->State(), dsBrowse);
    EXPECT_EQ(Table(), c.After);
    EXPECT_EQ(query_->RecordCount(), c.Insert ? 4 : 3);
  }
}

TEST_P(KDatasetFbTest, CancelRestoresTheFetchedValuesAndTheSequenceFillsAnEmptyKey) {
  if (!database_) return;
  TKSequence sequence(nullptr);
  sequence.SetConnection(connection_.get());
  sequence.SetSequenceName("MYTEST_SEQ");
  query_->SetSequence(&sequence);
  query_->SetSequenceField("ID");
  query_->Open();
  query_->Edit();
  F("NAME").SetAsString("changed");
  query_->Cancel();
  EXPECT_EQ(F("NAME").AsString(), "one");

  ExecuteSqlOnce("ALTER SEQUENCE MYTEST_SEQ RESTART WITH 41");
  query_->Append();
  F("NAME").SetAsString("numbered");
  query_->Post();
  const int64_t id = sequence.GetCurrentValue();
  EXPECT_GT(id, 41);
  EXPECT_EQ(F("ID").AsLargeInt(), id) << "the key came from the sequence";
  EXPECT_EQ(Table(), std::string(Original) + "; " + std::to_string(id) + " numbered ");

  query_->Append();
  F("ID").SetAsInteger(50);
  F("NAME").SetAsString("given");
  query_->Post();
  EXPECT_EQ(F("ID").AsInteger(), 50) << "a key already set is kept";
  EXPECT_EQ(sequence.GetCurrentValue(), id);
}

TEST_P(KDatasetFbTest, TextThatFitsItsColumnIsWrittenWholeAndLongerTextIsRefused) {
  if (!database_) return;
  const std::string smile = "\xF0\x9F\x98\x80";
  std::string twenty;
  for (int i = 0; i < 20; ++i)
    twenty += smile;
  query_->Open();
  query_->Edit();
  EXPECT_THROW(F("NAME").SetAsString(twenty + smile), EDatabaseError);
  EXPECT_THROW(F("NAME").SetAsString(std::string(21, 'x')), EDatabaseError);
  F("NAME").SetAsString(twenty);
  query_->Post();
  EXPECT_EQ(Table(), "1 " + twenty + " 1.5000; 2 two 2.2500; 3 three ");

  // The same rule for an updatable result set of the driver.
  connection_->Connect();
  KPtr<IKStatement> statement = connection_->DbcConnection()->CreateStatement();
  statement->SetResultSetType(ckScrollable);
  statement->SetResultSetConcurrency(caUpdatable);
  KPtr<IKResultSet> rows = statement->ExecuteQuery("select id, name from mytest where id = 2");
  ASSERT_TRUE(rows->Next());
  for (const std::string& text : {twenty + smile, std::string(21, 'y')}) {
    try {
      rows->UpdateString(2, text);
      ADD_FAILURE() << "accepted";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.Message, "Text of 21 characters is too long for column \"NAME\", which holds "
                           "20 characters in 80 bytes");
    }
  }
  EXPECT_THROW(rows->UpdateString(2, std::string("a\0b", 3)), EKSQLException);
  rows->UpdateString(2, std::string(19, 'z') + smile);
  rows->UpdateRow();
  rows->Close();
  EXPECT_EQ(Table(),
            "1 " + twenty + " 1.5000; 2 " + std::string(19, 'z') + smile + " 2.2500; 3 three ");
}

INSTANTIATE_TEST_SUITE_P(Modes, KDatasetFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& info) { return std::string(ModeName(info.param)); });

} // namespace
} // namespace kelvo
