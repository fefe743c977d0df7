// The push back-end on its own: frames of a pattern window that the window manager moves and
// covers, the same frames as the basic engine with excluded and private windows, the servers
// and the mode it refuses, its capture thread gone when a stop returns, and what its answers
// read on a still and on a changed screen.
#include <dirent.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QRect>

#include "common/foundation/pipe-names.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/capture/grabber.h"
#include "gui/capture/private-apps.h"
#include "gui/capture/x11-push-capture.h"
#include "support/grab-fixture.h"
#include "support/log-capture.h"
#include "support/wait-for.h"

namespace capturetest {
namespace {

// Threads of this process with the capture thread's name.
int CaptureThreads() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    count += name == "PushCapture";
  }
  closedir(tasks);
  return count;
}

void SetServiceMode(bool on) {
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "misc";
  record["configuration_key"] = "launch_as_service";
  record["configuration_value"] = on;
  ConfigManager::Instance()->ApplySetting(record);
}

// A limit on the back-ends that holds for the scope.
struct OnlyGrabType {
  explicit OnlyGrabType(int32_t type) { GrabManager::LimitToGrabType(type); }
  ~OnlyGrabType() { GrabManager::LimitToGrabType(GrabManager::kGrabTypeNone); }
};

class PushCaptureTest : public GrabFixture {
 protected:
  void TearDown() override {
    GrabFixture::TearDown();
    PrivateAppsRegistry::Instance().SetRegionsForTests(std::nullopt);
    SetServiceMode(false);
  }

  // Grabs until the client area of `window` shows its pattern at its place on the screen and
  // `also` holds for the frame; the verdict is on the last frame.
  ::testing::AssertionResult GrabUntilShownAt(
      TestWindow& window, const std::function<FrameCheck(const FrameView&)>& also = nullptr) {
    int x = 0, y = 0;
    if (!window.RootPosition(&x, &y)) return ::testing::AssertionFailure() << "no position";
    const QRect client(x, y, window.options().width, window.options().height);
    const uint32_t seed = window.options().seed;
    return GrabUntilMatch([&](const FrameView& frame) {
      FrameCheck check = CheckFrame(frame, client, [&](int px, int py) {
        return std::optional<uint32_t>(PatternColour(seed, px - x, py - y));
      });
      if (check.Matches() && also) return also(frame);
      return check;
    });
  }
};

// The shared screen follows the window manager: a window moved with xdotool shows at its new
// place and no longer at the old one; a window moved over it with wmctrl covers it there.
TEST_F(PushCaptureTest, PatternWindowMovedAndCoveredByTheWindowManager) {
  OnlyGrabType only(GrabManager::kGrabTypePushCapture);
  ASSERT_TRUE(StartDisplay(800, 600, true));
  TestWindow::Options pattern;
  pattern.x = 60;
  pattern.y = 60;
  pattern.width = 240;
  pattern.height = 160;
  pattern.seed = 6;
  pattern.overrideRedirect = false;
  pattern.pid = 4242;
  TestWindow shared;
  ASSERT_TRUE(shared.Create(pattern));
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  EXPECT_EQ(manager_->GetGrabType(), GrabManager::kGrabTypePushCapture);
  manager_->SetDrawCursor(false);
  int oldX = 0, oldY = 0;
  ASSERT_TRUE(shared.RootPosition(&oldX, &oldY));
  EXPECT_TRUE(GrabUntilShownAt(shared));

  const std::string id = std::to_string(shared.Id());
  ASSERT_EQ(display_.Status("xdotool windowmove --sync " + id + " 480 360"), 0);
  // The old place is bare root again (black), away from the new one.
  const QRect old(oldX, oldY, pattern.width, pattern.height);
  EXPECT_TRUE(GrabUntilShownAt(shared, [&](const FrameView& frame) {
    return CheckFrame(frame, old, Solid(0));
  }));

  TestWindow::Options cover;
  cover.x = 20;
  cover.y = 20;
  cover.width = 200;
  cover.height = 120;
  cover.solid = 0x0000FF00;
  cover.overrideRedirect = false;
  cover.pid = 777;
  TestWindow covering;
  ASSERT_TRUE(covering.Create(cover));
  int x = 0, y = 0;
  ASSERT_TRUE(shared.RootPosition(&x, &y));
  // Over the shared window's left half.
  ASSERT_EQ(display_.Status("wmctrl -i -r " + std::to_string(covering.Id()) + " -e 0," +
                            std::to_string(x - 100) + "," + std::to_string(y + 20) + ",-1,-1"),
            0);
  ASSERT_TRUE(testsupport::WaitFor([&] {
    int cx = 0, cy = 0;
    return covering.RootPosition(&cx, &cy) && cx <= x + 90 && cy >= y && cy <= y + 40;
  }));
  int cx = 0, cy = 0;
  ASSERT_TRUE(covering.RootPosition(&cx, &cy));
  const QRect green(cx, cy, cover.width, cover.height);
  // Right of the cover's frame border.
  const int uncoveredLeft = cx + cover.width + 4;
  const QRect uncovered(uncoveredLeft, y, x + pattern.width - uncoveredLeft, pattern.height);
  EXPECT_TRUE(GrabUntilMatch([&](const FrameView& frame) {
    FrameCheck check = CheckFrame(frame, green, Solid(0x00FF00));
    if (!check.Matches()) return check;
    return CheckFrame(frame, uncovered, [&](int px, int py) {
      return std::optional<uint32_t>(PatternColour(6, px - x, py - y));
    });
  }));
}

