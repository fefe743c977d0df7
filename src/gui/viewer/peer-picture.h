#pragma once

// Pictures that peers send (application icons, the shared window's icon): base64 of a PNG.

#include <string>

#include <QImage>
#include <QPixmap>

// Base64 text beyond this is not decoded.
inline constexpr std::size_t kMaximumPeerPictureBase64 = 1024 * 1024;
// A PNG whose header announces more than this on either side is not decoded.
inline constexpr int kMaximumPeerPictureSide = 256;

// The picture, or null for text that is too long, not base64, not a PNG, announces a picture
// larger than 256 x 256 or cannot be decoded.
QImage DecodePeerImage(const std::string& base64);
// The same as a pixmap (needs the application object).
QPixmap DecodePeerPicture(const std::string& base64);
