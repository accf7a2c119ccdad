// Row buffers and the row accessor: one row of typed column values kept in a
// single flat block, and the object that knows the block's layout for a column
// list and reads, writes, converts, copies and compares its values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kelvo/core/KSysUtils.h"
#include "kelvo/core/KVariant.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/dbc/KDbcResultSetMetadata.h"
#include "kelvo/platform/Classes.h"

namespace kelvo {

// The change state kept in every row buffer.
enum TKRowUpdateState : uint8_t {
  rusUnmodified = 0,
  rusModified = 1,
  rusInserted = 2,
  rusDeleted = 3,
};

// Bytes before the column area of a row buffer.
constexpr int RowHeaderLength = 6;

#pragma pack(push, 1)
// The head of a row buffer. The column area follows it directly, so a row is
// one allocation of RowSize bytes; the layout is byte-exact because the
// dataset layer hands these blocks on as record buffers.
struct TKRowBlock {
  int32_t Index;
  TKRowUpdateState UpdateState;
  uint8_t BookmarkFlag; // the dataset layer's; copied and cleared, never read here

  uint8_t* Columns() noexcept { return reinterpret_cast<uint8_t*>(this) + RowHeaderLength; }
  const uint8_t* Columns() const noexcept {
    return reinterpret_cast<const uint8_t*>(this) + RowHeaderLength;
  }
};
#pragma pack(pop)
static_assert(sizeof(TKRowBlock) == RowHeaderLength);

using PKRowBlock = TKRowBlock*;

// Reads and writes row buffers laid out for one column list. Each column is a
// null-flag byte (1 = NULL) followed by its data bytes; a stream column's data
// is one counted IKBlob reference, pointer-sized. Column indices are 1-based.
//
// The accessor works on its current row (RowBuffer), which it never owns;
// buffers are plain memory owned by whoever allocated them. Every column
// operation checks its buffer and index and raises EKSQLException for a
// missing row ("Row buffer is not assigned") or an index outside
// 1..ColumnCount. A value that does not convert to the column's type does not
// fail: getters give 0, false, empty or none and setters leave the row
// unchanged. Blob operations on a column that is not of a stream type likewise
// read none and write nothing, since a blob reference has no place there.
class TKRowAccessor {
public:
  explicit TKRowAccessor(const TKColumnInfoList& columnInfos);
  TKRowAccessor(const TKRowAccessor&) = delete;
  TKRowAccessor& operator=(const TKRowAccessor&) = delete;

  // Data bytes of a column of this description in a row buffer.
  static int ColumnDataBytes(const TKColumnInfo& info);

  int RowSize() const noexcept { return rowSize_; }
  int ColumnAreaSize() const noexcept { return columnAreaSize_; }
  int ColumnCount() const noexcept { return static_cast<int>(colTypes_.size()); }
  const std::vector<std::string>& ColNames() const noexcept { return colNames_; }
  const std::vector<TKSQLType>& ColTypes() const noexcept { return colTypes_; }
  const std::vector<int>& ColLengths() const noexcept { return colLengths_; }
  const std::vector<int>& ColScales() const noexcept { return colScales_; }
  const std::vector<int>& ColOffsets() const noexcept { return colOffsets_; }
  bool HasStreamColumns() const noexcept { return hasStreamColumns_; }

  PKRowBlock RowBuffer() const noexcept { return rowBuffer_; }
  void SetRowBuffer(PKRowBlock buffer) noexcept { rowBuffer_ = buffer; }

  // --- Buffer management ---------------------------------------------------

