#pragma once

// Helpers of the widget kit's tests: the log in memory, window properties read over a connection
// of the test's own, and pixels of rendered widgets; the shared widget helpers under this
// namespace.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "support/private-display.h"
#include "support/widget-app.h"

namespace toolkittest {

using testsupport::App;
using testsupport::SaveScreenshot;
using testsupport::ScreenShot;
using testsupport::WaitExposed;

// True when the application runs on an X display (the tests that read window properties need
// one; they are skipped elsewhere).
bool OnX11();

// Every log statement while the object lives.
class LogLines {
 public:
  LogLines();
  ~LogLines();
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::string> Lines() const;
  // Lines that begin with the prefix, in order.
  std::vector<std::string> With(const std::string& prefix) const;
  int Count(const std::string& line) const;
  void Clear();
};

// Runs the Qt event loop until the condition holds or the deadline passes.
template <typename Condition>
bool ProcessEventsUntil(Condition&& condition,
                        std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() >= deadline.count()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A CARDINAL property of a window as another client sees it (after a round trip on Qt's own
// connection); nullopt when the window does not carry it.
std::optional<uint32_t> CardinalProperty(WId window, const char* name);

// The window's pixels as drawn now (QWidget::grab), in logical coordinates.
QImage Render(QWidget* widget);
// The colour at (x, y) of the rendered widget.
QColor PixelAt(QWidget* widget, int x, int y);

// The current scheme's colour.
QColor Palette(PaletteColor color);
inline const QColor kTransparent(Qt::transparent);

// Tests that drive real input through xdotool run on a testsupport::PrivateDisplay of their
// own with exportDisplay: on the shared display another test's window could take the click or
// the keys.
// A test on a display of its own (exported, with openbox) and the application on it; skipped
// where testsupport::OwnDisplayRefusal says it cannot run. Derived SetUps call this one first and return when
// it skipped or failed.
class OwnDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  testsupport::PrivateDisplay display_;
};
// xdotool with these arguments on the display; true when it succeeded.
bool Xdo(const testsupport::PrivateDisplay& display, const std::string& arguments);

// Switches the scheme to `scheme` whatever it was (a second SetScheme does nothing).
void ResetScheme(int scheme);

// The schemes a gallery is saved in, light first, with the names their files carry.
struct NamedScheme {
  int scheme;
  const char* name;
};
inline constexpr NamedScheme kBothSchemes[] = {{1, "light"}, {2, "dark"}};

}  // namespace toolkittest
