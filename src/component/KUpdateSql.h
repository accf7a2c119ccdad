// The component a dataset may take its resolver from instead of the driver's
// (its UpdateObject): whatever writes the dataset's changes is supplied here
// as an IKCachedResolver.
#pragma once

#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/platform/Components.h"

namespace kelvo {

class TDataSet;

class TKUpdateSQL : public TComponent {
public:
  explicit TKUpdateSQL(TComponent* owner = nullptr) : TComponent(owner) {}

  const KPtr<IKCachedResolver>& Resolver() const noexcept { return resolver_; }
  void SetResolver(const KPtr<IKCachedResolver>& value) { resolver_ = value; }
  // The dataset that uses this component (set by the dataset).
  TDataSet* DataSet() const noexcept { return dataSet_; }
  void SetDataSet(TDataSet* value) noexcept { dataSet_ = value; }

private:
  KPtr<IKCachedResolver> resolver_;
  TDataSet* dataSet_ = nullptr;
};

} // namespace kelvo
