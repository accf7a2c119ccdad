#include "platform/DbFields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/Db.h"
#include "platform/DbConsts.h"
#include "platform/SysUtils.h"

namespace kelvo {

namespace {

using namespace DbConsts;

constexpr const char* TypeNames[] = {
    "Unknown",     "String",    "SmallInt",  "Integer",    "Word",     "Boolean",    "Float",
    "Currency",    "BCD",       "Date",      "Time",       "DateTime", "Bytes",      "VarBytes",
    "AutoInc",     "Blob",      "Memo",      "Graphic",    "FmtMemo",  "ParadoxOle", "dBaseOle",
    "TypedBinary", "Cursor",    "FixedChar", "WideString", "LargeInt", "ADT",        "Array",
    "Reference",   "DataSet",   "OraBlob",   "OraClob",    "Variant",  "Interface",  "IDispatch",
    "Guid",        "TimeStamp", "FMTBcd"};
static_assert(sizeof TypeNames / sizeof TypeNames[0] == ftFMTBcd + 1);

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
    text.remove_suffix(1);
  return text;
}

// A decimal integer with an optional sign, blanks around it allowed.
bool TryParseInt64(std::string_view text, int64_t& value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool TryParseDouble(std::string_view text, double& value) {
  long double parsed = 0;
  if (!TryStrToFloat(text, parsed)) return false;
  if (!std::isfinite(static_cast<double>(parsed))) return false;
  value = static_cast<double>(parsed);
  return true;
}

// An exact decimal with up to four places (more are rounded half away from zero).
bool TryParseCurrency(std::string_view text, TCurrency& value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const char separator = FormatSettings().DecimalSeparator;
  constexpr int64_t maxUnits = std::numeric_limits<int64_t>::max();
  int64_t units = 0;
  int places = -1; // -1: before the separator
  bool digits = false;
  bool roundUp = false;
  for (char c : text) {
    if (c == separator && places < 0) {
      places = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    if (places >= 4) {
      if (places == 4) roundUp = c >= '5';
      ++places;
      continue;
    }
    if (units > (maxUnits - (c - '0')) / 10) return false;
    units = units * 10 + (c - '0');
    if (places >= 0) ++places;
  }
  if (!digits) return false;
  for (int p = std::max(places, 0); p < 4; ++p) {
    if (units > maxUnits / 10) return false;
    units *= 10;
  }
  if (roundUp) {
    if (units == maxUnits) return false;
    ++units;
  }
  value.Units = negative ? -units : units;
  return true;
}

std::string CurrencyText(TCurrency value) {
  const bool negative = value.Units < 0;
  uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value.Units) : static_cast<uint64_t>(value.Units);
  std::string text = std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    std::string places = std::to_string(fraction);
    places.insert(0, 4 - places.size(), '0');
    while (places.back() == '0')
      places.pop_back();
    text += FormatSettings().DecimalSeparator;
    text += places;
  }
  return negative ? "-" + text : text;
}

// Cuts text to at most size bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t size) {
  if (text.size() <= size) return text;
  size_t end = size;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

int64_t RoundToInt64(double value, const TField& field) {
  const double rounded = std::nearbyint(value);
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
    DatabaseErrorFmt(FieldRangeError, {FloatToStr(value), field.DisplayName(),
                                       "-9223372036854775808", "9223372036854775807"});
  return static_cast<int64_t>(rounded);
}

template <class T> T ReadNative(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

template <class T> void WriteNative(void* buffer, T value) {
  std::memcpy(buffer, &value, sizeof value);
}

} // namespace

const char* FieldTypeName(TFieldType type) noexcept {
  const auto index = static_cast<size_t>(type);
  return index < sizeof TypeNames / sizeof TypeNames[0] ? TypeNames[index] : "Unknown";
}

bool IsBlobFieldType(TFieldType type) noexcept {
  switch (type) {
  case ftBlob:
  case ftMemo:
  case ftGraphic:
  case ftFmtMemo:
  case ftParadoxOle:
  case ftDBaseOle:
  case ftTypedBinary:
  case ftOraBlob:
  case ftOraClob:
    return true;
  default:
    return false;
  }
}

// ---------------------------------------------------------------------------
// Time stamps

TTimeStamp DateTimeToTimeStamp(double dateTime) {
  // A negative date-time counts days backwards but its fraction is still the
  // time of that day, so days and time are split by magnitude.
  double days = std::trunc(dateTime);
  double ms = std::nearbyint(std::fabs(dateTime - days) * MSecsPerDay);
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    days += 1;
  }
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(days) + DateDelta;
  stamp.Time = static_cast<int32_t>(ms);
  return stamp;
}

