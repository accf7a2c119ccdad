#include "kelvo/platform/DbFieldTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kelvo/platform/Db.h"
#include "kelvo/platform/DbConsts.h"
#include "kelvo/platform/DbUtils.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

using namespace DbConsts;
using namespace DbUtils;

namespace {

// Rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3, and raises FieldRangeError when
// the result does not fit. The field is needed only to name it in that message.
int64_t RoundToInt64(double value, const TField& field) {
  const double rounded = std::round(value);
  // The upper bound is 2 to the power 63, one more than the largest int64, so it must be compared
  // with a strict less-than. Writing the test as a negated "in range" also catches NaN, for which
  // each comparison is false. Casting such values would be undefined behaviour.
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
    DatabaseErrorFmt(FieldRangeError, {FloatToStr(value), field.DisplayName(),
                                       "-9223372036854775808", "9223372036854775807"});
  return static_cast<int64_t>(rounded);
}

} // namespace

// ---------------------------------------------------------------------------
// TStringField

TStringField::TStringField(TComponent* owner) : TField(owner, ftString, 20) {}

std::string TStringField::GetAsString() const {
  // Read into a buffer on the stack, so that a short text costs no
  // allocation (a long field reads into the result itself), then cut at the
  // terminator.
  const size_t bytes = static_cast<size_t>(Size()) + 1;
  char local[256];
  std::string text;
  char* data = local;
  if (bytes > sizeof local) {
    text.assign(bytes, '\0');
    data = text.data();
  } else {
    std::memset(local, 0, bytes);
  }
  if (!GetData(data)) return {};
  data[bytes - 1] = '\0';
  if (transliterate_ && DataSet()) DataSet()->Translate(data, data, false);
  if (data == local)
    text.assign(local, std::strlen(local));
  else
    text.resize(std::strlen(text.c_str()));
  if (FixedChar())
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
  return text;
}

void TStringField::CheckText(std::string_view text) const {
  const size_t bytes = static_cast<size_t>(Size());
  const size_t chars = charLength_ > 0 ? static_cast<size_t>(charLength_) : bytes;
  if (TextFitsColumn(text, bytes, chars)) return;
  if (text.find('\0') != std::string_view::npos)
    DatabaseErrorFmt(FieldTextHoldsNul, {DisplayName()});
  DatabaseErrorFmt(FieldTextTooLong, {std::to_string(ColumnTextLength(text, bytes, chars)),
                                      DisplayName(), std::to_string(chars), std::to_string(bytes)});
}

void TStringField::SetAsString(const std::string& value) {
  CheckText(value);
  std::vector<char> buffer(static_cast<size_t>(Size()) + 1, '\0');
  std::memcpy(buffer.data(), value.data(), value.size());
  if (transliterate_ && DataSet()) DataSet()->Translate(buffer.data(), buffer.data(), true);
  SetData(buffer.data());
}

int32_t TStringField::GetAsInteger() const {
  // Parsing at 64 bits first lets "3000000000" be recognised as a number and then refused as too
  // large, instead of being truncated.
  const int64_t value = GetAsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX) ConvertError(GetAsString(), InvalidIntegerValue);
  return static_cast<int32_t>(value);
}

int64_t TStringField::GetAsLargeInt() const {
  const std::string text = GetAsString();
  int64_t value = 0;
  // Null and blank text both read as 0 rather than failing; only text with something in it has to
  // parse. GetAsFloat and GetAsDateTime follow the same rule.
  if (Trim(text).empty()) return 0;
  if (!TryParseInt64(text, value)) ConvertError(text, InvalidIntegerValue);
  return value;
}

double TStringField::GetAsFloat() const {
  const std::string text = GetAsString();
  double value = 0;
  if (Trim(text).empty()) return 0;
  if (!TryParseDouble(text, value)) ConvertError(text, InvalidFloatValue);
  return value;
}

bool TStringField::GetAsBoolean() const {
  const std::string text(Trim(GetAsString()));
  if (text.empty()) return false;
  // Only the first letter counts, in either case: "yes" and "T" are true, "No" is false, while "1"
  // or "0" raises a conversion error.
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (c == 'T' || c == 'Y') return true;
  if (c == 'F' || c == 'N') return false;
  ConvertError(text, InvalidBoolValue);
}

double TStringField::GetAsDateTime() const {
  const std::string text = GetAsString();
  double value = 0;
  if (Trim(text).empty()) return 0;
  if (!TryTextToDateTime(text, ftDateTime, value)) ConvertError(text, InvalidDateTime);
  return value;
}

