// The replay's own-window guard on a real X server: a participant's click on one of the
// program's windows is dropped, unless the window is an ignored one (an overlay).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include "common/platform/x11/desktop-geometry.h"
#include "gui/input/input-handler-linux.h"
#include "support/xev.h"
#include "support/child-process.h"

using testsupport::PrivateDisplay;
using testsupport::Xev;

namespace {

class ClickCounter : public QWindow {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

bool RunUntil(const std::function<bool()>& condition, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return condition();
}

// Runs on the private display with the xcb platform. Exit codes: 0 as expected; 2 the window
// did not show; 3 the window was not told for ours; 4 the ignored window was not let through.
VELNOR_CHILD(own_window_guard) {
  int argc = 1;
  char name[] = "input_tests";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  InputHandlerLinux handler;
  handler.Init(nullptr);
  DesktopGeometry geometry;
  if (!ReadDesktopGeometry(&geometry)) return 5;
  handler.SetSharedResource(geometry, geometry.screens[0]);

  ClickCounter window;
  window.setFlags(Qt::Window | Qt::X11BypassWindowManagerHint);
  window.setGeometry(100, 100, 300, 200);
  window.show();
  if (!RunUntil([&] { return window.isExposed(); }, 10000)) return 2;

  // The list of own windows follows what the application shows, refreshed on its thread.
  bool ignored = true;
  if (!RunUntil([&] { return handler.IsPointOnOwnWindow(&ignored, 250, 200); }, 10000)) return 3;
  if (ignored) return 3;
  if (handler.IsPointOnOwnWindow(&ignored, 600, 500)) return 3;

  // An ignored window (an overlay) lets the participant's click through.
  handler.AddIgnoredHandle(window.winId());
  if (!handler.IsPointOnOwnWindow(&ignored, 250, 200) || !ignored) return 4;
  for (const char* type : {"mousedown", "mouseup"}) {
    Json::Value event;
    event["type"] = type;
    event["btn"] = 1;
    event["x_ref_virtual_screen"] = 250;
    event["y_ref_virtual_screen"] = 200;
    event["x_ref_primary_screen"] = 250;
    event["y_ref_primary_screen"] = 200;
    event["virtual_screen_width"] = geometry.width;
    event["virtual_screen_height"] = geometry.height;
    handler.Enqueue("input_event", event);
  }
  if (!RunUntil([&] { return window.presses == 1; }, 10000)) return 4;
  handler.RemoveIgnoredHandle(window.winId());
  if (!handler.IsPointOnOwnWindow(&ignored, 250, 200) || ignored) return 4;
  handler.StopWorker();
  return 0;
}

TEST(InputOwnWindowTest, OwnWindowsAreToldAndIgnoredOnesLetClicksThrough) {
  PrivateDisplay display;
  ASSERT_TRUE(display.Start(
      {.monitors = {QRect(0, 0, 800, 600)}, .windowManager = false, .exportDisplay = true}));
  testsupport::ChildProcess child;
  testsupport::SpawnOptions options = display.ChildOptions();
  options.env["QT_QPA_PLATFORM"] = "xcb";
  ASSERT_TRUE(child.StartChild("own_window_guard", {}, options));
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0);
}

}  // namespace
