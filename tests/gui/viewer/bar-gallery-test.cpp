// A gallery of the viewer bar's widgets, saved light and dark in build/screenshots/: the bar
// buttons in their states with the quality menu open, the participant list with a row's menu,
// the menu rows with zoom, the notice, the share menu filled, and the time-out dialog. Each
// shot is taken once the surfaces show the scheme's colours.

#include <QBuffer>
#include <QScrollArea>
#include <QWindow>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include "bar-test-support.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/viewer/admin-share-widget.h"
#include "gui/viewer/app-bar-menu-item-widget.h"
#include "gui/viewer/connection-timeout-dialog.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/app/nc-global-data.h"
#include "gui/viewer/session-quality-widget.h"
#include "gui/viewer/users-list-item-widget.h"
#include "gui/viewer/users-list-widget.h"
#include "gui/viewer/viewer-notification-widget.h"
#include "support/widget-app.h"

namespace {

using toolkittest::ProcessEventsUntil;

// Draws a rounded square on a transparent ground and returns it as base64 text, the form in which
// the share messages carry icons.
std::string PngBase64(int side, QColor colour) {
  QImage image(side, side, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so it is cleared before painting; otherwise the corners
  // outside the shape could show leftovers.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colour);
  painter.setPen(Qt::NoPen);
  // One pixel is left free on each side for the smoothed edge: with side 32 the shape runs from 1
  // to 31.
  painter.drawRoundedRect(QRectF(1, 1, side - 2, side - 2), 4, 4);
  // Painting has to be finished before the image is saved.
  painter.end();
  QByteArray bytes;
  // The buffer writes into bytes without owning it, so bytes must outlive it.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

// Asks for the colour anew at each call, so the answer follows the scheme in force; a value kept
// from before a scheme change would be stale.
QColor Palette(PaletteColor colour) { return QColor(ColorManager::Instance()->Color(colour)); }

// Allows a difference of up to 8 in each of red, green and blue and ignores alpha: 40 against 48
// passes, 40 against 49 does not.
bool Near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
         std::abs(a.blue() - b.blue()) <= 8;
}

class BarGalleryTest : public bartest::BarDisplayTest {};

// The widgets are built once and then shown in both schemes. Each pass takes three shots: the
// window with three menus open, the filled share menu and the time-out dialog. A pass closes what
// it opened, so the next scheme starts from the bare window.
TEST_F(BarGalleryTest, EveryWidgetInBothSchemes) {
  NCGlobalData::Instance()->SetLocalUser(testsupport::Parse(
      R"({"session_token":"me","username":"Maya Lind","privileges":"administrator",
          "audio_input_state":"unmuted"})"));
  NCGlobalData::Instance()->SetPrivileges("administrator");

  QWidget window;
  window.setWindowTitle("Viewer bar widgets");
  window.resize(940, 560);
  auto* outer = new QHBoxLayout(&window);
  auto* left = new QVBoxLayout();
  outer->addLayout(left);

  // Made without a parent, like the widgets below: putting them into the window's layouts makes
  // them children of the window, which deletes them.
  auto* bar = new QWidget();
  auto* buttons = new QHBoxLayout(bar);
  auto* quality = new NCSessionQualityWidget();
  quality->SetPresenterName("Anna Martin");
  quality->SelectQuality("compromise");
  auto* mode = new NCInteractionModeWidget();
  mode->SetUserAvatar("anna@example.com", "Anna Martin");
  auto* imposed = new NCInteractionModeWidget();
  imposed->SetUserAvatar("anna@example.com", "Anna Martin");
  imposed->InHostInteractionMode(testsupport::Parse(R"({"type":"spotlight"})"));
  auto* spectator = new NCInteractionModeWidget();
  spectator->InHostInteractionMode(
      testsupport::Parse(R"({"spectator_only_enabled":true,"spectator_only_forced":true})"));
  auto* share = new NCAdminShareWidget();
  share->SetHostUser("anna@example.com", "Anna Martin");
  share->SetSharingState(testsupport::Parse(
      R"({"current_state":{"grab_info":{"grab_mode":"Window"},"shared_window_icon":")" +
      PngBase64(32, QColor("#2f80ed")) + R"("}})"));
  auto* shareNone = new NCAdminShareWidget();
  shareNone->SetHostName("Anna Martin");
  shareNone->SetSharingState(testsupport::Parse(R"({"current_state":{"grab_info":{"grab_mode":"None"}}})"));
  // The list's type is spelled out because the pointers have different types and none could be
  // deduced.
  for (QWidget* widget : std::initializer_list<QWidget*>{quality, mode, imposed, spectator, share, shareNone}) {
    buttons->addWidget(widget);
  }
  buttons->addStretch();
  left->addWidget(bar);

