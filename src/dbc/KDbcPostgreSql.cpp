#include "kelvo/dbc/KDbcPostgreSql.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/dbc/KDbcPostgreSqlMetadata.h"
#include "kelvo/dbc/KDbcPostgreSqlRegistration.h"
#include "kelvo/dbc/KDbcPostgreSqlStatement.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"
#include "kelvo/sql/KPostgreSqlAnalyser.h"
#include "kelvo/sql/KPostgreSqlToken.h"

namespace kelvo {

namespace {

// The driver's log reports, worded as the Firebird driver's.
constexpr const char* LogConnectTo = "CONNECT TO \"%s\" AS USER \"%s\"";
constexpr const char* LogTransactionStart = "TRANSACTION STARTED.";
constexpr const char* LogTransactionCommit = "TRANSACTION COMMIT";
constexpr const char* LogTransactionRollback = "TRANSACTION ROLLBACK";
constexpr const char* LogCommitOnClose = "COMMITT TRANSACTION \"%s\"";
constexpr const char* LogRollbackOnClose = "ROLLBACK TRANSACTION \"%s\"";
constexpr const char* LogDisconnectFrom = "DISCONNECT FROM \"%s\"";

// How long a cancelled command may go on before its network path is closed.
constexpr std::chrono::seconds CancelGracePeriod{2};

KPtr<TKPostgreSQLDriver>& RegisteredDriver() {
  static KPtr<TKPostgreSQLDriver> driver;
  return driver;
}

std::mutex& RegistrationMutex() {
  static std::mutex mutex;
  return mutex;
}

bool IsInterbaseDriver(IKDriver& driver) {
  const std::vector<std::string> protocols = driver.ListProtocols();
  return std::find(protocols.begin(), protocols.end(), "interbase-6") != protocols.end();
}

// Server notices (warnings, "NOTICE: ...") go to the log listeners instead of
// the client's default, standard error.
void ReportNotice(void* /*argument*/, const char* message) {
  try {
    DriverManager()->ReportMessage(lkOther, "postgresql", message ? message : "");
  } catch (...) {
    // A notice that cannot be reported is dropped; the command goes on.
  }
}

// Asks the server to cancel the command the connection runs. The client's
// cancel waits for the server's answer, which a stalled network never
// brings: it runs on a thread of its own while the wait for the command goes
// on (and ends, after the grace period, by closing the network path).
void SendCancel(const KPtr<IKPostgreSqlPlainDriver>& binding, PGconn* handle) {
  PGcancel* cancel = binding->GetCancel(handle);
  if (cancel == nullptr) return;
  try {
    std::thread([binding, cancel] {
      try {
        char reason[256] = {};
        binding->Cancel(cancel, reason, sizeof reason);
        binding->FreeCancel(cancel);
      } catch (...) {
        // Only when the process ends meanwhile; the command ends either way.
      }
    }).detach();
  } catch (...) {
    binding->FreeCancel(cancel); // no thread to be had: the grace period still ends the wait
  }
}

const char* IsolationName(TKTransactIsolationLevel level) {
  switch (level) {
  case tiReadUncommitted:
    return "'read uncommitted'";
  case tiReadCommitted:
    return "'read committed'";
  case tiRepeatableRead:
    return "'repeatable read'";
  case tiSerializable:
    return "'serializable'";
  default:
    return "DEFAULT";
  }
}

} // namespace

void RegisterPostgreSqlDriver() {
  const std::lock_guard<std::mutex> lock(RegistrationMutex());
  KPtr<TKPostgreSQLDriver>& driver = RegisteredDriver();
  if (driver) return;
  driver = MakeK<TKPostgreSQLDriver>();
  const KPtr<IKDriverRegistry>& registry = DriverManager();
  // The registry's order puts PostgreSQL before Interbase/Firebird: drivers
  // from the first of those on are registered again after this one.
  std::vector<KPtr<IKDriver>> later;
  const KPtr<IKCollection> drivers = registry->GetDrivers();
  for (int i = 0; i < drivers->GetCount(); ++i) {
    KPtr<IKDriver> registered = QueryInterface<IKDriver>(drivers->Get(i));
    if (registered && (!later.empty() || IsInterbaseDriver(*registered)))
      later.push_back(std::move(registered));
  }
  for (const KPtr<IKDriver>& moved : later)
    registry->DeregisterDriver(moved);
  registry->RegisterDriver(driver);
  for (const KPtr<IKDriver>& moved : later)
    registry->RegisterDriver(moved);
}

void DeregisterPostgreSqlDriver() {
  const std::lock_guard<std::mutex> lock(RegistrationMutex());
  KPtr<TKPostgreSQLDriver>& driver = RegisteredDriver();
  if (!driver) return;
  DriverManager()->DeregisterDriver(driver);
  driver.reset();
}

// ---- TKPostgreSQLDriver ----

TKPostgreSQLDriver::TKPostgreSQLDriver() : binding_(MakeK<TKPostgreSqlPlainDriver>()) {}

TKPostgreSQLDriver::TKPostgreSQLDriver(KPtr<IKPostgreSqlPlainDriver> binding)
    : binding_(std::move(binding)) {
  if (!binding_) throw EInvalidOperation("a driver needs a client binding");
}

TKPostgreSQLDriver::~TKPostgreSQLDriver() = default;

std::vector<std::string> TKPostgreSQLDriver::ListProtocols() const {
  return {binding_->GetProtocol()};
}

KPtr<IKConnection> TKPostgreSQLDriver::CreateConnection(const std::string& url,
                                                        const TStrings* info) {
  TStringList parameters;
  const TKUrlParts parts = SplitConnectionUrl(url, info, parameters);
  ExtractUrlProtocol(url, ListProtocols());
  binding_->Initialize();
  return MakeK<TKPostgreSqlConnection>(KPtr<IKDriver>(this), parts, &parameters, binding_, url);
}

int32_t TKPostgreSQLDriver::GetMajorVersion() const {
  return 1;
}

int32_t TKPostgreSQLDriver::GetMinorVersion() const {
  return 0;
}

KPtr<IKTokenizer> TKPostgreSQLDriver::GetSqlTokenizer() {
  const std::lock_guard<std::mutex> lock(sqlObjectsMutex_);
  if (!tokenizer_) tokenizer_ = MakeK<TKPostgreSqlTokenizer>();
  return tokenizer_;
}

KPtr<IKStatementAnalyser> TKPostgreSQLDriver::GetSqlAnalyser() {
  const std::lock_guard<std::mutex> lock(sqlObjectsMutex_);
  if (!analyser_) analyser_ = MakeK<TKPostgreSqlStatementAnalyser>();
  return analyser_;
}

// ---- TKPostgreSqlConnection ----

TKPostgreSqlConnection::TKPostgreSqlConnection(KPtr<IKDriver> driver, const TKUrlParts& parts,
                                               const TStrings* info,
                                               KPtr<IKPostgreSqlPlainDriver> binding,
                                               const std::string& url)
    : TKAbstractConnection(std::move(driver), parts.HostName, parts.Port, parts.Database,
                           parts.User, parts.Password, info),
      binding_(std::move(binding)) {
  if (GetPort() == 0) SetPort(DefaultPostgreSqlPort);
  AdoptMetadata(std::make_unique<TKPostgreSqlDatabaseMetadata>(
      static_cast<IKPostgreSqlConnection*>(this), url, &GetParameters()));
}

TKPostgreSqlConnection::~TKPostgreSqlConnection() {
  if (IsClosed()) return;
  try {
    Close();
  } catch (...) {
    // Close has let go of the client's connection before raising.
    ReportDroppedFailure(binding_->GetProtocol(), lkDisconnect);
  }
}

KPtr<IKStatement> TKPostgreSqlConnection::CreateStatementWithSettings(const TStrings* info) {
  if (IsClosed()) Open();
  return MakeK<TKPostgreSqlStatement>(KPtr<IKPostgreSqlConnection>(this), info);
}

KPtr<IKPreparedStatement>
TKPostgreSqlConnection::PrepareStatementWithSettings(const std::string& sql, const TStrings* info) {
  if (IsClosed()) Open();
  return MakeK<TKPostgreSqlPreparedStatement>(KPtr<IKPostgreSqlConnection>(this), sql, info);
}

void TKPostgreSqlConnection::Report(TKLogKind category, const std::string& message) {
  DriverManager()->ReportMessage(category, binding_->GetProtocol(), message);
}

TKPgResult TKPostgreSqlConnection::ExecCommand(const std::string& sql, TKLogKind category) {
  TKPgResult result(*binding_, binding_->Exec(handle_, sql.c_str()));
  if (!result || IsPgFailure(result.Status()))
    RaisePgError(*binding_, handle_, result.get(), category, sql);
  return result;
}

void TKPostgreSqlConnection::Open() {
  if (!IsClosed()) return;
  const auto parameters = BuildConnectParameters(GetHostName(), GetPort(), GetDatabase(), GetUser(),
                                                 GetPassword(), GetParameters());
  std::vector<const char*> keywords, values;
  for (const auto& [keyword, value] : parameters) {
    keywords.push_back(keyword.c_str());
    values.push_back(value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // Keyword arrays, never a conninfo string: no value can add a keyword, and
  // the database name is not read as a connection string either.
  PGconn* connection = binding_->ConnectdbParams(keywords.data(), values.data(), 0);
  if (connection == nullptr) throw EKSQLException(MsgUnknownError);
  {
    TKScopeFailure finish([&] { binding_->Finish(connection); });
    try {
      if (binding_->Status(connection) != CONNECTION_OK)
        RaisePgError(*binding_, connection, nullptr, lkConnect);
    } catch (EKSQLException& error) {
      // No connection came about: the client's failure has no state of the
      // server's; "unable to establish" says more than "lost".
      if (error.StatusCode == "08006") error.StatusCode = "08001";
      throw;
    }
  }
  handle_ = connection;
  binding_->SetNoticeProcessor(handle_, ReportNotice, nullptr);
  if (PGcancel* cancel = binding_->GetCancel(handle_)) {
    const KPtr<IKPostgreSqlPlainDriver> binding = binding_;
    const std::lock_guard<std::mutex> lock(cancelMutex_);
    cancel_.reset(cancel, [binding](PGcancel* made) { binding->FreeCancel(made); });
  }
  Report(lkConnect, Format(LogConnectTo, GetDatabase(), GetUser()));
  {
    TKScopeFailure finish([&] {
      {
        const std::lock_guard<std::mutex> lock(cancelMutex_);
        cancel_.reset();
      }
      binding_->Finish(handle_);
      handle_ = nullptr;
    });
    ApplyIsolation();
  }
  TKAbstractConnection::Open();
}

void TKPostgreSqlConnection::ApplyIsolation() {
  // The session's default isolation covers the implicit transaction of an
  // auto-committed statement as well as one begun with auto-commit off.
  if (GetTransactionIsolation() == tiNone) return;
  ExecCommand(std::string("SET default_transaction_isolation TO ") +
                  IsolationName(GetTransactionIsolation()),
              lkTransaction);
}

void TKPostgreSqlConnection::SetTransactionIsolation(TKTransactIsolationLevel level) {
  const bool changed = level != GetTransactionIsolation();
  TKAbstractConnection::SetTransactionIsolation(level);
  if (changed && !IsClosed()) {
    FreeConnection();
    ExecCommand(std::string("SET default_transaction_isolation TO ") + IsolationName(level),
                lkTransaction);
  }
}

void TKPostgreSqlConnection::FreeConnection() {
  if (IKPgRowStream* stream = std::exchange(stream_, nullptr)) stream->FinishStream(true);
}

void TKPostgreSqlConnection::BeginCommand() {
  if (IsClosed() || handle_ == nullptr) throw EKSQLException(MsgConnectionNotOpened);
  FreeConnection();
  if (!GetAutoCommit() && binding_->TransactionStatus(handle_) == PQTRANS_IDLE) {
    ExecCommand("BEGIN", lkTransaction);
    Report(lkTransaction, LogTransactionStart);
  }
}

void TKPostgreSqlConnection::EndCommand() {
  if (!GetAutoCommit() || handle_ == nullptr || stream_ != nullptr) return;
  const PGTransactionStatusType status = binding_->TransactionStatus(handle_);
  if (status == PQTRANS_INTRANS) {
    ExecCommand("COMMIT", lkTransaction);
    Report(lkTransaction, LogTransactionCommit);
  } else if (status == PQTRANS_INERROR) {
    ExecCommand("ROLLBACK", lkTransaction);
    Report(lkTransaction, LogTransactionRollback);
  }
}

void TKPostgreSqlConnection::SetRowStream(IKPgRowStream* stream) noexcept {
  stream_ = stream;
}

void TKPostgreSqlConnection::ClearRowStream(IKPgRowStream* stream) noexcept {
  if (stream_ == stream) stream_ = nullptr;
}

void TKPostgreSqlConnection::WaitForResult(int32_t timeoutSeconds, bool& timedOut) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  int cancels = 0;
  while (binding_->IsBusy(handle_)) {
    const int socket = binding_->Socket(handle_);
    if (socket < 0) return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd descriptor{socket, POLLIN, 0};
    const int ready = poll(&descriptor, 1, static_cast<int>(std::max<int64_t>(left, 0)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) {
      if (cancels == 0) {
        // Asked politely, the server ends the command with SQLSTATE 57014
        // and the connection stays usable.
        timedOut = true;
        cancels = 1;
        deadline = Clock::now() + CancelGracePeriod;
        SendCancel(binding_, handle_);
        continue;
      }
      // No answer even to that: a stalled network. Closing the path ends
      // the connection, and the call with it.
      shutdown(socket, SHUT_RDWR);
      binding_->ConsumeInput(handle_);
      return;
    }
    if (!binding_->ConsumeInput(handle_)) return;
  }
}

TKPgResult TKPostgreSqlConnection::NextResult(int32_t timeoutSeconds, bool& timedOut) {
  if (handle_ == nullptr) throw EKSQLException(MsgConnectionNotOpened);
  if (timeoutSeconds > 0) WaitForResult(timeoutSeconds, timedOut);
  return TKPgResult(*binding_, binding_->GetResult(handle_));
}

void TKPostgreSqlConnection::RaiseResultError(const PGresult* result, TKLogKind category,
                                              const std::string& sql, bool timedOut,
                                              int32_t timeoutSeconds) {
  if (!timedOut) RaisePgError(*binding_, handle_, result, category, sql);
  try {
    RaisePgError(*binding_, handle_, result, category, sql);
  } catch (const EKSQLException& error) {
    EKSQLException timeout = EKSQLException::CreateWithStatusText(
        error.StatusCode, Format(MsgQueryTimeoutExpired, timeoutSeconds, error.Message));
    throw timeout;
  }
}

void TKPostgreSqlConnection::DropPrepared(const std::string& name) noexcept {
  if (handle_ == nullptr) return;
  try {
    FreeConnection();
    // A transaction an error has ended refuses even this; the statement then
    // stays on the server until the session ends.
    if (binding_->Status(handle_) != CONNECTION_OK ||
        binding_->TransactionStatus(handle_) == PQTRANS_INERROR)
      return;
    TKPgResult result(*binding_, binding_->Exec(handle_, ("DEALLOCATE \"" + name + "\"").c_str()));
  } catch (...) {
    // Nothing to report: the statement goes with the session at the latest.
  }
}

void TKPostgreSqlConnection::CancelCommand() noexcept {
  std::shared_ptr<PGcancel> cancel;
  {
    const std::lock_guard<std::mutex> lock(cancelMutex_);
    cancel = cancel_;
  }
  if (!cancel) return;
  // The client's cancel returns once the server has the request, so that it
  // cannot reach a later command; on a thread of its own, waited for no
  // longer than the grace period, so that a stalled network holds no caller
  // (a signal handler's thread, say).
  try {
    auto sent = std::make_shared<std::promise<void>>();
    std::future<void> answered = sent->get_future();
    std::thread([binding = binding_, cancel, sent] {
      try {
        char reason[256] = {};
        binding->Cancel(cancel.get(), reason, sizeof reason);
        sent->set_value();
      } catch (...) {
        // Only when the process ends meanwhile; the command ends either way.
      }
    }).detach();
    answered.wait_for(CancelGracePeriod);
  } catch (...) {
    // No thread to be had: the command runs to its end.
  }
}

std::string TKPostgreSqlConnection::NewStatementName() {
  return "kelvo_" + std::to_string(++statementCount_);
}

TKPgColumnType TKPostgreSqlConnection::ColumnTypeOf(Oid type, int32_t typmod) {
  // A domain reads as its base type, with its own modifier unless the
  // column has one; domains over domains as far as the catalog was read.
  for (int depth = 0; depth < 8; ++depth) {
    if (IsBuiltInPgType(type)) return PgColumnType(type, typmod, nullptr);
    const auto known = types_.find(type);
    if (known == types_.end()) return PgColumnType(type, typmod, nullptr);
    if (known->second.Kind != 'd') return PgColumnType(type, typmod, &known->second);
    if (typmod < 0) typmod = known->second.BaseTypmod;
    type = known->second.BaseType;
  }
  return PgColumnType(0, -1, nullptr);
}

void TKPostgreSqlConnection::LoadTypes(const std::vector<Oid>& types) {
  std::vector<Oid> wanted;
  for (Oid type : types)
    if (!IsBuiltInPgType(type) && types_.find(type) == types_.end() &&
        std::find(wanted.begin(), wanted.end(), type) == wanted.end())
      wanted.push_back(type);
  for (int round = 0; round < 8 && !wanted.empty(); ++round) {
    if (handle_ == nullptr) throw EKSQLException(MsgConnectionNotOpened);
    FreeConnection();
    std::string list = "{";
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (i > 0) list += ',';
      list += std::to_string(wanted[i]);
    }
    list += "}";
    const char* values[] = {list.c_str()};
    const std::string sql = "SELECT oid, typtype, typcategory, typbasetype, typtypmod "
                            "FROM pg_catalog.pg_type WHERE oid = ANY ($1::oid[])";
    TKPgResult result(*binding_, binding_->ExecParams(handle_, sql.c_str(), 1, nullptr, values,
                                                      nullptr, nullptr, 0));
    if (!result || result.Status() != PGRES_TUPLES_OK)
      RaisePgError(*binding_, handle_, result.get(), lkOther, sql);
    std::vector<Oid> bases;
    for (Oid type : wanted)
      types_[type] = TKPgTypeInfo{}; // a type the catalog does not know stays unknown
    for (int row = 0; row < binding_->Ntuples(result.get()); ++row) {
      const auto text = [&](int column) { return binding_->Getvalue(result.get(), row, column); };
      TKPgTypeInfo info;
      info.Kind = text(1)[0];
      info.Category = text(2)[0];
      info.BaseType = static_cast<Oid>(std::stoul(text(3)));
      info.BaseTypmod = std::stoi(text(4));
      const auto type = static_cast<Oid>(std::stoul(text(0)));
      types_[type] = info;
      if (info.Kind == 'd' && !IsBuiltInPgType(info.BaseType) &&
          types_.find(info.BaseType) == types_.end())
        bases.push_back(info.BaseType);
    }
    EndCommand();
    wanted = std::move(bases);
  }
}

void TKPostgreSqlConnection::Commit() {
  if (IsClosed() || handle_ == nullptr) return;
  FreeConnection();
  const PGTransactionStatusType status = binding_->TransactionStatus(handle_);
  if (status == PQTRANS_INERROR) {
    // The server would answer COMMIT with a silent rollback.
    EndTransaction("ROLLBACK", LogTransactionRollback, false);
    const EKSQLException error =
        EKSQLException::CreateWithStatusText("25P02", MsgPostgreSqlTransactionAborted);
    DriverManager()->ReportError(lkTransaction, binding_->GetProtocol(), error.Message, 0, "");
    throw error;
  }
  if (status == PQTRANS_UNKNOWN) {
    // Without its connection the server has rolled the work back: that is
    // no commit.
    NotifyTransactionEnded(false);
    RaisePgError(*binding_, handle_, nullptr, lkTransaction);
  }
  if (status != PQTRANS_INTRANS) return;
  EndTransaction("COMMIT", LogTransactionCommit, true);
}

void TKPostgreSqlConnection::Rollback() {
  if (IsClosed() || handle_ == nullptr) return;
  FreeConnection();
  const PGTransactionStatusType status = binding_->TransactionStatus(handle_);
  if (status == PQTRANS_UNKNOWN) NotifyTransactionEnded(false);
  if (status != PQTRANS_INTRANS && status != PQTRANS_INERROR) return;
  EndTransaction("ROLLBACK", LogTransactionRollback, false);
}

void TKPostgreSqlConnection::EndTransaction(const char* command, const char* logText, bool commit) {
  try {
    ExecCommand(command, lkTransaction);
  } catch (...) {
    // A COMMIT the server refused (a deferred constraint, a serialization
    // failure) or never answered leaves nothing of the transaction.
    NotifyTransactionEnded(false);
    throw;
  }
  Report(lkTransaction, logText);
  NotifyTransactionEnded(commit);
}

int32_t TKPostgreSqlConnection::Ping() {
  if (IsClosed() || handle_ == nullptr) throw EKSQLException(MsgConnectionNotOpened);
  FreeConnection();
  // An empty query: the server's answer without any work.
  TKPgResult result(*binding_, binding_->Exec(handle_, ""));
  if (!result || IsPgFailure(result.Status()) || binding_->Status(handle_) != CONNECTION_OK) {
    if (binding_->Status(handle_) != CONNECTION_OK) NotifyTransactionEnded(false);
    RaisePgError(*binding_, handle_, result.get(), lkOther);
  }
  return 0;
}

std::string TKPostgreSqlConnection::EscapeText(const std::string& text) const {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == '\0') throw EKSQLException(MsgPostgreSqlZeroByteInText);
    if (c == '\'') result += '\'';
    result += c;
  }
  return result;
}