double TimeStampToDateTime(const TTimeStamp& stamp) {
  const double days = static_cast<double>(stamp.Date) - DateDelta;
  const double time = stamp.Time / MSecsPerDay;
  return days >= 0 ? days + time : days - time;
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  return static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  const double total = std::nearbyint(msecs);
  const double days = std::floor(total / MSecsPerDay);
  if (!(days >= 1 && days <= 3652059)) throw EConvertError(InvalidTimeStamp);
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(days);
  stamp.Time = static_cast<int32_t>(total - days * MSecsPerDay);
  return stamp;
}

void DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  switch (field->DataType()) {
  case ftDate:
    if (toNative)
      WriteNative<int32_t>(dest, DateTimeToTimeStamp(ReadNative<double>(source)).Date);
    else
      WriteNative<double>(dest, TimeStampToDateTime({0, ReadNative<int32_t>(source)}));
    break;
  case ftTime:
    if (toNative)
      WriteNative<int32_t>(dest, DateTimeToTimeStamp(ReadNative<double>(source)).Time);
    else
      WriteNative<double>(dest, TimeStampToDateTime({ReadNative<int32_t>(source), DateDelta}));
    break;
  case ftDateTime:
  case ftTimeStamp:
    if (toNative)
      WriteNative<double>(dest, TimeStampToMSecs(DateTimeToTimeStamp(ReadNative<double>(source))));
    else
      WriteNative<double>(dest, TimeStampToDateTime(MSecsToTimeStamp(ReadNative<double>(source))));
    break;
  default:
    field->CopyData(source, dest);
  }
}

std::string DateTimeText(double value, TFieldType type) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  std::string text;
  char buf[32];
  if (type != ftTime) {
    int year = 0, month = 0, day = 0;
    DecodeDate(static_cast<double>(stamp.Date - DateDelta), year, month, day);
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    text = buf;
  }
  if (type != ftDate) {
    const int ms = stamp.Time;
    if (!text.empty()) text += ' ';
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    text += buf;
    if (ms % 1000 != 0) {
      std::snprintf(buf, sizeof buf, ".%03d", ms % 1000);
      text += buf;
    }
  }
  return text;
}