TPlatformVariant TStringField::GetAsVariant() const {
  // GetAsString returns empty text for null, so null has to be tested separately to reach the
  // caller as a Null variant.
  if (IsNull()) return TPlatformVariant::Null();
  return TPlatformVariant::String(GetAsString());
}

void TStringField::SetAsInteger(int32_t value) {
  SetAsString(std::to_string(value));
}
void TStringField::SetAsLargeInt(int64_t value) {
  SetAsString(std::to_string(value));
}
void TStringField::SetAsFloat(double value) {
  SetAsString(FloatToStr(value));
}
void TStringField::SetAsBoolean(bool value) {
  // GetAsBoolean looks only at the first letter, so the value survives even in a field of size 1,
  // where "True" is cut to "T".
  SetAsString(value ? "True" : "False");
}
void TStringField::SetAsDateTime(double value) {
  SetAsString(DateTimeText(value, ftDateTime));
}

namespace {

// The text form of a variant for text fields.
std::string VariantText(const TPlatformVariant& value, const TField& field) {
  // Callers deal with null and empty variants first, because here they would fall into the default
  // branch and raise an access error, as arrays do.
  const TVarType type = value.VarType();
  switch (type) {
  case varString:
    return value.AsString();
  case varOleStr:
    return Utf16ToUtf8(value.AsOleStr());
  case varBoolean:
    return value.AsBoolean() ? "True" : "False";
  case varCurrency:
    return CurrencyText(value.AsCurrency());
  case varDate:
    return DateTimeText(value.AsDate(), ftDateTime);
  case varSingle:
  case varDouble:
    return FloatToStr(value.AsDouble());
  case varSmallint:
  case varInteger:
  case varInt64:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
    return std::to_string(value.ToInt64());
  default:
    DatabaseErrorFmt(FieldAccessError, {field.DisplayName(), "Variant"});
  }
}

bool IsEmptyOrNull(const TPlatformVariant& value) {
  return VarIsNull(value) || VarIsEmpty(value);
}

} // namespace

void TStringField::SetAsVariant(const TPlatformVariant& value) {
  if (IsEmptyOrNull(value))
    Clear();
  else
    SetAsString(VariantText(value, *this));
}

// ---------------------------------------------------------------------------
// TWideStringField

TWideStringField::TWideStringField(TComponent* owner) : TField(owner, ftWideString, 20) {}

// The buffer handed to GetData is a string object, not raw characters, so the address of a live
// std::u16string must be passed.
std::u16string TWideStringField::AsWideString() const {
  std::u16string value;
  if (!GetData(&value)) return {};
  return value;
}

void TWideStringField::SetAsWideString(const std::u16string& value) {
  // Whole or not at all, as a text field.
  const auto size = static_cast<size_t>(Size());
  if (size > 0 && value.size() > size)
    DatabaseErrorFmt(FieldTextTooLong, {std::to_string(value.size()), DisplayName(),
                                        std::to_string(size), std::to_string(2 * size)});
  std::u16string text = value;
  SetData(&text);
}

std::string TWideStringField::GetAsString() const {
  return Utf16ToUtf8(AsWideString());
}

void TWideStringField::SetAsString(const std::string& value) {
  SetAsWideString(Utf8ToUtf16(value));
}

TPlatformVariant TWideStringField::GetAsVariant() const {
  std::u16string value;
  // GetData is called directly here because AsWideString returns an empty string for null and
  // would hide the difference.
  if (!GetData(&value)) return TPlatformVariant::Null();
  return TPlatformVariant::OleStr(std::move(value));
}

// UTF-16 variants are stored as they are; other types first become UTF-8 text through VariantText
// and are converted from there.
void TWideStringField::SetAsVariant(const TPlatformVariant& value) {
  if (IsEmptyOrNull(value))
    Clear();
  else if (value.VarType() == varOleStr)
    SetAsWideString(value.AsOleStr());
  else
    SetAsString(VariantText(value, *this));
}

// Values are exchanged as std::u16string objects, so they must be assigned. A bytewise copy would
// leave two strings owning the same memory.
void TWideStringField::CopyData(const void* source, void* dest) const {
  *static_cast<std::u16string*>(dest) = *static_cast<const std::u16string*>(source);
}

// ---------------------------------------------------------------------------
// Integer fields

TIntegerField::TIntegerField(TComponent* owner)
    : TIntegerField(owner, ftInteger, INT32_MIN, INT32_MAX) {}

// The lowest and highest values describe what the stored type can hold. StoreValue starts from
// them and lets the field's own minimum and maximum narrow them, never widen them.
TIntegerField::TIntegerField(TComponent* owner, TFieldType dataType, int64_t lowest,
                             int64_t highest)
    : TNumericField(owner, dataType, 0), lowest_(lowest), highest_(highest) {}

