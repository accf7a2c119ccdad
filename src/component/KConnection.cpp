#include "kelvo/component/KConnection.h"

#include <algorithm>
#include <mutex>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

namespace {

// Shared by every connection component: nested brackets of several
// components switch the cursor once. Components on several threads share them
// too, hence the lock.
std::mutex waitCursorMutex;
// Sum of the open brackets of all components; waitCursorsShown_ holds each component's own share.
int waitCursorCount = 0;
TDBScreenCursor rememberedCursor = dcrDefault;

// Removes one entry only, so an item attached twice needs two detaches.
template <class T> void EraseFirst(std::vector<T>& links, const void* item) {
  auto it = std::find_if(links.begin(), links.end(), [&](const T& l) { return l.Item == item; });
  if (it != links.end()) links.erase(it);
}

// A destroyed component must not stay in a list however often it was added.
template <class T> void EraseComponent(std::vector<T>& links, const TComponent* component) {
  std::erase_if(links, [&](const T& l) { return l.Component == component; });
}

// An empty value counts as missing, so the second name is tried in both cases.
std::string FirstNonEmptyValue(const TStrings& lines, const char* name, const char* otherName) {
  std::string value = lines.Values(name);
  return value.empty() ? lines.Values(otherName) : value;
}

} // namespace

TKConnection::TKConnection(TComponent* owner) : TComponent(owner) {}

TKConnection::~TKConnection() {
  // A failing close still lets the component go; the log listeners hear of it.
  try {
    Disconnect();
  } catch (...) {
    ReportDroppedFailure(protocol_, lkDisconnect);
  }
  // The entry leaves the list before DropConnection runs, so the loop ends even if that call
  // raises, and a detach made from inside it no longer finds this entry.
  while (!dataSets_.empty()) {
    TKConnectedDataSet* dataSet = dataSets_.back().Item;
    dataSets_.pop_back();
    try {
      dataSet->DropConnection();
    } catch (...) {
    }
  }
  // Brackets begun and never ended would leave the shared cursor switched.
  while (waitCursorsShown_ > 0)
    HideWaitCursor();
}

void TKConnection::SetProperties(const TStrings* value) {
  if (value)
    properties_.SetText(value->Text());
  else
    properties_.Clear();
}

void TKConnection::SetAutoCommit(bool value) {
  if (value == autoCommit_) return;
  // Callers that change the mode for a transaction must do so while the count is 0:
  // StartTransaction raises the count afterwards, and the ending code clears it first.
  if (explicitTransactionCount_ > 0) throw Exception(MsgExplicitTransactionMode);
  autoCommit_ = value;
  TKWaitCursor wait(*this);
  if (connection_) connection_->SetAutoCommit(value);
}

void TKConnection::SetTransactIsolationLevel(TKTransactIsolationLevel value) {
  if (value == isolationLevel_) return;
  isolationLevel_ = value;
  TKWaitCursor wait(*this);
  if (connection_) connection_->SetTransactionIsolation(value);
}

bool TKConnection::Connected() const {
  // A held but closed driver connection counts as not connected. Disconnect tests only the
  // pointer, so it still cleans up after such a connection.
  return connection_ && !connection_->IsClosed();
}

void TKConnection::SetConnected(bool value) {
  // Other properties may not have been read yet while loading, so the request is only noted here
  // and Loaded carries it out.
  if ((ComponentState() & csLoading) && value) {
    connectAfterLoad_ = true;
    return;
  }
  if (value == Connected()) return;
  if (value)
    Connect();
  else
    Disconnect();
}

void TKConnection::Fire(const TNotifyEvent& event) {
  if (event) event(this);
}

bool TKConnection::AskLogin(std::string& user, std::string& password) {
  if (user.empty()) user = FirstNonEmptyValue(properties_, "UID", "username");
  if (password.empty()) password = FirstNonEmptyValue(properties_, "PWD", "password");
  // The handler takes the place of the dialog. It returns nothing, so short of raising it cannot
  // cancel the connect.
  if (OnLogin) {
    OnLogin(this, user, password);
    return true;
  }
  const TLoginDialogProc& dialog = LoginDialogProc();
  if (!dialog) throw Exception(MsgLoginPromptNotFound);
  return dialog(database_, user, password);
}

void TKConnection::Connect() {
  if (Connected()) return;
  // A driver connection that was closed behind the component's back is of no
  // further use: the connect starts from the beginning.
  connection_.reset();
  // Fired before the user name and password are read, so a handler can still set them.
  Fire(BeforeConnect);
  std::string user = user_;
  std::string password = password_;
  // A cancelled dialog ends the connect quietly: nothing is raised and AfterConnect does not fire,
  // so callers have to look at Connected.
  if (loginPrompt_ && !AskLogin(user, password)) return;
  {
    TKWaitCursor wait(*this);
    // Held only once every step succeeded: a failed connect leaves nothing behind.
    KPtr<IKConnection> connection =
        DriverManager()->GetConnectionWithSettings(BuildUrl(user, password), &properties_);
    if (!connection) throw EKSQLException::Create(MsgDriverNotFound);
    // Catalog and read-only mode are handed over only here, so changing them later has no effect
    // until the next connect.
    connection->SetAutoCommit(autoCommit_);
    connection->SetReadOnly(readOnly_);
    connection->SetCatalog(catalog_);
    connection->SetTransactionIsolation(isolationLevel_);
    connection->Open();
    connection_ = std::move(connection);
  }
  if (!connection_->IsClosed()) Fire(AfterConnect);
}