  auto* users = new NCUsersListWidget();
  users->setFixedSize(460, 300);
  Json::Value list(Json::objectValue);
  list["list"].append(testsupport::Parse(R"({"session_token":"0","username":"Anna Martin",
      "privileges":"administrator","audio_input_state":"unmuted","contact_email":"anna@example.com"})"));
  list["list"].append(testsupport::Parse(R"({"session_token":"b","username":"Bruno Costa",
      "privileges":"super_user","audio_input_state":"muted"})"));
  list["list"].append(testsupport::Parse(R"({"session_token":"c","username":"Chen <Wei>",
      "privileges":"user","audio_input_state":"unmuted"})"));
  list["list"].append(testsupport::Parse(R"({"session_token":"d","username":"Dora",
      "privileges":"spectator"})"));
  users->SetUserList(list);
  // Shares and network quality are matched to participants by the session tokens of the list
  // above: here "0" and "c", then "c" and "d".
  users->SetScreenShares({{"0", true}, {"c", false}});
  users->SetNetworkQuality("c", testsupport::Parse(R"({"cand_type":"relay"})"));
  users->SetNetworkQuality("d", testsupport::Parse(R"({"cand_type":"srflx","lostRatio":0.4})"));
  left->addWidget(users);

  auto* notice = new NCNotificationWidget();
  notice->SetTexts("Reconnecting", "Anna Martin's screen will be back in a moment");
  notice->SetActive(true);
  left->addWidget(notice, 0, Qt::AlignLeft);
  left->addStretch();
  outer->addStretch();

  Menu rowsMenu;
  auto* fullscreen = new NCAppBarMenuItemWidget("Toggle fullscreen", &rowsMenu);
  auto* fit = new NCAppBarMenuItemWidget("Scale to fit window", &rowsMenu);
  fit->SetChecked(true);
  auto* zoom = new NCAppBarZoomWidget("Original size", &rowsMenu);
  zoom->SetZoom(125, false);
  for (QWidget* row : std::initializer_list<QWidget*>{fullscreen, fit, zoom}) {
    // A menu holds actions, not widgets, so each row is wrapped in one. The action takes over the
    // row, and the menu owns the action.
    auto* action = new QWidgetAction(&rowsMenu);
    action->setDefaultWidget(row);
    rowsMenu.addAction(action);
  }

