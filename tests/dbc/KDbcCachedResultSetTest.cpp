#include "kelvo/dbc/KDbcCachedResultSet.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcConnection.h"
#include "kelvo/dbc/KDbcGenericResolver.h"
#include "kelvo/dbc/KDbcStatement.h"
#include "kelvo/platform/Classes.h"

namespace kelvo {
namespace {

// Label and name are the same here, so a lookup by either finds the column. Precision stays 0 for
// types that have no use for it.
TKColumnInfo Column(const std::string& label, TKSQLType type, int32_t precision = 0) {
  TKColumnInfo info;
  info.ColumnLabel = label;
  info.ColumnName = label;
  info.ColumnType = type;
  info.Precision = precision;
  return info;
}

// ID, NAME (may be NULL) and NOTE (a text blob, may be NULL).
TKColumnInfoList TestColumns() {
  // The order is fixed: the tests and the resolver address ID, NAME and NOTE as columns 1, 2 and
  // 3.
  return {Column("ID", stInteger), Column("NAME", stString, 20), Column("NOTE", stAsciiStream)};
}

// An empty Name or a null Note stands for SQL NULL; Id cannot be NULL.
struct TSourceRow {
  int32_t Id;
  std::optional<std::string> Name;
  KPtr<IKBlob> Note;
};

// A driver-like forward-only result over rows in memory that counts the rows
// it was asked for, so lazy fetching is visible.
class TSourceResultSet : public TKAbstractResultSet {
public:
  TSourceResultSet(KPtr<IKStatement> statement, std::vector<TSourceRow> rows)
      : TKAbstractResultSet(std::move(statement), "select ID, NAME, NOTE from T"),
        rows_(std::move(rows)) {
    // The columns are in place before Open, so the set is at no time open without them.
    ColumnInfos = TestColumns();
    Open();
  }

  // RowNumber runs from 0, before the first row, to Count() + 1, after the last, and stays there.
  // With two rows the first two calls return true, the third moves to 3 and returns false, and
  // later ones change nothing. Fetched grows only for real rows, so asking past the end does not
  // distort the count.
  bool Next() override {
    if (RowNumber > Count()) return false;
    ++RowNumber;
    if (RowNumber > Count()) return false;
    ++Fetched;
    return true;
  }
  // The column index is ignored in these getters, because each type occurs in just one column.
  int32_t GetInt(int32_t) override {
    LastReadWasNull = false;
    return Current().Id;
  }
  std::string GetString(int32_t) override {
    // Set on each read, NULL or not; otherwise WasNull would still answer for an earlier column.
    LastReadWasNull = !Current().Name;
    return Current().Name.value_or("");
  }
  // Hands out the stored pointer itself, not a copy, so a test can tell whether the cache shares
  // the blob object.
  KPtr<IKBlob> GetBlob(int32_t) override {
    LastReadWasNull = !Current().Note;
    return Current().Note;
  }

  int Fetched = 0;

private:
  int32_t Count() const { return static_cast<int32_t>(rows_.size()); }
  // Off the rows, at() throws: row 0 turns into a huge index and the place after the last is out
  // of range too.
  const TSourceRow& Current() const { return rows_.at(static_cast<size_t>(RowNumber - 1)); }

  std::vector<TSourceRow> rows_;
};

// One change the resolver was asked to write, read through its accessors.
struct TPost {
  TKRowUpdateState State;
  int32_t OldId;
  std::string OldName;
  int32_t NewId;
  std::string NewName;
  TKRowUpdateState OldState; // of the saved copy: inserted when an insert came first
};

// Records what it is asked to post and fails when told to.
class TRecordingResolver : public TInterfacedObject, public virtual IKCachedResolver {
public:
  void ComputeDefaults(IKCachedResultSet&, TKRowAccessor& rowAccessor) override {
    ++DefaultsAsked;
    bool wasNull = false;
    rowAccessor.GetString(2, wasNull);
    if (wasNull) rowAccessor.SetString(2, "default");
  }
  void ApplyPendingUpdates(IKCachedResultSet&, TKRowUpdateState updateState,
                           TKRowAccessor& oldAccessor, TKRowAccessor& newAccessor) override {
    if (Fail) Fail();
    bool wasNull = false;
    Posts.push_back({updateState, oldAccessor.GetInt(1, wasNull), oldAccessor.GetString(2, wasNull),
                     newAccessor.GetInt(1, wasNull), newAccessor.GetString(2, wasNull),
                     oldAccessor.RowBuffer()->UpdateState});
  }
  void AfterUpdatesHook(IKCachedResultSet&, TKRowUpdateState, TKRowAccessor&, TKRowAccessor&,
                        const KPtr<IKCachedResolver>&) override {}

  // Fails on every post while set.
  std::function<void()> Fail;
  std::vector<TPost> Posts;
  int DefaultsAsked = 0;
};

// Stands in for a server error that has its own code, so a test can check that code and message
// both reach the caller.
[[noreturn]] void ServerRejects() {
  throw EKSQLException::CreateWithErrorCode(-803, "violation of PRIMARY KEY");
}

// A connection whose transaction ends when the test says so; it answers a
// ping until it is marked lost, and commits only on request unless told.
class TTransactionConnection : public TKAbstractConnection {
public:
  TTransactionConnection() : TKAbstractConnection(nullptr, "", 0, "db", "", "", nullptr) {
    SetAutoCommit(false);
    Open();
  }
  void Commit() override { NotifyTransactionEnded(true); }
  void Rollback() override { NotifyTransactionEnded(false); }
  int32_t Ping() override {
    if (Lost) throw EKSQLException::CreateWithErrorCode(-902, "connection lost");
    return 0;
  }
  bool Lost = false;
};

// A cached set over rows 1..count (NAME "n<id>", NOTE "note <id>") with a
// recording resolver, updatable, posting at once; its statement belongs to
// connection when one is given.
class CachedResultSetTest : public ::testing::Test {
protected:
  void Build(int count, int32_t maxRows = 0, TKCursorAccess access = caUpdatable,
             KPtr<IKConnection> connection = nullptr) {
    auto statement = MakeK<TKAbstractStatement>(std::move(connection), nullptr);
    statement->SetMaxRows(maxRows);
    statement->SetResultSetType(ckScrollable);
    statement->SetResultSetConcurrency(access);
    std::vector<TSourceRow> rows;
    for (int i = 1; i <= count; ++i)
      rows.push_back({i, 'n' + std::to_string(i),
                      MakeK<TKAbstractBlob>(("note " + std::to_string(i)).c_str(),
                                            static_cast<int32_t>(5 + std::to_string(i).size()))});
    source = MakeK<TSourceResultSet>(KPtr<IKStatement>(statement), std::move(rows));
    resolver = MakeK<TRecordingResolver>();
    cached = MakeK<TKCachedResultSet>(KPtr<IKResultSet>(source), "select ID, NAME, NOTE from T",
                                      KPtr<IKCachedResolver>(resolver));
  }

  // Moves the set and leaves it on that row. EXPECT_TRUE is used because the ASSERT macros cannot
  // appear in a function that returns a value.
  std::string NameAt(int32_t row) {
    EXPECT_TRUE(cached->MoveToRow(row));
    return cached->GetString(2);
  }
  // Posts at once or leaves the change pending, depending on the mode. A failing post throws out
  // of here with the set still on the row.
  void Rename(int32_t row, const std::string& name) {
    ASSERT_TRUE(cached->MoveToRow(row));
    cached->UpdateString(2, name);
    cached->UpdateRow();
  }

