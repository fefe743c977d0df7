// The damage-driven back-end beside the basic engine on the same server: the same frames, only
// the changed parts written, the pointer never kept, masks undone, and the fall-back to the
// basic engine after five failed frames.
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QRect>

#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/capture/grabber-damage-pull.h"
#include "gui/capture/grabber.h"
#include "gui/capture/private-apps.h"
#include "gui/capture/x11-damage-reader.h"
#include "support/grab-fixture.h"
#include "support/log-capture.h"
#include "support/wait-for.h"

namespace capturetest {
namespace {

const std::string kBasicPipe = std::string(kGrabberPipePrefix) + "basic";
const std::string kBasicSegment = std::string(kGrabSegmentPrefix) + "basic";

class DamagePullTest : public GrabFixture {
 protected:
  void SetUp() override { EnsureApplication(); }
  void TearDown() override {
    if (basic_) {
      basic_->Stop();
      basic_->ReleaseGrabber();
      basic_.reset();
    }
    GrabFixture::TearDown();
    GrabManager::LimitToGrabType(GrabManager::kGrabTypeNone);
    X11DamageReader::SetRefusedForTests(false);
    PrivateAppsRegistry::Instance().SetRegionsForTests(std::nullopt);
    SetFullResolution(false);
  }

  // The configuration mirror, as the core's change record would set it.
  static void SetFullResolution(bool on) {
    Json::Value record(Json::objectValue);
    record["configuration_type"] = "screen_sharing";
    record["configuration_key"] = "full_resolution_capture";
    record["configuration_value"] = on;
    ConfigManager::Instance()->ApplySetting(record);
  }

  // The pull back-end on the main pipe and the basic engine on a pipe of its own.
  void StartBoth(GrabMode mode, int64_t index) {
    GrabManager::LimitToGrabType(GrabManager::kGrabTypeDamagePull);
    ASSERT_TRUE(StartManager(mode, index));
    ASSERT_EQ(manager_->GetGrabType(), GrabManager::kGrabTypeDamagePull);
    GrabManager::LimitToGrabType(GrabManager::kGrabTypeX11Shm);
    ASSERT_TRUE(basicCore_.CreateSegment());
    basic_ = std::make_unique<GrabManager>();
    ASSERT_TRUE(basic_->Init(nullptr, mode, index, kBasicSegment));
    ASSERT_EQ(basic_->GetGrabType(), GrabManager::kGrabTypeX11Shm);
    basic_->Start(kBasicPipe, {.unlocked = true, .verbose = true});
    ASSERT_TRUE(basicCore_.Connect(kBasicPipe));
  }

  // Grabs from both until the pull frame equals the basic engine's within `area` (the window
  // manager may still be drawing); the verdict is on the last pair.
  ::testing::AssertionResult SameFrames(const QRect& area) {
    FrameCheck check;
    GrabReply pull, basic;
    std::vector<uint32_t> expected;
    testsupport::WaitFor(
        [&] {
          pull = core_.Grab();
          basic = basicCore_.Grab();
          if (pull.ok != 1 || basic.ok != 1 || pull.width != basic.width ||
              pull.height != basic.height) {
            return false;
          }
          const FrameView reference = FrameOf(basicCore_, basic);
          check = CheckFrame(Frame(pull), area, [&](int x, int y) {
            return std::optional<uint32_t>(reference.At(x, y));
          });
          return check.Matches();
        },
        std::chrono::seconds(20), std::chrono::milliseconds(20));
    if (pull.ok != 1 || basic.ok != 1) {
      return ::testing::AssertionFailure()
             << "no frames: pull " << pull.ok << " basic " << basic.ok;
    }
    if (pull.width != basic.width || pull.height != basic.height) {
      return ::testing::AssertionFailure() << "pull " << pull.width << "x" << pull.height
                                           << ", basic " << basic.width << "x" << basic.height;
    }
    return FrameVerdict(check, Frame(pull));
  }

  std::string Id(const TestWindow& window) const { return std::to_string(window.Id()); }

