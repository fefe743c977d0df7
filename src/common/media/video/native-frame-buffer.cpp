/*
 * Manages video frame memory, from the producer's pooled buffers to the I420 images that consumers
 * read. A buffer reserves its maximum once, and SetSize lays the current planes out inside it.
 * ToI420 wraps I420 memory without copying, but converts ARGB into a cached second image, with the
 * frame stamp deciding whether that image is current. The pool therefore reuses a buffer only when
 * both the buffer and its cached image are free. Scaling always produces a separate buffer with
 * the same stamp.
 */
#include "common/media/video/native-frame-buffer.h"

#include <cstring>

#include "api/make_ref_counted.h"
#include "libyuv/convert.h"
#include "libyuv/scale.h"
#include "libyuv/scale_argb.h"
#include "rtc_base/checks.h"
#include "rtc_base/memory/aligned_malloc.h"

#include "common/foundation/log-message.h"

namespace {

constexpr size_t kPixelAlignment = 64;  // the vectorised row functions of libyuv

// Chroma sides round up so that odd sizes keep their last column and row: 5x3 takes 15 + 2 * 3 * 2
// = 27 bytes.
uint32_t I420Bytes(int64_t width, int64_t height) {
  return static_cast<uint32_t>(width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2));
}

std::string FourCcText(uint32_t fourcc) {
  std::string text;
  // Lowest byte first: 0x30323449 gives 0x49, 0x34, 0x32, 0x30, which reads "I420".
  for (int i = 0; i < 4; ++i) text.push_back(static_cast<char>((fourcc >> (8 * i)) & 0xff));
  return text;
}

}  // namespace

NativeFrameBuffer::NativeFrameBuffer(uint32_t fourcc, int32_t frameStamp, int32_t maxWidth,
                                     int32_t maxHeight)
    : frameStamp_(frameStamp), lastConversion_(frameStamp - 1) {
  format_.fourcc = fourcc;
  format_.maxWidth = maxWidth;
  format_.maxHeight = maxHeight;
  switch (fourcc) {
    case kFourCcI420:
      capacity_ = I420Bytes(maxWidth, maxHeight);
      break;
    case kFourCcArgb:
      capacity_ = static_cast<uint32_t>(int64_t{maxWidth} * maxHeight * 4);
      break;
    default:
      RTC_CHECK_NOTREACHED();
  }
  format_.pixels = static_cast<uint8_t*>(webrtc::AlignedMalloc(capacity_, kPixelAlignment));
  // The size starts at -1x-1, so this call does not take the equal-size shortcut and really sets
  // strides and planes.
  SetSize(maxWidth, maxHeight);
}

NativeFrameBuffer::~NativeFrameBuffer() { webrtc::AlignedFree(format_.pixels); }

bool NativeFrameBuffer::SetSize(int32_t width, int32_t height) {
  if (width > format_.maxWidth || height > format_.maxHeight) return false;
  if (width < 1 || height < 1) return false;
  // An unchanged size keeps the cached I420 copy and its stamp.
  if (width == format_.width && height == format_.height) return true;
  format_.width = width;
  format_.height = height;
  if (format_.fourcc == kFourCcI420) {
    const int32_t chromaWidth = (width + 1) / 2;
    const int32_t chromaHeight = (height + 1) / 2;
    // Planes are packed for the current size, not the maximum: at 640x480 U starts at byte 307200
    // and V at 384000. Pixels are not moved, so the size must be set before a frame is written.
    strides_[0] = width;
    strides_[1] = strides_[2] = chromaWidth;
    planes_[0] = format_.pixels;
    planes_[1] = planes_[0] + int64_t{width} * height;
    planes_[2] = planes_[1] + int64_t{chromaWidth} * chromaHeight;
    size_ = I420Bytes(width, height);
  } else {
    // ARGB has a single plane, reached through the format's pixels; the plane pointers stay null.
    strides_[0] = width * 4;
    strides_[1] = strides_[2] = 0;
    size_ = static_cast<uint32_t>(int64_t{width} * height * 4);
  }
  // The lock covers only the copy and its stamp; the size and planes above rely on nobody else
  // holding the buffer.
  std::lock_guard<std::mutex> lock(mutex_);
  converted_ = nullptr;
  // The new copy holds nothing yet: convert it even when the stamp stays.
  lastConversion_ = frameStamp_ - 1;
  return true;
}

rtc::scoped_refptr<webrtc::I420BufferInterface> NativeFrameBuffer::ToI420() {
  if (format_.fourcc == kFourCcI420) {
    return rtc::make_ref_counted<NativeI420View>(rtc::scoped_refptr<NativeFrameBuffer>(this));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The copy is allocated once per size and overwritten for later stamps, which is why the pool
  // must check IsI420Free before reuse.
  if (!converted_) {
    const int chromaStride = (format_.width + 1) / 2;
    converted_ = rtc::make_ref_counted<ConvertedI420Buffer>(format_.width, format_.height, format_.width,
                                            chromaStride, chromaStride);
  }
  // Repeated calls for one stamp share one conversion. New pixels under an unchanged stamp would
  // not be picked up, so the producer must change the stamp with each frame.
  if (frameStamp_ != lastConversion_) {
    const int result = libyuv::ConvertToI420(
        format_.pixels, size_, converted_->MutableDataY(), converted_->StrideY(),
        converted_->MutableDataU(), converted_->StrideU(), converted_->MutableDataV(),
        converted_->StrideV(), 0, 0, converted_->width(), converted_->height(),
        converted_->width(), converted_->height(), libyuv::kRotate0, format_.fourcc);
    if (result != 0) {
      VLOG(kLogError) << "Error parsing format: " << FourCcText(format_.fourcc)
                      << " return code : " << result;
      // The stored stamp is left as it was, so the next call tries the conversion again.
      return nullptr;
    }
    lastConversion_ = frameStamp_;
  }
  return converted_;
}

bool NativeFrameBuffer::IsI420Free() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A view of an "I420" buffer holds the buffer itself, which the pool sees in HasOneRef.
  return !converted_ || converted_->HasOneRef();
}

