/*
 * Implements the toolkit's form controls: an animated switch, a multi-line editor and a separator
 * line, with two helpers for text fields. Colours come from ColorManager, either looked up while
 * painting or resolved into style sheets when the theme is applied. In the switch, checked_
 * changes at once while thumbPosition_ follows through the animation, and painting reads only the
 * position. The editor watches the whole application for mouse presses while it has the focus.
 */
#include "gui/toolkit/form-controls.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

namespace {

QColor Blend(const QColor& from, const QColor& to, double t) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

QColor PaletteQColor(PaletteColor color) { return QColor(ColorManager::Instance()->Color(color)); }

}  // namespace

bool PressIsOutside(const QWidget* widget, QEvent* event) {
  // Must come before the cast below, which holds only for mouse events.
  if (event->type() != QEvent::MouseButtonPress) return false;
  const QPointF point = static_cast<QMouseEvent*>(event)->globalPosition();
  // Compared in global coordinates because the press may belong to another widget or window. This
  // only answers the question; clearing the focus is left to the caller.
  const QRect global(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  return !global.contains(point.toPoint());
}

void StyleFieldForScheme(QWidget* field, QGraphicsDropShadowEffect* shadow) {
  ColorManager* colors = ColorManager::Instance();
  QPalette colours = field->palette();
  colours.setBrush(QPalette::All, QPalette::PlaceholderText, QColor(colors->Color(TextSecondary)));
  field->setPalette(colours);
  const bool dark = colors->IsDark();
  shadow->setBlurRadius(dark ? 8 : 2);
  shadow->setOffset(0, dark ? 2 : 1);
  shadow->setColor(QColor(0, 0, 0, dark ? 20 : 13));
}

SwitchWidget::SwitchWidget(QWidget* parent) : ThemedWidget(parent) {
  setCursor(Qt::PointingHandCursor);
  label_ = new QLabel(this);
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Every click reaches the switch, also one on the text.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  auto* layout = new QHBoxLayout(this);
  // The text starts 11 px to the right of the 48 px track drawn in paintEvent.
  layout->setContentsMargins(59, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(label_);
  thumbAnimation_ = new QPropertyAnimation(this, "thumbPosition", this);
  thumbAnimation_->setDuration(200);
  thumbAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
  ApplyTheme();
}

void SwitchWidget::SetChecked(bool checked, bool animated) {
  if (checked == checked_) return;
  checked_ = checked;
  // A running animation would keep writing thumbPosition_ and override the position set below.
  thumbAnimation_->stop();
  const double end = checked ? 1.0 : 0.0;
  if (animated) {
    // Starts where the thumb is now, so a switch reversed halfway, at 0.6 say, turns back from
    // there without a jump.
    thumbAnimation_->setStartValue(thumbPosition_);
    thumbAnimation_->setEndValue(end);
    thumbAnimation_->start();
  } else {
    SetThumbPosition(end);
  }
  // checked_ is already updated, so a slot that calls IsChecked() gets the new state.
  emit toggled(checked);
}

void SwitchWidget::toggle() { SetChecked(!checked_, true); }

void SwitchWidget::SetText(const QString& text) { label_->setText(text); }

// The animation writes the thumbPosition property through here, so each of its steps repaints the
// switch.
void SwitchWidget::SetThumbPosition(double position) {
  thumbPosition_ = position;
  update();
}

void SwitchWidget::ApplyTheme() {
  label_->setStyleSheet(ColorManager::Instance()->ResolveTokens(
      QStringLiteral(".QLabel { background-color:transparent; color:@textPrimary; }")));
  update();
}

void SwitchWidget::paintEvent(QPaintEvent* event) {
  ThemedWidget::paintEvent(event);
  const double t = thumbPosition_;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.4);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Blend(PaletteQColor(SwitchTrack), PaletteQColor(SwitchTrackChecked), t));
  painter.drawRoundedRect(QRectF(0, 0, 48, 24), 12, 12);
  painter.setBrush(Blend(PaletteQColor(SwitchThumb), PaletteQColor(SwitchThumbChecked), t));
  // The 16 px thumb travels from x = 4 to x = 28, where it ends at 44 and leaves the same 4 px gap
  // to the track's right end.
  painter.drawEllipse(QRectF(t * 24 + 4, 4, 16, 16));
}

void SwitchWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Accepting the press makes the switch receive the matching release; an ignored press would go
    // on to the parent.
    event->accept();
    return;
  }
  ThemedWidget::mousePressEvent(event);
}

void SwitchWidget::mouseReleaseEvent(QMouseEvent* event) {
  // Toggles on release and only inside the widget, so dragging off before letting go cancels the
  // click.
  if (event->button() == Qt::LeftButton && isEnabled() &&
      rect().contains(event->position().toPoint())) {
    toggle();
    event->accept();
    return;
  }
  ThemedWidget::mouseReleaseEvent(event);
}

void SwitchWidget::changeEvent(QEvent* event) {
  // label_ is null until the constructor has made it.
  if (event->type() == QEvent::FontChange && label_) label_->setFont(font());
  ThemedWidget::changeEvent(event);
}

TextEdit::TextEdit(QWidget* parent) : QTextEdit(parent) {
  VLOG(kLogVerbose) << "TextEdit: create";
  viewport()->setCursor(Qt::IBeamCursor);
  setFont(FontManager::RegularFont(15));
  shadowEffect_ = new QGraphicsDropShadowEffect(this);
  setGraphicsEffect(shadowEffect_);
  // Comes after the effect is created, because ApplyStyle passes shadowEffect_ on to be
  // dereferenced.
  ColorManager::Subscribe(this, [this] { ApplyStyle(); }, true);
}

TextEdit::~TextEdit() {
  // The field may be destroyed while focused, before focusOutEvent has removed the filter.
  qApp->removeEventFilter(this);
  VLOG(kLogVerbose) << "TextEdit: destroy";
}

void TextEdit::ApplyStyle() {
  ColorManager* colors = ColorManager::Instance();
  // The leading dot matches TextEdit itself and not its subclasses, so a subclass would need its
  // own rules.
  QString sheet = QStringLiteral(
      ".TextEdit { background-color:@surface; color:@textPrimary; border:1px solid @border; "
      "border-radius:6px; outline:none; padding:8px; }");
  // The 2 px focus frame takes 1 px of the padding, so the text stays where it is.
  sheet += isReadOnly() ? QStringLiteral(".TextEdit:focus { border:1px solid @border; padding:8px; }")
                        : QStringLiteral(".TextEdit:focus { border:2px solid @accent; padding:7px; }");
  sheet += QStringLiteral(
      ".TextEdit:disabled { background-color:@panel; color:@textSecondary; border:1px solid "
      "@accentDisabled; }");
  setStyleSheet(colors->ResolveTokens(sheet));
  StyleFieldForScheme(this, shadowEffect_);
}

void TextEdit::focusInEvent(QFocusEvent* event) {
  QTextEdit::focusInEvent(event);
  // Installed on the application, since a press outside the field is never delivered to the field
  // itself. Installing it again does not add a second filter.
  qApp->installEventFilter(this);
}

void TextEdit::focusOutEvent(QFocusEvent* event) {
  QTextEdit::focusOutEvent(event);
  qApp->removeEventFilter(this);
}

void TextEdit::changeEvent(QEvent* event) {
  QTextEdit::changeEvent(event);
  // The focus frame in the sheet depends on isReadOnly(), so the sheet is rebuilt when that
  // changes.
  if (event->type() == QEvent::ReadOnlyChange) ApplyStyle();
}

bool TextEdit::eventFilter(QObject* watched, QEvent* event) {
  // clearFocus() leads to focusOutEvent, which removes this filter. The press is not swallowed
  // here and goes on to what was clicked.
  if (hasFocus() && PressIsOutside(this, event)) clearFocus();
  return QTextEdit::eventFilter(watched, event);
}

SeparatorWidget::SeparatorWidget(Qt::Orientation orientation, int thickness, QWidget* parent)
    : ThemedWidget(parent), orientation_(orientation) {
  VLOG(kLogVerbose) << "SeparatorWidget: create";
  // Only the thickness is fixed; the length is left to the layout.
  if (orientation == Qt::Horizontal) {
    setFixedHeight(thickness);
  } else {
    setFixedWidth(thickness);
  }
}

SeparatorWidget::~SeparatorWidget() { VLOG(kLogVerbose) << "SeparatorWidget: destroy"; }

void SeparatorWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), PaletteQColor(Border));
}

// The colour is looked up at each paint, so a repaint is enough.
void SeparatorWidget::ApplyTheme() { update(); }
