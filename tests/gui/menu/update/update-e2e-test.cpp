// velnor-gui started by the core stand-in, the server stand-in whose status names its own update
// repository, and velnor-gui's velnor-updater: with the window closed to the tray, the installer
// is downloaded, verified and handed over in the background; the notice opens the update page,
// and Update, then Continue, has velnor-updater start the installer, and velnor-gui closes.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>

#include "support/gui-programs.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/updater-harness.h"
#include "support/wait-for.h"
#include "support/widget-app.h"
#include "update-test-support.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The Update button: the widest run of the accent colour in the top of the window.
std::optional<QPoint> AccentButton(const QImage& picture) {
  int best = 60;
  std::optional<QPoint> centre;
  for (int y = 0; y < std::min(picture.height(), 120); ++y) {
    int start = 0;
    for (int x = 1; x <= picture.width(); ++x) {
      if (x < picture.width() && picture.pixel(x, y) == picture.pixel(start, y)) continue;
      const QColor colour = picture.pixelColor(start, y);
      if (x - start > best && colour.hsvSaturation() > 100) {
        best = x - start;
        centre = QPoint((start + x) / 2, y);
      }
      start = x;
    }
  }
  return centre;
}

class UpdateEndToEnd : public testsupport::GuiProgramsTest {
 protected:
  void SetUp() override {
    GuiProgramsTest::SetUp();
    // velnor-gui's temporary folder is the test's own.
    guiEnv_["TMPDIR"] = testsupport::Dirs().root + "/tmp";
    fs::create_directories(guiEnv_["TMPDIR"]);
    ASSERT_TRUE(updatetest::StartUpdaterWithInstaller(updater_, &installer_, &installFolder_));
  }
  void TearDown() override {
    GuiProgramsTest::TearDown();
    if (updater_.Process().Running()) {
      updatertest::Send(updatertest::Message(R"({"type":"stop_service"})"));
      updater_.Wait();
    }
  }

  // The demo's rules with a status that names the stand-in's own repository, and that
  // repository: the test installer and its SHA-256 file.
  Json::Value Rules() const {
    const std::string tools = testsupport::SourcePath("tools");
    Json::Value rules =
        testsupport::Parse(testsupport::ReadFile(tools + "/server-standin/demo-script.json"))["rules"];
    for (Json::Value& rule : rules) {
      if (rule["target"] != "/app/status") continue;
      rule["json"]["is_saas"] = true;
      rule["json"]["update_url"] = "{origin}/updates";
    }
    auto text = [](const std::string& target, const std::string& body) {
      Json::Value rule = testsupport::Rule("GET", target, 200);
      rule["body"] = body;
      return rule;
    };
    rules.append(text("/updates/linux_x64/latest_version/release.json",
                      R"({"name": "velnor", "version": "3.8.0", "arch": "x64",)"
                      R"( "url": "{origin}/files/installer",)"
                      R"( "sha256": "{origin}/files/installer.sha256"})"));
    rules.append(text("/updates/changelog.json",
                      R"([{"version": "3.8.0", "date": "2026-05-01",)"
                      R"( "fixed": ["The update arrives by itself"]}])"));
    Json::Value file = testsupport::Rule("GET", "/files/installer", 200);
    file["file"] = installer_;
    rules.append(file);
    rules.append(text("/files/installer.sha256", updatertest::Sha256Hex(installer_) + "  installer\n"));
    return rules;
  }

  QImage Window() const {
    const std::string picture = ShootMainWindow();
    return picture.empty() ? QImage() : QImage(QString::fromStdString(picture));
  }

  updatertest::Updater updater_;
  std::string installer_;
  std::string installFolder_;
};

TEST_F(UpdateEndToEnd, ClosedWindowGetsTheUpdateAndTheNoticeLeadsToItsInstall) {
  // As the demo runs: the core stand-in's script answers the sign-in.
  coreArgs_.insert(coreArgs_.end(),
                   {"--script", testsupport::SourcePath("tools/core-standin/demo-script.jsonl")});
  Start(Rules());
  ASSERT_TRUE(WaitForLog("SignInWidget: initialization of signin widget"));
  ASSERT_TRUE(ActivateMainWindow());
  ASSERT_TRUE(FillTwoFieldsAndSend("demo@velnor.example", "demo-password"));
  ASSERT_TRUE(WaitForLog(
      "StatusProfileWidget: user data receive, email is demo@velnor.example username is Demo"));
  const std::string main = MainWindowId();
  ASSERT_FALSE(main.empty());
  ASSERT_EQ(display_.Status("wmctrl -i -c " + main), 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return MainWindowId().empty(); }, 30s, 100ms));

  // In the background: downloaded, verified and recorded by velnor-updater, and the notice.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        return updatertest::ReadUpdaterKey(updater_.Places())["PendingUpdate"].asUInt() == 1u;
      },
      60s, 200ms))
      << "velnor-updater recorded no installer";
  const std::string copy = updater_.Places().Packages() + "velnor-3.8.0-x64.exe";
  EXPECT_EQ(updatertest::Sha256Hex(copy), updatertest::Sha256Hex(installer_));
  ASSERT_TRUE(WaitForLog("UpdateWidget: update ready, show notification"));

  // The notice's card (a tray's icon is a window of velnor-gui too); a click on it opens the
  // update page.
  std::vector<std::pair<QRect, std::string>> notices;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(notices = GuiWindowsOfSize(QSize(356, 171))).empty(); }, 30s, 100ms))
      << "no notice on screen";
  const std::string notice = notices.front().second;
  // Inside the card's rounded surface, 28 px within the window: without a compositor the window
  // is cut to it, and the margin around takes no clicks.
  ASSERT_TRUE(Xdo("mousemove --window " + notice + " 60 60 click 1"));
  ASSERT_TRUE(WaitForLog("Application: Showing update widget from notification"));
  ASSERT_TRUE(WaitForLog("UpdateWidget: release 3.8.0 against 3.7.2, verdict 1"));
  std::optional<QPoint> update;
  QImage page;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(page = Window()).isNull() && (update = AccentButton(page)).has_value(); },
      30s, 200ms))
      << "no Update button on the update page";
  testsupport::SaveScreenshot(page, "update-e2e-page");

  // Update, then Continue (the confirmation's default button).
  const std::string id = MainWindowId();
  ASSERT_TRUE(Xdo("mousemove --window " + id + " " + std::to_string(update->x()) + " " +
                  std::to_string(update->y()) + " click 1"));
  ASSERT_TRUE(Xdo("sleep 1 key Return"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(updater_.InstallerRecord()); }, 60s,
                                   200ms))
      << "velnor-updater started no installer";
  const std::string record = testsupport::ReadFile(updater_.InstallerRecord());
  EXPECT_NE(record.find("\n/S\n/U\n/R\n/D=" + installFolder_ + "\n"), std::string::npos) << record;
  // Velnor closes for the installer, as its question said.
  EXPECT_TRUE(WaitForLog("UpdateWidget: the installer runs, closing velnor"));
  const std::optional<int> exit = WaitGuiExit(60s);
  ASSERT_TRUE(exit.has_value()) << "velnor-gui still runs after the installer started";
  EXPECT_EQ(*exit, 0);
}

}  // namespace
