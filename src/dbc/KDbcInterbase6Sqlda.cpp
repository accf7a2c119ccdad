#include "kelvo/dbc/KDbcInterbase6Sqlda.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcInterbase6Arrays.h"
#include "kelvo/dbc/KDbcInterbase6Utils.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace {

// Texts of this module's own consistency checks.

constexpr int NullableBit = 1;
constexpr ISC_SHORT NullIndicator = -1;
// The longest text a VARCHAR value carries behind its 16-bit length.
constexpr size_t MaxVaryingLength = std::numeric_limits<ISC_SHORT>::max() - 2;
constexpr size_t BlobWriteSegment = 16384;
constexpr size_t BlobInfoReplySize = 100;
// Numeric columns carry at most 18 decimal places.
constexpr int MaxDecimalPlaces = 18;

constexpr std::array<int64_t, MaxDecimalPlaces + 1> PowersOfTen = [] {
  std::array<int64_t, MaxDecimalPlaces + 1> powers{};
  powers[0] = 1;
  for (size_t i = 1; i < powers.size(); ++i)
    powers[i] = powers[i - 1] * 10;
  return powers;
}();

// 10^-scale for a scale of 0 down to -18; 0 for any other scale.
int64_t PowerOfTen(int scale) {
  return scale <= 0 && scale >= -MaxDecimalPlaces ? PowersOfTen[-scale] : 0;
}

int TypeCode(const XSQLVAR& var) {
  return var.sqltype & ~NullableBit;
}

bool IsNullEntry(const XSQLVAR& var) {
  return var.sqlind != nullptr && *var.sqlind == NullIndicator;
}

std::string CountedName(const ISC_SCHAR* name, ISC_SHORT length, size_t capacity) {
  return std::string(name, std::clamp<size_t>(length < 0 ? 0 : length, 0, capacity));
}

// A text read as a 32-bit integer; the platform's conversion error otherwise.
int32_t TextAsInteger(std::string_view text) {
  const int32_t value = StrToIntDef(text, 0);
  if (value == 0 && StrToIntDef(text, 1) == 1) throw EConvertError(MsgConvertionError);
  return value;
}

long double TextAsFloat(std::string_view text) {
  long double value = 0;
  if (!TryStrToFloat(text, value)) throw EConvertError(MsgConvertionError);
  return value;
}

// A blob handle that a failed transfer cannot leave open: unless closed, it is
// cancelled on destruction.
class TKBlobHandle {
public:
  explicit TKBlobHandle(IKInterbasePlainDriver& binding) noexcept : binding_(binding) {}
  TKBlobHandle(const TKBlobHandle&) = delete;
  TKBlobHandle& operator=(const TKBlobHandle&) = delete;
  ~TKBlobHandle() {
    if (handle_ == 0) return;
    ISC_STATUS_ARRAY ignored{};
    binding_.CancelBlob(ignored, &handle_);
  }

  isc_blob_handle* Address() noexcept { return &handle_; }
  void Close() {
    ISC_STATUS_ARRAY status{};
    binding_.CloseBlob(status, &handle_);
    CheckClientStatus(binding_, status, lkOther);
  }

private:
  IKInterbasePlainDriver& binding_;
  isc_blob_handle handle_ = 0;
};

