// The account statuses that the main window hands to the presence, the sharing state the
// sharing model reports, and the menu's entries.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QImage>

#include "common/foundation/pipe-frame.h"
#include "gui/app/presence-state.h"
#include "gui/main/profile-menu.h"
#include "gui/main/status-profile-widget.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/labels.h"
#include "main-test-support.h"

namespace {

// Makes the payload of a "user_data" status. The uid is fixed at "u-1", which
// UserDataFillsTheIdentity reads back.
Json::Value UserData(const std::string& email, const std::string& name) {
  Json::Value data(Json::objectValue);
  data["email"] = email;
  data["username"] = name;
  data["uid"] = "u-1";
  return data;
}

// PresenceTest gives each test a new widget and state and deletes both afterwards, so a test may
// leave a session or a rejected version behind.
class AccountStatusTest : public maintest::PresenceTest {
 protected:
  // The avatar's click opens the menu.
  bool ClickOpensMenu() {
    // A menu left open would pass for one opened by this click, so it is hidden first. No event
    // loop runs between the emit and the reading of the visibility: the menu has to open within
    // the emit itself.
    presence_->AccountMenu()->hide();
    emit presence_->Avatar()->AvatarClickedSignal();
    const bool open = presence_->AccountMenu()->isVisible();
    presence_->AccountMenu()->hide();
    return open;
  }
};

// Each row puts a fresh widget and state through "before", records what "act" emits, then checks
// the avatar and its click. Enabled and clickable are separate: "signin" leaves the avatar
// enabled, yet its click opens nothing.
TEST_F(AccountStatusTest, StatusesTable) {
  using Step = std::function<void(PresenceState*)>;
  // Turns one status into a Step. The capture by value keeps the JSON alive until the row runs,
  // after this call has returned.
  const auto status = [](const char* name, Json::Value data = Json::Value()) {
    return [=](PresenceState* p) { p->InConnectionStatus(name, data); };
  };
  const struct {
    const char* name;
    Step before;
    Step act;
    QStringList emitted;
    bool enabled;    // avatar and menu
    bool clickable;  // the avatar's click opens the menu
  } kCases[] = {
      {"user data: identity, availability, the e-mail to save",
       [](PresenceState*) {},
       status("user_data", UserData("a@b.c", "Ann")),
       {R"(OutServerNotAvailable("server_is_available"))", "OutGetUserDataFromSignalingServer()",
        R"(OutSaveSignalingUserEmail("a@b.c"))"},
       true,
       true},
      {"server not available twice: announced once",
       status("user_data", UserData("a@b.c", "Ann")),
       [&](PresenceState* p) {
         // The "before" step has announced the server as available, so the first call is a change
         // and the second is not: two calls, one line.
         p->InConnectionStatus("server_not_available", Json::Value());
         p->InConnectionStatus("server_not_available", Json::Value());
       },
       {R"(OutServerNotAvailable("server_not_available_and_in_call_state_none"))"},
       false,
       false},
      {"server not available while hosting",
       [](PresenceState* p) { p->SetSessionId("s"); },
       status("server_not_available"),
       {R"(OutServerNotAvailable("server_not_available_and_in_call_state_host"))"},
       false,
       false},
      {"server not available in the viewer",
       [](PresenceState* p) { p->SetJoinUser(true, false, false, false, false); },
       status("server_not_available"),
       {R"(OutServerNotAvailable("server_not_available_and_in_call_state_native_client"))"},
       false,
       false},
      {"user data after the server came back enables again",
       [](PresenceState* p) {
         // The outage follows a complete sign-in here, and the same user data must then bring all
         // three signals again, the e-mail to save included.
         p->InConnectionStatus("user_data", UserData("a@b.c", "Ann"));
         p->InConnectionStatus("server_not_available", Json::Value());
       },
       status("user_data", UserData("a@b.c", "Ann")),
       {R"(OutServerNotAvailable("server_is_available"))", "OutGetUserDataFromSignalingServer()",
        R"(OutSaveSignalingUserEmail("a@b.c"))"},
       true,
       true},
      {"sign-in takes the click away",
       status("user_data", UserData("a@b.c", "Ann")),
       status("signin"),
       {"OutSignIn()"},
       true,
       false},
      {"maintenance takes the click away and hands on its data",
       status("user_data", UserData("a@b.c", "Ann")),
       [](PresenceState* p) {
         Json::Value data(Json::objectValue);
         data["message"] = "back soon";
         p->InConnectionStatus("maintenance", data);
       },
       {R"(OutMaintenance({"message":"back soon"}))"},
       true,
       false},
      {"user data after the version was rejected: identity only",
       [](PresenceState* p) { p->InVNVersionRejected(true); },
       status("user_data", UserData("a@b.c", "Ann")),
       {R"(OutServerNotAvailable("server_is_available"))", R"(OutSaveSignalingUserEmail("a@b.c"))"},
       false,
       false},
      {"an unknown status does nothing",
       [](PresenceState*) {},
       status("get_auth_token"),
       {},
       true,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Rows must not see each other's session id, outage or rejected version, so both singletons
    // are replaced. That leaves the fixture's pointers stale; they are taken anew here and on the
    // next line.
    presence_ = maintest::FreshPresence();
    state_ = PresenceState::Instance();
    c.before(state_);
    // Recording starts after "before", so its signals don't count. The new state is not the object
    // SetUp connected: without RecordEverySignal its signals would go unheard.
    recorder_.Clear();
    recorder_.RecordEverySignal(state_);
    c.act(state_);
    QStringList seen;
    // Heard() has already dropped the signals meant for the widget; these four go too, as the
    // table doesn't list them. Matching the start is enough because the arguments follow the name.
    for (const QString& line : Heard()) {
      if (!line.startsWith("OutInCallStatusChanged") && !line.startsWith("OutContactMessage") &&
          !line.startsWith("OutSessionStarted") && !line.startsWith("OutSaveOldUserStatus")) {
        seen << line;
      }
    }
    // Whole lists are compared, so a repeated or misplaced signal fails just as a missing one
    // does.
    EXPECT_EQ(seen, c.emitted);
    EXPECT_EQ(presence_->Avatar()->isEnabled(), c.enabled);
    EXPECT_EQ(ClickOpensMenu(), c.clickable);
  }
}

TEST_F(AccountStatusTest, UserDataFillsTheIdentity) {
  state_->InConnectionStatus("user_data", UserData("ann@example.com", "Ann Lee"));
  EXPECT_EQ(state_->Email(), "ann@example.com");
  EXPECT_EQ(state_->Username(), "Ann Lee");
  EXPECT_EQ(state_->Uid(), "u-1");
  EXPECT_EQ(presence_->AccountMenu()->NameLabel()->text(), "Ann Lee");
  EXPECT_EQ(presence_->AccountMenu()->EmailLabel()->text(), "ann@example.com");
  EXPECT_TRUE(logs_.Has("StatusProfileWidget: user data receive, email is ann@example.com "
                        "username is Ann Lee",
                        kLogInfo));

  // Members of another type count as missing.
  Json::Value odd(Json::objectValue);
  odd["email"] = Json::Value(Json::arrayValue);
  // A number is converted, not dropped: 7 reads back as "7", while the array above gives an empty
  // e-mail.
  odd["username"] = 7;
  state_->InConnectionStatus("user_data", odd);
  EXPECT_EQ(state_->Email(), "");
  EXPECT_EQ(state_->Username(), "7");

  // The reset has to reach the menu as well as the state: the name label filled earlier is emptied
  // too.
  state_->ResetProfile();
  EXPECT_EQ(state_->Username(), "");
  EXPECT_EQ(state_->UserStatusText(), "");
  EXPECT_TRUE(state_->OldUserStatus().isNull());
  EXPECT_EQ(presence_->AccountMenu()->NameLabel()->text(), "");
}

// The account menu is made at its first opening; what the widget was told before shows in it.
TEST_F(AccountStatusTest, AMenuMadeLateShowsWhatWasToldBefore) {
  // If SetUp had made the menu already, the test would only show that an existing menu follows
  // updates.
  ASSERT_FALSE(presence_->AccountMenuMade());
  state_->InConnectionStatus("user_data", UserData("ann@example.com", "Ann Lee"));
  presence_->SetAccountDashboardEnabled(false);
  presence_->UpdateSaasTeamDetails(true, "Team A", "owner");
  // Three updates and still no menu: the widget has to keep the name, e-mail, team and dashboard
  // setting until the click.
  EXPECT_FALSE(presence_->AccountMenuMade());
  EXPECT_TRUE(ClickOpensMenu());
  ProfileMenu* menu = presence_->AccountMenu();
  EXPECT_EQ(menu->NameLabel()->text(), "Ann Lee");
  EXPECT_EQ(menu->EmailLabel()->text(), "ann@example.com");
  EXPECT_EQ(menu->TeamLabel()->text(), "Team A");
  EXPECT_EQ(menu->ManageAccountAction()->text(), "Edit profile...");
  // Once made, the menu hears the news itself.
  presence_->UpdateSaasTeamDetails(false, "", "");
  presence_->SetAccountDashboardEnabled(true);
  EXPECT_EQ(menu->TeamLabel()->text(), "Velnor");
  EXPECT_EQ(menu->ManageAccountAction()->text(), "Manage account...");
}

// Calls the widget's handler with plain numbers, so odd values are tried too: 0, 6 and -1 ask the
// core for nothing, yet close the menu as a real choice does.
TEST_F(AccountStatusTest, PresenceChosenInTheMenu) {
  const struct {
    int chosen;
    QStringList emitted;
  } kCases[] = {
      {Available, {maintest::SetStatusLine("Available")}},
      {Invisible, {maintest::SetStatusLine("Invisible")}},
      {InCall, {maintest::SetStatusLine("InCall")}},
      {0, {}},
      {6, {}},
      {-1, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.chosen);
    // popup() returns at once, unlike exec(), so the test goes on with the menu open. Without it
    // the visibility check below would prove nothing.
    presence_->AccountMenu()->popup(QPoint(100, 100));
    recorder_.Clear();
    presence_->UserStatusChangedFromProfileMenu(static_cast<UserStatus>(c.chosen));
    EXPECT_EQ(Heard(), c.emitted);
    EXPECT_FALSE(presence_->AccountMenu()->isVisible());
  }
}

// Hiding the presence widget, or the menu itself, closes the menu; a rejected version leaves the
// avatar with the arrow cursor.
TEST_F(AccountStatusTest, HidingClosesTheMenu) {
  // Shown first, so that the hide() below is a real change of visibility.
  presence_->show();
  ProfileMenu* menu = presence_->AccountMenu();
  menu->popup(QPoint(50, 50));
  ASSERT_TRUE(menu->isVisible());
  presence_->hide();
  EXPECT_FALSE(menu->isVisible());

  EXPECT_EQ(presence_->Avatar()->cursor().shape(), Qt::PointingHandCursor);
  // The rejection lies in the call, not in its argument: false still leaves VersionRejected()
  // true.
  state_->InVNVersionRejected(false);
  EXPECT_EQ(presence_->Avatar()->cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(state_->VersionRejected());
}

// A grab mode's picture: the PNG the share pickers show, at the Part's size.
QSize PictureSize(const QString& base64) {
  // Data that doesn't decode leaves a null image of size 0 x 0, so a broken picture fails the
  // comparison with the expected size.
  QImage image;
  image.loadFromData(QByteArray::fromBase64(base64.toLatin1()), "PNG");
  return image.size();
}

// The sharing model's current-state documents, as its worker hands them over.
TEST_F(AccountStatusTest, SharingStateFromCurrentStateDocuments) {
  const QString windowIcon = "iVBORw0KGgo=";
  // Every document holds all three titles and the window's icon, whatever its mode, so a wrong
  // pick shows: "ScreenArea" must give "Portion of Screen 1" although "Screen 1" is there too.
  const auto document = [&](const std::string& mode) {
    Json::Value state(Json::objectValue);
    state["grab_info"]["grab_mode"] = mode;
    state["grab_info"]["follow_mouse"] = false;
    state["shared_screen_title"]["short_title"] = "Screen 1";
    state["shared_screen_area_title"]["short_title"] = "Portion of Screen 1";
    state["shared_window_title"]["short_title"] = "Editor";
    state["shared_window_icon"] = windowIcon.toStdString();
    return state;
  };
  // The title for "None" comes from no member of the document. "Sideways" is still stored as the
  // grab mode, but gives a null title and no icon.
  const struct {
    std::string mode;
    std::string title;  // compact JSON
    QSize icon;         // of the grab mode's picture; empty: none
    bool windowIcon;
  } kCases[] = {
      {"None", R"({"short_title":"Voice only","type":"audio_only"})", QSize(16, 17), false},
      {"Desktop", R"({"short_title":"Screen 1"})", QSize(16, 17), false},
      {"ScreenArea", R"({"short_title":"Portion of Screen 1"})", QSize(15, 14), false},
      {"Window", R"({"short_title":"Editor"})", QSize(), true},
      {"Sideways", "null", QSize(), false},
  };
  // The rows share one state with no reset between them, so an update must also clear what the
  // last one left: "Sideways" has to remove the icon set by "Window".
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    state_->UpdateSharingState(document(c.mode));
    EXPECT_EQ(state_->GrabMode().toStdString(), c.mode);
    EXPECT_EQ(WriteCompactJson(state_->SharingTitle()), c.title);
    if (c.windowIcon) {
      EXPECT_EQ(state_->SharingIcon(), windowIcon);
    } else if (c.icon.isEmpty()) {
      EXPECT_EQ(state_->SharingIcon(), "");
    } else {
      EXPECT_EQ(PictureSize(state_->SharingIcon()), c.icon);
    }
  }
  // "Unknown" keeps what was there.
  state_->UpdateSharingState(document("Desktop"));
  // Unlike "Sideways", this mode is not stored: mode and title stay at the values of "Desktop",
  // and an error is logged.
  state_->UpdateSharingState(document("Unknown"));
  EXPECT_EQ(state_->GrabMode(), "Desktop");
  EXPECT_EQ(WriteCompactJson(state_->SharingTitle()), R"({"short_title":"Screen 1"})");
  EXPECT_TRUE(logs_.Has("StatusProfileWidget: grab mode Unknown", kLogError));
  // Neither emits anything: readers take the members.
  EXPECT_TRUE(Heard().isEmpty());
}

// The sharing model's worker writes the sharing members and reads the session id while the main
// thread changes the session: every read is whole.
TEST_F(AccountStatusTest, SharingMembersFromAnotherThread) {
  // Both threads use these two, hence the atomics. The worker only counts; the check on the count
  // waits until it has ended.
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  // Only the first id starts a call: the others keep it (host to host).
  std::thread worker([&] {
    Json::Value state(Json::objectValue);
    state["grab_info"]["grab_mode"] = "Desktop";
    state["shared_screen_title"]["short_title"] = "Screen 1";
    while (!stop) {
      state_->UpdateSharingState(state);
      const std::string id = state_->RunningSessionId();
      // Empty is allowed, since the worker may run before the first SetSessionId. Beyond that only
      // the two full ids are; a mixture or a cut-off id counts as torn.
      if (!id.empty() && id != "session-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" &&
          id != "session-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb") {
        ++torn;
      }
    }
  });
  // i = 0 is even, so the "b" id is set first and the "a" id follows at i = 1.
  for (int i = 0; i < 200; ++i) {
    state_->SetSessionId(i % 2 ? "session-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                               : "session-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    // Empty until the worker's first pass, "Desktop" afterwards. An ASSERT that failed here would
    // return with the thread still joinable, and its destructor would end the process.
    EXPECT_EQ(state_->GrabMode().isEmpty() || state_->GrabMode() == "Desktop", true);
  }
  // Must come before join(), as the worker loops until it sees the flag.
  stop = true;
  worker.join();
  EXPECT_EQ(torn.load(), 0);
}

// The presence entry of the menu for each presence.
TEST_F(AccountStatusTest, MenuEntriesPerPresence) {
  ProfileMenu* menu = presence_->AccountMenu();
  // 0 and 9 give an empty, enabled entry with no icon; "In Call" is the one that is disabled.
  const struct {
    int status;
    const char* text;
    bool enabled;
    bool icon;
  } kCases[] = {
      {0, "", true, false},        {Available, "Online", true, true},
      {Busy, "Do Not Disturb", true, true}, {Away, "Away", true, true},
      {Invisible, "Invisible", true, true}, {InCall, "In Call", false, true},
      {9, "", true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    menu->SetStatus(static_cast<UserStatus>(c.status));
    EXPECT_EQ(menu->StatusMenuAction()->text(), c.text);
    EXPECT_EQ(menu->StatusMenuAction()->isEnabled(), c.enabled);
    EXPECT_EQ(!menu->StatusMenuAction()->icon().isNull(), c.icon);
  }
  // The dot: a filled circle of 8 px at (4, 4) in the presence's colour.
  const QImage dot = menu->StatusIcon(InCall).pixmap(QSize(16, 16)).toImage();
  // The circle spans 4 to 12 on both axes: (8, 8) is its centre, while (1, 1) and (14, 8) lie
  // outside and must stay transparent.
  EXPECT_EQ(dot.pixelColor(8, 8), QColor("#ef4444"));
  EXPECT_EQ(dot.pixelColor(1, 1).alpha(), 0);
  EXPECT_EQ(dot.pixelColor(14, 8).alpha(), 0);

  // The entries, in order, and the presences the submenu offers.
  menu->SetStatus(InCall);
  QStringList entries;
  for (QAction* action : menu->actions()) {
    entries << (action->isSeparator() ? "-" : action->text());
  }
  EXPECT_EQ(entries, QStringList({"", "-", "In Call", "Manage account...", "-", "Sign Out"}));
  // "In Call" can be shown as the current presence, but is not offered as a choice.
  QStringList presences;
  for (QAction* action : menu->StatusMenu()->actions()) presences << action->text();
  EXPECT_EQ(presences, QStringList({"Online", "Do Not Disturb", "Away", "Invisible"}));

  menu->SetAccountDashboardEnabled(false);
  EXPECT_EQ(menu->ManageAccountAction()->text(), "Edit profile...");
  menu->SetAccountDashboardEnabled(true);
  EXPECT_EQ(menu->ManageAccountAction()->text(), "Manage account...");

  // Triggering an action needs no open menu. Index 2 of the submenu is "Away", as the list above
  // has it.
  recorder_.Clear();
  menu->ManageAccountAction()->trigger();
  menu->SignOutAction()->trigger();
  menu->StatusMenu()->actions().at(2)->trigger();
  EXPECT_EQ(Heard(), QStringList({"OpenAccountDetailsDialog()", "OutSignOut()",
                                  maintest::SetStatusLine("Away")}));
}

TEST_F(AccountStatusTest, MenuLabelsAndTeam) {
  ProfileMenu* menu = presence_->AccountMenu();
  const QString longText(300, QChar('w'));
  presence_->UpdateSaasTeamDetails(true, longText, "admin");
  menu->SetName(longText);
  menu->SetEmail(longText + "@example.com");
  // The menu is never shown in this test, so style and layout are applied by hand before the
  // widths are measured.
  menu->ensurePolished();
  menu->Header()->adjustSize();
  const struct {
    ElidedLabel* label;
    int width;
  } kLabels[] = {{menu->TeamLabel(), 110}, {menu->NameLabel(), 150}, {menu->EmailLabel(), 150}};
  for (const auto& l : kLabels) {
    EXPECT_EQ(l.label->width(), l.width);
    // U+2026 is the ellipsis. The next check measures the shortened text with it, so the whole
    // must fit the label.
    EXPECT_TRUE(l.label->Elided().endsWith(QChar(0x2026))) << l.label->Elided().toStdString();
    EXPECT_LE(l.label->fontMetrics().horizontalAdvance(l.label->Elided()), l.width);
  }
  // The flag wins over the name: with false, "Acme" is ignored.
  presence_->UpdateSaasTeamDetails(false, "Acme", "admin");
  EXPECT_EQ(menu->TeamLabel()->text(), "Velnor");

  // An empty e-mail draws the avatar without a name too.
  menu->SetName("Ann Lee");
  menu->SetEmail("");
  // Drawn by the same class at 40 x 40, so the two pictures can be compared pixel by pixel.
  AvatarWidget reference(QSize(40, 40), false);
  reference.SetUser("", "", Qt::transparent, false);
  EXPECT_EQ(menu->HeaderAvatar()->Shown().toImage(), reference.Shown().toImage());
  // The name set earlier comes back with the e-mail, without a second SetName().
  menu->SetEmail("ann@example.com");
  reference.SetUser("ann@example.com", "Ann Lee", Qt::transparent, false);
  EXPECT_EQ(menu->HeaderAvatar()->Shown().toImage(), reference.Shown().toImage());
}

// A presence request that the core refuses shows the box and keeps the presence.
TEST_F(AccountStatusTest, RefusedRepliesShowTheBoxAndKeepThePresence) {
  const struct {
    const char* action;
    const char* title;
    const char* text;
    const char* line;
  } kCases[] = {
      {"get_user_status", "Get status", "Cannot retrieve status.",
       "Status profile, cannot retrieve status"},
      {"set_user_status", "Set status", "Cannot set status.", "Status profile, cannot set status"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.action);
    // The refused reply carries "Busy" while "Away" is confirmed, so a reply applied by mistake
    // would change the text.
    maintest::ConfirmPresence(state_, "Away");
    // The empty string stands for a reply with no status member at all, which must count as a
    // refusal too.
    for (const char* status : {"error", ""}) {
      maintest::SeenBox box;
      // Has to be set up before the reply goes in: the box is expected to come and go within
      // InMessageContact.
      maintest::CloseNextModalBox(&box);
      Json::Value reply = maintest::ContactReply(c.action, status, "Busy");
      if (std::string(status).empty()) reply["output"].removeMember("status");
      state_->InMessageContact(reply);
      EXPECT_TRUE(box.seen);
      EXPECT_EQ(box.title, c.title);
      EXPECT_EQ(box.text, c.text);
      EXPECT_EQ(state_->UserStatusText(), "Away");
    }
    // Both refusals log the same line, which makes two for each action.
    EXPECT_EQ(logs_.Count(c.line, kLogError), 2);
  }
}

}  // namespace
