// The statement bases every driver builds on: plain statements (settings, last
// result, update count, batch), prepared statements (parameters kept as
// TKVariant values), callable statements (output parameters) and the
// emulated prepared statement for servers without native parameters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/dbc/KDbcIntfs.h"

namespace kelvo {

// A statement setting: the statement's own name=value line first, then the
// connection's parameters, else defaultValue.
std::string StatementSetting(const IKStatement& statement, std::string_view name,
                             std::string_view defaultValue);

// Keeps a statement's settings, its last result and its batch. Executing SQL
// is driver work: the base raises "Unsupported operation" for it.
//
// The last result set holds this statement and this statement holds it. The
// result sets' references are counted apart (TKStatementLink): once nothing
// but its own result sets holds the statement, it lets go of its last result
// set without closing it. Whoever still holds that result set keeps it open
// (and finds no last result set on a statement it gets back from it);
// otherwise it goes, and the statement with it. Nothing here checks the
// closed flag; drivers do.
class TKAbstractStatement : public TInterfacedObject, public virtual IKStatement {
public:
  // info: the statement's settings as name=value lines (copied), or nullptr.
  TKAbstractStatement(KPtr<IKConnection> connection, const TStrings* info);
  // Closes the last result set; a failure goes to the log listeners.
  ~TKAbstractStatement() override;

  void Release() noexcept override;

  // Closes the current last result set, then keeps resultSet (may be empty).
  virtual void ReplaceLastResultSet(const KPtr<IKResultSet>& resultSet);

  KPtr<IKResultSet> ExecuteQuery(const std::string& sql) override;
  int32_t ExecuteUpdate(const std::string& sql) override;
  // Closes and forgets the last result set; may be repeated.
  void Close() override;
  int32_t GetMaxFieldSize() const override;
  void SetMaxFieldSize(int32_t value) override;
  int32_t GetMaxRows() const override;
  void SetMaxRows(int32_t value) override;
  void SetEscapeProcessing(bool value) override;
  int32_t GetQueryTimeout() const override;
  void SetQueryTimeout(int32_t value) override;
  void Cancel() override;
  void SetCursorName(const std::string& value) override;
  // Forgets the last result and returns false.
  bool Execute(const std::string& sql) override;
  KPtr<IKResultSet> GetResultSet() const override;
  int32_t GetUpdateCount() const override;
  bool GetMoreResults() override;
  void SetFetchDirection(TKFetchOrder value) override;
  TKFetchOrder GetFetchDirection() const override;
  void SetFetchSize(int32_t value) override;
  int32_t GetFetchSize() const override;
  void SetResultSetConcurrency(TKCursorAccess value) override;
  TKCursorAccess GetResultSetConcurrency() const override;
  void SetResultSetType(TKCursorKind value) override;
  TKCursorKind GetResultSetType() const override;
  void SetWriteColumnsMode(TKWriteColumnsMode value) final;
  TKWriteColumnsMode GetWriteColumnsMode() const final;
  void SetRowLocateMode(TKRowLocateMode value) final;
  TKRowLocateMode GetRowLocateMode() const final;
  void AddBatch(const std::string& sql) override;
  void ClearBatch() override;
  // One ExecuteUpdate per queued text, then the queue is emptied. An error
  // stops the batch and leaves the queue as it was.
  std::vector<int32_t> ExecuteBatch() override;
  KPtr<IKConnection> GetConnection() const final;
  const TStrings& GetParameters() const final;
  KPtr<IKWarning> GetWarnings() const override;
  void ClearWarnings() override;

  bool IsClosed() const noexcept { return Closed; }
  bool GetEscapeProcessing() const noexcept { return EscapeProcessing; }
  const std::string& GetCursorName() const noexcept { return CursorName; }

protected:
  // Closes the last result set as the destructor does, reporting a failure to
  // the log listeners under protocol instead of raising it. A driver whose
  // result sets need it to free their server resources calls it from its own
  // destructor.
  void CloseQuietly(const std::string& protocol) noexcept;

  int32_t MaxFieldSize = 0;
  int32_t MaxRows = 0;
  bool EscapeProcessing = false;
  int32_t QueryTimeout = 0;
  int32_t LastUpdateCount = -1;
  KPtr<IKResultSet> LastResultSet;
  TKFetchOrder FetchDirection = foForward;
  int32_t FetchSize = 0;
  TKCursorAccess ResultSetConcurrency = caReadOnly;
  TKCursorKind ResultSetType = ckForwardOnly;
  TKWriteColumnsMode WriteColumnsMode = cmChangedColumns;
  TKRowLocateMode RowLocateMode = lmKeyColumns;
  std::string CursorName;
  TStringList BatchTexts;
  KPtr<IKConnection> Connection;
  TStringList Info;
  bool Closed = false;

private:
  friend class TKStatementLink;
  // References held by result sets through TKStatementLink.
  int resultSetReferences_ = 0;
};

// A result set's reference to the statement that produced it. It counts as a
// reference like any other, and a TKAbstractStatement also counts it apart,
// so that it can tell when only its own result sets still hold it.
class TKStatementLink {
public:
  TKStatementLink() = default;
  explicit TKStatementLink(KPtr<IKStatement> statement) noexcept;
  TKStatementLink(const TKStatementLink&) = delete;
  TKStatementLink& operator=(const TKStatementLink&) = delete;
  ~TKStatementLink() { reset(); }

