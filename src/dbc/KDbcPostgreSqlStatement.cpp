#include "kelvo/dbc/KDbcPostgreSqlStatement.h"

#include <utility>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcGenericResolver.h"
#include "kelvo/dbc/KDbcPostgreSqlResultSet.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

namespace {

// Rows a chunk holds where the client reads rows in chunks.
constexpr int ChunkRows = 256;

bool IsStreamType(TKSQLType type) {
  return type == stAsciiStream || type == stUnicodeStream || type == stBinaryStream;
}

bool IsNumericServerType(Oid type) {
  return type == pgtype::Int2 || type == pgtype::Int4 || type == pgtype::Int8 ||
         type == pgtype::Numeric || type == pgtype::Float4 || type == pgtype::Float8;
}

// The date-time's text in the form of the server type, else of the
// parameter's declared type.
std::string DateTimeText(double value, TKSQLType type, Oid serverType) {
  switch (serverType) {
  case pgtype::Date:
    return FormatPgDate(value);
  case pgtype::Time:
    return FormatPgTime(value);
  case pgtype::Timestamp:
  case pgtype::Timestamptz:
    return FormatPgTimestamp(value);
  default:
    break;
  }
  if (type == stDate) return FormatPgDate(value);
  if (type == stTime) return FormatPgTime(value);
  return FormatPgTimestamp(value);
}

// The caller's result set for the native one: the native one itself for a
// forward-only read-only request, else a cached one written back by the
// generic resolver.
KPtr<IKResultSet> WrapInCache(const std::string& sql, IKStatement& statement,
                              KPtr<IKResultSet> nativeResultSet) {
  const TKCursorAccess concurrency = statement.GetResultSetConcurrency();
  if (concurrency == caReadOnly && statement.GetResultSetType() == ckForwardOnly)
    return nativeResultSet;
  KPtr<IKCachedResolver> resolver =
      MakeK<TKGenericCachedResolver>(KPtr<IKStatement>(&statement), nativeResultSet->GetMetadata());
  KPtr<TKCachedResultSet> cached =
      MakeK<TKCachedResultSet>(std::move(nativeResultSet), sql, std::move(resolver));
  cached->SetConcurrency(concurrency);
  return cached;
}

// The error of a statement cancelled before it was sent, as the server
// reports one it cancelled.
[[noreturn]] void RaiseCancelled() {
  const std::string state = "57014";
  DriverManager()->ReportError(lkExecute, "postgresql", MsgPostgreSqlCancelled, 0, "");
  EKSQLException error =
      EKSQLException::CreateWithStatusText(state, Format(MsgSqlError, MsgPostgreSqlCancelled));
  error.ServerText = std::string("ERROR:  ") + MsgPostgreSqlCancelled;
  throw error;
}

} // namespace

// ---- parameters ----

std::string PgParameterText(const TKVariant& value, TKSQLType type, Oid serverType, bool& binary) {
  const IKVariantManager& soft = SoftVariantManager();
  // Whatever is bound to a bytea parameter goes as its bytes: the text form
  // would read backslashes as escapes.
  binary = serverType == pgtype::Bytea;
  // Not a copy between holders of values (VisitColumnCalls): each type is
  // written in the server's own notation, some by the server type it goes to.
  switch (type) {
  case stBoolean: {
    const bool flag = soft.GetAsBoolean(value);
    if (IsNumericServerType(serverType)) return flag ? "1" : "0";
    return flag ? "true" : "false";
  }
  case stByte:
  case stShort:
  case stInteger:
  case stLong:
    return std::to_string(soft.GetAsInteger(value));
  case stFloat:
    return FormatPgReal(static_cast<float>(soft.GetAsFloat(value)));
  case stDouble:
    return FormatPgDouble(static_cast<double>(soft.GetAsFloat(value)));
  case stBigDecimal:
    return FormatPgDecimal(soft.GetAsFloat(value));
  case stUnicodeString:
    return NarrowString(soft.GetAsUnicodeString(value));
  case stDate:
  case stTime:
  case stTimestamp:
    return DateTimeText(soft.GetAsDateTime(value), type, serverType);
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream: {
    const KPtr<IKBlob> blob =
        QueryInterface<IKBlob>(DefaultVariantManager().GetAsInterface(value).get());
    return blob ? blob->GetString() : std::string();
  }
  default:
    // Strings and bytes (a byte a character), and values set without a type.
    return soft.GetAsString(value);
  }
}

