// The generic dataset machinery: a dataset keeps a window of record buffers
// over a cursor its descendant supplies, moves through it, edits records and
// tells the data sources and data links bound to it (grids, master links)
// what changed. Descendants supply the cursor, the buffer layout and the
// field data by overriding the protected hooks.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Components.h"
#include "kelvo/platform/DbFieldTypes.h"
#include "kelvo/platform/DbFields.h"
#include "kelvo/platform/DbParams.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/Variants.h"

namespace kelvo {

class TDataLink;
class TDataSource;

enum TDataSetState : int {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};

// What changed; the int payload of DataEvent is named for each.
enum TDataEvent {
  deFieldChange,     // info: the TField*
  deRecordChange,    // info: the TField* or null (whole record)
  deDataSetChange,   // the window was refilled
  deDataSetScroll,   // info: how far the window moved (records dropped at the top)
  deLayoutChange,    // fields changed
  deUpdateRecord,    // controls: write your pending edits
  deUpdateState,     // State changed
  deCheckBrowseMode, // controls: the dataset is about to leave its edit state
  dePropertyChange,
  deFieldListChange,
  deFocusControl, // info: a TField** whose control should take the focus
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange
};

// A record is being edited: dsEdit or dsInsert.
inline bool IsEditState(TDataSetState state) noexcept {
  return state == dsEdit || state == dsInsert;
}

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TDataAction { daFail, daAbort, daRetry };
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

enum TResyncModeFlag : unsigned { rmExact = 1u << 0, rmCenter = 1u << 1 };
using TResyncMode = unsigned;
enum TLocateOption : unsigned { loCaseInsensitive = 1u << 0, loPartialKey = 1u << 1 };
using TLocateOptions = unsigned;
enum TFilterOption : unsigned { foCaseInsensitive = 1u << 0, foNoPartialCompare = 1u << 1 };
using TFilterOptions = unsigned;

// A record buffer: raw bytes whose layout the descendant decides.
using TRecordBuffer = uint8_t*;
// A bookmark: BookmarkSize bytes of the descendant's; empty = none.
using TBookmark = std::vector<uint8_t>;
// The same bytes as a string, for code that keeps bookmarks as text.
using TBookmarkStr = std::string;

// Raises EDatabaseError; with a named component the message reads "Name: message".
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view format, const std::vector<FormatArg>& args,
                                   const TComponent* component = nullptr);

// The error a provider reports for a failed update of one record.
class EUpdateError : public EDatabaseError {
public:
  EUpdateError(std::string message, std::string context, int errorCode, int previousError,
               std::exception_ptr originalException)
      : EDatabaseError(std::move(message)), Context(std::move(context)), ErrorCode(errorCode),
        PreviousError(previousError), OriginalException(std::move(originalException)) {}

  std::string Context;
  int ErrorCode;
  int PreviousError;
  std::exception_ptr OriginalException;
};

// The platform's silent exception: aborts an operation without a message
// (an error handler answering daAbort raises it).
[[noreturn]] void Abort();

using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet* dataSet, EDatabaseError& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;

// The generic dataset. The public operations are what programs and
// data-aware controls call; the protected virtuals are the hooks a
// descendant overrides (the pure ones it must supply).
//
// The record window: the dataset keeps BufferCount record buffers (the most
// any of its data links asks for, at least 1) plus one scratch buffer, filled
// with consecutive records through GetRecord; ActiveRecord is the window
// index of the current record. CurrentRecord is the window index of the
// record the descendant's cursor stands on (-1 when unknown); UpdateCursorPos
// brings the cursor back to the active record before every operation on it.
//
// A descendant's destructor must call CloseOnDestroy(): the base destructor
// can no longer reach the hooks that close the cursor and free the buffers.
class TDataSet : public TComponent {
public:
  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;

