// The descriptor areas through which the Firebird client exchanges statement
// parameters and result columns, the conversions between the server's column
// formats and the framework's types, and the blob transfer routines.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/KSysUtils.h"
#include "kelvo/core/KVariant.h"
#include "kelvo/dbc/KDbcCache.h"
#include "kelvo/plain/KPlainInterbaseDriver.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Variants.h"

namespace kelvo {

class TStream;

// A value that does not convert between a descriptor entry and the asked type.
class EKIBConvertError : public Exception {
public:
  using Exception::Exception;
};

// Interbase 7's 16-bit boolean. Firebird's own BOOLEAN (since version 3) is
// the client header's SQL_BOOLEAN: one byte, 0 or 1.
inline constexpr int SQL_IB_BOOLEAN = 590;

// The character set of binary text columns, as the subtype of a CHAR or
// VARCHAR entry.
inline constexpr int OctetsCharacterSet = 1;
inline constexpr int Utf8CharacterSet = 4;

// The characters a CHAR or VARCHAR entry of byteLength bytes holds, as the
// server counts them: a UTF8 column four bytes a character; every other (its
// single-byte sets, and UNICODE_FSS, which the server measures in bytes) one
// character a byte.
inline int TextCharacterLength(int byteLength, int subtype) {
  return (subtype & 0xFF) == Utf8CharacterSet ? byteLength / 4 : byteLength;
}

// The conventions of descriptor entries, shared by the areas' modules.
namespace SqldaEntry {

// The type code's bit that marks a nullable entry, and the indicator of NULL.
inline constexpr int NullableBit = 1;
inline constexpr ISC_SHORT NullIndicator = -1;
// Numeric columns carry at most 18 decimal places.
inline constexpr int MaxDecimalPlaces = 18;
// 10^places for 0 to MaxDecimalPlaces places.
inline constexpr std::array<int64_t, MaxDecimalPlaces + 1> PowersOfTen = [] {
  std::array<int64_t, MaxDecimalPlaces + 1> powers{};
  powers[0] = 1;
  for (size_t i = 1; i < powers.size(); ++i)
    powers[i] = powers[i - 1] * 10;
  return powers;
}();
inline constexpr long double Int64Limit = 9223372036854775808.0L; // 2^63
// The server counts the time of day in 1/10,000 s.
inline constexpr double TimeTicksPerDay = 864000000.0;

// 10^-scale for a scale of 0 down to -18; 0 for any other scale.
inline int64_t PowerOfTen(int scale) noexcept {
  return scale <= 0 && scale >= -MaxDecimalPlaces ? PowersOfTen[static_cast<size_t>(-scale)] : 0;
}
// The entry's type code without the nullable bit.
inline int TypeCode(const XSQLVAR& var) noexcept {
  return var.sqltype & ~NullableBit;
}
inline bool IsNullEntry(const XSQLVAR& var) noexcept {
  return var.sqlind != nullptr && *var.sqlind == NullIndicator;
}
// A text read as a 32-bit integer; the platform's conversion error otherwise.
int32_t TextAsInteger(std::string_view text);

// A fixed-size value from the entry's buffer of size bytes; false, reading
// nothing, when there is no buffer or it is too small.
template <class T> bool LoadValue(const XSQLVAR& var, size_t size, T& value) noexcept {
  if (var.sqldata == nullptr || size < sizeof(T)) return false;
  std::memcpy(&value, var.sqldata, sizeof(T));
  return true;
}

// Server day numbers count from 1858-11-17: the date-time day zero
// (1899-12-30) and the server's first (0001-01-01) and last (9999-12-31) day.
inline constexpr ISC_DATE DayZeroServerDay = 15018;
inline constexpr ISC_DATE FirstServerDay = -678575;
inline constexpr ISC_DATE LastServerDay = 2973483;

// A TIMESTAMP within the server's dates as a date-time, its day number
// converted by itself (the client's decoding gives the same days, field by
// field); false for one outside them.
inline bool TimestampInRange(const ISC_TIMESTAMP& value, double& result) noexcept {
  if (value.timestamp_date < FirstServerDay || value.timestamp_date > LastServerDay ||
      value.timestamp_time >= static_cast<ISC_TIME>(TimeTicksPerDay))
    return false;
  const auto date = static_cast<double>(value.timestamp_date - DayZeroServerDay);
  const double time = value.timestamp_time / TimeTicksPerDay;
  // Before the epoch the time of day counts away from it.
  result = date < 0 ? date - time : date + time;
  return true;
}

// A present DOUBLE PRECISION or integer entry (scaled or not) of size bytes
// as the number it holds; false for any other entry.
inline bool ReadNumber(const XSQLVAR& var, size_t size, long double& value) noexcept {
  const auto scaled = [&]<class T>(T stored) {
    const int64_t power = var.sqlscale < 0 ? PowerOfTen(var.sqlscale) : 1;
    if (power == 0 || !LoadValue(var, size, stored)) return false;
    value = static_cast<long double>(int64_t{stored}) / static_cast<long double>(power);
    return true;
  };
  switch (TypeCode(var)) {
  case SQL_DOUBLE:
    if (double stored = 0; LoadValue(var, size, stored)) {
      value = stored;
      return true;
    }
    return false;
  case SQL_LONG:
    return scaled(ISC_LONG{});
  case SQL_SHORT:
    return scaled(ISC_SHORT{});
  case SQL_INT64:
    return scaled(ISC_INT64{});
  default:
    return false;
  }
}

// The text of a present VARCHAR entry, within its buffer of size bytes.
std::string VaryingText(const XSQLVAR& var, size_t size);

} // namespace SqldaEntry

// The type code's name for messages ("Unknown" for a code this driver does not
// know); the nullable bit is ignored.
std::string ServerTypeName(int code);

// What the client tells about an open blob.
struct TKBlobInfo {
  int32_t SegmentCount = 0;
  int32_t LargestSegment = 0;
  int32_t TotalSize = 0;
  int32_t BlobType = 0; // 0 segmented, 1 stream
};

TKBlobInfo QueryBlobInfo(IKInterbasePlainDriver& clientBinding, isc_blob_handle* blobHandle);

// The whole content of a stored blob.
std::string ReadWholeBlob(IKInterbasePlainDriver& clientBinding, isc_db_handle* attachmentHandle,
                          isc_tr_handle* transactionHandle, const ISC_QUAD& blobId);
// The stream's whole content as a new blob, written in fixed-size segments;
// the stream is left at its start.
ISC_QUAD WriteBlob(IKInterbasePlainDriver& clientBinding, isc_db_handle* attachmentHandle,
                   isc_tr_handle* transactionHandle, TStream& stream);

// A descriptor area with one entry per described column or parameter.
// Indices are 0-based; an index outside the allocated entries raises
// EAssertionFailed.
class IKSQLDA : public virtual IKUnknown {
public:
  // Gives every described entry a zeroed value buffer; with parameters true
  // every entry also becomes nullable with a present value.
  virtual void ResetColumns(bool parameters) = 0;
  // Grows the area to the number of entries the server described.
  virtual void AllocateArea() = 0;
  virtual void FreeParamBuffers() = 0;
  // The area itself, for the client calls.
  virtual XSQLDA* AreaPointer() = 0;
  virtual bool IsBlob(int index) const = 0;
  virtual bool IsNullable(int index) const = 0;
  virtual int ColumnTotal() const = 0;
  virtual std::string ColumnSqlName(int index) const = 0;
  virtual std::string ColumnTableName(int index) const = 0;
  virtual std::string ColumnOwnerName(int index) const = 0;
  virtual std::string ColumnAlias(int index) const = 0;
  // The first entry whose alias equals name, case ignored; raises Exception
  // when there is none.
  virtual int ColumnPosition(std::string_view name) const = 0;
  // Number of decimal places.
  virtual int ColumnScale(int index) const = 0;
  virtual TKSQLType ColumnSqlType(int index) const = 0;
  virtual int ColumnLength(int index) const = 0;
  // The type code without the nullable bit.
  virtual int ServerType(int index) const = 0;
  virtual int ServerSubtype(int index) const = 0;
  virtual int ServerLength(int index) const = 0;
};

// Typed writing of statement parameters. Most setters retype the entry to the
// value's own type and leave the conversion to the column's type to the
// server; a setter stores nothing once the entry has been set to NULL.
class IKParamsSQLDA : public virtual IKSQLDA {
public:
  // Writes the stream's content as a new blob and binds its identifier.
  virtual void StoreBlob(int index, TStream& stream) = 0;
  virtual void UpdateNull(int index, bool isNull) = 0;
  virtual void UpdateBoolean(int index, bool value) = 0;
  virtual void UpdateByte(int index, int8_t value) = 0;
  virtual void UpdateShort(int index, int16_t value) = 0;
  virtual void UpdateInt(int index, int32_t value) = 0;
  virtual void UpdateLong(int index, int64_t value) = 0;
  virtual void UpdateFloat(int index, float value) = 0;
  virtual void UpdateDouble(int index, double value) = 0;
  virtual void UpdateBigDecimal(int index, long double value) = 0;
  virtual void UpdateCharBuffer(int index, const char* value) = 0;
  virtual void UpdateString(int index, std::string_view value) = 0;
  virtual void UpdateBytes(int index, const TByteDynArray& value) = 0;
  virtual void UpdateDate(int index, double value) = 0;
  virtual void UpdateTime(int index, double value) = 0;
  virtual void UpdateTimestamp(int index, double value) = 0;
  virtual void SetBlobId(int index, const ISC_QUAD& blobId) = 0;
};

// Typed reading of a fetched row. A NULL entry reads as the type's neutral
// value (empty, false, 0).
class IKResultSQLDA : public virtual IKSQLDA {
public:
  // The whole content of a blob column, written to stream (left at its start),
  // as text, or as a byte array variant.
  virtual void SetBlobFromStream(int index, TStream& stream) = 0;
  virtual void SetBlobFromText(int index, std::string& text) = 0;
  virtual void SetBlobFromValue(int index, TPlatformVariant& value) = 0;
  virtual bool IsNull(int index) const = 0;
  // The text stays valid until the next GetCharBuffer call.
  virtual const char* GetCharBuffer(int index) = 0;
  virtual std::string GetString(int index) = 0;
  virtual bool GetBoolean(int index) const = 0;
  virtual int8_t GetByte(int index) const = 0;
  virtual int16_t GetShort(int index) const = 0;
  virtual int32_t GetInt(int index) const = 0;
  virtual int64_t GetLong(int index) const = 0;
  virtual float GetFloat(int index) const = 0;
  virtual double GetDouble(int index) const = 0;
  virtual long double GetBigDecimal(int index) const = 0;
  virtual TByteDynArray GetBytes(int index) = 0;
  virtual double GetDate(int index) const = 0;
  virtual double GetTime(int index) const = 0;
  virtual double GetTimestamp(int index) const = 0;
  virtual TPlatformVariant GetValue(int index) = 0;
  virtual ISC_QUAD GetBlobId(int index) const = 0;
  // Straight copies of fetched values into row buffers: which columns of
  // layout can be written without the getters (entry k is entry k of the
  // area), and the writing of those of the current row.
  virtual std::vector<bool> PlanRowBuffer(const TKRowAccessor& layout) = 0;
  virtual void FillRowBuffer(TKRowAccessor& accessor) = 0;
};

// Owns an XSQLDA and the value buffer and null indicator of each entry. The
// binding and the two handle addresses belong to the connection, which must
// outlive the descriptor.
class TKSQLDA : public TInterfacedObject, public virtual IKSQLDA {
public:
  void ResetColumns(bool parameters) override;
  void AllocateArea() override;
  void FreeParamBuffers() override;
  XSQLDA* AreaPointer() override { return area_.Get(); }
  bool IsBlob(int index) const override;
  bool IsNullable(int index) const override;
  int ColumnTotal() const override;
  std::string ColumnSqlName(int index) const override;
  std::string ColumnTableName(int index) const override;
  std::string ColumnOwnerName(int index) const override;
  std::string ColumnAlias(int index) const override;
  int ColumnPosition(std::string_view name) const override;
  int ColumnScale(int index) const override;
  TKSQLType ColumnSqlType(int index) const override;
  int ColumnLength(int index) const override;
  int ServerType(int index) const override;
  int ServerSubtype(int index) const override;
  int ServerLength(int index) const override;

protected:
  TKSQLDA(KPtr<IKInterbasePlainDriver> clientBinding, isc_db_handle* attachmentHandle,
          isc_tr_handle* transactionHandle);

