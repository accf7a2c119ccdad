#include "kelvo/dbc/KDbcPostgreSqlResultSet.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

namespace {

bool IsNumberForm(TKPgValueForm form) {
  return form == TKPgValueForm::Integer || form == TKPgValueForm::Float ||
         form == TKPgValueForm::Decimal;
}

} // namespace

TKPostgreSqlResultSet::TKPostgreSqlResultSet(const KPtr<IKStatement>& statement,
                                             const std::string& sql,
                                             KPtr<IKPostgreSqlConnection> connection,
                                             TKPgResult first)
    : TKAbstractResultSet(statement, sql), PgConnection(std::move(connection)),
      Binding(PgConnection->GetClientBinding().get()), Sql(sql), current_(std::move(first)) {
  ResultSetType = ckForwardOnly;
  ResultSetConcurrency = caReadOnly;
  if (statement) QueryTimeout = statement->GetQueryTimeout();
  rowsInCurrent_ = current_ ? Binding->Ntuples(current_.get()) : 0;
  if (current_.Status() == PGRES_TUPLES_OK) {
    // The command's last result: only its end follows.
    bool timedOut = false;
    while (PgConnection->NextResult(QueryTimeout, timedOut)) {
    }
    PgConnection->EndCommand();
  } else {
    streaming_ = true;
    PgConnection->SetRowStream(this);
  }
  TKScopeFailure stopStreaming([&] {
    if (!streaming_) return;
    PgConnection->ClearRowStream(this);
    FinishStream(false);
  });
  Open();
}

TKPostgreSqlResultSet::~TKPostgreSqlResultSet() {
  if (Closed && !streaming_) return;
  try {
    Close();
  } catch (...) {
    ReportDroppedFailure(Binding->GetProtocol());
  }
}

void TKPostgreSqlResultSet::Open() {
  ColumnInfos.clear();
  forms_.clear();
  const int count = Binding->Nfields(current_.get());
  std::vector<Oid> types;
  types.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    types.push_back(Binding->Ftype(current_.get(), i));
  // Only types not known yet are asked for (once per connection).
  PgConnection->LoadTypes(types);
  ColumnInfos.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const TKPgColumnType type =
        PgConnection->ColumnTypeOf(types[static_cast<size_t>(i)], Binding->Fmod(current_.get(), i));
    TKColumnInfo column;
    column.ColumnType = type.SqlType;
    column.ColumnLabel = Binding->Fname(current_.get(), i);
    column.ColumnName = column.ColumnLabel;
    column.Precision = type.Precision;
    column.Scale = type.Scale;
    column.Signed = IsNumberForm(type.Form);
    column.Searchable = type.Writable;
    // Writable only once the catalog names the column's table.
    column.ReadOnly = true;
    ColumnInfos.push_back(std::move(column));
    forms_.push_back(type.Form);
  }
  TKAbstractResultSet::Open();
}

bool TKPostgreSqlResultSet::FetchResult() {
  while (true) {
    TKPgResult next;
    if (!pending_.empty()) {
      next = std::move(pending_.front());
      pending_.pop_front();
    } else if (streaming_) {
      bool timedOut = false;
      next = PgConnection->NextResult(QueryTimeout, timedOut);
      if (!next) {
        EndStream();
        return false;
      }
      if (IsPgFailure(next.Status())) {
        TKPgResult failure = std::move(next);
        bool ignored = false;
        while (PgConnection->NextResult(QueryTimeout, ignored)) {
        }
        streaming_ = false;
        PgConnection->ClearRowStream(this);
        PgConnection->RaiseResultError(failure.get(), lkOther, Sql, timedOut, QueryTimeout);
      }
    } else {
      if (pendingFailure_) std::rethrow_exception(std::exchange(pendingFailure_, nullptr));
      return false;
    }
    const int rows = Binding->Ntuples(next.get());
    if (rows == 0) continue; // the end of the rows, before the command's own end
    current_ = std::move(next);
    rowsInCurrent_ = rows;
    rowInCurrent_ = 0;
    return true;
  }
}