  // Kept with their concrete types so that tests can reach Fetched, Posts and Fail while the
  // cached set uses the same objects.
  KPtr<TSourceResultSet> source;
  KPtr<TRecordingResolver> resolver;
  KPtr<TKCachedResultSet> cached;
};

TEST_F(CachedResultSetTest, FetchesNativeRowsOnlyWhenAMoveNeedsThem) {
  Build(10);
  EXPECT_EQ(source->Fetched, 0);
  EXPECT_TRUE(cached->Next());
  EXPECT_EQ(source->Fetched, 1);
  // Row 1 is already in memory, so two more fetches are enough.
  EXPECT_TRUE(cached->MoveToRow(3));
  EXPECT_EQ(source->Fetched, 3);
  EXPECT_TRUE(cached->Previous());
  EXPECT_EQ(source->Fetched, 3);
  EXPECT_EQ(cached->GetInt(1), 2);

  EXPECT_TRUE(cached->Last());
  EXPECT_EQ(source->Fetched, 10);
  EXPECT_EQ(cached->GetRow(), 10);

  // The cases run in sequence, each from where the one before ended, the first from row 10. So 12
  // leaves the set on 11 the first time and on 4 the second. -11 means 10 + 1 - 11 = 0, before the
  // first row.
  struct Case {
    int32_t Row;
    bool Result;
    int32_t RowAfter;
  } cases[] = {
      {-1, true, 10},  // counted from the end
      {-3, true, 8},   //
      {-20, false, 0}, // before the first row
      {11, false, 11}, // after the last row
      {12, false, 11}, // beyond that: nothing changes
      {4, true, 4},    //
      {12, false, 4},  //
      {-11, false, 0}, //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cached->MoveToRow(c.Row), c.Result) << c.Row;
    EXPECT_EQ(cached->GetRow(), c.RowAfter) << c.Row;
  }
  // The end was reached before the table of moves, so none of them touched the source.
  EXPECT_EQ(source->Fetched, 10);
}

// A limit of 0 means none, and one above the ten rows changes nothing. Fetched equals the last
// row, so with a limit of 5 the sixth row is not even read to find out whether it exists.
TEST_F(CachedResultSetTest, MaxRowsLimitsTheRowsKeptAndRead) {
  struct Case {
    int32_t MaxRows;
    int32_t LastRow;
  } cases[] = {{0, 10}, {5, 5}, {10, 10}, {20, 10}};
  for (const Case& c : cases) {
    Build(10, c.MaxRows);
    EXPECT_TRUE(cached->Last());
    EXPECT_EQ(cached->GetRow(), c.LastRow) << c.MaxRows;
    EXPECT_EQ(cached->GetInt(1), c.LastRow) << c.MaxRows;
    EXPECT_EQ(source->Fetched, c.LastRow) << c.MaxRows;
    EXPECT_FALSE(cached->MoveToRow(c.LastRow + 1)) << c.MaxRows;
    EXPECT_TRUE(cached->IsAfterLast()) << c.MaxRows;
    // The set is already behind the last row; asking again must not push it further.
    cached->AfterLast();
    EXPECT_EQ(cached->GetRow(), c.LastRow + 1) << c.MaxRows;
    EXPECT_FALSE(cached->Next()) << c.MaxRows;
  }
}

TEST_F(CachedResultSetTest, CopiesValuesNullsAndSharesBlobsWithTheDriver) {
  // Set up by hand instead of with Build, because the test needs a NULL name, a NULL note and a
  // blob it holds itself.
  auto statement = MakeK<TKAbstractStatement>(nullptr, nullptr);
  auto note = MakeK<TKAbstractBlob>("long text", 9);
  source = MakeK<TSourceResultSet>(KPtr<IKStatement>(statement),
                                   std::vector<TSourceRow>{{7, "seven", note}, {8, {}, {}}});
  cached = MakeK<TKCachedResultSet>(KPtr<IKResultSet>(source), "select", nullptr);

  ASSERT_TRUE(cached->Next());
  EXPECT_EQ(cached->GetInt(1), 7);
  EXPECT_STREQ(cached->GetCharBuffer(2), "seven");
  EXPECT_FALSE(cached->WasNull());
  // The cast brings both pointers to the same base, so the comparison is about the object and not
  // its text.
  EXPECT_EQ(cached->GetBlob(3).get(), static_cast<IKBlob*>(note.get()));
  EXPECT_EQ(cached->GetValue(2).StringValue, "seven");

  ASSERT_TRUE(cached->Next());
  EXPECT_TRUE(cached->IsNull(2));
  // A NULL string reads as empty, and only WasNull or IsNull tells the two apart.
  EXPECT_EQ(cached->GetString(2), "");
  EXPECT_TRUE(cached->WasNull());
  EXPECT_TRUE(cached->IsNull(3));
  EXPECT_EQ(cached->GetAsciiStream(3), nullptr);

  // Names, tables and writability are the driver's.
  EXPECT_EQ(cached->GetMetadata().get(), source->GetMetadata().get());
  // The column is labelled "NAME", so the lookup does not depend on case.
  EXPECT_EQ(cached->FindColumn("name"), 2);
}

TEST_F(CachedResultSetTest, ImmediateUpdatePostsOldAndNewRowAndSettles) {
  Build(5);
  ASSERT_TRUE(cached->MoveToRow(3));
  cached->UpdateString(2, "renamed");
  // The edit is not in the stored row yet.
  EXPECT_EQ(cached->GetString(2), "renamed");
  // In immediate mode this stores the edit, posts it and settles the row, so nothing is pending
  // when it returns.
  cached->UpdateRow();

  ASSERT_EQ(resolver->Posts.size(), 1u);
  const TPost& post = resolver->Posts[0];
  EXPECT_EQ(post.State, rusModified);
  // The old values come from the copy saved before the edit; the stored row already has the new
  // name by then.
  EXPECT_EQ(post.OldId, 3);
  EXPECT_EQ(post.OldName, "n3");
  EXPECT_EQ(post.NewName, "renamed");
  EXPECT_FALSE(cached->HasPendingUpdates());
  EXPECT_FALSE(cached->RowUpdated());
  EXPECT_EQ(NameAt(3), "renamed");
  EXPECT_EQ(NameAt(2), "n2");
}

TEST_F(CachedResultSetTest, UpdateRowWithoutEditsOrAfterCancelDoesNothing) {
  Build(3);
  ASSERT_TRUE(cached->MoveToRow(2));
  // Nothing was edited, so there is nothing to post. The second UpdateRow below is the same case,
  // because the cancel emptied the edit buffer.
  cached->UpdateRow();
  cached->UpdateString(2, "dropped");
  cached->CancelRowUpdates();
  EXPECT_EQ(cached->GetString(2), "n2");
  cached->UpdateRow();
  EXPECT_TRUE(resolver->Posts.empty());
  EXPECT_FALSE(cached->HasPendingUpdates());
}

// An SQL error keeps its code and message. Another exception is turned into an EKSQLException with
// its text and code -1, so callers have one type to catch.
TEST_F(CachedResultSetTest, FailedImmediatePostRestoresRowAndRaisesSqlError) {
  struct Case {
    const char* Name;
    std::function<void()> Fail;
    std::string Message;
    int32_t ErrorCode;
  } cases[] = {
      {"sql error", ServerRejects, "violation of PRIMARY KEY", -803},
      {"other error", [] { throw std::runtime_error("disk full"); }, "disk full", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Build(3);
    resolver->Fail = c.Fail;

    ASSERT_TRUE(cached->MoveToRow(2));
    cached->UpdateString(2, "changed");
    try {
      cached->UpdateRow();
      ADD_FAILURE() << "UpdateRow did not fail";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.Message, c.Message);
      EXPECT_EQ(e.ErrorCode, c.ErrorCode);
    }
    // The set is still on row 2 and reads its value from before the edit.
    EXPECT_EQ(cached->GetString(2), "n2");
    EXPECT_FALSE(cached->RowUpdated());
    EXPECT_FALSE(cached->HasPendingUpdates());

    // A refused delete is undone like a refused update: the row is neither marked as deleted nor
    // left pending.
    EXPECT_THROW(cached->DeleteRow(), EKSQLException);
    EXPECT_FALSE(cached->RowDeleted());
    EXPECT_EQ(cached->GetString(2), "n2");
    EXPECT_FALSE(cached->HasPendingUpdates());

    ASSERT_TRUE(cached->Last());
    cached->MoveToInsertRow();
    cached->UpdateInt(1, 99);
    cached->UpdateString(2, "new");
    EXPECT_THROW(cached->InsertRow(), EKSQLException);
    EXPECT_FALSE(cached->HasPendingUpdates());
    EXPECT_EQ(cached->GetInt(1), 99) << "the insert row keeps its values";
    cached->MoveToCurrentRow();
    EXPECT_EQ(cached->GetRow(), 3);
    // Behind three rows comes place 4, so 5 lies beyond it and the set stays on row 3.
    EXPECT_FALSE(cached->MoveToRow(5));

    // Once the server accepts, the very same insert goes through.
    resolver->Fail = nullptr;
    // Going to the insert row again does not clear it, so the values entered before the failure
    // are sent this time.
    cached->MoveToInsertRow();
    cached->InsertRow();
    EXPECT_EQ(cached->GetRow(), 4);
    EXPECT_EQ(cached->GetString(2), "new");
    // Only the accepted insert is recorded; the refused update, delete and insert left no trace.
    ASSERT_EQ(resolver->Posts.size(), 1u);
    EXPECT_EQ(resolver->Posts[0].State, rusInserted);
  }
}

// A change left pending by a failed switch to immediate mode is posted first;
// when that post fails, the new change must undo itself, not the older one.
TEST_F(CachedResultSetTest, FailedImmediatePostBehindAnOlderPendingChangeKeepsThatChange) {
  Build(3);
  cached->SetCachedUpdates(true);
  Rename(1, "first");
  resolver->Fail = ServerRejects;
  // The mode is switched even though the post fails: updates are immediate from here on, with row
  // 1 still waiting.
  EXPECT_THROW(cached->SetCachedUpdates(false), EKSQLException);
  EXPECT_FALSE(cached->IsCachedUpdates());
  EXPECT_TRUE(cached->HasPendingUpdates());

  // The older change to row 1 is posted first and fails, so row 2 never gets its turn. Its own
  // edit has to be taken back all the same.
  EXPECT_THROW(Rename(2, "second"), EKSQLException);
  EXPECT_EQ(cached->GetString(2), "n2");
  EXPECT_FALSE(cached->RowUpdated());
  // Row 1 returns to "first", its value before this call, and not to "n1": only the newest edit is
  // undone.
  EXPECT_THROW(Rename(1, "again"), EKSQLException);
  EXPECT_EQ(cached->GetString(2), "first");
  EXPECT_TRUE(cached->RowUpdated());

  // Only row 1 is pending, still with its saved copy as fetched.
  cached->ShowOriginalRow();
  EXPECT_EQ(cached->GetString(2), "n1");
  resolver->Fail = nullptr;
  // One post from "n1" to "first" shows that the saved copy outlasted both failures.
  cached->ApplyPendingUpdates();
  ASSERT_EQ(resolver->Posts.size(), 1u);
  EXPECT_EQ(resolver->Posts[0].OldName, "n1");
  EXPECT_EQ(resolver->Posts[0].NewName, "first");
  EXPECT_EQ(cached->GetString(2), "first") << "the shown original is gone with its entry";
}

TEST_F(CachedResultSetTest, CachedUpdatesKeepOneEntryPerRowUntilDiscarded) {
  Build(3);
  cached->SetCachedUpdates(true);
  // The second edit joins the first one's entry. The saved copy stays the one from before "once",
  // which is why the original shown below is "n2".
  Rename(2, "once");
  Rename(2, "twice");
  EXPECT_TRUE(cached->RowUpdated());
  EXPECT_TRUE(resolver->Posts.empty());

  cached->ShowOriginalRow();
  EXPECT_EQ(cached->GetString(2), "n2");
  // This leads back from the insert row, not from a shown original. Moving to a row by number is
  // what ends that view.
  cached->MoveToCurrentRow();
  EXPECT_EQ(cached->GetString(2), "n2") << "the accessor stays on what is shown";
  EXPECT_EQ(NameAt(2), "twice");

  ASSERT_TRUE(cached->MoveToRow(2));
  // Not yet stored by UpdateRow. Discarding has to empty the edit buffer as well as the list of
  // pending changes.
  cached->UpdateString(2, "in the edit buffer");
  cached->DiscardPendingUpdates();
  EXPECT_FALSE(cached->HasPendingUpdates());
  EXPECT_EQ(cached->GetString(2), "n2");
  EXPECT_FALSE(cached->RowUpdated());
  EXPECT_EQ(NameAt(2), "n2");
  EXPECT_TRUE(resolver->Posts.empty());

  // An unchanged row has no original to show: the accessor stays on it.
  ASSERT_TRUE(cached->MoveToRow(1));
  cached->ShowOriginalRow();
  EXPECT_EQ(cached->GetString(2), "n1");
}

TEST_F(CachedResultSetTest, RevertRowUndoesOnlyTheCurrentRow) {
  Build(3);
  cached->SetCachedUpdates(true);
  Rename(1, "one");
  Rename(3, "three");
  ASSERT_TRUE(cached->MoveToRow(1));
  // Takes out the entry of row 1 alone; the change to row 3 keeps waiting.
  cached->RevertRow();
  EXPECT_EQ(cached->GetString(2), "n1");
  EXPECT_FALSE(cached->RowUpdated());
  ASSERT_TRUE(cached->HasPendingUpdates());

  // Leaving cached mode posts whatever is still pending, here only row 3.
  cached->SetCachedUpdates(false);
  ASSERT_EQ(resolver->Posts.size(), 1u);
  EXPECT_EQ(resolver->Posts[0].NewName, "three");
}

TEST_F(CachedResultSetTest, InsertedThenDeletedRowLeavesNothingPending) {
  Build(2);
  cached->SetCachedUpdates(true);
  cached->MoveToInsertRow();
  cached->UpdateInt(1, 50);
  cached->InsertRow();
  EXPECT_TRUE(cached->RowInserted());
  EXPECT_EQ(cached->GetRow(), 1) << "inserted before the native rows were read";
  // The server never heard of this row, so its entry is dropped instead of becoming a delete to
  // post. The row itself stays in the set, marked as deleted and still readable.
  cached->DeleteRow();

  EXPECT_FALSE(cached->HasPendingUpdates());
  EXPECT_TRUE(cached->RowDeleted());
  EXPECT_EQ(cached->GetInt(1), 50);
  cached->ApplyPendingUpdates();
  EXPECT_TRUE(resolver->Posts.empty());
  // The two native rows are read only now and line up behind the inserted one, which makes three.
  EXPECT_TRUE(cached->Last());
  EXPECT_EQ(cached->GetRow(), 3) << "deleted rows keep their place";
}

TEST_F(CachedResultSetTest, PendingChangesArePostedInOrderAndAFailureKeepsTheRest) {
  Build(3);
  cached->SetCachedUpdates(true);
  // Three changes in a row order that differs from their order in time: update row 2, insert row
  // 4, delete row 1. They must be posted in the order they were made.
  Rename(2, "two");
  ASSERT_TRUE(cached->Last());
  cached->MoveToInsertRow();
  cached->UpdateInt(1, 4);
  // Leaves NAME as NULL on purpose, so that the resolver's default has something to fill.
  cached->UpdateNull(2);
  cached->InsertRow();
  ASSERT_TRUE(cached->MoveToRow(1));
  cached->DeleteRow();
  EXPECT_TRUE(cached->RowDeleted());

  int calls = 0;
  // Lets the first post through and fails on the second. The lambda refers to a local counter, so
  // it may not be called once the test has ended.
  resolver->Fail = [&calls] {
    if (++calls == 2) ServerRejects();
  };
  // The update is posted and settled before the insert fails; the insert and the delete behind it
  // stay pending.
  EXPECT_THROW(cached->ApplyPendingUpdates(), EKSQLException);
  ASSERT_EQ(resolver->Posts.size(), 1u);
  EXPECT_TRUE(cached->HasPendingUpdates());

  resolver->Fail = nullptr;
  // Posts the other two only. Had the update been sent again, there would be four posts.
  cached->SetCachedUpdates(false);
  EXPECT_FALSE(cached->HasPendingUpdates());
  ASSERT_EQ(resolver->Posts.size(), 3u);
  EXPECT_EQ(resolver->Posts[0].State, rusModified);
  EXPECT_EQ(resolver->Posts[0].NewName, "two");
  EXPECT_EQ(resolver->Posts[1].State, rusInserted);
  EXPECT_EQ(resolver->Posts[1].NewId, 4);
  EXPECT_EQ(resolver->Posts[1].NewName, "default") << "defaults are filled before the insert";
  EXPECT_EQ(resolver->Posts[2].State, rusDeleted);
  EXPECT_EQ(resolver->Posts[2].OldId, 1);
  // Once for the failed try at the insert and once for the repeat; the update and the delete ask
  // for no defaults.
  EXPECT_EQ(resolver->DefaultsAsked, 2);

  // Posted rows read unmodified again; a deleted row stays deleted.
  EXPECT_TRUE(cached->RowDeleted());
  EXPECT_FALSE(cached->RowUpdated() || cached->RowInserted());
  ASSERT_TRUE(cached->MoveToRow(4));
  EXPECT_FALSE(cached->RowInserted());
  EXPECT_EQ(cached->GetString(2), "default");
}

TEST_F(CachedResultSetTest, ImmediateDeleteKeepsEditsAndTheRowsPlace) {
  Build(3);
  ASSERT_TRUE(cached->MoveToRow(2));
  // DeleteRow takes this unsaved edit along: it is posted as the deleted row's new value and stays
  // readable in the row.
  cached->UpdateString(2, "last words");
  cached->DeleteRow();
  ASSERT_EQ(resolver->Posts.size(), 1u);
  EXPECT_EQ(resolver->Posts[0].State, rusDeleted);
  EXPECT_EQ(resolver->Posts[0].NewName, "last words");
  EXPECT_TRUE(cached->RowDeleted());
  EXPECT_EQ(NameAt(2), "last words");
  EXPECT_TRUE(cached->RowDeleted());
  // A deleted row is not removed, so the rows behind it keep their numbers.
  EXPECT_EQ(NameAt(3), "n3");
}

TEST_F(CachedResultSetTest, MisuseRaisesItsMessage) {
  struct Case {
    const char* Name;
    std::function<void(TKCachedResultSet&)> Act;
    const char* Message;
  } cases[] = {
      {"open twice", [](TKCachedResultSet& rs) { rs.Open(); }, MsgResultSetAlreadyOpen},
      {"update before first", [](TKCachedResultSet& rs) { rs.UpdateRow(); },
       MsgRowDataNotAvailable},
      {"delete after last",
       [](TKCachedResultSet& rs) {
         rs.AfterLast();
         rs.DeleteRow();
       },
       MsgRowDataNotAvailable},
      {"update from insert row",
       [](TKCachedResultSet& rs) {
         rs.MoveToInsertRow();
         rs.UpdateRow();
       },
       MsgCannotUpdateEmptyRow},
      {"delete from insert row",
       [](TKCachedResultSet& rs) {
         rs.MoveToInsertRow();
         rs.DeleteRow();
       },
       MsgCannotDeleteEmptyRow},
      {"update deleted row",
       [](TKCachedResultSet& rs) {
         rs.First();
         rs.DeleteRow();
         rs.UpdateInt(1, 5);
         rs.UpdateRow();
       },
       MsgCannotUpdateDeletedRow},
      {"delete deleted row",
       [](TKCachedResultSet& rs) {
         rs.First();
         rs.DeleteRow();
         rs.DeleteRow();
       },
       MsgCannotDeleteDeletedRow},
  };
  for (const Case& c : cases) {
    Build(2);
    try {
      c.Act(*cached);
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.Message, c.Message) << c.Name;
    }
  }

