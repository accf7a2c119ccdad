#include "kelvo/dbc/KDbcResultSet.h"

#include <cstdint>
#include <locale>
#include <utility>

#include "kelvo/core/KCollation.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcConnection.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

namespace {

// Converts in place, one char at a time, under the current global locale, so the length never
// changes. FindColumn applies it to both sides of a comparison, which keeps the two results
// comparable.
std::string LocaleUpperCase(std::string text) {
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  ctype.toupper(text.data(), text.data() + text.size());
  return text;
}

// Reduces a difference or a comparison result to -1, 0 or 1, for example -2.5 to -1. A NaN
// difference fails both tests and gives 0.
template <class T> int32_t SignOf(T difference) {
  return difference > 0 ? 1 : (difference < 0 ? -1 : 0);
}

// Orders two non-null values of one column by the first one's kind.
int32_t CompareColumnValues(const TKVariant& v1, const TKVariant& v2) {
  const IKVariantManager& manager = SoftVariantManager();
  switch (v1.Kind) {
  case vkBoolean: {
    const bool b2 = manager.GetAsBoolean(v2);
    if (v1.BooleanValue == b2) return 0;
    return v1.BooleanValue ? 1 : -1;
  }
  case vkInteger: {
    const int64_t i2 = manager.GetAsInteger(v2);
    return v1.IntegerValue == i2 ? 0 : (v1.IntegerValue > i2 ? 1 : -1);
  }
  case vkFloat:
    return SignOf(v1.FloatValue - manager.GetAsFloat(v2));
  case vkDateTime:
    return SignOf(v1.DateTimeValue - manager.GetAsDateTime(v2));
  case vkString:
    return CollateCompare(v1.StringValue, manager.GetAsString(v2));
  case vkUnicodeString:
    return CollateCompare(v1.UnicodeStringValue, manager.GetAsUnicodeString(v2));
  default:
    return 0;
  }
}

bool IsStreamType(TKSQLType type) {
  return type == stAsciiStream || type == stUnicodeStream || type == stBinaryStream;
}

} // namespace

// ---- TKAbstractResultSet: life cycle ----

TKAbstractResultSet::TKAbstractResultSet(KPtr<IKStatement> statement, const std::string& sql)
    : statement_(std::move(statement)) {
  // Stays empty when there is no statement or the statement has no connection; the metadata is
  // then built without a catalog source.
  KPtr<IKDatabaseMetadata> catalogSource;
  if (statement_) {
    // The settings are copied once, so a later change on the statement does not reach a result set
    // that already exists.
    MaxRows = statement_->GetMaxRows();
    FetchDirection = statement_->GetFetchDirection();
    FetchSize = statement_->GetFetchSize();
    ResultSetType = statement_->GetResultSetType();
    ResultSetConcurrency = statement_->GetResultSetConcurrency();
    WriteColumnsMode = statement_->GetWriteColumnsMode();
    RowLocateMode = statement_->GetRowLocateMode();
    if (KPtr<IKConnection> connection = statement_->GetConnection())
      catalogSource = connection->GetMetadata();
  }
  AdoptMetadata(std::make_unique<TKAbstractResultSetMetadata>(
      std::move(catalogSource), sql, static_cast<IKResultSet*>(this), ColumnInfos));
}

// The call is qualified because a destructor cannot dispatch to an override in a subclass: that
// part of the object is already gone. Cleanup that a subclass adds to Close has to be started by
// the subclass itself.
TKAbstractResultSet::~TKAbstractResultSet() {
  if (!Closed) TKAbstractResultSet::Close();
}

// Lifts only the closed flag. After a Close, the column infos and the statement reference that
// were dropped there do not come back through this call.
void TKAbstractResultSet::Open() {
  Closed = false;
}

// Puts the cursor back before the first row with no rows known, so RowNumber and LastRowNumber are
// both 0. Nothing here depends on the earlier state, so closing twice ends in the same state.
void TKAbstractResultSet::Close() {
  LastReadWasNull = true;
  RowNumber = 0;
  LastRowNumber = 0;
  Closed = true;
  ColumnInfos.clear();
  // Released last: when the statement goes with it, the statement's own
  // Close may call back into this one.
  statement_.reset();
}

// ---- checks ----

void TKAbstractResultSet::FailClosed() {
  throw EKSQLException(MsgClosedResultSet);
}