void TKPostgreSqlResultSet::EndStream() {
  streaming_ = false;
  PgConnection->ClearRowStream(this);
  PgConnection->EndCommand();
}

void TKPostgreSqlResultSet::FinishStream(bool keep) noexcept {
  if (!streaming_) return;
  streaming_ = false;
  try {
    bool timedOut = false;
    while (TKPgResult next = PgConnection->NextResult(QueryTimeout, timedOut)) {
      if (IsPgFailure(next.Status())) {
        if (keep && !pendingFailure_) {
          try {
            PgConnection->RaiseResultError(next.get(), lkOther, Sql, timedOut, QueryTimeout);
          } catch (...) {
            pendingFailure_ = std::current_exception();
          }
        }
        continue;
      }
      if (keep && Binding->Ntuples(next.get()) > 0) pending_.push_back(std::move(next));
    }
    PgConnection->EndCommand();
  } catch (...) {
    if (keep && !pendingFailure_) pendingFailure_ = std::current_exception();
  }
}

bool TKPostgreSqlResultSet::Next() {
  if (Closed) return false;
  if (MaxRows > 0 && LastRowNumber >= MaxRows) return false;
  if (rowInCurrent_ + 1 < rowsInCurrent_) {
    ++rowInCurrent_;
  } else if (!FetchResult()) {
    current_.reset();
    rowsInCurrent_ = 0;
    rowInCurrent_ = -1;
    return false;
  }
  ++RowNumber;
  LastRowNumber = RowNumber;
  return true;
}

void TKPostgreSqlResultSet::Close() {
  if (streaming_) {
    PgConnection->ClearRowStream(this);
    FinishStream(false);
  }
  current_.reset();
  pending_.clear();
  pendingFailure_ = nullptr;
  rowsInCurrent_ = 0;
  rowInCurrent_ = -1;
  TKAbstractResultSet::Close();
}

const char* TKPostgreSqlResultSet::Cell(int32_t columnIndex, TKSQLType resultType, int& length) {
  // The column list is the metadata's: the same checks without its calls.
  if (Closed || columnIndex < 1 || columnIndex > static_cast<int32_t>(ColumnInfos.size()) ||
      !CanReadAs(ColumnInfos[static_cast<size_t>(columnIndex - 1)].ColumnType, resultType))
    RequireReadableAs(columnIndex, resultType);
  if (!current_ || rowInCurrent_ < 0 || rowInCurrent_ >= rowsInCurrent_)
    throw EKSQLException(MsgRowDataNotAvailable);
  const int column = columnIndex - 1;
  LastReadWasNull = Binding->Getisnull(current_.get(), rowInCurrent_, column) != 0;
  if (LastReadWasNull) {
    length = 0;
    return nullptr;
  }
  length = Binding->Getlength(current_.get(), rowInCurrent_, column);
  return Binding->Getvalue(current_.get(), rowInCurrent_, column);
}

void TKPostgreSqlResultSet::RaiseConversion(int32_t columnIndex, TKSQLType type) const {
  throw EKSQLException(Format(MsgConversionErrorForField,
                              ColumnInfos[static_cast<size_t>(columnIndex - 1)].ColumnLabel,
                              SqlTypeName(type)));
}

long double TKPostgreSqlResultSet::NumberOf(int32_t columnIndex, const char* text, int length) {
  long double value = 0;
  if (ParsePgShortDecimal(std::string_view(text, static_cast<size_t>(length)), value)) return value;
  const char* end = text + length;
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end) RaiseConversion(columnIndex, stBigDecimal);
  return value;
}

bool TKPostgreSqlResultSet::IsNull(int32_t columnIndex) {
  RequireOpenResult();
  int length = 0;
  Cell(columnIndex, stString, length);
  return LastReadWasNull;
}

