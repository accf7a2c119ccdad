#include "kelvo/platform/Db.h"

#include <algorithm>
#include <cstring>

#include "kelvo/platform/DbConsts.h"
#include "kelvo/platform/DbUtils.h"
#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

using namespace DbConsts;

namespace {

bool IsDateTimeType(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

void Fire(const TDataSetNotifyEvent& event, TDataSet* dataSet) {
  if (event) event(dataSet);
}

} // namespace

void DatabaseError(const std::string& message, const TComponent* component) {
  // A named component prefixes its message: for a component named Orders the text becomes "Orders:
  // " followed by the message.
  if (component && !component->Name().empty())
    throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(std::string_view format, const std::vector<FormatArg>& args,
                      const TComponent* component) {
  DatabaseError(FormatList(format, args), component);
}

void Abort() {
  throw EAbort();
}

// ---------------------------------------------------------------------------
// Life and state

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fieldDefs_(this), fields_(this) {}

TDataSet::~TDataSet() {
  destroying_ = true;
  // Each source's links hear that the dataset goes. What they raise cannot
  // leave a destructor; the source has let go of the dataset before it tells
  // them, so every one is let go all the same.
  while (!dataSources_.empty()) {
    try {
      dataSources_.back()->SetDataSet(nullptr);
    } catch (...) {
    }
  }
  DestroyFields();
  for (TField* field : fields_)
    field->DetachDataSet();
  fields_.Clear();
}

void TDataSet::CloseOnDestroy() noexcept {
  destroying_ = true;
  if (state_ == dsInactive && !cursorOpen_) return;
  // A destructor cannot report what fails here. The links hear of the state
  // first; the cursor and the buffers are let go even when a link raised,
  // and what the cursor's own close leaves, its guards free.
  try {
    SetState(dsInactive);
  } catch (...) {
  }
  try {
    CloseCursor();
  } catch (...) {
  }
}

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  // The new state is stored before the event, since the sources read it back through State(). A
  // change of state also forgets modified_.
  state_ = value;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Changes the state without an event and holds back others by raising disableCount_. Each call
// needs a RestoreState with the returned value, on the exception path as well.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState old = state_;
  state_ = value;
  ++disableCount_;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  --disableCount_;
}

TPlatformVariant TDataSet::GetStateFieldValue(TDataSetState state, const TField* field) {
  const TDataSetState saved = SetTempState(state);
  TKScopeExit restore([&] { RestoreState(saved); });
  return field->AsVariant();
}

void TDataSet::Loaded() {
  // The base clears csLoading, without which SetActive below would only store the wish again.
  TComponent::Loaded();
  if (streamedActive_) {
    streamedActive_ = false;
    SetActive(true);
  }
}

void TDataSet::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // A lookup dataset that goes away is forgotten by the fields that refer to it, so
  // CalcLookupValue finds null instead of a dangling pointer.
  if (operation == opRemove)
    for (TField* field : fields_)
      if (field->LookupDataSet() == component) field->SetLookupDataSet(nullptr);
}

void TDataSet::SetActive(bool value) {
  if (ComponentState() & csLoading) {
    streamedActive_ = value;
    return;
  }
  if (value == Active()) return;
  if (value) {
    DoBeforeOpen();
    {
      // A failed open leaves the dataset closed, with nothing held.
      TKScopeFailure closeAgain([&] {
        state_ = dsInactive;
        CloseCursor();
      });
      OpenCursor();
    }
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!destroying_) DoBeforeClose();
    SetState(dsInactive);
    CloseCursor();
    if (!destroying_) DoAfterClose();
  }
}

void TDataSet::OpenCursor() {
  CheckInactive();
  // Noted before InternalOpen, which may add fields and so hide whether there were any beforehand.
  defaultFields_ = fields_.Count() == 0;
  InternalOpen();
  // Must be set before UpdateBufferCount, which does nothing without an open cursor. That call
  // allocates the buffers and, as the state is still dsInactive, also reads the first records.
  cursorOpen_ = true;
  fieldDefs_.SetUpdated(true);
  ClearBuffers();
  UpdateBufferCount();
  // Fetching a record cleared both flags, yet the window starts at the beginning. With no records,
  // ClearBuffers has left eof_ true as well, which is how IsEmpty recognises an empty dataset.
  bof_ = true;
}

