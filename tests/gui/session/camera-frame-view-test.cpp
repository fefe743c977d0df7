// A hub tile's camera picture on a display of its own: the same pixels as the OpenGL frame view
// shows for the same frame (stretched, bilinear, rounded corners, mirrored), one repaint per
// frame and none without one, frames handed in from another thread while it paints, and Clear.

#include "gui/session/camera-frame-view.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QWindow>

#include "camera-test-support.h"
#include "gui/toolkit/opengl-renderer.h"
#include "support/log-capture.h"
#include "support/private-display.h"
#include "support/process-events.h"

// A namespace of its own: the tests of this folder are built as one unit.
namespace cameraviewtest {

using testsupport::ProcessEventsUntil;

constexpr auto kWait = std::chrono::seconds(15);
constexpr int kWidth = 640;
constexpr int kHeight = 480;
const QColor kTileColour(30, 31, 34);

// A camera picture as the core writes it (blue, green, red, alpha): quadrants shaded by a
// diagonal ramp, with thin lines and single-pixel dots, so that every resampling error shows.
std::vector<uchar> Picture(int width, int height) {
  std::vector<uchar> bytes(size_t{static_cast<size_t>(width)} * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uchar* at = &bytes[(size_t{static_cast<size_t>(y)} * width + x) * 4];
      const int ramp = 255 - 4 * ((x + y) % 32);
      const bool right = x >= width / 2, bottom = y >= height / 2;
      int r = !right || (right && bottom) ? ramp : 0;
      int g = right ? ramp : 0;
      int b = bottom ? ramp : 0;
      if (x % 97 == 0 || y % 89 == 0 || (x * 7 + y * 3) % 211 == 0) r = g = b = 255 - r / 2;
      at[0] = static_cast<uchar>(b), at[1] = static_cast<uchar>(g), at[2] = static_cast<uchar>(r);
      at[3] = static_cast<uchar>(x % 3 == 0 ? 0 : 255);  // the fourth byte is never shown
    }
  }
  return bytes;
}

std::vector<uchar> Solid(const QColor& colour) {
  std::vector<uchar> bytes;
  bytes.reserve(size_t{kWidth} * kHeight * 4);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    bytes.insert(bytes.end(),
                 {uchar(colour.blue()), uchar(colour.green()), uchar(colour.red()), 255});
  }
  return bytes;
}

int Channels(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

// The OpenGL view samples and blends with its own rounding: a few steps of a channel apart.
constexpr int kRounding = 4;

// How far two pictures of the same size lie apart: the largest channel difference, and the
// share of pixels more than kRounding apart.
struct Distance {
  int largest = 0;
  double farShare = 0;
};

Distance Compare(const QImage& a, const QImage& b) {
  Distance distance;
  int far = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const int d = Channels(a.pixelColor(x, y), b.pixelColor(x, y));
      distance.largest = std::max(distance.largest, d);
      far += d > kRounding;
    }
  }
  distance.farShare = double(far) / (a.width() * a.height());
  return distance;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

class CameraFrameViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::StartOwnDisplay(display_);
    if (IsSkipped() || HasFatalFailure()) return;
    sessiontest::App();
  }

  // The view alone in a window, at `size`, shown.
  CameraFrameView* Show(QSize size) {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(window_.get());
    layout->setContentsMargins(10, 10, 10, 10);
    view_ = new CameraFrameView(window_.get());
    view_->setFixedSize(size);
    view_->SetBackgroundColor(kTileColour);
    view_->SetRadius(10);
    layout->addWidget(view_);
    window_->show();
    EXPECT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(window_.get()); }, kWait));
    return view_;
  }

  QColor Centre() {
    const QImage picture = view_->grabFramebuffer();
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
  }

  testsupport::PrivateDisplay display_;
  std::unique_ptr<QWidget> window_;
  CameraFrameView* view_ = nullptr;
};