void TKPgParameterValues::Bind(const TKVariantDynArray& values, const TKSQLTypeArray& types,
                               int32_t count, const std::vector<Oid>& serverTypes) {
  const auto size = static_cast<size_t>(count);
  texts_.assign(size, std::string());
  values_.assign(size, nullptr);
  lengths_.assign(size, 0);
  formats_.assign(size, 0);
  const IKVariantManager& manager = DefaultVariantManager();
  for (size_t i = 0; i < size; ++i) {
    const TKVariant& value = values[i];
    const TKSQLType type = types[i];
    if (manager.IsNull(value)) continue;
    if (IsStreamType(type)) {
      // A blob without content is no value.
      const KPtr<IKBlob> blob = QueryInterface<IKBlob>(manager.GetAsInterface(value).get());
      if (!blob || blob->IsEmpty()) continue;
    }
    bool binary = false;
    texts_[i] = PgParameterText(value, type, i < serverTypes.size() ? serverTypes[i] : 0, binary);
    values_[i] = texts_[i].data();
    lengths_[i] = static_cast<int>(texts_[i].size());
    formats_[i] = binary ? 1 : 0;
  }
}

// ---- TKPostgreSqlStatementBase ----

template <class Base>
template <class... Args>
TKPostgreSqlStatementBase<Base>::TKPostgreSqlStatementBase(
    const KPtr<IKPostgreSqlConnection>& connection, Args&&... args)
    : Base(KPtr<IKConnection>(connection), std::forward<Args>(args)...), PgConnection(connection) {
  // As the Firebird driver's: scrollable results unless asked otherwise.
  this->ResultSetType = ckScrollable;
}

template <class Base> TKPostgreSqlStatementBase<Base>::~TKPostgreSqlStatementBase() {
  this->CloseQuietly(PgConnection->GetClientBinding()->GetProtocol());
  DropKept();
}

template <class Base> void TKPostgreSqlStatementBase<Base>::Close() {
  Base::Close();
  DropKept();
  cancelRequested_ = false;
}

template <class Base> void TKPostgreSqlStatementBase<Base>::DropKept() noexcept {
  if (!kept_) return;
  const std::string name = std::move(kept_->Name);
  kept_.reset();
  PgConnection->DropPrepared(name);
}

template <class Base> void TKPostgreSqlStatementBase<Base>::SetQueryTimeout(int32_t value) {
  if (value < 0) throw EKSQLException(Format(MsgInvalidQueryTimeout, value));
  Base::SetQueryTimeout(value);
}

template <class Base> void TKPostgreSqlStatementBase<Base>::Cancel() {
  cancelRequested_ = true;
  PgConnection->CancelCommand();
}

template <class Base> void TKPostgreSqlStatementBase<Base>::ReportExecuted(const std::string& sql) {
  DriverManager()->ReportMessage(lkExecute, PgConnection->GetClientBinding()->GetProtocol(), sql);
}

template <class Base>
const TKPgPreparedServerStatement&
TKPostgreSqlStatementBase<Base>::ObtainPrepared(const std::string& sql, bool& reused) {
  if (kept_ && kept_->Sql == sql) {
    reused = true;
    return *kept_;
  }
  DropKept();
  reused = false;
  IKPostgreSqlPlainDriver& binding = *PgConnection->GetClientBinding();
  PGconn* handle = PgConnection->GetConnectionHandle();
  int32_t markers = 0;
  const std::string text =
      ToPositionalParameters(*PgConnection->GetDriver()->GetSqlTokenizer(), sql, markers);
  TKPgPreparedServerStatement prepared{PgConnection->NewStatementName(), sql, {}};
  // The server infers the parameters' types from the text.
  TKPgResult made(binding,
                  binding.Prepare(handle, prepared.Name.c_str(), text.c_str(), 0, nullptr));
  if (!made || made.Status() != PGRES_COMMAND_OK)
    PgConnection->RaiseResultError(made.get(), lkExecute, sql);
  kept_ = std::move(prepared); // freed with the statement, whatever follows
  TKPgResult described(binding, binding.DescribePrepared(handle, kept_->Name.c_str()));
  if (!described || described.Status() != PGRES_COMMAND_OK)
    PgConnection->RaiseResultError(described.get(), lkExecute, sql);
  const int parameterCount = binding.Nparams(described.get());
  const int fieldCount = binding.Nfields(described.get());
  for (int i = 0; i < parameterCount; ++i)
    kept_->ParameterTypes.push_back(binding.Paramtype(described.get(), i));
  std::vector<Oid> types;
  types.reserve(static_cast<size_t>(fieldCount + parameterCount));
  for (int i = 0; i < fieldCount; ++i)
    types.push_back(binding.Ftype(described.get(), i));
  types.insert(types.end(), kept_->ParameterTypes.begin(), kept_->ParameterTypes.end());
  // Learnt now, before the rows come: reading the catalog then would have to
  // take them all off the connection first.
  PgConnection->LoadTypes(types);
  return *kept_;
}

