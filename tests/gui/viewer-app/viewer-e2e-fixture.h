#pragma once

// velnor-gui started by the core stand-in joins the host's screen, on a display of the test's
// own in a light or dark desktop: the join, the host's screens registered with the stand-in,
// the session's messages, and what the screen shows.

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>
#include <QRect>

#include "common/foundation/pipe-frame.h"
#include "common/session/session-event.h"
#include "support/gui-programs.h"
#include "support/json.h"
#include "support/settings-portal.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

namespace viewere2e {

using namespace std::chrono_literals;
using testsupport::Parse;

inline std::string ScriptLine(const Json::Value& message, const std::string& wait_for) {
  Json::Value line(Json::objectValue);
  line["message"] = message;
  line["wait_for"] = wait_for;
  line["timeout_ms"] = 60000;
  line["reply"] = false;
  return WriteCompactJson(line) + "\n";
}

// The host's picture: one flat colour (B, G, R as the core writes them).
inline constexpr int kHostBlue = 40, kHostGreen = 120, kHostRed = 200;

class ViewerEndToEndTest : public testsupport::GuiProgramsTest,
                           public ::testing::WithParamInterface<const char*> {
 protected:
  // The test executable's child serving the settings portal (VELNOR_CHILD).
  virtual const char* PortalRole() const = 0;
  // The name of the test's screenshots.
  virtual std::string Name() const = 0;

  void SetUp() override {
    ASSERT_TRUE(display_.Start({}));
    record_ = testsupport::Dirs().root + "/core-commands.jsonl";
    ASSERT_TRUE(PreferScheme(PortalRole(), Dark()));
  }

  bool Dark() const { return std::string(GetParam()) == "dark"; }

  // velnor-gui joins Ann's screen as the core asks it to; the script answers the join unless
  // the test does (`answered` false: this returns once the join command has come). With
  // `signedIn_` the demo account signs in first and the join follows the sign-in.
  void Join(bool answered = true) {
    std::vector<Json::Value> result;
    SessionEventEncoder encoder([&](const Json::Value& event) { result.push_back(event); });
    encoder.JoinResult(0, Json::Value(Json::objectValue));
    const Json::Value join = Parse(R"({"type":"join_user_by_native_client","data":{"data":{
                     "type":"contact","sender_uid":"u-ann","sender_email":"ann@example.org",
                     "sender_username":"Ann","token":"t-1"},"ice_servers":[]}})");
    // Signed in, the demo's own line (the event bus open) stands for the join's.
    std::string script = signedIn_ ? std::string() : ScriptLine(join, "gui_ready");
    if (answered) script += ScriptLine(result.front(), "session:join");
    const size_t lines = answered ? 2u : 1u;
    if (signedIn_) {
      ASSERT_NO_FATAL_FAILURE(StartSignedInDemo(Json::Value(Json::arrayValue), script));
      // As a user joins once signed in: the session tab has taken the viewer's list and bar.
      ASSERT_TRUE(WaitForLog("SessionTabWidget: initialization of session tab"));
      ASSERT_EQ(testsupport::CoreSendToGui(join)["status"], "ok");
    } else {
      const std::string path = testsupport::Dirs().root + "/viewer-join.jsonl";
      testsupport::WriteFile(path, script);
      coreArgs_.insert(coreArgs_.end(), {"--script", path});
      Start(Json::Value(Json::arrayValue));
    }
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          size_t count = 0;
          for (const Json::Value& line : testsupport::CoreRecordLines("script", record_)) {
            count += line["delivered"].asBool() ? 1 : 0;
          }
          return count >= lines && !SessionCommandsNamed("join").empty();
        },
        90s, 50ms));
    // As the core does once the session runs: the host's frames reach the view.
    if (answered) {
      ASSERT_NO_FATAL_FAILURE(
          Event([](SessionEventEncoder& e) { e.RendererSetFrameUpdateEnabled(true); }));
    }
  }
  // A session event of the core to velnor-gui.
  static void Event(const std::function<void(SessionEventEncoder&)>& write) {
    std::vector<Json::Value> events;
    SessionEventEncoder encoder([&](const Json::Value& event) { events.push_back(event); });
    write(encoder);
    for (const Json::Value& event : events) {
      ASSERT_EQ(testsupport::CoreSendToGui(event)["status"], "ok") << WriteCompactJson(event);
    }
  }
  // The session commands of this name velnor-gui sent, their payloads in order.
  std::vector<Json::Value> SessionCommandsNamed(const std::string& name) const {
    std::vector<Json::Value> found;
    for (const Json::Value& message : testsupport::CoreCommands("session_command", record_)) {
      if (message["command"].asString() == name) found.push_back(message["payload"]);
    }
    return found;
  }

  static void Control(const std::string& json) {
    const Json::Value answer = testsupport::CoreControl(Parse(json));
    ASSERT_EQ(answer["status"], "ok") << WriteCompactJson(answer);
  }
  // A screen of the host's, registered and holding one frame of the host's colour.
  static void RegisterScreen(int id, const std::string& shareId, int width, int height) {
    Control(R"({"type":"screen_frame","id":)" + std::to_string(id) + R"(,"width":)" +
            std::to_string(width) + R"(,"height":)" + std::to_string(height) + R"(,"color":[)" +
            std::to_string(kHostBlue) + "," + std::to_string(kHostGreen) + "," +
            std::to_string(kHostRed) + ",255]}");
    const Json::Value answer = testsupport::CoreControl(
        Parse(R"({"type":"screen_register","id":)" + std::to_string(id) +
              R"(,"session_token":"0","share_id":")" + shareId +
              R"(","display_name":"Ann"})"));
    ASSERT_EQ(answer["status"], "ok") << WriteCompactJson(answer);
  }
  // A session message of the core to the viewer.
  static void Session(const std::string& type, const char* payload) {
    std::vector<Json::Value> events;
    SessionEventEncoder encoder([&](const Json::Value& event) { events.push_back(event); });
    encoder.Message(type, Parse(payload));
    for (const Json::Value& event : events) {
      ASSERT_EQ(testsupport::CoreSendToGui(event)["status"], "ok") << type;
    }
  }

  // The session as the core announces it to the viewer: this user, then `list` (the
  // "userlist" members).
  static void Participants(const char* list) {
    Session("init", R"({"status":"ok","privileges":"user","session_token":"me",
                        "username":"Me","session_id":"s-e2e"})");
    Session("userlist", list);
    Session("connected", "{}");
  }
  // A participant's camera as the core offers it to the viewer's hub: the stand-in's "nc"
  // camera `id` showing its pattern, registered on the viewer's renderer pipe.
  static void ParticipantCamera(int id, const std::string& token, const std::string& name) {
    Control(R"({"type":"camera_add","nc":true,"pattern":true,"id":)" + std::to_string(id) + "}");
    Json::Value send = Parse(R"({"type":"renderer_send","renderer":"nc","messages":[
                                 {"type":"register_webcam"}]})");
    send["messages"][0]["id"] = id;
    send["messages"][0]["session_token"] = token;
    send["messages"][0]["username"] = name;
    const Json::Value answer = testsupport::CoreControl(send);
    ASSERT_EQ(answer["status"], "ok") << WriteCompactJson(answer);
  }
  // The camera pattern's red, green and blue quadrants (top left, top right, bottom left) as
  // drawn in `area`: each colour's bounding box, empty when it has fewer than `least` pixels or
  // fills less than 90 % of its box.
  struct CameraQuadrants {
    QRect red, green, blue;
  };
  static CameraQuadrants FindCameraPattern(const QImage& picture, const QRect& area, int least) {
    QRect boxes[3];
    int counts[3] = {0, 0, 0};
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
      for (int x = inside.left(); x <= inside.right(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        const int channels[3] = {c.red(), c.green(), c.blue()};
        for (int k = 0; k < 3; ++k) {
          bool pure = channels[k] > 230;
          for (int other = 0; other < 3; ++other) {
            if (other != k && channels[other] > 25) pure = false;
          }
          if (!pure) continue;
          boxes[k] |= QRect(x, y, 1, 1);
          ++counts[k];
        }
      }
    }
    for (int k = 0; k < 3; ++k) {
      const int64_t area = static_cast<int64_t>(boxes[k].width()) * boxes[k].height();
      if (counts[k] < least || counts[k] * 10LL < area * 9) boxes[k] = QRect();
    }
    return {boxes[0], boxes[1], boxes[2]};
  }
  // The pattern whole and upright, neither mirrored nor flipped: green right of red on the same
  // rows, blue below red on the same columns, each next to the other.
  static bool Upright(const CameraQuadrants& q) {
    if (q.red.isEmpty() || q.green.isEmpty() || q.blue.isEmpty()) return false;
    const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    return near(q.green.left(), q.red.right() + 1) && near(q.green.top(), q.red.top()) &&
           near(q.green.bottom(), q.red.bottom()) && near(q.blue.top(), q.red.bottom() + 1) &&
           near(q.blue.left(), q.red.left()) && near(q.blue.right(), q.red.right());
  }

  std::vector<std::string> WindowsNamed(const std::string& name) const {
    return display_.VisibleWindows(GuiPid(), name);
  }
  bool WaitWindowNamed(const std::string& name, std::string* id) const {
    return testsupport::WaitFor(
        [&] {
          const std::vector<std::string> ids = WindowsNamed(name);
          if (ids.empty()) return false;
          *id = ids.front();
          return true;
        },
        60s, 100ms);
  }
  void Keep(const QImage& picture, const std::string& name) const {
    ASSERT_FALSE(picture.isNull()) << name;
    testsupport::SaveScreenshot(picture, Name() + "-" + name + "-" + GetParam());
  }
  // How many pixels of `area` have the host's colour.
  static int HostPixels(const QImage& picture, const QRect& area) {
    int count = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 4) {
      for (int x = inside.left(); x <= inside.right(); x += 4) {
        const QColor c = picture.pixelColor(x, y);
        if (std::abs(c.red() - kHostRed) < 8 && std::abs(c.green() - kHostGreen) < 8 &&
            std::abs(c.blue() - kHostBlue) < 8) {
          ++count;
        }
      }
    }
    return count;
  }
  // Waits until `area` of the screen differs from `before`; the new picture.
  QImage WaitChanged(const QImage& before, const QRect& area) const {
    QImage now;
    testsupport::WaitFor(
        [&] {
          now = Screen();
          return !now.isNull() && now.copy(area) != before.copy(area);
        },
        30s, 100ms);
    return now;
  }
  bool Click(int x, int y) const {
    return Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }

  bool signedIn_ = false;
};

}  // namespace viewere2e