  Build(2, 0, caReadOnly);
  ASSERT_TRUE(cached->First());
  cached->UpdateString(2, "x");
  for (auto act : {&IKResultSet::UpdateRow, &IKResultSet::DeleteRow}) {
    try {
      (cached.get()->*act)();
      ADD_FAILURE() << "read-only set changed";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.Message, MsgReadOnly);
    }
  }
}

TEST_F(CachedResultSetTest, ClosedSetRefusesChangesAndDropsPendingOnes) {
  Build(3);
  cached->SetCachedUpdates(true);
  Rename(1, "pending");
  // Closing throws pending changes away without posting them, and a second Close does nothing.
  cached->Close();
  cached->Close();
  EXPECT_FALSE(cached->HasPendingUpdates());
  EXPECT_EQ(cached->GetSourceResultSet(), nullptr);
  EXPECT_TRUE(resolver->Posts.empty());

  // Each call must fail because the set is closed, ahead of other checks such as the one for a
  // current row.
  const std::function<void()> acts[] = {
      [&] { cached->UpdateRow(); },
      [&] { cached->DeleteRow(); },
      [&] { cached->InsertRow(); },
      [&] { cached->ApplyPendingUpdates(); },
      [&] { cached->DiscardPendingUpdates(); },
      [&] { cached->RevertRow(); },
      [&] { cached->ShowOriginalRow(); },
      [&] { cached->MoveToInsertRow(); },
      [&] { cached->Next(); },
      [&] { cached->GetInt(1); },
      [&] { cached->UpdateInt(1, 1); },
  };
  // The acts have no names, so their index goes into the failure text.
  for (size_t k = 0; k < std::size(acts); ++k) {
    try {
      acts[k]();
      ADD_FAILURE() << "act " << k << " did not fail";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.Message, MsgClosedResultSet) << "act " << k;
    }
  }
}

