#include "kelvo/dbc/KDbcInterbase6Sqlda.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcInterbase6Arrays.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

using namespace SqldaEntry;

namespace {

long double TextAsFloat(std::string_view text) {
  long double value = 0;
  if (!TryStrToFloat(text, value)) throw EConvertError(MsgConvertionError);
  return value;
}

// A date-time from the client's calendar fields for the date and the
// server's own time of day, so that no fraction of a second is lost.
bool DateTimeFromFields(const tm& fields, bool withDate, ISC_TIME timeTicks, double& result) {
  double date = 0;
  if (withDate && !TryEncodeDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, date))
    return false;
  if (timeTicks >= static_cast<ISC_TIME>(TimeTicksPerDay)) return false;
  const double time = timeTicks / TimeTicksPerDay;
  // Before the epoch the time of day counts away from it.
  result = date < 0 ? date - time : date + time;
  return true;
}

// The exact decimal text of value / 10^places.
std::string ScaledIntegerText(int64_t value, int places) {
  const bool negative = value < 0;
  // Digits of the magnitude, computed unsigned so that the lowest value works.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  if (places > 0) {
    if (digits.size() <= static_cast<size_t>(places))
      digits.insert(0, static_cast<size_t>(places) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(places), 1, '.');
  }
  return negative ? "-" + digits : digits;
}

} // namespace

// The shapes a column value is converted from.
struct TKResultSQLDA::TKField {
  enum TKKind { fkNull, fkInteger, fkFloat, fkText, fkBoolean, fkBlob, fkOther };
  TKKind Kind = fkOther;
  bool Scaled = false;
  int64_t Integer = 0;
  int64_t Power = 1; // the integer's divisor
  long double Float = 0;
  bool Single = false; // Float came from a 4-byte float
  std::string Text;
};

namespace {

// The text of a CHAR or VARCHAR entry as delivered, within its buffer.
std::string LoadText(const XSQLVAR& var, size_t size) {
  if (var.sqldata == nullptr) return {};
  if (TypeCode(var) == SQL_VARYING) return VaryingText(var, size);
  return std::string(var.sqldata,
                     std::min(var.sqllen < 0 ? size_t{0} : static_cast<size_t>(var.sqllen), size));
}

} // namespace

TKResultSQLDA::TKResultSQLDA(KPtr<IKInterbasePlainDriver> clientBinding,
                             isc_db_handle* attachmentHandle, isc_tr_handle* transactionHandle)
    : TKSQLDA(std::move(clientBinding), attachmentHandle, transactionHandle) {}

void TKResultSQLDA::AllocateArea() {
  TKSQLDA::AllocateArea();
  BlobCache.resize(static_cast<size_t>(AreaPointer()->sqln));
}

int TKResultSQLDA::DescribeArray(int index) {
  const auto k = static_cast<size_t>(index);
  if (arrayShapes_.size() <= k) arrayShapes_.resize(k + 1);
  arrayShapes_[k].reset();
  if (ServerType(index) != SQL_ARRAY) return 0;
  std::optional<ISC_ARRAY_DESC> shape =
      LookupArrayShape(ClientBinding(), AttachmentHandle(), TransactionHandle(),
                       ColumnTableName(index), ColumnSqlName(index));
  const int length = shape ? ArrayTextLength(*shape) : 0;
  if (length == 0) return static_cast<int>(std::strlen(MsgArrayValue));
  arrayShapes_[k] = shape;
  return length;
}

