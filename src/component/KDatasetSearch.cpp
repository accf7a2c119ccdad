// The searching, filtering, sorting and linking members of the read-only
// dataset: which rows are visible, in which order, and finding rows by value.
#include <algorithm>
#include <cctype>
#include <functional>
#include <utility>
#include <vector>

#include "kelvo/component/KAbstractRODataset.h"
#include "kelvo/component/KDatasetUtils.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/ScopeExit.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace {

void* ItemOfRow(int row) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(row));
}
int RowOfItem(void* item) {
  return static_cast<int>(reinterpret_cast<intptr_t>(item));
}

std::string TrimText(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
    text.remove_suffix(1);
  return std::string(text);
}

bool IsBlankChar(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// A direction word of a sort text: ASC or DESC (any case) as a word of its
// own that follows a field name in the same item, outside quotes. Begin is
// where the blanks before it begin, End where the word ends.
struct TDirectionWord {
  size_t Begin;
  size_t End;
  int Item; // 0-based, items being parted by "," or ";"
  bool Descending;
};

std::vector<TDirectionWord> DirectionWords(std::string_view text, int& itemCount) {
  std::vector<TDirectionWord> words;
  itemCount = 1;
  bool named = false; // the item has its field name
  for (size_t at = 0; at < text.size();) {
    const size_t blanks = at;
    while (at < text.size() && IsBlankChar(text[at]))
      ++at;
    if (at == text.size()) break;
    const char c = text[at];
    if (c == ',' || c == ';') {
      ++itemCount;
      named = false;
      ++at;
      continue;
    }
    const size_t start = at;
    if (c == '"' || c == '\'') {
      // A quoted name; a doubled quote stays inside it.
      for (++at; at < text.size(); ++at)
        if (text[at] == c && (++at == text.size() || text[at] != c)) break;
    } else {
      while (at < text.size() && !IsBlankChar(text[at]) && text[at] != ',' && text[at] != ';' &&
             text[at] != '"' && text[at] != '\'')
        ++at;
    }
    const std::string word = AsciiUpperCase(text.substr(start, at - start));
    if (named && blanks < start && (word == "ASC" || word == "DESC"))
      words.push_back({blanks, at, itemCount - 1, word == "DESC"});
    named = true;
  }
  return words;
}

// One direction for every item of a sort text, or stIgnored for mixed ones.
TKSortType DirectionOfSortText(std::string_view sortText) {
  int items = 0;
  const std::vector<TDirectionWord> words = DirectionWords(sortText, items);
  std::vector<bool> descending(static_cast<size_t>(items));
  for (const TDirectionWord& word : words)
    if (word.Descending) descending[static_cast<size_t>(word.Item)] = true;
  const auto count = std::count(descending.begin(), descending.end(), true);
  if (count > 0 && count < items) return stIgnored;
  return count > 0 ? stDescending : stAscending;
}

// The text without its direction words and the blanks before them.
std::string StripDirections(std::string text) {
  int items = 0;
  const std::vector<TDirectionWord> words = DirectionWords(text, items);
  for (auto word = words.rbegin(); word != words.rend(); ++word)
    text.erase(word->Begin, word->End - word->Begin);
  return text;
}

// The search goes on after the inserted text; otherwise replacing "," by " Asc,", as
// IndexFieldNames does, would find its own comma again and never end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Which rows are visible

bool TKAbstractRODataset::MasterLinked() const {
  return masterSourceLink_->Active() && !masterSourceLink_->Fields().empty();
}

bool TKAbstractRODataset::AcceptRow(int rowNo) {
  if (queryResult_->GetRow() != rowNo && !queryResult_->MoveToRow(rowNo)) return false;
  TUpdateStatus status = usUnmodified;
  if (queryResult_->RowUpdated())
    status = usModified;
  else if (queryResult_->RowInserted())
    status = usInserted;
  else if (queryResult_->RowDeleted())
    status = usDeleted;
  if (!(showRecordTypes_ & UpdateStatusBit(status))) return false;

  if (MasterLinked()) {
    const std::vector<TField*>& masters = masterSourceLink_->Fields();
    for (size_t i = 0; i < masters.size() && i < detailFieldList_.size(); ++i)
      if (!DetailMatchesMaster(*detailFieldList_[i], *queryResult_, *masters[i])) return false;
  }
  if (!Filtered()) return true;

  bool accept = true;
  if (OnFilterRecord) {
    // Field reads in the handler see rowNo, through the new-value buffer.
    const int savedPos = visiblePos_;
    TKSortedList savedRows;
    std::swap(savedRows, visibleRows_);
    visibleRows_.Add(ItemOfRow(rowNo));
    visiblePos_ = 1;
    if (newValueBuffer_) RowOf(newValueBuffer_)->Index = -1;
    const TDataSetState savedState = SetTempState(dsNewValue);
    TKScopeExit restore([&] {
      std::swap(visibleRows_, savedRows);
      visiblePos_ = savedPos;
      if (newValueBuffer_) RowOf(newValueBuffer_)->Index = -1;
      RestoreState(savedState);
    });
    OnFilterRecord(this, accept);
  }
  // The event and the expression must both accept the row.
  if (!accept || TrimText(Filter()).empty()) return accept;
  if (filterInvalid_) ParseFilter(); // raises the parse error again
  if (queryResult_->GetRow() != rowNo) queryResult_->MoveToRow(rowNo);
  const KPtr<IKVariablesList> variables = filterEvaluator_->GetDefaultVariables();
  if (!filterFieldsReady_) {
    filterFieldMap_ = MatchFilterVariables(*this, filterEvaluator_->GetExpression(), *variables);
    filterFieldsReady_ = true;
  }
  LoadFilterVariables(filterFieldMap_, *queryResult_, *variables);
  return filterEvaluator_->GetVariantManager()->GetAsBoolean(filterEvaluator_->EvaluateOnStack(
      *variables, *filterEvaluator_->GetDefaultFunctions(), *filterEvalStack_));
}

void TKAbstractRODataset::RebuildVisibleRows() {
  if (State() == dsInactive || !queryResult_ || IsUniDirectional()) return;
  const int current =
      visiblePos_ >= 1 && visiblePos_ <= visibleRows_.Count() ? VisibleRow(visiblePos_) : -1;
  TKSortedList rebuilt;
  for (int row = 1; row <= rowsRead_; ++row)
    if (AcceptRow(row)) rebuilt.Add(ItemOfRow(row));
  std::swap(visibleRows_, rebuilt);
  untestedRow_ = 0; // tested with the others
  const int count = visibleRows_.Count();
  const int index = current > 0 ? visibleRows_.IndexOf(ItemOfRow(current)) : -1;
  visiblePos_ = count == 0 ? 0 : std::clamp(index + 1, 1, count);
  if (!sortedFields_.empty())
    SortVisibleRows();
  else
    Resync(0);
}

void TKAbstractRODataset::ParseFilter() {
  filterEvaluator_->GetDefaultVariables()->Clear();
  filterFieldsReady_ = false;
  filterInvalid_ = false;
  TKScopeFailure invalid([&] { filterInvalid_ = true; });
  filterEvaluator_->SetExpression(Filter());
}

void TKAbstractRODataset::PostPendingEdit() {
  if (Active()) CheckBrowseMode();
}

void TKAbstractRODataset::SetFilterText(const std::string& value) {
  PostPendingEdit();
  TDataSet::SetFilterText(value);
  ParseFilter();
  if (Filtered()) RebuildVisibleRows();
}

void TKAbstractRODataset::SetFiltered(bool value) {
  if (value == Filtered()) return;
  PostPendingEdit();
  // A filter that does not parse must not let every row through.
  if (value && filterInvalid_) ParseFilter();
  TDataSet::SetFiltered(value);
  // The rows are still those of the old setting (a filter event raised).
  TKScopeFailure back([&] { TDataSet::SetFiltered(!value); });
  RebuildVisibleRows();
}

bool TKAbstractRODataset::IsSequenced() {
  return !Filtered();
}

void TKAbstractRODataset::SetShowRecordTypes(TKUpdateStatusSet value) {
  if (value == showRecordTypes_) return;
  PostPendingEdit();
  showRecordTypes_ = value;
  RebuildVisibleRows();
}

// ---------------------------------------------------------------------------
// Master-detail

void TKAbstractRODataset::SetMasterFields(const std::string& value) {
  if (value == masterSourceLink_->FieldNames()) return;
  PostPendingEdit();
  masterSourceLink_->SetFieldNames(value);
  RebuildVisibleRows();
}

void TKAbstractRODataset::SetLinkedFields(const std::string& value) {
  if (value == linkedFields_) return;
  PostPendingEdit();
  linkedFields_ = value;
  if (State() == dsInactive) return;
  detailFieldList_.clear();
  if (!linkedFields_.empty()) GetFieldList(detailFieldList_, linkedFields_);
  RebuildVisibleRows();
}

void TKAbstractRODataset::OnMasterMoved() {
  CheckBrowseMode();
  TDataSet* master = masterSourceLink_->DataSet();
  // While the master is being edited or inserted its key values may still change, so the detail
  // rows are left alone unless doAlwaysDetailResync is set.
  if ((options_ & doAlwaysDetailResync) || !master ||
      (master->State() != dsEdit && master->State() != dsInsert))
    RebuildVisibleRows();
}

void TKAbstractRODataset::OnMasterClosed() {
  RebuildVisibleRows();
}

void TKAbstractRODataset::DoOnNewRecord() {
  if (MasterLinked()) {
    const std::vector<TField*>& masters = masterSourceLink_->Fields();
    for (size_t i = 0; i < masters.size() && i < detailFieldList_.size(); ++i) {
      TField& master = *masters[i];
      TField& detail = *detailFieldList_[i];
      if (master.DataType() != ftLargeint && detail.DataType() != ftLargeint) {
        detail.SetAsVariant(master.Value());
        continue;
      }
      const int64_t value = master.DataType() == ftLargeint
                                ? master.AsLargeInt()
                                : static_cast<int64_t>(master.AsInteger());
      if (detail.DataType() == ftLargeint)
        detail.SetAsLargeInt(value);
      else
        detail.SetAsString(std::to_string(value));
    }
  }
  TDataSet::DoOnNewRecord();
}

void TKAbstractRODataset::ReopenForParamSource() {
  DisableControls();
  TKScopeExit enable([&] { EnableControls(); });
  const TDataSet* source = paramLink_->DataSet();
  if (source && source->Active() && source->State() != dsEdit && source->State() != dsSetKey &&
      Active())
    Refresh();
  enable.Run();
}

// ---------------------------------------------------------------------------
// Scratch records

TKAbstractRODataset::TScratchRecord::TScratchRecord(TKAbstractRODataset& dataset)
    : dataset_(dataset), saved_(dataset.recordAccessor_->RowBuffer()),
      buffer_(dataset.AllocRecordBuffer()) {}

TKAbstractRODataset::TScratchRecord::~TScratchRecord() {
  dataset_.FreeRecordBuffer(buffer_);
  dataset_.recordAccessor_->SetRowBuffer(saved_);
}

// ---------------------------------------------------------------------------
// Sorting

void TKAbstractRODataset::SetSortedFields(const std::string& value) {
  std::string text = TrimText(value);
  if (text == sortedFields_ && text == sortSpec_) return;
  PostPendingEdit();
  sortSpec_ = text;
  sortType_ = DirectionOfSortText(text);
  if (sortType_ != stIgnored) text = StripDirections(text);
  sortedFields_ = text;
  if (Active()) SortVisibleRows();
}

void TKAbstractRODataset::SetSortType(TKSortType value) {
  if (value == sortType_) return;
  PostPendingEdit();
  sortType_ = value;
  if (sortType_ != stIgnored) sortedFields_ = StripDirections(sortedFields_);
  sortSpec_ = IndexFieldNames();
  if (Active()) SortVisibleRows();
}

std::string TKAbstractRODataset::IndexFieldNames() const {
  if (sortedFields_.empty() || sortType_ == stIgnored) return sortedFields_;
  const std::string word = sortType_ == stAscending ? " Asc" : " Desc";
  std::string text = ReplaceAll(sortedFields_, ";", word + ";");
  text = ReplaceAll(text, ",", word + ",");
  return text + word;
}

void TKAbstractRODataset::SetIndexFieldNames(const std::string& value) {
  std::string text = TrimText(value);
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '[' || c == ']'; }),
             text.end());
  PostPendingEdit();
  if (text != sortSpec_) {
    sortSpec_ = text;
    sortType_ = DirectionOfSortText(text);
    if (sortType_ != stIgnored) text = StripDirections(text);
    sortedFields_ = text;
  }
  if (Active()) SortVisibleRows();
}

