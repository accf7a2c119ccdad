// The Firebird driver's statements (plain SQL, "?" parameters, stored
// procedures) and the client calls they are built from. A plain statement
// prepares its SQL on the server at every execution; a prepared or callable
// one keeps its server statement prepared between executions of the same
// text. A server statement that opens a cursor goes to the result set it
// produced.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/KVariant.h"
#include "kelvo/dbc/KDbcInterbase6.h"
#include "kelvo/dbc/KDbcInterbase6Sqlda.h"
#include "kelvo/dbc/KDbcInterbase6Watchdog.h"
#include "kelvo/dbc/KDbcStatement.h"
#include "kelvo/plain/KPlainInterbaseDriver.h"

namespace kelvo {

class IKTokenizer;

// A server statement handle, freed exactly once: by Drop, or quietly when the
// guard goes (an error is already on its way then). Moving, or take(), hands
// the handle to a new owner.
//
// The client remembers where the handle was stored when it was allocated and
// writes 0 there when it frees the statement (also when the attachment goes),
// so the handle lives in a cell of its own that keeps its address however
// often the guard moves.
class TKStatementHandle {
public:
  TKStatementHandle(KPtr<IKInterbasePlainDriver> clientBinding, isc_db_handle* attachmentHandle);
  TKStatementHandle(TKStatementHandle&& other) noexcept = default;
  TKStatementHandle(const TKStatementHandle&) = delete;
  TKStatementHandle& operator=(const TKStatementHandle&) = delete;
  TKStatementHandle& operator=(TKStatementHandle&&) = delete;
  ~TKStatementHandle();

  // For the client calls; 0 in it until allocated and after freeing.
  isc_stmt_handle* Address() const noexcept { return cell_.get(); }
  isc_stmt_handle Get() const noexcept { return cell_ ? *cell_ : 0; }
  IKInterbasePlainDriver& ClientBinding() const noexcept { return *clientBinding_; }

