// The read-only query dataset: the rows of one SQL query, read lazily from a
// cached scrollable result set of the connection component's driver
// connection, laid out in record buffers by a row accessor and handed to the
// generic dataset machinery (navigation, bookmarks, field data, blobs).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/component/KConnection.h"
#include "kelvo/component/KSqlStrings.h"
#include "kelvo/core/KSortedList.h"
#include "kelvo/dbc/KDbcCache.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/platform/Db.h"
#include "kelvo/sql/KExpression.h"
#include "kelvo/sql/KFunctions.h"

namespace kelvo {

class TKAbstractRODataset;

enum TKDatasetOption : unsigned {
  doOemTranslate = 1u << 0,
  doCalcDefaults = 1u << 1,
  doAlwaysDetailResync = 1u << 2,
  doSmartOpen = 1u << 3,
};
using TKDatasetOptions = unsigned;

// A set of TUpdateStatus values: bit 1 << status.
using TKUpdateStatusSet = unsigned;
constexpr TKUpdateStatusSet UpdateStatusBit(TUpdateStatus status) {
  return 1u << status;
}

enum TKSortType { stAscending, stDescending, stIgnored };

// The link of a dataset to the data source that supplies its parameter values.
class TKDataLink : public TDataLink {
public:
  explicit TKDataLink(TKAbstractRODataset* dataSet) : dataSet_(dataSet) {}
  TKAbstractRODataset* Dataset() const noexcept { return dataSet_; }

protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;

private:
  TKAbstractRODataset* dataSet_;
};

class TKAbstractRODataset : public TDataSet, public TKConnectedDataSet, public TKSQLStringsOwner {
public:
  explicit TKAbstractRODataset(TComponent* owner = nullptr);
  ~TKAbstractRODataset() override;

  // --- properties ---
  TKConnection* Connection() const noexcept { return connection_; }
  void SetConnection(TKConnection* value);
  TKSQLStrings& SQL() noexcept { return sql_; }
  const TKSQLStrings& SQL() const noexcept { return sql_; }
  void SetSQLText(const std::string& text) { sql_.SetText(text); }
  bool ParamCheck() const noexcept { return sql_.ParamCheck(); }
  void SetParamCheck(bool value);
  TParams& Params() noexcept { return params_; }
  // Takes the values of the parameters of the same names.
  void SetParams(const TParams& value) { params_.AssignValues(value); }
  TParam* ParamByName(std::string_view name) const { return params_.ParamByName(name); }
  TStrings& Properties() noexcept { return properties_; }
  void SetProperties(const TStrings& value) { properties_.Assign(value); }
  bool ReadOnly() const noexcept { return !liveMode_; }
  void SetReadOnly(bool value);
  TKUpdateStatusSet ShowRecordTypes() const noexcept { return showRecordTypes_; }
  void SetShowRecordTypes(TKUpdateStatusSet value);
  TKDatasetOptions Options() const noexcept { return options_; }
  void SetOptions(TKDatasetOptions value) { options_ = value; }
  TDataSource* DataSource() const noexcept { return paramLink_->DataSource(); }
  void SetDataSource(TDataSource* value);
  TDataSource* MasterSource() const noexcept { return masterSourceLink_->DataSource(); }
  void SetMasterSource(TDataSource* value);
  const std::string& MasterFields() const noexcept { return masterSourceLink_->FieldNames(); }
  void SetMasterFields(const std::string& value);
  const std::string& LinkedFields() const noexcept { return linkedFields_; }
  void SetLinkedFields(const std::string& value);
  const std::string& SortedFields() const noexcept { return sortedFields_; }
  void SetSortedFields(const std::string& value);
  TKSortType SortType() const noexcept { return sortType_; }
  void SetSortType(TKSortType value);
  // SortedFields with the direction of SortType written after each field.
  std::string IndexFieldNames() const;
  void SetIndexFieldNames(const std::string& value);
  int AffectedRowCount() const noexcept { return affectedRowCount_; }

  // --- operations ---
  // Prepares the statement of a closed dataset (and its parameter list).
  void Prepare();
  void Unprepare();
  bool Prepared() const noexcept { return queryStatement_ != nullptr; }
  // Runs the SQL as a command; AffectedRowCount holds the rows it changed.
  void ExecSQL() { RunCommand(); }
  virtual void RunCommand();

  // --- dataset overrides ---
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  bool GetFieldData(TField* field, void* buffer) override;
  bool GetFieldData(TField* field, void* buffer, bool nativeFormat) override;
  void SetFieldData(TField* field, const void* buffer) override;
  void SetFieldData(TField* field, const void* buffer, bool nativeFormat) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  int Translate(const char* src, char* dest, bool toOem) override;
  int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  TUpdateStatus UpdateStatus() override;
  void SetRecNo(int value) override;
  bool IsSequenced() override;
  // Searching, filtering and sorting (KDatasetSearch.cpp).
  bool Locate(const std::string& keyFields, const TPlatformVariant& keyValues,
              TLocateOptions options) override;
  TPlatformVariant Lookup(const std::string& keyFields, const TPlatformVariant& keyValues,
                          const std::string& resultFields) override;
  bool FindRecord(bool restart, bool goForward) override;
  void SetFiltered(bool value) override;
  TDataSource* GetDataSource() override { return DataSource(); }

