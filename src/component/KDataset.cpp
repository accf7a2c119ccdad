#include "kelvo/component/KDataset.h"

namespace kelvo {

// Out of line so the class has one home for its virtual table.
TKQuery::~TKQuery() = default;

} // namespace kelvo