// Excluded windows, private regions and the cursor: the push back-end's frame is the basic
// engine's, byte for byte, grey (45, 45, 45) included.
TEST_F(PushCaptureTest, SameFrameAsTheBasicEngine) {
  ASSERT_TRUE(StartDisplay(640, 480));
  TestWindow::Options lowerOptions;
  lowerOptions.x = 30;
  lowerOptions.y = 40;
  lowerOptions.width = 300;
  lowerOptions.height = 220;
  lowerOptions.seed = 3;
  TestWindow::Options upperOptions = lowerOptions;
  upperOptions.x = 220;
  upperOptions.y = 150;
  upperOptions.seed = 9;
  TestWindow::Options hiddenOptions = lowerOptions;
  hiddenOptions.x = 180;
  hiddenOptions.y = 100;
  hiddenOptions.width = 120;
  hiddenOptions.height = 90;
  hiddenOptions.solid = 0x00FF00FF;
  hiddenOptions.excluded = true;
  TestWindow lower, upper, hidden;
  ASSERT_TRUE(lower.Create(lowerOptions));
  ASSERT_TRUE(upper.Create(upperOptions));
  ASSERT_TRUE(hidden.Create(hiddenOptions));
  const QRect privateRegion(300, 200, 100, 80);
  PrivateAppsRegistry::Instance().SetRegionsForTests(std::vector<QRect>{privateRegion});
  WarpPointer(250, 170);

  struct Share {
    int32_t type;
    std::string segment, pipe;
  };
  const std::vector<Share> shares = {
      {GrabManager::kGrabTypeX11Shm, std::string(kGrabSegment) + "_basic",
       std::string(kGrabberPipe) + "_basic"},
      {GrabManager::kGrabTypePushCapture, std::string(kGrabSegment) + "_push",
       std::string(kGrabberPipe) + "_push"}};
  std::vector<std::vector<uint8_t>> frames;
  for (const Share& share : shares) {
    SCOPED_TRACE(share.type);
    OnlyGrabType only(share.type);
    CoreStandIn core(share.segment);
    ASSERT_TRUE(core.CreateSegment());
    GrabManager manager;
    ASSERT_TRUE(manager.Init(nullptr, GrabMode::kDesktop, 0, share.segment));
    ASSERT_EQ(manager.GetGrabType(), share.type);
    manager.Start(share.pipe, {.unlocked = true, .verbose = true});
    ASSERT_TRUE(core.Connect(share.pipe));
    const GrabReply reply = core.Grab();
    ASSERT_EQ(reply.ok, 1);
    ASSERT_EQ(reply.width, 640);
    ASSERT_EQ(reply.height, 480);
    const FrameView frame{core.Frame(), 640, 480};
    // Grey over the private region (and the pixel around it), the excluded window absent.
    EXPECT_TRUE(FrameMatches(frame, privateRegion.adjusted(-1, -1, 1, 1), Solid(0x2D2D2D)));
    EXPECT_EQ(CountColour(frame, QRect(0, 0, 640, 480), 0xFF00FF), 0);
    frames.emplace_back(core.Frame(), core.Frame() + 640 * 480 * 4);
    manager.Stop();
    manager.ReleaseGrabber();
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0] == frames[1]) << "the push back-end's frame differs from the basic one";
}

