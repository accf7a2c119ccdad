#include "kelvo/dbc/KDbcInterbase6.h"

#include <cctype>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcInterbase6Metadata.h"
#include "kelvo/dbc/KDbcInterbase6Statement.h"
#include "kelvo/dbc/KDbcInterbase6Utils.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/dbc/KDbcPasswords.h"
#include "kelvo/plain/KPlainFirebirdDriver.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"
#include "kelvo/platform/SysUtils.h"
#include "kelvo/sql/KInterbaseAnalyser.h"
#include "kelvo/sql/KInterbaseToken.h"

namespace kelvo {

namespace {

// Strips control characters as well as blanks, so "\t3 \r" becomes "3". The cast to unsigned keeps
// bytes from 128 up, such as parts of UTF-8 letters, from comparing as negative and being cut off.
std::string Trim(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return std::string(text);
}

// std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char
// first; the same holds for toupper in UpperCase.
std::string LowerCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string UpperCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// text with every quote character in it written twice.
std::string DoubleQuotes(const std::string& text, char quote) {
  std::string result;
  for (char c : text) {
    if (c == quote) result += quote;
    result += c;
  }
  return result;
}

} // namespace

// ---- TKInterbase6Driver ----

TKInterbase6Driver::TKInterbase6Driver()
    : bindings_{MakeK<TKInterbase6PlainDriver>(), MakeK<TKInterbase5PlainDriver>(),
                MakeK<TKFirebird10PlainDriver>(), MakeK<TKFirebird15PlainDriver>(),
                MakeK<TKFirebird20PlainDriver>(), MakeK<TKFirebirdD15PlainDriver>(),
                MakeK<TKFirebirdD20PlainDriver>()},
      protocols_{"interbase-5",  "interbase-6",   "firebird-1.0", "firebird-1.5",
                 "firebird-2.0", "firebirdd-1.5", "firebirdd-2.0"} {}

TKInterbase6Driver::TKInterbase6Driver(std::vector<KPtr<IKInterbasePlainDriver>> bindings)
    : bindings_(std::move(bindings)) {
  // The test reads the member because the argument has been moved from. CreateConnection relies on
  // it: it takes bindings_.front() without looking.
  if (bindings_.empty()) throw EInvalidOperation("a driver needs at least one client binding");
  for (const KPtr<IKInterbasePlainDriver>& binding : bindings_)
    protocols_.push_back(binding->GetProtocol());
}

TKInterbase6Driver::~TKInterbase6Driver() = default;

std::vector<std::string> TKInterbase6Driver::ListProtocols() const {
  return protocols_;
}

KPtr<IKConnection> TKInterbase6Driver::CreateConnection(const std::string& url,
                                                        const TStrings* info) {
  // Receives the connection's settings while the URL and info are split. It is a local, so the
  // connection must copy the lines rather than keep the pointer passed below.
  TStringList parameters;
  const TKUrlParts parts = SplitConnectionUrl(url, info, parameters);
  const std::string protocol = ExtractUrlProtocol(url, protocols_);
  // Every listed protocol has its binding; the first one stands in otherwise.
  KPtr<IKInterbasePlainDriver> binding = bindings_.front();
  for (const KPtr<IKInterbasePlainDriver>& candidate : bindings_) {
    if (candidate->GetProtocol() == protocol) {
      binding = candidate;
      break;
    }
  }
  // Loads the client library before the connection object exists, so a missing library raises here
  // and no connection is made.
  binding->Initialize();
  return MakeK<TKInterbase6Connection>(KPtr<IKDriver>(this), parts, &parameters, binding, url);
}

int32_t TKInterbase6Driver::GetMajorVersion() const {
  return 1;
}

int32_t TKInterbase6Driver::GetMinorVersion() const {
  return 0;
}

KPtr<IKTokenizer> TKInterbase6Driver::GetSqlTokenizer() {
  // Made on first request and then shared by later callers; the lock keeps two threads from each
  // creating one. The analyser below follows the same pattern under the same mutex.
  const std::lock_guard<std::mutex> lock(sqlObjectsMutex_);
  if (!tokenizer_) tokenizer_ = MakeK<TKInterbaseTokenizer>();
  return tokenizer_;
}

KPtr<IKStatementAnalyser> TKInterbase6Driver::GetSqlAnalyser() {
  const std::lock_guard<std::mutex> lock(sqlObjectsMutex_);
  if (!analyser_) analyser_ = MakeK<TKInterbaseStatementAnalyser>();
  return analyser_;
}

// ---- TKInterbase6Connection ----

TKInterbase6Connection::TKInterbase6Connection(KPtr<IKDriver> driver, const TKUrlParts& parts,
                                               const TStrings* info,
                                               KPtr<IKInterbasePlainDriver> binding,
                                               const std::string& url)
    : TKAbstractConnection(std::move(driver), parts.HostName, parts.Port, parts.Database,
                           parts.User, parts.Password, info),
      binding_(std::move(binding)) {
  if (GetPort() == 0) SetPort(DefaultInterbasePort);

  // The protocol sets the default, 1 for "interbase-5" and 3 for the others, and a "dialect" line
  // overrides it. Text that is not a number falls back to that default: "dialect=abc" on
  // "firebird-2.0" leaves 3.
  dialect_ = binding_->GetProtocol() == "interbase-5" ? 1 : 3;
  TStrings& parameters = GetParameters();
  const std::string dialect = Trim(parameters.Values("dialect"));
  if (!dialect.empty()) dialect_ = static_cast<uint16_t>(StrToIntDef(dialect, dialect_));

  // The user, password and the friendlier settings below are stored as isc_dpb_ lines, because
  // Open builds the database parameter block from these lines alone. A blank setting adds no line,
  // leaving an isc_dpb_ line given directly as it was.
  parameters.SetValue("isc_dpb_username", GetUser());
  parameters.SetValue("isc_dpb_password", GetPassword());
  const std::string codepage = Trim(parameters.Values("codepage"));
  if (!codepage.empty()) parameters.SetValue("isc_dpb_lc_ctype", UpperCase(codepage));
  const std::string roleName = Trim(parameters.Values("rolename"));
  if (!roleName.empty()) parameters.SetValue("isc_dpb_sql_role_name", UpperCase(roleName));
  // Seconds the client waits for the server to answer while attaching.
  const std::string timeout = Trim(parameters.Values("timeout"));
  if (!timeout.empty()) parameters.SetValue("isc_dpb_connect_timeout", timeout);

  // Comes last because the metadata is given the parameter lines, which by now hold the translated
  // isc_dpb_ items.
  AdoptMetadata(std::make_unique<TKInterbase6DatabaseMetadata>(
      static_cast<IKInterbase6Connection*>(this), url, &parameters));
}

TKInterbase6Connection::~TKInterbase6Connection() {
  if (IsClosed()) return;
  // An exception leaving a destructor would end the program, so a failed close is reported to the
  // log instead of raised.
  try {
    Close();
  } catch (...) {
    // Close has let go of every handle before raising.
    ReportDroppedFailure(binding_->GetProtocol(), lkDisconnect);
  }
}

KPtr<IKStatement> TKInterbase6Connection::CreateStatementWithSettings(const TStrings* info) {
  // A closed connection is opened on demand, so asking for a statement can raise connect errors.
  // The statement gets a counted reference to the connection, not a plain pointer.
  if (IsClosed()) Open();
  return MakeK<TKInterbase6Statement>(KPtr<IKInterbase6Connection>(this), info);
}

KPtr<IKPreparedStatement>
TKInterbase6Connection::PrepareStatementWithSettings(const std::string& sql, const TStrings* info) {
  if (IsClosed()) Open();
  return MakeK<TKInterbase6PreparedStatement>(KPtr<IKInterbase6Connection>(this), sql, info);
}

KPtr<IKCallableStatement>
TKInterbase6Connection::PrepareCallableStatementWithSettings(const std::string& sql,
                                                             const TStrings* info) {
  if (IsClosed()) Open();
  return MakeK<TKInterbase6CallableStatement>(KPtr<IKInterbase6Connection>(this), sql, info);
}

KPtr<IKSequence> TKInterbase6Connection::MakeSequence(const std::string& name, int32_t blockSize) {
  return MakeK<TKInterbase6Sequence>(KPtr<IKConnection>(this), name, blockSize);
}

void TKInterbase6Connection::Commit() {
  if (IsClosed()) return;
  EndUnitOfWork(true);
}

void TKInterbase6Connection::Rollback() {
  // Unlike Commit, this goes on when a transaction handle is still set although the connection
  // counts as closed.
  if (IsClosed() && transactionHandle_ == 0) return;
  EndUnitOfWork(false);
}

void TKInterbase6Connection::EndUnitOfWork(bool commit) {
  // A transaction that failed to start again after the last one ended.
  if (transactionHandle_ == 0) {
    if (!IsClosed()) StartTransaction();
    return;
  }
  // Retaining keeps a snapshot forever, and the settings it started with: it
  // ends for real when nothing read later needs it; the next commit tries
  // again otherwise.
  bool changed = true;
  try {
    changed = TransactionBlock() != startedBlock_;
  } catch (...) {
    // Settings that cannot start a transaction: the unit of work still
    // ends, and starting the next one reports them.
  }
  const bool renew = (snapshot_ || changed) && pins_->load() == 0;
  {
    // Without the attachment the server has rolled the work back.
    TKScopeFailure ended([&] {
      if (IsConnectionLost(status_)) NotifyTransactionEnded(false);
    });
    if (commit) {
      if (renew)
        binding_->CommitTransaction(status_, &transactionHandle_);
      else
        binding_->CommitRetaining(status_, &transactionHandle_);
      CheckStatus(lkTransaction);
      Report(lkTransaction, LogTransactionCommit);
    } else {
      if (renew)
        binding_->RollbackTransaction(status_, &transactionHandle_);
      else
        binding_->RollbackRetaining(status_, &transactionHandle_);
      CheckStatus(lkOther);
      Report(lkTransaction, LogTransactionRollback);
    }
  }
  NotifyTransactionEnded(commit);
  if (renew) {
    transactionHandle_ = 0;
    StartTransaction();
  }
}

TKTransactionPin TKInterbase6Connection::PinTransaction() {
  return TKTransactionPin(pins_);
}

int32_t TKInterbase6Connection::Ping() {
  if (IsClosed() || databaseHandle_ == 0) throw EKSQLException(MsgConnectionNotOpened);
  // The attachment's number: a small answer that only the server can give.
  const char item = isc_info_attachment_id;
  char reply[32] = {};
  binding_->DatabaseInfo(status_, &databaseHandle_, 1, &item, sizeof reply, reply);
  if (IsConnectionLost(status_)) NotifyTransactionEnded(false);
  CheckStatus(lkOther);
  return 0;
}

// For example, it's becomes it''s, and a, a zero byte, b becomes a' || ASCII_CHAR(0) || 'b, which
// is a valid expression once the caller has put the outer quotes around it.
std::string TKInterbase6Connection::EscapeText(const std::string& text) const {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == '\0')
      result += "' || ASCII_CHAR(0) || '";
    else if (c == '\'')
      result += "''";
    else
      result += c;
  }
  return result;
}

