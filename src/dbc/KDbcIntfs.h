// The interfaces of the driver framework: the driver registry, drivers,
// connections, sequences and log listeners, and the interfaces their
// operations hand out. Every server driver implements them; the components
// and the window talk to a database only through them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/core/KCollections.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/core/KVariant.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Interfaces.h"
#include "kelvo/sql/KGenericSqlAnalyser.h"
#include "kelvo/sql/KTokenizer.h"

namespace kelvo {

class IKConnection;
class IKSequence;

// A server warning attached to a connection, statement or result set.
class IKWarning : public virtual IKUnknown {};

// Waits for server events of one name.
class IKEventNotifier : public virtual IKUnknown {};

class IKStatement;
class IKResultSet;
class IKResultSetMetadata;

class IKDatabaseMetadata;

// Statement and result set settings; stored as single bytes.
enum TKFetchOrder : uint8_t { foForward = 0 };
enum TKCursorKind : uint8_t { ckForwardOnly = 0, ckScrollable = 1 };
enum TKCursorAccess : uint8_t { caReadOnly = 0, caUpdatable = 1 };
// How cached changes are posted: which columns an update writes and which
// columns locate the row. Kept and handed on; the resolver reads its rules
// from the statement settings "update" and "where" instead.
enum TKWriteColumnsMode : uint8_t { cmChangedColumns = 0, cmAllColumns = 1 };
enum TKRowLocateMode : uint8_t { lmKeyColumns = 0, lmAllColumns = 1 };

enum TKNullability : uint8_t { nkNotNull = 0, nkNullable = 1, nkUnknown = 2 };

// A large text or binary value. Drivers may load the content on first
// access, so even the readers may change the object.
class IKBlob : public virtual IKUnknown {
public:
  // No content at all (Length -1); an empty text is content of length 0.
  virtual bool IsEmpty() = 0;
  virtual bool IsUpdated() = 0;
  virtual int32_t Length() = 0;
  virtual std::string GetString() = 0;
  virtual void SetString(const std::string& value) = 0;
  virtual std::u16string GetUnicodeString() = 0;
  virtual void SetUnicodeString(const std::u16string& value) = 0;
  virtual TByteDynArray GetBytes() = 0;
  virtual void SetBytes(const TByteDynArray& value) = 0;
  // A new stream holding a copy of the content, positioned at 0.
  virtual std::unique_ptr<TStream> GetStream() = 0;
  // Copies the whole of value from its start; nullptr leaves no content.
  virtual void SetStream(TStream* value) = 0;
  virtual void Clear() = 0;
  // A copy of the content that is not marked updated.
  virtual KPtr<IKBlob> Clone() = 0;
};

// Sends SQL text to the server over a connection.
class IKStatement : public virtual IKUnknown {
public:
  virtual KPtr<IKResultSet> ExecuteQuery(const std::string& sql) = 0;
  // The number of affected rows.
  virtual int32_t ExecuteUpdate(const std::string& sql) = 0;
  virtual void Close() = 0;
  virtual int32_t GetMaxFieldSize() const = 0;
  virtual void SetMaxFieldSize(int32_t value) = 0;
  virtual int32_t GetMaxRows() const = 0;
  virtual void SetMaxRows(int32_t value) = 0;
  virtual void SetEscapeProcessing(bool value) = 0;
  virtual int32_t GetQueryTimeout() const = 0;
  virtual void SetQueryTimeout(int32_t value) = 0;
  // Stops what the statement runs now (its execution, a fetch of its rows)
  // with the server's cancel error. The one operation that may be called
  // from another thread while the statement works; "Unsupported operation"
  // where the driver cannot cancel.
  virtual void Cancel() = 0;
  virtual void SetCursorName(const std::string& value) = 0;
  // True when the SQL produced a result set (GetResultSet), false when it
  // produced an update count (GetUpdateCount).
  virtual bool Execute(const std::string& sql) = 0;
  virtual KPtr<IKResultSet> GetResultSet() const = 0;
  // -1 when the last execution gave no count.
  virtual int32_t GetUpdateCount() const = 0;
  virtual bool GetMoreResults() = 0;
  virtual void SetFetchDirection(TKFetchOrder value) = 0;
  virtual TKFetchOrder GetFetchDirection() const = 0;
  virtual void SetFetchSize(int32_t value) = 0;
  virtual int32_t GetFetchSize() const = 0;
  virtual void SetResultSetConcurrency(TKCursorAccess value) = 0;
  virtual TKCursorAccess GetResultSetConcurrency() const = 0;
  virtual void SetResultSetType(TKCursorKind value) = 0;
  virtual TKCursorKind GetResultSetType() const = 0;
  virtual void SetWriteColumnsMode(TKWriteColumnsMode value) = 0;
  virtual TKWriteColumnsMode GetWriteColumnsMode() const = 0;
  virtual void SetRowLocateMode(TKRowLocateMode value) = 0;
  virtual TKRowLocateMode GetRowLocateMode() const = 0;
  virtual void AddBatch(const std::string& sql) = 0;
  virtual void ClearBatch() = 0;
  // One update count per queued SQL text, in queue order.
  virtual std::vector<int32_t> ExecuteBatch() = 0;
  virtual KPtr<IKConnection> GetConnection() const = 0;
  // The statement's own settings (name=value lines).
  virtual const TStrings& GetParameters() const = 0;
  virtual KPtr<IKWarning> GetWarnings() const = 0;
  virtual void ClearWarnings() = 0;
};

// A statement whose SQL is fixed at creation, with "?" parameters counted
// from 1.
class IKPreparedStatement : public virtual IKStatement {
public:
  virtual KPtr<IKResultSet> RunPreparedQuery() = 0;
  virtual int32_t RunPreparedUpdate() = 0;
  virtual bool RunPrepared() = 0;
  virtual void SetParamDefault(int32_t parameterIndex, const std::string& value) = 0;
  virtual void SetNull(int32_t parameterIndex, TKSQLType sqlType) = 0;
  virtual void SetBoolean(int32_t parameterIndex, bool value) = 0;
  virtual void SetByte(int32_t parameterIndex, int8_t value) = 0;
  virtual void SetShort(int32_t parameterIndex, int16_t value) = 0;
  virtual void SetInt(int32_t parameterIndex, int32_t value) = 0;
  virtual void SetLong(int32_t parameterIndex, int64_t value) = 0;
  virtual void SetFloat(int32_t parameterIndex, float value) = 0;
  virtual void SetDouble(int32_t parameterIndex, double value) = 0;
  virtual void SetBigDecimal(int32_t parameterIndex, long double value) = 0;
  // value is NUL-terminated; nullptr counts as an empty text.
  virtual void SetCharBuffer(int32_t parameterIndex, const char* value) = 0;
  virtual void SetString(int32_t parameterIndex, const std::string& value) = 0;
  virtual void SetUnicodeString(int32_t parameterIndex, const std::u16string& value) = 0;
  virtual void SetBytes(int32_t parameterIndex, const TByteDynArray& value) = 0;
  virtual void SetDate(int32_t parameterIndex, double value) = 0;
  virtual void SetTime(int32_t parameterIndex, double value) = 0;
  virtual void SetTimestamp(int32_t parameterIndex, double value) = 0;
  // The stream setters copy the whole stream; nullptr gives a blob without content.
  virtual void SetAsciiStream(int32_t parameterIndex, TStream* value) = 0;
  virtual void SetUnicodeStream(int32_t parameterIndex, TStream* value) = 0;
  virtual void SetBinaryStream(int32_t parameterIndex, TStream* value) = 0;
  // sqlType is one of the three stream types.
  virtual void SetBlob(int32_t parameterIndex, TKSQLType sqlType, const KPtr<IKBlob>& value) = 0;
  virtual void SetValue(int32_t parameterIndex, const TKVariant& value) = 0;
  virtual void ClearParameters() = 0;
  virtual void AddPreparedToBatch() = 0;
  virtual KPtr<IKResultSetMetadata> GetMetadata() = 0;
};

// A prepared statement that also returns output parameters, counted from 1.
class IKCallableStatement : public virtual IKPreparedStatement {
public:
  virtual void RegisterOutParameter(int32_t parameterIndex, TKSQLType sqlType) = 0;
  // The last output parameter read was NULL.
  virtual bool WasNull() const = 0;
  virtual bool IsNull(int32_t parameterIndex) = 0;
  // Valid until the next GetCharBuffer on this statement.
  virtual const char* GetCharBuffer(int32_t parameterIndex) = 0;
  virtual std::string GetString(int32_t parameterIndex) = 0;
  virtual std::u16string GetUnicodeString(int32_t parameterIndex) = 0;
  virtual bool GetBoolean(int32_t parameterIndex) = 0;
  virtual int8_t GetByte(int32_t parameterIndex) = 0;
  virtual int16_t GetShort(int32_t parameterIndex) = 0;
  virtual int32_t GetInt(int32_t parameterIndex) = 0;
  virtual int64_t GetLong(int32_t parameterIndex) = 0;
  virtual float GetFloat(int32_t parameterIndex) = 0;
  virtual double GetDouble(int32_t parameterIndex) = 0;
  virtual long double GetBigDecimal(int32_t parameterIndex) = 0;
  virtual TByteDynArray GetBytes(int32_t parameterIndex) = 0;
  virtual double GetDate(int32_t parameterIndex) = 0;
  virtual double GetTime(int32_t parameterIndex) = 0;
  virtual double GetTimestamp(int32_t parameterIndex) = 0;
  virtual TKVariant GetValue(int32_t parameterIndex) = 0;
};

// A cursor over the rows a statement produced. Column indices count from 1;
// row numbers count from 1, 0 being before the first row.
class IKResultSet : public virtual IKUnknown {
public:
  virtual bool Next() = 0;
  virtual void Close() = 0;
  // The last getter read a NULL.
  virtual bool WasNull() const = 0;

