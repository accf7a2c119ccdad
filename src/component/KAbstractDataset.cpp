#include "kelvo/component/KAbstractDataset.h"

#include <algorithm>

#include "kelvo/component/KDatasetUtils.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"
#include "kelvo/platform/Variants.h"

namespace kelvo {

namespace {

// The connection component's SQL-wait cursor for the lifetime of a write.
class TWaitCursor {
public:
  // The connection may be null, in which case no cursor is shown. Begin and end stay paired even
  // when the write throws.
  explicit TWaitCursor(TKConnection* connection) : connection_(connection) {
    if (connection_) connection_->BeginWaitCursor();
  }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
  ~TWaitCursor() {
    if (connection_) connection_->EndWaitCursor();
  }

private:
  TKConnection* connection_;
};

} // namespace

TKAbstractDataset::TKAbstractDataset(TComponent* owner) : TKAbstractRODataset(owner) {
  SetLiveMode(true);
}

TKAbstractDataset::~TKAbstractDataset() {
  // The cursor must close while this class's hooks still run.
  CloseOnDestroy();
  // The update object outlives this dataset and would otherwise keep a pointer to it.
  if (updateObject_) updateObject_->SetDataSet(nullptr);
}

// ---------------------------------------------------------------------------
// Properties

void TKAbstractDataset::SetUpdateMode(TKUpdateMode value) {
  if (value == updateMode_) return;
  // The change closes the dataset: a row being edited is posted first, so
  // its typed values are written or cached, never dropped.
  PostPendingEdit();
  RequireNothingPending(Format(MsgPendingUpdatesBeforeSetting, "UpdateMode"));
  updateMode_ = value;
  if (Active()) Close();
}

void TKAbstractDataset::SetWhereMode(TKWhereMode value) {
  if (value == whereMode_) return;
  // The change closes the dataset: a row being edited is posted first, so
  // its typed values are written or cached, never dropped.
  PostPendingEdit();
  RequireNothingPending(Format(MsgPendingUpdatesBeforeSetting, "WhereMode"));
  whereMode_ = value;
  if (Active()) Close();
}

void TKAbstractDataset::RequireNothingPending(const std::string& message) const {
  if (UpdatesPending()) throw EKDatabaseError(message);
}

void TKAbstractDataset::InternalRefresh() {
  RequireNothingPending(MsgPendingUpdatesBeforeRefresh);
  TKAbstractRODataset::InternalRefresh();
}

void TKAbstractDataset::SetCachedUpdates(bool value) {
  if (value == cachedUpdates_) return;
  if (editableResult_ && !value) {
    CheckBrowseMode();
    ReadRowsUpTo(0); // pending inserts must not reach the open cursor (see InternalAddRecord)
    RunWrite([&] { editableResult_->SetCachedUpdates(false); });
  } else if (editableResult_) {
    editableResult_->SetCachedUpdates(true);
  }
  cachedUpdates_ = value;
}

void TKAbstractDataset::SetUpdateObject(TKUpdateSQL* value) {
  if (value == updateObject_) return;
  if (updateObject_) {
    RemoveFreeNotification(updateObject_);
    updateObject_->SetDataSet(nullptr);
  }
  updateObject_ = value;
  if (updateObject_) {
    FreeNotification(updateObject_);
    updateObject_->SetDataSet(this);
  }
  if (editableResult_)
    editableResult_->SetResolver(
        updateObject_ && updateObject_->Resolver() ? updateObject_->Resolver() : defaultResolver_);
}

void TKAbstractDataset::SetSequence(TKSequence* value) {
  if (value == sequence_) return;
  if (sequence_) RemoveFreeNotification(sequence_);
  sequence_ = value;
  if (sequence_) FreeNotification(sequence_);
}

void TKAbstractDataset::Notification(TComponent* component, TOperation operation) {
  TKAbstractRODataset::Notification(component, operation);
  if (operation != opRemove) return;
  if (updateObject_ && component == updateObject_) {
    // The open result set may still use this object's resolver, so the dataset closes before the
    // pointer is dropped. The object is being removed, so nothing is called on it here.
    if (Active()) Close();
    updateObject_ = nullptr;
  }
  if (sequence_ && component == sequence_) sequence_ = nullptr;
}

// ---------------------------------------------------------------------------
// Statement and result

KPtr<IKPreparedStatement> TKAbstractDataset::PrepareQueryStatement(const std::string& sql,
                                                                   const TStrings& properties) {
  // The modes go into a copy, which leaves the caller's properties unchanged; they take the place
  // of "update" and "where" values given there.
  TStringList settings;
  settings.Assign(properties);
  settings.SetValue("update", updateMode_ == umUpdateAll ? "all" : "changed");
  settings.SetValue("where", whereMode_ == wmWhereAll ? "all" : "keyonly");
  return TKAbstractRODataset::PrepareQueryStatement(sql, settings);
}

KPtr<IKResultSet> TKAbstractDataset::OpenQueryResult(const std::string& sql, int maxRows) {
  KPtr<IKResultSet> result = TKAbstractRODataset::OpenQueryResult(sql, maxRows);
  // A temporary result (field definitions of a closed dataset) is not the one edited.
  if (maxRows == 0) return result;
  editableResult_ = QueryInterface<IKCachedResultSet>(result);
  if (editableResult_) {
    defaultResolver_ = editableResult_->GetResolver();
    editableResult_->SetCachedUpdates(cachedUpdates_);
    if (updateObject_ && updateObject_->Resolver())
      editableResult_->SetResolver(updateObject_->Resolver());
  }
  return result;
}

void TKAbstractDataset::InternalClose() {
  editableResult_ = nullptr;
  defaultResolver_ = nullptr;
  TKAbstractRODataset::InternalClose();
}

// ---------------------------------------------------------------------------
// Writing

template <class Write> void TKAbstractDataset::RunWrite(Write&& write) {
  // Only EKSQLThrowable is translated; other exceptions pass through as they are. The cursor ends
  // in each case.
  TWaitCursor waitCursor(Connection());
  try {
    write();
  } catch (const EKSQLThrowable& error) {
    throw EKDatabaseError(error);
  }
}

// The accessor works directly on this buffer, so the call must come before CopyRowOut or
// CopyRowIn, which go through the accessor.
void TKAbstractDataset::UseRecordBuffer(TRecordBuffer buffer) {
  RecordAccessor()->SetRowBuffer(reinterpret_cast<PKRowBlock>(buffer));
}

// Returns true when the row is hidden, even if it was not in the list. The list's items are row
// numbers cast to pointers, not addresses, so nothing is freed when one is deleted.
bool TKAbstractDataset::DropRowIfHidden(int row) {
  if (editableResult_->GetRow() != row) editableResult_->MoveToRow(row);
  if (AcceptRow(row)) return false;
  const int index = VisibleRows().IndexOf(reinterpret_cast<void*>(static_cast<intptr_t>(row)));
  if (index >= 0) VisibleRows().Delete(index);
  return true;
}

void TKAbstractDataset::InternalPost() {
  if (!sequenceField_.empty() && sequence_) {
    TField* field = FieldByName(sequenceField_);
    if (field->IsNull()) field->SetAsLargeInt(sequence_->GetNextValue());
  }
  // The base's required-field check, not the read-only parent's refusal.
  // NOLINTNEXTLINE(bugprone-parent-virtual-call)
  TDataSet::InternalPost();
  if (!LiveMode()) FailReadOnly();
  const TRecordBuffer buffer = ActiveBuffer();
  if (!buffer) throw EKDatabaseError(MsgInternalError);
  {
    TWaitCursor waitCursor(Connection());
    if (State() == dsInsert)
      InternalAddRecord(buffer, false);
    else
      WriteEditedRow();
  }
  if (!SortedFields().empty()) {
    // The written row moves to its sorted place and stays the current one.
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    const TBookmarkStr bookmark = Bookmark();
    DisableControls();
    TKScopeExit enable([&] { EnableControls(); });
    SortVisibleRows();
    SetBookmark(bookmark);
    enable.Run();
  }
}

void TKAbstractDataset::WriteEditedRow() {
  const TRecordBuffer buffer = ActiveBuffer();
  // Visible positions count from 1, so 0 means there is no current row and nothing to write.
  if (!editableResult_ || !buffer || VisiblePos() < 1 || VisiblePos() > VisibleRowCount()) return;
  // A position in the view is not a row number: with row 2 of 3 filtered out, position 2 is row 3.
  const int row = VisibleRow(VisiblePos());
  RunWrite([&] {
    editableResult_->MoveToRow(row);
    UseRecordBuffer(buffer);
    CopyRowOut(*editableResult_, FieldOrder(), Fields(), *RecordAccessor());
    editableResult_->UpdateRow();
  });
  // When the last row drops out, the position steps back: 3 of 3 becomes 2 of 2, and 1 of 1
  // becomes 0.
  if (DropRowIfHidden(row)) SetVisiblePos(std::min(VisiblePos(), VisibleRowCount()));
}

void TKAbstractDataset::InternalAddRecord(TRecordBuffer buffer, bool append) {
  if (!buffer || buffer != ActiveBuffer()) throw EKDatabaseError(MsgInternalError);
  if (!LiveMode()) FailReadOnly();
  // Every row is read before one is inserted, appended or not: the server's
  // open cursor would hand back a row this transaction inserted once more.
  ReadRowsUpTo(0);
  if (!editableResult_) return;
  int row = 0;
  RunWrite([&] {
    editableResult_->MoveToInsertRow();
    UseRecordBuffer(buffer);
    CopyRowOut(*editableResult_, FieldOrder(), Fields(), *RecordAccessor());
    editableResult_->InsertRow();
    row = editableResult_->GetRow();
  });
  SetRowsRead(RowsRead() + 1);
  if (!AcceptRow(row)) return;
  void* item = reinterpret_cast<void*>(static_cast<intptr_t>(row));
  if (append) {
    VisibleRows().Add(item);
    SetVisiblePos(VisibleRowCount());
  } else {
    SetVisiblePos(std::max(VisiblePos(), 1));
    VisibleRows().Insert(std::min(VisiblePos() - 1, VisibleRowCount()), item);
  }
}

void TKAbstractDataset::InternalDelete() {
  if (!LiveMode()) FailReadOnly();
  if (!editableResult_ || !ActiveBuffer() || VisiblePos() < 1 || VisiblePos() > VisibleRowCount())
    return;
  const int row = VisibleRow(VisiblePos());
  RunWrite([&] {
    editableResult_->MoveToRow(row);
    editableResult_->DeleteRow();
  });
  // Once the row is gone, the same position names the row after it. Only if no further row can be
  // read for that position does it move back, as from 5 of 5 to 4.
  if (DropRowIfHidden(row) && !ReadRowsUpTo(VisiblePos()))
    SetVisiblePos(std::min(VisiblePos(), VisibleRowCount()));
}

void TKAbstractDataset::InternalCancel() {
  const TRecordBuffer buffer = ActiveBuffer();
  // A new row reaches the result set only when posted, so cancelling an insert has nothing to
  // restore. For an edit, the buffer is filled again from the row's stored values.
  if (State() != dsEdit || !editableResult_ || !buffer || VisiblePos() < 1 ||
      VisiblePos() > VisibleRowCount())
    return;
  editableResult_->MoveToRow(VisibleRow(VisiblePos()));
  UseRecordBuffer(buffer);
  CopyRowIn(*editableResult_, FieldOrder(), Fields(), *RecordAccessor());
}

// ---------------------------------------------------------------------------
// Cached updates

bool TKAbstractDataset::UpdatesPending() const {
  return editableResult_ && editableResult_->HasPendingUpdates();
}

void TKAbstractDataset::ApplyUpdates() {
  if (!Active()) return;
  if (IsEditState(State())) Post();
  if (BeforeApplyUpdates) BeforeApplyUpdates(this);
  if (editableResult_) {
    ReadRowsUpTo(0); // pending inserts must not reach the open cursor (see InternalAddRecord)
    RunWrite([&] { editableResult_->ApplyPendingUpdates(); });
  }
  if (State() != dsInactive) Resync(0);
  if (AfterApplyUpdates) AfterApplyUpdates(this);
}

void TKAbstractDataset::CommitUpdates() {
  if (!Active()) return;
  CheckBrowseMode();
  // Forgetting pending changes here would lose them without a word: apply them.
  if (UpdatesPending()) ApplyUpdates();
}

// ---------------------------------------------------------------------------
// Provider

bool TKAbstractDataset::PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta) {
  if (!delta || cachedUpdates_) return false;
  const bool wasActive = Active();
  const bool wasLive = LiveMode();
  // A read-only dataset reopens with an updatable result.
  const auto setLive = [this](bool live) {
    if (LiveMode() == live) return;
    Close();
    SetLiveMode(live);
  };
  bool written = false;
  TBookmark bookmark;
  bool disabled = false;
  try {
    setLive(true);
    if (!Active()) Open();
    CheckBrowseMode();
    DisableControls();
    disabled = true;
    bookmark = GetBookmark();
    written = WriteDeltaRecord(updateKind, *delta);
  } catch (...) {
    // Whatever failed is the provider's to write; nothing is left half done.
    try {
      if (IsEditState(State())) Cancel();
    } catch (...) {
      ReportDroppedFailure({});
    }
  }
  if (Active()) {
    if (!bookmark.empty() && BookmarkValid(bookmark))
      GotoBookmark(bookmark);
    else
      First();
  }
  if (disabled) EnableControls();
  setLive(wasLive);
  if (wasActive && !Active()) Open();
  if (!wasActive && Active()) Close();
  return written;
}