void TKInterbase6Connection::Open() {
  if (!IsClosed()) return;
  if (GetTransactionIsolation() == tiReadUncommitted)
    throw EKSQLException(MsgIsolationLevelNotCapable);

  // Everything that can be wrong with the settings is found before anything
  // is sent.
  uint16_t dialect = dialect_;
  const std::string block = BuildDatabaseParameterBlock(GetParameters(), dialect);
  const std::string attachName = BuildAttachName(GetHostName(), GetPort(), GetDatabase());
  dialect_ = dialect;

  const std::string createSql = GetParameters().Values("createNewDatabase");
  if (!createSql.empty()) {
    CreateDatabase(createSql);
    Report(lkConnect, Format(LogCreateDatabase, HidePasswords(createSql), GetUser()));
  }

  databaseHandle_ = 0;
  binding_->AttachDatabase(status_, static_cast<short>(attachName.size()), attachName.c_str(),
                           &databaseHandle_, static_cast<short>(block.size()), block.data());
  CheckStatus(lkConnect);
  Report(lkConnect, Format(LogConnectTo, GetDatabase(), GetUser()));

  {
    // An attachment without its transaction is of no use to anyone.
    TKScopeFailure detach([&] { DetachQuietly(); });
    StartTransaction();
  }
  TKAbstractConnection::Open();
}

