#include "kelvo/dbc/KDbcConnection.h"

#include <algorithm>
#include <utility>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/sql/KGenericSqlAnalyser.h"
#include "kelvo/sql/KGenericSqlToken.h"

namespace kelvo {

// Declared noreturn in the header, which is why the value-returning methods that end in this call
// need no return statement.
void RaiseUnsupportedOperation() {
  throw EKSQLException(MsgUnsupportedOperation);
}

// ---- TKAbstractDriver ----

TKAbstractDriver::TKAbstractDriver() = default;
TKAbstractDriver::~TKAbstractDriver() = default;

KPtr<IKConnection> TKAbstractDriver::CreateConnection(const std::string&, const TStrings*) {
  return nullptr;
}

int32_t TKAbstractDriver::GetClientVersionFor(const std::string&) {
  return 0;
}

bool TKAbstractDriver::AcceptsURL(const std::string& url) const {
  for (const std::string& protocol : ListProtocols()) {
    // The closing colon makes the protocol match as a whole: for "abc" the prefix is "kdbc:abc:",
    // which "kdbc:abcd:db" does not start with. The comparison is case-sensitive.
    const std::string prefix = "kdbc:" + protocol + ":";
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

std::vector<std::string> TKAbstractDriver::DescribeProperties(const std::string&, const TStrings*) {
  return {};
}

int32_t TKAbstractDriver::GetMajorVersion() const {
  return 1;
}
int32_t TKAbstractDriver::GetMinorVersion() const {
  return 0;
}
int32_t TKAbstractDriver::GetPatchVersion() const {
  return 0;
}

KPtr<IKTokenizer> TKAbstractDriver::GetSqlTokenizer() {
  // The lock spans both the test and the creation, so two threads cannot each build a tokenizer.
  // The returned pointer is copied before the lock is released.
  const std::lock_guard<std::mutex> lock(sqlObjectsMutex_);
  if (!tokenizer_) tokenizer_ = MakeK<TKGenericSQLTokenizer>();
  return tokenizer_;
}

KPtr<IKStatementAnalyser> TKAbstractDriver::GetSqlAnalyser() {
  // Same mutex as GetSqlTokenizer, and it is not recursive: code that holds it must not call
  // either getter.
  const std::lock_guard<std::mutex> lock(sqlObjectsMutex_);
  if (!analyser_) analyser_ = MakeK<TKGenericStatementAnalyser>();
  return analyser_;
}

// ---- TKAbstractConnection ----

TKAbstractConnection::TKAbstractConnection(KPtr<IKDriver> driver, std::string hostName,
                                           int32_t port, std::string database,
                                           const std::string& user, const std::string& password,
                                           const TStrings* info)
    : driver_(std::move(driver)), hostName_(std::move(hostName)), port_(port),
      database_(std::move(database)) {
  // Must come before the two lines below, which read their fallback values from parameters_. An
  // explicit user or password does not change the copied lines, so GetParameters may still show a
  // different "username" than GetUser.
  if (info) parameters_.AddStrings(*info);
  user_ = user.empty() ? parameters_.Values("username") : user;
  password_ = password.empty() ? parameters_.Values("password") : password;
}

TKAbstractConnection::~TKAbstractConnection() {
  // closed_ starts as true, so this runs only for a connection that was opened and not closed
  // since.
  if (!closed_) TKAbstractConnection::Close();
}

KPtr<IKStatement> TKAbstractConnection::CreateStatement() {
  return CreateStatementWithSettings(nullptr);
}

KPtr<IKPreparedStatement> TKAbstractConnection::PrepareStatement(const std::string& sql) {
  return PrepareStatementWithSettings(sql, nullptr);
}

KPtr<IKCallableStatement> TKAbstractConnection::PrepareCallableStatement(const std::string& sql) {
  return PrepareCallableStatementWithSettings(sql, nullptr);
}

KPtr<IKStatement> TKAbstractConnection::CreateStatementWithSettings(const TStrings*) {
  RaiseUnsupportedOperation();
}

KPtr<IKPreparedStatement> TKAbstractConnection::PrepareStatementWithSettings(const std::string&,
                                                                             const TStrings*) {
  RaiseUnsupportedOperation();
}

KPtr<IKCallableStatement>
TKAbstractConnection::PrepareCallableStatementWithSettings(const std::string&, const TStrings*) {
  RaiseUnsupportedOperation();
}

KPtr<IKEventNotifier> TKAbstractConnection::CreateEventNotifier(const std::string&) {
  RaiseUnsupportedOperation();
}

KPtr<IKSequence> TKAbstractConnection::MakeSequence(const std::string&, int32_t) {
  RaiseUnsupportedOperation();
}

std::string TKAbstractConnection::ToNativeSql(const std::string& sql) {
  return sql;
}

// Only records the flag; a driver that must tell its server has to override this.
void TKAbstractConnection::SetAutoCommit(bool value) {
  autoCommit_ = value;
}
bool TKAbstractConnection::GetAutoCommit() const {
  return autoCommit_;
}

void TKAbstractConnection::Commit() {
  RaiseUnsupportedOperation();
}
void TKAbstractConnection::Rollback() {
  RaiseUnsupportedOperation();
}
void TKAbstractConnection::PrepareTwoPhase(const std::string&) {
  RaiseUnsupportedOperation();
}
void TKAbstractConnection::CommitTwoPhase(const std::string&) {
  RaiseUnsupportedOperation();
}
void TKAbstractConnection::RollbackTwoPhase(const std::string&) {
  RaiseUnsupportedOperation();
}
int32_t TKAbstractConnection::Ping() {
  RaiseUnsupportedOperation();
}

void TKAbstractConnection::AddTransactionListener(TKTransactionListener* listener) {
  if (listener && std::find(transactionListeners_.begin(), transactionListeners_.end(), listener) ==
                      transactionListeners_.end())
    transactionListeners_.push_back(listener);
}

void TKAbstractConnection::RemoveTransactionListener(TKTransactionListener* listener) {
  std::erase(transactionListeners_, listener);
}

void TKAbstractConnection::NotifyTransactionEnded(bool committed) noexcept {
  // A listener may remove itself, or another one, while it is told: each is
  // told only while it is still listening.
  std::vector<TKTransactionListener*> listeners;
  try {
    listeners = transactionListeners_;
  } catch (...) {
    // Without room for the copy, the list itself (the same when nobody leaves).
    for (size_t i = 0; i < transactionListeners_.size(); ++i)
      transactionListeners_[i]->TransactionEnded(committed);
    return;
  }
  for (TKTransactionListener* listener : listeners)
    if (std::find(transactionListeners_.begin(), transactionListeners_.end(), listener) !=
        transactionListeners_.end())
      listener->TransactionEnded(committed);
}

// Puts a backslash before quotes and backslashes and writes a zero byte as a backslash and three
// zeros, so a'b becomes a\'b. The result has no surrounding quotes. The reserved size is a
// minimum: an escaped quote adds one byte, a zero byte three.
std::string TKAbstractConnection::EscapeText(const std::string& text) const {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '\0':
      result += "\\000";
      break;
    case '"':
    case '\'':
    case '\\':
      result += '\\';
      result += c;
      break;
    default:
      result += c;
    }
  }
  return result;
}

// closed_ is private, so a driver's override has to call this base method for IsClosed to report
// an open connection; the same holds for Close.
void TKAbstractConnection::Open() {
  closed_ = false;
}
void TKAbstractConnection::Close() {
  closed_ = true;
}
bool TKAbstractConnection::IsClosed() const {
  return closed_;
}

KPtr<IKDriver> TKAbstractConnection::GetDriver() const {
  return driver_;
}

KPtr<IKDatabaseMetadata> TKAbstractConnection::GetMetadata() {
  // The member is a plain pointer because references to the metadata count as references to this
  // connection: a counted one kept here would stop the connection from ever being released.
  return KPtr<IKDatabaseMetadata>(metadataInterface_);
}

// Hands out the live list, not a copy. Later edits do not reach the user and password, which were
// settled in the constructor.
TStrings& TKAbstractConnection::GetParameters() {
  return parameters_;
}

int32_t TKAbstractConnection::GetClientVersion() {
  return 0;
}
int32_t TKAbstractConnection::GetServerVersion() {
  return 0;
}

void TKAbstractConnection::SetReadOnly(bool value) {
  readOnly_ = value;
}
bool TKAbstractConnection::IsReadOnly() const {
  return readOnly_;
}

void TKAbstractConnection::SetCatalog(const std::string&) {}
std::string TKAbstractConnection::GetCatalog() const {
  return {};
}

void TKAbstractConnection::SetTransactionIsolation(TKTransactIsolationLevel level) {
  transactionIsolation_ = level;
}

TKTransactIsolationLevel TKAbstractConnection::GetTransactionIsolation() const {
  return transactionIsolation_;
}

KPtr<IKWarning> TKAbstractConnection::GetWarnings() const {
  return nullptr;
}
void TKAbstractConnection::ClearWarnings() {}

// ---- TKAbstractSequence ----

TKAbstractSequence::TKAbstractSequence(KPtr<IKConnection> connection, std::string name,
                                       int32_t blockSize)
    : name_(std::move(name)), blockSize_(blockSize), connection_(std::move(connection)) {}

std::string TKAbstractSequence::GetName() const {
  return name_;
}
int32_t TKAbstractSequence::GetBlockSize() const {
  return blockSize_;
}
void TKAbstractSequence::SetName(const std::string& value) {
  name_ = value;
}
void TKAbstractSequence::SetBlockSize(int32_t value) {
  blockSize_ = value;
}
int64_t TKAbstractSequence::GetCurrentValue() {
  return 0;
}
int64_t TKAbstractSequence::GetNextValue() {
  return 0;
}
// The sequence holds a counted reference, so its connection lives at least as long as the sequence
// does.
KPtr<IKConnection> TKAbstractSequence::GetConnection() const {
  return connection_;
}

} // namespace kelvo