TSmallintField::TSmallintField(TComponent* owner)
    : TIntegerField(owner, ftSmallint, INT16_MIN, INT16_MAX) {}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner, ftWord, 0, UINT16_MAX) {}

TAutoIncField::TAutoIncField(TComponent* owner)
    : TIntegerField(owner, ftAutoInc, INT32_MIN, INT32_MAX) {}

// The sizes must agree with the types that GetValue reads and StoreValue writes: two bytes for
// smallint and word, four for the others.
int TIntegerField::DataSize() const {
  return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4;
}

// Returns false for null and then leaves the argument untouched, which is why callers start it at
// 0. The data type decides the sign: the same two bytes FFFF read as -1 in a smallint and as 65535
// in a word.
bool TIntegerField::GetValue(int64_t& value) const {
  alignas(8) uint8_t buffer[8] = {};
  if (!GetData(buffer)) return false;
  switch (DataType()) {
  case ftSmallint:
    value = ReadNative<int16_t>(buffer);
    break;
  case ftWord:
    value = ReadNative<uint16_t>(buffer);
    break;
  default:
    value = ReadNative<int32_t>(buffer);
  }
  return true;
}

void TIntegerField::StoreValue(int64_t value) {
  int64_t low = lowest_, high = highest_;
  // Both limits at 0 mean that none are set; once either is non-zero, both apply. A smallint with
  // limits 0 and 70000 accepts 0 to 32767, because the type's own highest value still wins.
  if (minValue_ != 0 || maxValue_ != 0) {
    low = std::max(low, minValue_);
    high = std::min(high, maxValue_);
  }
  // This check has to precede the casts below, which would otherwise wrap an oversized value
  // silently into the smaller type.
  if (value < low || value > high)
    RangeError(std::to_string(value), std::to_string(low), std::to_string(high));
  alignas(8) uint8_t buffer[8] = {};
  switch (DataType()) {
  case ftSmallint:
    WriteNative<int16_t>(buffer, static_cast<int16_t>(value));
    break;
  case ftWord:
    WriteNative<uint16_t>(buffer, static_cast<uint16_t>(value));
    break;
  default:
    WriteNative<int32_t>(buffer, static_cast<int32_t>(value));
  }
  SetData(buffer);
}

std::string TIntegerField::GetAsString() const {
  int64_t value = 0;
  return GetValue(value) ? std::to_string(value) : std::string();
}
int32_t TIntegerField::GetAsInteger() const {
  int64_t value = 0;
  // The result is ignored on purpose: for null the value stays at its initial 0.
  GetValue(value);
  return static_cast<int32_t>(value); // a word always fits
}
int64_t TIntegerField::GetAsLargeInt() const {
  int64_t value = 0;
  GetValue(value);
  return value;
}
double TIntegerField::GetAsFloat() const {
  return static_cast<double>(GetAsLargeInt());
}
TPlatformVariant TIntegerField::GetAsVariant() const {
  int64_t value = 0;
  if (!GetValue(value)) return TPlatformVariant::Null();
  // The variant carries the field's own width, so a word above 32767 stays positive.
  switch (DataType()) {
  case ftSmallint:
    return TPlatformVariant::Smallint(static_cast<int16_t>(value));
  case ftWord:
    return TPlatformVariant::Word(static_cast<uint16_t>(value));
  default:
    return TPlatformVariant::Integer(static_cast<int32_t>(value));
  }
}

void TIntegerField::SetAsString(const std::string& value) {
  // Blank text means null, not 0, so clearing an edit control empties the field. The other numeric
  // fields and the date fields do the same.
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  int64_t parsed = 0;
  if (!TryParseInt64(value, parsed)) ConvertError(value, InvalidIntegerValue);
  StoreValue(parsed);
}
void TIntegerField::SetAsInteger(int32_t value) {
  StoreValue(value);
}
void TIntegerField::SetAsLargeInt(int64_t value) {
  StoreValue(value);
}
void TIntegerField::SetAsFloat(double value) {
  // Rounding happens before the range check in StoreValue, so with an upper limit of 10 a value of
  // 10.4 is accepted as 10 and 10.5 is refused as 11.
  StoreValue(RoundToInt64(value, *this));
}

