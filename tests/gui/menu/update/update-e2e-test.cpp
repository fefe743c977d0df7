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
#include "support/update-notice-test.h"
#include "support/updater-harness.h"
#include "support/wait-for.h"
#include "support/widget-app.h"
#include "update-test-support.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

class UpdateEndToEnd : public updatetest::UpdateNoticeTest<testsupport::GuiProgramsTest> {
 protected:
  void SetUp() override {
    UpdateNoticeTest::SetUp();
    // velnor-gui's temporary folder is the test's own.
    guiEnv_["TMPDIR"] = testsupport::Dirs().root + "/tmp";
    fs::create_directories(guiEnv_["TMPDIR"]);
    ASSERT_TRUE(updatetest::StartUpdaterWithInstaller(updater_, &installer_, &installFolder_));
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
  ASSERT_NO_FATAL_FAILURE(CloseMainWindow());

  // In the background: downloaded, verified and recorded by velnor-updater, and the notice.
  ASSERT_NO_FATAL_FAILURE(WaitForRecordedInstaller());
  const std::string copy = updater_.Places().Packages() + "velnor-3.8.0-x64.exe";
  EXPECT_EQ(updatertest::Sha256Hex(copy), updatertest::Sha256Hex(installer_));
  ASSERT_TRUE(WaitForLog("UpdateWidget: update ready, show notification"));

  // The notice's card (a tray's icon is a window of velnor-gui too); a click on it opens the
  // update page.
  std::pair<QRect, std::string> notice;
  ASSERT_NO_FATAL_FAILURE(WaitForNotice(&notice));
  ASSERT_NO_FATAL_FAILURE(UpdateFromNotice(notice.second, "update-e2e-page"));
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
