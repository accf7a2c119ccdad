// The value vocabulary shared by every layer: SQL types, the tagged value
// TKVariant, the managers that convert, compare and combine such values, and a
// counted box that lets a value live in the collections.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kelvo/core/KClasses.h"
#include "kelvo/platform/Interfaces.h"
#include "kelvo/platform/Variants.h"

namespace kelvo {

// Column and parameter types. The ordinals are stored, compared by range and
// used as indices, so they must not change.
enum TKSQLType : int {
  stUnknown = 0,
  stBoolean = 1,
  stByte = 2,
  stShort = 3,
  stInteger = 4,
  stLong = 5,
  stFloat = 6,
  stDouble = 7,
  stBigDecimal = 8,
  stString = 9,
  stUnicodeString = 10,
  stBytes = 11,
  stDate = 12,
  stTime = 13,
  stTimestamp = 14,
  stAsciiStream = 15,
  stUnicodeStream = 16,
  stBinaryStream = 17,
};

using TKSQLTypeArray = std::vector<TKSQLType>;

// The type's name for messages; "Unknown" for stUnknown and for any value whose
// low 7 bits are outside the enumeration.
std::string SqlTypeName(TKSQLType type);

namespace detail {

// The types a value of each stored type may be read as, one bit per result
// type: the getters ask for every value they read.
inline constexpr std::array<uint32_t, stBinaryStream + 1> ReadableAs = [] {
  constexpr auto bit = [](TKSQLType type) { return uint32_t{1} << type; };
  constexpr uint32_t numbers = bit(stBoolean) | bit(stByte) | bit(stShort) | bit(stInteger) |
                               bit(stLong) | bit(stFloat) | bit(stDouble) | bit(stBigDecimal);
  constexpr uint32_t texts = bit(stString) | bit(stUnicodeString);
  std::array<uint32_t, stBinaryStream + 1> masks{};
  for (int type = stUnknown; type <= stBinaryStream; ++type) {
    const auto initial = static_cast<TKSQLType>(type);
    const bool text = initial == stString || initial == stUnicodeString;
    const bool stream = initial >= stAsciiStream;
    uint32_t mask = texts;
    if (initial >= stBoolean && initial <= stUnicodeString) mask |= numbers;
    if (text || initial == stBytes || stream) mask |= bit(stBytes);
    if (text || initial == stDate || initial == stTimestamp) mask |= bit(stDate);
    if (text || initial == stTime || initial == stTimestamp) mask |= bit(stTime);
    if (text || (initial >= stDate && initial <= stTimestamp)) mask |= bit(stTimestamp);
    if (stream) mask |= bit(initial);
    masks[static_cast<size_t>(type)] = mask;
  }
  return masks;
}();

} // namespace detail

// May a value stored as initialType be read as resultType? Any value reads as
// text, also one of a type outside the enumeration.
inline bool CanReadAs(TKSQLType initialType, TKSQLType resultType) {
  const auto initial = static_cast<unsigned>(initialType);
  const auto result = static_cast<unsigned>(resultType);
  if (result > stBinaryStream) return false;
  if (initial > stBinaryStream) return resultType == stString || resultType == stUnicodeString;
  return (detail::ReadableAs[initial] >> result & 1) != 0;
}

// The range check of the integer getters: the value as T when it fits, else
// EConvertError "Value %s of column \"%s\" is out of range for %s" with the
// column's name (columnName(), asked only then) and T's type name. A float is
// truncated toward zero first; NaN fits nothing.
template <class T, class NameOf> T IntegerInRange(int64_t value, const NameOf& columnName);
template <class T, class NameOf> T IntegerInRange(long double value, const NameOf& columnName);

namespace detail {

template <class T> constexpr TKSQLType IntegerSqlType() {
  static_assert(std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> ||
                std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>);
  if constexpr (std::is_same_v<T, int8_t>) return stByte;
  if constexpr (std::is_same_v<T, int16_t>) return stShort;
  if constexpr (std::is_same_v<T, int32_t>) return stInteger;
  return stLong;
}

[[noreturn]] void RaiseValueOutOfRange(const std::string& value, const std::string& column,
                                       TKSQLType type);
std::string FloatValueText(long double value);
// Whether the truncated value lies in [lowest, -lowest), the range of a two's
// complement type whose lowest value is given.
inline bool TruncatedFits(long double whole, long double lowest) {
  return whole >= lowest && whole < -lowest;
}

} // namespace detail

template <class T, class NameOf> T IntegerInRange(int64_t value, const NameOf& columnName) {
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
    detail::RaiseValueOutOfRange(std::to_string(value), columnName(), detail::IntegerSqlType<T>());
  return static_cast<T>(value);
}

template <class T, class NameOf> T IntegerInRange(long double value, const NameOf& columnName) {
  const long double whole = std::trunc(value);
  if (!detail::TruncatedFits(whole, static_cast<long double>(std::numeric_limits<T>::min())))
    detail::RaiseValueOutOfRange(detail::FloatValueText(value), columnName(),
                                 detail::IntegerSqlType<T>());
  return static_cast<T>(whole);
}

enum TKTransactIsolationLevel : int {
  tiNone = 0,
  tiReadUncommitted = 1,
  tiReadCommitted = 2,
  tiRepeatableRead = 3,
  tiSerializable = 4,
};

enum TKValueKind : uint8_t {
  vkNull = 0,
  vkBoolean = 1,
  vkInteger = 2,
  vkFloat = 3,
  vkString = 4,
  vkUnicodeString = 5,
  vkDateTime = 6,
  vkPointer = 7,
  vkInterface = 8,
};

// A tagged value. All fields exist side by side; only the one that belongs to
// Kind is meaningful. A record copy copies every field.
struct TKVariant {
  TKValueKind Kind = vkNull;
  bool BooleanValue = false;
  int64_t IntegerValue = 0;
  long double FloatValue = 0;
  std::string StringValue;
  std::u16string UnicodeStringValue;
  double DateTimeValue = 0; // days since 1899-12-30, fraction = time of day
  void* PointerValue = nullptr;
  KPtr<IKUnknown> InterfaceValue;
};

using TKVariantDynArray = std::vector<TKVariant>;

// The null value (kind vkNull), usable during static initialisation.
extern const TKVariant NullValue;

// Byte strings hold UTF-8. These are the one place where text crosses between
// byte and wide strings; malformed input becomes U+FFFD, never an error.
std::string NarrowString(std::u16string_view text);
std::u16string WidenString(std::string_view text);

// Converts, compares and combines TKVariant values. Every operation that reads
// a second operand converts it with Convert, so the manager's conversion rules
// (strict or lenient) decide what may be mixed. Failures raise
// EKVariantException ("Types mismatch", "Unsupported operation"); integer
// division by zero raises EDivByZero.
class IKVariantManager : public virtual IKUnknown {
public:
  virtual bool IsNull(const TKVariant& value) const = 0;
  virtual void SetNull(TKVariant& value) const = 0;

