// The editable query on every driver: every change written at once or with
// cached updates, seen (or not) from a second connection; a failed
// ApplyUpdates in and out of a transaction; refused posts that keep the
// record in its edit state; exact decimals and UTF-8 text written back.
#include "kelvo/component/KDataset.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "component/KDatasetFixture.h"
#include "kelvo/component/KConnection.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "support/KTestBackend.h"

namespace kelvo {
namespace {

class KDatasetBackendTest : public TKDatasetFixture {
protected:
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

  // Row 1 renamed "uno", row 4 "four" appended, row 2 deleted.
  void PostThreeChanges() {
    query_->First();
    query_->Edit();
    F("NAME").SetAsString("uno");
    query_->Post();
    query_->Append();
    F("ID").SetAsInteger(4);
    F("NAME").SetAsString("four");
    query_->Post();
    ASSERT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(2), 0));
    query_->Delete();
  }
};

const char* const Original = "1 one 1.5000; 2 two 2.2500; 3 three ";

TEST_P(KDatasetBackendTest, EveryChangeReachesTheServerAtOnceWithoutCachedUpdates) {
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

TEST_P(KDatasetBackendTest, CachedUpdatesWaitForApplyAndCancelRestoresEverything) {
  if (!database_) return;
  query_->SetCachedUpdates(true);
  query_->Open();
  PostThreeChanges();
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
TEST_P(KDatasetBackendTest, AFailedApplyMarksAppliedExactlyWhatTheDatabaseHolds) {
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
      F("NAME").SetAsString('n' + std::to_string(id));
      F("AMOUNT").SetAsString(c.Refused && id == 103 ? "-1" : "1");
      query_->Post();
    }
    if (c.Explicit) connection_->StartTransaction();
    if (c.Refused) {
      try {
        query_->ApplyUpdates();
        ADD_FAILURE() << "the server took row 103";
      } catch (const EKDatabaseError& e) {
        EXPECT_NE(e.Message.find(database_->Sql().CheckText()), std::string::npos) << e.Message;
      }
    } else {
      query_->ApplyUpdates();
    }
    EXPECT_EQ(Held(), c.HeldAfterApply);
    EXPECT_EQ(States(), c.ShownAfterApply);
    EXPECT_EQ(query_->UpdatesPending(), c.Refused);
    // PostgreSQL ends a transaction at its first error: its commit rolls it
    // back and says so, and what it held is pending again, as after a rollback.
    const bool endedByError = database_->IsPostgreSql() && c.Explicit && c.Refused;
    if (c.End == Commit && endedByError) {
      try {
        connection_->Commit();
        ADD_FAILURE() << "a transaction ended by an error was committed";
      } catch (const Exception& e) {
        EXPECT_NE(e.Message.find(MsgPostgreSqlTransactionAborted), std::string::npos) << e.Message;
      }
    } else if (c.End == Commit) {
      connection_->Commit();
    }
    if (c.End == Rollback) connection_->Rollback();
    EXPECT_EQ(Held(), endedByError ? original : c.HeldAfterEnd);
    EXPECT_EQ(States(), endedByError ? allPending : c.ShownAfterEnd);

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

// Refresh and a change of UpdateMode or WhereMode would drop pending cached
// updates with the rows they reopen: they refuse, and everything stays as it
// was until ApplyUpdates writes it. Close still discards.
TEST_P(KDatasetBackendTest, RefreshAndModeChangesRefuseToDropPendingUpdates) {
  if (!database_) return;
  query_->SetCachedUpdates(true);
  query_->Open();
  PostThreeChanges();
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

TEST_P(KDatasetBackendTest, AModeChangeWhileEditingPostsTheTypedChangeFirst) {
  if (!database_) return;
  struct TCase {
    const char* What;
    bool Cached;
    std::function<void()> Change;
  };
  const TCase cases[] = {
      {"UpdateMode", false, [&] { query_->SetUpdateMode(umUpdateAll); }},
      {"WhereMode", false, [&] { query_->SetWhereMode(wmWhereAll); }},
      {"UpdateMode, cached", true, [&] { query_->SetUpdateMode(umUpdateAll); }},
      {"WhereMode, cached", true, [&] { query_->SetWhereMode(wmWhereAll); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    query_->Close();
    query_->SetUpdateMode(umUpdateChanged);
    query_->SetWhereMode(wmWhereKeyOnly);
    query_->SetCachedUpdates(c.Cached);
    query_->Open();
    ASSERT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(2), 0));
    query_->Edit();
    F("NAME").SetAsString(c.What);
    if (c.Cached) {
      // Posted into the cache, which then holds a pending change: refused.
      EXPECT_THROW(c.Change(), EKDatabaseError);
      EXPECT_EQ(query_->State(), dsBrowse);
      EXPECT_TRUE(query_->UpdatesPending());
      query_->ApplyUpdates();
    } else {
      c.Change();
      EXPECT_FALSE(query_->Active());
    }
    EXPECT_EQ(Table(), std::string("1 one 1.5000; 2 ") + c.What + " 2.2500; 3 three ");
  }
}

TEST_P(KDatasetBackendTest, ARefusedPostKeepsTheEditStateAndTheTypedValuesAndWritesNothing) {
  if (!database_) return;
  const TKBackendSql& sql = database_->Sql();
  struct Case {
    const char* What;
    bool Insert;
    std::function<void(TDataSet&)> Type;
    std::string ServerText;
    std::string Code;
    std::function<void(TDataSet&)> Correct;
    const char* After;
  };
  const Case cases[] = {
      {"duplicate key", true,
       [](TDataSet& q) {
         q.FieldByName("ID")->SetAsInteger(2);
         q.FieldByName("NAME")->SetAsString("again");
       },
       sql.DuplicateKeyText(), sql.DuplicateKeyCode(),
       [](TDataSet& q) { q.FieldByName("ID")->SetAsInteger(7); },
       "1 one 1.5000; 2 two 2.2500; 3 three ; 7 again "},
      {"not null", false,
       [](TDataSet& q) {
         q.FieldByName("NAME")->SetRequired(false); // let the server be the one to refuse
         q.FieldByName("NAME")->Clear();
         q.FieldByName("AMOUNT")->SetAsString("3.5");
       },
       sql.NotNullText(), sql.NotNullCode(),
       [](TDataSet& q) { q.FieldByName("NAME")->SetAsString("named"); },
       "1 named 3.5000; 2 two 2.2500; 3 three "},
      {"check", false,
       [](TDataSet& q) {
         q.FieldByName("NAME")->SetAsString("minus");
         q.FieldByName("AMOUNT")->SetAsString("-0.0001");
       },
       sql.CheckText(), sql.CheckCode(),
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
      EXPECT_EQ(sql.CodeOf(e), c.Code) << e.Message;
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

INSTANTIATE_TEST_SUITE_P(Backends, KDatasetBackendTest, ::testing::ValuesIn(AllBackends()),
                         BackendParamName);

} // namespace
} // namespace kelvo