namespace {

// Reads exactly count digits.
bool ReadNumber(std::string_view& text, size_t minDigits, size_t maxDigits, int& value) {
  size_t n = 0;
  value = 0;
  while (n < text.size() && n < maxDigits && text[n] >= '0' && text[n] <= '9')
    value = value * 10 + (text[n++] - '0');
  if (n < minDigits) return false;
  text.remove_prefix(n);
  return true;
}

bool Expect(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

bool ParseDate(std::string_view& text, double& value) {
  int year = 0, month = 0, day = 0;
  return ReadNumber(text, 1, 4, year) && Expect(text, '-') && ReadNumber(text, 1, 2, month) &&
         Expect(text, '-') && ReadNumber(text, 1, 2, day) && TryEncodeDate(year, month, day, value);
}

bool ParseTime(std::string_view& text, double& value) {
  int hour = 0, minute = 0, second = 0, ms = 0;
  if (!ReadNumber(text, 1, 2, hour) || !Expect(text, ':') || !ReadNumber(text, 1, 2, minute))
    return false;
  if (Expect(text, ':')) {
    if (!ReadNumber(text, 1, 2, second)) return false;
    if (Expect(text, '.')) {
      std::string_view digits = text;
      int fraction = 0;
      if (!ReadNumber(text, 1, 3, fraction)) return false;
      const size_t used = digits.size() - text.size();
      ms = fraction * (used == 1 ? 100 : used == 2 ? 10 : 1);
    }
  }
  return TryEncodeTime(hour, minute, second, ms, value);
}

} // namespace

bool TryTextToDateTime(std::string_view text, TFieldType type, double& value) {
  text = Trim(text);
  double date = 0, time = 0;
  std::string_view rest = text;
  if (type == ftTime) {
    if (!ParseTime(rest, time) || !rest.empty()) return false;
    value = time;
    return true;
  }
  if (ParseDate(rest, date)) {
    if (!rest.empty()) {
      if (type == ftDate || !Expect(rest, ' ')) return false;
      rest = Trim(rest);
      if (!ParseTime(rest, time) || !rest.empty()) return false;
    }
    value = date >= 0 ? date + time : date - time;
    return true;
  }
  // A time alone is a time on the date zero.
  rest = text;
  if (type == ftDate || !ParseTime(rest, time) || !rest.empty()) return false;
  value = time;
  return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD; // a lone surrogate has no UTF-8 form
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    uint32_t c = 0;
    size_t extra = 0;
    if (lead < 0x80) {
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      c = lead & 0x1F;
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      c = lead & 0x0F;
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      c = lead & 0x07;
      extra = 3;
    } else {
      throw EConvertError(InvalidUtf8);
    }
    if (i + extra >= text.size() && extra > 0) throw EConvertError(InvalidUtf8);
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw EConvertError(InvalidUtf8);
      c = (c << 6) | (next & 0x3F);
    }
    const bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) throw EConvertError(InvalidUtf8);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += extra + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------
// TFieldDef, TFieldDefs

TFieldDef::TFieldDef(TFieldDefs* owner, std::string name, TFieldType dataType, int size,
                     int fieldNo)
    : owner_(owner), name_(std::move(name)), dataType_(dataType), size_(size), fieldNo_(fieldNo) {}

void TFieldDef::SetRequired(bool value) {
  if (value)
    attributes_ |= faRequired;
  else
    attributes_ &= ~static_cast<unsigned>(faRequired);
}

int TFieldDef::Index() const {
  if (!owner_) return -1;
  for (int i = 0; i < owner_->Count(); ++i)
    if (owner_->Items(i) == this) return i;
  return -1;
}

TField* TFieldDef::CreateField(TComponent* owner, TDataSet* dataSet) const {
  TField* field = nullptr;
  switch (dataType_) {
  case ftString:
  case ftFixedChar:
  case ftGuid:
    field = new TStringField(owner);
    break;
  case ftSmallint:
    field = new TSmallintField(owner);
    break;
  case ftInteger:
    field = new TIntegerField(owner);
    break;
  case ftWord:
    field = new TWordField(owner);
    break;
  case ftAutoInc:
    field = new TAutoIncField(owner);
    break;
  case ftLargeint:
    field = new TLargeintField(owner);
    break;
  case ftFloat:
    field = new TFloatField(owner);
    break;
  case ftCurrency:
    field = new TCurrencyField(owner);
    break;
  case ftBCD:
    field = new TBCDField(owner);
    if (precision_ > 0) static_cast<TBCDField*>(field)->SetPrecision(precision_);
    break;
  case ftBoolean:
    field = new TBooleanField(owner);
    break;
  case ftDate:
    field = new TDateField(owner);
    break;
  case ftTime:
    field = new TTimeField(owner);
    break;
  case ftDateTime:
  case ftTimeStamp:
    field = new TDateTimeField(owner);
    break;
  case ftBytes:
    field = new TBytesField(owner);
    break;
  case ftVarBytes:
    field = new TVarBytesField(owner);
    break;
  case ftMemo:
  case ftFmtMemo:
  case ftOraClob:
    field = new TMemoField(owner);
    break;
  case ftGraphic:
    field = new TGraphicField(owner);
    break;
  case ftBlob:
  case ftParadoxOle:
  case ftDBaseOle:
  case ftTypedBinary:
  case ftOraBlob:
    field = new TBlobField(owner);
    break;
  case ftWideString:
    field = new TWideStringField(owner);
    break;
  default:
    DatabaseErrorFmt(UnknownFieldType, {name_}, dataSet);
  }
  try {
    field->SetDataType(dataType_);
    if (dataType_ == ftString || dataType_ == ftFixedChar || dataType_ == ftGuid ||
        dataType_ == ftWideString || dataType_ == ftBytes || dataType_ == ftVarBytes ||
        dataType_ == ftBCD || IsBlobFieldType(dataType_))
      field->SetSize(size_);
    field->SetFieldName(name_);
    field->SetRequired(Required());
    field->SetReadOnly((attributes_ & faReadonly) != 0);
    field->SetFieldKind(internalCalcField_ ? fkInternalCalc : fkData);
    field->SetDataSet(dataSet);
  } catch (...) {
    delete field;
    throw;
  }
  return field;
}