  // Hands the handle over; this guard holds nothing afterwards.
  TKStatementHandle take() noexcept { return std::move(*this); }
  // Frees the handle on the server, raising its error; after a failure the
  // guard still holds it and tries once more when it goes. Nothing when empty.
  void Drop();

private:
  KPtr<IKInterbasePlainDriver> clientBinding_;
  isc_db_handle* attachmentHandle_;
  std::unique_ptr<isc_stmt_handle> cell_;
};

// Whether this driver runs statements of the type the server reports (the
// client's isc_info_sql_stmt_... codes).
bool IsStatementTypeAllowed(int32_t statementType);

// Allocates and prepares sql into statementHandle and returns the statement
// type. Raises "Statement is not allowed", with the handle freed, for
// statements this driver does not run (unknown, blob segments, SET
// TRANSACTION).
int32_t PrepareOnServer(IKInterbasePlainDriver& clientBinding, isc_db_handle* attachmentHandle,
                        isc_tr_handle* transactionHandle, uint16_t dialect, const std::string& sql,
                        TKStatementHandle& statementHandle);

// Describes the statement's result columns into sqlData, with value buffers.
void DescribeResultArea(IKInterbasePlainDriver& clientBinding, uint16_t dialect,
                        const std::string& sql, isc_stmt_handle* statementHandle,
                        IKResultSQLDA& sqlData);

// Describes the statement's parameters into paramSqlData.
void DescribeParameterArea(IKInterbasePlainDriver& clientBinding, const std::string& sql,
                           IKParamsSQLDA& paramSqlData, isc_stmt_handle* statementHandle,
                           uint16_t dialect);

// One parameter entry as the server described it. The setters retype an
// entry to the value they write, so a statement run again gets its entries
// back as described before the next values are bound.
struct TKParameterShape {
  ISC_SHORT SqlType = 0;
  ISC_SHORT SqlScale = 0;
  ISC_SHORT SqlSubtype = 0;
  ISC_SHORT SqlLength = 0;
};

std::vector<TKParameterShape> SaveParameterShapes(IKParamsSQLDA& paramSqlData);
void RestoreParameterShapes(IKParamsSQLDA& paramSqlData,
                            const std::vector<TKParameterShape>& shapes);

// Writes the values into the described paramSqlData, each converted by its
// declared type (NULL for a null value). Raises "Input parameter count is
// less then expected" when paramCount differs from the number of markers,
// and EKIBConvertError "Unsupported parameter type" for a type no parameter
// can take.
void BindParameterArea(const TKVariantDynArray& values, IKParamsSQLDA& paramSqlData,
                       int32_t paramCount, const TKSQLTypeArray& types);

// Whether a status vector says that a prepared statement no longer fits the
// database (its tables were changed or dropped since it was prepared).
bool IsStaleStatementStatus(const ISC_STATUS* status);

// The prepared statement's type code; 0 when the server does not say.
int32_t QueryStatementType(IKInterbasePlainDriver& clientBinding, isc_stmt_handle* statementHandle);

// The rows the last execution inserted, updated or deleted, by the statement
// type; -1 for any other type or when the server cannot tell.
int32_t QueryAffectedRows(IKInterbasePlainDriver& clientBinding, isc_stmt_handle* statementHandle,
                          int32_t statementType);

// Frees (drops) the statement on the server; nothing for handle 0.
void DropStatementHandle(IKInterbasePlainDriver& clientBinding, isc_stmt_handle* statementHandle);

// The result set the caller receives for the native one: the native one
// itself for a forward-only read-only request, else a cached result set over
// it with the statement's concurrency.
KPtr<IKResultSet> WrapInCache(const std::string& sql, IKStatement& statement,
                              KPtr<IKResultSet> nativeResultSet);

// length pseudo-random decimal digits.
std::string RandomCursorName(int32_t length);

// The parameters one execution sends.
struct TKParameterInput {
  const TKVariantDynArray& Values;
  const TKSQLTypeArray& Types;
  int32_t Count;
  IKParamsSQLDA& Area;
};

// A server statement prepared for Sql, with its type and its parameters as
// described.
struct TKPreparedServerStatement {
  TKPreparedServerStatement(std::string sql, TKStatementHandle handle)
      : Sql(std::move(sql)), Handle(std::move(handle)) {}

