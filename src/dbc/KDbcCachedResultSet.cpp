#include "kelvo/dbc/KDbcCachedResultSet.h"

#include <climits>
#include <exception>
#include <utility>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcGenericResolver.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

namespace {

// Puts an accessor back on the row it was on when the scope ends.
class TKCurrentRowKeeper {
public:
  // The row is remembered here, so the keeper has to be built before the accessor is pointed
  // elsewhere.
  explicit TKCurrentRowKeeper(TKRowAccessor& accessor) noexcept
      : accessor_(accessor), row_(accessor.RowBuffer()) {}
  TKCurrentRowKeeper(const TKCurrentRowKeeper&) = delete;
  TKCurrentRowKeeper& operator=(const TKCurrentRowKeeper&) = delete;
  ~TKCurrentRowKeeper() { accessor_.SetRowBuffer(row_); }

private:
  TKRowAccessor& accessor_;
  PKRowBlock row_;
};

// The state of two successive changes of one row, counted from before the
// older one: the saved copy of the older change says whether an insert came
// first, so a delete stays a delete.
TKRowUpdateState CombinedState(TKRowUpdateState older, TKRowUpdateState newer) noexcept {
  if (newer == rusDeleted) return rusDeleted;
  return older == rusInserted ? rusInserted : newer;
}

} // namespace

// ---- TKAbstractCachedResultSet: life cycle ----

TKAbstractCachedResultSet::TKAbstractCachedResultSet(KPtr<IKStatement> statement,
                                                     const std::string& sql)
    : TKAbstractResultSet(std::move(statement), sql) {}

TKAbstractCachedResultSet::TKAbstractCachedResultSet(const TKColumnInfoList& columnInfos,
                                                     const std::string& sql)
    : TKAbstractResultSet(nullptr, sql) {
  // The columns must be set before Open, which lays out the row buffers from them. Inside a
  // constructor the call cannot reach an override in a derived class.
  ColumnInfos = columnInfos;
  Open();
}

TKAbstractCachedResultSet::~TKAbstractCachedResultSet() {
  if (!Closed) TKAbstractCachedResultSet::Close();
  StopListening();
  FreeRows();
}

void TKAbstractCachedResultSet::Open() {
  if (!Closed) throw EKSQLException(MsgResultSetAlreadyOpen);
  // Clears what an earlier Open may have left when it failed after allocating.
  FreeRows();
  RowAccessor = std::make_unique<TKRowAccessor>(ColumnInfos);
  OldAccessor = std::make_unique<TKRowAccessor>(ColumnInfos);
  NewAccessor = std::make_unique<TKRowAccessor>(ColumnInfos);
  // The arena and both buffers are made from RowAccessor, so it has to exist first, and FreeRows
  // drops it last.
  RowArena = std::make_unique<TKRowArena>(*RowAccessor);
  EditBuffer = RowAccessor->NewRowBuffer();
  InsertBuffer = RowAccessor->NewRowBuffer();
  ShownRow = nullptr;
  NextRowId = 0;
  // A set that may be changed but was given nothing to write the changes
  // with writes them with generic SQL.
  if (!Resolver && ResultSetConcurrency == caUpdatable)
    if (KPtr<IKStatement> statement = GetStatement())
      Resolver = MakeK<TKGenericCachedResolver>(statement, GetMetadata());
  // The base is opened last, so a failure in the steps above happens before it has run.
  TKAbstractResultSet::Open();
}

void TKAbstractCachedResultSet::FreeRows() noexcept {
  ShownRow = nullptr;
  UncommittedChanges.Clear();
  PendingChanges.Clear();
  RowArena.reset();
  EditBuffer.reset();
  InsertBuffer.reset();
  NewAccessor.reset();
  OldAccessor.reset();
  RowAccessor.reset();
}

void TKAbstractCachedResultSet::Close() {
  StopListening();
  FreeRows();
  // The statements the resolvers keep prepared go with the set.
  CloseResolverStatements(Resolver.get());
  CloseResolverStatements(DriverResolver.get());
  TKAbstractResultSet::Close();
}

// ---- resolver and cached updates ----

KPtr<IKCachedResolver> TKAbstractCachedResultSet::GetResolver() const {
  return Resolver;
}

void TKAbstractCachedResultSet::SetResolver(const KPtr<IKCachedResolver>& resolver) {
  Resolver = resolver;
  // The first resolver given is also remembered as the driver's. Later calls replace Resolver
  // alone, so the driver's one can still be fetched.
  if (!DriverResolver) DriverResolver = resolver;
}

