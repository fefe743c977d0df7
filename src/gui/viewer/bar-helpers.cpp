/*
 * Prepares the pictures and the style sheet of bar buttons, sized for the application's pixel
 * ratio and coloured for the active scheme, and resets a button that still looks hovered.
 */
#include "gui/viewer/bar-helpers.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QWidget>

#include "gui/toolkit/color-manager.h"

QPixmap IconPixmap(const QString& path, const QSize& size) {
  const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  return QIcon(path).pixmap(size, ratio);
}

QPixmap CutBadgeNotch(const QPixmap& pixmap) {
  if (pixmap.isNull()) return pixmap;
  QPixmap cut = pixmap.copy();
  QPainter painter(&cut);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  painter.setPen(Qt::NoPen);
  // Clear mode ignores the colour, but a brush is needed to fill the circle. It spans 6 to 22, so
  // a 16 x 16 picture loses its lower right part.
  painter.setBrush(Qt::black);
  // Logical coordinates: the painter follows the picture's device pixel ratio.
  painter.drawEllipse(QPointF(14, 14), 8, 8);
  return cut;
}

QPixmap ChevronDownPixmap() { return IconPixmap(QStringLiteral(":/share/chevron_down"), {10, 10}); }

// On equal specificity the later rule wins: pressed beats hover, and disabled beats both.
QString SetControlButtonStyle(const QString& selector) {
  const QString sheet = QStringLiteral(
                            "%1 { background-color:@controlBg; border:none; border-radius:6px; "
                            "color:@textPrimary; padding:0px; }"
                            "%1:hover { background-color:@controlBgHover; }"
                            "%1:pressed { background-color:@neutralHoverBg; }"
                            "%1:disabled { background-color:@controlBg; color:@textSecondary; }")
                            .arg(selector);
  return ColorManager::Instance()->ResolveTokens(sheet);
}

void ClearButtonHover(QWidget* button) {
  if (!button) return;
  button->setAttribute(Qt::WA_UnderMouse, false);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button, &leave);
  button->update();
}
