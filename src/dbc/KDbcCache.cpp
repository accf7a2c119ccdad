#include "kelvo/dbc/KDbcCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "kelvo/core/KCollation.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcResultSet.h"
#include "kelvo/platform/DbUtils.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace {

// Column data may sit at any byte, so values are moved with memcpy.
template <class T> T Load(const uint8_t* p) noexcept {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}
template <class T> void Store(uint8_t* p, T value) noexcept {
  std::memcpy(p, &value, sizeof value);
}

static_assert(std::numeric_limits<long double>::digits == 64,
              "stBigDecimal columns need the 80-bit extended long double");

// A blob slot holds one pointer; the worked layouts assume 8 bytes.
constexpr int BlobSlotBytes = sizeof(IKBlob*);

// The bytes length field is a signed 16-bit value.
constexpr int MaxBytesLength = std::numeric_limits<int16_t>::max();

// Decimal columns carry at most 18 places.
constexpr int MaxDecimalScale = 18;

// A decimal value as the column holds it: rounded to its scale, so that the
// extended float's last bits never show as a digit or reach the server.
long double RoundedToScale(long double value, int places) {
  // A scale of 0 means that no rounding is asked for, not rounding to whole numbers. Infinity and
  // NaN pass through unchanged.
  if (places <= 0 || !std::isfinite(value)) return value;
  const long double power = std::pow(10.0L, places);
  const long double scaled = value * power;
  if (std::fabs(scaled) >= 9223372036854775808.0L) return value; // beyond the column anyway
  // Halves round away from zero. With 2 places, 2.344 is scaled to 234.4, rounded to 234 and
  // returned as 2.34.
  return std::round(scaled) / power;
}

bool IsStreamType(TKSQLType type) {
  return type == stAsciiStream || type == stUnicodeStream || type == stBinaryStream;
}
// The range tests here and below depend on the order of the TKSQLType ordinals. Boolean lies just
// below the range and is not an integer type here.
bool IsIntegerType(TKSQLType type) {
  return type >= stByte && type <= stLong;
}
bool IsFloatType(TKSQLType type) {
  return type >= stFloat && type <= stBigDecimal;
}
bool IsTextType(TKSQLType type) {
  return type == stString || type == stUnicodeString;
}
bool IsDateType(TKSQLType type) {
  return type >= stDate && type <= stTimestamp;
}

// Toward zero; values beyond the 64-bit range saturate and NaN gives 0, where
// a plain cast would be undefined.
int64_t TruncToInteger(long double value) {
  // NaN must be caught first, because it fails both range comparisons below and would reach the
  // cast.
  if (std::isnan(value)) return 0;
  constexpr long double limit = 9223372036854775808.0L; // 2^63
  if (value >= limit) return std::numeric_limits<int64_t>::max();
  // Exactly -2^63 still fits into int64_t, so this test is strict while the upper one is not.
  if (value < -limit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(value));
}

// Cuts toward zero, so 45000.75 gives 45000 and -1.25 gives -1.
double WholeDays(double value) {
  return std::trunc(value);
}
// Keeps the sign of the value: 45000.75 gives 0.75 and -1.25 gives -0.25. Together with WholeDays
// it adds up to the original value.
double TimeOfDay(double value) {
  return value - std::trunc(value);
}

// Relies on FormatSQLDateTime putting a ten-character date first, then one separator, then the
// time. TimeText below skips those eleven characters, so a change of that format affects both.
std::string DateText(double value) {
  return FormatSQLDateTime(value).substr(0, 10);
}
std::string TimeText(double value) {
  return FormatSQLDateTime(value).substr(11);
}

// "T", "Y", "TRUE" or "YES" in any case; unlike ParseBoolText, numbers are not true.
bool IsTrueText(std::string_view text) {
  // Only ASCII letters are raised, so the result does not depend on the locale.
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper == "T" || upper == "Y" || upper == "TRUE" || upper == "YES";
}

// Values that are not ordered, such as a NaN against a number, compare as 0.
template <class T> int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Bytes compare as unsigned values, so 0x80 sorts after 0x7F, and a text that is a prefix of
// another sorts before it.
int OrdinalCompare(std::string_view a, std::string_view b) {
  return Sign(a.compare(b), 0);
}

// A missing blob and an empty one count as the same thing, for IsNull as well as for comparing and
// reading.
bool IsEmptyBlob(const KPtr<IKBlob>& blob) {
  return !blob || blob->IsEmpty();
}

} // namespace

// ---------------------------------------------------------------------------
// Layout

template <class T> T TKRowAccessor::LoadStored(const uint8_t* flag, bool& wasNull) noexcept {
  wasNull = *flag == NullFlagSet;
  return wasNull ? T{} : Load<T>(flag + 1);
}

long double TKRowAccessor::LoadExtended(const uint8_t* p) noexcept {
  long double value = 0;
  std::memcpy(&value, p, ExtendedBytes);
  return value;
}

void TKRowAccessor::WriteExtended(uint8_t* p, long double value) noexcept {
  std::memcpy(p, &value, ExtendedBytes);
}

int TKRowAccessor::ColumnDataBytes(const TKColumnInfo& info) {
  // Negative precisions count as 0, as they do in the constructor, so a text column still has room
  // for its terminator. With precision 10, stString takes 11 bytes, stUnicodeString 22 and stBytes
  // 12.
  const int precision = std::max(info.Precision, 0);
  switch (info.ColumnType) {
  case stBoolean:
    // Booleans are held as a 16-bit integer.
    return 2;
  case stByte:
    return 1;
  case stShort:
    return 2;
  case stInteger:
    return 4;
  case stLong:
    return 8;
  case stFloat:
    return 4;
  case stDouble:
    return 8;
  case stBigDecimal:
    return ExtendedBytes;
  case stString:
    // The extra byte holds the terminating zero that WriteText adds after a text of full length.
    return precision + 1;
  case stUnicodeString:
    // Precision counts UTF-16 units of two bytes each, followed by one zero unit.
    return 2 * precision + 2;
  case stBytes:
    // The two leading bytes hold the length, since byte arrays may contain zeros and cannot be
    // terminated by one.
    return precision + 2;
  case stDate:
  case stTime:
  case stTimestamp:
    return 8;
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream:
    return BlobSlotBytes;
  default:
    // Other types get no data bytes, but the constructor still reserves their null flag.
    return 0;
  }
}