// Moves the result and points the row accessor at buffer, so callers save the accessor's row
// buffer first and restore it afterwards. Calculated fields come last, as they can depend on the
// columns just copied.
void TKAbstractRODataset::FillScratchBuffer(TRecordBuffer buffer, int row) {
  queryResult_->MoveToRow(row);
  UseBuffer(buffer);
  CopyCurrentRowIn();
  GetCalcFields(buffer);
}

void TKAbstractRODataset::SortVisibleRows() {
  if (!queryResult_ || IsUniDirectional()) return;
  const int current =
      visiblePos_ >= 1 && visiblePos_ <= visibleRows_.Count() ? VisibleRow(visiblePos_) : -1;
  std::vector<TField*> fields;
  std::vector<bool> ascending;
  bool dataOnly = true;
  ParseSortSpec(*this, TrimText(sortSpec_), fields, ascending, dataOnly);
  // Equal rows keep their natural order; no fields at all is the natural order.
  const auto natural = [](void* a, void* b) { return RowOfItem(a) - RowOfItem(b); };
  if (fields.empty()) {
    visibleRows_.Sort(natural);
  } else {
    ReadRowsUpTo(0);
    if (dataOnly) {
      std::vector<int32_t> columns;
      columns.reserve(fields.size());
      for (const TField* field : fields)
        columns.push_back(field->FieldNo());
      visibleRows_.Sort([&](void* a, void* b) {
        const int order = queryResult_->CompareRows(RowOfItem(a), RowOfItem(b), columns, ascending);
        return order != 0 ? order : natural(a, b);
      });
    } else {
      std::vector<int32_t> columns;
      columns.reserve(fields.size());
      for (TField* field : fields)
        columns.push_back(ColumnOfField(fieldOrder_, field));
      const TScratchRecord a(*this), b(*this);
      visibleRows_.Sort([&](void* x, void* y) {
        FillScratchBuffer(a.Buffer(), RowOfItem(x));
        FillScratchBuffer(b.Buffer(), RowOfItem(y));
        const int order = recordAccessor_->CompareRowBuffers(RowOf(a.Buffer()), RowOf(b.Buffer()),
                                                             columns, ascending);
        return order != 0 ? order : natural(x, y);
      });
    }
  }
  const int index = current > 0 ? visibleRows_.IndexOf(ItemOfRow(current)) : -1;
  visiblePos_ = std::clamp(index + 1, 0, visibleRows_.Count());
  if (State() != dsInactive) Resync(0);
}

