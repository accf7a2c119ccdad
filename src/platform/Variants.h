// The platform variant: a tagged value of one of a fixed set of types, or a
// one-dimensional array of such values with its own index bounds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Interfaces.h"

namespace kelvo {

// A variant read or converted as a type it does not hold, or a bad array access.
class EVariantError : public Exception {
public:
  using Exception::Exception;
};

// Type codes; an array reports varArray combined with its element type.
using TVarType = uint16_t;
constexpr TVarType varEmpty = 0x0000; // unassigned
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002; // int16_t
constexpr TVarType varInteger = 0x0003;  // int32_t
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;   // days since 1899-12-30
constexpr TVarType varOleStr = 0x0008; // UTF-16 text
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;  // element type of an array of variants
constexpr TVarType varUnknown = 0x000D;  // interface reference
constexpr TVarType varShortInt = 0x0010; // int8_t
constexpr TVarType varByte = 0x0011;     // uint8_t
constexpr TVarType varWord = 0x0012;     // uint16_t
constexpr TVarType varLongWord = 0x0013; // uint32_t
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varString = 0x0100; // byte string
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;

// A fixed-point amount with four decimal places.
struct TCurrency {
  int64_t Units = 0; // the amount times 10000

  // Rounds to the nearest unit; EVariantError when the amount does not fit.
  static TCurrency FromDouble(double amount);
  double ToDouble() const noexcept { return static_cast<double>(Units) / 10000.0; }
  friend bool operator==(TCurrency, TCurrency) = default;
};

class TPlatformVariant {
public:
  TPlatformVariant() noexcept = default; // varEmpty

  static TPlatformVariant Null();
  static TPlatformVariant Smallint(int16_t value);
  static TPlatformVariant Integer(int32_t value);
  static TPlatformVariant Int64(int64_t value);
  static TPlatformVariant ShortInt(int8_t value);
  static TPlatformVariant Byte(uint8_t value);
  static TPlatformVariant Word(uint16_t value);
  static TPlatformVariant LongWord(uint32_t value);
  static TPlatformVariant Single(float value);
  static TPlatformVariant Double(double value);
  static TPlatformVariant Currency(TCurrency value);
  static TPlatformVariant Date(double value);
  static TPlatformVariant OleStr(std::u16string value);
  static TPlatformVariant String(std::string value);
  static TPlatformVariant Boolean(bool value);
  static TPlatformVariant Unknown(KPtr<IKUnknown> value);
  static TPlatformVariant Error(int32_t code);

  TVarType VarType() const noexcept;
  void Clear() noexcept { *this = TPlatformVariant(); }

  // Reads of the exact type held; any other type raises EVariantError.
  int16_t AsSmallint() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  int8_t AsShortInt() const;
  uint8_t AsByte() const;
  uint16_t AsWord() const;
  uint32_t AsLongWord() const;
  float AsSingle() const;
  double AsDouble() const;
  TCurrency AsCurrency() const;
  double AsDate() const;
  const std::u16string& AsOleStr() const;
  const std::string& AsString() const;
  bool AsBoolean() const;
  const KPtr<IKUnknown>& AsUnknown() const;
  int32_t AsError() const;

  // Widening reads: any integer type; any number, currency or date.
  int64_t ToInt64() const;
  double ToDouble() const;

  // Same type and same value; arrays compare bounds, element type and elements;
  // interfaces compare by identity.
  friend bool operator==(const TPlatformVariant& a, const TPlatformVariant& b);

private:
  friend TPlatformVariant VarArrayCreate(int32_t low, int32_t high, TVarType elementType);
  friend int32_t VarArrayLowBound(const TPlatformVariant& value, int dim);
  friend int32_t VarArrayHighBound(const TPlatformVariant& value, int dim);
  friend TPlatformVariant VarArrayGet(const TPlatformVariant& array, int32_t index);
  friend void VarArrayPut(TPlatformVariant& array, const TPlatformVariant& value, int32_t index);
  friend TPlatformVariant VarArrayOf(std::vector<TPlatformVariant> values);
  friend std::vector<uint8_t>& VarArrayBytes(TPlatformVariant& array);
  friend const std::vector<uint8_t>& VarArrayBytes(const TPlatformVariant& array);

  struct TArray {
    int32_t Low = 0;
    TVarType ElementType = varVariant;
    std::vector<TPlatformVariant> Items; // every element type but varByte
    std::vector<uint8_t> Bytes;          // varByte: the bytes themselves
    int64_t Count() const noexcept;
    friend bool operator==(const TArray&, const TArray&) = default;
  };
  // Integers, Booleans and error codes share the integer slot, every float
  // kind the double slot; the type tag tells them apart.
  using TPayload = std::variant<std::monostate, int64_t, double, TCurrency, std::string,
                                std::u16string, KPtr<IKUnknown>, TArray>;

  TPlatformVariant(TVarType type, TPayload payload) : type_(type), payload_(std::move(payload)) {}
  void Expect(TVarType type) const;
  const TArray& ArrayData() const;
  TArray& ArrayData();

  TVarType type_ = varEmpty;
  TPayload payload_;
};

TVarType VarType(const TPlatformVariant& value) noexcept;
bool VarIsEmpty(const TPlatformVariant& value) noexcept;
bool VarIsNull(const TPlatformVariant& value) noexcept;
bool VarIsArray(const TPlatformVariant& value) noexcept;

// Converts between number types (integers, floats, currency, date), with a
// range check; a value of the target type, or any value to varVariant, is
// kept; varEmpty gives the target's zero. Anything else raises EVariantError.
TPlatformVariant VarAsType(const TPlatformVariant& value, TVarType type);

// An array with bounds low..high (high = low - 1 makes an empty one); every
// element starts as its type's zero (varEmpty for varVariant).
TPlatformVariant VarArrayCreate(int32_t low, int32_t high, TVarType elementType);
// An array of variants with bounds 0..count-1.
TPlatformVariant VarArrayOf(std::vector<TPlatformVariant> values);
int VarArrayDimCount(const TPlatformVariant& value) noexcept; // 1 for an array, else 0
int32_t VarArrayLowBound(const TPlatformVariant& value, int dim = 1);
int32_t VarArrayHighBound(const TPlatformVariant& value, int dim = 1);
// Element access by index within the bounds; a put converts the value to the
// element type as VarAsType does.
TPlatformVariant VarArrayGet(const TPlatformVariant& array, int32_t index);
void VarArrayPut(TPlatformVariant& array, const TPlatformVariant& value, int32_t index);
// Direct access to the bytes of a varByte array (element low is byte 0).
std::vector<uint8_t>& VarArrayBytes(TPlatformVariant& array);
const std::vector<uint8_t>& VarArrayBytes(const TPlatformVariant& array);

} // namespace kelvo
