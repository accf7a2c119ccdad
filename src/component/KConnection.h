// The connection component: holds the connection settings, opens and closes
// the driver connection, runs explicit transactions and closes the datasets
// that use it when it disconnects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kelvo/core/KVariant.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Components.h"

namespace kelvo {

// The platform's login event: the sender and copies of the user name and
// password about to be used.
using TLoginEvent =
    std::function<void(TComponent* sender, std::string userName, std::string password)>;

// What a connection component asks of a dataset component that uses it.
class TKConnectedDataSet {
public:
  // The platform's dataset close; the dataset stays attached.
  virtual void CloseDataSet() = 0;
  // The connection component is going away: the dataset forgets it.
  virtual void DropConnection() = 0;

protected:
  ~TKConnectedDataSet() = default;
};

// What a connection component asks of a sequence component that uses it.
class TKConnectedSequence {
public:
  // Drops the driver-level sequence, which belongs to the closing connection.
  virtual void DropSequence() = 0;

protected:
  ~TKConnectedSequence() = default;
};

class TKConnection : public TComponent {
public:
  explicit TKConnection(TComponent* owner);
  ~TKConnection() override;

  const std::string& Protocol() const noexcept { return protocol_; }
  void SetProtocol(std::string value) { protocol_ = std::move(value); }
  const std::string& HostName() const noexcept { return hostName_; }
  void SetHostName(std::string value) { hostName_ = std::move(value); }
  // 0: the URL carries no port.
  int32_t Port() const noexcept { return port_; }
  void SetPort(int32_t value) noexcept { port_ = value; }
  // Passed to the driver unchanged.
  const std::string& Database() const noexcept { return database_; }
  void SetDatabase(std::string value) { database_ = std::move(value); }
  const std::string& User() const noexcept { return user_; }
  void SetUser(std::string value) { user_ = std::move(value); }
  const std::string& Password() const noexcept { return password_; }
  void SetPassword(std::string value) { password_ = std::move(value); }
  // Applied to the driver connection when it is opened.
  const std::string& Catalog() const noexcept { return catalog_; }
  void SetCatalog(std::string value) { catalog_ = std::move(value); }

  // Extra name=value lines for the driver.
  TStrings& Properties() noexcept { return properties_; }
  const TStrings& Properties() const noexcept { return properties_; }
  // Copies value's text; nullptr clears the list.
  void SetProperties(const TStrings* value);

  bool AutoCommit() const noexcept { return autoCommit_; }
  // Raises Exception inside an explicit transaction.
  void SetAutoCommit(bool value);
  // Applied to the driver connection when it is opened.
  bool ReadOnly() const noexcept { return readOnly_; }
  void SetReadOnly(bool value) noexcept { readOnly_ = value; }
  TKTransactIsolationLevel TransactIsolationLevel() const noexcept { return isolationLevel_; }
  void SetTransactIsolationLevel(TKTransactIsolationLevel value);

  // A driver connection is held and open.
  bool Connected() const;
  void SetConnected(bool value);

  bool LoginPrompt() const noexcept { return loginPrompt_; }
  void SetLoginPrompt(bool value) noexcept { loginPrompt_ = value; }
  std::string Version() const { return "1.0.0"; }
  void SetVersion(const std::string&) noexcept {}
  // When true, a stored Connected = true is honoured only in the designer.
  bool DesignConnection() const noexcept { return designConnection_; }
  void SetDesignConnection(bool value) noexcept { designConnection_ = value; }
  // Show the SQL-wait cursor while waiting for the server.
  bool SQLHourGlass() const noexcept { return sqlHourGlass_; }
  void SetSQLHourGlass(bool value) noexcept { sqlHourGlass_ = value; }
  // Nesting depth of explicit transactions; 0 = none.
  int32_t ExplicitTransactionCount() const noexcept { return explicitTransactionCount_; }

  // The open driver connection, or nothing.
  const KPtr<IKConnection>& DbcConnection() const noexcept { return connection_; }

