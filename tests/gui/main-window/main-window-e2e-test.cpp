// velnor-gui started by the core stand-in against the server stand-in, on a desktop with a tray
// that prefers the light or the dark scheme: the signed-in main window as a user meets it, from
// the typed sign-in to "Quit" in its menu.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>
#include <gtest/gtest.h>

#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/gui-programs.h"
#include "support/json.h"
#include "support/settings-portal.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

namespace {

struct Point {
  int x;
  int y;
};

// The presence header of the 420 x 600 px window: the avatar at its left (20 px margin, 40 px
// high in the 50 px row), the cog at its right; the separator line under it.
constexpr int kHeader = 51;
constexpr QRect kAvatar(20, 5, 40, 40);
constexpr Point kCog{390, 25};
constexpr QRect kSearchField(75, 5, 290, 40);
// The tab link at the right end of the panel selector, under the header.
constexpr Point kTabLink{375, kHeader + 24};
constexpr QRect kLinkBox(260, kHeader + 12, 140, 24);
// Where the pointer rests after a click: nothing there reacts to it, and a next click on the
// same place is not taken for a double click.
constexpr Point kAside{210, 590};
// The tab page under the selector.
constexpr QRect kTabPage(0, kHeader + 48, 420, 600 - kHeader - 48);
// The session tab's first participant row, under its toolbar.
constexpr QRect kFirstRow(0, kHeader + 99, 420, 55);

// The presence dot of an available account.
const QColor kAvailableDot("#4ade80");

// One visible top-level window of velnor-gui, in root coordinates.
struct Shown {
  std::string id;
  QRect area;
};

int ColoursIn(const QImage& picture, const QRect& area);

VELNOR_CHILD(main_window_e2e_portal) {
  return testsupport::ServeSettingsPortal(args);
}

class MainWindowEndToEnd : public testsupport::GuiProgramsTest,
                           public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.tray = true}));
    record_ = testsupport::Dirs().root + "/core-commands.jsonl";
    ASSERT_TRUE(PreferScheme("main_window_e2e_portal", Dark()));
  }

  bool Dark() const { return std::string(GetParam()) == "dark"; }

  // velnor-gui's visible windows, as the X server holds them.
  std::vector<Shown> GuiWindows() const {
    const pid_t pid = GuiPid();
    if (pid <= 0) return {};
    std::string ids;
    for (const std::string& id : display_.VisibleWindows(pid, ".*")) ids += id + " ";
    // xwininfo's absolute corner, which a reparenting window manager's frame does not shift.
    std::istringstream lines(display_.Run(
        "sh -c 'for w in " + ids + "; do xwininfo -id $w | awk -v w=$w \"/Absolute upper-left X/ {x=\\$4} "
        "/Absolute upper-left Y/ {y=\\$4} /Width:/ {width=\\$2} /Height:/ {height=\\$2} "
        "END {print w, x, y, width, height}\"; done' 2>/dev/null"));
    std::vector<Shown> shown;
    Shown window;
    int x = 0, y = 0, width = 0, height = 0;
    while (lines >> window.id >> x >> y >> width >> height) {
      window.area = QRect(x, y, width, height);
      shown.push_back(window);
    }
    return shown;
  }
  // The main window (its fixed size tells it apart), or the window of velnor-gui that is
  // neither it nor a docked icon (a menu, a notification); an empty id when there is none.
  Shown Main() const {
    for (const Shown& window : GuiWindows()) {
      if (window.area.size() == QSize(420, 600)) return window;
    }
    return {};
  }
  Shown Popup() const {
    for (const Shown& window : GuiWindows()) {
      if (window.area.size() != QSize(420, 600) && window.area.width() > 64) return window;
    }
    return {};
  }
  bool WaitPopup(Shown* popup) const {
    return testsupport::WaitFor([&] { return !(*popup = Popup()).id.empty(); }, 30s, 100ms);
  }
  bool WaitNoPopup() const {
    return testsupport::WaitFor([&] { return Popup().id.empty(); }, 30s, 100ms);
  }

  // The main window's part of the screen as drawn now (null when it is not shown).
  QImage Window() const {
    const Shown main = Main();
    if (main.id.empty()) return {};
    return Screen().copy(main.area);
  }
  // The session tab on screen: the selector's link and the participant's row. The link alone is
  // not enough: the signed-in window's news card, in the same place, has colours there too.
  bool WaitSessionTabDrawn(QImage* picture) const {
    return testsupport::WaitFor(
        [&] {
          return !(*picture = Window()).isNull() && ColoursIn(*picture, kLinkBox) > 2 &&
                 ColoursIn(*picture, kFirstRow) > 2;
        },
        30s, 200ms);
  }
  // Keeps `picture` as <build>/screenshots/main-window-e2e-<name>-<scheme>.png.
  void Keep(const QImage& picture, const std::string& name) const {
    ASSERT_FALSE(picture.isNull()) << name;
    testsupport::SaveScreenshot(picture, "main-window-e2e-" + name + "-" + GetParam());
  }
  // The main window with whatever pops over it, within `margin` px around it.
  void KeepAround(const std::string& name, int margin = 0) const {
    const Shown main = Main();
    ASSERT_FALSE(main.id.empty()) << name;
    const QImage screen = Screen();
    Keep(screen.copy(main.area.adjusted(-margin, -margin, margin, margin) & screen.rect()), name);
  }

  bool ClickAt(Point at, int button = 1) const {
    const Shown main = Main();
    return !main.id.empty() &&
           Xdo("mousemove --window " + main.id + " " + std::to_string(at.x) + " " +
               std::to_string(at.y) + " click " + std::to_string(button) +
               " mousemove --window " + main.id + " " + std::to_string(kAside.x) + " " +
               std::to_string(kAside.y));
  }
  // "contact" or "session": the tab the window showed last, as it logs it.
  static std::string LastTabShown() {
    std::string last;
    for (const Json::Value& line :
         testsupport::ReadJsonLines(testsupport::Dirs().runtime + "/velnor-core.log")) {
      const std::string text = line["msg"].asString();
      if (text == "Application: show contact tab") last = "contact";
      if (text == "Application: show session tab") last = "session";
    }
    return last;
  }
  static void CoreSays(const std::string& json) {
    ASSERT_EQ(testsupport::CoreSendToGui(testsupport::Parse(json))["status"], "ok") << json;
  }
  // The last "visible" the core was told.
  std::optional<bool> LastVisibility() const {
    const std::vector<Json::Value> told = Commands("visible_window_application");
    if (told.empty()) return std::nullopt;
    return told.back()["visible"].asBool();
  }

};

