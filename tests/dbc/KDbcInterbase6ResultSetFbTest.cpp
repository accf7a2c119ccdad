// The Firebird native result set against a real Firebird: every common column
// type read with the getters its type allows, NULLs, the forward-only cursor,
// the column descriptions and the errors.
#include "kelvo/dbc/KDbcInterbase6ResultSet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcInterbase6.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSchema.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

// Reads result sets through typed getters and compares everything as text, so one table of cases
// can cover many column and getter pairs. Read picks the getter and formats its value with
// Printed, while Days builds the matching text for dates and times. The fixture opens one
// connection per test, and tests create and commit their own tables before querying them. Most
// error checks go through ExpectSqlError, which compares the whole message.
template <class T> std::string Printed(const char* format, T value) {
  // Longer output would be cut at 63 characters, and the format must match T, since snprintf does
  // not check it.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// What a getter returned, as text: numbers in the shortest form, date-times
// as days with six decimals, bytes in hex.
std::string Read(IKResultSet& rows, int32_t column, TKSQLType getter) {
  switch (getter) {
  case stBoolean:
    return rows.GetBoolean(column) ? "true" : "false";
  case stByte:
    return std::to_string(rows.GetByte(column));
  case stShort:
    return std::to_string(rows.GetShort(column));
  case stInteger:
    return std::to_string(rows.GetInt(column));
  case stLong:
    return std::to_string(rows.GetLong(column));
  case stFloat:
    // Seven digits hide the float's rounding: 1234.56 prints as 1234.56, not with the extra digits
    // it gains when widened to double.
    return Printed("%.7g", static_cast<double>(rows.GetFloat(column)));
  case stDouble:
    return Printed("%.15g", rows.GetDouble(column));
  case stBigDecimal:
    return Printed("%.15g", static_cast<double>(rows.GetBigDecimal(column)));
  case stString:
    return rows.GetString(column);
  case stUnicodeString:
    return NarrowString(rows.GetUnicodeString(column));
  case stBytes: {
    std::string hex;
    // Two digits per byte keep leading zeros, so the bytes 0, 1, 2 give 000102.
    for (uint8_t b : rows.GetBytes(column))
      hex += Printed("%02x", b);
    return hex;
  }
  case stDate:
    // One second is about 0.0000116 of a day, so six decimals still tell seconds apart while
    // hiding smaller rounding differences.
    return Printed("%.6f", rows.GetDate(column));
  case stTime:
    return Printed("%.6f", rows.GetTime(column));
  case stTimestamp:
    return Printed("%.6f", rows.GetTimestamp(column));
  case stAsciiStream:
  case stBinaryStream: {
    // Both stream kinds come through GetBlob, which yields a null pointer for a NULL column.
    KPtr<IKBlob> blob = rows.GetBlob(column);
    return blob ? blob->GetString() : "<none>";
  }
  default:
    return "?";
  }
}

std::string Days(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  double date = 0;
  double time = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, date));
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, 0, time));
  // The year 1899 marks a value that is a time only, so its date part is left out: 13:14:15 gives
  // 47655 / 86400, about 0.5516.
  return Printed("%.6f", year == 1899 ? time : date + time);
}

template <class Body> void ExpectSqlError(const std::string& message, Body body) {
  try {
    body();
    // Records the failure without leaving the function, so later checks in the test still run. An
    // exception of another type is not caught and ends the test.
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, message);
  }
}

// Each test runs once per mode on its own connection. Auto-commit is not set here, so tests commit
// what later statements depend on.
class KDbcInterbase6ResultSetFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam());
    // Leaves connection_ null, which TearDown allows for.
    if (!database_) return;
    connection_ = database_->Connect();
    connection_->Open();
  }

  void TearDown() override {
    if (connection_) connection_->Close();
  }

  // Fills T with the rows (1, 'r1') up to (rows, 'r' followed by rows). N is NOT NULL and S may be
  // NULL, which the column description test relies on.
  void CreateNumbers(int rows) {
    ExecuteSql(*connection_, "CREATE TABLE T (N INTEGER NOT NULL, S VARCHAR(10))");
    // The table must be committed before Firebird accepts inserts into it.
    connection_->Commit();
    for (int i = 1; i <= rows; ++i)
      ExecuteSql(*connection_, Format("INSERT INTO T VALUES (%d, 'r%d')", i, i));
    connection_->Commit();
  }

  // Scrollable or updatable requests get a cached set; these tests are about
  // the native one underneath.
  KPtr<IKStatement> NativeStatement() {
    KPtr<IKStatement> statement = connection_->CreateStatement();
    statement->SetResultSetType(ckForwardOnly);
    statement->SetResultSetConcurrency(caReadOnly);
    return statement;
  }

  // Comes before connection_ so that the connection is released first.
  std::unique_ptr<TKTestDatabase> database_;
  KPtr<IKConnection> connection_;
};

