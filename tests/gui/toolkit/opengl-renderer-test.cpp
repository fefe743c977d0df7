#include "gui/toolkit/opengl-renderer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "toolkit-test-support.h"

namespace {

using namespace std::chrono_literals;
using toolkittest::ProcessEventsUntil;

// Bytes of one pixel as the view takes them: blue, green, red, alpha.
struct Bgra {
  uint8_t b, g, r, a;
};
constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kBlue{255, 0, 0, 255};
constexpr Bgra kGreen{0, 255, 0, 255};

// A frame whose pixel colour depends on the column only.
std::vector<unsigned char> Frame(unsigned width, unsigned height,
                                 const std::function<Bgra(unsigned x)>& column) {
  std::vector<unsigned char> bytes(size_t{width} * height * 4);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const Bgra p = column(x);
      unsigned char* at = &bytes[(size_t{y} * width + x) * 4];
      at[0] = p.b, at[1] = p.g, at[2] = p.r, at[3] = p.a;
    }
  }
  return bytes;
}

std::vector<unsigned char> Solid(unsigned width, unsigned height, Bgra colour) {
  return Frame(width, height, [&](unsigned) { return colour; });
}

// Left half red, right half blue.
std::vector<unsigned char> Halves(unsigned width, unsigned height) {
  return Frame(width, height, [&](unsigned x) { return x < width / 2 ? kRed : kBlue; });
}

// Within one step per channel: the blend is computed in floats.
bool NearColor(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
         std::abs(a.blue() - b.blue()) <= 1;
}

std::string Name(const QColor& c) { return c.name().toStdString(); }

// A top-level window holding one view of 320 x 240, shown and initialized.
class FrameViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!toolkittest::OnX11()) GTEST_SKIP() << "the frame view draws with GLX on an X display";
  }

  OpenGLRenderer* Show(bool selfView) {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new OpenGLRenderer(selfView, window_.get());
    view_->setFixedSize(320, 240);
    layout->addWidget(view_);
    EXPECT_TRUE(toolkittest::WaitExposed(window_.get()));
    EXPECT_TRUE(ProcessEventsUntil([&] { return view_->IsInitialized(); }));
    return view_;
  }

  QColor At(int x, int y) { return view_->grabFramebuffer().pixelColor(x, y); }

  // Runs the event loop (queued frames, repaints) until the pixel shows the colour.
  bool Shows(int x, int y, const QColor& colour) {
    QColor seen;
    const bool shown = ProcessEventsUntil([&] { return NearColor(seen = At(x, y), colour); });
    if (!shown) ADD_FAILURE() << "(" << x << ", " << y << ") is " << Name(seen) << ", not "
                              << Name(colour);
    return shown;
  }

  toolkittest::LogLines log_;
  std::unique_ptr<QWidget> window_;
  OpenGLRenderer* view_ = nullptr;
};

TEST_F(FrameViewTest, AWorkerAtTwentyFiveFramesASecondShowsEachSizeAndRecreatesTheTextureOnce) {
  Show(false);
  view_->SetRadius(0);
  // The camera's thread: 640 x 480 red frames, then 1280 x 720 halves once asked to switch.
  std::atomic<bool> large{false};
  std::atomic<bool> stop{false};
  std::thread camera([&] {
    const auto small = Solid(640, 480, kRed);
    const auto big = Halves(1280, 720);
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
      if (large) view_->UpdateFrame(1280, 720, big.data());
      else view_->UpdateFrame(640, 480, small.data());
      next += 40ms;
      std::this_thread::sleep_until(next);
    }
  });
  EXPECT_TRUE(Shows(160, 120, Qt::red));
  EXPECT_TRUE(Shows(0, 0, Qt::red));
  EXPECT_TRUE(Shows(319, 239, Qt::red));
  large = true;
  EXPECT_TRUE(Shows(40, 120, Qt::red));
  EXPECT_TRUE(Shows(280, 120, Qt::blue));
  EXPECT_TRUE(Shows(0, 0, Qt::red));
  EXPECT_TRUE(Shows(319, 239, Qt::blue));
  stop = true;
  camera.join();
  // The black 4 x 4 texture, then one per frame size.
  EXPECT_EQ(log_.Count("OpenGLRenderer: reset texture"), 3);
  EXPECT_TRUE(log_.With("OpenGLRenderer: refused").empty());
  // Desktop OpenGL through GLX, not OpenGL ES.
  EXPECT_EQ(log_.Count("OpenGLRenderer: use openGL ES 2.0 0"), 1);
  for (const std::string& line : log_.With("OpenGLRenderer: OpenGL Renderer: ")) {
    RecordProperty("renderer", line);
  }
}

