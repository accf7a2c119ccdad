// The PostgreSQL driver's pieces that need no server: column types, value
// texts, connect parameters, parameter markers, and the driver's place in
// the registry.
#include "kelvo/dbc/KDbcPostgreSqlUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kelvo/dbc/KDbcInterbase6.h"
#include "kelvo/dbc/KDbcPostgreSql.h"
#include "kelvo/dbc/KDbcPostgreSqlRegistration.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/SysUtils.h"
#include "kelvo/sql/KPostgreSqlToken.h"

namespace kelvo {
namespace {

// A numeric's type modifier as the server writes it.
int32_t NumericTypmod(int32_t precision, int32_t scale) {
  return ((precision << 16) | scale) + 4;
}

TEST(KDbcPostgreSqlUtilsTest, ServerTypesBecomeFrameworkTypes) {
  struct Case {
    Oid type;
    int32_t typmod;
    TKSQLType sqlType;
    int32_t precision;
    int32_t scale;
    bool writable;
  };
  const Case cases[] = {
      {pgtype::Bool, -1, stBoolean, 0, 0, true},
      {pgtype::Int2, -1, stShort, 5, 0, true},
      {pgtype::Int4, -1, stInteger, 10, 0, true},
      {pgtype::Int8, -1, stLong, 19, 0, true},
      {pgtype::Float4, -1, stFloat, 7, 0, true},
      {pgtype::Float8, -1, stDouble, 15, 0, true},
      // 18 digits fit an extended float exactly; more are text.
      {pgtype::Numeric, NumericTypmod(18, 4), stBigDecimal, 18, 4, true},
      {pgtype::Numeric, NumericTypmod(19, 2), stString, 24, 0, true},
      {pgtype::Numeric, -1, stAsciiStream, 0, 0, true},
      // Characters take up to 4 bytes each in UTF-8.
      {pgtype::Varchar, 10 + 4, stString, 40, 0, true},
      {pgtype::Bpchar, 1 + 4, stString, 4, 0, true},
      {pgtype::Varchar, -1, stAsciiStream, 0, 0, true},
      {pgtype::Text, -1, stAsciiStream, 0, 0, true},
      {pgtype::Bytea, -1, stBinaryStream, 0, 0, true},
      {pgtype::Date, -1, stDate, 10, 0, true},
      {pgtype::Time, 6, stTime, 15, 0, true},
      {pgtype::Timestamptz, -1, stTimestamp, 26, 0, true},
      {pgtype::Interval, -1, stString, 100, 0, true},
      {pgtype::Uuid, -1, stString, 36, 0, true},
      {pgtype::Jsonb, -1, stAsciiStream, 0, 0, true},
      // A type of no known kind: its text, read-only.
      {600, -1, stAsciiStream, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.typmod));
    const TKPgColumnType type = PgColumnType(c.type, c.typmod, nullptr);
    EXPECT_EQ(type.SqlType, c.sqlType);
    EXPECT_EQ(type.Precision, c.precision);
    EXPECT_EQ(type.Scale, c.scale);
    EXPECT_EQ(type.Writable, c.writable);
  }
  const TKPgTypeInfo enumeration{'e', 'E', 0, -1};
  const TKPgTypeInfo array{'b', 'A', 0, -1};
  EXPECT_EQ(PgColumnType(70000, -1, &enumeration).SqlType, stString);
  EXPECT_TRUE(PgColumnType(70000, -1, &enumeration).Writable);
  EXPECT_FALSE(PgColumnType(1007, -1, &array).Writable);
}

TEST(KDbcPostgreSqlUtilsTest, DateTimesReadAndWriteToTheMicrosecond) {
  struct Case {
    TKPgValueForm form;
    const char* text;
    const char* written; // nullptr: the text itself
  };
  const Case cases[] = {
      {TKPgValueForm::Date, "2024-02-29", nullptr},
      {TKPgValueForm::Date, "0001-01-01", nullptr},
      {TKPgValueForm::Date, "9999-12-31", nullptr},
      {TKPgValueForm::Time, "00:00:00", nullptr},
      {TKPgValueForm::Time, "23:59:59.999999", nullptr},
      {TKPgValueForm::Time, "12:00:00.5", "12:00:00.500000"},
      {TKPgValueForm::Timestamp, "1899-12-30 00:00:00.000001", nullptr},
      {TKPgValueForm::Timestamp, "1899-12-29 23:59:59.999999", nullptr},
      {TKPgValueForm::Timestamp, "1800-07-04 06:30:00.25", "1800-07-04 06:30:00.250000"},
      {TKPgValueForm::Timestamp, "2079-06-06 23:59:59.999999", nullptr},
      // The offset of a timestamptz is the session's: the wall time stays.
      {TKPgValueForm::Timestamp, "2024-03-31 02:30:00.123456+02", "2024-03-31 02:30:00.123456"},
      {TKPgValueForm::Timestamp, "2024-03-31 02:30:00-09:30", "2024-03-31 02:30:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 0;
    ASSERT_TRUE(ParsePgDateTime(c.text, c.form, value));
    const std::string written = c.form == TKPgValueForm::Date   ? FormatPgDate(value)
                                : c.form == TKPgValueForm::Time ? FormatPgTime(value)
                                                                : FormatPgTimestamp(value);
    EXPECT_EQ(written, c.written ? c.written : c.text);
  }
  double noon = 0;
  ASSERT_TRUE(ParsePgDateTime("2005-03-01 12:00:00", TKPgValueForm::Timestamp, noon));
  double date = 0;
  ASSERT_TRUE(TryEncodeDate(2005, 3, 1, date));
  EXPECT_EQ(noon, date + 0.5);
  for (const char* text : {"infinity", "-infinity", "10000-01-01", "2024-02-30", "0044-03-15 BC",
                           "2024-01-01x", "25:00:00", ""}) {
    SCOPED_TRACE(text);
    double ignored = 0;
    EXPECT_FALSE(ParsePgDateTime(text, TKPgValueForm::Date, ignored) &&
                 ParsePgDateTime(text, TKPgValueForm::Time, ignored));
    EXPECT_FALSE(ParsePgDateTime(text, TKPgValueForm::Timestamp, ignored));
  }
}

TEST(KDbcPostgreSqlUtilsTest, NumbersAndBytesTravelExactly) {
  EXPECT_EQ(FormatPgDecimal(12.34L), "12.34");
  EXPECT_EQ(FormatPgDecimal(-0.0001L), "-0.0001");
  EXPECT_EQ(FormatPgDecimal(999999999999999999.0L), "999999999999999999");
  EXPECT_EQ(FormatPgDecimal(1234567890123456.78L), "1234567890123456.78");
  EXPECT_EQ(FormatPgDouble(0.1), "0.1");
  EXPECT_EQ(FormatPgDouble(1e308), "1E308");
  EXPECT_EQ(FormatPgReal(-3.5e-38f), "-3.5E-38");
  EXPECT_EQ(FormatPgDouble(std::numeric_limits<double>::infinity()), "Infinity");
  EXPECT_EQ(FormatPgDecimal(-std::numeric_limits<long double>::infinity()), "-Infinity");
  EXPECT_EQ(FormatPgReal(std::numeric_limits<float>::quiet_NaN()), "NaN");

  std::string bytes;
  ASSERT_TRUE(DecodePgByteaHex("\\x00ff7F41", bytes));
  EXPECT_EQ(bytes, std::string("\x00\xff\x7f"
                               "A",
                               4));
  ASSERT_TRUE(DecodePgByteaHex("\\x", bytes));
  EXPECT_EQ(bytes, "");
  for (const char* text : {"", "\\x0", "\\xzz", "x00", "\\000"})
    EXPECT_FALSE(DecodePgByteaHex(text, bytes)) << text;
}

// Decimals and date-times are written without printf: the texts are those
// of the general formatting (to_chars with 18 digits, which goes through
// printf), byte for byte, also next to powers of ten where a rounding
// carries into a new digit.
TEST(KDbcPostgreSqlUtilsTest, ParameterTextsAreThoseOfTheGeneralFormatting) {
  const auto general = [](long double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 18);
    return std::string(buffer, result.ptr);
  };
  std::vector<long double> values = {1e-3L,
                                     0.001L,
                                     0.0123L,
                                     0.5L,
                                     1,
                                     9.5L,
                                     10,
                                     99.99L,
                                     123456789012345.678L,
                                     99999999999999999.0L,
                                     1e17L,
                                     1e18L,
                                     0.000999L,
                                     1234567890123456.78L,
                                     12345678901234.5678L};
  for (int k = -3; k <= 17; ++k) {
    const long double power = std::pow(10.0L, k);
    long double below = power, above = power;
    for (int step = 0; step < 3; ++step) {
      below = std::nextafter(below, 0.0L);
      above = std::nextafter(above, 1e30L);
      values.insert(values.end(), {below, above});
    }
    values.push_back(power);
  }
  std::mt19937_64 random(20270103);
  for (int i = 0; i < 20000; ++i) {
    const long double cents = static_cast<long double>(random() % 100000000000000000ULL);
    values.push_back(cents / std::pow(10.0L, static_cast<int>(random() % 19)));
    values.push_back(
        std::ldexp(static_cast<long double>(random()), -static_cast<int>(random() % 70)));
  }
  for (const long double value : values) {
    EXPECT_EQ(FormatPgDecimal(value), general(value)) << static_cast<double>(value);
    EXPECT_EQ(FormatPgDecimal(-value), general(-value)) << static_cast<double>(value);
  }

  double day = 0;
  ASSERT_TRUE(TryEncodeDate(2026, 1, 1, day));
  EXPECT_EQ(FormatPgTimestamp(day + (3600.0 + 62) / 86400), "2026-01-01 01:01:02");
  EXPECT_EQ(FormatPgTimestamp(day + 0.5 / 86400), "2026-01-01 00:00:00.500000");
  ASSERT_TRUE(TryEncodeDate(1, 1, 1, day));
  EXPECT_EQ(FormatPgDate(day), "0001-01-01");
  EXPECT_EQ(FormatPgTime(23.0 / 24 + 59.0 / 1440 + 59.999999 / 86400), "23:59:59.999999");
}

// The quick reading of a NUMERIC's text gives, bit for bit, the extended
// float that the general reading gives, and leaves every other text to it.
TEST(KDbcPostgreSqlUtilsTest, ShortDecimalsReadAsTheGeneralReadingReadsThem) {
  const auto general = [](const std::string& text) {
    long double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  const auto same = [](long double a, long double b) {
    return std::memcmp(&a, &b, 10) == 0; // the 80 bits, so that -0 differs from 0
  };
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "0.00",
                                    "-0.00",
                                    "7.50",
                                    "-1.5",
                                    "12.34",
                                    "0.0001",
                                    "100",
                                    "999999999999999999",
                                    "-999999999999999999",
                                    "1234567890123456.78",
                                    "0.000000000000000001",
                                    "000123.4500"};
  std::mt19937_64 random(20270102);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 18);
    const int places = static_cast<int>(random() % static_cast<uint64_t>(digits + 1));
    std::string text = random() % 2 ? "-" : "";
    std::string number;
    for (int d = 0; d < digits; ++d)
      number += static_cast<char>('0' + random() % 10);
    if (places > 0) number.insert(number.end() - places, '.');
    if (number.front() == '.') number.insert(number.begin(), '0');
    texts.push_back(text + number);
  }
  for (const std::string& text : texts) {
    long double value = 0;
    ASSERT_TRUE(ParsePgShortDecimal(text, value)) << text;
    EXPECT_TRUE(same(value, general(text))) << text;
  }
  // The digits after the point, which tell the reader whether the value
  // already stands at the column's scale.
  for (const auto& [text, expected] : {std::pair{"12.30", 2},
                                       {"-0.00", 2},
                                       {"7", 0},
                                       {"5.", 0},
                                       {"000123.4500", 4},
                                       {"0.000000000000000001", 18}}) {
    long double value = 0;
    int places = -1;
    ASSERT_TRUE(ParsePgShortDecimal(text, value, places)) << text;
    EXPECT_EQ(places, expected) << text;
  }
  long double untouched = 0;
  for (const char* text : {"", "-", ".", "1e5", "NaN", "Infinity", "1.2.3", "12a",
                           "1234567890123456789", "0.0000000000000000001"})
    EXPECT_FALSE(ParsePgShortDecimal(text, untouched)) << text;
}

