#include "gui/viewer/elided-label.h"

#include "common/foundation/log-message.h"

NCElidedLabel::NCElidedLabel(QWidget* parent) : ElidedLabel(parent) {
  VLOG(kLogVerbose) << "NCElidedLabel: create";
  setTextFormat(Qt::PlainText);
  // The shown text follows the width, so the text must not hold the width up.
  setMinimumWidth(1);
}

NCElidedLabel::~NCElidedLabel() { VLOG(kLogVerbose) << "NCElidedLabel: destroy"; }