// Up to count bytes from the stream; fewer only at its end.
size_t FillFromStream(TStream& stream, char* buffer, size_t count) {
  size_t filled = 0;
  while (filled < count) {
    const int64_t got = stream.Read(buffer + filled, static_cast<int64_t>(count - filled));
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  return filled;
}

// The stream's whole content as a new blob, written in fixed-size segments.
ISC_QUAD WriteBlob(IKInterbasePlainDriver& binding, isc_db_handle* attachmentHandle,
                   isc_tr_handle* transactionHandle, TStream& stream) {
  stream.SetPosition(0);
  TKBlobHandle blob(binding);
  ISC_STATUS_ARRAY status{};
  ISC_QUAD blobId{};
  binding.CreateBlob2(status, attachmentHandle, transactionHandle, blob.Address(), &blobId, 0,
                      nullptr);
  CheckClientStatus(binding, status, lkOther);
  std::vector<char> segment(BlobWriteSegment);
  while (const size_t length = FillFromStream(stream, segment.data(), segment.size())) {
    if (binding.PutSegment(status, blob.Address(), static_cast<unsigned short>(length),
                           segment.data()) > 0)
      CheckClientStatus(binding, status, lkOther);
  }
  blob.Close();
  stream.SetPosition(0);
  return blobId;
}

// The server counts the time of day in 1/10,000 s.
constexpr double TimeTicksPerDay = 864000000.0;

// A date-time from the client's calendar fields for the date and the
// server's own time of day, so that no fraction of a second is lost.
// Server day numbers count from 1858-11-17: the date-time day zero
// (1899-12-30) and the server's first (0001-01-01) and last (9999-12-31) day.
constexpr ISC_DATE DayZeroServerDay = 15018;
constexpr ISC_DATE FirstServerDay = -678575;
constexpr ISC_DATE LastServerDay = 2973483;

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

// A long double scaled to an integer of decimal places places: truncated
// toward zero like any cut digits, except that the binary representation's
// noise (123.456789 may be held as 123.45678899...) does not cost a unit.
int64_t ScaledInteger(long double value, int places) {
  const long double scaled = value * static_cast<long double>(PowersOfTen[places]);
  const long double nearest = std::round(scaled);
  if (std::fabs(scaled - nearest) <= std::fabs(scaled) * 1e-15L)
    return static_cast<int64_t>(nearest);
  return static_cast<int64_t>(std::trunc(scaled));
}

constexpr long double Int64Limit = 9223372036854775808.0L; // 2^63

} // namespace

std::string ServerTypeName(int code) {
  switch (code & ~NullableBit) {
  case SQL_VARYING:
    return "SQL_VARYING";
  case SQL_TEXT:
    return "SQL_TEXT";
  case SQL_DOUBLE:
    return "SQL_DOUBLE";
  case SQL_FLOAT:
    return "SQL_FLOAT";
  case SQL_LONG:
    return "SQL_LONG";
  case SQL_SHORT:
    return "SQL_SHORT";
  case SQL_TIMESTAMP:
    return "SQL_TIMESTAMP";
  case SQL_BLOB:
    return "SQL_BLOB";
  case SQL_D_FLOAT:
    return "SQL_D_FLOAT";
  case SQL_ARRAY:
    return "SQL_ARRAY";
  case SQL_QUAD:
    return "SQL_QUAD";
  case SQL_TYPE_TIME:
    return "SQL_TYPE_TIME";
  case SQL_TYPE_DATE:
    return "SQL_TYPE_DATE";
  case SQL_INT64:
    return "SQL_INT64";
  case SQL_IB_BOOLEAN:
  case SQL_BOOLEAN:
    return "SQL_BOOLEAN";
  default:
    return "Unknown";
  }
}

TKBlobInfo QueryBlobInfo(IKInterbasePlainDriver& clientBinding, isc_blob_handle* blobHandle) {
  static constexpr char items[] = {isc_info_blob_num_segments, isc_info_blob_max_segment,
                                   isc_info_blob_total_length, isc_info_blob_type};
  char reply[BlobInfoReplySize] = {};
  ISC_STATUS_ARRAY status{};
  if (clientBinding.BlobInfo(status, blobHandle, sizeof items, items, sizeof reply, reply) > 0)
    CheckClientStatus(clientBinding, status, lkOther);

  TKBlobInfo info;
  size_t at = 0;
  while (at + 3 <= sizeof reply) {
    const char code = reply[at];
    if (code == isc_info_end || code == isc_info_truncated || code == isc_info_error) break;
    const ISC_LONG length = clientBinding.VaxInteger(reply + at + 1, 2);
    if (length < 0 || at + 3 + static_cast<size_t>(length) > sizeof reply) break;
    const auto value =
        static_cast<int32_t>(clientBinding.VaxInteger(reply + at + 3, static_cast<short>(length)));
    switch (code) {
    case isc_info_blob_num_segments:
      info.SegmentCount = value;
      break;
    case isc_info_blob_max_segment:
      info.LargestSegment = value;
      break;
    case isc_info_blob_total_length:
      info.TotalSize = value;
      break;
    case isc_info_blob_type:
      info.BlobType = value;
      break;
    default:
      break;
    }
    at += 3 + static_cast<size_t>(length);
  }
  return info;
}

