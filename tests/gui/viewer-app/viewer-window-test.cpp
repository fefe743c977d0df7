// The viewer window on a desktop with a window manager: shown above the others for a moment,
// closed by the user while the session goes on and brought back, fitted when it first leaves
// full screen.

#include <cstdio>
#include <memory>

#include <QGuiApplication>
#include <QScreen>

#include "gui/toolkit/utils.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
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

TEST_F(ViewerWindowTest, TheUsersCloseHidesItWhileTheSessionGoesOn) {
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

}  // namespace
}  // namespace viewerapptest