TFieldDefs::~TFieldDefs() = default;

TFieldDef* TFieldDefs::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[static_cast<size_t>(index)].get();
}

TFieldDef* TFieldDefs::Add(std::string name, TFieldType dataType, int size, int fieldNo) {
  if (fieldNo == 0) fieldNo = Count() + 1;
  items_.push_back(std::make_unique<TFieldDef>(this, std::move(name), dataType, size, fieldNo));
  return items_.back().get();
}

void TFieldDefs::Clear() {
  items_.clear();
  updated_ = false;
}

void TFieldDefs::Delete(int index) {
  Items(index);
  items_.erase(items_.begin() + index);
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[static_cast<size_t>(i)]->Name(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::FindDef(std::string_view name) const {
  const int index = IndexOf(name);
  return index < 0 ? nullptr : items_[static_cast<size_t>(index)].get();
}

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  TFieldDef* def = FindDef(name);
  if (!def) DatabaseErrorFmt(FieldNotFound, {name}, dataSet_);
  return def;
}

void TFieldDefs::GetItemNames(std::vector<std::string>& names) const {
  names.clear();
  for (const auto& def : items_)
    names.push_back(def->Name());
}

void TFieldDefs::Assign(const TFieldDefs& other) {
  if (&other == this) return;
  items_.clear();
  for (const auto& def : other.items_) {
    auto copy = std::make_unique<TFieldDef>(*def);
    copy->owner_ = this;
    items_.push_back(std::move(copy));
  }
  updated_ = other.updated_;
}

void TFieldDefs::Update() {
  if (updated_ || !dataSet_) return;
  dataSet_->InitFieldDefs();
  updated_ = true;
}

// ---------------------------------------------------------------------------
// TField

TField::TField(TComponent* owner) : TComponent(owner) {}

TField::TField(TComponent* owner, TFieldType dataType, int size)
    : TComponent(owner), dataType_(dataType), size_(size) {}

TField::~TField() {
  if (dataSet_) dataSet_->RemoveField(this);
}

void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) dataSet_->CheckInactive();
  if (dataSet) {
    dataSet->CheckInactive();
    if (!fieldName_.empty() && dataSet->FindField(fieldName_))
      DatabaseErrorFmt(DuplicateFieldName, {fieldName_}, dataSet);
  }
  if (dataSet_) dataSet_->RemoveField(this);
  dataSet_ = nullptr;
  if (dataSet) dataSet->AddField(this);
  dataSet_ = dataSet;
}

void TField::SetFieldName(std::string value) {
  if (dataSet_ && !SameText(value, fieldName_)) {
    const TField* other = dataSet_->FindField(value);
    if (other && other != this) DatabaseErrorFmt(DuplicateFieldName, {value}, dataSet_);
  }
  fieldName_ = std::move(value);
}