TKRowAccessor::TKRowAccessor(const TKColumnInfoList& columnInfos) {
  int offset = 0;
  for (const TKColumnInfo& info : columnInfos) {
    colNames_.push_back(info.ColumnName);
    colLabels_.push_back(info.ColumnLabel.empty() ? info.ColumnName : info.ColumnLabel);
    colTypes_.push_back(info.ColumnType);
    const int length = ColumnDataBytes(info);
    colLengths_.push_back(length);
    colOffsets_.push_back(offset);
    colPrecisions_.push_back(std::max(info.Precision, 0));
    // A text column that holds fewer characters than bytes counts characters.
    const bool counted = info.ColumnDisplaySize > 0 && info.ColumnDisplaySize < info.Precision &&
                         info.ColumnType == stString;
    colCharLengths_.push_back(counted ? info.ColumnDisplaySize : std::max(info.Precision, 0));
    colScales_.push_back(std::clamp(info.Scale, 0, MaxDecimalScale));
    offset += length + 1;
    if (IsStreamType(info.ColumnType)) {
      hasStreamColumns_ = true;
      streamColumns_.push_back(static_cast<int32_t>(colTypes_.size()));
    }
  }
  columnAreaSize_ = offset;
  rowSize_ = offset + RowHeaderLength;
}

// ---------------------------------------------------------------------------
// Checks

void TKRowAccessor::CheckBufferAndIndex(const TKRowBlock* buffer, int32_t columnIndex) const {
  // Column indices start at 1. The lookups by index rely on this check having been made, so it
  // must come before TypeOf, Data or NullFlag is used on an index from a caller.
  if (buffer == nullptr) throw EKSQLException(MsgRowBufferNotAssigned);
  if (columnIndex < 1 || columnIndex > ColumnCount())
    throw EKSQLException(Format(MsgColumnIndexInvalid, columnIndex));
}

// The usual entry of the getters and setters: it gives back the row only after both the row and
// the index have been checked.
PKRowBlock TKRowAccessor::CurrentRow(int32_t columnIndex) const {
  CheckBufferAndIndex(rowBuffer_, columnIndex);
  return rowBuffer_;
}

// In addition to the index, this checks that the column type can be read as resultType. The typed
// getters use CurrentRow instead and return a default value where no conversion exists.
void TKRowAccessor::CheckColumnAccess(int32_t columnIndex, TKSQLType resultType) const {
  CheckBufferAndIndex(rowBuffer_, columnIndex);
  const TKSQLType type = TypeOf(columnIndex);
  if (!CanReadAs(type, resultType))
    throw EKSQLException(
        Format(MsgConversionNotPossible, columnIndex, SqlTypeName(type), SqlTypeName(resultType)));
}

// ---------------------------------------------------------------------------
// Buffers

PKRowBlock TKRowAccessor::AllocRowBuffer() const {
  // The row length is known only at run time, so the row is raw memory filled in by InitRowBuffer.
  // It must be given back through DisposeRowBuffer, which releases the blobs and uses the matching
  // operator delete.
  auto buffer = static_cast<PKRowBlock>(::operator new(static_cast<size_t>(rowSize_)));
  InitRowBuffer(buffer);
  return buffer;
}

// Overwrites blob slots without releasing them. A row that may hold blobs has to go through
// ReleaseBlobs first.
void TKRowAccessor::FillColumnArea(PKRowBlock buffer) const noexcept {
  std::memset(buffer->Columns(), NullFlagSet, static_cast<size_t>(columnAreaSize_));
}

// Meant for memory without valid content: it does not look at the old bytes, so using it on a row
// that holds blobs would lose their references. Use ClearRowBuffer for a row already in use.
void TKRowAccessor::InitRowBuffer(PKRowBlock buffer) const noexcept {
  if (buffer == nullptr) return;
  buffer->Index = 0;
  buffer->UpdateState = rusUnmodified;
  buffer->BookmarkFlag = 0;
  FillColumnArea(buffer);
}

// The pointer is meaningful only while the column's null flag is clear; under a set flag the slot
// holds filler bytes.
IKBlob* TKRowAccessor::BlobSlot(const TKRowBlock* buffer, int32_t columnIndex) const {
  return Load<IKBlob*>(Data(buffer, columnIndex));
}

void TKRowAccessor::ReleaseBlobs(PKRowBlock buffer) const noexcept {
  for (int32_t column : streamColumns_) {
    uint8_t* flag = NullFlag(buffer, column);
    // A slot under a set flag holds no reference, and releasing its filler bytes as a pointer
    // would crash.
    if (*flag != NullFlagClear) continue;
    IKBlob* blob = BlobSlot(buffer, column);
    // The slot is emptied and flagged before Release runs, so the row does not show a pointer
    // whose reference has already been given up.
    Store<IKBlob*>(Data(buffer, column), nullptr);
    *flag = NullFlagSet;
    if (blob != nullptr) blob->Release();
  }
}

void TKRowAccessor::ClearRowBuffer(PKRowBlock buffer) const {
  if (buffer == nullptr) throw EKSQLException(MsgRowBufferNotAssigned);
  // A cleared row carries index -1, whereas a newly initialised one carries 0.
  buffer->Index = -1;
  buffer->UpdateState = rusUnmodified;
  buffer->BookmarkFlag = 0;
  // Has to happen before the fill, which overwrites the only copy of the pointers.
  if (hasStreamColumns_) ReleaseBlobs(buffer);
  FillColumnArea(buffer);
}

// Takes null without complaint. Only rows from AllocRowBuffer belong here; rows of the arena live
// inside its blocks and cannot be deleted one by one.
void TKRowAccessor::DisposeRowBuffer(PKRowBlock buffer) const noexcept {
  if (buffer == nullptr) return;
  ReleaseBlobs(buffer);
  ::operator delete(buffer);
}

KPtr<IKBlob> TKRowAccessor::ReadBlobRef(const TKRowBlock* buffer, int32_t columnIndex) const {
  CheckBufferAndIndex(buffer, columnIndex);
  // Columns of other types and NULL columns give an empty reference, so callers can ask without
  // testing the type first.
  if (!IsStreamType(TypeOf(columnIndex)) || *NullFlag(buffer, columnIndex) != NullFlagClear)
    return {};
  return KPtr<IKBlob>(BlobSlot(buffer, columnIndex));
}

void TKRowAccessor::WriteBlobRef(PKRowBlock buffer, int32_t columnIndex,
                                 const KPtr<IKBlob>& value) const {
  // The slot owns one reference to its blob. This method takes that reference for the new blob and
  // gives up the one held for the old blob.
  CheckBufferAndIndex(buffer, columnIndex);
  // A pointer does not fit into other columns' data.
  if (!IsStreamType(TypeOf(columnIndex))) return;
  uint8_t* flag = NullFlag(buffer, columnIndex);
  // While the flag is set the slot holds no counted reference, only whatever
  // bytes filled it.
  IKBlob* old = *flag == NullFlagClear ? BlobSlot(buffer, columnIndex) : nullptr;
  // The new blob is counted before the old one is released. If both are the same object with a
  // single reference, the other order would destroy it.
  if (value) value->AddRef();
  Store<IKBlob*>(Data(buffer, columnIndex), value.get());
  *flag = value ? NullFlagClear : NullFlagSet;
  // Released last, when the slot and its flag already describe the new state.
  if (old != nullptr) old->Release();
}

