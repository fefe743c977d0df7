#pragma once

#include <cstdint>
#include <list>
#include <mutex>

#include <QMetaType>

#include "api/scoped_refptr.h"
#include "api/video/i420_buffer.h"
#include "api/video/video_frame_buffer.h"

// FourCCs of the two layouts; the first character is the lowest byte.
inline constexpr uint32_t kFourCcI420 = 0x30323449;  // "I420"
inline constexpr uint32_t kFourCcArgb = 0x42475241;  // "ARGB": bytes B, G, R, A in memory

// What a producer and the viewer read and write of a buffer: its layout, size and memory.
struct NativeFrameFormat {
  uint32_t fourcc = 0;
  int32_t width = -1;
  int32_t height = -1;
  int32_t maxWidth = 0;
  int32_t maxHeight = 0;
  uint8_t* pixels = nullptr;  // 64-byte aligned, reserved for the maximum size
};

// WebRTC's I420 buffer with the one-holder test of its reference-counting wrapper, which the
// plain class does not show.
class ConvertedI420Buffer : public webrtc::I420Buffer {
 public:
  ConvertedI420Buffer(int width, int height, int strideY, int strideU, int strideV)
      : I420Buffer(width, height, strideY, strideU, strideV) {}
  virtual bool HasOneRef() const = 0;
};

// A reference-counted frame of "I420" or "ARGB" whose memory is reserved once for a maximum
// size, so that frames of changing sizes up to it need no allocation. Always made through
// rtc::make_ref_counted. The producer alone calls SetSize, SetFrameStamp and the scalers while
// nobody else holds the buffer; ToI420 and IsI420Free may run on a consumer's thread.
class NativeFrameBuffer : public webrtc::VideoFrameBuffer {
 public:
  // `fourcc` is kFourCcI420 or kFourCcArgb; anything else is a programming error.
  NativeFrameBuffer(uint32_t fourcc, int32_t frameStamp, int32_t maxWidth, int32_t maxHeight);
  ~NativeFrameBuffer() override;
  NativeFrameBuffer(const NativeFrameBuffer&) = delete;
  NativeFrameBuffer& operator=(const NativeFrameBuffer&) = delete;

  Type type() const override { return Type::kNative; }
  int width() const override { return format_.width; }
  int height() const override { return format_.height; }
  // "I420": a view of the buffer's own planes (the view holds the buffer). "ARGB": an I420 copy,
  // converted at most once per frame stamp and per size. None when the conversion fails.
  rtc::scoped_refptr<webrtc::I420BufferInterface> ToI420() override;
  // Supplied by the reference-counting wrapper.
  virtual bool HasOneRef() const = 0;

  const NativeFrameFormat& Format() const { return format_; }
  int32_t MaxWidth() const { return format_.maxWidth; }
  int32_t MaxHeight() const { return format_.maxHeight; }
  uint32_t Capacity() const { return capacity_; }
  uint32_t Size() const { return size_; }
  int32_t FrameStamp() const { return frameStamp_; }
  int32_t Stride(int plane) const { return strides_[plane]; }
  uint8_t* Plane(int plane) const { return planes_[plane]; }

  // False above the maximum or below 1x1, the buffer unchanged. A new size drops the I420 copy.
  bool SetSize(int32_t width, int32_t height);
  void SetFrameStamp(int32_t stamp) { frameStamp_ = stamp; }
  // True when no consumer holds the I420 image of this buffer.
  bool IsI420Free() const;

  rtc::scoped_refptr<NativeFrameBuffer> ScaleTo(int32_t width, int32_t height);
  rtc::scoped_refptr<NativeFrameBuffer> ScaleBy(float factor);
  rtc::scoped_refptr<NativeFrameBuffer> ScaleBy(float xFactor, float yFactor);

 private:
  NativeFrameFormat format_;
  uint32_t capacity_ = 0;
  uint32_t size_ = 0;
  int32_t frameStamp_;
  int32_t strides_[3] = {0, 0, 0};
  uint8_t* planes_[3] = {nullptr, nullptr, nullptr};
  rtc::scoped_refptr<ConvertedI420Buffer> converted_;  // "ARGB" only
  mutable std::mutex mutex_;                          // the copy and the conversion
  int32_t lastConversion_;
};

// An I420 image over the planes of an "I420" NativeFrameBuffer, without a copy. It keeps the
// buffer alive; the buffer does not keep its views (that would be a cycle that never frees).
class NativeI420View : public webrtc::I420BufferInterface {
 public:
  explicit NativeI420View(rtc::scoped_refptr<NativeFrameBuffer> buffer);

  int width() const override { return width_; }
  int height() const override { return height_; }
  int StrideY() const override { return strides_[0]; }
  int StrideU() const override { return strides_[1]; }
  int StrideV() const override { return strides_[2]; }
  const uint8_t* DataY() const override { return planes_[0]; }
  const uint8_t* DataU() const override { return planes_[1]; }
  const uint8_t* DataV() const override { return planes_[2]; }

 private:
  rtc::scoped_refptr<NativeFrameBuffer> buffer_;
  int width_;
  int height_;
  int strides_[3];
  const uint8_t* planes_[3];
};

// Recycles buffers for one producer thread: hands out a pooled buffer nobody else holds, or a
// new one while the pool is below its maximum. One pool serves one format.
class NativeFrameBufferPool {
 public:
  NativeFrameBufferPool() = default;
  explicit NativeFrameBufferPool(uint32_t maxBuffers) : maxBuffers_(maxBuffers) {}

  rtc::scoped_refptr<NativeFrameBuffer> CreateBuffer(uint32_t fourcc, int32_t frameStamp,
                                                     int32_t maxWidth, int32_t maxHeight);
  size_t Count() const { return buffers_.size(); }

 private:
  std::list<rtc::scoped_refptr<NativeFrameBuffer>> buffers_;  // oldest first
  uint32_t maxBuffers_ = 4294967295u;
};

Q_DECLARE_METATYPE(rtc::scoped_refptr<NativeFrameBuffer>)
