#pragma once

#include <cstdint>

#include "common/foundation/log-message.h"

// The frames a picture view refuses: empty, without pixels or larger than any screen or camera
// sends (the copy stays bounded). A refusal is logged once for a size in a row; a frame taken
// afterwards starts again. Called under the view's own frame lock.
class FrameRefusal {
 public:
  static constexpr unsigned kMaxWidth = 7680;
  static constexpr unsigned kMaxHeight = 4320;

  // `who` begins the log line.
  explicit FrameRefusal(const char* who) : who_(who) {}

  bool Refuses(unsigned width, unsigned height, const unsigned char* pixels) {
    if (width == 0 || height == 0 || width > kMaxWidth || height > kMaxHeight || !pixels) {
      if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        VLOG(kLogWarning) << who_ << ": refused a frame of " << width << "x" << height
                          << (pixels ? "" : " without pixels") << ", the previous frame stays";
      }
      return true;
    }
    width_ = height_ = UINT64_MAX;
    return false;
  }

 private:
  const char* who_;
  uint64_t width_ = UINT64_MAX;
  uint64_t height_ = UINT64_MAX;
};
