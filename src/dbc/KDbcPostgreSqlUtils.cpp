#include "kelvo/dbc/KDbcPostgreSqlUtils.h"

#include <charconv>
#include <cmath>
#include <map>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace {

constexpr int64_t MicrosPerDay = 86'400'000'000LL;
// The bytes a character may take in UTF-8, the client encoding's longest.
constexpr int32_t MaxBytesPerChar = 4;
// The most digits an extended float carries exactly.
constexpr int32_t MaxDecimalDigits = 18;

std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

// Reads exactly count digits at text[at]; false when they are not digits.
bool ReadDigits(std::string_view text, size_t& at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (!IsAsciiDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

// "yyyy-mm-dd" at text[at] as days since 1899-12-30.
bool ReadDate(std::string_view text, size_t& at, int64_t& days) {
  int year = 0, month = 0, day = 0;
  if (!ReadDigits(text, at, 4, year)) return false;
  // Years beyond 9999 have more digits; the framework has no room for them.
  if (at >= text.size() || text[at] != '-') return false;
  ++at;
  if (!ReadDigits(text, at, 2, month) || at >= text.size() || text[at++] != '-' ||
      !ReadDigits(text, at, 2, day))
    return false;
  double encoded = 0;
  if (!TryEncodeDate(year, month, day, encoded)) return false;
  days = static_cast<int64_t>(encoded);
  return true;
}

// "hh:mm:ss[.ffffff]" at text[at] as microseconds of the day.
bool ReadTime(std::string_view text, size_t& at, int64_t& micros) {
  int hour = 0, minute = 0, second = 0;
  if (!ReadDigits(text, at, 2, hour) || at >= text.size() || text[at++] != ':' ||
      !ReadDigits(text, at, 2, minute) || at >= text.size() || text[at++] != ':' ||
      !ReadDigits(text, at, 2, second))
    return false;
  int64_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    int64_t scale = 100'000;
    while (at < text.size() && IsAsciiDigit(text[at])) {
      fraction += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
  }
  // The server's time type takes 24:00:00 as the end of the day.
  if (hour > 24 || minute > 59 || second > 60) return false;
  micros = ((hour * 60LL + minute) * 60 + second) * 1'000'000 + fraction;
  return micros <= MicrosPerDay;
}

double EncodeDateTime(int64_t days, int64_t micros) {
  const double fraction = static_cast<double>(micros) / static_cast<double>(MicrosPerDay);
  const auto whole = static_cast<double>(days);
  // Before the epoch the time of day is subtracted.
  return days < 0 ? whole - fraction : whole + fraction;
}

// value split into whole days (toward zero) and microseconds of the day.
void DecodeDateTime(double value, int64_t& days, int64_t& micros) {
  double whole = 0;
  const double fraction = std::modf(value, &whole);
  days = static_cast<int64_t>(whole);
  micros = std::llround(std::fabs(fraction) * static_cast<double>(MicrosPerDay));
  if (micros >= MicrosPerDay) {
    micros -= MicrosPerDay;
    days += value < 0 ? -1 : 1;
  }
}

// Writes value's last count digits at text, zeros in front.
void PutDigits(char* text, int64_t value, int count) {
  for (int i = count - 1; i >= 0; --i, value /= 10)
    text[i] = static_cast<char>('0' + value % 10);
}

// "hh:mm:ss[.ffffff]", by hand: a parameter of every row is written so.
std::string TimeText(int64_t micros) {
  const int64_t seconds = micros / 1'000'000;
  const int64_t fraction = micros % 1'000'000;
  char text[15];
  PutDigits(text, seconds / 3600, 2);
  text[2] = ':';
  PutDigits(text + 3, seconds / 60 % 60, 2);
  text[5] = ':';
  PutDigits(text + 6, seconds % 60, 2);
  if (fraction == 0) return std::string(text, 8);
  text[8] = '.';
  PutDigits(text + 9, fraction, 6);
  return std::string(text, 15);
}

std::string DateText(int64_t days) {
  int year = 0, month = 0, day = 0;
  DecodeDate(static_cast<double>(days), year, month, day);
  char text[10];
  PutDigits(text, year, 4);
  text[4] = '-';
  PutDigits(text + 5, month, 2);
  text[7] = '-';
  PutDigits(text + 8, day, 2);
  return std::string(text, 10);
}

// The digits of a fixed decimal's text from its first that is not zero.
int SignificantDigits(std::string_view text) {
  int count = 0;
  for (const char c : text)
    if (c >= '1' && c <= '9')
      ++count;
    else if (c == '0' && count > 0)
      ++count;
  return count;
}

// Whether those digits are a 1 and zeros only: a rounding carried into a new digit.
bool IsPowerOfTenText(std::string_view text) {
  bool one = false;
  for (const char c : text) {
    if (c == '0' || c == '.' || c == '-') continue;
    if (c != '1' || one) return false;
    one = true;
  }
  return one;
}

std::string NonFiniteText(long double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Infinity" : "Infinity";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string TrimmedLine(const char* text) {
  std::string result = text ? text : "";
  while (!result.empty() && (result.back() == '\n' || result.back() == ' '))
    result.pop_back();
  return result;
}

} // namespace

// ---- TKPgResult ----

ExecStatusType TKPgResult::Status() const {
  return result_ ? binding_->ResultStatus(result_) : PGRES_FATAL_ERROR;
}

void TKPgResult::reset() noexcept {
  if (PGresult* result = std::exchange(result_, nullptr)) {
    try {
      binding_->Clear(result);
    } catch (...) {
      // The binding was bound when the result was made; it still is.
    }
  }
}

// ---- types ----

bool IsBuiltInPgType(Oid type) {
  // Only the built-in types are known, and written, without the catalog.
  return PgColumnType(type, -1, nullptr).Writable;
}

TKPgColumnType PgColumnType(Oid type, int32_t typmod, const TKPgTypeInfo* info) {
  using enum TKPgValueForm;
  const auto text = [](int32_t precision) {
    return TKPgColumnType{stString, Text, precision, 0, true};
  };
  // A declared length of characters (varchar(n), char(n)), or none.
  const auto characters = [&](int32_t mod) {
    if (mod < 4) return TKPgColumnType{stAsciiStream, Text, 0, 0, true};
    return text((mod - 4) * MaxBytesPerChar);
  };
  switch (type) {
  case pgtype::Bool:
    return {stBoolean, Boolean, 0, 0, true};
  case pgtype::Int2:
    return {stShort, Integer, 5, 0, true};
  case pgtype::Int4:
    return {stInteger, Integer, 10, 0, true};
  case pgtype::Int8:
  case pgtype::ObjectId:
    return {stLong, Integer, 19, 0, true};
  case pgtype::Float4:
    return {stFloat, Float, 7, 0, true};
  case pgtype::Float8:
    return {stDouble, Float, 15, 0, true};
  case pgtype::Numeric: {
    if (typmod < 4) return {stAsciiStream, Text, 0, 0, true};
    const int32_t precision = ((typmod - 4) >> 16) & 0xFFFF;
    // The scale is 11 bits with a sign since version 15.
    const int32_t scale = (((typmod - 4) & 0x7FF) ^ 1024) - 1024;
    if (precision <= MaxDecimalDigits && scale >= 0 && scale <= precision)
      return {stBigDecimal, Decimal, precision, scale, true};
    // Sign, point and a leading zero besides the digits.
    return text(precision + std::max(scale, 0) + 3);
  }
  case pgtype::Bpchar:
  case pgtype::Varchar:
    return characters(typmod);
  case pgtype::Text:
  case pgtype::Json:
  case pgtype::Jsonb:
    return {stAsciiStream, Text, 0, 0, true};
  case pgtype::Name:
    return text(64);
  case pgtype::Char:
    return text(MaxBytesPerChar);
  case pgtype::Bytea:
    return {stBinaryStream, Bytea, 0, 0, true};
  case pgtype::Date:
    return {stDate, Date, 10, 0, true};
  case pgtype::Time:
    return {stTime, Time, 15, 0, true};
  case pgtype::Timestamp:
  case pgtype::Timestamptz:
    return {stTimestamp, Timestamp, 26, 0, true};
  case pgtype::Interval:
    return text(100);
  case pgtype::Uuid:
    return text(36);
  default:
    break;
  }
  // Enumeration labels are at most 63 bytes long.
  if (info != nullptr && info->Kind == 'e') return text(64);
  // Arrays and every other type: their text, read only.
  return {stAsciiStream, Text, 0, 0, false};
}

// ---- value texts ----

bool ParsePgDateTime(std::string_view text, TKPgValueForm form, double& value) {
  size_t at = 0;
  int64_t days = 0, micros = 0;
  switch (form) {
  case TKPgValueForm::Date:
    if (!ReadDate(text, at, days) || at != text.size()) return false;
    break;
  case TKPgValueForm::Time:
    if (!ReadTime(text, at, micros)) return false;
    break;
  case TKPgValueForm::Timestamp:
    if (!ReadDate(text, at, days) || at >= text.size() || text[at++] != ' ' ||
        !ReadTime(text, at, micros))
      return false;
    // A time zone offset follows for timestamptz; " BC" never does here, as
    // ReadDate takes four-digit years of the Christian era only.
    if (at < text.size() && text[at] != '+' && text[at] != '-') return false;
    break;
  default:
    return false;
  }
  value = EncodeDateTime(days, micros);
  return true;
}

std::string FormatPgDate(double value) {
  int64_t days = 0, micros = 0;
  DecodeDateTime(value, days, micros);
  return DateText(days);
}

std::string FormatPgTime(double value) {
  int64_t days = 0, micros = 0;
  DecodeDateTime(value, days, micros);
  return TimeText(micros);
}

std::string FormatPgTimestamp(double value) {
  int64_t days = 0, micros = 0;
  DecodeDateTime(value, days, micros);
  return DateText(days) + ' ' + TimeText(micros);
}

std::string FormatPgDecimal(long double value) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  // Where %g writes the fixed form (1e-3 and 1e17 leave room either side),
  // the same text without printf, which to_chars of a long double goes
  // through: 18 significant digits, the trailing zeros dropped.
  const long double magnitude = std::fabs(value);
  if (magnitude >= 1e-3L && magnitude < 1e17L) {
    int exponent = 0; // of the first digit, checked by the digits written
    for (long double power = 1; magnitude >= power * 10; power *= 10)
      ++exponent;
    for (long double power = 1; magnitude < power; power /= 10)
      --exponent;
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::string text = FormatFixedDecimal(value, MaxDecimalDigits - 1 - exponent);
      const int significant = SignificantDigits(text);
      if (significant == MaxDecimalDigits ||
          (significant == MaxDecimalDigits + 1 && IsPowerOfTenText(text))) {
        if (text.find('.') != std::string::npos) {
          text.erase(text.find_last_not_of('0') + 1);
          if (text.back() == '.') text.pop_back();
        }
        return text;
      }
      exponent += significant < MaxDecimalDigits ? -1 : 1;
    }
  }
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       std::chars_format::general, MaxDecimalDigits);
  if (ec != std::errc()) return "NaN";
  return std::string(buffer, end);
}

