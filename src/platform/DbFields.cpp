#include "kelvo/platform/DbFields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "kelvo/platform/Db.h"
#include "kelvo/platform/DbConsts.h"
#include "kelvo/platform/DbFieldTypes.h"
#include "kelvo/platform/DbUtils.h"
#include "kelvo/platform/ScopeExit.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

using namespace DbConsts;
using namespace DbUtils;

namespace {

// Indexed by the numeric value of TFieldType, so the entries must stay in the order of the enum.
constexpr const char* TypeNames[] = {
    "Unknown",     "String",    "SmallInt",  "Integer",    "Word",     "Boolean",    "Float",
    "Currency",    "BCD",       "Date",      "Time",       "DateTime", "Bytes",      "VarBytes",
    "AutoInc",     "Blob",      "Memo",      "Graphic",    "FmtMemo",  "ParadoxOle", "dBaseOle",
    "TypedBinary", "Cursor",    "FixedChar", "WideString", "LargeInt", "ADT",        "Array",
    "Reference",   "DataSet",   "OraBlob",   "OraClob",    "Variant",  "Interface",  "IDispatch",
    "Guid",        "TimeStamp", "FMTBcd"};
// Catches a missing or extra name when the enum grows, but not two names in the wrong order.
static_assert(sizeof TypeNames / sizeof TypeNames[0] == ftFMTBcd + 1);

} // namespace

// The cast to size_t turns a negative value into a huge index, so one comparison rejects values on
// both sides of the table.
const char* FieldTypeName(TFieldType type) noexcept {
  const auto index = static_cast<size_t>(type);
  return index < sizeof TypeNames / sizeof TypeNames[0] ? TypeNames[index] : "Unknown";
}

// CreateField uses this to decide whether a definition's size is passed on, and it has a case
// building a blob field class for each type listed here. Keep the two in step when adding a type.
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
  // Rounding can reach a full day, which is not a valid time of day. For 0.999999999999 the result
  // is 86400000 ms, so the stamp becomes midnight of day 1 instead.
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

// Splits a count made by TimeStampToMSecs. Rounding to whole milliseconds comes first, so a value
// just short of midnight moves to the next day rather than giving a time of a full day.
TTimeStamp MSecsToTimeStamp(double msecs) {
  const double total = std::nearbyint(msecs);
  const double days = std::floor(total / MSecsPerDay);
  // Written as a negated range test so that NaN, which fails both comparisons, raises the error as
  // well. It also runs before the cast to int32_t, which would be undefined for a value out of
  // range.
  if (!(days >= 1 && days <= 3652059)) throw EConvertError(InvalidTimeStamp);
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(days);
  stamp.Time = static_cast<int32_t>(total - days * MSecsPerDay);
  return stamp;
}

// The non-native side of a date or time field is a double date-time. Natively, ftDate is a 32-bit
// day number, ftTime is 32-bit milliseconds since midnight, and ftDateTime and ftTimeStamp are a
// double counting milliseconds. Both buffers must have room for the form used on their side.
void DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  switch (field->DataType()) {
  case ftDate:
    if (toNative)
      WriteNative<int32_t>(dest, DateTimeToTimeStamp(ReadNative<double>(source)).Date);
    else
      WriteNative<double>(dest, TimeStampToDateTime({0, ReadNative<int32_t>(source)}));
    break;
  // A native time carries no date, so reading it back supplies DateDelta as the day. That is day
  // zero, which leaves just the fraction of a day in the double.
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
    // Other types have the same form on both sides, so the direction does not matter here.
    field->CopyData(source, dest);
  }
}

namespace {

// value as printf's "%0<width>d" writes it.
char* ZeroPadded(char* out, int value, int width) {
  if (value >= 0 && value < 100 && width == 2) { // nearly every call
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
  }
  if (value < 0) {
    *out++ = '-';
    --width;
  }
  char digits[16];
  const auto magnitude =
      value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  const char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  out = std::fill_n(out, std::max<std::ptrdiff_t>(width - (end - digits), 0), '0');
  return std::copy(static_cast<const char*>(digits), end, out);
}

// The server keeps the time of day in 1/10,000 s.
constexpr int64_t TicksPerMSec = 10;
constexpr double TicksPerDay = MSecsPerDay * TicksPerMSec;

// "yyyy-mm-dd hh:nn:ss" with ".zzz" when there are milliseconds, ".zzzz" when
// there are tenths of one; days count from the date-time zero.
std::string FormatDateTime(int64_t days, int64_t ticks, TFieldType type) {
  char text[64];
  char* out = text;
  if (type != ftTime) {
    int year = 0, month = 0, day = 0;
    DecodeDay(days, year, month, day);
    out = ZeroPadded(out, year / 100, 2);
    out = ZeroPadded(out, year % 100, 2);
    *out++ = '-';
    out = ZeroPadded(out, month, 2);
    *out++ = '-';
    out = ZeroPadded(out, day, 2);
  }
  if (type != ftDate) {
    const auto ms = static_cast<int>(ticks / TicksPerMSec);
    if (out != text) *out++ = ' ';
    out = ZeroPadded(out, ms / 3600000, 2);
    *out++ = ':';
    out = ZeroPadded(out, ms / 60000 % 60, 2);
    *out++ = ':';
    out = ZeroPadded(out, ms / 1000 % 60, 2);
    if (ticks % TicksPerMSec != 0) {
      *out++ = '.';
      out = ZeroPadded(out, static_cast<int>(ticks % 10000), 4);
    } else if (ms % 1000 != 0) {
      *out++ = '.';
      out = ZeroPadded(out, ms % 1000, 3);
    }
  }
  return std::string(text, static_cast<size_t>(out - text));
}

} // namespace

