#include "gui/toolkit/avatar-reply.h"

#include <QBuffer>
#include <QImageReader>

namespace {

bool IsStandalone(unsigned char marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);  // TEM, RST0 to RST7
}

// The position of the marker ending the entropy-coded data that starts at `pos`.
qsizetype SkipEntropyData(const QByteArray& body, qsizetype pos) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(body.constData());
  const qsizetype size = body.size();
  while (pos + 1 < size) {
    if (bytes[pos] != 0xFF) {
      ++pos;
    } else if (bytes[pos + 1] == 0x00) {
      pos += 2;  // a stuffed 0xFF
    } else if (bytes[pos + 1] == 0xFF || IsStandalone(bytes[pos + 1])) {
      ++pos;  // fill byte, or a restart marker inside the scan
    } else {
      return pos;
    }
  }
  return size;
}

}  // namespace

int CountJpegScans(const QByteArray& body, int limit) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(body.constData());
  const qsizetype size = body.size();
  int scans = 0;
  qsizetype pos = 2;  // after the start of image
  while (pos < size && scans <= limit) {
    // A decoder skips stray bytes up to the next marker, and fill bytes before its code.
    while (pos < size && bytes[pos] != 0xFF) ++pos;
    while (pos < size && bytes[pos] == 0xFF) ++pos;
    if (pos >= size) break;
    const unsigned char marker = bytes[pos++];
    if (marker == 0xD9) break;  // end of image
    if (marker == 0x00 || IsStandalone(marker)) continue;
    if (pos + 2 > size) break;
    const qsizetype length = (qsizetype{bytes[pos]} << 8) | bytes[pos + 1];
    if (length < 2) break;
    pos += length;
    if (marker == 0xDA) {
      ++scans;
      pos = SkipEntropyData(body, pos);
    }
  }
  return scans;
}

AvatarReplyVerdict DecodeAvatarReply(const QByteArray& body, QImage* image) {
  *image = QImage();
  if (body.size() > kAvatarReplyMaxBytes) return AvatarReplyVerdict::kTooLarge;
  // The signature decides the format: the reader's own guess would also try the other
  // plugins on whatever arrives.
  QByteArray format;
  if (body.startsWith("\xFF\xD8\xFF")) {
    format = "jpeg";
  } else if (body.startsWith("\x89PNG\r\n\x1A\n")) {
    format = "png";
  } else {
    return AvatarReplyVerdict::kNotJpegOrPng;
  }
  if (format == "jpeg" && CountJpegScans(body, kAvatarReplyMaxScans) > kAvatarReplyMaxScans) {
    return AvatarReplyVerdict::kTooManyScans;
  }
  QBuffer buffer;
  buffer.setData(body);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  if (!size.isValid()) return AvatarReplyVerdict::kUndecodable;
  if (size.width() > kAvatarReplyMaxSide || size.height() > kAvatarReplyMaxSide) {
    return AvatarReplyVerdict::kTooManyPixels;
  }
  QImage decoded;
  if (!reader.read(&decoded) || decoded.isNull() || decoded.width() < 1 || decoded.height() < 1 ||
      decoded.width() > kAvatarReplyMaxSide || decoded.height() > kAvatarReplyMaxSide) {
    return AvatarReplyVerdict::kUndecodable;
  }
  *image = decoded;
  return AvatarReplyVerdict::kImage;
}

const char* AvatarReplyVerdictText(AvatarReplyVerdict verdict) {
  switch (verdict) {
    case AvatarReplyVerdict::kImage: return "image";
    case AvatarReplyVerdict::kTooLarge: return "too large";
    case AvatarReplyVerdict::kNotJpegOrPng: return "not JPEG or PNG";
    case AvatarReplyVerdict::kTooManyPixels: return "too many pixels";
    case AvatarReplyVerdict::kUndecodable: return "undecodable";
    case AvatarReplyVerdict::kTooManyScans: return "too many scans";
  }
  return "undecodable";
}
