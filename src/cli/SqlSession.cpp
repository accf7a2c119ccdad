#include "kelvo/cli/SqlSession.h"

#include <cctype>
#include <cstdlib>
#include <exception>
#include <utility>

#include "kelvo/cli/SqlCommands.h"
#include "kelvo/component/KConnection.h"
#include "kelvo/component/KConnectionSettings.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

namespace {

const char* const Utf8Property = "codepage=UTF8";
// The protocol of a database named in a settings file without one.
const char* const DefaultProtocol = "firebird-2.0";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : std::string();
}

// The password given outside the settings file: asked for, else
// $KELVO_PASSWORD.
std::string GivenPassword(const std::optional<std::string>& prompted) {
  if (prompted) return *prompted;
  return Environment("KELVO_PASSWORD");
}

bool IsNumeric(TKSQLType type) {
  // This depends on the order of the enumerators in TKSQLType: the numeric types must stay
  // together from stByte to stBigDecimal.
  return type >= stByte && type <= stBigDecimal;
}

// Closes a statement however the run ends; the first error is the one to
// report.
class TStatementCloser {
public:
  explicit TStatementCloser(IKStatement& statement) : statement_(statement) {}
  TStatementCloser(const TStatementCloser&) = delete;
  TStatementCloser& operator=(const TStatementCloser&) = delete;
  ~TStatementCloser() {
    try {
      statement_.Close();
    } catch (...) {
      // The run has failed already, or its result was written.
    }
  }

private:
  IKStatement& statement_;
};

// Whether sql is a query that changes nothing.
bool IsQuery(const std::string& sql) {
  const std::vector<std::string> words = SqlWords(sql);
  if (words.empty()) return false;
  std::string first = words.front();
  for (char& c : first)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return first == "SELECT" || first == "WITH";
}

void WriteRows(IKResultSet& rows, TSqlWriter& writer) {
  KPtr<IKResultSetMetadata> metadata = rows.GetMetadata();
  const int32_t count = metadata->GetColumnCount();
  std::vector<std::string> titles;
  std::vector<bool> rightAligned;
  std::vector<std::pair<TKSQLType, int32_t>> columns;
  for (int32_t i = 1; i <= count; ++i) {
    titles.push_back(metadata->GetColumnLabel(i));
    columns.emplace_back(metadata->GetColumnType(i), metadata->GetScale(i));
    rightAligned.push_back(IsNumeric(columns.back().first));
  }
  writer.Begin(titles, rightAligned);
  std::vector<TSqlValue> values(columns.size());
  while (rows.Next()) {
    for (int32_t i = 1; i <= count; ++i) {
      const auto& [type, scale] = columns[static_cast<size_t>(i - 1)];
      values[static_cast<size_t>(i - 1)] = ShownValue(rows, i, type, scale);
    }
    writer.Row(values);
  }
  writer.End();
}

} // namespace

TSqlValue ShownValue(IKResultSet& rows, int32_t index, TKSQLType type, int32_t scale) {
  std::string text;
  switch (type) {
  case stUnknown:
    // Nothing reads it, but whether it is NULL.
    if (rows.IsNull(index)) return std::nullopt;
    return TSqlValue(MsgSqlUnknownTypeValue);
  case stBoolean: {
    const bool value = rows.GetBoolean(index);
    text = value ? "TRUE" : "FALSE";
    break;
  }
  case stDate:
  case stTime:
  case stTimestamp: {
    const double value = rows.GetTimestamp(index);
    if (!rows.WasNull()) text = FormatDateTime(value, type);
    break;
  }
  case stFloat:
  case stDouble:
  case stBigDecimal:
    if (scale > 0) {
      const long double value = rows.GetBigDecimal(index);
      if (!rows.WasNull()) text = FormatScaled(value, scale);
      break;
    }
    text = rows.GetString(index);
    break;
  case stBytes: {
    const TByteDynArray bytes = rows.GetBytes(index);
    text = HexText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    break;
  }
  case stBinaryStream: {
    const KPtr<IKBlob> blob = rows.GetBlob(index);
    if (!blob) return std::nullopt;
    text = HexText(blob->GetString());
    return text;
  }
  default:
    text = rows.GetString(index);
  }
  return rows.WasNull() ? TSqlValue() : TSqlValue(std::move(text));
}