void TKPostgreSqlConnection::EndTransactionOnClose() {
  const PGTransactionStatusType status = binding_->TransactionStatus(handle_);
  if (status != PQTRANS_INTRANS && status != PQTRANS_INERROR) return;
  if (GetAutoCommit() && status == PQTRANS_INTRANS) {
    ExecCommand("COMMIT", lkDisconnect);
    Report(lkTransaction, Format(LogCommitOnClose, GetDatabase()));
  } else {
    ExecCommand("ROLLBACK", lkDisconnect);
    Report(lkTransaction, Format(LogRollbackOnClose, GetDatabase()));
  }
}

void TKPostgreSqlConnection::Close() {
  if (IsClosed()) return;
  std::exception_ptr failure;
  if (handle_ != nullptr) {
    if (IKPgRowStream* stream = std::exchange(stream_, nullptr)) stream->FinishStream(false);
    // A connection the server has ended has nothing left to end: the server
    // rolled its transaction back.
    if (binding_->Status(handle_) == CONNECTION_OK) {
      try {
        EndTransactionOnClose();
        NotifyTransactionEnded(GetAutoCommit());
      } catch (...) {
        if (binding_->Status(handle_) == CONNECTION_OK) failure = std::current_exception();
        NotifyTransactionEnded(false);
      }
    } else {
      NotifyTransactionEnded(false);
    }
    {
      const std::lock_guard<std::mutex> lock(cancelMutex_);
      cancel_.reset();
    }
    binding_->Finish(handle_);
    handle_ = nullptr;
    Report(lkConnect, Format(LogDisconnectFrom, GetDatabase()));
  }
  TKAbstractConnection::Close();
  if (failure) std::rethrow_exception(failure);
}

