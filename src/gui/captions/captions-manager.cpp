#include "gui/captions/captions-manager.h"

CaptionsManager* CaptionsManager::Instance() {
  static CaptionsManager* instance = new CaptionsManager;
  return instance;
}