// Column indices start at 1: with three columns, 1 to 3 pass while 0 and 4 throw. The null test
// must come first because the range test already uses Metadata.
TKSQLType TKAbstractResultSet::CheckedColumnType(int32_t columnIndex) {
  if (Metadata == nullptr || columnIndex <= 0 || columnIndex > Metadata->GetColumnCount())
    throw EKSQLException(Format(MsgColumnIndexInvalid, columnIndex));
  return Metadata->GetColumnType(columnIndex);
}

// The open check runs before the column check, so a closed result set is reported as closed and
// not as having a bad column index.
void TKAbstractResultSet::RequireReadableAs(int32_t columnIndex, TKSQLType resultType) {
  RequireOpenResult();
  const TKSQLType columnType = CheckedColumnType(columnIndex);
  if (!CanReadAs(columnType, resultType))
    throw EKSQLException(Format(MsgConversionNotPossible, columnIndex, SqlTypeName(columnType),
                                SqlTypeName(resultType)));
}

// Accepts just the three stream types and names the actual type of the column in the error.
void TKAbstractResultSet::RequireBlobColumn(int32_t columnIndex) {
  const TKSQLType columnType = CheckedColumnType(columnIndex);
  if (!IsStreamType(columnType))
    throw EKSQLException(Format(MsgCannotAccessBlob, columnIndex, SqlTypeName(columnType)));
}

void TKAbstractResultSet::FailForwardOnly() {
  throw EKSQLException(MsgForwardOnly);
}
void TKAbstractResultSet::FailResultReadOnly() {
  throw EKSQLException(MsgReadOnly);
}
void TKAbstractResultSet::FailUnsupported() {
  RaiseUnsupportedOperation();
}

// Turns the 0 that FindColumn returns for an unknown name into an exception, so the by-name
// methods never pass 0 on as an index.
int32_t TKAbstractResultSet::ColumnIndexByName(const std::string& columnName) {
  const int32_t columnIndex = FindColumn(columnName);
  if (columnIndex == 0) throw EKSQLException(Format(MsgColumnNameNotFound, columnName));
  return columnIndex;
}

// ---- getters by index ----

bool TKAbstractResultSet::WasNull() const {
  return LastReadWasNull;
}
// This base holds no row data, so every column reads as null. The typed getters below match that
// with zero, false or empty results and leave LastReadWasNull alone.
bool TKAbstractResultSet::IsNull(int32_t) {
  return true;
}
const char* TKAbstractResultSet::GetCharBuffer(int32_t columnIndex) {
  // The text is kept in a member so that the returned pointer outlives this call. The next
  // GetCharBuffer on the same result set overwrites it, so callers must copy the text if they need
  // it longer. A reader that stops at the first zero byte sees only the part before it.
  textBuffer_ = GetString(columnIndex);
  return textBuffer_.c_str();
}
std::string TKAbstractResultSet::GetString(int32_t) {
  return {};
}
std::u16string TKAbstractResultSet::GetUnicodeString(int32_t) {
  return {};
}
bool TKAbstractResultSet::GetBoolean(int32_t) {
  return false;
}
int8_t TKAbstractResultSet::GetByte(int32_t) {
  return 0;
}
int16_t TKAbstractResultSet::GetShort(int32_t) {
  return 0;
}
int32_t TKAbstractResultSet::GetInt(int32_t) {
  return 0;
}
int64_t TKAbstractResultSet::GetLong(int32_t) {
  return 0;
}
float TKAbstractResultSet::GetFloat(int32_t) {
  return 0;
}
double TKAbstractResultSet::GetDouble(int32_t) {
  return 0;
}
long double TKAbstractResultSet::GetBigDecimal(int32_t) {
  return 0;
}
TByteDynArray TKAbstractResultSet::GetBytes(int32_t) {
  return {};
}
double TKAbstractResultSet::GetDate(int32_t) {
  return 0;
}
double TKAbstractResultSet::GetTime(int32_t) {
  return 0;
}
double TKAbstractResultSet::GetTimestamp(int32_t) {
  return 0;
}