  // A new buffer of RowSize bytes, initialised; free it with DisposeRowBuffer.
  PKRowBlock AllocRowBuffer() const;
  // Index 0, every column NULL. Does not release blobs: for fresh memory only.
  void InitRowBuffer(PKRowBlock buffer) const noexcept;
  // Releases the buffer's blobs, then Index -1 and every column NULL.
  void ClearRowBuffer(PKRowBlock buffer) const;
  // Clears and frees the buffer; nothing for nullptr.
  void DisposeRowBuffer(PKRowBlock buffer) const noexcept;
  // Releases every blob of the buffer (not nullptr); its stream columns become NULL.
  void ReleaseBlobs(PKRowBlock buffer) const noexcept;
  // dest becomes a copy of src sharing its blobs; nothing when both are one buffer.
  void CopyRowBuffer(PKRowBlock src, PKRowBlock dest) const;
  // CopyRowBuffer, then src is cleared.
  void MoveRowBuffer(PKRowBlock src, PKRowBlock dest) const;
  // Like CopyRowBuffer, but dest gets its own clone of every blob.
  void CloneRowBuffer(PKRowBlock src, PKRowBlock dest) const;
  // Whether other lays out its rows as this one does: the same column types,
  // sizes, precisions and scales, so that a row of one is a row of the other.
  bool HasLayoutOf(const TKRowAccessor& other) const noexcept;
  // dest's columns become a copy of src's, sharing blobs; dest's header
  // (Index, update state, bookmark flag) stays. src is a row of an accessor
  // with this layout.
  void CopyColumns(PKRowBlock src, PKRowBlock dest) const;
  // Orders buffer1 against buffer2 by the given columns; columnDirs[k] true
  // (or missing) sorts columnIndices[k] ascending. NULL sorts first.
  int CompareRowBuffers(PKRowBlock buffer1, PKRowBlock buffer2,
                        const std::vector<int32_t>& columnIndices,
                        const std::vector<bool>& columnDirs) const;
  // The stored blob; none when the column is NULL.
  KPtr<IKBlob> ReadBlobRef(const TKRowBlock* buffer, int32_t columnIndex) const;
  // Stores value with a reference of its own, releasing the reference held
  // before; the column is NULL exactly when value is none.
  void WriteBlobRef(PKRowBlock buffer, int32_t columnIndex, const KPtr<IKBlob>& value) const;

  // A row buffer that disposes itself through this accessor.
  struct TKRowBufferDisposer {
    const TKRowAccessor* Accessor;
    void operator()(PKRowBlock buffer) const noexcept { Accessor->DisposeRowBuffer(buffer); }
  };
  using TKRowBufferPtr = std::unique_ptr<TKRowBlock, TKRowBufferDisposer>;
  TKRowBufferPtr NewRowBuffer() const { return {AllocRowBuffer(), TKRowBufferDisposer{this}}; }

  // --- The current row -----------------------------------------------------

  PKRowBlock AllocCurrentRow();
  void FreeCurrentRow() noexcept;
  void MoveToCurrent(PKRowBlock buffer);
  void CloneToCurrent(PKRowBlock buffer);
  void ClearCurrentRow();

  // Raises "Row buffer is not assigned", "Column with index %d is not
  // accessable" or, when the stored type cannot be read as resultType,
  // "Convertion is not possible for column %d from %s to %s".
  void CheckColumnAccess(int32_t columnIndex, TKSQLType resultType) const;
  // The address of the column's data bytes in the current row.
  uint8_t* ColumnDataPointer(int32_t columnIndex, bool& isNull);
  // The same, with the column's data length, in one check.
  uint8_t* ColumnDataPointer(int32_t columnIndex, bool& isNull, int& length);
  int ColumnDataLength(int32_t columnIndex) const;
  // A stream column is also NULL when its blob is none or has no content.
  bool IsNull(int32_t columnIndex);
  void SetNull(int32_t columnIndex);
  // Marks the column as holding a value; a stream column then has no blob yet.
  void ClearNullFlag(int32_t columnIndex);
  void SetBlob(int32_t columnIndex, const KPtr<IKBlob>& value);

