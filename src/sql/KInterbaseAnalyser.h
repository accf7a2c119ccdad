// The statement analyser of the Firebird driver.
#pragma once

#include "kelvo/sql/KGenericSqlAnalyser.h"

namespace kelvo {

// Firebird SELECT statements read like generic ones.
class TKInterbaseStatementAnalyser : public TKGenericStatementAnalyser {
public:
  TKInterbaseStatementAnalyser();
};

} // namespace kelvo
