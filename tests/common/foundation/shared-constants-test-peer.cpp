#include "common/foundation/shared-constants.h"

// Another source file's view of a shared container.
const std::set<std::string>* SharedConstantsPeerPrivateAppIds() {
  return &PrivateAppIds;
}
