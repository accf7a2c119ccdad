#include "kelvo/dbc/KDbcInterbase6Sqlda.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

using namespace SqldaEntry;

namespace {

// The longest text a VARCHAR value carries behind its 16-bit length.
constexpr size_t MaxVaryingLength = std::numeric_limits<ISC_SHORT>::max() - 2;

// The whole days and the time of day in server ticks of a date-time, rounded
// to the server's 1/10,000 s.
void SplitDateTime(double value, double& days, ISC_TIME& ticks) {
  days = std::trunc(value);
  auto rounded = static_cast<int64_t>(std::llround(std::fabs(value - days) * TimeTicksPerDay));
  if (rounded >= static_cast<int64_t>(TimeTicksPerDay)) {
    rounded -= static_cast<int64_t>(TimeTicksPerDay);
    days += value < 0 ? -1 : 1;
  }
  ticks = static_cast<ISC_TIME>(rounded);
}

// A long double scaled to an integer of decimal places places: truncated
// toward zero like any cut digits, except that the binary representation's
// noise (123.456789 may be held as 123.45678899...) does not cost a unit.
int64_t ScaledInteger(long double value, int places) {
  const long double scaled =
      value * static_cast<long double>(PowersOfTen[static_cast<size_t>(places)]);
  const long double nearest = std::round(scaled);
  if (std::fabs(scaled - nearest) <= std::fabs(scaled) * 1e-15L)
    return static_cast<int64_t>(nearest);
  return static_cast<int64_t>(std::trunc(scaled));
}

} // namespace

TKParamsSQLDA::TKParamsSQLDA(KPtr<IKInterbasePlainDriver> clientBinding,
                             isc_db_handle* attachmentHandle, isc_tr_handle* transactionHandle)
    : TKSQLDA(std::move(clientBinding), attachmentHandle, transactionHandle) {}

void TKParamsSQLDA::ChangeType(int index, int type, int length, int scale) {
  XSQLVAR& var = Entry(index);
  var.sqltype = static_cast<ISC_SHORT>(type);
  var.sqllen = static_cast<ISC_SHORT>(length);
  if (scale <= 0) var.sqlscale = static_cast<ISC_SHORT>(scale);
  ReplaceData(index, static_cast<size_t>(length));
}

bool TKParamsSQLDA::IsSetToNull(int index) const {
  return IsNullEntry(Entry(index));
}

void TKParamsSQLDA::MarkPresent(int index) {
  if (ISC_SHORT* indicator = Entry(index).sqlind) *indicator = 0;
}

template <class T> void TKParamsSQLDA::Store(int index, T value) {
  XSQLVAR& var = Entry(index);
  if (var.sqldata == nullptr || DataSize(index) < sizeof(T))
    throw EKIBConvertError(MsgUnsupportedParameterType);
  std::memcpy(var.sqldata, &value, sizeof(T));
}

template <int Code, class TStored, class T>
void TKParamsSQLDA::UpdateRetyped(int index, T value, int scale) {
  ChangeType(index, Code | NullableBit, static_cast<int>(sizeof(TStored)), scale);
  if (IsSetToNull(index)) return;
  if constexpr (Code == SQL_TYPE_DATE || Code == SQL_TYPE_TIME || Code == SQL_TIMESTAMP)
    StoreDateTime(index, value);
  else
    Store(index, static_cast<TStored>(value));
  MarkPresent(index);
}

void TKParamsSQLDA::StoreText(int index, std::string_view text, int type) {
  XSQLVAR& var = Entry(index);
  if (text.size() > MaxVaryingLength) throw EKIBConvertError(MsgConvertionError);
  var.sqltype = static_cast<ISC_SHORT>(type | NullableBit);
  var.sqlscale = 0;
  if (type == SQL_VARYING) {
    // sqllen counts the text alone: the client reads sqllen bytes after the length word.
    const auto length = static_cast<ISC_SHORT>(text.size());
    ReplaceData(index, text.size() + sizeof length);
    var.sqllen = length;
    std::memcpy(var.sqldata, &length, sizeof length);
    std::memcpy(var.sqldata + sizeof length, text.data(), text.size());
  } else {
    ReplaceData(index, text.size() + 1);
    var.sqllen = static_cast<ISC_SHORT>(text.size());
    std::memcpy(var.sqldata, text.data(), text.size());
  }
}

void TKParamsSQLDA::StoreBlobBytes(int index, std::string_view bytes) {
  TStringStream stream{std::string(bytes)};
  StoreBlob(index, stream);
}

