// The remote screen view's pixels as the X server shows them: a made-up frame at its own size
// (pixel for pixel) and fitted into the view (smoothly scaled between black bars), and the rows
// a frame changed painted again alone.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QScreen>

#include "support/widget-app.h"
#include "view-test-support.h"

namespace {

using namespace viewtest;
using testsupport::ProcessEventsUntil;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Smooth ramps with sharp squares and one-pixel lines over them: sampling a pixel off shows.
QRgb PatternAt(int x, int y) {
  const int r = x * 255 / (kWidth - 1);
  const int g = y * 255 / (kHeight - 1);
  int b = ((x / 64 + y / 64) % 2) ? 200 : 40;
  if (x % 160 == 0 || y % 90 == 0) b = 255;
  return qRgb(r, g, b);
}

rtc::scoped_refptr<NativeFrameBuffer> PatternFrame() {
  auto frame = rtc::make_ref_counted<NativeFrameBuffer>(kFourCcArgb, 1, kWidth, kHeight);
  frame->SetSize(kWidth, kHeight);
  uint8_t* p = frame->Format().pixels;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x, p += 4) {
      const QRgb c = PatternAt(x, y);
      p[0] = qBlue(c), p[1] = qGreen(c), p[2] = qRed(c), p[3] = 255;
    }
  }
  return frame;
}

// What OpenGL's linear filter shows of the pattern in `picture` (whole pixels; the quad reaches
// from the first texel's centre to the last one's, half a pixel off when the bars are odd).
QRgb LinearAt(int x, int y, const QRectF& picture) {
  const double u = (x + 0.5 - picture.left()) / picture.width() * (kWidth - 1);
  const double v = (y + 0.5 - picture.top()) / picture.height() * (kHeight - 1);
  const int x0 = std::clamp(static_cast<int>(std::floor(u)), 0, kWidth - 1);
  const int y0 = std::clamp(static_cast<int>(std::floor(v)), 0, kHeight - 1);
  const int x1 = std::min(x0 + 1, kWidth - 1);
  const int y1 = std::min(y0 + 1, kHeight - 1);
  const double fx = std::clamp(u - x0, 0.0, 1.0);
  const double fy = std::clamp(v - y0, 0.0, 1.0);
  auto mix = [&](int (*channel)(QRgb)) {
    const double top = channel(PatternAt(x0, y0)) * (1 - fx) + channel(PatternAt(x1, y0)) * fx;
    const double bottom = channel(PatternAt(x0, y1)) * (1 - fx) + channel(PatternAt(x1, y1)) * fx;
    return static_cast<int>(std::lround(top * (1 - fy) + bottom * fy));
  };
  return qRgb(mix([](QRgb c) { return qRed(c); }), mix([](QRgb c) { return qGreen(c); }),
              mix([](QRgb c) { return qBlue(c); }));
}