std::string TField::DisplayName() const {
  return displayLabel_.empty() ? fieldName_ : displayLabel_;
}

int TField::DisplayWidth() const {
  return displayWidth_ > 0 ? displayWidth_ : DefaultDisplayWidth();
}

int TField::DefaultDisplayWidth() const {
  return 10;
}

void TField::SetFieldKind(TFieldKind value) {
  if (dataSet_) dataSet_->CheckInactive();
  fieldKind_ = value;
}

void TField::SetSize(int value) {
  if (dataSet_) dataSet_->CheckInactive();
  size_ = value;
}

int TField::Index() const {
  return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1;
}

int TField::DataSize() const {
  return 0;
}

bool TField::CanModify() const {
  return !readOnly_ && fieldKind_ == fkData && fieldNo_ > 0 && dataSet_ && dataSet_->CanModify();
}

bool TField::IsNull() const {
  return !GetData(nullptr);
}

TPlatformVariant TField::ValueInState(TDataSetState state) const {
  if (!dataSet_) DatabaseErrorFmt(DataSetMissing, {DisplayName()});
  const TDataSetState saved = dataSet_->SetTempState(state);
  try {
    TPlatformVariant value = GetAsVariant();
    dataSet_->RestoreState(saved);
    return value;
  } catch (...) {
    dataSet_->RestoreState(saved);
    throw;
  }
}

TPlatformVariant TField::OldValue() const {
  return ValueInState(dsOldValue);
}

TPlatformVariant TField::NewValue() const {
  return ValueInState(dsNewValue);
}

TPlatformVariant TField::CurValue() const {
  return ValueInState(dsCurValue);
}

void TField::SetNewValue(const TPlatformVariant& value) {
  if (!dataSet_) DatabaseErrorFmt(DataSetMissing, {DisplayName()});
  const TDataSetState saved = dataSet_->SetTempState(dsNewValue);
  try {
    SetAsVariant(value);
  } catch (...) {
    dataSet_->RestoreState(saved);
    throw;
  }
  dataSet_->RestoreState(saved);
}

void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt(FieldAccessError, {DisplayName(), typeName});
}

void TField::ConvertError(const std::string& text, const char* message) const {
  throw EConvertError(Format(message, text));
}

void TField::RangeError(const std::string& value, const std::string& min,
                        const std::string& max) const {
  DatabaseErrorFmt(FieldRangeError, {value, DisplayName(), min, max});
}

std::string TField::GetAsString() const {
  AccessError("String");
}
int32_t TField::GetAsInteger() const {
  AccessError("Integer");
}
int64_t TField::GetAsLargeInt() const {
  AccessError("LargeInt");
}
double TField::GetAsFloat() const {
  AccessError("Float");
}
TCurrency TField::GetAsCurrency() const {
  return TCurrency::FromDouble(GetAsFloat());
}
bool TField::GetAsBoolean() const {
  AccessError("Boolean");
}
double TField::GetAsDateTime() const {
  AccessError("DateTime");
}
TPlatformVariant TField::GetAsVariant() const {
  AccessError("Variant");
}
void TField::SetAsString(const std::string&) {
  AccessError("String");
}
void TField::SetAsInteger(int32_t) {
  AccessError("Integer");
}
void TField::SetAsLargeInt(int64_t) {
  AccessError("LargeInt");
}
void TField::SetAsFloat(double) {
  AccessError("Float");
}
void TField::SetAsCurrency(TCurrency value) {
  SetAsFloat(value.ToDouble());
}
void TField::SetAsBoolean(bool) {
  AccessError("Boolean");
}
void TField::SetAsDateTime(double) {
  AccessError("DateTime");
}
void TField::SetAsVariant(const TPlatformVariant&) {
  AccessError("Variant");
}

void TField::GetText(std::string& text, bool) const {
  text = GetAsString();
}

std::string TField::Text() const {
  std::string text;
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), text, false);
  else
    GetText(text, false);
  return text;
}

