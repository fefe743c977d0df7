#include "gui/toolkit/window-stacking.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "support/child-process.h"

namespace {

// Asks whether a shown window is covered, on the platform the environment names.
VELNOR_CHILD(window_covered) {
  int argc = 1;
  char name[] = "stacking";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QWidget window;
  window.resize(200, 100);
  window.show();
  QApplication::processEvents();
  return WindowIsCovered(window.windowHandle()) ? 1 : 0;
}

// The offscreen platform answers as X11 without a connection: the question is answered (not
// covered) instead of crashing the program every second its spinner turns.
TEST(WindowStacking, APlatformWithoutAnXConnectionIsNeverCovered) {
  testsupport::ChildProcess child;
  testsupport::SpawnOptions options;
  options.env["QT_QPA_PLATFORM"] = "offscreen";
  ASSERT_TRUE(child.StartChild("window_covered", {}, options));
  EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0);
}

}  // namespace
