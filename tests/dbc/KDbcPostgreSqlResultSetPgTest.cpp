// Every server type the driver knows, read and written back exactly: through
// the native result set and prepared parameters, and through a cached result
// set whose rows the generic resolver writes. What was written is checked by
// the server itself, from a second connection.
#include "kelvo/dbc/KDbcPostgreSqlResultSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/dbc/KDbcPostgreSqlUtils.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/SysUtils.h"
#include "support/KPgTestDatabase.h"

namespace kelvo {
namespace {

// One column of the table: its declaration, the framework's type and
// whether values are written back.
struct TColumn {
  const char* Name;
  const char* Declaration;
  TKSQLType Type;
  bool Writable;
};

const std::vector<TColumn>& Columns() {
  static const std::vector<TColumn> columns = {
      {"c_smallint", "smallint", stShort, true},
      {"c_integer", "integer", stInteger, true},
      {"c_bigint", "bigint", stLong, true},
      {"c_numeric", "numeric(18,4)", stBigDecimal, true},
      {"c_price", "price", stBigDecimal, true},
      {"c_wide", "numeric(30,10)", stString, true},
      {"c_free", "numeric", stAsciiStream, true},
      {"c_real", "real", stFloat, true},
      {"c_double", "double precision", stDouble, true},
      {"c_boolean", "boolean", stBoolean, true},
      {"c_date", "date", stDate, true},
      {"c_time", "time", stTime, true},
      {"c_timestamp", "timestamp", stTimestamp, true},
      {"c_timestamptz", "timestamptz", stTimestamp, true},
      {"c_interval", "interval", stString, true},
      {"c_uuid", "uuid", stString, true},
      {"c_json", "json", stAsciiStream, true},
      {"c_jsonb", "jsonb", stAsciiStream, true},
      {"c_text", "text", stAsciiStream, true},
      {"c_varchar", "varchar(10)", stString, true},
      {"c_char", "char(4)", stString, true},
      {"c_bytea", "bytea", stBinaryStream, true},
      {"c_mood", "mood", stString, true},
      {"c_array", "integer[]", stAsciiStream, false},
      {"c_point", "point", stAsciiStream, false},
  };
  return columns;
}

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b)
    bytes += static_cast<char>(b);
  return bytes;
}

class KDbcPostgreSqlResultSetPgTest : public ::testing::Test {
protected:
  void SetUp() override {
    KPtr<IKConnection> connection = Open();
    std::string table = "id integer PRIMARY KEY";
    for (const TColumn& column : Columns())
      table += std::string(", ") + column.Name + " " + column.Declaration;
    ExecutePg(*connection, "CREATE DOMAIN price AS numeric(12,2) CHECK (VALUE >= 0)");
    ExecutePg(*connection, "CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy')");
    ExecutePg(*connection, "CREATE TABLE everything (" + table + ")");
    ExecutePg(*connection, "CREATE TABLE copy (LIKE everything)");
    ExecutePg(*connection,
              "INSERT INTO everything VALUES (1, -32768, 2147483647, -9223372036854775808, "
              "12345678901234.5678, 9999999999.99, 12345678901234567890.0123456789, "
              "3.14159265358979323846264338327950288419716939937510, 0.1, 2.718281828459045, "
              "true, '2024-02-29', '23:59:59.999999', '2024-02-29 13:45:07.123456', "
              "'1950-06-30 00:00:00.000001+00', '1 year 2 mons 3 days 04:05:06.789', "
              "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"a\": [1, 2.50, \"x\"]}', "
              "'{\"b\": 1, \"a\": [true, null]}', "
              "E'h\\u00e9llo \\u2013 \\u2713 \\U0001D11E\\n''quoted'' \\\\ back', "
              "'\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df\u20ac\u2713x', 'ab', "
              "(SELECT string_agg(set_byte('\\x00'::bytea, 0, b), ''::bytea) "
              "FROM generate_series(0, 255) b), 'happy', '{1,2,3}', '(1.5,2)')");
    ExecutePg(*connection, "INSERT INTO everything (id) VALUES (2)");
    ExecutePg(*connection,
              "INSERT INTO everything VALUES (3, 0, -1, 1, -0.0001, 0, -0.0000000001, 0, "
              "-3.5e-38, -1e308, false, '1899-12-29', '00:00:00', '2079-06-06 23:59:59.999999', "
              "'2000-01-01 12:00:00+00', '-00:00:00.000001', "
              "'00000000-0000-0000-0000-000000000000', '[]', '{}', '', '', '', ''::bytea, "
              "'sad', '{}', '(0,0)')");
    connection->Close();
  }

