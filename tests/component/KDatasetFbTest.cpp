// The editable query against a real Firebird: a sequence component filling
// an empty key, the provider's record writes, and a connection cut while
// cached updates are applied. What holds on every driver (posts, cached
// updates, failed applies, refused posts) is in KDatasetBackendTest.
#include "kelvo/component/KDataset.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "component/KDatasetFixture.h"
#include "kelvo/component/KConnection.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/platform/SysUtils.h"
#include "platform/MemDataSet.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"
#include "support/KTcpForwarder.h"

namespace kelvo {
namespace {

class KDatasetFbTest : public TKDatasetFixture {
protected:
  void SetUp() override {
    TKDatasetFixture::SetUp();
    if (database_) database_->Execute({"CREATE SEQUENCE MYTEST_SEQ"});
  }

  void AppendRow(int id, const std::string& name, const char* amount = nullptr) {
    query_->Append();
    F("ID").SetAsInteger(id);
    F("NAME").SetAsString(name);
    if (amount) F("AMOUNT").SetAsString(amount);
    query_->Post();
  }
  void EditName(int id, const std::string& name) {
    ASSERT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(id), 0));
    query_->Edit();
    F("NAME").SetAsString(name);
    query_->Post();
  }
  void DeleteRow(int id) {
    ASSERT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(id), 0));
    query_->Delete();
  }
};

// AMOUNT has four decimals, so 1.5 reads as 1.5000. The NULL of row 3 reads as an empty string,
// which leaves the blank after "three"; expected texts need that trailing blank.
const char* const Original = "1 one 1.5000; 2 two 2.2500; 3 three ";

// Counts the generated statements run, by their first word.
class TStatementCounter : public TInterfacedObject, public virtual IKLogListener {
public:
  void ReceiveLogEvent(const TKLoggingEvent& event) override {
    if (event.LogCategory != lkExecute) return;
    const std::string& text = event.MessageText;
    ++Counts[text.substr(0, text.find(' '))];
  }
  std::map<std::string, int> Counts;
};

// Many rows inserted with cached updates, some edited after their Post and
// some edited and deleted: each row still there is inserted once, with its
// last values, and the deleted ones not at all; the fetched rows changed
// among them are updated and deleted once each.
TEST_P(KDatasetFbTest, RowsChangedAfterTheirInsertAreWrittenOnceAsTheyAreLast) {
  if (!database_) return;
  query_->SetCachedUpdates(true);
  query_->Open();
  constexpr int First = 100;
  constexpr int Last = 399;
  for (int id = First; id <= Last; ++id)
    AppendRow(id, 'n' + std::to_string(id), "1");
  std::string expected = "1 uno 1.5000; 3 three ";
  int inserts = 0;
  for (int id = First; id <= Last; ++id) {
    const bool edited = id % 3 == 0;
    const bool deleted = id % 5 == 0;
    if (edited || deleted) EditName(id, 'e' + std::to_string(id));
    if (deleted) {
      query_->Delete();
      continue;
    }
    ++inserts;
    expected += "; " + std::to_string(id) + (edited ? " e" : " n") + std::to_string(id) + " 1.0000";
  }
  EditName(1, "uno");
  DeleteRow(2);

  const KPtr<TStatementCounter> counter = MakeK<TStatementCounter>();
  DriverManager()->AddLogListener(counter);
  query_->ApplyUpdates();
  DriverManager()->RemoveLogListener(counter);
  EXPECT_FALSE(query_->UpdatesPending());
  EXPECT_EQ(Table(), expected);
  EXPECT_EQ(counter->Counts["INSERT"], inserts);
  EXPECT_EQ(counter->Counts["UPDATE"], 1);
  EXPECT_EQ(counter->Counts["DELETE"], 1);
}

