/*
 * Covers its parent with an opaque panel saying that sharing is paused. The overlay is in no
 * layout: it copies the parent's rectangle when created, on each parent resize through an event
 * filter, and again whenever it is shown. It starts hidden, and SetPaused alone switches it on and
 * off.
 */
#include "gui/viewer/share-paused-overlay.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/toolkit/font-manager.h"

SharePausedOverlay::SharePausedOverlay(QWidget* parent) : QWidget(parent) {
  title_ = new QLabel(tr("Sharing paused"), this);
  title_->setFont(FontManager::SemiBoldFont(20));
  title_->setStyleSheet("color: #F4F4F6;");
  title_->setAlignment(Qt::AlignCenter);
  message_ = new QLabel(this);
  message_->setFont(FontManager::RegularFont(14));
  message_->setStyleSheet("color: #B4B4BE;");
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  // A presenter's name is shown as it is, never as markup.
  message_->setTextFormat(Qt::PlainText);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(28, 28, 33, 255));
  setPalette(palette);
  // A plain child widget does not paint its own background, so without this the screen below would
  // show through.
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);
  layout->addStretch();
  layout->addWidget(title_);
  layout->addWidget(message_);
  layout->addStretch();
  if (parent) {
    parent->installEventFilter(this);
    setGeometry(parent->rect());
  }
  hide();
}

void SharePausedOverlay::SetPaused(bool paused, const QString& presenter_name) {
  // The text is updated even when the overlay is being hidden; an empty name selects the wording
  // without a presenter.
  message_->setText(presenter_name.isEmpty()
                        ? tr("The shared window is minimized or hidden.")
                        : tr("%1 minimized or hid the shared window.").arg(presenter_name));
  if (paused) {
    setGeometry(parentWidget() ? parentWidget()->rect() : geometry());
    show();
    // Siblings created after the overlay are stacked above it, so it is brought to the front each
    // time it is shown.
    raise();
  } else {
    hide();
  }
}

QString SharePausedOverlay::Message() const {
  return message_->text();
}

bool SharePausedOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  return QWidget::eventFilter(watched, event);
}