std::string ReadWholeBlob(IKInterbasePlainDriver& clientBinding, isc_db_handle* attachmentHandle,
                          isc_tr_handle* transactionHandle, const ISC_QUAD& blobId) {
  TKBlobHandle blob(clientBinding);
  ISC_STATUS_ARRAY status{};
  ISC_QUAD id = blobId;
  clientBinding.OpenBlob2(status, attachmentHandle, transactionHandle, blob.Address(), &id, 0,
                          nullptr);
  CheckClientStatus(clientBinding, status, lkOther);
  const TKBlobInfo info = QueryBlobInfo(clientBinding, blob.Address());

  std::string content(static_cast<size_t>(std::max(info.TotalSize, 0)), '\0');
  const size_t segment = std::clamp<size_t>(info.LargestSegment > 0 ? info.LargestSegment : 0xFFFF,
                                            1, std::numeric_limits<unsigned short>::max());
  size_t at = 0;
  while (at < content.size()) {
    unsigned short got = 0;
    const auto want = static_cast<unsigned short>(std::min(segment, content.size() - at));
    if (clientBinding.GetSegment(status, blob.Address(), &got, want, content.data() + at) != 0 &&
        status[1] != isc_segment)
      CheckClientStatus(clientBinding, status, lkOther);
    if (got == 0) break; // a blob shorter than announced must not spin
    at += got;
  }
  content.resize(at);
  blob.Close();
  return content;
}

// ---------------------------------------------------------------- TKSQLDA

TKSQLDA::TKArea::TKArea(int entries) {
  Grow(entries);
  Get()->version = SQLDA_VERSION1;
}

void TKSQLDA::TKArea::Grow(int entries) {
  const size_t bytes = XSQLDA_LENGTH(std::max(entries, 1));
  std::vector<XSQLDA> grown((bytes + sizeof(XSQLDA) - 1) / sizeof(XSQLDA));
  if (!blocks_.empty()) std::memcpy(grown.data(), blocks_.data(), blocks_.size() * sizeof(XSQLDA));
  blocks_.swap(grown);
}

TKSQLDA::TKSQLDA(KPtr<IKInterbasePlainDriver> clientBinding, isc_db_handle* attachmentHandle,
                 isc_tr_handle* transactionHandle)
    : clientBinding_(std::move(clientBinding)), attachmentHandle_(attachmentHandle),
      transactionHandle_(transactionHandle), area_(0) {}

XSQLVAR& TKSQLDA::Entry(int index) {
  XSQLDA* area = area_.Get();
  if (index < 0 || index >= std::min<int>(area->sqln, static_cast<int>(buffers_.size())))
    throw EAssertionFailed(MsgOutOfRange);
  return area->sqlvar[index];
}

const XSQLVAR& TKSQLDA::Entry(int index) const {
  const XSQLDA* area = area_.Get();
  if (index < 0 || index >= std::min<int>(area->sqln, static_cast<int>(buffers_.size())))
    throw EAssertionFailed(MsgOutOfRange);
  return area->sqlvar[index];
}