TEST_F(FrameViewTest, BytesAreBlueGreenRedAndAMirroredViewSwapsLeftAndRight) {
  Show(false);
  struct Case {
    Bgra bytes;
    QColor shown;
  };
  for (const Case& c : {Case{kRed, Qt::red}, Case{kBlue, Qt::blue}, Case{kGreen, Qt::green},
                        Case{{0x40, 0x80, 0xc0, 0}, QColor(0xc0, 0x80, 0x40)}}) {
    const auto frame = Solid(64, 48, c.bytes);
    view_->UpdateFrame(64, 48, frame.data());
    EXPECT_TRUE(Shows(160, 120, c.shown));
  }
  const auto halves = Halves(64, 48);
  view_->UpdateFrame(64, 48, halves.data());
  EXPECT_TRUE(Shows(40, 120, Qt::red));
  EXPECT_TRUE(Shows(280, 120, Qt::blue));
  view_->SetMirrored(true);
  EXPECT_TRUE(Shows(40, 120, Qt::blue));
  EXPECT_TRUE(Shows(280, 120, Qt::red));
  view_->SetMirrored(false);
  EXPECT_TRUE(Shows(40, 120, Qt::red));
  EXPECT_TRUE(Shows(280, 120, Qt::blue));
}

TEST_F(FrameViewTest, ASelfViewIsMirroredFromItsFirstPaintOnWhite) {
  Show(true);
  EXPECT_TRUE(Shows(0, 0, Qt::white));
  EXPECT_TRUE(Shows(160, 120, Qt::black));
  const auto halves = Halves(64, 48);
  view_->UpdateFrame(64, 48, halves.data());
  EXPECT_TRUE(Shows(40, 120, Qt::blue));
  EXPECT_TRUE(Shows(280, 120, Qt::red));
}

TEST_F(FrameViewTest, AFrameHandedInBeforeInitializationIsKeptButNotShown) {
  window_ = std::make_unique<QWidget>();
  view_ = new OpenGLRenderer(false, window_.get());
  view_->setFixedSize(320, 240);
  view_->SetRadius(0);
  const auto red = Solid(64, 48, kRed);
  view_->UpdateFrame(64, 48, red.data());
  ASSERT_TRUE(toolkittest::WaitExposed(window_.get()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return view_->IsInitialized(); }));
  EXPECT_TRUE(Shows(160, 120, Qt::black));
  const auto blue = Solid(64, 48, kBlue);
  view_->UpdateFrame(64, 48, blue.data());
  EXPECT_TRUE(Shows(160, 120, Qt::blue));
}

TEST_F(FrameViewTest, RoundedCornersTakeTheBackgroundColourAndRadiusZeroSquaresThem) {
  Show(false);
  const QColor tile(30, 31, 34);
  view_->SetBackgroundColor(tile);
  // Before any frame: black inside, the background in the corners (radius 15).
  EXPECT_TRUE(Shows(160, 120, Qt::black));
  for (const QPoint corner : {QPoint(0, 0), QPoint(319, 0), QPoint(0, 239), QPoint(319, 239),
                              QPoint(2, 2), QPoint(317, 237)}) {
    EXPECT_TRUE(Shows(corner.x(), corner.y(), tile)) << corner.x() << ", " << corner.y();
  }
  const auto frame = Solid(320, 240, kRed);
  view_->UpdateFrame(320, 240, frame.data());
  // Along the edges, away from the corners, the frame reaches the border.
  for (const QPoint inside : {QPoint(160, 120), QPoint(15, 0), QPoint(0, 15), QPoint(6, 6),
                              QPoint(304, 239), QPoint(319, 224), QPoint(313, 233)}) {
    EXPECT_TRUE(Shows(inside.x(), inside.y(), Qt::red)) << inside.x() << ", " << inside.y();
  }
  EXPECT_TRUE(Shows(0, 0, tile));
  view_->SetRadius(30);
  EXPECT_TRUE(Shows(6, 6, tile));
  view_->SetRadius(0);
  for (const QPoint corner : {QPoint(0, 0), QPoint(319, 0), QPoint(0, 239), QPoint(319, 239)}) {
    EXPECT_TRUE(Shows(corner.x(), corner.y(), Qt::red)) << corner.x() << ", " << corner.y();
  }
}

