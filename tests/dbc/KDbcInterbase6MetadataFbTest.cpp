// The Firebird database metadata against a real Firebird: capabilities and
// identifier quoting, the catalogue queries over the system tables, names no
// query text can be bent by, the cache, and result sets learning their
// columns from the catalogue.
#include "kelvo/dbc/KDbcInterbase6Metadata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/platform/Format.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

using TRow = std::vector<std::string>;
using TRows = std::vector<TRow>;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The given columns of every row as text, "<null>" for NULL; closes rows.
TRows Read(const KPtr<IKResultSet>& rows, const std::vector<int32_t>& columns) {
  TRows result;
  while (rows->Next()) {
    TRow row;
    for (int32_t column : columns) {
      // GetString has to come before WasNull, because WasNull speaks about the column read last.
      // The text is kept in its own variable so that a NULL can be replaced by the marker
      // afterwards.
      const std::string value = rows->GetString(column);
      row.push_back(rows->WasNull() ? "<null>" : value);
    }
    result.push_back(row);
  }
  rows->Close();
  return result;
}

// Counts the catalogue queries the driver reports sending.
class TQueryCounter : public TInterfacedObject, public virtual IKLogListener {
public:
  // Keeps only execute events without an error whose text mentions "RDB$", so ordinary statements
  // on test tables and failed queries do not count. A test's own query on a system table, such as
  // one on RDB$DATABASE, does count.
  void ReceiveLogEvent(const TKLoggingEvent& event) override {
    if (event.LogCategory == lkExecute && event.ErrorNumber == 0 &&
        Contains(event.MessageText, "RDB$"))
      Sql.push_back(event.MessageText);
  }
  // Messages in order of arrival, never cleared during a test. Sql[0] is therefore the first
  // catalogue query since SetUp, and tests interested in later traffic compare against a size they
  // noted earlier.
  std::vector<std::string> Sql;
};

// Runs every test against a database requested in SetUp for the current mode. Tests reuse table
// names such as MYTEST and expect exact row lists, so they rely on starting without each other's
// tables. Execute prepares the schema, metadata_ answers the questions, and counter_ shows which
// of them reached the server.
class KDbcInterbase6MetadataFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam(), "DEFAULT CHARACTER SET UTF8");
    // Leaves the other members empty, which is why TearDown tests each pointer before using it.
    if (!database_) return;
    connection_ = database_->Connect();
    connection_->Open();
    metadata_ = connection_->GetMetadata();
    counter_ = MakeK<TQueryCounter>();
    // Registered last, after the connection is open and the metadata fetched, so nothing sent by
    // those steps enters the counts. Tests that expect exactly one query depend on this.
    DriverManager()->AddLogListener(counter_);
  }

  void TearDown() override {
    // The driver manager outlives the fixture, so the listener is taken off here; otherwise it
    // would go on collecting events during later tests. Doing it before Close also keeps the
    // closing traffic out.
    if (counter_) DriverManager()->RemoveLogListener(counter_);
    if (connection_) connection_->Close();
  }

  // Runs all statements in order and commits once at the end. Firebird completes schema changes at
  // commit, so a table and the rows inserted into it need two separate calls.
  void Execute(std::initializer_list<const char*> statements) {
    for (const char* sql : statements)
      ExecuteSql(*connection_, sql);
    connection_->Commit();
  }

  // Declared first and therefore destroyed last, after the fixture has let go of its counter,
  // metadata and connection pointers.
  std::unique_ptr<TKTestDatabase> database_;
  KPtr<IKConnection> connection_;
  KPtr<IKDatabaseMetadata> metadata_;
  KPtr<TQueryCounter> counter_;
};

