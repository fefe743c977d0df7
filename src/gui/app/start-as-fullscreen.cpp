/*
 * Leaves the reading of the stored value wholly to ReadsAsOnByDefault.
 */
#include "gui/app/start-as-fullscreen.h"

#include "common/foundation/json-read.h"

bool StartsAsFullscreen(const std::optional<Json::Value>& stored) {
  return ReadsAsOnByDefault(stored);
}
