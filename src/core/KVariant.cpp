#include "kelvo/core/KVariant.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "kelvo/core/KCollation.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/core/KUtf8.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

// clang-tidy's clang 14 does not see libstdc++'s std::string() as constant.
#ifdef __clang__
const TKVariant NullValue{};
#else
constinit const TKVariant NullValue{};
#endif

// ---------------------------------------------------------------------------
// SQL types

namespace detail {

void RaiseValueOutOfRange(const std::string& value, const std::string& column, TKSQLType type) {
  throw EConvertError(Format(MsgValueOutOfRange, value, column, SqlTypeName(type)));
}

std::string FloatValueText(long double value) {
  return FormatSQLDouble(static_cast<double>(value));
}

} // namespace detail

std::string SqlTypeName(TKSQLType type) {
  // Indexed by the numeric value of TKSQLType, so the order here must follow the enumeration; a
  // new type needs its name at the same position.
  static const char* const names[] = {
      "Unknown", "Boolean", "Byte",       "Short",       "Integer",       "Long",
      "Float",   "Double",  "BigDecimal", "String",      "UnicodeString", "Bytes",
      "Date",    "Time",    "Timestamp",  "AsciiStream", "UnicodeStream", "BinaryStream",
  };
  // Only the low seven bits choose the name, so 0x81 reads as entry 1, "Boolean". An index past
  // the table falls back to "Unknown".
  const unsigned index = static_cast<unsigned>(type) & 0x7F;
  return index < std::size(names) ? names[index] : names[stUnknown];
}

// ---------------------------------------------------------------------------
// Byte and wide text

namespace {

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // Characters above the 16-bit range become a surrogate pair holding ten bits each. U+1F600
    // less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give
    // 0xDE00. DecodeUtf8 yields nothing above U+10FFFF, so both halves stay within their ranges.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

bool IsHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

// UTF-16 to UTF-8. The reserve is a starting size only, since one unit can need up to three bytes.
std::string NarrowString(std::u16string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The length test comes before text[i + 1] is read, so a high surrogate at the very end is
    // treated as unpaired.
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Reverses AppendUtf16: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
      // step of i skips the low half, which would otherwise be taken for a lone surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      // A lone surrogate has no valid UTF-8 form, so it turns into U+FFFD and the original unit
      // cannot be recovered.
      c = ReplacementChar;
    }
    AppendUtf8(result, c);
  }
  return result;
}

std::u16string WidenString(std::string_view text) {
  std::u16string result;
  // Enough for the whole result: a sequence of n bytes never yields more than n units, the longest
  // being four bytes for two units.
  result.reserve(text.size());
  for (size_t pos = 0; pos < text.size();)
    AppendUtf16(result, DecodeUtf8(text, pos));
  return result;
}

// ---------------------------------------------------------------------------
// Conversions