  CoreStandIn basicCore_{kBasicSegment};
  std::unique_ptr<GrabManager> basic_;
};

TEST_F(DamagePullTest, MovedAndCoveredWindowGivesTheBasicEnginesFramesWritingOnlyChanges) {
  ASSERT_TRUE(StartDisplay(800, 600, true));
  TestWindow::Options patternOptions;
  patternOptions.x = 60;
  patternOptions.y = 80;
  patternOptions.width = 300;
  patternOptions.height = 200;
  patternOptions.seed = 5;
  patternOptions.overrideRedirect = false;
  TestWindow pattern;
  ASSERT_TRUE(pattern.Create(patternOptions));
  TestWindow::Options coverOptions = patternOptions;
  coverOptions.x = 450;
  coverOptions.y = 300;
  coverOptions.width = 200;
  coverOptions.height = 150;
  coverOptions.seed = 9;
  TestWindow cover;
  ASSERT_TRUE(cover.Create(coverOptions));
  StartBoth(GrabMode::kDesktop, 0);
  manager_->SetDrawCursor(false);
  basic_->SetDrawCursor(false);
  // The bottom-right corner of the root never changes below.
  const QRect whole(0, 0, 800, 600);
  const QRect allButCorner(0, 0, 800, 590);
  ASSERT_TRUE(SameFrames(whole));

  // A mark in a part of the segment no change touches: later frames must leave it.
  constexpr uint32_t kMark = 0x00123456;
  auto setMark = [&] { std::memcpy(core_.MutableFrame() + (595 * 800 + 795) * 4, &kMark, 4); };
  auto markKept = [&] { return FrameView{core_.Frame(), 800, 600}.At(795, 595) == kMark; };
  setMark();

  display_.Run("xdotool windowmove --sync " + Id(pattern) + " 200 150");
  EXPECT_TRUE(SameFrames(allButCorner)) << "moved";
  EXPECT_TRUE(markKept()) << "an unchanged part was written after the move";

  // Covered: the other window is moved over it and raised.
  display_.Run("wmctrl -i -r " + Id(cover) + " -e 0,250,200,-1,-1");
  display_.Run("xdotool windowraise " + Id(cover));
  EXPECT_TRUE(SameFrames(allButCorner)) << "covered";
  EXPECT_TRUE(markKept()) << "an unchanged part was written after the cover";

  // A change as wide as the screen is read straight into the segment.
  TestWindow::Options bandOptions;
  bandOptions.x = 0;
  bandOptions.y = 330;
  bandOptions.width = 800;
  bandOptions.height = 120;
  bandOptions.seed = 12;
  TestWindow band;
  ASSERT_TRUE(band.Create(bandOptions));
  EXPECT_TRUE(SameFrames(allButCorner)) << "a band across the screen";
  EXPECT_TRUE(markKept()) << "an unchanged part was written after the band";
  band.Destroy();
  EXPECT_TRUE(SameFrames(allButCorner)) << "the band gone";
  EXPECT_TRUE(markKept()) << "an unchanged part was written after the band went";

  // An area of the screen; a new share writes the whole frame.
  manager_->ShareScreenArea(0, 101, 51, 700, 500);
  basic_->ShareScreenArea(0, 101, 51, 700, 500);
  EXPECT_TRUE(SameFrames(QRect(0, 0, 599, 449)));
  display_.Run("xdotool windowmove --sync " + Id(pattern) + " 120 90");
  EXPECT_TRUE(SameFrames(QRect(0, 0, 599, 449))) << "moved under the area";
}

TEST_F(DamagePullTest, EvenPaddingIsZero) {
  ASSERT_TRUE(StartDisplay(640, 480));
  TestWindow::Options options;
  options.x = 0;
  options.y = 0;
  options.width = 640;
  options.height = 480;
  options.solid = 0x00FFFFFF;
  TestWindow white;
  ASSERT_TRUE(white.Create(options));
  GrabManager::LimitToGrabType(GrabManager::kGrabTypeDamagePull);
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->SetDrawCursor(false);
  // The segment held something before: the padding must not show it.
  std::memset(core_.MutableFrame(), 0x77, 700 * 500 * 4);
  manager_->ShareScreenArea(0, 100, 60, 401, 261);  // 301 x 201, sent as 302 x 202
  const GrabReply reply = core_.Grab();
  ASSERT_EQ(reply.ok, 1);
  ASSERT_EQ(reply.width, 302);
  ASSERT_EQ(reply.height, 202);
  EXPECT_TRUE(FrameMatches(Frame(reply), QRect(0, 0, 301, 201), Solid(0xFFFFFF)));
  EXPECT_TRUE(FrameMatches(Frame(reply), QRect(301, 0, 1, 202), Solid(0)));
  EXPECT_TRUE(FrameMatches(Frame(reply), QRect(0, 201, 302, 1), Solid(0)));
}

// On a scaled desktop frames are scaled down from the kept frame as the basic engine scales its
// own; asked at full resolution they are whole again.
TEST_F(DamagePullTest, ScaledFramesMatchTheBasicEngines) {
  ASSERT_TRUE(StartDisplay(960, 720));
  TestWindow::Options options;
  options.x = 30;
  options.y = 20;
  options.width = 700;
  options.height = 500;
  options.seed = 14;
  TestWindow window;
  ASSERT_TRUE(window.Create(options));
  SetXftDpi(144);
  StartBoth(GrabMode::kDesktop, 0);
  manager_->SetDrawCursor(false);
  basic_->SetDrawCursor(false);
  EXPECT_TRUE(SameFrames(QRect(0, 0, 640, 480))) << "scaled";
  window.Move(200, 150);
  EXPECT_TRUE(SameFrames(QRect(0, 0, 640, 480))) << "scaled, moved";
  SetFullResolution(true);
  EXPECT_TRUE(SameFrames(QRect(0, 0, 960, 720))) << "full resolution";
  window.Move(100, 100);
  EXPECT_TRUE(SameFrames(QRect(0, 0, 960, 720))) << "full resolution, moved";
}

TEST_F(DamagePullTest, PointerIsDrawnLikeTheBasicEngineAndNeverKept) {
  ASSERT_TRUE(StartDisplay(640, 480));
  TestWindow::Options options;
  options.x = 40;
  options.y = 40;
  options.width = 400;
  options.height = 300;
  options.seed = 4;
  TestWindow window;
  ASSERT_TRUE(window.Create(options));
  StartBoth(GrabMode::kDesktop, 0);
  const QRect whole(0, 0, 640, 480);
  WarpPointer(200, 150);
  EXPECT_TRUE(SameFrames(whole)) << "pointer at 200,150";
  // The screen did not change where the pointer was: its picture must not stay there.
  WarpPointer(500, 400);
  EXPECT_TRUE(SameFrames(whole)) << "pointer at 500,400";
  // A change across the whole width under the pointer, which then leaves it.
  options.x = 0;
  options.y = 350;
  options.width = 640;
  options.height = 100;
  options.seed = 11;
  TestWindow band;
  ASSERT_TRUE(band.Create(options));
  EXPECT_TRUE(SameFrames(whole)) << "pointer over a new band";
  WarpPointer(300, 380);
  EXPECT_TRUE(SameFrames(whole)) << "pointer moved within the band";
  WarpPointer(100, 100);
  EXPECT_TRUE(SameFrames(whole)) << "pointer off the band";
  manager_->SetDrawCursor(false);
  basic_->SetDrawCursor(false);
  EXPECT_TRUE(SameFrames(whole)) << "no pointer";
}

TEST_F(DamagePullTest, MaskedPartsAreWrittenAgainWhenThePrivateWindowLeaves) {
  ASSERT_TRUE(StartDisplay(640, 480));
  TestWindow::Options options;
  options.x = 0;
  options.y = 0;
  options.width = 640;
  options.height = 480;
  options.seed = 6;
  TestWindow window;
  ASSERT_TRUE(window.Create(options));
  PrivateAppsRegistry::Instance().SetRegionsForTests(std::vector<QRect>{QRect(100, 100, 50, 40)});
  GrabManager::LimitToGrabType(GrabManager::kGrabTypeDamagePull);
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->SetDrawCursor(false);
  const auto pattern = [](int x, int y) { return std::optional<uint32_t>(PatternColour(6, x, y)); };
  const GrabReply masked = core_.Grab();
  ASSERT_EQ(masked.ok, 1);
  // Grown by a pixel on every side.
  EXPECT_TRUE(FrameMatches(Frame(masked), QRect(99, 99, 52, 42), Solid(0x2D2D2D)));
  // A change across the whole width, through the masked place: it shows around the mask.
  TestWindow::Options bandOptions;
  bandOptions.x = 0;
  bandOptions.y = 80;
  bandOptions.width = 640;
  bandOptions.height = 100;
  bandOptions.seed = 13;
  TestWindow band;
  ASSERT_TRUE(band.Create(bandOptions));
  const auto withBand = [&](int x, int y) {
    return std::optional<uint32_t>(y >= 80 && y < 180 ? PatternColour(13, x, y - 80)
                                                      : PatternColour(6, x, y));
  };
  const auto maskedWithBand = [&](int x, int y) {
    return QRect(99, 99, 52, 42).contains(x, y) ? std::optional<uint32_t>(0x2D2D2D)
                                                : withBand(x, y);
  };
  EXPECT_TRUE(GrabUntilMatch([&](const FrameView& frame) {
    return CheckFrame(frame, QRect(0, 0, 640, 480), maskedWithBand);
  }));
  // Quiet frames keep it so.
  const GrabReply still = core_.Grab();
  ASSERT_EQ(still.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(still), QRect(0, 0, 640, 480), maskedWithBand));
  PrivateAppsRegistry::Instance().SetRegionsForTests(std::vector<QRect>{});
  // The frame after still covers where it was; the one after that shows the screen.
  ASSERT_EQ(core_.Grab().ok, 1);
  const GrabReply clear = core_.Grab();
  ASSERT_EQ(clear.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(clear), QRect(0, 0, 640, 480), withBand));
  band.Destroy();
  EXPECT_TRUE(GrabUntilMatch(
      [&](const FrameView& frame) { return CheckFrame(frame, QRect(0, 0, 640, 480), pattern); }));
}