  // Typed getters. wasNull tells whether the column was NULL; the value is
  // then 0, false, empty or none. An integer getter raises EConvertError
  // naming the column (its label) for a value outside its type's range; text
  // that is no number reads as 0.
  //
  // For a text column GetCharBuffer points into the row itself; for others it
  // points at a copy kept until the next such call. nullptr for NULL.
  const char* GetCharBuffer(int32_t columnIndex, bool& wasNull);
  std::string GetString(int32_t columnIndex, bool& wasNull);
  std::u16string GetUnicodeString(int32_t columnIndex, bool& wasNull);
  bool GetBoolean(int32_t columnIndex, bool& wasNull);
  int8_t GetByte(int32_t columnIndex, bool& wasNull);
  int16_t GetShort(int32_t columnIndex, bool& wasNull);
  int32_t GetInt(int32_t columnIndex, bool& wasNull);
  int64_t GetLong(int32_t columnIndex, bool& wasNull);
  float GetFloat(int32_t columnIndex, bool& wasNull);
  double GetDouble(int32_t columnIndex, bool& wasNull);
  long double GetBigDecimal(int32_t columnIndex, bool& wasNull);
  TByteDynArray GetBytes(int32_t columnIndex, bool& wasNull);
  double GetDate(int32_t columnIndex, bool& wasNull);
  double GetTime(int32_t columnIndex, bool& wasNull);
  double GetTimestamp(int32_t columnIndex, bool& wasNull);
  // A new stream over a copy of the blob's content; none when there is none.
  std::unique_ptr<TStream> GetAsciiStream(int32_t columnIndex, bool& wasNull);
  std::unique_ptr<TStream> GetBinaryStream(int32_t columnIndex, bool& wasNull);
  // The stored blob. A stream column without one gets a new empty blob, kept
  // in the row, so the caller can fill it (wasNull is then true).
  KPtr<IKBlob> GetBlob(int32_t columnIndex, bool& wasNull);
  TKVariant GetValue(int32_t columnIndex);

  // Typed setters; one that stores a value clears the column's null flag.
  void SetBoolean(int32_t columnIndex, bool value);
  void SetByte(int32_t columnIndex, int8_t value);
  void SetShort(int32_t columnIndex, int16_t value);
  void SetInt(int32_t columnIndex, int32_t value);
  void SetLong(int32_t columnIndex, int64_t value);
  void SetFloat(int32_t columnIndex, float value);
  void SetDouble(int32_t columnIndex, double value);
  void SetBigDecimal(int32_t columnIndex, long double value);
  // value is NUL-terminated; nullptr makes a text column NULL.
  void SetCharBuffer(int32_t columnIndex, const char* value);
  // Text is stored whole or refused with EKSQLException naming the column:
  // a text column of Precision bytes holds ColumnDisplaySize characters (when
  // fewer, UTF8 text: counted as UTF-8 characters) and no NUL byte; a wide
  // column Precision code units and no zero unit.
  void SetString(int32_t columnIndex, const std::string& value);
  void SetUnicodeString(int32_t columnIndex, const std::u16string& value);
  // An empty array makes the column NULL; more than Precision bytes are refused.
  void SetBytes(int32_t columnIndex, const TByteDynArray& value);
  void SetDate(int32_t columnIndex, double value);
  void SetTime(int32_t columnIndex, double value);
  void SetTimestamp(int32_t columnIndex, double value);
  // Copy the whole stream into the column's blob.
  void SetAsciiStream(int32_t columnIndex, TStream* value);
  void SetUnicodeStream(int32_t columnIndex, TStream* value);
  void SetBinaryStream(int32_t columnIndex, TStream* value);

  // --- Straight stores into the current row ------------------------------
  //
  // For a driver that copies fetched values in place of the typed setters
  // (IKRowBufferSource): no checks and no conversion. columnIndex is a valid
  // column of the current row and the value is of the column's stored type;
  // each store but StoreNull clears the column's null flag.