namespace {

// A number variant widened to 64 bits (floats rounded); text is parsed by the field.
bool VariantInteger(const TPlatformVariant& value, const TField& field, int64_t& result) {
  switch (value.VarType()) {
  case varSmallint:
  case varInteger:
  case varInt64:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
    result = value.ToInt64();
    return true;
  case varBoolean:
    result = value.AsBoolean() ? 1 : 0;
    return true;
  case varSingle:
  case varDouble:
  case varCurrency:
  case varDate:
    result = RoundToInt64(value.ToDouble(), field);
    return true;
  // False means only that the variant is text: the caller then uses its own SetAsString, with that
  // field's parsing rules and messages. Types that are neither numbers nor text raise an error
  // instead of returning.
  case varString:
  case varOleStr:
    return false;
  default:
    DatabaseErrorFmt(FieldAccessError, {field.DisplayName(), "Variant"});
  }
}

} // namespace

void TIntegerField::SetAsVariant(const TPlatformVariant& value) {
  int64_t number = 0;
  if (IsEmptyOrNull(value))
    Clear();
  else if (VariantInteger(value, *this, number))
    StoreValue(number);
  else
    SetAsString(VariantText(value, *this));
}

// ---------------------------------------------------------------------------
// TLargeintField

TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner, ftLargeint, 0) {}

// The native form is a plain int64, so the buffer is the variable itself. Null reads as 0.
int64_t TLargeintField::GetAsLargeInt() const {
  int64_t value = 0;
  return GetData(&value) ? value : 0;
}
std::string TLargeintField::GetAsString() const {
  int64_t value = 0;
  return GetData(&value) ? std::to_string(value) : std::string();
}
int32_t TLargeintField::GetAsInteger() const {
  const int64_t value = GetAsLargeInt();
  // The stored value can be wider than the result, so it is refused rather than cut to its low 32
  // bits.
  if (value < INT32_MIN || value > INT32_MAX)
    RangeError(std::to_string(value), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<int32_t>(value);
}
double TLargeintField::GetAsFloat() const {
  // A double holds 53 significant bits, so whole numbers beyond 9007199254740992 may come back
  // rounded.
  return static_cast<double>(GetAsLargeInt());
}
TPlatformVariant TLargeintField::GetAsVariant() const {
  int64_t value = 0;
  return GetData(&value) ? TPlatformVariant::Int64(value) : TPlatformVariant::Null();
}
void TLargeintField::SetAsLargeInt(int64_t value) {
  SetData(&value);
}
void TLargeintField::SetAsInteger(int32_t value) {
  SetAsLargeInt(value);
}
void TLargeintField::SetAsFloat(double value) {
  SetAsLargeInt(RoundToInt64(value, *this));
}
void TLargeintField::SetAsString(const std::string& value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  int64_t parsed = 0;
  if (!TryParseInt64(value, parsed)) ConvertError(value, InvalidIntegerValue);
  SetAsLargeInt(parsed);
}
void TLargeintField::SetAsVariant(const TPlatformVariant& value) {
  int64_t number = 0;
  if (IsEmptyOrNull(value))
    Clear();
  else if (VariantInteger(value, *this, number))
    SetAsLargeInt(number);
  else
    SetAsString(VariantText(value, *this));
}

// ---------------------------------------------------------------------------
// TFloatField, TCurrencyField

TFloatField::TFloatField(TComponent* owner) : TFloatField(owner, ftFloat) {}
TFloatField::TFloatField(TComponent* owner, TFieldType dataType)
    : TNumericField(owner, dataType, 0) {}
TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) {}

