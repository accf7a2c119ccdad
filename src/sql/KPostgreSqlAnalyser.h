// The statement analyser of the PostgreSQL driver.
#pragma once

#include "kelvo/sql/KGenericSqlAnalyser.h"

namespace kelvo {

// PostgreSQL SELECT statements read like generic ones, with the server's
// further sections (WINDOW, FETCH, RETURNING, the FOR SHARE locks) and joins
// (FULL, CROSS, LATERAL, USING (...)).
class TKPostgreSqlStatementAnalyser : public TKGenericStatementAnalyser {
public:
  TKPostgreSqlStatementAnalyser();
};

} // namespace kelvo
