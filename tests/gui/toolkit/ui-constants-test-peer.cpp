#include "gui/toolkit/ui-constants.h"

// Another source file's view of a shared constant.
const QString* UiConstantsPeerMicSectionId() {
  return &MicSectionId;
}
