#pragma once

#include <QByteArray>
#include <QColor>
#include <QCursor>
#include <QImage>
#include <QPointF>
#include <QString>

#include <json/value.h>

// How one participant's pointer is to look on a view of the shared screen.
struct PointerLook {
  QImage picture;    // device pixel ratio set (CursorImages::CursorImageFromJson)
  QPointF hotspot;   // device-independent pixels of the picture
  QString tool;      // "pen", "eraser" or empty (empty: the picture is shown)
  QColor color;      // the participant's colour, for the tool icon
  double width = 0;  // reference width the pointer's size is given against; 0 when not given
};

// Pictures of the pointers participants see of each other; the interface reaches them through
// the toolkit's Utils, which adds the widget half. A cursor picture travels as
// {"image": Base64 PNG, "hotspot_x", "hotspot_y", "scale"}; pictures from peers are checked
// before they are decoded.
class CursorImages {
 public:
  static constexpr int kMaximumCursorPictureSide = 512;  // pixels, either side
  static constexpr int kCursorShownSide = 64;            // device-independent pixels
  static constexpr double kMaximumCursorScale = 4.0;
  // A 512 x 512 picture needs about 1 MiB as PNG; twice that leaves room for any encoder.
  static constexpr qsizetype kMaximumCursorPngBytes = 2 * 1024 * 1024;
  // A pointer is never drawn more than this many times the size the sharer gives.
  static constexpr double kMaximumPointerZoom = 8.0;

  // False (outputs untouched) for anything but an object with a Base64 PNG of at most 512 x 512
  // pixels under "image".
  static bool CursorImageFromJson(const Json::Value& value, QImage& picture, QPointF& hotspot);
  // The picture on a canvas that also holds the hotspot (which may lie outside the picture);
  // null when the picture is null or cannot be written as PNG.
  static Json::Value CursorImageToJson(const QImage& picture, int hotspotX, int hotspotY);

  // The member as an int (clamped to the int range) when it is a number, else 0.
  static int JsonInt(const Json::Value& object, const char* key);
  // "width" when it is a finite number, negative values raised to 0; else 0.
  static double WidthFromJson(const Json::Value& object);
  // a / x when both are greater than 0, else 1.
  static double PositiveRatio(int a, double x);
  // Shown `factor` times larger (device pixel ratio divided by it) when factor > 0.
  static QImage ImageWithScale(QImage image, double factor);

  // The SVG at `scale` times its default size, tinted in the colour; null when it cannot be
  // loaded or the scale is not positive.
  static QImage RenderSvgWithColor(const QString& path, const QColor& color, double scale);
  static QString DrawToolIconPath(const QString& tool);
  static QPointF DrawToolHotspot(const QString& tool, const QImage& icon);
  static bool DrawToolImage(const QString& tool, const QColor& color, QImage& picture,
                            QPointF& hotspot, double scale);
  // The pointer for a view showing the shared screen `viewWidth` pixels wide.
  static QCursor DrawToolCursor(const PointerLook& look, int viewWidth, double devicePixelRatio);

  // Width and height that a PNG's header announces, read without decoding anything.
  static bool PngAnnouncedSize(const QByteArray& png, int* width, int* height);
};