  virtual bool IsNull(int32_t columnIndex) = 0;
  // Valid until the next GetCharBuffer on this result set.
  virtual const char* GetCharBuffer(int32_t columnIndex) = 0;
  virtual std::string GetString(int32_t columnIndex) = 0;
  virtual std::u16string GetUnicodeString(int32_t columnIndex) = 0;
  virtual bool GetBoolean(int32_t columnIndex) = 0;
  virtual int8_t GetByte(int32_t columnIndex) = 0;
  virtual int16_t GetShort(int32_t columnIndex) = 0;
  virtual int32_t GetInt(int32_t columnIndex) = 0;
  virtual int64_t GetLong(int32_t columnIndex) = 0;
  virtual float GetFloat(int32_t columnIndex) = 0;
  virtual double GetDouble(int32_t columnIndex) = 0;
  virtual long double GetBigDecimal(int32_t columnIndex) = 0;
  virtual TByteDynArray GetBytes(int32_t columnIndex) = 0;
  virtual double GetDate(int32_t columnIndex) = 0;
  virtual double GetTime(int32_t columnIndex) = 0;
  virtual double GetTimestamp(int32_t columnIndex) = 0;
  // A new stream owned by the caller; empty for NULL.
  virtual std::unique_ptr<TStream> GetAsciiStream(int32_t columnIndex) = 0;
  virtual std::unique_ptr<TStream> GetUnicodeStream(int32_t columnIndex) = 0;
  virtual std::unique_ptr<TStream> GetBinaryStream(int32_t columnIndex) = 0;
  virtual KPtr<IKBlob> GetBlob(int32_t columnIndex) = 0;
  virtual TKVariant GetValue(int32_t columnIndex) = 0;

