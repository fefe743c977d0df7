// The viewer window on a desktop with a window manager: shown above the others for a moment,
// closed by the user while the session goes on and brought back, fitted when it first leaves
// full screen, placed by the picture's size at original size (also where Qt takes it to be there
// already).

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include "api/make_ref_counted.h"
#include "common/platform/x11/x11-connection.h"
#include "common/media/video/native-frame-buffer.h"
#include "gui/viewer/native-client-widget.h"

#include "gui/toolkit/utils.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "support/private-display.h"
#include "viewer-test-support.h"

namespace viewerapptest {
namespace {

using testsupport::Parse;

std::string Shell(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

// The window's client area as xwininfo reports it: absolute position and size.
QRect XGeometry(WId window) {
  const std::string info = Shell("xwininfo -id " + std::to_string(window) + " 2>/dev/null");
  const auto field = [&](const std::string& name) {
    const size_t at = info.find(name);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
  };
  return QRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
               field("Height:"));
}

// A window manager's synthetic ConfigureNotify (ICCCM 4.1.5) saying the window is at `at`.
void SendConfigureNotice(WId window, const QRect& at) {
  const std::shared_ptr<X11Connection> x = X11Connection::Open();
  ASSERT_TRUE(x);
  xcb_configure_notify_event_t notice{};
  notice.response_type = XCB_CONFIGURE_NOTIFY;
  notice.event = notice.window = static_cast<xcb_window_t>(window);
  notice.x = static_cast<int16_t>(at.x());
  notice.y = static_cast<int16_t>(at.y());
  notice.width = static_cast<uint16_t>(at.width());
  notice.height = static_cast<uint16_t>(at.height());
  xcb_send_event(x->Get(), 0, notice.window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&notice));
  xcb_flush(x->Get());
}

class ViewerWindowTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    if (IsSkipped()) return;
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the X server";
    if (Shell("wmctrl -m 2>/dev/null").empty()) GTEST_SKIP() << "needs a window manager";
  }
  // Joined, connected, and the host's first picture has come: the window shows.
  void ConnectAndShow(bool full_screen) {
    viewer_->InStartAsFullScreen(full_screen);
    Join(Parse(R"({"data":{"sender_uid":"u-ann","sender_email":"a@example.org",
                   "sender_username":"Ann","token":"t"}})"));
    SkipCommands(2);
    CoreEvent([](SessionEventEncoder& e) { e.JoinResult(0, Json::Value(Json::objectValue)); });
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return viewer_->LastJoinResultForTesting() == 0; }, 30s));
    viewer_->OnShareAudioOnlyChanged(false);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isVisible(); }, 30s));
  }
  void PlaceByPictureSize(bool stale);
  bool Above() {
    return Shell("xprop -id " + std::to_string(viewer_->winId()) + " _NET_WM_STATE")
               .find("_NET_WM_STATE_ABOVE") != std::string::npos;
  }
};

TEST_F(ViewerWindowTest, ShownAboveTheOthersForAMoment) {
  ConnectAndShow(false);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Above(); }, 30s));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !Above(); }, 30s));
  EXPECT_TRUE(viewer_->isVisible());
}

// A window holding an OpenGL widget is composed with OpenGL at every flush; the viewer's
// window holds none, the remote screen view included.
TEST_F(ViewerWindowTest, NoWidgetOfTheWindowDrawsWithOpenGL) {
  ConnectAndShow(false);
  ASSERT_NE(viewer_->ViewForTesting(), nullptr);
  EXPECT_TRUE(viewer_->isAncestorOf(viewer_->ViewForTesting()));
  QStringList gl;
  for (QWidget* widget : viewer_->findChildren<QWidget*>()) {
    if (widget->inherits("QOpenGLWidget")) gl << widget->metaObject()->className();
  }
  EXPECT_EQ(gl, QStringList());
}

// The window forwards the real pointer's moves to the host: on the shared display another
// test's pointer crossing it sends "mouse_move", where this test expects no command but its own.
class ViewerWindowOwnDisplayTest : public ViewerWindowTest {
 protected:
  void SetUp() override {
    testsupport::StartOwnDisplay(display_);
    if (IsSkipped() || HasFatalFailure()) return;
    ViewerWindowTest::SetUp();
  }
  testsupport::PrivateDisplay display_;
};