// Where the push back-end cannot serve, Init says why and the next back-end takes over: the
// damage-driven one, or the basic engine where DAMAGE is missing too.
TEST_F(PushCaptureTest, RefusedInServiceModeAndWithoutTheExtensionsItNeeds) {
  struct Case {
    const char* name;
    std::vector<std::string> disabled;
    bool service;
    const char* line;
    int32_t next;
  };
  const std::string unsupported = "GrabberPushCapture : Windows Graphics Capture is not supported";
  const std::vector<Case> cases = {
      {"service", {}, true,
       "GrabberPushCapture : Windows Graphics Capture is not available when the app runs as a "
       "service",
       GrabManager::kGrabTypeDamagePull},
      {"no DAMAGE", {"DAMAGE"}, false, unsupported.c_str(), GrabManager::kGrabTypeX11Shm},
      {"no MIT-SHM", {"MIT-SHM"}, false, unsupported.c_str(), GrabManager::kGrabTypeDamagePull},
      {"no Composite", {"Composite"}, false, unsupported.c_str(),
       GrabManager::kGrabTypeDamagePull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateDisplay display;
    ASSERT_TRUE(display.Start({.monitors = {QRect(0, 0, 320, 240)},
                               .windowManager = false,
                               .exportDisplay = true,
                               .disabledExtensions = c.disabled}));
    SetServiceMode(c.service);
    // In service mode the core's segments carry the system-level prefix.
    CoreStandIn core(c.service ? std::string("Global\\") + kGrabSegment : kGrabSegment);
    ASSERT_TRUE(core.CreateSegment());
    {
      testsupport::LogCapture log;
      OnlyGrabType only(GrabManager::kGrabTypePushCapture);
      GrabManager manager;
      EXPECT_FALSE(manager.Init(nullptr, GrabMode::kDesktop, 0, kGrabSegment));
      EXPECT_EQ(manager.GetGrabType(), GrabManager::kGrabTypeNone);
      EXPECT_TRUE(log.Has(c.line, kLogError));
      EXPECT_TRUE(log.Has("Initialize frame grabber: failed.", kLogError));
      manager.ReleaseGrabber();
    }
    testsupport::LogCapture log;
    GrabManager manager;
    ASSERT_TRUE(manager.Init(nullptr, GrabMode::kDesktop, 0, kGrabSegment));
    EXPECT_EQ(manager.GetGrabType(), c.next);
    EXPECT_TRUE(log.Has(c.line, kLogError));
    EXPECT_TRUE(log.Has(c.next == GrabManager::kGrabTypeX11Shm
                            ? "Using default frame grabber."
                            : "Using Win8 dupl. API frame grabber.",
                        kLogInfo));
    EXPECT_FALSE(log.Has("Using Win10 Graphics Capture API frame grabber."));
    manager.ReleaseGrabber();
    SetServiceMode(false);
  }
}

// On Xvfb the push back-end wins, and announces itself.
TEST_F(PushCaptureTest, ChosenFirstWhereTheServerAllowsIt) {
  ASSERT_TRUE(StartDisplay(320, 240));
  testsupport::LogCapture log;
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  EXPECT_EQ(manager_->GetGrabType(), GrabManager::kGrabTypePushCapture);
  EXPECT_TRUE(log.Has("Using Win10 Graphics Capture API frame grabber.", kLogInfo));
  EXPECT_FALSE(log.Has("Using default frame grabber."));
}

// The capture starts with the first grab; a stop request and a release return only once its
// thread has ended.
TEST_F(PushCaptureTest, StopAndReleaseJoinTheCaptureThread) {
  OnlyGrabType only(GrabManager::kGrabTypePushCapture);
  ASSERT_TRUE(StartDisplay(320, 240));
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  EXPECT_EQ(CaptureThreads(), 0);
  ASSERT_EQ(core_.Grab().ok, 1);
  EXPECT_EQ(CaptureThreads(), 1);
  // Requests of one connection are handled in order: the size reply comes after the stop.
  core_.Stop();
  ASSERT_TRUE(core_.Size().received);
  EXPECT_EQ(CaptureThreads(), 0);

  ASSERT_EQ(core_.Grab().ok, 1);
  EXPECT_EQ(CaptureThreads(), 1);
  // Sharing another area keeps one capture; a second stop in a row only logs.
  manager_->ShareScreenArea(0, 10, 10, 110, 90);
  ASSERT_EQ(core_.Grab().ok, 1);
  EXPECT_EQ(CaptureThreads(), 1);
  core_.Stop();
  core_.Stop();
  ASSERT_TRUE(core_.Size().received);
  EXPECT_EQ(CaptureThreads(), 0);

  ASSERT_EQ(core_.Grab().ok, 1);
  EXPECT_EQ(CaptureThreads(), 1);
  manager_->Stop();
  manager_->ReleaseGrabber();
  EXPECT_EQ(CaptureThreads(), 0);
}

// On a still screen a grab reads again only what it painted over the last frame; the first grab
// after a change brings the whole frame.
TEST_F(PushCaptureTest, AStillScreenIsNotReadAgain) {
  OnlyGrabType only(GrabManager::kGrabTypePushCapture);
  ASSERT_TRUE(StartDisplay(320, 240));
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(core_.Grab().ok, 1);
  const X11PushCapture::Answers before = X11PushCapture::AnswersSoFar();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(core_.Grab().ok, 1);
  const X11PushCapture::Answers still = X11PushCapture::AnswersSoFar();
  EXPECT_EQ(still.paintedOnly - before.paintedOnly, 20u);
  EXPECT_EQ(still.fullReads, before.fullReads);
  EXPECT_EQ(still.bufferCopies, before.bufferCopies);

  TestWindow::Options red;
  red.x = 40;
  red.y = 30;
  red.width = 100;
  red.height = 80;
  red.solid = 0x00FF0000;
  TestWindow window;
  ASSERT_TRUE(window.Create(red));
  EXPECT_TRUE(GrabUntilMatch([&](const FrameView& frame) {
    return CheckFrame(frame, QRect(40, 30, 100, 80), Solid(0xFF0000));
  }));
  const X11PushCapture::Answers changed = X11PushCapture::AnswersSoFar();
  EXPECT_GT(changed.fullReads + changed.bufferCopies, still.fullReads + still.bufferCopies);
}

}  // namespace
}  // namespace capturetest
