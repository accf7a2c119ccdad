// The resolver the Firebird statements give their cached result sets: the
// generic one, with a defaults query that Firebird accepts.
#pragma once

#include <string>

#include "kelvo/dbc/KDbcGenericResolver.h"

namespace kelvo {

// Firebird selects nothing without a FROM clause, so the defaults are read
// from its one-row system table.
class TKInterbase6CachedResolver : public TKGenericCachedResolver {
public:
  using TKGenericCachedResolver::TKGenericCachedResolver;

protected:
  std::string ComposeDefaultsQuery(const TKResolverParameterList& columns) override;
};

} // namespace kelvo