std::string FormatPgDouble(double value) {
  return std::isfinite(value) ? FormatSQLDouble(value) : NonFiniteText(value);
}

std::string FormatPgReal(float value) {
  return std::isfinite(value) ? FormatSQLSingle(value) : NonFiniteText(value);
}

bool ParsePgShortDecimal(std::string_view text, long double& value) noexcept {
  int places = 0;
  return ParsePgShortDecimal(text, value, places);
}

bool ParsePgShortDecimal(std::string_view text, long double& value, int& fractionDigits) noexcept {
  // Powers of ten up to 10^18: each is exact in an extended float (64-bit
  // mantissa), so the one rounding of the division is that of the decimal.
  static constexpr long double Powers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                           1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                           1e14L, 1e15L, 1e16L, 1e17L, 1e18L};
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++at;
  uint64_t digits = 0;
  int count = 0;
  int places = -1; // digits after the point, once there is one
  bool any = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && places < 0) {
      places = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    any = true;
    if (places >= 0) ++places;
    if (digits == 0 && c == '0') continue; // leading zeros count for nothing
    if (++count > 18) return false;
    digits = digits * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!any || places > 18) return false;
  const long double magnitude = static_cast<long double>(digits) / Powers[places < 0 ? 0 : places];
  value = negative ? -magnitude : magnitude;
  fractionDigits = places < 0 ? 0 : places;
  return true;
}

