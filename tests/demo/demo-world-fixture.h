#pragma once

// velnor-gui signed in against both stand-ins, playing scenes of scripts/run's world
// (tools/core-standin/world/*.jsonl, the avatars of tools/server-standin/world/), and what a user
// does and sees there: the contacts' rows, Ada's call, screenshots.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QRect>

#include "support/core-standin.h"
#include "support/gui-programs.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

namespace demoworld {

using namespace std::chrono_literals;

// The presence dot of an available contact.
inline const QColor kAvailable(74, 222, 128);

class DemoWorld : public testsupport::GuiProgramsTest {
 protected:
  // Signed in with the one-time tips seen (they would stand over the rows), the world's avatars
  // served, and the scenes named (file names of the world) playing.
  void StartWorld(const std::vector<std::string>& scenes) {
    coreArgs_.insert(coreArgs_.end(),
                     {"--config-set", R"(onboarding/seen=["add_contact","instant_meeting",)"
                                      R"("schedule_meeting","contact_call","contact_chat",)"
                                      R"("host_select_share","host_interaction_mode"])"});
    for (const std::string& scene : scenes) {
      coreArgs_.push_back("--script");
      coreArgs_.push_back(testsupport::SourcePath("tools/core-standin/world/" + scene));
    }
    // The rules' pictures by their absolute path: the server reads this test's copy of them.
    const std::string world = testsupport::SourcePath("tools/server-standin/world");
    Json::Value rules =
        testsupport::Parse(testsupport::ReadFile(world + "/avatars.json"))["rules"];
    for (Json::Value& rule : rules) rule["file"] = world + "/" + rule["file"].asString();
    avatarsFromServer_ = true;
    ASSERT_NO_FATAL_FAILURE(StartSignedInDemo(rules));
  }

