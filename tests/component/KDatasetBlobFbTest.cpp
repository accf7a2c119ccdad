// Blob columns of the query against a real Firebird: their contents are read
// only when a blob is used, never lost by a later edit of the same row, and
// still readable once the transaction that fetched them has committed.
#include "kelvo/component/KDataset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kelvo/component/KConnection.h"
#include "kelvo/dbc/KDbcInterbase6ResultSet.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

constexpr int RowCount = 40;

std::string NoteOf(int id) {
  return "note " + std::to_string(id) + std::string(static_cast<size_t>(id), '.');
}

class KDatasetBlobFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam(), "DEFAULT CHARACTER SET UTF8");
    if (!database_) return;
    KPtr<IKConnection> setup = database_->Connect();
    setup->Open();
    ExecuteSql(*setup, "CREATE TABLE MYTEST (ID INTEGER NOT NULL PRIMARY KEY, "
                       "NAME VARCHAR(20), NOTES BLOB SUB_TYPE TEXT)");
    setup->Commit();
    for (int id = 1; id <= RowCount; ++id)
      ExecuteSql(*setup, "INSERT INTO MYTEST VALUES (" + std::to_string(id) + ", 'n" +
                             std::to_string(id) + "', '" + NoteOf(id) + "')");
    ExecuteSql(*setup, "UPDATE MYTEST SET NOTES = NULL WHERE ID = 3");
    setup->Commit();
    setup->Close();
    connection_ = MakeConnection();
    query_ = std::make_unique<TKQuery>(nullptr);
    query_->SetConnection(connection_.get());
    query_->SetSQLText("select * from mytest order by id");
  }

  void TearDown() override {
    query_.reset();
    connection_.reset();
  }

  std::unique_ptr<TKConnection> MakeConnection() const {
    auto connection = std::make_unique<TKConnection>(nullptr);
    connection->SetProtocol("firebird-2.0");
    connection->SetDatabase(database_->DatabaseName());
    connection->SetUser("SYSDBA");
    if (GetParam() == TKFbMode::Server) connection->SetPassword(ServerPassword());
    return connection;
  }

  // NAME and NOTES of one row as a second connection sees them.
  std::string Stored(int id) const {
    std::unique_ptr<TKConnection> other = MakeConnection();
    TKQuery reader(nullptr);
    reader.SetConnection(other.get());
    reader.SetReadOnly(true);
    reader.SetSQLText("select name, notes from mytest where id = " + std::to_string(id));
    reader.Open();
    return reader.Fields()[0]->AsString() + "|" + reader.Fields()[1]->AsString();
  }

  // How many blobs of the cached rows have been read from the server.
  int LoadedBlobs() const {
    const KPtr<IKCachedResultSet>& result = query_->EditableResult();
    const int32_t row = result->GetRow();
    int loaded = 0;
    for (int32_t r = 1; result->MoveToRow(r); ++r) {
      KPtr<IKBlob> blob = result->GetBlob(3);
      if (!blob || result->WasNull()) continue;
      auto* lazy = dynamic_cast<TKInterbase6Blob*>(blob.get());
      // A NULL column read through the dataset holds an empty blob of its own.
      if (lazy ? lazy->IsLoaded() : !blob->IsEmpty()) ++loaded;
    }
    result->MoveToRow(row);
    return loaded;
  }

  TField& F(const std::string& name) { return *query_->FieldByName(name); }

  std::unique_ptr<TKTestDatabase> database_;
  std::unique_ptr<TKConnection> connection_;
  std::unique_ptr<TKQuery> query_;
};

TEST_P(KDatasetBlobFbTest, BlobsAreReadOnlyWhenUsed) {
  if (!database_) return;
  query_->Open();
  EXPECT_EQ(query_->RecordCount(), RowCount);
  for (query_->First(); !query_->Eof(); query_->Next())
    ASSERT_FALSE(F("NAME").AsString().empty());
  EXPECT_EQ(LoadedBlobs(), 0) << "counting and walking the rows read no blob";

  // Using a blob reads that one; a NULL blob reads as empty.
  query_->First();
  query_->MoveBy(4);
  EXPECT_EQ(F("NOTES").AsString(), NoteOf(5));
  EXPECT_EQ(LoadedBlobs(), 1);
  query_->First();
  query_->MoveBy(2);
  EXPECT_TRUE(F("NOTES").IsNull());
  EXPECT_EQ(F("NOTES").AsString(), "");

  // A dataset (or its connection) that asks for blobs at fetch gets them.
  query_->Close();
  query_->Properties().SetValue("cashedblob", "true");
  query_->Open();
  EXPECT_EQ(query_->RecordCount(), RowCount);
  EXPECT_EQ(LoadedBlobs(), RowCount - 1);
}

TEST_P(KDatasetBlobFbTest, AnEditedBlobSurvivesALaterEditOfTheSameRow) {
  if (!database_) return;
  for (const bool cachedUpdates : {false, true}) {
    SCOPED_TRACE(cachedUpdates ? "cached updates" : "immediate");
    const int id = cachedUpdates ? 8 : 7;
    query_->SetCachedUpdates(cachedUpdates);
    query_->Open();
    ASSERT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(id), 0));
    query_->Edit();
    F("NOTES").SetAsString("edited blob");
    query_->Post();
    query_->Edit();
    F("NAME").SetAsString("renamed");
    query_->Post();
    // Moving away and back shows the row as stored in the cache.
    query_->First();
    ASSERT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(id), 0));
    EXPECT_EQ(F("NOTES").AsString(), "edited blob");
    EXPECT_EQ(F("NAME").AsString(), "renamed");
    if (cachedUpdates) query_->ApplyUpdates();
    EXPECT_EQ(Stored(id), "renamed|edited blob");

    // The same after reopening: what the server keeps is what was posted.
    query_->Close();
    query_->Open();
    ASSERT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(id), 0));
    EXPECT_EQ(F("NOTES").AsString(), "edited blob");
    query_->Close();
  }
  EXPECT_EQ(Stored(9), "n9|" + NoteOf(9)) << "other rows are untouched";
}

TEST_P(KDatasetBlobFbTest, ABlobIsReadAfterItsTransactionCommitted) {
  if (!database_) return;
  connection_->SetAutoCommit(false);
  connection_->Connect();
  query_->Open();
  EXPECT_EQ(query_->RecordCount(), RowCount);
  EXPECT_EQ(LoadedBlobs(), 0);
  connection_->Commit();
  ASSERT_TRUE(query_->Active());

  for (int id : {1, 20, RowCount}) {
    ASSERT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(id), 0));
    EXPECT_EQ(F("NOTES").AsString(), NoteOf(id)) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, KDatasetBlobFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