TEST_P(KDbcInterbase6MetadataFbTest, ConnectionCreatesTheFirebirdMetadata) {
  // An ASSERT, because the reference cast near the end of this test would throw std::bad_cast for
  // any other metadata type.
  ASSERT_NE(dynamic_cast<TKInterbase6DatabaseMetadata*>(metadata_.get()), nullptr);
  EXPECT_EQ(metadata_->GetConnection().get(), connection_.get());
  EXPECT_EQ(metadata_->GetURL(), database_->Url());
  EXPECT_EQ(metadata_->GetDatabaseProductName(), "Interbase/Firebird");
  EXPECT_TRUE(metadata_->StoresUpperCaseIdentifiers());
  EXPECT_TRUE(metadata_->StoresMixedCaseQuotedIdentifiers());
  EXPECT_FALSE(metadata_->StoresUpperCaseQuotedIdentifiers());
  EXPECT_EQ(metadata_->GetSearchStringEscape(), "\\");
  EXPECT_EQ(metadata_->GetDefaultTransactionIsolation(), tiSerializable);
  EXPECT_FALSE(metadata_->SupportsTransactionIsolationLevel(tiNone));
  EXPECT_FALSE(metadata_->SupportsTransactionIsolationLevel(tiReadUncommitted));
  EXPECT_TRUE(metadata_->SupportsTransactionIsolationLevel(tiReadCommitted));
  EXPECT_TRUE(metadata_->SupportsResultSetConcurrency(ckScrollable, caReadOnly));
  EXPECT_FALSE(metadata_->SupportsResultSetConcurrency(ckScrollable, caUpdatable));
  EXPECT_FALSE(metadata_->SupportsResultSetType(ckForwardOnly));
  EXPECT_TRUE(Contains(metadata_->GetSQLKeywords(), "MERGE, MESSAGE"));
  auto& firebird = dynamic_cast<TKInterbase6DatabaseMetadata&>(*metadata_);
  EXPECT_TRUE(Contains(firebird.GetServerVersionText(), "Firebird"));
}

TEST_P(KDbcInterbase6MetadataFbTest, QuoteAndUnquoteFollowFirebirdRules) {
  const KPtr<IKIdentifierConvertor> convertor = metadata_->GetNameConvertor();
  struct TCase {
    const char* Name;
    const char* Quoted;
  };
  // A name stays bare only if it needs no help to survive: capitals, digits and underscores, no
  // leading digit, not a keyword. ORDER is quoted as a keyword, mytest because the server would
  // fold it to capitals, 1ABC for its first character. A$B is quoted too, since the dollar sign is
  // not among the characters left bare.
  const TCase quoting[] = {
      {"MYTEST", "MYTEST"},     {"MY_TEST1", "MY_TEST1"}, {"mytest", "\"mytest\""},
      {"MyTest", "\"MyTest\""}, {"ORDER", "\"ORDER\""},   {"order", "\"order\""},
      {"1ABC", "\"1ABC\""},     {"A B", "\"A B\""},       {"TRIGGER", "\"TRIGGER\""},
      {"A$B", "\"A$B\""},
  };
  for (const TCase& c : quoting)
    EXPECT_EQ(convertor->Quote(c.Name), c.Quoted) << c.Name;

  // The fields swap roles here: Name holds the input as written in SQL and Quoted the expected
  // plain name. Text without quotes is folded to capitals as the server does, so id becomes ID,
  // while "a b" only loses its quotes.
  const TCase unquoting[] = {
      {"\"MyTest\"", "MyTest"}, {"MyTest", "MYTEST"}, {"\"a b\"", "a b"}, {"id", "ID"}};
  for (const TCase& c : unquoting)
    EXPECT_EQ(convertor->Unquote(c.Name), c.Quoted) << c.Name;
}

