// The pointers (arrow, pen, eraser, the real cursor's placeholder) with their names and a
// ripple of each button, over a patterned desktop window, with and without a compositor, on
// screens of ratio 1 and 1.5: saved as screenshots, and their colours checked.
#include <filesystem>

#include <gtest/gtest.h>

#include <QPainter>
#include <QScreen>

#include "gui/overlays/mouse-widget-linux.h"
#include "gui/overlays/spotlight-widget-manager.h"
#include "gui/overlays/spotlight-widget.h"
#include "gui/toolkit/color-manager.h"
#include "overlays-test-support.h"
#include "support/test-env.h"

namespace {

using testsupport::ProcessEventsUntil;

// A checkered backdrop, so transparent pixels of the overlays show what lies beneath.
class Backdrop : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (int y = 0; y < height(); y += 20) {
      for (int x = 0; x < width(); x += 20) {
        painter.fillRect(x, y, 20, 20, ((x + y) / 20) % 2 ? QColor("#d8dde6") : QColor("#f4f6fa"));
      }
    }
  }
};

QImage RootShot(const testsupport::PrivateDisplay& display, const QRect& area) {
  const std::string file = testsupport::Dirs().root + "/root.png";
  display.Run("import -window root " + file);
  return QImage(QString::fromStdString(file)).copy(area);
}

void Gallery(bool compositor) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(overlaystest::StartTwoMonitors(display, 1.5, compositor));
  Backdrop backdrop;
  backdrop.setGeometry(QRect(0, 0, 1920, 1080));
  backdrop.show();
  Backdrop right;
  right.setGeometry(QRect(1920, 0, 1280, 720));
  right.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return backdrop.isVisible() && right.isVisible(); }));

  std::vector<std::unique_ptr<MouseWidgetLinux>> pointers;
  auto add = [&](const char* name, const char* colour, QPoint at) {
    pointers.push_back(std::make_unique<MouseWidgetLinux>(
        name, name, QColor(colour), MouseWidget::kAlwaysDisplayCursors, false, nullptr));
    pointers.back()->Show();
    pointers.back()->Move(at.x(), at.y());
    return pointers.back().get();
  };
  add("Ann (arrow)", "#e0457b", {100, 100});
  add("Bob (pen)", "#2f9e44", {400, 100})->SetDrawMode(true);
  MouseWidgetLinux* eraser = add("Cy (eraser)", "#1c7ed6", {700, 100});
  eraser->SetDrawMode(true);
  eraser->ShowEraser(true);
  MouseWidgetLinux* dimmed = add("Dee (dimmed)", "#f08c00", {100, 250});
  dimmed->Dim();
  MouseWidgetLinux* system = add("Eve (drives)", "#7048e8", {400, 250});
  MouseCursor cursor;
  cursor.image = QImage(12, 20, QImage::Format_ARGB32);
  cursor.image.fill(Qt::black);
  system->SetCursorImage(cursor, 5);
  MouseWidgetLinux* plain = add("Me (plain)", "#0000ff", {700, 250});
  plain->SetPlainLook(true);
  // On the second screen, at ratio 1.5.
  add("Fay (1.5)", "#e03131", {2100, 100});
  add("Gus (pen 1.5)", "#2f9e44", {2400, 100})->SetDrawMode(true);
  for (auto& pointer : pointers) pointer->Raise();
  dimmed->Dim();

  SpotlightWidgetManager spotlights;
  spotlights.SetPaused(false);
  spotlights.SetHiddenByGrabberMode(false);
  spotlights.SetMiceHiddenFromOS(false);
  spotlights.AddSpotlight("a", 1, 200, 420);
  spotlights.AddSpotlight("b", 3, 300, 420);
  spotlights.AddSpotlight("c", 1, 2200, 420);
  // Frame 3, the widest ring, holds from 150 ms to 1200 ms.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    for (SpotlightWidget* ripple : spotlights.Spotlights()) {
      if (ripple->Frame() < 4) return false;
    }
    return true;
  }));
  QImage left;
  QImage second;
  const QColor accent(ColorManager::Instance()->Color(PaletteColor::Accent));
  const QColor critical(ColorManager::Instance()->Color(PaletteColor::Critical));
  // The rings' right edges (radius 16.1) in the button's colour; the arrow's tint.
  EXPECT_TRUE(ProcessEventsUntil([&] {
    left = RootShot(display, QRect(0, 0, 1000, 500));
    return left.pixelColor(200 + 16, 420) == accent && left.pixelColor(300 + 16, 420) == critical;
  })) << left.pixelColor(216, 420).name().toStdString() << " "
      << left.pixelColor(316, 420).name().toStdString();
  // Between the rings the backdrop shows, not black.
  EXPECT_NE(left.pixelColor(200, 420), QColor(Qt::black));
  second = RootShot(display, QRect(1920, 0, 1000, 500));

  const std::string suffix = compositor ? "-composited" : "-shaped";
  testsupport::SaveScreenshot(left, "pointer-gallery" + suffix);
  testsupport::SaveScreenshot(second, "pointer-gallery-1.5" + suffix);
}

TEST(PointerGalleryTest, WithoutCompositor) { Gallery(false); }
TEST(PointerGalleryTest, UnderCompositor) { Gallery(true); }

}  // namespace
