// The interface role end to end: "velnor-gui --init" against the core stand-in, on the test's
// X display. What the interface logs reaches the stand-in's log file.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/single-instance-helper.h"
#include "launcher-test-support.h"
#include "programs-fixture.h"
#include "support/json.h"
#include "support/settings-portal.h"

using namespace launchertest;
using testsupport::Dirs;
using testsupport::PrivateSessionBus;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

std::string RuntimePath(const std::string& name) {
  return Dirs().runtime + "/" + name;
}

// The interface against a core stand-in that starts no interface of its own.
class InterfaceStart : public ProgramsFixture {
 protected:
  // The "quit" message of the core; true when the interface answered it.
  bool Quit() {
    Json::Value reply;
    return SendPipeRequest(kApplicationPipe, Message("quit"), &reply, {.verbose = false}) ==
               PipeRequestStatus::kOk &&
           reply.isObject();
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (const auto& record : testsupport::ReadJsonLines(RuntimePath("velnor-core.log"))) {
      if (record["msg"].isString()) lines.push_back(record["msg"].asString());
    }
    return lines;
  }
  bool Logged(const std::string& line) const {
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool WaitLogged(const std::string& line) const {
    return testsupport::WaitFor([&] { return Logged(line); }, 60s, 20ms);
  }
  // True once `first` has been logged before `second`. Records reach the core's log through its
  // own pipe thread, so they may land a moment after the event that follows them.
  bool LoggedInOrder(const std::string& first, const std::string& second) const {
    return testsupport::WaitFor(
        [&] {
          const auto lines = LogLines();
          auto a = std::find(lines.begin(), lines.end(), first);
          return a != lines.end() && std::find(a + 1, lines.end(), second) != lines.end();
        },
        60s, 20ms);
  }
  std::vector<std::string> CommandsSent() const {
    std::vector<std::string> types;
    for (const auto& message : testsupport::CoreCommands()) types.push_back(TypeOf(message));
    return types;
  }
  static bool GuiLockHeld() {
    SingleInstanceHelper lock;
    lock.Acquire("gui");
    return lock.AnotherInstanceHolds();
  }
};

TEST_F(InterfaceStart, InitSetsTheReadyEventAndQuitEndsTheProcess) {
  StartCore();
  StartGui();
  ASSERT_TRUE(WaitReady());
  EXPECT_TRUE(WaitLogged("Launching GUI..."));
  EXPECT_TRUE(GuiLockHeld());
  EXPECT_TRUE(access(RuntimePath(kApplicationPipe).c_str(), F_OK) == 0);

  EXPECT_TRUE(Quit());
  EXPECT_EQ(gui_.Wait(60s), 0);
  EXPECT_NE(access(RuntimePath(kApplicationPipe).c_str(), F_OK), 0);
  EXPECT_FALSE(GuiLockHeld());
  EXPECT_TRUE(LoggedInOrder("Launching GUI...", "Stopping GUI..."));
  // The use status was asked for, after the configuration.
  const auto commands = CommandsSent();
  auto config = std::find(commands.begin(), commands.end(), "get_config_file");
  ASSERT_NE(config, commands.end());
  EXPECT_NE(std::find(config, commands.end(), "get_use_status"), commands.end());
}

TEST_F(InterfaceStart, SecondInterfaceStopsAtTheGuiLock) {
  StartCore();
  StartGui();
  ASSERT_TRUE(WaitReady());

  testsupport::ChildProcess second;
  ASSERT_TRUE(second.Start(testsupport::BinPath("velnor-gui"), {"--restart-gui"}));
  EXPECT_EQ(second.Wait(60s), 1);
  EXPECT_TRUE(gui_.Running());
  for (const auto& line : LogLines())
    EXPECT_EQ(line.find("AppLauncher"), std::string::npos) << line;

  EXPECT_TRUE(Quit());
  EXPECT_EQ(gui_.Wait(60s), 0);
}

TEST_F(InterfaceStart, ConfigurationNotReceivedEndsTheStart) {
  Json::Value answers(Json::objectValue);
  answers["get_config_file"] = Json::Value();
  StartCore(answers);
  StartGui();
  EXPECT_EQ(gui_.Wait(60s), 1);
  EXPECT_TRUE(
      LoggedInOrder("Get global config: failed.", "AppLauncher: can't init config manager"));
  EXPECT_FALSE(Logged("Launching GUI..."));
  EXPECT_FALSE(GuiLockHeld());
}

TEST_F(InterfaceStart, TrayInitialisationFailureUndoesTheStart) {
  Json::Value answers(Json::objectValue);
  answers["get_grabber_restart_info"] = Json::Value();
  StartCore(answers);
  StartGui();
  EXPECT_EQ(gui_.Wait(60s), 1);
  EXPECT_TRUE(LoggedInOrder("Receive grabber info has failed.", "Init GUI: failed."));
  EXPECT_FALSE(Logged("Launching GUI..."));
  EXPECT_NE(access(RuntimePath(kApplicationPipe).c_str(), F_OK), 0);
  EXPECT_FALSE(GuiLockHeld());
}

struct UseStatusCase {
  const char* answer;  // the reply to "get_use_status", JSON text; "null": no reply
  std::vector<std::string> lines;
};

TEST_F(InterfaceStart, UseStatusDecidesCrashReporting) {
  const std::vector<UseStatusCase> cases = {
      {R"({"use_status":[{"type":"other"},{"type":"is_saas","saas":true},{"type":"is_saas"}]})",
       {"SentryUtilGui: in SaaS mode", "SentryUtilGui: not in SaaS mode"}},
      {R"({"status":"ok"})", {"Process started without Sentry crash handling: malformed json"}},
      {"null",
       {"Process started without Sentry crash handling: communication issue with core process"}},
      {R"({"use_status":[{"type":"is_saas","saas":"yes"}]})",
       {"AppLauncher: use status item refused: member \"saas\" is not a boolean"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Json::Value answers(Json::objectValue);
    answers["get_use_status"] = testsupport::Parse(c.answer);
    StartCore(answers);
    StartGui();
    ASSERT_TRUE(WaitReady());
    for (const auto& line : c.lines) EXPECT_TRUE(WaitLogged(line)) << line;
    if (c.lines.size() == 2) {
      EXPECT_TRUE(LoggedInOrder(c.lines[0], c.lines[1]));
    }
    EXPECT_TRUE(Quit());
    EXPECT_EQ(gui_.Wait(60s), 0);
    ASSERT_TRUE(core_.Stop().has_value());
  }
}

TEST_F(InterfaceStart, FirstBootSkipsTheUseStatus) {
  StartCore();
  StartGui({"--init", "--first-boot"});
  ASSERT_TRUE(WaitReady());
  // The snapshot is asked for once the account thread runs.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        const auto sent = CommandsSent();
        return std::count(sent.begin(), sent.end(), "get_use_status") > 0;
      },
      30s));
  EXPECT_TRUE(Quit());
  EXPECT_EQ(gui_.Wait(60s), 0);
  const auto commands = CommandsSent();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "get_config_file"), commands.end());
  // The launcher's own request is skipped; the status snapshot, asked for once the account
  // thread runs, is not.
  const auto grabber = std::find(commands.begin(), commands.end(), "get_grabber_restart_info");
  ASSERT_NE(grabber, commands.end());
  EXPECT_EQ(std::find(commands.begin(), grabber, "get_use_status"), grabber);
  EXPECT_EQ(std::count(grabber, commands.end(), "get_use_status"), 1);
}

