#pragma once

// What the avatar service's body may be before it is decoded: a JPEG or PNG picture of at most
// 2 MiB and at most 2048 x 2048 pixels by its header. Anything else is refused undecoded, so a
// hostile or broken answer cannot make the main thread decode a huge picture.

#include <QByteArray>
#include <QImage>

enum class AvatarReplyVerdict {
  kImage = 0,        // decoded into the image
  kTooLarge,         // body over kAvatarReplyMaxBytes
  kNotJpegOrPng,     // another format, HTML, empty
  kTooManyPixels,    // header size above kAvatarReplyMaxSide
  kUndecodable,      // JPEG or PNG signature, but the header or the picture is broken
};

inline constexpr qint64 kAvatarReplyMaxBytes = 2 * 1024 * 1024;
inline constexpr int kAvatarReplyMaxSide = 2048;

// Checks the body and, only when it passes, decodes it into `image` (left null otherwise).
AvatarReplyVerdict DecodeAvatarReply(const QByteArray& body, QImage* image);

// "image", "too large", "not JPEG or PNG", "too many pixels", "undecodable".
const char* AvatarReplyVerdictText(AvatarReplyVerdict verdict);