void TKRowAccessor::CopyBlobs(PKRowBlock src, PKRowBlock dest, bool clone) const {
  // The copied slots are not counted yet. Mark them all NULL before counting
  // any, so that a failing clone leaves dest without uncounted references.
  for (int32_t column : streamColumns_)
    *NullFlag(dest, column) = NullFlagSet;
  for (int32_t column : streamColumns_) {
    // The blob is read from src, because the slots of dest were just marked NULL. Without clone
    // both rows then share one blob object, and a change made through one row shows in the other.
    KPtr<IKBlob> blob = ReadBlobRef(src, column);
    if (clone && blob) blob = blob->Clone();
    // A slot in src that is present but holds a null pointer arrives in dest as NULL, since
    // WriteBlobRef sets the flag for an empty reference.
    if (*NullFlag(src, column) == NullFlagClear) WriteBlobRef(dest, column, blob);
  }
}

// Both rows must have this accessor's layout, because the column area is copied as plain bytes.
void TKRowAccessor::CopyRow(PKRowBlock src, PKRowBlock dest, bool clone) const {
  if (src == nullptr || dest == nullptr) throw EKSQLException(MsgRowBufferNotAssigned);
  // Clearing dest first would wipe src too.
  if (src == dest) return;
  // Releases the blobs that dest still holds before their pointers are overwritten.
  ClearRowBuffer(dest);
  dest->Index = src->Index;
  dest->UpdateState = src->UpdateState;
  dest->BookmarkFlag = src->BookmarkFlag;
  // This also copies the blob pointers, but without counting them. CopyBlobs has to follow at once
  // to turn them into real references.
  std::memcpy(dest->Columns(), src->Columns(), static_cast<size_t>(columnAreaSize_));
  if (hasStreamColumns_) CopyBlobs(src, dest, clone);
}

void TKRowAccessor::CopyRowBuffer(PKRowBlock src, PKRowBlock dest) const {
  CopyRow(src, dest, false);
}

void TKRowAccessor::MoveRowBuffer(PKRowBlock src, PKRowBlock dest) const {
  // Moving a row onto itself would end with clearing it. Two null pointers are let through so that
  // CopyRow raises its error.
  if (src == dest && src != nullptr) return;
  CopyRowBuffer(src, dest);
  // Source and destination share the blobs for a moment; clearing the source leaves the
  // destination with its own reference.
  ClearRowBuffer(src);
}

void TKRowAccessor::CloneRowBuffer(PKRowBlock src, PKRowBlock dest) const {
  CopyRow(src, dest, true);
}

// Tells whether rows of the two accessors can be copied as raw bytes. Column names and case flags
// do not matter for that and are not compared.
bool TKRowAccessor::HasLayoutOf(const TKRowAccessor& other) const noexcept {
  if (rowSize_ != other.rowSize_ || colTypes_ != other.colTypes_ ||
      colLengths_ != other.colLengths_ || colOffsets_ != other.colOffsets_ ||
      colScales_ != other.colScales_)
    return false;
  // Only texts and byte arrays are read and written by their precision.
  for (size_t i = 0; i < colTypes_.size(); ++i)
    if ((colTypes_[i] == stString || colTypes_[i] == stUnicodeString || colTypes_[i] == stBytes) &&
        colPrecisions_[i] != other.colPrecisions_[i])
      return false;
  return true;
}

void TKRowAccessor::CopyColumns(PKRowBlock src, PKRowBlock dest) const {
  // Checked here as well as in CopyRow, because dest is read on the next line.
  if (src == nullptr || dest == nullptr) throw EKSQLException(MsgRowBufferNotAssigned);
  // CopyRow replaces index, update state and bookmark flag along with the columns, so the header
  // of dest is kept aside and put back afterwards.
  const TKRowBlock header = *dest;
  CopyRow(src, dest, false);
  *dest = header;
}

// ---------------------------------------------------------------------------
// Comparison

int TKRowAccessor::CompareColumn(const TKRowBlock* buffer1, const TKRowBlock* buffer2,
                                 int32_t columnIndex) const {
  const TKSQLType type = TypeOf(columnIndex);
  const uint8_t flag1 = *NullFlag(buffer1, columnIndex);
  const uint8_t flag2 = *NullFlag(buffer2, columnIndex);
  if (flag1 == NullFlagSet && flag2 == NullFlagSet) return 0;
  if (flag1 != flag2 && !IsStreamType(type)) return flag2 - flag1;

  const uint8_t* data1 = Data(buffer1, columnIndex);
  const uint8_t* data2 = Data(buffer2, columnIndex);
  switch (type) {
  case stBoolean:
    return Sign(Load<int16_t>(data1) != 0, Load<int16_t>(data2) != 0);
  case stByte:
  case stShort:
  case stInteger:
  case stLong:
    return Sign(ReadInteger(buffer1, columnIndex), ReadInteger(buffer2, columnIndex));
  case stFloat:
  case stDouble:
  case stBigDecimal:
    return Sign(ReadFloat(buffer1, columnIndex), ReadFloat(buffer2, columnIndex));
  case stDate:
  case stTime:
  case stTimestamp:
    return Sign(Load<double>(data1), Load<double>(data2));
  case stString:
    return CollateCompare(ReadString(buffer1, columnIndex), ReadString(buffer2, columnIndex));
  case stUnicodeString:
    return CollateCompare(ReadUnicodeString(buffer1, columnIndex),
                          ReadUnicodeString(buffer2, columnIndex));
  case stBytes:
    return OrdinalCompare(ReadString(buffer1, columnIndex), ReadString(buffer2, columnIndex));
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream: {
    const KPtr<IKBlob> blob1 = ReadBlobRef(buffer1, columnIndex);
    const KPtr<IKBlob> blob2 = ReadBlobRef(buffer2, columnIndex);
    const bool empty1 = IsEmptyBlob(blob1);
    const bool empty2 = IsEmptyBlob(blob2);
    if (empty1 && empty2) return 0;
    if (empty1 || empty2) return empty1 ? -1 : 1;
    if (type == stAsciiStream) return CollateCompare(blob1->GetString(), blob2->GetString());
    if (type == stBinaryStream) return OrdinalCompare(blob1->GetString(), blob2->GetString());
    return CollateCompare(blob1->GetUnicodeString(), blob2->GetUnicodeString());
  }
  default:
    return 0;
  }
}