double TFloatField::GetAsFloat() const {
  double value = 0;
  return GetData(&value) ? value : 0;
}
std::string TFloatField::GetAsString() const {
  double value = 0;
  if (!GetData(&value)) return {};
  if (precision_ <= 0 || precision_ >= 15) return FloatToStr(value);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", precision_, value);
  std::string text = buf;
  std::replace(text.begin(), text.end(), '.', FormatSettings().DecimalSeparator);
  return text;
}
void TFloatField::GetText(std::string& text, bool displayText) const {
  double value = 0;
  if (displayText || !GetData(&value))
    text = GetAsString();
  else
    text = ExactDoubleText(value);
}
int32_t TFloatField::GetAsInteger() const {
  const int64_t value = GetAsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX)
    RangeError(std::to_string(value), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<int32_t>(value);
}
int64_t TFloatField::GetAsLargeInt() const {
  return RoundToInt64(GetAsFloat(), *this);
}
TCurrency TFloatField::GetAsCurrency() const {
  return TCurrency::FromDouble(GetAsFloat());
}
TPlatformVariant TFloatField::GetAsVariant() const {
  double value = 0;
  return GetData(&value) ? TPlatformVariant::Double(value) : TPlatformVariant::Null();
}
void TFloatField::SetAsFloat(double value) {
  if (!std::isfinite(value)) ConvertError(FloatToStr(value), InvalidFloatValue);
  SetData(&value);
}
void TFloatField::SetAsInteger(int32_t value) {
  SetAsFloat(value);
}
void TFloatField::SetAsLargeInt(int64_t value) {
  SetAsFloat(static_cast<double>(value));
}
void TFloatField::SetAsCurrency(TCurrency value) {
  SetAsFloat(value.ToDouble());
}
void TFloatField::SetAsString(const std::string& value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  double parsed = 0;
  if (!TryParseDouble(value, parsed)) ConvertError(value, InvalidFloatValue);
  SetAsFloat(parsed);
}
void TFloatField::SetAsVariant(const TPlatformVariant& value) {
  if (IsEmptyOrNull(value)) {
    Clear();
    return;
  }
  switch (value.VarType()) {
  case varString:
  case varOleStr:
    SetAsString(VariantText(value, *this));
    break;
  case varBoolean:
    SetAsFloat(value.AsBoolean() ? 1 : 0);
    break;
  case varInt64:
    SetAsLargeInt(value.AsInt64());
    break;
  default:
    try {
      SetAsFloat(value.ToDouble());
    } catch (const EVariantError&) {
      AccessError("Variant");
    }
  }
}

// ---------------------------------------------------------------------------
// TBCDField

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner, ftBCD, 4) {}

long double TBCDField::AsDecimal() const {
  long double value = 0;
  return GetData(&value) ? value : 0;
}
// Values are rounded to Size() decimals before they are stored, so with size 2 the value 1.239 is
// kept as 1.24. Finiteness is tested first. The other setters go through here and get the same
// rounding.
void TBCDField::SetAsDecimal(long double value) {
  if (!std::isfinite(value)) ConvertError(FloatToStr(value), InvalidBcdValue);
  value = RoundToPlaces(value, Size());
  SetData(&value);
}
TCurrency TBCDField::GetAsCurrency() const {
  // A currency is a whole number of ten-thousandths: 12.3456 becomes 123456 units. Further
  // decimals are rounded, so 1.23456 becomes 12346 units, or 1.2346.
  const long double units = std::round(AsDecimal() * 10000.0L);
  if (!(std::fabs(units) < 9223372036854775807.0L))
    RangeError(GetAsString(), "-922337203685477.5808", "922337203685477.5807");
  return TCurrency{static_cast<int64_t>(units)};
}
std::string TBCDField::GetAsString() const {
  long double value = 0;
  return GetData(&value) ? FormatFixedDecimal(value, Size(), FormatSettings().DecimalSeparator)
                         : std::string();
}
double TBCDField::GetAsFloat() const {
  return static_cast<double>(AsDecimal());
}
int64_t TBCDField::GetAsLargeInt() const {
  // Rounded half away from zero.
  const long double value = std::round(AsDecimal());
  // The negated comparison refuses NaN as well as values that are too large, before the cast that
  // could not represent them.
  if (!(std::fabs(value) < 9223372036854775807.0L))
    RangeError(GetAsString(), std::to_string(INT64_MIN), std::to_string(INT64_MAX));
  return static_cast<int64_t>(value);
}
int32_t TBCDField::GetAsInteger() const {
  const int64_t value = GetAsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX)
    RangeError(std::to_string(value), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<int32_t>(value);
}
TPlatformVariant TBCDField::GetAsVariant() const {
  long double value = 0;
  if (!GetData(&value)) return TPlatformVariant::Null();
  // A currency when it holds the value exactly, else the nearest double.
  if (Size() <= 4 && std::fabs(value) < 922337203685477.0L)
    return TPlatformVariant::Currency(GetAsCurrency());
  // Reached when the field has more than four decimals or the value is too large. Turning 1.234567
  // into a currency would leave only 1.2346.
  return TPlatformVariant::Double(static_cast<double>(value));
}
void TBCDField::SetAsCurrency(TCurrency value) {
  SetAsDecimal(static_cast<long double>(value.Units) / 10000.0L);
}
// Widening a double keeps its binary error, and the rounding in SetAsDecimal trims the value back
// to the field's decimals.
void TBCDField::SetAsFloat(double value) {
  SetAsDecimal(value);
}
void TBCDField::SetAsLargeInt(int64_t value) {
  SetAsDecimal(static_cast<long double>(value));
}
void TBCDField::SetAsInteger(int32_t value) {
  SetAsLargeInt(value);
}
void TBCDField::SetAsString(const std::string& value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  long double parsed = 0;
  // Parsing is given the field's decimals and the same separator that GetAsString writes, so
  // displayed text can be read back.
  if (!TryParseFixedDecimal(value, Size(), FormatSettings().DecimalSeparator, parsed))
    ConvertError(value, InvalidBcdValue);
  SetAsDecimal(parsed);
}
// Currencies and floats must be tested before VariantInteger, which would round 1.5 to 2 and lose
// the decimals.
void TBCDField::SetAsVariant(const TPlatformVariant& value) {
  int64_t number = 0;
  if (IsEmptyOrNull(value))
    Clear();
  else if (value.VarType() == varCurrency)
    SetAsCurrency(value.AsCurrency());
  else if (value.VarType() == varSingle || value.VarType() == varDouble)
    SetAsFloat(value.AsDouble());
  else if (VariantInteger(value, *this, number))
    SetAsLargeInt(number);
  else
    SetAsString(VariantText(value, *this));
}