// A row another user deleted cannot be updated or deleted: posted at once the
// change is refused and nothing is written; applied with cached updates the
// apply stops there, and that change and the later ones stay pending until
// the database can take them.
TEST_P(KDatasetFbTest, ARowAnotherUserDeletedStopsTheWriteAndNothingOfItIsWritten) {
  if (!database_) return;
  database_->Execute({"INSERT INTO MYTEST VALUES (4, 'four', 4)"});
  query_->Open();
  query_->Last(); // every row read before the other user deletes two
  database_->Execute({"DELETE FROM MYTEST WHERE ID IN (2, 4)"});
  for (const bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "delete" : "update");
    try {
      if (deleting)
        DeleteRow(4);
      else
        EditName(2, "zwei");
      ADD_FAILURE() << "the change was taken";
    } catch (const EKDatabaseError& e) {
      EXPECT_EQ(e.Message, MsgRowChangedByAnotherUser);
    }
    if (query_->State() == dsEdit) query_->Cancel();
  }
  EXPECT_EQ(Table(), "1 one 1.5000; 3 three ");

  query_->Close();
  database_->Execute({"INSERT INTO MYTEST VALUES (2, 'two', 2.25)"});
  query_->SetCachedUpdates(true);
  query_->Open();
  EditName(1, "uno");
  EditName(2, "zwei");
  DeleteRow(3);
  AppendRow(100, "new");
  database_->Execute({"DELETE FROM MYTEST WHERE ID = 2"});
  try {
    query_->ApplyUpdates();
    ADD_FAILURE() << "the apply went through";
  } catch (const EKDatabaseError& e) {
    EXPECT_EQ(e.Message, MsgRowChangedByAnotherUser);
  }
  EXPECT_TRUE(query_->UpdatesPending());
  EXPECT_EQ(Table(), "1 uno 1.5000; 3 three ") << "written up to the row that is gone";

  // Once the row is back, what is pending is written, each change once.
  database_->Execute({"INSERT INTO MYTEST VALUES (2, 'two', 2.25)"});
  query_->ApplyUpdates();
  EXPECT_FALSE(query_->UpdatesPending());
  EXPECT_EQ(Table(), "1 uno 1.5000; 2 zwei 2.2500; 100 new ");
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

  database_->Execute({"ALTER SEQUENCE MYTEST_SEQ RESTART WITH 41"});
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

// A provider's delta: one change, with the old value of each field and the
// new value of those it changed (Unassigned for the others).
class TDelta : public test::TMemDataSet {
public:
  explicit TDelta(const std::vector<std::string>& names) : TMemDataSet(Columns(names)) { Open(); }
  TPlatformVariant GetStateFieldValue(TDataSetState state, const TField* field) override {
    const auto& values = state == dsOldValue ? Old : New;
    const auto found = values.find(field->FieldName());
    return found == values.end() ? TPlatformVariant() : found->second;
  }
  std::map<std::string, TPlatformVariant> Old;
  std::map<std::string, TPlatformVariant> New;

private:
  static std::vector<test::TMemColumn> Columns(const std::vector<std::string>& names) {
    std::vector<test::TMemColumn> columns;
    for (const std::string& name : names)
      columns.push_back({name, ftString, 40});
    return columns;
  }
};

