/*
 * Checks a frame buffer that holds ARGB or I420 pixels under a frame stamp, and the pool that
 * lends such buffers out. The layout tests fix where planes lie and which sizes are accepted. The
 * conversion tests fix when ToI420 copies and when it only shows the buffer's own memory. The pool
 * tests build on that: an image obtained from ToI420 keeps its buffer in use, so the pool must not
 * hand that buffer out again while a consumer still holds the image.
 */
#include "common/media/video/native-frame-buffer.h"

#include <cstring>
#include <vector>

#include <QMetaType>
#include <gtest/gtest.h>

#include "api/make_ref_counted.h"
#include "common/media/video/frame-buffer-meta-type.h"
#include "support/log-capture.h"

namespace {

using testsupport::LogCapture;

// The width and height become both the buffer's maximum and its current size; SetSize can later
// change the current size within that maximum.
rtc::scoped_refptr<NativeFrameBuffer> Make(uint32_t fourcc, int32_t stamp, int w, int h) {
  return rtc::make_ref_counted<NativeFrameBuffer>(fourcc, stamp, w, h);
}

// Fills an "ARGB" buffer's current frame with one colour (B, G, R, A in memory).
void FillArgb(NativeFrameBuffer& buffer, uint8_t b, uint8_t g, uint8_t r) {
  // Writes over Size() bytes without regard to rows, which works because ARGB rows have no
  // padding. The frame stamp is left alone, which the conversion test relies on.
  uint8_t* p = buffer.Format().pixels;
  for (uint32_t i = 0; i < buffer.Size(); i += 4) {
    p[i] = b;
    p[i + 1] = g;
    p[i + 2] = r;
    p[i + 3] = 255;
  }
}

TEST(NativeFrameBuffer, LayoutFollowsTheSize) {
  struct Case {
    uint32_t fourcc;
    int w, h;
    uint32_t capacity;
    int strides[3];
    long uOffset, vOffset;
  };
  // Chroma sides are rounded up. For 5 x 3 the luma takes 15 bytes and each chroma plane 3 x 2 =
  // 6, so U starts at 15, V at 21 and the total is 27. ARGB has one plane of 5 x 4 = 20 bytes a
  // row; its offsets of -1 skip the plane checks.
  const Case cases[] = {
      {kFourCcI420, 5, 3, 27, {5, 3, 3}, 15, 21},
      {kFourCcI420, 4, 4, 24, {4, 2, 2}, 16, 20},
      {kFourCcI420, 1, 1, 3, {1, 1, 1}, 1, 2},
      {kFourCcArgb, 5, 3, 60, {20, 0, 0}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " fourcc " << c.fourcc);
    auto buffer = Make(c.fourcc, 7, c.w, c.h);
    EXPECT_EQ(buffer->width(), c.w);
    EXPECT_EQ(buffer->height(), c.h);
    EXPECT_EQ(buffer->Format().width, buffer->MaxWidth());
    EXPECT_EQ(buffer->Capacity(), c.capacity);
    EXPECT_EQ(buffer->Size(), c.capacity);
    EXPECT_EQ(buffer->type(), webrtc::VideoFrameBuffer::Type::kNative);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->Format().pixels) % 64, 0u);
    for (int plane = 0; plane < 3; ++plane) EXPECT_EQ(buffer->Stride(plane), c.strides[plane]);
    if (c.uOffset >= 0) {
      EXPECT_EQ(buffer->Plane(0), buffer->Format().pixels);
      EXPECT_EQ(buffer->Plane(1) - buffer->Format().pixels, c.uOffset);
      EXPECT_EQ(buffer->Plane(2) - buffer->Format().pixels, c.vOffset);
    }
  }
}

TEST(NativeFrameBuffer, SetSizeTable) {
  struct Case {
    int w, h;
    bool accepted;
  };
  // The maximum is 8 x 4 and holds for each side separately. 5 x 3 is taller than the current 6 x
  // 2 but is accepted, since only the maximum counts.
  const Case cases[] = {{9, 4, false}, {8, 5, false}, {0, 2, false}, {3, 0, false},
                        {-1, 2, false}, {8, 4, true},  {5, 3, true},  {1, 1, true}};
  for (uint32_t fourcc : {kFourCcI420, kFourCcArgb}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << fourcc << " " << c.w << "x" << c.h);
      auto buffer = Make(fourcc, 1, 8, 4);
      // Starting from a size below the maximum lets the test tell a refused call that changes
      // nothing from one that resets the buffer to 8 x 4.
      ASSERT_TRUE(buffer->SetSize(6, 2));
      const uint32_t size = buffer->Size();
      const int stride = buffer->Stride(0);
      EXPECT_EQ(buffer->SetSize(c.w, c.h), c.accepted);
      if (c.accepted) {
        EXPECT_EQ(buffer->width(), c.w);
        EXPECT_EQ(buffer->height(), c.h);
      } else {
        EXPECT_EQ(buffer->width(), 6);
        EXPECT_EQ(buffer->height(), 2);
        EXPECT_EQ(buffer->Size(), size);
        EXPECT_EQ(buffer->Stride(0), stride);
      }
    }
  }
}