KPtr<IKCachedResolver> TKAbstractCachedResultSet::GetDriverResolver() const {
  return DriverResolver;
}

bool TKAbstractCachedResultSet::IsCachedUpdates() const {
  return CachedUpdates;
}

// Turning the mode off posts what has piled up, which needs an open set. The flag changes first,
// so when a post throws the mode is already off and the entries not yet posted stay in the lists.
void TKAbstractCachedResultSet::SetCachedUpdates(bool value) {
  if (CachedUpdates == value) return;
  CachedUpdates = value;
  if (!value) ApplyPendingUpdates();
}

bool TKAbstractCachedResultSet::HasPendingUpdates() const {
  return !PendingChanges.Empty();
}

void TKAbstractCachedResultSet::SetType(TKCursorKind value) {
  ResultSetType = value;
}

void TKAbstractCachedResultSet::SetConcurrency(TKCursorAccess value) {
  ResultSetConcurrency = value;
}

void TKAbstractCachedResultSet::FillRowDefaults(TKRowAccessor& rowAccessor) {
  if (Resolver) Resolver->ComputeDefaults(*this, rowAccessor);
}

// The state of the new row tells the resolver whether to insert, update or delete. Without a
// resolver there is no way to write, so the set counts as read-only.
void TKAbstractCachedResultSet::PostRowChange(TKRowAccessor& oldAccessor,
                                              TKRowAccessor& newAccessor) {
  if (!Resolver) FailResultReadOnly();
  Resolver->ApplyPendingUpdates(*this, newAccessor.RowBuffer()->UpdateState, oldAccessor,
                                newAccessor);
}

// Here the rows are all in memory already; TKCachedResultSet overrides this to read from its
// source.
void TKAbstractCachedResultSet::FetchRowsUpTo(int32_t) {}

// ---- the change lists ----

TKAbstractCachedResultSet::TKRowBufferPtr TKAbstractCachedResultSet::CopyOf(PKRowBlock row) const {
  TKRowBufferPtr copy = RowAccessor->NewRowBuffer();
  RowAccessor->CopyRowBuffer(row, copy.get());
  return copy;
}

bool TKAbstractCachedResultSet::SaveRowBeforeChange(PKRowBlock row) {
  const auto entry = FindRowId(row->Index);
  if (entry != PendingChanges.end()) {
    // An insert edited for the first time: its values as inserted are what
    // reverting it and showing its original give.
    if (!entry->Saved) entry->Saved = CopyOf(row);
    return false;
  }
  PendingChanges.Append({row->UpdateState == rusInserted ? nullptr : CopyOf(row), row});
  return true;
}

void TKAbstractCachedResultSet::StopShowing(PKRowBlock saved) noexcept {
  if (saved == nullptr) return;
  if (ShownRow == saved) ShownRow = IsOnRow() ? StoredRow(RowNumber) : nullptr;
  if (RowAccessor->RowBuffer() == saved) RowAccessor->SetRowBuffer(ShownRow);
  if (OldAccessor->RowBuffer() == saved) OldAccessor->SetRowBuffer(nullptr);
}

TKAbstractCachedResultSet::TKRowBufferPtr
TKAbstractCachedResultSet::TakeEntry(TKRowChangeList::iterator entry) noexcept {
  StopShowing(entry->Saved.get());
  return PendingChanges.Take(entry);
}

void TKAbstractCachedResultSet::RestoreEntry(TKRowChangeList::iterator entry) {
  const PKRowBlock changed = entry->Row;
  const PKRowBlock original = OriginalOf(*entry);
  // A cancelled insert stays as a deleted row, also one deleted again after
  // its write was rolled back.
  if (changed->UpdateState == rusInserted || original->UpdateState == rusInserted)
    original->UpdateState = rusDeleted;
  RowAccessor->CopyRowBuffer(original, changed);
  if (ShownRow == EditBuffer.get() && EditBuffer->Index == changed->Index)
    RowAccessor->CopyRowBuffer(original, EditBuffer.get());
  ForgetEntry(entry);
}

void TKAbstractCachedResultSet::ApplyPendingUpdates() {
  PostPendingChanges(true);
}

KPtr<IKConnection> TKAbstractCachedResultSet::ConnectionAwaitingCommit() const {
  const KPtr<IKStatement> statement = GetStatement();
  KPtr<IKConnection> connection = statement ? statement->GetConnection() : nullptr;
  if (!connection || connection->GetAutoCommit()) return nullptr;
  return connection;
}

namespace {

// Whether the connection still answers, and so still has its transaction.
bool ConnectionAnswers(IKConnection& connection) noexcept {
  try {
    return !connection.IsClosed() && connection.Ping() == 0;
  } catch (...) {
    return false;
  }
}

} // namespace

