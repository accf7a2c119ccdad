#include "kelvo/platform/Db.h"

#include <algorithm>

#include "kelvo/platform/DbConsts.h"

namespace kelvo {

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  OnStateChange = nullptr;
  OnDataChange = nullptr;
  try {
    SetDataSet(nullptr);
  } catch (...) {
    // Detaching cannot fail on a null dataset; links are told without throwing.
  }
  while (!links_.empty()) {
    TDataLink* link = links_.back();
    links_.pop_back();
    link->dataSource_ = nullptr;
    link->active_ = false;
    link->editing_ = false;
  }
}

bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
  // Guard against a loop that does not pass through this source.
  for (int steps = 0; dataSet && steps < DataSourceChainLimit; ++steps) {
    TDataSource* source = dataSet->GetDataSource();
    if (!source) break;
    if (source == this) return true;
    dataSet = source->DataSet();
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet && IsLinkedTo(dataSet)) DatabaseError(DbConsts::CircularDataLink, this);
  if (dataSet_) dataSet_->RemoveDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->AddDataSource(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  if (autoEdit_ && state_ == dsBrowse && dataSet_) dataSet_->Edit();
}

void TDataSource::UpdateState() {
  const TDataSetState state = enabled_ && dataSet_ ? dataSet_->State() : dsInactive;
  if (state == state_) return;
  state_ = state;
  NotifyLinks(deUpdateState, 0);
  if (OnStateChange) OnStateChange(this);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  NotifyLinks(event, info);
  switch (event) {
  case deFieldChange:
  case deRecordChange:
  case deDataSetChange:
  case deDataSetScroll:
  case deLayoutChange:
    if (OnDataChange)
      OnDataChange(this, event == deFieldChange || event == deRecordChange
                             ? reinterpret_cast<TField*>(info)
                             : nullptr);
    break;
  case deUpdateRecord:
    if (OnUpdateData) OnUpdateData(this);
    break;
  default:
    break;
  }
}

void TDataSource::NotifyLinks(TDataEvent event, intptr_t info) {
  // A link may detach itself while it hears the event.
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links)
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, info);
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == dataSet_) SetDataSet(nullptr);
}

void TDataSource::AddDataLink(TDataLink* link) {
  links_.push_back(link);
  link->dataSource_ = this;
  if (dataSet_) dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  link->dataSource_ = nullptr;
  if (dataSet_) dataSet_->UpdateBufferCount();
}

} // namespace kelvo
