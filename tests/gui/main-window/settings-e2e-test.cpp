// velnor-gui started by the core stand-in, signed in, with a fake camera and a helper window
// open: the settings window reached from the main window's menu as a user reaches it, in the light
// and the dark scheme: a remote-desktop password and the core's verdict, the camera and its
// background, a private app masked in the core's frames until it is removed, and the instant
// meeting's link copied to the clipboard.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <gtest/gtest.h>
#include <json/value.h>

#include "support/capture-test-support.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "settings-e2e-fixture.h"
#include "support/gui-programs.h"
#include "support/settings-portal.h"
#include "support/test-env.h"
#include "support/test-windows.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

namespace {

// The cog at the right of the main window's header.
constexpr QPoint kCog(390, 25);
// The settings window's tabs.
constexpr QPoint kAudioVideoTab(138, 25);
constexpr QPoint kPrivateAppsTab(410, 25);
constexpr QPoint kRemoteControlTab(506, 25);
// The password's two buttons on the Remote Control tab, inside their frames (the text and the
// button's face).
constexpr QRect kSetPassword(290, 410, 100, 20);
constexpr QRect kUnsetPassword(440, 410, 100, 20);

// The camera list, the preview under it and the grid's blur thumbnail on Audio && Video.
constexpr QPoint kCameraList(297, 351);
// In the 320x240 preview at (56, 378).
constexpr QPoint kPreviewRed(356, 498);
constexpr QPoint kPreviewBlue(156, 418);
constexpr QPoint kPreviewGreen(156, 578);
constexpr QPoint kBlurThumbnail(598, 427);

// "Add...", the list's first row and "Remove" on Private apps.
constexpr QPoint kAddPrivateApp(604, 63);
constexpr QPoint kFirstPrivateApp(437, 62);
constexpr QPoint kRemovePrivateApp(604, 92);

// "Start an instant meeting" on the main window's contacts tab.
constexpr QPoint kInstantMeeting(310, 120);
// The copy button at the right end of the meeting link dialog's field.
constexpr QPoint kCopyLink(514, 87);

const char kPassword[] = "Velnor-e2e-42";

bool Near(const QColor& a, const QColor& b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) <= tolerance &&
         std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

// How far the strongest pixel of `area` stands from its face (the left edge's middle): the
// text of an enabled button stands out more than that of a disabled one, in either scheme.
int Ink(const QImage& picture, const QRect& area) {
  if (picture.isNull()) return -1;
  const int face = picture.pixelColor(area.left(), area.center().y()).lightness();
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      ink = std::max(ink, std::abs(picture.pixelColor(x, y).lightness() - face));
    }
  }
  return ink;
}

VELNOR_CHILD(settings_e2e_portal) {
  return testsupport::ServeSettingsPortal(args);
}

class SettingsEndToEnd : public testsupport::SettingsWindowsTest,
                         public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    StartDesktop("settings_e2e_portal", Dark());
    if (HasFatalFailure()) return;
    guiEnv_["VELNOR_FAKE_CAMERAS"] = "1";
  }

  bool Dark() const { return std::string(GetParam()) == "dark"; }
  std::string Scheme() const { return GetParam(); }
};