  virtual bool IsNullByName(const std::string& columnName) = 0;
  virtual const char* GetCharBufferByName(const std::string& columnName) = 0;
  virtual std::string GetStringByName(const std::string& columnName) = 0;
  virtual std::u16string GetUnicodeStringByName(const std::string& columnName) = 0;
  virtual bool GetBooleanByName(const std::string& columnName) = 0;
  virtual int8_t GetByteByName(const std::string& columnName) = 0;
  virtual int16_t GetShortByName(const std::string& columnName) = 0;
  virtual int32_t GetIntByName(const std::string& columnName) = 0;
  virtual int64_t GetLongByName(const std::string& columnName) = 0;
  virtual float GetFloatByName(const std::string& columnName) = 0;
  virtual double GetDoubleByName(const std::string& columnName) = 0;
  virtual long double GetBigDecimalByName(const std::string& columnName) = 0;
  virtual TByteDynArray GetBytesByName(const std::string& columnName) = 0;
  virtual double GetDateByName(const std::string& columnName) = 0;
  virtual double GetTimeByName(const std::string& columnName) = 0;
  virtual double GetTimestampByName(const std::string& columnName) = 0;
  virtual std::unique_ptr<TStream> GetAsciiStreamByName(const std::string& columnName) = 0;
  virtual std::unique_ptr<TStream> GetUnicodeStreamByName(const std::string& columnName) = 0;
  virtual std::unique_ptr<TStream> GetBinaryStreamByName(const std::string& columnName) = 0;
  virtual KPtr<IKBlob> GetBlobByName(const std::string& columnName) = 0;
  virtual TKVariant GetValueByName(const std::string& columnName) = 0;

  virtual KPtr<IKWarning> GetWarnings() const = 0;
  virtual void ClearWarnings() = 0;
  virtual std::string GetCursorName() const = 0;
  virtual KPtr<IKResultSetMetadata> GetMetadata() = 0;
  // The index of the column labelled columnName; 0 when there is none.
  virtual int32_t FindColumn(const std::string& columnName) = 0;

  virtual bool IsBeforeFirst() = 0;
  virtual bool IsAfterLast() = 0;
  virtual bool IsFirst() = 0;
  virtual bool IsLast() = 0;
  virtual void BeforeFirst() = 0;
  virtual void AfterLast() = 0;
  virtual bool First() = 0;
  virtual bool Last() = 0;
  virtual int32_t GetRow() = 0;
  virtual bool MoveToRow(int32_t row) = 0;
  virtual bool MoveByRows(int32_t rows) = 0;
  virtual bool Previous() = 0;

  virtual void SetFetchDirection(TKFetchOrder value) = 0;
  virtual TKFetchOrder GetFetchDirection() const = 0;
  virtual void SetFetchSize(int32_t value) = 0;
  virtual int32_t GetFetchSize() const = 0;
  virtual TKCursorKind GetType() const = 0;
  virtual TKCursorAccess GetConcurrency() const = 0;
  virtual TKWriteColumnsMode GetWriteColumnsMode() const = 0;
  virtual TKRowLocateMode GetRowLocateMode() const = 0;