// ---------------------------------------------------------------------------
// Finding rows

int TKAbstractRODataset::FindRowPosition(const std::string& keyFields,
                                         const TPlatformVariant& keyValues,
                                         TLocateOptions options) {
  CheckBrowseMode();
  bool dataOnly = true;
  const std::vector<TField*> fields = ParseFieldList(*this, keyFields, dataOnly);
  if (fields.empty()) return -1;
  std::vector<TKVariant> values = FromPlatformVariantArray(keyValues);
  if (values.size() != fields.size()) throw EKDatabaseError(MsgIncorrectSearchFieldsNumber);
  const bool caseInsensitive = (options & loCaseInsensitive) != 0;
  const bool partialKey = (options & loPartialKey) != 0;

  // Visits positions 1, 2, ... reading further rows as needed; -1 past the last row.
  const auto scan = [&](const std::function<bool(int row)>& matches) {
    for (int pos = 1;; ++pos) {
      if (pos > visibleRows_.Count() && !ReadRowsUpTo(pos)) return -1;
      if (matches(VisibleRow(pos))) return pos;
    }
  };
  if (dataOnly) {
    NormalizeSearchValues(fields, values, *queryResult_, caseInsensitive, partialKey);
    return scan([&](int row) {
      return queryResult_->MoveToRow(row) &&
             RowMatchesValues(fields, values, *queryResult_, caseInsensitive, partialKey);
    });
  }
  const std::vector<int> columns = ColumnsOfFields(fieldOrder_, fields);
  const TScratchRecord scratch(*this);
  return scan([&](int row) {
    FillScratchBuffer(scratch.Buffer(), row);
    return ValuesMatch(values, ValuesFromAccessor(fields, columns, *recordAccessor_), partialKey,
                       caseInsensitive);
  });
}