  // --- state and opening ---
  TDataSetState State() const noexcept { return state_; }
  bool Active() const noexcept { return state_ != dsInactive && state_ != dsOpening; }
  // Opening: BeforeOpen, InternalOpen, window filled, dsBrowse, AfterOpen, AfterScroll.
  // Closing: BeforeClose, dsInactive, buffers freed, InternalClose, AfterClose.
  // While the form is loading the value is kept and applied by Loaded.
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Modified() const noexcept { return modified_; }
  bool IsEmpty() const;
  bool CanModify() { return GetCanModify(); }
  bool IsUniDirectional() const noexcept { return uniDirectional_; }
  // The descendant's cursor reads the records in one order, so RecNo/RecordCount are exact.
  virtual bool IsSequenced();
  bool DefaultFields() const noexcept { return defaultFields_; }

  // --- navigation ---
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves the active record; returns how far it moved.
  int MoveBy(int distance);
  bool Bof() const noexcept { return bof_; }
  bool Eof() const noexcept { return eof_; }
  // 1-based position of the active record (-1 when the descendant cannot tell).
  int RecNo() { return GetRecNo(); }
  virtual void SetRecNo(int value) { (void)value; }
  int RecordCount() { return GetRecordCount(); }
  // Re-reads the records from the cursor: BeforeRefresh, InternalRefresh, Resync, AfterRefresh.
  void Refresh();
  // Re-reads the window around the cursor's record.
  virtual void Resync(TResyncMode mode);
  void UpdateCursorPos();
  void CursorPosChanged() noexcept { currentRecord_ = -1; }

  // --- bookmarks ---
  int BookmarkSize() const noexcept { return bookmarkSize_; }
  bool BookmarkAvailable();
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  void FreeBookmark(TBookmark& bookmark) noexcept { bookmark.clear(); }
  virtual int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  TBookmarkStr Bookmark();
  void SetBookmark(const TBookmarkStr& value);

  // --- editing ---
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // Controls write their pending edits (deUpdateRecord); needs dsEdit or dsInsert.
  void UpdateRecord();
  // Leaves an edit state: posts a modified record, cancels an unmodified one.
  void CheckBrowseMode();
  void CheckActive() const;
  void CheckInactive();
  virtual TUpdateStatus UpdateStatus();
  // Inserts or appends values (one per field, in Fields order; null skips) and posts.
  void InsertRecord(const std::vector<TPlatformVariant>& values);
  void AppendRecord(const std::vector<TPlatformVariant>& values);
  void ClearFields();

  // --- field data ---
  // Copies the field's value in native format into buffer (null buffer: only
  // the answer); false when the value is null. A descendant that overrides
  // one of these overloads adds "using TDataSet::GetFieldData;" (and SetFieldData).
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual bool GetFieldData(TField* field, void* buffer, bool nativeFormat);
  virtual void SetFieldData(TField* field, const void* buffer);
  virtual void SetFieldData(TField* field, const void* buffer, bool nativeFormat);
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // The field's value in state (dsOldValue, dsNewValue, dsCurValue): the
  // field read in that temporary state. A dataset that holds changes (a
  // delta) answers Unassigned for a new value that was not changed.
  virtual TPlatformVariant GetStateFieldValue(TDataSetState state, const TField* field);
  // Translates a zero-terminated text between the ANSI and OEM code pages;
  // returns its length. The base copies when src and dest differ.
  virtual int Translate(const char* src, char* dest, bool toOem);
  // Tells the data sources (and through them the links) what changed.
  virtual void DataEvent(TDataEvent event, intptr_t info);

  // --- fields ---
  TFieldDefs& FieldDefs();
  TFields& Fields() noexcept { return fields_; }
  const TFields& Fields() const noexcept { return fields_; }
  int FieldCount() const noexcept { return fields_.Count(); }
  TField* FindField(std::string_view fieldName) const { return fields_.FindField(fieldName); }
  TField* FieldByName(std::string_view fieldName) const;
  TField* FieldByNumber(int fieldNo) const { return fields_.FieldByNumber(fieldNo); }
  // The fields named in "A;B;C"; EDatabaseError for a name that is no field.
  void GetFieldList(std::vector<TField*>& list, std::string_view fieldNames) const;
  void GetFieldNames(std::vector<std::string>& names);
  TPlatformVariant FieldValues(std::string_view fieldNames) const;
  void SetFieldValues(std::string_view fieldNames, const TPlatformVariant& value);
  bool AutoCalcFields() const noexcept { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }

  // --- filtering and searching ---
  const std::string& Filter() const noexcept { return filterText_; }
  void SetFilter(const std::string& value) { SetFilterText(value); }
  bool Filtered() const noexcept { return filtered_; }
  virtual void SetFiltered(bool value);
  TFilterOptions FilterOptions() const noexcept { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions value);
  virtual bool Locate(const std::string& keyFields, const TPlatformVariant& keyValues,
                      TLocateOptions options);
  virtual TPlatformVariant Lookup(const std::string& keyFields, const TPlatformVariant& keyValues,
                                  const std::string& resultFields);
  virtual bool FindRecord(bool restart, bool goForward);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }
  bool Found() const noexcept { return found_; }

  // --- data-aware controls ---
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const noexcept { return disableCount_ != 0; }
  // The data source this dataset takes values from (master or parameters), if any.
  virtual TDataSource* GetDataSource() { return nullptr; }
  // The window as the links see it.
  int BufferCount() const noexcept { return bufferCount_; }
  int ActiveRecord() const noexcept { return activeRecord_; }
  int WindowRecordCount() const noexcept { return recordCount_; }

  // --- provider support (neutral defaults) ---
  virtual void PSStartTransaction() {}
  virtual void PSEndTransaction(bool commit) { (void)commit; }
  virtual bool PSInTransaction() { return false; }
  virtual std::string PSGetQuoteChar() { return "\""; }
  virtual bool PSIsSQLSupported() { return false; }
  virtual bool PSIsSQLBased() { return false; }
  virtual void PSReset() {}
  virtual void PSExecute();
  virtual TParams* PSGetParams() { return nullptr; }
  virtual void PSSetParams(const TParams& params) { (void)params; }
  virtual void PSSetCommandText(const std::string& commandText) { (void)commandText; }
  virtual bool PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta);
  virtual EUpdateError PSGetUpdateException(const std::exception_ptr& error,
                                            const EUpdateError* previous);
  virtual std::string PSGetTableName() { return {}; }
  // The names of the fields with pfInKey, joined with ";".
  virtual std::string PSGetKeyFields();
  virtual int PSExecuteStatement(const std::string& sql, TParams& params);

  // --- events ---
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  TFilterRecordEvent OnFilterRecord;
  TDataSetErrorEvent OnPostError, OnDeleteError, OnEditError;