  // The tests' session reads time zones in UTC, whatever the server's default.
  KPtr<IKConnection> Open() {
    TStringList info{"options=-c TimeZone=UTC"};
    KPtr<IKConnection> connection = database_.Connect(&info);
    connection->Open();
    return connection;
  }

  // Columns whose values differ between the two tables' rows of each id.
  std::vector<std::string> DifferingColumns(const std::string& left, const std::string& right,
                                            bool writableOnly) {
    KPtr<IKConnection> checker = Open();
    std::vector<std::string> differing;
    for (const TColumn& column : Columns()) {
      if (writableOnly && !column.Writable) continue;
      // point has no equality: compared as text.
      const std::string a = std::string("a.") + column.Name + "::text";
      const std::string b = std::string("b.") + column.Name + "::text";
      const int64_t count =
          QueryPgInteger(*checker, "SELECT count(*) FROM " + left + " a JOIN " + right +
                                       " b ON a.id = b.id WHERE " + a + " IS DISTINCT FROM " + b);
      if (count != 0) differing.emplace_back(column.Name);
    }
    checker->Close();
    return differing;
  }

  TKPgTestDatabase database_;
};

TEST_F(KDbcPostgreSqlResultSetPgTest, ReadsEveryTypeExactly) {
  KPtr<IKConnection> connection = Open();
  KPtr<IKStatement> statement = connection->CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT * FROM everything ORDER BY id");
  KPtr<IKResultSetMetadata> metadata = rows->GetMetadata();
  ASSERT_EQ(metadata->GetColumnCount(), static_cast<int32_t>(Columns().size()) + 1);
  for (size_t i = 0; i < Columns().size(); ++i) {
    SCOPED_TRACE(Columns()[i].Name);
    const auto index = static_cast<int32_t>(i + 2);
    EXPECT_EQ(metadata->GetColumnType(index), Columns()[i].Type);
    EXPECT_EQ(metadata->IsReadOnly(index), !Columns()[i].Writable);
  }

  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetShortByName("c_smallint"), -32768);
  EXPECT_EQ(rows->GetIntByName("c_integer"), 2147483647);
  EXPECT_EQ(rows->GetLongByName("c_bigint"), INT64_MIN);
  EXPECT_EQ(FormatSQLDecimal(rows->GetBigDecimalByName("c_numeric"), 4), "12345678901234.5678");
  EXPECT_EQ(FormatSQLDecimal(rows->GetBigDecimalByName("c_price"), 2), "9999999999.99");
  EXPECT_EQ(rows->GetStringByName("c_wide"), "12345678901234567890.0123456789");
  EXPECT_EQ(rows->GetStringByName("c_free"),
            "3.14159265358979323846264338327950288419716939937510");
  EXPECT_EQ(rows->GetFloatByName("c_real"), 0.1f);
  EXPECT_EQ(rows->GetDoubleByName("c_double"), 2.718281828459045);
  EXPECT_TRUE(rows->GetBooleanByName("c_boolean"));
  double date = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 2, 29, date));
  EXPECT_EQ(rows->GetDateByName("c_date"), date);
  EXPECT_EQ(FormatPgTime(rows->GetTimeByName("c_time")), "23:59:59.999999");
  EXPECT_EQ(FormatPgTimestamp(rows->GetTimestampByName("c_timestamp")),
            "2024-02-29 13:45:07.123456");
  EXPECT_EQ(FormatPgTimestamp(rows->GetTimestampByName("c_timestamptz")),
            "1950-06-30 00:00:00.000001");
  EXPECT_EQ(rows->GetStringByName("c_interval"), "1 year 2 mons 3 days 04:05:06.789");
  EXPECT_EQ(rows->GetStringByName("c_uuid"), "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11");
  EXPECT_EQ(rows->GetStringByName("c_json"), "{\"a\": [1, 2.50, \"x\"]}");
  EXPECT_EQ(rows->GetStringByName("c_jsonb"), "{\"a\": [true, null], \"b\": 1}");
  EXPECT_EQ(rows->GetStringByName("c_text"),
            "h\u00e9llo \u2013 \u2713 \U0001D11E\n'quoted' \\ back");
  EXPECT_EQ(rows->GetUnicodeStringByName("c_varchar"),
            u"\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df\u20ac\u2713x");
  EXPECT_EQ(rows->GetStringByName("c_char"), "ab  ");
  EXPECT_EQ(rows->GetBlobByName("c_bytea")->GetString(), AllBytes());
  EXPECT_EQ(rows->GetStringByName("c_mood"), "happy");
  EXPECT_EQ(rows->GetStringByName("c_array"), "{1,2,3}");
  EXPECT_EQ(rows->GetStringByName("c_point"), "(1.5,2)");
  EXPECT_FALSE(rows->WasNull());

  // NULL in every column, for every getter.
  ASSERT_TRUE(rows->Next());
  for (int32_t i = 2; i <= metadata->GetColumnCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(rows->IsNull(i));
    EXPECT_EQ(rows->GetString(i), "");
    EXPECT_TRUE(rows->WasNull());
  }
  EXPECT_EQ(rows->GetBlobByName("c_bytea"), nullptr);

  // Empty is not NULL; the smallest and negative values.
  ASSERT_TRUE(rows->Next());
  EXPECT_FALSE(rows->IsNullByName("c_text"));
  EXPECT_EQ(rows->GetBlobByName("c_bytea")->Length(), 0);
  EXPECT_EQ(FormatSQLDecimal(rows->GetBigDecimalByName("c_numeric"), 4), "-0.0001");
  EXPECT_EQ(rows->GetFloatByName("c_real"), -3.5e-38f);
  EXPECT_EQ(rows->GetDoubleByName("c_double"), -1e308);
  EXPECT_EQ(FormatPgDate(rows->GetDateByName("c_date")), "1899-12-29");
  EXPECT_EQ(FormatPgTimestamp(rows->GetTimestampByName("c_timestamp")),
            "2079-06-06 23:59:59.999999");
  EXPECT_FALSE(rows->Next());
  rows->Close();
  statement->Close();
  connection->Close();
}