  // --- provider support ---
  void PSStartTransaction() override;
  void PSEndTransaction(bool commit) override;
  bool PSInTransaction() override;
  std::string PSGetQuoteChar() override;
  bool PSIsSQLSupported() override { return true; }
  bool PSIsSQLBased() override { return true; }
  void PSReset() override;
  void PSExecute() override { RunCommand(); }
  TParams* PSGetParams() override { return &params_; }
  void PSSetParams(const TParams& params) override;
  void PSSetCommandText(const std::string& commandText) override { sql_.SetText(commandText); }
  bool PSUpdateRecord(TUpdateKind, TDataSet*) override { return false; }
  EUpdateError PSGetUpdateException(const std::exception_ptr& error,
                                    const EUpdateError* previous) override;
  std::string PSGetTableName() override;
  int PSExecuteStatement(const std::string& sql, TParams& params) override;

  // --- connection component ---
  void CloseDataSet() override { Close(); }
  void DropConnection() override;
  // The SQL dialect of the connection's driver; none without a connection.
  KPtr<IKTokenizer> GetSQLTokenizer() override;

  // The open result set (none while closed); for the editing and searching layers.
  const KPtr<IKResultSet>& QueryResult() const noexcept { return queryResult_; }

protected:
  // --- the dataset's own overridable steps ---
  virtual void RequireSingleStatement();
  virtual void BindParameters(IKPreparedStatement& statement, const TStrings& paramNames,
                              const TParams& params, TKDataLink& paramLink);
  virtual KPtr<IKPreparedStatement> PrepareQueryStatement(const std::string& sql,
                                                          const TStrings& properties);
  virtual KPtr<IKResultSet> OpenQueryResult(const std::string& sql, int maxRows);
  virtual void ReopenForParamSource();
  // Whether a row just read becomes visible; the base shows every row whose
  // change state is in ShowRecordTypes (filters extend this).
  virtual bool AcceptRow(int rowNo);
  // Orders VisibleRows by SortedFields (the natural order when it names no field).
  virtual void SortVisibleRows();
  // Re-selects VisibleRows from the rows read so far.
  virtual void RebuildVisibleRows();
  void SetFilterText(const std::string& value) override;
  void DoOnNewRecord() override;
  void InternalRefresh() override;