std::string TKInterbase6Connection::TransactionBlock() {
  return BuildTransactionParameterBlock(
      TransactionParameterLines(GetTransactionIsolation(), GetParameters()));
}

void TKInterbase6Connection::StartTransaction() {
  const TStringList lines = TransactionParameterLines(GetTransactionIsolation(), GetParameters());
  const std::string block = BuildTransactionParameterBlock(lines);
  TKTransactionExistenceRecord record{&databaseHandle_, static_cast<ISC_LONG>(block.size()),
                                      block.empty() ? nullptr : block.data()};
  binding_->StartMultiple(status_, &transactionHandle_, 1, &record);
  CheckStatus(lkTransaction);
  startedBlock_ = block;
  snapshot_ = false;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string item = LowerCase(Trim(lines[i]));
    snapshot_ = snapshot_ || item == "isc_tpb_concurrency" || item == "isc_tpb_consistency";
  }
  Report(lkTransaction, LogTransactionStart);
}

void TKInterbase6Connection::Close() {
  if (IsClosed()) return;
  std::exception_ptr failure;

  // With the attachment gone (ended by the server, or its network path
  // broken) there is nothing left to end: the server has rolled the
  // transaction back. The failure has gone to the log listeners already.
  if (transactionHandle_ != 0) {
    try {
      EndTransactionOnClose();
      NotifyTransactionEnded(GetAutoCommit());
    } catch (...) {
      if (!IsConnectionLost(status_)) failure = std::current_exception();
      // A transaction that failed to end would keep the attachment from ending.
      DropTransactionQuietly();
      NotifyTransactionEnded(false);
    }
  }

  bool detached = true;
  if (databaseHandle_ != 0) {
    try {
      binding_->DetachDatabase(status_, &databaseHandle_);
      CheckStatus(lkDisconnect);
    } catch (...) {
      if (!IsConnectionLost(status_)) {
        detached = false;
        if (!failure) failure = std::current_exception();
      }
    }
    databaseHandle_ = 0;
  }
  if (detached) Report(lkConnect, Format(LogDisconnectFrom, GetDatabase()));

  TKAbstractConnection::Close();
  if (failure) std::rethrow_exception(failure);
}

