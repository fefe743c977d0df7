#pragma once

#include <cstdint>
#include <vector>

#include "api/scoped_refptr.h"
#include "api/video/video_frame.h"
#include "api/video/video_frame_buffer.h"

// The largest frame a sink takes (8K); larger ones are dropped with a log line.
inline constexpr uint32_t kSinkMaxWidth = 7680;
inline constexpr uint32_t kSinkMaxHeight = 4320;

// The upright I420 picture of a frame (rotated when the frame says so); none without a buffer.
rtc::scoped_refptr<webrtc::I420BufferInterface> UprightI420(const webrtc::VideoFrame& frame);

// Converts `image` into `pixels` as rows of B, G, R, A bytes (BT.601), stride width x 4. The
// vector grows when too small and never shrinks.
void ConvertToArgb(const webrtc::I420BufferInterface& image, std::vector<uint8_t>* pixels);