TEST_P(KDbcInterbase6MetadataFbTest, GetColumnsDescribesEveryColumnKind) {
  Execute({"CREATE DOMAIN D_CODE AS VARCHAR(5) DEFAULT 'dom'",
           "CREATE TABLE MYTEST (ID INTEGER NOT NULL, NAME VARCHAR(10) DEFAULT 'abc', "
           "CODE D_CODE, CODE2 D_CODE DEFAULT 'own', PRICE NUMERIC(15,2) DEFAULT 0, "
           "AMOUNT DECIMAL(9,3), MEMO BLOB SUB_TYPE TEXT, \"lower case\" SMALLINT, "
           "PIC BLOB SUB_TYPE 0, CONSTRAINT PK_MYTEST PRIMARY KEY (ID))",
           "COMMENT ON TABLE MYTEST IS 'the test table'", "COMMENT ON DOMAIN D_CODE IS 'a code'"});
  // COLUMN_NAME, DATA_TYPE, DECIMAL_DIGITS, NULLABLE, REMARKS,
  // COLUMN_DEF, ORDINAL_POSITION, IS_NULLABLE, CASE_SENSITIVE, NUM_PREC_RADIX,
  // WRITABLE, READONLY
  const std::vector<int32_t> columns = {4, 5, 9, 11, 12, 13, 17, 18, 20, 10, 22, 24};
  // Data types are read back as text, so the expected enum value is turned into its decimal form
  // as well.
  auto type = [](TKSQLType t) { return std::to_string(static_cast<int>(t)); };
  // The values follow the order of the columns list, where 10 comes after 20. CODE has no default
  // of its own and shows the domain's 'dom', while CODE2 overrides it with 'own'; both take their
  // remark from the domain. Defaults appear without the DEFAULT keyword, and only the quoted
  // lower-case name is case sensitive.
  const TRows expected = {
      {"ID", type(stInteger), "0", "0", "<null>", "<null>", "1", "NO", "False", "10", "True",
       "False"},
      {"NAME", type(stString), "0", "1", "<null>", "'abc'", "2", "YES", "False", "10", "True",
       "False"},
      {"CODE", type(stString), "0", "1", "a code", "'dom'", "3", "YES", "False", "10", "True",
       "False"},
      {"CODE2", type(stString), "0", "1", "a code", "'own'", "4", "YES", "False", "10", "True",
       "False"},
      {"PRICE", type(stBigDecimal), "2", "1", "<null>", "0", "5", "YES", "False", "10", "True",
       "False"},
      {"AMOUNT", type(stBigDecimal), "3", "1", "<null>", "<null>", "6", "YES", "False", "10",
       "True", "False"},
      {"MEMO", type(stAsciiStream), "0", "1", "<null>", "<null>", "7", "YES", "False", "10", "True",
       "False"},
      {"lower case", type(stShort), "0", "1", "<null>", "<null>", "8", "YES", "True", "10", "True",
       "False"},
      {"PIC", type(stBinaryStream), "0", "1", "<null>", "<null>", "9", "YES", "False", "10", "True",
       "False"},
  };
  // An empty column pattern means all columns, returned in table order.
  EXPECT_EQ(Read(metadata_->GetColumns("", "", "MYTEST", ""), columns), expected);
  for (const TRow& row : Read(metadata_->GetColumns("", "", "MYTEST", ""), {1, 2, 3}))
    EXPECT_EQ(row, (TRow{"<null>", "<null>", "MYTEST"}));

  // The two reads above passed the same arguments, so the second was answered from the cache and
  // only one query was sent.
  ASSERT_EQ(counter_->Sql.size(), 1u);
  // A name without wildcards is compared with "=", and the empty column pattern adds no condition
  // of its own.
  EXPECT_TRUE(Contains(counter_->Sql[0], " WHERE a.RDB$RELATION_NAME = 'MYTEST' ORDER BY "));

  // Patterns restrict by name; the lower-case column is found by its case.
  EXPECT_EQ(Read(metadata_->GetColumns("", "", "MY%", "CODE%"), {4}), (TRows{{"CODE"}, {"CODE2"}}));
  EXPECT_EQ(Read(metadata_->GetColumns("", "", "MYTEST", "lower case"), {4}),
            (TRows{{"lower case"}}));
  // The name is not folded to capitals, so "mytest" does not find MYTEST.
  EXPECT_EQ(Read(metadata_->GetColumns("", "", "mytest", ""), {4}), TRows{});
  // Sql[1] belongs to the MY% and CODE% question, the second one to reach the server. The driver
  // appends a further % to the pattern, giving MY%%, which matches the same names as a single one.
  EXPECT_TRUE(Contains(counter_->Sql[1], "a.RDB$RELATION_NAME || '' like 'MY%%'"));
}

TEST_P(KDbcInterbase6MetadataFbTest, ADefaultOfAnyLengthComesWhole) {
  const std::string text(300, 'x');
  const std::string table =
      "CREATE TABLE LONGDEF (ID INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(400) DEFAULT '" + text +
      "')";
  Execute({table.c_str()});
  KPtr<IKResultSet> rows = metadata_->GetColumns("", "", "LONGDEF", "NOTE");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(13), "'" + text + "'");
}

