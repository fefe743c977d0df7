/*
 * Checks where a frame is placed in the remote screen view and what the view uploads, paints and
 * reports for it. The placement is tested as plain arithmetic; the other tests push frames of one
 * colour into a live view and read back its counters, texture size and pixels. Calls made on the
 * GUI thread take effect at once, while calls from another thread need the event loop to run
 * before their result can be checked. A 4 x 4 texture is the view's black state, in which it
 * starts and to which clearing or hiding returns it.
 */
#include "gui/viewer/native-client-widget.h"

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "gui/viewer/picture-placement.h"
#include "support/log-capture.h"
#include "support/signal-recorder.h"
#include "view-test-support.h"

namespace {

using namespace viewtest;
using testsupport::ProcessEventsUntil;

struct PlacementCase {
  int width, height, viewWidth, viewHeight;
  QRect expected;
};

TEST(PicturePlacement, FitsBetweenBlackBars) {
  // In the tall case 800 rows at 1080 / 1920 give 450 columns and bars of (1000 - 450) / 2 = 275.
  // For 1 x 7680 the width is 1000 / 7680 = 0.13, + 0.5 truncated: 0, so the rectangle is empty
  // but still centred at 500. A view without width gives the null rectangle.
  const PlacementCase cases[] = {
      // 1000 / 1.7777778f = 562.5, + 0.5 truncated: 563 high, (1000 - 563) / 2 = 218.
      {1920, 1080, 1000, 1000, QRect(0, 218, 1000, 563)},
      {1080, 1920, 1000, 800, QRect(275, 0, 450, 800)},
      {1920, 1080, 1920, 1080, QRect(0, 0, 1920, 1080)},
      {4, 4, 800, 600, QRect(100, 0, 600, 600)},
      {3840, 2160, 1280, 720, QRect(0, 0, 1280, 720)},
      {1, 7680, 1000, 1000, QRect(500, 0, 0, 1000)},
      {1920, 1080, 0, 600, QRect()},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                 std::to_string(c.viewWidth) + "x" + std::to_string(c.viewHeight));
    const PicturePlacement placement = PlacePicture(c.width, c.height, c.viewWidth, c.viewHeight);
    EXPECT_EQ(placement.rect, c.expected);
  }
}

TEST(PicturePlacement, QuadCoversThePictureRectangle) {
  // Bars above and below: the quad's y runs over the picture's rows only, in clip space.
  const PicturePlacement wide = PlacePicture(1920, 1080, 1000, 1000);
  // The bars take 1000 - 563 = 437 rows together, 218.5 each. Clip space spans 2 units over the
  // 1000 rows, so one bar is 218.5 * 2 / 1000 = 437 / 1000. The quad keeps the half pixel that the
  // whole-pixel rectangle drops by starting at 218.
  const float m = 437.0f / 1000.0f;
  // Each vertex takes five floats, with x and y at offsets 0 and 1 and the texture position at 3
  // and 4. The second vertex thus has its y at 6 and its texture row at 9, and the third and
  // fourth begin at 10 and 15.
  EXPECT_FLOAT_EQ(wide.vertices[1], -1 + m);   // bottom left
  EXPECT_FLOAT_EQ(wide.vertices[6], 1 - m);    // top left
  EXPECT_FLOAT_EQ(wide.vertices[0], -1);
  EXPECT_FLOAT_EQ(wide.vertices[10], 1);
  // Half a texel inside, first row at the top.
  EXPECT_FLOAT_EQ(wide.vertices[3], 0.5f / 1920);
  // The top left corner takes the frame's first row and the bottom left its last. Swapping the two
  // would show the picture upside down.
  EXPECT_FLOAT_EQ(wide.vertices[9], 0.5f / 1080);
  EXPECT_FLOAT_EQ(wide.vertices[4], 1 - 0.5f / 1080);
  // Bars left and right.
  const PicturePlacement tall = PlacePicture(1080, 1920, 1000, 800);
  // 1000 - 450 = 550 columns of bars, so by the same rule each side bar is 550 / 1000 wide in clip
  // space.
  EXPECT_FLOAT_EQ(tall.vertices[0], -1 + 550.0f / 1000);
  EXPECT_FLOAT_EQ(tall.vertices[15], 1 - 550.0f / 1000);
  EXPECT_FLOAT_EQ(tall.vertices[1], -1);
}

class NativeClientWidgetTest : public ViewTest {};