// The number of colours in `area` of `picture`.
int ColoursIn(const QImage& picture, const QRect& area) {
  std::vector<QRgb> seen;
  const QImage part = picture.copy(area);
  for (int y = 0; y < part.height(); ++y) {
    for (int x = 0; x < part.width(); ++x) {
      const QRgb pixel = part.pixel(x, y);
      if (std::find(seen.begin(), seen.end(), pixel) == seen.end()) seen.push_back(pixel);
    }
  }
  return static_cast<int>(seen.size());
}

// Whether `area` of `picture` holds the available presence dot.
bool HasPresenceDot(const QImage& picture, const QRect& area) {
  const QImage part = picture.copy(area);
  for (int y = 0; y < part.height(); ++y) {
    for (int x = 0; x < part.width(); ++x) {
      const QColor pixel = part.pixelColor(x, y);
      if (std::abs(pixel.red() - kAvailableDot.red()) +
              std::abs(pixel.green() - kAvailableDot.green()) +
              std::abs(pixel.blue() - kAvailableDot.blue()) <=
          6) {
        return true;
      }
    }
  }
  return false;
}

// The signed-in window: the header with the avatar and its presence dot, the search field and
// the cog over the contacts tab. The cog opens the main menu; the avatar the account menu,
// whose "Edit profile..." opens the profile page. A core notification shows on screen.
TEST_P(MainWindowEndToEnd, TheHeaderItsMenusTheProfilePageAndANotification) {
  StartSignedInDemo();
  // Signed in, the window asks for the account's status; the core answers with the server's.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& sent : Commands("contact_message")) {
          if (sent["data"]["action"] == "get_user_status") return true;
        }
        return false;
      },
      30s, 50ms))
      << "the window did not ask for the account's status";
  CoreSays(R"({"type": "message_contact", "data": {"input": {"action": "get_user_status"},
               "output": {"status": "ok", "user_status": "Available"}}})");
  QImage window;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        window = Window();
        return !window.isNull() && HasPresenceDot(window, kAvatar) &&
               ColoursIn(window, kSearchField) > 2 && ColoursIn(window, QRect(390, 15, 20, 20)) > 2;
      },
      30s, 200ms))
      << "no avatar with its presence dot, search field or cog in the header";
  EXPECT_EQ(LastTabShown(), "contact");
  Keep(window, "signed-in");

  ASSERT_TRUE(ClickAt(kCog));
  Shown menu;
  ASSERT_TRUE(WaitPopup(&menu)) << "the cog opened no menu";
  // Under the cog, within the window's width.
  EXPECT_GT(menu.area.top(), Main().area.top() + 25);
  EXPECT_LE(menu.area.right(), Main().area.right());
  KeepAround("main-menu");
  ASSERT_TRUE(Xdo("key Escape"));
  ASSERT_TRUE(WaitNoPopup());

  ASSERT_TRUE(ClickAt({kAvatar.center().x(), kAvatar.center().y()}));
  ASSERT_TRUE(WaitPopup(&menu)) << "the avatar opened no account menu";
  // Under the avatar, at the window's left.
  EXPECT_LT(menu.area.left(), Main().area.center().x());
  KeepAround("account-menu");
  // From the bottom: "Sign Out", then "Edit profile...".
  ASSERT_TRUE(Xdo("key --delay 100 Up Up Return"));
  ASSERT_TRUE(WaitForLog("Application: show profile dialog"));
  ASSERT_TRUE(WaitNoPopup());
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !(window = Window()).isNull() && !HasPresenceDot(window, kAvatar); }, 30s,
      200ms))
      << "the header stayed over the profile page";
  Keep(window, "profile-page");

  CoreSays(R"({"type": "show_notification", "subtitle": "Disk almost full",
               "message": "Recordings are paused until space is freed.", "always_show": true})");
  Shown notification;
  ASSERT_TRUE(WaitPopup(&notification)) << "no notification on screen";
  const QImage screen = Screen();
  Keep(screen.copy(notification.area), "notification");
  EXPECT_GT(ColoursIn(screen, notification.area), 4) << "an empty notification";
}

