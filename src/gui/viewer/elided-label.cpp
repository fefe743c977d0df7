#include "gui/viewer/elided-label.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include "common/foundation/log-message.h"

NCElidedLabel::NCElidedLabel(QWidget* parent) : QLabel(parent) {
  VLOG(kLogVerbose) << "NCElidedLabel: create";
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The shown text follows the width, so the text must not hold the width up.
  setMinimumWidth(1);
}

NCElidedLabel::~NCElidedLabel() { VLOG(kLogVerbose) << "NCElidedLabel: destroy"; }

void NCElidedLabel::SetFullText(const QString& text) {
  full_text = text;
  Elide();
}

void NCElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void NCElidedLabel::Elide() {
  setText(fontMetrics().elidedText(full_text, Qt::ElideRight, width()));
}