// Datasets and sequences go first, while connection_ is still set, and a failure in one does not
// keep the others from closing. The datasets stay attached for a later connect. If the driver's
// Close raises, the error reaches the caller and AfterDisconnect does not fire, but the connection
// has been let go.
void TKConnection::Disconnect() {
  if (!connection_) return;
  Fire(BeforeDisconnect);
  {
    TKWaitCursor wait(*this);
    // By index: closing a dataset may change the list.
    for (size_t i = 0; i < dataSets_.size(); ++i) {
      try {
        dataSets_[i].Item->CloseDataSet();
      } catch (...) {
      }
    }
    for (size_t i = 0; i < sequences_.size(); ++i) {
      try {
        sequences_[i].Item->DropSequence();
      } catch (...) {
      }
    }
    // Let go of whatever Close says: a connection that failed to close is of
    // no further use, and holding it would keep the component from
    // connecting again.
    KPtr<IKConnection> connection = std::move(connection_);
    connection->Close();
  }
  Fire(AfterDisconnect);
}

bool TKConnection::IsServerReachable() {
  return IsConnectionAlive();
}

bool TKConnection::IsConnectionAlive() {
  if (!connection_) return false;
  try {
    return connection_->Ping() == 0;
  } catch (const EKSQLException&) {
    // A ping that fails is the answer: the connection does not work.
    ReportDroppedFailure(protocol_, lkOther);
    return false;
  }
}

void TKConnection::CheckConnected() const {
  if (!connection_) throw EKDatabaseError(MsgConnectionNotOpened);
}

void TKConnection::CheckNotAutoCommitMode() const {
  if (autoCommit_) throw EKDatabaseError(MsgInvalidOpInAutoCommit);
}

void TKConnection::CheckAutoCommitOrExplicitMode() const {
  // Refuses just one state: auto-commit switched off by the user with no explicit transaction. A
  // nested start passes because the count is already at least 1.
  if (!autoCommit_ && explicitTransactionCount_ == 0)
    throw EKDatabaseError(MsgInvalidOpInNonAutoCommit);
}

void TKConnection::StartTransaction() {
  CheckAutoCommitOrExplicitMode();
  // The driver's own transaction simply stops being committed automatically.
  if (explicitTransactionCount_ == 0) SetAutoCommit(false);
  Fire(OnStartTransaction);
  ++explicitTransactionCount_;
}

void TKConnection::EndTransaction(void (IKConnection::*operation)(), const TNotifyEvent& event) {
  CheckConnected();
  CheckNotAutoCommitMode();
  if (explicitTransactionCount_ >= 2) {
    --explicitTransactionCount_; // an inner level ends nothing
    return;
  }
  const bool wasExplicit = explicitTransactionCount_ > 0;
  TKScopeExit leaveExplicitMode([&] {
    explicitTransactionCount_ = 0;
    if (wasExplicit) SetAutoCommit(true);
  });
  {
    TKWaitCursor wait(*this);
    (connection_.get()->*operation)();
  }
  leaveExplicitMode.Run();
  Fire(event);
}

void TKConnection::Commit() {
  EndTransaction(&IKConnection::Commit, OnCommit);
}

void TKConnection::Rollback() {
  EndTransaction(&IKConnection::Rollback, OnRollback);
}

void TKConnection::PrepareTwoPhase(const std::string& transactionId) {
  CheckConnected();
  CheckNotAutoCommitMode();
  if (explicitTransactionCount_ != 1) throw EKDatabaseError(MsgPrepareTransactionMismatch);
  TKScopeExit leaveExplicitMode([&] {
    explicitTransactionCount_ = 0;
    SetAutoCommit(true);
  });
  {
    TKWaitCursor wait(*this);
    connection_->PrepareTwoPhase(transactionId);
  }
  leaveExplicitMode.Run();
}

namespace {

// Runs a two-phase operation with the isolation level at tiNone, and puts the
// level back however the operation ends.
template <class Operation> void WithNoIsolation(TKConnection& connection, Operation operation) {
  const TKTransactIsolationLevel remembered = connection.TransactIsolationLevel();
  connection.SetTransactIsolationLevel(tiNone);
  TKScopeExit restore([&] { connection.SetTransactIsolationLevel(remembered); });
  operation();
  restore.Run();
}

} // namespace

void TKConnection::CommitTwoPhase(const std::string& transactionId) {
  CheckConnected();
  CheckAutoCommitOrExplicitMode();
  WithNoIsolation(*this, [&] { connection_->CommitTwoPhase(transactionId); });
}

