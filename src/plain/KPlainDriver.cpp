#include "kelvo/plain/KPlainDriver.h"

#include "kelvo/plain/KPlainLoader.h"

namespace kelvo {

void TKAbstractPlainDriver::Initialize() {
  loader_.EnsureLoaded();
}

} // namespace kelvo