  virtual TKVariant Convert(const TKVariant& value, TKValueKind newKind) const = 0;
  // Copies the kind and that kind's field only; dest's other fields stay.
  virtual void Assign(const TKVariant& source, TKVariant& dest) const = 0;
  virtual TKVariant Clone(const TKVariant& value) const = 0;
  // Orders value2 against value1, read as value1's kind.
  virtual int Compare(const TKVariant& value1, const TKVariant& value2) const = 0;

  virtual bool GetAsBoolean(const TKVariant& value) const = 0;
  virtual int64_t GetAsInteger(const TKVariant& value) const = 0;
  virtual long double GetAsFloat(const TKVariant& value) const = 0;
  virtual std::string GetAsString(const TKVariant& value) const = 0;
  virtual std::u16string GetAsUnicodeString(const TKVariant& value) const = 0;
  virtual double GetAsDateTime(const TKVariant& value) const = 0;
  virtual void* GetAsPointer(const TKVariant& value) const = 0;
  virtual KPtr<IKUnknown> GetAsInterface(const TKVariant& value) const = 0;

  // Each sets the kind and its field only.
  virtual void SetAsBoolean(TKVariant& value, bool data) const = 0;
  virtual void SetAsInteger(TKVariant& value, int64_t data) const = 0;
  virtual void SetAsFloat(TKVariant& value, long double data) const = 0;
  virtual void SetAsString(TKVariant& value, std::string_view data) const = 0;
  virtual void SetAsUnicodeString(TKVariant& value, std::u16string_view data) const = 0;
  virtual void SetAsDateTime(TKVariant& value, double data) const = 0;
  virtual void SetAsPointer(TKVariant& value, void* data) const = 0;
  virtual void SetAsInterface(TKVariant& value, const KPtr<IKUnknown>& data) const = 0;

  // The operation is chosen by value1's kind; a null value1 gives null.
  virtual TKVariant AddValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant SubtractValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant MultiplyValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant DivideValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant ModuloValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant PowerValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant AndValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant OrValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant XorValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant NotValue(const TKVariant& value) const = 0;
  virtual TKVariant NegateValue(const TKVariant& value) const = 0;