void TKAbstractCachedResultSet::PostPendingChanges(bool keepUntilCommit) {
  RequireOpenResult();
  // In auto-commit mode each change is committed as it is written.
  const KPtr<IKConnection> keepFor = keepUntilCommit ? ConnectionAwaitingCommit() : nullptr;
  struct TKPostAccessorsReset {
    TKRowAccessor& Old;
    TKRowAccessor& New;
    ~TKPostAccessorsReset() {
      Old.SetRowBuffer(nullptr);
      New.SetRowBuffer(nullptr);
    }
  } reset{*OldAccessor, *NewAccessor};
  // An end of the transaction seen while a change was with the resolver.
  const auto endSeenWhilePosting = [this] {
    if (!endedWhilePosting_) return;
    const bool committed = *endedWhilePosting_;
    endedWhilePosting_.reset();
    TransactionEnded(committed);
  };

  while (!PendingChanges.Empty()) {
    const TKRowChange& entry = PendingChanges.Front();
    const PKRowBlock changed = entry.Row;
    OldAccessor->SetRowBuffer(OriginalOf(entry));
    NewAccessor->SetRowBuffer(changed);
    posting_ = true;
    try {
      if (changed->UpdateState == rusInserted) FillRowDefaults(*NewAccessor);
      PostRowChange(*OldAccessor, *NewAccessor);
    } catch (...) {
      posting_ = false;
      endSeenWhilePosting();
      // What was written in a transaction that went with its connection is
      // not in the database.
      if (keepFor && !UncommittedChanges.Empty() && !ConnectionAnswers(*keepFor))
        TransactionEnded(false);
      throw;
    }
    posting_ = false;
    try {
      FinishPostedEntry(keepFor);
    } catch (...) {
      endSeenWhilePosting();
      throw;
    }
    endSeenWhilePosting();
  }
}

void TKAbstractCachedResultSet::FinishPostedEntry(const KPtr<IKConnection>& keepFor) {
  const auto entry = PendingChanges.begin();
  const PKRowBlock changed = entry->Row;
  const TKRowUpdateState posted = changed->UpdateState;
  if (posted != rusDeleted) {
    changed->UpdateState = rusUnmodified;
    if (ShownRow != nullptr && ShownRow->Index == changed->Index)
      ShownRow->UpdateState = rusUnmodified;
  }
  if (!keepFor) {
    ForgetEntry(entry);
    return;
  }
  // Written again in the same transaction: the older copy is the row as the
  // database held it before. An insert has none: the row as it was written
  // then is this change's copy.
  if (const auto earlier = UncommittedChanges.Find(changed->Index);
      earlier != UncommittedChanges.end()) {
    earlier->State = CombinedState(earlier->State, posted);
    if (earlier->Saved) {
      ForgetEntry(entry);
    } else if ((earlier->Saved = TakeEntry(entry))) {
      earlier->Saved->UpdateState = rusInserted;
    }
    return;
  }
  // Room first: once taken out of the pending list, the entry must not be lost.
  UncommittedChanges.Reserve(UncommittedChanges.Size() + 1);
  if (!listenedConnection_) {
    keepFor->AddTransactionListener(this);
    listenedConnection_ = keepFor;
  }
  StopShowing(entry->Saved.get());
  entry->State = posted;
  UncommittedChanges.Move(PendingChanges, entry, UncommittedChanges.end());
}

void TKAbstractCachedResultSet::TransactionEnded(bool committed) noexcept {
  if (posting_) {
    endedWhilePosting_ = committed;
    return;
  }
  if (UncommittedChanges.Empty()) return;
  if (committed) {
    UncommittedChanges.Clear();
  } else {
    try {
      ReinstateUncommittedChanges();
    } catch (...) {
      // Without memory for the lists the changes stay as they are.
      ReportDroppedFailure({});
      return;
    }
  }
  StopListening();
}

void TKAbstractCachedResultSet::ReinstateUncommittedChanges() {
  PendingChanges.Reserve(PendingChanges.Size() + UncommittedChanges.Size());
  // Nothing below allocates. The undone changes go, in their order, before
  // the first change made since.
  auto since = PendingChanges.begin();
  while (!UncommittedChanges.Empty()) {
    const auto undone = UncommittedChanges.begin();
    const PKRowBlock row = undone->Row;
    if (const auto again = FindRowId(row->Index); again != PendingChanges.end()) {
      // Changed again since: one change, counted from the row the database
      // held. The newer copy goes, unless the undone change is an insert,
      // which has none: the row as inserted is the newer copy.
      row->UpdateState = CombinedState(undone->State, row->UpdateState);
      if (again == since) ++since;
      if (undone->Saved) {
        ForgetEntry(again);
      } else if ((undone->Saved = TakeEntry(again))) {
        undone->Saved->UpdateState = rusInserted;
      }
    } else {
      row->UpdateState = undone->State;
    }
    if (ShownRow == EditBuffer.get() && EditBuffer->Index == row->Index)
      EditBuffer->UpdateState = row->UpdateState;
    PendingChanges.Move(UncommittedChanges, undone, since);
  }
}