// A camera frame shrunk into a tile, at its own size and enlarged; mirrored as the local camera
// is. The two views side by side on the display's 1280 px.
TEST_F(CameraFrameViewTest, ShowsTheSamePixelsAsTheOpenGlFrameView) {
  struct Case {
    QSize frame;
    QSize size;
    bool mirrored;
  };
  for (const Case& c : {Case{{640, 480}, {296, 222}, false}, Case{{640, 480}, {296, 222}, true},
                        Case{{640, 480}, {61, 45}, false}, Case{{320, 240}, {320, 240}, false},
                        Case{{320, 240}, {600, 450}, true}, Case{{200, 150}, {560, 420}, false}}) {
    SCOPED_TRACE(std::to_string(c.frame.width()) + "x" + std::to_string(c.frame.height()) +
                 " shown at " + std::to_string(c.size.width()) + "x" +
                 std::to_string(c.size.height()) + (c.mirrored ? " mirrored" : ""));
    const std::vector<uchar> frame = Picture(c.frame.width(), c.frame.height());
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* gl = new OpenGLRenderer(false, &window);
    auto* raster = new CameraFrameView(&window);
    for (QWidget* view : {static_cast<QWidget*>(gl), static_cast<QWidget*>(raster)}) {
      view->setFixedSize(c.size);
      layout->addWidget(view);
    }
    gl->SetBackgroundColor(kTileColour);
    raster->SetBackgroundColor(kTileColour);
    gl->SetRadius(10);
    raster->SetRadius(10);
    gl->SetMirrored(c.mirrored);
    raster->SetMirrored(c.mirrored);
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return testsupport::Exposed(&window) && gl->IsInitialized(); }, kWait));
    gl->UpdateFrame(c.frame.width(), c.frame.height(), frame.data());
    raster->UpdateFrame(c.frame.width(), c.frame.height(), frame.data());
    const QPoint glAt = gl->mapToGlobal(QPoint(0, 0));
    const QPoint rasterAt = raster->mapToGlobal(QPoint(0, 0));
    // On the screen, once both have painted: the middle differs from the black it started as.
    QImage glSeen, rasterSeen;
    const QPoint middle(c.size.width() / 2, c.size.height() / 2);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
          glSeen = testsupport::ScreenShot(QRect(glAt, c.size));
          rasterSeen = testsupport::ScreenShot(QRect(rasterAt, c.size));
          return Channels(glSeen.pixelColor(middle), Qt::black) > 0 &&
                 Compare(glSeen, rasterSeen).largest <= kRounding;
        },
        kWait))
        << "largest difference " << Compare(glSeen, rasterSeen).largest << ", "
        << 100 * Compare(glSeen, rasterSeen).farShare << " % of the pixels more than " << kRounding
        << " apart";
    // What the view says it shows is what the screen shows.
    EXPECT_EQ(Compare(raster->grabFramebuffer(), rasterSeen).largest, 0);
  }
}

TEST_F(CameraFrameViewTest, RepaintsOncePerNewFrameAndNeverWithoutOne) {
  Show(QSize(296, 222));
  const PaintCounter paints(view_);
  const auto settle = [] {
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  };
  settle();
  const int before = paints.count;
  // Three frames from the camera's thread before the GUI thread runs again: one repaint, of the
  // last one.
  const std::vector<uchar> red = Solid(Qt::red), green = Solid(Qt::green), blue = Solid(Qt::blue);
  std::thread([&] {
    view_->UpdateFrame(kWidth, kHeight, red.data());
    view_->UpdateFrame(kWidth, kHeight, green.data());
    view_->UpdateFrame(kWidth, kHeight, blue.data());
  }).join();
  settle();
  EXPECT_EQ(paints.count, before + 1);
  EXPECT_LE(Channels(Centre(), Qt::blue), 1);
  // The same pixels again: nothing to draw.
  std::thread([&] {
    for (int i = 0; i < 5; ++i) view_->UpdateFrame(kWidth, kHeight, blue.data());
  }).join();
  settle();
  EXPECT_EQ(paints.count, before + 1);
  // A new picture is drawn again.
  view_->UpdateFrame(kWidth, kHeight, red.data());
  settle();
  EXPECT_EQ(paints.count, before + 2);
  EXPECT_LE(Channels(Centre(), Qt::red), 1);
}