  void StoreNull(int32_t columnIndex) noexcept { *NullFlag(rowBuffer_, columnIndex) = NullFlagSet; }
  // stShort, stInteger, stLong (int16_t, int32_t, int64_t) and stDouble.
  template <class T> void StoreValue(int32_t columnIndex, T value) noexcept {
    static_assert(std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                      std::is_same_v<T, int64_t> || std::is_same_v<T, double>,
                  "a native width the row stores as it is");
    StoreBytes(columnIndex, &value, sizeof value);
  }
  // stBigDecimal: the value as the column keeps it, already rounded to its scale.
  void StoreExtended(int32_t columnIndex, long double value) noexcept {
    StoreBytes(columnIndex, &value, ExtendedBytes);
  }
  // stDate, stTime, stTimestamp: a date-time, its whole days and time of day
  // already as the column keeps them.
  void StoreDateTime(int32_t columnIndex, double value) noexcept {
    StoreBytes(columnIndex, &value, sizeof value);
  }
  // stString: the text up to its first zero byte, cut to the column's
  // precision, and the terminator; a null text stores an empty one.
  void StoreText(int32_t columnIndex, const char* text, size_t length) noexcept {
    length = text ? std::min(length, static_cast<size_t>(PrecisionOf(columnIndex))) : 0;
    if (const void* zero = length > 0 ? std::memchr(text, 0, length) : nullptr)
      length = static_cast<size_t>(static_cast<const char*>(zero) - text);
    uint8_t* flag = NullFlag(rowBuffer_, columnIndex);
    if (length > 0) std::memcpy(flag + 1, text, length);
    flag[1 + length] = 0;
    *flag = NullFlagClear;
  }

private:
  // The layout's own constants: the null flag's two values and the bytes of
  // an extended float (the significant ones of long double on x86-64).
  static constexpr uint8_t NullFlagSet = 1;
  static constexpr uint8_t NullFlagClear = 0;
  static constexpr int ExtendedBytes = 10;

  void StoreBytes(int32_t columnIndex, const void* value, size_t size) noexcept {
    uint8_t* flag = NullFlag(rowBuffer_, columnIndex);
    std::memcpy(flag + 1, value, size);
    *flag = NullFlagClear;
  }
  static long double LoadExtended(const uint8_t* p) noexcept;
  // The value of a column of its own stored type (a native width), from its
  // null flag on.
  template <class T> static T LoadStored(const uint8_t* flag, bool& wasNull) noexcept;
  static void WriteExtended(uint8_t* p, long double value) noexcept;
  // Raises the row and index errors for buffer and columnIndex.
  void CheckBufferAndIndex(const TKRowBlock* buffer, int32_t columnIndex) const;
  // The current row after the row and index checks.
  PKRowBlock CurrentRow(int32_t columnIndex) const;

  TKSQLType TypeOf(int32_t columnIndex) const {
    return colTypes_[static_cast<size_t>(columnIndex - 1)];
  }
  int PrecisionOf(int32_t columnIndex) const {
    return colPrecisions_[static_cast<size_t>(columnIndex - 1)];
  }
  int ScaleOf(int32_t columnIndex) const {
    return colScales_[static_cast<size_t>(columnIndex - 1)];
  }
  uint8_t* NullFlag(PKRowBlock buffer, int32_t columnIndex) const {
    return buffer->Columns() + colOffsets_[static_cast<size_t>(columnIndex - 1)];
  }
  const uint8_t* NullFlag(const TKRowBlock* buffer, int32_t columnIndex) const {
    return buffer->Columns() + colOffsets_[static_cast<size_t>(columnIndex - 1)];
  }
  uint8_t* Data(PKRowBlock buffer, int32_t columnIndex) const {
    return NullFlag(buffer, columnIndex) + 1;
  }
  const uint8_t* Data(const TKRowBlock* buffer, int32_t columnIndex) const {
    return NullFlag(buffer, columnIndex) + 1;
  }
  // The stored blob pointer, without counting; only valid when the flag is 0.
  IKBlob* BlobSlot(const TKRowBlock* buffer, int32_t columnIndex) const;
  void FillColumnArea(PKRowBlock buffer) const noexcept;
  void CopyBlobs(PKRowBlock src, PKRowBlock dest, bool clone) const;
  void CopyRow(PKRowBlock src, PKRowBlock dest, bool clone) const;
  int CompareColumn(const TKRowBlock* buffer1, const TKRowBlock* buffer2,
                    int32_t columnIndex) const;