protected:
  // --- hooks the descendant supplies ---
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual int GetRecordSize() { return 0; }
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // Reads the record at, after or before the cursor into buffer and moves the
  // cursor there; doCheck asks it to raise instead of answering grError.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException() = 0;
  virtual void InternalFirst() = 0; // cursor before the first record
  virtual void InternalLast() = 0;  // cursor after the last record
  virtual void InternalRefresh() {}
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) = 0;
  virtual void InternalGotoBookmark(const void* bookmark) = 0;
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  // The base checks the required fields: "Field '%s' must have a value".
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual bool GetCanModify() { return true; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void CloseBlob(TField* field) { (void)field; }
  // Clears the calculated and lookup values of buffer.
  virtual void ClearCalcFields(TRecordBuffer buffer) { (void)buffer; }
  // Fills the calculated fields of buffer: dsCalcFields with buffer as
  // CalcBuffer, ClearCalcFields, lookup values, OnCalcFields.
  virtual void GetCalcFields(TRecordBuffer buffer);
  virtual void CalculateFields(TRecordBuffer buffer);
  virtual void CheckFieldCompatibility(TField* field, const TFieldDef* fieldDef);
  // The part of CheckFieldCompatibility for the types whose Size is part of
  // the type: "Size mismatch for field '%s'" when field's and fieldDef's differ.
  void CheckFieldSize(TField* field, const TFieldDef* fieldDef);
  virtual void SetFilterText(const std::string& value);
  virtual void DoOnNewRecord();
  // The event calls, one per event above.
  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();
  virtual void DoBeforeInsert();
  virtual void DoAfterInsert();
  virtual void DoBeforeEdit();
  virtual void DoAfterEdit();
  virtual void DoBeforePost();
  virtual void DoAfterPost();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();
  virtual void DoBeforeDelete();
  virtual void DoAfterDelete();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual void DoBeforeRefresh();
  virtual void DoAfterRefresh();
  virtual void DoOnCalcFields();
  // Field values the dataset keeps outside its records (none in the base).
  virtual void FreeFieldBuffers();
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  // --- services for descendants ---
  void SetState(TDataSetState value);
  // Enters a temporary state (no events reach the controls) until RestoreState.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) noexcept { modified_ = value; }
  void SetUniDirectional(bool value) noexcept { uniDirectional_ = value; }
  void SetBookmarkSize(int value) noexcept { bookmarkSize_ = value; }
  void SetFound(bool value) noexcept { found_ = value; }
  void CheckBiDirectional() const;
  void CheckCanModify();
  void CreateFields();
  void DestroyFields();
  // Binds the data fields to their definitions (FieldNo, compatibility); unbinds when false.
  void BindFields(bool binding);
  void InitFieldDefs(); // InternalInitFieldDefs outside an open cursor
  // The active record's buffer; null while the window holds no record.
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer CalcBuffer() const noexcept { return calcBuffer_; }
  TRecordBuffer TempBuffer() const;
  TRecordBuffer Buffers(int index) const;
  int CurrentRecord() const noexcept { return currentRecord_; }
  // Runs operation after UpdateCursorPos; an EDatabaseError goes to errorEvent,
  // whose action decides: daFail rethrows, daAbort aborts silently, daRetry runs it again.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);
  // Closes the cursor while the descendant is being destroyed; no events, no exceptions.
  void CloseOnDestroy() noexcept;

private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;
  friend class TFieldDefs;

  void OpenCursor();
  void CloseCursor();
  void SetBufferCount(int value);
  void UpdateBufferCount();
  void FreeBuffers() noexcept;
  void ClearBuffers() noexcept;
  void ActivateBuffers() noexcept;
  void MoveBuffer(int curIndex, int newIndex);
  void SetCurrentRecord(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void InitRecord(TRecordBuffer buffer);
  void BeginInsertAppend();
  void EndInsertAppend();
  bool HasCalcFields() const;
  void CalcLookupValue(TField* field);
  void NotifyDataSources(TDataEvent event, intptr_t info);
  void AddDataSource(TDataSource* dataSource);
  void RemoveDataSource(TDataSource* dataSource);
  void AddField(TField* field);
  void RemoveField(TField* field);
  void InsertOrAppendRecord(const std::vector<TPlatformVariant>& values, bool append);

  TDataSetState state_ = dsInactive;
  TFieldDefs fieldDefs_;
  TFields fields_;
  std::vector<TDataSource*> dataSources_;
  std::vector<TRecordBuffer> buffers_; // bufferCount_ + 1 while the cursor is open
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  TRecordBuffer calcBuffer_ = nullptr;
  int bookmarkSize_ = 0;
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool uniDirectional_ = false;
  bool defaultFields_ = false;
  bool autoCalcFields_ = true;
  bool filtered_ = false;
  bool found_ = false;
  bool streamedActive_ = false;
  bool cursorOpen_ = false; // InternalOpen succeeded and InternalClose has not run
  bool destroying_ = false; // CloseOnDestroy ran: no more events
  int windowShift_ = 0;     // records the window moved towards its top since last reset
  std::string filterText_;
  TFilterOptions filterOptions_ = 0;
};

using TDataChangeEvent = std::function<void(TDataSource* sender, TField* field)>;

// The searches for a circular data link give up after this many steps, so
// that a loop that does not pass through where they started still ends them:
// TDataSource's walk along the datasets' data sources, and the query
// datasets' search, which also follows master sources and so recurses.
inline constexpr int DataSourceChainLimit = 1000;
inline constexpr int LinkSearchDepthLimit = 100;

// Connects a dataset to data-aware controls: the links of the controls
// attach to it, and it passes the dataset's events on to them.
class TDataSource : public TComponent {
public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const noexcept { return dataSet_; }
  // EDatabaseError "Circular datalinks are not allowed" when dataSet takes its
  // values from this data source (directly or through others).
  void SetDataSet(TDataSet* dataSet);
  // dataSet is this source's dataset or takes values from it, directly or through others.
  bool IsLinkedTo(TDataSet* dataSet) const;
  // The dataset's state; dsInactive when disabled or without a dataset.
  TDataSetState State() const noexcept { return state_; }
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool value);
  bool AutoEdit() const noexcept { return autoEdit_; }
  void SetAutoEdit(bool value) { autoEdit_ = value; }
  // Puts a browsing dataset into dsEdit when AutoEdit is set.
  void Edit();

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, intptr_t info);
  void NotifyLinks(TDataEvent event, intptr_t info);
  void UpdateState();
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  TDataSet* dataSet_ = nullptr;
  std::vector<TDataLink*> links_;
  TDataSetState state_ = dsInactive;
  bool enabled_ = true;
  bool autoEdit_ = true;
};

