#include "gui/toolkit/avatar-reply.h"

#include <QBuffer>
#include <QImageReader>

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
  }
  return "undecodable";
}
