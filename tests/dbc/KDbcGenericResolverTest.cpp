// The update resolver, driven through a cached result set the way the dataset
// drives it. A fake connection records every statement it is asked to run;
// a fake catalogue answers the column and primary key questions from tables
// the test describes. The SQL analysis and the result set metadata are real.
#include "kelvo/dbc/KDbcGenericResolver.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/dbc/KDbcConnection.h"
#include "kelvo/dbc/KDbcInterbase6Resolver.h"
#include "kelvo/dbc/KDbcMetadata.h"
#include "kelvo/dbc/KDbcStatement.h"
#include "kelvo/platform/Classes.h"

namespace kelvo {
namespace {

class TFakeDriver : public TKAbstractDriver {
public:
  std::vector<std::string> ListProtocols() const override { return {"fake"}; }
};

// One described column. Default is the SQL text of the default expression, so a text default
// carries its own quotes ('anon'), and an empty Default means the column has none. Searchable
// comes last with a value of its own, so a column can be written with three values.
struct TCatalogColumn {
  std::string Name;
  TKSQLType Type;
  std::string Default;
  bool Searchable = true;
};

// Tables and primary keys the test describes, answered as catalogue results.
class TFakeCatalog : public TKAbstractDatabaseMetadata {
public:
  using TKAbstractDatabaseMetadata::TKAbstractDatabaseMetadata;

  // Unquoted names are stored upper-cased, quoted ones as written.
  bool StoresUpperCaseIdentifiers() override { return true; }
  bool StoresLowerCaseIdentifiers() override { return false; }
  bool StoresMixedCaseIdentifiers() override { return false; }
  // Answers from a member, so a test can empty the quote string between two result sets.
  std::string GetIdentifierQuoteString() override { return QuoteString; }

  // Keyed by the name as the database stores it: "from mytest" is looked up as MYTEST, a quoted
  // name exactly as written. Lookups go through operator[], so a table that was not described has
  // no columns instead of failing.
  std::map<std::string, std::vector<TCatalogColumn>> Tables;
  std::map<std::string, std::vector<std::string>> PrimaryKeys;
  std::string QuoteString = "\"";
  // Counts only the questions that get past the metadata cache, so a test that wants to see the
  // same question again has to clear the cache first.
  int KeyQueries = 0;

protected:
  // The numbers below are column positions in ColumnsColumnDefs and have to move with that layout.
  // Catalogue, schema and column pattern are ignored: the whole table is returned, in the order
  // the test listed its columns.
  KPtr<IKResultSet> UncachedGetColumns(const std::string&, const std::string&,
                                       const std::string& table, const std::string&) override {
    KPtr<IKVirtualResultSet> result = NewMetadataResult(ColumnsColumnDefs());
    for (const TCatalogColumn& column : Tables[table]) {
      result->MoveToInsertRow();
      result->UpdateString(3, table);
      result->UpdateString(4, column.Name);
      result->UpdateShort(5, static_cast<int16_t>(column.Type));
      result->UpdateInt(11, 1);
      // Without a default the cell is not written at all, which keeps "no default" apart from a
      // default text.
      if (!column.Default.empty()) result->UpdateString(13, column.Default);
      result->UpdateBoolean(21, column.Searchable);
      result->UpdateBoolean(22, true);
      result->UpdateBoolean(23, false);
      result->UpdateBoolean(24, false);
      result->InsertRow();
    }
    return result;
  }