// Counts the view's paint events and keeps the area of the last one.
struct PaintCounter : QObject {
  // Qt drops the filter by itself when either object is destroyed, so the counter needs no
  // clean-up.
  explicit PaintCounter(QWidget* view) { view->installEventFilter(this); }
  // Returning false passes the event on. With true the view would not paint and the tests would
  // count paints that showed nothing.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++count;
      area = static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }
  int count = 0;
  QRegion area;
};

TEST_F(NativeClientWidgetTest, RedStaysRedBetweenBlackBars) {
  struct Case {
    int frameWidth, frameHeight, viewWidth, viewHeight;
    QRect picture;
  };
  const Case cases[] = {{1920, 1080, 1000, 1000, QRect(0, 218, 1000, 563)},
                        {1080, 1920, 1000, 800, QRect(275, 0, 450, 800)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight));
    ShowView(c.viewWidth, c.viewHeight);
    ASSERT_TRUE(Show(c.frameWidth, c.frameHeight, kRed));
    EXPECT_EQ(view_->PictureRect(), c.picture);
    EXPECT_EQ(view_->TextureSize(), QSize(c.frameWidth, c.frameHeight));
    // Renders the view and reads its own picture back, so the check does not depend on what the
    // display shows.
    const QImage shown = view_->grabFramebuffer();
    ASSERT_EQ(shown.size(), QSize(c.viewWidth, c.viewHeight));
    // An odd bar total puts the drawn picture half a pixel lower than the whole-pixel rectangle
    // (218.5 to 781.5 for 218 to 780): its first row is inset by one.
    const QRect r = c.picture.adjusted(0, 1, 0, 0);
    // Inside the picture, up to its edges: red; outside: black.
    for (const QPoint p : {r.center(), r.topLeft(), r.bottomRight(), r.topRight(), r.bottomLeft()}) {
      EXPECT_TRUE(IsColour(shown.pixelColor(p), kRed)) << p.x() << "," << p.y();
    }
    if (r.top() > 0) {
      EXPECT_TRUE(IsBlack(shown.pixelColor(r.center().x(), r.top() - 2)));
      EXPECT_TRUE(IsBlack(shown.pixelColor(r.center().x(), r.bottom() + 2)));
      EXPECT_TRUE(IsBlack(shown.pixelColor(0, 0)));
    } else {
      EXPECT_TRUE(IsBlack(shown.pixelColor(r.left() - 1, r.center().y())));
      EXPECT_TRUE(IsBlack(shown.pixelColor(r.right() + 1, r.center().y())));
      EXPECT_TRUE(IsBlack(shown.pixelColor(c.viewWidth - 1, c.viewHeight - 1)));
    }
    // The view of this case is destroyed before ShowView() makes one of the next size.
    view_.reset();
  }
}

TEST_F(NativeClientWidgetTest, BeforeEnablingOnlyTheSizeIsFollowed) {
  // Built by hand because frame updates have to stay off. The null encoder is enough here, as the
  // test makes no input.
  view_ = std::make_unique<NativeClientWidget>(nullptr, nullptr);
  view_->setGeometry(0, 0, 640, 360);
  view_->show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return view_->IsInitialized(); }));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(view_.get());

  // Three frames but two sizes: the first and the third change the known size and signal it, the
  // second repeats 1920 x 1080 and stays silent.
  view_->PushFrame(1920, 1080, SolidFrame(1920, 1080, kRed));
  view_->PushFrame(1920, 1080, SolidFrame(1920, 1080, kRed));
  view_->PushFrame(1280, 720, SolidFrame(1280, 720, kRed));

  // From the GUI thread the frames reach the view at once.
  QStringList scales;
  for (const auto& s : recorder.Signals()) {
    // The update signal is left out, so that the list holds just what a change of size causes.
    if (s.name != "FrameUpdateSignal") scales << s.name;
  }
  EXPECT_EQ(scales, QStringList({"ScaleWindowSignal", "ScaleWindowSignal"}));
  EXPECT_EQ(view_->LastFrameSize().width, 1280u);
  EXPECT_EQ(view_->LastFrameSize().height, 720u);
  EXPECT_EQ(view_->FramesUploaded(), 0u);
  // The size is followed but no pixels are taken: the texture is still the black 4 x 4 one.
  EXPECT_EQ(view_->TextureSize(), QSize(4, 4));
  EXPECT_TRUE(IsBlack(At(320, 180)));
}

