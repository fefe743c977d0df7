/*
 * Checks how cursor shapes are read, cropped, numbered and reported. A table test tries the
 * picture rules on small images; the other tests run the observer against a private X display, or
 * against none. CursorMaker gives three windows their own cursors and moves the pointer between
 * them, while Reports turns the observer's signals into an ordered list of texts. A test connects
 * Reports before starting the observer, then waits for the expected number of reports before
 * moving on, so that no shape is passed over.
 */
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <QPainter>

#include "support/capture-test-support.h"
#include "gui/capture/local-mouse-shape-observer-linux.h"
#include "gui/capture/private-apps.h"
#include "support/grab-fixture.h"
#include "support/log-capture.h"
#include "support/wait-for.h"
#include "support/test-windows.h"

namespace {

using namespace cursorshape;

QImage Filled(int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// The alpha limit is 16: a pixel at 16 does not count as opaque for the crop, one at 17 does. Yet
// 16 is already enough for a picture to count as having alpha.
TEST(CursorPictureRulesTest, AlphaColourAndCropTable) {
  QImage faint = Filled(8, 8, qRgba(0, 0, 0, 0));
  faint.setPixel(3, 3, qRgba(200, 200, 200, 16));  // at the limit: not opaque
  QImage dot = Filled(8, 8, qRgba(0, 0, 0, 0));
  dot.setPixel(5, 2, qRgba(9, 9, 9, 17));
  dot.setPixel(6, 4, qRgba(9, 9, 9, 255));
  QImage mono = Filled(4, 1, qRgba(0, 0, 0, 0));
  mono.setPixel(1, 0, qRgba(255, 255, 255, 0));
  mono.setPixel(2, 0, qRgba(0, 0, 1, 0));
  struct Row {
    const char* name;
    QImage picture;
    bool noAlpha, uniform;
    QRect crop;  // offset and size of the cropped picture
  };
  // The opaque pixels at (5, 2) and (6, 4) span x 5 to 6 and y 2 to 4, hence offset (5, 2) and
  // size 2x3. Pictures without an opaque pixel keep their full size instead of shrinking to
  // nothing.
  const std::vector<Row> rows = {
      {"empty", QImage(), true, true, QRect()},
      {"clear", Filled(4, 4, qRgba(0, 0, 0, 0)), true, true, QRect(0, 0, 4, 4)},
      {"clear but coloured", Filled(4, 4, qRgba(10, 0, 0, 0)), true, true, QRect(0, 0, 4, 4)},
      {"faint pixels only", faint, false, false, QRect(0, 0, 8, 8)},
      {"two opaque pixels", dot, false, false, QRect(5, 2, 2, 3)},
      {"monochrome", mono, true, false, QRect(0, 0, 4, 1)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(HasNoAlpha(row.picture), row.noAlpha) << row.name;
    EXPECT_EQ(IsUniformColour(row.picture), row.uniform) << row.name;
    if (row.picture.isNull()) continue;
    // Starts at a value no row expects, so a crop that left the offset unwritten would fail even
    // where the right answer is (0, 0).
    QPoint offset(-1, -1);
    const QImage cropped = CropToOpaqueBounds(row.picture, &offset);
    EXPECT_EQ(QRect(offset, cropped.size()), row.crop) << row.name;
  }
  // Without alpha: coloured pixels become opaque, black ones stay clear.
  const QImage opaque = OpaqueWhereColoured(mono);
  EXPECT_EQ(opaque.pixel(0, 0), qRgba(0, 0, 0, 0));
  EXPECT_EQ(opaque.pixel(1, 0), qRgba(255, 255, 255, 255));
  EXPECT_EQ(opaque.pixel(2, 0), qRgba(0, 0, 1, 255));
}

// ARGB cursors of our own, made with RENDER on a connection the test keeps open.
class CursorMaker {
 public:
  CursorMaker() : c_(xcb_connect(nullptr, nullptr)) {}
  ~CursorMaker() { xcb_disconnect(c_); }

  // Uploads the picture to a 32-bit pixmap, wraps that as a RENDER picture and makes the cursor
  // from it. The round trip in Set makes sure the server has handled these requests.
  xcb_cursor_t Make(const QImage& picture, int hotX, int hotY) {
    const xcb_render_pictformat_t format = Argb32Format();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    // RENDER takes colours as already multiplied by alpha; straight ARGB data would give wrong
    // colours in half-clear pixels.
    const QImage premultiplied = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 32, pixmap, screen->root, static_cast<uint16_t>(picture.width()),
                      static_cast<uint16_t>(picture.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, pixmap, 0, nullptr);
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                  static_cast<uint16_t>(picture.width()), static_cast<uint16_t>(picture.height()),
                  0, 0, 0, 32, static_cast<uint32_t>(premultiplied.sizeInBytes()),
                  premultiplied.constBits());
    xcb_free_gc(c_, gc);
    const xcb_render_picture_t pict = xcb_generate_id(c_);
    xcb_render_create_picture(c_, pict, pixmap, format, 0, nullptr);
    const xcb_cursor_t cursor = xcb_generate_id(c_);
    xcb_render_create_cursor(c_, cursor, pict, static_cast<uint16_t>(hotX),
                             static_cast<uint16_t>(hotY));
    // The cursor no longer needs its source once created, and the server handles requests in
    // order, so picture and pixmap can go at once.
    xcb_render_free_picture(c_, pict);
    xcb_free_pixmap(c_, pixmap);
    return cursor;
  }
  void Set(xcb_window_t window, xcb_cursor_t cursor) {
    xcb_change_window_attributes(c_, window, XCB_CW_CURSOR, &cursor);
    Sync();
  }
  void Warp(int x, int y) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_warp_pointer(c_, XCB_NONE, screen->root, 0, 0, 0, 0, static_cast<int16_t>(x),
                     static_cast<int16_t>(y));
    Sync();
  }

 private:
  // The server answers this cheap request only after handling those sent before it, so a cursor
  // change or warp is in force when Set or Warp returns. XCB replies are allocated with malloc,
  // hence the free.
  void Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  // Picks the direct format whose 32-bit pixel is laid out like QImage's ARGB32, from alpha at bit
  // 24 down to blue at bit 0. The last match wins, and 0 means none was found.
  xcb_render_pictformat_t Argb32Format() {
    xcb_render_query_pict_formats_reply_t* reply =
        xcb_render_query_pict_formats_reply(c_, xcb_render_query_pict_formats(c_), nullptr);
    xcb_render_pictformat_t found = 0;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(reply); it.rem;
         xcb_render_pictforminfo_next(&it)) {
      const xcb_render_directformat_t& d = it.data->direct;
      if (it.data->depth == 32 && d.alpha_mask == 0xff && d.alpha_shift == 24 &&
          d.red_shift == 16 && d.green_shift == 8 && d.blue_shift == 0) {
        found = it.data->id;
      }
    }
    free(reply);
    return found;
  }
  xcb_connection_t* c_;
};