const TSqlDialect& DialectOfOptions(const TSqlOptions& options) {
  if (!options.Database.empty()) return DialectForDatabase(options.Database);
  try {
    const TKConnectionSettings settings =
        ReadConnectionSettings(ResolveSettingsFile(options.SettingsFile));
    return DialectForProtocol(settings.Protocol.value_or(DefaultProtocol));
  } catch (const std::exception&) {
    return DialectForProtocol(DefaultProtocol);
  }
}

TSqlSession::TSqlSession(const TSqlOptions& options, const std::optional<std::string>& password)
    : readOnly_(options.ReadOnly) {
  if (!options.Database.empty()) {
    const bool isUrl = options.Database.rfind("kdbc:", 0) == 0;
    dialect_ = &DialectForDatabase(options.Database);
    std::string user = options.User;
    if (user.empty()) user = Environment(dialect_->UserVariable());
    if (user.empty()) user = dialect_->DefaultUser();
    const std::string url =
        isUrl ? options.Database : dialect_->DatabaseUrl(options.Database, user);
    TStringList urlLines;
    const TKUrlParts parts = SplitConnectionUrl(url, nullptr, urlLines);
    if (!parts.Password.empty()) throw Exception(MsgSqlUrlHoldsPassword);
    if (!parts.User.empty() && !options.User.empty() && parts.User != options.User)
      throw Exception(MsgSqlUserTwice);
    database_ = parts.Database;
    user_ = parts.User.empty() ? user : parts.User;
    // Lines after the URL's own: a codepage in the URL wins.
    TStringList info;
    info.Add(Utf8Property);
    if (parts.User.empty()) info.SetValue("username", user_);
    std::string secret = GivenPassword(password);
    if (secret.empty()) secret = Environment(dialect_->PasswordVariable());
    if (!secret.empty()) info.SetValue("password", secret);
    if (readOnly_) dialect_->MakeReadOnly(info);
    connection_ = DriverManager()->GetConnectionWithSettings(url, &info);
    connection_->SetAutoCommit(true);
    connection_->Open();
    dialect_->SessionStarted(*connection_, readOnly_);
    return;
  }
  TKConnectionSettings settings = ReadConnectionSettings(ResolveSettingsFile(options.SettingsFile));
  dialect_ = &DialectForProtocol(settings.Protocol.value_or(DefaultProtocol));
  component_ = std::make_unique<TKConnection>(nullptr);
  settings.ApplyTo(*component_);
  if (!options.User.empty()) component_->SetUser(options.User);
  if (component_->User().empty()) component_->SetUser(Environment(dialect_->UserVariable()));
  if (component_->User().empty()) component_->SetUser(dialect_->DefaultUser());
  if (password) component_->SetPassword(*password);
  if (component_->Password().empty())
    component_->SetPassword(Environment(dialect_->PasswordVariable()));
  component_->Properties().Add(Utf8Property);
  if (readOnly_) dialect_->MakeReadOnly(component_->Properties());
  database_ = component_->Database();
  user_ = component_->User();
  component_->Connect();
  connection_ = component_->DbcConnection();
  connection_->SetAutoCommit(true);
  dialect_->SessionStarted(*connection_, readOnly_);
}

TSqlSession::~TSqlSession() {
  try {
    End(false);
  } catch (...) {
    // Ending without a word: the server rolls back what was not committed.
  }
}