void TKSQLDA::ReplaceData(int index, size_t size) {
  TKEntryBuffers& buffers = buffers_[index];
  buffers.Data = size > 0 ? std::make_unique<char[]>(size) : nullptr;
  buffers.DataSize = size;
  Entry(index).sqldata = buffers.Data.get();
}

void TKSQLDA::ReplaceIndicator(int index, bool present) {
  TKEntryBuffers& buffers = buffers_[index];
  if (present) {
    if (!buffers.Indicator) buffers.Indicator = std::make_unique<ISC_SHORT>();
    *buffers.Indicator = 0;
  } else {
    buffers.Indicator.reset();
  }
  Entry(index).sqlind = buffers.Indicator.get();
}

void TKSQLDA::RaiseConversionError(int index) const {
  throw EKIBConvertError(
      Format(MsgConversionErrorForField, ColumnAlias(index), ServerTypeName(ServerType(index))));
}

void TKSQLDA::AllocateArea() {
  XSQLDA* area = area_.Get();
  const int described = area->sqld;
  if (described <= area->sqln) return;
  area_.Grow(described);
  buffers_.resize(described);
  area_.Get()->sqln = static_cast<ISC_SHORT>(described);
}

void TKSQLDA::ResetColumns(bool parameters) {
  XSQLDA* area = area_.Get();
  const int count = std::min(area->sqld, area->sqln);
  for (int i = 0; i < count; ++i) {
    XSQLVAR& var = area->sqlvar[i];
    // Every type gets a buffer, also one this driver cannot convert: the
    // client writes any described column on fetch.
    const size_t length = var.sqllen > 0 ? static_cast<size_t>(var.sqllen) : 0;
    ReplaceData(i, TypeCode(var) == SQL_VARYING ? length + 2 : std::max<size_t>(length, 1));
    if (parameters) var.sqltype |= NullableBit;
    ReplaceIndicator(i, (var.sqltype & NullableBit) != 0);
  }
}

void TKSQLDA::FreeParamBuffers() {
  XSQLDA* area = area_.Get();
  for (int i = 0; i < area->sqln; ++i) {
    ReplaceData(i, 0);
    ReplaceIndicator(i, false);
  }
}

bool TKSQLDA::IsBlob(int index) const {
  return TypeCode(Entry(index)) == SQL_BLOB;
}

bool TKSQLDA::IsNullable(int index) const {
  return (Entry(index).sqltype & NullableBit) != 0;
}

int TKSQLDA::ColumnTotal() const {
  return area_.Get()->sqld;
}

std::string TKSQLDA::ColumnSqlName(int index) const {
  const XSQLVAR& var = Entry(index);
  return CountedName(var.sqlname, var.sqlname_length, sizeof var.sqlname);
}

std::string TKSQLDA::ColumnTableName(int index) const {
  const XSQLVAR& var = Entry(index);
  return CountedName(var.relname, var.relname_length, sizeof var.relname);
}

std::string TKSQLDA::ColumnOwnerName(int index) const {
  const XSQLVAR& var = Entry(index);
  return CountedName(var.ownname, var.ownname_length, sizeof var.ownname);
}

std::string TKSQLDA::ColumnAlias(int index) const {
  const XSQLVAR& var = Entry(index);
  return CountedName(var.aliasname, var.aliasname_length, sizeof var.aliasname);
}

int TKSQLDA::ColumnPosition(std::string_view name) const {
  const XSQLDA* area = area_.Get();
  const int count = std::min(area->sqld, area->sqln);
  for (int i = 0; i < count; ++i)
    if (SameText(ColumnAlias(i), name)) return i;
  throw Exception(Format(MsgFieldNotFound, name));
}

int TKSQLDA::ColumnScale(int index) const {
  return std::abs(Entry(index).sqlscale);
}