// The start of a hosted session with a participant.
void StartAHostedSession() {
  ASSERT_EQ(testsupport::CoreSendToGui(testsupport::Parse(
                R"({"type": "session_id", "session_id": "e2e-window-1"})"))["status"],
            "ok");
  ASSERT_EQ(testsupport::CoreSendToGui(testsupport::Parse(
                R"({"type": "add_remote_user", "username": "Ann", "color": "#3366ff",
                    "privileges": "guest", "inputToken": false, "session_token": "peer-1",
                    "connection_type": "web"})"))["status"],
            "ok");
}

// A hosted session with a participant brings the session tab, with "Contacts" at the right of
// the selector. A version the server rejects then leaves the notice alone under the header.
TEST_P(MainWindowEndToEnd, AHostedSessionShowsTheSessionTabAndARejectedVersionTheNotice) {
  StartSignedInDemo();
  StartAHostedSession();
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state none to in call state host"));
  ASSERT_TRUE(WaitForLog("Application: adding a remote user Ann"));
  EXPECT_EQ(LastTabShown(), "session");
  QImage session;
  ASSERT_TRUE(WaitSessionTabDrawn(&session)) << "no tab link in the selector, or no row for Ann";
  Keep(session, "session-tab");

  CoreSays(R"({"type": "vn_version_rejected", "is_saas": false})");
  ASSERT_TRUE(WaitForLog("Application: version rejected"));
  QImage rejected;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        rejected = Window();
        return !rejected.isNull() && rejected.copy(kTabPage) != session.copy(kTabPage) &&
               ColoursIn(rejected, kTabPage) > 2 && ColoursIn(rejected, kLinkBox) == 1;
      },
      30s, 200ms))
      << "no notice in place of the session tab, or the selector stayed";
  Keep(rejected, "rejected-version");
}

