// Fields of the generic dataset: the field types and their names, field
// definitions and the field base class with its typed accessors (the typed
// field classes are in DbFieldTypes). A field holds no value: it reads and writes the active
// record of its dataset in the type's native format (see TField::GetData).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Components.h"
#include "kelvo/platform/DbUtils.h"
#include "kelvo/platform/Variants.h"

namespace kelvo {

class TDataSet;
class TField;
class TFieldDefs;
enum TDataSetState : int;

enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd
};

// The platform's name of a field type ("String", "SmallInt", "LargeInt", ...),
// as messages show it.
const char* FieldTypeName(TFieldType type) noexcept;
// Blob types: their data goes through blob streams, never GetFieldData copies.
bool IsBlobFieldType(TFieldType type) noexcept;

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };

// Flags of TFieldDef::Attributes.
enum TFieldAttribute : unsigned {
  faHiddenCol = 1u << 0,
  faReadonly = 1u << 1,
  faRequired = 1u << 2,
  faLink = 1u << 3,
  faUnNamed = 1u << 4,
  faFixed = 1u << 5,
};
using TFieldAttributes = unsigned;

// Flags of TField::ProviderFlags: how a provider uses the field in updates.
enum TProviderFlag : unsigned {
  pfInUpdate = 1u << 0,
  pfInWhere = 1u << 1,
  pfInKey = 1u << 2,
  pfHidden = 1u << 3,
};
using TProviderFlags = unsigned;

// Native formats (the bytes GetFieldData/SetFieldData exchange with a dataset):
//   ftString, ftFixedChar, ftGuid  Size + 1 bytes, zero-terminated
//   ftSmallint 2, ftWord 2 (unsigned), ftInteger/ftAutoInc 4, ftLargeint 8 (signed, host order)
//   ftBoolean                      2 bytes, 0 = false
//   ftFloat, ftCurrency            8-byte double
//   ftBCD                          long double rounded to the field's Size places
//   ftDate                         32-bit day number, 1899-12-30 = DateDelta
//   ftTime                         32-bit milliseconds since midnight
//   ftDateTime, ftTimeStamp        double: milliseconds since day 1 (DateDelta days = date zero)
//   ftWideString                   a std::u16string object (the caller's)
//   ftBytes, ftVarBytes            a std::vector<uint8_t> object holding the stored bytes
//   blob types                     none: only IsNull; data through CreateBlobStream
// The non-native format (nativeFormat false) differs for the date types only:
// a double date-time (days since 1899-12-30, fraction = time of day).
constexpr int32_t DateDelta = 693594; // day number of 1899-12-30
constexpr double MSecsPerDay = 86400000.0;

// The platform's time stamp: a day number and the milliseconds of that day.
struct TTimeStamp {
  int32_t Time = 0; // milliseconds since midnight
  int32_t Date = 0; // days, 0001-01-01 = 1
};
// Rounds to whole milliseconds.
TTimeStamp DateTimeToTimeStamp(double dateTime);
double TimeStampToDateTime(const TTimeStamp& stamp);
double TimeStampToMSecs(const TTimeStamp& stamp);
// EConvertError "Invalid time stamp" for a value that is no valid time stamp.
TTimeStamp MSecsToTimeStamp(double msecs);

// Converts a date-time value of a field of the given type between the native
// and the non-native format (see above); other types are copied by DataSize.
void DataConvert(TField* field, const void* source, void* dest, bool toNative);

// One column of a dataset as the dataset describes it.
class TFieldDef {
public:
  TFieldDef(TFieldDefs* owner, std::string name, TFieldType dataType, int size, int fieldNo);

  TFieldDefs* Collection() const noexcept { return owner_; }
  const std::string& Name() const noexcept { return name_; }
  void SetName(std::string value) { name_ = std::move(value); }
  TFieldType DataType() const noexcept { return dataType_; }
  void SetDataType(TFieldType value) { dataType_ = value; }
  int Size() const noexcept { return size_; }
  void SetSize(int value) { size_ = value; }
  int FieldNo() const noexcept { return fieldNo_; }
  void SetFieldNo(int value) { fieldNo_ = value; }
  int Precision() const noexcept { return precision_; }
  void SetPrecision(int value) { precision_ = value; }
  TFieldAttributes Attributes() const noexcept { return attributes_; }
  void SetAttributes(TFieldAttributes value) { attributes_ = value; }
  // Required is the faRequired attribute.
  bool Required() const noexcept { return (attributes_ & faRequired) != 0; }
  void SetRequired(bool value);
  bool InternalCalcField() const noexcept { return internalCalcField_; }
  void SetInternalCalcField(bool value) { internalCalcField_ = value; }
  int Index() const; // position in its collection