TKResultSQLDA::TKField TKResultSQLDA::ReadField(int index) const {
  const XSQLVAR& var = Entry(index);
  TKField field;
  if (IsNullEntry(var)) {
    field.Kind = TKField::fkNull;
    return field;
  }
  const size_t size = DataSize(index);
  bool loaded = true;
  auto loadInteger = [&]<class T>(T) {
    T value{};
    loaded = LoadValue(var, size, value);
    field.Integer = value;
  };
  auto loadFloat = [&]<class T>(T) {
    T value{};
    loaded = LoadValue(var, size, value);
    field.Float = value;
  };

  const int code = TypeCode(var);
  if (var.sqlscale < 0) {
    switch (code) {
    case SQL_SHORT:
      loadInteger(ISC_SHORT{});
      break;
    case SQL_LONG:
      loadInteger(ISC_LONG{});
      break;
    case SQL_INT64:
    case SQL_QUAD:
      loadInteger(ISC_INT64{});
      break;
    case SQL_DOUBLE:
      loadFloat(double{});
      field.Kind = TKField::fkFloat;
      break;
    default:
      RaiseConversionError(index);
    }
    if (code != SQL_DOUBLE) {
      field.Kind = TKField::fkInteger;
      field.Scaled = true;
      field.Power = PowerOfTen(var.sqlscale);
      if (field.Power == 0) RaiseConversionError(index);
    }
  } else {
    switch (code) {
    case SQL_TEXT:
      field.Kind = TKField::fkText;
      field.Text = LoadText(var, size);
      // CHAR values come padded: blanks and control characters at the end go.
      while (!field.Text.empty() && static_cast<unsigned char>(field.Text.back()) <= 32)
        field.Text.pop_back();
      break;
    case SQL_VARYING:
      field.Kind = TKField::fkText;
      field.Text = LoadText(var, size);
      break;
    case SQL_SHORT:
      field.Kind = TKField::fkInteger;
      loadInteger(ISC_SHORT{});
      break;
    case SQL_LONG:
      field.Kind = TKField::fkInteger;
      loadInteger(ISC_LONG{});
      break;
    case SQL_INT64:
      field.Kind = TKField::fkInteger;
      loadInteger(ISC_INT64{});
      break;
    case SQL_FLOAT:
    case SQL_D_FLOAT:
      field.Kind = TKField::fkFloat;
      field.Single = true;
      loadFloat(float{});
      break;
    case SQL_DOUBLE:
      field.Kind = TKField::fkFloat;
      loadFloat(double{});
      break;
    case SQL_IB_BOOLEAN:
      field.Kind = TKField::fkBoolean;
      loadInteger(ISC_SHORT{});
      break;
    case SQL_BOOLEAN:
      field.Kind = TKField::fkBoolean;
      loadInteger(ISC_UCHAR{});
      break;
    case SQL_BLOB:
      field.Kind = TKField::fkBlob;
      break;
    case SQL_ARRAY: {
      field.Kind = TKField::fkText;
      field.Text = MsgArrayValue;
      ISC_QUAD id{};
      const auto k = static_cast<size_t>(index);
      if (k < arrayShapes_.size() && arrayShapes_[k] && LoadValue(var, size, id))
        field.Text = ArrayText(ClientBinding(), AttachmentHandle(), TransactionHandle(), id,
                               *arrayShapes_[k]);
      break;
    }
    default:
      field.Kind = TKField::fkOther;
      break;
    }
  }
  if (!loaded) RaiseConversionError(index);
  return field;
}

int64_t TKResultSQLDA::Truncated(int index, long double value) const {
  const long double whole = std::trunc(value);
  if (!(whole >= -Int64Limit && whole < Int64Limit)) RaiseConversionError(index);
  return static_cast<int64_t>(whole);
}

bool TKResultSQLDA::GetBoolean(int index) const {
  const TKField field = ReadField(index);
  switch (field.Kind) {
  case TKField::fkNull:
    return false;
  case TKField::fkInteger:
  case TKField::fkBoolean:
    return field.Integer / field.Power != 0;
  case TKField::fkFloat:
    return Truncated(index, field.Float) != 0;
  case TKField::fkText:
    return TextAsInteger(field.Text) != 0;
  default:
    RaiseConversionError(index);
  }
}