void TKParamsSQLDA::StoreBlob(int index, TStream& stream) {
  Entry(index); // no blob is created for an index outside the area
  SetBlobId(index, WriteBlob(ClientBinding(), AttachmentHandle(), TransactionHandle(), stream));
}

void TKParamsSQLDA::UpdateNull(int index, bool isNull) {
  if (ISC_SHORT* indicator = Entry(index).sqlind) *indicator = isNull ? NullIndicator : 0;
}

void TKParamsSQLDA::UpdateBoolean(int index, bool value) {
  const XSQLVAR& var = Entry(index);
  if (IsSetToNull(index)) return;
  const int number = value ? 1 : 0;
  const int code = TypeCode(var);
  if (var.sqlscale < 0) {
    const int64_t power = PowerOfTen(var.sqlscale);
    if (power == 0) throw EKIBConvertError(MsgUnsupportedParameterType);
    switch (code) {
    case SQL_SHORT:
      Store(index, static_cast<ISC_SHORT>(number * power));
      break;
    case SQL_LONG:
      Store(index, static_cast<ISC_LONG>(number * power));
      break;
    case SQL_INT64:
    case SQL_QUAD:
      Store(index, static_cast<ISC_INT64>(number * power));
      break;
    case SQL_DOUBLE:
      Store(index, static_cast<double>(number));
      break;
    default:
      throw EKIBConvertError(MsgUnsupportedParameterType);
    }
  } else {
    switch (code) {
    case SQL_VARYING:
    case SQL_TEXT:
      StoreText(index, value ? "1" : "0", code);
      break;
    case SQL_DOUBLE:
      Store(index, static_cast<double>(number));
      break;
    case SQL_FLOAT:
    case SQL_D_FLOAT:
      Store(index, static_cast<float>(number));
      break;
    case SQL_LONG:
      Store(index, static_cast<ISC_LONG>(number));
      break;
    case SQL_SHORT:
    case SQL_IB_BOOLEAN:
      Store(index, static_cast<ISC_SHORT>(number));
      break;
    case SQL_INT64:
      Store(index, static_cast<ISC_INT64>(number));
      break;
    case SQL_BOOLEAN:
      Store(index, static_cast<ISC_UCHAR>(number));
      break;
    default:
      throw EKIBConvertError(MsgUnsupportedParameterType);
    }
  }
  MarkPresent(index);
}

void TKParamsSQLDA::UpdateByte(int index, int8_t value) {
  UpdateShort(index, value);
}

void TKParamsSQLDA::UpdateShort(int index, int16_t value) {
  UpdateRetyped<SQL_SHORT, ISC_SHORT>(index, value);
}

void TKParamsSQLDA::UpdateInt(int index, int32_t value) {
  UpdateRetyped<SQL_LONG, ISC_LONG>(index, value);
}

void TKParamsSQLDA::UpdateLong(int index, int64_t value) {
  UpdateRetyped<SQL_INT64, ISC_INT64>(index, value);
}

void TKParamsSQLDA::UpdateFloat(int index, float value) {
  UpdateRetyped<SQL_FLOAT, float>(index, value, KeepScale);
}

void TKParamsSQLDA::UpdateDouble(int index, double value) {
  UpdateRetyped<SQL_DOUBLE, double>(index, value);
}

void TKParamsSQLDA::UpdateBigDecimal(int index, long double value) {
  const XSQLVAR& var = Entry(index);
  const int code = TypeCode(var);
  if (code == SQL_FLOAT || code == SQL_D_FLOAT || code == SQL_DOUBLE)
    return UpdateDouble(index, static_cast<double>(value));
  if (!std::isfinite(value)) throw EKIBConvertError(MsgConvertionError);

  // At least four decimal places, and as many as a scaled column has, so that
  // a value the column can hold arrives unchanged and the server rounds the
  // rest. A value too large for 64 bits at that scale gives up decimal
  // places, never its integer part.
  int places = 4;
  if ((code == SQL_SHORT || code == SQL_LONG || code == SQL_INT64) && var.sqlscale < 0)
    places = std::clamp(-var.sqlscale, places, MaxDecimalPlaces);
  while (places > 0 && std::fabs(value) * PowersOfTen[static_cast<size_t>(places)] >= Int64Limit)
    --places;
  if (std::fabs(value) >= Int64Limit) // no column type of 64 bits holds it; the server says so
    return UpdateDouble(index, static_cast<double>(value));

  UpdateRetyped<SQL_INT64, ISC_INT64>(index, ScaledInteger(value, places), -places);
}

