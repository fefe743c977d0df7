/*
 * Turns a peer's base64 text into a picture, with cheap checks ahead of costly steps: the text's
 * length, the encoding, the size announced by the PNG header, then the full decode. Any failure
 * gives a null picture.
 */
#include "gui/viewer/peer-picture.h"

#include <QByteArray>
#include <QImage>

#include "gui/toolkit/utils.h"

QImage DecodePeerImage(const std::string& base64) {
  if (base64.empty() || base64.size() > kMaximumPeerPictureBase64) return {};
  const auto decoded = QByteArray::fromBase64Encoding(
      QByteArray::fromRawData(base64.data(), static_cast<qsizetype>(base64.size())),
      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return {};
  int width = 0;
  int height = 0;
  // The header is checked first: a small file may announce a huge picture.
  if (!Utils::PngAnnouncedSize(*decoded, &width, &height)) return {};
  if (width <= 0 || height <= 0 || width > kMaximumPeerPictureSide ||
      height > kMaximumPeerPictureSide) {
    return {};
  }
  QImage image;
  // Naming the format keeps Qt from trying its other image readers on the data.
  if (!image.loadFromData(*decoded, "PNG")) return {};
  return image;
}

QPixmap DecodePeerPicture(const std::string& base64) {
  const QImage image = DecodePeerImage(base64);
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}