TEST_F(CachedResultSetTest, BlobEditsStayOffTheStoredRowUntilPosted) {
  Build(2);
  cached->SetCachedUpdates(true);
  ASSERT_TRUE(cached->First());
  // Holds the blob the source made, so the test can see whether an edit writes into it.
  const KPtr<IKBlob> stored = cached->GetBlob(3);

  TStringStream text("edited note");
  cached->UpdateAsciiStream(3, &text);
  EXPECT_EQ(cached->GetBlob(3)->GetString(), "edited note");
  EXPECT_EQ(stored->GetString(), "note 1") << "the edit buffer holds a clone";
  // The stored row now holds the edited blob, while the first one lives on in the saved copy.
  cached->UpdateRow();
  EXPECT_EQ(cached->GetBlob(3)->GetString(), "edited note");

  // Edit again, discard, revisit, copy between rows: every buffer releases
  // exactly the references it holds.
  cached->UpdateNull(3);
  // Undoes both the NULL in the edit buffer and the stored edit. The row gets back the very same
  // blob object, not one with equal text.
  cached->DiscardPendingUpdates();
  EXPECT_EQ(cached->GetBlob(3).get(), stored.get());
  EXPECT_EQ(stored->GetString(), "note 1");
  ASSERT_TRUE(cached->Next());
  cached->UpdateAsciiStream(3, &text);
  // Takes the unsaved blob edit into the deleted row; RevertRow then has to bring back both the
  // row and its first blob.
  cached->DeleteRow();
  cached->RevertRow();
  EXPECT_EQ(cached->GetBlob(3)->GetString(), "note 2");
  cached->Close();
  // The closed set has given up its references, but the test's own must still keep the blob
  // readable.
  EXPECT_EQ(stored->GetString(), "note 1");
}

