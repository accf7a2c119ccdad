// Parameters of a dataset's statement: a named, typed value with a direction,
// and the collection a dataset keeps them in.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/platform/DbFields.h"

namespace kelvo {

class TParams;

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// One parameter. Its value is a platform variant; the typed setters also set
// DataType (AsMemo: ftMemo, AsBlob: ftBlob, ...). Setting Value on a parameter
// of type ftUnknown takes the type from the variant.
class TParam {
public:
  explicit TParam(std::string name = {}, TParamType paramType = ptUnknown,
                  TFieldType dataType = ftUnknown);
  // A copy has the same name, types, value and bound flag, and no collection.
  TParam(const TParam& other);
  TParam& operator=(const TParam&) = delete;

  TParams* Collection() const noexcept { return collection_; }
  int Index() const; // position in the collection, -1 without one

  const std::string& Name() const noexcept { return name_; }
  void SetName(std::string value) { name_ = std::move(value); }
  TFieldType DataType() const noexcept { return dataType_; }
  // Changing the type keeps the value, converted when it converts, else cleared.
  void SetDataType(TFieldType value);
  TParamType ParamType() const noexcept { return paramType_; }
  void SetParamType(TParamType value) { paramType_ = value; }
  // A value was assigned (also a null one).
  bool Bound() const noexcept { return bound_; }
  void SetBound(bool value) { bound_ = value; }
  int Size() const noexcept { return size_; }
  void SetSize(int value) { size_ = value; }
  int Precision() const noexcept { return precision_; }
  void SetPrecision(int value) { precision_ = value; }
  int NumericScale() const noexcept { return numericScale_; }
  void SetNumericScale(int value) { numericScale_ = value; }

  bool IsNull() const noexcept;
  void Clear(); // null, keeps the type
  const TPlatformVariant& Value() const noexcept { return value_; }
  void SetValue(const TPlatformVariant& value);

  // Getters convert the value; a null parameter gives the empty value.
  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  TCurrency AsCurrency() const;
  bool AsBoolean() const;
  double AsDateTime() const;
  std::string AsMemo() const { return AsString(); }
  std::string AsBlob() const { return AsString(); }
  std::vector<uint8_t> AsBytes() const;

  void SetAsString(const std::string& value);
  void SetAsWideString(const std::u16string& value);
  void SetAsSmallInt(int32_t value);
  void SetAsWord(int32_t value);
  void SetAsInteger(int32_t value);
  void SetAsLargeInt(int64_t value);
  void SetAsFloat(double value);
  void SetAsCurrency(TCurrency value);
  void SetAsBCD(TCurrency value);
  void SetAsBoolean(bool value);
  void SetAsDate(double value);
  void SetAsTime(double value);
  void SetAsDateTime(double value);
  void SetAsMemo(const std::string& value);
  void SetAsBlob(const std::string& value);
  void SetAsBytes(const std::vector<uint8_t>& value);

  // Name, type and value of field (null when the field is null); the type of
  // an ftAutoInc field becomes ftInteger.
  void AssignField(const TField* field);
  // Type and value of field, keeping the name.
  void AssignFieldValue(const TField* field, const TPlatformVariant& value);
  // Writes the value into field (clears it when null).
  void AssignToField(TField* field) const;
  // Name, types, value and bound flag of other.
  void Assign(const TParam& other);

private:
  friend class TParams;
  TParams* collection_ = nullptr;
  std::string name_;
  TParamType paramType_;
  TFieldType dataType_;
  TPlatformVariant value_ = TPlatformVariant::Null();
  bool bound_ = false;
  int size_ = 0;
  int precision_ = 0;
  int numericScale_ = 0;
};

// The parameters of a dataset, in order. Names compare without regard to ASCII case.
class TParams {
public:
  TParams() = default;
  TParams(const TParams& other);
  TParams& operator=(const TParams& other);
  ~TParams() = default;

  int Count() const noexcept { return static_cast<int>(items_.size()); }
  TParam* Items(int index) const;
  TParam* operator[](int index) const { return Items(index); }

  TParam* CreateParam(TFieldType dataType, std::string name, TParamType paramType);
  TParam* Add() { return CreateParam(ftUnknown, {}, ptUnknown); }
  // Takes param over (out of no other collection).
  void AddParam(std::unique_ptr<TParam> param);
  void RemoveParam(TParam* param);
  void Delete(int index);
  void Clear();

  TParam* FindParam(std::string_view name) const; // null when absent
  // EDatabaseError "Parameter '%s' not found".
  TParam* ParamByName(std::string_view name) const;
  // The parameters named in "A;B;C".
  void GetParamList(std::vector<TParam*>& list, std::string_view paramNames) const;
  // The value of one parameter, or a variant array for "A;B".
  TPlatformVariant ParamValues(std::string_view paramNames) const;
  void SetParamValues(std::string_view paramNames, const TPlatformVariant& value);

  // Replaces every parameter by a copy of other's.
  void Assign(const TParams& other);
  // Copies the values (type, value, bound) of other's parameters into the
  // parameters of the same name here; others are left alone.
  void AssignValues(const TParams& other);
  // Same count, and each pair has the same name, type and value.
  bool IsEqual(const TParams& other) const;

private:
  std::vector<std::unique_ptr<TParam>> items_;
};

} // namespace kelvo