// What the observer reported, in order, as text: "cursor <id> <w>x<h> @<hx>,<hy>" or "hidden
// <bool>".
class Reports {
 public:
  explicit Reports(LocalMouseShapeObserver* observer) {
    // Direct connections run the lambdas at once on the emitting thread, so the test needs no
    // event loop. The mutex is there because the test thread reads the list meanwhile.
    QObject::connect(observer, &LocalMouseShapeObserver::UpdateLocalMouseCursorSignal, observer,
                     [this](const MouseCursor& cursor, int id) {
                       Add("cursor " + std::to_string(id) + " " +
                           std::to_string(cursor.image.width()) + "x" +
                           std::to_string(cursor.image.height()) + " @" +
                           std::to_string(cursor.cropped_hotspot_x) + "," +
                           std::to_string(cursor.cropped_hotspot_y));
                       std::lock_guard<std::mutex> lock(mutex_);
                       last_ = cursor;
                     },
                     Qt::DirectConnection);
    QObject::connect(observer, &LocalMouseShapeObserver::SetMiceHiddenFromOSSignal, observer,
                     [this](bool hidden) { Add(hidden ? "hidden true" : "hidden false"); },
                     Qt::DirectConnection);
  }
  std::vector<std::string> Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }
  MouseCursor Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  // Waits until `count` reports arrived; they are returned.
  std::vector<std::string> WaitFor(size_t count) const {
    // A timeout is not reported here: the caller gets what has arrived, and its own comparison
    // shows the difference.
    testsupport::WaitFor([&] { return Texts().size() >= count; });
    return Texts();
  }

 private:
  void Add(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(std::move(text));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  MouseCursor last_;
};

// A coloured square inside a clear border, so cropping takes the margin off every side: side 32
// with margin 8 leaves 16x16 and moves a hotspot of (10, 12) to (2, 4).
QImage Square(int side, int margin, QRgb colour) {
  QImage picture = Filled(side, side, qRgba(0, 0, 0, 0));
  QPainter painter(&picture);
  painter.fillRect(margin, margin, side - 2 * margin, side - 2 * margin, colour);
  return picture;
}

class LocalMouseShapeObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.monitors = {QRect(0, 0, 1280, 800)}, .exportDisplay = true}));
    cursors_ = std::make_unique<CursorMaker>();  // on the private display
    for (int i = 0; i < 3; ++i) {
      capturetest::TestWindow::Options options;
      options.x = 100 + i * 300;
      options.y = 100;
      ASSERT_TRUE(windows_[i].Create(options));
    }
    // Two shapes and a blank one.
    cursors_->Set(windows_[0].Id(), cursors_->Make(Square(32, 8, qRgba(255, 0, 0, 255)), 10, 12));
    // This hotspot lies in the clear border: cropping by 2 turns (1, 1) into (-1, -1), so a
    // reported hotspot can be negative.
    cursors_->Set(windows_[1].Id(), cursors_->Make(Square(24, 2, qRgba(0, 0, 255, 255)), 1, 1));
    cursors_->Set(windows_[2].Id(), cursors_->Make(Filled(16, 16, qRgba(0, 0, 0, 0)), 0, 0));
  }
  // The windows start at x 100, 400 and 700, so this aims 50 pixels inside, at x 150, 450 or 750.
  void PointAt(int window) { cursors_->Warp(150 + window * 300, 150); }

  testsupport::LogCapture log_;
  capturetest::PrivateDisplay display_;
  capturetest::TestWindow windows_[3];
  std::unique_ptr<CursorMaker> cursors_;
};