// A data-aware control's view of a dataset through a data source: a
// BufferCount-record part of the dataset's window, the active record within
// it, and callbacks for what changed.
class TDataLink {
public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const noexcept { return dataSource_; }
  void SetDataSource(TDataSource* value);
  // Refuses (EDatabaseError) changes of DataSource while set.
  bool DataSourceFixed() const noexcept { return dataSourceFixed_; }
  void SetDataSourceFixed(bool value) { dataSourceFixed_ = value; }
  TDataSet* DataSet() const noexcept;
  bool Active() const noexcept { return active_; }
  bool Editing() const noexcept { return editing_; }
  bool ReadOnly() const noexcept { return readOnly_; }
  void SetReadOnly(bool value);

  // Records this link shows; asking for more enlarges the dataset's window.
  int BufferCount() const noexcept { return bufferCount_; }
  void SetBufferCount(int value);
  // Records of the window this link sees (at most BufferCount).
  int RecordCount() const;
  // 0-based index of the active record within this link's records.
  int ActiveRecord() const;
  // Makes the record at index of this link's records the dataset's active one
  // for a moment (a grid painting a row); the caller restores it.
  void SetActiveRecord(int value);
  // Puts the dataset into dsEdit (through the data source); true when editing.
  bool Edit();
  // Asks this link's control to write its pending edit (UpdateData).
  void UpdateRecord();

protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) {
    (void)distance;
    DataSetChanged();
  }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField** field) { (void)field; }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void UpdateData() {}

private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateRange();

  TDataSource* dataSource_ = nullptr;
  bool dataSourceFixed_ = false;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
  int bufferCount_ = 1;
  int firstRecord_ = 0; // window index of this link's first record
};

// The link of a detail dataset to its master: the master fields named in
// FieldNames; OnMasterChange when the master moves or one of them changes,
// OnMasterDisable when the master closes or the list is empty.
class TMasterDataLink : public TDataLink {
public:
  explicit TMasterDataLink(TDataSet* dataSet) : detail_(dataSet) {}

  TDataSet* DetailDataSet() const noexcept { return detail_; }
  const std::string& FieldNames() const noexcept { return fieldNames_; }
  void SetFieldNames(const std::string& value);
  const std::vector<TField*>& Fields() const noexcept { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

private:
  TDataSet* detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

} // namespace kelvo
