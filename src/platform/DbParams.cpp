#include "kelvo/platform/DbParams.h"

#include <algorithm>
#include <cmath>

#include "kelvo/platform/Db.h"
#include "kelvo/platform/DbConsts.h"
#include "kelvo/platform/DbUtils.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

using namespace DbConsts;
using namespace DbUtils;

namespace {

// Null and empty variants fall to the default, so a parameter that first receives null stays
// ftUnknown and can still take its type from a later value.
TFieldType TypeOfVariant(TVarType type) {
  switch (type) {
  case varString:
    return ftString;
  case varOleStr:
    return ftWideString;
  case varSmallint:
  case varShortInt:
  case varByte:
    return ftSmallint;
  case varWord:
    return ftWord;
  case varInteger:
  case varLongWord:
    return ftInteger;
  case varInt64:
    return ftLargeint;
  case varSingle:
  case varDouble:
    return ftFloat;
  case varCurrency:
    return ftCurrency;
  case varDate:
    return ftDateTime;
  case varBoolean:
    return ftBoolean;
  case varArray | varByte:
    return ftBytes;
  default:
    return ftUnknown;
  }
}

bool IsTextVariant(const TPlatformVariant& value) {
  return value.VarType() == varString || value.VarType() == varOleStr;
}

} // namespace

// ---------------------------------------------------------------------------
// TParam

TParam::TParam(std::string name, TParamType paramType, TFieldType dataType)
    : name_(std::move(name)), paramType_(paramType), dataType_(dataType) {}

// collection_ is left at its null default because the copy is not in the other's item list;
// AddParam sets it when the copy is put into a collection.
TParam::TParam(const TParam& other)
    : name_(other.name_), paramType_(other.paramType_), dataType_(other.dataType_),
      value_(other.value_), bound_(other.bound_), size_(other.size_), precision_(other.precision_),
      numericScale_(other.numericScale_) {}

int TParam::Index() const {
  if (!collection_) return -1;
  // The position is searched by identity rather than stored, so it stays right when earlier
  // parameters are removed.
  for (int i = 0; i < collection_->Count(); ++i)
    if (collection_->Items(i) == this) return i;
  return -1;
}

bool TParam::IsNull() const noexcept {
  return VarIsNull(value_) || VarIsEmpty(value_);
}

// bound_ is left as it was, so a parameter that was bound now counts as bound to null.
void TParam::Clear() {
  value_ = TPlatformVariant::Null();
}

// The type is inferred only while it is ftUnknown. An ftInteger parameter given the text "12"
// stays ftInteger and holds the text, which AsInteger parses when it is read.
void TParam::SetValue(const TPlatformVariant& value) {
  if (dataType_ == ftUnknown) dataType_ = TypeOfVariant(value.VarType());
  // An empty variant is stored as null, so value_ has one form for "no value" after this call.
  value_ = VarIsEmpty(value) ? TPlatformVariant::Null() : value;
  bound_ = true;
}

void TParam::SetDataType(TFieldType value) {
  if (value == dataType_) return;
  const TFieldType old = dataType_;
  // The new type is stored before the conversion because AsDateTime consults dataType_: a text
  // turned into ftDate is parsed as a date, not as a date with time.
  dataType_ = value;
  // There is nothing to convert for a null, and a value held under ftUnknown is kept in the form
  // it has.
  if (IsNull() || old == ftUnknown) return;
  // Keep the value when it converts to the new type.
  try {
    switch (value) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      value_ = TPlatformVariant::Integer(AsInteger());
      break;
    case ftLargeint:
      value_ = TPlatformVariant::Int64(AsLargeInt());
      break;
    case ftFloat:
      value_ = TPlatformVariant::Double(AsFloat());
      break;
    case ftCurrency:
    case ftBCD:
      value_ = TPlatformVariant::Currency(AsCurrency());
      break;
    case ftBoolean:
      value_ = TPlatformVariant::Boolean(AsBoolean());
      break;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      value_ = TPlatformVariant::Date(AsDateTime());
      break;
    case ftWideString:
      // The narrow text must be valid UTF-8; otherwise Utf8ToUtf16 throws and the handler below
      // clears the value.
      value_ = TPlatformVariant::OleStr(Utf8ToUtf16(AsString()));
      break;
    default:
      value_ = TPlatformVariant::String(AsString());
    }
  } catch (const Exception&) {
    // The new type stays even though the value is lost: "abc" changed from ftString to ftInteger
    // ends as a null ftInteger, with bound_ unchanged.
    value_ = TPlatformVariant::Null();
  }
}

