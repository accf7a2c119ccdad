// The Firebird binding against the real embedded engine: every call below
// goes through the binding's entry-point table into the client library.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/plain/KPlainFirebirdDriver.h"
#include "kelvo/platform/Exceptions.h"
#include "support/KFbTestDatabase.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// Takes the Firebird binding through whole client-library conversations: databases, transactions,
// statements, blobs and errors. The fixture creates a new database file for each test and keeps
// the status vector and the database and transaction handles that the calls share. The client
// zeroes a handle when it releases the object, and teardown relies on that to know what is still
// open. A call's status has to be examined before the next call overwrites the vector. Selected
// rows pass through a descriptor class that has the engine convert the columns to text.
constexpr unsigned short Dialect = 3;

// An output descriptor whose every column is fetched as text.
class TTextRow {
public:
  explicit TTextRow(short columns)
      : storage_((XSQLDA_LENGTH(static_cast<size_t>(columns)) + sizeof(XSQLDA) - 1) /
                 sizeof(XSQLDA)) {
    Sqlda()->version = SQLDA_VERSION1;
    Sqlda()->sqln = columns;
  }
  XSQLDA* Sqlda() { return storage_.data(); }

  // Asks the engine to convert every described column to VARCHAR(64).
  void CoerceToText() {
    XSQLDA* sqlda = Sqlda();
    values_.assign(static_cast<size_t>(sqlda->sqld), std::string(64 + sizeof(short), '\0'));
    nulls_.assign(values_.size(), 0);
    for (size_t i = 0; i < values_.size(); ++i) {
      XSQLVAR& var = sqlda->sqlvar[i];
      var.sqltype = SQL_VARYING | 1;
      var.sqlscale = 0;
      var.sqllen = 64;
      var.sqldata = values_[i].data();
      var.sqlind = &nulls_[i];
    }
  }
  std::vector<std::string> Values() const {
    std::vector<std::string> row;
    for (size_t i = 0; i < values_.size(); ++i) {
      short length = 0;
      std::memcpy(&length, values_[i].data(), sizeof length);
      row.push_back(nulls_[i] ? "<null>"
                              : values_[i].substr(sizeof length, static_cast<size_t>(length)));
    }
    return row;
  }

private:
  std::vector<XSQLDA> storage_;
  std::vector<std::string> values_;
  std::vector<short> nulls_;
};

class KPlainFirebirdFbTest : public ::testing::Test {
protected:
  void SetUp() override {
    fb_ = MakeK<TKFirebirdD20PlainDriver>();
    // A client library that can't be loaded makes Initialize raise, and the handler reports that
    // as an unavailable engine and leaves SetUp.
    try {
      fb_->Initialize();
    } catch (const Exception& e) {
      return FirebirdUnavailable(e.Message);
    }
    file_ = folder_.Path() / "plain.fdb";
    std::string create = "CREATE DATABASE '" + Quoted(file_.string()) + "' USER 'SYSDBA'";
    // CREATE DATABASE runs without a transaction and with db_ still zero. The client stores the
    // new attachment in db_, so each test starts out attached.
    isc_tr_handle none = 0;
    if (fb_->DsqlExecuteImmediate(status_, &db_, &none, 0, create.c_str(), Dialect, nullptr))
      return FirebirdUnavailable("cannot create a database with the embedded engine:" +
                                 StatusText());
    ASSERT_NE(db_, 0u);
    ASSERT_TRUE(fs::exists(file_));
  }

  void TearDown() override {
    // The transaction belongs to the attachment, so it is ended first. Zero handles are skipped,
    // which covers a SetUp that stopped early and a test that has already dropped its database.
    if (tr_) fb_->RollbackTransaction(status_, &tr_);
    if (db_) fb_->DropDatabase(status_, &db_);
  }

  static std::string Quoted(std::string text) {
    // Doubles each apostrophe as an SQL literal requires. The search resumes two characters on,
    // past the pair, or it would find the same quote again: in a'b the position moves from 1 to 3
    // and the result is a''b.
    for (size_t at = 0; (at = text.find('\'', at)) != std::string::npos; at += 2)
      text.insert(at, 1, '\'');
    return text;
  }