  KPtr<IKResultSet> UncachedGetPrimaryKeys(const std::string&, const std::string&,
                                           const std::string& table) override {
    // Counted before the answer is built, so a table without a key counts as asked too.
    ++KeyQueries;
    KPtr<IKVirtualResultSet> result = NewMetadataResult(PrimaryKeysColumnDefs());
    const std::vector<std::string>& key = PrimaryKeys[table];
    for (size_t i = 0; i < key.size(); ++i) {
      result->MoveToInsertRow();
      result->UpdateString(3, table);
      result->UpdateString(4, key[i]);
      // The position within the key counts from 1: {"ID", "NAME"} gives ID 1 and NAME 2. An empty
      // key gives a result without rows.
      result->UpdateShort(5, static_cast<int16_t>(i + 1));
      result->InsertRow();
    }
    return result;
  }
};

// One statement that reached the fake server: its text and its parameters
// as text ("NULL" for a NULL).
struct TSentStatement {
  std::string Sql;
  std::vector<std::string> Params;
};

// Makes a bound value comparable as text. A blob arrives as an interface value and is read through
// IKBlob, an empty one counting as NULL; an interface that is not a blob falls through to the
// general conversion. A text parameter "NULL" could not be told from a real NULL here.
std::string ParamText(const TKVariant& value) {
  if (value.Kind == vkNull) return "NULL";
  if (value.Kind == vkInterface) {
    if (auto blob = QueryInterface<IKBlob>(value.InterfaceValue))
      return blob->IsEmpty() ? "NULL" : blob->GetString();
  }
  return SoftVariantManager().GetAsString(value);
}

// Statement and connection refer to each other: the connection creates statements and the
// statements write into its logs. The statement's bodies therefore follow the connection class.
class TFakeConnection;

// Records what it runs into its connection's log.
class TRecordingStatement : public TKAbstractPreparedStatement {
public:
  TRecordingStatement(TFakeConnection& connection, const std::string& sql);
  int32_t RunPreparedUpdate() override;
  KPtr<IKResultSet> ExecuteQuery(const std::string& sql) override;
  int32_t ExecuteUpdate(const std::string& sql) override;

private:
  // Kept as the concrete type beside the interface pointer handed to the base, because the logs
  // are members of TFakeConnection.
  TFakeConnection& connection_;
};

// A connection whose statements run nothing but are written down; the
// defaults query is answered by DefaultsAnswer.
class TFakeConnection : public TKAbstractConnection {
public:
  // The catalogue needs this connection and its parameters, so it is made in the body, once the
  // base has been built.
  TFakeConnection() : TKAbstractConnection(MakeK<TFakeDriver>(), "host", 0, "db", "", "", nullptr) {
    auto catalog = std::make_unique<TFakeCatalog>(static_cast<IKConnection*>(this),
                                                  "kdbc:fake://host/db", &GetParameters());
    // Taken before the move, which leaves the local pointer empty. AdoptMetadata receives the
    // ownership; Catalog only points at the object.
    Catalog = catalog.get();
    AdoptMetadata(std::move(catalog));
  }

  // The statement settings are ignored. A plain statement has no text of its own yet; it gets one
  // with each ExecuteQuery or ExecuteUpdate.
  KPtr<IKStatement> CreateStatementWithSettings(const TStrings*) override {
    return MakeK<TRecordingStatement>(*this, "");
  }
  KPtr<IKPreparedStatement> PrepareStatementWithSettings(const std::string& sql,
                                                         const TStrings*) override {
    return MakeK<TRecordingStatement>(*this, sql);
  }

  void Commit() override { Transaction.emplace_back("COMMIT"); }

  TFakeCatalog* Catalog;
  std::vector<TSentStatement> Sent;
  // Savepoint statements and commits, in order.
  std::vector<std::string> Transaction;
  // What the next generated statements report as their row count.
  int32_t RowCount = 1;
  // Texts that came through ExecuteQuery. They stay out of Sent, so a defaults query does not
  // disturb the count of changes.
  std::vector<std::string> Queries;
  // Left empty by tests that expect no query; ExecuteQuery then returns a null result.
  std::function<KPtr<IKResultSet>()> DefaultsAnswer;
};

TRecordingStatement::TRecordingStatement(TFakeConnection& connection, const std::string& sql)
    : TKAbstractPreparedStatement(KPtr<IKConnection>(&connection), sql, nullptr),
      connection_(connection) {}

// Sorts prepared statements into two logs: savepoint statements go to Transaction by way of
// ExecuteUpdate, generated changes go to Sent. The search for "SAVEPOINT " anywhere in the text
// also catches "ROLLBACK TO SAVEPOINT" and "RELEASE SAVEPOINT".
int32_t TRecordingStatement::RunPreparedUpdate() {
  // The resolver runs its savepoint statements prepared as well.
  if (GetSQL().find("SAVEPOINT ") != std::string::npos) return ExecuteUpdate(GetSQL());
  TSentStatement sent{GetSQL(), {}};
  for (const TKVariant& value : GetInputValues())
    sent.Params.push_back(ParamText(value));
  // Logged before the row count is returned, so a change that the resolver then rejects for its
  // count is still found in Sent.
  connection_.Sent.push_back(sent);
  return connection_.RowCount;
}

// Savepoint statements touch no rows, so RowCount does not apply to them.
int32_t TRecordingStatement::ExecuteUpdate(const std::string& sql) {
  connection_.Transaction.push_back(sql);
  return -1;
}

KPtr<IKResultSet> TRecordingStatement::ExecuteQuery(const std::string& sql) {
  connection_.Queries.push_back(sql);
  return connection_.DefaultsAnswer ? connection_.DefaultsAnswer() : nullptr;
}

// A driver's forward-only result over rows of texts (nullopt is NULL).
using TTextRow = std::vector<std::optional<std::string>>;

// The rows are handed in and the SQL text is never run; it only travels with the result set. The
// getters overridden here all read through Read, which keeps the NULL flag in one place.
class TSourceResultSet : public TKAbstractResultSet {
public:
  TSourceResultSet(KPtr<IKStatement> statement, const std::string& sql,
                   const TKColumnInfoList& columns, std::vector<TTextRow> rows)
      : TKAbstractResultSet(std::move(statement), sql), rows_(std::move(rows)) {
    ColumnInfos = columns;
    Open();
  }