  // Creates the field of the class that fits DataType, owned by owner (may be
  // null), named and sized after this definition, in dataSet's Fields.
  // EDatabaseError "Field '%s' is of an unknown type" for ftUnknown and the
  // types without a field class.
  TField* CreateField(TComponent* owner, TDataSet* dataSet) const;

private:
  friend class TFieldDefs;
  TFieldDefs* owner_;
  std::string name_;
  TFieldType dataType_;
  int size_;
  int fieldNo_;
  int precision_ = 0;
  TFieldAttributes attributes_ = 0;
  bool internalCalcField_ = false;
};

// The column definitions of a dataset. Names are compared without regard to ASCII case.
class TFieldDefs {
public:
  explicit TFieldDefs(TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;
  ~TFieldDefs();

  TDataSet* DataSet() const noexcept { return dataSet_; }
  int Count() const noexcept { return static_cast<int>(items_.size()); }
  TFieldDef* Items(int index) const;
  TFieldDef* operator[](int index) const { return Items(index); }

  // fieldNo 0 gives the next number (Count + 1 before the add).
  TFieldDef* Add(std::string name, TFieldType dataType, int size = 0, int fieldNo = 0);
  void Clear();
  void Delete(int index);
  int IndexOf(std::string_view name) const;        // -1 when absent
  TFieldDef* FindDef(std::string_view name) const; // null when absent
  // EDatabaseError "Field '%s' not found" when absent.
  TFieldDef* Find(std::string_view name) const;
  void GetItemNames(std::vector<std::string>& names) const;
  void Assign(const TFieldDefs& other);

  // Up to date once filled for the dataset's present SQL; Update asks the
  // dataset for them (InternalInitFieldDefs) when they are not.
  bool Updated() const noexcept { return updated_; }
  void SetUpdated(bool value) noexcept { updated_ = value; }
  void Update();

private:
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TFieldDef>> items_;
  bool updated_ = false;
};

using TFieldNotifyEvent = std::function<void(TField* sender)>;
using TFieldGetTextEvent = std::function<void(TField* sender, std::string& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField* sender, const std::string& text)>;

// A column of a dataset as the program and the data-aware controls see it.
// Reads go to the dataset's record for its present state (the active record
// when browsing, the old values in dsOldValue, ...); writes need dsEdit,
// dsInsert or one of the dataset's internal states. Text typed by a user
// (SetAsString, SetText) is parsed by the typed field with a clear EConvertError.
// A field created with an owner belongs to it; the dataset destroys only the
// fields it created itself (default fields).
class TField : public TComponent {
public:
  explicit TField(TComponent* owner = nullptr);
  ~TField() override;

  TDataSet* DataSet() const noexcept { return dataSet_; }
  // Moves the field into dataSet's Fields (out of the previous one's). The
  // datasets must be closed.
  void SetDataSet(TDataSet* dataSet);

  const std::string& FieldName() const noexcept { return fieldName_; }
  void SetFieldName(std::string value);
  // DisplayLabel when set, else FieldName.
  std::string DisplayName() const;
  std::string DisplayLabel() const { return DisplayName(); }
  void SetDisplayLabel(std::string value) { displayLabel_ = std::move(value); }
  int DisplayWidth() const;
  void SetDisplayWidth(int value) { displayWidth_ = value; }
  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool value) { visible_ = value; }