TEST_F(KDbcPostgreSqlResultSetPgTest, WritesEveryTypeBackExactlyThroughParameters) {
  KPtr<IKConnection> connection = Open();
  std::string names = "id", markers = "?";
  for (const TColumn& column : Columns()) {
    if (!column.Writable) continue;
    names += std::string(", ") + column.Name;
    markers += ", ?";
  }
  KPtr<IKPreparedStatement> insert =
      connection->PrepareStatement("INSERT INTO copy (" + names + ") VALUES (" + markers + ")");
  KPtr<IKStatement> statement = connection->CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT * FROM everything ORDER BY id");
  while (rows->Next()) {
    insert->SetInt(1, rows->GetInt(1));
    int32_t parameter = 1;
    for (size_t i = 0; i < Columns().size(); ++i) {
      const TColumn& column = Columns()[i];
      if (!column.Writable) continue;
      const auto index = static_cast<int32_t>(i + 2);
      ++parameter;
      // Each value goes back with the setter of its type.
      switch (column.Type) {
      case stShort:
        insert->SetShort(parameter, rows->GetShort(index));
        break;
      case stInteger:
        insert->SetInt(parameter, rows->GetInt(index));
        break;
      case stLong:
        insert->SetLong(parameter, rows->GetLong(index));
        break;
      case stBigDecimal:
        insert->SetBigDecimal(parameter, rows->GetBigDecimal(index));
        break;
      case stFloat:
        insert->SetFloat(parameter, rows->GetFloat(index));
        break;
      case stDouble:
        insert->SetDouble(parameter, rows->GetDouble(index));
        break;
      case stBoolean:
        insert->SetBoolean(parameter, rows->GetBoolean(index));
        break;
      case stDate:
        insert->SetDate(parameter, rows->GetDate(index));
        break;
      case stTime:
        insert->SetTime(parameter, rows->GetTime(index));
        break;
      case stTimestamp:
        insert->SetTimestamp(parameter, rows->GetTimestamp(index));
        break;
      case stAsciiStream:
      case stBinaryStream:
        insert->SetBlob(parameter, column.Type, rows->GetBlob(index));
        break;
      default:
        insert->SetString(parameter, rows->GetString(index));
        break;
      }
      if (rows->WasNull()) insert->SetNull(parameter, column.Type);
    }
    EXPECT_EQ(insert->RunPreparedUpdate(), 1);
  }
  rows->Close();
  statement->Close();
  insert->Close();
  connection->Close();
  EXPECT_EQ(DifferingColumns("everything", "copy", true), std::vector<std::string>{});
}

