// The base every result set builds on (cursor bookkeeping, column look-up by
// name, the checks and messages drivers raise from their getters, the generic
// value and stream getters, row comparison) and the in-memory blob.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/dbc/KDbcResultSetMetadata.h"
#include "kelvo/dbc/KDbcStatement.h"

namespace kelvo {

// ---- Result set ----

// The cursor rules, checks and generic operations shared by every result set.
// A driver fills ColumnInfos and calls Open at the end of its construction,
// and overrides the getters (calling RequireReadableAs first), the moves its
// cursor supports and, for updatable results, the update operations. A
// driver whose Close frees server resources calls its own Close from its
// destructor: only the base Close is reachable from the base destructor.
//
// A result set holds its statement, and the statement may hold it as its last
// result. The result set's reference is a TKStatementLink, which lets the
// statement break that cycle once nothing else holds it (see
// TKAbstractStatement); closing either side breaks it too.
class TKAbstractResultSet : public TInterfacedObject, public virtual IKResultSet {
public:
  // Copies the statement's fetch, cursor, post and row-limit settings; without
  // a statement the result is forward-only and read-only. The metadata reads
  // the catalog of the statement's connection, if any, for sql's tables. The
  // result set is closed until Open.
  TKAbstractResultSet(KPtr<IKStatement> statement, const std::string& sql);
  ~TKAbstractResultSet() override;

  virtual void Open();
  bool Next() override;
  // Forgets the rows and columns and releases the statement; may be repeated.
  void Close() override;
  bool WasNull() const override;

  // The base getters check nothing and answer "no value" (IsNull true, empty
  // text, 0, false, date-time 0); drivers override them.
  bool IsNull(int32_t columnIndex) override;
  const char* GetCharBuffer(int32_t columnIndex) override;
  std::string GetString(int32_t columnIndex) override;
  std::u16string GetUnicodeString(int32_t columnIndex) override;
  bool GetBoolean(int32_t columnIndex) override;
  int8_t GetByte(int32_t columnIndex) override;
  int16_t GetShort(int32_t columnIndex) override;
  int32_t GetInt(int32_t columnIndex) override;
  int64_t GetLong(int32_t columnIndex) override;
  float GetFloat(int32_t columnIndex) override;
  double GetDouble(int32_t columnIndex) override;
  long double GetBigDecimal(int32_t columnIndex) override;
  TByteDynArray GetBytes(int32_t columnIndex) override;
  double GetDate(int32_t columnIndex) override;
  double GetTime(int32_t columnIndex) override;
  double GetTimestamp(int32_t columnIndex) override;
  // The content of GetBlob as a new stream; none for NULL.
  std::unique_ptr<TStream> GetAsciiStream(int32_t columnIndex) override;
  std::unique_ptr<TStream> GetUnicodeStream(int32_t columnIndex) override;
  std::unique_ptr<TStream> GetBinaryStream(int32_t columnIndex) override;
  // A new empty blob.
  KPtr<IKBlob> GetBlob(int32_t columnIndex) override;
  // Reads the column with the getter of its type; null when the getter read
  // NULL. Raises the closed and column-index errors.
  TKVariant GetValue(int32_t columnIndex) override;

  bool IsNullByName(const std::string& columnName) override;
  const char* GetCharBufferByName(const std::string& columnName) override;
  std::string GetStringByName(const std::string& columnName) override;
  std::u16string GetUnicodeStringByName(const std::string& columnName) override;
  bool GetBooleanByName(const std::string& columnName) override;
  int8_t GetByteByName(const std::string& columnName) override;
  int16_t GetShortByName(const std::string& columnName) override;
  int32_t GetIntByName(const std::string& columnName) override;
  int64_t GetLongByName(const std::string& columnName) override;
  float GetFloatByName(const std::string& columnName) override;
  double GetDoubleByName(const std::string& columnName) override;
  long double GetBigDecimalByName(const std::string& columnName) override;
  TByteDynArray GetBytesByName(const std::string& columnName) override;
  double GetDateByName(const std::string& columnName) override;
  double GetTimeByName(const std::string& columnName) override;
  double GetTimestampByName(const std::string& columnName) override;
  std::unique_ptr<TStream> GetAsciiStreamByName(const std::string& columnName) override;
  std::unique_ptr<TStream> GetUnicodeStreamByName(const std::string& columnName) override;
  std::unique_ptr<TStream> GetBinaryStreamByName(const std::string& columnName) override;
  KPtr<IKBlob> GetBlobByName(const std::string& columnName) override;
  TKVariant GetValueByName(const std::string& columnName) override;