void TDataSet::CloseCursor() {
  FreeFieldBuffers();
  ClearBuffers();
  FreeBuffers();
  cursorOpen_ = false;
  InternalClose();
}

bool TDataSet::IsEmpty() const {
  // Insert on an empty dataset leaves both flags true although a new record exists, hence the test
  // of the state.
  return bof_ && eof_ && state_ != dsInsert && state_ != dsSetKey;
}

bool TDataSet::IsSequenced() {
  return true;
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(DataSetClosed, this);
}

void TDataSet::CheckInactive() {
  if (!Active()) return;
  // A designer may change a property of an open dataset: it is closed quietly, where a running
  // program gets an exception.
  if (ComponentState() & csDesigning)
    Close();
  else
    DatabaseError(DataSetOpen, this);
}

void TDataSet::CheckBiDirectional() const {
  if (uniDirectional_) DatabaseError(DataSetUnidirectional, this);
}

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(DataSetReadOnly, this);
}

// ---------------------------------------------------------------------------
// The record window

TRecordBuffer TDataSet::ActiveBuffer() const {
  // Null when the window holds no record, so callers must be ready for that.
  return recordCount_ > 0 ? buffers_[static_cast<size_t>(activeRecord_)] : nullptr;
}

TRecordBuffer TDataSet::TempBuffer() const {
  // The spare buffer just behind the records. buffers_ has bufferCount_ + 1 entries, so the index
  // is valid even when the window is full.
  return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(recordCount_)];
}

TRecordBuffer TDataSet::Buffers(int index) const {
  return buffers_.at(static_cast<size_t>(index));
}

// The window must serve the link with the most rows: links of 1, 5 and 12 rows give 12. Without
// links it is one record.
void TDataSet::UpdateBufferCount() {
  if (!cursorOpen_) return;
  int count = 1;
  for (const TDataSource* source : dataSources_)
    for (const TDataLink* link : source->links_)
      count = std::max(count, link->bufferCount_);
  SetBufferCount(count);
}

// Resizes the window and keeps the active record in it. Shrinking drops records, growing fetches
// more, and dropped counts how far the remaining records moved up; it is negative when records
// were added above.
void TDataSet::SetBufferCount(int value) {
  value = std::max(value, 1);
  if (value == bufferCount_ && !buffers_.empty()) return;
  const int oldCount = recordCount_;
  windowShift_ = 0;
  int dropped = 0;
  if (value < bufferCount_ && !buffers_.empty()) {
    // Drop records from the top while the active one stays, then from the bottom.
    if (recordCount_ > value) {
      // With 10 records, active index 7 and a new size of 4, min(7, 6) drops 6 from the top and
      // the active one gets index 1. With active index 2, only 2 go from the top, it gets index 0,
      // and the rest go from the bottom.
      dropped = std::min(activeRecord_, recordCount_ - value);
      // The dropped buffers move behind the kept ones and are reused as the spare or freed below.
      std::rotate(buffers_.begin(), buffers_.begin() + dropped, buffers_.begin() + recordCount_);
      activeRecord_ -= dropped;
      recordCount_ = std::min(recordCount_ - dropped, value);
      currentRecord_ -= dropped;
      // -1 says that the cursor stands on no record of the window, so the next SetCurrentRecord
      // has to position it.
      if (currentRecord_ < 0 || currentRecord_ >= recordCount_) currentRecord_ = -1;
    }
    for (size_t i = static_cast<size_t>(value) + 1; i < buffers_.size(); ++i)
      FreeRecordBuffer(buffers_[i]);
    buffers_.resize(static_cast<size_t>(value) + 1);
    bufferCount_ = value;
  } else {
    while (buffers_.size() < static_cast<size_t>(value) + 1) {
      // The slot comes first, so a failing push_back cannot leak a buffer, and FreeBuffers skips a
      // slot that is still null.
      buffers_.push_back(nullptr);
      buffers_.back() = AllocRecordBuffer();
    }
    // GetNextRecords fills up to bufferCount_, so the new size must be in place before it. On
    // opening, the dataset is inactive with both flags true, and this is where its first records
    // are read.
    bufferCount_ = value;
    // Fill the new room: forward first, then with records before the window.
    if (recordCount_ > 0 || (bof_ && eof_ && state_ == dsInactive)) GetNextRecords();
    if (recordCount_ > 0 && recordCount_ < bufferCount_ && !uniDirectional_ &&
        !IsEditState(state_)) {
      const int before = GetPriorRecords();
      // Three records added above give -3, and subtracting that moves the top row of each link
      // down by three, onto the same records as before.
      dropped = -before;
    }
  }
  for (TDataSource* source : dataSources_)
    for (TDataLink* link : source->links_) {
      link->firstRecord_ -= dropped;
      link->UpdateRange();
    }
  // Controls are told only when the window changed, and not during opening, when they are still
  // inactive.
  if (state_ != dsInactive && (dropped != 0 || recordCount_ != oldCount))
    DataEvent(deDataSetChange, 0);
}