  // RowNumber is 0 before the first row. With two rows the calls move it to 1 and 2 (true), then
  // to 3 (false); further calls return at the first test, so it stays at 3. Without rows the first
  // call already returns false.
  bool Next() override {
    if (RowNumber > static_cast<int32_t>(rows_.size())) return false;
    ++RowNumber;
    return RowNumber <= static_cast<int32_t>(rows_.size());
  }
  // A NULL reads as 0. A text that is not a number makes std::stoi throw, which is how the
  // defaults test lets the value of one column fail.
  int32_t GetInt(int32_t column) override { return std::stoi(Read(column).value_or("0")); }
  std::string GetString(int32_t column) override { return Read(column).value_or(""); }
  KPtr<IKBlob> GetBlob(int32_t column) override {
    const std::optional<std::string> text = Read(column);
    // A NULL gives a null pointer, not an empty blob.
    if (!text) return {};
    return MakeK<TKAbstractBlob>(text->data(), static_cast<int32_t>(text->size()));
  }

private:
  // Row and column count from 1, the vectors from 0. Before the first row the index wraps to a
  // huge number and at() throws, as it does behind the last row, so a read at a wrong position
  // cannot pass unnoticed.
  std::optional<std::string> Read(int32_t column) {
    const std::optional<std::string>& value =
        rows_.at(static_cast<size_t>(RowNumber - 1)).at(static_cast<size_t>(column - 1));
    // Set on each read, whether the value is NULL or not, so the flag describes the latest read.
    LastReadWasNull = !value;
    return value;
  }

  std::vector<TTextRow> rows_;
};

// Gives only what a driver knows about a result column. Table and column names are left unset, so
// the resolver has to get them through the metadata from the SQL text and the catalogue.
TKColumnInfo Column(const std::string& label, TKSQLType type) {
  TKColumnInfo info;
  info.ColumnLabel = label;
  info.ColumnType = type;
  info.Precision = type == stString ? 20 : 0;
  return info;
}

// MYTEST: ID integer, NAME and CODE texts, NOTE a text blob.
std::vector<TCatalogColumn> MyTestColumns() {
  return {{"ID", stInteger, ""},
          {"NAME", stString, ""},
          {"CODE", stString, ""},
          {"NOTE", stAsciiStream, ""}};
}

// Same order as MyTestColumns and as the row in OpenMyTest; the tests address columns by position,
// so CODE is column 3 in all three.
TKColumnInfoList MyTestResultColumns() {
  return {Column("ID", stInteger), Column("NAME", stString), Column("CODE", stString),
          Column("NOTE", stAsciiStream)};
}

class KDbcGenericResolverTest : public ::testing::Test {
protected:
  // Gives the tests one table with a one-column key. A test that needs other columns or another
  // key overwrites these entries before it opens a result.
  void SetUp() override {
    catalog_.Tables["MYTEST"] = MyTestColumns();
    catalog_.PrimaryKeys["MYTEST"] = {"ID"};
  }

  // A cached, updatable result of sql over rows, posting at once, with a
  // resolver of class R. settings are the statement's lines.
  template <class R = TKGenericCachedResolver>
  void Open(const std::string& sql, const TKColumnInfoList& columns, std::vector<TTextRow> rows,
            const std::vector<std::string>& settings = {}) {
    // One "name=value" text per line, for example "where=All" or "defaults=false"; without
    // settings the list is empty.
    TStringList info;
    for (const std::string& line : settings)
      info.Add(line);
    auto statement = MakeK<TKAbstractStatement>(KPtr<IKConnection>(connection_), &info);
    statement->SetResultSetType(ckScrollable);
    statement->SetResultSetConcurrency(caUpdatable);
    auto source =
        MakeK<TSourceResultSet>(KPtr<IKStatement>(statement), sql, columns, std::move(rows));
    // Resolver and source share the statement, and with it the settings. The resolver works from
    // the source's metadata, so the source has to exist first. Both members are replaced at each
    // call, which lets a test open one result per case on the same connection.
    resolver_ = MakeK<R>(KPtr<IKStatement>(statement), source->GetMetadata());
    cached_ = MakeK<TKCachedResultSet>(KPtr<IKResultSet>(source), sql, resolver_);
  }

  // The one row is ID 5, the given name, CODE "A" and a blob. Passing std::nullopt makes NAME a
  // NULL, for the cases about NULL in a WHERE clause.
  void OpenMyTest(const std::vector<std::string>& settings = {},
                  std::optional<std::string> name = "five") {
    Open("select * from mytest", MyTestResultColumns(), {{"5", name, "A", "long text"}}, settings);
  }

