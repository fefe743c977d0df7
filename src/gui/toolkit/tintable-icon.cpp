#include "gui/toolkit/tintable-icon.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

QIcon TintableIcon::ToIcon(const QColor& color) const {
  if (!QFile::exists(resourcePath_) || size_.isEmpty()) return QIcon();
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  QPixmap pixmap = QIcon(resourcePath_).pixmap(size_, ratio, QIcon::Normal, QIcon::Off);
  if (pixmap.isNull()) return QIcon();
  QPainter painter(&pixmap);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size_)), color);
  painter.end();
  return QIcon(pixmap);
}

QIcon TintableIcon::ToThemedIcon(PaletteColor color) const {
  return ToIcon(QColor(ColorManager::Instance()->Color(color)));
}
