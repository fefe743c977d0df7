#include "signin-test-support.h"

#include <filesystem>

#include <QWindow>

#include "gui/toolkit/color-manager.h"
#include "support/process-events.h"

namespace signintest {

QApplication* App() {
  static int argc = 1;
  static char name[] = "signin_tests";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  return new QApplication(argc, argv);
}

void SetScheme(int scheme) {
  ColorManager* colors = ColorManager::Instance();
  if (colors->Scheme() != scheme) colors->SetScheme(scheme);
}

bool WaitExposed(QWidget* window) {
  window->show();
  return testsupport::ProcessEventsUntil([&] {
    return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
  });
}

QImage Render(QWidget* widget) {
  widget->ensurePolished();
  return widget->grab().toImage();
}

void SaveScreenshot(const QImage& picture, const std::string& name) {
  const std::filesystem::path folder = VELNOR_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / ("signin-" + name + ".png");
  EXPECT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG")) << file;
}

void OwnDisplayTest::SetUp() {
  if (QCoreApplication::instance()) {
    GTEST_SKIP() << "needs a display of its own: run this test in a process of its own";
  }
  ASSERT_TRUE(display_.Start({.exportDisplay = true}));
  App();
}

bool OwnDisplayTest::Xdo(const std::string& arguments) const {
  return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
}

}  // namespace signintest
