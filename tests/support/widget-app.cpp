#include "support/widget-app.h"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "support/process-events.h"

namespace testsupport {
namespace {

QApplication* MakeApp(bool offscreen) {
  // Named after the running test executable ("<label>_tests").
  static int argc = 1;
  static std::string name = program_invocation_short_name;
  static char* argv[] = {name.data(), nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  if (QCoreApplication::instance()) return nullptr;
  if (offscreen) qputenv("QT_QPA_PLATFORM", "offscreen");
  return new QApplication(argc, argv);
}

}  // namespace

QApplication* App() {
  return MakeApp(false);
}

QApplication* OffscreenApp() {
  return MakeApp(true);
}

bool Exposed(const QWidget* window) {
  return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

bool WaitExposed(QWidget* window) {
  window->show();
  return ProcessEventsUntil([window] { return Exposed(window); });
}

QImage ScreenShot() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->grabWindow(0).toImage() : QImage();
}

QImage ScreenShot(const QRect& area) {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage()
                : QImage();
}

bool SaveScreenshot(const QImage& picture, const std::string& name) {
  const std::filesystem::path folder = VELNOR_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  const bool saved = picture.save(QString::fromStdString(file.string()), "PNG");
  EXPECT_TRUE(saved) << file;
  return saved;
}

std::string PngBase64(int width, int height, const QColor& colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

}  // namespace testsupport