  // The entry at index after the range check. Inline, as the helpers below:
  // the areas' files call them for every value.
  XSQLVAR& Entry(int index) {
    RequireEntry(index);
    return area_.Get()->sqlvar[index];
  }
  const XSQLVAR& Entry(int index) const {
    RequireEntry(index);
    return area_.Get()->sqlvar[index];
  }
  // Bytes the entry's value buffer holds.
  size_t DataSize(int index) const { return buffers_[static_cast<size_t>(index)].DataSize; }
  // Replaces the entry's value buffer by a zeroed one of size bytes (none for 0).
  void ReplaceData(int index, size_t size) {
    XSQLVAR& entry = Entry(index);
    TKEntryBuffers& buffers = buffers_[static_cast<size_t>(index)];
    // Parameters are reset and retyped at every execution: a buffer large
    // enough is cleared and kept rather than allocated again.
    if (size == 0 || size > buffers.Capacity) {
      buffers.Data = size > 0 ? std::make_unique<char[]>(size) : nullptr;
      buffers.Capacity = size;
    } else {
      std::memset(buffers.Data.get(), 0, size);
    }
    buffers.DataSize = size;
    entry.sqldata = buffers.Data.get();
  }
  // Gives the entry an indicator (present value) or takes it away.
  void ReplaceIndicator(int index, bool present) {
    XSQLVAR& entry = Entry(index);
    TKEntryBuffers& buffers = buffers_[static_cast<size_t>(index)];
    if (present) {
      if (!buffers.Indicator) buffers.Indicator = std::make_unique<ISC_SHORT>();
      *buffers.Indicator = 0;
    } else {
      buffers.Indicator.reset();
    }
    entry.sqlind = buffers.Indicator.get();
  }
  // Raises EKIBConvertError "Conversion error for field ..." for the entry.
  [[noreturn]] void RaiseConversionError(int index) const;

