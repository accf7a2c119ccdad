// The cached result set over the Firebird driver's native one, as the
// Firebird statements hand it out: which requests get it, shared blobs,
// column labels, freeing the server statement, and rows copied straight from
// the descriptor. What holds on every driver (lazy fetching, moving backward,
// the row limit, read-only sets, transactions) is in KDbcCachedResultSetBackendTest.
#include "kelvo/dbc/KDbcCachedResultSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcInterbase6.h"
#include "kelvo/dbc/KDbcInterbase6ResultSet.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

// The cached set a query returned, or a test failure.
TKCachedResultSet& Cached(const KPtr<IKResultSet>& rows) {
  // The cast looks at the concrete class behind the interface. Throwing instead of returning null
  // lets callers use the reference unchecked; the reference holds no count, so rows must outlive
  // it.
  auto* cached = dynamic_cast<TKCachedResultSet*>(rows.get());
  if (cached == nullptr) throw Exception("not a cached result set");
  return *cached;
}

// The native result set under a cached one.
IKResultSet& Native(const KPtr<IKResultSet>& rows) {
  // The source belongs to the cached set, which lets go of it on Close, so the returned reference
  // may be used only while the set is open.
  const KPtr<IKResultSet>& source = Cached(rows).GetSourceResultSet();
  if (!dynamic_cast<TKInterbase6ResultSet*>(source.get()))
    throw Exception("the cached set is not over a native result set");
  return *source;
}

// Runs each test once per mode over a table of ten rows. SetUp creates T itself, so the database
// it gets must not hold that table yet.
class KDbcCachedResultSetFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    // Without a database SetUp stops here and connection_ stays null, which is why TearDown checks
    // it.
    database_ = MakeTestDatabase(GetParam());
    if (!database_) return;
    connection_ = Connect();
    // Kept so that OpenStatements, which looks from a different attachment, can pick out the
    // statements of this one.
    attachment_ = QueryInteger(*connection_, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    ExecuteSql(*connection_, "CREATE TABLE T (N INTEGER NOT NULL, S VARCHAR(10), "
                             "B BLOB SUB_TYPE TEXT)");
    // Firebird lets data statements use a new table only once the transaction that created it has
    // committed.
    connection_->Commit();
    // Row i holds N = i, S = "r<i>" and B = "blob <i>", so a test can work out the expected values
    // from the row number alone.
    for (int i = 1; i <= 10; ++i)
      ExecuteSql(*connection_, Format("INSERT INTO T VALUES (%d, 'r%d', 'blob %d')", i, i, i));
    // Committed so that other connections see the rows too; the blob test reads them through
    // connections of its own.
    connection_->Commit();
  }

  void TearDown() override {
    if (connection_) connection_->Close();
  }

  // Opens one more attachment on each call. Closing it is up to the caller, except for
  // connection_, which TearDown closes.
  KPtr<IKConnection> Connect(const TStrings* info = nullptr) {
    KPtr<IKConnection> connection = database_->Connect(info);
    connection->Open();
    return connection;
  }

  // A statement asking for the given cursor.
  KPtr<IKStatement> Statement(TKCursorKind type, TKCursorAccess concurrency) {
    // Both settings are made before anything is executed, because they decide whether ExecuteQuery
    // hands out a native or a cached set.
    KPtr<IKStatement> statement = connection_->CreateStatement();
    statement->SetResultSetType(type);
    statement->SetResultSetConcurrency(concurrency);
    return statement;
  }

  // Server statements the test's connection holds, as another attachment
  // sees them in the monitoring tables.
  int64_t OpenStatements() {
    // A fresh connection for each count: Firebird freezes what the monitoring tables show at their
    // first use in a transaction, so a reused one could report an old state. Its own query is not
    // counted, as the filter names the other attachment.
    KPtr<IKConnection> monitor = Connect();
    const int64_t count = QueryInteger(*monitor, Format("SELECT COUNT(*) FROM MON$STATEMENTS "
                                                        "WHERE MON$ATTACHMENT_ID = %d",
                                                        static_cast<int32_t>(attachment_)));
    monitor->Close();
    return count;
  }

  // Declared before connection_, so it is destroyed after it: the connection's last reference goes
  // while the database object still exists.
  std::unique_ptr<TKTestDatabase> database_;
  KPtr<IKConnection> connection_;
  int64_t attachment_ = 0;
};