  virtual bool RowUpdated() = 0;
  virtual bool RowInserted() = 0;
  virtual bool RowDeleted() = 0;

  virtual void UpdateNull(int32_t columnIndex) = 0;
  virtual void UpdateBoolean(int32_t columnIndex, bool value) = 0;
  virtual void UpdateByte(int32_t columnIndex, int8_t value) = 0;
  virtual void UpdateShort(int32_t columnIndex, int16_t value) = 0;
  virtual void UpdateInt(int32_t columnIndex, int32_t value) = 0;
  virtual void UpdateLong(int32_t columnIndex, int64_t value) = 0;
  virtual void UpdateFloat(int32_t columnIndex, float value) = 0;
  virtual void UpdateDouble(int32_t columnIndex, double value) = 0;
  virtual void UpdateBigDecimal(int32_t columnIndex, long double value) = 0;
  // value is NUL-terminated; nullptr counts as an empty text.
  virtual void UpdateCharBuffer(int32_t columnIndex, const char* value) = 0;
  virtual void UpdateString(int32_t columnIndex, const std::string& value) = 0;
  virtual void UpdateUnicodeString(int32_t columnIndex, const std::u16string& value) = 0;
  virtual void UpdateBytes(int32_t columnIndex, const TByteDynArray& value) = 0;
  virtual void UpdateDate(int32_t columnIndex, double value) = 0;
  virtual void UpdateTime(int32_t columnIndex, double value) = 0;
  virtual void UpdateTimestamp(int32_t columnIndex, double value) = 0;
  virtual void UpdateAsciiStream(int32_t columnIndex, TStream* value) = 0;
  virtual void UpdateUnicodeStream(int32_t columnIndex, TStream* value) = 0;
  virtual void UpdateBinaryStream(int32_t columnIndex, TStream* value) = 0;
  virtual void UpdateValue(int32_t columnIndex, const TKVariant& value) = 0;

  virtual void UpdateNullByName(const std::string& columnName) = 0;
  virtual void UpdateBooleanByName(const std::string& columnName, bool value) = 0;
  virtual void UpdateByteByName(const std::string& columnName, int8_t value) = 0;
  virtual void UpdateShortByName(const std::string& columnName, int16_t value) = 0;
  virtual void UpdateIntByName(const std::string& columnName, int32_t value) = 0;
  virtual void UpdateLongByName(const std::string& columnName, int64_t value) = 0;
  virtual void UpdateFloatByName(const std::string& columnName, float value) = 0;
  virtual void UpdateDoubleByName(const std::string& columnName, double value) = 0;
  virtual void UpdateBigDecimalByName(const std::string& columnName, long double value) = 0;
  virtual void UpdateCharBufferByName(const std::string& columnName, const char* value) = 0;
  virtual void UpdateStringByName(const std::string& columnName, const std::string& value) = 0;
  virtual void UpdateUnicodeStringByName(const std::string& columnName,
                                         const std::u16string& value) = 0;
  virtual void UpdateBytesByName(const std::string& columnName, const TByteDynArray& value) = 0;
  virtual void UpdateDateByName(const std::string& columnName, double value) = 0;
  virtual void UpdateTimeByName(const std::string& columnName, double value) = 0;
  virtual void UpdateTimestampByName(const std::string& columnName, double value) = 0;
  virtual void UpdateAsciiStreamByName(const std::string& columnName, TStream* value) = 0;
  virtual void UpdateUnicodeStreamByName(const std::string& columnName, TStream* value) = 0;
  virtual void UpdateBinaryStreamByName(const std::string& columnName, TStream* value) = 0;
  virtual void UpdateValueByName(const std::string& columnName, const TKVariant& value) = 0;

  virtual void InsertRow() = 0;
  virtual void UpdateRow() = 0;
  virtual void DeleteRow() = 0;
  virtual void RefreshRow() = 0;
  virtual void CancelRowUpdates() = 0;
  virtual void MoveToInsertRow() = 0;
  virtual void MoveToCurrentRow() = 0;