bool DecodePgByteaHex(std::string_view text, std::string& bytes) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0) return false;
  bytes.resize((text.size() - 2) / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexValue(text[2 + 2 * i]);
    const int low = HexValue(text[3 + 2 * i]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<char>(high * 16 + low);
  }
  return true;
}

// ---- connecting ----

std::vector<std::pair<std::string, std::string>>
BuildConnectParameters(const std::string& host, int32_t port, const std::string& database,
                       const std::string& user, const std::string& password,
                       const TStrings& parameters) {
  static const char* const passedKeywords[] = {
      "sslmode",
      "sslrootcert",
      "sslcert",
      "sslkey",
      "sslpassword",
      "sslcrl",
      "sslcrldir",
      "sslsni",
      "sslcompression",
      "requiressl",
      "gssencmode",
      "krbsrvname",
      "gsslib",
      "channel_binding",
      "connect_timeout",
      "application_name",
      "fallback_application_name",
      "keepalives",
      "keepalives_idle",
      "keepalives_interval",
      "keepalives_count",
      "tcp_user_timeout",
      "target_session_attrs",
      "ssl_min_protocol_version",
      "ssl_max_protocol_version",
      "passfile",
      "hostaddr",
  };
  std::map<std::string, std::string> given;
  for (int i = 0; i < parameters.Count(); ++i) {
    const std::string name = LowerCase(parameters.Names(i));
    if (!name.empty() && given.find(name) == given.end())
      given[name] = parameters.ValueFromIndex(i);
  }

  std::vector<std::pair<std::string, std::string>> result;
  result.reserve(8 + given.size()); // the fixed options and every one passed on
  if (!host.empty()) result.emplace_back("host", host);
  if (port > 0) result.emplace_back("port", std::to_string(port));
  result.emplace_back("dbname", database);
  if (!user.empty()) result.emplace_back("user", user);
  if (!password.empty()) result.emplace_back("password", password);
  const auto codepage = given.find("codepage");
  result.emplace_back("client_encoding", codepage != given.end() && !codepage->second.empty()
                                             ? codepage->second
                                             : "UTF8");
  for (const char* keyword : passedKeywords) {
    const auto found = given.find(keyword);
    if (found != given.end()) result.emplace_back(keyword, found->second);
  }
  const auto timeout = given.find("timeout");
  if (timeout != given.end() && given.find("connect_timeout") == given.end())
    result.emplace_back("connect_timeout", timeout->second);
  // The forms values are read in, after the caller's own options so that
  // they are the ones in force.
  std::string options;
  const auto userOptions = given.find("options");
  if (userOptions != given.end()) options = userOptions->second + " ";
  options += "-c DateStyle=ISO,MDY -c IntervalStyle=postgres -c extra_float_digits=3 "
             "-c bytea_output=hex -c standard_conforming_strings=on";
  result.emplace_back("options", options);
  return result;
}