TEST_F(KDbcPostgreSqlResultSetPgTest, ACachedRowIsWrittenBackExactlyAndUnknownTypesNeverAsNull) {
  KPtr<IKConnection> connection = Open();
  ExecutePg(*connection, "CREATE TABLE want AS SELECT * FROM everything");
  KPtr<IKStatement> statement = connection->CreateStatement();
  statement->SetResultSetType(ckScrollable);
  statement->SetResultSetConcurrency(caUpdatable);
  KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT * FROM everything ORDER BY id");
  ASSERT_TRUE(QueryInterface<IKCachedResultSet>(rows));
  const int32_t count = rows->GetMetadata()->GetColumnCount();
  // Row 1 takes the values of row 3, then row 3 those of row 2 (NULL): each
  // through the generic values and the update of the row.
  const auto copyRow = [&](int32_t from, int32_t to) {
    std::vector<TKVariant> values;
    ASSERT_TRUE(rows->MoveToRow(from));
    for (int32_t i = 2; i <= count; ++i)
      values.push_back(rows->GetValue(i));
    ASSERT_TRUE(rows->MoveToRow(to));
    for (int32_t i = 2; i <= count; ++i)
      if (!rows->GetMetadata()->IsReadOnly(i))
        rows->UpdateValue(i, values[static_cast<size_t>(i - 2)]);
    rows->UpdateRow();
  };
  copyRow(3, 1);
  copyRow(2, 3);
  rows->Close();
  statement->Close();

  // What the rows must hold: the columns no value of which could be written
  // keep theirs, never NULL.
  std::string writable;
  for (const TColumn& column : Columns())
    if (column.Writable) writable += std::string(writable.empty() ? "" : ", ") + column.Name;
  for (const auto& [to, from] : {std::pair{1, 3}, std::pair{3, 2}})
    ExecutePg(*connection, "UPDATE want w SET (" + writable + ") = (SELECT " + writable +
                               " FROM want s WHERE s.id = " + std::to_string(from) +
                               ") WHERE w.id = " + std::to_string(to));
  connection->Close();
  EXPECT_EQ(DifferingColumns("everything", "want", false), std::vector<std::string>{});
  KPtr<IKConnection> reader = Open();
  EXPECT_EQ(QueryPgText(*reader, "SELECT c_array::text || ' ' || c_point::text FROM everything "
                                 "WHERE id = 3"),
            "{} (0,0)");
  reader->Close();
}