void TKAbstractCachedResultSet::StopListening() noexcept {
  if (!listenedConnection_) return;
  listenedConnection_->RemoveTransactionListener(this);
  listenedConnection_.reset();
}

void TKAbstractCachedResultSet::DiscardPendingUpdates() {
  RequireOpenResult();
  while (!PendingChanges.Empty())
    RestoreEntry(PendingChanges.begin());
}

void TKAbstractCachedResultSet::RevertRow() {
  RequireOpenResult();
  if (!IsOnRow() || ShownRow == nullptr) return;
  const auto entry = FindRowId(ShownRow->Index);
  if (entry != PendingChanges.end()) RestoreEntry(entry);
}

void TKAbstractCachedResultSet::ShowOriginalRow() {
  RequireOpenResult();
  if (!IsOnRow() || ShownRow == nullptr) {
    if (!IsOnRow()) RowAccessor->SetRowBuffer(nullptr);
    return;
  }
  const auto entry = FindRowId(ShownRow->Index);
  if (entry == PendingChanges.end()) return;
  ShownRow = OriginalOf(*entry);
  RowAccessor->SetRowBuffer(ShownRow);
}

// ---- getters ----

TKRowAccessor& TKAbstractCachedResultSet::Accessor() {
  // RowAccessor is null once the set is closed, so this check has to come before the dereference.
  RequireOpenResult();
  return *RowAccessor;
}

bool TKAbstractCachedResultSet::IsNull(int32_t columnIndex) {
  return Accessor().IsNull(columnIndex);
}
const char* TKAbstractCachedResultSet::GetCharBuffer(int32_t columnIndex) {
  // The getters hand LastReadWasNull to the accessor to report a NULL, whereas IsNull leaves the
  // flag as the last getter set it.
  return Accessor().GetCharBuffer(columnIndex, LastReadWasNull);
}
std::string TKAbstractCachedResultSet::GetString(int32_t columnIndex) {
  return Accessor().GetString(columnIndex, LastReadWasNull);
}
std::u16string TKAbstractCachedResultSet::GetUnicodeString(int32_t columnIndex) {
  return Accessor().GetUnicodeString(columnIndex, LastReadWasNull);
}
bool TKAbstractCachedResultSet::GetBoolean(int32_t columnIndex) {
  return Accessor().GetBoolean(columnIndex, LastReadWasNull);
}
int8_t TKAbstractCachedResultSet::GetByte(int32_t columnIndex) {
  return Accessor().GetByte(columnIndex, LastReadWasNull);
}
int16_t TKAbstractCachedResultSet::GetShort(int32_t columnIndex) {
  return Accessor().GetShort(columnIndex, LastReadWasNull);
}
int32_t TKAbstractCachedResultSet::GetInt(int32_t columnIndex) {
  return Accessor().GetInt(columnIndex, LastReadWasNull);
}
int64_t TKAbstractCachedResultSet::GetLong(int32_t columnIndex) {
  return Accessor().GetLong(columnIndex, LastReadWasNull);
}
float TKAbstractCachedResultSet::GetFloat(int32_t columnIndex) {
  return Accessor().GetFloat(columnIndex, LastReadWasNull);
}
double TKAbstractCachedResultSet::GetDouble(int32_t columnIndex) {
  return Accessor().GetDouble(columnIndex, LastReadWasNull);
}
long double TKAbstractCachedResultSet::GetBigDecimal(int32_t columnIndex) {
  return Accessor().GetBigDecimal(columnIndex, LastReadWasNull);
}
TByteDynArray TKAbstractCachedResultSet::GetBytes(int32_t columnIndex) {
  return Accessor().GetBytes(columnIndex, LastReadWasNull);
}
double TKAbstractCachedResultSet::GetDate(int32_t columnIndex) {
  return Accessor().GetDate(columnIndex, LastReadWasNull);
}
double TKAbstractCachedResultSet::GetTime(int32_t columnIndex) {
  return Accessor().GetTime(columnIndex, LastReadWasNull);
}
double TKAbstractCachedResultSet::GetTimestamp(int32_t columnIndex) {
  return Accessor().GetTimestamp(columnIndex, LastReadWasNull);
}
KPtr<IKBlob> TKAbstractCachedResultSet::GetBlob(int32_t columnIndex) {
  return Accessor().GetBlob(columnIndex, LastReadWasNull);
}