  // Runs read(row) on the current row when the column holds a value; a NULL
  // column gives T{}.
  template <class T, class Read> T ReadPresent(int32_t columnIndex, bool& wasNull, Read read) const;
  // The getters' common case, a column read as the type it stores: the null
  // flag of the current row's column when it stores type; nullptr for every
  // other case (no row, an index outside, another type), left to the checks.
  const uint8_t* StoredColumn(int32_t columnIndex, TKSQLType type) const noexcept {
    if (rowBuffer_ == nullptr || columnIndex < 1 || columnIndex > ColumnCount() ||
        colTypes_[static_cast<size_t>(columnIndex - 1)] != type)
      return nullptr;
    return NullFlag(rowBuffer_, columnIndex);
  }

  // Readers of a present value of the current row's column, by stored type.
  std::string ReadString(const TKRowBlock* row, int32_t columnIndex) const;
  std::u16string ReadUnicodeString(const TKRowBlock* row, int32_t columnIndex) const;
  bool ReadBoolean(const TKRowBlock* row, int32_t columnIndex) const;
  int64_t ReadInteger(const TKRowBlock* row, int32_t columnIndex) const;
  // The integer getters' value: raises EConvertError when it does not fit T
  // (IntegerInRange), so that no getter wraps or saturates.
  template <class T> T ReadIntegerAs(const TKRowBlock* row, int32_t columnIndex) const;
  long double ReadFloat(const TKRowBlock* row, int32_t columnIndex) const;
  double ReadDateTime(const TKRowBlock* row, int32_t columnIndex) const;
  // The blob of a present stream column, when it has content.
  KPtr<IKBlob> ReadFilledBlob(const TKRowBlock* row, int32_t columnIndex) const;

  // Writers of the current row's column; a value with no place in the
  // column's type leaves the row unchanged.
  void WriteInteger(int32_t columnIndex, int64_t value);
  void WriteFloat(int32_t columnIndex, long double value);
  // Text is written whole or not at all: EKSQLException naming the column
  // when it holds more characters (as the column counts them) or bytes than
  // the column, or a NUL byte, which the zero-terminated layout cannot carry.
  void RequireTextFits(int32_t columnIndex, std::string_view text) const;
  void WriteText(PKRowBlock row, int32_t columnIndex, const char* text, size_t length);
  // The stored blob of a stream column, created empty when there is none.
  KPtr<IKBlob> BlobForWriting(int32_t columnIndex);