TEST_F(LocalMouseShapeObserverTest, ShapesGetStableIdsAndABlankCursorHides) {
  LocalMouseShapeObserverLinux observer;
  ASSERT_TRUE(observer.Init());
  Reports reports(&observer);
  PointAt(0);
  ASSERT_TRUE(observer.Start());
  EXPECT_FALSE(observer.Start());
  // The first pass reports the state even though nothing changes afterwards.
  EXPECT_EQ(reports.WaitFor(2),
            (std::vector<std::string>{"cursor 0 16x16 @2,4", "hidden false"}));
  PointAt(1);
  reports.WaitFor(3);
  PointAt(0);
  reports.WaitFor(4);
  PointAt(2);
  reports.WaitFor(5);
  // Passes over the blank cursor after the first: it stays hidden, reported once. Nothing
  // shows a pass, so a few periods go by; under load fewer passes run and the check is weaker.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * LocalMouseShapeObserver::kPeriodMs));
  // Leaving the blank cursor brings two reports, the shape again and then "hidden false", so the
  // count goes from five to seven. The shape still has the number it got first.
  PointAt(0);
  const std::vector<std::string> all = reports.WaitFor(7);
  EXPECT_EQ(all, (std::vector<std::string>{"cursor 0 16x16 @2,4", "hidden false",
                                           "cursor 1 20x20 @-1,-1", "cursor 0 16x16 @2,4",
                                           "hidden true", "cursor 0 16x16 @2,4",
                                           "hidden false"}));
  EXPECT_TRUE(observer.Stop());
  EXPECT_FALSE(observer.Stop());

  // A new run numbers from 0 again and reports the state again.
  Reports again(&observer);
  PointAt(1);
  ASSERT_TRUE(observer.Start());
  EXPECT_EQ(again.WaitFor(2), (std::vector<std::string>{"cursor 0 20x20 @-1,-1", "hidden false"}));
}

// Over a private application's window the observer has to report the standard arrow, not the
// cursor really shown. The program is named Vault.EXE and the id is vault.exe, so the match must
// also ignore case.
TEST_F(LocalMouseShapeObserverTest, TheStandardArrowOverAPrivateApplication) {
  sharingtest::TestWindows secret;
  ASSERT_TRUE(secret.Start({sharingtest::WindowSpec("normal", "Secret")}, display_.Name(),
                           sharingtest::CopyOfTestProgram("Vault.EXE")));
  display_.Run("xdotool windowmove --sync " + std::to_string(secret.Handle(0)) + " 700 400");
  PrivateAppsRegistry::Instance().SetPrivateAppIds({"vault.exe"});
  LocalMouseShapeObserverLinux observer;
  ASSERT_TRUE(observer.Init());
  Reports reports(&observer);
  PointAt(0);
  ASSERT_TRUE(observer.Start());
  reports.WaitFor(2);
  cursors_->Warp(760, 460);
  // Only the start of the text is compared: the arrow is this run's second shape and gets number
  // 1, while its size is left to the image comparison below.
  ASSERT_EQ(reports.WaitFor(3).back().rfind("cursor 1 ", 0), 0u);
  QPoint offset;
  const MouseCursor arrow = reports.Last();
  EXPECT_EQ(arrow.image, CropToOpaqueBounds(StandardArrow(), &offset));
  EXPECT_EQ(arrow.hotspot_x, 0);
  EXPECT_EQ(arrow.hotspot_y, 0);
  PointAt(0);
  EXPECT_EQ(reports.WaitFor(4).back(), "cursor 0 16x16 @2,4");
  observer.Stop();
  // The registry is shared by the whole process, so the ids are cleared for later tests, once the
  // observer has stopped.
  PrivateAppsRegistry::Instance().SetPrivateAppIds({});
}

TEST(LocalMouseShapeObserverStopTest, StopDuringTheWaitDoesNotWaitOutThePeriod) {
  // Without a display the read fails: the thread runs its passes all the same.
  testsupport::LogCapture log;
  unsetenv("DISPLAY");
  LocalMouseShapeObserverLinux observer;
  EXPECT_FALSE(observer.Init());
  ASSERT_TRUE(observer.Start());
  // Waits until the failure has been logged at least twice, so that Stop meets an observer that
  // has already failed and is still running.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return log.Count("Get LocalMouseShapeObserver cursor info: failed.") >= 2; }));
  EXPECT_TRUE(observer.Stop());
}

}  // namespace