// ---- navigation ----

void TKAbstractCachedResultSet::AppendRow(PKRowBlock row) {
  const auto count = static_cast<int32_t>(RowArena->RowCount());
  // Row n is the arena's row n: no other row may have come between.
  if (count != LastRowNumber + 1 || StoredRow(count) != row) throw EAssertionFailed(MsgOutOfRange);
  LastRowNumber = count;
}

bool TKAbstractCachedResultSet::MoveToRow(int32_t row) {
  RequireOpenResult();
  if (row < 0 || row > LastRowNumber + 1) return false;
  RowNumber = row;
  ShownRow = IsOnRow() ? StoredRow(row) : nullptr;
  RowAccessor->SetRowBuffer(ShownRow);
  return ShownRow != nullptr;
}

bool TKAbstractCachedResultSet::RowUpdated() {
  return IsOnRow() && StoredRow(RowNumber)->UpdateState == rusModified;
}
bool TKAbstractCachedResultSet::RowInserted() {
  return IsOnRow() && StoredRow(RowNumber)->UpdateState == rusInserted;
}
bool TKAbstractCachedResultSet::RowDeleted() {
  return IsOnRow() && StoredRow(RowNumber)->UpdateState == rusDeleted;
}

int32_t TKAbstractCachedResultSet::CompareRows(int32_t row1, int32_t row2,
                                               const std::vector<int32_t>& columnIndices,
                                               const std::vector<bool>& columnDirs) {
  RequireOpenResult();
  FetchRowsUpTo(row1 > row2 ? row1 : row2);
  if (row1 < 1 || row1 > LastRowNumber || row2 < 1 || row2 > LastRowNumber)
    throw EKSQLException(MsgRowDataNotAvailable);
  return RowAccessor->CompareRowBuffers(StoredRow(row1), StoredRow(row2), columnIndices,
                                        columnDirs);
}

// ---- editing ----

void TKAbstractCachedResultSet::BeginRowEdit(int32_t columnIndex) {
  TKRowAccessor& accessor = Accessor();
  // A value of a type this library cannot hold is read-only: an edit would
  // be lost, or written back as NULL.
  if (columnIndex >= 1 && columnIndex <= accessor.ColumnCount() &&
      accessor.ColTypes()[static_cast<size_t>(columnIndex - 1)] == stUnknown)
    throw EKSQLException::Create(
        Format(MsgColumnTypeNotWritable, columnIndex, GetMetadata()->GetColumnLabel(columnIndex)));
  if (ShownRow == nullptr || accessor.RowBuffer() != ShownRow || ShownRow == EditBuffer.get() ||
      !IsOnRow())
    return;
  // Cloned blobs keep blob edits away from the stored row.
  accessor.CloneRowBuffer(StoredRow(RowNumber), EditBuffer.get());
  ShownRow = EditBuffer.get();
  accessor.SetRowBuffer(ShownRow);
}