void TSqlSession::Execute(const std::string& sql, TSqlWriter& writer, bool showCount) {
  if (readOnly_) dialect_->CheckReadOnly(sql);
  // Prepared, for the outputs of a procedure call too, unless the server's
  // SQL has "?" of its own.
  const bool plain = dialect_->SendsTextAsWritten();
  KPtr<IKStatement> statement = plain ? connection_->CreateStatement()
                                      : KPtr<IKStatement>(connection_->PrepareStatement(sql));
  TStatementCloser closer(*statement);
  // Rows are read once, front to back, and written as they come: the
  // client's own cursor, no cache.
  statement->SetResultSetType(ckForwardOnly);
  statement->SetResultSetConcurrency(caReadOnly);
  {
    const std::lock_guard<std::mutex> lock(currentMutex_);
    current_ = statement;
    // Asked before the statement was there: it stops at its first call.
    if (std::exchange(cancelPending_, false)) statement->Cancel();
  }
  TKScopeExit forget([&] {
    const std::lock_guard<std::mutex> lock(currentMutex_);
    current_.reset();
  });

  // The server undoes a statement that fails: only one that ran counts as
  // work.
  if (plain)
    statement->Execute(sql);
  else
    QueryInterface<IKPreparedStatement>(statement.get())->RunPrepared();
  bool query = false;
  if (KPtr<IKResultSet> rows = statement->GetResultSet()) {
    query = IsQuery(sql);
    if (!autoCommit_ && !query) uncommitted_ = true;
    WriteRows(*rows, writer);
    rows->Close();
  } else if (const int32_t count = statement->GetUpdateCount(); count >= 0 && showCount) {
    writer.Count(count);
  }
  if (!autoCommit_ && !query) uncommitted_ = true;
}

void TSqlSession::Cancel() {
  const std::lock_guard<std::mutex> lock(currentMutex_);
  if (!current_) {
    cancelPending_ = true;
    return;
  }
  try {
    current_->Cancel();
  } catch (...) {
    // The statement ends on its own, or with its connection.
  }
}

void TSqlSession::ForgetCancel() {
  const std::lock_guard<std::mutex> lock(currentMutex_);
  cancelPending_ = false;
}

void TSqlSession::SetAutoCommit(bool on) {
  if (on && !autoCommit_) Commit();
  inBlock_ = false;
  connection_->SetAutoCommit(on);
  autoCommit_ = on;
}

void TSqlSession::Begin(const std::string& modes) {
  const std::string setting = "SET TRANSACTION " + modes;
  if (readOnly_) dialect_->CheckReadOnly(setting);
  const bool opens = autoCommit_;
  if (opens) {
    connection_->SetAutoCommit(false);
    autoCommit_ = false;
    inBlock_ = true;
  }
  // The first statement of the transaction, which the connection begins
  // before it.
  if (modes.empty()) return;
  try {
    KPtr<IKStatement> statement = connection_->CreateStatement();
    TStatementCloser closer(*statement);
    statement->ExecuteUpdate(setting);
  } catch (...) {
    // Modes the server refuses open no block, as a BEGIN it refuses.
    if (opens) {
      try {
        Rollback();
      } catch (...) {
        // The first error is the one to report.
      }
    }
    throw;
  }
}

void TSqlSession::Commit() {
  // A transaction block ends with its COMMIT even when that fails: the
  // server has ended the transaction then.
  try {
    connection_->Commit();
  } catch (...) {
    EndBlock();
    throw;
  }
  uncommitted_ = false;
  EndBlock();
}

void TSqlSession::Rollback() {
  try {
    connection_->Rollback();
  } catch (...) {
    EndBlock();
    throw;
  }
  uncommitted_ = false;
  EndBlock();
}

void TSqlSession::EndBlock() {
  if (!std::exchange(inBlock_, false)) return;
  connection_->SetAutoCommit(true);
  autoCommit_ = true;
}

void TSqlSession::SetTransaction(const std::string& sql) {
  if (uncommitted_) throw Exception(Format(MsgSqlUncommittedWork, "SET TRANSACTION"));
  dialect_->TransactionSettings(sql, connection_->GetParameters(), readOnly_);
  // The options are the transaction's lines, not a level of the framework's.
  connection_->SetTransactionIsolation(tiNone);
  // Nothing is open: this starts the transaction with the new options.
  connection_->Commit();
}

void TSqlSession::End(bool commit) {
  if (ended_) return;
  ended_ = true;
  std::exception_ptr failure;
  if (!autoCommit_) {
    try {
      if (commit)
        connection_->Commit();
      else
        connection_->Rollback();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  try {
    if (component_)
      component_->Disconnect();
    else
      connection_->Close();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

} // namespace kelvo