bool TKAbstractRODataset::Locate(const std::string& keyFields, const TPlatformVariant& keyValues,
                                 TLocateOptions options) {
  CheckBiDirectional();
  // The before-scroll step runs even when nothing is found later; the after-scroll step runs only
  // on a hit.
  DoBeforeScroll();
  const int pos = FindRowPosition(keyFields, keyValues, options);
  const bool found = pos > 0;
  if (found) {
    GoToPos(pos);
    DoAfterScroll();
  }
  SetFound(found);
  return found;
}

TPlatformVariant TKAbstractRODataset::Lookup(const std::string& keyFields,
                                             const TPlatformVariant& keyValues,
                                             const std::string& resultFields) {
  CheckBiDirectional();
  const int pos = FindRowPosition(keyFields, keyValues, 0);
  if (pos < 1) return TPlatformVariant::Null();
  std::vector<TField*> fields;
  GetFieldList(fields, resultFields);
  const std::vector<int> columns = ColumnsOfFields(fieldOrder_, fields);
  const TScratchRecord scratch(*this);
  FillScratchBuffer(scratch.Buffer(), VisibleRow(pos));
  const std::vector<TKVariant> values = ValuesFromAccessor(fields, columns, *recordAccessor_);
  if (values.size() == 1) return ToPlatformVariant(values.front());
  return ToPlatformVariantArray(values);
}