TEST_P(KDbcInterbase6ResultSetFbTest, EveryColumnTypeReadsWithTheGettersItsTypeAllows) {
  ExecuteSql(*connection_,
             "CREATE TABLE A (C1 SMALLINT, C2 INTEGER, C3 BIGINT, C4 NUMERIC(9,2), "
             "C5 NUMERIC(18,4), C6 NUMERIC(18,6), C7 FLOAT, C8 DOUBLE PRECISION, C9 DATE, "
             "C10 TIME, C11 TIMESTAMP, C12 CHAR(3), C13 VARCHAR(10), C14 BOOLEAN, "
             "C15 BLOB SUB_TYPE TEXT, C16 BLOB SUB_TYPE BINARY)");
  connection_->Commit();
  ExecuteSql(*connection_, "INSERT INTO A VALUES (12, -1234, 1234567890123, 1234.56, -12.3456, "
                           "3.141593, 0.5, 2.25, '2020-02-29', '13:14:15', "
                           "'2020-02-29 13:14:15', 'abc', 'hello', TRUE, 'text blob', "
                           "x'000102')");
  ExecuteSql(*connection_, "INSERT INTO A (C1) VALUES (NULL)");
  connection_->Commit();

  struct TCase {
    int32_t Column;
    TKSQLType Getter;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {1, stBoolean, "true"},
      {1, stByte, "12"},
      {1, stShort, "12"},
      {1, stInteger, "12"},
      {1, stLong, "12"},
      {1, stFloat, "12"},
      {1, stDouble, "12"},
      {1, stBigDecimal, "12"},
      {1, stString, "12"},
      {2, stShort, "-1234"},
      {2, stInteger, "-1234"},
      {2, stLong, "-1234"},
      {2, stDouble, "-1234"},
      {2, stString, "-1234"},
      {3, stLong, "1234567890123"},
      {3, stDouble, "1234567890123"},
      {3, stBigDecimal, "1234567890123"},
      {3, stString, "1234567890123"},
      {4, stInteger, "1234"},
      {4, stFloat, "1234.56"},
      {4, stDouble, "1234.56"},
      {4, stBigDecimal, "1234.56"},
      {4, stString, "1234.56"},
      {5, stLong, "-12"},
      {5, stDouble, "-12.3456"},
      {5, stBigDecimal, "-12.3456"},
      {5, stString, "-12.3456"},
      {6, stDouble, "3.141593"},
      {6, stBigDecimal, "3.141593"},
      {6, stString, "3.141593"},
      {7, stFloat, "0.5"},
      {7, stDouble, "0.5"},
      {7, stInteger, "0"},
      {8, stDouble, "2.25"},
      {8, stBigDecimal, "2.25"},
      {8, stFloat, "2.25"},
      {9, stDate, Days(2020, 2, 29)},
      {9, stTimestamp, Days(2020, 2, 29)},
      {10, stTime, Days(1899, 12, 30, 13, 14, 15)},
      {10, stTimestamp, Days(1899, 12, 30, 13, 14, 15)},
      {11, stTimestamp, Days(2020, 2, 29, 13, 14, 15)},
      {11, stDate, Days(2020, 2, 29)},
      {12, stString, "abc"},
      {12, stBytes, "616263"},
      {13, stString, "hello"},
      {13, stUnicodeString, "hello"},
      {13, stBytes, "68656c6c6f"},
      {14, stBoolean, "true"},
      {14, stInteger, "1"},
      {15, stAsciiStream, "text blob"},
      {15, stString, "text blob"},
      {15, stBytes, "7465787420626c6f62"},
      {16, stBinaryStream, std::string("\0\1\2", 3)},
      {16, stBytes, "000102"},
  };

  KPtr<IKStatement> statement = NativeStatement();
  KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT * FROM A ORDER BY C2 NULLS LAST");
  KPtr<IKResultSetMetadata> metadata = rows->GetMetadata();
  ASSERT_EQ(metadata->GetColumnCount(), 16);
  const TKSQLType columnTypes[] = {stShort,      stInteger,    stLong,        stBigDecimal,
                                   stBigDecimal, stBigDecimal, stFloat,       stDouble,
                                   stDate,       stTime,       stTimestamp,   stString,
                                   stString,     stBoolean,    stAsciiStream, stBinaryStream};
  for (int32_t i = 1; i <= 16; ++i)
    EXPECT_EQ(metadata->GetColumnType(i), columnTypes[i - 1]) << i;

  ASSERT_TRUE(rows->Next());
  for (const TCase& c : cases) {
    SCOPED_TRACE(Format("column %d read as %s", c.Column, SqlTypeName(c.Getter)));
    EXPECT_EQ(Read(*rows, c.Column, c.Getter), c.Expected);
    EXPECT_FALSE(rows->WasNull());
    EXPECT_FALSE(rows->IsNull(c.Column));
  }
  // Every type passes the check for text, but a timestamp has no text form
  // in the descriptor's conversions.
  EXPECT_THROW(rows->GetString(11), EKIBConvertError);

  ASSERT_TRUE(rows->Next());
  for (const TCase& c : cases) {
    SCOPED_TRACE(Format("NULL in column %d read as %s", c.Column, SqlTypeName(c.Getter)));
    Read(*rows, c.Column, c.Getter);
    EXPECT_TRUE(rows->WasNull());
    EXPECT_TRUE(rows->IsNull(c.Column));
  }
  EXPECT_FALSE(rows->GetBlob(15));
  EXPECT_TRUE(rows->GetValue(2).Kind == vkNull);
  EXPECT_FALSE(rows->Next());
  rows->Close();
  statement->Close();
}

