#include "gui/toolkit/color-manager.h"

#include <QElapsedTimer>

#include "common/foundation/log-message.h"

ColorManager* ColorManager::Instance() {
  static ColorManager* const instance = new ColorManager();
  return instance;
}

void ColorManager::SetScheme(int scheme) {
  if (scheme == 0) scheme = kLight;
  if (scheme == scheme_) return;
  scheme_ = scheme;
  VLOG(kLogInfo) << "ColorManager: active scheme is now " << (scheme == kDark ? "dark" : "light");
  QElapsedTimer timer;
  timer.start();
  emit ThemeChangedSignal();
  VLOG(kLogInfo) << "ColorManager: re-theme took " << timer.elapsed() << " ms";
}