// Common path of the three stream getters. The column is tested for null first because a null blob
// of the kind defined below still hands out an empty stream, which would look like a real value.
// The caller owns the returned stream; a null pointer means the column is null or no blob was
// available.
std::unique_ptr<TStream> TKAbstractResultSet::StreamOf(int32_t columnIndex) {
  std::unique_ptr<TStream> stream;
  if (!IsNull(columnIndex))
    if (KPtr<IKBlob> blob = GetBlob(columnIndex)) stream = blob->GetStream();
  // Set last, so that the flag describes this read whatever IsNull or GetBlob did to it.
  LastReadWasNull = stream == nullptr;
  return stream;
}

std::unique_ptr<TStream> TKAbstractResultSet::GetAsciiStream(int32_t columnIndex) {
  return StreamOf(columnIndex);
}
std::unique_ptr<TStream> TKAbstractResultSet::GetUnicodeStream(int32_t columnIndex) {
  return StreamOf(columnIndex);
}
std::unique_ptr<TStream> TKAbstractResultSet::GetBinaryStream(int32_t columnIndex) {
  return StreamOf(columnIndex);
}

// Returns a default-constructed blob object instead of a null pointer, so a caller can query the
// result directly.
KPtr<IKBlob> TKAbstractResultSet::GetBlob(int32_t) {
  return MakeK<TKAbstractBlob>();
}

// Picks the getter by column type and widens on the way: all integer types go through GetLong and
// all floating types through GetBigDecimal, so a stShort holding 7 arrives as the integer 7.
// Stream columns are read whole as text, not as streams. CompareRows relies on this method for its
// values.
TKVariant TKAbstractResultSet::GetValue(int32_t columnIndex) {
  RequireOpenResult();
  const int type = static_cast<int>(CheckedColumnType(columnIndex)) & 0x7F;
  const IKVariantManager& manager = DefaultVariantManager();
  TKVariant result;
  switch (type) {
  case stBoolean:
    manager.SetAsBoolean(result, GetBoolean(columnIndex));
    break;
  case stByte:
  case stShort:
  case stInteger:
  case stLong:
    manager.SetAsInteger(result, GetLong(columnIndex));
    break;
  case stFloat:
  case stDouble:
  case stBigDecimal:
    manager.SetAsFloat(result, GetBigDecimal(columnIndex));
    break;
  case stUnicodeString:
  case stUnicodeStream:
    manager.SetAsUnicodeString(result, GetUnicodeString(columnIndex));
    break;
  case stDate:
  case stTime:
  case stTimestamp:
    manager.SetAsDateTime(result, GetTimestamp(columnIndex));
    break;
  case stString:
  case stBytes:
  case stAsciiStream:
  case stBinaryStream:
    manager.SetAsString(result, GetString(columnIndex));
    break;
  default:
    // A type outside the list gives a null variant without any getter being called.
    return NullValue;
  }
  // Must follow the getter, because WasNull describes the latest read. Without this step a null
  // number would come back as 0 and could not be told from a stored 0.
  if (WasNull()) manager.SetNull(result);
  return result;
}

// ---- getters by name ----