TEST_P(KDbcInterbase6MetadataFbTest, GetPrimaryKeysComparesExactNames) {
  // The neighbours are traps: MYXTABLE would match if "_" acted as a wildcard, and MY_TABLE2 if
  // the name were taken as a prefix. The key is declared as (B, A), so A must report position 2
  // although it sorts first.
  Execute({"CREATE TABLE MY_TABLE (B INTEGER NOT NULL, A INTEGER NOT NULL, C INTEGER, "
           "CONSTRAINT PK_MY PRIMARY KEY (B, A))",
           "CREATE TABLE MYXTABLE (X INTEGER NOT NULL PRIMARY KEY)",
           "CREATE TABLE MY_TABLE2 (Y INTEGER NOT NULL PRIMARY KEY)",
           "CREATE TABLE NOKEY (N INTEGER)"});
  // Key columns come in name order, each with its place in the key.
  EXPECT_EQ(Read(metadata_->GetPrimaryKeys("", "", "MY_TABLE"), {1, 2, 3, 4, 5, 6}),
            (TRows{{"<null>", "<null>", "MY_TABLE", "A", "2", "PK_MY"},
                   {"<null>", "<null>", "MY_TABLE", "B", "1", "PK_MY"}}));
  EXPECT_TRUE(Contains(counter_->Sql.back(), "AND a.RDB$RELATION_NAME = 'MY_TABLE' ORDER BY"));
  EXPECT_EQ(Read(metadata_->GetPrimaryKeys("", "", "NOKEY"), {4}), TRows{});

  // The second identical question is answered without the server, and a
  // caller closing its copy does not disturb the next one.
  const size_t sent = counter_->Sql.size();
  EXPECT_EQ(Read(metadata_->GetPrimaryKeys("", "", "MY_TABLE"), {4}), (TRows{{"A"}, {"B"}}));
  EXPECT_EQ(Read(metadata_->GetPrimaryKeys("", "", "MY_TABLE"), {4}), (TRows{{"A"}, {"B"}}));
  EXPECT_EQ(counter_->Sql.size(), sent);
  // The cache key is the method's tag followed by the arguments, joined by colons; the empty
  // catalogue and schema leave three colons in a row. Dropping the entry makes the next call send
  // exactly one more query.
  metadata_->ClearMetadataCacheEntry(Format("get-primary-keys:::%s", "MY_TABLE"));
  EXPECT_EQ(Read(metadata_->GetPrimaryKeys("", "", "MY_TABLE"), {4}), (TRows{{"A"}, {"B"}}));
  EXPECT_EQ(counter_->Sql.size(), sent + 1);
}

TEST_P(KDbcInterbase6MetadataFbTest, NamesCannotChangeWhatACatalogueQueryDoes) {
  // Inside a quoted identifier a doubled quote stands for one, so the table's real name is the
  // string given in table below. Its apostrophes and the word select would break a query that
  // pasted the name in unescaped.
  Execute({"CREATE TABLE \"it's \"\"quoted\"\" select\" (\"a'b\" INTEGER NOT NULL, "
           "\"order\" VARCHAR(3) DEFAULT 'o''k', \"where x\" INTEGER, "
           "CONSTRAINT \"pk'x\" PRIMARY KEY (\"a'b\"))",
           "CREATE UNIQUE INDEX \"ix'1\" ON \"it's \"\"quoted\"\" select\" (\"where x\")",
           "CREATE TABLE OTHER (Z INTEGER)"});
  const std::string table = "it's \"quoted\" select";
  // The metadata calls take the plain name, without SQL quoting. The default comes back as SQL
  // source text, so the apostrophe in 'o''k' stays doubled.
  EXPECT_EQ(Read(metadata_->GetColumns("", "", table, ""), {4, 13}),
            (TRows{{"a'b", "<null>"}, {"order", "'o''k'"}, {"where x", "<null>"}}));
  EXPECT_EQ(Read(metadata_->GetColumns("", "", table, "a'b"), {4}), (TRows{{"a'b"}}));
  EXPECT_EQ(Read(metadata_->GetPrimaryKeys("", "", table), {3, 4, 6}),
            (TRows{{table, "a'b", "pk'x"}}));
  // With the unique flag set, the answer holds the explicit unique index and the one behind the
  // primary key, which carries the constraint's name.
  EXPECT_EQ(Read(metadata_->GetIndexInfo("", "", table, true, false), {6, 9}),
            (TRows{{"ix'1", "where x"}, {"pk'x", "a'b"}}));
  EXPECT_EQ(Read(metadata_->GetTables("", "", "it's%", {}), {3, 4}), (TRows{{table, "TABLE"}}));

  // Names that would widen or end the condition if they were pasted as SQL.
  const char* hostile[] = {"x' OR '1'='1", "%' OR 1=1 --", "OTHER' --",
                           "OTHER'); DROP TABLE OTHER; --"};
  // Each name must be treated as data and match nothing. One of them contains "%", so the pattern
  // form of the condition is exercised along with the exact one.
  for (const char* name : hostile) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Read(metadata_->GetColumns("", "", name, ""), {4}), TRows{});
    EXPECT_EQ(Read(metadata_->GetPrimaryKeys("", "", name), {4}), TRows{});
    EXPECT_EQ(Read(metadata_->GetTables("", "", name, {}), {3}), TRows{});
    EXPECT_EQ(Read(metadata_->GetIndexInfo("", "", name, false, false), {6}), TRows{});
  }
  // OTHER has not been asked for under this exact name before, so the answer comes from the server
  // and proves that the table still exists.
  EXPECT_EQ(Read(metadata_->GetColumns("", "", "OTHER", ""), {4}), (TRows{{"Z"}}));
}

