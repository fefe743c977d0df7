// Input events come from the core over a pipe: whatever JSON a message holds, the intake, the
// mapping, the interaction modes and the token rules give a verdict without fault, and so does
// the judgement of a local event built from the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/foundation/pipe-frame.h"
#include "gui/input/input-handler.h"
#include "gui/input/input-message-ipc-server.h"

namespace {

// Takes the admitted events and drops them: the replay is not what is fuzzed here.
class NullInputHandler : public InputHandler {
 public:
  bool IsPointOnOwnWindow(bool* ignored, float, float) override { return *ignored = false; }
  void SetOwnWindows(const QList<QWindow*>&) override {}
  bool IsForegroundWindowOwn(bool* ignored) override { return *ignored = false; }
  bool IsPointOnTrayIcon(float, float) override { return false; }
  bool IsPointOnPrivateApp(int, int) override { return false; }
  bool IsForegroundAppPrivate() override { return false; }
  void SendMouseMove(int, int, float, float) override {}
  void SendMouseDown(int, int, int, Json::Value, float, float) override {}
  void SendMouseUp(int, int, int, Json::Value, float, float) override {}
  void SendMouseWheel(int, int, int, int, int, Json::Value, float, float) override {}
  void SendKeyDown(int, bool, Json::Value) override {}
  void SendKeyUp(int, bool, Json::Value) override {}
  void SendCharacter(int, Json::Value) override {}
  void BeginFakeEvent(uint32_t) override {}
  void EndFakeEvent(uint32_t) override {}
  void SetCursorPosition(const std::string&, float, float) override {}
  void OnInputEventLocalUser(const InputEvent&) override {}
};

struct Harness {
  Harness() {
    DesktopGeometry geometry;
    geometry.width = 3200;
    geometry.height = 1080;
    geometry.screens.resize(2);
    geometry.screens[0].width = 1920;
    geometry.screens[0].height = 1080;
    geometry.screens[1].left = 1920;
    geometry.screens[1].left_on_desktop = 1920;
    geometry.screens[1].width = 1280;
    geometry.screens[1].height = 1024;
    server.UpdateMetrics(geometry, geometry.screens[1]);
    server.HostInteractionChanged(Json::Value(Json::objectValue));
  }
  NullInputHandler handler;
  InputMessageIPCServer server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness* harness = new Harness();
  Json::Value message;
  if (!ParseJsonBody(data, size, &message)) return 0;
  // The first byte picks the input mode and the host's interaction mode.
  const uint8_t pick = size ? data[0] : 0;
  harness->server.InputMode(pick & 1 ? "token" : "synchronized");
  Json::Value host(Json::objectValue);
  host["type"] = pick & 2 ? "draw" : (pick & 4 ? "spotlight" : "control");
  host["include_host"] = (pick & 8) != 0;
  harness->server.HostInteractionChanged(host);
  if (pick & 16) harness->server.ChangeInputTokenOwner("A", false);
  harness->server.HandleInputEvent(message);
  if (message.isObject() && message.isMember("data"))
    harness->server.HandleInputEvent(message["data"]);
  std::string verdict = pick & 32 ? "local_user_has_token" : "default";
  harness->server.HandleLocalUserEvent(message, &verdict);
  return 0;
}