namespace {

// A platform arithmetic error; its wording is the platform's, not the catalogue's.
constexpr const char* DivisionByZeroText = "Integer division by zero";

// Raised when a value of one kind cannot be converted to another. Being noreturn, it can end a
// switch in a function that must return a value.
[[noreturn]] void RaiseTypesMismatch() {
  throw EKVariantException(MsgTypesMismatch);
}
// Raised when the left operand's kind has no such operation, as opposed to a right operand that
// cannot be converted.
[[noreturn]] void RaiseUnsupportedOperation() {
  throw EKVariantException(MsgUnsupportedOperation);
}

// Sets the kind and leaves the data fields as TKVariant initialises them; that is also what a null
// yields when Convert turns it into another kind.
TKVariant OfKind(TKValueKind kind) {
  TKVariant result;
  result.Kind = kind;
  return result;
}

TKVariant BooleanOf(bool value) {
  TKVariant result = OfKind(vkBoolean);
  result.BooleanValue = value;
  return result;
}

TKVariant IntegerOf(int64_t value) {
  TKVariant result = OfKind(vkInteger);
  result.IntegerValue = value;
  return result;
}

TKVariant FloatOf(long double value) {
  TKVariant result = OfKind(vkFloat);
  result.FloatValue = value;
  return result;
}

// Copies value's kind field into dest, whose kind is already set.
void CopyKindField(const TKVariant& value, TKVariant& dest) {
  // Fields of the other kinds are left alone in dest and may still hold earlier contents, so a
  // reader must go by Kind. There is no default branch: a new kind needs its own case here or its
  // data is silently not copied.
  switch (value.Kind) {
  case vkNull:
    break;
  case vkBoolean:
    dest.BooleanValue = value.BooleanValue;
    break;
  case vkInteger:
    dest.IntegerValue = value.IntegerValue;
    break;
  case vkFloat:
    dest.FloatValue = value.FloatValue;
    break;
  case vkString:
    dest.StringValue = value.StringValue;
    break;
  case vkUnicodeString:
    dest.UnicodeStringValue = value.UnicodeStringValue;
    break;
  case vkDateTime:
    dest.DateTimeValue = value.DateTimeValue;
    break;
  case vkPointer:
    dest.PointerValue = value.PointerValue;
    break;
  case vkInterface:
    dest.InterfaceValue = value.InterfaceValue;
    break;
  }
}

// Truncates toward zero; values beyond the 64-bit range saturate and NaN gives
// 0, where a plain cast would be undefined.
int64_t TruncToInteger(long double value) {
  constexpr long double limit = 9223372036854775808.0L; // 2^63
  if (std::isnan(value)) return 0;
  // The two limits are tested differently because 2^63 itself does not fit into int64_t while
  // -2^63 does, and the latter passes through the cast unchanged.
  if (value >= limit) return std::numeric_limits<int64_t>::max();
  if (value < -limit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

int64_t IntegerFromPointer(const void* pointer) {
  // Goes through intptr_t so that the width change is an ordinary integer conversion;
  // PointerFromInteger takes the same way back and restores the address.
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer));
}

void* PointerFromInteger(int64_t value) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(value));
}

const char* BooleanText(bool value) {
  return value ? "TRUE" : "FALSE";
}

// Convert deals with nulls and equal kinds before it calls this and the other Soft helpers, so
// what lands in the default branch here is a pointer or an interface.
bool SoftBoolean(const TKVariant& value) {
  switch (value.Kind) {
  case vkInteger:
    return value.IntegerValue != 0;
  case vkFloat:
    return value.FloatValue != 0;
  case vkDateTime:
    return value.DateTimeValue != 0;
  case vkString:
    // Text that is not one of the accepted words or a non-zero integer counts as false; it does
    // not raise.
    return ParseBoolText(value.StringValue);
  case vkUnicodeString:
    return ParseBoolText(NarrowString(value.UnicodeStringValue));
  default:
    RaiseTypesMismatch();
  }
}

// The most tolerant of the helpers: text that is no integer gives 0, a float or date-time loses
// its fraction (2.75 becomes 2), and a pointer gives its address. An interface raises.
int64_t SoftInteger(const TKVariant& value) {
  switch (value.Kind) {
  case vkBoolean:
    return value.BooleanValue ? 1 : 0;
  case vkFloat:
    return TruncToInteger(value.FloatValue);
  case vkDateTime:
    return TruncToInteger(value.DateTimeValue);
  case vkString:
    return StrToIntDef(value.StringValue, 0);
  case vkUnicodeString:
    return StrToIntDef(NarrowString(value.UnicodeStringValue), 0);
  case vkPointer:
    return IntegerFromPointer(value.PointerValue);
  default:
    RaiseTypesMismatch();
  }
}

long double SoftFloat(const TKVariant& value) {
  switch (value.Kind) {
  case vkBoolean:
    return value.BooleanValue ? 1 : 0;
  case vkInteger:
    return static_cast<long double>(value.IntegerValue);
  case vkDateTime:
    return value.DateTimeValue;
  case vkString:
    // Text that is no number gives 0, and a leading "$" is skipped, so "$12.5" reads as 12.5.
    return ParseSQLFloatOr(value.StringValue, 0);
  case vkUnicodeString:
    return ParseSQLFloatOr(NarrowString(value.UnicodeStringValue), 0);
  default:
    RaiseTypesMismatch();
  }
}