  IKInterbasePlainDriver& ClientBinding() const { return *clientBinding_; }
  isc_db_handle* AttachmentHandle() const { return attachmentHandle_; }
  isc_tr_handle* TransactionHandle() const { return transactionHandle_; }

private:
  // EAssertionFailed for an index outside the allocated entries.
  void RequireEntry(int index) const {
    if (index < 0 || index >= std::min<int>(area_.Get()->sqln, static_cast<int>(buffers_.size())))
      RaiseEntryOutOfRange();
  }
  [[noreturn]] static void RaiseEntryOutOfRange();

  // The area's memory: header and entries, zero-filled when it grows.
  class TKArea {
  public:
    explicit TKArea(int entries);
    XSQLDA* Get() noexcept { return blocks_.data(); }
    const XSQLDA* Get() const noexcept { return blocks_.data(); }
    void Grow(int entries);

  private:
    std::vector<XSQLDA> blocks_; // XSQLDA-sized blocks keep the area aligned
  };
  // One entry's value buffer and null indicator; the entry points into them.
  struct TKEntryBuffers {
    std::unique_ptr<char[]> Data;
    size_t DataSize = 0;
    size_t Capacity = 0; // of Data, at least DataSize
    std::unique_ptr<ISC_SHORT> Indicator;
  };

