// The PostgreSQL driver: the registered driver and its connection, which runs
// statements in auto-commit mode, or in a transaction it begins before the
// first statement after auto-commit was turned off.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelvo/dbc/KDbcConnection.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcPostgreSqlUtils.h"
#include "kelvo/plain/KPlainPostgreSqlDriver.h"

namespace kelvo {

// A result whose rows still come in from the server: the connection takes no
// other command until they are read off it.
class IKPgRowStream {
public:
  // Reads the rest of the rows off the connection: kept for the result's
  // reader when keep is true, else dropped. A failure is kept for the reader
  // (keep) or dropped; the connection is free afterwards either way.
  virtual void FinishStream(bool keep) noexcept = 0;

protected:
  ~IKPgRowStream() = default;
};

// What the driver's statements, result sets and metadata need of a
// connection.
class IKPostgreSqlConnection : public virtual IKConnection {
public:
  // The client's connection; nullptr while closed.
  virtual PGconn* GetConnectionHandle() = 0;
  virtual KPtr<IKPostgreSqlPlainDriver> GetClientBinding() const = 0;
  // Makes the connection ready for a command: a result still streaming reads
  // the rest of its rows; with auto-commit off a transaction begins when none
  // is open. Raises "Connection is not opened yet" when closed.
  virtual void BeginCommand() = 0;
  // After a command has run to its end: in auto-commit mode a transaction
  // left open (by a command run while auto-commit was off) is committed.
  virtual void EndCommand() = 0;
  // stream reads its rows off the connection from now on; nullptr for none.
  virtual void SetRowStream(IKPgRowStream* stream) noexcept = 0;
  // Forgets stream when it is the one streaming.
  virtual void ClearRowStream(IKPgRowStream* stream) noexcept = 0;
  // The next result of the command under way (empty after its last),
  // waited for at most timeoutSeconds when above 0: then the command is
  // cancelled (timedOut set), and when even that does not end it within a
  // grace period the connection's network path is closed.
  virtual TKPgResult NextResult(int32_t timeoutSeconds, bool& timedOut) = 0;
  // Asks the server to cancel the command the connection runs now (the
  // command then fails with SQLSTATE 57014); nothing while closed or when no
  // command runs. The one call that may come from another thread while the
  // connection works; it waits for the server to take the request, but no
  // longer than a few seconds.
  virtual void CancelCommand() noexcept = 0;
  // A name for a new server prepared statement of this connection.
  virtual std::string NewStatementName() = 0;
  // Frees a server prepared statement; a failure is not raised (the server
  // frees it with the session at the latest).
  virtual void DropPrepared(const std::string& name) noexcept = 0;
  // The framework's type of a result column of the server type.
  virtual TKPgColumnType ColumnTypeOf(Oid type, int32_t typmod) = 0;
  // Learns the types not known yet from the catalog (one query for all).
  virtual void LoadTypes(const std::vector<Oid>& types) = 0;
  // Raises result's failure as RaisePgError does; when timedOut as the query
  // timeout error of timeoutSeconds, with the server's state and text.
  [[noreturn]] virtual void RaiseResultError(const PGresult* result, TKLogKind category,
                                             const std::string& sql, bool timedOut = false,
                                             int32_t timeoutSeconds = 0) = 0;
};

// Serves the protocol "postgresql" through the libpq binding, which loads the
// client library on first use.
class TKPostgreSQLDriver : public TKAbstractDriver {
public:
  // The binding over the process-wide loader.
  TKPostgreSQLDriver();
  // For a binding over a loader of one's own.
  explicit TKPostgreSQLDriver(KPtr<IKPostgreSqlPlainDriver> binding);
  ~TKPostgreSQLDriver() override;

  std::vector<std::string> ListProtocols() const override;
  // Loads the client library when it is not loaded yet; raises Exception
  // when it cannot be found.
  KPtr<IKConnection> CreateConnection(const std::string& url, const TStrings* info) override;
  int32_t GetMajorVersion() const override;
  int32_t GetMinorVersion() const override;
  KPtr<IKTokenizer> GetSqlTokenizer() override;
  KPtr<IKStatementAnalyser> GetSqlAnalyser() override;

private:
  KPtr<IKPostgreSqlPlainDriver> binding_;
};

// A connection to one PostgreSQL database. Open connects; with auto-commit
// on every statement is its own transaction, with it off the first statement
// begins one, which Commit or Rollback ends. Close commits an open
// transaction (auto-commit on) or rolls it back (off) and disconnects. The
// isolation level becomes the session's default for the transactions that
// begin after it is set.
//
// Parameter lines it reads (URL or properties): "codepage" (the client
// encoding, UTF8 by default), "timeout" (seconds to wait for the server while
// connecting, as connect_timeout) and the libpq keywords that
// BuildConnectParameters passes on (sslmode, connect_timeout,
// application_name, options, ...).
class TKPostgreSqlConnection : public TKAbstractConnection, public virtual IKPostgreSqlConnection {
public:
  // Port 0 becomes 5432. url is what the database metadata reports as the
  // connection's URL.
  TKPostgreSqlConnection(KPtr<IKDriver> driver, const TKUrlParts& parts, const TStrings* info,
                         KPtr<IKPostgreSqlPlainDriver> binding, const std::string& url = {});
  ~TKPostgreSqlConnection() override;