TEST_P(KDbcInterbase6MetadataFbTest, TooLongPatternsAndFailingQueriesLeaveNothingBehind) {
  // One character over the limit: 63 is refused, while the 62 characters tried further down are
  // accepted and simply match no table.
  const std::string tooLong(63, 'A');
  const size_t sent = counter_->Sql.size();
  try {
    metadata_->GetColumns("", "", tooLong, "");
    ADD_FAILURE() << "no error";
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, MsgPatternTooLong);
  }
  EXPECT_THROW(metadata_->GetPrimaryKeys("", "", tooLong), EKSQLException);
  // The column pattern is held to the same limit, even when the table pattern is short.
  EXPECT_THROW(metadata_->GetColumns("", "", "%", tooLong), EKSQLException);
  // The length check comes before any query is built and sent, so the three refused calls leave
  // the count unchanged.
  EXPECT_EQ(counter_->Sql.size(), sent);
  EXPECT_EQ(Read(metadata_->GetColumns("", "", std::string(62, 'A'), ""), {4}), TRows{});

  // A lost attachment makes the system query fail; nothing is cached then.
  Execute({"CREATE TABLE MYTEST (ID INTEGER)"});
  // The attachment's own number is needed so that a second connection can single it out. MYTEST is
  // already committed at this point and survives the loss of the attachment.
  const int64_t attachment =
      QueryInteger(*connection_, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  KPtr<IKConnection> killer = database_->Connect();
  killer->Open();
  // Deleting a row from MON$ATTACHMENTS makes Firebird shut down that attachment. The number is
  // narrowed to 32 bits to fit the %d.
  ExecuteSql(*killer, Format("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %d",
                             static_cast<int32_t>(attachment)));
  killer->Commit();
  killer->Close();
  EXPECT_THROW(metadata_->GetColumns("", "", "MYTEST", ""), EKSQLException);
  auto& firebird = dynamic_cast<TKInterbase6DatabaseMetadata&>(*metadata_);
  // The key ends in a colon because the column pattern was empty. Had the failed call left an
  // entry under it, the same question after reconnecting would be answered from that entry instead
  // of the server.
  EXPECT_FALSE(firebird.TakeFromCache("get-columns:::MYTEST:"));
  // Closing may itself report the lost attachment. The error is swallowed so that the same
  // connection object can be opened again below.
  try {
    connection_->Close();
  } catch (const EKSQLException&) {
    // The attachment is gone already.
  }
  connection_->Open();
  EXPECT_EQ(Read(metadata_->GetColumns("", "", "MYTEST", ""), {4}), (TRows{{"ID"}}));
}