  // Orders row1 against row2 by the given columns; columnDirs[k] true sorts
  // column k ascending. Negative, 0 or positive.
  virtual int32_t CompareRows(int32_t row1, int32_t row2, const std::vector<int32_t>& columnIndices,
                              const std::vector<bool>& columnDirs) = 0;
  // The producing statement; empty for result sets made without one.
  virtual KPtr<IKStatement> GetStatement() const = 0;
};

// Describes the columns of a result set. Column indices count from 1.
// Operations about the base table and column may consult the database catalog
// on first use.
class IKResultSetMetadata : public virtual IKUnknown {
public:
  virtual int32_t GetColumnCount() = 0;
  virtual bool IsAutoIncrement(int32_t column) = 0;
  virtual bool IsCaseSensitive(int32_t column) = 0;
  virtual bool IsSearchable(int32_t column) = 0;
  virtual bool IsCurrency(int32_t column) = 0;
  virtual TKNullability IsNullable(int32_t column) = 0;
  virtual bool IsSigned(int32_t column) = 0;
  virtual int32_t GetColumnDisplaySize(int32_t column) = 0;
  // Unique among the result's columns.
  virtual std::string GetColumnLabel(int32_t column) = 0;
  virtual std::string GetColumnName(int32_t column) = 0;
  virtual std::string GetSchemaName(int32_t column) = 0;
  virtual int32_t GetPrecision(int32_t column) = 0;
  virtual int32_t GetScale(int32_t column) = 0;
  virtual std::string GetTableName(int32_t column) = 0;
  virtual std::string GetCatalogName(int32_t column) = 0;
  virtual TKSQLType GetColumnType(int32_t column) = 0;
  virtual std::string GetColumnTypeName(int32_t column) = 0;
  virtual bool IsReadOnly(int32_t column) = 0;
  virtual bool IsWritable(int32_t column) = 0;
  virtual bool IsDefinitelyWritable(int32_t column) = 0;
  virtual std::string GetDefaultValue(int32_t column) = 0;
  virtual bool HasDefaultValue(int32_t column) = 0;
};

// What a connection's database knows about itself: fixed capabilities and
// catalogue queries. Query answers are result sets with the standard catalogue
// columns (DATA_TYPE holds a TKSQLType ordinal); an empty argument does not
// restrict, and pattern arguments take the wildcards "%" and "_".
class IKDatabaseMetadata : public virtual IKUnknown {
public:
  virtual bool AllProceduresAreCallable() = 0;
  virtual bool AllTablesAreSelectable() = 0;
  virtual std::string GetURL() = 0;
  virtual std::string GetUserName() = 0;
  virtual bool IsReadOnly() = 0;
  virtual bool NullsAreSortedHigh() = 0;
  virtual bool NullsAreSortedLow() = 0;
  virtual bool NullsAreSortedAtStart() = 0;
  virtual bool NullsAreSortedAtEnd() = 0;
  virtual std::string GetDatabaseProductName() = 0;
  virtual std::string GetDatabaseProductVersion() = 0;
  virtual std::string GetDriverName() = 0;
  virtual std::string GetDriverVersion() = 0;
  virtual int32_t GetDriverMajorVersion() = 0;
  virtual int32_t GetDriverMinorVersion() = 0;
  virtual bool UsesLocalFiles() = 0;
  virtual bool UsesLocalFilePerTable() = 0;
  virtual bool SupportsMixedCaseIdentifiers() = 0;
  virtual bool StoresUpperCaseIdentifiers() = 0;
  virtual bool StoresLowerCaseIdentifiers() = 0;
  virtual bool StoresMixedCaseIdentifiers() = 0;
  virtual bool SupportsMixedCaseQuotedIdentifiers() = 0;
  virtual bool StoresUpperCaseQuotedIdentifiers() = 0;
  virtual bool StoresLowerCaseQuotedIdentifiers() = 0;
  virtual bool StoresMixedCaseQuotedIdentifiers() = 0;
  virtual std::string GetIdentifierQuoteString() = 0;
  // Comma-separated lists.
  virtual std::string GetSQLKeywords() = 0;
  virtual std::string GetNumericFunctions() = 0;
  virtual std::string GetStringFunctions() = 0;
  virtual std::string GetSystemFunctions() = 0;
  virtual std::string GetTimeDateFunctions() = 0;
  virtual std::string GetSearchStringEscape() = 0;
  virtual std::string GetExtraNameCharacters() = 0;
  virtual bool SupportsAlterTableWithAddColumn() = 0;
  virtual bool SupportsAlterTableWithDropColumn() = 0;
  virtual bool SupportsColumnAliasing() = 0;
  virtual bool NullPlusNonNullIsNull() = 0;
  virtual bool SupportsConvert() = 0;
  virtual bool SupportsConvertForTypes(TKSQLType fromType, TKSQLType toType) = 0;
  virtual bool SupportsTableCorrelationNames() = 0;
  virtual bool SupportsDifferentTableCorrelationNames() = 0;
  virtual bool SupportsExpressionsInOrderBy() = 0;
  virtual bool SupportsOrderByUnrelated() = 0;
  virtual bool SupportsGroupBy() = 0;
  virtual bool SupportsGroupByUnrelated() = 0;
  virtual bool SupportsGroupByBeyondSelect() = 0;
  virtual bool SupportsLikeEscapeClause() = 0;
  virtual bool SupportsMultipleResultSets() = 0;
  virtual bool SupportsMultipleTransactions() = 0;
  virtual bool SupportsNonNullableColumns() = 0;
  virtual bool SupportsMinimumSQLGrammar() = 0;
  virtual bool SupportsCoreSQLGrammar() = 0;
  virtual bool SupportsExtendedSQLGrammar() = 0;
  virtual bool SupportsANSI92EntryLevelSQL() = 0;
  virtual bool SupportsANSI92IntermediateSQL() = 0;
  virtual bool SupportsANSI92FullSQL() = 0;
  virtual bool SupportsIntegrityEnhancementFacility() = 0;
  virtual bool SupportsOuterJoins() = 0;
  virtual bool SupportsFullOuterJoins() = 0;
  virtual bool SupportsLimitedOuterJoins() = 0;
  virtual std::string GetSchemaTerm() = 0;
  virtual std::string GetProcedureTerm() = 0;
  virtual std::string GetCatalogTerm() = 0;
  virtual bool IsCatalogAtStart() = 0;
  virtual std::string GetCatalogSeparator() = 0;
  virtual bool SupportsSchemasInDataManipulation() = 0;
  virtual bool SupportsSchemasInProcedureCalls() = 0;
  virtual bool SupportsSchemasInTableDefinitions() = 0;
  virtual bool SupportsSchemasInIndexDefinitions() = 0;
  virtual bool SupportsSchemasInPrivilegeDefinitions() = 0;
  virtual bool SupportsCatalogsInDataManipulation() = 0;
  virtual bool SupportsCatalogsInProcedureCalls() = 0;
  virtual bool SupportsCatalogsInTableDefinitions() = 0;
  virtual bool SupportsCatalogsInIndexDefinitions() = 0;
  virtual bool SupportsCatalogsInPrivilegeDefinitions() = 0;
  virtual bool SupportsPositionedDelete() = 0;
  virtual bool SupportsPositionedUpdate() = 0;
  virtual bool SupportsSelectForUpdate() = 0;
  virtual bool SupportsStoredProcedures() = 0;
  virtual bool SupportsSubqueriesInComparisons() = 0;
  virtual bool SupportsSubqueriesInExists() = 0;
  virtual bool SupportsSubqueriesInIns() = 0;
  virtual bool SupportsSubqueriesInQuantifieds() = 0;
  virtual bool SupportsCorrelatedSubqueries() = 0;
  virtual bool SupportsUnion() = 0;
  virtual bool SupportsUnionAll() = 0;
  virtual bool SupportsOpenCursorsAcrossCommit() = 0;
  virtual bool SupportsOpenCursorsAcrossRollback() = 0;
  virtual bool SupportsOpenStatementsAcrossCommit() = 0;
  virtual bool SupportsOpenStatementsAcrossRollback() = 0;
  // The limits: 0 means unknown.
  virtual int32_t GetMaxBinaryLiteralLength() = 0;
  virtual int32_t GetMaxCharLiteralLength() = 0;
  virtual int32_t GetMaxColumnNameLength() = 0;
  virtual int32_t GetMaxColumnsInGroupBy() = 0;
  virtual int32_t GetMaxColumnsInIndex() = 0;
  virtual int32_t GetMaxColumnsInOrderBy() = 0;
  virtual int32_t GetMaxColumnsInSelect() = 0;
  virtual int32_t GetMaxColumnsInTable() = 0;
  virtual int32_t GetMaxConnections() = 0;
  virtual int32_t GetMaxCursorNameLength() = 0;
  virtual int32_t GetMaxIndexLength() = 0;
  virtual int32_t GetMaxSchemaNameLength() = 0;
  virtual int32_t GetMaxProcedureNameLength() = 0;
  virtual int32_t GetMaxCatalogNameLength() = 0;
  virtual int32_t GetMaxRowSize() = 0;
  virtual bool DoesMaxRowSizeIncludeBlobs() = 0;
  virtual int32_t GetMaxStatementLength() = 0;
  virtual int32_t GetMaxStatements() = 0;
  virtual int32_t GetMaxTableNameLength() = 0;
  virtual int32_t GetMaxTablesInSelect() = 0;
  virtual int32_t GetMaxUserNameLength() = 0;
  virtual TKTransactIsolationLevel GetDefaultTransactionIsolation() = 0;
  virtual bool SupportsTransactions() = 0;
  virtual bool SupportsTransactionIsolationLevel(TKTransactIsolationLevel level) = 0;
  virtual bool SupportsDataDefinitionAndDataManipulationTransactions() = 0;
  virtual bool SupportsDataManipulationTransactionsOnly() = 0;
  virtual bool DataDefinitionCausesTransactionCommit() = 0;
  virtual bool DataDefinitionIgnoredInTransactions() = 0;