std::string TKPostgreSqlResultSet::GetString(int32_t columnIndex) {
  int length = 0;
  const char* text = Cell(columnIndex, stString, length);
  if (text == nullptr) return {};
  switch (forms_[static_cast<size_t>(columnIndex - 1)]) {
  case TKPgValueForm::Boolean:
    return text[0] == 't' ? "YES" : "NO";
  case TKPgValueForm::Bytea: {
    std::string bytes;
    if (DecodePgByteaHex(std::string_view(text, static_cast<size_t>(length)), bytes)) return bytes;
    size_t size = 0;
    unsigned char* decoded =
        Binding->UnescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
    if (decoded == nullptr) RaiseConversion(columnIndex, stBytes);
    bytes.assign(reinterpret_cast<const char*>(decoded), size);
    Binding->Freemem(decoded);
    return bytes;
  }
  default:
    return std::string(text, static_cast<size_t>(length));
  }
}

std::u16string TKPostgreSqlResultSet::GetUnicodeString(int32_t columnIndex) {
  RequireReadableAs(columnIndex, stUnicodeString);
  return WidenString(GetString(columnIndex));
}

bool TKPostgreSqlResultSet::GetBoolean(int32_t columnIndex) {
  int length = 0;
  const char* text = Cell(columnIndex, stBoolean, length);
  if (text == nullptr) return false;
  const TKPgValueForm form = forms_[static_cast<size_t>(columnIndex - 1)];
  if (form == TKPgValueForm::Boolean) return text[0] == 't';
  if (IsNumberForm(form)) return NumberOf(columnIndex, text, length) != 0;
  return ParseBoolText(std::string_view(text, static_cast<size_t>(length)));
}

int64_t TKPostgreSqlResultSet::IntegerOf(int32_t columnIndex, TKSQLType type) {
  int length = 0;
  const char* text = Cell(columnIndex, type, length);
  if (text == nullptr) return 0;
  const TKPgValueForm form = forms_[static_cast<size_t>(columnIndex - 1)];
  if (form == TKPgValueForm::Boolean) return text[0] == 't' ? 1 : 0;
  int64_t value = 0;
  const char* end = text + length;
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec == std::errc() && ptr == end) return value;
  // A decimal or float is cut to its whole part, as the variant managers do.
  const long double number = std::trunc(NumberOf(columnIndex, text, length));
  if (!(number >= -9223372036854775808.0L && number < 9223372036854775808.0L))
    throw EKSQLException(Format(MsgPostgreSqlValueOutOfRange,
                                std::string(text, static_cast<size_t>(length)), columnIndex,
                                SqlTypeName(type)));
  return static_cast<int64_t>(number);
}

namespace {

template <class T> T Narrowed(int64_t value, int32_t columnIndex, TKSQLType type) {
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
    throw EKSQLException(Format(MsgPostgreSqlValueOutOfRange, std::to_string(value), columnIndex,
                                SqlTypeName(type)));
  return static_cast<T>(value);
}

} // namespace

int8_t TKPostgreSqlResultSet::GetByte(int32_t columnIndex) {
  return Narrowed<int8_t>(IntegerOf(columnIndex, stByte), columnIndex, stByte);
}

int16_t TKPostgreSqlResultSet::GetShort(int32_t columnIndex) {
  return Narrowed<int16_t>(IntegerOf(columnIndex, stShort), columnIndex, stShort);
}

int32_t TKPostgreSqlResultSet::GetInt(int32_t columnIndex) {
  return Narrowed<int32_t>(IntegerOf(columnIndex, stInteger), columnIndex, stInteger);
}

int64_t TKPostgreSqlResultSet::GetLong(int32_t columnIndex) {
  return IntegerOf(columnIndex, stLong);
}