// ---- parameter markers ----

std::string ToPositionalParameters(const IKTokenizer& tokenizer, const std::string& sql,
                                   int32_t& count) {
  count = 0;
  if (sql.find_first_of("?:") == std::string::npos) return sql;
  const TKTokenDynArray tokens = tokenizer.TextToTokens(sql, TKTokenizeOption::NoEndMarker);
  // Names share the numbering with "?": a name keeps the number of its first place.
  std::vector<std::pair<std::string, int32_t>> named;
  std::string result;
  result.reserve(sql.size() + 8);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TKToken& token = tokens[i];
    if (token.Kind == tokSymbol && token.Text == "?") {
      result += '$' + std::to_string(++count);
    } else if (token.Kind == tokSymbol && token.Text == ":" && i + 1 < tokens.size() &&
               tokens[i + 1].Kind == tokWord) {
      const std::string name = AsciiUpperCase(tokens[++i].Text);
      auto known = named.begin();
      while (known != named.end() && known->first != name)
        ++known;
      const int32_t number = known != named.end() ? known->second : ++count;
      if (known == named.end()) named.emplace_back(name, number);
      result += '$' + std::to_string(number);
    } else {
      result += token.Text;
    }
  }
  return result;
}

// ---- errors ----

bool IsPgFailure(ExecStatusType status) {
  return status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE ||
         status == PGRES_NONFATAL_ERROR || status == PGRES_PIPELINE_ABORTED;
}