  KPtr<IKWarning> GetWarnings() const override;
  void ClearWarnings() override;
  std::string GetCursorName() const override;
  KPtr<IKResultSetMetadata> GetMetadata() override;
  // The exact label first, then the first label equal when both are
  // upper-cased; 0 when none matches. Raises the closed error.
  int32_t FindColumn(const std::string& columnName) override;

  bool IsBeforeFirst() override;
  bool IsAfterLast() override;
  bool IsFirst() override;
  bool IsLast() override;
  void BeforeFirst() override;
  void AfterLast() override;
  bool First() override;
  bool Last() override;
  int32_t GetRow() override;
  // Raises the forward-only error; scrollable result sets override it. The
  // other moves are built on it.
  bool MoveToRow(int32_t row) override;
  bool MoveByRows(int32_t rows) override;
  bool Previous() override;

  // Only foForward is supported.
  void SetFetchDirection(TKFetchOrder value) override;
  TKFetchOrder GetFetchDirection() const override;
  void SetFetchSize(int32_t value) override;
  int32_t GetFetchSize() const override;
  TKCursorKind GetType() const override;
  TKCursorAccess GetConcurrency() const override;
  TKWriteColumnsMode GetWriteColumnsMode() const final;
  TKRowLocateMode GetRowLocateMode() const final;

  bool RowUpdated() override;
  bool RowInserted() override;
  bool RowDeleted() override;

  // The base is read-only: every update raises the read-only error, except
  // that UpdateCharBuffer goes through UpdateString and UpdateValue through
  // the update of the value's kind.
  void UpdateNull(int32_t columnIndex) override;
  void UpdateBoolean(int32_t columnIndex, bool value) override;
  void UpdateByte(int32_t columnIndex, int8_t value) override;
  void UpdateShort(int32_t columnIndex, int16_t value) override;
  void UpdateInt(int32_t columnIndex, int32_t value) override;
  void UpdateLong(int32_t columnIndex, int64_t value) override;
  void UpdateFloat(int32_t columnIndex, float value) override;
  void UpdateDouble(int32_t columnIndex, double value) override;
  void UpdateBigDecimal(int32_t columnIndex, long double value) override;
  void UpdateCharBuffer(int32_t columnIndex, const char* value) override;
  void UpdateString(int32_t columnIndex, const std::string& value) override;
  void UpdateUnicodeString(int32_t columnIndex, const std::u16string& value) override;
  void UpdateBytes(int32_t columnIndex, const TByteDynArray& value) override;
  void UpdateDate(int32_t columnIndex, double value) override;
  void UpdateTime(int32_t columnIndex, double value) override;
  void UpdateTimestamp(int32_t columnIndex, double value) override;
  void UpdateAsciiStream(int32_t columnIndex, TStream* value) override;
  void UpdateUnicodeStream(int32_t columnIndex, TStream* value) override;
  void UpdateBinaryStream(int32_t columnIndex, TStream* value) override;
  void UpdateValue(int32_t columnIndex, const TKVariant& value) override;

  void UpdateNullByName(const std::string& columnName) override;
  void UpdateBooleanByName(const std::string& columnName, bool value) override;
  void UpdateByteByName(const std::string& columnName, int8_t value) override;
  void UpdateShortByName(const std::string& columnName, int16_t value) override;
  void UpdateIntByName(const std::string& columnName, int32_t value) override;
  void UpdateLongByName(const std::string& columnName, int64_t value) override;
  void UpdateFloatByName(const std::string& columnName, float value) override;
  void UpdateDoubleByName(const std::string& columnName, double value) override;
  void UpdateBigDecimalByName(const std::string& columnName, long double value) override;
  void UpdateCharBufferByName(const std::string& columnName, const char* value) override;
  void UpdateStringByName(const std::string& columnName, const std::string& value) override;
  void UpdateUnicodeStringByName(const std::string& columnName,
                                 const std::u16string& value) override;
  void UpdateBytesByName(const std::string& columnName, const TByteDynArray& value) override;
  void UpdateDateByName(const std::string& columnName, double value) override;
  void UpdateTimeByName(const std::string& columnName, double value) override;
  void UpdateTimestampByName(const std::string& columnName, double value) override;
  void UpdateAsciiStreamByName(const std::string& columnName, TStream* value) override;
  void UpdateUnicodeStreamByName(const std::string& columnName, TStream* value) override;
  void UpdateBinaryStreamByName(const std::string& columnName, TStream* value) override;
  void UpdateValueByName(const std::string& columnName, const TKVariant& value) override;