bool TKAbstractResultSet::IsNullByName(const std::string& columnName) {
  return IsNull(ColumnIndexByName(columnName));
}
const char* TKAbstractResultSet::GetCharBufferByName(const std::string& columnName) {
  return GetCharBuffer(ColumnIndexByName(columnName));
}
std::string TKAbstractResultSet::GetStringByName(const std::string& columnName) {
  return GetString(ColumnIndexByName(columnName));
}
std::u16string TKAbstractResultSet::GetUnicodeStringByName(const std::string& columnName) {
  return GetUnicodeString(ColumnIndexByName(columnName));
}
bool TKAbstractResultSet::GetBooleanByName(const std::string& columnName) {
  return GetBoolean(ColumnIndexByName(columnName));
}
int8_t TKAbstractResultSet::GetByteByName(const std::string& columnName) {
  return GetByte(ColumnIndexByName(columnName));
}
int16_t TKAbstractResultSet::GetShortByName(const std::string& columnName) {
  return GetShort(ColumnIndexByName(columnName));
}
int32_t TKAbstractResultSet::GetIntByName(const std::string& columnName) {
  return GetInt(ColumnIndexByName(columnName));
}
int64_t TKAbstractResultSet::GetLongByName(const std::string& columnName) {
  return GetLong(ColumnIndexByName(columnName));
}
float TKAbstractResultSet::GetFloatByName(const std::string& columnName) {
  return GetFloat(ColumnIndexByName(columnName));
}
double TKAbstractResultSet::GetDoubleByName(const std::string& columnName) {
  return GetDouble(ColumnIndexByName(columnName));
}
long double TKAbstractResultSet::GetBigDecimalByName(const std::string& columnName) {
  return GetBigDecimal(ColumnIndexByName(columnName));
}
TByteDynArray TKAbstractResultSet::GetBytesByName(const std::string& columnName) {
  return GetBytes(ColumnIndexByName(columnName));
}
double TKAbstractResultSet::GetDateByName(const std::string& columnName) {
  return GetDate(ColumnIndexByName(columnName));
}
double TKAbstractResultSet::GetTimeByName(const std::string& columnName) {
  return GetTime(ColumnIndexByName(columnName));
}
double TKAbstractResultSet::GetTimestampByName(const std::string& columnName) {
  return GetTimestamp(ColumnIndexByName(columnName));
}
std::unique_ptr<TStream> TKAbstractResultSet::GetAsciiStreamByName(const std::string& columnName) {
  return GetAsciiStream(ColumnIndexByName(columnName));
}
std::unique_ptr<TStream>
TKAbstractResultSet::GetUnicodeStreamByName(const std::string& columnName) {
  return GetUnicodeStream(ColumnIndexByName(columnName));
}
std::unique_ptr<TStream> TKAbstractResultSet::GetBinaryStreamByName(const std::string& columnName) {
  return GetBinaryStream(ColumnIndexByName(columnName));
}
KPtr<IKBlob> TKAbstractResultSet::GetBlobByName(const std::string& columnName) {
  return GetBlob(ColumnIndexByName(columnName));
}
TKVariant TKAbstractResultSet::GetValueByName(const std::string& columnName) {
  return GetValue(ColumnIndexByName(columnName));
}

// ---- description and settings ----

KPtr<IKWarning> TKAbstractResultSet::GetWarnings() const {
  return nullptr;
}
void TKAbstractResultSet::ClearWarnings() {}
std::string TKAbstractResultSet::GetCursorName() const {
  return {};
}

// Wraps the Metadata already held by this object; nothing is rebuilt per call.
KPtr<IKResultSetMetadata> TKAbstractResultSet::GetMetadata() {
  return KPtr<IKResultSetMetadata>(Metadata);
}

// Returns the 1-based index of the first matching label, or 0 when there is none. An exact match
// anywhere wins over a match that ignores case: with labels "id" and "ID", a search for "ID" gives
// 2, although an upper-cased comparison alone would stop at 1. Among equal labels the leftmost
// wins.
int32_t TKAbstractResultSet::FindColumn(const std::string& columnName) {
  RequireOpenResult();
  const int32_t count = Metadata->GetColumnCount();
  for (int32_t i = 1; i <= count; ++i)
    if (Metadata->GetColumnLabel(i) == columnName) return i;
  // Reached only when no label matched exactly, so the cost of changing case is spared in the
  // usual lookup.
  const std::string upperName = LocaleUpperCase(columnName);
  for (int32_t i = 1; i <= count; ++i)
    if (LocaleUpperCase(Metadata->GetColumnLabel(i)) == upperName) return i;
  return 0;
}

// Only foForward is accepted; any other direction raises the unsupported-operation error.
void TKAbstractResultSet::SetFetchDirection(TKFetchOrder value) {
  if (value != foForward) FailUnsupported();
}
TKFetchOrder TKAbstractResultSet::GetFetchDirection() const {
  return FetchDirection;
}
void TKAbstractResultSet::SetFetchSize(int32_t value) {
  FetchSize = value;
}
int32_t TKAbstractResultSet::GetFetchSize() const {
  return FetchSize;
}
TKCursorKind TKAbstractResultSet::GetType() const {
  return ResultSetType;
}
TKCursorAccess TKAbstractResultSet::GetConcurrency() const {
  return ResultSetConcurrency;
}
TKWriteColumnsMode TKAbstractResultSet::GetWriteColumnsMode() const {
  return WriteColumnsMode;
}
TKRowLocateMode TKAbstractResultSet::GetRowLocateMode() const {
  return RowLocateMode;
}
KPtr<IKStatement> TKAbstractResultSet::GetStatement() const {
  return statement_.get();
}

// ---- cursor ----