std::string TParam::AsString() const {
  if (IsNull()) return {};
  switch (value_.VarType()) {
  case varString:
    return value_.AsString();
  case varOleStr:
    return Utf16ToUtf8(value_.AsOleStr());
  case varBoolean:
    return value_.AsBoolean() ? "True" : "False";
  case varDate:
    // The variant only says that this is a date, so dataType_ decides whether it is written as a
    // date, as a time or, for other types, as both.
    return DateTimeText(value_.AsDate(),
                        dataType_ == ftDate || dataType_ == ftTime ? dataType_ : ftDateTime);
  case varSingle:
  case varDouble:
    return FloatToStr(value_.AsDouble());
  case varCurrency:
    return CurrencyText(value_.AsCurrency());
  case varArray | varByte: {
    const std::vector<uint8_t>& bytes = VarArrayBytes(value_);
    // The bytes are copied unchanged into the string, so the result may hold zeros or bytes that
    // are no valid UTF-8.
    return std::string(bytes.begin(), bytes.end());
  }
  default:
    return std::to_string(value_.ToInt64());
  }
}

int64_t TParam::AsLargeInt() const {
  if (IsNull()) return 0;
  const TVarType type = value_.VarType();
  if (type == varBoolean) return value_.AsBoolean() ? 1 : 0;
  if (IsTextVariant(value_)) {
    const std::string text = AsString();
    int64_t value = 0;
    if (!TryParseInt64(text, value)) throw EConvertError(Format(InvalidIntegerValue, text));
    return value;
  }
  if (type == varSingle || type == varDouble || type == varCurrency || type == varDate) {
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
    const double rounded = std::round(value_.ToDouble());
    // The upper bound is exclusive because 2^63 is exactly representable as a double but does not
    // fit int64_t. Writing the test as a negated range also rejects NaN, for which both
    // comparisons are false; the cast below would be undefined for such values.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
      throw EConvertError(Format(InvalidIntegerValue, AsString()));
    return static_cast<int64_t>(rounded);
  }
  return value_.ToInt64();
}

// Goes through AsLargeInt, so rounding and text parsing are the same there, and then narrows only
// after checking the 32-bit range.
int32_t TParam::AsInteger() const {
  const int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX)
    throw EConvertError(Format(InvalidIntegerValue, std::to_string(value)));
  return static_cast<int32_t>(value);
}

double TParam::AsFloat() const {
  if (IsNull()) return 0;
  if (value_.VarType() == varBoolean) return value_.AsBoolean() ? 1 : 0;
  if (IsTextVariant(value_)) {
    const std::string text = AsString();
    long double parsed = 0;
    if (!TryStrToFloat(text, parsed)) throw EConvertError(Format(InvalidFloatValue, text));
    return static_cast<double>(parsed);
  }
  return value_.ToDouble();
}

TCurrency TParam::AsCurrency() const {
  // Returned as stored, so an exact amount takes no detour through a double.
  if (value_.VarType() == varCurrency) return value_.AsCurrency();
  if (value_.VarType() == varInt64 || value_.VarType() == varInteger) {
    const int64_t whole = value_.ToInt64();
    // Units count ten-thousandths, so 12 becomes 120000. The bounds are checked before multiplying
    // because signed overflow is undefined; larger numbers take the floating-point route below.
    if (whole <= INT64_MAX / 10000 && whole >= INT64_MIN / 10000) return TCurrency{whole * 10000};
  }
  try {
    return TCurrency::FromDouble(AsFloat());
  } catch (const EVariantError&) {
    // Turns the variant error into EConvertError, the type the other getters raise for a value
    // that does not convert. A null does not fail here, since AsFloat gives 0 for it.
    throw EConvertError(Format(InvalidFloatValue, AsString()));
  }
}

// Text must spell True or False, in any case and with blanks around it; the text "1" raises an
// error although the number 1 reads as true.
bool TParam::AsBoolean() const {
  if (IsNull()) return false;
  if (value_.VarType() == varBoolean) return value_.AsBoolean();
  if (IsTextVariant(value_)) {
    const std::string text = AsString();
    if (SameText(Trim(text), "True")) return true;
    if (SameText(Trim(text), "False")) return false;
    throw EConvertError(Format(InvalidBoolValue, text));
  }
  return value_.ToDouble() != 0;
}

// Dates are carried as doubles, so a numeric value is taken as the date number itself, while text
// is parsed according to dataType_.
double TParam::AsDateTime() const {
  if (IsNull()) return 0;
  if (IsTextVariant(value_)) {
    const std::string text = AsString();
    double value = 0;
    if (!TryTextToDateTime(
            text, dataType_ == ftDate || dataType_ == ftTime ? dataType_ : ftDateTime, value))
      throw EConvertError(Format(InvalidDateTime, text));
    return value;
  }
  return value_.ToDouble();
}

