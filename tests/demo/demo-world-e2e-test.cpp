// The scenes of scripts/run's world (tools/core-standin/world/*.jsonl, the avatars of
// tools/server-standin/world/) played through velnor-gui signed in against both stand-ins: the
// contacts tab fills and a contact comes online, a call becomes a session with the contact in it,
// and a contact's call to show a screen opens the viewer on a moving pattern.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSet>

#include "common/foundation/pipe-frame.h"
#include "demo-world-fixture.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

namespace {

using demoworld::DemoWorld;
using testsupport::Parse;
using testsupport::WaitFor;
using namespace std::chrono_literals;

class DemoViewer : public DemoWorld {
 protected:
  // Of the sampled pixels of `area`, how many look like the stand-in's screen pattern, at any
  // scale: blue counts the column and green the row, so a pixel's right neighbour has the same
  // green and a blue at most two steps on. `colours` counts the distinct colours sampled.
  static int PatternPixels(const QImage& picture, const QRect& area, int* sampled, int* colours) {
    int count = 0;
    *sampled = 0;
    QSet<QRgb> seen;
    const QRect inside = area.intersected(picture.rect().adjusted(0, 0, -1, 0));
    for (int y = inside.top(); y <= inside.bottom(); y += 7) {
      for (int x = inside.left(); x <= inside.right(); x += 7) {
        ++*sampled;
        const QColor c = picture.pixelColor(x, y);
        const QColor right = picture.pixelColor(x + 1, y);
        seen.insert(c.rgb());
        count += ((right.blue() - c.blue()) & 0xff) <= 2 && right.green() == c.green();
      }
    }
    *colours = static_cast<int>(seen.size());
    return count;
  }
};

TEST_F(DemoWorld, TheContactsAreListedWithTheirAvatarsAndOneComesOnline) {
  ASSERT_NO_FATAL_FAILURE(StartWorld({"contacts.jsonl"}));
  // The request first, then the online contacts, then the offline one.
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 0 shows linus@velnor.example"));
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 1 shows ada@velnor.example"));
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 5 shows alan@velnor.example"));
  EXPECT_TRUE(WaitFor([&] { return AvatarRequests("ada@velnor.example") > 0; }, 30s, 100ms))
      << "no avatar asked of the server";
  Keep("contacts");
  // Alan comes online a few seconds after the list: he moves up among the online contacts.
  ASSERT_TRUE(WaitFor([&] { return SceneLineDelivered("contacts", 5); }, 60s, 100ms))
      << "the contact's arrival was not delivered";
  EXPECT_TRUE(WaitForLog("ContactListWidget: slot 2 shows alan@velnor.example"));
  Keep("contact-online");
}

// Linus's request shows his e-mail address, as a request does; accepted, he is a contact, online,
// listed by his name among the others.
TEST_F(DemoWorld, ARequestAcceptedBecomesAContactListedByName) {
  ASSERT_NO_FATAL_FAILURE(StartWorld({"contacts.jsonl", "request.jsonl"}));
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 0 shows linus@velnor.example"));
  // Alan comes online first: the order below does not change with him any more.
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 2 shows alan@velnor.example"));
  const QRect window = Geometry(MainWindowId());
  const QRect dot = FirstAvailableDot(window);
  ASSERT_GE(dot.width(), 6) << "no available contact drawn";
  // The request's row lies one row (55 px) above Ada's; its Accept button 48 px from the list's
  // right edge.
  const int rowY = dot.center().y() - 14 - 55;
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(window.center().x()) + " " +
                  std::to_string(rowY)));
  Keep("request");
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const Json::Value& sent : Commands("contact_message")) {
          if (sent["data"]["action"] == "approve") return true;
        }
        Xdo("mousemove " + std::to_string(window.right() - 48) + " " + std::to_string(rowY) +
            " click 1");
        return false;
      },
      30s, 1s))
      << "the request was never accepted";
  EXPECT_EQ(Commands("contact_message").back()["data"]["email"], "linus@velnor.example");
  // Among the available ones by name (Ada, Alan, Ben, Linus), before Grace (busy) and Katherine
  // (away).
  EXPECT_TRUE(WaitForLog("ContactListWidget: slot 3 shows linus@velnor.example"));
  ASSERT_TRUE(Xdo("mousemove 1 1"));
  Keep("request-accepted");
}