// The byte-string text of a Boolean, number or date-time.
std::string SoftString(const TKVariant& value) {
  switch (value.Kind) {
  case vkBoolean:
    // Upper case here, but "True" and "False" in SoftUnicodeString: the two string kinds show a
    // Boolean differently, and a case-sensitive comparison tells them apart. ParseBoolText reads
    // both forms.
    return BooleanText(value.BooleanValue);
  case vkInteger:
    return std::to_string(value.IntegerValue);
  case vkFloat:
    return FormatSQLFloat(value.FloatValue);
  case vkUnicodeString:
    return NarrowString(value.UnicodeStringValue);
  case vkDateTime:
    return FormatSQLDateTime(value.DateTimeValue);
  default:
    RaiseTypesMismatch();
  }
}

std::u16string SoftUnicodeString(const TKVariant& value) {
  switch (value.Kind) {
  case vkBoolean:
    return value.BooleanValue ? u"True" : u"False";
  case vkString:
    return WidenString(value.StringValue);
  case vkInteger:
  case vkFloat:
  case vkDateTime:
    // Numbers and date-times are formatted by SoftString and then widened, so both string kinds
    // show the same digits.
    return WidenString(SoftString(value));
  default:
    RaiseTypesMismatch();
  }
}

// Numbers are taken over unchanged as the date-time value. A Boolean raises here, although it
// converts to an integer or a float.
double SoftDateTime(const TKVariant& value) {
  switch (value.Kind) {
  case vkInteger:
    return static_cast<double>(value.IntegerValue);
  case vkFloat:
    return static_cast<double>(value.FloatValue);
  case vkString:
    return ParseSQLDateTime(value.StringValue);
  case vkUnicodeString:
    return ParseSQLDateTime(NarrowString(value.UnicodeStringValue));
  default:
    RaiseTypesMismatch();
  }
}

