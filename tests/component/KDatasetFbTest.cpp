// The editable query against a real Firebird: every change written at once
// or with cached updates, seen (or not) from a second connection; refused
// posts that keep the record in its edit state; exact decimals and UTF-8
// text written back.
#include "kelvo/component/KDataset.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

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

  // The rows of sql as a second connection reads them: the fields of a row
  // joined by " ", the rows by separator.
  std::string Read(const std::string& sql, const char* separator) const {
    std::unique_ptr<TKConnection> other = MakeConnection();
    TKQuery reader(nullptr);
    reader.SetConnection(other.get());
    reader.SetReadOnly(true);
    reader.SetSQLText(sql);
    reader.Open();
    std::string rows;
    for (; !reader.Eof(); reader.Next()) {
      if (!rows.empty()) rows += separator;
      for (int i = 0; i < reader.Fields().Count(); ++i)
        rows += (i == 0 ? "" : " ") + reader.Fields()[i]->AsString();
    }
    return rows;
  }

  // The table as a second connection sees it: "ID NAME AMOUNT" per row, in ID order.
  std::string Table() const {
    return Read("select id, name, amount from mytest order by id", "; ");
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

  // The IDs another connection reads, in order.
  std::string Held() const { return Read("select id from mytest order by id", " "); }

  // "ID" and its state (= applied, i u d pending) of every shown row from ID 100 on.
  std::string States() {
    std::string text;
    for (query_->First(); !query_->Eof(); query_->Next()) {
      if (F("ID").AsInteger() < 100) continue;
      const TUpdateStatus status = query_->UpdateStatus();
      text += (text.empty() ? "" : " ") + F("ID").AsString() +
              (status == usInserted   ? "i"
               : status == usModified ? "u"
               : status == usDeleted  ? "d"
                                      : "=");
    }
    return text;
  }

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

// After an ApplyUpdates that fails, the changes the database holds (or holds
// in the open transaction) read as applied and every other one is pending;
// a rollback makes what was written in the transaction pending again, and a
// later ApplyUpdates writes everything that is pending.
TEST_P(KDatasetFbTest, AFailedApplyMarksAppliedExactlyWhatTheDatabaseHolds) {
  if (!database_) return;
  enum TEnd { None, Commit, Rollback };
  struct TCase {
    const char* What;
    bool Explicit;
    bool Refused; // row 103 breaks the CHECK constraint
    TEnd End;
    const char* HeldAfterApply; // IDs another connection reads
    const char* ShownAfterApply;
    const char* HeldAfterEnd;
    const char* ShownAfterEnd;
  };
  const char* const original = "1 2 3";
  const char* const firstThree = "1 2 3 100 101 102";
  const char* const threeApplied = "100= 101= 102= 103i 104i 105i";
  const char* const nonePending = "100= 101= 102= 103= 104= 105=";
  const char* const allPending = "100i 101i 102i 103i 104i 105i";
  const TCase cases[] = {
      {"auto-commit, refused", false, true, None, firstThree, threeApplied, firstThree,
       threeApplied},
      {"transaction, refused, committed", true, true, Commit, original, threeApplied, firstThree,
       threeApplied},
      {"transaction, refused, rolled back", true, true, Rollback, original, threeApplied, original,
       allPending},
      {"transaction, applied, rolled back", true, false, Rollback, original, nonePending, original,
       allPending},
      {"transaction, applied, committed", true, false, Commit, original, nonePending,
       "1 2 3 100 101 102 103 104 105", nonePending},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    query_->Close();
    connection_->Disconnect();
    FillTable();
    query_->SetCachedUpdates(true);
    query_->Open();
    for (int id = 100; id <= 105; ++id) {
      query_->Append();
      F("ID").SetAsInteger(id);
      F("NAME").SetAsString("n" + std::to_string(id));
      F("AMOUNT").SetAsString(c.Refused && id == 103 ? "-1" : "1");
      query_->Post();
    }
    if (c.Explicit) connection_->StartTransaction();
    if (c.Refused) {
      try {
        query_->ApplyUpdates();
        ADD_FAILURE() << "the server took row 103";
      } catch (const EKDatabaseError& e) {
        EXPECT_NE(e.Message.find("CHECK"), std::string::npos) << e.Message;
      }
    } else {
      query_->ApplyUpdates();
    }
    EXPECT_EQ(Held(), c.HeldAfterApply);
    EXPECT_EQ(States(), c.ShownAfterApply);
    EXPECT_EQ(query_->UpdatesPending(), c.Refused);
    if (c.End == Commit) connection_->Commit();
    if (c.End == Rollback) connection_->Rollback();
    EXPECT_EQ(Held(), c.HeldAfterEnd);
    EXPECT_EQ(States(), c.ShownAfterEnd);

    // Once row 103 is right, what is pending goes in.
    ASSERT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(103), 0));
    query_->Edit();
    F("AMOUNT").SetAsString("1");
    query_->Post();
    query_->ApplyUpdates();
    EXPECT_FALSE(query_->UpdatesPending());
    EXPECT_EQ(States(), nonePending);
    EXPECT_EQ(Held(), "1 2 3 100 101 102 103 104 105");
  }
}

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
    AppendRow(id, "n" + std::to_string(id), "1");
  std::string expected = "1 uno 1.5000; 3 three ";
  int inserts = 0;
  for (int id = First; id <= Last; ++id) {
    const bool edited = id % 3 == 0;
    const bool deleted = id % 5 == 0;
    if (edited || deleted) EditName(id, "e" + std::to_string(id));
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
  ExecuteSqlOnce("INSERT INTO MYTEST VALUES (4, 'four', 4)");
  query_->Open();
  query_->Last(); // every row read before the other user deletes two
  ExecuteSqlOnce("DELETE FROM MYTEST WHERE ID IN (2, 4)");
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
  ExecuteSqlOnce("INSERT INTO MYTEST VALUES (2, 'two', 2.25)");
  query_->SetCachedUpdates(true);
  query_->Open();
  EditName(1, "uno");
  EditName(2, "zwei");
  DeleteRow(3);
  AppendRow(100, "new");
  ExecuteSqlOnce("DELETE FROM MYTEST WHERE ID = 2");
  try {
    query_->ApplyUpdates();
    ADD_FAILURE() << "the apply went through";
  } catch (const EKDatabaseError& e) {
    EXPECT_EQ(e.Message, MsgRowChangedByAnotherUser);
  }
  EXPECT_TRUE(query_->UpdatesPending());
  EXPECT_EQ(Table(), "1 uno 1.5000; 3 three ") << "written up to the row that is gone";

  // Once the row is back, what is pending is written, each change once.
  ExecuteSqlOnce("INSERT INTO MYTEST VALUES (2, 'two', 2.25)");
  query_->ApplyUpdates();
  EXPECT_FALSE(query_->UpdatesPending());
  EXPECT_EQ(Table(), "1 uno 1.5000; 2 zwei 2.2500; 100 new ");
}

