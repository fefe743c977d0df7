// Screenshots of a screen-share window as the manager opens it, light and dark: with a frame and
// its docked bar, paused, and with the bar's restriction and window-size menus open. Saved in
// <build>/screenshots for a person to look at; the test checks the pixels it can.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QMenu>

#include "common/session/session-command.h"
#include "gui/toolkit/color-manager.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/screen-share-windows.h"
#include "gui/viewer/session-bar-frame.h"
#include "gui/viewer/share-paused-overlay.h"
#include "share-window-test-bar.h"
#include "share-window-test-support.h"
#include "support/desktop-picture.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/test-env.h"
#include "support/widget-app.h"

using testsupport::DesktopPicture;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

namespace sharetest {
namespace {

using ShareGalleryTest = ShareDisplayTest;

// The whole root, both monitors.
QImage RootShot() {
  return testsupport::RootImage();
}

TEST_F(ShareGalleryTest, AWindowWithItsBarPausedAndWithBothMenus) {
  SessionCommandEncoder encoder([](const Json::Value&) {});
  ScreenShareWindows manager;
  manager.SetEncoderAndView(&encoder, nullptr);
  TestShareBar* bar = nullptr;
  manager.SetBarProvider([&](const QString&, const QString&, ScreenShareWindow* window) {
    bar = new TestShareBar();
    ConnectBarToWindow(bar, window);
    return bar;
  });
  manager.SetPresenters(Parse(R"([{"session_token":"abc","username":"Ann"}])"));
  ScreenShareWindow* window = manager.WindowOf("abc");
  ASSERT_NE(window, nullptr);
  ASSERT_NE(bar, nullptr);
  window->move(60, 60);
  window->resize(960, 600);
  ASSERT_TRUE(toolkittest::WaitExposed(window));
  const std::vector<uint8_t> picture = DesktopPicture(1920, 1080);
  window->UpdateFrame(1920, 1080, picture.data());
  SessionBarFrame* frame = manager.BarFrameOf("abc");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return window->size() == QSize(960, 600) && frame->isVisible() &&
           frame->geometry().top() == 0 &&
           std::abs(frame->geometry().center().x() - window->width() / 2) <= 1;
  })) << window->width() << "x" << window->height() << " " << frame->isVisible() << " "
      << frame->geometry().x() << "," << frame->geometry().y() << " " << frame->width();

  for (const auto& [scheme, name] : toolkittest::kBothSchemes) {
    SCOPED_TRACE(name);
    toolkittest::ResetScheme(scheme);
    const QRect area = window->frameGeometry();
    QImage shot;
    // The picture shows (a pixel of the gradient left of the light window) and the bar is
    // painted on its panel.
    EXPECT_TRUE(ProcessEventsUntil([&] {
      shot = RootShot();
      const auto gradient = [&](QPoint at) {
        const QColor c = shot.pixelColor(window->mapToGlobal(at));
        return c.blue() > 150 && c.red() < 60;
      };
      // The panel in the scheme's surface, and no menu of the previous round left on screen.
      const int panel =
          shot.pixelColor(frame->mapToGlobal(QPoint(frame->width() - 8, 28))).lightness();
      return gradient(QPoint(40, 300)) && gradient(QPoint(520, 150)) &&
             gradient(QPoint(700, 100)) && (scheme == 1 ? panel > 200 : panel < 100);
    }));
    toolkittest::SaveScreenshot(shot.copy(area), "share-window-bar-" + std::string(name));

    window->SetRestriction(Parse(R"({"mode":"control","source_available":false})"));
    EXPECT_TRUE(ProcessEventsUntil([&] {
      shot = RootShot();
      // The bar stays usable over the overlay.
      return window->PausedOverlay()->isVisible() &&
             shot.pixelColor(window->mapToGlobal(QPoint(40, 300))) == QColor(28, 28, 33) &&
             shot.pixelColor(frame->mapToGlobal(QPoint(frame->width() - 8, 28))) !=
                 QColor(28, 28, 33);
    }));
    toolkittest::SaveScreenshot(shot.copy(area), "share-window-paused-" + std::string(name));
    window->SetRestriction(Parse(R"({"mode":"control"})"));

    QMenu* restrictionMenu = bar->restriction->PopupMenu();
    restrictionMenu->popup(bar->restriction->mapToGlobal(QPoint(0, bar->restriction->height() + 8)));
    // Beside the restriction menu rather than over it.
    bar->sizeMenu->popup(
        restrictionMenu->geometry().topRight() + QPoint(8, 0));
    EXPECT_TRUE(ProcessEventsUntil([&] {
      for (QMenu* menu : {restrictionMenu, bar->sizeMenu}) {
        if (!testsupport::Exposed(menu)) {
          return false;
        }
      }
      shot = RootShot();
      return true;
    }));
    // The menus may reach below the window.
    QRect withMenus = area.united(restrictionMenu->geometry()).united(bar->sizeMenu->geometry());
    toolkittest::SaveScreenshot(shot.copy(withMenus), "share-window-menus-" + std::string(name));
    restrictionMenu->close();
    bar->sizeMenu->close();
  }
  toolkittest::ResetScheme(1);
}

}  // namespace
}  // namespace sharetest