long double TKPostgreSqlResultSet::GetBigDecimal(int32_t columnIndex) {
  int length = 0;
  const char* text = Cell(columnIndex, stBigDecimal, length);
  if (text == nullptr) return 0;
  if (forms_[static_cast<size_t>(columnIndex - 1)] == TKPgValueForm::Boolean)
    return text[0] == 't' ? 1 : 0;
  return NumberOf(columnIndex, text, length);
}

float TKPostgreSqlResultSet::GetFloat(int32_t columnIndex) {
  int length = 0;
  const char* text = Cell(columnIndex, stFloat, length);
  if (text == nullptr) return 0;
  // Read as a float directly: through a wider type the nearest float may be missed.
  float value = 0;
  const char* end = text + length;
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec == std::errc() && ptr == end) return value;
  return static_cast<float>(GetBigDecimal(columnIndex));
}

double TKPostgreSqlResultSet::GetDouble(int32_t columnIndex) {
  int length = 0;
  const char* text = Cell(columnIndex, stDouble, length);
  if (text == nullptr) return 0;
  double value = 0;
  const char* end = text + length;
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec == std::errc() && ptr == end) return value;
  return static_cast<double>(GetBigDecimal(columnIndex));
}

TByteDynArray TKPostgreSqlResultSet::GetBytes(int32_t columnIndex) {
  RequireReadableAs(columnIndex, stBytes);
  return BytesFromText(GetString(columnIndex));
}

double TKPostgreSqlResultSet::DateTimeOf(int32_t columnIndex, TKSQLType type) {
  int length = 0;
  const char* text = Cell(columnIndex, type, length);
  if (text == nullptr) return 0;
  const std::string_view value(text, static_cast<size_t>(length));
  const TKPgValueForm form = forms_[static_cast<size_t>(columnIndex - 1)];
  double result = 0;
  if (form == TKPgValueForm::Date || form == TKPgValueForm::Time ||
      form == TKPgValueForm::Timestamp) {
    if (ParsePgDateTime(value, form, result)) return result;
    RaiseConversion(columnIndex, type);
  }
  // A text: any of the three forms.
  for (TKPgValueForm textForm :
       {TKPgValueForm::Timestamp, TKPgValueForm::Date, TKPgValueForm::Time})
    if (ParsePgDateTime(value, textForm, result)) return result;
  return ParseSQLDateTime(value);
}

double TKPostgreSqlResultSet::GetDate(int32_t columnIndex) {
  double whole = 0;
  std::modf(DateTimeOf(columnIndex, stDate), &whole);
  return whole;
}

double TKPostgreSqlResultSet::GetTime(int32_t columnIndex) {
  double whole = 0;
  return std::fabs(std::modf(DateTimeOf(columnIndex, stTime), &whole));
}

double TKPostgreSqlResultSet::GetTimestamp(int32_t columnIndex) {
  return DateTimeOf(columnIndex, stTimestamp);
}

std::vector<bool> TKPostgreSqlResultSet::PlanRowBuffer(const TKRowAccessor& layout) {
  rowPlan_.clear();
  const int count = layout.ColumnCount();
  std::vector<bool> planned(static_cast<size_t>(count), false);
  for (int i = 0; i < count && i < static_cast<int>(forms_.size()); ++i) {
    const TKSQLType type = layout.ColTypes()[static_cast<size_t>(i)];
    const TKPgValueForm form = forms_[static_cast<size_t>(i)];
    bool direct = false;
    switch (type) {
    case stShort:
    case stInteger:
    case stLong:
      direct = form == TKPgValueForm::Integer;
      break;
    case stDouble:
      direct = form == TKPgValueForm::Float;
      break;
    case stBigDecimal:
      direct = form == TKPgValueForm::Decimal;
      break;
    case stString:
      direct = form == TKPgValueForm::Text;
      break;
    case stTimestamp:
      direct = form == TKPgValueForm::Timestamp;
      break;
    default:
      break;
    }
    if (!direct) continue;
    planned[static_cast<size_t>(i)] = true;
    rowPlan_.push_back({i, type, static_cast<size_t>(layout.ColOffsets()[static_cast<size_t>(i)])});
  }
  return planned;
}