// Goes through all four pairs of type and concurrency. Only forward-only with read-only may skip
// the cache; each other pair must give a cached set with a native one beneath.
TEST_P(KDbcCachedResultSetFbTest, OnlyForwardOnlyReadOnlyRequestsGetTheNativeResultSet) {
  struct TCase {
    TKCursorKind Type;
    TKCursorAccess Concurrency;
    bool Cached;
  };
  const TCase cases[] = {
      {ckForwardOnly, caReadOnly, false},
      {ckForwardOnly, caUpdatable, true},
      {ckScrollable, caReadOnly, true},
      {ckScrollable, caUpdatable, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Format("type %d, concurrency %d", static_cast<int>(c.Type),
                        static_cast<int>(c.Concurrency)));
    KPtr<IKStatement> statement = Statement(c.Type, c.Concurrency);
    KPtr<IKPreparedStatement> prepared = connection_->PrepareStatement("SELECT N FROM T");
    prepared->SetResultSetType(c.Type);
    prepared->SetResultSetConcurrency(c.Concurrency);
    ASSERT_TRUE(statement->Execute("SELECT N FROM T"));
    // Three ways to a result set: ExecuteQuery, GetResultSet after it on the same statement, and a
    // prepared statement. Braced initializers run from left to right, so that order is fixed.
    const KPtr<IKResultSet> results[] = {statement->ExecuteQuery("SELECT N FROM T"),
                                         statement->GetResultSet(), prepared->RunPreparedQuery()};
    for (const KPtr<IKResultSet>& rows : results) {
      ASSERT_TRUE(rows);
      // The two casts must give opposite answers, so a set that is neither cached nor native fails
      // as well.
      EXPECT_EQ(dynamic_cast<TKCachedResultSet*>(rows.get()) != nullptr, c.Cached);
      EXPECT_EQ(dynamic_cast<TKInterbase6ResultSet*>(rows.get()) != nullptr, !c.Cached);
      if (c.Cached) {
        EXPECT_NO_THROW(Native(rows));
        EXPECT_EQ(rows->GetType(), c.Type);
        EXPECT_EQ(rows->GetConcurrency(), c.Concurrency);
      }
      // Each set must start before its first row. Were two of these pointers the same set, the
      // second Next would stand on row 2 and read 2 here.
      ASSERT_TRUE(rows->Next());
      EXPECT_EQ(rows->GetInt(1), 1);
    }
    prepared->Close();
    statement->Close();
  }
  // A statement starts out scrollable.
  KPtr<IKStatement> plain = connection_->CreateStatement();
  EXPECT_TRUE(dynamic_cast<TKCachedResultSet*>(plain->ExecuteQuery("SELECT N FROM T").get()));
  plain->Close();
}

TEST_P(KDbcCachedResultSetFbTest, RowsHoldTheBlobObjectsTheNativeResultSetMade) {
  for (const bool cacheBlobs : {true, false}) {
    SCOPED_TRACE(cacheBlobs);
    TStringList info{cacheBlobs ? "cashedblob=true" : "cashedblob=false"};
    // The blob setting is a connection parameter, so each round opens a connection of its own.
    KPtr<IKConnection> connection = Connect(&info);
    KPtr<IKStatement> statement = connection->CreateStatement();
    KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT N, B FROM T ORDER BY N");

    ASSERT_TRUE(rows->Next());
    KPtr<IKBlob> first = rows->GetBlob(2);
    ASSERT_TRUE(first);
    EXPECT_FALSE(rows->WasNull());
    // A lazily read blob is the driver's own object, not a copy of it.
    EXPECT_EQ(dynamic_cast<TKInterbase6Blob*>(first.get()) != nullptr, !cacheBlobs);
    ASSERT_TRUE(rows->Last());
    ASSERT_TRUE(rows->First());
    // Pointers are compared, not texts. As first still holds a reference, a blob read anew could
    // not turn up at the same address by chance.
    EXPECT_EQ(rows->GetBlob(2).get(), first.get()); // kept in the row, not read again
    EXPECT_EQ(first->GetString(), "blob 1");
    EXPECT_EQ(rows->GetString(2), "blob 1");

    ASSERT_TRUE(rows->MoveToRow(7));
    // Taken before Close, since a closed set refuses to read; from then on the test's own
    // reference keeps the blob alive.
    KPtr<IKBlob> seventh = rows->GetBlob(2);
    rows->Close();
    // The blob outlives the set and still reads its own row's content.
    EXPECT_EQ(seventh->GetString(), "blob 7");
    // The statement and the connection are closed only after the blob has been read, because a
    // lazily read one may still need them for its content.
    statement->Close();
    connection->Close();
  }
}

