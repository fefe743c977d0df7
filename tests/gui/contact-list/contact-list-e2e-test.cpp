// velnor-gui signed in against both stand-ins, its contacts listed by the core stand-in: the
// tab fills, a row's buttons call and chat, the request popups answer, in the light and the dark
// scheme (screenshots of each step).

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/gui-programs.h"
#include "support/json.h"
#include "support/settings-portal.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

VELNOR_CHILD(contact_list_e2e_portal) { return testsupport::ServeSettingsPortal(args); }

namespace {

using testsupport::CoreControl;
using testsupport::Parse;
using testsupport::WaitFor;

class ContactListEndToEnd : public testsupport::GuiProgramsTest,
                            public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // Exported: a window of the test's own is shared from velnor-gui's menus.
    ASSERT_TRUE(display_.Start({.exportDisplay = true}));
    record_ = testsupport::Dirs().root + "/core-commands.jsonl";
    ASSERT_TRUE(PreferScheme("contact_list_e2e_portal", Dark()));
  }

  static bool Dark() { return GetParam(); }
  // velnor-gui signed in with the one-time tips seen (they would stand over the rows; they have a
  // case of their own); the core's contact list command holding Ada, online, and Bob, offline.
  Json::Value StartWithAdaAndBob();
  static std::string Name(const std::string& step) {
    return "contact-list-e2e-" + step + (Dark() ? "-dark" : "-light");
  }

  void Shoot(const std::string& step) {
    const QImage screen = Screen();
    ASSERT_FALSE(screen.isNull());
    testsupport::SaveScreenshot(screen, Name(step));
  }

  // The bounding box of the pixels of `colour` inside `area` on the screen now.
  QRect Find(const QColor& colour, const QRect& area, QImage* screen = nullptr) const {
    const QImage shot = Screen();
    if (screen) *screen = shot;
    QRect found;
    if (shot.isNull()) return found;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        if (shot.pixelColor(x, y) == colour) found |= QRect(x, y, 1, 1);
      }
    }
    return found;
  }

  // A tip on the screen now: the tallest block of rows each holding more than 100 pixels of
  // `colour` (a focused field's frame has two such rows only).
  QRect FindTip(const QColor& colour, QImage* screen) const {
    *screen = Screen();
    QRect best, block;
    for (int y = 0; y < screen->height(); ++y) {
      int count = 0, left = screen->width(), right = 0;
      for (int x = 0; x < screen->width(); ++x) {
        if (screen->pixelColor(x, y) != colour) continue;
        ++count;
        left = std::min(left, x);
        right = std::max(right, x);
      }
      if (count > 100) {
        block |= QRect(left, y, right - left + 1, 1);
        if (block.height() > best.height()) best = block;
      } else {
        block = QRect();
      }
    }
    return best.height() >= 40 ? best : QRect();
  }

  bool Point(const QPoint& at, const char* then = "") const {
    return Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " + then);
  }
  // A click at `at` that opens something over `area`: true once the area differs from before
  // the click, the screen then in `shown`.
  bool ClickOpens(const QPoint& at, const QRect& area, QImage* shown) const {
    const QImage before = Screen();
    if (before.isNull() || !Point(at, "click 1")) return false;
    return testsupport::WaitFor(
        [&] {
          *shown = Screen();
          return !shown->isNull() && shown->copy(area) != before.copy(area);
        },
        30s, 100ms);
  }

  // The request popup shown by velnor-gui (a window of the popups' fixed size), if any.
  QRect Popup() const {
    const auto popups = GuiWindowsOfSize(QSize(356, 456));
    return popups.empty() ? QRect() : popups.front().first;
  }

  // The popup's card as drawn without a compositor: its body takes the colour of the main
  // window's empty area (the scheme's surface), and its rounded bottom corners hold no pixel
  // of another colour (no dark specks where the edge was blended with nothing).
  void ExpectTheCardIsDrawnInTheScheme(const QImage& screen, const QRect& popup,
                                       const QRect& window) const {
    const QColor surface = screen.pixelColor(window.left() + 20, window.bottom() - 20);
    const QRect card = popup.adjusted(28, 28, -28, -28);
    EXPECT_EQ(screen.pixelColor(card.left() + 20, card.top() + 300).name(), surface.name())
        << "the popup's body is not drawn in the scheme's surface colour";
    for (const int left : {card.left(), card.right() - 13}) {
      for (int y = card.bottom() - 13; y <= card.bottom(); ++y) {
        for (int x = left; x < left + 14; ++x) {
          EXPECT_EQ(screen.pixelColor(x, y).name(), surface.name()) << "at " << x << "," << y;
        }
      }
    }
  }

  // Once the pointer is over the row of the presence dot at `dotY`, its buttons show on its right.
  bool ButtonsShown(const QRect& window, int dotY, QImage* screen) const {
    const QRect right(window.center().x() + 60, dotY - 20, window.right() - window.center().x() - 70, 30);
    return WaitFor([&] {
      *screen = Screen();
      if (screen->isNull()) return false;
      const QColor background = screen->pixelColor(right.topLeft());
      for (int x = right.left(); x <= right.right(); ++x) {
        if (screen->pixelColor(x, right.center().y()) != background) return true;
      }
      return false;
    }, 30s, 100ms);
  }

  // The contact actions velnor-gui sent to the core, as their data.
  std::vector<Json::Value> ContactActions() const {
    std::vector<Json::Value> actions;
    for (const Json::Value& sent : Commands("contact_message")) actions.push_back(sent["data"]);
    return actions;
  }
};

