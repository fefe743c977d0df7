#include "gui/app/start-as-fullscreen.h"

bool StartsAsFullscreen(const std::optional<Json::Value>& stored) {
  if (!stored) return true;
  switch (stored->type()) {
    case Json::nullValue:
    case Json::booleanValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return stored->asBool();
    default:
      return true;  // read as absent
  }
}