// A repeated label gets a numbered suffix counted per label: in the second query N occurs three
// times and becomes N, N_1, N_2, the alias in "T.S AS N" counting like a plain column.
TEST_P(KDbcCachedResultSetFbTest, SelectStarReportsUniqueLabels) {
  struct TCase {
    const char* Sql;
    std::vector<std::string> Labels;
  };
  const TCase cases[] = {
      {"SELECT * FROM T", {"N", "S", "B"}},
      {"SELECT T.*, T.N, T.S AS N FROM T", {"N", "S", "B", "N_1", "N_2"}},
      {"SELECT * FROM T A JOIN T B ON A.N = B.N", {"N", "S", "B", "N_1", "S_1", "B_1"}},
  };
  KPtr<IKStatement> statement = Statement(ckScrollable, caUpdatable);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    KPtr<IKResultSet> rows = statement->ExecuteQuery(c.Sql);
    // Called only for its check: it throws unless the set is a cached one.
    Cached(rows);
    KPtr<IKResultSetMetadata> metadata = rows->GetMetadata();
    ASSERT_EQ(metadata->GetColumnCount(), static_cast<int32_t>(c.Labels.size()));
    for (size_t i = 0; i < c.Labels.size(); ++i) {
      const int32_t column = static_cast<int32_t>(i + 1);
      // Each label has to lead back to its own column, which works only if no two are alike.
      // Columns are numbered from 1, the vector from 0.
      EXPECT_EQ(metadata->GetColumnLabel(column), c.Labels[i]);
      EXPECT_EQ(rows->FindColumn(c.Labels[i]), column);
    }
    ASSERT_TRUE(rows->Next());
    // The bare label belongs to the first column that carries it; later ones are reached by their
    // suffixed labels.
    EXPECT_EQ(rows->GetIntByName("N"), 1);
    metadata.reset();
    rows->Close();
  }
  statement->Close();
}

TEST_P(KDbcCachedResultSetFbTest, ClosingTheCachedSetFreesTheServerStatement) {
  // All later counts are relative to this one, so statements the connection already holds do not
  // matter.
  const int64_t idle = OpenStatements();
  KPtr<IKStatement> statement = Statement(ckScrollable, caUpdatable);

  KPtr<IKResultSet> closed = statement->ExecuteQuery("SELECT N FROM T");
  KPtr<IKResultSet> dropped = statement->ExecuteQuery("SELECT S FROM T");
  ASSERT_TRUE(closed->Next());
  // Two sets from one statement object need two server statements, because running the second
  // query does not close the first set.
  EXPECT_EQ(OpenStatements(), idle + 2);
  closed->Close();
  // Closing again must do nothing: the count falls by one, not by two.
  closed->Close();
  EXPECT_EQ(OpenStatements(), idle + 1);
  EXPECT_THROW(closed->GetInt(1), EKSQLException);
  dropped.reset(); // the last reference closes it
  EXPECT_EQ(OpenStatements(), idle);

  // The driver's metadata keeps the driver's set alive, but not its cursor.
  KPtr<IKResultSet> described = statement->ExecuteQuery("SELECT N FROM T");
  KPtr<IKResultSetMetadata> metadata = described->GetMetadata();
  EXPECT_EQ(OpenStatements(), idle + 1);
  described->Close();
  // The metadata is still held here, and the count is back to idle all the same.
  EXPECT_EQ(OpenStatements(), idle);
  metadata.reset();

  // The last result set goes with the statement's Close, read to its end or not.
  KPtr<IKPreparedStatement> prepared = connection_->PrepareStatement("SELECT N FROM T");
  prepared->SetResultSetConcurrency(caUpdatable);
  KPtr<IKResultSet> last = prepared->RunPreparedQuery();
  ASSERT_TRUE(last->Last());
  // Reading to the end alone does not give the server statement back; only the Close below does,
  // and it closes the set too, so First then throws.
  EXPECT_EQ(OpenStatements(), idle + 1);
  prepared->Close();
  EXPECT_EQ(OpenStatements(), idle);
  EXPECT_THROW(last->First(), EKSQLException);
  statement->Close();
}

