// The typed field classes: one per group of field types, each reading and
// writing its type's native format and parsing the text users type.
#pragma once

#include <algorithm>
#include <string_view>

#include "kelvo/platform/DbFields.h"

namespace kelvo {

// ftString, ftFixedChar, ftGuid: byte text of at most Size bytes. A dataset
// whose column counts characters, not bytes (UTF8 text: Size is then four
// bytes a character), sets CharLength to the characters it holds.
// DisplayWidth, unless set, is that length in characters (CharLength, else
// Size): what a user can type into the field.
class TStringField : public TField {
public:
  explicit TStringField(TComponent* owner = nullptr);
  int DataSize() const override { return Size() + 1; }
  // 0 when each byte is a character.
  int CharLength() const noexcept { return charLength_; }
  void SetCharLength(int value) { charLength_ = std::max(value, 0); }
  // Raises EDatabaseError naming the field when text does not fit it whole:
  // longer than its characters (counted as the column counts them) or bytes,
  // or holding a NUL byte, which the zero-terminated native format cannot
  // carry. SetAsString and the dataset's SetFieldData check with it.
  void CheckText(std::string_view text) const;
  // The dataset's Translate runs on reads and writes (OEM conversion).
  bool Transliterate() const noexcept { return transliterate_; }
  void SetTransliterate(bool value) { transliterate_ = value; }
  bool FixedChar() const noexcept { return DataType() == ftFixedChar; }
  void SetFixedChar(bool value) { SetDataType(value ? ftFixedChar : ftString); }
  // Text that does not fit (CheckText) is refused; nothing is written.
  void SetAsString(const std::string& value) override;
  void SetAsInteger(int32_t value) override;
  void SetAsLargeInt(int64_t value) override;
  void SetAsFloat(double value) override;
  void SetAsBoolean(bool value) override;
  void SetAsDateTime(double value) override;
  void SetAsVariant(const TPlatformVariant& value) override;

protected:
  std::string GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  bool GetAsBoolean() const override;
  double GetAsDateTime() const override;
  TPlatformVariant GetAsVariant() const override;
  int DefaultDisplayWidth() const override { return charLength_ > 0 ? charLength_ : Size(); }

private:
  bool transliterate_ = true;
  int charLength_ = 0;
};

// ftWideString: UTF-16 text of at most Size characters (code units); a
// longer one is refused whole. AsString is UTF-8.
class TWideStringField : public TField {
public:
  explicit TWideStringField(TComponent* owner = nullptr);
  int DataSize() const override { return static_cast<int>(sizeof(std::u16string)); }
  std::u16string AsWideString() const;
  void SetAsWideString(const std::u16string& value);
  void SetAsString(const std::string& value) override;
  void SetAsVariant(const TPlatformVariant& value) override;

protected:
  std::string GetAsString() const override;
  TPlatformVariant GetAsVariant() const override;
  int DefaultDisplayWidth() const override { return Size(); }
  void CopyData(const void* source, void* dest) const override;
};

// Base of the number fields.
class TNumericField : public TField {
protected:
  using TField::TField;
};

// ftInteger (and the base of the smaller integer fields): MinValue..MaxValue
// limits assignments when either is set.
class TIntegerField : public TNumericField {
public:
  explicit TIntegerField(TComponent* owner = nullptr);
  int DataSize() const override;
  int64_t MinValue() const noexcept { return minValue_; }
  void SetMinValue(int64_t value) { minValue_ = value; }
  int64_t MaxValue() const noexcept { return maxValue_; }
  void SetMaxValue(int64_t value) { maxValue_ = value; }
  void SetAsString(const std::string& value) override;
  void SetAsInteger(int32_t value) override;
  void SetAsLargeInt(int64_t value) override;
  void SetAsFloat(double value) override;
  void SetAsVariant(const TPlatformVariant& value) override;

protected:
  TIntegerField(TComponent* owner, TFieldType dataType, int64_t lowest, int64_t highest);
  std::string GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  TPlatformVariant GetAsVariant() const override;
  int DefaultDisplayWidth() const override { return 11; }
  // Reads the native value widened; false when null.
  bool GetValue(int64_t& value) const;
  void StoreValue(int64_t value);

private:
  int64_t lowest_; // the native type's range
  int64_t highest_;
  int64_t minValue_ = 0;
  int64_t maxValue_ = 0;
};

class TSmallintField : public TIntegerField {
public:
  explicit TSmallintField(TComponent* owner = nullptr);
};

class TWordField : public TIntegerField {
public:
  explicit TWordField(TComponent* owner = nullptr);
};

// Values the dataset numbers itself; read-only for the user by default.
class TAutoIncField : public TIntegerField {
public:
  explicit TAutoIncField(TComponent* owner = nullptr);
};

// ftLargeint: a signed 64-bit integer.
class TLargeintField : public TNumericField {
public:
  explicit TLargeintField(TComponent* owner = nullptr);
  int DataSize() const override { return 8; }
  void SetAsString(const std::string& value) override;
  void SetAsInteger(int32_t value) override;
  void SetAsLargeInt(int64_t value) override;
  void SetAsFloat(double value) override;
  void SetAsVariant(const TPlatformVariant& value) override;

protected:
  std::string GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  TPlatformVariant GetAsVariant() const override;
  int DefaultDisplayWidth() const override { return 15; }
};

// ftFloat: an 8-byte double; Precision digits for display (default 15).
class TFloatField : public TNumericField {
public:
  explicit TFloatField(TComponent* owner = nullptr);
  int DataSize() const override { return 8; }
  int Precision() const noexcept { return precision_; }
  void SetPrecision(int value) { precision_ = value; }
  void SetAsString(const std::string& value) override;
  void SetAsInteger(int32_t value) override;
  void SetAsLargeInt(int64_t value) override;
  void SetAsFloat(double value) override;
  void SetAsCurrency(TCurrency value) override;
  void SetAsVariant(const TPlatformVariant& value) override;

protected:
  TFloatField(TComponent* owner, TFieldType dataType);
  std::string GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  TCurrency GetAsCurrency() const override;
  TPlatformVariant GetAsVariant() const override;
  // An editor gets the shortest text that reads back as the same double.
  void GetText(std::string& text, bool displayText) const override;
  int DefaultDisplayWidth() const override { return 10; }

private:
  int precision_ = 15;
};

// ftCurrency: a double that is a money amount.
class TCurrencyField : public TFloatField {
public:
  explicit TCurrencyField(TComponent* owner = nullptr);
};

// ftBCD: an exact decimal of Precision digits, Size of them decimal places,
// kept as a long double rounded to Size places (exact up to 18 digits).
class TBCDField : public TNumericField {
public:
  explicit TBCDField(TComponent* owner = nullptr);
  int DataSize() const override { return static_cast<int>(sizeof(long double)); }
  int Precision() const noexcept { return precision_; }
  void SetPrecision(int value) { precision_ = value; }
  // The exact value; 0 when null.
  long double AsDecimal() const;
  void SetAsDecimal(long double value);
  void SetAsString(const std::string& value) override;
  void SetAsInteger(int32_t value) override;
  void SetAsLargeInt(int64_t value) override;
  void SetAsFloat(double value) override;
  void SetAsCurrency(TCurrency value) override;
  void SetAsVariant(const TPlatformVariant& value) override;

protected:
  std::string GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  TCurrency GetAsCurrency() const override;
  TPlatformVariant GetAsVariant() const override;
  int DefaultDisplayWidth() const override { return precision_ + 2; }

private:
  int precision_ = 18;
};

// ftBoolean: 2 bytes. Text is DisplayValues' "true;false" pair (default "True;False").
class TBooleanField : public TField {
public:
  explicit TBooleanField(TComponent* owner = nullptr);
  int DataSize() const override { return 2; }
  const std::string& DisplayValues() const noexcept { return displayValues_; }
  void SetDisplayValues(std::string value);
  // Accepts either display value (or its first letters), ignoring ASCII case.
  void SetAsString(const std::string& value) override;
  void SetAsBoolean(bool value) override;
  void SetAsVariant(const TPlatformVariant& value) override;

protected:
  std::string GetAsString() const override;
  bool GetAsBoolean() const override;
  TPlatformVariant GetAsVariant() const override;
  int DefaultDisplayWidth() const override;

private:
  std::string displayValues_;
  std::string trueText_;
  std::string falseText_;
};

// ftDateTime (and the base of the date and time fields). Text is
// "yyyy-mm-dd hh:nn:ss" (".zzz" when there are milliseconds; an editor's text
// has ".zzzz" when there is a tenth of one); a date alone or a time alone is
// accepted too.
class TDateTimeField : public TField {
public:
  explicit TDateTimeField(TComponent* owner = nullptr);
  int DataSize() const override;
  void SetAsString(const std::string& value) override;
  void SetAsFloat(double value) override;
  void SetAsDateTime(double value) override;
  void SetAsVariant(const TPlatformVariant& value) override;

protected:
  TDateTimeField(TComponent* owner, TFieldType dataType);
  std::string GetAsString() const override;
  double GetAsFloat() const override;
  double GetAsDateTime() const override;
  TPlatformVariant GetAsVariant() const override;
  void GetText(std::string& text, bool displayText) const override;
  int DefaultDisplayWidth() const override;
};

// ftDate: text "yyyy-mm-dd".
class TDateField : public TDateTimeField {
public:
  explicit TDateField(TComponent* owner = nullptr);
};

// ftTime: text "hh:nn:ss" (".zzz" with milliseconds).
class TTimeField : public TDateTimeField {
public:
  explicit TTimeField(TComponent* owner = nullptr);
};

// ftBytes, ftVarBytes: up to Size bytes. AsVariant is a varByte array; AsString the raw bytes.
class TBinaryField : public TField {
public:
  int DataSize() const override { return static_cast<int>(sizeof(std::vector<uint8_t>)); }
  std::vector<uint8_t> AsBytes() const;
  void SetAsBytes(const std::vector<uint8_t>& value);
  void SetAsString(const std::string& value) override;
  // Accepts a one-dimensional varByte array (or a byte string).
  void SetAsVariant(const TPlatformVariant& value) override;

protected:
  TBinaryField(TComponent* owner, TFieldType dataType);
  std::string GetAsString() const override;
  TPlatformVariant GetAsVariant() const override;
  void GetText(std::string& text, bool displayText) const override;
  void CopyData(const void* source, void* dest) const override;
};

class TBytesField : public TBinaryField {
public:
  explicit TBytesField(TComponent* owner = nullptr);
};

class TVarBytesField : public TBinaryField {
public:
  explicit TVarBytesField(TComponent* owner = nullptr);
};

// ftBlob and the other binary blob types: the value lives behind a blob
// stream of the dataset (CreateBlobStream). AsString is the whole content.
class TBlobField : public TField {
public:
  explicit TBlobField(TComponent* owner = nullptr);
  int DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  // Must be a blob type.
  void SetBlobType(TFieldType value);
  TFieldType BlobType() const noexcept { return DataType(); }
  void SetAsString(const std::string& value) override;
  void SetAsVariant(const TPlatformVariant& value) override;
  // Bytes of the content.
  int64_t BlobSize() const;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

protected:
  TBlobField(TComponent* owner, TFieldType dataType);
  std::string GetAsString() const override;
  TPlatformVariant GetAsVariant() const override;
  // "(BLOB)" / "(MEMO)" (capitalised when not null) unless it is memo text for an editor.
  void GetText(std::string& text, bool displayText) const override;
};

// ftMemo, ftFmtMemo: a text blob.
class TMemoField : public TBlobField {
public:
  explicit TMemoField(TComponent* owner = nullptr);

protected:
  TPlatformVariant GetAsVariant() const override;
  void GetText(std::string& text, bool displayText) const override;
};

// ftGraphic: a picture blob.
class TGraphicField : public TBlobField {
public:
  explicit TGraphicField(TComponent* owner = nullptr);
};

} // namespace kelvo