TEST(KDbcPostgreSqlUtilsTest, ConnectParametersPassLibpqKeywordsAsValues) {
  TStringList parameters{"UID=ignored",
                         "SSLMode=require",
                         "application_name=shop; host=evil",
                         "timeout=7",
                         "options=-c search_path=shop",
                         "sslmode=disable",
                         "dbname=other",
                         "unknown=1"};
  const auto result =
      BuildConnectParameters("db.example", 5433, "sales' host=x", "ann", "p'w d", parameters);
  std::vector<std::string> lines;
  for (const auto& [keyword, value] : result)
    lines.push_back(keyword + "=" + value);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "host=db.example", "port=5433", "dbname=sales' host=x", "user=ann",
                       "password=p'w d", "client_encoding=UTF8", "sslmode=require",
                       "application_name=shop; host=evil", "connect_timeout=7",
                       "options=-c search_path=shop -c DateStyle=ISO,MDY -c "
                       "IntervalStyle=postgres -c extra_float_digits=3 -c bytea_output=hex -c "
                       "standard_conforming_strings=on"}));
  TStringList codepage{"codepage=LATIN1", "connect_timeout=2", "timeout=9"};
  const auto other = BuildConnectParameters("", 0, "d", "", "", codepage);
  EXPECT_EQ(other[1], (std::pair<std::string, std::string>{"client_encoding", "LATIN1"}));
  EXPECT_EQ(std::count_if(other.begin(), other.end(),
                          [](const auto& p) { return p.first == "connect_timeout"; }),
            1);
}