TEST_F(NativeClientWidgetTest, AudioOnlyShowsA4kBlackPicture) {
  ShowView(1000, 1000);
  ASSERT_TRUE(Show(1920, 1080, kRed));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(view_.get());

  // As the session events do: from the pipe's thread.
  std::thread([&] { view_->ShowShareAudioOnlyTexture(true); }).join();
  ASSERT_TRUE(ProcessEventsUntil([&] { return view_->TextureSize() == QSize(3840, 2160); }));
  QStringList names;
  for (const auto& s : recorder.Signals()) {
    if (s.name != "FrameUpdateSignal") names << testsupport::Describe(s);
  }
  // The first from the new frame size (3840 x 2160), then the switch's own two, in order.
  EXPECT_EQ(names,
            QStringList({"ScaleWindow()", "ScaleWindow()", "ShareAudioOnlyChanged(true)"}));
  EXPECT_TRUE(view_->IsAudioOnly());
  // 3840 x 2160 has the same shape as the red 1920 x 1080 frame, so the rectangle stays where it
  // was.
  EXPECT_EQ(view_->PictureRect(), QRect(0, 218, 1000, 563));
  ASSERT_TRUE(ProcessEventsUntil([&] { return IsBlack(At(500, 500)); }));

  // Frames meanwhile keep the 3840 x 2160 texture and still show black.
  view_->PushFrame(1920, 1080, SolidFrame(1920, 1080, kRed));
  EXPECT_EQ(view_->TextureSize(), QSize(3840, 2160));
  EXPECT_TRUE(IsBlack(At(500, 500)));

  std::thread([&] { view_->ShowShareAudioOnlyTexture(false); }).join();
  // Switching back does not bring the earlier picture back: the view returns to its black 4 x 4
  // texture until the next frame.
  ASSERT_TRUE(ProcessEventsUntil([&] { return view_->TextureSize() == QSize(4, 4); }));
  EXPECT_FALSE(view_->IsAudioOnly());
  EXPECT_TRUE(IsBlack(At(500, 500)));
  ASSERT_TRUE(Show(1920, 1080, kGreen));
  EXPECT_TRUE(IsColour(At(500, 500), kGreen));
}

TEST_F(NativeClientWidgetTest, TwoPushesBeforeAPaintUploadTheSecondOnly) {
  ShowView(800, 450);
  ASSERT_TRUE(Show(1600, 900, kRed));
  // Counts are compared with this value because the first picture has been uploaded already.
  const uint64_t before = view_->FramesUploaded();
  auto first = SolidFrame(1600, 900, kRed);
  auto second = SolidFrame(1600, 900, kGreen);
  // From the GUI thread both reach the view at once, before any paint.
  view_->PushFrame(1600, 900, first);
  view_->PushFrame(1600, 900, second);
  // The view has let go of the replaced frame, so the test's own reference is the last one. A view
  // that queued its frames would still hold it.
  EXPECT_TRUE(first->HasOneRef());
  // Grabbing paints once.
  EXPECT_TRUE(IsColour(At(400, 225), kGreen));
  EXPECT_EQ(view_->FramesUploaded(), before + 1);
}