std::string TField::DisplayText() const {
  std::string text;
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), text, true);
  else
    GetText(text, true);
  return text;
}

void TField::SetText(const std::string& value) {
  if (OnSetText)
    OnSetText(this, value);
  else
    SetAsString(value);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  validateBuffer_ = buffer;
  validating_ = true;
  try {
    OnValidate(this);
  } catch (...) {
    validating_ = false;
    validateBuffer_ = nullptr;
    throw;
  }
  validating_ = false;
  validateBuffer_ = nullptr;
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

void TField::FocusControl() {
  if (!dataSet_) return;
  TField* field = this;
  dataSet_->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(&field));
}

void TField::CopyData(const void* source, void* dest) const {
  std::memcpy(dest, source, static_cast<size_t>(DataSize()));
}

bool TField::GetData(void* buffer, bool nativeFormat) const {
  if (!dataSet_) DatabaseErrorFmt(DataSetMissing, {DisplayName()});
  if (validating_) {
    if (!validateBuffer_) return false;
    if (buffer) {
      if (nativeFormat)
        CopyData(validateBuffer_, buffer);
      else
        DataConvert(const_cast<TField*>(this), validateBuffer_, buffer, false);
    }
    return true;
  }
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer, nativeFormat);
}

void TField::SetData(const void* buffer, bool nativeFormat) {
  if (!dataSet_) DatabaseErrorFmt(DataSetMissing, {DisplayName()});
  if (readOnly_ && (dataSet_->State() == dsEdit || dataSet_->State() == dsInsert))
    DatabaseErrorFmt(FieldReadOnly, {DisplayName()}, dataSet_);
  dataSet_->SetFieldData(this, buffer, nativeFormat);
}

// ---------------------------------------------------------------------------
// TStringField

TStringField::TStringField(TComponent* owner) : TField(owner, ftString, 20) {}

std::string TStringField::GetAsString() const {
  std::vector<char> buffer(static_cast<size_t>(Size()) + 1, '\0');
  if (!GetData(buffer.data())) return {};
  buffer.back() = '\0';
  if (transliterate_ && DataSet()) DataSet()->Translate(buffer.data(), buffer.data(), false);
  std::string text(buffer.data());
  if (FixedChar())
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
  return text;
}

void TStringField::SetAsString(const std::string& value) {
  const std::string text = CutUtf8(value.substr(0, value.find('\0')), static_cast<size_t>(Size()));
  std::vector<char> buffer(static_cast<size_t>(Size()) + 1, '\0');
  std::memcpy(buffer.data(), text.data(), text.size());
  if (transliterate_ && DataSet()) DataSet()->Translate(buffer.data(), buffer.data(), true);
  SetData(buffer.data());
}

int32_t TStringField::GetAsInteger() const {
  const int64_t value = GetAsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX) ConvertError(GetAsString(), InvalidIntegerValue);
  return static_cast<int32_t>(value);
}

int64_t TStringField::GetAsLargeInt() const {
  const std::string text = GetAsString();
  int64_t value = 0;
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
  SetAsString(value ? "True" : "False");
}
void TStringField::SetAsDateTime(double value) {
  SetAsString(DateTimeText(value, ftDateTime));
}