TEST(KDbcPostgreSqlUtilsTest, MarkersAndNamesBecomeNumberedParameters) {
  struct Case {
    const char* sql;
    const char* converted;
    int32_t count;
  };
  const Case cases[] = {
      {"select * from t", "select * from t", 0},
      {"a = ? and b = ?", "a = $1 and b = $2", 2},
      {"a = :x and b = :y or c = :X", "a = $1 and b = $2 or c = $1", 2},
      {"a = ? and b = :p and c = ? and d = :p", "a = $1 and b = $2 and c = $3 and d = $2", 3},
      {"a::int = ? -- ?\n and b = '?:x' and $$?$$ = \"?\"",
       "a::int = $1 -- ?\n and b = '?:x' and $$?$$ = \"?\"", 1},
      {"x := :v", "x := $1", 1},
      {"arr[1:2]", "arr[1:2]", 0},
  };
  const KPtr<TKPostgreSqlTokenizer> tokenizer = MakeK<TKPostgreSqlTokenizer>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    int32_t count = -1;
    EXPECT_EQ(ToPositionalParameters(*tokenizer, c.sql, count), c.converted);
    EXPECT_EQ(count, c.count);
  }
}

TEST(KDbcPostgreSqlUtilsTest, TheDriverAcceptsItsUrlsAndRegistersBeforeFirebird) {
  KPtr<TKPostgreSQLDriver> driver = MakeK<TKPostgreSQLDriver>();
  EXPECT_EQ(driver->ListProtocols(), std::vector<std::string>{"postgresql"});
  EXPECT_TRUE(driver->AcceptsURL("kdbc:postgresql://localhost/db"));
  EXPECT_FALSE(driver->AcceptsURL("kdbc:firebird-2.0://localhost/db"));
  EXPECT_FALSE(driver->AcceptsURL("kdbc:postgres://localhost/db"));
  EXPECT_TRUE(dynamic_cast<TKPostgreSqlTokenizer*>(driver->GetSqlTokenizer().get()));
  EXPECT_EQ(driver->GetSqlTokenizer(), driver->GetSqlTokenizer());

  const auto order = [] {
    std::vector<std::string> protocols;
    const KPtr<IKCollection> drivers = DriverManager()->GetDrivers();
    for (int i = 0; i < drivers->GetCount(); ++i)
      protocols.push_back(QueryInterface<IKDriver>(drivers->Get(i))->ListProtocols().front());
    return protocols;
  };
  RegisterInterbase6Driver();
  RegisterPostgreSqlDriver();
  RegisterPostgreSqlDriver();
  EXPECT_EQ(order(), (std::vector<std::string>{"postgresql", "interbase-5"}));
  KPtr<IKConnection> connection =
      DriverManager()->GetConnection("kdbc:postgresql://127.0.0.1:1/db?UID=u;PWD=p");
  ASSERT_TRUE(QueryInterface<IKPostgreSqlConnection>(connection));
  EXPECT_TRUE(connection->IsClosed());
  DeregisterPostgreSqlDriver();
  DeregisterInterbase6Driver();
  EXPECT_EQ(order(), std::vector<std::string>{});
}

} // namespace
} // namespace kelvo
