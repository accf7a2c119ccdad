#include "kelvo/component/KDatasetUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "kelvo/core/KCollation.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Format.h"
#include "kelvo/sql/KGenericSqlToken.h"

namespace kelvo {

KPtr<IKTokenizer> SharedSQLTokenizer() {
  // A tokenizer keeps no state between calls, so one instance serves every thread.
  static const KPtr<IKTokenizer> tokenizer = MakeK<TKGenericSQLTokenizer>();
  return tokenizer;
}

// Several SQL types share one field type, so the mapping does not survive a round trip: stByte
// becomes ftSmallint, which SQLTypeOfFieldType turns into stShort, and stFloat comes back as
// stDouble. A type without a case gives ftUnknown.
TFieldType FieldTypeOfSQLType(TKSQLType sqlType) noexcept {
  switch (sqlType) {
  case stBoolean:
    return ftBoolean;
  case stByte:
  case stShort:
    return ftSmallint;
  case stInteger:
    return ftInteger;
  case stLong:
    return ftLargeint;
  case stFloat:
  case stDouble:
    return ftFloat;
  case stBigDecimal:
    return ftBCD;
  case stString:
    return ftString;
  case stUnicodeString:
  case stUnicodeStream:
    return ftWideString;
  case stBytes:
    return ftBytes;
  case stDate:
    return ftDate;
  case stTime:
    return ftTime;
  case stTimestamp:
    return ftDateTime;
  case stAsciiStream:
    return ftMemo;
  case stBinaryStream:
    return ftBlob;
  default:
    return ftUnknown;
  }
}

// Gives the type used for record buffers, not the column's original SQL type. ftWideString always
// yields stUnicodeString here; ColumnsFromFields switches long ones to stUnicodeStream, because
// only it looks at the size.
TKSQLType SQLTypeOfFieldType(TFieldType fieldType) noexcept {
  switch (fieldType) {
  case ftString:
    return stString;
  case ftSmallint:
    return stShort;
  case ftInteger:
  case ftAutoInc:
    return stInteger;
  case ftBoolean:
    return stBoolean;
  case ftFloat:
    return stDouble;
  case ftCurrency:
  case ftBCD:
    return stBigDecimal;
  case ftDate:
    return stDate;
  case ftTime:
    return stTime;
  case ftDateTime:
    return stTimestamp;
  case ftBytes:
    return stBytes;
  case ftBlob:
    return stBinaryStream;
  case ftMemo:
    return stAsciiStream;
  case ftWideString:
    return stUnicodeString;
  case ftLargeint:
    return stLong;
  default:
    return stUnknown;
  }
}

namespace {

// Wide strings longer than this live in a blob of the row, not inline.
constexpr int MaxInlineUnicodeLength = 10240;

bool IsDataField(const TField* field) {
  return field->FieldKind() == fkData;
}

} // namespace

TKColumnInfoList ColumnsFromFields(const TFields& fields) {
  TKColumnInfoList columns;
  columns.reserve(static_cast<size_t>(fields.Count()));
  for (TField* field : fields) {
    TKColumnInfo info;
    info.ColumnType = SQLTypeOfFieldType(field->DataType());
    info.ColumnName = field->FieldName();
    info.ColumnLabel = field->DisplayName();
    info.Precision = field->Size();
    if (const auto* text = dynamic_cast<const TStringField*>(field))
      info.ColumnDisplaySize = text->CharLength();
    info.Scale = 0;
    if (field->DataType() == ftBCD) {
      // Size is the number of decimal places; the accessor rounds to them.
      info.Scale = field->Size();
      if (const auto* bcd = dynamic_cast<const TBCDField*>(field))
        info.Precision = bcd->Precision();
    }
    if (info.ColumnType == stUnicodeString && info.Precision > MaxInlineUnicodeLength)
      info.ColumnType = stUnicodeStream;
    columns.push_back(std::move(info));
  }
  return columns;
}

// The vector holds plain pointers in the fields' current order. It has to be taken again whenever
// fields are added, removed or reordered, or it no longer agrees with the columns from
// ColumnsFromFields.
std::vector<TField*> FieldOrderOf(const TFields& fields) {
  return std::vector<TField*>(fields.begin(), fields.end());
}

int ColumnOfField(const std::vector<TField*>& fieldOrder, const TField* field) {
  // Fields mostly stand in the order of their result columns.
  const size_t hint = field ? static_cast<size_t>(field->FieldNo()) - 1 : fieldOrder.size();
  // A field with FieldNo() 3 is tried at index 2 and, if it stands there, gives column 3.
  // FieldNo() 0 wraps to the largest size_t and fails the range test, so such a field goes to the
  // linear search, as does a null pointer.
  if (hint < fieldOrder.size() && fieldOrder[hint] == field) return static_cast<int>(hint) + 1;
  const auto found = std::find(fieldOrder.begin(), fieldOrder.end(), field);
  return found == fieldOrder.end() ? -1 : static_cast<int>(found - fieldOrder.begin()) + 1;
}

// The result runs parallel to fields: an absent field contributes -1 instead of being dropped, so
// index i means the same field in both vectors, as ValuesFromAccessor needs.
std::vector<int> ColumnsOfFields(const std::vector<TField*>& fieldOrder,
                                 const std::vector<TField*>& fields) {
  std::vector<int> columns;
  columns.reserve(fields.size());
  for (const TField* field : fields)
    columns.push_back(ColumnOfField(fieldOrder, field));
  return columns;
}

void CopyRowIn(IKResultSet& resultSet, const std::vector<TField*>& fieldOrder,
               const TFields& fields, TKRowAccessor& accessor) {
  accessor.RowBuffer()->Index = resultSet.GetRow();
  const int columnCount = resultSet.GetMetadata()->GetColumnCount();
  for (TField* field : fields) {
    if (field->FieldKind() != fkData && field->FieldKind() != fkInternalCalc) continue;
    const int source = field->FieldNo();
    if (source < 1 || source > columnCount) continue;
    const int column = ColumnOfField(fieldOrder, field);
    const TKSQLType type = SQLTypeOfFieldType(field->DataType());
    if (column < 1 || type == stUnknown) continue;
    CopyResultColumn(resultSet, source, type, accessor, column);
  }
}

KPtr<IKWholeRowSource> WholeRowSource(IKResultSet& resultSet, const TFields& fields,
                                      const TKRowAccessor& accessor) {
  KPtr<IKWholeRowSource> whole = QueryInterface<IKWholeRowSource>(&resultSet);
  if (!whole || !whole->HasRowLayoutOf(accessor)) return nullptr;
  if (fields.Count() != resultSet.GetMetadata()->GetColumnCount()) return nullptr;
  int column = 0;
  for (const TField* field : fields) {
    ++column;
    if (!IsDataField(field) || field->FieldNo() != column ||
        SQLTypeOfFieldType(field->DataType()) == stUnknown)
      return nullptr;
  }
  return whole;
}

void CopyRowOut(IKResultSet& resultSet, const std::vector<TField*>& fieldOrder,
                const TFields& fields, TKRowAccessor& accessor) {
  accessor.RowBuffer()->Index = resultSet.GetRow();
  const int columnCount = resultSet.GetMetadata()->GetColumnCount();
  for (TField* field : fields) {
    if (!IsDataField(field)) continue;
    const int target = field->FieldNo();
    if (target < 1 || target > columnCount) continue;
    const int column = ColumnOfField(fieldOrder, field);
    if (column < 1) continue;
    bool wasNull = false;
    switch (const TKSQLType type = SQLTypeOfFieldType(field->DataType())) {
    // The text where the row keeps it, and the blobs' content through streams.
    case stString:
      resultSet.UpdateCharBuffer(target, accessor.GetCharBuffer(column, wasNull));
      break;
    case stBinaryStream: {
      const std::unique_ptr<TStream> stream = accessor.GetBinaryStream(column, wasNull);
      resultSet.UpdateBinaryStream(target, stream.get());
      break;
    }
    case stAsciiStream: {
      const std::unique_ptr<TStream> stream = accessor.GetAsciiStream(column, wasNull);
      resultSet.UpdateAsciiStream(target, stream.get());
      break;
    }
    default:
      if (!VisitColumnCalls(type, [&](auto calls) {
            (resultSet.*calls.Update)(target, (accessor.*calls.RowGet)(column, wasNull));
          }))
        continue;
      break;
    }
    if (wasNull) resultSet.UpdateNull(target);
  }
}

namespace {

// Quoted names are unquoted by NameOfToken, not by the tokenizer: a sort
// order must tell the name "DESC" from the direction DESC.
const TKTokenizeOptions FieldListOptions = TKTokenizeOption::DropWhitespace |
                                           TKTokenizeOption::NoEndMarker |
                                           TKTokenizeOption::MergeNumbers;

// Being declared noreturn lets FieldOfToken end its paths with this call and no return statement.
[[noreturn]] void FailSymbol(const std::string& token) {
  throw EKDatabaseError(Format(MsgIncorrectSymbolInFieldList, token));
}

bool IsSeparator(const TKToken& token) {
  return token.Kind == tokSymbol && (token.Text == "," || token.Text == ";");
}

bool IsNumberToken(const TKToken& token) {
  return token.Kind == tokNumber || token.Kind == tokInteger || token.Kind == tokFloat ||
         token.Kind == tokHex;
}

// Looks at the text rather than the token kind, because the quotes are still in place at this
// point. This is how "DESC" in quotes stays a field name in ParseSortSpec.
bool IsQuotedName(const TKToken& token) {
  return !token.Text.empty() &&
         (token.Text[0] == '"' || token.Text[0] == '\'' || token.Text[0] == '`');
}

std::string NameOfToken(const TKToken& token) {
  if (!IsQuotedName(token)) return token.Text;
  // The opening character is passed as the quote character, so each of the three quote styles is
  // undone by its own rules.
  return SharedSQLTokenizer()->QuoteState()->UnquoteText(token.Text, token.Text[0]);
}

// The field a token names, or a symbol error.
TField* FieldOfToken(const TDataSet& dataSet, const TKToken& token) {
  // A number is a 0-based position, so "0" is the first field. To address a field whose name is
  // made of digits, the name must be quoted.
  if (IsNumberToken(token)) {
    int position = 0;
    try {
      size_t used = 0;
      position = std::stoi(token.Text, &used);
      // Requires the whole token to be a decimal integer. "1.5" stops after one character and
      // "0x10" after its leading zero, so both end as symbol errors instead of selecting field 1
      // or 0.
      if (used != token.Text.size()) position = -1;
    } catch (const std::exception&) {
      // std::stoi throws for numbers too large for int; -1 turns that into the same symbol error
      // as any other bad position.
      position = -1;
    }
    if (position >= 0 && position < dataSet.FieldCount()) return dataSet.Fields()[position];
    FailSymbol(token.Text);
  }
  // An unquoted keyword is not among these kinds and ends in the symbol error below, so a field
  // named like a keyword must be quoted in the list.
  if (token.Kind == tokQuoted || token.Kind == tokQuotedName || token.Kind == tokWord)
    return dataSet.FieldByName(NameOfToken(token));
  FailSymbol(token.Text);
}

} // namespace

// Separators are simply skipped, so empty entries do no harm and text without fields gives an
// empty vector with allData true. A field named twice appears twice.
std::vector<TField*> ParseFieldList(const TDataSet& dataSet, std::string_view text, bool& allData) {
  std::vector<TField*> fields;
  allData = true;
  for (const TKToken& token : SharedSQLTokenizer()->TextToTokens(text, FieldListOptions)) {
    if (IsSeparator(token)) continue;
    TField* field = FieldOfToken(dataSet, token);
    allData = allData && IsDataField(field);
    fields.push_back(field);
  }
  return fields;
}

void ParseSortSpec(const TDataSet& dataSet, std::string_view text, std::vector<TField*>& fields,
                   std::vector<bool>& ascending, bool& allData) {
  fields.clear();
  ascending.clear();
  allData = true;
  bool named = false; // the item has its field
  for (const TKToken& token : SharedSQLTokenizer()->TextToTokens(text, FieldListOptions)) {
    if (IsSeparator(token)) {
      named = false;
      continue;
    }
    // A direction is a word of its own after the field of its item.
    if (named && (token.Kind == tokWord || token.Kind == tokKeyword) && !IsQuotedName(token)) {
      const std::string word = Utf8UpperCase(token.Text);
      if (word == "ASC" || word == "DESC") {
        ascending.back() = word == "ASC";
        continue;
      }
    }
    TField* field = FieldOfToken(dataSet, token);
    allData = allData && IsDataField(field);
    fields.push_back(field);
    ascending.push_back(true);
    named = true;
  }
}

std::vector<TField*> MatchFilterVariables(const TDataSet& dataSet,
                                          const std::string& expressionText,
                                          const IKVariablesList& variables) {
  std::vector<TField*> fields;
  if (expressionText.empty()) return fields;
  // Names without a field are kept as null entries, because LoadFilterVariables uses the index in
  // this vector as the variable's index.
  for (int i = 0; i < variables.GetCount(); ++i)
    fields.push_back(dataSet.FindField(variables.GetName(i)));
  return fields;
}

namespace {

// A name that would not read back as itself from a field list (a keyword, a
// number, a separator, a quote, a blank ...) is written in double quotes.
std::string FieldListName(const std::string& name) {
  // Tests the name by tokenizing it with the options the list parsers use. "ID" comes back as one
  // identical word and stays bare; "order id" gives two tokens and is quoted. Comparing the text
  // also catches " ID", whose blank the tokenizer drops.
  const TKTokenDynArray tokens = SharedSQLTokenizer()->TextToTokens(name, FieldListOptions);
  if (tokens.size() == 1 && tokens[0].Kind == tokWord && !IsQuotedName(tokens[0]) &&
      tokens[0].Text == name)
    return name;
  return SharedSQLTokenizer()->QuoteState()->QuoteText(name, '"');
}

} // namespace

std::string DefaultKeyFieldList(const TFields& fields) {
  std::string result;
  for (const TField* field : fields) {
    if (!IsDataField(field)) continue;
    const TFieldType type = field->DataType();
    if (type == ftBytes || type == ftBlob || type == ftMemo) continue;
    if (!result.empty()) result += ',';
    result += FieldListName(field->FieldName());
  }
  return result;
}

namespace {

// How a field's value is read into a variant; dateAsDate reads ftDate and
// ftTime with their own getters (filter variables) instead of GetTimestamp.
template <class Source> TKVariant ReadValue(TFieldType type, Source& source, bool dateAsDate) {
  IKVariantManager& manager = DefaultVariantManager();
  TKVariant value;
  // Source is either TResultColumn or TAccessorColumn, which offer the same getters. One getter
  // runs per call, and its result decides the null check at the end.
  switch (type) {
  case ftString:
    manager.SetAsString(value, source.String());
    break;
  case ftSmallint:
  case ftInteger:
  case ftAutoInc:
    manager.SetAsInteger(value, source.Int());
    break;
  case ftBoolean:
    manager.SetAsBoolean(value, source.Boolean());
    break;
  case ftFloat:
    manager.SetAsFloat(value, source.Double());
    break;
  case ftCurrency:
  case ftBCD:
    manager.SetAsFloat(value, source.BigDecimal());
    break;
  case ftDate:
    // Without dateAsDate the value is read as a timestamp, the same getter RowMatchesValues uses
    // for date and time columns.
    manager.SetAsDateTime(value, dateAsDate ? source.Date() : source.Timestamp());
    break;
  case ftTime:
    manager.SetAsDateTime(value, dateAsDate ? source.Time() : source.Timestamp());
    break;
  case ftDateTime:
    manager.SetAsDateTime(value, source.Timestamp());
    break;
  case ftWideString:
    manager.SetAsUnicodeString(value, source.UnicodeString());
    break;
  case ftLargeint:
    manager.SetAsInteger(value, source.Long());
    break;
  default:
    manager.SetAsString(value, source.String());
    break;
  }
  // Must follow the read, since both sources learn of a null only through a getter. The value
  // built above is then discarded.
  if (source.WasNull()) return NullValue;
  return value;
}

// A column of a result set's current row.
struct TResultColumn {
  IKResultSet& Result;
  int Column;
  std::string String() { return Result.GetString(Column); }
  int64_t Int() { return Result.GetInt(Column); }
  bool Boolean() { return Result.GetBoolean(Column); }
  long double Double() { return Result.GetDouble(Column); }
  long double BigDecimal() { return Result.GetBigDecimal(Column); }
  double Date() { return Result.GetDate(Column); }
  double Time() { return Result.GetTime(Column); }
  double Timestamp() { return Result.GetTimestamp(Column); }
  std::u16string UnicodeString() { return Result.GetUnicodeString(Column); }
  int64_t Long() { return Result.GetLong(Column); }
  bool WasNull() { return Result.WasNull(); }
};

// A column of the accessor's current buffer.
struct TAccessorColumn {
  TKRowAccessor& Accessor;
  int Column{};
  // Each getter overwrites this flag, so WasNull() describes the latest read. The default lets the
  // struct be built from just an accessor and a column.
  bool Null = false;
  std::string String() { return Accessor.GetString(Column, Null); }
  int64_t Int() { return Accessor.GetInt(Column, Null); }
  bool Boolean() { return Accessor.GetBoolean(Column, Null); }
  long double Double() { return Accessor.GetDouble(Column, Null); }
  long double BigDecimal() { return Accessor.GetBigDecimal(Column, Null); }
  double Date() { return Accessor.GetDate(Column, Null); }
  double Time() { return Accessor.GetTime(Column, Null); }
  double Timestamp() { return Accessor.GetTimestamp(Column, Null); }
  std::u16string UnicodeString() { return Accessor.GetUnicodeString(Column, Null); }
  int64_t Long() { return Accessor.GetLong(Column, Null); }
  bool WasNull() const { return Null; }
};

} // namespace

std::vector<TKVariant> ValuesFromResult(const std::vector<TField*>& fields,
                                        IKResultSet& resultSet) {
  std::vector<TKVariant> values;
  values.reserve(fields.size());
  for (const TField* field : fields) {
    TResultColumn source{resultSet, field->FieldNo()};
    values.push_back(ReadValue(field->DataType(), source, false));
  }
  return values;
}

std::vector<TKVariant> ValuesFromAccessor(const std::vector<TField*>& fields,
                                          const std::vector<int>& columns,
                                          TKRowAccessor& accessor) {
  std::vector<TKVariant> values;
  values.reserve(fields.size());
  // Pairs the two vectors by index and stops at the shorter one, so the result may have fewer
  // entries than fields.
  for (size_t i = 0; i < fields.size() && i < columns.size(); ++i) {
    TAccessorColumn source{accessor, columns[i]};
    values.push_back(ReadValue(fields[i]->DataType(), source, false));
  }
  return values;
}

void LoadFilterVariables(const std::vector<TField*>& fields, IKResultSet& resultSet,
                         IKVariablesList& variables) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const TField* field = fields[i];
    // The variable at this index has no field and keeps the value it already had.
    if (!field) continue;
    TResultColumn source{resultSet, field->FieldNo()};
    variables.SetValue(static_cast<int>(i), ReadValue(field->DataType(), source, true));
  }
}

