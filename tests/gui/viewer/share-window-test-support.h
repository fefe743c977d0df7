#pragma once

// The screen-share windows' tests: a private X server of 3200 x 1080 with two RandR monitors
// (the left one 1920 x 1080, the right one 1280 x 1024) and openbox, and frames in the
// hand-over's layout.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "support/private-display.h"
#include "toolkit-test-support.h"

namespace sharetest {

inline const QRect kLeftMonitor(0, 0, 1920, 1080);
inline const QRect kRightMonitor(1920, 0, 1280, 1024);

// Bytes B, G, R, A of one pixel.
struct Bgra {
  uint8_t b, g, r, a;
};
inline constexpr Bgra kRed{0, 0, 255, 255};
inline constexpr Bgra kBlue{255, 0, 0, 255};

// A frame whose left half is `left` and right half `right`.
inline std::vector<uint8_t> TwoHalves(uint32_t width, uint32_t height, Bgra left, Bgra right) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Bgra c = x < width / 2 ? left : right;
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
    }
  }
  return pixels;
}

class ShareDisplayTest : public ::testing::Test {
 public:
  void SetUp() override { StartDisplay(true); }

  // The display with or without a window manager, and the application on it.
  // With several monitors Qt gives no work area of one monitor (EWMH has one for the whole
  // desktop): a test of the work area runs on the left monitor alone.
  // A dock reserving `topStrut` pixels gives the work area; openbox places the dock window itself
  // in the middle of the left monitor, where it takes the pointer: only the work area's test
  // asks for one.
  void StartDisplay(bool windowManager,
                    std::vector<QRect> monitors = {kLeftMonitor, kRightMonitor},
                    int topStrut = 0) {
    if (const std::string why = testsupport::OwnDisplayRefusal(); !why.empty()) {
      GTEST_SKIP() << why;
    }
    testsupport::PrivateDisplay::Options options;
    options.monitors = std::move(monitors);
    options.windowManager = windowManager;
    options.topStrut = topStrut;
    options.exportDisplay = true;
    ASSERT_TRUE(display_.Start(options));
    toolkittest::App();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the windows draw with GLX";
  }

  bool Xdo(const std::string& arguments) { return toolkittest::Xdo(display_, arguments); }
  std::string Run(const std::string& command) { return display_.Run(command); }
  static std::string Id(const QWidget* window) { return std::to_string(window->winId()); }
  // The window the window manager holds active, as xdotool reads it.
  std::string ActiveWindow() {
    std::string out = Run("xdotool getactivewindow 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  bool StateHasAbove(const QWidget* window) {
    return Run("xprop -id " + Id(window) + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") !=
           std::string::npos;
  }
  // `wmctrl -l`: the titles of the managed windows, in the window manager's order.
  std::vector<std::string> ListedTitles() {
    std::vector<std::string> titles;
    const std::string out = Run("wmctrl -l");
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      const std::string line = out.substr(start, end - start);
      start = end + 1;
      // "<id> <desktop> <host> <title>"
      size_t at = 0;
      for (int field = 0; field < 3 && at != std::string::npos; ++field) {
        at = line.find_first_not_of(' ', at);
        at = at == std::string::npos ? at : line.find(' ', at);
      }
      if (at == std::string::npos) continue;
      const std::string title = line.substr(line.find_first_not_of(' ', at) == std::string::npos
                                                ? line.size()
                                                : line.find_first_not_of(' ', at));
      // The dock of the test display has no title and no host.
      if (!title.empty() && title != "N/A") titles.push_back(title);
    }
    return titles;
  }

  testsupport::PrivateDisplay display_;
};

}  // namespace sharetest
