// The captions window, both kinds of AI cards and both menus on a display of their own, in both
// schemes, with and without a compositor, saved as screenshots.
#include <string>

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include "gui/captions/ai-card-manager.h"
#include "gui/captions/ai-card-widget.h"
#include "gui/captions/captions-manager.h"
#include "gui/captions/captions-menu.h"
#include "gui/captions/captions-window.h"
#include "gui/toolkit/color-manager.h"
#include "support/json.h"
#include "support/private-display.h"
#include "support/widget-app.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::ProcessEventsUntil;

// Looks the colour up at each call, so a comparison made after a scheme change uses the new
// scheme's value.
QColor Palette(PaletteColor color) { return QColor(ColorManager::Instance()->Color(color)); }

// Builds the window and two cards once, then switches the scheme under them and takes the
// pictures. It returns nothing because the skip and assert macros leave the function, which here
// ends the calling test as well.
void Gallery(bool compositor) {
  if (const std::string why = testsupport::OwnDisplayRefusal(); !why.empty()) GTEST_SKIP() << why;
  testsupport::PrivateDisplay display;
  // The display is started before the application is created, so that the application's windows
  // open on it.
  ASSERT_TRUE(display.Start({.monitors = {QRect(0, 0, 1100, 720)}, .compositor = compositor,
                             .exportDisplay = true}));
  toolkittest::App();
  const std::string variant = compositor ? "composited" : "plain";

  CaptionsWindow window;
  window.SetScreen(QGuiApplication::primaryScreen(), true);
  window.SetStatus("Downloading the captions model: 57%");
  window.SetProgress(57);
  // The second line carries markup and an ampersand, so the screenshot shows whether they are
  // drawn as plain text.
  window.SetLines({{"Ann", "Can everyone see the new pricing page?"},
                   {"You", "Yes, and the <b>tags</b> stay literal & plain."},
                   {"Bob", "Looks good from here, ship it this week"}});
  window.show();
  ASSERT_TRUE(testsupport::WaitExposed(&window));

  AiCardManager* cards = AiCardManager::Instance();
  // The answer callback does nothing, because the cards are only photographed and never answered
  // here.
  auto none = [](const Json::Value&) {};
  cards->HandleMessage(testsupport::Parse(
      R"({"type":"ai_card","id":"a","kind":"ask","from":"p1","from_name":"Zoe","text":"May my assistant look at your screen to summarise the design review?","expires_in":600})"),
      none, nullptr);
  cards->HandleMessage(testsupport::Parse(
      R"({"type":"ai_card","id":"b","kind":"note","from":"p2","from_name":"Eli","text":"The meeting notes are ready in the shared folder.","expires_in":600})"),
      none, nullptr);
  AiCardWidget* question = cards->Card("a");
  AiCardWidget* message = cards->Card("b");
  // Both cards are looked up by the ids sent above, and the pointers are used without further
  // checks from here on.
  ASSERT_TRUE(question && message);
  ASSERT_TRUE(testsupport::WaitExposed(question));
  ASSERT_TRUE(testsupport::WaitExposed(message));

  for (const auto& [scheme, name] : toolkittest::kBothSchemes) {
    SCOPED_TRACE(name);
    toolkittest::ResetScheme(scheme);
    // Inside each card's surface, left of the text: the surface colour once painted.
    const QPoint windowFill = window.mapToGlobal(QPoint(34, window.height() / 2));
    // The only monitor starts at 0,0, so these global positions can be used directly as pixel
    // positions in the screenshot.
    const QPoint cardFill = question->mapToGlobal(QPoint(34, 60));
    QImage shot;
    // Repainting after a scheme change takes a while, so pictures are taken until both the window
    // and the card show the new surface colour. The last one taken is the one saved.
    EXPECT_TRUE(ProcessEventsUntil([&] {
      shot = testsupport::ScreenShot();
      return shot.pixelColor(windowFill) == Palette(Surface) &&
             shot.pixelColor(cardFill) == Palette(Surface);
    })) << shot.pixelColor(windowFill).name().toStdString() << " "
        << shot.pixelColor(cardFill).name().toStdString();
    testsupport::SaveScreenshot(shot, "captions-window-cards-" + variant + "-" + name);

    for (int which = 0; which < 2; ++which) {
      // The casts give both branches the common type Menu*, which the conditional operator needs
      // for two unrelated pointer types.
      Menu* menu = which == 0 ? static_cast<Menu*>(new CaptionsMenu())
                              : static_cast<Menu*>(new AiMenu());
      menu->popup(QPoint(40, 40));
      ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(menu); }));
      QImage menuShot;
      ProcessEventsUntil([&] {
        // The area is 4 px larger than the menu on each side, so its edge and surroundings are in
        // the picture. The menu opens at 40,40, which leaves room for that.
        menuShot = testsupport::ScreenShot(menu->geometry().adjusted(-4, -4, 4, 4));
        return !menuShot.isNull();
      });
      // Let it paint before the picture is kept.
      ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
      // Taken again after the pause, since the first picture shows only that a capture works, not
      // that the menu has been painted.
      menuShot = testsupport::ScreenShot(menu->geometry().adjusted(-4, -4, 4, 4));
      testsupport::SaveScreenshot(menuShot, std::string(which == 0 ? "captions-menu-" : "ai-menu-") +
                                                variant + "-" + name);
      menu->close();
      delete menu;
    }
  }
  // The cards come from the manager's instance, not from this scope, so they are closed here while
  // the private display still runs.
  question->close();
  message->close();
}

TEST(CaptionsGalleryTest, WithoutACompositor) { Gallery(false); }
TEST(CaptionsGalleryTest, WithACompositor) { Gallery(true); }

}  // namespace