  int rowSize_ = RowHeaderLength;
  int columnAreaSize_ = 0;
  std::vector<std::string> colNames_;
  std::vector<std::string> colLabels_; // the label, else the name: for messages
  std::vector<TKSQLType> colTypes_;
  std::vector<int> colLengths_;
  std::vector<int> colOffsets_;
  std::vector<int> colPrecisions_;
  std::vector<int> colCharLengths_; // characters of a text column, as it counts them
  std::vector<int> colScales_;      // decimal places of a decimal column
  std::vector<int32_t> streamColumns_;
  bool hasStreamColumns_ = false;
  PKRowBlock rowBuffer_ = nullptr;
  std::string temporaryText_;
};

// The typed calls that carry a value of one column type between the
// framework's holders of values: a result's getter (Get) and updater
// (Update), a prepared statement's setter (Bind), a row's getter (RowGet)
// and setter (RowSet).
template <class TGet, class TUpdate, class TBind, class TRowGet, class TRowSet>
struct TKColumnCalls {
  TGet Get;
  TUpdate Update;
  TBind Bind;
  TRowGet RowGet;
  TRowSet RowSet;
};
// Spelt out for compilers that do not deduce an aggregate's arguments (clang before 17).
template <class TGet, class TUpdate, class TBind, class TRowGet, class TRowSet>
TKColumnCalls(TGet, TUpdate, TBind, TRowGet, TRowSet)
    -> TKColumnCalls<TGet, TUpdate, TBind, TRowGet, TRowSet>;

// The one list of those calls by type: every copy of values between results,
// statements and rows switches over the types here, and handles itself only
// the types where it differs. Calls visit with the calls of type and returns
// true; false, calling nothing, for a type without a value of its own:
// stUnknown, and the stream types, whose blobs each copy shares or converts
// in its own way.
template <class Visit> bool VisitColumnCalls(TKSQLType type, Visit&& visit) {
  const auto with = [&visit](auto calls) {
    visit(calls);
    return true;
  };
  switch (type) {
  case stBoolean:
    return with(TKColumnCalls{&IKResultSet::GetBoolean, &IKResultSet::UpdateBoolean,
                              &IKPreparedStatement::SetBoolean, &TKRowAccessor::GetBoolean,
                              &TKRowAccessor::SetBoolean});
  case stByte:
    return with(TKColumnCalls{&IKResultSet::GetByte, &IKResultSet::UpdateByte,
                              &IKPreparedStatement::SetByte, &TKRowAccessor::GetByte,
                              &TKRowAccessor::SetByte});
  case stShort:
    return with(TKColumnCalls{&IKResultSet::GetShort, &IKResultSet::UpdateShort,
                              &IKPreparedStatement::SetShort, &TKRowAccessor::GetShort,
                              &TKRowAccessor::SetShort});
  case stInteger:
    return with(TKColumnCalls{&IKResultSet::GetInt, &IKResultSet::UpdateInt,
                              &IKPreparedStatement::SetInt, &TKRowAccessor::GetInt,
                              &TKRowAccessor::SetInt});
  case stLong:
    return with(TKColumnCalls{&IKResultSet::GetLong, &IKResultSet::UpdateLong,
                              &IKPreparedStatement::SetLong, &TKRowAccessor::GetLong,
                              &TKRowAccessor::SetLong});
  case stFloat:
    return with(TKColumnCalls{&IKResultSet::GetFloat, &IKResultSet::UpdateFloat,
                              &IKPreparedStatement::SetFloat, &TKRowAccessor::GetFloat,
                              &TKRowAccessor::SetFloat});
  case stDouble:
    return with(TKColumnCalls{&IKResultSet::GetDouble, &IKResultSet::UpdateDouble,
                              &IKPreparedStatement::SetDouble, &TKRowAccessor::GetDouble,
                              &TKRowAccessor::SetDouble});
  case stBigDecimal:
    return with(TKColumnCalls{&IKResultSet::GetBigDecimal, &IKResultSet::UpdateBigDecimal,
                              &IKPreparedStatement::SetBigDecimal, &TKRowAccessor::GetBigDecimal,
                              &TKRowAccessor::SetBigDecimal});
  case stString:
    return with(TKColumnCalls{&IKResultSet::GetString, &IKResultSet::UpdateString,
                              &IKPreparedStatement::SetString, &TKRowAccessor::GetString,
                              &TKRowAccessor::SetString});
  case stUnicodeString:
    return with(TKColumnCalls{&IKResultSet::GetUnicodeString, &IKResultSet::UpdateUnicodeString,
                              &IKPreparedStatement::SetUnicodeString,
                              &TKRowAccessor::GetUnicodeString, &TKRowAccessor::SetUnicodeString});
  case stBytes:
    return with(TKColumnCalls{&IKResultSet::GetBytes, &IKResultSet::UpdateBytes,
                              &IKPreparedStatement::SetBytes, &TKRowAccessor::GetBytes,
                              &TKRowAccessor::SetBytes});
  case stDate:
    return with(TKColumnCalls{&IKResultSet::GetDate, &IKResultSet::UpdateDate,
                              &IKPreparedStatement::SetDate, &TKRowAccessor::GetDate,
                              &TKRowAccessor::SetDate});
  case stTime:
    return with(TKColumnCalls{&IKResultSet::GetTime, &IKResultSet::UpdateTime,
                              &IKPreparedStatement::SetTime, &TKRowAccessor::GetTime,
                              &TKRowAccessor::SetTime});
  case stTimestamp:
    return with(TKColumnCalls{&IKResultSet::GetTimestamp, &IKResultSet::UpdateTimestamp,
                              &IKPreparedStatement::SetTimestamp, &TKRowAccessor::GetTimestamp,
                              &TKRowAccessor::SetTimestamp});
  default:
    return false;
  }
}

// Copies column resultColumn of result's current row, read as type, into
// column of row's current row: a text through the result's character
// buffer, a blob shared rather than copied, and of a type without a value of
// its own only whether there is one. A NULL stays NULL.
void CopyResultColumn(IKResultSet& result, int32_t resultColumn, TKSQLType type, TKRowAccessor& row,
                      int32_t column);

// A driver's result that writes columns of its current row straight into a
// row buffer, sparing the typed getters and setters of each value.
class IKRowBufferSource : public virtual IKUnknown {
public:
  // Which columns (entry k is column k + 1) FillRowBuffer writes into rows
  // laid out by layout; the others are read through the getters.
  virtual std::vector<bool> PlanRowBuffer(const TKRowAccessor& layout) = 0;
  // Writes the planned columns of the current row, value and null flag, into
  // the accessor's current row. The values equal what the getter of each
  // column's stored type would give to the setter of that type.
  virtual void FillRowBuffer(TKRowAccessor& accessor) = 0;
};

// A result whose rows are row buffers of its own: a caller whose accessor
// lays out rows alike copies the current row whole rather than by column.
class IKWholeRowSource : public virtual IKUnknown {
public:
  // Whether target lays out rows as this result does, so that CopyRowTo can
  // copy them whole; false before the first Open.
  virtual bool HasRowLayoutOf(const TKRowAccessor& target) const noexcept = 0;
  // The row the getters read, copied whole (blobs shared) into target's
  // current row, whose header stays; target has this result's row layout.
  // Raises as the getters do when closed or on no row.
  virtual void CopyRowTo(TKRowAccessor& target) = 0;
};

// Keeps rows of one accessor's layout, in their order, in blocks of up to
// 64 KiB, so that a result set's rows cost their own bytes: no allocation
// each, and no list of them beside (row n is found from n). The arena
// releases the blobs of every row it holds when it goes. The accessor must
// outlive the arena.
class TKRowArena {
public:
  static constexpr size_t BlockBytes = size_t{64} * 1024;

  explicit TKRowArena(const TKRowAccessor& accessor);
  TKRowArena(const TKRowArena&) = delete;
  TKRowArena& operator=(const TKRowArena&) = delete;
  ~TKRowArena() noexcept;

  // A new initialised row (every column NULL) after the last one.
  PKRowBlock NewRow();
  // Takes the last row back, releasing its blobs: for a row that could not
  // be filled. Nothing when there is none.
  void DropLastRow() noexcept;
  // Row number row (0-based) of RowCount.
  PKRowBlock Row(size_t row) const noexcept {
    return reinterpret_cast<PKRowBlock>(blocks_[row >> blockShift_].get() +
                                        (row & (RowsPerBlock() - 1)) * rowSize_);
  }
  size_t RowCount() const noexcept { return rowCount_; }
  size_t BlockCount() const noexcept { return blocks_.size(); }
  // A power of two, so that finding a row takes no division.
  size_t RowsPerBlock() const noexcept { return size_t{1} << blockShift_; }

private:
  const TKRowAccessor& accessor_;
  size_t rowSize_;
  int blockShift_ = 0;
  size_t rowCount_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

} // namespace kelvo