void TDataSet::FreeBuffers() noexcept {
  for (TRecordBuffer& buffer : buffers_)
    if (buffer) FreeRecordBuffer(buffer);
  buffers_.clear();
  bufferCount_ = 0;
  calcBuffer_ = nullptr;
}

void TDataSet::ClearBuffers() noexcept {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  // Both ends at once mean empty; the caller corrects the flags once it has fetched something.
  bof_ = true;
  eof_ = true;
}

// Makes buffers_[0] the single, active record. The caller must have put the record there already.
void TDataSet::ActivateBuffers() noexcept {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

// Moves one buffer and shifts those between by one place. Moving index 0 to 3 turns A B C D into B
// C D A; only pointers move, no record is copied.
void TDataSet::MoveBuffer(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  const auto cur = buffers_.begin() + curIndex;
  const auto target = buffers_.begin() + newIndex;
  if (curIndex < newIndex)
    std::rotate(cur, cur + 1, target + 1);
  else
    std::rotate(target, cur, cur + 1);
}

// Puts the descendant's cursor on the record at index, unless it stands there already. A one-way
// cursor cannot go back, so for it only the index is noted.
void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  if (!uniDirectional_) {
    const TRecordBuffer buffer = buffers_[static_cast<size_t>(index)];
    switch (GetBookmarkFlag(buffer)) {
    // An inserted record carries the bookmark of the record it was placed before, so the cursor
    // lands on that one.
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
    }
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Reads into the spare buffer first, so a failed read leaves the records of the window untouched.
// The active index does not change here; MoveBy adjusts it.
bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (recordCount_ > 0) {
    // After an unposted insert the cursor stands on the record that follows
    // it; after an unposted append nothing follows.
    const TBookmarkFlag flag = GetBookmarkFlag(buffers_[static_cast<size_t>(recordCount_ - 1)]);
    if (flag == bfEOF) return false;
    SetCurrentRecord(recordCount_ - 1);
    if (flag == bfInserted) mode = gmCurrent;
  }
  if (GetRecord(buffers_[static_cast<size_t>(recordCount_)], mode, true) != grOK) {
    // The failed read may have moved the cursor off the record that currentRecord_ names.
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else if (recordCount_ < bufferCount_) {
    ++recordCount_;
  } else {
    // In a full window of 5 the new record is in buffers_[5]; the rotation puts it at index 4 and
    // makes the oldest buffer the new spare.
    MoveBuffer(0, recordCount_);
    ++windowShift_;
  }
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  CheckBiDirectional();
  if (recordCount_ > 0) {
    // A new record flagged bfBOF was inserted into an empty dataset, so nothing precedes it.
    if (GetBookmarkFlag(buffers_[0]) == bfBOF) return false;
    SetCurrentRecord(0);
  }
  if (GetRecord(buffers_[static_cast<size_t>(recordCount_)], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    // The spare buffer with the new record goes to the front. In a full window the last record
    // falls into the spare place; otherwise the count grows, and the active index with it, so the
    // same record stays active.
    MoveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) {
      ++recordCount_;
      ++activeRecord_;
    }
    --windowShift_;
  }
  currentRecord_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int count = 0;
  // The size is tested first, so a full window is not scrolled by accident.
  while (recordCount_ < bufferCount_ && GetNextRecord())
    ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord())
    ++count;
  return count;
}

void TDataSet::Resync(TResyncMode mode) {
  if (uniDirectional_ || buffers_.empty()) return;
  const TRecordBuffer scratch = buffers_[static_cast<size_t>(recordCount_)];
  if (mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(scratch, gmCurrent, true) != grOK) DatabaseError(RecordNotFound, this);
  } else if (GetRecord(scratch, gmCurrent, false) != grOK &&
             GetRecord(scratch, gmNext, false) != grOK &&
             GetRecord(scratch, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  int count = (mode & rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  TKScopeExit notify([&] { DataEvent(deDataSetChange, 0); });
  while (count > 0 && GetPriorRecord())
    --count;
  GetNextRecords();
  GetPriorRecords();
  notify.Run();
}

// ---------------------------------------------------------------------------
// Navigation

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  TKScopeExit notify([&] {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
  });
  InternalFirst();
  GetNextRecord();
  GetNextRecords();
  notify.Run();
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBiDirectional();
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  TKScopeExit notify([&] {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
  });
  InternalLast();
  GetPriorRecord();
  GetPriorRecords();
  notify.Run();
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((distance > 0 && eof_) || (distance < 0 && bof_) || distance == 0) return 0;
  bof_ = false;
  eof_ = false;
  windowShift_ = 0;
  TKScopeExit notify([&] { DataEvent(deDataSetScroll, windowShift_); });
  while (distance > 0) {
    if (activeRecord_ < recordCount_ - 1) {
      ++activeRecord_;
    } else {
      const bool full = recordCount_ >= bufferCount_;
      if (!GetNextRecord()) {
        eof_ = true;
        break;
      }
      if (!full) ++activeRecord_;
    }
    --distance;
    ++moved;
  }
  while (distance < 0) {
    if (activeRecord_ > 0) {
      --activeRecord_;
    } else {
      if (!GetPriorRecord()) {
        bof_ = true;
        break;
      }
      activeRecord_ = 0;
    }
    ++distance;
    --moved;
  }
  notify.Run();
  DoAfterScroll();
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // Resync starts from the cursor, so it is brought to the active record before the data is read
  // again.
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  DoAfterRefresh();
}

// ---------------------------------------------------------------------------
// Bookmarks

bool TDataSet::BookmarkAvailable() {
  // A new record not yet posted has another flag than bfCurrent, and so has no bookmark of its
  // own.
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && recordCount_ > 0 &&
         bookmarkSize_ > 0 && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  // Empty means no bookmark, and GotoBookmark ignores an empty one, so the pair can be used
  // without a test.
  if (!BookmarkAvailable()) return {};
  TBookmark bookmark(static_cast<size_t>(bookmarkSize_));
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // The record must still exist, or Resync throws; it is shown in the middle of the window.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

// Descendants that can order their bookmarks override this; here any two count as equal.
int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) {
  return 0;
}

bool TDataSet::BookmarkValid(const TBookmark&) {
  return false;
}

TBookmarkStr TDataSet::Bookmark() {
  const TBookmark bookmark = GetBookmark();
  return TBookmarkStr(bookmark.begin(), bookmark.end());
}

void TDataSet::SetBookmark(const TBookmarkStr& value) {
  GotoBookmark(TBookmark(value.begin(), value.end()));
}

// ---------------------------------------------------------------------------
// Editing

void TDataSet::CheckOperation(const std::function<void()>& operation,
                              const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      // Repeated on each attempt, because the failed operation or the handler may have moved the
      // cursor.
      UpdateCursorPos();
      operation();
      return;
    } catch (EDatabaseError& error) {
      TDataAction action = daFail;
      if (errorEvent) errorEvent(this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // The default for a record placed before another; Insert and Append overwrite it with bfBOF or
  // bfEOF where no record follows.
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Edit() {
  if (IsEditState(state_)) return;
  // There is no record to edit in an empty dataset, so a new one is started instead.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // Done before the state changes, so if the record cannot be edited the dataset stays in browse
  // mode.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  {
    TKScopeFailure browseAgain([&] {
      UpdateCursorPos();
      FreeFieldBuffers();
      SetState(dsBrowse);
      Resync(0);
    });
    DoOnNewRecord();
  }
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before the buffers move, while the active one is still the record that the new one will
  // precede.
  TBookmark current;
  if (recordCount_ > 0) {
    current.resize(static_cast<size_t>(std::max(bookmarkSize_, 0)));
    if (!current.empty()) GetBookmarkData(ActiveBuffer(), current.data());
  }
  // The scratch buffer becomes the new record, before the active one.
  MoveBuffer(recordCount_, activeRecord_);
  // In a full window of 5 with active index 2, the old records 2 to 4 have moved to 3 to 5, so the
  // last one is now the spare and leaves the window.
  const TRecordBuffer buffer = buffers_[static_cast<size_t>(activeRecord_)];
  InitRecord(buffer);
  if (recordCount_ == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else if (!current.empty())
    SetBookmarkData(buffer, current.data());
  // A full window keeps its count, as one record fell out at the bottom.
  if (recordCount_ < bufferCount_) ++recordCount_;
  // The indexes shifted, so currentRecord_ no longer names the record under the cursor.
  CursorPosChanged();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  const TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  // Must be set before GetPriorRecords: for this flag SetCurrentRecord goes to the end, and the
  // record read before that point is the last one.
  SetBookmarkFlag(buffer, bfEOF);
  recordCount_ = 1;
  activeRecord_ = 0;
  bof_ = false;
  // Each record read goes above the new one and raises activeRecord_, so the new record stays
  // active at the bottom.
  if (!uniDirectional_) GetPriorRecords();
  InternalLast();
  // InternalLast has put the cursor where the bfEOF flag says the new record stands, so no further
  // positioning is needed.
  currentRecord_ = activeRecord_;
  EndInsertAppend();
}

void TDataSet::Post() {
  // Lets the controls write their pending text into the fields before the record is stored. It
  // throws when the dataset is not being edited.
  UpdateRecord();
  // UpdateRecord also accepts dsSetKey, in which the base has no record to store.
  if (!IsEditState(state_)) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  // If this throws, the state is still dsEdit or dsInsert, so the user can correct the values and
  // post again.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (!IsEditState(state_)) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Read before the state changes. Cancelling a new record makes another one active, which counts
  // as a scroll; cancelling an edit stays on its record.
  const bool scrolls = state_ == dsInsert;
  if (scrolls) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
  if (scrolls) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A new record is not stored yet, so deleting it means giving it up.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError(DataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // The deleted record can no longer be read, so Resync tries the next and then the previous one,
  // and empties the window when neither exists.
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(state_) && state_ != dsSetKey) DatabaseError(NotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

// Ends a pending edit before the dataset moves or closes the record. It leaves an inactive dataset
// with an exception and does nothing more in browse mode.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
  case dsEdit:
  case dsInsert:
    // Must come before the test of modified_, since text that a control still holds sets that flag
    // only when it is written to its field.
    UpdateRecord();
    if (modified_)
      Post();
    else
      Cancel();
    break;
  case dsSetKey:
    Post();
    break;
  default:
    break;
  }
}

TUpdateStatus TDataSet::UpdateStatus() {
  return usUnmodified;
}

void TDataSet::InsertOrAppendRecord(const std::vector<TPlatformVariant>& values, bool append) {
  if (append)
    Append();
  else
    Insert();
  // Surplus values are ignored, and fields without a value keep what the new record gave them. An
  // empty variant skips its field in the same way.
  const size_t count = std::min(values.size(), static_cast<size_t>(fields_.Count()));
  for (size_t i = 0; i < count; ++i)
    if (!VarIsEmpty(values[i])) fields_[static_cast<int>(i)]->SetAsVariant(values[i]);
  Post();
}

void TDataSet::InsertRecord(const std::vector<TPlatformVariant>& values) {
  InsertOrAppendRecord(values, false);
}

void TDataSet::AppendRecord(const std::vector<TPlatformVariant>& values) {
  InsertOrAppendRecord(values, true);
}

void TDataSet::ClearFields() {
  if (!IsEditState(state_) && state_ != dsSetKey) DatabaseError(NotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  FreeFieldBuffers();
  // InternalInitRecord and not InitRecord, because that would reset the bookmark flag and lose the
  // place of a new record.
  InternalInitRecord(ActiveBuffer());
  if (state_ != dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

void TDataSet::InternalPost() {
  // Read-only and calculated fields are left out, as the user could not fill them. The control
  // gets the focus before the exception leaves.
  for (TField* field : fields_)
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData &&
        field->IsNull()) {
      field->FocusControl();
      DatabaseErrorFmt(FieldRequired, {field->DisplayName()});
    }
}

void TDataSet::FreeFieldBuffers() {}

// ---------------------------------------------------------------------------
// Field data

bool TDataSet::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  // Only date and time types have a second format. A null buffer asks whether there is a value, so
  // there is nothing to convert.
  if (nativeFormat || !buffer || !IsDateTimeType(field->DataType()))
    return GetFieldData(field, buffer);
  alignas(8) uint8_t native[8] = {};
  // Without a value the caller's buffer stays untouched.
  if (!GetFieldData(field, native)) return false;
  DataConvert(field, native, buffer, false);
  return true;
}

void TDataSet::SetFieldData(TField*, const void*) {
  DatabaseError(DataSetReadOnly, this);
}

void TDataSet::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  if (nativeFormat || !buffer || !IsDateTimeType(field->DataType())) {
    SetFieldData(field, buffer);
    return;
  }
  alignas(8) uint8_t native[8] = {};
  // The last argument gives the direction: true converts to the native format, false in
  // GetFieldData converts from it.
  DataConvert(field, buffer, native, true);
  SetFieldData(field, native);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode) {
  DatabaseErrorFmt(BlobNotSupported, {field->DisplayName()}, this);
}

int TDataSet::Translate(const char* src, char* dest, bool) {
  if (!src) return 0;
  const size_t length = std::strlen(src);
  // The terminator is copied too: "abc" moves 4 bytes and returns 3. memmove allows the buffers to
  // overlap.
  if (dest && dest != src) std::memmove(dest, src, length + 1);
  return static_cast<int>(length);
}

// Updates the dataset's own flags and calculated fields, then passes the event on unless controls
// are disabled. For deFieldChange, info is the field.
void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deFieldChange) {
    TField* field = reinterpret_cast<TField*>(info);
    // Calculated and lookup fields are not stored, so a change to them does not make the record
    // worth posting.
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
    if (state_ != dsSetKey && autoCalcFields_ && field->FieldKind() == fkData && HasCalcFields())
      GetCalcFields(ActiveBuffer());
  }
  if (disableCount_ == 0) {
    NotifyDataSources(event, info);
  } else if (event == deUpdateState && state_ == dsInactive && disableState_ != dsInactive) {
    // The controls must learn that the dataset closed even while disabled.
    NotifyDataSources(event, info);
    disableState_ = dsInactive;
  } else if (event == deLayoutChange) {
    // Remembered instead of sent; EnableControls then reports a layout change in place of a plain
    // data change.
    enableEvent_ = deLayoutChange;
  }
  // Runs even while controls are disabled, and after them, so the field's own handler finds
  // calculated fields already updated.
  if (event == deFieldChange) reinterpret_cast<TField*>(info)->Change();
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info) {
  // A copy, because a handler may attach or detach sources. The search in the live list then skips
  // a source that has left meanwhile.
  const std::vector<TDataSource*> sources = dataSources_;
  for (TDataSource* source : sources)
    if (std::find(dataSources_.begin(), dataSources_.end(), source) != dataSources_.end())
      source->DataEvent(event, info);
}

bool TDataSet::HasCalcFields() const {
  return std::any_of(fields_.begin(), fields_.end(), [](const TField* field) {
    return field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup;
  });
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (!buffer || !HasCalcFields()) return;
  const TDataSetState saved = SetTempState(dsCalcFields);
  const TRecordBuffer savedBuffer = calcBuffer_;
  calcBuffer_ = buffer;
  TKScopeExit restore([&] {
    calcBuffer_ = savedBuffer;
    RestoreState(saved);
  });
  ClearCalcFields(buffer);
  CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer) {
  // Lookup values come before the event, so OnCalcFields can use them.
  for (TField* field : fields_)
    if (field->FieldKind() == fkLookup) CalcLookupValue(field);
  DoOnCalcFields();
}

void TDataSet::CalcLookupValue(TField* field) {
  TDataSet* lookup = field->LookupDataSet();
  if (!lookup || !lookup->Active() || field->KeyFields().empty()) return;
  const TPlatformVariant keys = FieldValues(field->KeyFields());
  // Without a key there is nothing to look up, and the field stays cleared as ClearCalcFields left
  // it.
  if (VarIsNull(keys)) return;
  field->SetAsVariant(lookup->Lookup(field->LookupKeyFields(), keys, field->LookupResultField()));
}

void TDataSet::CheckFieldCompatibility(TField* field, const TFieldDef* fieldDef) {
  if (field->DataType() != fieldDef->DataType())
    DatabaseErrorFmt(FieldTypeMismatch,
                     {field->DisplayName(), FieldTypeName(field->DataType()),
                      FieldTypeName(fieldDef->DataType())},
                     this);
  CheckFieldSize(field, fieldDef);
}

void TDataSet::CheckFieldSize(TField* field, const TFieldDef* fieldDef) {
  switch (field->DataType()) {
  case ftBCD:
  case ftBytes:
  case ftVarBytes:
  case ftReference:
    if (field->Size() != fieldDef->Size())
      DatabaseErrorFmt(FieldSizeMismatch, {field->DisplayName(), field->Size(), fieldDef->Size()},
                       this);
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------------------
// Fields

TFieldDefs& TDataSet::FieldDefs() {
  return fieldDefs_;
}

void TDataSet::InitFieldDefs() {
  InternalInitFieldDefs();
}

void TDataSet::AddField(TField* field) {
  fields_.Add(field);
}

void TDataSet::RemoveField(TField* field) {
  fields_.Remove(field);
}

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    const TFieldDef* def = fieldDefs_[i];
    if (def->DataType() != ftUnknown && !(def->Attributes() & faHiddenCol))
      def->CreateField(this, this);
  }
}

void TDataSet::DestroyFields() {
  // Collected first, since deleting a field may take it out of fields_ during the loop.
  std::vector<TField*> own;
  for (TField* field : fields_)
    if (field->Owner() == this) own.push_back(field);
  for (TField* field : own)
    delete field;
}

// Connects fields to the columns of the open cursor by name. Afterwards FieldNo is the number from
// the definition, -1 for a field without a column, and 0 when unbound. Only a data field must have
// a definition; an internally calculated one may do without.
void TDataSet::BindFields(bool binding) {
  for (TField* field : fields_) {
    if (!binding) {
      field->SetFieldNo(0);
    } else if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
      const TFieldDef* def = fieldDefs_.FindDef(field->FieldName());
      if (def) {
        CheckFieldCompatibility(field, def);
        field->SetFieldNo(def->FieldNo());
      } else if (field->FieldKind() == fkData) {
        DatabaseErrorFmt(FieldNotFound, {field->DisplayName()}, this);
      } else {
        field->SetFieldNo(-1);
      }
    } else {
      field->SetFieldNo(-1);
    }
  }
}

TField* TDataSet::FieldByName(std::string_view fieldName) const {
  return fields_.FieldByName(fieldName);
}

void TDataSet::GetFieldList(std::vector<TField*>& list, std::string_view fieldNames) const {
  list.clear();
  for (const std::string& name : DbUtils::SplitNames(fieldNames))
    list.push_back(FieldByName(name));
}

void TDataSet::GetFieldNames(std::vector<std::string>& names) {
  if (fields_.Count() > 0) {
    fields_.GetFieldNames(names);
  } else {
    // Without field objects the names come from the definitions, which may have to be read first.
    fieldDefs_.Update();
    fieldDefs_.GetItemNames(names);
  }
}

TPlatformVariant TDataSet::FieldValues(std::string_view fieldNames) const {
  std::vector<TField*> list;
  GetFieldList(list, fieldNames);
  if (list.size() == 1) return list.front()->Value();
  std::vector<TPlatformVariant> values;
  values.reserve(list.size());
  for (const TField* field : list)
    values.push_back(field->Value());
  return VarArrayOf(std::move(values));
}

// The reverse of FieldValues: one field takes the value itself, several need an array with exactly
// one element each. The fields are set in turn, so those before a failing one keep their new
// values.
void TDataSet::SetFieldValues(std::string_view fieldNames, const TPlatformVariant& value) {
  std::vector<TField*> list;
  GetFieldList(list, fieldNames);
  if (list.size() == 1) {
    list.front()->SetValue(value);
    return;
  }
  if (!VarIsArray(value) ||
      VarArrayHighBound(value) - VarArrayLowBound(value) + 1 != static_cast<int32_t>(list.size()))
    DatabaseErrorFmt(FieldValueCount, {std::string(fieldNames)}, this);
  // Arrays need not start at 0: with bounds 1 to 3, the three fields take elements 1, 2 and 3.
  const int32_t low = VarArrayLowBound(value);
  for (size_t i = 0; i < list.size(); ++i)
    list[i]->SetValue(VarArrayGet(value, low + static_cast<int32_t>(i)));
}

// ---------------------------------------------------------------------------
// Filtering and searching (the descendants do the work)

void TDataSet::SetFiltered(bool value) {
  filtered_ = value;
}

void TDataSet::SetFilterText(const std::string& value) {
  filterText_ = value;
}

void TDataSet::SetFilterOptions(TFilterOptions value) {
  filterOptions_ = value;
}

bool TDataSet::Locate(const std::string&, const TPlatformVariant&, TLocateOptions) {
  // Searching needs a cursor that can go back. The base itself finds nothing.
  CheckBiDirectional();
  return false;
}

TPlatformVariant TDataSet::Lookup(const std::string&, const TPlatformVariant&, const std::string&) {
  CheckBiDirectional();
  return TPlatformVariant::Null();
}

bool TDataSet::FindRecord(bool, bool) {
  return false;
}

// ---------------------------------------------------------------------------
// Data-aware controls

void TDataSet::DisableControls() {
  // Only the outermost call notes the state; nested calls just count, and each needs its own
  // EnableControls.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  // A surplus call is ignored, so the count does not go below zero.
  if (disableCount_ == 0) return;
  if (--disableCount_ != 0) return;
  // Tells the controls of the net change only. A dataset opened meanwhile sends just the state
  // event, which makes the links active; one that was open and still is sends the remembered data
  // or layout event.
  if (disableState_ != state_) DataEvent(deUpdateState, 0);
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
}

void TDataSet::AddDataSource(TDataSource* dataSource) {
  dataSources_.push_back(dataSource);
  // The links of the new source may show more rows than the window holds.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* dataSource) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), dataSource),
                     dataSources_.end());
  if (!destroying_) UpdateBufferCount();
}

