#pragma once

// velnor-gui's input controller against the core stand-in: its log as the stand-in keeps it,
// participants and their events on the input pipe, and a display of the test's own.

#include <chrono>
#include <string>
#include <vector>

#include <QColor>
#include <QCoreApplication>
#include <QImage>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "programs-fixture.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/private-display.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

namespace inputcontrollere2e {

using testsupport::Parse;

// The messages of velnor-gui's log records, as the stand-in kept them.
inline std::vector<std::string> GuiLog() {
  std::vector<std::string> lines;
  for (const Json::Value& record :
       testsupport::ReadJsonLines(testsupport::Dirs().runtime + "/velnor-core.log")) {
    lines.push_back(record["msg"].asString());
  }
  return lines;
}

inline int CountLog(const std::string& prefix) {
  int count = 0;
  for (const std::string& line : GuiLog()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

inline bool WaitLog(const std::string& prefix, int count = 1) {
  return testsupport::WaitFor([&] { return CountLog(prefix) >= count; }, std::chrono::seconds(30));
}

inline Json::Value User(const std::string& token, const std::string& name,
                        const std::string& color = "#2E86DE") {
  Json::Value user = Parse(R"({"type":"add_remote_user","privileges":"control","inputToken":"",)"
                           R"("connection_type":"p2p"})");
  user["session_token"] = token;
  user["username"] = name;
  user["color"] = color;
  return user;
}

// A participant's event on the input pipe, x and y in fractions of the share; answered "ok".
inline bool SendInput(const std::string& token, const std::string& type, double x, double y,
                      const Json::Value& more = Json::Value(Json::objectValue)) {
  Json::Value event(Json::objectValue);
  event["type"] = "message_event";
  event["data"] = more;
  event["data"]["session_token"] = token;
  event["data"]["type"] = type;
  event["data"]["x"] = x;
  event["data"]["y"] = y;
  Json::Value reply;
  return SendPipeRequest(kInputMessagePipe, event, &reply) == PipeRequestStatus::kOk &&
         reply["status"].asString() == "ok";
}

// A stroke of the pen from `from` to `to` in 20 steps.
inline bool Stroke(const std::string& token, QPointF from, QPointF to,
                   const Json::Value& more = Json::Value(Json::objectValue)) {
  Json::Value pen = more;
  pen["interaction_mode"]["type"] = "draw";
  pen["btn"] = 1;
  if (!SendInput(token, "mousedown", from.x(), from.y(), pen)) return false;
  for (int i = 1; i <= 20; ++i) {
    const QPointF at = from + (to - from) * (i / 20.0);
    if (!SendInput(token, "mousemove", at.x(), at.y(), pen)) return false;
  }
  return SendInput(token, "mouseup", to.x(), to.y(), pen);
}

// Whether a pixel of a pen's pure red lies within 6 pixels of `at`.
inline bool RedNear(const QImage& picture, QPoint at) {
  for (int dy = -6; dy <= 6; ++dy) {
    for (int dx = -6; dx <= 6; ++dx) {
      const QPoint p = at + QPoint(dx, dy);
      if (!picture.rect().contains(p)) continue;
      const QColor c = picture.pixelColor(p);
      if (c.red() > 200 && c.green() < 90 && c.blue() < 90) return true;
    }
  }
  return false;
}

class InputControllerEndToEnd : public launchertest::ProgramsFixture {
 protected:
  // The interface is ready and its start-up requests are answered: a participant added from now
  // on is not cleared by the users list's initialisation.
  static bool WaitInitialised() {
    return WaitReady() && testsupport::WaitFor(
                              [] { return !testsupport::CoreCommands("get_chat_history").empty(); },
                              std::chrono::seconds(30));
  }
  static bool Send(const Json::Value& message) {
    return !testsupport::CoreSendToGui(message).isNull();
  }
};

// Other tests' windows on a shared display may lie over what is looked at, and local input
// must reach only the test's windows: a display of its own.
class InputControllerOwnDisplay : public InputControllerEndToEnd {
 protected:
  void SetUp() override {
    InputControllerEndToEnd::SetUp();
    if (IsSkipped()) return;
    testsupport::StartOwnDisplay(display_, DisplayOptions());
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(testsupport::App(), nullptr);
  }
  virtual testsupport::PrivateDisplay::Options DisplayOptions() const {
    return {.exportDisplay = true};
  }
  testsupport::PrivateDisplay display_;
};

}  // namespace inputcontrollere2e