// Auto-commit decides the outcome: on, pending work is committed; off, it is rolled back. The
// handle is cleared only after success, and on a failure Close drops it.
void TKInterbase6Connection::EndTransactionOnClose() {
  if (GetAutoCommit()) {
    binding_->CommitTransaction(status_, &transactionHandle_);
    CheckStatus(lkDisconnect);
    transactionHandle_ = 0;
    Report(lkTransaction, Format(LogCommitOnClose, GetDatabase()));
  } else {
    binding_->RollbackTransaction(status_, &transactionHandle_);
    CheckStatus(lkDisconnect);
    transactionHandle_ = 0;
    Report(lkTransaction, Format(LogRollbackOnClose, GetDatabase()));
  }
}

void TKInterbase6Connection::DropTransactionQuietly() noexcept {
  // A separate status array keeps the original error in status_ intact; DetachQuietly does the
  // same, so Open can rethrow the failure that led there.
  ISC_STATUS_ARRAY ignored = {};
  try {
    binding_->RollbackTransaction(ignored, &transactionHandle_);
  } catch (...) {
  }
  transactionHandle_ = 0;
}

void TKInterbase6Connection::DetachQuietly() noexcept {
  ISC_STATUS_ARRAY ignored = {};
  try {
    binding_->DetachDatabase(ignored, &databaseHandle_);
  } catch (...) {
  }
  databaseHandle_ = 0;
}