TEST_F(InterfaceStart, ConfiguredSchemeHoldsOverThePlatform) {
  // No portal on the bus: the light palette of the X display does not win over "dark".
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.Start());
  StartCore(Json::Value(Json::objectValue), {"--config-set", "misc/color_scheme=\"dark\""});
  StartGui({"--init"}, bus.Env());
  ASSERT_TRUE(WaitReady());
  EXPECT_TRUE(Logged("ColorManager: active scheme is now dark"));
  EXPECT_FALSE(Logged("ColorManager: active scheme is now light"));
  EXPECT_TRUE(Quit());
  EXPECT_EQ(gui_.Wait(60s), 0);
}

// ---- The desktop's preference through the settings portal --------------------------------------

VELNOR_CHILD(settings_portal) {
  return testsupport::ServeSettingsPortal(args);
}

TEST_F(InterfaceStart, DesktopPreferenceDecidesAndIsFollowed) {
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.Start());
  testsupport::SettingsPortalProcess portal;
  ASSERT_TRUE(portal.Start("settings_portal", bus, 1));

  // "system": the desktop's dark preference, before and after the application object exists.
  StartCore();
  StartGui({"--init"}, bus.Env());
  ASSERT_TRUE(WaitReady());
  EXPECT_TRUE(WaitLogged("ColorManager: active scheme is now dark"));
  EXPECT_FALSE(Logged("ColorManager: active scheme is now light"));

  portal.SetPreference(2);
  EXPECT_TRUE(WaitLogged("ColorManager: active scheme is now light"));
  EXPECT_TRUE(Quit());
  EXPECT_EQ(gui_.Wait(60s), 0);
}

}  // namespace