void TKParamsSQLDA::UpdateCharBuffer(int index, const char* value) {
  UpdateString(index, value != nullptr ? std::string_view(value) : std::string_view());
}

void TKParamsSQLDA::UpdateString(int index, std::string_view value) {
  const XSQLVAR& var = Entry(index);
  if (IsSetToNull(index)) return;
  switch (const int code = TypeCode(var)) {
  case SQL_LONG: {
    if (var.sqlscale < 0) { // a decimal, whose fraction an integer would lose
      StoreText(index, value, SQL_VARYING);
      break;
    }
    const int32_t number = TextAsInteger(value);
    // Scale 0: the text's number is meant, not a count of the column's decimal places.
    ChangeType(index, SQL_LONG | NullableBit, sizeof(ISC_LONG), 0);
    Store(index, static_cast<ISC_LONG>(number));
    break;
  }
  case SQL_VARYING:
  case SQL_TEXT:
    StoreText(index, value, code);
    break;
  case SQL_BLOB:
    StoreBlobBytes(index, value);
    break;
  // The server reads the text with its own rules (dates, times, decimals,
  // booleans) and rejects what it cannot read with its own message.
  case SQL_TYPE_DATE:
  case SQL_TYPE_TIME:
  case SQL_TIMESTAMP:
  case SQL_SHORT:
  case SQL_INT64:
  case SQL_FLOAT:
  case SQL_D_FLOAT:
  case SQL_DOUBLE:
  case SQL_BOOLEAN:
    StoreText(index, value, SQL_VARYING);
    break;
  default:
    throw EKIBConvertError(MsgConvertionError);
  }
  MarkPresent(index);
}

void TKParamsSQLDA::UpdateBytes(int index, const TByteDynArray& value) {
  const XSQLVAR& var = Entry(index);
  if (IsSetToNull(index)) return;
  const std::string bytes = TextFromBytes(value);
  switch (const int code = TypeCode(var)) {
  case SQL_VARYING:
  case SQL_TEXT:
    StoreText(index, bytes, code);
    break;
  case SQL_BLOB:
    StoreBlobBytes(index, bytes);
    break;
  default:
    throw EKIBConvertError(MsgConvertionError);
  }
  MarkPresent(index);
}

void TKParamsSQLDA::StoreDateTime(int index, double value) {
  // The time of day goes to the server as its own ticks, so that the
  // fractions of a second read arrive as they were.
  double days = 0;
  ISC_TIME ticks = 0;
  SplitDateTime(value, days, ticks);
  int year = 0, month = 0, day = 0;
  DecodeDate(days, year, month, day);
  if (year == 0) throw EKIBConvertError(MsgConvertionError); // no calendar date
  tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  switch (ServerType(index)) {
  case SQL_TIMESTAMP: {
    ISC_TIMESTAMP encoded{};
    ClientBinding().EncodeClientDate(&fields, reinterpret_cast<ISC_QUAD*>(&encoded));
    encoded.timestamp_time = ticks;
    Store(index, encoded);
    break;
  }
  case SQL_TYPE_TIME: {
    Store(index, ticks);
    break;
  }
  case SQL_TYPE_DATE: {
    ISC_DATE encoded{};
    ClientBinding().EncodeSqlDate(&fields, &encoded);
    Store(index, encoded);
    break;
  }
  default:
    throw EKIBConvertError(MsgNullBlobId);
  }
}

void TKParamsSQLDA::UpdateDate(int index, double value) {
  UpdateRetyped<SQL_TYPE_DATE, ISC_DATE>(index, value);
}

void TKParamsSQLDA::UpdateTime(int index, double value) {
  UpdateRetyped<SQL_TYPE_TIME, ISC_TIME>(index, value);
}

void TKParamsSQLDA::UpdateTimestamp(int index, double value) {
  UpdateRetyped<SQL_TIMESTAMP, ISC_TIMESTAMP>(index, value);
}

void TKParamsSQLDA::SetBlobId(int index, const ISC_QUAD& blobId) {
  ChangeType(index, SQL_QUAD | NullableBit, sizeof(ISC_QUAD), 0);
  if (IsSetToNull(index)) throw EKIBConvertError(MsgUnsupportedDataType);
  Store(index, blobId);
  MarkPresent(index);
}

} // namespace kelvo
