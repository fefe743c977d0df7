#pragma once

// Helpers of the link statistics tests: the application object, samples fed to the link store,
// and screenshots saved from the X server.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "gui/viewer/link-metrics-store.h"
#include "support/json.h"
#include "support/private-display.h"
#include "support/process-events.h"

namespace statstest {

// The process's application object, on the display exported when it is first made.
inline QApplication* App() {
  static int argc = 1;
  static char name[] = "viewer_tests";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  return new QApplication(argc, argv);
}

// One "link_metrics" element per sample for the link side/token, in order.
inline void Feed(const char* side, const char* token, const std::vector<std::string>& samples) {
  Json::Value links(Json::arrayValue);
  for (const std::string& sample : samples) {
    Json::Value element(Json::objectValue);
    element["side"] = side;
    element["session_token"] = token;
    element["sample"] = testsupport::Parse(sample);
    links.append(element);
  }
  LinkMetricsStore::Instance()->Add(links);
}

inline void ClearStore() {
  LinkMetricsStore::Instance()->ClearSide("guest");
  LinkMetricsStore::Instance()->ClearSide("host");
}

// Shows the window and waits until the window manager mapped it and it painted.
inline bool WaitExposed(QWidget* window) {
  window->show();
  return testsupport::ProcessEventsUntil([&] {
    return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
  });
}

// The window with its frame as the X server shows it.
inline QImage ScreenShotOf(QWidget* window) {
  const QRect frame = window->frameGeometry();
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
      .toImage();
}

inline void SaveScreenshot(const QImage& picture, const std::string& name) {
  const std::filesystem::path folder = VELNOR_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  EXPECT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG")) << file;
}

// A display of the test's own with openbox; skipped when the application already exists on
// another one (run such a test in a process of its own, as ctest does).
class OwnDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QCoreApplication::instance()) GTEST_SKIP() << "needs a display of its own";
    ASSERT_TRUE(display_.Start({.exportDisplay = true}));
    App();
  }
  testsupport::PrivateDisplay display_;
};

}  // namespace statstest