bool TKAbstractRODataset::PassesFilter(int row) {
  if (Filtered()) return AcceptRow(row);
  TKScopeExit unfiltered([&] { TDataSet::SetFiltered(false); });
  TDataSet::SetFiltered(true);
  return AcceptRow(row);
}

bool TKAbstractRODataset::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  if (filterInvalid_ && !TrimText(Filter()).empty()) ParseFilter();
  int pos = 0;
  if (restart && goForward) {
    pos = 1;
  } else if (restart) {
    ReadRowsUpTo(0);
    pos = visibleRows_.Count();
  } else {
    pos = visiblePos_ + (goForward ? 1 : -1);
  }
  // Rows are read as the dataset reads them; only the test of each one
  // applies the filter, so no row leaves the dataset while searching.
  bool found = false;
  for (;;) {
    if (goForward && pos > visibleRows_.Count() && pos >= 1) ReadRowsUpTo(pos);
    if (pos < 1 || pos > visibleRows_.Count()) break;
    if (PassesFilter(VisibleRow(pos))) {
      found = true;
      break;
    }
    pos += goForward ? 1 : -1;
  }
  SetFound(found);
  if (found) {
    GoToPos(pos);
    DoAfterScroll();
  }
  return found;
}

// ---------------------------------------------------------------------------
// Refresh

std::string TKAbstractRODataset::KeyFieldList() const {
  std::string keyFields = TrimText(properties_.Values("KeyFields"));
  return keyFields.empty() ? DefaultKeyFieldList(Fields()) : keyFields;
}

void TKAbstractRODataset::InternalRefresh() {
  if (!Active()) return;
  std::string keyFields;
  TPlatformVariant keyValues;
  if (queryResult_ && visiblePos_ >= 1 && visiblePos_ <= visibleRows_.Count()) {
    queryResult_->MoveToRow(VisibleRow(visiblePos_));
    keyFields = KeyFieldList();
    bool dataOnly = true;
    const std::vector<TField*> fields = ParseFieldList(*this, keyFields, dataOnly);
    const std::vector<TKVariant> values = ValuesFromResult(fields, *queryResult_);
    keyValues =
        values.size() == 1 ? ToPlatformVariant(values.front()) : ToPlatformVariantArray(values);
  }
  DisableControls();
  TKScopeExit enable([&] { EnableControls(); });
  {
    reopening_ = true;
    TKScopeExit reopened([&] { reopening_ = false; });
    InternalClose();
    InternalOpen();
  }
  DoBeforeScroll();
  if (keyFields.empty() || !Locate(keyFields, keyValues, 0)) {
    visiblePos_ = 0;
    DoBeforeScroll();
    DoAfterScroll();
  }
  enable.Run();
}

} // namespace kelvo