  std::string Sql;
  TKStatementHandle Handle;
  int32_t Type = 0;
  std::vector<TKParameterShape> Parameters;
  // Kept from an earlier execution rather than prepared for this one.
  bool Reused = false;
  // Every execution inserts one row or fails, so its count is known.
  bool InsertsOneRow = false;
};

// Whether sql, a statement the server calls an insert, inserts one row
// whenever it succeeds: a VALUES list (or DEFAULT VALUES) and no SELECT
// anywhere in it. The server counts the statement's own row only, not the
// rows its triggers write.
bool InsertsOneRow(const IKTokenizer& tokenizer, const std::string& sql);

// What the three Firebird statements share: the connection's handles, the
// status vector and the query, update and execute runs over optional
// parameters. Base is the framework statement base the class extends.
template <class Base> class TKInterbase6StatementBase : public Base {
public:
  template <class... Args>
  explicit TKInterbase6StatementBase(const KPtr<IKInterbase6Connection>& connection,
                                     Args&&... args);
  // Closes the last result set while the connection is still held; a failure
  // goes to the log listeners.
  ~TKInterbase6StatementBase() override;

  // Also frees the server statement kept prepared, and withdraws a cancel
  // that no call took.
  void Close() override;
  // Stops the statement's work: the call it runs on the server now (its
  // execution, or a fetch of its rows) fails with the server's cancel error,
  // or, when none runs, the next one of them fails so before it starts. The
  // connection stays usable. Safe to call from another thread while the
  // statement works, not while it closes. Raises "Unsupported operation"
  // when the client cannot cancel calls.
  void Cancel() override;
  // The request Cancel makes, for the result sets of this statement.
  const std::shared_ptr<TKCancelRequest>& GetCancelRequest() const noexcept {
    return cancelRequest_;
  }

  const KPtr<IKInterbase6Connection>& GetFirebirdConnection() const noexcept {
    return FirebirdConnection;
  }
  // Whether result sets read blob contents when the blob is asked for.
  bool GetCacheBlobs() const noexcept { return CacheBlobs; }
  // Seconds an execution, and each fetch of its rows, may take before the
  // client call is cancelled with a timeout error; 0: no limit. Raises for a
  // negative value, and "Unsupported operation" for a positive one when the
  // client cannot cancel calls.
  void SetQueryTimeout(int32_t value) override;

protected:
  // run's result, with its client calls watched for the query timeout; the
  // cancel error instead when Cancel came before it.
  template <class Run> auto Watched(Run run) {
    IKInterbasePlainDriver& binding = *FirebirdConnection->GetClientBinding();
    const TKCancelRequest::TCall call(cancelRequest_.get());
    if (cancelRequest_->Take()) RaiseCancelled(binding);
    try {
      return RunWatched(binding, FirebirdConnection->GetDatabaseHandle(), this->GetQueryTimeout(),
                        run);
    } catch (...) {
      // A failed run has ended the work a cancel was meant for.
      cancelRequest_->Clear();
      throw;
    }
  }
  // run() under the query timeout, once more when a kept statement went stale.
  template <class Run> auto WatchedRetrying(Run run) {
    return Watched([&] { return RetryingStale(run); });
  }
  // The result set of sql; raises "Cannot retrieve Resultset data" when sql
  // gives no rows.
  KPtr<IKResultSet> RunQuery(const std::string& sql, const TKParameterInput* input);
  // The affected rows (-1 when there is no count); commits in auto-commit mode.
  int32_t RunUpdate(const std::string& sql, const TKParameterInput* input);
  // True unless sql inserted, updated or deleted; a result set becomes the
  // last result set. Prepared runs name their cursors at random and keep the
  // name on this side only.
  bool RunExecute(const std::string& sql, const TKParameterInput* input);

  // A new, empty result descriptor on the connection's handles.
  KPtr<IKResultSQLDA> NewResultArea() const;
  TKStatementHandle NewStatementHandle() const;
  // Prepares sql into handle; returns its type.
  int32_t Prepare(const std::string& sql, TKStatementHandle& handle);
  // A server statement for sql: the one kept from the last execution when
  // the text is the same, else a newly prepared one. With input, its
  // parameters are described into input's area.
  TKPreparedServerStatement ObtainPrepared(const std::string& sql, const TKParameterInput* input);
  // Keeps statement for the next execution of its text when it came with
  // input and can run again as it is (no cursor, no transaction or metadata
  // change), else frees it.
  void KeepPrepared(TKPreparedServerStatement& statement, const TKParameterInput* input);
  // run(), and once more when it failed executing a kept statement that no
  // longer fits the database: the second run prepares anew.
  template <class Run> auto RetryingStale(Run run) -> decltype(run());
  // The rows the execution of statement inserted, updated or deleted (-1
  // when there is no count): asked of the server unless it is known.
  int32_t AffectedRows(TKPreparedServerStatement& statement);
  // Executes the prepared statement with the parameters (if any), writing a
  // singleton result into output (if given).
  void ExecuteOnServer(const std::string& sql, TKStatementHandle& handle,
                       const TKParameterInput* input, IKResultSQLDA* output);
  // A Firebird result set over the executed statement of type, passed
  // through WrapInCache. singletonRow: output already holds the statement's
  // one row. A cursor whose fetches may write commits when it is done.
  KPtr<IKResultSet> MakeResultSet(const std::string& sql, int32_t type, TKStatementHandle& handle,
                                  const std::string& cursorName, KPtr<IKResultSQLDA> output,
                                  bool singletonRow);
  // Whether the rows of a select of sql are made by code that may write: an
  // EXECUTE BLOCK. A select from a table, or from a procedure named in the
  // text, is read as a select.
  virtual bool SelectMayWrite(const std::string& sql) const;
  void CommitInAutoCommit();
  void ReportExecuted(const std::string& sql);
  void CheckStatus(const std::string& sql);

  KPtr<IKInterbase6Connection> FirebirdConnection;
  ISC_STATUS_ARRAY StatusVector = {};
  bool CacheBlobs = true;

private:
  void DropKept();
  void WithdrawCancelSent() noexcept;

  std::optional<TKPreparedServerStatement> kept_;
  std::shared_ptr<TKCancelRequest> cancelRequest_ = std::make_shared<TKCancelRequest>();
  // Cancel has asked the server since the last withdrawal.
  std::atomic<bool> cancelSent_{false};
  // The current execution runs a kept statement.
  bool runningKept_ = false;
};

// A plain statement: SQL given with each execution.
class TKInterbase6Statement : public TKInterbase6StatementBase<TKAbstractStatement> {
public:
  TKInterbase6Statement(const KPtr<IKInterbase6Connection>& connection, const TStrings* info);