// Cached rows are copied from the descriptor straight, without the getters:
// every value and NULL must still be the one the native getters read.
TEST_P(KDbcCachedResultSetFbTest, CachedRowsHoldWhatTheNativeGettersRead) {
  // Without a database there is no connection either, and Statement would use a null pointer.
  if (!database_) return;
  // Fourteen placeholders: the number fills columns 1 to 6, the text 7 and 8, the timestamp 9 to
  // 14. Format below must pass its arguments in exactly that grouping.
  const char* const columns =
      "CAST(%s AS SMALLINT), CAST(%s AS INTEGER), CAST(%s AS BIGINT), CAST(%s AS NUMERIC(9,2)), "
      "CAST(%s AS NUMERIC(18,4)), CAST(%s AS DOUBLE PRECISION), CAST(%s AS VARCHAR(8)), "
      "CAST(%s AS CHAR(8)), CAST(%s AS TIMESTAMP), CAST(CAST(%s AS TIMESTAMP) AS DATE), "
      "CAST(CAST(%s AS TIMESTAMP) AS TIME), CAST(%s AS TIMESTAMP), "
      "CAST(CAST(%s AS TIMESTAMP) AS DATE), CAST(CAST(%s AS TIMESTAMP) AS TIME)";
  // The fields are pieces of SQL, pasted in as they stand: texts and timestamps bring their own
  // quotes, and NULL stays a keyword.
  struct TRow {
    const char* Number;
    const char* Text;
    const char* Stamp;
  } rows[] = {
      {"0", "''", "'1899-12-30 00:00:00'"},
      {"-32768", "'a'", "'1899-12-29 12:00:00'"},
      {"32767", "'  lead  '", "'0001-01-01 00:00:00.0001'"},
      {"-1.5", "'x' || ASCII_CHAR(9)", "'9999-12-31 23:59:59.9999'"},
      {"1234.56", "'12345678'", "'1858-11-17 06:00:00'"},
      {"NULL", "NULL", "NULL"},
      {"7", "'seven'", "'2026-12-15 18:30:15.1234'"},
  };
  std::string sql;
  for (const TRow& row : rows) {
    if (!sql.empty()) sql += " UNION ALL ";
    const std::string n = row.Number, t = row.Text, d = row.Stamp;
    sql +=
        "SELECT " +
        Format(columns, n.c_str(), n.c_str(), n.c_str(), n.c_str(), n.c_str(), n.c_str(), t.c_str(),
               t.c_str(), d.c_str(), d.c_str(), d.c_str(), d.c_str(), d.c_str(), d.c_str()) +
        " FROM RDB$DATABASE";
  }
  // No pointer to either statement is kept, so the sets have to work without the test holding one.
  KPtr<IKResultSet> native = Statement(ckForwardOnly, caReadOnly)->ExecuteQuery(sql);
  KPtr<IKResultSet> cached = Statement(ckScrollable, caReadOnly)->ExecuteQuery(sql);
  ASSERT_TRUE(dynamic_cast<TKCachedResultSet*>(cached.get()));
  const int32_t count = native->GetMetadata()->GetColumnCount();
  int row = 0;
  // Both sets run the same SQL and advance together, so rows are paired by position.
  while (native->Next()) {
    ++row;
    ASSERT_TRUE(cached->Next()) << row;
    for (int32_t c = 1; c <= count; ++c) {
      SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(c));
      switch (native->GetMetadata()->GetColumnType(c)) {
      case stShort:
      case stInteger:
      case stLong:
        EXPECT_EQ(cached->GetLong(c), native->GetLong(c));
        break;
      // Compared as whole ten-thousandths, which covers the largest scale selected, four digits:
      // 1234.56 becomes 12345600.
      case stBigDecimal:
        EXPECT_EQ(std::llround(cached->GetBigDecimal(c) * 10000),
                  std::llround(native->GetBigDecimal(c) * 10000));
        break;
      case stDouble:
        EXPECT_EQ(cached->GetDouble(c), native->GetDouble(c));
        break;
      case stString:
        EXPECT_EQ(cached->GetString(c), native->GetString(c));
        break;
      default:
        EXPECT_EQ(cached->GetTimestamp(c), native->GetTimestamp(c));
        break;
      }
      // WasNull speaks of the latest getter call, so it has to come straight after the reads
      // above. It also tells a NULL from a value that reads the same.
      EXPECT_EQ(cached->WasNull(), native->WasNull());
    }
    // The timestamp as the client decodes it: its date and its time apart.
    const double date = native->GetDate(13);
    const double time = native->GetTime(14);
    // A date below zero has its time taken away, not added: a date of -1 with a time of 0.5 makes
    // -1.5.
    EXPECT_EQ(native->GetTimestamp(12), date < 0 ? date - time : date + time) << row;
  }
  EXPECT_EQ(row, 7);
  EXPECT_FALSE(cached->Next());
  // After the last of seven rows the position is 7 + 1.
  EXPECT_EQ(cached->GetRow(), 8);
  native->Close();
  cached->Close();
}

