#include "kelvo/dbc/KDbcInterbase6Resolver.h"

namespace kelvo {

std::string
TKInterbase6CachedResolver::ComposeDefaultsQuery(const TKResolverParameterList& columns) {
  std::string query = TKGenericCachedResolver::ComposeDefaultsQuery(columns);
  // The generic query is a bare select list: a default may not hold a
  // query, so any "FROM" in it is part of a literal or a name and must stay.
  if (!query.empty()) query += " FROM RDB$DATABASE";
  return query;
}

} // namespace kelvo