bool TKAbstractResultSet::Next() {
  return MoveToRow(RowNumber + 1);
}
// Position 0 lies before the first row, 1 to LastRowNumber are rows, and anything above is past
// the end. With three rows, 0 is before the first and 4 is after the last.
bool TKAbstractResultSet::IsBeforeFirst() {
  return RowNumber == 0;
}
bool TKAbstractResultSet::IsAfterLast() {
  return RowNumber > LastRowNumber;
}
bool TKAbstractResultSet::IsFirst() {
  return RowNumber == 1;
}
bool TKAbstractResultSet::IsLast() {
  return RowNumber == LastRowNumber;
}
void TKAbstractResultSet::BeforeFirst() {
  MoveToRow(0);
}
// Two steps: with three rows, Last goes to row 3 and Next then asks for row 4. Next starts from
// the RowNumber that Last left behind, so the order matters.
void TKAbstractResultSet::AfterLast() {
  Last();
  Next();
}
bool TKAbstractResultSet::First() {
  return MoveToRow(1);
}
bool TKAbstractResultSet::Last() {
  return MoveToRow(LastRowNumber);
}
int32_t TKAbstractResultSet::GetRow() {
  return RowNumber;
}
// Fails for every target row, even the current one. No return value is needed because the helper
// throws unconditionally.
bool TKAbstractResultSet::MoveToRow(int32_t) {
  FailForwardOnly();
}
// A negative count moves backwards: from row 5, -2 asks for row 3.
bool TKAbstractResultSet::MoveByRows(int32_t rows) {
  return MoveToRow(RowNumber + rows);
}
bool TKAbstractResultSet::Previous() {
  return MoveToRow(RowNumber - 1);
}

// ---- writing ----

bool TKAbstractResultSet::RowUpdated() {
  return false;
}
bool TKAbstractResultSet::RowInserted() {
  return false;
}
bool TKAbstractResultSet::RowDeleted() {
  return false;
}