TEST_P(SettingsEndToEnd, PreferencesFromTheMenu) {
  // The core holds no password yet, and says so.
  coreArgs_ = {"--config-set", "server/password_is_empty=true", "--config-set",
               "server/password_admin_is_empty=true"};
  StartSignedInDemo();
  const std::string main = MainWindowId();
  ASSERT_FALSE(main.empty());
  // Preferences is the menu's first entry.
  const std::string preferences = OpenPreferences(main, kCog, "Preferences");
  ASSERT_FALSE(preferences.empty()) << "no settings window";
  QImage shot;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(shot = Shoot(preferences)).isNull(); }, 30s,
                                   200ms));
  testsupport::SaveScreenshot(shot, "settings-e2e-general-" + Scheme());

  // Remote Control: "Set..." offered, "Unset" not.
  ASSERT_TRUE(ClickIn(preferences, kRemoteControlTab));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        shot = Shoot(preferences);
        return !shot.isNull() && Ink(shot, kSetPassword) > Ink(shot, kUnsetPassword) + 40;
      },
      30s, 200ms))
      << "Set " << Ink(shot, kSetPassword) << " Unset " << Ink(shot, kUnsetPassword);
  testsupport::SaveScreenshot(shot, "settings-e2e-remote-control-" + Scheme());
  ASSERT_TRUE(ClickIn(preferences, kSetPassword.center()));
  std::string dialog;
  ASSERT_TRUE(WaitWindow("Password modification", &dialog)) << "no password dialog";
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(shot = Shoot(dialog)).isNull(); }, 30s, 200ms));
  testsupport::SaveScreenshot(shot, "settings-e2e-password-dialog-" + Scheme());
  ASSERT_TRUE(Xdo("windowactivate --sync " + dialog));
  ASSERT_TRUE(FillTwoFieldsAndSend(kPassword, kPassword));
  ASSERT_TRUE(WaitForCommand("update_config_password"));
  const Json::Value sent = Commands("update_config_password")[0];
  EXPECT_EQ(sent["password"], kPassword);
  EXPECT_EQ(sent["password_verification"], kPassword);
  EXPECT_FALSE(HasLog(kPassword)) << "the password reached a log line";
  // The stand-in's "ok" is the core's verdict.
  std::string succeeded;
  ASSERT_TRUE(WaitWindow("Change password succeeded", &succeeded)) << "no success box";
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(shot = Shoot(succeeded)).isNull(); }, 30s,
                                   200ms));
  testsupport::SaveScreenshot(shot, "settings-e2e-password-succeeded-" + Scheme());
  ASSERT_TRUE(Xdo("windowactivate --sync " + succeeded + " key Return"));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return WindowNamed("Change password succeeded").empty() &&
                   WindowNamed("Password modification").empty(); },
      30s, 100ms));
  // Now "Unset" is offered and "Set..." not.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        shot = Shoot(preferences);
        return !shot.isNull() && Ink(shot, kUnsetPassword) > Ink(shot, kSetPassword) + 40;
      },
      30s, 200ms))
      << "Set " << Ink(shot, kSetPassword) << " Unset " << Ink(shot, kUnsetPassword);
  testsupport::SaveScreenshot(shot, "settings-e2e-password-set-" + Scheme());

  // Audio && Video: the fake camera, the list's second entry, picked as a user picks it.
  ASSERT_TRUE(ClickIn(preferences, kAudioVideoTab));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(shot = Shoot(preferences)).isNull() && shot.height() > 600; }, 30s, 200ms));
  ASSERT_EQ(testsupport::CoreControl(R"({"type":"preview_camera","content":"pattern"})")["status"],
            "ok");
  ASSERT_TRUE(ClickIn(preferences, kCameraList));
  ASSERT_TRUE(Xdo("sleep 0.5 key --delay 150 Down Return"));
  ASSERT_TRUE(WaitForCommand("set_webcam_device"));
  const Json::Value device = Commands("set_webcam_device")[0];
  ASSERT_TRUE(device["device_guid"].isString()) << device.toStyledString();
  EXPECT_FALSE(device["device_guid"].asString().empty());
  // The choice travels in the whole document, the rest of it kept.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& sent : Commands("update_config_file")) {
          const Json::Value& document = sent["config_file"];
          if (document["webcam"]["webcam_device_guid"] == device["device_guid"] &&
              document["server"].isObject()) {
            return true;
          }
        }
        return false;
      },
      30s, 100ms))
      << "no whole document with the camera";
  // The preview shows the stand-in's pattern mirrored: its left quarter red on the right, the
  // rest blue above green.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        shot = Shoot(preferences);
        return !shot.isNull() && Near(shot.pixelColor(kPreviewRed), Qt::red) &&
               Near(shot.pixelColor(kPreviewBlue), Qt::blue) &&
               Near(shot.pixelColor(kPreviewGreen), Qt::green);
      },
      30s, 200ms))
      << "the preview does not show the pattern";
  testsupport::SaveScreenshot(shot, "settings-e2e-camera-" + Scheme());
  ASSERT_TRUE(ClickIn(preferences, kBlurThumbnail));
  ASSERT_TRUE(WaitForCommand("set_webcam_background"));
  EXPECT_EQ(Commands("set_webcam_background")[0]["background_full_path"],
            ":/webcam_backgrounds/blur");

  // Private apps: the helper's application, picked from "Add...", is masked in the core's
  // frames until it is removed again.
  sharingtest::TestWindows vault;
  ASSERT_TRUE(vault.Start({sharingtest::WindowSpec("normal", "Vault")}, display_.Name(),
                          sharingtest::CopyOfTestProgram("Vault.EXE")));
  display_.Run("xdotool windowmove --sync " + std::to_string(vault.Handle(0)) + " 0 0");
  const QRect frame = capturetest::FrameOfWindow(display_, vault.Handle(0));
  ASSERT_FALSE(frame.isEmpty());
  const QPoint inside = frame.topLeft() + QPoint(4, 4);
  ASSERT_TRUE(Xdo("windowactivate --sync " + preferences));
  ASSERT_TRUE(ClickIn(preferences, kPrivateAppsTab));
  // The tab is shown once the camera's preview has gone and "Add..." has its text (the window
  // keeps its height from tab to tab).
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        return !(shot = Shoot(preferences)).isNull() &&
               !Near(shot.pixelColor(kPreviewRed), Qt::red) &&
               Ink(shot, QRect(kAddPrivateApp - QPoint(20, 6), QSize(40, 12))) > 40;
      },
      30s, 200ms));
  ASSERT_TRUE(ClickIn(preferences, kAddPrivateApp));
  ASSERT_TRUE(Xdo("sleep 0.5 key --delay 150 Down Return"));
  const auto savedIds = [&] {
    std::vector<std::string> ids;
    const std::vector<Json::Value> sent = Commands("update_config_file");
    if (sent.empty()) return ids;
    for (const Json::Value& entry : sent.back()["config_file"]["screen_sharing"]["private_apps"]) {
      ids.push_back(entry["id"].asString());
    }
    return ids;
  };
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        const std::vector<std::string> ids = savedIds();
        return std::find(ids.begin(), ids.end(), "vault.exe") != ids.end();
      },
      30s, 100ms))
      << display_.Run("wmctrl -lGp");
  testsupport::SaveScreenshot(Shoot(preferences), "settings-e2e-private-apps-" + Scheme());
  const std::string png = testsupport::Dirs().root + "/frame.png";
  QColor seen;
  const auto grabUntil = [&](bool grey) {
    return testsupport::WaitFor(
        [&] {
          QImage picture;
          if (!testsupport::CoreControl(
                   R"({"type":"grab_frame","png":")" + png + R"("})")
                   .get("saved", false)
                   .asBool() ||
              !picture.load(QString::fromStdString(png))) {
            return false;
          }
          seen = picture.pixelColor(inside);
          return (seen == QColor(45, 45, 45)) == grey;
        },
        60s, 100ms);
  };
  EXPECT_TRUE(grabUntil(true)) << seen.name().toStdString();
  // The list's only row, then "Remove".
  ASSERT_TRUE(ClickIn(preferences, kFirstPrivateApp));
  ASSERT_TRUE(ClickIn(preferences, kRemovePrivateApp));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        const std::vector<std::string> ids = savedIds();
        return std::find(ids.begin(), ids.end(), "vault.exe") == ids.end();
      },
      30s, 100ms));
  EXPECT_TRUE(grabUntil(false)) << seen.name().toStdString();

  // The instant meeting's link: the user's meeting exists at the core, "Start an instant
  // meeting" on the contacts tab shows its link, "Copy" puts it on the clipboard.
  ASSERT_EQ(testsupport::CoreControl(
                R"({"type":"set_answer","command":"get_meeting_token",)"
                R"("reply":{"meeting_token":"e2e-meeting"}})")["status"],
            "ok");
  ASSERT_TRUE(Xdo("key Escape"));  // the settings window closes
  // Gone before the click: still up, it would take the click meant for the main window.
  ASSERT_TRUE(testsupport::WaitFor([&] { return WindowNamed("Preferences").empty(); }, 30s, 100ms));
  ASSERT_TRUE(Xdo("windowactivate --sync " + main));
  ASSERT_TRUE(ClickIn(main, kInstantMeeting));
  std::string link;
  ASSERT_TRUE(WaitWindow("Instant meeting", &link)) << "no meeting link dialog";
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(shot = Shoot(link)).isNull(); }, 30s, 200ms));
  testsupport::SaveScreenshot(shot, "settings-e2e-meeting-link-" + Scheme());
  ASSERT_TRUE(ClickIn(link, kCopyLink));
  std::string copied;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        copied = display_.Run("xclip -o -selection clipboard 2>/dev/null");
        const std::string tail = "/meet/e2e-meeting";
        return copied.size() > tail.size() && copied.starts_with("https://") &&
               copied.ends_with(tail);
      },
      30s, 200ms))
      << copied;
}

INSTANTIATE_TEST_SUITE_P(Schemes, SettingsEndToEnd, ::testing::Values("light", "dark"));

}  // namespace