  void InsertRow() override;
  void UpdateRow() override;
  void DeleteRow() override;
  // Raises "Unsupported operation".
  void RefreshRow() override;
  void CancelRowUpdates() override;
  void MoveToInsertRow() override;
  // Does nothing.
  void MoveToCurrentRow() override;

  // Moves the cursor to both rows for every column and back to the current
  // row at the end, also after an error; needs a scrollable result set. NULL
  // sorts before any value; a missing direction counts as ascending.
  int32_t CompareRows(int32_t row1, int32_t row2, const std::vector<int32_t>& columnIndices,
                      const std::vector<bool>& columnDirs) override;
  KPtr<IKStatement> GetStatement() const override;

  int32_t GetMaxRows() const noexcept { return MaxRows; }
  bool IsClosed() const noexcept { return Closed; }

protected:
  // The checks drivers run first in their getters.
  // Raises "Operation is not allowed for closed dataset" when closed.
  void RequireOpenResult() const {
    if (Closed) FailClosed();
  }
  // The closed check, the column-index check, then the conversion rule
  // CanReadAs from the column's type to resultType.
  void RequireReadableAs(int32_t columnIndex, TKSQLType resultType);
  // The column-index check, then the column must have a stream type.
  void RequireBlobColumn(int32_t columnIndex);
  [[noreturn]] static void FailClosed();
  [[noreturn]] static void FailForwardOnly();
  [[noreturn]] static void FailResultReadOnly();
  [[noreturn]] static void FailUnsupported();
  // FindColumn, raising "Column with name \"%s\" was not found" for 0.
  int32_t ColumnIndexByName(const std::string& columnName);

  // Replaces the metadata made at construction by the driver's own (a result
  // set of the catalog itself, say, that must not consult the catalog). The
  // metadata is a contained object whose controller is this result set; the
  // driver adopts it in its constructor, before the metadata is handed out.
  template <class T> void AdoptMetadata(std::unique_ptr<T> metadata) {
    static_assert(std::is_base_of_v<TContainedObject, T> &&
                      std::is_base_of_v<IKResultSetMetadata, T>,
                  "the metadata is a contained object implementing IKResultSetMetadata");
    Metadata = metadata.get();
    metadataObject_ = std::move(metadata);
  }

  int32_t RowNumber = 0;
  int32_t LastRowNumber = 0;
  int32_t MaxRows = 0;
  bool Closed = true;
  TKFetchOrder FetchDirection = foForward;
  int32_t FetchSize = 0;
  TKCursorKind ResultSetType = ckForwardOnly;
  TKCursorAccess ResultSetConcurrency = caReadOnly;
  TKWriteColumnsMode WriteColumnsMode = cmChangedColumns;
  TKRowLocateMode RowLocateMode = lmKeyColumns;
  bool LastReadWasNull = true;
  // One entry per column; the metadata reads it, so it outlives the metadata.
  TKColumnInfoList ColumnInfos;
  // The metadata's interface; always set.
  IKResultSetMetadata* Metadata = nullptr;

private:
  // The column's type after the index check.
  TKSQLType CheckedColumnType(int32_t columnIndex);
  std::unique_ptr<TStream> StreamOf(int32_t columnIndex);

  std::string textBuffer_;
  std::unique_ptr<TContainedObject> metadataObject_;
  TKStatementLink statement_;
};

// ---- Blob ----

// A blob held in memory: no content (length -1), or a byte buffer of a
// length that may be 0. Drivers derive lazily loading blobs from it.
class TKAbstractBlob : public TInterfacedObject, public virtual IKBlob {
public:
  // No content, not updated.
  TKAbstractBlob();
  // The whole of stream from position 0; nullptr gives no content.
  explicit TKAbstractBlob(TStream* stream);
  // A copy of length bytes of buffer; a negative length gives no content.
  TKAbstractBlob(const void* buffer, int32_t length);
  ~TKAbstractBlob() override;

  bool IsEmpty() override;
  bool IsUpdated() override;
  int32_t Length() override;
  std::string GetString() override;
  // An empty text gives content of length 0, not "no content".
  void SetString(const std::string& value) override;
  // The bytes read as UTF-8.
  std::u16string GetUnicodeString() override;
  void SetUnicodeString(const std::u16string& value) override;
  TByteDynArray GetBytes() override;
  // An empty array clears the blob.
  void SetBytes(const TByteDynArray& value) override;
  std::unique_ptr<TStream> GetStream() override;
  void SetStream(TStream* value) override;
  void Clear() override;
  KPtr<IKBlob> Clone() override;

protected:
  void LoadFromStream(TStream* stream);

  // Empty whenever BlobSize is -1.
  std::string BlobData;
  int32_t BlobSize = -1;
  bool Updated = false;
};

} // namespace kelvo