// The provider's record writes: an insert, a modify that changes some
// fields and leaves the Unassigned ones, and a delete, each found by the
// old key, with every value exact; a row not found, a write the server
// refuses and cached updates give False and change nothing; a read-only or
// closed dataset is put back as it was.
TEST_P(KDatasetFbTest, ProviderRecordWritesGoThroughTheDataset) {
  if (!database_) return;
  database_->Execute(
      {"CREATE TABLE PSTEST (ID BIGINT NOT NULL PRIMARY KEY, NAME VARCHAR(20) NOT NULL, "
       "PRICE DOUBLE PRECISION CHECK (PRICE >= 0), AMOUNT NUMERIC(18,4), "
       "NOTE BLOB SUB_TYPE TEXT, STAMP TIMESTAMP)"});
  database_->Execute({"INSERT INTO PSTEST (ID, NAME, PRICE) VALUES (1, 'one', 1)"});
  query_->SetSQLText("select * from pstest");
  const auto held = [&] {
    return Read("select id, name, price, amount, note, cast(stamp as varchar(30)) from pstest "
                "order by id",
                "; ");
  };
  double stamp = 0;
  double time = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 2, 29, stamp));
  ASSERT_TRUE(TryEncodeTime(13, 45, 7, 250, time));
  stamp += time;
  constexpr int64_t big = 9007199254740993;
  TDelta delta({"ID", "NAME", "PRICE", "AMOUNT", "NOTE", "STAMP"});

  query_->Open();
  delta.New = {{"ID", TPlatformVariant::Int64(big)},
               {"NAME", TPlatformVariant::String("inserted")},
               {"PRICE", TPlatformVariant::Double(1234.567)},
               {"AMOUNT", TPlatformVariant::Currency(TCurrency{123456789012345678})},
               {"NOTE", TPlatformVariant::String("a long note")},
               {"STAMP", TPlatformVariant::Date(stamp)}};
  EXPECT_TRUE(query_->PSUpdateRecord(ukInsert, &delta));
  const std::string inserted = "1 one 1   ; 9007199254740993 inserted 1234.567 12345678901234.5678 "
                               "a long note 2024-02-29 13:45:07.2500";
  EXPECT_EQ(held(), inserted);
  EXPECT_EQ(F("ID").AsInteger(), 1) << "the dataset is back on its row";

  delta.Old = {{"ID", TPlatformVariant::Int64(big)},
               {"NAME", TPlatformVariant::String("inserted")}};
  delta.New = {{"NAME", TPlatformVariant::String("modified")}, {"NOTE", TPlatformVariant::Null()}};
  query_->Properties().SetValue("KeyFields", "ID");
  EXPECT_TRUE(query_->PSUpdateRecord(ukModify, &delta));
  const std::string modified = "1 one 1   ; 9007199254740993 modified 1234.567 12345678901234.5678 "
                               " 2024-02-29 13:45:07.2500";
  EXPECT_EQ(held(), modified);

  struct TRefused {
    const char* What;
    TUpdateKind Kind;
    int64_t Key;
    std::map<std::string, TPlatformVariant> New;
  };
  const TRefused refused[] = {
      {"no such row", ukModify, 2, {{"NAME", TPlatformVariant::String("x")}}},
      {"no such row to delete", ukDelete, 2, {}},
      {"the server refuses", ukModify, big, {{"PRICE", TPlatformVariant::Double(-1)}}},
      {"a duplicate key",
       ukInsert,
       0,
       {{"ID", TPlatformVariant::Int64(1)}, {"NAME", TPlatformVariant::String("again")}}},
  };
  for (const TRefused& c : refused) {
    SCOPED_TRACE(c.What);
    delta.Old = {{"ID", TPlatformVariant::Int64(c.Key)}};
    delta.New = c.New;
    EXPECT_FALSE(query_->PSUpdateRecord(c.Kind, &delta));
    EXPECT_EQ(query_->State(), dsBrowse);
    EXPECT_EQ(held(), modified);
    EXPECT_EQ(query_->RecordCount(), 2);
  }
  query_->SetCachedUpdates(true);
  delta.Old = {{"ID", TPlatformVariant::Int64(1)}};
  EXPECT_FALSE(query_->PSUpdateRecord(ukDelete, &delta)) << "held back, it would not be written";
  EXPECT_FALSE(query_->UpdatesPending());
  query_->SetCachedUpdates(false);

  // A closed, read-only dataset opens live for the write and is put back.
  query_->Close();
  query_->SetReadOnly(true);
  delta.Old = {{"ID", TPlatformVariant::Int64(big)}};
  EXPECT_TRUE(query_->PSUpdateRecord(ukDelete, &delta));
  EXPECT_EQ(held(), "1 one 1   ");
  EXPECT_FALSE(query_->Active());
  EXPECT_TRUE(query_->ReadOnly());
}