int8_t TKResultSQLDA::GetByte(int index) const {
  return ReadIntegerAs<int8_t>(index);
}

int16_t TKResultSQLDA::GetShort(int index) const {
  return ReadIntegerAs<int16_t>(index);
}

int32_t TKResultSQLDA::GetInt(int index) const {
  return ReadIntegerAs<int32_t>(index);
}

int64_t TKResultSQLDA::GetLong(int index) const {
  return ReadIntegerAs<int64_t>(index);
}

template <class T> T TKResultSQLDA::ReadIntegerAs(int index) const {
  const auto name = [&] { return ColumnAlias(index); };
  // The common case first: an unscaled integer needs no conversion.
  const XSQLVAR& var = Entry(index);
  if (var.sqlscale == 0 && !IsNullEntry(var)) {
    const size_t size = DataSize(index);
    switch (TypeCode(var)) {
    case SQL_LONG:
      if (ISC_LONG value = 0; LoadValue(var, size, value))
        return IntegerInRange<T>(int64_t{value}, name);
      break;
    case SQL_SHORT:
      if (ISC_SHORT value = 0; LoadValue(var, size, value))
        return IntegerInRange<T>(int64_t{value}, name);
      break;
    case SQL_INT64:
      if (ISC_INT64 value = 0; LoadValue(var, size, value))
        return IntegerInRange<T>(int64_t{value}, name);
      break;
    default:
      break;
    }
  }
  const TKField field = ReadField(index);
  switch (field.Kind) {
  case TKField::fkNull:
    return 0;
  case TKField::fkInteger:
  case TKField::fkBoolean:
    return IntegerInRange<T>(field.Integer / field.Power, name);
  case TKField::fkFloat:
    return IntegerInRange<T>(field.Float, name);
  case TKField::fkText:
    return IntegerInRange<T>(int64_t{TextAsInteger(field.Text)}, name);
  default:
    RaiseConversionError(index);
  }
}

long double TKResultSQLDA::GetBigDecimal(int index) const {
  const XSQLVAR& var = Entry(index);
  if (IsNullEntry(var)) return 0;
  if (long double value = 0; ReadNumber(var, DataSize(index), value)) return value;
  const TKField field = ReadField(index);
  switch (field.Kind) {
  case TKField::fkNull:
    return 0;
  case TKField::fkInteger:
  case TKField::fkBoolean:
    return static_cast<long double>(field.Integer) / static_cast<long double>(field.Power);
  case TKField::fkFloat:
    return field.Float;
  case TKField::fkText:
    return TextAsFloat(field.Text);
  default:
    RaiseConversionError(index);
  }
}

float TKResultSQLDA::GetFloat(int index) const {
  return static_cast<float>(GetBigDecimal(index));
}

double TKResultSQLDA::GetDouble(int index) const {
  return static_cast<double>(GetBigDecimal(index));
}

std::string TKResultSQLDA::GetString(int index) {
  TKField field = ReadField(index);
  switch (field.Kind) {
  case TKField::fkNull:
    return {};
  case TKField::fkInteger:
    return ScaledIntegerText(field.Integer, field.Scaled ? ColumnScale(index) : 0);
  case TKField::fkFloat:
    return field.Single ? FormatSQLSingle(static_cast<float>(field.Float))
                        : FormatSQLDouble(static_cast<double>(field.Float));
  case TKField::fkText:
    return std::move(field.Text);
  case TKField::fkBoolean:
    return (field.Integer & 0xFF) == 1 ? "YES" : "NO";
  case TKField::fkBlob:
    return BlobContent(index);
  default:
    RaiseConversionError(index);
  }
}

const char* TKResultSQLDA::GetCharBuffer(int index) {
  charBuffer_ = GetString(index);
  return charBuffer_.c_str();
}