// A still screen pulled every 40 ms: the same pixels again are not handed on, uploaded or drawn.
TEST_F(FrameViewTest, AStillFrameIsNotUploadedOrDrawnAgain) {
  Show(false);
  int handed = 0, swaps = 0;
  QObject::connect(view_, &OpenGLRenderer::FrameUpdateSignal, [&] { ++handed; });
  QObject::connect(view_, &QOpenGLWidget::frameSwapped, [&] { ++swaps; });
  auto frame = Solid(320, 240, kRed);
  view_->UpdateFrame(320, 240, frame.data());
  EXPECT_TRUE(Shows(160, 120, Qt::red));
  ASSERT_TRUE(ProcessEventsUntil([&] { return swaps >= 1; }));
  const int swapsShown = swaps;
  for (int i = 0; i < 5; ++i) {
    view_->UpdateFrame(320, 240, frame.data());
    QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(handed, 1);
  EXPECT_EQ(swaps, swapsShown);
  // A patch in the middle changes (red to yellow): the frame goes in again.
  for (int y = 110; y < 130; ++y) {
    for (int x = 150; x < 170; ++x) frame[4 * (y * 320 + x) + 1] = 255;
  }
  view_->UpdateFrame(320, 240, frame.data());
  EXPECT_EQ(handed, 2);
  EXPECT_TRUE(Shows(160, 120, QColor(255, 255, 0)));
}

TEST_F(FrameViewTest, ClearShowsBlackUntilTheNextFrame) {
  Show(false);
  const auto red = Solid(320, 240, kRed);
  view_->UpdateFrame(320, 240, red.data());
  EXPECT_TRUE(Shows(160, 120, Qt::red));
  view_->Clear();
  EXPECT_TRUE(Shows(160, 120, Qt::black));
  EXPECT_TRUE(Shows(0, 0, Qt::black));  // the background of a camera tile is black
  // Cleared and handed a frame at once: the frame wins once the queued slots have run.
  view_->Clear();
  view_->UpdateFrame(320, 240, red.data());
  EXPECT_TRUE(Shows(160, 120, Qt::red));
  EXPECT_EQ(log_.Count("OpenGLRenderer: on clear"), 2);
}

TEST_F(FrameViewTest, EmptyAndOversizedFramesAreRefusedAndThePreviousFrameStays) {
  Show(false);
  const auto red = Solid(64, 48, kRed);
  view_->UpdateFrame(64, 48, red.data());
  EXPECT_TRUE(Shows(160, 120, Qt::red));
  // Each would read past these 16 bytes; 65536 x 16384 x 4 is 0 in 32 bits.
  const unsigned char tiny[16] = {};
  struct Case {
    unsigned width, height;
    const unsigned char* pixels;
    const char* line;
  };
  const Case cases[] = {
      {0, 0, tiny, "OpenGLRenderer: refused a frame of 0x0, the previous frame stays"},
      {0, 480, tiny, "OpenGLRenderer: refused a frame of 0x480, the previous frame stays"},
      {640, 0, tiny, "OpenGLRenderer: refused a frame of 640x0, the previous frame stays"},
      {7681, 4320, tiny, "OpenGLRenderer: refused a frame of 7681x4320, the previous frame stays"},
      {7680, 4321, tiny, "OpenGLRenderer: refused a frame of 7680x4321, the previous frame stays"},
      {65536, 16384, tiny,
       "OpenGLRenderer: refused a frame of 65536x16384, the previous frame stays"},
      {4294967295u, 4294967295u, tiny,
       "OpenGLRenderer: refused a frame of 4294967295x4294967295, the previous frame stays"},
      {64, 48, nullptr,
       "OpenGLRenderer: refused a frame of 64x48 without pixels, the previous frame stays"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    log_.Clear();
    // A producer that keeps sending the same bad frame is logged once.
    view_->UpdateFrame(c.width, c.height, c.pixels);
    view_->UpdateFrame(c.width, c.height, c.pixels);
    EXPECT_EQ(log_.Count(c.line), 1);
    EXPECT_TRUE(Shows(160, 120, Qt::red));
    EXPECT_TRUE(Shows(0, 120, Qt::red));
  }
  const auto blue = Solid(64, 48, kBlue);
  view_->UpdateFrame(64, 48, blue.data());
  EXPECT_TRUE(Shows(160, 120, Qt::blue));
}

TEST_F(FrameViewTest, TheLargestFrameIsTaken) {
  // Not shown: the frame is stored without a texture upload.
  toolkittest::LogLines log;
  OpenGLRenderer view(false);
  const std::vector<unsigned char> frame(size_t{7680} * 4320 * 4, 0x7f);
  view.UpdateFrame(7680, 4320, frame.data());
  EXPECT_TRUE(log.With("OpenGLRenderer: refused").empty());
}

TEST_F(FrameViewTest, MovingToAnotherWindowInitializesAgain) {
  Show(false);
  view_->SetRadius(0);
  const auto red = Solid(64, 48, kRed);
  view_->UpdateFrame(64, 48, red.data());
  EXPECT_TRUE(Shows(160, 120, Qt::red));

  QWidget other;
  other.resize(400, 300);
  view_->setParent(&other);
  view_->move(10, 10);
  view_->show();
  ASSERT_TRUE(toolkittest::WaitExposed(&other));
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return view_->IsInitialized() && log_.Count("OpenGLRenderer: initialize gl") == 2;
  }));
  EXPECT_EQ(log_.Count("OpenGLRenderer: release gl"), 1);
  // A new context starts black; the next frame shows.
  EXPECT_TRUE(Shows(160, 120, Qt::black));
  log_.Clear();
  const auto blue = Solid(64, 48, kBlue);
  view_->UpdateFrame(64, 48, blue.data());
  EXPECT_TRUE(Shows(160, 120, Qt::blue));
  EXPECT_EQ(log_.Count("OpenGLRenderer: reset texture"), 1);
  delete view_;  // before `other`, which owns it now
  view_ = nullptr;
  EXPECT_EQ(log_.Count("OpenGLRenderer: release gl"), 1);
}

}  // namespace