// The 40 ms pull hands in the same buffer again; its stamp moves only when its pixels changed.
TEST_F(NativeClientWidgetTest, AStillFrameIsNotUploadedOrDrawnAgain) {
  ShowView(800, 450);
  auto frame = SolidFrame(1600, 900, kRed);
  // Set by hand, because the stamp and not the buffer's address or content tells the view whether
  // the pixels are new.
  frame->SetFrameStamp(7);
  const uint64_t before = view_->FramesUploaded();
  PaintCounter paints(view_.get());
  // A reference, so it keeps following the counter; the plain copy taken below freezes the count
  // at the moment the picture was shown.
  int& swaps = paints.count;
  view_->PushFrame(1600, 900, frame);
  ASSERT_TRUE(ProcessEventsUntil([&] { return view_->FramesUploaded() == before + 1; }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return swaps >= 1; }));
  const int swapsShown = swaps;
  // The event loop runs after each push, so a repaint that had been asked for would happen and be
  // counted.
  for (int i = 0; i < 5; ++i) {
    view_->PushFrame(1600, 900, frame);
    QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(view_->FramesUploaded(), before + 1);
  EXPECT_EQ(swaps, swapsShown);
  // New pixels in the same buffer, with a new stamp: uploaded and shown.
  const NativeFrameFormat& format = frame->Format();
  // Writes whole 32-bit pixels one after the other, which takes the rows to follow each other
  // without padding.
  for (size_t i = 0; i < size_t{1600} * 900; ++i) {
    std::memcpy(format.pixels + 4 * i, &kGreen, 4);
  }
  // With stamp 7 kept, the view would take the buffer for the frame it already shows and stay red.
  frame->SetFrameStamp(8);
  view_->PushFrame(1600, 900, frame);
  ASSERT_TRUE(ProcessEventsUntil([&] { return view_->FramesUploaded() == before + 2; }));
  EXPECT_TRUE(IsColour(At(400, 225), kGreen));
  // After a clear the same frame is shown again, not kept black.
  view_->Clear();
  ASSERT_TRUE(ProcessEventsUntil([&] { return IsBlack(At(400, 225)); }));
  // The stamp is still 8, so the third upload shows that Clear() also forgets which stamp was
  // shown last.
  view_->PushFrame(1600, 900, frame);
  ASSERT_TRUE(ProcessEventsUntil([&] { return view_->FramesUploaded() == before + 3; }));
  EXPECT_TRUE(IsColour(At(400, 225), kGreen));
}

TEST_F(NativeClientWidgetTest, MovedIntoAnotherWindowShowsBlackUntilTheNextFrame) {
  ShowView(640, 360);
  ASSERT_TRUE(Show(1280, 720, kRed));
  testsupport::LogCapture log;
  // Moving the view into another window hides it and shows it again.
  QWidget other;
  auto* layout = new QVBoxLayout(&other);
  layout->setContentsMargins(0, 0, 0, 0);
  // Adding the view to the layout makes it a child of the other window.
  layout->addWidget(view_.get());
  other.setGeometry(0, 0, 640, 360);
  other.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return log.Has("NativeClientWidget: show event"); }));
  // Hiding on the way dropped the red picture's texture, so no old picture appears in the new
  // window.
  EXPECT_EQ(view_->TextureSize(), QSize(4, 4));
  EXPECT_TRUE(IsBlack(At(320, 180)));
  ASSERT_TRUE(Show(1280, 720, kRed));
  EXPECT_TRUE(IsColour(At(320, 180), kRed));
  // The other window is destroyed at the end of the test and would delete the view as its child,
  // although view_ owns it. Taking the view out and clearing its parent prevents the second
  // deletion.
  layout->removeWidget(view_.get());
  view_->setParent(nullptr);
}

TEST_F(NativeClientWidgetTest, OversizeAndEmptyFramesAreRefusedThePictureKept) {
  ShowView(640, 360);
  ASSERT_TRUE(Show(1280, 720, kRed));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(view_.get());
  testsupport::LogCapture log;
  struct Size {
    unsigned width, height;
  };
  // One past the limit on each side, a zero on each side, and the largest unsigned value, which
  // turns into -1 when converted to int and would then pass a check of the upper limit alone.
  for (const Size s : {Size{7681, 100}, Size{100, 4321}, Size{0, 720}, Size{1280, 0},
                       Size{4294967295u, 4294967295u}}) {
    // No buffer is given: the size alone leads to the refusal, before any pixels are needed.
    view_->PushFrame(s.width, s.height, nullptr);
    EXPECT_TRUE(log.Has("NativeClientWidget: frame of " + std::to_string(s.width) + " x " +
                            std::to_string(s.height) + " refused, the picture is kept",
                        kLogError));
  }
  // A refused frame does not count as a change of size either, so nothing asks the window to
  // rescale.
  for (const auto& s : recorder.Signals()) EXPECT_NE(s.name, "ScaleWindowSignal");
  EXPECT_EQ(view_->LastFrameSize().width, 1280u);
  EXPECT_EQ(view_->TextureSize(), QSize(1280, 720));
  EXPECT_TRUE(IsColour(At(320, 180), kRed));
  // The largest size is taken.
  ASSERT_TRUE(Show(7680, 4320, kGreen));
  EXPECT_TRUE(IsColour(At(320, 180), kGreen));
}