TEST_F(DamagePullTest, FiveFailedFramesLeaveTheBasicEngineOnly) {
  ASSERT_TRUE(StartDisplay(640, 480));
  TestWindow::Options options;
  options.x = 20;
  options.y = 30;
  options.width = 300;
  options.height = 200;
  options.seed = 8;
  TestWindow window;
  ASSERT_TRUE(window.Create(options));
  const auto scene = [&](int x, int y) {
    const bool inside = x >= 20 && x < 320 && y >= 30 && y < 230;
    return std::optional<uint32_t>(inside ? PatternColour(8, x - 20, y - 30) : 0);
  };
  GrabManager::LimitToGrabType(GrabManager::kGrabTypeDamagePull);
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->SetDrawCursor(false);
  testsupport::LogCapture log;
  const std::string fellBack =
      "GrabberDamagePull: can't reset duplication manager members, falling back to GDI grabber";
  const std::string resetting =
      "GrabberDamagePull: Duplication manager is not initialized, resetting...";

  // The reader cannot watch the screen: every frame comes from the basic engine, and after
  // five such frames the reader is no longer tried.
  X11DamageReader::SetRefusedForTests(true);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const GrabReply reply = core_.Grab();
    ASSERT_EQ(reply.ok, 1);
    EXPECT_TRUE(FrameMatches(Frame(reply), QRect(0, 0, 640, 480), scene));
  }
  EXPECT_EQ(log.Count(fellBack), static_cast<int>(GrabberDamagePull::kMostFailures));
  EXPECT_EQ(log.Count(resetting), static_cast<int>(GrabberDamagePull::kMostFailures));

  // Even when it could again, until the grab is stopped.
  X11DamageReader::SetRefusedForTests(false);
  ASSERT_EQ(core_.Grab().ok, 1);
  EXPECT_EQ(log.Count(resetting), static_cast<int>(GrabberDamagePull::kMostFailures));

  // A stop (request 4) lets the next share try the reader again, and it delivers.
  core_.Stop();
  const GrabReply again = core_.Grab();
  ASSERT_EQ(again.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(again), QRect(0, 0, 640, 480), scene));
  EXPECT_EQ(log.Count(resetting), static_cast<int>(GrabberDamagePull::kMostFailures) + 1);
  EXPECT_EQ(log.Count(fellBack), static_cast<int>(GrabberDamagePull::kMostFailures));
}

}  // namespace
}  // namespace capturetest
