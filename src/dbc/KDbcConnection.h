// The base classes that every server driver builds on: the driver, the
// connection and the sequence. They keep the shared state and answer
// "Unsupported operation" for whatever a driver must supply itself.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "kelvo/dbc/KDbcIntfs.h"

namespace kelvo {

// Raises EKSQLException "Unsupported operation".
[[noreturn]] void RaiseUnsupportedOperation();

// A driver: accepts the URLs of its protocols and keeps one tokenizer and one
// statement analyser for its lifetime.
class TKAbstractDriver : public TInterfacedObject, public virtual IKDriver {
public:
  TKAbstractDriver();
  ~TKAbstractDriver() override;

  std::vector<std::string> ListProtocols() const override = 0;
  // Returns nothing: every driver overrides it.
  KPtr<IKConnection> CreateConnection(const std::string& url, const TStrings* info) override;
  int32_t GetClientVersionFor(const std::string& url) override;
  bool AcceptsURL(const std::string& url) const override;
  std::vector<std::string> DescribeProperties(const std::string& url,
                                              const TStrings* info) override;
  int32_t GetMajorVersion() const override;
  int32_t GetMinorVersion() const override;
  int32_t GetPatchVersion() const override;
  // The generic tokenizer and analyser, created on first use; a driver with
  // its own SQL dialect overrides these and may keep its objects in the
  // fields below, created under sqlObjectsMutex_: connections on several
  // threads share the driver.
  KPtr<IKTokenizer> GetSqlTokenizer() override;
  KPtr<IKStatementAnalyser> GetSqlAnalyser() override;

protected:
  std::mutex sqlObjectsMutex_;
  KPtr<IKTokenizer> tokenizer_;
  KPtr<IKStatementAnalyser> analyser_;
};

// A connection's identity (driver, host, port, database, user, password,
// parameters), its transaction settings and its open/closed state.
//
// A concrete connection whose Close frees server resources calls Close from
// its own destructor when the connection is still open: by the time this
// base's destructor runs, only the base Close can be reached.
class TKAbstractConnection : public TInterfacedObject, public virtual IKConnection {
public:
  // Keeps a copy of info's lines (info may be nullptr). An empty user or
  // password is taken from the "username" or "password" line of info.
  TKAbstractConnection(KPtr<IKDriver> driver, std::string hostName, int32_t port,
                       std::string database, const std::string& user, const std::string& password,
                       const TStrings* info);
  ~TKAbstractConnection() override;

  KPtr<IKStatement> CreateStatement() override;
  KPtr<IKPreparedStatement> PrepareStatement(const std::string& sql) override;
  KPtr<IKCallableStatement> PrepareCallableStatement(const std::string& sql) override;
  KPtr<IKStatement> CreateStatementWithSettings(const TStrings* info) override;
  KPtr<IKPreparedStatement> PrepareStatementWithSettings(const std::string& sql,
                                                         const TStrings* info) override;
  KPtr<IKCallableStatement> PrepareCallableStatementWithSettings(const std::string& sql,
                                                                 const TStrings* info) override;
  KPtr<IKEventNotifier> CreateEventNotifier(const std::string& eventName) override;
  KPtr<IKSequence> MakeSequence(const std::string& name, int32_t blockSize) override;

  std::string ToNativeSql(const std::string& sql) override;

  void SetAutoCommit(bool value) override;
  bool GetAutoCommit() const override;
  void Commit() override;
  void Rollback() override;
  void PrepareTwoPhase(const std::string& transactionId) override;
  void CommitTwoPhase(const std::string& transactionId) override;
  void RollbackTwoPhase(const std::string& transactionId) override;
  int32_t Ping() override;
  void AddTransactionListener(TKTransactionListener* listener) override;
  void RemoveTransactionListener(TKTransactionListener* listener) override;
  std::string EscapeText(const std::string& text) const override;

  void Open() override;
  void Close() override;
  bool IsClosed() const override;

  KPtr<IKDriver> GetDriver() const override;
  // Empty until the concrete connection adopts its metadata object.
  KPtr<IKDatabaseMetadata> GetMetadata() override;
  TStrings& GetParameters() override;
  int32_t GetClientVersion() override;
  int32_t GetServerVersion() override;

  void SetReadOnly(bool value) override;
  bool IsReadOnly() const override;
  // The base ignores catalogs.
  void SetCatalog(const std::string& value) override;
  std::string GetCatalog() const override;
  void SetTransactionIsolation(TKTransactIsolationLevel level) override;
  TKTransactIsolationLevel GetTransactionIsolation() const override;

  KPtr<IKWarning> GetWarnings() const override;
  void ClearWarnings() override;

  const std::string& GetHostName() const noexcept { return hostName_; }
  int32_t GetPort() const noexcept { return port_; }
  const std::string& GetDatabase() const noexcept { return database_; }
  const std::string& GetUser() const noexcept { return user_; }
  const std::string& GetPassword() const noexcept { return password_; }

protected:
  // A driver may replace port 0 by its default port.
  void SetPort(int32_t value) noexcept { port_ = value; }
  // Tells the listeners that the transaction's work was committed or undone.
  void NotifyTransactionEnded(bool committed) noexcept;

  // Takes ownership of the connection's database metadata. The metadata is a
  // contained object: references to it count as references to this
  // connection, and it is destroyed with the connection. It needs this
  // connection as its controller, so the concrete connection creates it in
  // its constructor body and hands it over here.
  template <class T> void AdoptMetadata(std::unique_ptr<T> metadata) {
    static_assert(std::is_base_of_v<TContainedObject, T> &&
                      std::is_base_of_v<IKDatabaseMetadata, T>,
                  "the metadata is a contained object implementing IKDatabaseMetadata");
    metadataInterface_ = metadata.get();
    metadata_ = std::move(metadata);
  }

private:
  KPtr<IKDriver> driver_;
  std::string hostName_;
  int32_t port_;
  std::string database_;
  std::string user_;
  std::string password_;
  TStringList parameters_;
  bool autoCommit_ = true;
  bool readOnly_ = true;
  TKTransactIsolationLevel transactionIsolation_ = tiNone;
  bool closed_ = true;
  std::vector<TKTransactionListener*> transactionListeners_;
  // Declared after the parameters so that it goes first: it may read them.
  std::unique_ptr<TContainedObject> metadata_;
  IKDatabaseMetadata* metadataInterface_ = nullptr;
};

// A generator-like sequence: its name, block size and connection. Drivers
// supply the SQL that reads its values.
class TKAbstractSequence : public TInterfacedObject, public virtual IKSequence {
public:
  TKAbstractSequence(KPtr<IKConnection> connection, std::string name, int32_t blockSize);

  std::string GetName() const override;
  int32_t GetBlockSize() const override;
  void SetName(const std::string& value) override;
  void SetBlockSize(int32_t value) override;
  // 0 in the base.
  int64_t GetCurrentValue() override;
  int64_t GetNextValue() override;
  std::string CurrentValueQuery() const override = 0;
  std::string NextValueQuery() const override = 0;
  KPtr<IKConnection> GetConnection() const override;

private:
  std::string name_;
  int32_t blockSize_;
  KPtr<IKConnection> connection_;
};

} // namespace kelvo