TEST_P(KDbcInterbase6MetadataFbTest, TablesIndexesAndBestRowIdentifier) {
  Execute({"CREATE TABLE T1 (ID INTEGER NOT NULL, A VARCHAR(5), B INTEGER, M BLOB, "
           "CONSTRAINT PK_T1 PRIMARY KEY (ID))",
           "CREATE TABLE T2 (X INTEGER, Y VARCHAR(3), M BLOB SUB_TYPE TEXT, P BLOB)",
           "CREATE INDEX IX_T1_B ON T1 (B)", "CREATE DESCENDING INDEX IX_T1_AB ON T1 (A, B)",
           "CREATE TABLE T3 (U INTEGER NOT NULL, V INTEGER NOT NULL, W INTEGER)",
           "CREATE UNIQUE INDEX UX_T3 ON T3 (V, U)", "CREATE VIEW V1 AS SELECT ID FROM T1"});

  EXPECT_EQ(Read(metadata_->GetTables("", "", "T%", {}), {1, 2, 3, 4}),
            (TRows{{"<null>", "<null>", "T1", "TABLE"},
                   {"<null>", "<null>", "T2", "TABLE"},
                   {"<null>", "<null>", "T3", "TABLE"}}));
  EXPECT_EQ(Read(metadata_->GetTables("", "", "", {"VIEW"}), {3, 4}), (TRows{{"V1", "VIEW"}}));
  EXPECT_EQ(Read(metadata_->GetTables("", "", "RDB$RELATIONS", {}), {4}),
            (TRows{{"SYSTEM TABLE"}}));
  EXPECT_EQ(Read(metadata_->GetTables("", "", "", {"TABLE", "VIEW"}), {3}),
            (TRows{{"T1"}, {"T2"}, {"T3"}, {"V1"}}));
  EXPECT_EQ(Read(metadata_->GetTableTypes(), {1}), (TRows{{"TABLE"}, {"VIEW"}, {"SYSTEM TABLE"}}));

  // Unique indexes first, then by name and position.
  EXPECT_EQ(Read(metadata_->GetIndexInfo("", "", "T1", false, false), {3, 4, 6, 8, 9, 10}),
            (TRows{{"T1", "False", "PK_T1", "1", "ID", "A"},
                   {"T1", "True", "IX_T1_AB", "1", "A", "D"},
                   {"T1", "True", "IX_T1_AB", "2", "B", "D"},
                   {"T1", "True", "IX_T1_B", "1", "B", "A"}}));
  EXPECT_EQ(Read(metadata_->GetIndexInfo("", "", "T1", true, false), {6}), (TRows{{"PK_T1"}}));

  // SCOPE, COLUMN_NAME, DATA_TYPE, PSEUDO_COLUMN
  const std::vector<int32_t> best = {1, 2, 3, 8};
  const std::string integer = std::to_string(static_cast<int>(stInteger));
  const std::string text = std::to_string(static_cast<int>(stString));
  EXPECT_EQ(Read(metadata_->GetBestRowIdentifier("", "", "T1", 0, false), best),
            (TRows{{"2", "ID", integer, "1"}}));
  EXPECT_EQ(Read(metadata_->GetBestRowIdentifier("", "", "T3", 0, false), {2}),
            (TRows{{"U"}, {"V"}}));
  // Without a key or unique index: every column that holds no blob.
  EXPECT_EQ(Read(metadata_->GetBestRowIdentifier("", "", "T2", 0, true), best),
            (TRows{{"2", "X", integer, "1"}, {"2", "Y", text, "1"}}));

  // A "_" in the table name is a plain character: NO_KEY must not pull in
  // the columns of NOXKEY.
  Execute({"CREATE TABLE NO_KEY (N INTEGER)", "CREATE TABLE NOXKEY (Q INTEGER)"});
  EXPECT_EQ(Read(metadata_->GetBestRowIdentifier("", "", "NO_KEY", 0, true), {2}), (TRows{{"N"}}));
}