  // Moves, edits and posts in one go. An exception from UpdateRow passes on to the caller, which
  // the tests of refused changes rely on. A failed ASSERT_TRUE leaves only this helper, not the
  // test that called it.
  void EditText(int32_t row, int32_t column, const std::string& value) {
    ASSERT_TRUE(cached_->MoveToRow(row));
    cached_->UpdateString(column, value);
    cached_->UpdateRow();
  }

  // Declared before catalog_, which is initialised from it; members are built in the order of
  // their declaration.
  KPtr<TFakeConnection> connection_ = MakeK<TFakeConnection>();
  TFakeCatalog& catalog_ = *connection_->Catalog;
  KPtr<IKCachedResolver> resolver_;
  KPtr<TKCachedResultSet> cached_;
};

TEST_F(KDbcGenericResolverTest, WorkedExampleUpdatesDeletesAndInsertsByTheKey) {
  catalog_.Tables["MYTEST"] = {{"ID", stInteger, ""}, {"NAME", stString, ""}};
  Open("select * from mytest", {Column("ID", stInteger), Column("NAME", stString)},
       {{"4", "four"}, {"5", "five"}});

  // The row with ID 5 is the second one. Only NAME differs from the old row, so NAME alone is set
  // and the key value 5 is bound last.
  EditText(2, 2, "FIVE");
  // Writing the same text again changes nothing and sends nothing.
  EditText(2, 2, "FIVE");
  ASSERT_TRUE(cached_->MoveToRow(2));
  cached_->DeleteRow();
  cached_->MoveToInsertRow();
  // NAME is never given a value, yet the insert names it and binds NULL.
  cached_->UpdateInt(1, 6);
  cached_->InsertRow();

  const std::vector<TSentStatement> expected = {
      {"UPDATE MYTEST SET NAME=? WHERE ID=?", {"FIVE", "5"}},
      {"DELETE FROM MYTEST WHERE ID=?", {"5"}},
      {"INSERT INTO MYTEST (ID,NAME) VALUES (?,?)", {"6", "NULL"}},
  };
  // Stops the test here if the counts differ, since the loop below indexes both lists with the
  // same number.
  ASSERT_EQ(connection_->Sent.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(connection_->Sent[i].Sql, expected[i].Sql);
    EXPECT_EQ(connection_->Sent[i].Params, expected[i].Params) << expected[i].Sql;
  }
  // The key is asked for once; no column has a default, so no defaults query.
  EXPECT_EQ(catalog_.KeyQueries, 1);
  EXPECT_TRUE(connection_->Queries.empty());
  EXPECT_FALSE(cached_->HasPendingUpdates());
}

// Plays the two wrong row counts and then the right one. The fake reports whatever RowCount says,
// so the same generated statement can seem to hit none, two or one row.
TEST_F(KDbcGenericResolverTest, AChangeOfNoRowOrOfSeveralRowsIsTakenBackAndRaises) {
  // Without a primary key the row is located by all its columns.
  catalog_.PrimaryKeys["MYTEST"] = {};
  // With auto-commit on, a kept change ends in a COMMIT; its absence from the log after a wrong
  // count is therefore a real finding.
  connection_->SetAutoCommit(true);
  const struct {
    int32_t count;
    const char* message;
  } cases[] = {
      {0, "The row was changed or deleted by another user; nothing was written"},
      {2, "The row is not unique: 2 rows would have been changed; nothing was written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    connection_->Transaction.clear();
    OpenMyTest();
    connection_->RowCount = c.count;
    ASSERT_TRUE(cached_->MoveToRow(1));
    cached_->UpdateString(3, "B");
    try {
      // Order of events: the savepoint is set, the update runs, the count is found wrong, and the
      // rollback goes to the savepoint before it is released. Only then does the error reach the
      // test.
      cached_->UpdateRow();
      ADD_FAILURE() << "no error";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.Message, c.message);
    }
    // The row is as it was, and nothing was committed.
    EXPECT_EQ(cached_->GetString(3), "A");
    EXPECT_FALSE(cached_->HasPendingUpdates());
    EXPECT_EQ(connection_->Transaction,
              (std::vector<std::string>{"SAVEPOINT KELVO_RESOLVER_POST",
                                        "ROLLBACK TO SAVEPOINT KELVO_RESOLVER_POST",
                                        "RELEASE SAVEPOINT KELVO_RESOLVER_POST"}));
    EXPECT_TRUE(connection_->GetAutoCommit());
  }
  // One row: kept and committed.
  connection_->Transaction.clear();
  connection_->RowCount = 1;
  // Still on the row of the last case, restored to CODE "A". Deleting it reports one row, so the
  // savepoint is released without a rollback and the commit follows.
  cached_->DeleteRow();
  EXPECT_EQ(connection_->Transaction,
            (std::vector<std::string>{"SAVEPOINT KELVO_RESOLVER_POST",
                                      "RELEASE SAVEPOINT KELVO_RESOLVER_POST", "COMMIT"}));
}

// The counterpart of the test above, with the key ID from SetUp. A key cannot match several rows,
// so there is nothing a savepoint would have to undo, and only a count of zero is an error.
TEST_F(KDbcGenericResolverTest, AChangeLocatedByThePrimaryKeyRunsWithoutASavepoint) {
  connection_->SetAutoCommit(true);
  OpenMyTest();
  // No row: raises and restores the row; nothing was changed to take back.
  connection_->RowCount = 0;
  ASSERT_TRUE(cached_->MoveToRow(1));
  cached_->UpdateString(3, "B");
  try {
    cached_->UpdateRow();
    ADD_FAILURE() << "no error";
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, "The row was changed or deleted by another user; nothing was written");
  }
  EXPECT_EQ(cached_->GetString(3), "A");
  EXPECT_FALSE(cached_->HasPendingUpdates());
  // A count above one comes from triggers: a key matches one row at most.
  connection_->RowCount = 2;
  // Starts again from the restored "A", so setting "B" is a real change and a second statement is
  // sent.
  cached_->UpdateString(3, "B");
  cached_->UpdateRow();
  EXPECT_EQ(cached_->GetString(3), "B");
  // Not even a COMMIT was logged, although auto-commit is on.
  EXPECT_TRUE(connection_->Transaction.empty());
  ASSERT_EQ(connection_->Sent.size(), 2u);
  // Index 1, because the update that found no row was sent as well and sits at index 0.
  EXPECT_EQ(connection_->Sent[1].Sql, "UPDATE MYTEST SET CODE=? WHERE ID=?");
}

// Runs the same edit, CODE from "A" to "B", under different keys and settings, and compares the
// complete text, since the order of columns and parameters is part of what is checked.
TEST_F(KDbcGenericResolverTest, WhereClauseFollowsKeyNullsAndSettings) {
  const struct {
    const char* what;
    std::vector<std::string> key;
    std::vector<std::string> settings;
    // The NAME in the row before the edit; std::nullopt makes it NULL.
    std::optional<std::string> oldName;
    // "IS NULL" is written with a blank of its own behind it, hence two blanks before an AND and
    // one at the end of the text.
    const char* sql;
    // New values of the SET list come first, old values of the WHERE clause after them. Without a
    // key, changing CODE from "A" to "B" gives {"B", "5", "five", "A"}: the old "A" locates the
    // row, not the new "B".
    std::vector<std::string> params;
    // Expected over both posts together, so 1 means the second post did not ask again.
    int keyQueries;
  } cases[] = {
      {"primary key", {"ID"}, {}, "five", "UPDATE MYTEST SET CODE=? WHERE ID=?", {"B", "5"}, 1},
      {"no primary key: every searchable column but the blob",
       {},
       {},
       "five",
       "UPDATE MYTEST SET CODE=? WHERE ID=? AND NAME=? AND CODE=?",
       {"B", "5", "five", "A"},
       1},
      {"a NULL key column is tested with IS NULL and bound nothing",
       {},
       {},
       std::nullopt,
       "UPDATE MYTEST SET CODE=? WHERE ID=? AND NAME IS NULL  AND CODE=?",
       {"B", "5", "A"},
       1},
      {"two-column key with a NULL part",
       {"ID", "NAME"},
       {},
       std::nullopt,
       "UPDATE MYTEST SET CODE=? WHERE ID=? AND NAME IS NULL ",
       {"B", "5"},
       1},
      {"a key column not selected: every candidate column",
       {"ID", "SERIAL"},
       {},
       "five",
       "UPDATE MYTEST SET CODE=? WHERE ID=? AND NAME=? AND CODE=?",
       {"B", "5", "five", "A"},
       1},
      {"where=all never asks for the key",
       {"ID"},
       {"where=All"},
       "five",
       "UPDATE MYTEST SET CODE=? WHERE ID=? AND NAME=? AND CODE=?",
       {"B", "5", "five", "A"},
       0},
      {"update=all sets unchanged columns too, blobs included",
       {"ID"},
       {"update=all"},
       "five",
       "UPDATE MYTEST SET ID=?,NAME=?,CODE=?,NOTE=? WHERE ID=?",
       {"5", "five", "B", "long text", "5"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    connection_->Sent.clear();
    catalog_.KeyQueries = 0;
    // The connection is shared by all cases. Without this the key of the previous case would be
    // answered from the cache, and KeyQueries would stay at 0.
    catalog_.ClearMetadataCache();
    catalog_.PrimaryKeys["MYTEST"] = c.key;
    OpenMyTest(c.settings, c.oldName);
    EditText(1, 3, "B");
    // A second post reuses the key columns without asking again.
    EditText(1, 3, "C");
    ASSERT_EQ(connection_->Sent.size(), 2u);
    EXPECT_EQ(connection_->Sent[0].Sql, c.sql);
    EXPECT_EQ(connection_->Sent[0].Params, c.params);
    EXPECT_EQ(catalog_.KeyQueries, c.keyQueries);
  }
}

TEST_F(KDbcGenericResolverTest, RowThatNoColumnCanLocateIsNeverWrittenAndIsRestored) {
  // No key and nothing searchable: the statement would lack a WHERE clause.
  catalog_.PrimaryKeys["MYTEST"] = {};
  // Only the search flag is taken away. The SET part could still be written, so the refusal comes
  // from the missing WHERE clause alone.
  for (TCatalogColumn& column : catalog_.Tables["MYTEST"])
    column.Searchable = false;
  OpenMyTest();

  ASSERT_TRUE(cached_->MoveToRow(1));
  cached_->UpdateString(2, "changed");
  try {
    cached_->UpdateRow();
    FAIL() << "the update was accepted";
  } catch (const EKSQLException& e) {
    EXPECT_STREQ(e.what(), MsgCannotUpdateQueryType);
  }
  // A refused post puts the old value back and leaves no pending change behind, so the delete
  // below starts from an untouched row.
  EXPECT_EQ(cached_->GetString(2), "five");
  EXPECT_FALSE(cached_->RowUpdated());

  EXPECT_THROW(cached_->DeleteRow(), EKSQLException);
  EXPECT_FALSE(cached_->RowDeleted());
  EXPECT_FALSE(cached_->HasPendingUpdates());
  EXPECT_TRUE(connection_->Sent.empty());
}

TEST_F(KDbcGenericResolverTest, QueriesThatAreNotOneTableCannotBePosted) {
  // Described so that the first case fails for naming two tables and not for an unknown one. In
  // the second case the table is known, but neither X nor Y is one of its columns.
  catalog_.Tables["OTHER"] = {{"ID", stInteger, ""}, {"LABEL", stString, ""}};
  const struct {
    const char* sql;
    TKColumnInfoList columns;
    const char* message;
  } cases[] = {
      {"select m.ID, o.LABEL from mytest m, other o",
       {Column("ID", stInteger), Column("LABEL", stString)},
       MsgCannotUpdateComplexQuery},
      {"select 1 as X, 'a' as Y from mytest",
       {Column("X", stInteger), Column("Y", stString)},
       MsgCannotUpdateQueryType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Open(c.sql, c.columns, {{"1", "a"}});
    // Each kind of change fails on its first post.
    for (int change = 0; change < 3; ++change) {
      // The three changes share one result set, so each also depends on the previous failure
      // having been undone.
      try {
        if (change == 0) {
          EditText(1, 2, "b");
        } else if (change == 1) {
          ASSERT_TRUE(cached_->MoveToRow(1));
          cached_->DeleteRow();
        } else {
          cached_->MoveToInsertRow();
          cached_->UpdateInt(1, 2);
          cached_->InsertRow();
        }
        ADD_FAILURE() << "change " << change << " was posted";
      } catch (const EKSQLException& e) {
        EXPECT_STREQ(e.what(), c.message) << "change " << change;
      }
    }
    // Sent is never cleared in this test, so the check covers the earlier case too.
    EXPECT_TRUE(connection_->Sent.empty());
  }
}

TEST_F(KDbcGenericResolverTest, NamesCannotChangeWhatTheStatementDoes) {
  // The name as stored. Inside quoted SQL each quote in it is doubled, which gives "my ""odd""
  // table".
  const std::string table = "my \"odd\" table";
  // Each column needs quoting for another reason: small letters that would be folded to upper
  // case, a blank, a reserved word, and a quote within the name. Undoubled, the quote after V
  // would end the name, and =1 OR would be read as SQL.
  catalog_.Tables[table] = {{"id", stInteger, ""},
                            {"Name X", stString, ""},
                            {"SELECT", stString, ""},
                            {"V\"=1 OR \"A", stString, ""}};
  catalog_.PrimaryKeys[table] = {"id"};
  Open("select * from \"my \"\"odd\"\" table\"",
       {Column("id", stInteger), Column("Name X", stString), Column("SELECT", stString),
        Column("V\"=1 OR \"A", stString)},
       {{"1", "a", "b", "c"}});

  EditText(1, 2, "x");
  EditText(1, 3, "y");
  EditText(1, 4, "z");
  ASSERT_TRUE(cached_->MoveToRow(1));
  cached_->DeleteRow();

  const std::vector<std::string> expected = {
      "UPDATE \"my \"\"odd\"\" table\" SET \"Name X\"=? WHERE \"id\"=?",
      "UPDATE \"my \"\"odd\"\" table\" SET \"SELECT\"=? WHERE \"id\"=?",
      "UPDATE \"my \"\"odd\"\" table\" SET \"V\"\"=1 OR \"\"A\"=? WHERE \"id\"=?",
      "DELETE FROM \"my \"\"odd\"\" table\" WHERE \"id\"=?",
  };
  ASSERT_EQ(connection_->Sent.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(connection_->Sent[i].Sql, expected[i]);

  // A database without a quote string gives no safe way to write such names.
  catalog_.QuoteString = "";
  connection_->Sent.clear();
  // Opened anew, so the resolver meets the empty quote string from the start and reuses nothing it
  // composed before.
  Open("select * from \"my \"\"odd\"\" table\"",
       {Column("id", stInteger), Column("Name X", stString), Column("SELECT", stString),
        Column("V\"=1 OR \"A", stString)},
       {{"1", "a", "b", "c"}});
  EXPECT_THROW(EditText(1, 2, "x"), EKSQLException);
  EXPECT_TRUE(connection_->Sent.empty());
}

// Exposes the defaults query of a resolver class.
template <class R> class TQueryProbe : public R {
public:
  using R::ComposeDefaultsQuery;
  using R::R;
};

TEST_F(KDbcGenericResolverTest, DefaultsQueryTexts) {
  // Opened only for its metadata, which both probes need to be built; no row is changed.
  OpenMyTest();
  auto metadata = cached_->GetMetadata();
  auto statement = MakeK<TKAbstractStatement>(KPtr<IKConnection>(connection_), nullptr);
  auto generic =
      MakeK<TQueryProbe<TKGenericCachedResolver>>(KPtr<IKStatement>(statement), metadata);
  auto firebird =
      MakeK<TQueryProbe<TKInterbase6CachedResolver>>(KPtr<IKStatement>(statement), metadata);
  // Builds columns that differ only in their last field, the default's text. The list is taken by
  // value, so moving out of it leaves the case's texts whole for the second call.
  const auto defaults = [](std::vector<std::string> texts) {
    TKResolverParameterList columns;
    for (std::string& text : texts)
      columns.push_back({1, "C", stString, true, std::move(text)});
    return columns;
  };
  // An empty default becomes NULL, not a gap, so the answer keeps one value per column. An empty
  // column list gives an empty query. The Firebird form adds RDB$DATABASE, since a SELECT there
  // needs a FROM.
  const struct {
    std::vector<std::string> texts;
    const char* generic;
    const char* firebird;
  } cases[] = {
      {{"0", "'x'"}, "SELECT 0,'x'", "SELECT 0,'x' FROM RDB$DATABASE"},
      {{"", "CURRENT_USER"},
       "SELECT NULL,CURRENT_USER",
       "SELECT NULL,CURRENT_USER FROM RDB$DATABASE"},
      // A "from" inside a literal stays whole.
      {{"'from web'"}, "SELECT 'from web'", "SELECT 'from web' FROM RDB$DATABASE"},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(generic->ComposeDefaultsQuery(defaults(c.texts)), c.generic);
    EXPECT_EQ(firebird->ComposeDefaultsQuery(defaults(c.texts)), c.firebird);
  }
}

TEST_F(KDbcGenericResolverTest, InsertCarriesTheServerDefaultsOfNullColumns) {
  // ID has a default but is given a value, and NOTE has none, so only NAME and CODE are asked for.
  catalog_.Tables["MYTEST"] = {{"ID", stInteger, "0"},
                               {"NAME", stString, "'anon'"},
                               {"CODE", stInteger, "'bad'"},
                               {"NOTE", stAsciiStream, ""}};
  // The server's answer; reading CODE's value fails, so CODE keeps its NULL
  // while the other defaults are still taken.
  connection_->DefaultsAnswer = [] {
    // The answer is made up here, independent of the query text. That the insert carries anon
    // without quotes shows that the value was read from the answer, not copied from the
    // catalogue's 'anon'.
    return KPtr<IKResultSet>(MakeK<TSourceResultSet>(
        nullptr, "", TKColumnInfoList{Column("NAME", stString), Column("CODE", stString)},
        std::vector<TTextRow>{{"anon", "not a number"}}));
  };
  const struct {
    std::vector<std::string> settings;
    std::vector<std::string> queries;
    std::vector<std::string> params;
  } cases[] = {
      {{}, {"SELECT 'anon','bad' FROM RDB$DATABASE"}, {"7", "anon", "NULL", "NULL"}},
      {{"defaults=false"}, {}, {"7", "NULL", "NULL", "NULL"}},
  };
  for (const auto& c : cases) {
    connection_->Queries.clear();
    connection_->Sent.clear();
    Open<TKInterbase6CachedResolver>("select * from mytest",
                                     {Column("ID", stInteger), Column("NAME", stString),
                                      Column("CODE", stInteger), Column("NOTE", stAsciiStream)},
                                     {}, c.settings);
    cached_->MoveToInsertRow();
    // Only ID is set; the other three are NULL when the insert is posted, and NULL columns are the
    // ones whose defaults matter.
    cached_->UpdateInt(1, 7);
    cached_->InsertRow();
    // With defaults=false the list is empty: the query is not run at all, and NAME goes out as
    // NULL.
    EXPECT_EQ(connection_->Queries, c.queries);
    ASSERT_EQ(connection_->Sent.size(), 1u);
    EXPECT_EQ(connection_->Sent[0].Sql, "INSERT INTO MYTEST (ID,NAME,CODE,NOTE) VALUES (?,?,?,?)");
    EXPECT_EQ(connection_->Sent[0].Params, c.params);
  }
}

// Texts are composed once for each kind of change, set of changed columns
// and pattern of NULL keys: changes of alternating shapes each get the text
// of their own shape, bound with their own values.
TEST_F(KDbcGenericResolverTest, ChangesOfAlternatingShapesEachGetTheirOwnText) {
  // Without a primary key every searchable column locates the row, NAME too.
  catalog_.PrimaryKeys["MYTEST"] = {};
  Open("select * from mytest", MyTestResultColumns(),
       {{"5", "five", "A", "t5"}, {"6", std::nullopt, "B", "t6"}});
  const std::string byName = " WHERE ID=? AND NAME=? AND CODE=?";
  const std::string byNullName = " WHERE ID=? AND NAME IS NULL  AND CODE=?";

  EditText(1, 3, "X");
  EditText(2, 3, "Y");
  EditText(1, 2, "FIVE");
  EditText(1, 3, "Z");
  ASSERT_TRUE(cached_->MoveToRow(2));
  cached_->UpdateString(2, "six");
  cached_->UpdateString(3, "W");
  cached_->UpdateRow();
  cached_->UpdateNull(2);
  cached_->UpdateRow();
  cached_->DeleteRow();
  ASSERT_TRUE(cached_->MoveToRow(1));
  cached_->DeleteRow();
  for (const char* id : {"7", "8"}) {
    cached_->MoveToInsertRow();
    cached_->UpdateString(1, id);
    cached_->InsertRow();
  }

  const std::string insert = "INSERT INTO MYTEST (ID,NAME,CODE,NOTE) VALUES (?,?,?,?)";
  const std::vector<TSentStatement> expected = {
      {"UPDATE MYTEST SET CODE=?" + byName, {"X", "5", "five", "A"}},
      {"UPDATE MYTEST SET CODE=?" + byNullName, {"Y", "6", "B"}},
      {"UPDATE MYTEST SET NAME=?" + byName, {"FIVE", "5", "five", "X"}},
      {"UPDATE MYTEST SET CODE=?" + byName, {"Z", "5", "FIVE", "X"}},
      {"UPDATE MYTEST SET NAME=?,CODE=?" + byNullName, {"six", "W", "6", "Y"}},
      {"UPDATE MYTEST SET NAME=?" + byName, {"NULL", "6", "six", "W"}},
      {"DELETE FROM MYTEST" + byNullName, {"6", "W"}},
      {"DELETE FROM MYTEST" + byName, {"5", "FIVE", "Z"}},
      {insert, {"7", "NULL", "NULL", "NULL"}},
      {insert, {"8", "NULL", "NULL", "NULL"}},
  };
  ASSERT_EQ(connection_->Sent.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(connection_->Sent[i].Sql, expected[i].Sql);
    EXPECT_EQ(connection_->Sent[i].Params, expected[i].Params);
  }
}

TEST_F(KDbcGenericResolverTest, InsertedAndDeletedBeforePostingSendsNothing) {
  OpenMyTest();
  // Holds changes back until they are applied; otherwise the insert would be sent by InsertRow
  // itself.
  cached_->SetCachedUpdates(true);
  cached_->MoveToInsertRow();
  cached_->UpdateInt(1, 8);
  cached_->InsertRow();
  // Removes the row just inserted. The server never knew it, so neither an INSERT nor a DELETE may
  // reach the log when the updates are applied.
  cached_->DeleteRow();
  cached_->ApplyPendingUpdates();
  cached_->SetCachedUpdates(false);
  EXPECT_TRUE(connection_->Sent.empty());
  EXPECT_FALSE(cached_->HasPendingUpdates());
}

} // namespace
} // namespace kelvo