  // Boolean results of Compare.
  virtual TKVariant EqualValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant NotEqualValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant GreaterValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant LessValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant GreaterEqualValues(const TKVariant& value1, const TKVariant& value2) const = 0;
  virtual TKVariant LessEqualValues(const TKVariant& value1, const TKVariant& value2) const = 0;
};

// The strict manager: converts only where no information is guessed (null to
// anything, Boolean to numbers, Integer to Float, byte and wide strings).
// Convert is the one operation a subclass may change.
class TKDefaultVariantManager : public TInterfacedObject, public virtual IKVariantManager {
public:
  bool IsNull(const TKVariant& value) const final;
  void SetNull(TKVariant& value) const final;

  TKVariant Convert(const TKVariant& value, TKValueKind newKind) const override;
  void Assign(const TKVariant& source, TKVariant& dest) const final;
  TKVariant Clone(const TKVariant& value) const final;
  int Compare(const TKVariant& value1, const TKVariant& value2) const final;

  bool GetAsBoolean(const TKVariant& value) const final;
  int64_t GetAsInteger(const TKVariant& value) const final;
  long double GetAsFloat(const TKVariant& value) const final;
  std::string GetAsString(const TKVariant& value) const final;
  std::u16string GetAsUnicodeString(const TKVariant& value) const final;
  double GetAsDateTime(const TKVariant& value) const final;
  void* GetAsPointer(const TKVariant& value) const final;
  KPtr<IKUnknown> GetAsInterface(const TKVariant& value) const final;

  void SetAsBoolean(TKVariant& value, bool data) const final;
  void SetAsInteger(TKVariant& value, int64_t data) const final;
  void SetAsFloat(TKVariant& value, long double data) const final;
  void SetAsString(TKVariant& value, std::string_view data) const final;
  void SetAsUnicodeString(TKVariant& value, std::u16string_view data) const final;
  void SetAsDateTime(TKVariant& value, double data) const final;
  void SetAsPointer(TKVariant& value, void* data) const final;
  void SetAsInterface(TKVariant& value, const KPtr<IKUnknown>& data) const final;

  TKVariant AddValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant SubtractValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant MultiplyValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant DivideValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant ModuloValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant PowerValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant AndValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant OrValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant XorValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant NotValue(const TKVariant& value) const final;
  TKVariant NegateValue(const TKVariant& value) const final;

  TKVariant EqualValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant NotEqualValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant GreaterValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant LessValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant GreaterEqualValues(const TKVariant& value1, const TKVariant& value2) const final;
  TKVariant LessEqualValues(const TKVariant& value1, const TKVariant& value2) const final;
};

// The lenient manager: also reads numbers, Booleans and date-times from text
// and writes them as text, in one fixed form whatever the user's locale.
class TKSoftVariantManager : public TKDefaultVariantManager {
public:
  TKVariant Convert(const TKVariant& value, TKValueKind newKind) const override;
};

// The process-wide managers, created on first use and released at exit.
IKVariantManager& DefaultVariantManager();
IKVariantManager& SoftVariantManager();

// A value boxed as an object; every accessor reads through SoftVariantManager.
class IKBoxedValue : public virtual IKClonnable {
public:
  virtual bool IsNull() const = 0;
  virtual TKVariant GetValue() const = 0;
  virtual bool GetBoolean() const = 0;
  virtual int64_t GetInteger() const = 0;
  virtual long double GetFloat() const = 0;
  virtual std::string GetString() const = 0;
  virtual std::u16string GetUnicodeString() const = 0;
  virtual double GetDateTime() const = 0;
};

// Keeps one TKVariant as a counted object, so values can be collection items
// and hash-map keys. Two boxes are equal when their values compare equal.
class TKAnyValue : public TKAbstractObject, public virtual IKBoxedValue {
public:
  explicit TKAnyValue(const TKVariant& value) : value_(value) {}
  explicit TKAnyValue(std::string_view value);

  bool IsNull() const override;
  TKVariant GetValue() const override;
  bool GetBoolean() const override;
  int64_t GetInteger() const override;
  long double GetFloat() const override;
  std::string GetString() const override;
  std::u16string GetUnicodeString() const override;
  double GetDateTime() const override;

  bool Equals(const IKUnknown* value) const override;
  KPtr<IKUnknown> Clone() const override;
  std::string ToString() const override;

private:
  TKVariant value_;
};

// The bridge to the platform variant that the datasets use. Integers outside
// +-2147483646 travel as their decimal text; pointers keep their full width.
TPlatformVariant ToPlatformVariant(const TKVariant& value);
// An array of variants with bounds 0..count-1.
TPlatformVariant ToPlatformVariantArray(const TKVariantDynArray& values);
// Kinds the platform variant has no counterpart for (empty, Null, arrays,
// error codes) give a null value.
TKVariant FromPlatformVariant(const TPlatformVariant& value);
// One value per array element in index order, or one value for a non-array.
TKVariantDynArray FromPlatformVariantArray(const TPlatformVariant& value);

} // namespace kelvo