// What an integer getter gives: the value, or the range error's message.
// With anyValue the value in the message reads "?".
template <class T, class Read> std::string IntegerOutcome(Read read, bool anyValue) {
  try {
    return std::to_string(static_cast<int64_t>(read()));
  } catch (const EConvertError& e) {
    if (!anyValue) return e.Message;
    const size_t from = e.Message.find(' '), to = e.Message.find(" of column");
    if (from == std::string::npos || to == std::string::npos) return e.Message;
    return e.Message.substr(0, from + 1) + "?" + e.Message.substr(to);
  }
}

TEST_P(KDbcCachedResultSetFbTest, IntegerGettersRaiseForValuesBeyondTheirTypeAndGiveTheOthers) {
  if (!database_) return;
  struct TCase {
    const char* Column; // the result's label
    const char* Value;  // SQL
    long double Whole;  // the value truncated toward zero
    const char* Text;   // as the range error writes it; nullptr: not compared
  } const cases[] = {
      {"BIG", "CAST(9223372036854775807 AS BIGINT)", 9223372036854775807.0L, "9223372036854775807"},
      {"BIG", "CAST(-9223372036854775808 AS BIGINT)", -9223372036854775808.0L,
       "-9223372036854775808"},
      {"BIG", "CAST(2147483648 AS BIGINT)", 2147483648.0L, "2147483648"},
      {"BIG", "CAST(2147483647 AS BIGINT)", 2147483647.0L, "2147483647"},
      {"BIG", "CAST(-2147483648 AS BIGINT)", -2147483648.0L, "-2147483648"},
      {"BIG", "CAST(-2147483649 AS BIGINT)", -2147483649.0L, "-2147483649"},
      {"I32", "CAST(32768 AS INTEGER)", 32768, "32768"},
      {"I32", "CAST(-32768 AS INTEGER)", -32768, "-32768"},
      {"SMALL", "CAST(-32769 + 1 AS SMALLINT)", -32768, "-32768"},
      {"SMALL", "CAST(128 AS SMALLINT)", 128, "128"},
      {"SMALL", "CAST(-128 AS SMALLINT)", -128, "-128"},
      {"SMALL", "CAST(127 AS SMALLINT)", 127, "127"},
      {"SMALL", "CAST(-129 AS SMALLINT)", -129, "-129"},
      {"DBL", "CAST(1e10 AS DOUBLE PRECISION)", 1e10L, "10000000000"},
      {"DBL", "CAST(-128.9 AS DOUBLE PRECISION)", -128, "-128.9"},
      {"DBL", "CAST(1e30 AS DOUBLE PRECISION)", 1e30L, "1E30"},
      // Written as the decimal or as its whole part: either names the column.
      {"NUM", "CAST(21474836.47 AS NUMERIC(18,2))", 21474836, nullptr},
      {"TXT", "CAST('300' AS VARCHAR(10))", 300, "300"},
      {"TXT", "CAST(' -32768' AS VARCHAR(10))", -32768, "-32768"},
  };
  const auto outcome = [](const TCase& c, TKSQLType type, long double lowest) {
    if (c.Whole >= lowest && c.Whole < -lowest)
      return std::to_string(static_cast<int64_t>(c.Whole));
    return Format(MsgValueOutOfRange, std::string(c.Text ? c.Text : "?"), std::string(c.Column),
                  SqlTypeName(type));
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    const std::string sql =
        Format("SELECT %s AS %s FROM RDB$DATABASE", std::string(c.Value), std::string(c.Column));
    KPtr<IKResultSet> native = Statement(ckForwardOnly, caReadOnly)->ExecuteQuery(sql);
    KPtr<IKResultSet> cached = Statement(ckScrollable, caReadOnly)->ExecuteQuery(sql);
    ASSERT_TRUE(dynamic_cast<TKCachedResultSet*>(cached.get()));
    for (IKResultSet* rows : {native.get(), cached.get()}) {
      SCOPED_TRACE(rows == native.get() ? "native" : "cached");
      ASSERT_TRUE(rows->Next());
      EXPECT_EQ(IntegerOutcome<int8_t>([&] { return rows->GetByte(1); }, !c.Text),
                outcome(c, stByte, -128.0L));
      EXPECT_EQ(IntegerOutcome<int16_t>([&] { return rows->GetShort(1); }, !c.Text),
                outcome(c, stShort, -32768.0L));
      EXPECT_EQ(IntegerOutcome<int32_t>([&] { return rows->GetInt(1); }, !c.Text),
                outcome(c, stInteger, -2147483648.0L));
      EXPECT_EQ(IntegerOutcome<int64_t>([&] { return rows->GetLong(1); }, !c.Text),
                outcome(c, stLong, -9223372036854775808.0L));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, KDbcCachedResultSetFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