  virtual void Connect();
  virtual void Disconnect();
  // False without a connection; else whether the connection's Ping answers 0
  // (false when it raises: a failed round trip is the answer).
  virtual bool IsServerReachable();
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual void PrepareTwoPhase(const std::string& transactionId);
  virtual void CommitTwoPhase(const std::string& transactionId);
  virtual void RollbackTwoPhase(const std::string& transactionId);
  // Whether the connection's Ping answers 0; false without a connection or
  // when Ping raises.
  virtual bool IsConnectionAlive();

  // The datasets and sequences that use this connection (not owned). A
  // component among them that is destroyed without detaching is taken out of
  // the list by its removal notification.
  void AttachDataSet(TKConnectedDataSet* dataSet);
  void DetachDataSet(TKConnectedDataSet* dataSet);
  void AttachSequence(TKConnectedSequence* sequence);
  void DetachSequence(TKConnectedSequence* sequence);

  // The open connection's driver, else the registry's driver for the URL.
  KPtr<IKDriver> FindDriver();
  // The connection URL. User and password are escaped, so they reach the
  // driver exactly as given and can add no other parameter. A host name or
  // database name that would end its part early raises EKSQLException:
  // written as it is, it would reach another host, database or parameter.
  std::string BuildUrl(const std::string& user, const std::string& password) const;

  // The SQL-wait cursor bracket: Begin counts one when SQLHourGlass is set;
  // End ends one that this component began, whatever SQLHourGlass says by
  // then, and nothing else.
  void BeginWaitCursor();
  void EndWaitCursor();

  TNotifyEvent BeforeConnect;
  TNotifyEvent AfterConnect;
  TNotifyEvent BeforeDisconnect;
  TNotifyEvent AfterDisconnect;
  // Kept for stored forms; never fired.
  TNotifyEvent BeforeReconnect;
  TNotifyEvent AfterReconnect;
  TNotifyEvent OnCommit;
  TNotifyEvent OnRollback;
  TNotifyEvent OnStartTransaction;
  TLoginEvent OnLogin;

protected:
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

private:
  friend class TKWaitCursor;

  template <class T> struct TLink {
    T* Item;
    TComponent* Component; // the same object as a component, to match removals
  };

  void Fire(const TNotifyEvent& event);
  // Applies LoginPrompt to user and password; false when the dialog was cancelled.
  bool AskLogin(std::string& user, std::string& password);
  void EndTransaction(void (IKConnection::*operation)(), const TNotifyEvent& event);
  void CheckConnected() const;
  void CheckNotAutoCommitMode() const;
  void CheckAutoCommitOrExplicitMode() const;
  // Registers the removal notification of item's component, if it is one.
  void WatchRemoval(TComponent* component);
  // Shows the SQL-wait cursor for one bracket; false when SQLHourGlass is off
  // and nothing was counted.
  bool ShowWaitCursor();
  // Ends one bracket that ShowWaitCursor counted.
  void HideWaitCursor();

  std::string protocol_;
  std::string hostName_;
  int32_t port_ = 0;
  std::string database_;
  std::string user_;
  std::string password_;
  std::string catalog_;
  TStringList properties_;
  bool autoCommit_ = true;
  bool readOnly_ = false;
  TKTransactIsolationLevel isolationLevel_ = tiNone;
  KPtr<IKConnection> connection_;
  std::vector<TLink<TKConnectedDataSet>> dataSets_;
  bool loginPrompt_ = false;
  bool connectAfterLoad_ = false;
  int32_t explicitTransactionCount_ = 0;
  bool sqlHourGlass_ = false;
  bool designConnection_ = false;
  std::vector<TLink<TKConnectedSequence>> sequences_;
  // Brackets this component counted and has not ended yet.
  int32_t waitCursorsShown_ = 0;
};

// Shows the connection's SQL-wait cursor for as long as it lives, and ends
// exactly what it began even when SQLHourGlass changes meanwhile.
class TKWaitCursor {
public:
  explicit TKWaitCursor(TKConnection& connection)
      : connection_(connection), shown_(connection.ShowWaitCursor()) {}
  TKWaitCursor(const TKWaitCursor&) = delete;
  TKWaitCursor& operator=(const TKWaitCursor&) = delete;
  ~TKWaitCursor() {
    if (shown_) connection_.HideWaitCursor();
  }

private:
  TKConnection& connection_;
  bool shown_;
};

} // namespace kelvo