TEST(NativeFrameBuffer, ArgbConvertsOncePerStampAndAfterASizeChange) {
  auto buffer = Make(kFourCcArgb, 1, 4, 2);
  FillArgb(*buffer, 0, 0, 255);  // red
  auto first = buffer->ToI420();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->DataY()[0], 82);  // BT.601 studio range red
  // A new content under the same stamp is not converted: one conversion per stamp.
  FillArgb(*buffer, 255, 0, 0);  // blue
  auto second = buffer->ToI420();
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(second->DataY()[0], 82);
  buffer->SetFrameStamp(2);
  auto third = buffer->ToI420();
  // The new conversion goes into the same I420 object, so whoever still holds the earlier image
  // sees its pixels change. For blue the luma is about 16 + 25 x 255 / 256 = 41.
  EXPECT_EQ(third.get(), first.get());
  EXPECT_EQ(third->DataY()[0], 41);  // blue
  // The same size keeps the copy; another size makes a new one, converted under the same stamp.
  ASSERT_TRUE(buffer->SetSize(4, 2));
  EXPECT_EQ(buffer->ToI420().get(), first.get());
  ASSERT_TRUE(buffer->SetSize(2, 2));
  FillArgb(*buffer, 0, 255, 0);  // green
  auto resized = buffer->ToI420();
  // The test still holds the first image, so its address cannot have been reused and a different
  // pointer really means a new object.
  EXPECT_NE(resized.get(), first.get());
  EXPECT_EQ(resized->width(), 2);
  EXPECT_EQ(resized->DataY()[0], 144);
}

TEST(NativeFrameBuffer, I420ViewShowsTheBuffersOwnMemoryAndKeepsItAlive) {
  auto buffer = Make(kFourCcI420, 1, 5, 3);
  std::memset(buffer->Format().pixels, 77, buffer->Size());
  auto view = buffer->ToI420();
  ASSERT_TRUE(view);
  // For this format nothing is copied: the view points into the buffer, with the plane offsets 15
  // and 21 of a 5 x 3 picture.
  EXPECT_EQ(view->DataY(), buffer->Format().pixels);
  EXPECT_EQ(view->DataU(), buffer->Format().pixels + 15);
  EXPECT_EQ(view->DataV(), buffer->Format().pixels + 21);
  EXPECT_EQ(view->StrideY(), 5);
  EXPECT_EQ(view->StrideU(), 3);
  EXPECT_EQ(view->width(), 5);
  EXPECT_EQ(view->ToI420().get(), view.get());
  EXPECT_FALSE(buffer->HasOneRef());
  buffer = nullptr;
  // The view keeps the memory it shows.
  EXPECT_EQ(view->DataY()[14], 77);
  EXPECT_EQ(view->DataV()[5], 77);
}

TEST(NativeFrameBuffer, ScalingRefusalsAndResults) {
  LogCapture log;
  auto buffer = Make(kFourCcArgb, 3, 8, 4);
  FillArgb(*buffer, 10, 20, 30);
  struct Refusal {
    std::function<rtc::scoped_refptr<NativeFrameBuffer>()> call;
    std::string line;
  };
  auto tiny = Make(kFourCcI420, 1, 1, 1);
  // Each refused call returns null and logs the reason. The last case passes a valid factor, but 1
  // x 0.5 is cut down to a width of 0, so the message is the one about width.
  const Refusal refusals[] = {
      {[&] { return buffer->ScaleTo(0, 10); },
       "Can't scale native frame buffer to width 0, width is <= 0"},
      {[&] { return buffer->ScaleTo(10, -1); },
       "Can't scale native frame buffer to height -1, height is <= 0"},
      {[&] { return buffer->ScaleBy(0.0f); },
       "Can't scale native frame buffer with factor 0, factor is <= 0"},
      {[&] { return buffer->ScaleBy(-1.0f, 1.0f); },
       "Can't scale native frame buffer with factor -1, x factor is <= 0"},
      {[&] { return buffer->ScaleBy(1.0f, 0.0f); },
       "Can't scale native frame buffer with factor 0, y factor is <= 0"},
      {[&] { return tiny->ScaleBy(0.5f); },
       "Can't scale native frame buffer to width 0, width is <= 0"},
  };
  for (const Refusal& r : refusals) {
    // The first and last cases expect the same line, so an old entry could hide a missing one.
    log.Clear();
    EXPECT_FALSE(r.call()) << r.line;
    EXPECT_TRUE(log.Has(r.line, kLogError)) << r.line;
  }
  auto half = buffer->ScaleBy(0.5f);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->width(), 4);
  EXPECT_EQ(half->height(), 2);
  EXPECT_EQ(half->Format().fourcc, kFourCcArgb);
  // A scaled copy keeps the format and the stamp of its source.
  EXPECT_EQ(half->FrameStamp(), 3);
  const uint8_t* p = half->Format().pixels;
  for (uint32_t i = 0; i < half->Size(); i += 4) {
    ASSERT_EQ(p[i], 10);
    ASSERT_EQ(p[i + 1], 20);
    ASSERT_EQ(p[i + 2], 30);
  }
  auto planar = Make(kFourCcI420, 1, 6, 4);
  std::memset(planar->Plane(0), 200, 24);
  std::memset(planar->Plane(1), 90, 6);
  std::memset(planar->Plane(2), 160, 6);
  // The two sides scale independently, here 6 to 12 and 4 to 2. Chroma becomes 6 x 1, so index 5
  // is the last byte of each chroma plane and index 11 the end of the first luma row.
  auto wide = planar->ScaleTo(12, 2);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->Stride(0), 12);
  EXPECT_EQ(wide->Plane(0)[11], 200);
  EXPECT_EQ(wide->Plane(1)[5], 90);
  EXPECT_EQ(wide->Plane(2)[5], 160);
}