// Enough rows for several arena blocks, changed in every way a row can be.
TEST_F(CachedResultSetTest, ManyRowsSurviveInsertsDeletesCancelsAndAReopen) {
  const int count = 5000;
  Build(count);
  cached->SetCachedUpdates(true);
  // Only the first 2500 rows are read at this point, so the inserts take places 2501 to 2800 and
  // the rest of the source lines up behind them.
  ASSERT_TRUE(cached->MoveToRow(count / 2));
  for (int i = 0; i < 300; ++i) {
    cached->MoveToInsertRow();
    // IDs from 5001 up mark inserted rows, so the check below can tell them from fetched ones
    // without relying on their places.
    cached->UpdateInt(1, count + 1 + i);
    cached->UpdateString(2, "inserted " + std::to_string(i));
    cached->InsertRow();
    // Every fourth insert is cancelled at once; it stays as a deleted row.
    if (i % 4 == 0) cached->RevertRow();
  }
  for (int row = 10; row <= count / 2; row += 10) {
    ASSERT_TRUE(cached->MoveToRow(row));
    cached->DeleteRow();
  }
  Rename(7, "renamed");
  cached->DiscardPendingUpdates();
  ASSERT_TRUE(cached->Last());
  const int32_t last = cached->GetRow();
  // Cancelled and discarded inserts keep their places as deleted rows, so all 300 still count.
  EXPECT_EQ(last, count + 300);

  // Every row reads what it was given; fetched rows are back as fetched,
  // inserts (cancelled or not) are deleted rows after the discard.
  int fetched = 0;
  int inserted = 0;
  // First already stands on a row, hence the loop that tests at its end; a plain loop over Next
  // would skip row 1.
  ASSERT_TRUE(cached->First());
  do {
    const int32_t id = cached->GetInt(1);
    if (id <= count) {
      ++fetched;
      ASSERT_EQ(cached->GetString(2), "n" + std::to_string(id));
      ASSERT_EQ(cached->GetBlob(3)->GetString(), "note " + std::to_string(id));
      ASSERT_FALSE(cached->RowDeleted()) << id;
    } else {
      ++inserted;
      // Takes the insert's number back out of its ID: 5001 gives 0 and 5300 gives 299.
      ASSERT_EQ(cached->GetString(2), "inserted " + std::to_string(id - count - 1));
      ASSERT_TRUE(cached->RowDeleted()) << id;
    }
  } while (cached->Next());
  EXPECT_EQ(fetched, count);
  EXPECT_EQ(inserted, 300);
  EXPECT_TRUE(resolver->Posts.empty());

  // Posted at once, the same changes reach the resolver and the rows keep
  // their values.
  cached->SetCachedUpdates(false);
  Rename(4999, "posted");
  // The current row is 4999, yet the new one lands behind the very last row, where Last finds it
  // below.
  cached->MoveToInsertRow();
  cached->UpdateInt(1, 9999);
  cached->InsertRow();
  ASSERT_TRUE(cached->MoveToRow(20));
  // Row 20 was deleted before and came back with the discard, so it can be deleted again, this
  // time with a post.
  cached->DeleteRow();
  ASSERT_EQ(resolver->Posts.size(), 3u);
  EXPECT_EQ(NameAt(4999), "posted");
  ASSERT_TRUE(cached->Last());
  EXPECT_EQ(cached->GetInt(1), 9999);

  // Refreshing is a new set over a new driver result: nothing of the old one
  // is left behind.
  cached->Close();
  Build(count);
  ASSERT_TRUE(cached->Last());
  EXPECT_EQ(cached->GetInt(1), count);
  // The place renamed to "posted" in the closed set reads as fetched in the new one.
  EXPECT_EQ(NameAt(4999), "n4999");
}

TEST_F(CachedResultSetTest, AFailedImmediateInsertLeavesNoRowAndNoBlobBehind) {
  Build(3);
  cached->MoveToInsertRow();
  cached->UpdateInt(1, 40);
  TStringStream text("inserted note");
  cached->UpdateAsciiStream(3, &text);
  resolver->Fail = ServerRejects;
  // The failed row is taken out again, but the insert row must keep its own hold on the blob: the
  // retry below still finds the text.
  EXPECT_THROW(cached->InsertRow(), EKSQLException);
  resolver->Fail = nullptr;
  EXPECT_FALSE(cached->HasPendingUpdates());
  ASSERT_TRUE(cached->Last());
  EXPECT_EQ(cached->GetRow(), 3);
  cached->MoveToInsertRow();
  EXPECT_EQ(cached->GetInt(1), 40) << "the insert row keeps its values";
  cached->InsertRow();
  ASSERT_TRUE(cached->Last());
  EXPECT_EQ(cached->GetRow(), 4);
  EXPECT_EQ(cached->GetBlob(3)->GetString(), "inserted note");
}

// What the cached set must show and post after a sequence of changes, worked
// out the plain way: the pending changes in order, each with the row's name
// before its first change.
class TChangeModel {
public:
  struct TRow {
    int32_t Id;
    std::string Name;
    char State; // = u i d
  };
  struct TPending {
    int32_t Id;
    std::string Saved;
    char SavedState;
  };

  explicit TChangeModel(int fetched) {
    for (int32_t id = 1; id <= fetched; ++id)
      rows_.push_back({id, 'n' + std::to_string(id), '='});
  }

  void Insert(int32_t id) {
    rows_.push_back({id, "i" + std::to_string(id), 'i'});
    pending_.push_back({id, "i" + std::to_string(id), 'i'});
  }
  void Edit(int32_t id) {
    TRow& row = Row(id);
    if (!Entry(id)) pending_.push_back({id, row.Name, row.State});
    row.Name += "'";
    if (row.State == '=') row.State = 'u';
  }
  void Delete(int32_t id) {
    TRow& row = Row(id);
    if (row.State == 'i') return Revert(id);
    if (!Entry(id)) pending_.push_back({id, row.Name, row.State});
    row.State = 'd';
  }
  void Revert(int32_t id) {
    const TPending* entry = Entry(id);
    if (!entry) return;
    TRow& row = Row(id);
    row.Name = entry->Saved;
    row.State = row.State == 'i' ? 'd' : entry->SavedState;
    std::erase_if(pending_, [id](const TPending& p) { return p.Id == id; });
  }
  void Discard() {
    while (!pending_.empty())
      Revert(pending_.front().Id);
  }
  // The posts, as the recording resolver reads them, and the rows after.
  std::string Apply() {
    std::string text;
    for (const TPending& entry : pending_) {
      TRow& row = Row(entry.Id);
      if (!text.empty()) text += ", ";
      text += std::string(1, row.State) + std::to_string(entry.Id) + entry.Saved + ">" + row.Name;
      if (row.State != 'd') row.State = '=';
    }
    pending_.clear();
    return text;
  }

  // The name ShowOriginalRow gives.
  std::string Original(const TRow& row) const {
    const TPending* entry = Entry(row.Id);
    return entry ? entry->Saved : row.Name;
  }
  const std::vector<TRow>& Rows() const { return rows_; }
  bool HasPending() const { return !pending_.empty(); }
  bool IsDeleted(int32_t id) { return Row(id).State == 'd'; }

private:
  TRow& Row(int32_t id) {
    return *std::find_if(rows_.begin(), rows_.end(), [id](const TRow& r) { return r.Id == id; });
  }
  const TPending* Entry(int32_t id) const {
    const auto found = std::find_if(pending_.begin(), pending_.end(),
                                    [id](const TPending& p) { return p.Id == id; });
    return found == pending_.end() ? nullptr : &*found;
  }

  std::vector<TRow> rows_;
  std::vector<TPending> pending_;
};

// Runs words such as "i6 e6 d2 r2 a x" (insert, edit, delete, revert row
// with that ID; apply; discard) on the set and on the model, then compares
// every row's shown values, original and state, and what an apply posts.
class CachedChangeSequenceTest : public CachedResultSetTest {
protected:
  static constexpr int Fetched = 5;

  void SetUp() override {
    Build(Fetched);
    cached->SetCachedUpdates(true);
    ASSERT_TRUE(cached->Last()); // inserted rows come after the fetched ones
  }