  ASSERT_TRUE(Place(&window, QPoint(20, 20)));
  for (const auto& [scheme, name] : toolkittest::kBothSchemes) {
    SCOPED_TRACE(name);
    toolkittest::ResetScheme(scheme);
    // The quality menu and the menu rows beside the list; a participant's menu from its row.
    quality->QualityMenu()->popup(quality->mapToGlobal(QPoint(0, 36)));
    // popup() returns at once, unlike exec(), so several menus can be open together for one shot.
    rowsMenu.popup(window.mapToGlobal(QPoint(560, 120)));
    users->ShowUserMenu("b", window.mapToGlobal(QPoint(930, 300)));
    // A point 20 pixels from the right edge and 10 from the bottom of the 460 x 300 list, where
    // its plain background is expected.
    const QPoint listFill = users->mapToGlobal(QPoint(440, 290));
    QList<QMenu*> menus = {quality->QualityMenu(), &rowsMenu, users->FindRow("b")->MoreMenu()};
    QImage shot;
    // Being exposed is not enough, since a window may still show the previous scheme's pixels. The
    // shot is therefore repeated until the colours fit, and the one that passed is the one saved.
    EXPECT_TRUE(ProcessEventsUntil([&] {
      for (QMenu* menu : menus) {
        if (!testsupport::Exposed(menu)) {
          return false;
        }
      }
      shot = toolkittest::ScreenShot();
      // The list's background has to match exactly, whereas the menus below get the tolerance of
      // Near.
      bool painted = shot.pixelColor(listFill) == Palette(Surface);
      // The menus' bottom margin, below their last entry, in the surface colour (the style
      // shades a dark menu's background a little).
      for (QMenu* menu : menus) {
        painted = painted && Near(shot.pixelColor(menu->mapToGlobal(
                                      QPoint(menu->width() / 2, menu->height() - 3))),
                                  Palette(Surface));
      }
      return painted;
    })) << shot.pixelColor(listFill).name().toStdString() << " "
        << shot.pixelColor(menus[0]->mapToGlobal(QPoint(menus[0]->width() / 2, menus[0]->height() - 3))).name().toStdString() << " "
        << shot.pixelColor(menus[1]->mapToGlobal(QPoint(menus[1]->width() / 2, menus[1]->height() - 3))).name().toStdString() << " "
        << shot.pixelColor(menus[2]->mapToGlobal(QPoint(menus[2]->width() / 2, menus[2]->height() - 3))).name().toStdString();
    toolkittest::SaveScreenshot(shot, "viewer-bar-widgets-" + std::string(name));
    // The three menus are closed before the share menu opens, so they don't cover it.
    quality->QualityMenu()->close();
    rowsMenu.close();
    users->FindRow("b")->MoreMenu()->close();

    // The share menu, filled while it is open.
    bartest::WhenShown(
        [&] { return testsupport::Exposed(share->ShareMenu()); },
        [&] {
          // The shared application index 1 points at the second title added below, the long one,
          // so that row shows both the highlight and the shortened text.
          share->SetAllSharingInformation(testsupport::Parse(R"({"subtype":"general_information",
          "grab_info":{"grab_mode":"Window"},"shared_screen_index":0,"shared_application_index":1,
          "screens":[{"index":0},{"index":1}]})"));
          const char* titles[] = {
              "Terminal", "Quarterly planning - Presentation editor with a long title", "Mail"};
          const char* colours[] = {"#27ae60", "#eb5757", "#f2994a"};
          // The loop gives the applications the handles 10, 11 and 12, each with an icon in its
          // own colour. The end message after it makes the list appear.
          for (int i = 0; i < 3; ++i) {
            Json::Value item(Json::objectValue);
            item["subtype"] = "application_list_item";
            item["handle"] = i + 10;
            item["icon"] = PngBase64(32, QColor(colours[i]));
            item["title"]["short_title"] = titles[i];
            share->SetAllSharingInformation(item);
          }
          share->SetAllSharingInformation(
              testsupport::Parse(R"({"subtype":"application_list_end"})"));
          bartest::WhenShown([&] { return share->ScrollArea()->isVisible(); },
                             [&] {
                               QImage menuShot;
                               // Waits up to five seconds for the menu's surface colour; after
                               // that the last shot is saved as it is.
                               ProcessEventsUntil(
                                   [&] {
                                     menuShot = toolkittest::ScreenShot();
                                     return menuShot.pixelColor(share->ShareMenu()->mapToGlobal(
                                                QPoint(225, 225))) == Palette(Surface);
                                   },
                                   std::chrono::seconds(5));
                               toolkittest::SaveScreenshot(
                                   menuShot, "viewer-bar-share-menu-" + std::string(name));
                               // Closes the menu, which ends its event loop and lets the test go
                               // on after ShowMenu.
                               share->CloseMenu();
                             });
        });
    // Comes after the WhenShown above because the menu runs its own event loop. The steps work on
    // this pass's variables by reference, which stay alive while the menu is open.
    share->ShowMenu();

    // A new dialog for each scheme, so nothing of the previous pass's colours or state remains in
    // it.
    NCConnectionTimeoutDialog dialog(&window);
    dialog.SetPeerName("Anna Martin");
    dialog.move(window.mapToGlobal(QPoint(300, 200)));
    ASSERT_TRUE(toolkittest::WaitExposed(&dialog));
    QImage dialogShot;
    EXPECT_TRUE(ProcessEventsUntil([&] {
      dialogShot = toolkittest::ScreenShot();
      // Samples 20 pixels to the left of the close button's top left corner, where the dialog's
      // own background shows.
      return dialogShot.pixelColor(dialog.CloseButton()->mapToGlobal(QPoint(0, 0)) - QPoint(20, 0)) ==
             Palette(Panel);
    }));
    toolkittest::SaveScreenshot(dialogShot, "viewer-bar-timeout-dialog-" + std::string(name));
    // Takes the dialog off the screen before the next scheme's shots.
    dialog.reject();
  }
}

}  // namespace