TKSQLType TKSQLDA::ColumnSqlType(int index) const {
  const XSQLVAR& var = Entry(index);
  const int places = std::abs(var.sqlscale);
  switch (TypeCode(var)) {
  // A scaled number needs more digits than a float holds: NUMERIC(9,2)
  // reaches 1234567.89.
  // A scaled number is carried as an extended float, which holds 18 digits
  // exactly once rounded to the column's scale; a double holds only 15.
  case SQL_SHORT:
    return places == 0 ? stShort : stBigDecimal;
  case SQL_LONG:
    return places == 0 ? stInteger : stBigDecimal;
  case SQL_INT64:
    return places == 0 ? stLong : stBigDecimal;
  case SQL_FLOAT:
    return stFloat;
  case SQL_DOUBLE:
    return stDouble;
  case SQL_TIMESTAMP:
    return stTimestamp;
  case SQL_TYPE_DATE:
    return stDate;
  case SQL_TYPE_TIME:
    return stTime;
  case SQL_BLOB:
  case SQL_QUAD:
    return var.sqlsubtype == 1 ? stAsciiStream : stBinaryStream;
  // Shown, never written: its value reads as a fixed text.
  case SQL_ARRAY:
    return stString;
  case SQL_BOOLEAN:
    return stBoolean;
  // Text of the OCTETS character set is binary: a zero byte is data, not an
  // end of text.
  case SQL_TEXT:
  case SQL_VARYING:
    return (var.sqlsubtype & 0xFF) == OctetsCharacterSet ? stBytes : stString;
  case SQL_D_FLOAT:
  case SQL_IB_BOOLEAN:
    return stString;
  // A type of a newer server: readable by no getter, so no column of it is
  // offered as text.
  default:
    return stUnknown;
  }
}

int TKSQLDA::ColumnLength(int index) const {
  return Entry(index).sqllen;
}

int TKSQLDA::ServerType(int index) const {
  return TypeCode(Entry(index));
}

int TKSQLDA::ServerSubtype(int index) const {
  return Entry(index).sqlsubtype;
}

int TKSQLDA::ServerLength(int index) const {
  return Entry(index).sqllen;
}

// ---------------------------------------------------------- TKResultSQLDA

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

// A fixed-size value from the entry's buffer; nothing is read past its end.
template <class T> bool LoadValue(const XSQLVAR& var, size_t size, T& value) {
  if (var.sqldata == nullptr || size < sizeof(T)) return false;
  std::memcpy(&value, var.sqldata, sizeof(T));
  return true;
}

// The text of a CHAR or VARCHAR entry as delivered, within its buffer.
std::string LoadText(const XSQLVAR& var, size_t size) {
  if (var.sqldata == nullptr) return {};
  if (TypeCode(var) == SQL_VARYING) {
    ISC_SHORT length = 0;
    if (size < sizeof length) return {};
    std::memcpy(&length, var.sqldata, sizeof length);
    const size_t available = size - sizeof length;
    return std::string(var.sqldata + sizeof length,
                       std::min<size_t>(length < 0 ? 0 : length, available));
  }
  return std::string(var.sqldata, std::min<size_t>(var.sqllen < 0 ? 0 : var.sqllen, size));
}

} // namespace

TKResultSQLDA::TKResultSQLDA(KPtr<IKInterbasePlainDriver> clientBinding,
                             isc_db_handle* attachmentHandle, isc_tr_handle* transactionHandle)
    : TKSQLDA(std::move(clientBinding), attachmentHandle, transactionHandle) {}