// A cached set's rows are parsed straight from the server's text, without
// the getters: every value and NULL must still be the one the native
// getters read, bit for bit.
TEST_F(KDbcPostgreSqlResultSetPgTest, CachedRowsHoldWhatTheNativeGettersRead) {
  KPtr<IKConnection> connection = Open();
  ExecutePg(*connection, "INSERT INTO everything (id, c_smallint, c_numeric, c_real, c_double, "
                         "c_timestamp) VALUES (4, 32767, 99999999999999.9999, 'NaN', "
                         "'-Infinity', '1720-07-01 00:00:00.5')");
  const std::string sql = "SELECT * FROM everything ORDER BY id";
  KPtr<IKStatement> forward = connection->CreateStatement();
  forward->SetResultSetType(ckForwardOnly);
  KPtr<IKResultSet> native = forward->ExecuteQuery(sql);
  KPtr<IKStatement> scrollable = connection->CreateStatement();
  scrollable->SetResultSetType(ckScrollable);
  KPtr<IKResultSet> cached = scrollable->ExecuteQuery(sql);
  ASSERT_TRUE(dynamic_cast<TKCachedResultSet*>(cached.get()));
  // The very bits, so that NaN and -0 count as what they are.
  const auto same = [](auto a, auto b) {
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    return std::memcmp(&a, &b, sizeof a) == 0;
  };
  const int32_t count = native->GetMetadata()->GetColumnCount();
  int rows = 0;
  while (native->Next()) {
    ++rows;
    ASSERT_TRUE(cached->Next()) << rows;
    for (int32_t c = 1; c <= count; ++c) {
      SCOPED_TRACE("row " + std::to_string(rows) + ", " + native->GetMetadata()->GetColumnName(c));
      switch (native->GetMetadata()->GetColumnType(c)) {
      case stShort:
      case stInteger:
      case stLong:
        EXPECT_EQ(cached->GetLong(c), native->GetLong(c));
        break;
      case stBigDecimal: {
        const long double a = cached->GetBigDecimal(c), b = native->GetBigDecimal(c);
        EXPECT_EQ(std::memcmp(&a, &b, 10), 0) << static_cast<double>(a);
        break;
      }
      case stFloat:
        EXPECT_TRUE(same(cached->GetFloat(c), native->GetFloat(c)));
        break;
      case stDouble:
        EXPECT_TRUE(same(cached->GetDouble(c), native->GetDouble(c)));
        break;
      case stBoolean:
        EXPECT_EQ(cached->GetBoolean(c), native->GetBoolean(c));
        break;
      case stDate:
      case stTime:
      case stTimestamp:
        EXPECT_TRUE(same(cached->GetTimestamp(c), native->GetTimestamp(c)));
        break;
      default:
        EXPECT_EQ(cached->GetString(c), native->GetString(c));
        break;
      }
      EXPECT_EQ(cached->WasNull(), native->WasNull());
    }
  }
  EXPECT_EQ(rows, 4);
  EXPECT_FALSE(cached->Next());
  native->Close();
  cached->Close();
  connection->Close();
}

TEST_F(KDbcPostgreSqlResultSetPgTest, GettersConvertBetweenTypesAndRefuseWhatDoesNotFit) {
  KPtr<IKConnection> connection = Open();
  KPtr<IKStatement> statement = connection->CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  KPtr<IKResultSet> rows = statement->ExecuteQuery(
      "SELECT 70000::int4 AS big, '12.75'::varchar(8) AS t, 2.5::numeric(4,1) AS n, true AS b");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetLong(1), 70000);
  EXPECT_THROW(rows->GetShort(1), EKSQLException);
  EXPECT_EQ(rows->GetDouble(2), 12.75);
  EXPECT_EQ(rows->GetInt(3), 2);
  EXPECT_EQ(rows->GetString(4), "YES");
  EXPECT_EQ(rows->GetInt(4), 1);
  EXPECT_THROW(rows->GetDate(3), EKSQLException);
  EXPECT_FALSE(rows->Next());
  EXPECT_THROW(rows->MoveToRow(1), EKSQLException);
  rows->Close();
  statement->Close();
  connection->Close();
}

} // namespace
} // namespace kelvo
