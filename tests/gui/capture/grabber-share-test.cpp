// What a grabber tells the rest of the program: restart information, geometry, scaling and
// the masking of private windows.
#include <optional>

#include <gtest/gtest.h>

#include "common/foundation/pipe-names.h"
#include "support/grab-fixture.h"
#include "gui/app/config-manager.h"
#include "gui/capture/grabber.h"
#include "gui/capture/private-apps.h"
#include "support/wait-for.h"

namespace capturetest {
namespace {

class ShareTest : public BackendGrabFixture {
 protected:
  void SetUp() override {
    EnsureApplication();
    ASSERT_TRUE(StartDisplay(960, 720));
    service_.Serve({.verbose = true});
  }
  void TearDown() override {
    GrabFixture::TearDown();
    SetFullResolution(false);
    PrivateAppsRegistry::Instance().SetRegionsForTests(std::nullopt);
  }
  // The configuration mirror, as the core's change record would set it.
  static void SetFullResolution(bool on) {
    Json::Value record(Json::objectValue);
    record["configuration_type"] = "screen_sharing";
    record["configuration_key"] = "full_resolution_capture";
    record["configuration_value"] = on;
    ConfigManager::Instance()->ApplySetting(record);
  }
  ServicePipeStandIn service_;
  FakeOwner owner_;
};

TEST_P(ShareTest, MainShareRemembersEveryChange) {
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0, &owner_));
  manager_->ShareScreen(0);  // the current screen: nothing to tell
  manager_->SetFollowMouse(true);
  manager_->ShareScreenArea(0, 10, 20, 309, 219);
  manager_->SetGrabMode(GrabMode::kNone);

  const std::vector<Json::Value> infos = service_.RestartInfos();
  ASSERT_EQ(infos.size(), 5u);
  // Init restores the remembered mode and tells it again.
  EXPECT_EQ(infos[0]["grab_mode"].asString(), "Desktop");
  EXPECT_EQ(infos[0]["grab_index"].asInt64(), 0);
  EXPECT_FALSE(infos[0]["follow_mouse"].asBool());
  EXPECT_TRUE(infos[1]["follow_mouse"].asBool());
  // Switching to an area reports the mode first, then the area itself.
  EXPECT_EQ(infos[2]["grab_mode"].asString(), "ScreenArea");
  EXPECT_FALSE(infos[2].isMember("grab_rect"));
  EXPECT_FALSE(infos[2].isMember("follow_mouse"));
  EXPECT_EQ(infos[3]["grab_rect"]["left"].asInt(), 10);
  EXPECT_EQ(infos[3]["grab_rect"]["top"].asInt(), 20);
  EXPECT_EQ(infos[3]["grab_rect"]["right"].asInt(), 309);
  EXPECT_EQ(infos[3]["grab_rect"]["bottom"].asInt(), 219);
  EXPECT_EQ(infos[4]["grab_mode"].asString(), "None");
}

TEST_P(ShareTest, ExtraShareNeverOverwritesTheMainShare) {
  CoreStandIn extraCore(std::string(kGrabSegmentPrefix) + "7");
  ASSERT_TRUE(extraCore.CreateSegment());
  GrabManager extra;
  ASSERT_TRUE(extra.Init(nullptr, GrabMode::kDesktop, 0, std::string(kGrabSegmentPrefix) + "7"));
  extra.Start(std::string(kGrabberPipePrefix) + "7", {.unlocked = true, .verbose = true});
  ASSERT_TRUE(extraCore.Connect(std::string(kGrabberPipePrefix) + "7"));
  extra.ShareScreenArea(0, 0, 0, 99, 99);
  extra.SetGrabMode(GrabMode::kNone);
  EXPECT_EQ(extraCore.Grab().nothingShared, 1);
  EXPECT_TRUE(service_.RestartInfos().empty());
  extra.Stop();
  extra.ReleaseGrabber();
}