  TFieldType DataType() const noexcept { return dataType_; }
  TFieldKind FieldKind() const noexcept { return fieldKind_; }
  void SetFieldKind(TFieldKind value);
  bool Calculated() const noexcept { return fieldKind_ == fkCalculated; }
  bool Lookup() const noexcept { return fieldKind_ == fkLookup; }
  int Size() const noexcept { return size_; }
  virtual void SetSize(int value);
  // 1-based column number of the dataset's definitions; 0 before binding, -1 for
  // fields that are no data fields.
  int FieldNo() const noexcept { return fieldNo_; }
  int Index() const; // position in the dataset's Fields, -1 without a dataset
  // Bytes of the native format (see above); 0 for blob types.
  virtual int DataSize() const;
  virtual bool IsBlob() const { return false; }

  bool Required() const noexcept { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool ReadOnly() const noexcept { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  TProviderFlags ProviderFlags() const noexcept { return providerFlags_; }
  void SetProviderFlags(TProviderFlags value) { providerFlags_ = value; }
  // Not ReadOnly, a data field of a dataset that can modify.
  bool CanModify() const;

  // Lookup fields: the value of LookupResultField in LookupDataSet at the row
  // whose LookupKeyFields equal this dataset's KeyFields.
  TDataSet* LookupDataSet() const noexcept { return lookupDataSet_; }
  void SetLookupDataSet(TDataSet* value) { lookupDataSet_ = value; }
  const std::string& KeyFields() const noexcept { return keyFields_; }
  void SetKeyFields(std::string value) { keyFields_ = std::move(value); }
  const std::string& LookupKeyFields() const noexcept { return lookupKeyFields_; }
  void SetLookupKeyFields(std::string value) { lookupKeyFields_ = std::move(value); }
  const std::string& LookupResultField() const noexcept { return lookupResultField_; }
  void SetLookupResultField(std::string value) { lookupResultField_ = std::move(value); }

  bool IsNull() const;
  void Clear() { SetData(nullptr); }

  // The value as a platform variant: varNull when null.
  TPlatformVariant Value() const { return GetAsVariant(); }
  void SetValue(const TPlatformVariant& value) { SetAsVariant(value); }
  // The value before the edit (dsOldValue), the edited one (dsNewValue) and
  // the one stored now (dsCurValue); each read in the dataset's temporary state.
  TPlatformVariant OldValue() const;
  TPlatformVariant NewValue() const;
  void SetNewValue(const TPlatformVariant& value);
  TPlatformVariant CurValue() const;

  // Typed access. Getters of a null field give the type's empty value ("" / 0 /
  // false); a getter or setter the field's type does not support raises
  // EDatabaseError "Cannot access field '%s' as type %s".
  std::string AsString() const { return GetAsString(); }
  virtual void SetAsString(const std::string& value);
  int32_t AsInteger() const { return GetAsInteger(); }
  virtual void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const { return GetAsLargeInt(); }
  virtual void SetAsLargeInt(int64_t value);
  double AsFloat() const { return GetAsFloat(); }
  virtual void SetAsFloat(double value);
  TCurrency AsCurrency() const { return GetAsCurrency(); }
  virtual void SetAsCurrency(TCurrency value);
  bool AsBoolean() const { return GetAsBoolean(); }
  virtual void SetAsBoolean(bool value);
  double AsDateTime() const { return GetAsDateTime(); }
  virtual void SetAsDateTime(double value);
  TPlatformVariant AsVariant() const { return GetAsVariant(); }
  // varNull or varEmpty clears the field; other values convert to the field's type.
  virtual void SetAsVariant(const TPlatformVariant& value);

  // Text for an editor (DisplayText false) or for display; OnGetText may supply it.
  std::string Text() const;
  std::string DisplayText() const;
  // Through OnSetText when assigned, else SetAsString.
  void SetText(const std::string& value);

  // Runs OnValidate with buffer as the field's value (GetData inside the
  // handler reads buffer). Datasets call it from SetFieldData in dsEdit/dsInsert.
  void Validate(const void* buffer);
  // Calls OnChange; the dataset does it when the field's data changed.
  void Change();
  // Asks the data-aware controls to focus the control of this field.
  void FocusControl();

  // The dataset's data for this field in native (or date-time) format;
  // buffer null only asks whether the value is not null.
  bool GetData(void* buffer, bool nativeFormat = true) const;
  // Writes buffer (null clears the field) through the dataset's SetFieldData.
  // EDatabaseError "Field '%s' cannot be modified" for a ReadOnly field in dsEdit/dsInsert.
  void SetData(const void* buffer, bool nativeFormat = true);

  // The field's value as an assignment: the same value when types agree.
  void AssignValue(const TPlatformVariant& value) { SetAsVariant(value); }

  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

protected:
  // Constructor of the typed fields: sets the type and default size.
  TField(TComponent* owner, TFieldType dataType, int size);
  void SetDataType(TFieldType value) noexcept { dataType_ = value; }

  virtual std::string GetAsString() const;
  virtual int32_t GetAsInteger() const;
  virtual int64_t GetAsLargeInt() const;
  virtual double GetAsFloat() const;
  virtual TCurrency GetAsCurrency() const;
  virtual bool GetAsBoolean() const;
  virtual double GetAsDateTime() const;
  virtual TPlatformVariant GetAsVariant() const;
  // The text of GetText: AsString unless the class formats differently.
  virtual void GetText(std::string& text, bool displayText) const;
  // Default width when none is set.
  virtual int DefaultDisplayWidth() const;
  // Copies a value in native format (objects are assigned, bytes copied).
  virtual void CopyData(const void* source, void* dest) const;

  [[noreturn]] void AccessError(const char* typeName) const;
  // EConvertError for text a user typed: message is a format with one "%s" for the text.
  [[noreturn]] void ConvertError(const std::string& text, const char* message) const;
  // "%s is not a valid value for field '%s'. The allowed range is %s to %s"
  [[noreturn]] void RangeError(const std::string& value, const std::string& min,
                               const std::string& max) const;

private:
  friend class TDataSet;
  friend class TFieldDef;
  friend void DataConvert(TField* field, const void* source, void* dest, bool toNative);
  TPlatformVariant ValueInState(TDataSetState state) const;
  void SetFieldNo(int value) noexcept { fieldNo_ = value; }
  void DetachDataSet() noexcept { dataSet_ = nullptr; }

  TDataSet* dataSet_ = nullptr;
  std::string fieldName_;
  std::string displayLabel_;
  int displayWidth_ = 0;
  bool visible_ = true;
  TFieldType dataType_ = ftUnknown;
  TFieldKind fieldKind_ = fkData;
  int size_ = 0;
  int fieldNo_ = 0;
  bool required_ = false;
  bool readOnly_ = false;
  TProviderFlags providerFlags_ = pfInUpdate | pfInWhere;
  TDataSet* lookupDataSet_ = nullptr;
  std::string keyFields_;
  std::string lookupKeyFields_;
  std::string lookupResultField_;
  // While OnValidate runs, the value being validated.
  const void* validateBuffer_ = nullptr;
  bool validating_ = false;
};

// The fields of one dataset, in order. The list never owns them.
class TFields {
public:
  explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  TDataSet* DataSet() const noexcept { return dataSet_; }
  int Count() const noexcept { return static_cast<int>(items_.size()); }
  TField* Fields(int index) const;
  TField* operator[](int index) const { return Fields(index); }
  int IndexOf(const TField* field) const;
  TField* FindField(std::string_view fieldName) const; // ASCII case ignored
  // EDatabaseError "Field '%s' not found".
  TField* FieldByName(std::string_view fieldName) const;
  TField* FieldByNumber(int fieldNo) const; // null when absent
  void GetFieldNames(std::vector<std::string>& names) const;
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

private:
  friend class TDataSet;
  void Add(TField* field);
  void Remove(TField* field);
  void Clear() { items_.clear(); }

  TDataSet* dataSet_;
  std::vector<TField*> items_;
};

// Date-time texts of the fields and the parameters.
// "yyyy-mm-dd", "hh:nn:ss[.zzz]" and both joined by a blank.
std::string DateTimeText(double value, TFieldType type);
// The same to the server's 1/10,000 s: ".zzzz" when there is a tenth of a
// millisecond, else as DateTimeText.
std::string ExactDateTimeText(double value, TFieldType type);
// Parses the texts of DateTimeText and ExactDateTimeText (at most four
// fraction digits); false for anything else.
bool TryTextToDateTime(std::string_view text, TFieldType type, double& value);

} // namespace kelvo
