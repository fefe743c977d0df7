#pragma once

// What the avatar service's body may be before it is decoded: a JPEG or PNG picture of at most
// 2 MiB, at most 2048 x 2048 pixels by its header and, for a JPEG, at most 64 scans. Anything
// else is refused undecoded, so a hostile or broken answer cannot make the main thread decode a
// huge picture or go over the same pixels tens of thousands of times.

#include <QByteArray>
#include <QImage>

enum class AvatarReplyVerdict {
  kImage = 0,        // decoded into the image
  kTooLarge,         // body over kAvatarReplyMaxBytes
  kNotJpegOrPng,     // another format, HTML, empty
  kTooManyPixels,    // header size above kAvatarReplyMaxSide
  kUndecodable,      // JPEG or PNG signature, but the header or the picture is broken
  kTooManyScans,     // a JPEG of more than kAvatarReplyMaxScans scans
};

inline constexpr qint64 kAvatarReplyMaxBytes = 2 * 1024 * 1024;
inline constexpr int kAvatarReplyMaxSide = 2048;
// Encoders write up to about a dozen scans (libjpeg's progressive script has 10); each scan
// costs a pass over the picture's blocks.
inline constexpr int kAvatarReplyMaxScans = 64;

// The JPEG's start-of-scan markers, counted as a decoder meets them (marker segments skipped by
// their length, entropy-coded data up to the next marker); counting stops past `limit`.
int CountJpegScans(const QByteArray& body, int limit);

// Checks the body and, only when it passes, decodes it into `image` (left null otherwise).
AvatarReplyVerdict DecodeAvatarReply(const QByteArray& body, QImage* image);

// "image", "too large", "not JPEG or PNG", "too many pixels", "undecodable", "too many scans".
const char* AvatarReplyVerdictText(AvatarReplyVerdict verdict);
