#include "kelvo/platform/Variants.h"

#include <cmath>
#include <limits>

#include "kelvo/platform/Format.h"

namespace kelvo {

namespace {

// The platform's own texts (it sits below the library's message catalogue).
const char* const InvalidConversion = "Invalid variant type conversion";
const char* const Overflow = "Variant overflow";
const char* const NotAnArray = "Variant is not an array";
const char* const NotAByteArray = "Variant is not an array of bytes";
// The texts with %d go through Format with the offending index or dimension; the others are thrown
// as they stand.
const char* const IndexOutOfBounds = "Variant array index out of bounds (%d)";
const char* const InvalidBounds = "Invalid variant array bounds";
const char* const InvalidDimension = "Invalid variant array dimension (%d)";
const char* const InvalidElementType = "Invalid variant array element type";

// Doubles in [-2^63, 2^63) convert to int64_t without overflow.
constexpr double Int64Limit = 9223372036854775808.0;

// Each of these types keeps its value as int64_t, which ToInt64 relies on. varBoolean and varError
// are stored the same way but are left out, so they do not take part in numeric conversion.
bool IsIntegerType(TVarType type) noexcept {
  switch (type) {
  case varSmallint:
  case varInteger:
  case varInt64:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
    return true;
  default:
    return false;
  }
}

bool IsFloatType(TVarType type) noexcept {
  return type == varSingle || type == varDouble || type == varCurrency || type == varDate;
}

// varString, varEmpty and varNull cannot be element types themselves; an array of varVariant can
// hold such values.
bool IsArrayElementType(TVarType type) noexcept {
  return IsIntegerType(type) || IsFloatType(type) || type == varOleStr || type == varError ||
         type == varBoolean || type == varVariant || type == varUnknown;
}

// Builds the variant of the requested integer type or throws. A value out of range breaks out of
// the switch to the overflow error at the end: 300 as varByte ends there, while 255 is returned.
TPlatformVariant MakeInteger(TVarType type, int64_t value) {
  // The argument only carries the target type; its value is not used. Both limits are compared as
  // int64_t, which holds the range of each type tested here, including uint32_t.
  auto fits = [value](auto limitsOf) {
    using T = decltype(limitsOf);
    return value >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
           value <= static_cast<int64_t>(std::numeric_limits<T>::max());
  };
  switch (type) {
  case varSmallint:
    if (fits(int16_t())) return TPlatformVariant::Smallint(static_cast<int16_t>(value));
    break;
  case varInteger:
    if (fits(int32_t())) return TPlatformVariant::Integer(static_cast<int32_t>(value));
    break;
  case varInt64:
    return TPlatformVariant::Int64(value);
  case varShortInt:
    if (fits(int8_t())) return TPlatformVariant::ShortInt(static_cast<int8_t>(value));
    break;
  case varByte:
    if (fits(uint8_t())) return TPlatformVariant::Byte(static_cast<uint8_t>(value));
    break;
  case varWord:
    if (fits(uint16_t())) return TPlatformVariant::Word(static_cast<uint16_t>(value));
    break;
  case varLongWord:
    if (fits(uint32_t())) return TPlatformVariant::LongWord(static_cast<uint32_t>(value));
    break;
  default:
    throw EVariantError(InvalidConversion);
  }
  throw EVariantError(Overflow);
}

TPlatformVariant MakeFloat(TVarType type, double value) {
  switch (type) {
  case varSingle:
    // Infinities and NaN pass, since float can represent them; only a finite value beyond the
    // float range is an overflow.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
      throw EVariantError(Overflow);
    return TPlatformVariant::Single(static_cast<float>(value));
  case varDouble:
    return TPlatformVariant::Double(value);
  case varCurrency:
    // Unlike the other float types, currency has no infinity or NaN, so FromDouble throws for
    // them.
    return TPlatformVariant::Currency(TCurrency::FromDouble(value));
  case varDate:
    return TPlatformVariant::Date(value);
  default:
    throw EVariantError(InvalidConversion);
  }
}

// The value an element or a converted empty variant starts with.
TPlatformVariant ZeroOf(TVarType type) {
  if (IsIntegerType(type)) return MakeInteger(type, 0);
  if (IsFloatType(type)) return MakeFloat(type, 0.0);
  switch (type) {
  // An element of a varVariant array starts out as Empty.
  case varEmpty:
  case varVariant:
    return TPlatformVariant();
  case varNull:
    return TPlatformVariant::Null();
  case varOleStr:
    return TPlatformVariant::OleStr({});
  case varString:
    return TPlatformVariant::String({});
  case varBoolean:
    return TPlatformVariant::Boolean(false);
  case varUnknown:
    return TPlatformVariant::Unknown(nullptr);
  case varError:
    return TPlatformVariant::Error(0);
  default:
    throw EVariantError(InvalidConversion);
  }
}

} // namespace

TCurrency TCurrency::FromDouble(double amount) {
  // The amount is held in ten-thousandths: 1.23456 becomes 12345.6 and then 12346 units, that is
  // 1.2346. nearbyint follows the current rounding mode, by default to nearest with ties to even.
  double units = std::nearbyint(amount * 10000.0);
  // The test is written as a negation so that NaN, for which each comparison is false, is refused
  // too. It must precede the cast, which is undefined outside the int64_t range.
  if (!(units >= -Int64Limit && units < Int64Limit)) throw EVariantError(Overflow);
  return TCurrency{static_cast<int64_t>(units)};
}

// ---- TPlatformVariant ----

TPlatformVariant TPlatformVariant::Null() {
  return {varNull, std::monostate()};
}
// The integer factories widen to int64_t, so that ToInt64 can read any width the same way; the tag
// alone remembers the original one.
TPlatformVariant TPlatformVariant::Smallint(int16_t value) {
  return {varSmallint, int64_t(value)};
}
TPlatformVariant TPlatformVariant::Integer(int32_t value) {
  return {varInteger, int64_t(value)};
}
TPlatformVariant TPlatformVariant::Int64(int64_t value) {
  return {varInt64, value};
}
TPlatformVariant TPlatformVariant::ShortInt(int8_t value) {
  return {varShortInt, int64_t(value)};
}
TPlatformVariant TPlatformVariant::Byte(uint8_t value) {
  return {varByte, int64_t(value)};
}
TPlatformVariant TPlatformVariant::Word(uint16_t value) {
  return {varWord, int64_t(value)};
}
TPlatformVariant TPlatformVariant::LongWord(uint32_t value) {
  return {varLongWord, int64_t(value)};
}
// Every float is exactly representable as a double, so AsSingle gets the same value back.
TPlatformVariant TPlatformVariant::Single(float value) {
  return {varSingle, double(value)};
}
TPlatformVariant TPlatformVariant::Double(double value) {
  return {varDouble, value};
}
TPlatformVariant TPlatformVariant::Currency(TCurrency value) {
  return {varCurrency, value};
}
TPlatformVariant TPlatformVariant::Date(double value) {
  return {varDate, value};
}
TPlatformVariant TPlatformVariant::OleStr(std::u16string value) {
  return {varOleStr, std::move(value)};
}
TPlatformVariant TPlatformVariant::String(std::string value) {
  return {varString, std::move(value)};
}
TPlatformVariant TPlatformVariant::Boolean(bool value) {
  return {varBoolean, int64_t(value)};
}
TPlatformVariant TPlatformVariant::Unknown(KPtr<IKUnknown> value) {
  return {varUnknown, std::move(value)};
}
TPlatformVariant TPlatformVariant::Error(int32_t code) {
  return {varError, int64_t(code)};
}

TVarType TPlatformVariant::VarType() const noexcept {
  return type_;
}

// Guards each As accessor: the tag must match exactly, so AsInteger throws on a varSmallint.
// std::get alone would not notice, because integers, Boolean and Error share the int64_t payload.
void TPlatformVariant::Expect(TVarType type) const {
  if (type_ != type) throw EVariantError(InvalidConversion);
}

// The cast back loses nothing, because the factory widened the value from this very type. The
// other narrow accessors work the same way.
int16_t TPlatformVariant::AsSmallint() const {
  Expect(varSmallint);
  return static_cast<int16_t>(std::get<int64_t>(payload_));
}
int32_t TPlatformVariant::AsInteger() const {
  Expect(varInteger);
  return static_cast<int32_t>(std::get<int64_t>(payload_));
}
int64_t TPlatformVariant::AsInt64() const {
  Expect(varInt64);
  return std::get<int64_t>(payload_);
}
int8_t TPlatformVariant::AsShortInt() const {
  Expect(varShortInt);
  return static_cast<int8_t>(std::get<int64_t>(payload_));
}
uint8_t TPlatformVariant::AsByte() const {
  Expect(varByte);
  return static_cast<uint8_t>(std::get<int64_t>(payload_));
}
uint16_t TPlatformVariant::AsWord() const {
  Expect(varWord);
  return static_cast<uint16_t>(std::get<int64_t>(payload_));
}
uint32_t TPlatformVariant::AsLongWord() const {
  Expect(varLongWord);
  return static_cast<uint32_t>(std::get<int64_t>(payload_));
}
float TPlatformVariant::AsSingle() const {
  Expect(varSingle);
  return static_cast<float>(std::get<double>(payload_));
}
double TPlatformVariant::AsDouble() const {
  Expect(varDouble);
  return std::get<double>(payload_);
}
TCurrency TPlatformVariant::AsCurrency() const {
  Expect(varCurrency);
  return std::get<TCurrency>(payload_);
}
double TPlatformVariant::AsDate() const {
  Expect(varDate);
  return std::get<double>(payload_);
}
// Returns a reference into the variant, which becomes invalid when the variant is destroyed or
// given another payload. AsString and AsUnknown do the same.
const std::u16string& TPlatformVariant::AsOleStr() const {
  Expect(varOleStr);
  return std::get<std::u16string>(payload_);
}
const std::string& TPlatformVariant::AsString() const {
  Expect(varString);
  return std::get<std::string>(payload_);
}
bool TPlatformVariant::AsBoolean() const {
  Expect(varBoolean);
  return std::get<int64_t>(payload_) != 0;
}
// Reading through the reference adds no count; a caller that needs the object beyond the variant's
// life must copy the KPtr.
const KPtr<IKUnknown>& TPlatformVariant::AsUnknown() const {
  Expect(varUnknown);
  return std::get<KPtr<IKUnknown>>(payload_);
}
int32_t TPlatformVariant::AsError() const {
  Expect(varError);
  return static_cast<int32_t>(std::get<int64_t>(payload_));
}

// Accepts any integer type, unlike AsInt64, but no float: those must go through VarAsType, which
// rounds and checks the range.
int64_t TPlatformVariant::ToInt64() const {
  if (!IsIntegerType(type_)) throw EVariantError(InvalidConversion);
  return std::get<int64_t>(payload_);
}

double TPlatformVariant::ToDouble() const {
  // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
  if (IsIntegerType(type_)) return static_cast<double>(std::get<int64_t>(payload_));
  // Must come before the float test, which is also true for varCurrency: std::get<double> would
  // throw on its payload.
  if (type_ == varCurrency) return std::get<TCurrency>(payload_).ToDouble();
  if (IsFloatType(type_)) return std::get<double>(payload_);
  throw EVariantError(InvalidConversion);
}

// Nothing is converted for the comparison: Integer(1) and Int64(1) differ because their tags do.
// Doubles compare as usual, so a NaN is not equal even to itself.
bool operator==(const TPlatformVariant& a, const TPlatformVariant& b) {
  return a.type_ == b.type_ && a.payload_ == b.payload_;
}

// ElementType decides which of the two vectors is in use, so each access to the elements has to
// make the same choice.
int64_t TPlatformVariant::TArray::Count() const noexcept {
  return static_cast<int64_t>(ElementType == varByte ? Bytes.size() : Items.size());
}

const TPlatformVariant::TArray& TPlatformVariant::ArrayData() const {
  if (!(type_ & varArray)) throw EVariantError(NotAnArray);
  return std::get<TArray>(payload_);
}

// The writable form, which VarArrayPut and VarArrayBytes use to change elements in place.
TPlatformVariant::TArray& TPlatformVariant::ArrayData() {
  if (!(type_ & varArray)) throw EVariantError(NotAnArray);
  return std::get<TArray>(payload_);
}

// ---- free functions ----

TVarType VarType(const TPlatformVariant& value) noexcept {
  return value.VarType();
}
bool VarIsEmpty(const TPlatformVariant& value) noexcept {
  return value.VarType() == varEmpty;
}
bool VarIsNull(const TPlatformVariant& value) noexcept {
  return value.VarType() == varNull;
}
bool VarIsArray(const TPlatformVariant& value) noexcept {
  return (value.VarType() & varArray) != 0;
}

TPlatformVariant VarAsType(const TPlatformVariant& value, TVarType type) {
  TVarType source = value.VarType();
  // Comes before the array test, so an array may be "converted" to its own type, and anything may
  // be stored as an element of a varVariant array.
  if (type == varVariant || type == source) return value;
  if ((type & varArray) || VarIsArray(value)) throw EVariantError(InvalidConversion);
  // Empty turns into the start value of the target: 0, false, an empty text or Null.
  if (source == varEmpty) return ZeroOf(type);
  bool numeric = IsIntegerType(source) || IsFloatType(source);
  if (numeric && IsIntegerType(type)) {
    // Integers go across without passing through double, which could not hold large int64_t values
    // exactly.
    if (IsIntegerType(source)) return MakeInteger(type, value.ToInt64());
    // Rounds instead of truncating; in the default mode ties go to even, so 2.5 gives 2 and 3.5
    // gives 4.
    double rounded = std::nearbyint(value.ToDouble());
    if (!(rounded >= -Int64Limit && rounded < Int64Limit)) throw EVariantError(Overflow);
    return MakeInteger(type, static_cast<int64_t>(rounded));
  }
  if (numeric && IsFloatType(type)) return MakeFloat(type, value.ToDouble());
  // Reached by Null, texts, Booleans, errors and interfaces: none converts to another type, and no
  // number converts to one of them.
  throw EVariantError(InvalidConversion);
}

TPlatformVariant VarArrayCreate(int32_t low, int32_t high, TVarType elementType) {
  if (!IsArrayElementType(elementType)) throw EVariantError(InvalidElementType);
  // Computed in 64 bits, since the span of two int32_t bounds can exceed 32. Bounds 0 and -1 give
  // count 0, a valid empty array; 0 and -2 give -1 and are refused.
  int64_t count = int64_t(high) - int64_t(low) + 1;
  if (count < 0) throw EVariantError(InvalidBounds);
  TPlatformVariant::TArray array;
  array.Low = low;
  array.ElementType = elementType;
  // Bytes are stored packed, not as one variant each, which lets VarArrayBytes hand them out as a
  // plain vector.
  if (elementType == varByte)
    array.Bytes.assign(static_cast<size_t>(count), 0);
  else
    array.Items.assign(static_cast<size_t>(count), ZeroOf(elementType));
  // The tag joins the array flag and the element type, so arrays of different element types are
  // different types to VarAsType.
  return TPlatformVariant(TVarType(varArray | elementType), std::move(array));
}

TPlatformVariant VarArrayOf(std::vector<TPlatformVariant> values) {
  // Bounds and indexes are int32_t, so a longer array could not be addressed to its end.
  if (values.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EVariantError(InvalidBounds);
  TPlatformVariant::TArray array;
  array.Items = std::move(values);
  return TPlatformVariant(TVarType(varArray | varVariant), std::move(array));
}

int VarArrayDimCount(const TPlatformVariant& value) noexcept {
  return VarIsArray(value) ? 1 : 0;
}

// Dimensions count from 1, and 1 is the only one. ArrayData runs first, so a value that is no
// array is reported as such whatever dim is.
int32_t VarArrayLowBound(const TPlatformVariant& value, int dim) {
  const auto& array = value.ArrayData();
  if (dim != 1) throw EVariantError(Format(InvalidDimension, dim));
  return array.Low;
}

int32_t VarArrayHighBound(const TPlatformVariant& value, int dim) {
  const auto& array = value.ArrayData();
  if (dim != 1) throw EVariantError(Format(InvalidDimension, dim));
  // The bound is inclusive: Low 5 with 3 elements gives 7. An empty array gives Low - 1, so a loop
  // from low to high does not run.
  return static_cast<int32_t>(array.Low + array.Count() - 1);
}

namespace {

size_t ElementOffset(int32_t low, int64_t count, int32_t index) {
  // Subtracting in 64 bits avoids overflow for bounds far apart. With low 5 and count 3, index 7
  // gives offset 2, while 8 gives 3 and throws.
  int64_t offset = int64_t(index) - low;
  if (offset < 0 || offset >= count) throw EVariantError(Format(IndexOutOfBounds, index));
  return static_cast<size_t>(offset);
}

} // namespace

TPlatformVariant VarArrayGet(const TPlatformVariant& array, int32_t index) {
  const auto& data = array.ArrayData();
  size_t offset = ElementOffset(data.Low, data.Count(), index);
  // A packed byte has no variant of its own, so one is made here; other elements are returned as
  // copies, and changing the result leaves the array as it was.
  if (data.ElementType == varByte) return TPlatformVariant::Byte(data.Bytes[offset]);
  return data.Items[offset];
}

// The value takes on the array's element type, so 300 put into a byte array throws an overflow.
// Bounds and conversion are both checked before the write, and a failure in either leaves the
// array unchanged.
void VarArrayPut(TPlatformVariant& array, const TPlatformVariant& value, int32_t index) {
  auto& data = array.ArrayData();
  size_t offset = ElementOffset(data.Low, data.Count(), index);
  // A converted copy first: the value may be (part of) the array itself.
  TPlatformVariant element = VarAsType(value, data.ElementType);
  if (data.ElementType == varByte)
    data.Bytes[offset] = element.AsByte();
  else
    data.Items[offset] = std::move(element);
}

// Gives direct access to the stored bytes, without a copy or a check per element. The array's
// length is the size of this vector, so resizing it also moves the high bound.
std::vector<uint8_t>& VarArrayBytes(TPlatformVariant& array) {
  auto& data = array.ArrayData();
  if (data.ElementType != varByte) throw EVariantError(NotAByteArray);
  return data.Bytes;
}

const std::vector<uint8_t>& VarArrayBytes(const TPlatformVariant& array) {
  const auto& data = array.ArrayData();
  if (data.ElementType != varByte) throw EVariantError(NotAByteArray);
  return data.Bytes;
}

} // namespace kelvo