// ---------------------------------------------------------------------------
// TBooleanField

TBooleanField::TBooleanField(TComponent* owner) : TField(owner, ftBoolean, 0) {
  // Going through the setter also fills the two separate texts, so conversions work before a
  // caller sets any display values.
  SetDisplayValues("True;False");
}

// Splits at the first semicolon: "Yes;No" gives Yes for true and No for false. Without a semicolon
// the whole text stands for true and the false text is empty. The argument is moved away last
// because both parts are taken from it.
void TBooleanField::SetDisplayValues(std::string value) {
  const size_t semicolon = value.find(';');
  trueText_ = value.substr(0, semicolon);
  falseText_ = semicolon == std::string::npos ? std::string() : value.substr(semicolon + 1);
  displayValues_ = std::move(value);
}

int TBooleanField::DefaultDisplayWidth() const {
  return static_cast<int>(std::max(trueText_.size(), falseText_.size()));
}

bool TBooleanField::GetAsBoolean() const {
  int16_t value = 0;
  // Any non-zero 16-bit value counts as true, though SetAsBoolean stores only 1 or 0.
  return GetData(&value) && value != 0;
}
std::string TBooleanField::GetAsString() const {
  int16_t value = 0;
  if (!GetData(&value)) return {};
  return value != 0 ? trueText_ : falseText_;
}
TPlatformVariant TBooleanField::GetAsVariant() const {
  int16_t value = 0;
  return GetData(&value) ? TPlatformVariant::Boolean(value != 0) : TPlatformVariant::Null();
}
void TBooleanField::SetAsBoolean(bool value) {
  const int16_t native = value ? 1 : 0;
  SetData(&native);
}
void TBooleanField::SetAsString(const std::string& value) {
  const std::string_view text = Trim(value);
  if (text.empty()) {
    Clear();
    return;
  }
  // Accepts a beginning of the display text in either case: "t" and "TRU" match "True", while the
  // longer "Truely" does not. An empty display text matches nothing, since blank input has already
  // cleared the field.
  auto starts = [&](const std::string& display) {
    return text.size() <= display.size() &&
           SameText(text, std::string_view(display).substr(0, text.size()));
  };
  // The false text is tried first and wins when both match: with "On;Off", "o" stores false and
  // "on" stores true.
  if (starts(falseText_))
    SetAsBoolean(false);
  else if (starts(trueText_))
    SetAsBoolean(true);
  else
    ConvertError(value, InvalidBoolValue);
}
// Text has to be handled before VariantInteger, which only reports it as not a number. Numbers
// store true unless they round to 0, so 0.4 becomes false.
void TBooleanField::SetAsVariant(const TPlatformVariant& value) {
  int64_t number = 0;
  if (IsEmptyOrNull(value))
    Clear();
  else if (value.VarType() == varBoolean)
    SetAsBoolean(value.AsBoolean());
  else if (value.VarType() == varString || value.VarType() == varOleStr)
    SetAsString(VariantText(value, *this));
  else if (VariantInteger(value, *this, number))
    SetAsBoolean(number != 0);
}

// ---------------------------------------------------------------------------
// Date and time fields

TDateTimeField::TDateTimeField(TComponent* owner) : TDateTimeField(owner, ftDateTime) {}
TDateTimeField::TDateTimeField(TComponent* owner, TFieldType dataType)
    : TField(owner, dataType, 0) {}
TDateField::TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}

int TDateTimeField::DataSize() const {
  return DataType() == ftDate || DataType() == ftTime ? 4 : 8;
}

int TDateTimeField::DefaultDisplayWidth() const {
  return DataType() == ftDate ? 10 : DataType() == ftTime ? 12 : 23;
}

