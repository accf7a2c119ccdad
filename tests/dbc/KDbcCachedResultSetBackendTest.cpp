// The cached result set over each driver's native one: lazy fetching, moving
// backward, the row limit, refusing changes in a read-only set, and changes
// applied in a transaction following how it ends.
#include "kelvo/dbc/KDbcCachedResultSet.h"

#include <gtest/gtest.h>

#include <string>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Format.h"
#include "support/KTestBackend.h"

namespace kelvo {
namespace {

// Runs body and expects an EKSQLException with exactly message.
template <class Body> void ExpectSqlError(const std::string& message, Body body) {
  try {
    body();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, message);
  }
}

// The cached set a query returned, or a test failure.
TKCachedResultSet& Cached(const KPtr<IKResultSet>& rows) {
  auto* cached = dynamic_cast<TKCachedResultSet*>(rows.get());
  if (cached == nullptr) throw Exception("not a cached result set");
  return *cached;
}

// The driver's native result set under a cached one.
IKResultSet& Native(const KPtr<IKResultSet>& rows) {
  const KPtr<IKResultSet>& source = Cached(rows).GetSourceResultSet();
  if (!source || dynamic_cast<TKCachedResultSet*>(source.get()))
    throw Exception("the cached set is not over a native result set");
  return *source;
}

class KDbcCachedResultSetBackendTest : public ::testing::TestWithParam<TKBackend> {
protected:
  void SetUp() override {
    database_ = MakeBackendDatabase(GetParam());
    if (!database_) return;
    std::vector<std::string> script = {"CREATE TABLE T (N INTEGER NOT NULL, S VARCHAR(10), B " +
                                       database_->Sql().Text() + ")"};
    for (int i = 1; i <= 10; ++i)
      script.push_back(Format("INSERT INTO T VALUES (%d, 'r%d', 'blob %d')", i, i, i));
    database_->Execute(script);
    connection_ = Connect();
  }

  void TearDown() override {
    if (connection_) connection_->Close();
  }

  KPtr<IKConnection> Connect() {
    KPtr<IKConnection> connection = database_->Connect();
    connection->Open();
    return connection;
  }

  // A statement asking for the given cursor.
  KPtr<IKStatement> Statement(TKCursorKind type, TKCursorAccess concurrency) {
    KPtr<IKStatement> statement = connection_->CreateStatement();
    statement->SetResultSetType(type);
    statement->SetResultSetConcurrency(concurrency);
    return statement;
  }

  std::unique_ptr<TKBackendDatabase> database_;
  KPtr<IKConnection> connection_;
};

TEST_P(KDbcCachedResultSetBackendTest, FetchesOnlyTheRowsAMoveNeedsAndMovesBackward) {
  if (!database_) return;
  KPtr<IKStatement> statement = Statement(ckScrollable, caReadOnly);
  KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT N, S FROM T ORDER BY N");
  IKResultSet& native = Native(rows);
  EXPECT_EQ(native.GetRow(), 0);

  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(native.GetRow(), 1);
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(native.GetRow(), 2);
  ASSERT_TRUE(rows->Previous());
  EXPECT_EQ(rows->GetInt(1), 1);
  EXPECT_EQ(native.GetRow(), 2); // moving back reads nothing
  ASSERT_TRUE(rows->MoveToRow(4));
  EXPECT_EQ(rows->GetString(2), "r4");
  EXPECT_EQ(native.GetRow(), 4);

  ASSERT_TRUE(rows->Last());
  EXPECT_EQ(rows->GetRow(), 10);
  EXPECT_EQ(rows->GetInt(1), 10);
  EXPECT_FALSE(native.Next()); // the native cursor is at its end

  // Every row, backward, from memory.
  for (int32_t n = 10; n >= 1; --n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(rows->GetRow(), n);
    EXPECT_EQ(rows->GetInt(1), n);
    EXPECT_EQ(rows->GetString(2), 'r' + std::to_string(n));
    EXPECT_EQ(rows->Previous(), n > 1);
  }
  EXPECT_TRUE(rows->IsBeforeFirst());
  ASSERT_TRUE(rows->MoveToRow(-3));
  EXPECT_EQ(rows->GetInt(1), 8);
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetInt(1), 1);
  EXPECT_FALSE(rows->MoveToRow(11));
  EXPECT_TRUE(rows->IsAfterLast());
  rows->Close();
  statement->Close();
}