// The camera's thread hands in frames back to back while the GUI thread draws them: every
// picture drawn is one whole frame, never parts of two.
TEST_F(CameraFrameViewTest, AFrameHandedInWhileOneIsDrawnNeverMixesWithIt) {
  Show(QSize(296, 222));
  const std::vector<uchar> red = Solid(Qt::red), green = Solid(Qt::green);
  std::atomic<bool> stop{false};
  std::thread camera([&] {
    for (int i = 0; !stop; ++i) view_->UpdateFrame(kWidth, kHeight, (i % 2 ? red : green).data());
  });
  int mixed = 0, drawn = 0;
  for (int i = 0; i < 200; ++i) {
    QCoreApplication::processEvents();
    const QImage picture = view_->grabFramebuffer();
    // Inside the rounded corners only the frame's colour shows.
    const QColor first = picture.pixelColor(20, 20);
    bool whole = true;
    for (int y = 12; y < picture.height() - 12; y += 3) {
      whole = whole && picture.pixelColor(picture.width() / 2, y) == first &&
              picture.pixelColor(15, y) == first &&
              picture.pixelColor(picture.width() - 15, y) == first;
    }
    mixed += !whole;
    drawn += first != QColor(Qt::black);
  }
  stop = true;
  camera.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_GT(drawn, 0);
}

TEST_F(CameraFrameViewTest, ClearShowsBlackAndNoFrameHandedInBeforeIt) {
  Show(QSize(296, 222));
  // Black before the first frame, inside the corners; the background colour in them.
  EXPECT_EQ(Centre(), QColor(Qt::black));
  EXPECT_EQ(view_->grabFramebuffer().pixelColor(0, 0), kTileColour);
  const std::vector<uchar> red = Solid(Qt::red), green = Solid(Qt::green);
  view_->UpdateFrame(kWidth, kHeight, red.data());
  ASSERT_TRUE(ProcessEventsUntil([&] { return Channels(Centre(), Qt::red) <= 1; }, kWait));
  // Handed in from the camera's thread, not yet drawn, then cleared: never shown.
  std::thread([&] { view_->UpdateFrame(kWidth, kHeight, green.data()); }).join();
  view_->Clear();
  ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(Centre(), QColor(Qt::black));
  const QPoint middle = view_->mapToGlobal(QPoint(view_->width() / 2, view_->height() / 2));
  EXPECT_EQ(testsupport::ScreenShot(QRect(middle, QSize(1, 1))).pixelColor(0, 0),
            QColor(Qt::black));
  // The same picture as before the clear is shown again once handed in again.
  view_->UpdateFrame(kWidth, kHeight, red.data());
  EXPECT_TRUE(ProcessEventsUntil([&] { return Channels(Centre(), Qt::red) <= 1; }, kWait));
}

TEST_F(CameraFrameViewTest, RefusesBadFramesOnceEachAndKeepsThePicture) {
  Show(QSize(296, 222));
  testsupport::LogCapture log;
  const std::vector<uchar> red = Solid(Qt::red);
  view_->UpdateFrame(kWidth, kHeight, red.data());
  ASSERT_TRUE(ProcessEventsUntil([&] { return Channels(Centre(), Qt::red) <= 1; }, kWait));
  struct Case {
    unsigned width, height;
    bool pixels;
    const char* line;
  };
  for (const Case& c :
       {Case{0, 480, true, "CameraFrameView: refused a frame of 0x480, the previous frame stays"},
        Case{7681, 10, true,
             "CameraFrameView: refused a frame of 7681x10, the previous frame stays"},
        Case{640, 480, false,
             "CameraFrameView: refused a frame of 640x480 without pixels, the previous frame "
             "stays"}}) {
    SCOPED_TRACE(c.line);
    for (int i = 0; i < 3; ++i)
      view_->UpdateFrame(c.width, c.height, c.pixels ? red.data() : nullptr);
    EXPECT_EQ(log.Count(c.line, kLogWarning), 1);
  }
  ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_LE(Channels(Centre(), Qt::red), 1);
}

}  // namespace cameraviewtest