int Difference(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

class ViewPixelsTest : public ViewTest {
 protected:
  // What the X server shows of the view, its overlay included (empty here).
  QImage Screen() {
    QCoreApplication::processEvents();
    return view_->screen()
        ->grabWindow(0, 0, 0, view_->width(), view_->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
};

TEST_F(ViewPixelsTest, AtItsOwnSizeEveryPixelIsTheFramesAndFittedItIsScaledLinearly) {
  // Original size: the view as large as the frame.
  ShowView(kWidth, kHeight);
  ASSERT_TRUE(ProcessEventsUntil([&] { return view_->isVisible(); }));
  auto frame = PatternFrame();
  uint64_t before = view_->FramesUploaded();
  view_->PushFrame(kWidth, kHeight, frame);
  ASSERT_TRUE(ProcessEventsUntil([&] { return view_->FramesUploaded() > before; }));
  EXPECT_TRUE(view_->IsNearestFilter());
  QImage shown = Screen();
  ASSERT_TRUE(testsupport::SaveScreenshot(shown, "viewer-view-original-size"));
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if ((shown.pixel(x, y) & 0xffffff) != (PatternAt(x, y) & 0xffffff)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  view_.reset();

  // Fitted: 1280 x 720 into 1000 x 1000 is 1000 x 563, bars of 437 rows (an odd total).
  ShowView(1000, 1000);
  before = view_->FramesUploaded();
  view_->PushFrame(kWidth, kHeight, frame);
  ASSERT_TRUE(ProcessEventsUntil([&] { return view_->FramesUploaded() > before; }));
  EXPECT_FALSE(view_->IsNearestFilter());
  ASSERT_EQ(view_->PictureRect(), QRect(0, 218, 1000, 563));
  shown = Screen();
  ASSERT_TRUE(testsupport::SaveScreenshot(shown, "viewer-view-fitted"));
  const QRectF drawn(0, 218.5, 1000, 563);
  int worst = 0;
  int barPixelsNotBlack = 0;
  for (int y = 0; y < 1000; ++y) {
    for (int x = 0; x < 1000; ++x) {
      const QRgb pixel = shown.pixel(x, y);
      if (y < 219 || y > 781) {
        if ((pixel & 0xffffff) != 0) ++barPixelsNotBlack;
        continue;
      }
      worst = std::max(worst, Difference(pixel, LinearAt(x, y, drawn)));
    }
  }
  EXPECT_EQ(barPixelsNotBlack, 0);
  // Qt's bilinear filter weighs in steps of 1/256 where OpenGL's computes further.
  EXPECT_LE(worst, 3);
}

TEST_F(ViewPixelsTest, OnlyTheRowsAFrameChangedArePaintedAgain) {
  struct Case {
    int viewWidth, viewHeight;
    QRect rowsShownAt;  // where rows 300 to 339 of the frame lie in the view
  };
  // At its own size, and fitted at 1000 / 1280 = 0.78125 (rows 300 to 339: 234.4 to 265.6).
  const Case cases[] = {{kWidth, kHeight, QRect(0, 300, kWidth, 40)},
                        {1000, 563, QRect(0, 234, 1000, 32)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.viewWidth) + "x" + std::to_string(c.viewHeight));
    ShowView(c.viewWidth, c.viewHeight);
    auto frame = PatternFrame();
    uint64_t before = view_->FramesUploaded();
    view_->PushFrame(kWidth, kHeight, frame);
    ASSERT_TRUE(ProcessEventsUntil([&] { return view_->FramesUploaded() > before; }));
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(100));

    struct Paints : QObject {
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) area += static_cast<QPaintEvent*>(event)->region();
        return false;
      }
      QRegion area;
    } paints;
    view_->installEventFilter(&paints);
    // Rows 300 to 339 turn white in the same buffer, with a new stamp, as the pull writes them.
    uint8_t* pixels = frame->Format().pixels;
    std::fill(pixels + size_t{300} * kWidth * 4, pixels + size_t{340} * kWidth * 4, 255);
    frame->SetFrameStamp(2);
    before = view_->FramesUploaded();
    view_->PushFrame(kWidth, kHeight, frame, {300, 339});
    ASSERT_TRUE(ProcessEventsUntil([&] { return view_->FramesUploaded() > before; }));
    const QRect painted = paints.area.boundingRect();
    EXPECT_TRUE(painted.contains(c.rowsShownAt)) << painted.y() << " " << painted.height();
    // A few rows more for the smoothing, not the picture.
    EXPECT_LE(painted.height(), c.rowsShownAt.height() + 8) << painted.y();
    const QImage shown = Screen();
    EXPECT_EQ(shown.pixel(c.viewWidth / 2, c.rowsShownAt.center().y()) & 0xffffff, 0xffffffu);
    const int below = c.rowsShownAt.bottom() + 20;
    EXPECT_NE(shown.pixel(c.viewWidth / 2, below) & 0xffffff, 0xffffffu);

    // Pushed without the rows: the whole picture is painted again.
    paints.area = QRegion();
    frame->SetFrameStamp(3);
    before = view_->FramesUploaded();
    view_->PushFrame(kWidth, kHeight, frame);
    ASSERT_TRUE(ProcessEventsUntil([&] { return view_->FramesUploaded() > before; }));
    EXPECT_TRUE(paints.area.boundingRect().contains(view_->PictureRect()));
    view_->removeEventFilter(&paints);
    view_.reset();
  }
}

}  // namespace
