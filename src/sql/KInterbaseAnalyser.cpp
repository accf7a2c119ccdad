#include "kelvo/sql/KInterbaseAnalyser.h"

namespace kelvo {

TKInterbaseStatementAnalyser::TKInterbaseStatementAnalyser() = default;

} // namespace kelvo