void TKResultSQLDA::AllocateArea() {
  TKSQLDA::AllocateArea();
  BlobCache.resize(AreaPointer()->sqln);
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

bool TKResultSQLDA::IsNull(int index) const {
  return IsNullEntry(Entry(index));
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
      // Within the server's date range the day number converts by itself;
      // the client's decoding gives the same days, field by field.
      if (value.timestamp_date >= FirstServerDay && value.timestamp_date <= LastServerDay &&
          value.timestamp_time < static_cast<ISC_TIME>(TimeTicksPerDay)) {
        const double date = static_cast<double>(value.timestamp_date - DayZeroServerDay);
        const double time = value.timestamp_time / TimeTicksPerDay;
        return date < 0 ? date - time : date + time;
      }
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
    const int code = TypeCode(Entry(i));
    const bool integer = code == SQL_SHORT || code == SQL_LONG || code == SQL_INT64;
    bool direct = false;
    switch (type) {
    case stShort:
    case stInteger:
    case stLong:
    case stBigDecimal:
      direct = integer;
      break;
    case stDouble:
      direct = code == SQL_DOUBLE && Entry(i).sqlscale == 0;
      break;
    case stString:
      direct = code == SQL_VARYING || code == SQL_TEXT;
      break;
    case stDate:
    case stTime:
    case stTimestamp:
      direct = code == SQL_TIMESTAMP || code == SQL_TYPE_DATE || code == SQL_TYPE_TIME;
      break;
    default:
      break;
    }
    if (!direct) continue;
    planned[static_cast<size_t>(i)] = true;
    rowPlan_.push_back({i, type, code});
  }
  return planned;
}

void TKResultSQLDA::FillRowBuffer(TKRowAccessor& accessor) {
  for (const TKDirectColumn& column : rowPlan_) {
    if (IsNullEntry(Entry(column.Index)))
      accessor.StoreNull(column.Index + 1);
    else
      FillColumn(column, accessor);
  }
}