template <class T> int ThreeWay(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Two's-complement wrap-around without signed overflow.
int64_t WrapAdd(int64_t a, int64_t b) {
  // Unsigned arithmetic is modulo 2^64, so the largest int64_t plus 1 becomes the smallest. The
  // signed sum would be undefined there.
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrapSubtract(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t WrapMultiply(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t WrapNegate(int64_t a) {
  // The smallest int64_t has no positive counterpart and comes back unchanged.
  return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
}

int64_t CheckedDivide(int64_t a, int64_t b) {
  if (b == 0) throw EDivByZero(DivisionByZeroText);
  // Negating gives the same quotient for all other dividends; the smallest int64_t stays itself.
  if (b == -1) return WrapNegate(a); // INT64_MIN / -1 traps in hardware
  return a / b;
}

int64_t CheckedModulo(int64_t a, int64_t b) {
  if (b == 0) throw EDivByZero(DivisionByZeroText);
  // Any integer leaves remainder 0 when divided by -1, and the early return avoids the same
  // overflowing division as in CheckedDivide.
  if (b == -1) return 0;
  return a % b;
}

} // namespace

// ---------------------------------------------------------------------------
// TKDefaultVariantManager

bool TKDefaultVariantManager::IsNull(const TKVariant& value) const {
  return value.Kind == vkNull;
}

void TKDefaultVariantManager::SetNull(TKVariant& value) const {
  // Only the kind changes; the data fields keep their contents but no longer count.
  value.Kind = vkNull;
}

// The strict rules: a Boolean widens to an integer or float, an integer to a float, and the two
// string kinds convert into each other. Any other pair of different kinds raises, so a float is
// not cut to an integer and text is not parsed.
TKVariant TKDefaultVariantManager::Convert(const TKVariant& value, TKValueKind newKind) const {
  TKVariant result = OfKind(newKind);
  // A null converts to any kind without raising. The result carries newKind and its initial field
  // value, so it is no longer null; callers that must keep nulls apart have to test before
  // converting.
  if (newKind == vkNull || value.Kind == vkNull) return result;
  if (value.Kind == newKind) {
    CopyKindField(value, result);
    return result;
  }
  switch (newKind) {
  case vkInteger:
    if (value.Kind != vkBoolean) RaiseTypesMismatch();
    result.IntegerValue = value.BooleanValue ? 1 : 0;
    break;
  case vkFloat:
    if (value.Kind == vkBoolean)
      result.FloatValue = value.BooleanValue ? 1 : 0;
    else if (value.Kind == vkInteger)
      result.FloatValue = static_cast<long double>(value.IntegerValue);
    else
      RaiseTypesMismatch();
    break;
  case vkString:
    if (value.Kind != vkUnicodeString) RaiseTypesMismatch();
    result.StringValue = NarrowString(value.UnicodeStringValue);
    break;
  case vkUnicodeString:
    if (value.Kind != vkString) RaiseTypesMismatch();
    result.UnicodeStringValue = WidenString(value.StringValue);
    break;
  default:
    RaiseTypesMismatch();
  }
  return result;
}

void TKDefaultVariantManager::Assign(const TKVariant& source, TKVariant& dest) const {
  dest.Kind = source.Kind;
  // Other fields of dest keep what they held, so assigning an integer over a string leaves the old
  // text in place, unused.
  CopyKindField(source, dest);
}

TKVariant TKDefaultVariantManager::Clone(const TKVariant& value) const {
  TKVariant result;
  Assign(value, result);
  return result;
}

int TKDefaultVariantManager::Compare(const TKVariant& value1, const TKVariant& value2) const {
  switch (value1.Kind) {
  case vkNull:
    return value2.Kind == vkNull ? 0 : -1;
  case vkBoolean:
    return ThreeWay(value1.BooleanValue, GetAsBoolean(value2));
  case vkInteger:
    return ThreeWay(value1.IntegerValue, GetAsInteger(value2));
  case vkFloat: {
    // Values closer than this are equal, so round-off does not split them.
    constexpr long double tolerance = 0.00001L;
    const long double difference = value1.FloatValue - GetAsFloat(value2);
    return difference < -tolerance ? -1 : (difference > tolerance ? 1 : 0);
  }
  case vkString:
    return CollateCompare(value1.StringValue, GetAsString(value2));
  case vkUnicodeString:
    return CollateCompare(value1.UnicodeStringValue, GetAsUnicodeString(value2));
  case vkDateTime:
    return ThreeWay(value1.DateTimeValue, GetAsDateTime(value2));
  case vkPointer:
    return ThreeWay(IntegerFromPointer(value1.PointerValue), GetAsInteger(value2));
  case vkInterface:
    return 0;
  }
  RaiseUnsupportedOperation();
}

bool TKDefaultVariantManager::GetAsBoolean(const TKVariant& value) const {
  // The getters all follow this pattern: Convert does the checking, and the field that belongs to
  // the requested kind is read from its result.
  return Convert(value, vkBoolean).BooleanValue;
}

int64_t TKDefaultVariantManager::GetAsInteger(const TKVariant& value) const {
  return Convert(value, vkInteger).IntegerValue;
}

long double TKDefaultVariantManager::GetAsFloat(const TKVariant& value) const {
  return Convert(value, vkFloat).FloatValue;
}

std::string TKDefaultVariantManager::GetAsString(const TKVariant& value) const {
  // Convert's result is a temporary, so its text can be moved out instead of copied.
  return std::move(Convert(value, vkString).StringValue);
}

std::u16string TKDefaultVariantManager::GetAsUnicodeString(const TKVariant& value) const {
  return std::move(Convert(value, vkUnicodeString).UnicodeStringValue);
}

double TKDefaultVariantManager::GetAsDateTime(const TKVariant& value) const {
  return Convert(value, vkDateTime).DateTimeValue;
}

void* TKDefaultVariantManager::GetAsPointer(const TKVariant& value) const {
  return Convert(value, vkPointer).PointerValue;
}

KPtr<IKUnknown> TKDefaultVariantManager::GetAsInterface(const TKVariant& value) const {
  return std::move(Convert(value, vkInterface).InterfaceValue);
}

void TKDefaultVariantManager::SetAsBoolean(TKVariant& value, bool data) const {
  // Each setter changes the kind together with its own field; setting one without the other would
  // make the value read a stale field.
  value.Kind = vkBoolean;
  value.BooleanValue = data;
}

void TKDefaultVariantManager::SetAsInteger(TKVariant& value, int64_t data) const {
  value.Kind = vkInteger;
  value.IntegerValue = data;
}

void TKDefaultVariantManager::SetAsFloat(TKVariant& value, long double data) const {
  value.Kind = vkFloat;
  value.FloatValue = data;
}

void TKDefaultVariantManager::SetAsString(TKVariant& value, std::string_view data) const {
  value.Kind = vkString;
  value.StringValue.assign(data);
}

void TKDefaultVariantManager::SetAsUnicodeString(TKVariant& value, std::u16string_view data) const {
  value.Kind = vkUnicodeString;
  value.UnicodeStringValue.assign(data);
}

void TKDefaultVariantManager::SetAsDateTime(TKVariant& value, double data) const {
  value.Kind = vkDateTime;
  value.DateTimeValue = data;
}

void TKDefaultVariantManager::SetAsPointer(TKVariant& value, void* data) const {
  value.Kind = vkPointer;
  // Stores the bare address; the value does not own what it points to.
  value.PointerValue = data;
}

void TKDefaultVariantManager::SetAsInterface(TKVariant& value, const KPtr<IKUnknown>& data) const {
  value.Kind = vkInterface;
  value.InterfaceValue = data;
}

// The result takes the left operand's kind. With the soft manager, integer 5 plus string "7" gives
// 12, but string "5" plus integer 7 gives "57". A null on the left gives null, while a null on the
// right is converted like any other value.
TKVariant TKDefaultVariantManager::AddValues(const TKVariant& value1,
                                             const TKVariant& value2) const {
  TKVariant result = OfKind(value1.Kind);
  switch (value1.Kind) {
  case vkNull:
    break;
  case vkInteger:
    result.IntegerValue = WrapAdd(value1.IntegerValue, GetAsInteger(value2));
    break;
  case vkFloat:
    result.FloatValue = value1.FloatValue + GetAsFloat(value2);
    break;
  case vkString:
    result.StringValue = value1.StringValue + GetAsString(value2);
    break;
  case vkUnicodeString:
    result.UnicodeStringValue = value1.UnicodeStringValue + GetAsUnicodeString(value2);
    break;
  case vkDateTime:
    result.DateTimeValue = value1.DateTimeValue + GetAsDateTime(value2);
    break;
  default:
    RaiseUnsupportedOperation();
  }
  return result;
}

// Unlike AddValues this has no branch for date-times, so subtracting from one raises.
TKVariant TKDefaultVariantManager::SubtractValues(const TKVariant& value1,
                                                  const TKVariant& value2) const {
  switch (value1.Kind) {
  case vkNull:
    return NullValue;
  case vkInteger:
    return IntegerOf(WrapSubtract(value1.IntegerValue, GetAsInteger(value2)));
  case vkFloat:
    return FloatOf(value1.FloatValue - GetAsFloat(value2));
  default:
    RaiseUnsupportedOperation();
  }
}

TKVariant TKDefaultVariantManager::MultiplyValues(const TKVariant& value1,
                                                  const TKVariant& value2) const {
  switch (value1.Kind) {
  case vkNull:
    return NullValue;
  case vkInteger:
    // An integer on the left makes the whole product an integer: under the soft rules 3 times 2.5
    // is 3 times 2, which is 6, while 2.5 times 3 is 7.5.
    return IntegerOf(WrapMultiply(value1.IntegerValue, GetAsInteger(value2)));
  case vkFloat:
    return FloatOf(value1.FloatValue * GetAsFloat(value2));
  default:
    RaiseUnsupportedOperation();
  }
}

TKVariant TKDefaultVariantManager::DivideValues(const TKVariant& value1,
                                                const TKVariant& value2) const {
  switch (value1.Kind) {
  case vkNull:
    return NullValue;
  case vkInteger:
    // Integer quotients are cut toward zero, 7 / 2 giving 3, and a zero divisor raises EDivByZero.
    // The float branch makes no such check and leaves a zero divisor to floating-point arithmetic.
    return IntegerOf(CheckedDivide(value1.IntegerValue, GetAsInteger(value2)));
  case vkFloat:
    return FloatOf(value1.FloatValue / GetAsFloat(value2));
  default:
    RaiseUnsupportedOperation();
  }
}

TKVariant TKDefaultVariantManager::ModuloValues(const TKVariant& value1,
                                                const TKVariant& value2) const {
  switch (value1.Kind) {
  case vkNull:
    return NullValue;
  case vkInteger:
    // The remainder takes the sign of the left operand: -7 modulo 2 is -1.
    return IntegerOf(CheckedModulo(value1.IntegerValue, GetAsInteger(value2)));
  default:
    RaiseUnsupportedOperation();
  }
}

TKVariant TKDefaultVariantManager::PowerValues(const TKVariant& value1,
                                               const TKVariant& value2) const {
  switch (value1.Kind) {
  case vkNull:
    return NullValue;
  case vkInteger:
  case vkFloat:
    // The result is a float even for two integers, so 2 to the power 10 is the float 1024. The
    // left operand goes through GetAsFloat too because it may be an integer.
    return FloatOf(std::pow(GetAsFloat(value1), GetAsFloat(value2)));
  default:
    RaiseUnsupportedOperation();
  }
}

TKVariant TKDefaultVariantManager::AndValues(const TKVariant& value1,
                                             const TKVariant& value2) const {
  switch (value1.Kind) {
  case vkNull:
    return NullValue;
  case vkInteger:
    // Bitwise for integers: 6 and 3 give 2.
    return IntegerOf(value1.IntegerValue & GetAsInteger(value2));
  case vkBoolean:
    // A false left operand settles the result, so the right one is not converted and cannot raise,
    // whatever its kind.
    return BooleanOf(value1.BooleanValue && GetAsBoolean(value2));
  default:
    RaiseUnsupportedOperation();
  }
}

TKVariant TKDefaultVariantManager::OrValues(const TKVariant& value1,
                                            const TKVariant& value2) const {
  switch (value1.Kind) {
  case vkNull:
    return NullValue;
  case vkInteger:
    return IntegerOf(value1.IntegerValue | GetAsInteger(value2));
  case vkBoolean:
    // Short-circuits as in AndValues, here when the left operand is true.
    return BooleanOf(value1.BooleanValue || GetAsBoolean(value2));
  default:
    RaiseUnsupportedOperation();
  }
}

TKVariant TKDefaultVariantManager::XorValues(const TKVariant& value1,
                                             const TKVariant& value2) const {
  switch (value1.Kind) {
  case vkNull:
    return NullValue;
  case vkInteger:
    return IntegerOf(value1.IntegerValue ^ GetAsInteger(value2));
  case vkBoolean:
    // Exclusive or depends on both sides, so the right operand is converted in every case.
    return BooleanOf(value1.BooleanValue != GetAsBoolean(value2));
  default:
    RaiseUnsupportedOperation();
  }
}

TKVariant TKDefaultVariantManager::NotValue(const TKVariant& value) const {
  switch (value.Kind) {
  case vkNull:
    return NullValue;
  case vkInteger:
    // Inverts all bits, so 5 becomes -6; it is not a test for zero.
    return IntegerOf(~value.IntegerValue);
  case vkBoolean:
    return BooleanOf(!value.BooleanValue);
  default:
    RaiseUnsupportedOperation();
  }
}

TKVariant TKDefaultVariantManager::NegateValue(const TKVariant& value) const {
  switch (value.Kind) {
  case vkNull:
    return NullValue;
  case vkInteger:
    return IntegerOf(WrapNegate(value.IntegerValue));
  case vkFloat:
    return FloatOf(-value.FloatValue);
  default:
    RaiseUnsupportedOperation();
  }
}

TKVariant TKDefaultVariantManager::EqualValues(const TKVariant& value1,
                                               const TKVariant& value2) const {
  // The six comparison methods rest on Compare and take over its rules: the left kind decides and
  // floats have a tolerance. They return a Boolean even when a null is involved, so null equals
  // null is true and not null.
  return BooleanOf(Compare(value1, value2) == 0);
}

TKVariant TKDefaultVariantManager::NotEqualValues(const TKVariant& value1,
                                                  const TKVariant& value2) const {
  return BooleanOf(Compare(value1, value2) != 0);
}

TKVariant TKDefaultVariantManager::GreaterValues(const TKVariant& value1,
                                                 const TKVariant& value2) const {
  return BooleanOf(Compare(value1, value2) > 0);
}

TKVariant TKDefaultVariantManager::LessValues(const TKVariant& value1,
                                              const TKVariant& value2) const {
  return BooleanOf(Compare(value1, value2) < 0);
}

TKVariant TKDefaultVariantManager::GreaterEqualValues(const TKVariant& value1,
                                                      const TKVariant& value2) const {
  return BooleanOf(Compare(value1, value2) >= 0);
}

TKVariant TKDefaultVariantManager::LessEqualValues(const TKVariant& value1,
                                                   const TKVariant& value2) const {
  return BooleanOf(Compare(value1, value2) <= 0);
}

// ---------------------------------------------------------------------------
// TKSoftVariantManager

TKVariant TKSoftVariantManager::Convert(const TKVariant& value, TKValueKind newKind) const {
  // The same frame as the strict Convert, with nulls and equal kinds settled first, but the
  // remaining pairs go to the Soft helpers. The getters, comparisons and arithmetic pick up these
  // looser rules by calling Convert.
  TKVariant result = OfKind(newKind);
  if (newKind == vkNull || value.Kind == vkNull) return result;
  if (value.Kind == newKind) {
    CopyKindField(value, result);
    return result;
  }
  switch (newKind) {
  case vkBoolean:
    result.BooleanValue = SoftBoolean(value);
    break;
  case vkInteger:
    result.IntegerValue = SoftInteger(value);
    break;
  case vkFloat:
    result.FloatValue = SoftFloat(value);
    break;
  case vkString:
    result.StringValue = SoftString(value);
    break;
  case vkUnicodeString:
    result.UnicodeStringValue = SoftUnicodeString(value);
    break;
  case vkDateTime:
    result.DateTimeValue = SoftDateTime(value);
    break;
  case vkPointer:
    // Only an integer can become a pointer, although SoftInteger is the way back. An interface has
    // no case at all and converts from its own kind only.
    if (value.Kind != vkInteger) RaiseTypesMismatch();
    result.PointerValue = PointerFromInteger(value.IntegerValue);
    break;
  default:
    RaiseTypesMismatch();
  }
  return result;
}

// ---------------------------------------------------------------------------
// The process-wide managers. They keep no state, so one of each serves
// every thread.

IKVariantManager& DefaultVariantManager() {
  // Built on the first call, which C++ makes safe for concurrent callers. The static KPtr keeps
  // the manager alive, so callers use the reference without owning it.
  static const KPtr<IKVariantManager> instance = MakeK<TKDefaultVariantManager>();
  return *instance;
}

IKVariantManager& SoftVariantManager() {
  static const KPtr<IKVariantManager> instance = MakeK<TKSoftVariantManager>();
  return *instance;
}

// ---------------------------------------------------------------------------
// TKAnyValue

TKAnyValue::TKAnyValue(std::string_view value) {
  // The text is kept as a string even when it looks like a number; "42" is parsed anew at each
  // GetInteger.
  DefaultVariantManager().SetAsString(value_, value);
}

bool TKAnyValue::IsNull() const {
  return SoftVariantManager().IsNull(value_);
}

TKVariant TKAnyValue::GetValue() const {
  return value_;
}

bool TKAnyValue::GetBoolean() const {
  // The getters read value_ by the soft rules and leave it unchanged. Unreadable text gives a
  // default, but a kind with no conversion, such as an interface read as a Boolean, raises
  // EKVariantException.
  return SoftVariantManager().GetAsBoolean(value_);
}

int64_t TKAnyValue::GetInteger() const {
  return SoftVariantManager().GetAsInteger(value_);
}

long double TKAnyValue::GetFloat() const {
  return SoftVariantManager().GetAsFloat(value_);
}

std::string TKAnyValue::GetString() const {
  return SoftVariantManager().GetAsString(value_);
}

std::u16string TKAnyValue::GetUnicodeString() const {
  return SoftVariantManager().GetAsUnicodeString(value_);
}

double TKAnyValue::GetDateTime() const {
  return SoftVariantManager().GetAsDateTime(value_);
}

bool TKAnyValue::Equals(const IKUnknown* value) const {
  if (value == nullptr) return false;
  const auto* boxed = dynamic_cast<const IKBoxedValue*>(value);
  // An object that holds no boxed value is left to the base class to judge.
  if (boxed == nullptr) return TKAbstractObject::Equals(value);
  // Values that cannot be read as each other's kind are simply not equal: an
  // equality test must not fail inside a collection look-up.
  try {
    // This object's kind decides, as in Compare, so a box with the integer 5 equals a box with the
    // text "5".
    return SoftVariantManager().Compare(value_, boxed->GetValue()) == 0;
  } catch (const EKVariantException&) {
    return false;
  }
}

KPtr<IKUnknown> TKAnyValue::Clone() const {
  return MakeK<TKAnyValue>(value_);
}

std::string TKAnyValue::ToString() const {
  // Raises for a pointer or an interface, since neither has a text form.
  return GetString();
}

// ---------------------------------------------------------------------------
// The platform variant bridge

TPlatformVariant ToPlatformVariant(const TKVariant& value) {
  // The bounds stay one short of the 32-bit range on both sides.
  constexpr int64_t integerLimit = 2147483646;
  switch (value.Kind) {
  case vkNull:
    break;
  case vkBoolean:
    return TPlatformVariant::Boolean(value.BooleanValue);
  case vkInteger:
    if (value.IntegerValue >= -integerLimit && value.IntegerValue <= integerLimit)
      return TPlatformVariant::Integer(static_cast<int32_t>(value.IntegerValue));
    // Larger integers travel as decimal text: 2147483646 stays an integer, but 2147483647 becomes
    // the string "2147483647" and comes back through FromPlatformVariant as a string.
    return TPlatformVariant::String(std::to_string(value.IntegerValue));
  case vkFloat:
    // The platform variant holds a double, so digits that only the extended float can carry are
    // rounded away.
    return TPlatformVariant::Double(static_cast<double>(value.FloatValue));
  case vkString:
    return TPlatformVariant::String(value.StringValue);
  case vkUnicodeString:
    return TPlatformVariant::OleStr(value.UnicodeStringValue);
  case vkDateTime:
    return TPlatformVariant::Date(value.DateTimeValue);
  case vkPointer:
    // The pointer kind does not survive a round trip: FromPlatformVariant reads varInt64 as an
    // integer.
    return TPlatformVariant::Int64(IntegerFromPointer(value.PointerValue));
  case vkInterface:
    return TPlatformVariant::Unknown(value.InterfaceValue);
  }
  return TPlatformVariant::Null();
}

TPlatformVariant ToPlatformVariantArray(const TKVariantDynArray& values) {
  std::vector<TPlatformVariant> items;
  items.reserve(values.size());
  for (const TKVariant& value : values)
    items.push_back(ToPlatformVariant(value));
  return VarArrayOf(std::move(items));
}

TKVariant FromPlatformVariant(const TPlatformVariant& value) {
  // Starts out null and stays so for a type without a case below, arrays included; those belong to
  // FromPlatformVariantArray.
  TKVariant result;
  IKVariantManager& manager = DefaultVariantManager();
  switch (VarType(value)) {
  case varSmallint:
  case varInteger:
  case varByte:
  case varShortInt:
  case varWord:
  case varLongWord:
  case varInt64:
    manager.SetAsInteger(result, value.ToInt64());
    break;
  // All three end up as a float, so the distinction between currency and floating point is lost.
  case varSingle:
  case varDouble:
  case varCurrency:
    manager.SetAsFloat(result, value.ToDouble());
    break;
  case varDate:
    manager.SetAsDateTime(result, value.AsDate());
    break;
  case varOleStr:
    manager.SetAsUnicodeString(result, value.AsOleStr());
    break;
  case varString:
    manager.SetAsString(result, value.AsString());
    break;
  case varBoolean:
    manager.SetAsBoolean(result, value.AsBoolean());
    break;
  case varUnknown:
    manager.SetAsInterface(result, value.AsUnknown());
    break;
  default:
    break;
  }
  return result;
}

TKVariantDynArray FromPlatformVariantArray(const TPlatformVariant& value) {
  // A value that is no array is treated as a list of one.
  if (!VarIsArray(value)) return {FromPlatformVariant(value)};
  const int32_t low = VarArrayLowBound(value);
  const int32_t high = VarArrayHighBound(value);
  TKVariantDynArray result;
  // Computed in 64 bits because high - low + 1 can exceed the 32-bit range. An empty array with
  // bounds 0 and -1 gives 0, and the loop below does not run.
  result.reserve(static_cast<size_t>(int64_t(high) - low + 1));
  // The index is 64 bits wide so that it can step past a high bound of 2147483647 and end the
  // loop; within the loop it fits the cast back to 32 bits. The result starts at 0 whatever the
  // low bound was.
  for (int64_t index = low; index <= high; ++index)
    result.push_back(FromPlatformVariant(VarArrayGet(value, static_cast<int32_t>(index))));
  return result;
}

} // namespace kelvo