  const KPtr<IKStatement>& get() const noexcept { return statement_; }
  explicit operator bool() const noexcept { return static_cast<bool>(statement_); }
  IKStatement* operator->() const noexcept { return statement_.get(); }
  // Lets go of the statement, which may destroy it.
  void reset() noexcept;

private:
  KPtr<IKStatement> statement_;
  TKAbstractStatement* counted_ = nullptr;
};

// A statement whose SQL is fixed at creation. Parameters count from 1 and are
// stored as values with a declared type each; an index below 1 raises
// "Column with index %d is not accessable". Executing is driver work.
class TKAbstractPreparedStatement : public TKAbstractStatement, public virtual IKPreparedStatement {
public:
  TKAbstractPreparedStatement(KPtr<IKConnection> connection, std::string sql, const TStrings* info);
  ~TKAbstractPreparedStatement() override;

  KPtr<IKResultSet> RunPreparedQuery() override;
  int32_t RunPreparedUpdate() override;
  bool RunPrepared() override;
  void SetParamDefault(int32_t parameterIndex, const std::string& value) final;
  void SetNull(int32_t parameterIndex, TKSQLType sqlType) override;
  void SetBoolean(int32_t parameterIndex, bool value) override;
  void SetByte(int32_t parameterIndex, int8_t value) override;
  void SetShort(int32_t parameterIndex, int16_t value) override;
  void SetInt(int32_t parameterIndex, int32_t value) override;
  void SetLong(int32_t parameterIndex, int64_t value) override;
  void SetFloat(int32_t parameterIndex, float value) override;
  void SetDouble(int32_t parameterIndex, double value) override;
  void SetBigDecimal(int32_t parameterIndex, long double value) override;
  void SetCharBuffer(int32_t parameterIndex, const char* value) override;
  void SetString(int32_t parameterIndex, const std::string& value) override;
  void SetUnicodeString(int32_t parameterIndex, const std::u16string& value) override;
  void SetBytes(int32_t parameterIndex, const TByteDynArray& value) override;
  void SetDate(int32_t parameterIndex, double value) override;
  void SetTime(int32_t parameterIndex, double value) override;
  void SetTimestamp(int32_t parameterIndex, double value) override;
  void SetAsciiStream(int32_t parameterIndex, TStream* value) override;
  void SetUnicodeStream(int32_t parameterIndex, TStream* value) override;
  void SetBinaryStream(int32_t parameterIndex, TStream* value) override;
  // sqlType other than a stream type raises "Wrong type for Blob parameter"
  // and stores nothing. An absent blob is stored as a NULL of sqlType.
  void SetBlob(int32_t parameterIndex, TKSQLType sqlType, const KPtr<IKBlob>& value) override;
  // The type follows the value's kind (Integer: stLong, Float: stBigDecimal,
  // DateTime: stTimestamp, null and the rest: stString).
  void SetValue(int32_t parameterIndex, const TKVariant& value) override;
  // Leaves no parameters.
  void ClearParameters() override;
  // Queues the current parameter values for ExecuteBatch.
  void AddPreparedToBatch() override;
  // The texts of AddBatch, then the statement once per queued parameter set,
  // each with RunPreparedUpdate: one count per execution. The parameters
  // set before stay as they were; the queue is emptied also on error.
  std::vector<int32_t> ExecuteBatch() override;
  void ClearBatch() override;
  KPtr<IKResultSetMetadata> GetMetadata() override;

  const std::string& GetSQL() const noexcept { return SQL; }
  int32_t GetInputCount() const noexcept { return InputCount; }
  const TKVariantDynArray& GetInputValues() const noexcept { return InputValues; }
  const TKSQLTypeArray& GetInputTypes() const noexcept { return InputTypes; }
  const std::vector<std::string>& GetInputDefaults() const noexcept { return InputDefaults; }

protected:
  // Resizes the parameter arrays; new entries are null, stUnknown and no
  // default text.
  virtual void SetInputCount(int32_t newCount);
  // Grows the arrays to parameterIndex when needed, then stores the type and
  // a copy of value.
  virtual void SetInput(int32_t parameterIndex, TKSQLType sqlType, const TKVariant& value);

  std::string SQL;
  TKVariantDynArray InputValues;
  TKSQLTypeArray InputTypes;
  std::vector<std::string> InputDefaults;
  int32_t InputCount = 0;

private:
  struct TKParameterSet {
    TKVariantDynArray Values;
    TKSQLTypeArray Types;
    std::vector<std::string> Defaults;
    int32_t Count = 0;
  };
  TKParameterSet TakeParameters();
  void RestoreParameters(TKParameterSet parameters);

