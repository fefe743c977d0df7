// The scenes of scripts/run's world (tools/core-standin/world/*.jsonl, the avatars of
// tools/server-standin/world/) played through velnor-gui signed in against both stand-ins: the
// contacts tab fills and a contact comes online, a call becomes a session with the contact in it,
// and a contact's call to show a screen opens the viewer on a moving pattern.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QRect>
#include <QSet>

#include "common/foundation/pipe-frame.h"
#include "support/core-standin.h"
#include "support/gui-programs.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

namespace {

using testsupport::Parse;
using testsupport::WaitFor;

// The presence dot of an available contact.
const QColor kAvailable(74, 222, 128);

class DemoWorld : public testsupport::GuiProgramsTest {
 protected:
  // Signed in with the one-time tips seen (they would stand over the rows), the world's avatars
  // served, and the scenes named (file names of the world) playing.
  void StartWorld(const std::vector<std::string>& scenes) {
    coreArgs_ = {"--config-set", R"(onboarding/seen=["add_contact","instant_meeting",)"
                                 R"("schedule_meeting","contact_call","contact_chat"])"};
    for (const std::string& scene : scenes) {
      coreArgs_.push_back("--script");
      coreArgs_.push_back(testsupport::SourcePath("tools/core-standin/world/" + scene));
    }
    // The rules' pictures by their absolute path: the server reads this test's copy of them.
    const std::string world = testsupport::SourcePath("tools/server-standin/world");
    Json::Value rules = Parse(testsupport::ReadFile(world + "/avatars.json"))["rules"];
    for (Json::Value& rule : rules) rule["file"] = world + "/" + rule["file"].asString();
    avatarsFromServer_ = true;
    ASSERT_NO_FATAL_FAILURE(StartSignedInDemo(rules));
  }

  // The top-most presence dot of an available contact in `area`, once drawn.
  QRect FirstAvailableDot(const QRect& area) const {
    QRect dot;
    WaitFor(
        [&] {
          const QImage shot = Screen();
          dot = QRect();
          if (shot.isNull()) return false;
          for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
              if (shot.pixelColor(x, y) != kAvailable) continue;
              if (dot.isEmpty() || y <= dot.top() + 12) dot |= QRect(x, y, 1, 1);
            }
          }
          return dot.width() >= 6;
        },
        30s, 100ms);
    return dot;
  }

  void Keep(const std::string& step) {
    QImage shot;
    WaitFor([&] { return !(shot = Screen()).isNull(); }, 30s, 100ms);
    testsupport::SaveScreenshot(shot, "demo-world-" + step);
  }

  size_t AvatarRequests(const std::string& email) const {
    const std::string digest =
        QCryptographicHash::hash(QByteArray::fromStdString(email), QCryptographicHash::Md5)
            .toHex()
            .toStdString();
    size_t count = 0;
    for (const Json::Value& request : server_.Requests()) {
      count += request["target"].asString().starts_with("/avatar/" + digest + ".jpg");
    }
    return count;
  }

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
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const Json::Value& line : testsupport::CoreRecordLines("script", record_)) {
          if (line["script"] == "contacts" && line["line"] == 5 && line["delivered"].asBool()) {
            return true;
          }
        }
        return false;
      },
      60s, 100ms))
      << "the contact's arrival was not delivered";
  EXPECT_TRUE(WaitForLog("ContactListWidget: slot 2 shows alan@velnor.example"));
  Keep("contact-online");
}

TEST_F(DemoWorld, ACalledContactAcceptsAndJoinsTheSession) {
  ASSERT_NO_FATAL_FAILURE(StartWorld({"contacts.jsonl", "call.jsonl"}));
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 1 shows ada@velnor.example"));
  const QRect window = Geometry(MainWindowId());
  const QRect dot = FirstAvailableDot(window);
  ASSERT_GE(dot.width(), 6) << "no available contact drawn";
  // Over Ada's row its buttons show; the call button sits 99 px from the list's right edge.
  const int rowY = dot.center().y() - 14;
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(window.center().x()) + " " +
                  std::to_string(dot.center().y())));
  ASSERT_TRUE(WaitFor(
      [&] {
        Xdo("mousemove " + std::to_string(window.right() - 99) + " " + std::to_string(rowY) +
            " click 1");
        for (const Json::Value& sent : Commands("contact_message")) {
          if (sent["data"]["action"] == "invite_contact") return true;
        }
        return false;
      },
      30s, 1s))
      << "the call never left";
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state none to in call state host"));
  ASSERT_TRUE(WaitForLog(
      "User list (session) changed, user count: 1, invite count: 0, Slack call state: false, "
      "MSTeams call state: false"));
  Keep("session");
  // Ada's pointer, as the core relays it on velnor-gui's input pipe: velnor-gui takes it.
  const Json::Value moved = testsupport::CoreControl(Parse(R"({"type":"input_send","event":{
      "session_token":"ada","type":"mousemove","share_id":"","x":0.5,"y":0.5,
      "username":"Ada Lovelace","color":"#3366ff","interaction_mode":{"type":"control"}}})"));
  EXPECT_EQ(moved["status"], "ok") << WriteCompactJson(moved);
  EXPECT_EQ(moved["reply"]["status"], "ok") << WriteCompactJson(moved);
}

TEST_F(DemoWorld, AContactShowsAScreenThatTheViewerDrawsMoving) {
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