// ---------------------------------------------------------------------------
// Provider defaults

void TDataSet::PSExecute() {
  DatabaseError(ProviderExecuteNotSupported, this);
}

bool TDataSet::PSUpdateRecord(TUpdateKind, TDataSet*) {
  return false;
}

EUpdateError TDataSet::PSGetUpdateException(const std::exception_ptr& error,
                                            const EUpdateError* previous) {
  const int previousCode = previous ? previous->ErrorCode : 0;
  try {
    std::rethrow_exception(error);
  } catch (const EUpdateError& updateError) {
    return updateError;
  } catch (const std::exception& other) {
    return EUpdateError(other.what(), {}, 0, previousCode, error);
  } catch (...) {
    return EUpdateError(UnknownError, {}, 0, previousCode, error);
  }
}

std::string TDataSet::PSGetKeyFields() {
  std::string names;
  for (const TField* field : fields_)
    if (field->ProviderFlags() & pfInKey) {
      // Two key fields A and B give "A;B"; without key fields the result is empty.
      if (!names.empty()) names += ';';
      names += field->FieldName();
    }
  return names;
}

int TDataSet::PSExecuteStatement(const std::string&, TParams&) {
  DatabaseError(ProviderSQLNotSupported, this);
}

// ---------------------------------------------------------------------------
// Events