// The interface started again (a language chosen and the restart accepted, a crash) finds the
// sign-in page with the e-mail kept; the password given, the demo's core reports the event-bus
// link again and the user is signed in, not left on "Signing in...".
TEST_F(DemoWorld, AnInterfaceStartedAgainSignsInAgain) {
  ASSERT_NO_FATAL_FAILURE(StartSignedInDemo());
  const std::string signedIn =
      "StatusProfileWidget: user data receive, email is demo@velnor.example username is Demo";
  ASSERT_NO_FATAL_FAILURE(RestartGui());
  ASSERT_TRUE(WaitFor(
      [&] { return CountLog("SignInWidget: initialization of signin widget") >= 2; }, 60s, 50ms));
  ASSERT_TRUE(ActivateMainWindow());
  ASSERT_TRUE(Xdo("key Tab") && Type("demo-password") && Xdo("key Return"));
  EXPECT_TRUE(WaitFor([&] { return CountLog(signedIn) >= 2; }, 60s, 50ms))
      << "the second sign-in never went through";
}

TEST_F(DemoWorld, ACalledContactAcceptsAndJoinsTheSession) {
  ASSERT_NO_FATAL_FAILURE(StartWorld({"contacts.jsonl", "call.jsonl"}));
  ASSERT_NO_FATAL_FAILURE(CallAda());
  Keep("session");
  // She came through the call's invitation: its entry is removed by its token.
  EXPECT_FALSE(HasLog("Invitation list: remove item failed."));
  // The session's running time, in the pill amid the selector under the header, moves on: once
  // it is told and again a second later.
  const QRect window = Geometry(MainWindowId());
  const QRect pill(window.left() + 150, window.top() + 57, 120, 36);
  QImage shown = Screen().copy(pill);
  for (int change = 0; change < 2; ++change) {
    QImage now;
    ASSERT_TRUE(WaitFor([&] { return (now = Screen().copy(pill)) != shown; }, 30s, 200ms))
        << "the session's running time stands still";
    shown = now;
  }
  // Ada's pointer, as the core relays it on velnor-gui's input pipe: velnor-gui takes it.
  const Json::Value moved = testsupport::CoreControl(Parse(R"({"type":"input_send","event":{
      "session_token":"ada","type":"mousemove","share_id":"","x":0.5,"y":0.5,
      "username":"Ada Lovelace","color":"#3366ff","interaction_mode":{"type":"control"}}})"));
  EXPECT_EQ(moved["status"], "ok") << WriteCompactJson(moved);
  EXPECT_EQ(moved["reply"]["status"], "ok") << WriteCompactJson(moved);
}

// The user ends the call with the session tab's End: the session ends everywhere (Ada leaves,
// hosting stops, the contacts come back, her link is no longer measured); calling her again is
// a new session that she joins again.
TEST_F(DemoWorld, EndEndsTheSessionAndASecondCallIsANewOne) {
  // The rating page would stand over the contacts after a session with a participant.
  coreArgs_.insert(coreArgs_.end(), {"--config-set", "rating/enabled=false"});
  ASSERT_NO_FATAL_FAILURE(StartWorld({"contacts.jsonl", "call.jsonl"}));
  ASSERT_NO_FATAL_FAILURE(CallAda());
  Keep("first-session");
  const size_t contactTabs = CountLog("Application: show contact tab");
  ASSERT_NO_FATAL_FAILURE(PressEnd());
  ASSERT_TRUE(WaitForLog(
      "User list (session) changed, user count: 0, invite count: 0, Slack call state: false, "
      "MSTeams call state: false"));
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state host, swaping session is 0"));
  ASSERT_TRUE(WaitFor([&] { return CountLog("Application: show contact tab") > contactTabs; },
                      30s, 100ms));
  // The scene stops measuring her link with the session's end, then waits for the next call.
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const Json::Value& played : testsupport::CoreRecordLines("script", record_)) {
          if (played["script"] == "call" && played["again"] == true) return true;
        }
        return false;
      },
      30s, 100ms))
      << "the call's scene never finished";
  Keep("after-end");

  ASSERT_NO_FATAL_FAILURE(CallAda());
  EXPECT_EQ(CountLog("StatusProfileWidget: in call state none to in call state host"), 2u);
  Keep("second-session");
}