TEST_F(ViewerWindowOwnDisplayTest, TheUsersCloseHidesItWhileTheSessionGoesOn) {
  ConnectAndShow(false);
  testsupport::SignalRecorder presenters;
  presenters.RecordEverySignal(viewer_.get());
  // The window manager's close, as the user's click on the title bar's cross.
  Shell("wmctrl -i -c " + std::to_string(viewer_->winId()));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !viewer_->isVisible(); }, 30s));
  EXPECT_EQ(NewCommands(0), std::vector<std::string>{});
  // The host's screen is offered as one not shown.
  EXPECT_FALSE(presenters.Lines().filter("OutPresenters(").isEmpty())
      << presenters.Lines().join("\n").toStdString();

  // Brought back by the host's screen.
  viewer_->InShowScreen("0");
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isVisible(); }, 30s));

  // The bar's quit closes it for good: the goodbye and the closure.
  const size_t serviceFrom = service_.Received().size();
  emit viewer_->SessionBarForTesting()->OutQuitSignal();
  EXPECT_EQ(NewCommands(1), std::vector<std::string>{R"(quit {"from_host":false})"});
  ASSERT_TRUE(service_.WaitForCount(serviceFrom + 1));
  EXPECT_FALSE(viewer_->isVisible());
}

TEST_F(ViewerWindowTest, FittedToThePrimaryScreenWhenItFirstLeavesFullScreen) {
  ConnectAndShow(true);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isFullScreen(); }, 30s));
  QWidget reference;
  Utils::FitToPrimaryScreen(&reference);
  emit viewer_->SessionBarForTesting()->FullscreenSignal();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !viewer_->isFullScreen(); }, 30s));
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return viewer_->geometry() == reference.geometry(); }, 30s))
      << viewer_->geometry().x() << "," << viewer_->geometry().y() << " "
      << viewer_->geometry().width() << "x" << viewer_->geometry().height();
}

// At original size the window takes the picture's size (at least its minimum size), centred as
// if it were at least 800 x 600; a picture as large as the screen's free area gets the central
// 16/18 of it, which is also where the window first shows. Read from the X server, where the
// window manager placed it. With `stale`, before the large picture the window manager's notice of
// the window's first place reaches Qt after the small picture's placement, as it can under load:
// Qt then takes the window to be where the large picture wants it while it is not.
void ViewerWindowTest::PlaceByPictureSize(bool stale) {
  ConnectAndShow(false);
  const QRect a = viewer_->screen()->availableGeometry();
  const QRect large(a.x() + a.width() / 18, a.y() + a.height() / 18, 16 * a.width() / 18,
                    16 * a.height() / 18);
  const struct {
    int frameWidth;
    int frameHeight;
    QRect expected;
  } rows[] = {
      // A smaller picture keeps the window at its minimum size, 800 x 500.
      {640, 480, QRect(a.x() + (a.width() - 800) / 2, a.y() + (a.height() - 600) / 2, 800, 500)},
      {2560, 1440, large},
  };
  for (const auto& row : rows) {
    if (stale && row.frameWidth == 2560) {
      // A later notice of the window manager's (a restack's answer) can set Qt right again
      // before it is read: sent again until Qt holds it.
      QElapsedTimer sent;
      ASSERT_TRUE(testsupport::ProcessEventsUntil(
          [&] {
            if (viewer_->geometry() == large) return true;
            if (!sent.isValid() || sent.elapsed() > 500) {
              SendConfigureNotice(viewer_->winId(), large);
              sent.start();
            }
            return false;
          },
          30s));
      ASSERT_NE(XGeometry(viewer_->winId()), large);
    }
    auto buffer = rtc::make_ref_counted<NativeFrameBuffer>(kFourCcArgb, 0, row.frameWidth,
                                                           row.frameHeight);
    viewer_->ViewForTesting()->PushFrame(row.frameWidth, row.frameHeight, buffer);
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] {
          return viewer_->ViewForTesting()->LastFrameSize().width ==
                 static_cast<uint32_t>(row.frameWidth);
        },
        30s));
    viewer_->ScaleWindow(Parse(R"({"type":"scale_original_size","value":100})"));
    QRect shown;
    const bool placed = testsupport::ProcessEventsUntil(
        [&] {
          shown = XGeometry(viewer_->winId());
          return shown == row.expected;
        },
        30s);
    EXPECT_TRUE(placed) << row.frameWidth << "x" << row.frameHeight << ": (" << shown.x() << ", "
                        << shown.y() << ", " << shown.width() << ", " << shown.height() << ")";
  }
}

TEST_F(ViewerWindowTest, OriginalSizePlacesTheWindowByThePictureSize) {
  PlaceByPictureSize(false);
}

TEST_F(ViewerWindowTest, OriginalSizeIsAskedForEvenWhereQtTakesTheWindowToBeAlready) {
  PlaceByPictureSize(true);
}

}  // namespace
}  // namespace viewerapptest