// The presence dot of an available contact, in both schemes.
const QColor kAvailable(74, 222, 128);

// A main window's part below its header (51 px), whose avatar shows the user's own presence.
QRect BelowHeader(const QRect& window) {
  return window.adjusted(0, 51, 0, 0);
}

// The relative luminance of a colour, as contrast ratios are reckoned.
double Luminance(const QColor& colour) {
  const auto channel = [](double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
         0.0722 * channel(colour.blueF());
}

Json::Value Record(const char* status, const char* email, bool online, const char* presence,
                   const char* name) {
  Json::Value record(Json::objectValue);
  record["contact_status"] = status;
  record["email"] = email;
  record["uid"] = std::string("u-") + email;
  record["username"] = name;
  record["online"] = online;
  record["user_status"] = presence;
  return record;
}

Json::Value ContactListEndToEnd::StartWithAdaAndBob() {
  coreArgs_ = {"--config-set", R"(onboarding/seen=["add_contact","instant_meeting",)"
                               R"("schedule_meeting","contact_call","contact_chat"])"};
  StartSignedInDemo();
  Json::Value list = testsupport::CoreCommand("contact_list");
  list["contacts"].append(Record("Added", "ada@x.io", true, "Available", "Ada Lovelace"));
  list["contacts"].append(Record("Added", "bob@x.io", false, "", "Bob Offline"));
  return list;
}

TEST_P(ContactListEndToEnd, TheCoresListFillsTheTabAndTheRowsCallAndChat) {
  Json::Value list = StartWithAdaAndBob();
  list["contacts"].append(Record("Approval", "cy@x.io", false, "", "Cy"));
  ASSERT_EQ(CoreControl(list)["status"], "ok");
  // Requests first, then the online, then the offline contacts.
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 0 shows cy@x.io"));
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 1 shows ada@x.io"));
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 2 shows bob@x.io"));
  // The online contact's row, found by its presence dot once drawn.
  const QRect window = Geometry(MainWindowId());
  QRect dot;
  ASSERT_TRUE(WaitFor([&] { return (dot = Find(kAvailable, BelowHeader(window))).width() >= 6; },
                      30s, 100ms));
  Shoot("tab");
  if (Dark()) {
    // Bob is offline, one row below Ada: his initials stand out from their grey disc.
    QImage shot = Screen();
    const QPoint bob(dot.center().x() - 13, dot.center().y() + 42);
    double lightest = 0, darkest = 1;
    for (int y = bob.y() - 9; y <= bob.y() + 9; ++y) {
      for (int x = bob.x() - 9; x <= bob.x() + 9; ++x) {
        const double l = Luminance(shot.pixelColor(x, y));
        lightest = std::max(lightest, l);
        darkest = std::min(darkest, l);
      }
    }
    EXPECT_GE((lightest + 0.05) / (darkest + 0.05), 2.0) << "offline initials hard to read";
  }
  const QPoint overAda(window.center().x(), dot.center().y());
  ASSERT_TRUE(Point(overAda));
  QImage screen;
  const bool shown = ButtonsShown(window, dot.center().y(), &screen);
  Shoot("hover");
  ASSERT_TRUE(shown) << "no buttons on the hovered row";
  // The row's call button, its caret and its chat button, from the right edge of the list.
  const int rowY = dot.center().y() - 14;
  const QPoint call(window.right() - 99, rowY), chat(window.right() - 37, rowY);

  // The call button's caret opens the share menu; Escape closes it.
  {
    const QPoint caret(window.right() - 71, rowY);
    const QRect under(caret.x() - 40, rowY + 20, 60, 40);
    const QImage before = Screen();
    ASSERT_TRUE(ClickOpens(caret, under, &screen)) << "no share menu";
    Shoot("share-menu");
    ASSERT_TRUE(Xdo("key Escape"));
    ASSERT_TRUE(WaitFor([&] {
      screen = Screen();
      return !screen.isNull() && screen.copy(under) == before.copy(under);
    }, 30s, 100ms)) << "the share menu stays";
  }

  // Calling: one invitation to the clicked contact, with the meeting token the core gives.
  Json::Value token = Parse(R"({"type":"set_answer","command":"get_meeting_token"})");
  token["reply"] = Parse(R"({"status":"ok","meeting_token":"m-e2e"})");
  ASSERT_EQ(CoreControl(token)["status"], "ok");
  ASSERT_TRUE(Point(call, "click 1"));
  const auto invitations = [&] {
    std::vector<Json::Value> found;
    for (const Json::Value& action : ContactActions()) {
      if (action["action"] == "invite_contact") found.push_back(action);
    }
    return found;
  };
  ASSERT_TRUE(WaitFor([&] { return !invitations().empty(); }, 30s, 100ms)) << "no invitation";
  EXPECT_EQ(invitations().size(), 1u);
  EXPECT_EQ(invitations()[0]["email"], "ada@x.io");
  EXPECT_EQ(invitations()[0]["meeting_token"], "m-e2e");

  // The chat button opens the conversation; a typed message reaches the contact, whose answer
  // the window takes (acknowledged).
  ASSERT_TRUE(Point(overAda));
  ASSERT_TRUE(Point(chat, "click 1"));
  std::string chatWindow;
  ASSERT_TRUE(WaitFor([&] {
    const std::string ids = display_.Run("xdotool search --onlyvisible --name '^Private chat with Ada Lovelace$'");
    chatWindow = ids.substr(0, ids.find('\n'));
    return !chatWindow.empty();
  }, 30s, 100ms)) << "no chat window";
  ASSERT_TRUE(Xdo("windowactivate --sync " + chatWindow));
  ASSERT_TRUE(Xdo("type --delay 20 'hello ada'"));
  ASSERT_TRUE(Xdo("key Return"));
  const auto chatActions = [&](const std::string& type, const std::string& text) {
    size_t count = 0;
    const Json::Value reply = CoreControl(testsupport::CoreCommand("contact_actions"));
    for (const Json::Value& action : reply["actions"]) {
      const Json::Value& data = action["data"];
      count += action["action"] == "chat_contact_send_message" && data["type"] == type &&
               (text.empty() || data["message"] == text);
    }
    return count;
  };
  ASSERT_TRUE(WaitFor([&] { return chatActions("chat_contact_message", "hello ada") >= 1; }, 30s, 100ms));
  Json::Value answer = testsupport::CoreCommand("contact_send");
  answer["message"] = Parse(R"({"type":"chat_contact_message","id":"a-1","message":"hi back",
      "username":"Ada Lovelace","email":"ada@x.io","timestamp":1700000000,"code_block":false})");
  ASSERT_EQ(CoreControl(answer)["status"], "ok");
  ASSERT_TRUE(WaitFor([&] { return chatActions("chat_contact_acknowledgment", "") >= 1; }, 30s, 100ms));
  const QRect chatArea = Geometry(chatWindow);
  ASSERT_TRUE(WaitFor([&] { return !(screen = Screen()).isNull(); }, 30s, 100ms));
  testsupport::SaveScreenshot(screen.copy(chatArea), Name("chat"));
  ASSERT_TRUE(Xdo("windowminimize --sync " + chatWindow));

  // The row's menu on a right click.
  ASSERT_TRUE(ActivateMainWindow())
      << display_.Run("wmctrl -lGp");
  const QImage before = Screen();
  ASSERT_TRUE(Point(overAda, "click 3"));
  // It opens beside the row's avatar.
  const QRect below(window.left() + 60, rowY + 10, 60, 30);
  ASSERT_TRUE(WaitFor([&] {
    screen = Screen();
    return !screen.isNull() && screen.copy(below) != before.copy(below);
  }, 30s, 100ms)) << "no menu";
  Shoot("row-menu");
  ASSERT_TRUE(Xdo("key Escape"));

  // A call from the contact: the popup, declined by a click on its red "Ignore".
  ASSERT_EQ(testsupport::CoreSendToGui(Parse(R"({"type":"message_contact","data":{"input":{
      "action":"invite_contact","status":"ok","sender_email":"ada@x.io","sender_username":"Ada Lovelace",
      "sender_uid":"u-ada@x.io","token":"t-e2e","meeting_token":"m-in"},"output":{}}})"))["status"], "ok");
  QRect ignore;
  ASSERT_TRUE(WaitFor([&] { return (ignore = Find(QColor("#ef4444"), QRect(0, 0, 1280, 800), &screen)).width() > 40; },
                      30s, 200ms)) << "no call popup";
  testsupport::SaveScreenshot(screen, Name("call-popup"));
  ExpectTheCardIsDrawnInTheScheme(screen, Popup(), window);
  ASSERT_TRUE(Point(ignore.center(), "click 1"));
  ASSERT_TRUE(WaitFor([&] {
    for (const Json::Value& action : ContactActions()) {
      if (action["action"] == "invite_contact_not_accepted") {
        return action["token"] == "t-e2e" && action["sender_email"] == "ada@x.io";
      }
    }
    return false;
  }, 30s, 100ms)) << "the call was not declined at the core";

  // While hosting, the contact asks to join: the popup, declined by a click on its "Ignore".
  ASSERT_EQ(testsupport::CoreSendToGui(Parse(R"({"type":"session_id","session_id":"e2e-1"})"))["status"], "ok");
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state none to in call state host"));
  ASSERT_EQ(testsupport::CoreSendToGui(Parse(R"({"type":"message_contact","data":{"input":{
      "action":"join_session_request"},"output":{"sender_email":"ada@x.io",
      "sender_username":"Ada Lovelace","sender_uid":"u-ada@x.io"}}})"))["status"], "ok");
  // The session's own controls are red too: the popup's is looked for in the popup's window.
  QRect popup;
  ASSERT_TRUE(WaitFor([&] {
    popup = Popup();
    return popup.isValid() && (ignore = Find(QColor("#ef4444"), popup, &screen)).width() > 40;
  }, 30s, 200ms)) << "no join request popup\n" << display_.Run("wmctrl -lGp");
  testsupport::SaveScreenshot(screen, Name("join-request-popup"));
  ExpectTheCardIsDrawnInTheScheme(screen, popup, window);
  ASSERT_TRUE(Point(ignore.center(), "click 1"));
  ASSERT_TRUE(WaitFor([&] {
    for (const Json::Value& action : ContactActions()) {
      if (action["action"] == "join_session_request_not_accepted") {
        return action["email"] == "ada@x.io" && action["sender_email"] == "demo@velnor.example";
      }
    }
    return false;
  }, 30s, 100ms)) << "the join request was not declined at the core";
}