  // What the client says about the last failed call.
  std::string StatusText() {
    std::string text;
    char buffer[1024];
    // Interprete turns one message into text per call, advances this local pointer and returns 0
    // at the end. status_ itself keeps its start, so the text can be built more than once for one
    // failure.
    ISC_STATUS* vector = status_;
    while (fb_->Interprete(buffer, &vector) > 0)
      text += std::string(" ") + buffer;
    return text;
  }

  ::testing::AssertionResult Ok(ISC_STATUS result) {
    // A failed call leaves 1 in the first element and a positive error code in the second.
    // Checking both the result and the vector also catches an error that was stored but not
    // returned.
    if (result == 0 && !(status_[0] == 1 && status_[1] > 0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "client error:" << StatusText();
  }

  // The client refuses to attach into a handle that is in use, so db_ must be zero, as a detach
  // leaves it.
  void Attach() {
    const char user[] = "SYSDBA";
    // The parameter block is a version byte followed by a tag, a length byte and the data. The
    // length is 6 here, as the subtraction leaves out the terminating zero.
    std::string dpb = {isc_dpb_version1, isc_dpb_user_name, static_cast<char>(sizeof user - 1)};
    dpb += user;
    std::string name = file_.string();
    ASSERT_TRUE(Ok(fb_->AttachDatabase(status_, static_cast<short>(name.size()), name.c_str(), &db_,
                                       static_cast<short>(dpb.size()), dpb.data())));
  }

  // Starts the default transaction through isc_start_multiple.
  void StartTransaction() {
    // One record describes one database, which matches the count of 1 below. The zero length and
    // null pointer stand for an absent parameter block.
    TKTransactionExistenceRecord record{&db_, 0, nullptr};
    ASSERT_TRUE(Ok(fb_->StartMultiple(status_, &tr_, 1, &record)));
  }

  void Execute(const std::string& sql) {
    ASSERT_TRUE(
        Ok(fb_->DsqlExecuteImmediate(status_, &db_, &tr_, 0, sql.c_str(), Dialect, nullptr)))
        << sql;
  }

  // Runs a select and returns its rows, every value as text.
  std::vector<std::vector<std::string>> Select(const std::string& sql) {
    // Goes through allocate, prepare, describe, execute, fetch and drop in that order. The columns
    // are switched to text between describe and fetch, so the engine does the conversion.
    std::vector<std::vector<std::string>> rows;
    isc_stmt_handle statement = 0;
    // The checks here are EXPECT ones because gtest's ASSERT macros can't be used in a function
    // that returns a value.
    EXPECT_TRUE(Ok(fb_->DsqlAllocateStatement(status_, &db_, &statement)));
    // Four columns are the limit for the selects of these tests.
    TTextRow row(4);
    EXPECT_TRUE(Ok(fb_->DsqlPrepare(status_, &tr_, &statement, 0, sql.c_str(), Dialect, nullptr)))
        << sql;
    EXPECT_TRUE(Ok(fb_->DsqlDescribe(status_, &statement, Dialect, row.Sqlda())));
    EXPECT_LE(row.Sqlda()->sqld, row.Sqlda()->sqln);
    row.CoerceToText();
    EXPECT_TRUE(Ok(fb_->DsqlExecute(status_, &tr_, &statement, Dialect, nullptr)));
    ISC_STATUS fetched;
    // Fetch returns 0 for a row and 100 after the last one. Every fetch writes into the same
    // buffers, so Values copies a row out before the next call.
    while ((fetched = fb_->DsqlFetch(status_, &statement, Dialect, row.Sqlda())) == 0)
      rows.push_back(row.Values());
    EXPECT_EQ(fetched, 100) << "fetching ended on an error:" << StatusText();
    EXPECT_TRUE(Ok(fb_->DsqlFreeStatement(status_, &statement, DSQL_drop)));
    return rows;
  }

  TKTempFolder folder_;
  fs::path file_;
  KPtr<IKInterbasePlainDriver> fb_;
  // Shared by the calls of a test and overwritten by each, so it describes only the latest one.
  ISC_STATUS_ARRAY status_{};
  isc_db_handle db_ = 0;
  isc_tr_handle tr_ = 0;
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(KPlainFirebirdFbTest, CommittedRowsOutliveTheAttachmentUntilTheDatabaseIsDropped) {
  // SetUp leaves the test attached, and Attach needs a cleared handle.
  ASSERT_TRUE(Ok(fb_->DetachDatabase(status_, &db_)));
  EXPECT_EQ(db_, 0u);
  Attach();
  StartTransaction();
  Execute("CREATE TABLE PEOPLE (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
  // The inserts below can use the table only once its creation is committed.
  ASSERT_TRUE(Ok(fb_->CommitTransaction(status_, &tr_)));
  EXPECT_EQ(tr_, 0u);

  // The variadic start with an explicit parameter block.
  const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait};
  ASSERT_TRUE(Ok(fb_->StartTransactionVarArgs(status_, &tr_, &db_, sizeof tpb, tpb)));
  Execute("INSERT INTO PEOPLE VALUES (1, 'one')");
  Execute("INSERT INTO PEOPLE VALUES (2, NULL)");
  ASSERT_TRUE(Ok(fb_->CommitTransaction(status_, &tr_)));
  // Firebird refuses to detach while a transaction is open, hence the commit before it.
  ASSERT_TRUE(Ok(fb_->DetachDatabase(status_, &db_)));

  Attach();
  StartTransaction();
  EXPECT_EQ(Select("SELECT ID, NAME FROM PEOPLE ORDER BY ID"),
            (Rows{{"1", "one"}, {"2", "<null>"}}));
  ASSERT_TRUE(Ok(fb_->CommitTransaction(status_, &tr_)));

  ASSERT_TRUE(Ok(fb_->DropDatabase(status_, &db_)));
  EXPECT_EQ(db_, 0u);
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(KPlainFirebirdFbTest, RetainingCallsKeepTheTransactionOpen) {
  StartTransaction();
  Execute("CREATE TABLE T (N INTEGER)");
  ASSERT_TRUE(Ok(fb_->CommitRetaining(status_, &tr_)));
  Execute("INSERT INTO T VALUES (1)");
  ASSERT_TRUE(Ok(fb_->CommitRetaining(status_, &tr_)));
  Execute("INSERT INTO T VALUES (2)");
  // Undoes only the work since the last retaining commit: row 2 goes, row 1 stays.
  ASSERT_TRUE(Ok(fb_->RollbackRetaining(status_, &tr_)));
  EXPECT_NE(tr_, 0u);
  EXPECT_EQ(Select("SELECT N FROM T"), (Rows{{"1"}}));
  Execute("INSERT INTO T VALUES (3)");
  // A plain rollback drops row 3 and also ends the transaction, so a new one has to be started for
  // the count.
  ASSERT_TRUE(Ok(fb_->RollbackTransaction(status_, &tr_)));
  EXPECT_EQ(tr_, 0u);

  StartTransaction();
  EXPECT_EQ(Select("SELECT COUNT(*) FROM T"), (Rows{{"1"}}));
}

TEST_F(KPlainFirebirdFbTest, DescribesStatementsThroughTheInformationCalls) {
  StartTransaction();
  isc_stmt_handle statement = 0;
  ASSERT_TRUE(Ok(fb_->DsqlAllocStatement2(status_, &db_, &statement)));
  // Both names belong to the system tables, so no table has to be created. The question mark gives
  // the bind description below one parameter to report.
  const char sql[] = "SELECT RDB$RELATION_ID FROM RDB$DATABASE WHERE RDB$RELATION_ID > ?";
  ASSERT_TRUE(Ok(fb_->DsqlPrepare(status_, &tr_, &statement, 0, sql, Dialect, nullptr)));

  const char items[] = {isc_info_sql_stmt_type};
  char answer[16] = {};
  ASSERT_TRUE(
      Ok(fb_->DsqlSqlInfo(status_, &statement, sizeof items, items, sizeof answer, answer)));
  ASSERT_EQ(answer[0], isc_info_sql_stmt_type);
  // An answer is the item byte, a two-byte length and then the value, so the length is read at
  // offset 1 and the value at offset 3.
  short length = static_cast<short>(fb_->VaxInteger(answer + 1, 2));
  EXPECT_EQ(fb_->VaxInteger(answer + 3, length), isc_info_sql_stmt_select);

  TTextRow parameters(2);
  ASSERT_TRUE(Ok(fb_->DsqlDescribeBind(status_, &statement, Dialect, parameters.Sqlda())));
  EXPECT_EQ(parameters.Sqlda()->sqld, 1);
  ASSERT_TRUE(Ok(fb_->DsqlFreeStatement(status_, &statement, DSQL_drop)));

  const char databaseItems[] = {isc_info_db_sql_dialect, isc_info_end};
  char databaseAnswer[16] = {};
  ASSERT_TRUE(Ok(fb_->DatabaseInfo(status_, &db_, sizeof databaseItems, databaseItems,
                                   sizeof databaseAnswer, databaseAnswer)));
  ASSERT_EQ(databaseAnswer[0], isc_info_db_sql_dialect);
  length = static_cast<short>(fb_->VaxInteger(databaseAnswer + 1, 2));
  // The database got its dialect from the CREATE DATABASE call in SetUp.
  EXPECT_EQ(fb_->VaxInteger(databaseAnswer + 3, length), Dialect);
}

TEST_F(KPlainFirebirdFbTest, BlobsRoundTripInSegments) {
  StartTransaction();
  Execute("CREATE TABLE DOCS (BODY BLOB SUB_TYPE TEXT)");
  // Makes the new table usable while keeping the transaction handle for the blob calls.
  ASSERT_TRUE(Ok(fb_->CommitRetaining(status_, &tr_)));

  // The segments have 15, 8 and 4 bytes, which gives the total of 27 checked below.
  const std::vector<std::string> segments = {"first segment, ", "second, ", "last"};
  isc_blob_handle blob = 0;
  ISC_QUAD blobId{};
  ASSERT_TRUE(Ok(fb_->CreateBlob2(status_, &db_, &tr_, &blob, &blobId, 0, nullptr)));
  for (const std::string& segment : segments)
    ASSERT_TRUE(Ok(fb_->PutSegment(status_, &blob, static_cast<unsigned short>(segment.size()),
                                   segment.data())));
  ASSERT_TRUE(Ok(fb_->CloseBlob(status_, &blob)));

  // Store the blob through a parameter, then read it back from the row.
  isc_stmt_handle statement = 0;
  ASSERT_TRUE(Ok(fb_->DsqlAllocateStatement(status_, &db_, &statement)));
  ASSERT_TRUE(Ok(fb_->DsqlPrepare(status_, &tr_, &statement, 0, "INSERT INTO DOCS VALUES (?)",
                                  Dialect, nullptr)));
  TTextRow parameter(1);
  ASSERT_TRUE(Ok(fb_->DsqlDescribeBind(status_, &statement, Dialect, parameter.Sqlda())));
  ASSERT_EQ(parameter.Sqlda()->sqld, 1);
  XSQLVAR& var = parameter.Sqlda()->sqlvar[0];
  short notNull = 0;
  var.sqltype = SQL_BLOB | 1;
  // A blob parameter carries the blob's identifier and not its text.
  var.sqldata = reinterpret_cast<ISC_SCHAR*>(&blobId);
  var.sqlind = &notNull;
  ASSERT_TRUE(Ok(fb_->DsqlExecute(status_, &tr_, &statement, Dialect, parameter.Sqlda())));
  ASSERT_TRUE(Ok(fb_->DsqlFreeStatement(status_, &statement, DSQL_drop)));

  // The identifier is read back from the row, because a blob gets a permanent one when it is
  // stored.
  ISC_QUAD storedId{};
  ASSERT_TRUE(Ok(fb_->DsqlAllocateStatement(status_, &db_, &statement)));
  TTextRow row(1);
  // Passing the descriptor to prepare fills in the output columns, so no separate describe is
  // needed and only the data and indicator pointers remain to be set.
  ASSERT_TRUE(Ok(fb_->DsqlPrepare(status_, &tr_, &statement, 0, "SELECT BODY FROM DOCS", Dialect,
                                  row.Sqlda())));
  row.Sqlda()->sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&storedId);
  row.Sqlda()->sqlvar[0].sqlind = &notNull;
  ASSERT_TRUE(Ok(fb_->DsqlExecute(status_, &tr_, &statement, Dialect, nullptr)));
  ASSERT_TRUE(Ok(fb_->DsqlFetch(status_, &statement, Dialect, row.Sqlda())));
  ASSERT_TRUE(Ok(fb_->DsqlFreeStatement(status_, &statement, DSQL_drop)));

  ASSERT_TRUE(Ok(fb_->OpenBlob2(status_, &db_, &tr_, &blob, &storedId, 0, nullptr)));
  const char items[] = {isc_info_blob_total_length};
  char answer[16] = {};
  ASSERT_TRUE(Ok(fb_->BlobInfo(status_, &blob, sizeof items, items, sizeof answer, answer)));
  ASSERT_EQ(answer[0], isc_info_blob_total_length);
  short length = static_cast<short>(fb_->VaxInteger(answer + 1, 2));
  EXPECT_EQ(fb_->VaxInteger(answer + 3, length), 27);

  // A small buffer makes the client hand the text out in pieces.
  std::string text;
  // With ten bytes of room the 15-byte segment arrives as 10 and 5, and the other two fit whole.
  char buffer[10];
  unsigned short got = 0;
  ISC_STATUS result;
  // isc_segment says that the current segment has more to give, so the loop goes on although the
  // result isn't zero. The end of the blob gives isc_segstr_eof and stops it.
  while ((result = fb_->GetSegment(status_, &blob, &got, sizeof buffer, buffer)) == 0 ||
         status_[1] == isc_segment)
    text.append(buffer, got);
  EXPECT_EQ(status_[1], isc_segstr_eof) << StatusText();
  EXPECT_EQ(text, "first segment, second, last");
  ASSERT_TRUE(Ok(fb_->CloseBlob(status_, &blob)));

  // A cancelled blob is discarded, and its handle cleared.
  ASSERT_TRUE(Ok(fb_->CreateBlob2(status_, &db_, &tr_, &blob, &blobId, 0, nullptr)));
  ASSERT_TRUE(Ok(fb_->CancelBlob(status_, &blob)));
  EXPECT_EQ(blob, 0u);
}

TEST_F(KPlainFirebirdFbTest, FailuresArriveInTheStatusVector) {
  StartTransaction();
  struct Case {
    const char* what;
    // Wrapping the call delays it until the loop, so each failure is examined before the next one
    // replaces it in status_.
    std::function<ISC_STATUS()> call;
    ISC_LONG sqlCode;
    std::string textPart;
  };
  isc_db_handle other = 0;
  // Declared outside the cases because the last one allocates it and it is released only after the
  // loop.
  isc_stmt_handle statement = 0;
  const std::string missing = (folder_.Path() / "missing.fdb").string();
  const Case cases[] = {
      {"attach to a missing file",
       [&] {
         return fb_->AttachDatabase(status_, static_cast<short>(missing.size()), missing.c_str(),
                                    &other, 0, nullptr);
       },
       -902, "missing.fdb"},
      {"syntax error",
       [&] {
         return fb_->DsqlExecuteImmediate(status_, &db_, &tr_, 0, "SELEC 1 FROM RDB$DATABASE",
                                          Dialect, nullptr);
       },
       -104, "SELEC"},
      {"unknown table",
       [&] {
         fb_->DsqlAllocateStatement(status_, &db_, &statement);
         return fb_->DsqlPrepare(status_, &tr_, &statement, 0, "SELECT * FROM NO_SUCH_TABLE",
                                 Dialect, nullptr);
       },
       -204, "NO_SUCH_TABLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(c.call(), 0);
    EXPECT_EQ(status_[0], 1);
    EXPECT_GT(status_[1], 0);
    EXPECT_EQ(fb_->SqlCode(status_), c.sqlCode);
    // The expected part is a name or word from the failing call, which shows that the message
    // arguments arrive along with the code.
    EXPECT_NE(StatusText().find(c.textPart), std::string::npos) << StatusText();
    char sqlMessage[1024] = {};
    // Looks up the general text for the SQL code alone, without the status vector.
    fb_->SqlInterprete(static_cast<short>(c.sqlCode), sqlMessage, sizeof sqlMessage);
    EXPECT_STRNE(sqlMessage, "");
  }
  EXPECT_EQ(other, 0u);
  if (statement) fb_->DsqlFreeStatement(status_, &statement, DSQL_drop);
}

} // namespace
} // namespace kelvo