// An address rather than a value: the handle becomes 0 on Close and changes on reopening. The
// transaction's handle can change at a commit too, so callers should read through the pointer each
// time.
isc_db_handle* TKInterbase6Connection::GetDatabaseHandle() {
  return &databaseHandle_;
}

isc_tr_handle* TKInterbase6Connection::GetTransactionHandle() {
  return &transactionHandle_;
}

uint16_t TKInterbase6Connection::GetDialect() const {
  return dialect_;
}

KPtr<IKInterbasePlainDriver> TKInterbase6Connection::GetClientBinding() const {
  return binding_;
}

void TKInterbase6Connection::CreateDatabase(const std::string& sql) {
  Close();
  // The statement carries a password: the status check shows it hidden.
  isc_db_handle database = 0;
  isc_tr_handle transaction = 0;
  binding_->DsqlExecuteImmediate(status_, &database, &transaction, 0, sql.c_str(), dialect_,
                                 nullptr);
  CheckStatus(lkExecute, sql);
  binding_->DetachDatabase(status_, &database);
  CheckStatus(lkExecute, sql);
}

// Judges whatever the last client call left in status_, so it belongs directly after that call.
void TKInterbase6Connection::CheckStatus(TKLogKind category, const std::string& sql) {
  CheckClientStatus(*binding_, status_, category, sql);
}

void TKInterbase6Connection::Report(TKLogKind category, const std::string& message) {
  DriverManager()->ReportMessage(category, binding_->GetProtocol(), message);
}

// ---- TKInterbase6Sequence ----

int64_t TKInterbase6Sequence::ReadValue(int32_t increment) {
  // The statement keeps no reference to the result set: on an error both go
  // with their last references, the server statement with them.
  KPtr<IKStatement> statement = GetConnection()->CreateStatement();
  KPtr<IKResultSet> resultSet = statement->ExecuteQuery(ValueSelectSql(increment));
  // No row means no generator has the name, and the value is then 0.
  const int64_t value = resultSet->Next() ? resultSet->GetLong(1) : 0;
  resultSet->Close();
  statement->Close();
  return value;
}

int64_t TKInterbase6Sequence::GetCurrentValue() {
  return ReadValue(0);
}

int64_t TKInterbase6Sequence::GetNextValue() {
  // GEN_ID adds before it returns: with the generator at 100 and a block size of 10, this yields
  // 110 and leaves the generator there. GetCurrentValue adds 0 and so changes nothing.
  return ReadValue(GetBlockSize());
}

std::string TKInterbase6Sequence::CurrentValueQuery() const {
  // A fragment for use inside a larger statement, with a blank on each side to keep it apart from
  // its neighbours.
  return Format(" GEN_ID(\"%s\", 0) ", DoubleQuotes(GetName(), '"'));
}

std::string TKInterbase6Sequence::NextValueQuery() const {
  return Format(" GEN_ID(\"%s\", %d) ", DoubleQuotes(GetName(), '"'), GetBlockSize());
}

std::string TKInterbase6Sequence::ValueSelectSql(int32_t increment) const {
  // The WHERE clause narrows the system table to the generator's own row, so GEN_ID runs once;
  // without it the increment would be applied for every generator listed. The name is escaped for
  // each place it stands in: a"b'c becomes "a""b'c" as an identifier and 'a"b''c' as a literal.
  return Format("SELECT GEN_ID(\"%s\", %d) FROM rdb$generators "
                "WHERE rdb$generators.rdb$generator_name = '%s'",
                DoubleQuotes(GetName(), '"'), increment, DoubleQuotes(GetName(), '\''));
}

} // namespace kelvo