// The selector's links move between the tabs during a hosted session: "Contacts", then
// "Session" drawn in its place selects the session tab again.
TEST_P(MainWindowEndToEnd, TheSelectorsLinksMoveBetweenTheTabs) {
  StartSignedInDemo();
  StartAHostedSession();
  ASSERT_TRUE(WaitForLog("Application: adding a remote user Ann"));
  QImage before;
  ASSERT_TRUE(WaitSessionTabDrawn(&before)) << "no tab link in the selector, or no row for Ann";
  ASSERT_TRUE(ClickAt(kTabLink));
  ASSERT_TRUE(testsupport::WaitFor([&] { return LastTabShown() == "contact"; }, 30s, 100ms))
      << "\"Contacts\" did not select the contacts tab";
  QImage contacts;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        contacts = Window();
        return !contacts.isNull() && contacts.copy(kLinkBox) != before.copy(kLinkBox) &&
               ColoursIn(contacts, kLinkBox) > 2;
      },
      30s, 200ms))
      << "\"Session\" was not drawn in place of \"Contacts\"";
  Keep(contacts, "selector-contacts");
  ASSERT_TRUE(ClickAt(kTabLink));
  ASSERT_TRUE(testsupport::WaitFor([&] { return LastTabShown() == "session"; }, 30s, 100ms))
      << "\"Session\" did not select the session tab";
}

// The window manager's close hides the window to the tray and tells the core; the tray's
// "Open Velnor" brings it back; "Quit" in the window's menu stops the service and ends the
// program.
TEST_P(MainWindowEndToEnd, ClosedToTheTrayOpenedFromItAndQuitFromTheMenu) {
  StartSignedInDemo();
  const Shown main = Main();
  ASSERT_FALSE(main.id.empty());
  ASSERT_EQ(LastVisibility(), true);
  ASSERT_EQ(display_.Status("wmctrl -i -c " + main.id), 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return LastVisibility() == false; }, 30s, 100ms))
      << "the core was not told that the window is hidden";
  ASSERT_TRUE(testsupport::WaitFor([&] { return Main().id.empty(); }, 30s, 100ms))
      << "the window stayed on screen";
  Keep(Screen(), "closed-to-tray");

  // A right click on the docked icon opens its menu; a click the icon missed while it was
  // docking is made again.
  Shown icon;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Shown& window : GuiWindows()) {
          if (window.area.width() <= 64 && window.area.height() <= 64) icon = window;
        }
        return !icon.id.empty();
      },
      60s, 100ms))
      << "no icon in the tray";
  Shown menu;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        Xdo("mousemove " + std::to_string(icon.area.center().x()) + " " +
            std::to_string(icon.area.center().y()) + " click 3");
        return testsupport::WaitFor([&] { return !(menu = Popup()).id.empty(); }, 5s, 100ms);
      },
      30s, 100ms))
      << "the icon's menu did not open";
  const QImage screen = Screen();
  Keep(screen.copy(menu.area.united(icon.area).adjusted(-20, -20, 20, 20) & screen.rect()),
       "tray-menu");
  // "Open Velnor", the first entry.
  ASSERT_TRUE(Xdo("key --delay 100 Down Return"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return !Main().id.empty(); }, 30s, 100ms))
      << "\"Open Velnor\" did not bring the window back";
  ASSERT_TRUE(testsupport::WaitFor([&] { return LastVisibility() == true; }, 30s, 100ms));
  KeepAround("reopened");

  ASSERT_TRUE(ClickAt(kCog));
  ASSERT_TRUE(WaitPopup(&menu)) << "the cog opened no menu";
  // "Quit", the last entry.
  ASSERT_TRUE(Xdo("key --delay 100 Up Return"));
  ASSERT_TRUE(WaitForCommand("stop_service"));
  EXPECT_TRUE(HasLog("Application: closing velnor"));
  EXPECT_TRUE(WaitGuiExit(60s).has_value()) << "velnor-gui did not end";
}

INSTANTIATE_TEST_SUITE_P(Schemes, MainWindowEndToEnd, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