TEST_P(KDbcCachedResultSetBackendTest, KeepsNoMoreThanMaxRows) {
  if (!database_) return;
  KPtr<IKStatement> statement = Statement(ckScrollable, caReadOnly);
  statement->SetMaxRows(4);
  KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT N FROM T ORDER BY N");
  ASSERT_TRUE(rows->Last());
  EXPECT_EQ(rows->GetRow(), 4);
  EXPECT_EQ(rows->GetInt(1), 4);
  EXPECT_FALSE(rows->Next());
  EXPECT_FALSE(rows->MoveToRow(5));
  ASSERT_TRUE(rows->MoveToRow(-1));
  EXPECT_EQ(rows->GetInt(1), 4);

  rows->BeforeFirst();
  int32_t count = 0;
  while (rows->Next())
    ++count;
  EXPECT_EQ(count, 4);
  rows->Close();
  statement->Close();
}

TEST_P(KDbcCachedResultSetBackendTest, AReadOnlyCachedSetRefusesChanges) {
  if (!database_) return;
  // A read-only cached set keeps edits in its edit buffer but refuses them
  // before any resolver is asked.
  KPtr<IKStatement> readOnly = Statement(ckScrollable, caReadOnly);
  KPtr<IKResultSet> fixed = readOnly->ExecuteQuery("SELECT N FROM T ORDER BY N");
  ASSERT_TRUE(fixed->Next());
  fixed->UpdateInt(1, 5);
  ExpectSqlError(MsgReadOnly, [&] { fixed->UpdateRow(); });
  ExpectSqlError(MsgReadOnly, [&] { fixed->DeleteRow(); });
  fixed->CancelRowUpdates();
  EXPECT_EQ(fixed->GetInt(1), 1);
  readOnly->Close();
}

// The driver's connection tells the cached set how the transaction that
// holds its applied changes ended: a commit keeps them written, a rollback
// and a close without auto-commit (which rolls back) make them pending again.
TEST_P(KDbcCachedResultSetBackendTest, ChangesAppliedInATransactionFollowHowItEnds) {
  if (!database_) return;
  KPtr<IKConnection> writer = Connect();
  writer->SetAutoCommit(false);
  KPtr<IKStatement> statement = writer->CreateStatement();
  statement->SetResultSetConcurrency(caUpdatable);
  KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT N, S FROM T WHERE N <= 3 ORDER BY N");
  TKCachedResultSet& cached = Cached(rows);
  cached.SetCachedUpdates(true);
  const auto rename = [&](int32_t row, const std::string& name) {
    ASSERT_TRUE(cached.MoveToRow(row));
    cached.UpdateString(2, name);
    cached.UpdateRow();
  };
  const auto committedNames = [&] {
    KPtr<IKConnection> reader = Connect();
    KPtr<IKResultSet> names =
        reader->CreateStatement()->ExecuteQuery("SELECT S FROM T WHERE N <= 3 ORDER BY N");
    std::string text;
    while (names->Next())
      text += names->GetString(1) + " ";
    names->Close();
    reader->Close();
    return text;
  };

  rename(1, "one");
  cached.ApplyPendingUpdates();
  EXPECT_FALSE(cached.HasPendingUpdates());
  writer->Rollback();
  EXPECT_TRUE(cached.HasPendingUpdates());
  ASSERT_TRUE(cached.MoveToRow(1));
  EXPECT_TRUE(cached.RowUpdated());
  EXPECT_EQ(committedNames(), "r1 r2 r3 ");

  cached.ApplyPendingUpdates();
  writer->Commit();
  EXPECT_EQ(committedNames(), "one r2 r3 ");
  writer->Rollback();
  EXPECT_FALSE(cached.HasPendingUpdates()) << "a committed change stays written";

  rename(2, "two");
  cached.ApplyPendingUpdates();
  writer->Close(); // rolls back
  EXPECT_TRUE(cached.HasPendingUpdates());
  ASSERT_TRUE(cached.MoveToRow(2));
  EXPECT_TRUE(cached.RowUpdated());
  EXPECT_EQ(cached.GetString(2), "two");
  EXPECT_EQ(committedNames(), "one r2 r3 ");
  rows->Close();
}

INSTANTIATE_TEST_SUITE_P(Backends, KDbcCachedResultSetBackendTest,
                         ::testing::ValuesIn(AllBackends()), BackendParamName);

} // namespace
} // namespace kelvo