  // Checks parameterIndex and grows the arrays to hold it.
  void EnsureInput(int32_t parameterIndex);
  std::vector<TKParameterSet> batchParameters_;
  void SetStreamInput(int32_t parameterIndex, TKSQLType sqlType, TStream* value);
};

// A prepared statement that also returns output parameters. Drivers fill
// OutputValues after executing; reading an index beyond the registered
// output parameters raises "Column with index %d is not accessable".
class TKAbstractCallableStatement : public TKAbstractPreparedStatement,
                                    public virtual IKCallableStatement {
public:
  TKAbstractCallableStatement(KPtr<IKConnection> connection, std::string sql, const TStrings* info);
  ~TKAbstractCallableStatement() override;

  // Output parameters are registered in increasing order: registering index i
  // leaves exactly i output entries.
  void RegisterOutParameter(int32_t parameterIndex, TKSQLType sqlType) override;
  bool WasNull() const override;
  bool IsNull(int32_t parameterIndex) override;
  // The getters convert the output value leniently (SoftVariantManager).
  const char* GetCharBuffer(int32_t parameterIndex) override;
  std::string GetString(int32_t parameterIndex) override;
  std::u16string GetUnicodeString(int32_t parameterIndex) override;
  bool GetBoolean(int32_t parameterIndex) override;
  int8_t GetByte(int32_t parameterIndex) override;
  int16_t GetShort(int32_t parameterIndex) override;
  int32_t GetInt(int32_t parameterIndex) override;
  int64_t GetLong(int32_t parameterIndex) override;
  float GetFloat(int32_t parameterIndex) override;
  double GetDouble(int32_t parameterIndex) override;
  long double GetBigDecimal(int32_t parameterIndex) override;
  TByteDynArray GetBytes(int32_t parameterIndex) override;
  double GetDate(int32_t parameterIndex) override;
  double GetTime(int32_t parameterIndex) override;
  double GetTimestamp(int32_t parameterIndex) override;
  TKVariant GetValue(int32_t parameterIndex) override;
  // Also resets the output parameters.
  void ClearParameters() override;

  int32_t GetOutputCount() const noexcept { return OutputCount; }
  const TKSQLTypeArray& GetOutputTypes() const noexcept { return OutputTypes; }

protected:
  // Resizes the output arrays; new entries are null and stUnknown.
  virtual void SetOutputCount(int32_t newCount);
  // A copy of the output value, or null when there are no output values.
  virtual TKVariant GetOutput(int32_t parameterIndex);

  TKVariantDynArray OutputValues;
  TKSQLTypeArray OutputTypes;
  int32_t OutputCount = 0;
  bool LastReadWasNull = true;

private:
  std::string charBuffer_;
};

// A prepared statement for servers without native parameters: the SQL is cut
// at its "?" markers once (a "?" inside a quoted literal or a comment is no
// marker) and put together with each parameter's literal text for every
// execution, run by a plain statement of the driver.
class TKEmulatedPreparedStatement : public TKAbstractPreparedStatement {
public:
  TKEmulatedPreparedStatement(KPtr<IKConnection> connection, std::string sql, const TStrings* info);
  ~TKEmulatedPreparedStatement() override;

  KPtr<IKResultSet> RunPreparedQuery() override;
  int32_t RunPreparedUpdate() override;
  bool RunPrepared() override;
  // Run by the exec statement; the result set is handed out, not kept.
  KPtr<IKResultSet> ExecuteQuery(const std::string& sql) override;
  int32_t ExecuteUpdate(const std::string& sql) override;
  bool Execute(const std::string& sql) override;
  // Also closes the exec statement.
  void Close() override;

  // The SQL with every marker replaced by ParamAsSqlText. The number of
  // markers must equal the number of parameters, else "Input parameter count
  // is less then expected" is raised and nothing is run.
  virtual std::string BuildSqlText();

  // The SQL cut at its markers; a marker entry is "?" carrying this statement
  // as its object.
  const TStrings& GetSqlPieces();

protected:
  // A plain statement of the driver on the same connection.
  virtual KPtr<IKStatement> MakeExecutor() = 0;
  // Parameter paramIndex (from 0) as SQL literal text. The base writes
  // standard SQL: NULL, TRUE/FALSE, numbers (negative ones in parentheses),
  // texts in single quotes with quotes doubled, bytes and binary blobs as
  // X'..', typed DATE/TIME/TIMESTAMP literals. A driver whose server reads
  // backslash escapes in texts must override it.
  virtual std::string ParamAsSqlText(int32_t paramIndex);

  // The exec statement, made on first use with this statement's settings.
  KPtr<IKStatement> GetExecStatement();

  KPtr<IKStatement> ExecutorStatement;
  KPtr<IKStatement> LastExecutor;
  TStringList SqlPieces;

private:
  bool piecesBuilt_ = false;
};

// Standard SQL literal text of a value of the given type (see
// TKEmulatedPreparedStatement::ParamAsSqlText). Raises "Unsupported parameter
// type" for values that have no literal (pointers, non-blob interfaces) and
// "Convertion error" for infinite or NaN numbers.
std::string SqlLiteralText(const TKVariant& value, TKSQLType sqlType);

} // namespace kelvo