namespace {

// The text form of a variant for text fields.
std::string VariantText(const TPlatformVariant& value, const TField& field) {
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

std::u16string TWideStringField::AsWideString() const {
  std::u16string value;
  if (!GetData(&value)) return {};
  return value;
}

void TWideStringField::SetAsWideString(const std::u16string& value) {
  std::u16string text = value;
  const auto size = static_cast<size_t>(Size());
  if (size > 0 && text.size() > size) {
    size_t end = size;
    // Never split a surrogate pair.
    if (text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
    text.resize(end);
  }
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
  if (!GetData(&value)) return TPlatformVariant::Null();
  return TPlatformVariant::OleStr(std::move(value));
}

void TWideStringField::SetAsVariant(const TPlatformVariant& value) {
  if (IsEmptyOrNull(value))
    Clear();
  else if (value.VarType() == varOleStr)
    SetAsWideString(value.AsOleStr());
  else
    SetAsString(VariantText(value, *this));
}

void TWideStringField::CopyData(const void* source, void* dest) const {
  *static_cast<std::u16string*>(dest) = *static_cast<const std::u16string*>(source);
}

// ---------------------------------------------------------------------------
// Integer fields

TIntegerField::TIntegerField(TComponent* owner)
    : TIntegerField(owner, ftInteger, INT32_MIN, INT32_MAX) {}

TIntegerField::TIntegerField(TComponent* owner, TFieldType dataType, int64_t lowest,
                             int64_t highest)
    : TNumericField(owner, dataType, 0), lowest_(lowest), highest_(highest) {}

TSmallintField::TSmallintField(TComponent* owner)
    : TIntegerField(owner, ftSmallint, INT16_MIN, INT16_MAX) {}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner, ftWord, 0, UINT16_MAX) {}

TAutoIncField::TAutoIncField(TComponent* owner)
    : TIntegerField(owner, ftAutoInc, INT32_MIN, INT32_MAX) {}

int TIntegerField::DataSize() const {
  return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4;
}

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
  if (minValue_ != 0 || maxValue_ != 0) {
    low = std::max(low, minValue_);
    high = std::min(high, maxValue_);
  }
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
  if (value < INT32_MIN || value > INT32_MAX)
    RangeError(std::to_string(value), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<int32_t>(value);
}
double TLargeintField::GetAsFloat() const {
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

TCurrency TBCDField::GetAsCurrency() const {
  TCurrency value;
  return GetData(&value) ? value : TCurrency{};
}
std::string TBCDField::GetAsString() const {
  TCurrency value;
  return GetData(&value) ? CurrencyText(value) : std::string();
}
double TBCDField::GetAsFloat() const {
  return GetAsCurrency().ToDouble();
}
int64_t TBCDField::GetAsLargeInt() const {
  // Rounded half away from zero, exactly.
  const int64_t units = GetAsCurrency().Units;
  const int64_t whole = units / 10000, rest = units % 10000;
  return rest >= 5000 ? whole + 1 : rest <= -5000 ? whole - 1 : whole;
}
int32_t TBCDField::GetAsInteger() const {
  const int64_t value = GetAsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX)
    RangeError(std::to_string(value), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<int32_t>(value);
}
TPlatformVariant TBCDField::GetAsVariant() const {
  TCurrency value;
  return GetData(&value) ? TPlatformVariant::Currency(value) : TPlatformVariant::Null();
}
void TBCDField::SetAsCurrency(TCurrency value) {
  // Keep no more places than the field has.
  if (Size() >= 0 && Size() < 4) {
    int64_t unit = 1;
    for (int i = Size(); i < 4; ++i)
      unit *= 10;
    const int64_t rest = value.Units % unit;
    value.Units -= rest;
    if (rest * 2 >= unit)
      value.Units += unit;
    else if (rest * 2 <= -unit)
      value.Units -= unit;
  }
  SetData(&value);
}
void TBCDField::SetAsFloat(double value) {
  try {
    SetAsCurrency(TCurrency::FromDouble(value));
  } catch (const EVariantError&) {
    RangeError(FloatToStr(value), "-922337203685477.5808", "922337203685477.5807");
  }
}
void TBCDField::SetAsLargeInt(int64_t value) {
  if (value > INT64_MAX / 10000 || value < INT64_MIN / 10000)
    RangeError(std::to_string(value), "-922337203685477", "922337203685477");
  SetAsCurrency(TCurrency{value * 10000});
}
void TBCDField::SetAsInteger(int32_t value) {
  SetAsLargeInt(value);
}
void TBCDField::SetAsString(const std::string& value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  TCurrency parsed;
  if (!TryParseCurrency(value, parsed)) ConvertError(value, InvalidBcdValue);
  SetAsCurrency(parsed);
}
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
  SetDisplayValues("True;False");
}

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
  auto starts = [&](const std::string& display) {
    return text.size() <= display.size() &&
           SameText(text, std::string_view(display).substr(0, text.size()));
  };
  if (starts(falseText_))
    SetAsBoolean(false);
  else if (starts(trueText_))
    SetAsBoolean(true);
  else
    ConvertError(value, InvalidBoolValue);
}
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
  double value = 0;
  return GetData(&value, false) ? DateTimeText(value, DataType()) : std::string();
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

void TBinaryField::SetAsBytes(const std::vector<uint8_t>& value) {
  std::vector<uint8_t> bytes = value;
  if (Size() > 0 && bytes.size() > static_cast<size_t>(Size()))
    bytes.resize(static_cast<size_t>(Size()));
  SetData(&bytes);
}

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

void TBinaryField::GetText(std::string& text, bool) const {
  text = IsNull() ? std::string() : std::string("(") + FieldTypeName(DataType()) + ")";
}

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
  if (!IsBlobFieldType(value)) AccessError(FieldTypeName(value));
  SetDataType(value);
}