namespace {

bool IsIntegerType(TKSQLType type) {
  // These range tests rely on the order in which TKSQLType declares its values. Inserting or
  // moving an enumerator can silently change which comparison a column gets.
  return type >= stByte && type <= stLong;
}
bool IsFloatType(TKSQLType type) {
  return type >= stFloat && type <= stBigDecimal;
}
bool IsDateType(TKSQLType type) {
  return type >= stDate && type <= stTimestamp;
}

// Row text begins with prefix, compared byte by byte: UTF-8 prefixes of whole
// characters match exactly, independent of the process locale. Without
// regard to case both sides are folded first (so "STRAS" begins "Straße").
bool BeginsWith(const std::string& text, const std::string& prefix) {
  // compare() limits the count to the text's length, so a text shorter than the prefix does not
  // match, and an empty prefix matches every text.
  return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

void NormalizeSearchValues(const std::vector<TField*>& fields, std::vector<TKVariant>& values,
                           IKResultSet& resultSet, bool caseInsensitive, bool partialKey) {
  IKVariantManager& manager = SoftVariantManager();
  const KPtr<IKResultSetMetadata> metadata = resultSet.GetMetadata();
  for (size_t i = 0; i < fields.size() && i < values.size(); ++i) {
    TKVariant& value = values[i];
    if (value.Kind == vkNull) continue;
    const TKSQLType type = metadata->GetColumnType(fields[i]->FieldNo());
    if (type == stUnicodeString) {
      value = manager.Convert(value, vkUnicodeString);
      if (caseInsensitive) value.UnicodeStringValue = FoldCase(value.UnicodeStringValue);
    } else if (partialKey) {
      value = manager.Convert(value, vkString);
      if (caseInsensitive) value.StringValue = FoldCase(value.StringValue);
    } else if (type == stBoolean) {
      value = manager.Convert(value, vkBoolean);
    } else if (IsIntegerType(type)) {
      value = manager.Convert(value, vkInteger);
    } else if (IsFloatType(type)) {
      value = manager.Convert(value, vkFloat);
    } else if (IsDateType(type)) {
      value = manager.Convert(value, vkDateTime);
    } else {
      value = manager.Convert(value, vkString);
      if (caseInsensitive) value.StringValue = FoldCase(value.StringValue);
    }
  }
}

bool RowMatchesValues(const std::vector<TField*>& fields, const std::vector<TKVariant>& values,
                      IKResultSet& resultSet, bool caseInsensitive, bool partialKey) {
  const KPtr<IKResultSetMetadata> metadata = resultSet.GetMetadata();
  for (size_t i = 0; i < fields.size() && i < values.size(); ++i) {
    const int column = fields[i]->FieldNo();
    const TKVariant& value = values[i];
    if (value.Kind == vkNull) {
      if (!resultSet.IsNull(column)) return false;
      continue;
    }
    const TKSQLType type = metadata->GetColumnType(column);
    bool matches = false;
    if (partialKey) {
      if (type == stUnicodeString) {
        std::u16string text = resultSet.GetUnicodeString(column);
        if (caseInsensitive) text = FoldCase(text);
        matches = text.compare(0, value.UnicodeStringValue.size(), value.UnicodeStringValue) == 0;
      } else {
        std::string text = resultSet.GetString(column);
        if (caseInsensitive) text = FoldCase(text);
        matches = BeginsWith(text, value.StringValue);
      }
    } else if (type == stBoolean) {
      matches = resultSet.GetBoolean(column) == value.BooleanValue;
    } else if (IsIntegerType(type)) {
      matches = resultSet.GetLong(column) == value.IntegerValue;
    } else if (IsFloatType(type)) {
      matches = std::fabs(resultSet.GetBigDecimal(column) - value.FloatValue) < 1e-5L;
    } else if (type == stUnicodeString) {
      std::u16string text = resultSet.GetUnicodeString(column);
      if (caseInsensitive) text = FoldCase(text);
      matches = text == value.UnicodeStringValue;
    } else if (IsDateType(type)) {
      matches = resultSet.GetTimestamp(column) == value.DateTimeValue;
    } else {
      std::string text = resultSet.GetString(column);
      if (caseInsensitive) text = FoldCase(text);
      matches = text == value.StringValue;
    }
    if (!matches || resultSet.WasNull()) return false;
  }
  return true;
}

bool ValuesMatch(const std::vector<TKVariant>& searchValues,
                 const std::vector<TKVariant>& rowValues, bool partialKey, bool caseInsensitive) {
  IKVariantManager& manager = SoftVariantManager();
  for (size_t i = 0; i < searchValues.size() && i < rowValues.size(); ++i) {
    bool matches = false;
    if (caseInsensitive || partialKey) {
      std::string search = manager.GetAsString(searchValues[i]);
      std::string row = manager.GetAsString(rowValues[i]);
      if (caseInsensitive) {
        search = FoldCase(search);
        row = FoldCase(row);
      }
      matches = partialKey ? BeginsWith(row, search) : row == search;
    } else {
      matches = manager.Compare(searchValues[i], rowValues[i]) == 0;
    }
    if (!matches) return false;
  }
  return true;
}

namespace {

bool IsIntegerField(TFieldType type) {
  return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
         type == ftLargeint;
}

// A decimal master's exact value and its places: a decimal field's own, a
// currency's four, an integer's none; -1 places for a floating master.
long double MasterDecimal(const TField& master, int& places) {
  if (const auto* decimal = dynamic_cast<const TBCDField*>(&master)) {
    places = decimal->Size();
    return decimal->AsDecimal();
  }
  if (master.DataType() == ftCurrency) {
    places = 4;
    return static_cast<long double>(master.AsCurrency().Units) / 10000.0L;
  }
  if (IsIntegerField(master.DataType())) {
    places = 0;
    return static_cast<long double>(master.AsLargeInt());
  }
  places = -1;
  return master.AsFloat();
}

// Two decimals of at most places places are equal: compared as the scaled
// integers they stand for, so no rounding of either side splits or joins them.
bool SameDecimal(long double a, long double b, int places) {
  const long double scale = std::pow(10.0L, places);
  return std::round(a * scale) == std::round(b * scale);
}

} // namespace

bool DetailMatchesMaster(const TField& detail, IKResultSet& resultSet, const TField& master) {
  const int column = detail.FieldNo();
  // NULL equals nothing, not even NULL, as on the server.
  if (column < 1 || master.IsNull() || resultSet.IsNull(column)) return false;
  switch (detail.DataType()) {
  case ftSmallint:
  case ftInteger:
  case ftAutoInc:
  case ftLargeint:
    if (IsIntegerField(master.DataType())) return resultSet.GetLong(column) == master.AsLargeInt();
    return static_cast<double>(resultSet.GetLong(column)) == master.AsFloat();
  case ftBoolean:
    return resultSet.GetBoolean(column) == master.AsBoolean();
  case ftFloat:
    // Exact, as the server compares a DOUBLE PRECISION key.
    return resultSet.GetDouble(column) == master.AsFloat();
  case ftCurrency:
  case ftBCD: {
    int places = 0;
    const long double value = MasterDecimal(master, places);
    if (places < 0) return static_cast<double>(resultSet.GetBigDecimal(column)) == master.AsFloat();
    const int own = detail.DataType() == ftCurrency ? 4 : std::max(detail.Size(), 0);
    return SameDecimal(resultSet.GetBigDecimal(column), value, std::max(own, places));
  }
  case ftDate:
    return resultSet.GetDate(column) == master.AsDateTime();
  case ftTime:
    return resultSet.GetTime(column) == master.AsDateTime();
  case ftDateTime:
    return resultSet.GetTimestamp(column) == master.AsDateTime();
  case ftWideString:
    return NarrowString(resultSet.GetUnicodeString(column)) == master.AsString();
  default:
    return resultSet.GetString(column) == master.AsString();
  }
}

// The field type decides what is written: the day number for ftDate, the milliseconds since
// midnight for ftTime, otherwise both as one count of milliseconds in a double. 06:00 as ftTime
// stores 21600000. The buffer must have room for that form, and LoadNativeDateTime must be given
// the same type. memcpy puts no alignment demand on the buffer.
void StoreNativeDateTime(TFieldType fieldType, void* buffer, double value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  switch (fieldType) {
  case ftDate:
    std::memcpy(buffer, &stamp.Date, sizeof stamp.Date);
    break;
  case ftTime:
    std::memcpy(buffer, &stamp.Time, sizeof stamp.Time);
    break;
  default: {
    const double msecs = TimeStampToMSecs(stamp);
    std::memcpy(buffer, &msecs, sizeof msecs);
    break;
  }
  }
}

double LoadNativeDateTime(TFieldType fieldType, const void* buffer) {
  TTimeStamp stamp;
  switch (fieldType) {
  case ftDate:
    std::memcpy(&stamp.Date, buffer, sizeof stamp.Date);
    break;
  case ftTime:
    std::memcpy(&stamp.Time, buffer, sizeof stamp.Time);
    // A time buffer holds no day, so the stamp gets the day on which date-time values start
    // counting. A stored 21600000 thus comes back as 0.25, with no day part.
    stamp.Date = DateDelta;
    break;
  default: {
    double msecs = 0;
    std::memcpy(&msecs, buffer, sizeof msecs);
    try {
      // Rounds to whole milliseconds before the conversion. A count that cannot be converted ends
      // as an empty stamp, which the check below turns into 0.
      stamp = MSecsToTimeStamp(std::round(msecs));
    } catch (const EConvertError&) {
      stamp = TTimeStamp{};
    }
    if (stamp.Date == 0) return 0; // no valid stamp: day 0, time 0
    break;
  }
  }
  return TimeStampToDateTime(stamp);
}

size_t Utf8CutLength(const char* text, size_t length, size_t maxBytes) noexcept {
  if (length <= maxBytes) return length;
  // text[maxBytes], the first byte to be dropped, exists because length is greater than maxBytes.
  // If it is a continuation byte, the cut lies inside a character. For the bytes 61 C3 A9 and a
  // limit of 2, text[2] is A9, so the cut moves to 1, where C3 starts a character, and only the
  // first byte is kept.
  size_t cut = maxBytes;
  // Step back over continuation bytes to the start of the cut character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return cut;
}

} // namespace kelvo