// Whether `area` of `picture` holds a presence dot of `colour` (a few pixels of it, give or take
// the antialiasing).
bool HasDot(const QImage& picture, const QRect& area, const QColor& colour) {
  int count = 0;
  const QRect inside = area.intersected(picture.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      count += std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                   std::abs(pixel.blue() - colour.blue()) <=
               6;
    }
  }
  return count >= 6;
}

// Signed in, the header's avatar shows the presence the server keeps for the user; one picked in
// the account menu is asked of the core, and once answered it holds: the avatar's dot and the
// menu's presence entry show it.
TEST_F(DemoWorld, ThePresencePickedInTheAccountMenuHolds) {
  ASSERT_NO_FATAL_FAILURE(StartWorld({}));
  // The avatar at the left of the header, 20 px in, 5 px down, 40 px square.
  const QRect window = Geometry(MainWindowId());
  const QRect avatar(window.left() + 20, window.top() + 5, 40, 40);
  ASSERT_TRUE(WaitFor([&] { return HasDot(Screen(), avatar, QColor("#4ade80")); }, 30s, 200ms))
      << "the avatar shows no presence after the sign-in";
  // The menu under the avatar: from its bottom "Sign Out", "Edit profile...", the presence
  // entry; its submenu from "Online" down to "Away".
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const Json::Value& sent : Commands("contact_message")) {
          if (sent["data"]["action"] == "set_user_status") return true;
        }
        Xdo("mousemove " + std::to_string(avatar.center().x()) + " " +
            std::to_string(avatar.center().y()) + " click 1 sleep 1 key --delay 200 Up Up Up Right "
            "Down Down Return");
        return false;
      },
      30s, 1s))
      << "no presence was asked of the core";
  EXPECT_EQ(Commands("contact_message").back()["data"]["user_status"], "Away");
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: set user status Away"));
  ASSERT_TRUE(Xdo("mousemove 1 1"));
  EXPECT_TRUE(WaitFor([&] { return HasDot(Screen(), avatar, QColor("#fb923c")); }, 30s, 200ms))
      << "the avatar does not show the presence picked";
  // Opened again, the menu's presence entry shows it: its orange dot beside the avatar's.
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(avatar.center().x()) + " " +
                  std::to_string(avatar.center().y()) + " click 1 mousemove 1 1"));
  EXPECT_TRUE(WaitFor(
      [&] {
        return HasDot(Screen(), QRect(window.left(), avatar.bottom() + 5, 330, 140),
                      QColor("#fb923c"));
      },
      30s, 200ms))
      << "the account menu's presence entry does not show the presence";
  Keep("presence-away");
}

