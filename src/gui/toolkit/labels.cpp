/*
 * Two text widgets that keep their source strings and derive what is shown from them. The eliding
 * label caches the cut text whenever the text or the width changes, and painting only draws that
 * cache. The link stores its texts, arrow flags and hover state, and ApplyTheme rebuilds both
 * inner labels from them, so each change of text, hover, focus or enabled state ends there. Mouse
 * input reaches the link through an event filter on its inner label, keyboard input through the
 * widget itself.
 */
#include "gui/toolkit/labels.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  VLOG(kLogVerbose) << "ElidedLabel: create";
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

ElidedLabel::~ElidedLabel() { VLOG(kLogVerbose) << "ElidedLabel: destroy"; }

void ElidedLabel::SetText(const QString& text) {
  // Refilled rows mostly keep their text: eliding again would shape it again.
  if (text == this->text() && sizePolicy().horizontalPolicy() == QSizePolicy::Expanding) return;
  // The full text stays in QLabel and the cut copy in elided_. A direct setText would change only
  // the first, and the old cut would be painted until the next resize.
  setText(text);
  Elide(contentsRect().width());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::Elide(int width) {
  elided_ = fontMetrics().elidedText(text(), Qt::ElideRight, width, 0);
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Elide(contentsRect().width());
}

void ElidedLabel::SetColor(const QColor& colour) {
  colour_ = colour;
  update();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (colour_.isValid()) painter.setPen(colour_);
  // Draws the cached cut and not text(), so QLabel's own painting is bypassed and the alignment
  // has to be passed on here.
  painter.drawText(contentsRect(), static_cast<int>(alignment()), elided_);
}

LinkWidget::LinkWidget(QWidget* parent) : ThemedWidget(parent) {
  prefixLabel_ = new QLabel(this);
  prefixLabel_->setTextFormat(Qt::PlainText);
  prefixLabel_->hide();
  linkLabel_ = new QLabel(this);
  linkLabel_->setTextFormat(Qt::PlainText);
  linkLabel_->setCursor(Qt::PointingHandCursor);
  linkLabel_->installEventFilter(this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  layout->addWidget(prefixLabel_);
  layout->addWidget(linkLabel_);
  // Never wider than its two texts.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setFocusPolicy(Qt::TabFocus);
}

void LinkWidget::SetText(const QString& prefix, const QString& link, bool arrow) {
  prefix_ = prefix;
  link_ = link;
  arrow_ = arrow;
  // Cleared on each new text, so a link that once led back does not keep its left arrow when it is
  // reused.
  backArrow_ = false;
  ApplyTheme();
}

void LinkWidget::SetLink(const QString& link, bool arrow) { SetText(QString(), link, arrow); }

void LinkWidget::SetBackLink(const QString& link) {
  SetText(QString(), link, false);
  // Set after SetText, which clears it; the second ApplyTheme then puts the arrow in front.
  backArrow_ = true;
  ApplyTheme();
}

void LinkWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  prefixLabel_->setVisible(!prefix_.isEmpty());
  if (!prefix_.isEmpty()) {
    prefixLabel_->setText(prefix_);
    prefixLabel_->setStyleSheet(colors->ResolveTokens(
        QStringLiteral(".QLabel { background-color:transparent; color:@textSecondary; }")));
  }
  if (backArrow_) {
    linkLabel_->setText(QStringLiteral("\u2190 ") + link_);
  } else {
    linkLabel_->setText(arrow_ ? link_ + QStringLiteral(" \u2192") : link_);
  }
  // Disabled wins over hovered: a link disabled under the pointer is dimmed although hovered_ is
  // still true.
  const PaletteColor colour = !isEnabled() ? AccentDisabled : hovered_ ? AccentHover : Accent;
  linkLabel_->setStyleSheet(
      QStringLiteral(".QLabel { background-color:transparent; color:%1; text-decoration:%2; }")
          .arg(colors->Color(colour),
               hasFocus() ? QStringLiteral("underline") : QStringLiteral("none")));
}

void LinkWidget::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A held key sends repeated presses; only the first counts as a click, but the repeats are
      // accepted too and do not reach the parent.
      if (!event->isAutoRepeat()) emit Clicked();
      event->accept();
      return;
    default:
      ThemedWidget::keyPressEvent(event);
  }
}

void LinkWidget::focusInEvent(QFocusEvent* event) {
  // Qt has already moved the focus when this event arrives, so hasFocus() in ApplyTheme gives the
  // new state and the underline follows it.
  ApplyTheme();
  ThemedWidget::focusInEvent(event);
}

void LinkWidget::focusOutEvent(QFocusEvent* event) {
  ApplyTheme();
  ThemedWidget::focusOutEvent(event);
}

bool LinkWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != linkLabel_) return ThemedWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // The press is consumed, since the link acts on the release.
      return true;
    case QEvent::MouseButtonRelease: {
      // Released after dragging off the link: no click.
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      if (linkLabel_->rect().contains(at)) emit Clicked();
      return true;
    }
    case QEvent::Enter:
    case QEvent::Leave:
      hovered_ = event->type() == QEvent::Enter;
      ApplyTheme();
      // Hover is only observed: the label still gets the event.
      return false;
    default:
      return false;
  }
}

void LinkWidget::changeEvent(QEvent* event) {
  // The label pointers start as null; the checks cover a change event that comes before the labels
  // are made.
  if (event->type() == QEvent::FontChange && prefixLabel_ && linkLabel_) {
    prefixLabel_->setFont(font());
    linkLabel_->setFont(font());
  } else if (event->type() == QEvent::EnabledChange && linkLabel_) {
    ApplyTheme();
  }
  ThemedWidget::changeEvent(event);
}