TEST_P(KDbcInterbase6MetadataFbTest, TheOtherCatalogueQueries) {
  Execute({"CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, K INTEGER NOT NULL, "
           "CONSTRAINT UQ_P UNIQUE (K))",
           "CREATE TABLE C (ID INTEGER, PID INTEGER, CONSTRAINT FK_C FOREIGN KEY (PID) "
           "REFERENCES P (ID) ON DELETE CASCADE)",
           "CREATE GENERATOR GEN_A", "CREATE SEQUENCE GEN_B",
           "CREATE PROCEDURE ADD_ONE (N INTEGER) RETURNS (R INTEGER) AS BEGIN R = N + 1; "
           "SUSPEND; END",
           "CREATE PROCEDURE NOTHING AS BEGIN END", "GRANT SELECT ON C TO PUBLIC",
           "GRANT UPDATE (PID) ON C TO PUBLIC"});

  // ADD_ONE has an output parameter and reports type 2; NOTHING returns nothing and reports 1.
  EXPECT_EQ(Read(metadata_->GetProcedures("", "", ""), {3, 8}),
            (TRows{{"ADD_ONE", "2"}, {"NOTHING", "1"}}));
  const std::string integer = std::to_string(static_cast<int>(stInteger));
  // Outputs before inputs; COLUMN_TYPE 4 is an output, 1 an input.
  EXPECT_EQ(Read(metadata_->GetProcedureColumns("", "", "ADD_ONE", ""), {3, 4, 5, 6}),
            (TRows{{"ADD_ONE", "R", "4", integer}, {"ADD_ONE", "N", "1", integer}}));
  EXPECT_EQ(Read(metadata_->GetGenerators("", "", "GEN%"), {3}), (TRows{{"GEN_A"}, {"GEN_B"}}));

  // PKTABLE_NAME, PKCOLUMN_NAME, FKTABLE_NAME, FKCOLUMN_NAME, KEY_SEQ,
  // UPDATE_RULE, DELETE_RULE, FK_NAME
  const TRows key = {{"P", "ID", "C", "PID", "1", "1", "0", "FK_C"}};
  // One foreign key seen from both ends: C imports it and P exports it, so both calls must give
  // the same row. The 0 is the delete rule, CASCADE, and the 1 is the update rule, which the
  // declaration leaves at its default.
  EXPECT_EQ(Read(metadata_->GetImportedKeys("", "", "C"), {3, 4, 7, 8, 9, 10, 11, 12}), key);
  EXPECT_EQ(Read(metadata_->GetExportedKeys("", "", "P"), {3, 4, 7, 8, 9, 10, 11, 12}), key);
  EXPECT_EQ(Read(metadata_->GetImportedKeys("", "", "P"), {3}), TRows{});

  // Only rows granted to PUBLIC are kept, so entries for other grantees, such as the table's
  // owner, do not affect the comparison.
  TRows publicGrants;
  for (const TRow& row : Read(metadata_->GetTablePrivileges("", "", "C"), {3, 5, 6}))
    if (row[1] == "PUBLIC") publicGrants.push_back(row);
  // The UPDATE grant covers just the column PID and must not appear as a privilege on the whole
  // table.
  EXPECT_EQ(publicGrants, (TRows{{"C", "PUBLIC", "SELECT"}}));
  TRows columnGrants;
  for (const TRow& row : Read(metadata_->GetColumnPrivileges("", "", "C", "PID"), {4, 6, 7}))
    if (row[1] == "PUBLIC") columnGrants.push_back(row);
  // The reverse holds here: the SELECT granted on the whole table is not repeated for the column.
  EXPECT_EQ(columnGrants, (TRows{{"PID", "PUBLIC", "UPDATE"}}));

  bool sawInteger = false;
  for (const TRow& row : Read(metadata_->GetTypeInfo(), {1, 2}))
    sawInteger = sawInteger || (row[0] == "LONG" && row[1] == integer);
  EXPECT_TRUE(sawInteger);
  EXPECT_EQ(Read(metadata_->GetVersionColumns("", "", "P"), {2}), (TRows{{"ctid"}}));
}

// What a schema browser shows beyond the standard columns: how each column
// is declared, its domain and computed expression, procedure sources and how
// sequences start and step.
TEST_P(KDbcInterbase6MetadataFbTest, DeclarationsSourcesAndSequenceSteps) {
  Execute(
      {"CREATE DOMAIN D_PRICE AS NUMERIC(9,2) DEFAULT 0 CHECK (VALUE >= 0)",
       "CREATE TABLE ITEM (ID INTEGER NOT NULL, NAME VARCHAR(30), CODE CHAR(3) CHARACTER SET "
       "OCTETS, PRICE D_PRICE, TOTAL COMPUTED BY (PRICE * 2), QTY SMALLINT, BIG BIGINT, "
       "AMOUNT DECIMAL(15,3), RATE DOUBLE PRECISION, SOLD_ON DATE, AT_TIME TIME, STAMP TIMESTAMP, "
       "OK BOOLEAN, MEMO BLOB SUB_TYPE TEXT, PIC BLOB SUB_TYPE BINARY, SLOTS INTEGER[0:2], "
       "CONSTRAINT PK_ITEM PRIMARY KEY (ID))",
       "CREATE PROCEDURE TWICE (N INTEGER) RETURNS (R INTEGER) AS BEGIN R = N * 2; SUSPEND; "
       "END",
       "CREATE SEQUENCE S_ITEM START WITH 10 INCREMENT BY 5", "CREATE GENERATOR G_OLD"});
  // COLUMN_NAME, DECLARED_TYPE, DOMAIN_NAME, COMPUTED_SOURCE
  EXPECT_EQ(Read(metadata_->GetColumns("", "", "ITEM", ""), {4, 25, 26, 27}),
            (TRows{{"ID", "INTEGER", "<null>", "<null>"},
                   {"NAME", "VARCHAR(30)", "<null>", "<null>"},
                   {"CODE", "CHAR(3) CHARACTER SET OCTETS", "<null>", "<null>"},
                   {"PRICE", "NUMERIC(9, 2)", "D_PRICE", "<null>"},
                   {"TOTAL", "NUMERIC(18, 2)", "<null>", "(PRICE * 2)"},
                   {"QTY", "SMALLINT", "<null>", "<null>"},
                   {"BIG", "BIGINT", "<null>", "<null>"},
                   {"AMOUNT", "DECIMAL(15, 3)", "<null>", "<null>"},
                   {"RATE", "DOUBLE PRECISION", "<null>", "<null>"},
                   {"SOLD_ON", "DATE", "<null>", "<null>"},
                   {"AT_TIME", "TIME", "<null>", "<null>"},
                   {"STAMP", "TIMESTAMP", "<null>", "<null>"},
                   {"OK", "BOOLEAN", "<null>", "<null>"},
                   {"MEMO", "BLOB SUB_TYPE TEXT", "<null>", "<null>"},
                   {"PIC", "BLOB SUB_TYPE BINARY", "<null>", "<null>"},
                   {"SLOTS", "INTEGER[0:2]", "<null>", "<null>"}}));
  EXPECT_EQ(Read(metadata_->GetProcedures("", "", "TWICE"), {3, 9}),
            (TRows{{"TWICE", "BEGIN R = N * 2; SUSPEND; END"}}));
  Execute({"CREATE PROCEDURE LABEL (N NUMERIC(9,2), S VARCHAR(8)) RETURNS (R VARCHAR(20)) AS "
           "BEGIN R = S || N; SUSPEND; END"});
  EXPECT_EQ(Read(metadata_->GetProcedureColumns("", "", "LABEL", ""), {4, 14}),
            (TRows{{"R", "VARCHAR(20)"}, {"N", "NUMERIC(9, 2)"}, {"S", "VARCHAR(8)"}}));
  EXPECT_EQ(Read(metadata_->GetGenerators("", "", ""), {3, 4, 5}),
            (TRows{{"G_OLD", "0", "1"}, {"S_ITEM", "10", "5"}}));
}

