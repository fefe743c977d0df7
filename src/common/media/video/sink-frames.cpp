/*
 * Prepares WebRTC frames for the sinks by bringing them to upright I420 and then to packed
 * four-byte pixels.
 */
#include "common/media/video/sink-frames.h"

#include "api/video/i420_buffer.h"
#include "libyuv/convert_argb.h"

rtc::scoped_refptr<webrtc::I420BufferInterface> UprightI420(const webrtc::VideoFrame& frame) {
  const auto buffer = frame.video_frame_buffer();
  if (!buffer) return nullptr;
  auto image = buffer->ToI420();
  // Without rotation the converted buffer is returned as it is; otherwise a new one is made, and
  // 1280x720 turned by 90 degrees becomes 720x1280.
  if (!image || frame.rotation() == webrtc::kVideoRotation_0) return image;
  return webrtc::I420Buffer::Rotate(*image, frame.rotation());
}

void ConvertToArgb(const webrtc::I420BufferInterface& image, std::vector<uint8_t>* pixels) {
  const size_t bytes = size_t(image.width()) * size_t(image.height()) * 4;
  if (pixels->size() < bytes) pixels->resize(bytes);
  libyuv::I420ToARGB(image.DataY(), image.StrideY(), image.DataU(), image.StrideU(),
                     image.DataV(), image.StrideV(), pixels->data(), image.width() * 4,
                     image.width(), image.height());
}