  // The top-most presence dot of an available contact in `area` (a main window), once drawn:
  // below the header, whose avatar shows the user's own presence.
  QRect FirstAvailableDot(const QRect& window) const {
    const QRect area = window.adjusted(0, 51, 0, 0);
    QRect dot;
    testsupport::WaitFor(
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

  // Ada, the first available contact, called from her row as a user calls her: the call
  // button (a voice call), or with `shareScreen` its arrow's menu and the screen in it. Returns
  // once she has joined the session the user now hosts.
  void CallAda(bool shareScreen = false) {
    ASSERT_TRUE(WaitForLog("ContactListWidget: slot 1 shows ada@velnor.example"));
    // A call after an earlier one: what that one left in the record and the log counts.
    const auto invites = [&] {
      size_t count = 0;
      for (const Json::Value& sent : Commands("contact_message")) {
        count += sent["data"]["action"] == "invite_contact";
      }
      return count;
    };
    const size_t invitedBefore = invites();
    const char* hosting = "StatusProfileWidget: in call state none to in call state host";
    const char* joined =
        "User list (session) changed, user count: 1, invite count: 0, Slack call state: false, "
        "MSTeams call state: false";
    const size_t hostedBefore = CountLog(hosting);
    const size_t joinedBefore = CountLog(joined);
    const QRect window = Geometry(MainWindowId());
    // Under the header, whose avatar shows the user's own presence once a session has set it.
    const QRect dot = FirstAvailableDot(window.adjusted(0, 100, 0, 0));
    ASSERT_GE(dot.width(), 6) << "no available contact drawn";
    // Over Ada's row its buttons show; the call button sits 99 px from the list's right edge,
    // its arrow 72 px.
    const int rowY = dot.center().y() - 14;
    const int buttonX = window.right() - (shareScreen ? 72 : 99);
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(window.center().x()) + " " +
                    std::to_string(dot.center().y())));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          // Once more only when the last click has not called her within a second.
          if (invites() > invitedBefore) return true;
          Xdo("mousemove " + std::to_string(buttonX) + " " + std::to_string(rowY) + " click 1");
          if (!shareScreen) return false;
          // The arrow's menu under it: its first entry, "Share a screen", heads the screens;
          // the first of them lies 54 px down and 73 px in.
          QRect menu;
          const QPoint under(buttonX, rowY + 40);
          testsupport::WaitFor([&] { return !(menu = GuiWindowAt(under)).isEmpty(); }, 5s, 100ms);
          if (menu.isEmpty()) return false;
          Xdo("mousemove " + std::to_string(menu.left() + 73) + " " +
              std::to_string(menu.top() + 54) + " click 1");
          return false;
        },
        30s, 1s))
        << "the call never left";
    if (shareScreen) {
      const std::vector<Json::Value> invites = Commands("contact_message");
      ASSERT_EQ(invites.back()["data"]["share"]["grab_mode"], "Desktop")
          << "the call shares no screen";
    }
    ASSERT_TRUE(testsupport::WaitFor([&] { return CountLog(hosting) > hostedBefore; }, 60s, 100ms))
        << "no session hosted";
    ASSERT_TRUE(testsupport::WaitFor([&] { return CountLog(joined) > joinedBefore; }, 60s, 100ms))
        << "Ada did not join";
  }

  // The session tab's End button, as a user presses it in the main window: the red button at
  // the right of the bar strip under the window's header.
  void PressEnd() {
    const QRect window = Geometry(MainWindowId());
    ASSERT_FALSE(window.isEmpty());
    QRect end;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          const QImage shot = Screen();
          end = QRect();
          if (shot.isNull()) return false;
          // The button's rows are long runs of red; the red dots beside it are short.
          for (int y = window.top(); y < window.top() + 200 && y < shot.height(); ++y) {
            int run = 0;
            for (int x = window.center().x(); x <= window.right() && x < shot.width(); ++x) {
              const QColor c = shot.pixelColor(x, y);
              run = c.red() > 180 && c.green() < 80 && c.blue() < 80 ? run + 1 : 0;
              if (run >= 30) end |= QRect(x - run + 1, y, run, 1);
            }
          }
          return end.width() >= 30 && end.height() >= 15;
        },
        30s, 100ms))
        << "no End button drawn";
    const size_t before = CountLog("SessionTabWidget: end session");
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(end.center().x()) + " " +
                    std::to_string(end.center().y()) + " click 1"));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return CountLog("SessionTabWidget: end session") > before; }, 30s, 100ms))
        << "End was not pressed";
  }

  // The smallest visible window of velnor-gui but its main window over `point` (a menu, a
  // popup); empty when there is none.
  QRect GuiWindowAt(QPoint point) const {
    const std::string main = MainWindowId();
    QRect found;
    for (const std::string& id : display_.VisibleWindows(GuiPid(), ".*")) {
      if (!main.empty() && std::stoul(id) == std::stoul(main, nullptr, 0)) continue;
      const QRect area = Geometry(id);
      if (!area.contains(point)) continue;
      if (found.isEmpty() || area.width() * area.height() < found.width() * found.height()) {
        found = area;
      }
    }
    return found;
  }

  void Keep(const std::string& step) const {
    QImage shot;
    testsupport::WaitFor([&] { return !(shot = Screen()).isNull(); }, 30s, 100ms);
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

  // Whether the last line of the world's scene `scene` (tools/core-standin/world/NAME.jsonl) has
  // been delivered: a repeated line once it has been sent every time.
  bool SceneDone(const std::string& scene) const {
    const std::string text =
        testsupport::ReadFile(testsupport::SourcePath("tools/core-standin/world/" + scene +
                                                      ".jsonl"));
    int last = 0, line = 0;
    for (size_t at = 0; at < text.size(); ++line) {
      const size_t end = std::min(text.find('\n', at), text.size());
      if (end > at) last = line + 1;
      at = end + 1;
    }
    return SceneLineDelivered(scene, last);
  }

  // Whether line `line` (counting from 1, comment lines included) of the world's scene `scene`
  // has been delivered.
  bool SceneLineDelivered(const std::string& scene, int line) const {
    for (const Json::Value& played : testsupport::CoreRecordLines("script", record_)) {
      if (played["script"] == scene && played["line"] == line && played["delivered"].asBool()) {
        return true;
      }
    }
    return false;
  }
};

}  // namespace demoworld