// Refresh and a change of UpdateMode or WhereMode would drop pending cached
// updates with the rows they reopen: they refuse, and everything stays as it
// was until ApplyUpdates writes it. Close still discards.
TEST_P(KDatasetFbTest, RefreshAndModeChangesRefuseToDropPendingUpdates) {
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
  const std::string changed = "1 uno 1.5000; 3 three ; 4 four ";
  ASSERT_EQ(Shown(), changed);

  struct TCase {
    const char* What;
    std::function<void()> Run;
    const char* Message;
  };
  const TCase cases[] = {
      {"Refresh", [&] { query_->Refresh(); }, MsgPendingUpdatesBeforeRefresh},
      {"UpdateMode", [&] { query_->SetUpdateMode(umUpdateAll); },
       "Cached updates are pending: apply or cancel them before UpdateMode changes"},
      {"WhereMode", [&] { query_->SetWhereMode(wmWhereAll); },
       "Cached updates are pending: apply or cancel them before WhereMode changes"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    try {
      c.Run();
      ADD_FAILURE() << "pending changes were dropped";
    } catch (const EKDatabaseError& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
    EXPECT_TRUE(query_->Active());
    EXPECT_TRUE(query_->UpdatesPending());
    EXPECT_EQ(Shown(), changed);
  }
  EXPECT_EQ(query_->UpdateMode(), umUpdateChanged);
  EXPECT_EQ(query_->WhereMode(), wmWhereKeyOnly);

  // An edit in progress is posted into the cache first, and kept.
  ASSERT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(3), 0));
  query_->Edit();
  F("NAME").SetAsString("drei");
  EXPECT_THROW(query_->Refresh(), EKDatabaseError);
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(Shown(), "1 uno 1.5000; 3 drei ; 4 four ");
  EXPECT_EQ(Table(), Original);

  query_->ApplyUpdates();
  EXPECT_EQ(Table(), "1 uno 1.5000; 3 drei ; 4 four ");
  query_->Refresh();
  EXPECT_EQ(Shown(), "1 uno 1.5000; 3 drei ; 4 four ");
  query_->SetUpdateMode(umUpdateAll);
  EXPECT_FALSE(query_->Active()) << "with nothing pending the change closes the dataset";

  // Close discards what is pending, as callers expect.
  query_->Open();
  query_->Edit();
  F("NAME").SetAsString("gone");
  query_->Post();
  query_->Close();
  query_->Open();
  EXPECT_FALSE(query_->UpdatesPending());
  EXPECT_EQ(Shown(), "1 uno 1.5000; 3 drei ; 4 four ");
  EXPECT_EQ(Table(), "1 uno 1.5000; 3 drei ; 4 four ");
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
  ExecuteSqlOnce("CREATE TABLE PSTEST (ID BIGINT NOT NULL PRIMARY KEY, NAME VARCHAR(20) NOT NULL, "
                 "PRICE DOUBLE PRECISION CHECK (PRICE >= 0), AMOUNT NUMERIC(18,4), "
                 "NOTE BLOB SUB_TYPE TEXT, STAMP TIMESTAMP)");
  ExecuteSqlOnce("INSERT INTO PSTEST (ID, NAME, PRICE) VALUES (1, 'one', 1)");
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

INSTANTIATE_TEST_SUITE_P(Modes, KDatasetFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& info) { return std::string(ModeName(info.param)); });

} // namespace
} // namespace kelvo