  // --- TDataSet hooks ---
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  int GetRecordSize() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return queryResult_ != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalHandleException() override {}
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void GetBookmarkData(TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalPost() override;
  void InternalDelete() override;
  bool GetCanModify() override { return liveMode_; }
  int GetRecordCount() override;
  int GetRecNo() override;
  void CloseBlob(TField*) override {}
  void ClearCalcFields(TRecordBuffer buffer) override;
  void CheckFieldCompatibility(TField* field, const TFieldDef* fieldDef) override;
  void Notification(TComponent* component, TOperation operation) override;

  // --- services for the editing and searching layers ---
  void RequireConnection();
  void RequireBackwardMoves() const;
  void RequireOpen() const;
  [[noreturn]] void FailReadOnly() const;
  // Reads one more row; true when there was one.
  bool ReadNextRow();
  // n > 0: reads until n rows are visible (true when they are); 0: reads all.
  bool ReadRowsUpTo(int n);
  void GoToPos(int n);
  // A change being typed is posted before the rows are read again or put in
  // another order; when the post is refused its error comes out first.
  void PostPendingEdit();
  // The record buffer field access uses in the present state; none when there is none.
  TRecordBuffer BufferForState();
  void SQLTextChanged();
  // The fields that find a row again: "KeyFields" of Properties, else every
  // data field usable as a key.
  std::string KeyFieldList() const;
  // Runs a change of how the SQL text is read (its dialect, ParamCheck), then
  // follows the new statements, also when the text no longer parses.
  void ReadSQLAgain(const std::function<void()>& reparse);
  bool LiveMode() const noexcept { return liveMode_; }
  void SetLiveMode(bool value) noexcept { liveMode_ = value; }
  bool Reopening() const noexcept { return reopening_; }
  void SetReopening(bool value) noexcept { reopening_ = value; }
  TKRowAccessor* RecordAccessor() const noexcept { return recordAccessor_.get(); }
  const std::vector<TField*>& FieldOrder() const noexcept { return fieldOrder_; }
  TKSortedList& VisibleRows() noexcept { return visibleRows_; }
  int VisibleRowCount() const noexcept { return visibleRows_.Count(); }
  // The row number at 1-based position pos of VisibleRows.
  int VisibleRow(int pos) const;
  int VisiblePos() const noexcept { return visiblePos_; }
  void SetVisiblePos(int value) noexcept { visiblePos_ = value; }
  int RowsRead() const noexcept { return rowsRead_; }
  // A row the editing layer added to the result counts as read.
  void SetRowsRead(int value) noexcept { rowsRead_ = value; }
  const KPtr<IKPreparedStatement>& QueryStatement() const noexcept { return queryStatement_; }
  TKDataLink& ParamLink() noexcept { return *paramLink_; }
  TMasterDataLink& MasterSourceLink() noexcept { return *masterSourceLink_; }
  std::vector<TField*>& DetailFieldList() noexcept { return detailFieldList_; }
  const KPtr<IKExpression>& FilterEvaluator() const noexcept { return filterEvaluator_; }
  TKExecutionStack& FilterEvalStack() noexcept { return *filterEvalStack_; }

private:
  friend class TKDataLink;
  // Searching, filtering and sorting (KDatasetSearch.cpp).
  int FindRowPosition(const std::string& keyFields, const TPlatformVariant& keyValues,
                      TLocateOptions options);
  // Fills buffer with row (data, then calculated fields) for searches and sorts on calculated
  // fields.
  void FillScratchBuffer(TRecordBuffer buffer, int row);
  bool MasterLinked() const;
  // Whether row passes the filter (the event and the expression), whether or
  // not Filtered is on.
  bool PassesFilter(int row);
  // Parses Filter into FilterEvaluator; raises its parse error.
  void ParseFilter();
  void OnMasterMoved();
  void OnMasterClosed();

  // Shows the SQL hourglass for its lifetime (when the connection asks for it).
  class THourGlass;

  PKRowBlock RowOf(TRecordBuffer buffer) const noexcept {
    return reinterpret_cast<PKRowBlock>(buffer);
  }
  // Makes buffer the accessor's current row.
  void UseBuffer(TRecordBuffer buffer);
  // The accessor on the record the present state reads and the field's
  // column; null when there is none.
  TKRowAccessor* FieldAccessor(TField* field, int& column);
  // SetFieldData with, for a date-time or time, the exact value beside the
  // native one (which counts whole milliseconds only).
  void WriteFieldData(TField* field, const void* buffer, const double* exactDateTime);
  // The result's current row into the accessor's current row: copied whole
  // when the rows are laid out alike, else field by field.
  void CopyCurrentRowIn();
  // Gives each text field the characters its column holds (the result's
  // display size), which it then counts and shows (TStringField::CharLength).
  void SetCharLengths();
  void CloseStatement() noexcept;
  // Position of row number rowNo in VisibleRows (0-based), -1 when absent.
  int IndexOfRow(int rowNo) const;
  // A record buffer for reading rows aside: freed, and the record accessor put
  // back on the row it was on, when it goes.
  class TScratchRecord {
  public:
    explicit TScratchRecord(TKAbstractRODataset& dataset);
    TScratchRecord(const TScratchRecord&) = delete;
    TScratchRecord& operator=(const TScratchRecord&) = delete;
    ~TScratchRecord();
    TRecordBuffer Buffer() const noexcept { return buffer_; }

  private:
    TKAbstractRODataset& dataset_;
    PKRowBlock saved_;
    TRecordBuffer buffer_;
  };

  // The row number of a bookmark; 0 for a missing or short one.
  static int RowOfBookmark(const TBookmark& bookmark);
  // The row number in a bookmark's BookmarkSize bytes.
  static int32_t RowOfBookmarkData(const void* data);

  TKSQLStrings sql_;
  TParams params_;
  TStringList properties_;
  TKConnection* connection_ = nullptr;
  KPtr<IKPreparedStatement> queryStatement_;
  KPtr<IKResultSet> queryResult_;
  std::unique_ptr<TKRowAccessor> recordAccessor_;
  // queryResult_ when its rows can be copied whole into recordAccessor_'s.
  KPtr<IKWholeRowSource> wholeRows_; // the result's, when its rows are copied whole
  TKSortedList visibleRows_;
  int visiblePos_ = 0;
  int rowsRead_ = 0;
  // A row read whose acceptance test raised (0: none); it is tested again
  // before any further row is read.
  int untestedRow_ = 0;
  TRecordBuffer oldValueBuffer_ = nullptr;
  TRecordBuffer newValueBuffer_ = nullptr;
  std::vector<TField*> fieldOrder_;
  bool liveMode_ = false;
  TKUpdateStatusSet showRecordTypes_ =
      UpdateStatusBit(usUnmodified) | UpdateStatusBit(usModified) | UpdateStatusBit(usInserted);
  TKDatasetOptions options_ = doCalcDefaults;
  bool reopening_ = false;
  int affectedRowCount_ = 0;
  std::unique_ptr<TKDataLink> paramLink_;
  std::unique_ptr<TMasterDataLink> masterSourceLink_;
  std::vector<TField*> detailFieldList_;
  std::string linkedFields_;
  std::string sortedFields_;
  std::string sortSpec_;
  TKSortType sortType_ = stAscending;
  std::vector<TField*> filterFieldMap_;
  bool filterFieldsReady_ = false;
  // Filter holds text that did not parse: filtering raises instead of showing every row.
  bool filterInvalid_ = false;
  KPtr<IKExpression> filterEvaluator_;
  std::unique_ptr<TKExecutionStack> filterEvalStack_;
};

} // namespace kelvo