// The core's presence news moves a row; a window of the test's own, picked from the row's share
// menu, goes with the call; the contact's swap request is accepted in its popup; a meeting is
// scheduled through the menu of the means the core offers.
TEST_P(ContactListEndToEnd, RowsMoveWindowsGoWithCallsSwapsAndMeetingsAreAnswered) {
  Json::Value list = StartWithAdaAndBob();
  ASSERT_EQ(CoreControl(list)["status"], "ok");
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 0 shows ada@x.io"));
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 1 shows bob@x.io"));
  const QRect window = Geometry(MainWindowId());
  QRect first;
  ASSERT_TRUE(WaitFor([&] { return (first = Find(kAvailable, BelowHeader(window))).width() >= 6; },
                      30s, 100ms));
  QImage screen;

  // Bob comes online in a call: his row goes first, Ada's one row down.
  ASSERT_EQ(testsupport::CoreSendToGui(Parse(R"({"type":"message_contact","data":{
      "input":{"action":"event"},"output":{"type":"user_status_changed","email":"bob@x.io",
      "user_status":"InCall"}}})"))["status"], "ok");
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 0 shows bob@x.io"));
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 1 shows ada@x.io"));
  const QRect firstDot(first.left() - 2, first.top() - 2, first.width() + 4, first.height() + 4);
  QRect ada;
  ASSERT_TRUE(WaitFor(
      [&] {
        ada = Find(kAvailable, BelowHeader(window), &screen);
        return ada.width() >= 6 && ada.top() > first.bottom() + 20 &&
               Find(QColor("#ef4444"), firstDot).width() >= 6;
      },
      30s, 100ms))
      << "the rows did not move on the screen";
  testsupport::SaveScreenshot(screen, Name("moved"));
  EXPECT_EQ(ada.left(), first.left());
  const int rowY = ada.center().y() - 14;

  // A window of the test's own, its icon a colour nothing else shows, away from the menu.
  ASSERT_NE(testsupport::App(), nullptr);
  const QColor iconColour(255, 0, 255);
  QWidget notes;
  notes.setWindowTitle("Field notes");
  QPixmap iconPicture(32, 32);
  iconPicture.fill(iconColour);
  notes.setWindowIcon(QIcon(iconPicture));
  notes.setGeometry(1000, 80, 240, 160);
  notes.show();
  ASSERT_TRUE(testsupport::WaitExposed(&notes));

  // The caret of Ada's call button lists it in the share menu; a click on it calls Ada with
  // that window shared.
  ASSERT_TRUE(Point(QPoint(window.center().x(), ada.center().y())));
  ASSERT_TRUE(ButtonsShown(window, ada.center().y(), &screen)) << "no buttons on Ada's row";
  ASSERT_TRUE(Point(QPoint(window.right() - 71, rowY), "click 1"));
  const QRect menuArea(window.left(), rowY + 15, 960 - window.left(), 800 - rowY - 15);
  QRect listed;
  const bool inMenu = WaitFor([&] {
    QCoreApplication::processEvents();
    return (listed = Find(iconColour, menuArea, &screen)).width() >= 8;
  }, 30s, 100ms);
  if (!screen.isNull()) testsupport::SaveScreenshot(screen, Name("share-window-menu"));
  ASSERT_TRUE(inMenu) << "the test's window is not in the share menu";
  Json::Value token = Parse(R"({"type":"set_answer","command":"get_meeting_token"})");
  token["reply"] = Parse(R"({"status":"ok","meeting_token":"m-window"})");
  ASSERT_EQ(CoreControl(token)["status"], "ok");
  ASSERT_TRUE(Point(listed.center(), "click 1"));
  const auto invitations = [&] {
    std::vector<Json::Value> found;
    const Json::Value reply = CoreControl(testsupport::CoreCommand("contact_actions"));
    for (const Json::Value& action : reply["actions"]) {
      if (action["action"] == "invite_contact") found.push_back(action);
    }
    return found;
  };
  ASSERT_TRUE(WaitFor([&] {
    QCoreApplication::processEvents();
    return !invitations().empty();
  }, 30s, 100ms)) << "no invitation";
  const std::vector<Json::Value> sent = invitations();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["email"], "ada@x.io");
  EXPECT_EQ(sent[0]["meeting_token"], "m-window");
  EXPECT_EQ(sent[0]["share"]["grab_mode"], "Window") << sent[0].toStyledString();
  EXPECT_EQ(sent[0]["share"]["title"]["short_title"], "Field notes") << sent[0].toStyledString();
  // The window's icon went through the segment, not in the command.
  EXPECT_EQ(sent[0]["share"]["icon_sharing"], "");
  EXPECT_FALSE(sent[0]["share"]["icon"].asString().empty()) << "no icon in \"velnor_is_sm\"";
  notes.hide();

  // Ada asks to present in the user's place: the swap popup, accepted by a click.
  ASSERT_EQ(testsupport::CoreSendToGui(Parse(R"({"type":"message_contact","data":{
      "input":{"action":"request_swap_session"},"output":{"email":"ada@x.io","uid":"u-ada@x.io",
      "username":"Ada Lovelace","request_from_host":false}}})"))["status"], "ok");
  QRect popup, accept;
  ASSERT_TRUE(WaitFor([&] {
    popup = Popup();
    return popup.isValid() && (accept = Find(QColor("#22c55e"), popup, &screen)).width() > 40;
  }, 30s, 200ms)) << "no swap popup\n" << display_.Run("wmctrl -lGp");
  testsupport::SaveScreenshot(screen, Name("swap-popup"));
  ExpectTheCardIsDrawnInTheScheme(screen, popup, window);
  ASSERT_TRUE(Point(accept.center(), "click 1"));
  const auto accepted = [&] {
    for (const Json::Value& action : ContactActions()) {
      if (action["action"] == "accepted_swap_session") return action;
    }
    return Json::Value();
  };
  ASSERT_TRUE(WaitFor([&] { return !accepted().isNull(); }, 30s, 100ms))
      << "the swap was not accepted at the core";
  EXPECT_EQ(accepted()["sender_uid"], "u-ada@x.io");
  EXPECT_TRUE(WaitFor([&] { return !Popup().isValid(); }, 30s, 100ms)) << "the swap popup stays";
  EXPECT_TRUE(WaitFor([&] {
    for (const Json::Value& statistic : Commands("send_statistics")) {
      if (statistic["data"]["type"] == "swap_request_accepted") {
        return statistic["data"]["data"]["contact_email"] == "ada@x.io";
      }
    }
    return false;
  }, 30s, 100ms)) << "no statistic of the accepted swap";

  // Two means of scheduling: the schedule button opens their menu; the second is picked.
  ASSERT_EQ(testsupport::CoreSendToGui(Parse(R"({"type":"meeting_scheduling_means","means":[
      {"id":"google","label":"Google Calendar"},{"id":"outlook","label":"Outlook Calendar"}]})"))
                ["status"], "ok");
  ASSERT_TRUE(WaitForLog("Application: meeting scheduling means 2"));
  ASSERT_TRUE(ActivateMainWindow());
  // The button stands above the first row, left of the sort button.
  const QPoint schedule(window.right() - 73, first.center().y() - 57);
  const QRect under(schedule.x() - 20, schedule.y() + 20, 60, 40);
  ASSERT_TRUE(ClickOpens(schedule, under, &screen)) << "no schedule menu";
  Shoot("schedule-menu");
  ASSERT_TRUE(Xdo("key Down Down Return"));
  EXPECT_TRUE(WaitForLog("Application: schedule meeting with outlook"));
}

