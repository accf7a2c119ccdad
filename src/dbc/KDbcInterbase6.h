// The Interbase/Firebird driver: the registered driver, its connection, which
// keeps exactly one client transaction open while it is open, and the
// generator-backed sequence.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/dbc/KDbcConnection.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcInterbase6Registration.h"
#include "kelvo/plain/KPlainInterbaseDriver.h"

namespace kelvo {

// One hold on a connection's transaction, taken by whatever the server reads
// in that transaction later: an open cursor, a blob not read yet. While any
// is held, a commit of a snapshot transaction retains it instead of ending
// it (see TKInterbase6Connection::Commit). Moves, never copies; lets go once.
class TKTransactionPin {
public:
  TKTransactionPin() noexcept = default;
  explicit TKTransactionPin(std::shared_ptr<std::atomic<int32_t>> pins) noexcept
      : pins_(std::move(pins)) {
    if (pins_) ++*pins_;
  }
  TKTransactionPin(TKTransactionPin&& other) noexcept = default;
  TKTransactionPin& operator=(TKTransactionPin&& other) noexcept {
    Release();
    pins_ = std::move(other.pins_);
    return *this;
  }
  TKTransactionPin(const TKTransactionPin&) = delete;
  TKTransactionPin& operator=(const TKTransactionPin&) = delete;
  ~TKTransactionPin() { Release(); }

  void Release() noexcept {
    if (pins_) --*pins_;
    pins_.reset();
  }

private:
  std::shared_ptr<std::atomic<int32_t>> pins_;
};

// What the driver's statements, result sets and metadata need of a
// connection: its client handles, dialect and binding.
class IKInterbase6Connection : public virtual IKConnection {
public:
  // Addresses of the handles; 0 in them while closed.
  virtual isc_db_handle* GetDatabaseHandle() = 0;
  virtual isc_tr_handle* GetTransactionHandle() = 0;
  virtual uint16_t GetDialect() const = 0;
  virtual KPtr<IKInterbasePlainDriver> GetClientBinding() const = 0;
  // Closes the connection, then runs sql (a CREATE DATABASE statement) on a
  // fresh attachment of its own and detaches that again.
  virtual void CreateDatabase(const std::string& sql) = 0;
  // A hold on the transaction for as long as the pin lives.
  virtual TKTransactionPin PinTransaction() = 0;
};

// Serves the protocols "interbase-5", "interbase-6", "firebird-1.0",
// "firebird-1.5", "firebird-2.0", "firebirdd-1.5" and "firebirdd-2.0", each
// through its client binding, which loads the client library on first use.
class TKInterbase6Driver : public TKAbstractDriver {
public:
  // The seven bindings over the process-wide loaders, the Interbase 6 one
  // first: it stands in for a protocol without a binding of its own.
  TKInterbase6Driver();
  // Serves exactly the protocols of bindings, for bindings over loaders of
  // one's own (another library file, say). bindings must not be empty.
  explicit TKInterbase6Driver(std::vector<KPtr<IKInterbasePlainDriver>> bindings);
  ~TKInterbase6Driver() override;

  std::vector<std::string> ListProtocols() const override;
  // Loads the protocol's client library when it is not loaded yet; raises
  // Exception when it cannot be found.
  KPtr<IKConnection> CreateConnection(const std::string& url, const TStrings* info) override;
  int32_t GetMajorVersion() const override;
  int32_t GetMinorVersion() const override;
  KPtr<IKTokenizer> GetSqlTokenizer() override;
  KPtr<IKStatementAnalyser> GetSqlAnalyser() override;

private:
  std::vector<KPtr<IKInterbasePlainDriver>> bindings_;
  std::vector<std::string> protocols_;
};

// A connection to one Interbase/Firebird database. Open attaches and starts
// the one client transaction; Commit and Rollback keep it open (retaining);
// Close commits it (auto-commit on) or rolls it back (off) and detaches.
//
// Parameter lines it reads: "dialect", "codepage", "rolename", "timeout"
// (seconds to wait for the server while attaching),
// "createNewDatabase" (a CREATE DATABASE statement run before attaching), the
// database items "isc_dpb_..." and, with isolation tiNone, the transaction
// items "isc_tpb_...".
class TKInterbase6Connection : public TKAbstractConnection, public virtual IKInterbase6Connection {
public:
  // info: the connection's parameter lines (copied). Port 0 becomes 3050.
  // url is what the database metadata reports as the connection's URL.
  TKInterbase6Connection(KPtr<IKDriver> driver, const TKUrlParts& parts, const TStrings* info,
                         KPtr<IKInterbasePlainDriver> binding, const std::string& url = {});
  ~TKInterbase6Connection() override;

