#include "gui/app/capture-exclusion.h"

#include <json/value.h>

#include "gui/app/config-manager.h"

// Read afresh: true when absent, and kept true when the value is not a flag (the safe side for
// what participants see).
bool CaptureExclusionWanted() {
  const Json::Value value =
      ConfigManager::Instance()->Setting("screen_sharing", "exclude_app_from_capture");
  if (value.isBool() || value.isNumeric()) return value.asBool();
  return true;
}

void ExcludeWindowFromCapture(WId window) {
  if (CaptureExclusionWanted()) SetWindowCaptureExcluded(window, true);
}

void RestoreWindowCapture(WId window) {
  if (CaptureExclusionWanted()) SetWindowCaptureExcluded(window, false);
}