  virtual KPtr<IKResultSet> GetProcedures(const std::string& catalog,
                                          const std::string& schemaPattern,
                                          const std::string& procedureNamePattern) = 0;
  virtual KPtr<IKResultSet> GetProcedureColumns(const std::string& catalog,
                                                const std::string& schemaPattern,
                                                const std::string& procedureNamePattern,
                                                const std::string& columnNamePattern) = 0;
  // types: the table types to keep; empty keeps every type.
  virtual KPtr<IKResultSet> GetTables(const std::string& catalog, const std::string& schemaPattern,
                                      const std::string& tableNamePattern,
                                      const std::vector<std::string>& types) = 0;
  virtual KPtr<IKResultSet> GetSchemas() = 0;
  virtual KPtr<IKResultSet> GetCatalogs() = 0;
  virtual KPtr<IKResultSet> GetTableTypes() = 0;
  virtual KPtr<IKResultSet> GetColumns(const std::string& catalog, const std::string& schemaPattern,
                                       const std::string& tableNamePattern,
                                       const std::string& columnNamePattern) = 0;
  virtual KPtr<IKResultSet> GetColumnPrivileges(const std::string& catalog,
                                                const std::string& schema, const std::string& table,
                                                const std::string& columnNamePattern) = 0;
  virtual KPtr<IKResultSet> GetTablePrivileges(const std::string& catalog,
                                               const std::string& schemaPattern,
                                               const std::string& tableNamePattern) = 0;
  virtual KPtr<IKResultSet> GetBestRowIdentifier(const std::string& catalog,
                                                 const std::string& schema,
                                                 const std::string& table, int32_t scope,
                                                 bool nullable) = 0;
  virtual KPtr<IKResultSet> GetVersionColumns(const std::string& catalog, const std::string& schema,
                                              const std::string& table) = 0;
  virtual KPtr<IKResultSet> GetPrimaryKeys(const std::string& catalog, const std::string& schema,
                                           const std::string& table) = 0;
  virtual KPtr<IKResultSet> GetImportedKeys(const std::string& catalog, const std::string& schema,
                                            const std::string& table) = 0;
  virtual KPtr<IKResultSet> GetExportedKeys(const std::string& catalog, const std::string& schema,
                                            const std::string& table) = 0;
  virtual KPtr<IKResultSet>
  GetCrossReference(const std::string& primaryCatalog, const std::string& primarySchema,
                    const std::string& primaryTable, const std::string& foreignCatalog,
                    const std::string& foreignSchema, const std::string& foreignTable) = 0;
  virtual KPtr<IKResultSet> GetTypeInfo() = 0;
  virtual KPtr<IKResultSet> GetIndexInfo(const std::string& catalog, const std::string& schema,
                                         const std::string& table, bool unique,
                                         bool approximate) = 0;
  virtual KPtr<IKResultSet> GetGenerators(const std::string& catalog,
                                          const std::string& schemaPattern,
                                          const std::string& sequenceNamePattern) = 0;