// Cuts every connection of a forwarder once the driver has run a number of
// statements starting with a text.
class TCutAfterStatements : public TInterfacedObject, public virtual IKLogListener {
public:
  TCutAfterStatements(TKTcpForwarder& forwarder, std::string prefix, int count)
      : forwarder_(forwarder), prefix_(std::move(prefix)), left_(count) {}
  void ReceiveLogEvent(const TKLoggingEvent& event) override {
    if (event.LogCategory == lkExecute && event.MessageText.starts_with(prefix_) && --left_ == 0)
      forwarder_.CloseAll();
  }

private:
  TKTcpForwarder& forwarder_;
  std::string prefix_;
  int left_;
};

// 1,000 pending inserts; the connection is cut after 500 have been sent. In a
// transaction the database holds none of them, and all 1,000 are pending;
// in auto-commit mode it holds the 500 that read as applied, and the other
// 500 are pending.
TEST(KDatasetRobustnessFbTest, ACutConnectionLeavesPendingWhatTheDatabaseDoesNotHold) {
  auto database = MakeTestDatabase(TKFbMode::Server);
  if (!database) return;
  {
    KPtr<IKConnection> setup = database->Connect();
    setup->Open();
    ExecuteSql(*setup, "CREATE TABLE MYTEST (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
    setup->Commit();
    setup->Close();
  }
  const auto held = [&] {
    KPtr<IKConnection> reader = database->Connect();
    reader->Open();
    std::set<int32_t> ids;
    KPtr<IKResultSet> rows = reader->CreateStatement()->ExecuteQuery("SELECT ID FROM MYTEST");
    while (rows->Next())
      ids.insert(rows->GetInt(1));
    rows->Close();
    reader->Close();
    return ids;
  };
  constexpr int Rows = 1000;
  constexpr int Sent = 500;
  for (const bool inTransaction : {true, false}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "auto-commit");
    TKTcpForwarder forwarder;
    TKConnection connection(nullptr);
    database->SetUpThroughPort(connection, forwarder.Port());
    TKQuery query(nullptr);
    query.SetConnection(&connection);
    query.SetSQLText("select id, name from mytest");
    query.SetCachedUpdates(true);
    query.Open();
    const int32_t first = inTransaction ? 1 : Rows + 1;
    for (int32_t id = first; id < first + Rows; ++id) {
      query.Append();
      query.FieldByName("ID")->SetAsInteger(id);
      query.FieldByName("NAME")->SetAsString("row " + std::to_string(id));
      query.Post();
    }
    if (inTransaction) connection.StartTransaction();
    const auto cutter = MakeK<TCutAfterStatements>(forwarder, "INSERT INTO", Sent);
    DriverManager()->AddLogListener(KPtr<IKLogListener>(cutter));
    EXPECT_THROW(query.ApplyUpdates(), EKDatabaseError);
    DriverManager()->RemoveLogListener(KPtr<IKLogListener>(cutter));

    std::set<int32_t> applied;
    int pending = 0;
    for (query.First(); !query.Eof(); query.Next()) {
      if (query.UpdateStatus() == usInserted)
        ++pending;
      else
        applied.insert(query.FieldByName("ID")->AsInteger());
    }
    const std::set<int32_t> inDatabase = held();
    std::set<int32_t> ours;
    for (int32_t id : inDatabase)
      if (id >= first && id < first + Rows) ours.insert(id);
    EXPECT_EQ(ours.size(), inTransaction ? 0u : static_cast<size_t>(Sent));
    EXPECT_EQ(applied, ours) << "applied is what the database holds";
    EXPECT_EQ(pending + static_cast<int>(applied.size()), Rows) << "nothing is lost from both";
    EXPECT_TRUE(query.UpdatesPending());
    connection.Disconnect();
  }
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
                         ::testing::Values(TKBackend::FirebirdEmbedded, TKBackend::FirebirdServer),
                         BackendParamName);

} // namespace
} // namespace kelvo