TEST_F(NativeClientWidgetTest, ABufferOfAnotherSizeThanAnnouncedIsNotRead) {
  ShowView(640, 360);
  ASSERT_TRUE(Show(1280, 720, kRed));
  const uint64_t before = view_->FramesUploaded();
  // Announced 1280 x 720, holding 640 x 360: reading it as announced would overrun it.
  view_->PushFrame(1280, 720, SolidFrame(640, 360, kGreen));
  // Reading the pixel comes before the count, because it makes the view paint, and painting is
  // when a frame is uploaded.
  EXPECT_TRUE(IsColour(At(320, 180), kRed));
  EXPECT_EQ(view_->FramesUploaded(), before);
}

TEST_F(NativeClientWidgetTest, NearestFilterWithinTwoPixelsOfTheViewSize) {
  struct Case {
    int width, height;
    bool nearest;
  };
  // Each side may differ by up to 2 in either direction, and both have to: 802 x 598 still passes,
  // 803 x 600 fails by its width and 800 x 597 by its height.
  const Case cases[] = {{800, 600, true},  {802, 598, true},  {798, 602, true},
                        {803, 600, false}, {800, 597, false}, {1600, 1200, false}};
  ShowView(800, 600);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ASSERT_TRUE(Show(c.width, c.height, kRed));
    EXPECT_EQ(view_->IsNearestFilter(), c.nearest);
  }
  // Resizing the view across the boundary recreates the texture with the other filter.
  ASSERT_TRUE(Show(800, 600, kRed));
  ASSERT_TRUE(view_->IsNearestFilter());
  // 810 is 10 columns more than the frame's 800, so the filter changes. No new frame is pushed:
  // the red that follows has to come from the one the view kept.
  view_->resize(810, 600);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !view_->IsNearestFilter(); }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return IsColour(At(400, 300), kRed); }));
  // Back to 1 pixel off on each side, within the limit again.
  view_->resize(801, 599);
  EXPECT_TRUE(ProcessEventsUntil([&] { return view_->IsNearestFilter(); }));
  EXPECT_TRUE(ProcessEventsUntil([&] { return IsColour(At(400, 300), kRed); }));
}

TEST_F(NativeClientWidgetTest, ClearTurnsBlackOnlyWhileFrameUpdateIsEnabled) {
  ShowView(640, 360);
  ASSERT_TRUE(Show(1280, 720, kRed));
  view_->SetFrameUpdateEnabled(false);
  testsupport::LogCapture log;
  std::thread([&] { view_->Clear(); }).join();
  // A clear that is ignored changes nothing that can be seen, so its log line is the only sign
  // that the call has reached the GUI thread. Checking the picture earlier would prove nothing.
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return log.Has("NativeClientWidget: on clear with frame update enabled is false"); }));
  EXPECT_EQ(view_->TextureSize(), QSize(1280, 720));
  EXPECT_TRUE(IsColour(At(320, 180), kRed));
  view_->SetFrameUpdateEnabled(true);
  std::thread([&] { view_->Clear(); }).join();
  ASSERT_TRUE(ProcessEventsUntil([&] { return view_->TextureSize() == QSize(4, 4); }));
  EXPECT_TRUE(IsBlack(At(320, 180)));
}

TEST_F(NativeClientWidgetTest, ShownAgainAfterHidingShowsBlack) {
  ShowView(640, 360);
  ASSERT_TRUE(Show(1280, 720, kRed));
  view_->hide();
  // Holds right after hide(), which delivers its event before it returns.
  EXPECT_EQ(view_->TextureSize(), QSize(4, 4));
  // A frame while hidden is dropped.
  const uint64_t before = view_->FramesUploaded();
  view_->PushFrame(1280, 720, SolidFrame(1280, 720, kRed));
  view_->show();
  EXPECT_TRUE(IsBlack(At(320, 180)));
  // Checked after the view has been shown and painted, when a frame kept from the hidden time
  // would have been uploaded.
  EXPECT_EQ(view_->FramesUploaded(), before);
}

// A display scaled to 150 %: sizes are compared in logical pixels.
class ScaledViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt reads the factor when the application object is created, so it is set before App().
    setenv("QT_SCREEN_SCALE_FACTORS", "1.5", 1);
    ASSERT_TRUE(display_.Start({.monitors = {QRect(0, 0, 1920, 1200)},
                                .windowManager = false,
                                .exportDisplay = true}));
    App();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the view draws with GLX";
  }
  testsupport::PrivateDisplay display_;
};