template <class Base>
typename TKPostgreSqlStatementBase<Base>::TKOutcome
TKPostgreSqlStatementBase<Base>::Run(const std::string& sql, const TKPgParameterInput* input,
                                     bool wantRows) {
  bool reused = false;
  try {
    return RunOnce(sql, input, wantRows, reused);
  } catch (const EKSQLException& error) {
    // A kept statement the server no longer has, or whose result changed its
    // shape (a table altered since), is prepared anew once: outside a
    // transaction the failure has ended nothing.
    const bool stale = error.StatusCode == "26000" || error.StatusCode == "0A000";
    PGconn* handle = PgConnection->GetConnectionHandle();
    if (!reused || !stale || handle == nullptr ||
        PgConnection->GetClientBinding()->TransactionStatus(handle) != PQTRANS_IDLE)
      throw;
  }
  DropKept();
  return RunOnce(sql, input, wantRows, reused);
}

template <class Base>
typename TKPostgreSqlStatementBase<Base>::TKOutcome
TKPostgreSqlStatementBase<Base>::RunOnce(const std::string& sql, const TKPgParameterInput* input,
                                         bool wantRows, bool& reused) {
  IKPostgreSqlPlainDriver& binding = *PgConnection->GetClientBinding();
  if (cancelRequested_.exchange(false)) RaiseCancelled();
  PgConnection->BeginCommand();
  PGconn* handle = PgConnection->GetConnectionHandle();
  int sent = 0;
  if (input != nullptr) {
    const TKPgPreparedServerStatement& prepared = ObtainPrepared(sql, reused);
    if (input->Count != static_cast<int32_t>(prepared.ParameterTypes.size()))
      throw EKSQLException(MsgInputParamCountTooSmall);
    parameters_.Bind(input->Values, input->Types, input->Count, prepared.ParameterTypes);
    sent = binding.SendQueryPrepared(handle, prepared.Name.c_str(), parameters_.Count(),
                                     parameters_.Values(), parameters_.Lengths(),
                                     parameters_.Formats(), 0);
  } else {
    sent = binding.SendQueryParams(handle, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
  }
  if (!sent) RaisePgError(binding, handle, nullptr, lkExecute, sql);
  // A cancel that came while the command was being sent may have found the
  // server idle: asked again now that the command is there.
  if (cancelRequested_.exchange(false)) PgConnection->CancelCommand();
  if (wantRows) {
    if (binding.CanSetChunkedRowsMode())
      binding.SetChunkedRowsMode(handle, ChunkRows);
    else
      binding.SetSingleRowMode(handle);
  }

  const int32_t timeout = this->GetQueryTimeout();
  bool timedOut = false;
  TKPgResult result = PgConnection->NextResult(timeout, timedOut);
  // The command is answered: a cancel until now was meant for it.
  cancelRequested_ = false;
  // Reads the command's further results off the connection; the last one
  // with a status of its own is kept: it has the count.
  const auto finish = [&] {
    while (TKPgResult more = PgConnection->NextResult(timeout, timedOut)) {
      // A failure stays the result to report.
      if (!IsPgFailure(result.Status())) result = std::move(more);
    }
  };
  const ExecStatusType status = result.Status();
  if (IsPgFailure(status)) {
    TKPgResult failure = std::move(result);
    finish();
    PgConnection->RaiseResultError(failure.get(), lkExecute, sql, timedOut, timeout);
  }
  TKOutcome outcome;
  const bool rows =
      status == PGRES_SINGLE_TUPLE || status == PgResultTuplesChunk || status == PGRES_TUPLES_OK;
  if (wantRows && rows) {
    KPtr<IKResultSet> native =
        MakeK<TKPostgreSqlResultSet>(KPtr<IKStatement>(this), sql, PgConnection, std::move(result));
    outcome.Rows = WrapInCache(sql, *this, std::move(native));
  } else if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
    // The driver has no stream to copy from or to: the copy is ended at
    // once (one from the client fails, and nothing is written), so that the
    // connection takes commands again.
    if (status == PGRES_COPY_OUT) {
      char* data = nullptr;
      while (binding.GetCopyData(handle, &data, 0) >= 0) {
        binding.Freemem(data);
        data = nullptr;
      }
    } else {
      binding.PutCopyEnd(handle, MsgStatementNotAllowed);
    }
    finish();
    PgConnection->EndCommand();
    throw EKSQLException(MsgStatementNotAllowed);
  } else {
    finish();
    if (IsPgFailure(result.Status()))
      PgConnection->RaiseResultError(result.get(), lkExecute, sql, timedOut, timeout);
    const std::string count = result ? binding.CmdTuples(result.get()) : "";
    outcome.Count = count.empty() ? -1 : static_cast<int32_t>(std::stol(count));
    PgConnection->EndCommand();
  }
  ReportExecuted(sql);
  return outcome;
}