  KPtr<IKInterbasePlainDriver> clientBinding_;
  isc_db_handle* attachmentHandle_;
  isc_tr_handle* transactionHandle_;
  TKArea area_;
  std::vector<TKEntryBuffers> buffers_; // one per allocated entry
};

// Reads fetched rows; the client writes each row into the entries' buffers.
class TKResultSQLDA final : public TKSQLDA, public virtual IKResultSQLDA {
public:
  TKResultSQLDA(KPtr<IKInterbasePlainDriver> clientBinding, isc_db_handle* attachmentHandle,
                isc_tr_handle* transactionHandle);

  void AllocateArea() override;

  void SetBlobFromStream(int index, TStream& stream) override;
  void SetBlobFromText(int index, std::string& text) override;
  void SetBlobFromValue(int index, TPlatformVariant& value) override;
  bool IsNull(int index) const override { return SqldaEntry::IsNullEntry(Entry(index)); }
  const char* GetCharBuffer(int index) override;
  std::string GetString(int index) override;
  bool GetBoolean(int index) const override;
  int8_t GetByte(int index) const override;
  int16_t GetShort(int index) const override;
  int32_t GetInt(int index) const override;
  int64_t GetLong(int index) const override;
  float GetFloat(int index) const override;
  double GetDouble(int index) const override;
  long double GetBigDecimal(int index) const override;
  TByteDynArray GetBytes(int index) override;
  double GetDate(int index) const override;
  double GetTime(int index) const override;
  double GetTimestamp(int index) const override;
  TPlatformVariant GetValue(int index) override;
  ISC_QUAD GetBlobId(int index) const override;
  std::vector<bool> PlanRowBuffer(const TKRowAccessor& layout) override;
  void FillRowBuffer(TKRowAccessor& accessor) override;
  // The getters of the driver's result set: the value and whether it was
  // NULL in one step, the shapes columns mostly have read inline (the
  // others as the getters above read them).
  template <class T> T GetInteger(int index, bool& wasNull) const;
  long double GetBigDecimal(int index, bool& wasNull) const;
  double GetTimestamp(int index, bool& wasNull) const;
  std::string GetString(int index, bool& wasNull);

