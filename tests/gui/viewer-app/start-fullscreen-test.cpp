// "Enter fullscreen automatically when joining a session": the settings page's box and the
// viewer window say the same, whether the setting is stored or not.

#include <optional>
#include <ostream>

#include <QCheckBox>
#include <QGuiApplication>

#include "gui/app/config-manager.h"
#include "gui/settings/general-configuration-widget.h"
#include "viewer-test-support.h"

namespace viewerapptest {
namespace {

using testsupport::Parse;

struct StoredCase {
  const char* name;
  std::optional<bool> stored;  // none: the document has no such setting
  bool fullScreen;
};
void PrintTo(const StoredCase& stored, std::ostream* out) { *out << stored.name; }

class StartFullscreenTest : public ViewerTest, public ::testing::WithParamInterface<StoredCase> {
 protected:
  void SetUp() override {
    ConfigManager::DeleteInstance();
    ViewerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the X server";
  }
  void TearDown() override {
    ViewerTest::TearDown();
    ConfigManager::DeleteInstance();
  }
  // The mirror holds the stored value before the viewer is made, as at start-up.
  void BeforeViewer() override {
    if (GetParam().stored) ConfigManager::Instance()->ApplySetting(Record());
  }
  static Json::Value Record() {
    Json::Value record(Json::objectValue);
    record["configuration_type"] = "native_client";
    record["configuration_key"] = "start_as_fullscreen";
    record["configuration_value"] = *GetParam().stored;
    return record;
  }
};

TEST_P(StartFullscreenTest, ThePagesBoxAndTheViewerAgree) {
  // The page as the settings dialog fills it: every stored setting, and nothing for one not.
  GeneralConfigurationWidget page;
  if (GetParam().stored) page.ConfigurationUpdated(Record());
  QCheckBox* box = page.findChild<QCheckBox*>(QStringLiteral("start_as_fullscreen"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(), "Enter fullscreen automatically when joining a session");
  EXPECT_EQ(box->isChecked(), GetParam().fullScreen);

  // A join whose host shows a picture: the window comes up full screen or not.
  Join(Parse(R"({"data":{"sender_uid":"u-ann","sender_email":"a@example.org",
                 "sender_username":"Ann","token":"t"}})"));
  SkipCommands(2);
  CoreEvent([](SessionEventEncoder& e) { e.JoinResult(0, Json::Value(Json::objectValue)); });
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return viewer_->LastJoinResultForTesting() == 0; }, 30s));
  viewer_->OnShareAudioOnlyChanged(false);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isVisible(); }, 30s));
  // The state the window was given as it came up.
  EXPECT_EQ(viewer_->isFullScreen(), GetParam().fullScreen);
}

INSTANTIATE_TEST_SUITE_P(Stored, StartFullscreenTest,
                         ::testing::Values(StoredCase{"absent", std::nullopt, true},
                                           StoredCase{"on", true, true},
                                           StoredCase{"off", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace viewerapptest