TEST_F(ScaledViewTest, AFrameOfTheViewsDevicePixelsIsFilteredLinearly) {
  NativeClientWidget view(nullptr, nullptr);
  view.setGeometry(0, 0, 1280, 720);
  view.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return view.IsInitialized(); }));
  // Stops the test if the factor did not take effect; the sizes below would then say nothing about
  // scaling.
  ASSERT_DOUBLE_EQ(view.devicePixelRatioF(), 1.5);
  view.SetFrameUpdateEnabled(true);
  // 1280 x 720 logical pixels at 1.5 are 1920 x 1080 device pixels. The frame matches those
  // exactly, but the filter is chosen by the logical size, 640 columns away.
  view.PushFrame(1920, 1080, SolidFrame(1920, 1080, kRed));
  ASSERT_TRUE(ProcessEventsUntil([&] { return view.FramesUploaded() > 0; }));
  EXPECT_FALSE(view.IsNearestFilter());
  EXPECT_EQ(view.PictureRect(), QRect(0, 0, 1280, 720));
  // This one equals the logical size, so it gets the nearest filter although the display enlarges
  // it by 1.5.
  view.PushFrame(1280, 720, SolidFrame(1280, 720, kRed));
  ASSERT_TRUE(ProcessEventsUntil([&] { return view.FramesUploaded() > 1; }));
  EXPECT_TRUE(view.IsNearestFilter());
}

}  // namespace

namespace {

using namespace viewtest;
using testsupport::ProcessEventsUntil;

class ViewOverlayTest : public ViewTest {};

TEST_F(ViewOverlayTest, TheOverlayFollowsThePictureAndTakesTheViewsRecords) {
  ShowView(1000, 1000);
  // The overlay belongs to the view, so the pointer is good for as long as view_ is.
  CursorOverlay* overlay = view_->Overlay();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->geometry(), QRect(0, 0, 1000, 1000));
  ASSERT_TRUE(Show(1920, 1080, kRed));
  // The overlay covers the whole view, but positions are fractions of the picture's rectangle, so
  // it has to know the bars.
  EXPECT_EQ(overlay->EffectiveFrame(), QRect(0, 218, 1000, 563));

  RemoteCursor cursor;
  cursor.token = "7";
  cursor.x = 0.5;
  cursor.y = 0.5;
  cursor.name = "Ada";
  cursor.color = QColor(0, 120, 255);
  view_->SetCursors({cursor}, "always_display_cursors", 1920);
  // The remote width sets the scale: 1000 shown pixels for 1920 remote ones.
  EXPECT_DOUBLE_EQ(overlay->OverlayScale(), 1000.0 / 1920);
  view_->SetSpotlights({{0.25, 0.25, false}, {0.75, 0.75, true}});
  EXPECT_EQ(overlay->SpotlightCount(), 2);
  std::vector<DrawingPoint> stroke;
  // 21 points from (0.1, 0.8) to (0.5, 0.6), as fractions of the picture. They share one token and
  // so end up in a single layer.
  for (int i = 0; i <= 20; ++i) {
    stroke.push_back({"7", "draw", 0.1 + i * 0.02, 0.8 - i * 0.01, 8, QColor(0, 200, 0)});
  }
  view_->SetDrawing(stroke, false);
  EXPECT_EQ(overlay->LayerTokens(), QStringList({"7"}));

  // A tall picture moves the frame: bars left and right now.
  view_->resize(1000, 800);
  ASSERT_TRUE(Show(1080, 1920, kRed));
  // The records set before stay as they are; only the rectangle they are placed in has changed.
  EXPECT_EQ(overlay->EffectiveFrame(), QRect(275, 0, 450, 800));

  // What the X server shows: the picture between its bars with the overlay over it.
  ASSERT_TRUE(ProcessEventsUntil([&] { return overlay->isVisible(); }));
  // Grabs the screen itself, window id 0, because the view's own framebuffer would not contain the
  // overlay.
  const QImage screen =
      view_->screen()->grabWindow(0, 0, 0, 1000, 800).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_TRUE(testsupport::SaveScreenshot(screen, "viewer-view-with-overlay"));
  EXPECT_TRUE(IsBlack(screen.pixelColor(100, 400)));
  // The picture spans columns 275 to 724, so column 100 is in the left bar. Column 300 is 25 / 450
  // = 0.06 across the picture, left of the stroke's start at 0.1, so the plain red shows there.
  EXPECT_TRUE(IsColour(screen.pixelColor(300, 700), kRed));
}

}  // namespace
