// Routines the dataset components share: the SQL type <-> field type mapping,
// the record-buffer layout of a dataset's fields, copying values between a
// result set, the row accessor and the fields, field lists, and the value
// comparisons behind searching and master-detail links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/KVariant.h"
#include "kelvo/dbc/KDbcCache.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/dbc/KDbcResultSetMetadata.h"
#include "kelvo/platform/Db.h"
#include "kelvo/platform/Interfaces.h"
#include "kelvo/sql/KTokenizer.h"
#include "kelvo/sql/KVariables.h"

namespace kelvo {

// The process-wide generic SQL tokenizer for text that belongs to no
// connection: field lists, sort specifications, filters and the SQL of a
// dataset without a connection. Created on first use (safe from several
// threads at once) and kept until the process ends.
KPtr<IKTokenizer> SharedSQLTokenizer();

// Decimal columns become ftBCD fields (an exact scaled integer), not ftFloat:
// a double cannot hold the 18 digits of a NUMERIC(18,4).
TFieldType FieldTypeOfSQLType(TKSQLType sqlType) noexcept;
TKSQLType SQLTypeOfFieldType(TFieldType fieldType) noexcept;

// One column description per field, in field order; the row accessor lays
// out the dataset's record buffers from them.
TKColumnInfoList ColumnsFromFields(const TFields& fields);

// The fields in order: position + 1 is the field's row-accessor column.
std::vector<TField*> FieldOrderOf(const TFields& fields);
// 1-based column of field in fieldOrder, -1 when absent.
int ColumnOfField(const std::vector<TField*>& fieldOrder, const TField* field);
std::vector<int> ColumnsOfFields(const std::vector<TField*>& fieldOrder,
                                 const std::vector<TField*>& fields);

// The result set's current row into the accessor's current buffer (its Index
// becomes the result's row number), data fields only.
void CopyRowIn(IKResultSet& resultSet, const std::vector<TField*>& fieldOrder,
               const TFields& fields, TKRowAccessor& accessor);
// The result set's whole-row copy (IKWholeRowSource) when CopyRowIn may copy
// its rows whole into the accessor's: every field a data field on the column
// of its own number, of a type CopyRowIn copies, and the rows laid out alike.
// None when rows must go field by field.
KPtr<IKWholeRowSource> WholeRowSource(IKResultSet& resultSet, const TFields& fields,
                                      const TKRowAccessor& accessor);
// The accessor's current buffer into the result set's update operations.
void CopyRowOut(IKResultSet& resultSet, const std::vector<TField*>& fieldOrder,
                const TFields& fields, TKRowAccessor& accessor);

// Fields named or numbered (0-based) in a list separated by "," or ";";
// EKDatabaseError "Incorrect symbol in field list ..." for anything else.
// allData tells whether every field found is a data field.
std::vector<TField*> ParseFieldList(const TDataSet& dataSet, std::string_view text, bool& allData);
// A field list where ASC or DESC after a field sets its direction (true = ascending).
void ParseSortSpec(const TDataSet& dataSet, std::string_view text, std::vector<TField*>& fields,
                   std::vector<bool>& ascending, bool& allData);
// One field (or none) per default variable of the expression; empty for no text.
std::vector<TField*> MatchFilterVariables(const TDataSet& dataSet,
                                          const std::string& expressionText,
                                          const IKVariablesList& variables);
// The current row's values of fields into the variables (entry i into variable i).
void LoadFilterVariables(const std::vector<TField*>& fields, IKResultSet& resultSet,
                         IKVariablesList& variables);

// The data fields usable as a key (no bytes or blobs), joined with ",";
// a name with a blank or "-" is double-quoted.
std::string DefaultKeyFieldList(const TFields& fields);

// The values of fields in the result set's current row (by FieldNo) or in
// the accessor's current buffer (by the given columns).
std::vector<TKVariant> ValuesFromResult(const std::vector<TField*>& fields, IKResultSet& resultSet);
std::vector<TKVariant> ValuesFromAccessor(const std::vector<TField*>& fields,
                                          const std::vector<int>& columns, TKRowAccessor& accessor);

// Converts search values once to the kinds RowMatchesValues compares.
void NormalizeSearchValues(const std::vector<TField*>& fields, std::vector<TKVariant>& values,
                           IKResultSet& resultSet, bool caseInsensitive, bool partialKey);
// The result set's current row holds the (normalized) values in fields.
bool RowMatchesValues(const std::vector<TField*>& fields, const std::vector<TKVariant>& values,
                      IKResultSet& resultSet, bool caseInsensitive, bool partialKey);
// Search values against row values, element by element.
bool ValuesMatch(const std::vector<TKVariant>& searchValues,
                 const std::vector<TKVariant>& rowValues, bool partialKey, bool caseInsensitive);
// The detail field's column of the current row equals the master field's value.
bool DetailMatchesMaster(const TField& detail, IKResultSet& resultSet, const TField& master);

// Date-time values in the platform's native buffer formats.
void StoreNativeDateTime(TFieldType fieldType, void* buffer, double value);
double LoadNativeDateTime(TFieldType fieldType, const void* buffer);

// Cuts UTF-8 text to at most maxBytes bytes, never inside a character.
size_t Utf8CutLength(const char* text, size_t length, size_t maxBytes) noexcept;

} // namespace kelvo
