
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "gallery.h"
#include "gui/toolkit/callout.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/menu.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::Palette;

using toolkittest::ProcessEventsUntil;

// The whole screen as the X server holds it: with the compositor, what it drew on the root.

// The gallery on a display of its own with openbox and xcompmgr, saved per scheme into the
// build's screenshots folder.
TEST(GalleryTest, EveryWidgetInBothSchemesOnTheScreen) {
  if (const std::string why = testsupport::OwnDisplayRefusal(); !why.empty()) GTEST_SKIP() << why;
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.compositor = true, .exportDisplay = true}));
  toolkittest::App();
  toolkittest::ResetScheme(ColorManager::kLight);
  toolkittest::Gallery gallery;
  ASSERT_TRUE(gallery.Show(20, 20));
  QWidget* window = gallery.Window();
  Callout* callout = gallery.AnchoredCallout();
  // Points without text or edge: the window's background, the checked switch's track left of
  // its thumb, inside the callout's bubble below its text. Taken anew at each look: a late move
  // by the window manager moves the window and, after it, the callout.
  QPoint background, trackFill, bubbleFill;
  const auto takePoints = [&] {
    background = window->mapToGlobal(QPoint(8, 8));
    trackFill = gallery.CheckedSwitch()->mapToGlobal(QPoint(8, 12));
    const QRectF bubble = callout->BubblePath().boundingRect();
    bubbleFill = callout->mapToGlobal(
        QPoint(static_cast<int>(bubble.left()) + 8, static_cast<int>(bubble.bottom()) - 6));
  };
  EXPECT_FALSE(gallery.PopupMenu()->geometry().intersects(window->frameGeometry()));

  for (const auto& [scheme, name] : toolkittest::kBothSchemes) {
    SCOPED_TRACE(name);
    toolkittest::ResetScheme(scheme);
    // Drawn on the screen, through the window manager and the compositor, in the new scheme.
    QImage shot;
    const bool drawn = ProcessEventsUntil([&] {
      takePoints();
      shot = toolkittest::ScreenShot();
      return shot.pixelColor(background) == Palette(Surface) &&
             shot.pixelColor(trackFill) == Palette(SwitchTrackChecked) &&
             shot.pixelColor(bubbleFill) == Palette(Accent);
    });
    EXPECT_TRUE(drawn) << shot.pixelColor(background).name().toStdString() << " "
                       << shot.pixelColor(trackFill).name().toStdString() << " "
                       << shot.pixelColor(bubbleFill).name().toStdString() << " at bubble point "
                       << bubbleFill.x() << "," << bubbleFill.y() << ", callout " << callout->x()
                       << "," << callout->y() << " visible " << callout->isVisible();
    toolkittest::SaveScreenshot(shot,
                                "toolkit-gallery-" + std::string(name) + (drawn ? "" : "-failed"));
  }
}

}  // namespace