TEST_P(KDbcInterbase6ResultSetFbTest, TheCursorOnlyMovesForwardAndReadsNothingElse) {
  CreateNumbers(5);
  KPtr<IKStatement> statement = NativeStatement();
  // Set before the query runs, so the result set can report the name.
  statement->SetCursorName("C1");
  KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT N, S FROM T ORDER BY N");
  EXPECT_EQ(rows->GetType(), ckForwardOnly);
  EXPECT_EQ(rows->GetConcurrency(), caReadOnly);
  EXPECT_EQ(rows->GetCursorName(), "C1");

  // Each refused move must leave the cursor where it was: the loop below still starts at row 1 and
  // counts five.
  ExpectSqlError(MsgForwardOnly, [&] { rows->First(); });
  ExpectSqlError(MsgForwardOnly, [&] { rows->Last(); });
  ExpectSqlError(MsgForwardOnly, [&] { rows->Previous(); });
  ExpectSqlError(MsgForwardOnly, [&] { rows->BeforeFirst(); });
  ExpectSqlError(MsgForwardOnly, [&] { rows->MoveToRow(1); });
  ExpectSqlError(MsgReadOnly, [&] { rows->UpdateInt(1, 1); });

  int32_t n = 0;
  while (rows->Next()) {
    // The increment happens inside this check, so the next two lines already compare with the
    // current row number.
    EXPECT_EQ(rows->GetInt(1), ++n);
    EXPECT_EQ(rows->GetRow(), n);
    // The lower-case name must find column S.
    EXPECT_EQ(rows->GetStringByName("s"), "r" + std::to_string(n));
  }
  EXPECT_EQ(n, 5);
  // Past the end the server is not asked again.
  auto* native = dynamic_cast<TKInterbase6ResultSet*>(rows.get());
  ASSERT_TRUE(native);
  EXPECT_EQ(native->GetFetchStatus(), 100);
  EXPECT_FALSE(rows->Next());
  EXPECT_EQ(native->GetFetchStatus(), 100);

  // Valid columns are 1 and 2, so 0 and 3 lie just outside each end. The cursor is already past
  // its last row, yet the column and type errors are the ones expected.
  ExpectSqlError(Format(MsgColumnIndexInvalid, 0), [&] { rows->GetInt(0); });
  ExpectSqlError(Format(MsgColumnIndexInvalid, 3), [&] { rows->GetInt(3); });
  ExpectSqlError(Format(MsgCannotAccessBlob, 1, "Integer"), [&] { rows->GetBlob(1); });
  ExpectSqlError(Format(MsgConversionNotPossible, 1, "Integer", "Date"), [&] { rows->GetDate(1); });
  rows->Close();
  // On a closed set Next just answers false, while the getters raise.
  EXPECT_FALSE(rows->Next());
  ExpectSqlError(MsgClosedResultSet, [&] { rows->GetInt(1); });
  ExpectSqlError(MsgClosedResultSet, [&] { rows->IsNull(1); });

  // The limit applies to the next query of the same statement: two of the five rows come, then
  // Next answers false.
  statement->SetMaxRows(2);
  rows = statement->ExecuteQuery("SELECT N FROM T");
  EXPECT_TRUE(rows->Next());
  EXPECT_TRUE(rows->Next());
  EXPECT_FALSE(rows->Next());
  rows->Close();
  statement->Close();
}