template <class Base>
KPtr<IKResultSet> TKPostgreSqlStatementBase<Base>::RunQuery(const std::string& sql,
                                                            const TKPgParameterInput* input) {
  TKOutcome outcome = Run(sql, input, true);
  if (!outcome.Rows) throw EKSQLException(MsgCannotRetrieveResultSet);
  return outcome.Rows;
}

template <class Base>
int32_t TKPostgreSqlStatementBase<Base>::RunUpdate(const std::string& sql,
                                                   const TKPgParameterInput* input) {
  const TKOutcome outcome = Run(sql, input, false);
  this->LastUpdateCount = outcome.Count;
  return outcome.Count;
}

template <class Base>
bool TKPostgreSqlStatementBase<Base>::RunExecute(const std::string& sql,
                                                 const TKPgParameterInput* input) {
  TKOutcome outcome = Run(sql, input, true);
  this->LastUpdateCount = outcome.Count;
  const bool hasRows = static_cast<bool>(outcome.Rows);
  this->ReplaceLastResultSet(outcome.Rows);
  return hasRows;
}

template class TKPostgreSqlStatementBase<TKAbstractStatement>;
template class TKPostgreSqlStatementBase<TKAbstractPreparedStatement>;

// ---- TKPostgreSqlStatement ----

TKPostgreSqlStatement::TKPostgreSqlStatement(const KPtr<IKPostgreSqlConnection>& connection,
                                             const TStrings* info)
    : TKPostgreSqlStatementBase(connection, info) {}

KPtr<IKResultSet> TKPostgreSqlStatement::ExecuteQuery(const std::string& sql) {
  return RunQuery(sql, nullptr);
}

int32_t TKPostgreSqlStatement::ExecuteUpdate(const std::string& sql) {
  return RunUpdate(sql, nullptr);
}

bool TKPostgreSqlStatement::Execute(const std::string& sql) {
  return RunExecute(sql, nullptr);
}

// ---- TKPostgreSqlPreparedStatement ----

TKPostgreSqlPreparedStatement::TKPostgreSqlPreparedStatement(
    const KPtr<IKPostgreSqlConnection>& connection, const std::string& sql, const TStrings* info)
    : TKPostgreSqlStatementBase(connection, sql, info) {}

KPtr<IKResultSet> TKPostgreSqlPreparedStatement::ExecuteQuery(const std::string& sql) {
  SQL = sql;
  return RunPreparedQuery();
}

int32_t TKPostgreSqlPreparedStatement::ExecuteUpdate(const std::string& sql) {
  SQL = sql;
  return RunPreparedUpdate();
}

bool TKPostgreSqlPreparedStatement::Execute(const std::string& sql) {
  SQL = sql;
  return RunPrepared();
}

KPtr<IKResultSet> TKPostgreSqlPreparedStatement::RunPreparedQuery() {
  const TKPgParameterInput input = Input();
  KPtr<IKResultSet> result = RunQuery(SQL, &input);
  ReplaceLastResultSet(result);
  return result;
}

int32_t TKPostgreSqlPreparedStatement::RunPreparedUpdate() {
  const TKPgParameterInput input = Input();
  return RunUpdate(SQL, &input);
}

bool TKPostgreSqlPreparedStatement::RunPrepared() {
  const TKPgParameterInput input = Input();
  return RunExecute(SQL, &input);
}

} // namespace kelvo
