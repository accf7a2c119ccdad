// The query component a form places: the editable dataset with its
// properties published, adding no behaviour.
#pragma once

#include "kelvo/component/KAbstractDataset.h"

namespace kelvo {

class TKQuery : public TKAbstractDataset {
public:
  explicit TKQuery(TComponent* owner = nullptr) : TKAbstractDataset(owner) {}
  ~TKQuery() override;
};

} // namespace kelvo