void TKPostgreSqlResultSet::FillRowBuffer(TKRowAccessor& accessor) {
  if (!current_ || rowInCurrent_ < 0 || rowInCurrent_ >= rowsInCurrent_)
    throw EKSQLException(MsgRowDataNotAvailable);
  const PGresult* result = current_.get();
  uint8_t* columns = accessor.RowBuffer()->Columns();
  for (const TKDirectColumn& column : rowPlan_) {
    uint8_t* flag = columns + column.Offset;
    if (Binding->Getisnull(result, rowInCurrent_, column.Index) != 0) {
      *flag = 1;
      continue;
    }
    const char* text = Binding->Getvalue(result, rowInCurrent_, column.Index);
    const char* end = text + Binding->Getlength(result, rowInCurrent_, column.Index);
    const int32_t columnIndex = column.Index + 1;
    const auto store = [&](auto value) {
      std::memcpy(flag + 1, &value, sizeof value);
      *flag = 0;
    };
    // Whatever the quick readings do not take goes through the getter and
    // the setter, as for a column not planned (and raises as they do).
    switch (column.Type) {
    case stShort:
    case stInteger:
    case stLong: {
      int64_t value = 0;
      const auto [ptr, ec] = std::from_chars(text, end, value);
      const bool fits = column.Type == stLong ||
                        (column.Type == stInteger ? value == static_cast<int32_t>(value)
                                                  : value == static_cast<int16_t>(value));
      if (ec != std::errc() || ptr != end || !fits) {
        if (column.Type == stShort)
          accessor.SetShort(columnIndex, GetShort(columnIndex));
        else if (column.Type == stInteger)
          accessor.SetInt(columnIndex, GetInt(columnIndex));
        else
          accessor.SetLong(columnIndex, GetLong(columnIndex));
      } else if (column.Type == stShort)
        store(static_cast<int16_t>(value));
      else if (column.Type == stInteger)
        store(static_cast<int32_t>(value));
      else
        store(value);
      break;
    }
    case stDouble: {
      double value = 0;
      const auto [ptr, ec] = std::from_chars(text, end, value);
      if (ec == std::errc() && ptr == end)
        store(value);
      else
        accessor.SetDouble(columnIndex, GetDouble(columnIndex));
      break;
    }
    case stBigDecimal: {
      long double value = 0;
      int places = 0;
      if (!ParsePgShortDecimal(std::string_view(text, static_cast<size_t>(end - text)), value,
                               places))
        accessor.SetBigDecimal(columnIndex, GetBigDecimal(columnIndex));
      else if (places == accessor.ColScales()[static_cast<size_t>(column.Index)])
        // The digits over the column's power of ten: what the setter's
        // rounding to that scale would give back unchanged.
        accessor.StoreExtended(columnIndex, value);
      else
        accessor.SetBigDecimal(columnIndex, value);
      break;
    }
    case stString:
      // The server's text ends with a zero byte, as GetCharBuffer's does.
      accessor.SetCharBuffer(columnIndex, text);
      break;
    default: {
      double value = 0;
      if (ParsePgDateTime(std::string_view(text, static_cast<size_t>(end - text)),
                          TKPgValueForm::Timestamp, value))
        store(value);
      else
        accessor.SetTimestamp(columnIndex, GetTimestamp(columnIndex));
      break;
    }
    }
  }
}

KPtr<IKBlob> TKPostgreSqlResultSet::GetBlob(int32_t columnIndex) {
  RequireOpenResult();
  RequireBlobColumn(columnIndex);
  const std::string content = GetString(columnIndex);
  if (LastReadWasNull) return nullptr;
  return MakeK<TKAbstractBlob>(content.data(), static_cast<int32_t>(content.size()));
}

bool TKPostgreSqlResultSet::MoveToRow(int32_t /*row*/) {
  FailForwardOnly();
}

} // namespace kelvo