std::string TBlobField::GetAsString() const {
  if (!DataSet()) DatabaseErrorFmt(DataSetMissing, {DisplayName()});
  std::unique_ptr<TStream> stream =
      DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  std::string text(static_cast<size_t>(stream->Size()), '\0');
  stream->SetPosition(0);
  stream->ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  return text;
}

void TBlobField::SetAsString(const std::string& value) {
  if (!DataSet()) DatabaseErrorFmt(DataSetMissing, {DisplayName()});
  if (ReadOnly() && (DataSet()->State() == dsEdit || DataSet()->State() == dsInsert))
    DatabaseErrorFmt(FieldReadOnly, {DisplayName()}, DataSet());
  // The stream hands its content to the record when it goes.
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
  stream->SetSize(0);
  stream->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
  stream.reset();
}

int64_t TBlobField::BlobSize() const {
  if (!DataSet()) DatabaseErrorFmt(DataSetMissing, {DisplayName()});
  return DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead)->Size();
}

void TBlobField::LoadFromStream(TStream& stream) {
  std::string content(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(content.data(), static_cast<int64_t>(content.size()));
  SetAsString(content);
}

void TBlobField::SaveToStream(TStream& stream) const {
  const std::string content = GetAsString();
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
    const std::vector<uint8_t>& bytes = VarArrayBytes(value);
    SetAsString(std::string(bytes.begin(), bytes.end()));
  } else
    SetAsString(VariantText(value, *this));
}

void TBlobField::GetText(std::string& text, bool) const {
  const bool memo = DataType() == ftMemo || DataType() == ftFmtMemo || DataType() == ftOraClob;
  std::string name = memo ? "memo" : DataType() == ftGraphic ? "graphic" : "blob";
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

// ---------------------------------------------------------------------------
// TFields

TField* TFields::Fields(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

int TFields::IndexOf(const TField* field) const {
  const auto it = std::find(items_.begin(), items_.end(), field);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

TField* TFields::FindField(std::string_view fieldName) const {
  for (TField* field : items_)
    if (SameText(field->FieldName(), fieldName)) return field;
  return nullptr;
}

TField* TFields::FieldByName(std::string_view fieldName) const {
  TField* field = FindField(fieldName);
  if (!field) DatabaseErrorFmt(FieldNotFound, {fieldName}, dataSet_);
  return field;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  for (TField* field : items_)
    if (field->FieldNo() == fieldNo) return field;
  return nullptr;
}

void TFields::GetFieldNames(std::vector<std::string>& names) const {
  names.clear();
  for (const TField* field : items_)
    names.push_back(field->FieldName());
}

void TFields::Add(TField* field) {
  items_.push_back(field);
}

void TFields::Remove(TField* field) {
  const auto it = std::find(items_.begin(), items_.end(), field);
  if (it != items_.end()) items_.erase(it);
}

} // namespace kelvo