void TKConnection::RollbackTwoPhase(const std::string& transactionId) {
  CheckConnected();
  CheckAutoCommitOrExplicitMode();
  WithNoIsolation(*this, [&] { connection_->RollbackTwoPhase(transactionId); });
}

void TKConnection::WatchRemoval(TComponent* component) {
  // Kept after a detach: the notification then finds nothing to remove, and
  // dropping it could silence one the other component asked for itself.
  if (component) FreeNotification(component);
}

void TKConnection::AttachDataSet(TKConnectedDataSet* dataSet) {
  // Null when the dataset is not a component. No removal notice arrives for such an item, so it
  // must detach itself before it goes away.
  TComponent* component = dynamic_cast<TComponent*>(dataSet);
  dataSets_.push_back({dataSet, component});
  WatchRemoval(component);
}

void TKConnection::DetachDataSet(TKConnectedDataSet* dataSet) {
  EraseFirst(dataSets_, dataSet);
}

void TKConnection::AttachSequence(TKConnectedSequence* sequence) {
  TComponent* component = dynamic_cast<TComponent*>(sequence);
  sequences_.push_back({sequence, component});
  WatchRemoval(component);
}

void TKConnection::DetachSequence(TKConnectedSequence* sequence) {
  EraseFirst(sequences_, sequence);
}

KPtr<IKDriver> TKConnection::FindDriver() {
  if (connection_) return connection_->GetDriver();
  // Without a connection the URL serves only to pick the driver, so the credentials stay blank.
  // BuildUrl can still refuse the host or database name.
  return DriverManager()->GetDriver(BuildUrl("", ""));
}

std::string TKConnection::BuildUrl(const std::string& user, const std::string& password) const {
  const auto refuse = [](const char* part, const std::string& value, const char* ends) {
    const size_t at = value.find_first_of(ends);
    if (at != std::string::npos)
      throw EKSQLException::Create(
          Format(MsgNotInConnectionUrl, part, value, std::string(1, value[at])));
  };
  // A host such as "h:5" is refused because the colon would start the port. The database name may
  // contain "/" or ":", as only "?" ends that part.
  refuse("host name", hostName_, "/:?");
  refuse("database name", database_, "?");
  const std::string escapedUser = EscapeUrlParamValue(user);
  const std::string escapedPassword = EscapeUrlParamValue(password);
  if (port_ != 0)
    return Format("kdbc:%s://%s:%d/%s?UID=%s;PWD=%s", protocol_, hostName_, port_, database_,
                  escapedUser, escapedPassword);
  return Format("kdbc:%s://%s/%s?UID=%s;PWD=%s", protocol_, hostName_, database_, escapedUser,
                escapedPassword);
}

void TKConnection::BeginWaitCursor() {
  ShowWaitCursor();
}

void TKConnection::EndWaitCursor() {
  if (waitCursorsShown_ > 0) HideWaitCursor();
}

bool TKConnection::ShowWaitCursor() {
  if (!sqlHourGlass_) return false;
  const std::lock_guard<std::mutex> lock(waitCursorMutex);
  // Only the outermost bracket saves the cursor; an inner one would save the wait cursor itself
  // and restore that at the end.
  if (waitCursorCount == 0) {
    if (TDBScreen* screen = DBScreen()) {
      rememberedCursor = screen->Cursor();
      // A cursor of dcrOther is left as it is, and HideWaitCursor accordingly does not set it
      // back.
      if (rememberedCursor != dcrOther) screen->SetCursor(dcrSQLWait);
    }
  }
  ++waitCursorCount;
  ++waitCursorsShown_;
  return true;
}

// The caller must know that a bracket of this component is open, since the component's own count
// is lowered without a test.
void TKConnection::HideWaitCursor() {
  --waitCursorsShown_;
  const std::lock_guard<std::mutex> lock(waitCursorMutex);
  if (waitCursorCount > 0) --waitCursorCount;
  if (waitCursorCount == 0 && rememberedCursor != dcrOther) {
    if (TDBScreen* screen = DBScreen()) screen->SetCursor(rememberedCursor);
  }
}

void TKConnection::Loaded() {
  // Comes first because SetConnected(true) would merely note the request again while csLoading is
  // set.
  TComponent::Loaded();
  if (!connectAfterLoad_) return;
  const bool designing = ComponentState() & csDesigning;
  if (!designing && designConnection_) return;
  if (!designing) {
    SetConnected(true);
    return;
  }
  try {
    SetConnected(true);
  } catch (const std::exception& error) {
    // In the designer a failed connect is shown instead of raised, so that the form still loads;
    // at run time the error goes to the caller.
    HandleApplicationException(error);
  }
}

void TKConnection::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // A null component must not get further: it would match every entry whose item is not a
  // component.
  if (operation != opRemove || !component) return;
  EraseComponent(dataSets_, component);
  EraseComponent(sequences_, component);
}

} // namespace kelvo