  virtual bool SupportsResultSetType(TKCursorKind type) = 0;
  virtual bool SupportsResultSetConcurrency(TKCursorKind type, TKCursorAccess concurrency) = 0;
  virtual bool SupportsBatchUpdates() = 0;

  virtual KPtr<IKResultSet> GetUDTs(const std::string& catalog, const std::string& schemaPattern,
                                    const std::string& typeNamePattern,
                                    const std::vector<int32_t>& types) = 0;

  virtual KPtr<IKConnection> GetConnection() = 0;
  // A convertor that follows this database's identifier rules.
  virtual KPtr<IKIdentifierConvertor> GetNameConvertor() = 0;
  // Forgets every cached query answer, or the one stored under key.
  virtual void ClearMetadataCache() = 0;
  virtual void ClearMetadataCacheEntry(const std::string& key) = 0;
};

// A database driver: knows its URL protocols and opens connections.
class IKDriver : public virtual IKUnknown {
public:
  virtual std::vector<std::string> ListProtocols() const = 0;
  // info: extra name=value lines, or nullptr.
  virtual KPtr<IKConnection> CreateConnection(const std::string& url, const TStrings* info) = 0;
  virtual int32_t GetClientVersionFor(const std::string& url) = 0;
  // True when url starts with "kdbc:", one of ListProtocols and ":".
  virtual bool AcceptsURL(const std::string& url) const = 0;
  // Descriptions of the properties the driver understands; empty when it has none.
  virtual std::vector<std::string> DescribeProperties(const std::string& url,
                                                      const TStrings* info) = 0;
  virtual int32_t GetMajorVersion() const = 0;
  virtual int32_t GetMinorVersion() const = 0;
  virtual int32_t GetPatchVersion() const = 0;
  // The same tokenizer and analyser for the driver's whole lifetime.
  virtual KPtr<IKTokenizer> GetSqlTokenizer() = 0;
  virtual KPtr<IKStatementAnalyser> GetSqlAnalyser() = 0;
};

// Told when the work of a connection's transaction is committed, or is
// undone: rolled back, or gone with the connection. Held by the connection
// without a reference: a listener removes itself before it goes, and its
// call must not raise.
class TKTransactionListener {
public:
  virtual void TransactionEnded(bool committed) noexcept = 0;

protected:
  ~TKTransactionListener() = default;
};

// One connection to a database: statements, transactions and settings.
class IKConnection : public virtual IKUnknown {
public:
  virtual KPtr<IKStatement> CreateStatement() = 0;
  virtual KPtr<IKPreparedStatement> PrepareStatement(const std::string& sql) = 0;
  virtual KPtr<IKCallableStatement> PrepareCallableStatement(const std::string& sql) = 0;
  // info: statement settings as name=value lines, or nullptr.
  virtual KPtr<IKStatement> CreateStatementWithSettings(const TStrings* info) = 0;
  virtual KPtr<IKPreparedStatement> PrepareStatementWithSettings(const std::string& sql,
                                                                 const TStrings* info) = 0;
  virtual KPtr<IKCallableStatement> PrepareCallableStatementWithSettings(const std::string& sql,
                                                                         const TStrings* info) = 0;
  virtual KPtr<IKEventNotifier> CreateEventNotifier(const std::string& eventName) = 0;
  virtual KPtr<IKSequence> MakeSequence(const std::string& name, int32_t blockSize) = 0;

