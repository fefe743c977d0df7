#include "gui/toolkit/session-preview-resources.h"

#include <mutex>

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitOnce() {
  Q_INIT_RESOURCE(session_preview);
}

void InitSessionPreviewResources() {
  static std::once_flag once;
  std::call_once(once, InitOnce);
}
