/*
 * Checks what ReadDisplayFacts finds without a display, on the display the tests run on, and on an
 * Xvfb started here with two defined monitors. The facts then go through GetMonitorsReport, whose
 * exact text is compared, and in the last test through BuildSystemInfoJson. ReadDisplayFacts picks
 * its server from DISPLAY, so the tests that change the variable hold a DisplayScope first.
 */
#include "common/platform/x11/x11-display-facts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/child-process.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

// Restores DISPLAY when the test ends.
class DisplayScope {
 public:
  DisplayScope() {
    // Copied into a string, because a later setenv or unsetenv may invalidate the pointer from
    // getenv.
    if (const char* display = std::getenv("DISPLAY")) saved_ = display;
  }
  ~DisplayScope() {
    // An unset variable and an empty one are different states, so the optional decides between
    // setting and removing it.
    if (saved_) {
      setenv("DISPLAY", saved_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// Sets DISPLAY for the child alone and leaves this process's environment as it is. A tool that
// does not start, gives no exit code within 30 seconds or exits with a code other than 0 counts as
// failed.
bool RunTool(const std::string& program, const std::vector<std::string>& args,
             const std::string& display) {
  testsupport::ChildProcess child;
  testsupport::SpawnOptions options;
  options.env["DISPLAY"] = display;
  if (!child.Start(program, args, options)) return false;
  const auto code = child.Wait(std::chrono::seconds(30));
  return code && *code == 0;
}

TEST(DisplayFactsTest, WithoutADisplayThereAreNoMonitorsAndNoLayout) {
  DisplayScope scope;
  unsetenv("DISPLAY");
  const DisplayFacts facts = ReadDisplayFacts();
  EXPECT_EQ(facts.monitors.count, 0);
  EXPECT_TRUE(facts.monitors.devices.empty());
  EXPECT_EQ(GetMonitorsReport(facts.monitors),
            "Monitor : count(0) Left(0) Top(0) Width(0) Height(0) \n");
  // The layout has no empty state: "error" stands for a layout that could not be read.
  EXPECT_EQ(facts.keyboardLayout, "error");
  // A display that is named but cannot be reached must give the same count as no display.
  setenv("DISPLAY", ":9999", 1);  // no server there
  EXPECT_EQ(ReadDisplayFacts().monitors.count, 0);
}

TEST(DisplayFactsTest, MonitorsReportOfThisDisplayCarriesItsLabels) {
  const DisplayFacts facts = ReadDisplayFacts();
  ASSERT_GE(facts.monitors.count, 1) << "the tests run on an X server";
  const std::string report = GetMonitorsReport(facts.monitors);
  // regex_match must cover the whole report, so stray text fails too. Monitor entries follow one
  // another without a separator, and the primary label sits in the middle of its entry, between
  // StateFlags and dmPosition.
  EXPECT_TRUE(std::regex_match(report,
                               std::regex("Monitor : count\\(\\d+\\) Left\\(-?\\d+\\) "
                                          "Top\\(-?\\d+\\) Width\\(\\d+\\) Height\\(\\d+\\) \n"
                                          "(Monitor: DeviceName\\([^)]*\\) DeviceString\\([^)]*\\) "
                                          "StateFlags\\(\\d+\\)(\nPrimary monitor: )?"
                                          "dmPosition.x\\(-?\\d+\\) dmPosition.y\\(-?\\d+\\) "
                                          "dmPelsWidth\\(\\d+\\) dmPelsHeight\\(\\d+\\))+")))
      << report;
}

TEST(DisplayFactsTest, TwoMonitorsOfAnXServer) {
  const std::string xvfb = "/usr/bin/Xvfb";
  const std::string xrandr = "/usr/bin/xrandr";
  if (access(xvfb.c_str(), X_OK) != 0 || access(xrandr.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "Xvfb and xrandr are needed";
  }
  const std::string displayFile = testsupport::Dirs().root + "/display";
  testsupport::ChildProcess server;
  // With -displayfd the server picks a free display number and writes it to descriptor 3, which
  // the shell has redirected to the file. exec replaces the shell, so the signal sent at the end
  // reaches Xvfb itself.
  ASSERT_TRUE(server.Start("/bin/sh", {"-c", "exec " + xvfb +
                                                 " -displayfd 3 -screen 0 3200x1080x24 "
                                                 "-nolisten tcp -noreset 3>" +
                                                 displayFile + " 2>/dev/null"}));
  // The newline ends the number; without waiting for it, the file could be read while empty or
  // half written.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::ReadFile(displayFile).find('\n') != std::string::npos; },
      std::chrono::seconds(30)));
  std::string number = testsupport::ReadFile(displayFile);
  number.erase(number.find('\n'));
  const std::string display = ":" + number;
  // The second monitor is primary, so the first lies left of the origin. Xvfb's one output is
  // "screen".
  ASSERT_TRUE(
      RunTool(xrandr, {"--setmonitor", "LEFT", "1920/508x1080/286+0+0", "screen"}, display));
  ASSERT_TRUE(
      RunTool(xrandr, {"--setmonitor", "*RIGHT", "1280/338x1024/270+1920+0", "none"}, display));

  DisplayScope scope;
  setenv("DISPLAY", display.c_str(), 1);
  const DisplayFacts facts = ReadDisplayFacts();
  ASSERT_EQ(facts.monitors.count, 2);
  const std::string report = GetMonitorsReport(facts.monitors);
  // rfind with position 0 matches only at the start. Left is 0 - 1920 = -1920 from the primary's
  // corner, the width 1920 + 1280 = 3200, and the height the larger of 1080 and 1024.
  EXPECT_EQ(report.rfind("Monitor : count(2) Left(-1920) Top(0) Width(3200) Height(1080) \n", 0),
            0u)
      << report;
  EXPECT_NE(report.find("Monitor: DeviceName(LEFT) DeviceString(screen) StateFlags(1)"
                        "dmPosition.x(-1920) dmPosition.y(0) dmPelsWidth(1920) "
                        "dmPelsHeight(1080)"),
            std::string::npos)
      << report;
  // StateFlags is 5 here, the 1 of the other monitor plus 4 for the primary. DeviceString is the
  // output's name and stays empty for a monitor defined with "none".
  EXPECT_NE(report.find("Monitor: DeviceName(RIGHT) DeviceString() StateFlags(5)"
                        "\nPrimary monitor: dmPosition.x(0) dmPosition.y(0) dmPelsWidth(1280) "
                        "dmPelsHeight(1024)"),
            std::string::npos)
      << report;

  const Json::Value info = BuildSystemInfoJson(std::nullopt, std::nullopt, facts.monitors,
                                               Json::Value(), facts.keyboardLayout);
  EXPECT_EQ(info["monitor"]["count"].asInt(), 2);
  EXPECT_EQ(info["monitor"]["devices"].size(), 2u);
  // Exactly one device may carry the flag; a plain search for a primary would miss a second one.
  int primaries = 0;
  for (const Json::Value& device : info["monitor"]["devices"]) {
    primaries += device["is_primary"].asBool() ? 1 : 0;
  }
  EXPECT_EQ(primaries, 1);
  EXPECT_NE(info["keyboard"]["layout"].asString(), "error");
  server.Kill(15);
  server.Wait();
}

}  // namespace
