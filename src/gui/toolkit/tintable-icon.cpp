/*
 * Loads icons from resources and recolours them, keeping both kinds in caches that last as long as
 * the program. ToIcon takes the shape from ResourceIcon and stores the tinted result.
 */
#include "gui/toolkit/tintable-icon.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace {

// Keyed by path, size, pixel ratio and colour: a handful of icons in a few palette colours.
QHash<QString, QIcon>& TintedIcons() {
  static QHash<QString, QIcon> icons;
  return icons;
}

}  // namespace

QIcon ResourceIcon(const QString& resourcePath) {
  static QHash<QString, QIcon> icons;
  auto found = icons.constFind(resourcePath);
  if (found != icons.constEnd()) return *found;
  return *icons.insert(resourcePath, QIcon(resourcePath));
}

QIcon TintableIcon::ToIcon(const QColor& color) const {
  if (size_.isEmpty()) return QIcon();
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  // Opaque red at 16x16 and ratio 2 ends in "|16x16|2|4294901760".
  const QString key = QStringLiteral("%1|%2x%3|%4|%5")
                          .arg(resourcePath_)
                          .arg(size_.width())
                          .arg(size_.height())
                          .arg(ratio)
                          .arg(color.rgba());
  auto found = TintedIcons().constFind(key);
  if (found != TintedIcons().constEnd()) return *found;
  QIcon tinted;
  if (QFile::exists(resourcePath_)) {
    QPixmap pixmap = ResourceIcon(resourcePath_).pixmap(size_, ratio, QIcon::Normal, QIcon::Off);
    if (!pixmap.isNull()) {
      QPainter painter(&pixmap);
      // SourceIn keeps the icon's alpha and replaces its colours. The painter works in logical
      // units, so filling size_ covers the pixmap at any ratio.
      painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
      painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size_)), color);
      painter.end();
      tinted = QIcon(pixmap);
    }
  }
  // An empty icon is stored too, so a missing file is not looked up again.
  return *TintedIcons().insert(key, tinted);
}

// The colour is resolved now; after a scheme change, ask for a new icon.
QIcon TintableIcon::ToThemedIcon(PaletteColor color) const {
  return ToIcon(QColor(ColorManager::Instance()->Color(color)));
}