std::vector<uint8_t> TParam::AsBytes() const {
  if (IsNull()) return {};
  if (value_.VarType() == (varArray | varByte)) return VarArrayBytes(value_);
  // A value that is not a byte array gives the bytes of its text: the integer 12 yields the two
  // characters '1' and '2'.
  const std::string text = AsString();
  return std::vector<uint8_t>(text.begin(), text.end());
}

void TParam::SetAsString(const std::string& value) {
  // The typed setters set dataType_ before calling SetValue, which keeps SetValue from inferring
  // it. A fixed-length character type survives here because it too holds plain text.
  if (dataType_ != ftFixedChar) dataType_ = ftString;
  SetValue(TPlatformVariant::String(value));
}
void TParam::SetAsWideString(const std::u16string& value) {
  dataType_ = ftWideString;
  SetValue(TPlatformVariant::OleStr(value));
}
void TParam::SetAsSmallInt(int32_t value) {
  // The variant itself is a 32-bit integer; only dataType_ records the narrower type.
  dataType_ = ftSmallint;
  SetValue(TPlatformVariant::Integer(value));
}
void TParam::SetAsWord(int32_t value) {
  dataType_ = ftWord;
  SetValue(TPlatformVariant::Integer(value));
}
void TParam::SetAsInteger(int32_t value) {
  dataType_ = ftInteger;
  SetValue(TPlatformVariant::Integer(value));
}
void TParam::SetAsLargeInt(int64_t value) {
  dataType_ = ftLargeint;
  SetValue(TPlatformVariant::Int64(value));
}
void TParam::SetAsFloat(double value) {
  dataType_ = ftFloat;
  SetValue(TPlatformVariant::Double(value));
}
void TParam::SetAsCurrency(TCurrency value) {
  dataType_ = ftCurrency;
  SetValue(TPlatformVariant::Currency(value));
}
void TParam::SetAsBCD(TCurrency value) {
  // The value is held as a currency variant, so it carries four decimal places at most; ftBCD is
  // only the label.
  dataType_ = ftBCD;
  SetValue(TPlatformVariant::Currency(value));
}
void TParam::SetAsBoolean(bool value) {
  dataType_ = ftBoolean;
  SetValue(TPlatformVariant::Boolean(value));
}
void TParam::SetAsDate(double value) {
  dataType_ = ftDate;
  SetValue(TPlatformVariant::Date(value));
}
void TParam::SetAsTime(double value) {
  dataType_ = ftTime;
  SetValue(TPlatformVariant::Date(value));
}
void TParam::SetAsDateTime(double value) {
  dataType_ = ftDateTime;
  SetValue(TPlatformVariant::Date(value));
}
void TParam::SetAsMemo(const std::string& value) {
  dataType_ = ftMemo;
  SetValue(TPlatformVariant::String(value));
}
void TParam::SetAsBlob(const std::string& value) {
  dataType_ = ftBlob;
  SetValue(TPlatformVariant::String(value));
}
void TParam::SetAsBytes(const std::vector<uint8_t>& value) {
  dataType_ = ftBytes;
  // The upper bound is inclusive: three bytes give 0 to 2, and an empty vector gives 0 to -1.
  TPlatformVariant array = VarArrayCreate(0, static_cast<int32_t>(value.size()) - 1, varByte);
  VarArrayBytes(array) = value;
  SetValue(array);
}

namespace {

TPlatformVariant FieldValueForParam(const TField* field) {
  if (field->IsNull()) return TPlatformVariant::Null();
  // Blob contents travel as their bytes.
  if (field->IsBlob()) return TPlatformVariant::String(field->AsString());
  // A decimal travels as its exact text: a variant number would round it.
  if (field->DataType() == ftBCD) return TPlatformVariant::String(field->AsString());
  return field->Value();
}

} // namespace

void TParam::AssignField(const TField* field) {
  if (!field) return;
  name_ = field->FieldName();
  AssignFieldValue(field, FieldValueForParam(field));
}

// Writes value_ directly instead of calling SetValue, so the type comes from the field even when
// the variant's kind differs, as with an ftBCD value that travels as text. A null field value
// still marks the parameter as bound.
void TParam::AssignFieldValue(const TField* field, const TPlatformVariant& value) {
  if (!field) return;
  dataType_ = field->DataType() == ftAutoInc ? ftInteger : field->DataType();
  size_ = field->Size();
  value_ = VarIsEmpty(value) ? TPlatformVariant::Null() : value;
  bound_ = true;
}

// Only the value decides what is written; bound_ is not consulted, so a parameter that never
// received a value clears the field.
void TParam::AssignToField(TField* field) const {
  if (!field) return;
  if (IsNull())
    field->Clear();
  else if (field->IsBlob())
    field->SetAsString(AsString());
  else
    field->SetAsVariant(value_);
}

