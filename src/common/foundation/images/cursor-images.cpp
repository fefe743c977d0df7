/*
 * Turns pointer pictures into JSON and back, and builds the QCursor that shows a participant's
 * pointer. On the way in, CursorImageFromJson checks the text length, the announced size and the
 * decoded size in that order before it sets a density and a hotspot. DrawToolCursor takes a
 * PointerLook, replaces its picture with a tinted SVG icon when a tool is named, and scales the
 * result to the view. Hotspots in the JSON count picture pixels, those in a PointerLook
 * device-independent ones; the image's device pixel ratio links the two.
 */
#include "common/foundation/images/cursor-images.h"

#include <QBuffer>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/foundation/json-read.h"

namespace {

constexpr char kPenTool[] = "pen";
constexpr char kEraserTool[] = "eraser";

// Base64 text of at most this many bytes.
constexpr qsizetype Base64Length(qsizetype bytes) {
  // Each started group of three bytes takes four characters, padding included: 2 bytes give 4, 4
  // bytes give 8, and the 2 MiB limit gives 2796204.
  return (bytes + 2) / 3 * 4;
}

uint32_t BigEndian32(const char* bytes) {
  // As plain char, a byte from 0x80 up could be negative and spoil the sum. The bytes 00 00 02 00
  // give 512.
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// Casting a double outside the int range is undefined, so the value is clamped first: 1e12 gives
// 2147483647, -2.7 gives -2, and NaN, which clamping would let through, gives 0.
int ClampToInt(double value) {
  if (std::isnan(value)) return 0;
  const double low = std::numeric_limits<int>::min();
  const double high = std::numeric_limits<int>::max();
  return static_cast<int>(std::trunc(std::clamp(value, low, high)));
}

}  // namespace

bool CursorImages::PngAnnouncedSize(const QByteArray& png, int* width, int* height) {
  // Signature, then the first chunk: length 13, "IHDR", width, height (big-endian).
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  // The 24 bytes are the signature (8), chunk length (4), chunk type (4), width (4) and height
  // (4). A zero side passes here; CursorImageFromJson turns it down.
  if (png.size() < 24) return false;
  if (!png.startsWith(QByteArray(kSignature, 8))) return false;
  if (BigEndian32(png.constData() + 8) != 13 || png.mid(12, 4) != "IHDR") return false;
  const uint32_t w = BigEndian32(png.constData() + 16);
  const uint32_t h = BigEndian32(png.constData() + 20);
  if (w > static_cast<uint32_t>(std::numeric_limits<int>::max()) ||
      h > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

bool CursorImages::CursorImageFromJson(const Json::Value& value, QImage& picture, QPointF& hotspot) {
  if (!value.isObject() || !value["image"].isString()) return false;
  const std::string& text = value["image"].asString();
  // Measured on the text, so that an oversized one is dropped before a decoded copy is allocated.
  if (static_cast<qsizetype>(text.size()) > Base64Length(kMaximumCursorPngBytes)) return false;
  const auto decoded = QByteArray::fromBase64Encoding(
      QByteArray::fromStdString(text),
      QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return false;
  const QByteArray& png = decoded.decoded;

  // A picture is measured before it is decoded, so that no large one is ever unpacked.
  int announcedWidth = 0;
  int announcedHeight = 0;
  if (!PngAnnouncedSize(png, &announcedWidth, &announcedHeight)) return false;
  if (announcedWidth < 1 || announcedHeight < 1 || announcedWidth > kMaximumCursorPictureSide ||
      announcedHeight > kMaximumCursorPictureSide) {
    return false;
  }
  QImage image;
  // Naming the format keeps Qt from trying its other image readers on the bytes.
  if (!image.loadFromData(png, "PNG") || image.isNull()) return false;
  if (image.width() > kMaximumCursorPictureSide || image.height() > kMaximumCursorPictureSide) {
    return false;
  }

  double scale = 1.0;
  if (value["scale"].isNumeric()) scale = value["scale"].asDouble();
  // NaN has to go before the clamp, which would return it unchanged. Scales below 1 become 1 and
  // those above 4 become 4.
  if (std::isnan(scale)) scale = 1.0;
  scale = std::clamp(scale, 1.0, kMaximumCursorScale);

  const int longer = std::max(image.width(), image.height());
  // The larger ratio wins, so the longer side is never shown above 64: 512 x 256 at scale 2 gets
  // ratio 8 and shows as 64 x 32. A 32 x 32 picture at scale 1 keeps ratio 1 and is not enlarged.
  const double ratio = std::max(static_cast<double>(longer) / kCursorShownSide, scale);
  image.setDevicePixelRatio(ratio);

  // Clamped in picture pixels, then divided by the ratio below: x 100 at ratio 8 becomes 12.5.
  const int x = std::clamp(JsonInt(value, "hotspot_x"), 0, image.width() - 1);
  const int y = std::clamp(JsonInt(value, "hotspot_y"), 0, image.height() - 1);
  picture = image;
  hotspot = QPointF(x / ratio, y / ratio);
  return true;
}

// A negative hotspot adds transparent space at the left or top, one beyond the picture adds it at
// the right or bottom. A 32 x 32 picture with hotspot (-5, 40) gets a 37 x 41 canvas, is drawn at
// (5, 0), and its hotspot is sent as (0, 40).
Json::Value CursorImages::CursorImageToJson(const QImage& picture, int hotspotX, int hotspotY) {
  if (picture.isNull()) return Json::Value();
  // 64 bits, because negating the smallest int or adding 1 to the largest would overflow.
  const int64_t left = hotspotX < 0 ? -int64_t{hotspotX} : 0;
  const int64_t top = hotspotY < 0 ? -int64_t{hotspotY} : 0;
  const int64_t x = std::max(hotspotX, 0);
  const int64_t y = std::max(hotspotY, 0);
  const int64_t width = std::max(picture.width() + left, x + 1);
  const int64_t height = std::max(picture.height() + top, y + 1);
  if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()) {
    return Json::Value();
  }

  // The canvas grows so that the hotspot always lies on it and keeps its place.
  QImage canvas(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
  if (canvas.isNull()) return Json::Value();
  canvas.fill(Qt::transparent);
  {
    // The painter's block must close before the canvas is saved, so that painting has ended by
    // then.
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    QImage pixels = picture;
    // With a ratio other than 1 the painter would draw the picture smaller than its pixel count,
    // and the canvas size worked out above would not fit.
    pixels.setDevicePixelRatio(1.0);
    painter.drawImage(QPoint(static_cast<int>(left), static_cast<int>(top)), pixels);
  }
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "PNG")) return Json::Value();

  Json::Value result(Json::objectValue);
  result["image"] = png.toBase64().toStdString();
  result["hotspot_x"] = static_cast<int>(x);
  result["hotspot_y"] = static_cast<int>(y);
  return result;
}

int CursorImages::JsonInt(const Json::Value& object, const char* key) {
  // JsonCpp does not allow a lookup by key on an array, string or number.
  if (!object.isObject()) return 0;
  const Json::Value& member = object[key];
  if (member.isInt64()) {
    return static_cast<int>(std::clamp<Json::Int64>(
        member.asInt64(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  }
  // Reached only by values above the int64 range, which all end as the largest int.
  if (member.isUInt64()) {
    return static_cast<int>(
        std::min<Json::UInt64>(member.asUInt64(), std::numeric_limits<int>::max()));
  }
  if (member.isNumeric()) return ClampToInt(member.asDouble());
  return 0;
}

double CursorImages::WidthFromJson(const Json::Value& object) {
  return std::max(JsonMembers(object).Double("width", 0.0), 0.0);
}

// A width of 0, as WidthFromJson gives for a missing one, means no scaling. A view 1280 wide
// against a reference of 640 gives 2.
double CursorImages::PositiveRatio(int a, double x) {
  if (a > 0 && x > 0) return a / x;
  return 1.0;
}

QImage CursorImages::ImageWithScale(QImage image, double factor) {
  // Only the density changes, not the pixels: ratio 2 with factor 2 becomes 1, and the picture
  // shows twice as large.
  if (factor > 0) image.setDevicePixelRatio(image.devicePixelRatio() / factor);
  return image;
}

QImage CursorImages::RenderSvgWithColor(const QString& path, const QColor& color, double scale) {
  // The negated comparison also catches NaN.
  if (!(scale > 0) || !std::isfinite(scale)) return QImage();
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return QImage();
  const QSize base = renderer.defaultSize();
  const QSize size(static_cast<int>(std::lround(base.width() * scale)),
                   static_cast<int>(std::lround(base.height() * scale)));
  if (size.isEmpty()) return QImage();

  QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
  if (canvas.isNull()) return QImage();
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
  }
  // Multiplying by the colour makes a white icon take it exactly, edges keeping their alpha.
  QImage tinted = canvas.convertToFormat(QImage::Format_ARGB32);
  const int red = color.red();
  const int green = color.green();
  const int blue = color.blue();
  for (int row = 0; row < tinted.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(tinted.scanLine(row));
    for (int column = 0; column < tinted.width(); ++column) {
      const QRgb pixel = line[column];
      // Colour value 200 turns a channel of 255 into 200 and one of 128 into 100; black stays
      // black.
      line[column] = qRgba(red * qRed(pixel) / 255, green * qGreen(pixel) / 255,
                           blue * qBlue(pixel) / 255, qAlpha(pixel));
    }
  }
  // Brings the shown size back to about the SVG's default whatever the scale, which
  // DrawToolHotspot and DrawToolCursor count on.
  tinted.setDevicePixelRatio(scale);
  return tinted;
}

QString CursorImages::DrawToolIconPath(const QString& tool) {
  if (tool == QLatin1String(kPenTool)) return QStringLiteral(":/draw/pen");
  if (tool == QLatin1String(kEraserTool)) return QStringLiteral(":/draw/eraser");
  return QString();
}

QPointF CursorImages::DrawToolHotspot(const QString& tool, const QImage& icon) {
  // Measured from the left and bottom edges: on an icon 24 high the pen points at (2, 22), the
  // eraser at (6, 18).
  const double x = tool == QLatin1String(kPenTool) ? 2.0 : 6.0;
  return QPointF(x, icon.deviceIndependentSize().height() - x);
}

bool CursorImages::DrawToolImage(const QString& tool, const QColor& color, QImage& picture,
                          QPointF& hotspot, double scale) {
  const QString path = DrawToolIconPath(tool);
  if (path.isEmpty()) return false;
  QImage icon = RenderSvgWithColor(path, color, scale);
  if (icon.isNull()) return false;
  // The outputs are written only after the icon exists, so a failure leaves the caller's values
  // alone.
  hotspot = DrawToolHotspot(tool, icon);
  picture = icon;
  return true;
}

QCursor CursorImages::DrawToolCursor(const PointerLook& look, int viewWidth, double devicePixelRatio) {
  if (!(devicePixelRatio > 0) || !std::isfinite(devicePixelRatio)) devicePixelRatio = 1.0;
  // The reference width comes from a peer: a tiny one must not blow the pointer up.
  const double zoom = std::min(PositiveRatio(viewWidth, look.width), kMaximumPointerZoom);

  QImage picture = look.picture;
  QPointF hotspot = look.hotspot;
  // The icon is rendered at its final pixel density, so the scaling below hardly has to resample
  // it.
  if (!look.tool.isEmpty() &&
      !DrawToolImage(look.tool, look.color, picture, hotspot, zoom * devicePixelRatio)) {
    return QCursor(Qt::ArrowCursor);
  }
  if (picture.isNull()) return QCursor(Qt::ArrowCursor);

  // A picture shown as 64 x 32, at zoom 2 on a screen of ratio 1.5, becomes 192 x 96 pixels and
  // appears as 128 x 64. At least one pixel per side remains.
  const QSizeF shown = picture.deviceIndependentSize() * zoom * devicePixelRatio;
  const QSize target(std::max(1, static_cast<int>(std::lround(shown.width()))),
                     std::max(1, static_cast<int>(std::lround(shown.height()))));
  QPixmap pixmap =
      QPixmap::fromImage(picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  pixmap.setDevicePixelRatio(devicePixelRatio);
  // The hotspot takes the zoom but not the screen's ratio, which the pixmap carries itself.
  return QCursor(pixmap, static_cast<int>(std::lround(hotspot.x() * zoom)),
                 static_cast<int>(std::lround(hotspot.y() * zoom)));
}