  virtual std::string ToNativeSql(const std::string& sql) = 0;

  virtual void SetAutoCommit(bool value) = 0;
  virtual bool GetAutoCommit() const = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual void PrepareTwoPhase(const std::string& transactionId) = 0;
  virtual void CommitTwoPhase(const std::string& transactionId) = 0;
  virtual void RollbackTwoPhase(const std::string& transactionId) = 0;
  // 0 when the server answers.
  virtual int32_t Ping() = 0;
  // Listeners of the transaction's end; adding one twice adds it once.
  virtual void AddTransactionListener(TKTransactionListener* listener) = 0;
  virtual void RemoveTransactionListener(TKTransactionListener* listener) = 0;
  // Backslash-escapes quotes and backslashes; a zero byte becomes "\000".
  virtual std::string EscapeText(const std::string& text) const = 0;

  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual bool IsClosed() const = 0;

  virtual KPtr<IKDriver> GetDriver() const = 0;
  virtual KPtr<IKDatabaseMetadata> GetMetadata() = 0;
  // The connection's own parameter lines; callers may change them.
  virtual TStrings& GetParameters() = 0;
  virtual int32_t GetClientVersion() = 0;
  virtual int32_t GetServerVersion() = 0;

  virtual void SetReadOnly(bool value) = 0;
  virtual bool IsReadOnly() const = 0;
  virtual void SetCatalog(const std::string& value) = 0;
  virtual std::string GetCatalog() const = 0;
  virtual void SetTransactionIsolation(TKTransactIsolationLevel level) = 0;
  virtual TKTransactIsolationLevel GetTransactionIsolation() const = 0;

  virtual KPtr<IKWarning> GetWarnings() const = 0;
  virtual void ClearWarnings() = 0;
};

// A generator-like sequence of numbers on the server.
class IKSequence : public virtual IKUnknown {
public:
  virtual std::string GetName() const = 0;
  virtual int32_t GetBlockSize() const = 0;
  virtual void SetName(const std::string& value) = 0;
  virtual void SetBlockSize(int32_t value) = 0;
  virtual int64_t GetCurrentValue() = 0;
  virtual int64_t GetNextValue() = 0;
  // The SQL that reads the current or the next value.
  virtual std::string CurrentValueQuery() const = 0;
  virtual std::string NextValueQuery() const = 0;
  virtual KPtr<IKConnection> GetConnection() const = 0;
};

// Receives the registry's log events. The event is valid only during the call.
class IKLogListener : public virtual IKUnknown {
public:
  virtual void ReceiveLogEvent(const TKLoggingEvent& event) = 0;
};

// The process-wide list of drivers and log listeners: picks the driver for a
// connection URL and fans driver reports out to the listeners.
class IKDriverRegistry : public virtual IKUnknown {
public:
  virtual KPtr<IKConnection> GetConnection(const std::string& url) = 0;
  // info: extra name=value lines handed to the driver, or nullptr.
  virtual KPtr<IKConnection> GetConnectionWithSettings(const std::string& url,
                                                       const TStrings* info) = 0;
  virtual KPtr<IKConnection> GetConnectionForUser(const std::string& url, const std::string& user,
                                                  const std::string& password) = 0;
  // The first registered driver that accepts url; empty when none does.
  virtual KPtr<IKDriver> GetDriver(const std::string& url) const = 0;
  virtual int32_t GetClientVersionFor(const std::string& url) = 0;
  virtual void RegisterDriver(const KPtr<IKDriver>& driver) = 0;
  virtual void DeregisterDriver(const KPtr<IKDriver>& driver) = 0;
  // A read-only view of the registered drivers, in registration order.
  virtual KPtr<IKCollection> GetDrivers() const = 0;
  virtual int32_t GetReservedSetting() const = 0;
  virtual void SetReservedSetting(int32_t value) = 0;

  virtual void AddLogListener(const KPtr<IKLogListener>& listener) = 0;
  virtual void RemoveLogListener(const KPtr<IKLogListener>& listener) = 0;
  virtual void ReportMessage(TKLogKind category, const std::string& protocol,
                             const std::string& message) = 0;
  virtual void ReportError(TKLogKind category, const std::string& protocol,
                           const std::string& message, int32_t errorCode,
                           const std::string& errorText) = 0;
};

} // namespace kelvo