// The typed writers in this class all end in the read-only error. An updatable result set must
// replace the by-index versions; the by-name ones then follow, since they only forward.
void TKAbstractResultSet::UpdateNull(int32_t) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateBoolean(int32_t, bool) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateByte(int32_t, int8_t) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateShort(int32_t, int16_t) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateInt(int32_t, int32_t) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateLong(int32_t, int64_t) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateFloat(int32_t, float) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateDouble(int32_t, double) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateBigDecimal(int32_t, long double) {
  FailResultReadOnly();
}
// A null pointer is written as an empty string, not as a null column, and it must be caught here
// because std::string cannot be built from a null pointer. UpdateNull is the way to store a null.
void TKAbstractResultSet::UpdateCharBuffer(int32_t columnIndex, const char* value) {
  UpdateString(columnIndex, value ? std::string(value) : std::string());
}
void TKAbstractResultSet::UpdateString(int32_t, const std::string&) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateUnicodeString(int32_t, const std::u16string&) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateBytes(int32_t, const TByteDynArray&) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateDate(int32_t, double) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateTime(int32_t, double) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateTimestamp(int32_t, double) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateAsciiStream(int32_t, TStream*) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateUnicodeStream(int32_t, TStream*) {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateBinaryStream(int32_t, TStream*) {
  FailResultReadOnly();
}

// Counterpart of GetValue, but it chooses by the kind of the variant and not by the column type.
// Integers therefore go to UpdateLong and floats to UpdateBigDecimal even when the column is
// narrower, and a writer has to convert them.
void TKAbstractResultSet::UpdateValue(int32_t columnIndex, const TKVariant& value) {
  switch (value.Kind) {
  case vkBoolean:
    UpdateBoolean(columnIndex, value.BooleanValue);
    break;
  case vkInteger:
    UpdateLong(columnIndex, value.IntegerValue);
    break;
  case vkFloat:
    UpdateBigDecimal(columnIndex, value.FloatValue);
    break;
  case vkString:
    UpdateString(columnIndex, value.StringValue);
    break;
  case vkUnicodeString:
    UpdateUnicodeString(columnIndex, value.UnicodeStringValue);
    break;
  case vkDateTime:
    UpdateTimestamp(columnIndex, value.DateTimeValue);
    break;
  // Covers vkNull as well as any kind not listed, so such a value is written as null and raises no
  // error of its own.
  default:
    UpdateNull(columnIndex);
    break;
  }
}

// The name is resolved before the writer runs, so an unknown column is reported as not found even
// on a read-only result set.
void TKAbstractResultSet::UpdateNullByName(const std::string& columnName) {
  UpdateNull(ColumnIndexByName(columnName));
}
void TKAbstractResultSet::UpdateBooleanByName(const std::string& columnName, bool value) {
  UpdateBoolean(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateByteByName(const std::string& columnName, int8_t value) {
  UpdateByte(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateShortByName(const std::string& columnName, int16_t value) {
  UpdateShort(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateIntByName(const std::string& columnName, int32_t value) {
  UpdateInt(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateLongByName(const std::string& columnName, int64_t value) {
  UpdateLong(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateFloatByName(const std::string& columnName, float value) {
  UpdateFloat(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateDoubleByName(const std::string& columnName, double value) {
  UpdateDouble(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateBigDecimalByName(const std::string& columnName, long double value) {
  UpdateBigDecimal(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateCharBufferByName(const std::string& columnName, const char* value) {
  UpdateCharBuffer(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateStringByName(const std::string& columnName,
                                             const std::string& value) {
  UpdateString(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateUnicodeStringByName(const std::string& columnName,
                                                    const std::u16string& value) {
  UpdateUnicodeString(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateBytesByName(const std::string& columnName,
                                            const TByteDynArray& value) {
  UpdateBytes(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateDateByName(const std::string& columnName, double value) {
  UpdateDate(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateTimeByName(const std::string& columnName, double value) {
  UpdateTime(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateTimestampByName(const std::string& columnName, double value) {
  UpdateTimestamp(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateAsciiStreamByName(const std::string& columnName, TStream* value) {
  UpdateAsciiStream(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateUnicodeStreamByName(const std::string& columnName, TStream* value) {
  UpdateUnicodeStream(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateBinaryStreamByName(const std::string& columnName, TStream* value) {
  UpdateBinaryStream(ColumnIndexByName(columnName), value);
}
void TKAbstractResultSet::UpdateValueByName(const std::string& columnName, const TKVariant& value) {
  UpdateValue(ColumnIndexByName(columnName), value);
}

void TKAbstractResultSet::InsertRow() {
  FailResultReadOnly();
}
void TKAbstractResultSet::UpdateRow() {
  FailResultReadOnly();
}
void TKAbstractResultSet::DeleteRow() {
  FailResultReadOnly();
}
// Raises the unsupported-operation error, unlike its neighbours, which report a read-only result.
void TKAbstractResultSet::RefreshRow() {
  FailUnsupported();
}
void TKAbstractResultSet::CancelRowUpdates() {
  FailResultReadOnly();
}
void TKAbstractResultSet::MoveToInsertRow() {
  FailResultReadOnly();
}
// Does nothing because MoveToInsertRow throws in this class, so the cursor never left the current
// row.
void TKAbstractResultSet::MoveToCurrentRow() {}

// ---- row comparison ----

int32_t TKAbstractResultSet::CompareRows(int32_t row1, int32_t row2,
                                         const std::vector<int32_t>& columnIndices,
                                         const std::vector<bool>& columnDirs) {
  const int32_t savedRow = RowNumber;
  TKScopeExit back([&] { MoveToRow(savedRow); });
  int32_t result = 0;
  for (size_t k = 0; k < columnIndices.size() && result == 0; ++k) {
    MoveToRow(row1);
    const TKVariant v1 = GetValue(columnIndices[k]);
    MoveToRow(row2);
    const TKVariant v2 = GetValue(columnIndices[k]);
    const bool null1 = v1.Kind == vkNull;
    const bool null2 = v2.Kind == vkNull;
    if (null1 && null2) continue;
    if (null1 || null2)
      result = null1 ? -1 : 1;
    else
      result = CompareColumnValues(v1, v2);
    if (result != 0 && k < columnDirs.size() && !columnDirs[k]) result = -result;
  }
  back.Run();
  return result;
}

// ---- TKAbstractBlob ----

TKAbstractBlob::TKAbstractBlob() = default;

// A null stream leaves the blob as the default constructor would make it.
TKAbstractBlob::TKAbstractBlob(TStream* stream) {
  LoadFromStream(stream);
}

// Copies the bytes, so the caller keeps its buffer and may free it. A negative length leaves the
// blob as default-constructed, while length 0 makes an empty, non-null value and never touches the
// buffer pointer.
TKAbstractBlob::TKAbstractBlob(const void* buffer, int32_t length) {
  if (length < 0) return;
  BlobSize = length;
  if (length > 0) BlobData.assign(static_cast<const char*>(buffer), static_cast<size_t>(length));
}

TKAbstractBlob::~TKAbstractBlob() = default;

// Replaces the content with the whole stream and leaves the stream object to the caller. A null
// stream changes nothing, and a stream of size 0 gives an empty, non-null value. Updated is not
// set here; SetStream does that.
void TKAbstractBlob::LoadFromStream(TStream* stream) {
  if (stream == nullptr) return;
  const int64_t size = stream->Size();
  // BlobSize is an int32_t, so a larger stream is refused before any memory is reserved.
  if (size > INT32_MAX) throw EKSQLException(MsgConvertionError);
  // Reading goes into a local string first, so an error in the middle leaves the members
  // untouched.
  std::string data;
  if (size > 0) {
    data.resize(static_cast<size_t>(size));
    // Rewinds because the full size is read, whatever position the caller left the stream at.
    stream->SetPosition(0);
    stream->ReadBuffer(data.data(), size);
  }
  BlobData = std::move(data);
  BlobSize = static_cast<int32_t>(size < 0 ? 0 : size);
}

// True only for a null blob. A value of zero bytes has BlobSize 0 and does not count as empty
// here.
bool TKAbstractBlob::IsEmpty() {
  return BlobSize < 0;
}
bool TKAbstractBlob::IsUpdated() {
  return Updated;
}
// A null blob reports its negative size, so test IsEmpty before using the result as a byte count.
int32_t TKAbstractBlob::Length() {
  return BlobSize;
}

// Null and zero-length blobs both give an empty string; only IsEmpty tells them apart.
std::string TKAbstractBlob::GetString() {
  return BlobSize > 0 ? BlobData : std::string();
}

// An empty string is stored with size 0 and so stays a non-null value, unlike an empty array
// passed to SetBytes.
void TKAbstractBlob::SetString(const std::string& value) {
  Clear();
  BlobData = value;
  BlobSize = static_cast<int32_t>(value.size());
  Updated = true;
}

// The content is always stored as narrow text, so the wide form is converted on each call and
// Length counts the narrow bytes.
std::u16string TKAbstractBlob::GetUnicodeString() {
  return WidenString(GetString());
}
void TKAbstractBlob::SetUnicodeString(const std::u16string& value) {
  SetString(NarrowString(value));
}

TByteDynArray TKAbstractBlob::GetBytes() {
  if (IsEmpty()) return {};
  return BytesFromText(GetString());
}

// An empty array makes the blob null, whereas a filled one is stored through SetString.
void TKAbstractBlob::SetBytes(const TByteDynArray& value) {
  if (value.empty())
    Clear();
  else
    SetString(TextFromBytes(value));
  Updated = true;
}

// Builds a separate copy on each call, which the caller owns; writing to it does not change the
// blob. A null blob gives an empty stream, not a null pointer.
std::unique_ptr<TStream> TKAbstractBlob::GetStream() {
  auto stream = std::make_unique<TMemoryStream>();
  const std::string content = GetString();
  if (!content.empty()) stream->WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  // Writing leaves the position at the end, so without this rewind a reader would find nothing.
  stream->SetPosition(0);
  return stream;
}

// Clearing first means that a null stream leaves the blob null. It also means that the old content
// is already gone if loading throws.
void TKAbstractBlob::SetStream(TStream* value) {
  Clear();
  LoadFromStream(value);
  Updated = true;
}

// Makes the blob null, not zero-length: -1 is the size that IsEmpty recognises. It counts as a
// change, so Updated is set.
void TKAbstractBlob::Clear() {
  BlobData.clear();
  // Clearing a string usually keeps its capacity; this asks for the memory of a large value to be
  // released.
  BlobData.shrink_to_fit();
  BlobSize = -1;
  Updated = true;
}

// Copies the content but not the Updated flag. A null blob takes the default constructor, because
// passing length 0 to the other one would turn null into an empty value. A blob holding "abc" is
// copied with length 3.
KPtr<IKBlob> TKAbstractBlob::Clone() {
  const std::string content = GetString();
  if (IsEmpty()) return MakeK<TKAbstractBlob>();
  return MakeK<TKAbstractBlob>(content.data(), static_cast<int32_t>(content.size()));
}

} // namespace kelvo