std::string DateTimeText(double value, TFieldType type) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  return FormatDateTime(int64_t{stamp.Date} - DateDelta, int64_t{stamp.Time} * TicksPerMSec, type);
}

std::string ExactDateTimeText(double value, TFieldType type) {
  // Split as DateTimeToTimeStamp does, at the server's precision; a value far
  // outside the calendar shows as the zero date.
  if (!std::isfinite(value) || std::fabs(value) > 1e9)
    return FormatDateTime(std::numeric_limits<int64_t>::min(), 0, type);
  double days = std::trunc(value);
  double ticks = std::nearbyint(std::fabs(value - days) * TicksPerDay);
  if (ticks >= TicksPerDay) {
    ticks -= TicksPerDay;
    days += 1;
  }
  return FormatDateTime(static_cast<int64_t>(days), static_cast<int64_t>(ticks), type);
}

namespace {

// Reads exactly count digits.
bool ReadNumber(std::string_view& text, size_t minDigits, size_t maxDigits, int& value) {
  // Takes as many digits as it can up to maxDigits and succeeds if there are at least minDigits.
  // Text is advanced on success alone, but value is overwritten either way.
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

// A failure may leave text partly consumed: "12:30" loses its "12" before the missing '-' is
// noticed. Callers that want to try another format must start again from their own copy.
bool ParseDate(std::string_view& text, double& value) {
  int year = 0, month = 0, day = 0;
  return ReadNumber(text, 1, 4, year) && Expect(text, '-') && ReadNumber(text, 1, 2, month) &&
         Expect(text, '-') && ReadNumber(text, 1, 2, day) && TryEncodeDate(year, month, day, value);
}

bool ParseTime(std::string_view& text, double& value) {
  int hour = 0, minute = 0, second = 0, ticks = 0;
  if (!ReadNumber(text, 1, 2, hour) || !Expect(text, ':') || !ReadNumber(text, 1, 2, minute))
    return false;
  if (Expect(text, ':')) {
    if (!ReadNumber(text, 1, 2, second)) return false;
    if (Expect(text, '.')) {
      std::string_view digits = text;
      int fraction = 0;
      if (!ReadNumber(text, 1, 4, fraction)) return false;
      constexpr int toTicks[] = {0, 1000, 100, 10, 1};
      ticks = fraction * toTicks[digits.size() - text.size()];
    }
  }
  if (!TryEncodeTime(hour, minute, second, ticks / static_cast<int>(TicksPerMSec), value))
    return false;
  // A tenth of a millisecond, as the server keeps it.
  if (ticks % TicksPerMSec != 0)
    value =
        static_cast<double>(((hour * 60LL + minute) * 60 + second) * 10000 + ticks) / TicksPerDay;
  return true;
}

} // namespace

// Returns false for text that does not fit the type and leaves value untouched in that case.
// ftTime takes a time alone and ftDate a date alone; other types take a date, a date and time, or
// a time.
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
    // Before day zero the time is subtracted, matching TimeStampToDateTime: day -1 at 06:00 is
    // -1.25.
    value = date >= 0 ? date + time : date - time;
    return true;
  }
  // A time alone is a time on the date zero.
  rest = text;
  if (type == ftDate || !ParseTime(rest, time) || !rest.empty()) return false;
  value = time;
  return true;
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

// Found by searching the owner's list, so it follows deletions. It is -1 for a definition without
// an owner or no longer in the list.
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
  TKScopeFailure drop([&] { delete field; });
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
  return field;
}

TFieldDefs::~TFieldDefs() = default;

TFieldDef* TFieldDefs::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[static_cast<size_t>(index)].get();
}

// A fieldNo of 0 means "next in line": with three definitions present the new one gets 4. The list
// owns the definition, and the returned pointer survives later additions because the vector holds
// pointers, but not the definition's removal.
TFieldDef* TFieldDefs::Add(std::string name, TFieldType dataType, int size, int fieldNo) {
  if (fieldNo == 0) fieldNo = Count() + 1;
  items_.push_back(std::make_unique<TFieldDef>(this, std::move(name), dataType, size, fieldNo));
  return items_.back().get();
}

// Resetting updated_ makes the next Update ask the dataset again.
void TFieldDefs::Clear() {
  items_.clear();
  updated_ = false;
}