  // Looks up the shape of an ARRAY entry, so that its values read as the
  // text of their elements where that can be shown (else as MsgArrayValue);
  // returns the most bytes that text takes. 0 for an entry of another type.
  int DescribeArray(int index);

private:
  struct TKField;
  // One planned column of FillRowBuffer: an entry whose buffer holds its
  // value whole, so that the fill reads it without the getters' checks.
  struct TKDirectColumn {
    int Index;      // the entry, 0-based
    TKSQLType Type; // the row's stored type
    int ServerCode; // the entry's type code
    int64_t Power;  // an integer's divisor, 10^-scale
    bool Scaled;    // the entry has decimal places
    size_t Size;    // bytes of the entry's buffer
  };
  void FillColumn(const TKDirectColumn& column, const XSQLVAR& var, TKRowAccessor& accessor);
  // A value of a planned entry, whose buffer holds it.
  template <class T> static T LoadPlanned(const XSQLVAR& var) noexcept {
    T value{};
    std::memcpy(&value, var.sqldata, sizeof value);
    return value;
  }
  // The entry's value in one of the shapes the conversions start from.
  TKField ReadField(int index) const;
  // A number truncated toward zero; EKIBConvertError when it has no 64-bit value.
  int64_t Truncated(int index, long double value) const;
  // An integer getter's value, range-checked for T (IntegerInRange).
  template <class T> T ReadIntegerAs(int index) const;
  // The content of the blob column's current value, read once per blob.
  const std::string& BlobContent(int index);