// collection_ is deliberately not taken over: the parameter stays where it is in its own
// collection.
void TParam::Assign(const TParam& other) {
  if (&other == this) return;
  name_ = other.name_;
  paramType_ = other.paramType_;
  dataType_ = other.dataType_;
  value_ = other.value_;
  bound_ = other.bound_;
  size_ = other.size_;
  precision_ = other.precision_;
  numericScale_ = other.numericScale_;
}

// ---------------------------------------------------------------------------
// TParams

TParams::TParams(const TParams& other) {
  Assign(other);
}

// This is a deep copy: pointers to the parameters held before are invalid afterwards, except on
// self-assignment, which changes nothing.
TParams& TParams::operator=(const TParams& other) {
  Assign(other);
  return *this;
}

TParam* TParams::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[static_cast<size_t>(index)].get();
}

// The returned pointer belongs to the collection. It stays valid while the list grows, since the
// vector moves the owning pointers and not the parameters. Names are not checked for duplicates.
TParam* TParams::CreateParam(TFieldType dataType, std::string name, TParamType paramType) {
  AddParam(std::make_unique<TParam>(std::move(name), paramType, dataType));
  return items_.back().get();
}

void TParams::AddParam(std::unique_ptr<TParam> param) {
  // param must not be null, as it is dereferenced here.
  param->collection_ = this;
  items_.push_back(std::move(param));
}

// Destroys the parameter, so the caller's pointer is dead afterwards. A pointer that is not in
// this list is ignored.
void TParams::RemoveParam(TParam* param) {
  const auto it = std::find_if(items_.begin(), items_.end(),
                               [param](const auto& item) { return item.get() == param; });
  if (it != items_.end()) items_.erase(it);
}

void TParams::Delete(int index) {
  // Called only for its range check, which erase does not make itself.
  Items(index);
  items_.erase(items_.begin() + index);
}

void TParams::Clear() {
  items_.clear();
}

// With duplicate names the first one wins, and later ones can be reached only by index.
TParam* TParams::FindParam(std::string_view name) const {
  for (const auto& param : items_)
    if (SameText(param->Name(), name)) return param.get();
  return nullptr;
}

TParam* TParams::ParamByName(std::string_view name) const {
  TParam* param = FindParam(name);
  if (!param) DatabaseErrorFmt(ParamNotFound, {name});
  return param;
}

// Results follow the order of the names, and a name given twice appears twice.
void TParams::GetParamList(std::vector<TParam*>& list, std::string_view paramNames) const {
  list.clear();
  for (const std::string& name : SplitNames(paramNames))
    list.push_back(ParamByName(name));
}

TPlatformVariant TParams::ParamValues(std::string_view paramNames) const {
  std::vector<TParam*> list;
  GetParamList(list, paramNames);
  if (list.size() == 1) return list.front()->Value();
  std::vector<TPlatformVariant> values;
  values.reserve(list.size());
  for (const TParam* param : list)
    values.push_back(param->Value());
  return VarArrayOf(std::move(values));
}

void TParams::SetParamValues(std::string_view paramNames, const TPlatformVariant& value) {
  std::vector<TParam*> list;
  // The names are resolved before anything is written, so an unknown name leaves the parameters
  // unchanged.
  GetParamList(list, paramNames);
  if (list.size() == 1) {
    list.front()->SetValue(value);
    return;
  }
  // The array may start at an index other than 0: with a low bound of 1, the first name reads
  // element 1.
  const int32_t low = VarArrayLowBound(value);
  for (size_t i = 0; i < list.size(); ++i)
    list[i]->SetValue(VarArrayGet(value, low + static_cast<int32_t>(i)));
}

void TParams::Assign(const TParams& other) {
  // Without this test, self-assignment would clear the list it is about to copy from.
  if (&other == this) return;
  items_.clear();
  for (const auto& param : other.items_)
    AddParam(std::make_unique<TParam>(*param));
}

// Because TParam::Assign copies whole parameters, the target also takes the source's direction,
// size, precision and scale, and its spelling of the name.
void TParams::AssignValues(const TParams& other) {
  for (const auto& source : other.items_)
    if (TParam* target = FindParam(source->Name())) target->Assign(*source);
}

// Parameters are compared by position, and names exactly, so "Id" and "ID" differ here although
// FindParam treats them as the same. Size, precision, scale and the bound flag are not compared.
bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (size_t i = 0; i < items_.size(); ++i) {
    const TParam& a = *items_[i];
    const TParam& b = *other.items_[i];
    if (a.Name() != b.Name() || a.DataType() != b.DataType() || a.ParamType() != b.ParamType() ||
        !(a.Value() == b.Value()))
      return false;
  }
  return true;
}

} // namespace kelvo