double TDateTimeField::GetAsDateTime() const {
  double value = 0;
  return GetData(&value, false) ? value : 0;
}
double TDateTimeField::GetAsFloat() const {
  return GetAsDateTime();
}
std::string TDateTimeField::GetAsString() const {
  // Every fraction the server keeps: rounding to milliseconds would show
  // 23:59:59.9999 as the next day.
  double value = 0;
  return GetData(&value, false) ? ExactDateTimeText(value, DataType()) : std::string();
}
void TDateTimeField::GetText(std::string& text, bool) const {
  text = GetAsString();
}
TPlatformVariant TDateTimeField::GetAsVariant() const {
  double value = 0;
  return GetData(&value, false) ? TPlatformVariant::Date(value) : TPlatformVariant::Null();
}
void TDateTimeField::SetAsDateTime(double value) {
  if (!std::isfinite(value)) ConvertError(FloatToStr(value), InvalidDateTime);
  // A value outside the calendar has no native form.
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  if (stamp.Date < 1 || stamp.Date > 3652059) ConvertError(FloatToStr(value), InvalidDateTime);
  SetData(&value, false);
}
void TDateTimeField::SetAsFloat(double value) {
  SetAsDateTime(value);
}
void TDateTimeField::SetAsString(const std::string& value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  double parsed = 0;
  if (!TryTextToDateTime(value, DataType(), parsed))
    ConvertError(value, DataType() == ftDate   ? InvalidDate
                        : DataType() == ftTime ? InvalidTime
                                               : InvalidDateTime);
  SetAsDateTime(parsed);
}
void TDateTimeField::SetAsVariant(const TPlatformVariant& value) {
  if (IsEmptyOrNull(value)) {
    Clear();
    return;
  }
  switch (value.VarType()) {
  case varString:
  case varOleStr:
    SetAsString(VariantText(value, *this));
    break;
  default:
    try {
      SetAsDateTime(value.ToDouble());
    } catch (const EVariantError&) {
      AccessError("Variant");
    }
  }
}

// ---------------------------------------------------------------------------
// Binary fields

TBinaryField::TBinaryField(TComponent* owner, TFieldType dataType) : TField(owner, dataType, 16) {}
TBytesField::TBytesField(TComponent* owner) : TBinaryField(owner, ftBytes) {}
TVarBytesField::TVarBytesField(TComponent* owner) : TBinaryField(owner, ftVarBytes) {}

std::vector<uint8_t> TBinaryField::AsBytes() const {
  std::vector<uint8_t> value;
  if (!GetData(&value)) return {};
  return value;
}

// Longer input is cut to Size() bytes and shorter input is not padded; a size of 0 means no limit.
// The copy keeps the caller's vector unchanged.
void TBinaryField::SetAsBytes(const std::vector<uint8_t>& value) {
  std::vector<uint8_t> bytes = value;
  if (Size() > 0 && bytes.size() > static_cast<size_t>(Size()))
    bytes.resize(static_cast<size_t>(Size()));
  SetData(&bytes);
}

// Bytes and characters are exchanged one to one without any conversion, so zero bytes survive in
// both directions.
std::string TBinaryField::GetAsString() const {
  const std::vector<uint8_t> bytes = AsBytes();
  return std::string(bytes.begin(), bytes.end());
}

void TBinaryField::SetAsString(const std::string& value) {
  SetAsBytes(std::vector<uint8_t>(value.begin(), value.end()));
}

TPlatformVariant TBinaryField::GetAsVariant() const {
  std::vector<uint8_t> bytes;
  if (!GetData(&bytes)) return TPlatformVariant::Null();
  // The upper bound is inclusive, so three bytes give bounds 0 to 2 and an empty value gives 0 to
  // -1. It has to be computed before the vector is moved into the array.
  TPlatformVariant array = VarArrayCreate(0, static_cast<int32_t>(bytes.size()) - 1, varByte);
  VarArrayBytes(array) = std::move(bytes);
  return array;
}

void TBinaryField::SetAsVariant(const TPlatformVariant& value) {
  if (IsEmptyOrNull(value))
    Clear();
  else if (value.VarType() == (varArray | varByte))
    SetAsBytes(VarArrayBytes(value));
  else if (value.VarType() == varString)
    SetAsString(value.AsString());
  else
    AccessError("Variant");
}

// Shows the type's name in brackets in place of the bytes, and nothing at all for null.
void TBinaryField::GetText(std::string& text, bool) const {
  text = IsNull() ? std::string() : std::string("(") + FieldTypeName(DataType()) + ")";
}

