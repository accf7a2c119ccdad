#include "kelvo/platform/Db.h"

#include <algorithm>

#include "kelvo/platform/Classes.h"
#include "kelvo/platform/DbConsts.h"
#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

TDataLink::~TDataLink() {
  if (dataSource_) {
    TDataSource* source = dataSource_;
    source->links_.erase(std::remove(source->links_.begin(), source->links_.end(), this),
                         source->links_.end());
    dataSource_ = nullptr;
    if (source->dataSet_) {
      try {
        source->dataSet_->UpdateBufferCount();
      } catch (...) {
        // Shrinking the window frees buffers only; nothing to report here.
      }
    }
  }
}

TDataSet* TDataLink::DataSet() const noexcept {
  return dataSource_ ? dataSource_->DataSet() : nullptr;
}

void TDataLink::SetDataSource(TDataSource* value) {
  if (value == dataSource_) return;
  if (dataSourceFixed_) DatabaseError(DbConsts::DataSourceFixed);
  if (dataSource_) dataSource_->RemoveDataLink(this);
  if (value) value->AddDataLink(this);
  UpdateState();
}

void TDataLink::SetReadOnly(bool value) {
  if (readOnly_ == value) return;
  readOnly_ = value;
  UpdateState();
}

void TDataLink::UpdateState() {
  const TDataSetState state = dataSource_ ? dataSource_->State() : dsInactive;
  SetActive(state != dsInactive);
  SetEditing(active_ && IsEditState(state) && !readOnly_);
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  firstRecord_ = 0;
  if (value) UpdateRange();
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::UpdateRange() {
  const TDataSet* dataSet = DataSet();
  if (!dataSet) return;
  const int count = dataSet->recordCount_;
  const int active = dataSet->activeRecord_;
  if (count == 0) {
    firstRecord_ = 0;
    return;
  }
  // Keep the active record in view and no empty rows below while records are above.
  firstRecord_ = std::min(firstRecord_, active);
  firstRecord_ = std::max(firstRecord_, active - bufferCount_ + 1);
  firstRecord_ = std::min(firstRecord_, std::max(0, count - bufferCount_));
  firstRecord_ = std::max(firstRecord_, 0);
}

void TDataLink::SetBufferCount(int value) {
  value = std::max(value, 1);
  if (value == bufferCount_) return;
  bufferCount_ = value;
  if (TDataSet* dataSet = DataSet()) dataSet->UpdateBufferCount();
  UpdateRange();
}

int TDataLink::RecordCount() const {
  const TDataSet* dataSet = DataSet();
  if (!active_ || !dataSet) return 0;
  return std::max(0, std::min(dataSet->recordCount_ - firstRecord_, bufferCount_));
}

int TDataLink::ActiveRecord() const {
  const TDataSet* dataSet = DataSet();
  if (!active_ || !dataSet) return 0;
  return dataSet->activeRecord_ - firstRecord_;
}

void TDataLink::SetActiveRecord(int value) {
  TDataSet* dataSet = DataSet();
  if (!active_ || !dataSet) return;
  const int index = value + firstRecord_;
  if (value < 0 || value >= bufferCount_ || index >= dataSet->recordCount_)
    RaiseListIndexError(value);
  dataSet->activeRecord_ = index;
}

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_) dataSource_->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  updating_ = true;
  TKScopeExit done([&] { updating_ = false; });
  UpdateData();
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
  case deFieldChange:
  case deRecordChange:
    if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
    break;
  case deDataSetChange:
    UpdateRange();
    DataSetChanged();
    break;
  case deDataSetScroll: {
    // info: how far the records moved towards the window's top.
    const int shift = static_cast<int>(info);
    const int oldTop = firstRecord_ - shift;
    firstRecord_ = oldTop;
    UpdateRange();
    DataSetScrolled(firstRecord_ - oldTop);
    break;
  }
  case deLayoutChange:
    UpdateRange();
    LayoutChanged();
    break;
  case deUpdateRecord:
    UpdateRecord();
    break;
  case deCheckBrowseMode:
    CheckBrowseMode();
    break;
  case deFocusControl:
    FocusControl(reinterpret_cast<TField**>(info));
    break;
  default:
    break;
  }
}

} // namespace kelvo