  void Run(const std::string& words) {
    std::istringstream in(words);
    for (std::string word; in >> word;) {
      const char op = word[0];
      const int32_t id = word.size() > 1 ? std::stoi(word.substr(1)) : 0;
      Do(op, id);
    }
  }

  void Do(char op, int32_t id) {
    switch (op) {
    case 'i':
      cached->MoveToInsertRow();
      cached->UpdateInt(1, id);
      cached->UpdateString(2, "i" + std::to_string(id));
      cached->InsertRow();
      model.Insert(id);
      break;
    case 'e':
      ASSERT_TRUE(cached->MoveToRow(RowOf(id)));
      cached->UpdateString(2, cached->GetString(2) + "'");
      cached->UpdateRow();
      model.Edit(id);
      break;
    case 'd':
      ASSERT_TRUE(cached->MoveToRow(RowOf(id)));
      cached->DeleteRow();
      model.Delete(id);
      break;
    case 'r':
      ASSERT_TRUE(cached->MoveToRow(RowOf(id)));
      cached->RevertRow();
      model.Revert(id);
      break;
    case 'a':
      EXPECT_EQ(Apply(), model.Apply());
      break;
    case 'x':
      cached->DiscardPendingUpdates();
      model.Discard();
      break;
    default:
      FAIL() << "unknown word " << op;
    }
  }

  int32_t RowOf(int32_t id) const {
    const auto& rows = model.Rows();
    for (size_t k = 0; k < rows.size(); ++k)
      if (rows[k].Id == id) return static_cast<int32_t>(k + 1);
    ADD_FAILURE() << "no row " << id;
    return 0;
  }

  std::string Apply() {
    resolver->Posts.clear();
    cached->ApplyPendingUpdates();
    std::string text;
    for (const TPost& post : resolver->Posts) {
      if (!text.empty()) text += ", ";
      const char state = post.State == rusInserted   ? 'i'
                         : post.State == rusDeleted  ? 'd'
                         : post.State == rusModified ? 'u'
                                                     : '=';
      text +=
          std::string(1, state) + std::to_string(post.NewId) + post.OldName + ">" + post.NewName;
    }
    return text;
  }

  void ExpectRowsAsModelled() {
    EXPECT_EQ(cached->HasPendingUpdates(), model.HasPending());
    const auto& rows = model.Rows();
    for (size_t k = 0; k < rows.size(); ++k) {
      const TChangeModel::TRow& row = rows[k];
      SCOPED_TRACE("row " + std::to_string(row.Id));
      const auto number = static_cast<int32_t>(k + 1);
      ASSERT_TRUE(cached->MoveToRow(number));
      ASSERT_EQ(cached->GetInt(1), row.Id);
      EXPECT_EQ(cached->GetString(2), row.Name);
      const char state = cached->RowInserted()  ? 'i'
                         : cached->RowUpdated() ? 'u'
                         : cached->RowDeleted() ? 'd'
                                                : '=';
      EXPECT_EQ(state, row.State);
      cached->ShowOriginalRow();
      EXPECT_EQ(cached->GetString(2), model.Original(row)) << "original";
    }
    EXPECT_FALSE(cached->MoveToRow(static_cast<int32_t>(rows.size()) + 2));
  }

  TChangeModel model{Fetched};
};

TEST_F(CachedChangeSequenceTest, SavedRowsStayTheRowsAsTheyWereBeforeTheirFirstChange) {
  const char* const sequences[] = {
      "i6",
      "i6 e6",                   // inserted then edited: one insert of the edited values
      "i6 e6 e6 d6",             // inserted, edited, deleted: nothing
      "i6 e6 r6",                // the cancelled insert stays deleted, as inserted
      "e2 e2 d2",                // one delete from the row as fetched
      "e2 d2 r2",                //
      "i6 i7 i8 e7 d6 r8 e3 d1", // ... among others
      "e1 a e1 a d1 a",          // each apply starts afresh
      "i6 a e6 d6 a i7 e7 a",    //
      "i6 e6 x i7 e2 x e2",      // discarded, then changed anew
      "e5 i6 e4 i7 d3 i8 e6 r5 e7 r7 a e8 d8 i9 d5 x e1",
  };
  for (const char* words : sequences) {
    SCOPED_TRACE(words);
    SetUp();
    model = TChangeModel(Fetched);
    Run(words);
    ExpectRowsAsModelled();
    EXPECT_EQ(Apply(), model.Apply());
    ExpectRowsAsModelled();
  }
}

// Many changes at once: each is still found as the rows around it come and go.
TEST_F(CachedChangeSequenceTest, ManyChangesKeepTheirOwnSavedRows) {
  // Deleted rows can be neither edited nor deleted again.
  const auto change = [this](char op, int32_t id) {
    if (!model.IsDeleted(id)) Do(op, id);
  };
  for (int32_t k = 0; k < 3000; ++k) {
    const int32_t id = 100 + k;
    Do('i', id);
    if (k % 3 == 0) change('e', id);
    if (k % 5 == 1) change('d', id - 1);
    if (k % 7 == 2) Do('r', id - 2);
    if (k % 11 == 3) change('e', 1 + k % Fetched);
    if (k % 13 == 4) change('d', 1 + k % Fetched);
    if (k % 17 == 5) Do('r', 1 + (k + 2) % Fetched);
    if (k % 500 == 499) Do('a', 0);
  }
  ExpectRowsAsModelled();
  EXPECT_EQ(Apply(), model.Apply());
  ExpectRowsAsModelled();
}

// The resolver set while there is none, or given to the constructor, is remembered as the
// driver's. Later calls replace only the one in use.
TEST(CachedResultSetResolverTest, DriverResolverIsTheFirstOneSet) {
  auto source = MakeK<TSourceResultSet>(nullptr, std::vector<TSourceRow>{});
  KPtr<IKCachedResolver> first = MakeK<TRecordingResolver>();
  KPtr<IKCachedResolver> second = MakeK<TRecordingResolver>();
  auto cached = MakeK<TKCachedResultSet>(KPtr<IKResultSet>(source), "select", nullptr);
  EXPECT_EQ(cached->GetResolver(), nullptr);
  cached->SetResolver(first);
  cached->SetResolver(second);
  EXPECT_EQ(cached->GetResolver(), second);
  EXPECT_EQ(cached->GetDriverResolver(), first);

  auto given = MakeK<TKCachedResultSet>(KPtr<IKResultSet>(source), "select", first);
  given->SetResolver(second);
  EXPECT_EQ(given->GetDriverResolver(), first);
  EXPECT_FALSE(given->Next());
}

// Only an updatable set needs something to post with, so a read-only one stays without a resolver.
// The generic one does not count as the driver's, which therefore remains null.
TEST(CachedResultSetResolverTest, AnUpdatableSetWithoutResolverGetsTheGenericOne) {
  for (const TKCursorAccess access : {caReadOnly, caUpdatable}) {
    SCOPED_TRACE(static_cast<int>(access));
    auto statement = MakeK<TKAbstractStatement>(nullptr, nullptr);
    statement->SetResultSetConcurrency(access);
    auto source = MakeK<TSourceResultSet>(KPtr<IKStatement>(statement), std::vector<TSourceRow>{});
    auto cached = MakeK<TKCachedResultSet>(KPtr<IKResultSet>(source), "select", nullptr);
    const KPtr<IKCachedResolver> resolver = cached->GetResolver();
    EXPECT_EQ(dynamic_cast<TKGenericCachedResolver*>(resolver.get()) != nullptr,
              access == caUpdatable);
    EXPECT_EQ(cached->GetDriverResolver(), nullptr);
  }
}