TEST_P(KDbcInterbase6ResultSetFbTest, ColumnsAreDescribedAndOnlyTableColumnsAreWritable) {
  CreateNumbers(1);
  KPtr<IKStatement> statement = connection_->CreateStatement();
  KPtr<IKResultSet> rows =
      statement->ExecuteQuery("SELECT RDB$DB_KEY, N, N + 1 AS NEXT_N, S AS LABEL FROM T");
  KPtr<IKResultSetMetadata> metadata = rows->GetMetadata();
  ASSERT_EQ(metadata->GetColumnCount(), 4);
  struct TCase {
    const char* Label;
    bool ReadOnly;
    TKNullability Nullable;
  };
  // A plain table column stays writable under an alias, as LABEL shows, while the record key and
  // the computed NEXT_N do not. NEXT_N is not nullable because N is not.
  const TCase cases[] = {
      {"DB_KEY", true, nkNullable},
      {"N", false, nkNotNull},
      {"NEXT_N", true, nkNotNull},
      {"LABEL", false, nkNullable},
  };
  for (int32_t i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(metadata->GetColumnLabel(i), cases[i - 1].Label);
    EXPECT_EQ(metadata->IsReadOnly(i), cases[i - 1].ReadOnly);
    EXPECT_EQ(metadata->IsNullable(i), cases[i - 1].Nullable);
  }
  // The name and table point to the real source, S in T, although the label is the alias.
  EXPECT_EQ(metadata->GetColumnName(4), "S");
  EXPECT_EQ(metadata->GetTableName(4), "T");
  // The declared length of VARCHAR(10).
  EXPECT_EQ(metadata->GetPrecision(4), 10);
  EXPECT_EQ(rows->FindColumn("label"), 4);
  rows->Close();
  statement->Close();
}

TEST_P(KDbcInterbase6ResultSetFbTest, AFetchErrorIsRaisedOnceAndEndsTheCursor) {
  CreateNumbers(2);
  KPtr<IKStatement> statement = connection_->CreateStatement();
  // N - N is zero only once a row is computed, so the division fails in the fetch. ExecuteQuery
  // stands outside the try block because it is expected to succeed.
  KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT 1 / (N - N) FROM T");
  try {
    rows->Next();
    ADD_FAILURE() << "no error";
  } catch (const EKSQLException& e) {
    // Only the prefix is checked, as the rest of the message comes from the server.
    EXPECT_TRUE(e.Message.starts_with("SQL Error: ")) << e.Message;
    EXPECT_NE(e.ErrorCode, 0);
  }
  // T has two rows, but the failed fetch ends the cursor, so the second is not tried.
  EXPECT_FALSE(rows->Next());
  rows->Close();
  statement->Close();
}

// An array is read-only text showing its elements, whose NULL can be told,
// not a blob to be read.
TEST_P(KDbcInterbase6ResultSetFbTest, AnArrayIsReadOnlyTextNotABlob) {
  ExecuteSql(*connection_, "CREATE TABLE A (ID INTEGER NOT NULL, V INTEGER[1:3])");
  connection_->Commit();
  ExecuteSql(*connection_, "INSERT INTO A VALUES (1, NULL)");
  ExecuteSql(*connection_, "INSERT INTO A VALUES (2, NULL)");
  StoreIntegerArray(*connection_, "A", "V", "ID", 2, {7, 8, 9});
  connection_->Commit();
  for (const TKCursorKind kind : {ckForwardOnly, ckScrollable}) {
    SCOPED_TRACE(static_cast<int>(kind));
    KPtr<IKStatement> statement = connection_->CreateStatement();
    statement->SetResultSetType(kind);
    KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT ID, V FROM A ORDER BY ID");
    KPtr<IKResultSetMetadata> metadata = rows->GetMetadata();
    EXPECT_EQ(metadata->GetColumnType(2), stString);
    EXPECT_TRUE(metadata->IsReadOnly(2));
    ASSERT_TRUE(rows->Next());
    EXPECT_TRUE(rows->IsNull(2));
    ASSERT_TRUE(rows->Next());
    EXPECT_FALSE(rows->IsNull(2));
    EXPECT_EQ(rows->GetString(2), "{7, 8, 9}");
    if (kind == ckForwardOnly) {
      EXPECT_THROW(rows->GetBlob(2), EKSQLException);
    }
    EXPECT_FALSE(rows->Next());
    rows->Close();
    statement->Close();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, KDbcInterbase6ResultSetFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