TByteDynArray TKResultSQLDA::GetBytes(int index) {
  const XSQLVAR& var = Entry(index);
  if (IsNullEntry(var)) return {};
  switch (TypeCode(var)) {
  case SQL_TEXT:
  case SQL_VARYING:
    return BytesFromText(LoadText(var, DataSize(index)));
  case SQL_BLOB:
    return BytesFromText(BlobContent(index));
  default:
    RaiseConversionError(index);
  }
}

double TKResultSQLDA::GetTimestamp(int index) const {
  const XSQLVAR& var = Entry(index);
  if (IsNullEntry(var)) return 0;
  const size_t size = DataSize(index);
  tm fields{};
  bool withDate = true;
  ISC_TIME ticks = 0;
  bool loaded = false;
  switch (TypeCode(var)) {
  case SQL_TIMESTAMP: {
    ISC_TIMESTAMP value{};
    if ((loaded = LoadValue(var, size, value))) {
      if (double result = 0; TimestampInRange(value, result)) return result;
      ClientBinding().DecodeClientDate(reinterpret_cast<ISC_QUAD*>(&value), &fields);
      ticks = value.timestamp_time;
    }
    break;
  }
  case SQL_TYPE_TIME: {
    loaded = LoadValue(var, size, ticks);
    withDate = false;
    break;
  }
  case SQL_TYPE_DATE: {
    ISC_DATE value{};
    if ((loaded = LoadValue(var, size, value))) ClientBinding().DecodeSqlDate(&value, &fields);
    break;
  }
  default:
    return std::trunc(GetDouble(index));
  }
  double result = 0;
  if (!loaded || !DateTimeFromFields(fields, withDate, ticks, result)) RaiseConversionError(index);
  return result;
}

double TKResultSQLDA::GetDate(int index) const {
  return std::trunc(GetTimestamp(index));
}

double TKResultSQLDA::GetTime(int index) const {
  double whole = 0;
  return std::fabs(std::modf(GetTimestamp(index), &whole));
}

std::vector<bool> TKResultSQLDA::PlanRowBuffer(const TKRowAccessor& layout) {
  rowPlan_.clear();
  const int count = layout.ColumnCount();
  std::vector<bool> planned(static_cast<size_t>(count), false);
  for (int i = 0; i < count && i < ColumnTotal(); ++i) {
    const TKSQLType type = layout.ColTypes()[static_cast<size_t>(i)];
    const XSQLVAR& var = Entry(i);
    const int code = TypeCode(var);
    // The fill reads without the getters' checks: the buffer must hold the
    // value whole. The result area keeps its buffers for as long as it lives.
    const size_t size = var.sqldata != nullptr ? DataSize(i) : 0;
    size_t needed = 0;
    switch (code) {
    case SQL_SHORT:
      needed = sizeof(ISC_SHORT);
      break;
    case SQL_LONG:
      needed = sizeof(ISC_LONG);
      break;
    case SQL_INT64:
    case SQL_DOUBLE:
      needed = sizeof(ISC_INT64);
      break;
    case SQL_VARYING:
      needed = sizeof(ISC_SHORT);
      break;
    case SQL_TEXT:
      needed = 1;
      break;
    case SQL_TIMESTAMP:
      needed = sizeof(ISC_TIMESTAMP);
      break;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
      needed = sizeof(ISC_DATE);
      break;
    default:
      break;
    }
    const bool integer = code == SQL_SHORT || code == SQL_LONG || code == SQL_INT64;
    const int64_t power = var.sqlscale < 0 ? PowerOfTen(var.sqlscale) : 1;
    bool direct = false;
    switch (type) {
    case stShort:
    case stInteger:
    case stLong:
    case stBigDecimal:
      direct = integer && power != 0 && size >= needed;
      break;
    case stDouble:
      direct = code == SQL_DOUBLE && var.sqlscale == 0 && size >= needed;
      break;
    case stString:
      direct = (code == SQL_VARYING || code == SQL_TEXT) && size >= needed;
      break;
    case stDate:
    case stTime:
    case stTimestamp:
      direct = (code == SQL_TIMESTAMP || code == SQL_TYPE_DATE || code == SQL_TYPE_TIME) &&
               size >= needed;
      break;
    default:
      break;
    }
    if (!direct) continue;
    planned[static_cast<size_t>(i)] = true;
    rowPlan_.push_back({i, type, code, power, var.sqlscale < 0, size});
  }
  return planned;
}

