#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture as stb_image decodes it with three channels: R, G, B bytes, rows without padding.
struct DecodedPicture {
  std::vector<uint8_t> rgb;
  int32_t width = 0;
  int32_t height = 0;
};

// The largest picture taken: files beyond these are refused before decoding.
inline constexpr int64_t kMaxPictureFileBytes = 64 * 1024 * 1024;
inline constexpr int32_t kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = 7680 * 4320;

// Reads and decodes a picture file (JPEG, PNG, BMP ... as stb_image knows them). The file is
// opened without following a final symbolic link and must be a regular file. On failure
// `reason` says why (stb_image's own reason for a decoding failure).
bool ReadPictureFile(const std::string& path, DecodedPicture* picture, std::string* reason);