// The values are vector objects, so they are assigned; copying their bytes would make both own one
// allocation.
void TBinaryField::CopyData(const void* source, void* dest) const {
  *static_cast<std::vector<uint8_t>*>(dest) = *static_cast<const std::vector<uint8_t>*>(source);
}

// ---------------------------------------------------------------------------
// Blob fields

TBlobField::TBlobField(TComponent* owner) : TBlobField(owner, ftBlob) {}
TBlobField::TBlobField(TComponent* owner, TFieldType dataType) : TField(owner, dataType, 0) {}
TMemoField::TMemoField(TComponent* owner) : TBlobField(owner, ftMemo) {}
TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}

void TBlobField::SetBlobType(TFieldType value) {
  // The check keeps the field among the blob types, on which its stream-based methods depend.
  if (!IsBlobFieldType(value)) AccessError(FieldTypeName(value));
  SetDataType(value);
}

std::string TBlobField::GetAsString() const {
  if (!DataSet()) DatabaseErrorFmt(DataSetMissing, {DisplayName()});
  // The dataset wants a non-const field, hence the cast; the stream is opened in bmRead mode.
  std::unique_ptr<TStream> stream =
      DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  std::string text(static_cast<size_t>(stream->Size()), '\0');
  stream->SetPosition(0);
  stream->ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  return text;
}

void TBlobField::SetAsString(const std::string& value) {
  if (!DataSet()) DatabaseErrorFmt(DataSetMissing, {DisplayName()});
  // A blob stream writes into the record buffer directly, so the edit state
  // is checked here rather than left to the stream.
  switch (DataSet()->State()) {
  case dsEdit:
  case dsInsert:
    // Read-only is enforced only while a user's edit is under way. In the states below, such as
    // calculating fields, the program may fill a read-only field.
    if (ReadOnly()) DatabaseErrorFmt(FieldReadOnly, {DisplayName()}, DataSet());
    break;
  case dsSetKey:
  case dsCalcFields:
  case dsFilter:
  case dsNewValue:
  case dsInternalCalc:
    break;
  default:
    DatabaseError(NotEditing, DataSet());
  }
  // The stream hands its content to the record when it goes.
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
  // Emptying the stream first prevents the end of a longer old value from remaining behind a
  // shorter new one.
  stream->SetSize(0);
  stream->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
  stream.reset();
}

int64_t TBlobField::BlobSize() const {
  if (!DataSet()) DatabaseErrorFmt(DataSetMissing, {DisplayName()});
  // Opens a stream just to ask its size; the temporary lives until the end of the statement.
  return DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead)->Size();
}

// Takes the whole stream from its start, wherever its position was, then stores it through
// SetAsString and so under the same edit-state checks.
void TBlobField::LoadFromStream(TStream& stream) {
  std::string content(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(content.data(), static_cast<int64_t>(content.size()));
  SetAsString(content);
}

void TBlobField::SaveToStream(TStream& stream) const {
  const std::string content = GetAsString();
  // Writes at the target's current position without rewinding or truncating it, so several values
  // can be appended.
  stream.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
}

TPlatformVariant TBlobField::GetAsVariant() const {
  if (IsNull()) return TPlatformVariant::Null();
  return TPlatformVariant::String(GetAsString());
}

void TBlobField::SetAsVariant(const TPlatformVariant& value) {
  if (IsEmptyOrNull(value))
    Clear();
  else if (value.VarType() == (varArray | varByte)) {
    // Byte arrays are copied unchanged here because VariantText has no text form for an array and
    // would raise an error.
    const std::vector<uint8_t>& bytes = VarArrayBytes(value);
    SetAsString(std::string(bytes.begin(), bytes.end()));
  } else
    SetAsString(VariantText(value, *this));
}

void TBlobField::GetText(std::string& text, bool) const {
  const bool memo = DataType() == ftMemo || DataType() == ftFmtMemo || DataType() == ftOraClob;
  std::string name = memo ? "memo" : DataType() == ftGraphic ? "graphic" : "blob";
  // Capitals tell the user that there is content: a null memo shows "(memo)" and a filled one
  // "(MEMO)".
  if (!IsNull())
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
  text = "(" + name + ")";
}

TPlatformVariant TMemoField::GetAsVariant() const {
  return TBlobField::GetAsVariant();
}

void TMemoField::GetText(std::string& text, bool displayText) const {
  // An editor edits the memo's text; a display shows its marker.
  if (displayText)
    TBlobField::GetText(text, true);
  else
    text = GetAsString();
}

} // namespace kelvo