// "Sign Out" in the account menu: the core lets go of the event-bus link, the sign-in page comes
// back, and signing in again opens the link again and shows the account, its contacts as they
// are now: Alan, who came online after the first list, among the online ones.
TEST_F(DemoWorld, SignedOutTheSignInPageComesBackAndASecondSignInGoesThrough) {
  ASSERT_NO_FATAL_FAILURE(StartWorld({"contacts.jsonl"}));
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 2 shows alan@velnor.example"));
  const QRect window = Geometry(MainWindowId());
  const QRect avatar(window.left() + 20, window.top() + 5, 40, 40);
  const size_t signInPages = CountLog("ConnectionWidget: page signin");
  ASSERT_TRUE(WaitFor(
      [&] {
        if (HasLog("Application: user signout")) return true;
        Xdo("mousemove " + std::to_string(avatar.center().x()) + " " +
            std::to_string(avatar.center().y()) + " click 1 sleep 1 key --delay 200 Up Return");
        return false;
      },
      30s, 1s))
      << "\"Sign Out\" did not sign out";
  ASSERT_TRUE(WaitFor(
      [&] { return CountLog("ConnectionWidget: page signin") > signInPages; }, 30s, 100ms))
      << "the sign-in page did not come back: the window waits on \"Signing out...\"";
  Keep("signed-out");
  ASSERT_TRUE(ActivateMainWindow());
  ASSERT_TRUE(Xdo("key ctrl+a"));
  ASSERT_TRUE(FillTwoFieldsAndSend("demo@velnor.example", "demo-password"));
  EXPECT_TRUE(WaitFor(
      [&] {
        return CountLog("StatusProfileWidget: user data receive, email is demo@velnor.example "
                        "username is Demo") >= 2;
      },
      30s, 100ms))
      << "the second sign-in did not go through";
  EXPECT_TRUE(WaitFor(
      [&] { return CountLog("ContactListWidget: slot 2 shows alan@velnor.example") >= 2; }, 30s,
      100ms))
      << "Alan is listed as he was at the first sign-in, not as he is now";
}

TEST_F(DemoViewer, AContactShowsAScreenThatTheViewerDrawsMoving) {
  ASSERT_NO_FATAL_FAILURE(
      StartWorld({"contacts.jsonl", "viewer.jsonl", "viewer-statistics.jsonl"}));
  // Ben's call pops up; its green "Accept" joins his session.
  std::vector<std::pair<QRect, std::string>> popups;
  ASSERT_TRUE(WaitFor([&] { return !(popups = GuiWindowsOfSize(QSize(356, 456))).empty(); },
                      90s, 200ms))
      << "Ben's call never showed";
  const QRect popup = popups.front().first;
  QRect accept;
  ASSERT_TRUE(WaitFor(
      [&] {
        const QImage shot = Screen();
        accept = QRect();
        if (shot.isNull()) return false;
        for (int y = popup.top(); y <= popup.bottom(); ++y) {
          for (int x = popup.left(); x <= popup.right(); ++x) {
            if (shot.pixelColor(x, y) == QColor("#22c55e")) accept |= QRect(x, y, 1, 1);
          }
        }
        return accept.width() > 40;
      },
      30s, 200ms));
  Keep("screen-call");
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(accept.center().x()) + " " +
                  std::to_string(accept.center().y()) + " click 1"));
  std::string viewer;
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string ids =
            display_.Run("xdotool search --onlyvisible --name \"^Ben Carter.s screen\"");
        viewer = ids.substr(0, ids.find('\n'));
        return !viewer.empty();
      },
      60s, 200ms))
      << display_.Run("wmctrl -l");
  // The pattern below the window's bar changes from one picture to the next.
  QImage first, second;
  QRect area;
  const auto patternShown = [&](QImage* shot) {
    Xdo("windowraise " + viewer);
    *shot = Screen();
    area = Geometry(viewer).adjusted(0, 140, 0, -20);
    int sampled = 0, colours = 0;
    const int matching = PatternPixels(*shot, area, &sampled, &colours);
    return sampled > 0 && matching >= sampled * 8 / 10 && colours >= sampled / 4;
  };
  ASSERT_TRUE(WaitFor([&] { return patternShown(&first); }, 60s, 200ms)) << "no pattern shown";
  EXPECT_TRUE(WaitFor(
      [&] { return patternShown(&second) && second.copy(area) != first.copy(area); }, 30s, 200ms))
      << "the screen does not move";
  testsupport::SaveScreenshot(second.copy(Geometry(viewer)), "demo-world-viewer");
}

}  // namespace