  // Each opens the connection first when it is closed.
  KPtr<IKStatement> CreateStatementWithSettings(const TStrings* info) override;
  KPtr<IKPreparedStatement> PrepareStatementWithSettings(const std::string& sql,
                                                         const TStrings* info) override;
  // sql is the procedure's name.
  KPtr<IKCallableStatement> PrepareCallableStatementWithSettings(const std::string& sql,
                                                                 const TStrings* info) override;
  KPtr<IKSequence> MakeSequence(const std::string& name, int32_t blockSize) override;

  // A transaction of isolation snapshot (tiRepeatableRead, tiSerializable,
  // or "isc_tpb_concurrency"/"isc_tpb_consistency" lines with tiNone) ends
  // and a new one starts, so the connection then sees what others committed
  // before; so does any transaction whose settings (the isolation level, the
  // "isc_tpb_..." lines) were changed since it started, so that the new
  // settings take effect. While the transaction is pinned (open cursors,
  // unread blobs), and otherwise, commit-retaining. Nothing when closed.
  void Commit() override;
  // As Commit, with rollback; nothing without a transaction.
  void Rollback() override;
  // 0 after one round trip to the server; raises the client's error when the
  // attachment is gone, and "Connection is not opened yet" when closed.
  int32_t Ping() override;
  // text for the inside of a single-quoted literal, in the standard SQL form
  // Firebird reads: each single quote doubled (a backslash is an ordinary
  // character). A zero byte would end the statement text the client sends,
  // so it closes the literal and is joined in as ASCII_CHAR(0).
  std::string EscapeText(const std::string& text) const override;
  // A failure leaves nothing attached and the connection closed.
  void Open() override;
  // Always ends closed; a failure to end the transaction or to detach is
  // raised after the rest has been done.
  void Close() override;

  isc_db_handle* GetDatabaseHandle() override;
  isc_tr_handle* GetTransactionHandle() override;
  uint16_t GetDialect() const override;
  KPtr<IKInterbasePlainDriver> GetClientBinding() const override;
  void CreateDatabase(const std::string& sql) override;
  TKTransactionPin PinTransaction() override;

protected:
  // Starts the client transaction for the isolation level.
  virtual void StartTransaction();

private:
  void CheckStatus(TKLogKind category, const std::string& sql = std::string());
  void Report(TKLogKind category, const std::string& message);
  // Ends the transaction as Close does, with its report.
  void EndTransactionOnClose();
  // Lets go of the handles after a failure, whatever the client says.
  void DropTransactionQuietly() noexcept;
  void DetachQuietly() noexcept;
  // Commit or rollback at the end of a unit of work, by the rules of Commit.
  void EndUnitOfWork(bool commit);

  KPtr<IKInterbasePlainDriver> binding_;
  uint16_t dialect_;
  isc_db_handle databaseHandle_ = 0;
  isc_tr_handle transactionHandle_ = 0;
  ISC_STATUS_ARRAY status_ = {};
  // The parameter block the transaction for the current settings starts with.
  std::string TransactionBlock();

  // Whether the running transaction keeps one snapshot.
  bool snapshot_ = false;
  // The block the running transaction was started with.
  std::string startedBlock_;
  std::shared_ptr<std::atomic<int32_t>> pins_ = std::make_shared<std::atomic<int32_t>>(0);
};

// A sequence backed by a Firebird generator of the given (stored) name.
class TKInterbase6Sequence : public TKAbstractSequence {
public:
  using TKAbstractSequence::TKAbstractSequence;

  // The generator's value (0 when no generator has the name); the next one
  // adds the block size first.
  int64_t GetCurrentValue() override;
  int64_t GetNextValue() override;
  std::string CurrentValueQuery() const override;
  std::string NextValueQuery() const override;

  // The select that reads the generator's value after adding increment.
  std::string ValueSelectSql(int32_t increment) const;

private:
  int64_t ReadValue(int32_t increment);
};

} // namespace kelvo