TEST(CachedResultSetResolverTest, WithoutResolverAnInsertCannotBePosted) {
  auto source = MakeK<TSourceResultSet>(nullptr, std::vector<TSourceRow>{{1, "a", {}}});
  auto cached = MakeK<TKCachedResultSet>(KPtr<IKResultSet>(source), "select", nullptr);
  // The insert row can be filled without a resolver. InsertRow is what fails, and it takes its row
  // back out, leaving the single source row.
  cached->MoveToInsertRow();
  cached->UpdateInt(1, 2);
  try {
    cached->InsertRow();
    ADD_FAILURE() << "posted without a resolver";
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, MsgReadOnly);
  }
  EXPECT_FALSE(cached->HasPendingUpdates());
  EXPECT_TRUE(cached->Last());
  EXPECT_EQ(cached->GetRow(), 1);
}

TEST(VirtualResultSetTest, IsFilledThroughTheInsertRowAndSortsItsRows) {
  KPtr<TKVirtualResultSet> rs = MakeK<TKVirtualResultSet>(TestColumns(), "");
  EXPECT_EQ(rs->GetType(), ckForwardOnly);
  EXPECT_EQ(rs->GetConcurrency(), caReadOnly);
  // The setters for type and access are reached through this interface, found by asking the set
  // for it.
  KPtr<IKVirtualResultSet> virtualSet = QueryInterface<IKVirtualResultSet>(KPtr<IKResultSet>(rs));
  ASSERT_TRUE(virtualSet);
  // Changed before the first insert, as the set starts out forward-only and read-only.
  virtualSet->SetType(ckScrollable);
  virtualSet->SetConcurrency(caUpdatable);

  const std::pair<int32_t, const char*> rows[] = {{3, "c"}, {1, "a"}, {2, nullptr}};
  for (const auto& [id, name] : rows) {
    rs->MoveToInsertRow();
    rs->UpdateInt(1, id);
    // A null pointer is stored as NULL, not as an empty string; IsNull confirms it below.
    rs->UpdateCharBuffer(2, name);
    rs->InsertRow();
  }
  EXPECT_FALSE(rs->HasPendingUpdates());
  EXPECT_EQ(rs->GetRow(), 3);
  EXPECT_FALSE(rs->RowInserted()) << "nothing waits for a server";

  rs->BeforeFirst();
  std::vector<int32_t> ids;
  while (rs->Next())
    ids.push_back(rs->GetInt(1));
  // Rows stay in the order they were inserted. CompareRows only compares and moves nothing.
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 1, 2}));
  EXPECT_TRUE(rs->MoveToRow(3));
  EXPECT_TRUE(rs->IsNull(2));

  // Row 1 has ID 3 and row 2 has ID 1, so the result is above zero; false in the last list turns
  // the order round and with it the sign.
  EXPECT_GT(rs->CompareRows(1, 2, {1}, {true}), 0);
  EXPECT_LT(rs->CompareRows(1, 2, {1}, {false}), 0);
  EXPECT_GT(rs->CompareRows(2, 3, {2}, {true}), 0) << "NULL sorts first";
  try {
    rs->CompareRows(1, 4, {1}, {true});
    ADD_FAILURE() << "compared a missing row";
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, MsgRowDataNotAvailable);
  }

  EXPECT_TRUE(rs->MoveToRow(2));
  rs->UpdateString(2, "b");
  // With no source and no server behind it, the change is final at once and needs no resolver.
  rs->UpdateRow();
  EXPECT_EQ(rs->GetString(2), "b");
  EXPECT_EQ(rs->GetMetadata()->GetColumnLabel(2), "NAME");
}

// A cached set hands its rows out whole, through its interface, to an
// accessor that lays rows out as it does: the record gets every value (the
// blob shared) and keeps its own header; another layout is refused.
TEST(VirtualResultSetTest, CopiesItsRowWholeToAnAccessorLaidOutAlike) {
  KPtr<TKVirtualResultSet> rs = MakeK<TKVirtualResultSet>(TestColumns(), "");
  rs->MoveToInsertRow();
  rs->UpdateInt(1, 7);
  rs->UpdateString(2, "seven");
  rs->UpdateAsciiStream(3, nullptr);
  rs->GetBlob(3)->SetString("a note");
  rs->InsertRow();
  ASSERT_TRUE(rs->First());

  const KPtr<IKWholeRowSource> whole = QueryInterface<IKWholeRowSource>(KPtr<IKResultSet>(rs));
  ASSERT_TRUE(whole);
  TKRowAccessor record(TestColumns());
  TKColumnInfoList wider = TestColumns();
  wider[1].Precision = 30;
  EXPECT_TRUE(whole->HasRowLayoutOf(record));
  EXPECT_FALSE(whole->HasRowLayoutOf(TKRowAccessor(wider)));

  const auto buffer = record.NewRowBuffer();
  record.SetRowBuffer(buffer.get());
  buffer->Index = 42;
  whole->CopyRowTo(record);
  bool wasNull = true;
  EXPECT_EQ(record.GetInt(1, wasNull), 7);
  EXPECT_EQ(record.GetString(2, wasNull), "seven");
  EXPECT_EQ(record.GetBlob(3, wasNull).get(), rs->GetBlob(3).get());
  EXPECT_EQ(buffer->Index, 42);
}

// The bookkeeping of changes written in a transaction that has not ended:
// written, they are no longer pending; a commit forgets them; a rollback, or
// a connection that no longer answers after a failed write, makes them
// pending again, oldest first and before the changes made since, each row
// with one change counted from the row as the database held it.
class UncommittedChangesTest : public CachedResultSetTest {
protected:
  void SetUp() override {
    connection = MakeK<TTransactionConnection>();
    Build(5, 0, caUpdatable, KPtr<IKConnection>(connection));
    cached->SetCachedUpdates(true);
    cached->Last(); // inserted rows come after the fetched ones
  }
  void Insert(int32_t id, const std::string& name) {
    cached->MoveToInsertRow();
    cached->UpdateInt(1, id);
    cached->UpdateString(2, name);
    cached->InsertRow();
  }
  void Delete(int32_t row) {
    ASSERT_TRUE(cached->MoveToRow(row));
    cached->DeleteRow();
  }
  // The posts of the next ApplyPendingUpdates, as "state old>new" words.
  std::string Apply() {
    resolver->Posts.clear();
    cached->ApplyPendingUpdates();
    return Posted();
  }
  std::string Posted() const {
    std::string text;
    for (const TPost& post : resolver->Posts) {
      // A resolver writes nothing for a row deleted after its insert.
      if (post.State == rusDeleted && post.OldState == rusInserted) continue;
      if (!text.empty()) text += ", ";
      const char* state = post.State == rusInserted  ? "insert "
                          : post.State == rusDeleted ? "delete "
                                                     : "update ";
      text += state + std::to_string(post.OldId) + post.OldName + ">" + std::to_string(post.NewId) +
              post.NewName;
    }
    return text;
  }
  // "id:state" of every row, state one of = (unmodified) u i d.
  std::string States() {
    std::string text;
    for (int32_t row = 1; cached->MoveToRow(row); ++row) {
      if (!text.empty()) text += ' ';
      const char state = cached->RowInserted()  ? 'i'
                         : cached->RowUpdated() ? 'u'
                         : cached->RowDeleted() ? 'd'
                                                : '=';
      text += std::to_string(cached->GetInt(1)) + ":" + state;
    }
    return text;
  }

  KPtr<TTransactionConnection> connection;
};