bool TKAbstractDataset::WriteDeltaRecord(TUpdateKind updateKind, TDataSet& delta) {
  if (updateKind != ukInsert) {
    const std::string keyFields = KeyFieldList();
    bool dataOnly = true;
    std::vector<TPlatformVariant> keys;
    for (const TField* key : ParseFieldList(*this, keyFields, dataOnly))
      keys.push_back(delta.FieldByName(key->FieldName())->OldValue());
    if (keys.empty() || !Locate(keyFields, keys.size() == 1 ? keys.front() : VarArrayOf(keys), 0))
      return false;
  }
  if (updateKind == ukDelete) {
    Delete();
    return true;
  }
  if (updateKind == ukInsert)
    Append();
  else
    Edit();
  for (int i = 0; i < delta.Fields().Count(); ++i) {
    const TField* source = delta.Fields()[i];
    TField* target = FindField(source->FieldName());
    if (!target || target->FieldKind() != fkData) continue;
    const TPlatformVariant value = source->NewValue();
    // Unassigned: the delta did not change it. Null clears; blobs go through
    // blob streams, large integers at 64 bits.
    if (!VarIsEmpty(value)) target->SetAsVariant(value);
  }
  Post();
  return true;
}

void TKAbstractDataset::CancelUpdates() {
  if (!Active()) return;
  if (IsEditState(State())) Cancel();
  if (!editableResult_) return;
  editableResult_->DiscardPendingUpdates();
  RebuildVisibleRows();
}

} // namespace kelvo
