// Private applications end to end: the core changes "screen_sharing"/"private_apps", the
// interface's mirror reloads the registry, and the frames the core grabs are grey where the
// application's window is, until the setting lets it go again.

#include <string>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "common/foundation/ipc-client.h"
#include "support/capture-test-support.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/private-display.h"
#include "support/test-env.h"
#include "support/test-windows.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;

namespace {

using testsupport::kCoreControlPipe;

// Builds the set_config command carrying the whole list: one enabled entry, or an empty array that
// lets the application go again.
Json::Value PrivateApps(bool vault) {
  Json::Value command(Json::objectValue);
  command["type"] = "set_config";
  command["section"] = "screen_sharing";
  command["key"] = "private_apps";
  command["value"] = Json::Value(Json::arrayValue);
  if (vault) {
    Json::Value entry(Json::objectValue);
    // The test starts its program as Vault.EXE, so masking it through this id depends on a match
    // that ignores case.
    entry["id"] = "vault.exe";
    entry["enabled"] = true;
    command["value"].append(entry);
  }
  return command;
}

TEST(PrivateAppsEndToEnd, TheSettingMasksTheApplicationInTheCoresFrames) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.exportDisplay = true}));
  sharingtest::TestWindows vault;
  ASSERT_TRUE(vault.Start({sharingtest::WindowSpec("normal", "Vault")}, display.Name(),
                          sharingtest::CopyOfTestProgram("Vault.EXE")));
  // --sync waits for the move to happen, so the frame read next is the window's final place.
  display.Run("xdotool windowmove --sync " + std::to_string(vault.Handle(0)) + " 200 150");
  const QRect frame = capturetest::FrameOfWindow(display, vault.Handle(0));
  ASSERT_FALSE(frame.isEmpty());
  // Also used as the picture's pixel position, so the grabbed frame must start at the display's
  // origin, unscaled.
  const QPoint inside = frame.topLeft() + QPoint(4, 4);

  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start({"--exit-with-gui"}));
  ASSERT_TRUE(core.WaitGuiReady());

  const std::string png = testsupport::Dirs().root + "/frame.png";
  Json::Value grab(Json::objectValue);
  grab["type"] = "grab_frame";
  grab["png"] = png;
  QColor seen;
  // Grabs afresh until the sampled pixel is, or is not, the mask's grey. An unsaved or unreadable
  // picture counts as not yet, even when waiting for no grey.
  const auto grabUntil = [&](bool grey) {
    return testsupport::WaitFor(
        [&] {
          QImage picture;
          if (!testsupport::CoreControl(grab).get("saved", false).asBool() ||
              !picture.load(QString::fromStdString(png))) {
            return false;
          }
          seen = picture.pixelColor(inside);
          // The match is exact: (45, 45, 46) counts as not grey.
          return (seen == QColor(45, 45, 45)) == grey;
        },
        60s, 100ms);
  };
  // Without this baseline, a pixel that was grey from the start would pass the masking check.
  ASSERT_TRUE(grabUntil(false)) << seen.name().toStdString();
  ASSERT_EQ(testsupport::CoreControl(PrivateApps(true))["status"].asString(), "ok");
  EXPECT_TRUE(grabUntil(true)) << seen.name().toStdString();
  ASSERT_EQ(testsupport::CoreControl(PrivateApps(false))["status"].asString(), "ok");
  EXPECT_TRUE(grabUntil(false)) << seen.name().toStdString();

  Json::Value quit(Json::objectValue);
  quit["type"] = "quit_gui";
  EXPECT_EQ(testsupport::CoreControl(quit)["status"].asString(), "ok");
  EXPECT_TRUE(core.Wait(60s).has_value());
}

}  // namespace