void TDataSet::DoOnNewRecord() {
  Fire(OnNewRecord, this);
}
void TDataSet::DoBeforeOpen() {
  Fire(BeforeOpen, this);
}
void TDataSet::DoAfterOpen() {
  Fire(AfterOpen, this);
}
void TDataSet::DoBeforeClose() {
  Fire(BeforeClose, this);
}
void TDataSet::DoAfterClose() {
  Fire(AfterClose, this);
}
void TDataSet::DoBeforeInsert() {
  Fire(BeforeInsert, this);
}
void TDataSet::DoAfterInsert() {
  Fire(AfterInsert, this);
}
void TDataSet::DoBeforeEdit() {
  Fire(BeforeEdit, this);
}
void TDataSet::DoAfterEdit() {
  Fire(AfterEdit, this);
}
void TDataSet::DoBeforePost() {
  Fire(BeforePost, this);
}
void TDataSet::DoAfterPost() {
  Fire(AfterPost, this);
}
void TDataSet::DoBeforeCancel() {
  Fire(BeforeCancel, this);
}
void TDataSet::DoAfterCancel() {
  Fire(AfterCancel, this);
}
void TDataSet::DoBeforeDelete() {
  Fire(BeforeDelete, this);
}
void TDataSet::DoAfterDelete() {
  Fire(AfterDelete, this);
}
void TDataSet::DoBeforeScroll() {
  Fire(BeforeScroll, this);
}
void TDataSet::DoAfterScroll() {
  Fire(AfterScroll, this);
}
void TDataSet::DoBeforeRefresh() {
  Fire(BeforeRefresh, this);
}
void TDataSet::DoAfterRefresh() {
  Fire(AfterRefresh, this);
}
void TDataSet::DoOnCalcFields() {
  Fire(OnCalcFields, this);
}

} // namespace kelvo
