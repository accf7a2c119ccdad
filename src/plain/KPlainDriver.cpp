/*
 * Passes a binding's load request on to its shared library loader.
 */
#include "plain/KPlainDriver.h"

#include "plain/KPlainLoader.h"

namespace kelvo {

void TKAbstractPlainDriver::Initialize() {
  loader_.EnsureLoaded();
}

} // namespace kelvo