TEST_P(KDbcInterbase6MetadataFbTest, ResultSetsLoadTheirColumnsFromTheCatalogue) {
  Execute({"CREATE TABLE MYTEST (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10) "
           "DEFAULT 'abc', \"lower\" INTEGER, PRICE NUMERIC(15,2) DEFAULT 1.5)",
           "CREATE TABLE OTHER (K INTEGER)"});
  Execute({"INSERT INTO MYTEST (ID) VALUES (1)"});
  KPtr<IKStatement> statement = connection_->CreateStatement();
  KPtr<IKResultSet> rows = statement->ExecuteQuery("select * from mytest");
  KPtr<IKResultSetMetadata> columns = rows->GetMetadata();
  ASSERT_EQ(columns->GetColumnCount(), 4);
  struct TExpected {
    const char* Name;
    TKNullability Nullable;
    const char* Default;
  };
  const TExpected expected[] = {{"ID", nkNotNull, ""},
                                {"NAME", nkNullable, "'abc'"},
                                {"lower", nkNullable, ""},
                                {"PRICE", nkNullable, "1.5"}};
  for (int32_t i = 1; i <= 4; ++i) {
    const TExpected& e = expected[i - 1];
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(columns->GetTableName(i), "MYTEST");
    EXPECT_EQ(columns->GetColumnName(i), e.Name);
    EXPECT_TRUE(columns->IsWritable(i));
    EXPECT_FALSE(columns->IsReadOnly(i));
    EXPECT_EQ(columns->IsNullable(i), e.Nullable);
    EXPECT_EQ(columns->GetDefaultValue(i), e.Default);
  }
  rows->Close();

  // One catalogue query for the table, none when the query runs again.
  auto columnQueries = [&] {
    size_t count = 0;
    for (const std::string& sql : counter_->Sql)
      if (Contains(sql, "FROM RDB$RELATION_FIELDS")) ++count;
    return count;
  };
  EXPECT_EQ(columnQueries(), 1u);
  rows = statement->ExecuteQuery("select m.name, o.k from mytest m join other o on o.k = m.id");
  columns = rows->GetMetadata();
  EXPECT_EQ(columns->GetTableName(1), "MYTEST");
  EXPECT_EQ(columns->GetTableName(2), "OTHER");
  rows->Close();
  EXPECT_EQ(columnQueries(), 2u);
  statement->Close();
}

INSTANTIATE_TEST_SUITE_P(Modes, KDbcInterbase6MetadataFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
