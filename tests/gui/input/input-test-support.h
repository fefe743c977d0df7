#pragma once

// Test support of remote control input: a Qt application for the test process, a recording
// stand-in for the platform's injection (beside the real InputHandlerLinux), and the desktop of
// two monitors with the primary one on the right.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QGuiApplication>

#include <json/value.h>

#include "gui/input/input-handler.h"
#include "support/json.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/xev.h"

namespace inputtest {

using testsupport::PrivateDisplay;
using testsupport::Xev;

// A QGuiApplication on the offscreen platform for one test; an existing one is used as it is.
class ScopedApplication {
 public:
  ScopedApplication();

 private:
  std::unique_ptr<QGuiApplication> app_;
};

using testsupport::ProcessEventsUntil;
// Delivers every event posted to the main thread so far.
void DeliverPostedEvents();

// Records every platform operation the worker reaches, one line each:
//   "move W H X Y", "down B W H X Y", "up B W H X Y", "wheel N DX DY W H X Y", "keydown K {mods}",
//   "keyup K {mods}", "char C", "begin T", "end T", "cursor AS X Y", "local TYPE".
class RecordingInputHandler : public InputHandler {
 public:
  // Guards' answers, set by the test.
  bool pointOnOwnWindow = false;
  bool ownWindowIgnored = false;
  bool foregroundOwn = false;
  bool pointOnTray = false;
  bool pointOnPrivateApp = false;
  bool foregroundPrivate = false;

  std::vector<std::string> Calls() const;
  void Clear();
  // Waits until every pair queued before this call has been handled.
  bool Drain(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  bool WaitForCalls(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10));

  bool IsPointOnOwnWindow(bool* ignored, float, float) override;
  void SetOwnWindows(const QList<QWindow*>&) override {}
  bool IsForegroundWindowOwn(bool* ignored) override;
  bool IsPointOnTrayIcon(float, float) override { return pointOnTray; }
  bool IsPointOnPrivateApp(int, int) override { return pointOnPrivateApp; }
  bool IsForegroundAppPrivate() override { return foregroundPrivate; }
  void SendMouseMove(int width, int height, float x, float y) override;
  void SendMouseDown(int button, int width, int height, Json::Value, float x, float y) override;
  void SendMouseUp(int button, int width, int height, Json::Value, float x, float y) override;
  void SendMouseWheel(int wheel, int dx, int dy, int width, int height, Json::Value, float x,
                      float y) override;
  void SendKeyDown(int key, bool, Json::Value modifiers) override;
  void SendKeyUp(int key, bool, Json::Value modifiers) override;
  void SendCharacter(int character, Json::Value) override;
  void BeginFakeEvent(uint32_t thread_id) override;
  void EndFakeEvent(uint32_t thread_id) override;
  void SetCursorPosition(const std::string& as, float x, float y) override;
  void OnInputEventLocalUser(const InputEvent& event) override;

 private:
  void Record(const std::string& line);
  mutable std::mutex mutex_;
  std::condition_variable recorded_;
  std::vector<std::string> calls_;
  int drains_ = 0;
};

// Two monitors: the left one at desktop (-1920, 0) 1920 x 1080, the primary one on the right
// at (0, 0) 1280 x 1024. The virtual screen is 3200 x 1080.
DesktopGeometry PrimaryOnTheRight();

using testsupport::Parse;
// Compact JSON text.
std::string Compact(const Json::Value& value);

}  // namespace inputtest
