#include "kelvo/platform/Db.h"

#include <algorithm>

#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

void TMasterDataLink::SetFieldNames(const std::string& value) {
  if (value == fieldNames_) return;
  fieldNames_ = value;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active() && DataSet()) {
    TKScopeFailure forget([&] { fields_.clear(); });
    DataSet()->GetFieldList(fields_, fieldNames_);
  }
  if (detail_ && detail_->Active()) {
    if (Active() && !fields_.empty()) {
      if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
      OnMasterDisable();
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ && detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (!DataSource() || DataSource()->State() == dsSetKey || !detail_ || !detail_->Active() ||
      fields_.empty() || !OnMasterChange)
    return;
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  OnMasterChange();
}

} // namespace kelvo
