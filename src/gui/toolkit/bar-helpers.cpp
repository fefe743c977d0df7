/*
 * Builds the small pieces that bars and menus put on screen: themed icon pixmaps, a notched
 * picture, a style sheet, a menu position and ready-made buttons. Colours are fixed when a
 * function runs, since a pixmap or a resolved sheet comes back, so a scheme change needs a new
 * call.
 */
#include "gui/toolkit/bar-helpers.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"

QPixmap IconPixmap(const QString& path, const QSize& size) {
  // Without an application object there is no ratio to ask for, so the picture is drawn at 1.
  const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  return TintableIcon(path, size).ToThemedIcon(TextPrimary).pixmap(size, ratio);
}

QPixmap CutBadgeNotch(const QPixmap& pixmap) {
  // A painter cannot open on a null picture, so it goes back as it came.
  if (pixmap.isNull()) return pixmap;
  QPixmap cut = pixmap.copy();
  QPainter painter(&cut);
  painter.setRenderHint(QPainter::Antialiasing);
  // Clear mode zeroes the pixels under the disc whatever the brush's colour; the brush only has to
  // be a solid one for the disc to be filled.
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  // Logical coordinates: the painter follows the picture's device pixel ratio.
  painter.drawEllipse(QPointF(14, 14), 8, 8);
  return cut;
}

QPixmap ChevronDownPixmap() { return IconPixmap(QStringLiteral(":/share/chevron_down"), {10, 10}); }

QString SetControlButtonStyle(const QString& selector) {
  // One arg() call fills all three %1 marks. The @ names are left for ResolveTokens, which
  // therefore also sees the selector's text.
  const QString sheet = QStringLiteral(
                            "%1 { background-color:@controlBg; border:none; border-radius:4px; "
                            "outline:none; }"
                            "%1:hover { background-color:@controlBgHover; }"
                            "%1:disabled { background-color:@panel; }")
                            .arg(selector);
  return ColorManager::Instance()->ResolveTokens(sheet);
}

QPoint MenuPointBelow(const QWidget* anchor, const QWidget* menu) {
  // An anchor at global x 100, 34 wide, with a menu hint of 200 gives 100 + 17 - 100 = 17. Nothing
  // here keeps the point within the screen.
  const QPoint corner = anchor->mapToGlobal(QPoint(0, 0));
  return QPoint(corner.x() + anchor->width() / 2 - menu->sizeHint().width() / 2,
                corner.y() + anchor->height() + 8);
}

void ClearButtonHover(QWidget* button) {
  if (!button) return;
  // Styles read the hover state from this attribute, so it is cleared before the repaint requested
  // below.
  button->setAttribute(Qt::WA_UnderMouse, false);
  // The button's own leave handling (its tool tip timer) runs as if the mouse had left.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button, &leave);
  button->update();
}

void SetPushButtonIcon(PushButton* button, const QString& path) {
  if (!button) return;
  const QSize size(16, 16);
  button->SetButtonIcon(TintableIcon(path, size).ToThemedIcon(TextPrimary));
  button->setIconSize(size);
  button->SetCustomStyleSheet(SetControlButtonStyle(QStringLiteral("PushButton")));
}

// The parent owns the button, and the button owns the label and the layout. The out pointer is
// written without a check, so it must not be null.
PushButton* MakeIconButton(QWidget* parent, QLabel** icon) {
  auto* button = new PushButton(PushButton::Plain, parent);
  button->setFixedSize(34, 28);
  button->setCursor(Qt::PointingHandCursor);
  *icon = new QLabel(button);
  (*icon)->setFixedSize(16, 16);
  (*icon)->setAlignment(Qt::AlignCenter);
  (*icon)->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QHBoxLayout(button);
  // The style's default margins would take room from the 34 x 28 button.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(*icon, 0, Qt::AlignCenter);
  return button;
}