void TKResultSQLDA::FillColumn(const TKDirectColumn& column, TKRowAccessor& accessor) {
  const XSQLVAR& var = Entry(column.Index);
  const size_t size = DataSize(column.Index);
  const int32_t target = column.Index + 1;
  auto loadInteger = [&]() -> int64_t {
    switch (column.ServerCode) {
    case SQL_SHORT: {
      ISC_SHORT value = 0;
      if (!LoadValue(var, size, value)) RaiseConversionError(column.Index);
      return value;
    }
    case SQL_LONG: {
      ISC_LONG value = 0;
      if (!LoadValue(var, size, value)) RaiseConversionError(column.Index);
      return value;
    }
    default: {
      ISC_INT64 value = 0;
      if (!LoadValue(var, size, value)) RaiseConversionError(column.Index);
      return value;
    }
    }
  };
  switch (column.Type) {
  case stShort:
  case stInteger:
  case stLong: {
    // As the integer getters: a scaled number loses its fraction.
    const int64_t power = var.sqlscale < 0 ? PowerOfTen(var.sqlscale) : 1;
    if (power == 0) RaiseConversionError(column.Index);
    const int64_t value = loadInteger() / power;
    if (column.Type == stShort)
      accessor.StoreValue(target, static_cast<int16_t>(value));
    else if (column.Type == stInteger)
      accessor.StoreValue(target, static_cast<int32_t>(value));
    else
      accessor.StoreValue(target, value);
    break;
  }
  case stBigDecimal: {
    const int64_t power = var.sqlscale < 0 ? PowerOfTen(var.sqlscale) : 1;
    if (power == 0) RaiseConversionError(column.Index);
    const long double value =
        static_cast<long double>(loadInteger()) / static_cast<long double>(power);
    if (var.sqlscale < 0) {
      // Already exact to the column's scale, which the setter's rounding
      // would give back unchanged.
      accessor.StoreExtended(target, value);
    } else {
      accessor.SetBigDecimal(target, value);
    }
    break;
  }
  case stDouble: {
    double value = 0;
    if (!LoadValue(var, size, value)) RaiseConversionError(column.Index);
    accessor.StoreValue(target, value);
    break;
  }
  case stString: {
    // As GetCharBuffer into SetCharBuffer: the text up to a zero byte, CHAR
    // padding dropped, cut to the column's precision.
    const char* text = var.sqldata;
    size_t length = 0;
    if (text != nullptr) {
      if (column.ServerCode == SQL_VARYING) {
        ISC_SHORT declared = 0;
        if (size >= sizeof declared) {
          std::memcpy(&declared, text, sizeof declared);
          length = std::min<size_t>(declared < 0 ? 0 : declared, size - sizeof declared);
        }
        text += sizeof declared;
      } else {
        length = std::min<size_t>(var.sqllen < 0 ? 0 : var.sqllen, size);
        while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= 32)
          --length;
      }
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
  default:
    accessor.StoreDateTime(target, TKResultSQLDA::GetTimestamp(column.Index));
    break;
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
  if (BlobCache.size() <= static_cast<size_t>(index)) BlobCache.resize(index + 1);
  TKCachedBlob& cached = BlobCache[index];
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

// ---------------------------------------------------------- TKParamsSQLDA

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
  ChangeType(index, SQL_SHORT | NullableBit, sizeof(ISC_SHORT), 0);
  if (IsSetToNull(index)) return;
  Store(index, static_cast<ISC_SHORT>(value));
  MarkPresent(index);
}

void TKParamsSQLDA::UpdateInt(int index, int32_t value) {
  ChangeType(index, SQL_LONG | NullableBit, sizeof(ISC_LONG), 0);
  if (IsSetToNull(index)) return;
  Store(index, static_cast<ISC_LONG>(value));
  MarkPresent(index);
}

void TKParamsSQLDA::UpdateLong(int index, int64_t value) {
  ChangeType(index, SQL_INT64 | NullableBit, sizeof(ISC_INT64), 0);
  if (IsSetToNull(index)) return;
  Store(index, static_cast<ISC_INT64>(value));
  MarkPresent(index);
}

void TKParamsSQLDA::UpdateFloat(int index, float value) {
  ChangeType(index, SQL_FLOAT | NullableBit, sizeof(float), 1); // the described scale stays
  if (IsSetToNull(index)) return;
  Store(index, value);
  MarkPresent(index);
}

void TKParamsSQLDA::UpdateDouble(int index, double value) {
  ChangeType(index, SQL_DOUBLE | NullableBit, sizeof(double), 0);
  if (IsSetToNull(index)) return;
  Store(index, value);
  MarkPresent(index);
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
  while (places > 0 && std::fabs(value) * PowersOfTen[places] >= Int64Limit)
    --places;
  if (std::fabs(value) >= Int64Limit) // no column type of 64 bits holds it; the server says so
    return UpdateDouble(index, static_cast<double>(value));

  ChangeType(index, SQL_INT64 | NullableBit, sizeof(ISC_INT64), -places);
  if (IsSetToNull(index)) return;
  Store(index, static_cast<ISC_INT64>(ScaledInteger(value, places)));
  MarkPresent(index);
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
  ChangeType(index, SQL_TYPE_DATE | NullableBit, sizeof(ISC_DATE), 0);
  if (IsSetToNull(index)) return;
  StoreDateTime(index, value);
  MarkPresent(index);
}

void TKParamsSQLDA::UpdateTime(int index, double value) {
  ChangeType(index, SQL_TYPE_TIME | NullableBit, sizeof(ISC_TIME), 0);
  if (IsSetToNull(index)) return;
  StoreDateTime(index, value);
  MarkPresent(index);
}

void TKParamsSQLDA::UpdateTimestamp(int index, double value) {
  ChangeType(index, SQL_TIMESTAMP | NullableBit, sizeof(ISC_TIMESTAMP), 0);
  if (IsSetToNull(index)) return;
  StoreDateTime(index, value);
  MarkPresent(index);
}

void TKParamsSQLDA::SetBlobId(int index, const ISC_QUAD& blobId) {
  ChangeType(index, SQL_QUAD | NullableBit, sizeof(ISC_QUAD), 0);
  if (IsSetToNull(index)) throw EKIBConvertError(MsgUnsupportedDataType);
  Store(index, blobId);
  MarkPresent(index);
}

} // namespace kelvo