  // Each opens the connection first when it is closed.
  KPtr<IKStatement> CreateStatementWithSettings(const TStrings* info) override;
  KPtr<IKPreparedStatement> PrepareStatementWithSettings(const std::string& sql,
                                                         const TStrings* info) override;

  // Nothing without an open transaction. A transaction an error has ended
  // (the server then refuses everything until its end) is rolled back, and
  // the commit raises an error saying so, with SQLSTATE 25P02; so does a
  // lost connection, with class 08. The transaction listeners hear how each
  // transaction ended, also one ended by Close or by a lost connection.
  void Commit() override;
  void Rollback() override;
  // 0 after one round trip to the server; raises the client's error when the
  // connection is gone, and "Connection is not opened yet" when closed.
  int32_t Ping() override;
  // text for the inside of a single-quoted literal (standard strings): each
  // single quote doubled. A zero byte raises: no text of the server holds one.
  std::string EscapeText(const std::string& text) const override;
  // A failure leaves nothing connected and the connection closed.
  void Open() override;
  // Always ends closed; a failure to end the transaction is raised after the
  // rest has been done, unless the connection was lost anyway.
  void Close() override;
  int32_t GetClientVersion() override;
  int32_t GetServerVersion() override;
  void SetTransactionIsolation(TKTransactIsolationLevel level) override;

  KPtr<IKSequence> MakeSequence(const std::string& name, int32_t blockSize) override;

  PGconn* GetConnectionHandle() override;
  KPtr<IKPostgreSqlPlainDriver> GetClientBinding() const override;
  void BeginCommand() override;
  void EndCommand() override;
  void SetRowStream(IKPgRowStream* stream) noexcept override;
  void ClearRowStream(IKPgRowStream* stream) noexcept override;
  TKPgResult NextResult(int32_t timeoutSeconds, bool& timedOut) override;
  void CancelCommand() noexcept override;
  std::string NewStatementName() override;
  void DropPrepared(const std::string& name) noexcept override;
  TKPgColumnType ColumnTypeOf(Oid type, int32_t typmod) override;
  void LoadTypes(const std::vector<Oid>& types) override;
  [[noreturn]] void RaiseResultError(const PGresult* result, TKLogKind category,
                                     const std::string& sql, bool timedOut = false,
                                     int32_t timeoutSeconds = 0) override;

private:
  // Lets a streaming result read the rest of its rows.
  void FreeConnection();
  // Runs sql to its end (no parameters, no rows wanted); raises its failure.
  TKPgResult ExecCommand(const std::string& sql, TKLogKind category);
  void Report(TKLogKind category, const std::string& message);
  void ApplyIsolation();
  // Waits until the client has the whole next result, cancelling as
  // NextResult says.
  void WaitForResult(int32_t timeoutSeconds, bool& timedOut);
  void EndTransactionOnClose();
  // Runs COMMIT or ROLLBACK and tells the transaction listeners; a failed
  // command is a rollback.
  void EndTransaction(const char* command, const char* logText, bool commit);

  KPtr<IKPostgreSqlPlainDriver> binding_;
  PGconn* handle_ = nullptr;
  // What CancelCommand needs, made on the connection's own thread while it
  // opens (the client's handle is not to be read from another thread), and
  // shared with the cancel calls still under way when it closes.
  std::mutex cancelMutex_;
  std::shared_ptr<PGcancel> cancel_;
  IKPgRowStream* stream_ = nullptr;
  int64_t statementCount_ = 0;
  std::map<Oid, TKPgTypeInfo> types_;
};

// A sequence of the server's by its stored name, found through the session's
// search path. The server steps it by its own increment: the block size is
// not added.
class TKPostgreSqlSequence : public TKAbstractSequence {
public:
  using TKAbstractSequence::TKAbstractSequence;

  // The value it gave out last; before its first one, the start less one
  // increment (what the first follows on), as a generator's current value
  // reads. 0 when no sequence has the name.
  int64_t GetCurrentValue() override;
  int64_t GetNextValue() override;
  std::string CurrentValueQuery() const override;
  std::string NextValueQuery() const override;

private:
  // The sequence's name as an SQL string literal of its quoted identifier.
  std::string NameLiteral() const;
  int64_t ReadValue(const std::string& expression);
};

} // namespace kelvo
