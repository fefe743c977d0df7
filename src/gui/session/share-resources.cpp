/*
 * Registers the share pictures on the first call only, then runs the session preview initialiser
 * on each call.
 */
#include "gui/session/share-resources.h"

#include <QtGlobal>

#include "gui/toolkit/session-preview-resources.h"

static void InitShareQrc() { Q_INIT_RESOURCE(share); }

void InitShareResources() {
  static const bool done = [] {
    InitShareQrc();
    return true;
  }();
  (void)done;
  InitSessionPreviewResources();
}
