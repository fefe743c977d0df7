#include "common/foundation/shared-constants.h"

// Another source file's view of a shared constant.
const QString* SharedConstantsPeerMicSectionId() {
  return &MicSectionId;
}
