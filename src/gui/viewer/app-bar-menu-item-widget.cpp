/*
 * Paints menu rows as widgets and builds a zoom row on them. paintEvent works out hover and
 * palette, hands both to ApplyPalette so a subclass can recolour its children, and then lets the
 * style draw the row as a menu item. The checked state changes through SetChecked, which trigger
 * uses before it reports the choice. In the zoom row the buttons and outside callers go through
 * SetZoom, which keeps value, label, button states and signal in step.
 */
#include "gui/viewer/app-bar-menu-item-widget.h"

#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionMenuItem>

#include "gui/toolkit/font-manager.h"

namespace {

QMenu* ParentMenu(const QWidget* widget) { return qobject_cast<QMenu*>(widget->parentWidget()); }

}  // namespace

NCAppBarMenuItemWidget::NCAppBarMenuItemWidget(const QString& text, QWidget* parent)
    : QWidget(parent), text(text) {
  setMouseTracking(true);
}

void NCAppBarMenuItemWidget::SetChecked(bool value) {
  if (value == checked) return;
  checked = value;
  emit toggled(checked);
  update();
}

// Choosing a row checks it and does not toggle it back: a second call emits triggered without
// toggled. Clearing the other rows of a group is left to the owner.
void NCAppBarMenuItemWidget::trigger() {
  SetChecked(true);
  emit triggered();
}

void NCAppBarMenuItemWidget::ApplyPalette(const QPalette&, bool) {}

QSize NCAppBarMenuItemWidget::sizeHint() const {
  QStyleOptionMenuItem option;
  option.initFrom(this);
  option.menuHasCheckableItems = true;
  option.text = text;
  const QSize textSize =
      QFontMetrics(font()).size(Qt::TextSingleLine | Qt::TextShowMnemonic, text);
  return style()->sizeFromContents(QStyle::CT_MenuItem, &option, textSize, this);
}

void NCAppBarMenuItemWidget::paintEvent(QPaintEvent*) {
  // Taken from the cursor position, so the row also counts as hovered over its child buttons; the
  // enter and leave handlers merely ask for the repaint.
  const bool hovered = rect().contains(mapFromGlobal(QCursor::pos()));
  QMenu* menu = ParentMenu(this);
  const QPalette shownPalette = menu ? menu->palette() : palette();
  ApplyPalette(shownPalette, hovered);

  QStyleOptionMenuItem option;
  option.initFrom(this);
  option.palette = shownPalette;
  option.text = text;
  option.font = FontManager::RegularFont(14);
  option.menuItemType = QStyleOptionMenuItem::Normal;
  option.checkType = QStyleOptionMenuItem::NonExclusive;
  option.checked = checked;
  option.menuHasCheckableItems = true;
  if (hovered) option.state |= QStyle::State_Selected;
  QPainter painter(this);
  // Passing the menu as the widget lets the style apply the menu's own item rules; a row outside a
  // QMenu stands for itself.
  style()->drawControl(QStyle::CE_MenuItem, &option, &painter,
                       menu ? static_cast<QWidget*>(menu) : this);
}

void NCAppBarMenuItemWidget::enterEvent(QEnterEvent* event) {
  update();
  QWidget::enterEvent(event);
}

void NCAppBarMenuItemWidget::leaveEvent(QEvent* event) {
  update();
  QWidget::leaveEvent(event);
}

// ---- Zoom row -------------------------------------------------------------------------------

NCAppBarZoomWidget::NCAppBarZoomWidget(const QString& text, QWidget* parent)
    : NCAppBarMenuItemWidget(text, parent) {
  // Must match the initial zoom of 100, since SetZoom(100) returns early and would not write the
  // label.
  value_label = new QLabel(QStringLiteral("100%"), this);
  value_label->setFixedSize(40, 16);
  value_label->setAlignment(Qt::AlignCenter);
  value_label->setFont(FontManager::RegularFont(14));
  value_label->setMouseTracking(false);

  zoom_out_button = new QPushButton(QStringLiteral("-"), this);
  zoom_in_button = new QPushButton(QStringLiteral("+"), this);
  for (QPushButton* button : {zoom_out_button, zoom_in_button}) {
    button->setFlat(true);
    button->setFixedSize(16, 16);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(FontManager::RegularFont(14));
  }

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addStretch();
  layout->addWidget(zoom_out_button);
  layout->addWidget(value_label);
  layout->addWidget(zoom_in_button);
  layout->addSpacing(10);

  connect(zoom_out_button, &QPushButton::clicked, this, &NCAppBarZoomWidget::ZoomOut);
  connect(zoom_in_button, &QPushButton::clicked, this, &NCAppBarZoomWidget::ZoomIn);
  UpdateButtons();
}

void NCAppBarZoomWidget::ZoomIn() { SetZoom(std::min(zoom + kZoomStep, kMaximumZoom), true); }

void NCAppBarZoomWidget::ZoomOut() {
  // Values need not be multiples of the step: 40 goes to 25, not to 15, which SetZoom would
  // refuse, while 60 goes to 35.
  SetZoom(zoom <= 2 * kZoomStep ? kMinimumZoom : zoom - kZoomStep, true);
}

void NCAppBarZoomWidget::SetZoom(unsigned value, bool notify) {
  if (value < kMinimumZoom || value > kMaximumZoom || value == zoom) return;
  zoom = value;
  value_label->setText(QStringLiteral("%1%").arg(zoom));
  UpdateButtons();
  // Emitted last, so a receiver that calls Zoom() reads the new value.
  if (notify) emit ZoomValueChangedSignal(zoom);
}

void NCAppBarZoomWidget::UpdateButtons() {
  zoom_out_button->setEnabled(zoom > kMinimumZoom);
  zoom_in_button->setEnabled(zoom < kMaximumZoom);
}

QSize NCAppBarZoomWidget::sizeHint() const {
  QSize hint = NCAppBarMenuItemWidget::sizeHint();
  // The base hint covers the text and check column; the controls' widths come on top.
  hint.setWidth(hint.width() + zoom_in_button->sizeHint().width() +
                value_label->sizeHint().width() + zoom_out_button->sizeHint().width() + 30);
  return hint;
}

void NCAppBarZoomWidget::ApplyPalette(const QPalette& palette, bool hovered) {
  const QColor text =
      palette.color(QPalette::Active, hovered ? QPalette::HighlightedText : QPalette::Text);
  const QColor disabled = palette.color(QPalette::Disabled, QPalette::Text);
  // paintEvent calls this every time and a new style sheet causes another repaint, so unchanged
  // colours must return here or painting would keep triggering itself. The stored colours start
  // invalid, so the first call gets through.
  if (text == text_color && disabled == disabled_color) return;
  text_color = text;
  disabled_color = disabled;
  value_label->setStyleSheet(
      QStringLiteral(".QLabel { background-color:transparent; color:%1; }").arg(text.name()));
  const QString buttons = QStringLiteral(
                              ".QPushButton { border:none; background-color:transparent; "
                              "color:%1; }.QPushButton:disabled { color:%2; }")
                              .arg(text.name(), disabled.name());
  zoom_out_button->setStyleSheet(buttons);
  zoom_in_button->setStyleSheet(buttons);
}