TEST_P(ShareTest, GeometryIsAnnouncedAtStartAndOnChange) {
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0, &owner_));
  std::vector<SharableResourceDescription> forwarded;
  QObject::connect(manager_.get(), &GrabManager::SharedResourceGeometrySignal,
                   [&](DesktopGeometry, SharableResourceDescription d) { forwarded.push_back(d); });
  ASSERT_EQ(core_.Grab().ok, 1);  // the pending announcement of the restored share
  ASSERT_EQ(core_.Grab().ok, 1);  // nothing changed: no signal
  manager_->ShareScreenArea(0, 100, 100, 499, 399);
  ASSERT_EQ(core_.Grab().ok, 1);
  ASSERT_EQ(forwarded.size(), 2u);
  EXPECT_EQ(forwarded[0].kind, ResourceKind::kScreen);
  EXPECT_EQ(forwarded[0].width, 960);
  EXPECT_EQ(forwarded[1].kind, ResourceKind::kScreenArea);
  EXPECT_EQ(forwarded[1].width, 399);
  EXPECT_EQ(forwarded[1].screen_index, 0);
  // The owner hears the same through its queued connection (plus the one Init emitted).
  ASSERT_TRUE(testsupport::WaitFor([&] {
    QCoreApplication::processEvents();
    return owner_.Metrics().size() >= 3;
  }));
  EXPECT_EQ(owner_.Metrics().back().width, 399);
}

TEST_P(ShareTest, FramesFollowTheDesktopScaleUnlessFullResolutionIsAsked) {
  SetXftDpi(144);
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  GrabReply reply = core_.Grab();
  EXPECT_EQ(reply.ok, 1);
  EXPECT_EQ(reply.width, 640);
  EXPECT_EQ(reply.height, 480);
  // The size request gives the desktop size, before scaling.
  const SizeReply size = core_.Size();
  EXPECT_EQ(size.width, 960);
  EXPECT_EQ(size.height, 720);

  SetFullResolution(true);
  reply = core_.Grab();
  EXPECT_EQ(reply.width, 960);
  EXPECT_EQ(reply.height, 720);
}

TEST_P(ShareTest, PrivateWindowsAreMaskedWhereTheyAreAndWhereTheyWere) {
  TestWindow::Options options;
  options.width = 960;
  options.height = 720;
  options.solid = 0x00FFFFFF;
  TestWindow white;
  ASSERT_TRUE(white.Create(options));
  PrivateAppsRegistry::Instance().SetRegionsForTests(std::vector<QRect>{QRect(100, 100, 50, 30)});
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->SetDrawCursor(false);
  // Grey where a private window is or was, grown by one pixel on every side; white elsewhere.
  auto masked = [](std::vector<QRect> grey) -> ExpectedPixel {
    return [grey](int x, int y) {
      for (const QRect& r : grey) {
        if (r.adjusted(-1, -1, 1, 1).contains(x, y)) return std::optional<uint32_t>(0x2D2D2D);
      }
      return std::optional<uint32_t>(0xFFFFFF);
    };
  };
  const QRect screen(0, 0, 960, 720);

  GrabReply reply = core_.Grab();
  ASSERT_EQ(reply.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(reply), screen, masked({QRect(100, 100, 50, 30)})));

  PrivateAppsRegistry::Instance().SetRegionsForTests(std::vector<QRect>{QRect(400, 300, 50, 30)});
  reply = core_.Grab();
  ASSERT_EQ(reply.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(reply), screen,
                           masked({QRect(100, 100, 50, 30), QRect(400, 300, 50, 30)})));
  reply = core_.Grab();
  ASSERT_EQ(reply.ok, 1);
  EXPECT_TRUE(FrameMatches(Frame(reply), screen, masked({QRect(400, 300, 50, 30)})));
}

VELNOR_FOR_EACH_BACKEND(ShareTest);

}  // namespace
}  // namespace capturetest