TEST(NativeFrameBufferPool, ReusesOnlyFreeBuffers) {
  LogCapture log;
  NativeFrameBufferPool pool(2);
  auto a = pool.CreateBuffer(kFourCcArgb, 1, 4, 4);
  auto b = pool.CreateBuffer(kFourCcArgb, 2, 4, 4);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  // Both buffers are still held, so the pool returns null instead of growing past its maximum of
  // 2.
  EXPECT_FALSE(pool.CreateBuffer(kFourCcArgb, 3, 4, 4));
  EXPECT_TRUE(log.Has("NativeFrameBufferPool: max buffer num exceeded, returning no buffer.",
                      kLogVerbose));
  // A consumer keeps b's I420 image after letting b go: b is not free.
  auto image = b->ToI420();
  // The raw pointer is kept only to recognise the buffer later; it holds no reference and so does
  // not keep the buffer in use.
  NativeFrameBuffer* const bRaw = b.get();
  b = nullptr;
  EXPECT_FALSE(pool.CreateBuffer(kFourCcArgb, 4, 4, 4));
  image = nullptr;
  auto reused = pool.CreateBuffer(kFourCcArgb, 5, 4, 4);
  EXPECT_EQ(reused.get(), bRaw);
  // A reused buffer carries the stamp of the new request, not the 2 it had before.
  EXPECT_EQ(reused->FrameStamp(), 5);
  // An "I420" view held elsewhere holds the buffer too.
  NativeFrameBufferPool planes(1);
  auto p = planes.CreateBuffer(kFourCcI420, 1, 4, 4);
  auto view = p->ToI420();
  NativeFrameBuffer* const pRaw = p.get();
  p = nullptr;
  EXPECT_FALSE(planes.CreateBuffer(kFourCcI420, 2, 4, 4));
  view = nullptr;
  EXPECT_EQ(planes.CreateBuffer(kFourCcI420, 3, 4, 4).get(), pRaw);
}

TEST(NativeFrameBufferPool, AnotherMaximumEmptiesThePool) {
  NativeFrameBufferPool pool;
  auto a = pool.CreateBuffer(kFourCcArgb, 1, 4, 4);
  auto b = pool.CreateBuffer(kFourCcArgb, 1, 4, 4);
  EXPECT_EQ(pool.Count(), 2u);
  a = nullptr;
  // Asking for 8 x 4 after 4 x 4 makes the pool drop both old buffers, the free one and the one
  // still held by b, and count only the new one.
  auto c = pool.CreateBuffer(kFourCcArgb, 1, 8, 4);
  EXPECT_EQ(pool.Count(), 1u);
  EXPECT_EQ(c->MaxWidth(), 8);
  // b lives on with its holder.
  EXPECT_TRUE(b->HasOneRef());
  EXPECT_EQ(b->MaxWidth(), 4);
}

TEST(NativeFrameBuffer, MetaTypeIsRegistered) {
  // The lookup by name finds only registered types, so this call has to come first. The name must
  // also lead to the very type that the template gives, not just to some valid one.
  RegisterNativeFrameBufferMetaType();
  const QMetaType type = QMetaType::fromName("rtc::scoped_refptr<NativeFrameBuffer>");
  ASSERT_TRUE(type.isValid());
  EXPECT_EQ(type, QMetaType::fromType<rtc::scoped_refptr<NativeFrameBuffer>>());
}

}  // namespace