void TKResultSQLDA::FillRowBuffer(TKRowAccessor& accessor) {
  const XSQLVAR* entries = AreaPointer()->sqlvar;
  for (const TKDirectColumn& column : rowPlan_) {
    const XSQLVAR& var = entries[column.Index];
    if (IsNullEntry(var))
      accessor.StoreNull(column.Index + 1);
    else
      FillColumn(column, var, accessor);
  }
}

void TKResultSQLDA::FillColumn(const TKDirectColumn& column, const XSQLVAR& var,
                               TKRowAccessor& accessor) {
  const int32_t target = column.Index + 1;
  const auto integer = [&]() -> int64_t {
    if (column.ServerCode == SQL_LONG) return LoadPlanned<ISC_LONG>(var);
    if (column.ServerCode == SQL_SHORT) return LoadPlanned<ISC_SHORT>(var);
    return LoadPlanned<ISC_INT64>(var);
  };
  // As the integer getters: a scaled number loses its fraction. Without a
  // scale the division is left out, as it costs more than the rest.
  const auto whole = [&] { return column.Scaled ? integer() / column.Power : integer(); };
  switch (column.Type) {
  case stShort:
    accessor.StoreValue(target, static_cast<int16_t>(whole()));
    break;
  case stInteger:
    accessor.StoreValue(target, static_cast<int32_t>(whole()));
    break;
  case stLong:
    accessor.StoreValue(target, whole());
    break;
  case stBigDecimal: {
    const long double value =
        static_cast<long double>(integer()) / static_cast<long double>(column.Power);
    // A scaled value is already exact to the column's scale, which the
    // setter's rounding would give back unchanged.
    if (column.Scaled)
      accessor.StoreExtended(target, value);
    else
      accessor.SetBigDecimal(target, value);
    break;
  }
  case stDouble:
    accessor.StoreValue(target, LoadPlanned<double>(var));
    break;
  case stString: {
    // As GetCharBuffer into SetCharBuffer: the text up to a zero byte, CHAR
    // padding dropped, cut to the column's precision.
    const char* text = var.sqldata;
    size_t length = 0;
    if (column.ServerCode == SQL_VARYING) {
      const ISC_SHORT declared = LoadPlanned<ISC_SHORT>(var);
      length = std::min<size_t>(declared < 0 ? 0 : static_cast<size_t>(declared),
                                column.Size - sizeof declared);
      text += sizeof declared;
    } else {
      length = std::min<size_t>(var.sqllen < 0 ? 0 : static_cast<size_t>(var.sqllen), column.Size);
      while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= 32)
        --length;
    }
    accessor.StoreText(target, text, length);
    break;
  }
  // The getters give the whole days and the time of day the setters keep.
  case stDate:
    accessor.StoreDateTime(target, TKResultSQLDA::GetDate(column.Index));
    break;
  case stTime:
    accessor.StoreDateTime(target, TKResultSQLDA::GetTime(column.Index));
    break;
  default: {
    double value = 0;
    if (column.ServerCode != SQL_TIMESTAMP ||
        !TimestampInRange(LoadPlanned<ISC_TIMESTAMP>(var), value))
      value = TKResultSQLDA::GetTimestamp(column.Index);
    accessor.StoreDateTime(target, value);
    break;
  }
  }
}