  // Not kept as the last result set.
  KPtr<IKResultSet> ExecuteQuery(const std::string& sql) override;
  int32_t ExecuteUpdate(const std::string& sql) override;
  bool Execute(const std::string& sql) override;
};

// A statement whose SQL, with "?" markers, is fixed at creation; the
// parameters are bound from the stored values at every execution.
class TKInterbase6PreparedStatement
    : public TKInterbase6StatementBase<TKAbstractPreparedStatement> {
public:
  TKInterbase6PreparedStatement(const KPtr<IKInterbase6Connection>& connection,
                                const std::string& sql, const TStrings* info);

  // The SQL forms replace the statement's SQL, then run it prepared.
  KPtr<IKResultSet> ExecuteQuery(const std::string& sql) override;
  int32_t ExecuteUpdate(const std::string& sql) override;
  bool Execute(const std::string& sql) override;
  // Also kept as the last result set.
  KPtr<IKResultSet> RunPreparedQuery() override;
  int32_t RunPreparedUpdate() override;
  bool RunPrepared() override;

protected:
  TKParameterInput Input();

  KPtr<IKParamsSQLDA> ParamArea;
};

// Calls a stored procedure; the SQL is the procedure's name. Input
// parameters are those with a declared type; parameters registered only as
// output are left out of the call.
class TKInterbase6CallableStatement
    : public TKInterbase6StatementBase<TKAbstractCallableStatement> {
public:
  TKInterbase6CallableStatement(const KPtr<IKInterbase6Connection>& connection,
                                const std::string& procedureName, const TStrings* info);

  KPtr<IKResultSet> ExecuteQuery(const std::string& sql) override;
  int32_t ExecuteUpdate(const std::string& sql) override;
  bool Execute(const std::string& sql) override;
  // "SELECT * FROM name(?, ...)"; also kept as the last result set. In
  // auto-commit mode the procedure's writes are committed once its rows are
  // read to the end or the result set is closed.
  KPtr<IKResultSet> RunPreparedQuery() override;
  // "EXECUTE PROCEDURE name(?, ...)"; the outputs go to the output
  // parameters. Commits in auto-commit mode.
  int32_t RunPreparedUpdate() override;
  // "EXECUTE PROCEDURE name(?, ...)": a result set of its one output row, or
  // the outputs in the output parameters when the procedure returns nothing.
  bool RunPrepared() override;

protected:
  // The procedure's rows are made by code that may write.
  bool SelectMayWrite(const std::string&) const override { return true; }
  int32_t CallUpdate();
  bool CallExecute();
  // Drops the output-only parameters and returns prefix + name + markers.
  std::string CallText(const std::string& prefix);
  // The output row into the output parameters.
  void CopyOutputs(IKResultSQLDA& output);
  TKParameterInput Input();

  KPtr<IKParamsSQLDA> ParamArea;
};

} // namespace kelvo