void TKAbstractCachedResultSet::UpdateNull(int32_t columnIndex) {
  // The column setters call this first, so that the value lands in the edit copy or the insert row
  // and not in the stored row. It also makes sure the set is open before RowAccessor is used.
  BeginRowEdit(columnIndex);
  RowAccessor->SetNull(columnIndex);
}
void TKAbstractCachedResultSet::UpdateBoolean(int32_t columnIndex, bool value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetBoolean(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateByte(int32_t columnIndex, int8_t value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetByte(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateShort(int32_t columnIndex, int16_t value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetShort(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateInt(int32_t columnIndex, int32_t value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetInt(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateLong(int32_t columnIndex, int64_t value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetLong(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateFloat(int32_t columnIndex, float value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetFloat(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateDouble(int32_t columnIndex, double value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetDouble(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateBigDecimal(int32_t columnIndex, long double value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetBigDecimal(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateCharBuffer(int32_t columnIndex, const char* value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetCharBuffer(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateString(int32_t columnIndex, const std::string& value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetString(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateUnicodeString(int32_t columnIndex,
                                                    const std::u16string& value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetUnicodeString(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateBytes(int32_t columnIndex, const TByteDynArray& value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetBytes(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateDate(int32_t columnIndex, double value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetDate(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateTime(int32_t columnIndex, double value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetTime(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateTimestamp(int32_t columnIndex, double value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetTimestamp(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateAsciiStream(int32_t columnIndex, TStream* value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetAsciiStream(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateUnicodeStream(int32_t columnIndex, TStream* value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetUnicodeStream(columnIndex, value);
}
void TKAbstractCachedResultSet::UpdateBinaryStream(int32_t columnIndex, TStream* value) {
  BeginRowEdit(columnIndex);
  RowAccessor->SetBinaryStream(columnIndex, value);
}

// Needs an open set, a row under the accessor and an updatable set, checked in that order.
void TKAbstractCachedResultSet::CheckRowChangeable() {
  RequireOpenResult();
  if (!RowAccessor || RowAccessor->RowBuffer() == nullptr)
    throw EKSQLException(MsgRowDataNotAvailable);
  if (ResultSetConcurrency != caUpdatable) FailResultReadOnly();
}

void TKAbstractCachedResultSet::PostRowOrRestore(PKRowBlock row, PKRowBlock before, bool hadEntry) {
  try {
    PostPendingChanges(false);
  } catch (...) {
    // Posting may have failed on an older change; this row's own entry is
    // then still pending and goes only when this call added it.
    try {
      if (!hadEntry) {
        const auto entry = FindRowId(row->Index);
        if (entry != PendingChanges.end()) ForgetEntry(entry);
      }
      RowAccessor->CopyRowBuffer(before, row);
      ShownRow = row;
      RowAccessor->SetRowBuffer(row);
    } catch (...) {
      // The post's error is the one to report.
    }
    ReraiseAsSqlError();
  }
}

void TKAbstractCachedResultSet::UpdateRow() {
  CheckRowChangeable();
  if (!IsOnRow()) throw EKSQLException(MsgCannotUpdateEmptyRow);
  const PKRowBlock row = StoredRow(RowNumber);
  if (row->UpdateState == rusDeleted) throw EKSQLException(MsgCannotUpdateDeletedRow);
  if (ShownRow != EditBuffer.get()) return;

  TKRowBufferPtr before;
  if (!CachedUpdates) {
    before = RowAccessor->NewRowBuffer();
    RowAccessor->CopyRowBuffer(row, before.get());
  }
  const bool hadEntry = !SaveRowBeforeChange(row);
  const TKRowUpdateState state = row->UpdateState;
  RowAccessor->CopyRowBuffer(EditBuffer.get(), row);
  row->UpdateState = state == rusUnmodified ? rusModified : state;
  ShownRow = row;
  RowAccessor->SetRowBuffer(row);
  if (!CachedUpdates) PostRowOrRestore(row, before.get(), hadEntry);
}

void TKAbstractCachedResultSet::DeleteRow() {
  CheckRowChangeable();
  if (!IsOnRow() || ShownRow == nullptr) throw EKSQLException(MsgCannotDeleteEmptyRow);
  const PKRowBlock row = StoredRow(RowNumber);
  // A pending insert is simply dropped; the server never saw it.
  if (row->UpdateState == rusInserted) {
    RevertRow();
    return;
  }
  // Once more would queue a second DELETE, or send one that finds no row.
  if (row->UpdateState == rusDeleted) throw EKSQLException(MsgCannotDeleteDeletedRow);

  TKRowBufferPtr before;
  if (!CachedUpdates) {
    before = RowAccessor->NewRowBuffer();
    RowAccessor->CopyRowBuffer(row, before.get());
  }
  const bool hadEntry = !SaveRowBeforeChange(row);
  if (ShownRow == EditBuffer.get()) {
    // Edits made before the delete stay in the row.
    EditBuffer->UpdateState = rusDeleted;
    RowAccessor->CopyRowBuffer(EditBuffer.get(), row);
  } else {
    // The stored row is marked, also while the original is shown.
    row->UpdateState = rusDeleted;
  }
  if (!CachedUpdates) PostRowOrRestore(row, before.get(), hadEntry);
}

void TKAbstractCachedResultSet::InsertRow() {
  RequireOpenResult();
  const PKRowBlock remembered = RowAccessor->RowBuffer();
  // Written at once, the row joins the set's rows only once it is written:
  // they are kept in their order, and the resolver may read more of them
  // meanwhile.
  const TKRowBufferPtr written = CachedUpdates ? nullptr : RowAccessor->NewRowBuffer();
  PKRowBlock stored = nullptr;
  TKScopeFailure dropStored([&] {
    if (stored != nullptr) RowArena->DropLastRow();
  });
  const PKRowBlock row = written ? written.get() : (stored = NewStoredRow());
  // Copied, not moved: the insert row keeps its values until the row is in.
  RowAccessor->CopyRowBuffer(InsertBuffer.get(), row);
  row->UpdateState = rusInserted;
  row->Index = TakeRowId();
  SaveRowBeforeChange(row);
  if (written) {
    try {
      PostPendingChanges(false);
    } catch (...) {
      const auto entry = FindRowId(row->Index);
      if (entry != PendingChanges.end()) ForgetEntry(entry);
      RowAccessor->SetRowBuffer(remembered);
      ReraiseAsSqlError();
    }
    stored = NewStoredRow();
    RowAccessor->CopyRowBuffer(row, stored);
  }
  AppendRow(stored);
  stored = nullptr;
  RowAccessor->ClearRowBuffer(InsertBuffer.get());
  MoveToRow(LastRowNumber);
}

void TKAbstractCachedResultSet::CancelRowUpdates() {
  // Moving to the same row points ShownRow back at the stored block, which abandons the edit copy.
  MoveToRow(RowNumber);
}

void TKAbstractCachedResultSet::MoveToInsertRow() {
  RequireOpenResult();
  // RowNumber and ShownRow stay as they are, so MoveToCurrentRow can return to the same row with
  // an open edit intact.
  RowAccessor->SetRowBuffer(InsertBuffer.get());
}

void TKAbstractCachedResultSet::MoveToCurrentRow() {
  RequireOpenResult();
  RowAccessor->SetRowBuffer(IsOnRow() ? ShownRow : nullptr);
}

// ---- TKCachedResultSet ----

TKCachedResultSet::TKCachedResultSet(KPtr<IKResultSet> resultSet, const std::string& sql,
                                     KPtr<IKCachedResolver> resolver)
    : TKAbstractCachedResultSet(resultSet ? resultSet->GetStatement() : nullptr, sql),
      SourceResultSet(std::move(resultSet)) {
  // Both pointers start on the same resolver, and SetResolver can later replace the first. When
  // none is given, Open may create a generic one.
  Resolver = resolver;
  DriverResolver = std::move(resolver);
  Open();
}

// Close can rethrow the driver's error, and an exception leaving a destructor would end the
// program, so it is caught and reported here.
TKCachedResultSet::~TKCachedResultSet() {
  if (Closed) return;
  try {
    TKCachedResultSet::Close();
  } catch (...) {
    // The driver's set is released whatever its Close said.
    ReportDroppedFailure({});
  }
}

void TKCachedResultSet::Open() {
  if (!Closed) throw EKSQLException(MsgResultSetAlreadyOpen);
  if (!SourceResultSet) throw EKSQLException(MsgCanNotOpenResultSet);
  // Only what the row layout needs; names, tables and writability stay with
  // the driver's metadata.
  const KPtr<IKResultSetMetadata> metadata = SourceResultSet->GetMetadata();
  const int32_t count = metadata->GetColumnCount();
  TKColumnInfoList columns(static_cast<size_t>(count));
  for (int32_t i = 1; i <= count; ++i) {
    TKColumnInfo& column = columns[static_cast<size_t>(i - 1)];
    column.Currency = metadata->IsCurrency(i);
    column.Signed = metadata->IsSigned(i);
    column.ColumnDisplaySize = metadata->GetColumnDisplaySize(i);
    column.ColumnLabel = metadata->GetColumnLabel(i);
    column.Precision = metadata->GetPrecision(i);
    column.Scale = metadata->GetScale(i);
    column.ColumnType = metadata->GetColumnType(i);
  }
  ColumnInfos = std::move(columns);
  sourceExhausted_ = false;
  rowSource_.reset();
  gotColumns_.clear();
  rowSourcePlanned_ = false;
  TKAbstractCachedResultSet::Open();
}

void TKCachedResultSet::Close() {
  // Closed, not only released: whoever still holds the driver's metadata
  // holds its result set, and with it the server's cursor.
  KPtr<IKResultSet> source = std::move(SourceResultSet);
  rowSource_.reset();
  // The set closes whatever the driver's Close says.
  TKScopeExit closeSet([&] {
    TKAbstractCachedResultSet::Close();
    source.reset();
  });
  if (source) source->Close();
  closeSet.Run();
}

KPtr<IKResultSetMetadata> TKCachedResultSet::GetMetadata() {
  // After Close the source is gone and the base's metadata answers.
  if (SourceResultSet) return SourceResultSet->GetMetadata();
  return TKAbstractCachedResultSet::GetMetadata();
}

void TKCachedResultSet::CopySourceColumns(TKRowAccessor& accessor) {
  if (!rowSourcePlanned_) {
    rowSourcePlanned_ = true;
    rowSource_ = QueryInterface<IKRowBufferSource>(SourceResultSet);
    const std::vector<bool> direct =
        rowSource_ ? rowSource_->PlanRowBuffer(accessor) : std::vector<bool>();
    gotColumns_.clear();
    for (int32_t i = 1; i <= accessor.ColumnCount(); ++i)
      if (static_cast<size_t>(i - 1) >= direct.size() || !direct[static_cast<size_t>(i - 1)])
        gotColumns_.push_back(i);
  }
  if (rowSource_) rowSource_->FillRowBuffer(accessor);
  IKResultSet& source = *SourceResultSet;
  for (const int32_t i : gotColumns_)
    CopyResultColumn(source, i, ColumnInfos[static_cast<size_t>(i - 1)].ColumnType, accessor, i);
}

bool TKCachedResultSet::FetchRow() {
  if (sourceExhausted_ || !SourceResultSet) return false;
  if (!SourceResultSet->Next()) {
    sourceExhausted_ = true;
    return false;
  }
  if (MaxRows > 0 && LastRowNumber >= MaxRows) return true;

  TKRowAccessor& accessor = Accessor();
  const PKRowBlock row = NewStoredRow();
  row->Index = TakeRowId();
  row->UpdateState = rusUnmodified;
  {
    TKCurrentRowKeeper keeper(accessor);
    accessor.SetRowBuffer(row);
    // Not kept: the row goes back to the arena with its blobs.
    TKScopeExit drop([&] { RowArena->DropLastRow(); });
    CopySourceColumns(accessor);
    drop.Dismiss();
  }
  AppendRow(row);
  return true;
}

// Reads until the row is there, the source ends or MaxRows is reached. With MaxRows 10 a request
// for row 25 stops at 10; a MaxRows below 1 means no limit.
void TKCachedResultSet::FetchRowsUpTo(int32_t row) {
  // Nothing past MaxRows is kept, so nothing past it is read either.
  while (LastRowNumber < row && (MaxRows < 1 || LastRowNumber < MaxRows) && FetchRow()) {
  }
}

void TKCachedResultSet::FetchAllRows() {
  // The largest number serves as no bound, so reading ends at the end of the source or at MaxRows.
  FetchRowsUpTo(INT32_MAX);
}

bool TKCachedResultSet::MoveToRow(int32_t row) {
  RequireOpenResult();
  if (row < 0) {
    FetchAllRows();
    // Negative numbers count from the end, so all rows are needed first. With 5 rows, -1 gives 5
    // and -5 gives 1; -6 gives 0 and anything lower is raised to 0, before the first row.
    row = LastRowNumber + row + 1;
    if (row < 0) row = 0;
  } else {
    FetchRowsUpTo(row);
  }
  return TKAbstractCachedResultSet::MoveToRow(row);
}

bool TKCachedResultSet::Last() {
  // Until the source is read out, LastRowNumber is only the count of rows so far, so the methods
  // that depend on the end fetch everything first.
  FetchAllRows();
  return TKAbstractCachedResultSet::Last();
}

void TKCachedResultSet::AfterLast() {
  FetchAllRows();
  TKAbstractCachedResultSet::AfterLast();
}

bool TKCachedResultSet::IsLast() {
  // Merely asking can therefore read the whole result, though the current row stays where it is.
  FetchAllRows();
  return TKAbstractCachedResultSet::IsLast();
}

bool TKCachedResultSet::IsAfterLast() {
  FetchAllRows();
  return TKAbstractCachedResultSet::IsAfterLast();
}

// ---- TKVirtualResultSet ----

TKVirtualResultSet::TKVirtualResultSet(const TKColumnInfoList& columnInfos, const std::string& sql)
    : TKAbstractCachedResultSet(columnInfos, sql) {}

TKVirtualResultSet::~TKVirtualResultSet() = default;

void TKVirtualResultSet::SetType(TKCursorKind value) {
  TKAbstractCachedResultSet::SetType(value);
}

void TKVirtualResultSet::SetConcurrency(TKCursorAccess value) {
  TKAbstractCachedResultSet::SetConcurrency(value);
}

// There is no database behind this set, so new rows keep the values they were given.
void TKVirtualResultSet::FillRowDefaults(TKRowAccessor&) {}

// Posting succeeds without doing anything and needs no resolver. ApplyPendingUpdates then just
// marks the rows unmodified, except deleted ones, and empties the change lists.
void TKVirtualResultSet::PostRowChange(TKRowAccessor&, TKRowAccessor&) {}

} // namespace kelvo
