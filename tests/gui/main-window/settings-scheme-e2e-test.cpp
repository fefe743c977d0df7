// velnor-gui started by the core stand-in and signed in on a desktop that prefers light: "Dark"
// in the settings window reached from the main window's menu is saved in the core's document and
// turns the windows dark; "Français" with the offered restart brings velnor-gui back in French,
// still dark.
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>
#include <QColor>
#include <QImage>
#include <QPoint>

#include "support/child-process.h"
#include "settings-e2e-fixture.h"
#include "support/gui-programs.h"
#include "support/settings-portal.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

namespace {

// The cog at the right of the main window's header, and the sign-in page's at its foot.
constexpr QPoint kCog(390, 25);
constexpr QPoint kSignInCog(22, 582);
// The colour scheme's and the language's lists on the General tab.
constexpr QPoint kSchemeBox(130, 63);
constexpr QPoint kLanguageBox(225, 452);
// A point of the settings window's surface, below the tab bar, and of the main window's.
constexpr QPoint kSettingsSurface(20, 60);
constexpr QPoint kMainSurface(10, 590);

VELNOR_CHILD(settings_scheme_e2e_portal) {
  return testsupport::ServeSettingsPortal(args);
}

class SettingsSchemeEndToEnd : public testsupport::SettingsWindowsTest {
 protected:
  void SetUp() override { StartDesktop("settings_scheme_e2e_portal", false); }
  int Lightness(const std::string& id, QPoint at) const {
    const QImage shot = Shoot(id);
    return shot.isNull() || !shot.rect().contains(at) ? -1 : shot.pixelColor(at).lightness();
  }
};

TEST_F(SettingsSchemeEndToEnd, DarkFromThePreferencesTurnsTheWindowsDark) {
  StartSignedInDemo();
  const std::string main = MainWindowId();
  ASSERT_FALSE(main.empty());
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return Lightness(main, kMainSurface) > 180; }, 30s, 200ms));
  std::string preferences = OpenPreferences(main, kCog, "Preferences");
  ASSERT_FALSE(preferences.empty());
  ASSERT_TRUE(testsupport::WaitFor([&] { return Lightness(preferences, kSettingsSurface) > 180; },
                                   30s, 200ms));
  testsupport::SaveScreenshot(Shoot(preferences), "settings-scheme-e2e-general-light");

  // "System", "Light", "Dark": two down.
  // Signing in saved documents of its own before.
  const std::size_t before = Commands("update_config_file").size();
  ASSERT_TRUE(ClickIn(preferences, kSchemeBox));
  ASSERT_TRUE(Xdo("sleep 0.5 key --delay 150 Down Down Return"));
  ASSERT_TRUE(WaitForCommand("update_config_file", before + 1));
  EXPECT_EQ(Commands("update_config_file").back()["config_file"]["misc"]["color_scheme"],
            Json::Value("dark"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return Lightness(preferences, kSettingsSurface) < 80; },
                                   30s, 200ms));
  EXPECT_TRUE(testsupport::WaitFor([&] { return Lightness(main, kMainSurface) < 80; }, 30s, 200ms));
  testsupport::SaveScreenshot(Shoot(preferences), "settings-scheme-e2e-general-dark");

  // "Français", the list's third item from its end, then Yes to the restart question.
  const std::size_t saved = Commands("update_config_file").size();
  const pid_t first = GuiPid();
  const std::size_t signInPages = CountLog("ConnectionWidget: page signin");
  ASSERT_TRUE(ClickIn(preferences, kLanguageBox));
  ASSERT_TRUE(Xdo("sleep 0.5 key --delay 150 End Up Up Return"));
  ASSERT_TRUE(WaitForCommand("update_config_file", saved + 1));
  const Json::Value misc = Commands("update_config_file").back()["config_file"]["misc"];
  EXPECT_EQ(misc["language"], Json::Value("fr"));
  EXPECT_EQ(misc["language_pending"], Json::Value(true));
  std::string question;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(question = WindowNamed("Restart Velnor")).empty(); }, 30s, 100ms));
  testsupport::SaveScreenshot(Shoot(question), "settings-language-e2e-question-dark");
  ASSERT_TRUE(Xdo("windowactivate --sync " + question + " key --delay 100 y"));
  ASSERT_TRUE(WaitForCommand("restart_gui"));

  // The velnor-gui the core starts again speaks French and keeps the dark scheme, though the
  // desktop still prefers light. It starts at the sign-in page, whose cog opens the same menu.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return GuiPid() != 0 && GuiPid() != first && !MainWindowId().empty(); }, 60s, 200ms));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return CountLog("ConnectionWidget: page signin") > signInPages; }, 60s, 200ms));
  const std::string again = MainWindowId();
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return Lightness(again, kMainSurface) < 80; }, 30s, 200ms));
  const std::string french = OpenPreferences(again, kSignInCog, "Préférences");
  ASSERT_FALSE(french.empty());
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return Lightness(french, kSettingsSurface) < 80; }, 30s, 200ms));
  testsupport::SaveScreenshot(Shoot(again), "settings-language-e2e-signin-dark");
  testsupport::SaveScreenshot(Shoot(french), "settings-language-e2e-general-french-dark");
}

}  // namespace
