// Whether the local pointer is over a screen the viewer shows, on a display of the test's own:
// the window's own enter, move and leave events, and the pointer reported gone once it is 20 px
// from where the window last saw it.

#include <string>

#include <QCoreApplication>
#include <QGuiApplication>

#include "support/log-capture.h"
#include "support/private-display.h"
#include "viewer-test-support.h"

namespace viewerapptest {
namespace {

using testsupport::Parse;

class PointerTrackingTest : public ViewerTest {
 protected:
  void SetUp() override {
    // The real pointer is moved: no other test's window may be under it.
    testsupport::StartOwnDisplay(display_);
    if (IsSkipped() || HasFatalFailure()) return;
    ViewerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the X server";
    QObject::connect(viewer_.get(), &ClientApplication::OutPointerOverScreensChangedSignal,
                     &counter_, [this] { ++changes_; });
  }

  // Joined, and the host's first picture has come: the window shows, settled in its place.
  void ConnectAndShow() {
    // The pointer starts in the screen's middle, where the window will show: away with it.
    MoveRealPointer(QPoint(2, 2));
    viewer_->InStartAsFullScreen(false);
    Join(Parse(R"({"data":{"sender_uid":"u-ann","sender_email":"a@example.org",
                   "sender_username":"Ann","token":"t"}})"));
    SkipCommands(2);
    CoreEvent([](SessionEventEncoder& e) { e.JoinResult(0, Json::Value(Json::objectValue)); });
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return viewer_->LastJoinResultForTesting() == 0; }, 30s));
    viewer_->OnShareAudioOnlyChanged(false);
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return viewer_->isVisible() && !Above(); }, 30s));
    ASSERT_FALSE(viewer_->frameGeometry().contains(QPoint(2, 2)));
    ASSERT_FALSE(viewer_->UnderPointer());
  }
  // Shown above the others only for its first second.
  bool Above() const {
    return display_.Run("xprop -id " + std::to_string(viewer_->winId()) + " _NET_WM_STATE")
               .find("_NET_WM_STATE_ABOVE") != std::string::npos;
  }
  void MoveRealPointer(QPoint at) const {
    ASSERT_EQ(display_.Status("xdotool mousemove " + std::to_string(at.x()) + " " +
                              std::to_string(at.y())),
              0);
  }
  // The input controller's report of a local move, and the check it leads to.
  void Reported(QPointF at) const {
    viewer_->LocalPointerMoved(at);
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return !viewer_->PointerCheckPendingForTesting(); }, 30s));
  }

  testsupport::PrivateDisplay display_;
  QObject counter_;
  int changes_ = 0;
};

TEST_F(PointerTrackingTest, APointerGoneWithoutALeaveIsNoticed20PixelsAway) {
  ConnectAndShow();
  if (HasFatalFailure()) return;
  testsupport::LogCapture log;
  const QPoint middle = viewer_->mapToGlobal(viewer_->rect().center());
  viewer_->LocalPointerMoved(middle);
  MoveRealPointer(middle);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->UnderPointer(); }, 30s));
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(log.Count("ClientApplication: pointer over a screen we show"), 1);

  // The input controller reports moves the window does not see (another window over it, a grab).
  const struct {
    QPointF offset;  // from where the window last saw the pointer
    bool over;       // afterwards
  } rows[] = {
      {{12, 0}, true},  {{-12, 15}, true}, {{0, -19.9}, true},
      {{-19, 6}, true},  // 19.92 px
      {{0, 0}, true},   {{12, 16}, false},  // 20 px exactly
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.offset.x()) + ", " + std::to_string(row.offset.y()));
    Reported(QPointF(middle) + row.offset);
    EXPECT_EQ(viewer_->UnderPointer(), row.over);
  }
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(log.Count("ClientApplication: pointer away from a screen we show"), 1);

  // Coming back is seen only by the window itself.
  Reported(middle);
  EXPECT_FALSE(viewer_->UnderPointer());
  MoveRealPointer(middle + QPoint(1, 1));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->UnderPointer(); }, 30s));
  EXPECT_EQ(changes_, 3);

  // Leaving the window is noticed at once, without any report.
  const QRect frame = viewer_->frameGeometry();
  QPoint outside(-1, -1);
  for (const QPoint candidate : {QPoint(frame.right() + 40, frame.center().y()),
                                 QPoint(frame.left() - 40, frame.center().y()),
                                 QPoint(frame.center().x(), frame.bottom() + 40),
                                 QPoint(frame.center().x(), frame.top() - 40)}) {
    if (QRect(0, 0, 1280, 800).contains(candidate)) outside = candidate;
  }
  ASSERT_NE(outside, QPoint(-1, -1)) << "the window covers the screen";
  MoveRealPointer(outside);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !viewer_->UnderPointer(); }, 30s));
  EXPECT_EQ(changes_, 4);
  EXPECT_EQ(log.Count("ClientApplication: pointer away from a screen we show"), 2);
}

// A hidden window is no screen shown, wherever the pointer last was.
TEST_F(PointerTrackingTest, AHiddenWindowIsNotUnderThePointer) {
  ConnectAndShow();
  if (HasFatalFailure()) return;
  const QPoint middle = viewer_->mapToGlobal(viewer_->rect().center());
  viewer_->LocalPointerMoved(middle);
  MoveRealPointer(middle);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->UnderPointer(); }, 30s));
  viewer_->hide();
  EXPECT_FALSE(viewer_->UnderPointer());
  // The next report says so.
  Reported(middle);
  EXPECT_EQ(changes_, 2);
}

}  // namespace
}  // namespace viewerapptest
