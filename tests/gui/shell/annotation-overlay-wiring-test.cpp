#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/overlays/annotation-overlay.h"
#include "gui/shell/ui-output-controller.h"
#include "support/json.h"
#include "support/recording-pipe.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;
using testsupport::PipeReply;

// The overlay as the output controller sees it; no window of its own is needed.
class PlainOverlay : public AnnotationOverlay {
 public:
  void ShowOverlay() override {}
  void HideOverlay() override {}
  void GrabInput(bool) override {}
};

class AnnotationOverlayWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::OffscreenApp())
      GTEST_SKIP() << "another application object runs in this process";
    RegisterJsonMetaType();
    core_.SetReply("update_config_file", testsupport::StatusReply("ok"));
    core_.Serve(/*unlocked=*/true);
    Mirror(R"({"drawing":{"automatically_fade_away":false}})");
  }
  void TearDown() override {
    core_.Stop();
    ConfigManager::DeleteInstance();
  }
  void Mirror(const std::string& document) {
    ConfigManager::DeleteInstance();
    Json::Value reply = testsupport::StatusReply("ok");
    reply["config_file"] = Parse(document);
    core_.SetReply("get_config_file", reply);
    ASSERT_TRUE(ConfigManager::Instance()->Init());
  }

  testsupport::RecordingPipe core_{kServicePipe};
  UiOutputController controller_;
};

// Handed over, the overlay takes the stored setting; the same overlay again is not read anew;
// later changes reach it until it is released or deleted.
TEST_F(AnnotationOverlayWiringTest, TheHeldOverlayFollowsTheFadeAwaySetting) {
  PlainOverlay overlay;
  ASSERT_TRUE(overlay.FadeAway());
  controller_.SetAnnotationOverlay(&overlay);
  EXPECT_FALSE(overlay.FadeAway());

  overlay.FadeAwayDrawings(true);
  controller_.SetAnnotationOverlay(&overlay);  // already held: nothing happens
  EXPECT_TRUE(overlay.FadeAway());

  controller_.FadeAwayDrawings(false);
  EXPECT_FALSE(overlay.FadeAway());
  core_.WaitForCount(1);
  EXPECT_FALSE(core_.Received().back()["config_file"]["drawing"]["automatically_fade_away"].asBool());

  controller_.SetAnnotationOverlay(nullptr);
  controller_.FadeAwayDrawings(true);
  EXPECT_FALSE(overlay.FadeAway());  // released: no longer reached
}

TEST_F(AnnotationOverlayWiringTest, AbsentSettingFadesAndADeletedOverlayIsLetGo) {
  Mirror(R"({"misc":{}})");
  auto overlay = std::make_unique<PlainOverlay>();
  overlay->FadeAwayDrawings(false);
  controller_.SetAnnotationOverlay(overlay.get());
  EXPECT_TRUE(overlay->FadeAway());
  overlay.reset();
  controller_.FadeAwayDrawings(false);  // the deleted overlay is not touched

  // A new overlay after the deleted one is held and read.
  PlainOverlay next;
  controller_.SetAnnotationOverlay(&next);
  EXPECT_FALSE(next.FadeAway());
}

}  // namespace