TEST_F(UncommittedChangesTest, ARollbackMakesTheWrittenChangesPendingAgainAndACommitForgetsThem) {
  Rename(1, "one");
  Insert(6, "six");
  Delete(2);
  EXPECT_EQ(Apply(), "update 1n1>1one, insert 6six>6six, delete 2n2>2n2");
  EXPECT_FALSE(cached->HasPendingUpdates());
  EXPECT_EQ(cached->UncommittedChangeCount(), 3);
  EXPECT_EQ(States(), "1:= 2:d 3:= 4:= 5:= 6:=");

  connection->Rollback();
  EXPECT_TRUE(cached->HasPendingUpdates());
  EXPECT_EQ(cached->UncommittedChangeCount(), 0);
  EXPECT_EQ(States(), "1:u 2:d 3:= 4:= 5:= 6:i");
  EXPECT_EQ(Apply(), "update 1n1>1one, insert 6six>6six, delete 2n2>2n2")
      << "the same changes, in the same order, from the same originals";

  connection->Commit();
  EXPECT_EQ(cached->UncommittedChangeCount(), 0);
  connection->Rollback();
  EXPECT_FALSE(cached->HasPendingUpdates()) << "committed changes stay written";
  EXPECT_EQ(States(), "1:= 2:d 3:= 4:= 5:= 6:=");

  // DiscardPendingUpdates after a rollback goes back to the rows as the database holds them.
  Rename(3, "three");
  Apply();
  connection->Rollback();
  cached->DiscardPendingUpdates();
  EXPECT_EQ(NameAt(3), "n3");
  EXPECT_EQ(States(), "1:= 2:d 3:= 4:= 5:= 6:=");
}

TEST_F(UncommittedChangesTest,
       ARowChangedAgainAfterItsWriteIsPendingOnceFromTheRowTheDatabaseHeld) {
  struct TCase {
    const char* What;
    std::function<void()> Again; // after the first apply
    bool ApplyAgain;             // in the same transaction
    const char* Pending;         // posted after the rollback
    const char* States;
  };
  const TCase cases[] = {
      {"renamed twice", [this] { Rename(2, "zwei"); }, false,
       "update 1n1>1uno, update 2n2>2zwei, insert 6six>6six", "1:u 2:u 3:= 4:= 5:= 6:i"},
      {"renamed twice, both written", [this] { Rename(2, "zwei"); }, true,
       "update 1n1>1uno, update 2n2>2zwei, insert 6six>6six", "1:u 2:u 3:= 4:= 5:= 6:i"},
      {"inserted, then renamed", [this] { Rename(6, "sechs"); }, false,
       "update 1n1>1uno, update 2n2>2two, insert 6six>6sechs", "1:u 2:u 3:= 4:= 5:= 6:i"},
      {"inserted, then renamed, both written", [this] { Rename(6, "sechs"); }, true,
       "update 1n1>1uno, update 2n2>2two, insert 6six>6sechs", "1:u 2:u 3:= 4:= 5:= 6:i"},
      {"inserted, then deleted", [this] { Delete(6); }, false, "update 1n1>1uno, update 2n2>2two",
       "1:u 2:u 3:= 4:= 5:= 6:d"},
      {"inserted, then deleted, both written", [this] { Delete(6); }, true,
       "update 1n1>1uno, update 2n2>2two", "1:u 2:u 3:= 4:= 5:= 6:d"},
      {"renamed, then deleted", [this] { Delete(2); }, false,
       "update 1n1>1uno, delete 2n2>2two, insert 6six>6six", "1:u 2:d 3:= 4:= 5:= 6:i"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    SetUp();
    Rename(1, "uno");
    Rename(2, "two");
    Insert(6, "six"); // row 6
    Apply();
    c.Again();
    if (c.ApplyAgain) Apply();
    connection->Rollback();
    EXPECT_EQ(cached->UncommittedChangeCount(), 0);
    EXPECT_EQ(States(), c.States);
    EXPECT_EQ(Apply(), c.Pending);
    connection->Commit();
    EXPECT_FALSE(cached->HasPendingUpdates());
  }
}

// The database never kept the insert: whatever was done to the row since,
// discarding it leaves a deleted row with the values it was inserted with.
TEST_F(UncommittedChangesTest, AnInsertRolledBackAndThenDiscardedStaysDeleted) {
  for (const bool deleteAfterWrite : {true, false}) {
    SCOPED_TRACE(deleteAfterWrite ? "deleted after its write" : "renamed after its write");
    SetUp();
    Insert(6, "six");
    Apply();
    if (deleteAfterWrite)
      Delete(6);
    else
      Rename(6, "sechs");
    connection->Rollback();
    cached->DiscardPendingUpdates();
    EXPECT_FALSE(cached->HasPendingUpdates());
    EXPECT_EQ(States(), "1:= 2:= 3:= 4:= 5:= 6:d");
    EXPECT_EQ(NameAt(6), "six");
    EXPECT_EQ(Apply(), "");
  }
}

TEST_F(UncommittedChangesTest, AFailedApplyKeepsWhatWasWrittenUntilTheTransactionEnds) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "then committed" : "then rolled back");
    SetUp();
    for (int32_t row = 1; row <= 5; ++row)
      Rename(row, 'r' + std::to_string(row));
    resolver->Fail = [this] {
      if (resolver->Posts.size() == 3) ServerRejects();
    };
    EXPECT_THROW(Apply(), EKSQLException);
    EXPECT_EQ(Posted(), "update 1n1>1r1, update 2n2>2r2, update 3n3>3r3");
    EXPECT_EQ(cached->UncommittedChangeCount(), 3) << "the transaction holds them";
    EXPECT_EQ(States(), "1:= 2:= 3:= 4:u 5:u");
    resolver->Fail = nullptr;
    if (commit) {
      connection->Commit();
      EXPECT_EQ(Apply(), "update 4n4>4r4, update 5n5>5r5");
    } else {
      connection->Rollback();
      EXPECT_EQ(States(), "1:u 2:u 3:u 4:u 5:u");
      EXPECT_EQ(Apply(),
                "update 1n1>1r1, update 2n2>2r2, update 3n3>3r3, update 4n4>4r4, update 5n5>5r5");
    }
  }
}

TEST_F(UncommittedChangesTest,
       AnApplyThatLosesTheConnectionLeavesEveryChangeOfItsTransactionPending) {
  Rename(1, "earlier");
  Apply(); // in the same transaction, before the loss
  for (int32_t row = 2; row <= 5; ++row)
    Rename(row, 'r' + std::to_string(row));
  resolver->Fail = [this] {
    if (resolver->Posts.size() == 2) {
      connection->Lost = true;
      throw EKSQLException::CreateWithErrorCode(-902, "connection lost");
    }
  };
  EXPECT_THROW(Apply(), EKSQLException);
  EXPECT_EQ(Posted(), "update 2n2>2r2, update 3n3>3r3");
  EXPECT_EQ(cached->UncommittedChangeCount(), 0);
  EXPECT_EQ(States(), "1:u 2:u 3:u 4:u 5:u");
  resolver->Fail = nullptr;
  connection->Lost = false;
  EXPECT_EQ(Apply(), "update 1n1>1earlier, update 2n2>2r2, update 3n3>3r3, update 4n4>4r4, "
                     "update 5n5>5r5");
}

TEST_F(UncommittedChangesTest, AutoCommitAndImmediatePostsKeepNothing) {
  // Each write of an auto-commit connection is committed with it.
  connection->SetAutoCommit(true);
  Rename(1, "one");
  Apply();
  EXPECT_EQ(cached->UncommittedChangeCount(), 0);
  connection->Rollback();
  EXPECT_FALSE(cached->HasPendingUpdates());

  // A row posted at once is not a cached update: a rollback leaves it written.
  connection->SetAutoCommit(false);
  cached->SetCachedUpdates(false);
  Rename(2, "two");
  EXPECT_EQ(cached->UncommittedChangeCount(), 0);
  connection->Rollback();
  EXPECT_FALSE(cached->HasPendingUpdates());
  EXPECT_EQ(States(), "1:= 2:= 3:= 4:= 5:=");
}

TEST_F(UncommittedChangesTest, AClosedOrDroppedSetNoLongerListens) {
  Rename(1, "one");
  Apply();
  cached->Close();
  connection->Rollback(); // would reach freed rows if the set still listened
  SetUp();
  Rename(1, "one");
  Apply();
  cached.reset();
  source.reset();
  connection->Rollback();
  SUCCEED() << "no listener was left behind";
}

} // namespace
} // namespace kelvo