// The first column that differs decides. With indices {2, 1} and directions {false}, column 2
// sorts descending and column 1 ascending, because a missing direction means ascending.
int TKRowAccessor::CompareRowBuffers(PKRowBlock buffer1, PKRowBlock buffer2,
                                     const std::vector<int32_t>& columnIndices,
                                     const std::vector<bool>& columnDirs) const {
  for (size_t k = 0; k < columnIndices.size(); ++k) {
    const int32_t column = columnIndices[k];
    // Both buffers are checked for each column, as CompareColumn reads them directly. An empty
    // column list skips the checks and returns 0.
    CheckBufferAndIndex(buffer1, column);
    CheckBufferAndIndex(buffer2, column);
    const int result = CompareColumn(buffer1, buffer2, column);
    if (result == 0) continue;
    const bool ascending = k >= columnDirs.size() || columnDirs[k];
    return ascending ? result : -result;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The current row

PKRowBlock TKRowAccessor::AllocCurrentRow() {
  // The row that was current before is not disposed, since it may belong to someone else. A caller
  // that owns it must keep hold of it or call FreeCurrentRow first.
  rowBuffer_ = AllocRowBuffer();
  return rowBuffer_;
}

// Suitable only if the current row came from AllocRowBuffer. Resetting the pointer makes a second
// call harmless and lets later access raise the "not assigned" error.
void TKRowAccessor::FreeCurrentRow() noexcept {
  DisposeRowBuffer(rowBuffer_);
  rowBuffer_ = nullptr;
}

// The given buffer is left cleared, with its blobs now held by the current row. Use CloneToCurrent
// if it must keep its content.
void TKRowAccessor::MoveToCurrent(PKRowBlock buffer) {
  MoveRowBuffer(buffer, rowBuffer_);
}

void TKRowAccessor::CloneToCurrent(PKRowBlock buffer) {
  CloneRowBuffer(buffer, rowBuffer_);
}

void TKRowAccessor::ClearCurrentRow() {
  ClearRowBuffer(rowBuffer_);
}

uint8_t* TKRowAccessor::ColumnDataPointer(int32_t columnIndex, bool& isNull) {
  // Every type reads as text: the check is the row's and the index's.
  if (rowBuffer_ == nullptr || columnIndex < 1 || columnIndex > ColumnCount())
    CheckColumnAccess(columnIndex, stString);
  isNull = *NullFlag(rowBuffer_, columnIndex) == NullFlagSet;
  return Data(rowBuffer_, columnIndex);
}

uint8_t* TKRowAccessor::ColumnDataPointer(int32_t columnIndex, bool& isNull, int& length) {
  uint8_t* const data = ColumnDataPointer(columnIndex, isNull);
  length = colLengths_[static_cast<size_t>(columnIndex - 1)];
  return data;
}

int TKRowAccessor::ColumnDataLength(int32_t columnIndex) const {
  CheckColumnAccess(columnIndex, stString);
  return colLengths_[static_cast<size_t>(columnIndex - 1)];
}

bool TKRowAccessor::IsNull(int32_t columnIndex) {
  CheckColumnAccess(columnIndex, stString);
  if (*NullFlag(rowBuffer_, columnIndex) == NullFlagSet) return true;
  if (!IsStreamType(TypeOf(columnIndex))) return false;
  // A stream column can be flagged as present and still count as NULL, namely when its blob is
  // missing or empty.
  return IsEmptyBlob(ReadBlobRef(rowBuffer_, columnIndex));
}

void TKRowAccessor::SetNull(int32_t columnIndex) {
  PKRowBlock row = CurrentRow(columnIndex);
  uint8_t* flag = NullFlag(row, columnIndex);
  // The blob must be released while the flag is still clear, because WriteBlobRef ignores the old
  // pointer once the flag is set. For other types only the flag changes and the data bytes stay.
  if (IsStreamType(TypeOf(columnIndex)) && *flag == NullFlagClear)
    WriteBlobRef(row, columnIndex, nullptr);
  *flag = NullFlagSet;
}

void TKRowAccessor::ClearNullFlag(int32_t columnIndex) {
  PKRowBlock row = CurrentRow(columnIndex);
  uint8_t* flag = NullFlag(row, columnIndex);
  // Under a set flag the slot holds filler bytes, which would pass for a pointer once the flag is
  // cleared. Writing a null reference replaces them; it also sets the flag, so the flag is cleared
  // afterwards.
  if (IsStreamType(TypeOf(columnIndex)) && *flag == NullFlagSet)
    WriteBlobRef(row, columnIndex, nullptr);
  *flag = NullFlagClear;
}

// An empty reference makes the column NULL. On a column that is not a stream the call has no
// effect beyond the index check.
void TKRowAccessor::SetBlob(int32_t columnIndex, const KPtr<IKBlob>& value) {
  WriteBlobRef(CurrentRow(columnIndex), columnIndex, value);
}

// ---------------------------------------------------------------------------
// Reading a present value

KPtr<IKBlob> TKRowAccessor::ReadFilledBlob(const TKRowBlock* row, int32_t columnIndex) const {
  KPtr<IKBlob> blob = ReadBlobRef(row, columnIndex);
  if (IsEmptyBlob(blob)) return {};
  return blob;
}

// The Read methods do not look at the null flag of plain columns, so callers have to test it
// first. Types not handled by the other Read methods are mostly converted by way of this text.
std::string TKRowAccessor::ReadString(const TKRowBlock* row, int32_t columnIndex) const {
  const uint8_t* data = Data(row, columnIndex);
  switch (TypeOf(columnIndex)) {
  case stBoolean:
    return FormatBoolText(ReadBoolean(row, columnIndex));
  case stByte:
  case stShort:
  case stInteger:
  case stLong:
    return std::to_string(ReadInteger(row, columnIndex));
  // The shortest text that reads back as the value; a decimal's exact digits.
  case stFloat:
    // ReadFloat widens the value, so it is narrowed again to let the formatter find the shortest
    // text for a single: 0.1 rather than 0.10000000149.
    return FormatSQLSingle(static_cast<float>(ReadFloat(row, columnIndex)));
  case stDouble:
    return FormatSQLDouble(static_cast<double>(ReadFloat(row, columnIndex)));
  case stBigDecimal:
    // Without a scale there is no fixed number of places to print, so the general float format is
    // used.
    return ScaleOf(columnIndex) > 0
               ? FormatSQLDecimal(ReadFloat(row, columnIndex), ScaleOf(columnIndex))
               : FormatSQLFloat(ReadFloat(row, columnIndex));
  case stString: {
    const auto text = reinterpret_cast<const char*>(data);
    // The search for the terminator stops at the precision, so a damaged row cannot make it run
    // into the next column.
    return std::string(text, strnlen(text, static_cast<size_t>(PrecisionOf(columnIndex))));
  }
  case stUnicodeString:
  case stUnicodeStream:
    // ReadUnicodeString handles these two types itself and sends the others back here. A type
    // handled by neither side would make the two methods call each other without end.
    return NarrowString(ReadUnicodeString(row, columnIndex));
  case stBytes: {
    // The stored length is limited to what the column can hold: with precision 4, a length field
    // of 9 gives 4 bytes and a negative one gives none.
    const int length =
        std::clamp<int>(Load<int16_t>(data), 0, std::min(PrecisionOf(columnIndex), MaxBytesLength));
    return std::string(reinterpret_cast<const char*>(data + 2), static_cast<size_t>(length));
  }
  case stDate:
    return DateText(Load<double>(data));
  case stTime:
    return TimeText(Load<double>(data));
  case stTimestamp:
    return FormatSQLDateTime(Load<double>(data));
  case stAsciiStream:
  case stBinaryStream: {
    const KPtr<IKBlob> blob = ReadFilledBlob(row, columnIndex);
    return blob ? blob->GetString() : std::string();
  }
  default:
    return {};
  }
}

std::u16string TKRowAccessor::ReadUnicodeString(const TKRowBlock* row, int32_t columnIndex) const {
  switch (TypeOf(columnIndex)) {
  case stUnicodeString: {
    const uint8_t* data = Data(row, columnIndex);
    const int precision = PrecisionOf(columnIndex);
    std::u16string text;
    for (int i = 0; i < precision; ++i) {
      const auto unit = Load<char16_t>(data + ptrdiff_t{2} * i);
      if (unit == 0) break;
      text.push_back(unit);
    }
    return text;
  }
  case stUnicodeStream: {
    const KPtr<IKBlob> blob = ReadFilledBlob(row, columnIndex);
    return blob ? blob->GetUnicodeString() : std::u16string();
  }
  default:
    return WidenString(ReadString(row, columnIndex));
  }
}

bool TKRowAccessor::ReadBoolean(const TKRowBlock* row, int32_t columnIndex) const {
  const TKSQLType type = TypeOf(columnIndex);
  if (type == stBoolean) return Load<int16_t>(Data(row, columnIndex)) != 0;
  if (IsIntegerType(type)) return ReadInteger(row, columnIndex) != 0;
  if (IsFloatType(type)) return ReadFloat(row, columnIndex) != 0;
  // Text is true only for the words IsTrueText knows, so the text "1" is false while the number 1
  // is true. Dates, byte arrays and streams give false.
  if (IsTextType(type)) return IsTrueText(ReadString(row, columnIndex));
  return false;
}

int64_t TKRowAccessor::ReadInteger(const TKRowBlock* row, int32_t columnIndex) const {
  const uint8_t* data = Data(row, columnIndex);
  switch (TypeOf(columnIndex)) {
  case stBoolean:
    return Load<int16_t>(data) != 0 ? 1 : 0;
  case stByte:
    // The byte type is signed, so the stored byte 0xFF reads as -1.
    return Load<int8_t>(data);
  case stShort:
    return Load<int16_t>(data);
  case stInteger:
    return Load<int32_t>(data);
  case stLong:
    return Load<int64_t>(data);
  case stFloat:
  case stDouble:
  case stBigDecimal:
    // ReadFloat reads the float types directly and calls back into this method only for Booleans
    // and integers, so the two do not loop.
    return TruncToInteger(ReadFloat(row, columnIndex));
  case stString:
  case stUnicodeString:
    return StrToIntDef(ReadString(row, columnIndex), 0);
  default:
    return 0;
  }
}

long double TKRowAccessor::ReadFloat(const TKRowBlock* row, int32_t columnIndex) const {
  const uint8_t* data = Data(row, columnIndex);
  const TKSQLType type = TypeOf(columnIndex);
  switch (type) {
  case stFloat:
    return Load<float>(data);
  case stDouble:
    return Load<double>(data);
  case stBigDecimal:
    return LoadExtended(data);
  case stString:
  case stUnicodeString:
    return ParseSQLFloatOr(ReadString(row, columnIndex), 0);
  default:
    // Each 64-bit integer converts exactly, as the extended format has 64 significant bits. Dates,
    // byte arrays and streams give 0.
    return type == stBoolean || IsIntegerType(type)
               ? static_cast<long double>(ReadInteger(row, columnIndex))
               : 0;
  }
}

// Columns that are neither dates nor text give 0, which is midnight of 1899-12-30 and not an
// error.
double TKRowAccessor::ReadDateTime(const TKRowBlock* row, int32_t columnIndex) const {
  const TKSQLType type = TypeOf(columnIndex);
  if (IsDateType(type)) return Load<double>(Data(row, columnIndex));
  if (IsTextType(type)) return ParseSQLDateTime(ReadString(row, columnIndex));
  return 0;
}

// ---------------------------------------------------------------------------
// Getters

template <class T, class Read>
T TKRowAccessor::ReadPresent(int32_t columnIndex, bool& wasNull, Read read) const {
  // The shared path of the typed getters: check, report NULL through wasNull, and run the
  // conversion only for a present value. A NULL column gives the empty or zero value of T.
  PKRowBlock row = CurrentRow(columnIndex);
  wasNull = *NullFlag(row, columnIndex) == NullFlagSet;
  if (wasNull) return T{};
  return read(row);
}

const char* TKRowAccessor::GetCharBuffer(int32_t columnIndex, bool& wasNull) {
  PKRowBlock row = CurrentRow(columnIndex);
  wasNull = *NullFlag(row, columnIndex) == NullFlagSet;
  if (wasNull) return nullptr;
  // Points straight into the row, where WriteText has left a terminating zero. The text changes
  // when the column is written and is gone when the row is freed.
  if (TypeOf(columnIndex) == stString) return reinterpret_cast<const char*>(Data(row, columnIndex));
  // Converted text needs a place to live after the return. The single member is reused, so the
  // next such call, even for another column, invalidates the earlier pointer.
  temporaryText_ = ReadString(row, columnIndex);
  return temporaryText_.c_str();
}

std::string TKRowAccessor::GetString(int32_t columnIndex, bool& wasNull) {
  if (const uint8_t* flag = StoredColumn(columnIndex, stString)) {
    wasNull = *flag == NullFlagSet;
    if (wasNull) return {};
    const auto text = reinterpret_cast<const char*>(flag + 1);
    return std::string(text, strnlen(text, static_cast<size_t>(PrecisionOf(columnIndex))));
  }
  return ReadPresent<std::string>(columnIndex, wasNull,
                                  [&](PKRowBlock row) { return ReadString(row, columnIndex); });
}

std::u16string TKRowAccessor::GetUnicodeString(int32_t columnIndex, bool& wasNull) {
  return ReadPresent<std::u16string>(
      columnIndex, wasNull, [&](PKRowBlock row) { return ReadUnicodeString(row, columnIndex); });
}

bool TKRowAccessor::GetBoolean(int32_t columnIndex, bool& wasNull) {
  return ReadPresent<bool>(columnIndex, wasNull,
                           [&](PKRowBlock row) { return ReadBoolean(row, columnIndex); });
}

template <class T>
T TKRowAccessor::ReadIntegerAs(const TKRowBlock* row, int32_t columnIndex) const {
  const auto name = [&] { return colLabels_[static_cast<size_t>(columnIndex - 1)]; };
  if (IsFloatType(TypeOf(columnIndex))) return IntegerInRange<T>(ReadFloat(row, columnIndex), name);
  return IntegerInRange<T>(ReadInteger(row, columnIndex), name);
}

int8_t TKRowAccessor::GetByte(int32_t columnIndex, bool& wasNull) {
  return ReadPresent<int8_t>(columnIndex, wasNull, [&](PKRowBlock row) {
    return ReadIntegerAs<int8_t>(row, columnIndex);
  });
}

int16_t TKRowAccessor::GetShort(int32_t columnIndex, bool& wasNull) {
  if (const uint8_t* flag = StoredColumn(columnIndex, stShort))
    return LoadStored<int16_t>(flag, wasNull);
  return ReadPresent<int16_t>(columnIndex, wasNull, [&](PKRowBlock row) {
    return ReadIntegerAs<int16_t>(row, columnIndex);
  });
}

int32_t TKRowAccessor::GetInt(int32_t columnIndex, bool& wasNull) {
  if (const uint8_t* flag = StoredColumn(columnIndex, stInteger))
    return LoadStored<int32_t>(flag, wasNull);
  return ReadPresent<int32_t>(columnIndex, wasNull, [&](PKRowBlock row) {
    return ReadIntegerAs<int32_t>(row, columnIndex);
  });
}

int64_t TKRowAccessor::GetLong(int32_t columnIndex, bool& wasNull) {
  if (const uint8_t* flag = StoredColumn(columnIndex, stLong))
    return LoadStored<int64_t>(flag, wasNull);
  return ReadPresent<int64_t>(columnIndex, wasNull, [&](PKRowBlock row) {
    return ReadIntegerAs<int64_t>(row, columnIndex);
  });
}

float TKRowAccessor::GetFloat(int32_t columnIndex, bool& wasNull) {
  return ReadPresent<float>(columnIndex, wasNull, [&](PKRowBlock row) {
    return static_cast<float>(ReadFloat(row, columnIndex));
  });
}

double TKRowAccessor::GetDouble(int32_t columnIndex, bool& wasNull) {
  if (const uint8_t* flag = StoredColumn(columnIndex, stDouble))
    return LoadStored<double>(flag, wasNull);
  if (const uint8_t* flag = StoredColumn(columnIndex, stBigDecimal)) {
    wasNull = *flag == NullFlagSet;
    return wasNull ? 0 : static_cast<double>(LoadExtended(flag + 1));
  }
  return ReadPresent<double>(columnIndex, wasNull, [&](PKRowBlock row) {
    return static_cast<double>(ReadFloat(row, columnIndex));
  });
}

long double TKRowAccessor::GetBigDecimal(int32_t columnIndex, bool& wasNull) {
  if (const uint8_t* flag = StoredColumn(columnIndex, stBigDecimal)) {
    wasNull = *flag == NullFlagSet;
    return wasNull ? 0 : LoadExtended(flag + 1);
  }
  return ReadPresent<long double>(columnIndex, wasNull,
                                  [&](PKRowBlock row) { return ReadFloat(row, columnIndex); });
}

TByteDynArray TKRowAccessor::GetBytes(int32_t columnIndex, bool& wasNull) {
  return ReadPresent<TByteDynArray>(columnIndex, wasNull, [&](PKRowBlock row) {
    // Other types give the bytes of their text form, so an integer 12 yields the characters "1"
    // and "2". Zero bytes inside an stBytes value are kept, as the string carries its length.
    return BytesFromText(ReadString(row, columnIndex));
  });
}

double TKRowAccessor::GetDate(int32_t columnIndex, bool& wasNull) {
  return ReadPresent<double>(columnIndex, wasNull, [&](PKRowBlock row) {
    // A stored 45000.75 gives 45000 here and 0.75 from GetTime.
    return WholeDays(ReadDateTime(row, columnIndex));
  });
}

double TKRowAccessor::GetTime(int32_t columnIndex, bool& wasNull) {
  return ReadPresent<double>(columnIndex, wasNull, [&](PKRowBlock row) {
    return TimeOfDay(ReadDateTime(row, columnIndex));
  });
}

double TKRowAccessor::GetTimestamp(int32_t columnIndex, bool& wasNull) {
  if (const uint8_t* flag = StoredColumn(columnIndex, stTimestamp))
    return LoadStored<double>(flag, wasNull);
  return ReadPresent<double>(columnIndex, wasNull,
                             [&](PKRowBlock row) { return ReadDateTime(row, columnIndex); });
}

std::unique_ptr<TStream> TKRowAccessor::GetAsciiStream(int32_t columnIndex, bool& wasNull) {
  const KPtr<IKBlob> blob = ReadFilledBlob(CurrentRow(columnIndex), columnIndex);
  std::unique_ptr<TStream> stream = blob ? blob->GetStream() : nullptr;
  // The missing stream decides, so an empty blob and a column that is not a stream are also
  // reported as NULL.
  wasNull = stream == nullptr;
  return stream;
}

std::unique_ptr<TStream> TKRowAccessor::GetBinaryStream(int32_t columnIndex, bool& wasNull) {
  return GetAsciiStream(columnIndex, wasNull);
}

// Returns the blob that a setter can fill in place. An existing blob is handed out as it is, so
// writing to it also shows in rows that share it after CopyRowBuffer.
KPtr<IKBlob> TKRowAccessor::BlobForWriting(int32_t columnIndex) {
  PKRowBlock row = CurrentRow(columnIndex);
  KPtr<IKBlob> blob = ReadBlobRef(row, columnIndex);
  if (!blob && IsStreamType(TypeOf(columnIndex))) {
    blob = MakeK<TKAbstractBlob>();
    // The new blob is put into the row at once, which also clears the null flag, so what the
    // caller writes to it later belongs to the column. Only columns that are not streams give an
    // empty result.
    WriteBlobRef(row, columnIndex, blob);
  }
  return blob;
}

KPtr<IKBlob> TKRowAccessor::GetBlob(int32_t columnIndex, bool& wasNull) {
  // Must be determined before BlobForWriting, which fills an empty slot. Asking for the blob of a
  // NULL column thus leaves the column with a new blob in it.
  wasNull = !ReadBlobRef(CurrentRow(columnIndex), columnIndex);
  return BlobForWriting(columnIndex);
}

TKVariant TKRowAccessor::GetValue(int32_t columnIndex) {
  PKRowBlock row = CurrentRow(columnIndex);
  TKVariant value;
  // A default TKVariant has the kind vkNull, so NULL columns, and unknown types at the end of the
  // switch, give the null value.
  if (*NullFlag(row, columnIndex) == NullFlagSet) return value;
  switch (TypeOf(columnIndex)) {
  case stBoolean:
    value.Kind = vkBoolean;
    value.BooleanValue = ReadBoolean(row, columnIndex);
    break;
  case stByte:
  case stShort:
  case stInteger:
  case stLong:
    value.Kind = vkInteger;
    value.IntegerValue = ReadInteger(row, columnIndex);
    break;
  case stFloat:
  case stDouble:
  case stBigDecimal:
    value.Kind = vkFloat;
    // The three float types all widen to long double without loss.
    value.FloatValue = ReadFloat(row, columnIndex);
    break;
  case stUnicodeString:
  case stUnicodeStream:
    value.Kind = vkUnicodeString;
    value.UnicodeStringValue = ReadUnicodeString(row, columnIndex);
    break;
  case stDate:
  case stTime:
  case stTimestamp:
    value.Kind = vkDateTime;
    value.DateTimeValue = ReadDateTime(row, columnIndex);
    break;
  case stString:
  case stBytes:
  case stAsciiStream:
  case stBinaryStream:
    value.Kind = vkString;
    // Byte arrays and binary streams travel as raw bytes in the byte string, although that field
    // otherwise holds UTF-8.
    value.StringValue = ReadString(row, columnIndex);
    break;
  default:
    break;
  }
  return value;
}

// ---------------------------------------------------------------------------
// Setters

void TKRowAccessor::WriteInteger(int32_t columnIndex, int64_t value) {
  PKRowBlock row = CurrentRow(columnIndex);
  uint8_t* data = Data(row, columnIndex);
  switch (TypeOf(columnIndex)) {
  case stBoolean:
    Store<int16_t>(data, value != 0 ? -1 : 0);
    break;
  case stByte:
    Store(data, static_cast<int8_t>(value));
    break;
  case stShort:
    Store(data, static_cast<int16_t>(value));
    break;
  case stInteger:
    Store(data, static_cast<int32_t>(value));
    break;
  case stLong:
    Store(data, value);
    break;
  case stFloat:
    Store(data, static_cast<float>(value));
    break;
  case stDouble:
    Store(data, static_cast<double>(value));
    break;
  case stBigDecimal:
    WriteExtended(data, static_cast<long double>(value));
    break;
  case stString:
  case stUnicodeString:
    SetString(columnIndex, std::to_string(value));
    return;
  default:
    return;
  }
  *NullFlag(row, columnIndex) = NullFlagClear;
}

void TKRowAccessor::WriteFloat(int32_t columnIndex, long double value) {
  PKRowBlock row = CurrentRow(columnIndex);
  uint8_t* data = Data(row, columnIndex);
  switch (const TKSQLType type = TypeOf(columnIndex)) {
  case stBoolean:
    Store<int16_t>(data, value != 0 ? -1 : 0);
    break;
  case stFloat:
    Store(data, static_cast<float>(value));
    break;
  case stDouble:
    Store(data, static_cast<double>(value));
    break;
  case stBigDecimal:
    WriteExtended(data, RoundedToScale(value, ScaleOf(columnIndex)));
    break;
  case stString:
  case stUnicodeString:
    SetString(columnIndex, FormatSQLFloat(value));
    return;
  default:
    if (IsIntegerType(type)) WriteInteger(columnIndex, TruncToInteger(value));
    return;
  }
  *NullFlag(row, columnIndex) = NullFlagClear;
}

void TKRowAccessor::RequireTextFits(int32_t columnIndex, std::string_view text) const {
  const auto bytes = static_cast<size_t>(PrecisionOf(columnIndex));
  const auto chars = static_cast<size_t>(colCharLengths_[static_cast<size_t>(columnIndex - 1)]);
  if (DbUtils::TextFitsColumn(text, bytes, chars)) return;
  const std::string& name = colLabels_[static_cast<size_t>(columnIndex - 1)];
  if (text.find('\0') != std::string_view::npos)
    throw EKSQLException(Format(MsgTextHoldsNul, name));
  throw EKSQLException(Format(MsgTextTooLong,
                              static_cast<int>(DbUtils::ColumnTextLength(text, bytes, chars)), name,
                              static_cast<int>(chars), static_cast<int>(bytes)));
}

void TKRowAccessor::WriteText(PKRowBlock row, int32_t columnIndex, const char* text,
                              size_t length) {
  RequireTextFits(columnIndex, std::string_view(text, length));
  uint8_t* data = Data(row, columnIndex);
  std::memcpy(data, text, length);
  data[length] = 0;
  *NullFlag(row, columnIndex) = NullFlagClear;
}

void TKRowAccessor::SetBoolean(int32_t columnIndex, bool value) {
  // Called for its checks alone, as TypeOf below needs a valid index.
  CurrentRow(columnIndex);
  if (IsTextType(TypeOf(columnIndex)))
    SetString(columnIndex, FormatBoolText(value));
  else
    WriteInteger(columnIndex, value ? 1 : 0);
}

void TKRowAccessor::SetByte(int32_t columnIndex, int8_t value) {
  WriteInteger(columnIndex, value);
}

void TKRowAccessor::SetShort(int32_t columnIndex, int16_t value) {
  WriteInteger(columnIndex, value);
}

void TKRowAccessor::SetInt(int32_t columnIndex, int32_t value) {
  WriteInteger(columnIndex, value);
}

void TKRowAccessor::SetLong(int32_t columnIndex, int64_t value) {
  WriteInteger(columnIndex, value);
}

void TKRowAccessor::SetFloat(int32_t columnIndex, float value) {
  // The widened single is stored as it is, so 0.1f written to an stDouble column reads back as
  // 0.10000000149011612.
  WriteFloat(columnIndex, value);
}

void TKRowAccessor::SetDouble(int32_t columnIndex, double value) {
  WriteFloat(columnIndex, value);
}

void TKRowAccessor::SetBigDecimal(int32_t columnIndex, long double value) {
  WriteFloat(columnIndex, value);
}

void TKRowAccessor::SetCharBuffer(int32_t columnIndex, const char* value) {
  PKRowBlock row = CurrentRow(columnIndex);
  if (TypeOf(columnIndex) != stString) {
    SetString(columnIndex, value != nullptr ? value : "");
  } else if (value == nullptr) {
    SetNull(columnIndex);
  } else {
    WriteText(row, columnIndex, value,
              strnlen(value, static_cast<size_t>(PrecisionOf(columnIndex)) + 1));
  }
}

// Parses the text by column type and leaves the storing, including the null flag, to the method
// for that type. Text that is not a number is stored as 0 in numeric columns, not as NULL.
void TKRowAccessor::SetString(int32_t columnIndex, const std::string& value) {
  PKRowBlock row = CurrentRow(columnIndex);
  switch (const TKSQLType type = TypeOf(columnIndex)) {
  case stBoolean:
    SetBoolean(columnIndex, IsTrueText(value));
    break;
  case stString:
    // The full size is passed, so zero bytes inside the value are stored too, but ReadString stops
    // at the first of them.
    WriteText(row, columnIndex, value.data(), value.size());
    break;
  case stUnicodeString:
    SetUnicodeString(columnIndex, WidenString(value));
    break;
  case stBytes:
    SetBytes(columnIndex, BytesFromText(value));
    break;
  case stDate:
    SetDate(columnIndex, ParseSQLDateTime(value));
    break;
  case stTime:
    SetTime(columnIndex, ParseSQLDateTime(value));
    break;
  case stTimestamp:
    SetTimestamp(columnIndex, ParseSQLDateTime(value));
    break;
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream:
    // The type is known to be a stream here, so BlobForWriting returns a blob and needs no test.
    BlobForWriting(columnIndex)->SetString(value);
    break;
  default:
    if (IsIntegerType(type)) WriteInteger(columnIndex, StrToIntDef(value, 0));
    if (IsFloatType(type)) WriteFloat(columnIndex, ParseSQLFloatOr(value, 0));
    break;
  }
}

void TKRowAccessor::SetUnicodeString(int32_t columnIndex, const std::u16string& value) {
  PKRowBlock row = CurrentRow(columnIndex);
  if (TypeOf(columnIndex) != stUnicodeString) {
    SetString(columnIndex, NarrowString(value));
    return;
  }
  const size_t length = value.size();
  const auto units = static_cast<size_t>(PrecisionOf(columnIndex));
  const std::string& name = colLabels_[static_cast<size_t>(columnIndex - 1)];
  if (value.find(u'\0') != std::u16string::npos)
    throw EKSQLException(Format(MsgTextHoldsNul, name));
  if (length > units)
    throw EKSQLException(Format(MsgTextTooLong, static_cast<int>(length), name,
                                static_cast<int>(units), static_cast<int>(2 * units)));
  uint8_t* data = Data(row, columnIndex);
  std::memcpy(data, value.data(), length * sizeof(char16_t));
  Store<char16_t>(data + length * sizeof(char16_t), 0);
  *NullFlag(row, columnIndex) = NullFlagClear;
}

void TKRowAccessor::SetBytes(int32_t columnIndex, const TByteDynArray& value) {
  PKRowBlock row = CurrentRow(columnIndex);
  if (value.empty()) {
    SetNull(columnIndex);
  } else if (TypeOf(columnIndex) != stBytes) {
    SetString(columnIndex, TextFromBytes(value));
  } else {
    const size_t length = value.size();
    const int room = std::min(PrecisionOf(columnIndex), MaxBytesLength);
    if (length > static_cast<size_t>(room))
      throw EKSQLException(Format(MsgBytesTooLong, static_cast<int>(length),
                                  colLabels_[static_cast<size_t>(columnIndex - 1)], room));
    uint8_t* data = Data(row, columnIndex);
    Store(data, static_cast<int16_t>(length));
    std::memcpy(data + 2, value.data(), length);
    *NullFlag(row, columnIndex) = NullFlagClear;
  }
}

void TKRowAccessor::SetDate(int32_t columnIndex, double value) {
  PKRowBlock row = CurrentRow(columnIndex);
  switch (TypeOf(columnIndex)) {
  case stString:
  case stUnicodeString:
    SetString(columnIndex, DateText(value));
    break;
  case stDate:
    Store(Data(row, columnIndex), WholeDays(value));
    *NullFlag(row, columnIndex) = NullFlagClear;
    break;
  case stTimestamp:
    // A timestamp column gets the day at midnight; the time it held before is replaced.
    SetTimestamp(columnIndex, WholeDays(value));
    break;
  default:
    break;
  }
}

void TKRowAccessor::SetTime(int32_t columnIndex, double value) {
  PKRowBlock row = CurrentRow(columnIndex);
  switch (TypeOf(columnIndex)) {
  case stString:
  case stUnicodeString:
    SetString(columnIndex, TimeText(value));
    break;
  case stTime:
    Store(Data(row, columnIndex), TimeOfDay(value));
    *NullFlag(row, columnIndex) = NullFlagClear;
    break;
  case stTimestamp:
    // The whole timestamp is replaced, not only its time: 0.75 is stored as 18:00 on day 0,
    // 1899-12-30.
    SetTimestamp(columnIndex, TimeOfDay(value));
    break;
  default:
    break;
  }
}

void TKRowAccessor::SetTimestamp(int32_t columnIndex, double value) {
  PKRowBlock row = CurrentRow(columnIndex);
  switch (TypeOf(columnIndex)) {
  case stString:
  case stUnicodeString:
    SetString(columnIndex, FormatSQLDateTime(value));
    break;
  case stDate:
    // SetDate and SetTime store their own type directly and cut off the other half of the value,
    // so 45000.75 becomes 45000 in a date column and 0.75 in a time column.
    SetDate(columnIndex, value);
    break;
  case stTime:
    SetTime(columnIndex, value);
    break;
  case stTimestamp:
    Store(Data(row, columnIndex), value);
    *NullFlag(row, columnIndex) = NullFlagClear;
    break;
  default:
    break;
  }
}

void TKRowAccessor::SetAsciiStream(int32_t columnIndex, TStream* value) {
  // Columns that are not streams give no blob, and the call is ignored for them.
  if (KPtr<IKBlob> blob = BlobForWriting(columnIndex)) blob->SetStream(value);
}

void TKRowAccessor::SetUnicodeStream(int32_t columnIndex, TStream* value) {
  SetAsciiStream(columnIndex, value);
}

void TKRowAccessor::SetBinaryStream(int32_t columnIndex, TStream* value) {
  SetAsciiStream(columnIndex, value);
}

// ---------------------------------------------------------------------------
// Copying from a result

void CopyResultColumn(IKResultSet& result, int32_t resultColumn, TKSQLType type, TKRowAccessor& row,
                      int32_t column) {
  switch (type) {
  // The text where the result keeps it, without a string on the way.
  case stString:
    row.SetCharBuffer(column, result.GetCharBuffer(resultColumn));
    break;
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream:
    row.SetBlob(column, result.GetBlob(resultColumn));
    break;
  default:
    if (!VisitColumnCalls(type, [&](auto calls) {
          (row.*calls.RowSet)(column, (result.*calls.Get)(resultColumn));
        })) {
      if (!result.IsNull(resultColumn)) row.ClearNullFlag(column);
      return;
    }
    break;
  }
  if (result.WasNull()) row.SetNull(column);
}

// ---------------------------------------------------------------------------
// Row arena

TKRowArena::TKRowArena(const TKRowAccessor& accessor)
    : accessor_(accessor), rowSize_(static_cast<size_t>(accessor.RowSize())) {
  while ((RowsPerBlock() << 1) * rowSize_ <= BlockBytes)
    ++blockShift_;
}

TKRowArena::~TKRowArena() noexcept {
  if (!accessor_.HasStreamColumns()) return;
  for (size_t row = 0; row < rowCount_; ++row)
    accessor_.ReleaseBlobs(Row(row));
}

PKRowBlock TKRowArena::NewRow() {
  if (rowCount_ == blocks_.size() * RowsPerBlock())
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(RowsPerBlock() * rowSize_));
  const PKRowBlock row = Row(rowCount_);
  accessor_.InitRowBuffer(row);
  ++rowCount_;
  return row;
}

void TKRowArena::DropLastRow() noexcept {
  if (rowCount_ == 0) return;
  --rowCount_;
  accessor_.ReleaseBlobs(Row(rowCount_));
}

} // namespace kelvo