void TFieldDefs::Delete(int index) {
  // Called just for its bounds check, which raises the list index error before erase could be
  // given a bad iterator.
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

// For callers that cannot go on without the definition: a missing name raises an error, where
// FindDef returns null.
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
  // Without this test, assigning a list to itself would clear the definitions about to be copied.
  if (&other == this) return;
  items_.clear();
  for (const auto& def : other.items_) {
    auto copy = std::make_unique<TFieldDef>(*def);
    // The copied definition still points at the other list; Index would search there and not find
    // it.
    copy->owner_ = this;
    items_.push_back(std::move(copy));
  }
  updated_ = other.updated_;
}

// Asks the dataset once and then does nothing until updated_ is reset. The flag is set after
// InitFieldDefs returns, so a failed attempt is repeated on the next call.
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

// Moves the field between datasets; null just detaches it. Both datasets must be inactive, and the
// checks all run before the field leaves its old dataset, so a refused move changes nothing.
void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) dataSet_->CheckInactive();
  if (dataSet) {
    dataSet->CheckInactive();
    if (!fieldName_.empty() && dataSet->FindField(fieldName_))
      DatabaseErrorFmt(DuplicateFieldName, {fieldName_}, dataSet);
  }
  if (dataSet_) dataSet_->RemoveField(this);
  // Cleared before AddField so that, if that call throws, the field counts as detached and its
  // destructor does not call RemoveField on a dataset it has left.
  dataSet_ = nullptr;
  if (dataSet) dataSet->AddField(this);
  dataSet_ = dataSet;
}

void TField::SetFieldName(std::string value) {
  // A name that SameText treats as equal to the current one skips the search, so changing just the
  // letter case is allowed. Detached fields are not checked here; SetDataSet does that when they
  // are attached.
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

// A calculated field or one without a positive field number is never modifiable, whatever the
// dataset allows.
bool TField::CanModify() const {
  return !readOnly_ && fieldKind_ == fkData && fieldNo_ > 0 && dataSet_ && dataSet_->CanModify();
}

bool TField::IsNull() const {
  // With no buffer GetData copies nothing, and its result just tells whether there is a value.
  return !GetData(nullptr);
}

TPlatformVariant TField::ValueInState(TDataSetState state) const {
  if (!dataSet_) DatabaseErrorFmt(DataSetMissing, {DisplayName()});
  return dataSet_->GetStateFieldValue(state, this);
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
  TKScopeExit restore([&] { dataSet_->RestoreState(saved); });
  SetAsVariant(value);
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

// The base accessors refuse every conversion, and a field class overrides those its type supports.
// AccessError must not return, because the getters have no value to give back after it.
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
// Built on the float getter, so a class that supports floats gets currency without an override;
// for others the error names "Float".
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

// Text for editing; DisplayText differs just in the flag it passes. An OnGetText handler replaces
// GetText altogether and starts from an empty string, so text it leaves alone stays empty.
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
  // A handler takes over the whole assignment; nothing is stored unless it does so itself.
  if (OnSetText)
    OnSetText(this, value);
  else
    SetAsString(value);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  validateBuffer_ = buffer;
  validating_ = true;
  TKScopeExit validated([&] {
    validating_ = false;
    validateBuffer_ = nullptr;
  });
  OnValidate(this);
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

void TField::FocusControl() {
  if (!dataSet_) return;
  TField* field = this;
  // Passes the address of a local pointer, which is valid just for the duration of the call, so a
  // receiver must not keep it.
  dataSet_->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(&field));
}

void TField::CopyData(const void* source, void* dest) const {
  // Suits plain values alone. TWideStringField and TBinaryField hold a string or vector object as
  // their data and override this, since copying those byte by byte would leave two owners of one
  // allocation.
  std::memcpy(dest, source, static_cast<size_t>(DataSize()));
}

// Returns false when the value is null. A null buffer asks for that answer alone, without copying.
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
  if (readOnly_ && IsEditState(dataSet_->State()))
    DatabaseErrorFmt(FieldReadOnly, {DisplayName()}, dataSet_);
  dataSet_->SetFieldData(this, buffer, nativeFormat);
}

// ---------------------------------------------------------------------------
// TFields

TField* TFields::Fields(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

// Compares pointers, not names; TField::Index relies on it for the field's position.
int TFields::IndexOf(const TField* field) const {
  const auto it = std::find(items_.begin(), items_.end(), field);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

TField* TFields::FindField(std::string_view fieldName) const {
  for (TField* field : items_)
    if (SameText(field->FieldName(), fieldName)) return field;
  return nullptr;
}

// Raises an error for an unknown name, so the result needs no null check; use FindField where a
// missing field is acceptable.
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

// Stores the bare pointer and checks nothing; the duplicate name test is made earlier, in
// TField::SetDataSet.
void TFields::Add(TField* field) {
  items_.push_back(field);
}

// Takes the field out of the list without deleting it, and ignores a field that is not there.
void TFields::Remove(TField* field) {
  const auto it = std::find(items_.begin(), items_.end(), field);
  if (it != items_.end()) items_.erase(it);
}

} // namespace kelvo
