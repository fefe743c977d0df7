// The update road of `scripts/run --update`, through the real processes on a desktop with a tray
// as the run's: the server stand-in offers the world's release (tools/server-standin/world/
// update.json), velnor-updater takes the installer velnor-gui downloaded and checked, the notice
// of the window closed to the tray shows and opens the update page, and Update, then Continue,
// has velnor-updater start the world's installer (installer.sh), which records how it was
// started and brings velnor-gui back once velnor-gui has closed for it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QPoint>

#include "demo-world-fixture.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/update-notice-test.h"
#include "support/updater-harness.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::WaitFor;

class UpdateRoad : public updatetest::UpdateNoticeTest<demoworld::DemoWorld> {
 protected:
  testsupport::PrivateDisplay::Options DisplayOptions() const override { return {.tray = true}; }

  void SetUp() override {
    UpdateNoticeTest::SetUp();
    if (HasFatalFailure()) return;
    // velnor-gui's temporary folder, where the installer is downloaded, is the test's own.
    guiEnv_["TMPDIR"] = testsupport::Dirs().root + "/tmp";
    fs::create_directories(guiEnv_["TMPDIR"]);
    installFolder_ = testsupport::Dirs().root + "/installed";
    installerRecord_ = testsupport::Dirs().root + "/installer-record.txt";
    restartedRecord_ = testsupport::Dirs().root + "/core-commands-restarted.jsonl";
  }
  // velnor-updater as scripts/run sets it up: the key naming where Velnor is installed, and the
  // environment the installer it starts inherits: where to record, which velnor-gui to start
  // again, and what that velnor-gui, and the core it starts, get (the display, the server's
  // trust and address, a record of the restarted core's own).
  void BeforeCore() override {
    Json::Value key(Json::objectValue);
    key["InstallPath"] = installFolder_;
    updatertest::WriteUpdaterKey(updater_.Places(), key);
    testsupport::SpawnOptions options = display_.ChildOptions();
    for (const auto& [name, value] : guiEnv_) options.env[name] = value;
    options.env["VELNOR_EXTRA_CA_CERTS"] = server_.Certificate().certificate;
    options.env["VELNOR_RUN_INSTALLER_RECORD"] = installerRecord_;
    options.env["VELNOR_RUN_GUI"] = testsupport::BinPath("velnor-gui");
    options.env["VELNOR_CORE_STANDIN_ARGS"] = "--record " + restartedRecord_ +
                                              " --config-set server/url=\"" + server_.BaseUrl() +
                                              "/eventbus\"";
    ASSERT_TRUE(updater_.Start({"--no-service"}, options) && updater_.WaitReady());
  }
  void TearDown() override {
    // The core velnor-gui started again, and the velnor-gui it started, end with it.
    if (std::filesystem::exists(restartedRecord_)) {
      testsupport::CoreControl(R"({"type":"exit"})");
      WaitFor([] { return !fs::exists(testsupport::Dirs().runtime + "/Velnor_Service_CP"); }, 30s,
              100ms);
    }
    UpdateNoticeTest::TearDown();
  }

  // The world's update rules, before the demo's (the first rule that matches answers), the
  // installer by its absolute path.
  static Json::Value UpdateRules() {
    const std::string world = testsupport::SourcePath("tools/server-standin/world");
    Json::Value rules =
        testsupport::Parse(testsupport::ReadFile(world + "/update.json"))["rules"];
    for (Json::Value& rule : rules) {
      if (rule.isMember("file")) rule["file"] = world + "/" + rule["file"].asString();
    }
    return rules;
  }

  std::string installFolder_;
  std::string installerRecord_;
  std::string restartedRecord_;
};

TEST_F(UpdateRoad, TheWorldsReleaseIsInstalledByItsInstallerAndVelnorComesBack) {
  ASSERT_NO_FATAL_FAILURE(StartSignedInDemo(Json::Value(Json::arrayValue), {}, UpdateRules()));
  // Closed, the window goes to the tray; the update comes in the background.
  ASSERT_NO_FATAL_FAILURE(CloseMainWindow());

  // Downloaded, checked against the world's SHA-256 file and recorded by velnor-updater.
  ASSERT_NO_FATAL_FAILURE(WaitForRecordedInstaller());
  const std::string installer =
      testsupport::SourcePath("tools/server-standin/world/installer.sh");
  EXPECT_EQ(updatertest::Sha256Hex(updater_.Places().Packages() + "velnor-3.8.0-x64.exe"),
            updatertest::Sha256Hex(installer));
  ASSERT_TRUE(WaitForLog("UpdateWidget: update ready, show notification"));

  // The notice card shows on the screen, beside the tray's icon.
  std::pair<QRect, std::string> notice;
  ASSERT_NO_FATAL_FAILURE(WaitForNotice(&notice));
  // Drawn there: the card's surface with its lines of text, over the desktop's black. The
  // window is found once it is mapped, which can be before its first paint.
  QImage shown;
  QImage card;
  int light = 0, dark = 0;
  const auto drawn = [&] {
    shown = Screen();
    if (shown.isNull()) return false;
    card = shown.copy(notice.first.adjusted(28, 28, -28, -28));
    light = dark = 0;
    for (int y = 0; y < card.height(); ++y) {
      for (int x = 0; x < card.width(); ++x) {
        const int value = card.pixelColor(x, y).value();
        light += value > 200;
        dark += value > 0 && value < 100;
      }
    }
    return light > card.width() * card.height() / 2 && dark > 100;
  };
  WaitFor(drawn, 30s, 100ms);
  ASSERT_FALSE(shown.isNull());
  EXPECT_GT(light, card.width() * card.height() / 2) << "the card is not drawn";
  EXPECT_GT(dark, 100) << "the card shows no text";
  testsupport::SaveScreenshot(shown, "demo-world-update-notice");
  ASSERT_NO_FATAL_FAILURE(UpdateFromNotice(notice.second, "demo-world-update-page"));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(installerRecord_); }, 60s, 200ms))
      << "velnor-updater started no installer";
  // The installer's record: where it was started from (velnor-updater's own copy), then its
  // words.
  const std::string record = testsupport::ReadFile(installerRecord_);
  EXPECT_EQ(record, updater_.Places().Packages() + "velnor-3.8.0-x64.exe\n/S\n/U\n/R\n/D=" +
                        installFolder_ + "\n");
  // Velnor closes for the installer, which starts it again: a new core, and its interface.
  ASSERT_TRUE(WaitForLog("UpdateWidget: the installer runs, closing velnor"));
  ASSERT_TRUE(WaitGuiExit(60s).has_value()) << "velnor-gui did not close for the installer";
  EXPECT_TRUE(WaitFor(
      [&] { return !testsupport::CoreRecordLines("gui_ready", restartedRecord_).empty(); }, 60s,
      200ms))
      << "velnor-gui did not come back after the install";
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(installerRecord_ + ".running"); }, 60s, 200ms))
      << "the installer did not end";
}

}  // namespace