rtc::scoped_refptr<NativeFrameBuffer> NativeFrameBuffer::ScaleTo(int32_t width, int32_t height) {
  if (width <= 0) {
    VLOG(kLogError) << "Can't scale native frame buffer to width " << width << ", width is <= 0";
    return nullptr;
  }
  if (height <= 0) {
    VLOG(kLogError) << "Can't scale native frame buffer to height " << height
                    << ", height is <= 0";
    return nullptr;
  }
  // The target size is also the new buffer's maximum, so the result cannot grow later. It is
  // allocated outside any pool.
  auto scaled = rtc::make_ref_counted<NativeFrameBuffer>(format_.fourcc, frameStamp_, width, height);
  const bool i420 = format_.fourcc == kFourCcI420;
  int result;
  if (i420) {
    result = libyuv::I420Scale(planes_[0], strides_[0], planes_[1], strides_[1], planes_[2],
                               strides_[2], format_.width, format_.height, scaled->planes_[0],
                               scaled->strides_[0], scaled->planes_[1], scaled->strides_[1],
                               scaled->planes_[2], scaled->strides_[2], width, height,
                               libyuv::kFilterBox);
  } else {
    result = libyuv::ARGBScale(format_.pixels, strides_[0], format_.width, format_.height,
                               scaled->format_.pixels, scaled->strides_[0], width, height,
                               libyuv::kFilterBox);
  }
  if (result != 0) {
    VLOG(kLogError) << "Can't scale native frame buffer (" << (i420 ? "I420" : "ARGB")
                    << ") from width " << format_.width << " and height " << format_.height
                    << " to width " << width << " and height " << height
                    << ", will send a black frame instead";
    if (i420) {
      const size_t lumaBytes = size_t(width) * height;
      const size_t chromaBytes = size_t((width + 1) / 2) * ((height + 1) / 2);
      std::memset(scaled->planes_[0], 0, lumaBytes);
      // Neutral chroma is 128; zeros here would show green instead of black.
      std::memset(scaled->planes_[1], 128, chromaBytes);
      std::memset(scaled->planes_[2], 128, chromaBytes);
    } else {
      std::memset(scaled->format_.pixels, 0, scaled->size_);
    }
  }
  return scaled;
}

rtc::scoped_refptr<NativeFrameBuffer> NativeFrameBuffer::ScaleBy(float factor) {
  // Written as a negation so that NaN is refused as well.
  if (!(factor > 0)) {
    VLOG(kLogError) << "Can't scale native frame buffer with factor " << factor
                    << ", factor is <= 0";
    return nullptr;
  }
  return ScaleBy(factor, factor);
}

rtc::scoped_refptr<NativeFrameBuffer> NativeFrameBuffer::ScaleBy(float xFactor, float yFactor) {
  if (!(xFactor > 0)) {
    VLOG(kLogError) << "Can't scale native frame buffer with factor " << xFactor
                    << ", x factor is <= 0";
    return nullptr;
  }
  if (!(yFactor > 0)) {
    VLOG(kLogError) << "Can't scale native frame buffer with factor " << yFactor
                    << ", y factor is <= 0";
    return nullptr;
  }
  // The product is truncated: 101 by 0.5 gives 50. A side that falls below 1 becomes 0, which
  // ScaleTo refuses with a null result.
  return ScaleTo(static_cast<int32_t>(static_cast<float>(format_.width) * xFactor),
                 static_cast<int32_t>(static_cast<float>(format_.height) * yFactor));
}

// The size is read from the member because the parameter has already been moved from; this relies
// on buffer_ being declared first. Size, strides and planes are a snapshot, so a later SetSize on
// the buffer would not reach the view.
NativeI420View::NativeI420View(rtc::scoped_refptr<NativeFrameBuffer> buffer)
    : buffer_(std::move(buffer)), width_(buffer_->width()), height_(buffer_->height()) {
  for (int plane = 0; plane < 3; ++plane) {
    strides_[plane] = buffer_->Stride(plane);
    planes_[plane] = buffer_->Plane(plane);
  }
}

rtc::scoped_refptr<NativeFrameBuffer> NativeFrameBufferPool::CreateBuffer(uint32_t fourcc,
                                                                          int32_t frameStamp,
                                                                          int32_t maxWidth,
                                                                          int32_t maxHeight) {
  // A changed maximum drops the pool's references to buffers of the old one. Those still held by
  // consumers live on until released, but no longer count towards the limit.
  buffers_.remove_if([&](const rtc::scoped_refptr<NativeFrameBuffer>& buffer) {
    return buffer->MaxWidth() != maxWidth || buffer->MaxHeight() != maxHeight;
  });
  for (auto& buffer : buffers_) {
    // The one reference is the list's own. The second test is needed because a consumer can
    // release the buffer yet keep its converted image.
    if (buffer->HasOneRef() && buffer->IsI420Free()) {
      // Only the stamp is renewed: a recycled buffer keeps the pixels and the size of its last
      // use, which may be below the maximum.
      buffer->SetFrameStamp(frameStamp);
      return buffer;
    }
  }
  if (buffers_.size() >= maxBuffers_) {
    VLOG(kLogVerbose) << "NativeFrameBufferPool: max buffer num exceeded, returning no buffer.";
    return nullptr;
  }
  buffers_.push_back(rtc::make_ref_counted<NativeFrameBuffer>(fourcc, frameStamp, maxWidth, maxHeight));
  return buffers_.back();
}