  // The last blob read per column, by identifier, so that a fetch of another
  // row never sees the previous row's content.
  struct TKCachedBlob {
    bool Valid = false;
    ISC_QUAD Id{};
    std::string Content;
  };
  std::vector<TKCachedBlob> BlobCache;
  std::string charBuffer_;
  std::vector<TKDirectColumn> rowPlan_;
  std::vector<std::optional<ISC_ARRAY_DESC>> arrayShapes_; // per entry, set by DescribeArray
};

template <class T> T TKResultSQLDA::GetInteger(int index, bool& wasNull) const {
  const XSQLVAR& var = Entry(index);
  wasNull = SqldaEntry::IsNullEntry(var);
  if (wasNull) return 0;
  ISC_LONG value = 0;
  if (var.sqlscale != 0 || SqldaEntry::TypeCode(var) != SQL_LONG ||
      !SqldaEntry::LoadValue(var, DataSize(index), value))
    return ReadIntegerAs<T>(index);
  if constexpr (sizeof(T) >= sizeof value)
    return value;
  else
    return IntegerInRange<T>(int64_t{value}, [&] { return ColumnAlias(index); });
}

inline long double TKResultSQLDA::GetBigDecimal(int index, bool& wasNull) const {
  const XSQLVAR& var = Entry(index);
  wasNull = SqldaEntry::IsNullEntry(var);
  if (wasNull) return 0;
  if (long double value = 0; SqldaEntry::ReadNumber(var, DataSize(index), value)) return value;
  return GetBigDecimal(index);
}

inline double TKResultSQLDA::GetTimestamp(int index, bool& wasNull) const {
  const XSQLVAR& var = Entry(index);
  wasNull = SqldaEntry::IsNullEntry(var);
  if (wasNull) return 0;
  ISC_TIMESTAMP value{};
  double result = 0;
  if (SqldaEntry::TypeCode(var) == SQL_TIMESTAMP &&
      SqldaEntry::LoadValue(var, DataSize(index), value) &&
      SqldaEntry::TimestampInRange(value, result))
    return result;
  return GetTimestamp(index);
}

inline std::string TKResultSQLDA::GetString(int index, bool& wasNull) {
  const XSQLVAR& var = Entry(index);
  wasNull = SqldaEntry::IsNullEntry(var);
  if (wasNull) return {};
  if (SqldaEntry::TypeCode(var) == SQL_VARYING && var.sqlscale >= 0)
    return SqldaEntry::VaryingText(var, DataSize(index));
  return GetString(index);
}

// Writes statement parameters.
class TKParamsSQLDA : public TKSQLDA, public virtual IKParamsSQLDA {
public:
  TKParamsSQLDA(KPtr<IKInterbasePlainDriver> clientBinding, isc_db_handle* attachmentHandle,
                isc_tr_handle* transactionHandle);

  void StoreBlob(int index, TStream& stream) override;
  void UpdateNull(int index, bool isNull) override;
  void UpdateBoolean(int index, bool value) override;
  void UpdateByte(int index, int8_t value) override;
  void UpdateShort(int index, int16_t value) override;
  void UpdateInt(int index, int32_t value) override;
  void UpdateLong(int index, int64_t value) override;
  void UpdateFloat(int index, float value) override;
  void UpdateDouble(int index, double value) override;
  void UpdateBigDecimal(int index, long double value) override;
  void UpdateCharBuffer(int index, const char* value) override;
  void UpdateString(int index, std::string_view value) override;
  void UpdateBytes(int index, const TByteDynArray& value) override;
  void UpdateDate(int index, double value) override;
  void UpdateTime(int index, double value) override;
  void UpdateTimestamp(int index, double value) override;
  void SetBlobId(int index, const ISC_QUAD& blobId) override;

private:
  // A scale for ChangeType that keeps the described one.
  static constexpr int KeepScale = 1;
  // Retypes the entry; the scale changes only when scale <= 0.
  void ChangeType(int index, int type, int length, int scale);
  // The typed setters' common work: retypes the entry to Code, of TStored's
  // size, and unless it was set to NULL stores value as a TStored (a
  // date-time type's in the server's encoding) and marks it present.
  template <int Code, class TStored, class T> void UpdateRetyped(int index, T value, int scale = 0);
  bool IsSetToNull(int index) const;
  void MarkPresent(int index);
  template <class T> void Store(int index, T value);
  // The bytes as the entry's text (VARCHAR or CHAR) value.
  void StoreText(int index, std::string_view text, int type);
  // The bytes as a new blob whose identifier the entry takes.
  void StoreBlobBytes(int index, std::string_view bytes);
  void StoreDateTime(int index, double value);
};

} // namespace kelvo
