// The pieces of the PostgreSQL driver that need no server: the client result
// guard, the column types of the server's types, the texts values travel in,
// the connect parameters, the parameter markers, and the check that turns a
// failed client call into a log report and an EKSQLException.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/core/KVariant.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/plain/KPlainPostgreSqlDriver.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/sql/KTokenizer.h"

namespace kelvo {

// The port the client uses when none is given.
inline constexpr int32_t DefaultPostgreSqlPort = 5432;

// The numbers of the built-in types the driver reads and writes.
namespace pgtype {
inline constexpr Oid Bool = 16, Bytea = 17, Char = 18, Name = 19, Int8 = 20, Int2 = 21, Int4 = 23,
                     Text = 25, ObjectId = 26, Json = 114, Float4 = 700, Float8 = 701,
                     Bpchar = 1042, Varchar = 1043, Date = 1082, Time = 1083, Timestamp = 1114,
                     Timestamptz = 1184, Interval = 1186, Numeric = 1700, Uuid = 2950, Jsonb = 3802;
} // namespace pgtype

// One client result, cleared exactly once. The binding must outlive it: a
// result belongs to a connection, which holds its binding.
class TKPgResult {
public:
  TKPgResult() noexcept = default;
  TKPgResult(IKPostgreSqlPlainDriver& binding, PGresult* result) noexcept
      : binding_(&binding), result_(result) {}
  TKPgResult(TKPgResult&& other) noexcept
      : binding_(other.binding_), result_(std::exchange(other.result_, nullptr)) {}
  TKPgResult& operator=(TKPgResult&& other) noexcept {
    if (this != &other) {
      reset();
      binding_ = other.binding_;
      result_ = std::exchange(other.result_, nullptr);
    }
    return *this;
  }
  TKPgResult(const TKPgResult&) = delete;
  TKPgResult& operator=(const TKPgResult&) = delete;
  ~TKPgResult() { reset(); }

  PGresult* get() const noexcept { return result_; }
  explicit operator bool() const noexcept { return result_ != nullptr; }
  // The result's status; PGRES_FATAL_ERROR for none (the client ran out of memory).
  ExecStatusType Status() const;
  void reset() noexcept;

private:
  IKPostgreSqlPlainDriver* binding_ = nullptr;
  PGresult* result_ = nullptr;
};

// How a column's values read and write as text.
enum class TKPgValueForm : uint8_t {
  Boolean,
  Integer,
  Float,
  Decimal,
  Text,
  Bytea,
  Date,
  Time,
  Timestamp,
};

// What the catalog says of a type that is not built in (pg_type).
struct TKPgTypeInfo {
  char Kind = 'b';     // typtype: b base, e enum, d domain, c composite, r range, ...
  char Category = 'U'; // typcategory: A array, ...
  Oid BaseType = 0;    // of a domain
  int32_t BaseTypmod = -1;
};

// A server type as the framework's column type.
struct TKPgColumnType {
  TKSQLType SqlType = stAsciiStream;
  TKPgValueForm Form = TKPgValueForm::Text;
  int32_t Precision = 0;
  int32_t Scale = 0;
  // false: a type the driver does not know (or an array), read as text and
  // never written.
  bool Writable = false;
};

// Whether the driver knows type without the catalog.
bool IsBuiltInPgType(Oid type);
// The column type of a built-in type with its modifier, or of a type info
// describes (nullptr: nothing known). Numbers of up to 18 digits are
// decimals; wider ones, and numbers of no declared precision, are exact text.
// Texts of a declared length are strings of 4 bytes a character (UTF-8);
// others, JSON and arrays are text streams; bytea is a binary stream.
TKPgColumnType PgColumnType(Oid type, int32_t typmod, const TKPgTypeInfo* info);

// Reads the server's ISO text of a date, time or timestamp (a time zone
// offset is ignored: the text shows the session's time zone) into days since
// 1899-12-30; false for a text the framework cannot carry (infinity, years
// outside 1..9999).
bool ParsePgDateTime(std::string_view text, TKPgValueForm form, double& value);
// The texts the server reads back exactly, to the microsecond.
std::string FormatPgDate(double value);
std::string FormatPgTime(double value);
std::string FormatPgTimestamp(double value);
// A decimal's text with 18 significant digits, as many as an extended float
// carries exactly; NaN and the infinities by their SQL names.
std::string FormatPgDecimal(long double value);
// The shortest texts that read back as the same double or float.
std::string FormatPgDouble(double value);
std::string FormatPgReal(float value);
// A NUMERIC's text ("-123.45") of at most 18 digits as the nearest extended
// float, which is what std::from_chars gives, without its slow general path;
// false for any other text (more digits, exponents, NaN), which from_chars
// then reads.
bool ParsePgShortDecimal(std::string_view text, long double& value) noexcept;
// The same, with the count of digits after the point (0 without one).
bool ParsePgShortDecimal(std::string_view text, long double& value, int& places) noexcept;
// The bytes of bytea's hex output ("\x..."); false for any other text.
bool DecodePgByteaHex(std::string_view text, std::string& bytes);

// The keywords and values the connection hands to PQconnectdbParams: the
// URL's parts, UTF-8 as the client encoding unless "codepage" names another,
// the session settings the driver reads values in, and the libpq keywords
// among parameters (sslmode, connect_timeout, application_name, options, the
// ssl... files, keepalives..., target_session_attrs, ...). "timeout" stands
// for connect_timeout. Values go as they are: nothing is parsed from them.
std::vector<std::pair<std::string, std::string>>
BuildConnectParameters(const std::string& host, int32_t port, const std::string& database,
                       const std::string& user, const std::string& password,
                       const TStrings& parameters);

// sql with its "?" markers and ":name" parameters written "$1" ... "$n" in
// order, a name used again getting its first number; count receives n.
// Markers inside strings, names and comments stay, as does "::".
std::string ToPositionalParameters(const IKTokenizer& tokenizer, const std::string& sql,
                                   int32_t& count);

// Whether a result reports a failure.
bool IsPgFailure(ExecStatusType status);

// Reports the failure of result (or, without one, the connection's error)
// through the driver registry under category and raises EKSQLException
// "SQL Error: %s" with the server's message, its detail and hint, and " The
// SQL: %s; " when sql is not empty; StatusCode is the server's SQLSTATE. A
// connection that is gone afterwards reports class 08 ("08006") when the
// server gave no such state. ServerText is the error as the server's own
// client prints it: "ERROR:  message", then "DETAIL:  ", "HINT:  " and
// "CONTEXT:  " lines where the server gave them; without a server's message,
// the client's text (which holds what the server said while connecting).
[[noreturn]] void RaisePgError(IKPostgreSqlPlainDriver& binding, PGconn* connection,
                               const PGresult* result, TKLogKind category,
                               const std::string& sql = std::string());

} // namespace kelvo