int32_t TKPostgreSqlConnection::GetClientVersion() {
  return binding_->LibVersion();
}

int32_t TKPostgreSqlConnection::GetServerVersion() {
  return handle_ != nullptr ? binding_->ServerVersion(handle_) : 0;
}

KPtr<IKSequence> TKPostgreSqlConnection::MakeSequence(const std::string& name, int32_t blockSize) {
  return MakeK<TKPostgreSqlSequence>(KPtr<IKConnection>(this), name, blockSize);
}

PGconn* TKPostgreSqlConnection::GetConnectionHandle() {
  return handle_;
}

KPtr<IKPostgreSqlPlainDriver> TKPostgreSqlConnection::GetClientBinding() const {
  return binding_;
}

// ---- TKPostgreSqlSequence ----

std::string TKPostgreSqlSequence::NameLiteral() const {
  std::string literal = "'\"";
  for (char c : GetName()) {
    if (c == '\'') literal += '\'';
    if (c == '"') literal += '"';
    literal += c;
  }
  return literal + "\"'";
}

std::string TKPostgreSqlSequence::CurrentValueQuery() const {
  return " (SELECT COALESCE(pg_catalog.pg_sequence_last_value(p.seqrelid), p.seqstart - "
         "p.seqincrement) FROM pg_catalog.pg_sequence p WHERE p.seqrelid = "
         "pg_catalog.to_regclass(" +
         NameLiteral() + ")) ";
}

std::string TKPostgreSqlSequence::NextValueQuery() const {
  return " pg_catalog.nextval(" + NameLiteral() + ") ";
}

int64_t TKPostgreSqlSequence::ReadValue(const std::string& expression) {
  KPtr<IKStatement> statement = GetConnection()->CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  KPtr<IKResultSet> resultSet = statement->ExecuteQuery("SELECT" + expression);
  const int64_t value = resultSet->Next() ? resultSet->GetLong(1) : 0;
  resultSet->Close();
  statement->Close();
  return value;
}

int64_t TKPostgreSqlSequence::GetCurrentValue() {
  return ReadValue(CurrentValueQuery());
}

int64_t TKPostgreSqlSequence::GetNextValue() {
  return ReadValue(NextValueQuery());
}

} // namespace kelvo