void RaisePgError(IKPostgreSqlPlainDriver& binding, PGconn* connection, const PGresult* result,
                  TKLogKind category, const std::string& sql) {
  const auto field = [&](int code) -> std::string {
    if (result == nullptr) return {};
    const char* value = binding.ResultErrorField(result, code);
    return value ? value : "";
  };
  std::string primary = field(PG_DIAG_MESSAGE_PRIMARY);
  if (primary.empty() && result != nullptr)
    primary = TrimmedLine(binding.ResultErrorMessage(result));
  if (primary.empty() && connection != nullptr)
    primary = TrimmedLine(binding.ErrorMessage(connection));
  const bool lost = connection == nullptr || binding.Status(connection) == CONNECTION_BAD;
  if (primary.empty()) primary = lost ? MsgPostgreSqlNoServerText : MsgUnknownError;

  std::string state = field(PG_DIAG_SQLSTATE);
  if (lost && !state.starts_with("08")) state = "08006";
  std::string explanation;
  const std::string detail = field(PG_DIAG_MESSAGE_DETAIL);
  if (!detail.empty()) explanation += Format(MsgPostgreSqlDetail, detail);
  const std::string hint = field(PG_DIAG_MESSAGE_HINT);
  if (!hint.empty()) explanation += Format(MsgPostgreSqlHint, hint);
  if (!sql.empty()) explanation += Format(MsgPostgreSqlSqlPart, sql);

  DriverManager()->ReportError(category, binding.GetProtocol(), primary, 0, explanation);
  EKSQLException error =
      EKSQLException::CreateWithStatusText(state, Format(MsgSqlError, primary) + explanation);
  // As the server's own client prints it: "ERROR:  message", then each
  // further part on a line of its own under its label; without a result
  // the client's text, which holds what the server said while connecting.
  if (result != nullptr && !field(PG_DIAG_MESSAGE_PRIMARY).empty()) {
    std::string severity = field(PG_DIAG_SEVERITY);
    if (severity.empty()) severity = "ERROR";
    error.ServerText = severity + ":  " + primary;
    for (const auto& [label, code] :
         {std::pair{"DETAIL", PG_DIAG_MESSAGE_DETAIL}, std::pair{"HINT", PG_DIAG_MESSAGE_HINT},
          std::pair{"CONTEXT", PG_DIAG_CONTEXT}})
      if (const std::string part = field(code); !part.empty())
        error.ServerText.append("\n").append(label).append(":  ").append(part);
  } else if (connection != nullptr) {
    error.ServerText = TrimmedLine(binding.ErrorMessage(connection));
  }
  throw error;
}

} // namespace kelvo