TPlatformVariant TKResultSQLDA::GetValue(int index) {
  const XSQLVAR& var = Entry(index);
  if (IsNullEntry(var)) return {};
  const int code = TypeCode(var);
  if (var.sqlscale < 0) {
    switch (code) {
    case SQL_DOUBLE:
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_QUAD:
      return TPlatformVariant::Double(GetDouble(index));
    default:
      RaiseConversionError(index);
    }
  }
  switch (code) {
  case SQL_VARYING:
  case SQL_TEXT:
  case SQL_ARRAY:
    return TPlatformVariant::String(GetString(index));
  case SQL_DOUBLE:
  case SQL_FLOAT:
  case SQL_D_FLOAT:
    return TPlatformVariant::Double(GetDouble(index));
  case SQL_LONG:
    return TPlatformVariant::Integer(GetInt(index));
  case SQL_SHORT:
    return TPlatformVariant::Smallint(GetShort(index));
  // All 64 bits: a BIGINT cut to its low half would be a different number.
  case SQL_INT64:
    return TPlatformVariant::Int64(GetLong(index));
  case SQL_TIMESTAMP:
    return TPlatformVariant::Date(GetTimestamp(index));
  case SQL_TYPE_TIME:
    return TPlatformVariant::Date(GetTime(index));
  case SQL_TYPE_DATE:
    return TPlatformVariant::Date(GetDate(index));
  case SQL_BLOB:
    return VariantFromBytes(BytesFromText(BlobContent(index)));
  case SQL_BOOLEAN:
    return TPlatformVariant::Boolean(GetBoolean(index));
  case SQL_IB_BOOLEAN:
    if (ClientBinding().GetProtocol() != "interbase-7")
      throw EKIBConvertError(MsgUnsupportedDataType);
    return TPlatformVariant::String(std::to_string(GetShort(index)));
  default:
    RaiseConversionError(index);
  }
}

ISC_QUAD TKResultSQLDA::GetBlobId(int index) const {
  const XSQLVAR& var = Entry(index);
  if (IsNullEntry(var)) throw EKIBConvertError(MsgNullBlobId);
  const int code = TypeCode(var);
  switch (code) {
  case SQL_DOUBLE:
  case SQL_BLOB:
  case SQL_ARRAY:
  case SQL_QUAD:
  case SQL_INT64: {
    ISC_QUAD blobId{};
    if (!LoadValue(var, DataSize(index), blobId)) RaiseConversionError(index);
    return blobId;
  }
  default:
    throw EKIBConvertError(std::string(MsgUnsupportedDataType) + " " + std::to_string(code));
  }
}

const std::string& TKResultSQLDA::BlobContent(int index) {
  const ISC_QUAD blobId = GetBlobId(index);
  const auto slot = static_cast<size_t>(index);
  if (BlobCache.size() <= slot) BlobCache.resize(slot + 1);
  TKCachedBlob& cached = BlobCache[slot];
  if (!cached.Valid || std::memcmp(&cached.Id, &blobId, sizeof blobId) != 0) {
    cached.Valid = false;
    cached.Content =
        ReadWholeBlob(ClientBinding(), AttachmentHandle(), TransactionHandle(), blobId);
    cached.Id = blobId;
    cached.Valid = true;
  }
  return cached.Content;
}

void TKResultSQLDA::SetBlobFromStream(int index, TStream& stream) {
  const std::string content =
      ReadWholeBlob(ClientBinding(), AttachmentHandle(), TransactionHandle(), GetBlobId(index));
  stream.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  stream.SetPosition(0);
}

void TKResultSQLDA::SetBlobFromText(int index, std::string& text) {
  text = ReadWholeBlob(ClientBinding(), AttachmentHandle(), TransactionHandle(), GetBlobId(index));
}

void TKResultSQLDA::SetBlobFromValue(int index, TPlatformVariant& value) {
  value = VariantFromBytes(BytesFromText(
      ReadWholeBlob(ClientBinding(), AttachmentHandle(), TransactionHandle(), GetBlobId(index))));
}

} // namespace kelvo