// The one-time tips of the tab, then of a row while the pointer is over it, each closed by its
// cross, in order.
TEST_P(ContactListEndToEnd, TheTipsOfTheTabAndTheRowsComeOneAfterAnother) {
  StartSignedInDemo();
  Json::Value list = testsupport::CoreCommand("contact_list");
  list["contacts"].append(Record("Added", "ada@x.io", true, "Available", "Ada Lovelace"));
  ASSERT_EQ(CoreControl(list)["status"], "ok");
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 0 shows ada@x.io"));
  const QRect window = Geometry(MainWindowId());
  const QColor tipColour = Dark() ? QColor(127, 91, 232) : QColor(120, 72, 223);
  const auto seen = [&](const std::string& key) {
    for (const Json::Value& update : Commands("update_config_file")) {
      for (const Json::Value& each : update["config_file"]["onboarding"]["seen"]) {
        if (each == key) return true;
      }
    }
    return false;
  };
  QRect dot;
  ASSERT_TRUE(WaitFor([&] { return (dot = Find(kAvailable, BelowHeader(window))).width() >= 6; },
                      30s, 100ms));
  const QPoint overAda(window.center().x() - 100, dot.center().y());
  QRect shown;
  // With a contact listed, the tip that tells how to add one is not offered.
  for (const char* key : {"instant_meeting", "schedule_meeting", "contact_call", "contact_chat"}) {
    SCOPED_TRACE(key);
    const bool row = std::string(key).rfind("contact_", 0) == 0;
    if (row) {
      ASSERT_TRUE(Point(overAda));
    }
    QRect tip;
    QImage screen;
    // The next tip stands somewhere else.
    const bool found = WaitFor([&] {
      tip = FindTip(tipColour, &screen);
      return tip.isValid() && tip != shown;
    }, 30s, 100ms);
    if (!screen.isNull()) testsupport::SaveScreenshot(screen, Name(std::string("tip-") + key));
    ASSERT_TRUE(found);
    shown = tip;
    ASSERT_TRUE(Point(QPoint(tip.right() - 25, tip.top() + 24), "click 1"));
    ASSERT_TRUE(WaitFor([&] { return seen(key); }, 30s, 100ms)) << "not saved as seen";
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, ContactListEndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
