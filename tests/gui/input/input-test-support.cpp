/*
 * Keeps input tests off the real desktop: Qt runs offscreen unless an application already exists,
 * and input to inject is written down as text. The handler's worker ends in the overrides, which
 * turn their arguments into a line for Record, and the test thread reads the lines back. One mutex
 * guards the list, and a condition variable wakes a waiting test. Drain has to come before Calls,
 * or lines still queued may be absent.
 */
#include "input-test-support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "common/foundation/json-meta-type.h"
#include "gui/capture/sharing-types.h"

namespace inputtest {

namespace {
// QGuiApplication refers to argc and argv for as long as it lives, so they cannot be locals of the
// constructor.
int g_argc = 1;
char g_name[] = "input_tests";
char* g_argv[] = {g_name, nullptr};

// Six decimals come from to_string; trailing zeros go first, then a bare point: 0.500000 becomes
// 0.5, and 1920.000000 becomes 1920.
std::string Number(float value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}
}  // namespace

ScopedApplication::ScopedApplication() {
  if (!QCoreApplication::instance()) {
    // The platform is chosen while the application is constructed, so this must be set before.
    // With an existing application, app_ stays null and nothing is destroyed later.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QGuiApplication>(g_argc, g_argv);
  }
  RegisterJsonMetaType();
  RegisterSharingMetaTypes();
}

void DeliverPostedEvents() {
  bool reached = false;
  // The marker queues behind events already posted to the main thread. A direct call would set the
  // flag at once, with nothing delivered.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
  ProcessEventsUntil([&] { return reached; });
}

std::vector<std::string> RecordingInputHandler::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void RecordingInputHandler::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

bool RecordingInputHandler::Drain(std::chrono::milliseconds deadline) {
  // A marker kind the worker takes in order and ignores; its turn comes after every earlier pair.
  Json::Value marker(Json::objectValue);
  marker["as"] = "drain";
  marker["x"] = ++drains_;
  marker["y"] = 0;
  // Must match what SetCursorPosition records for the marker, here "cursor drain 1 0" for the
  // first call. The growing number keeps a late marker of a timed-out Drain from answering for
  // this one.
  const std::string line = "cursor drain " + std::to_string(drains_) + " 0";
  Enqueue("set_cursor_position", marker);
  std::unique_lock<std::mutex> lock(mutex_);
  const bool done = recorded_.wait_for(lock, deadline, [&] {
    for (const std::string& call : calls_) {
      if (call == line) return true;
    }
    return false;
  });
  // Still under the lock: the marker's own line goes, so Calls returns just what the test caused.
  std::erase(calls_, line);
  return done;
}

bool RecordingInputHandler::WaitForCalls(size_t count, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return recorded_.wait_for(lock, deadline, [&] { return calls_.size() >= count; });
}

void RecordingInputHandler::Record(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(line);
  }
  // Drain and WaitForCalls wait on the same condition variable with different predicates, so all
  // waiters are woken.
  recorded_.notify_all();
}

bool RecordingInputHandler::IsPointOnOwnWindow(bool* ignored, float, float) {
  *ignored = ownWindowIgnored;
  return pointOnOwnWindow;
}

bool RecordingInputHandler::IsForegroundWindowOwn(bool* ignored) {
  *ignored = ownWindowIgnored;
  return foregroundOwn;
}

void RecordingInputHandler::SendMouseMove(int width, int height, float x, float y) {
  Record("move " + std::to_string(width) + " " + std::to_string(height) + " " + Number(x) + " " +
         Number(y));
}

// The JSON argument is left out of button and wheel lines; key lines do carry their modifiers,
// written as null when there are none.
void RecordingInputHandler::SendMouseDown(int button, int width, int height, Json::Value, float x,
                                          float y) {
  Record("down " + std::to_string(button) + " " + std::to_string(width) + " " +
         std::to_string(height) + " " + Number(x) + " " + Number(y));
}

void RecordingInputHandler::SendMouseUp(int button, int width, int height, Json::Value, float x,
                                        float y) {
  Record("up " + std::to_string(button) + " " + std::to_string(width) + " " +
         std::to_string(height) + " " + Number(x) + " " + Number(y));
}

void RecordingInputHandler::SendMouseWheel(int wheel, int dx, int dy, int width, int height,
                                           Json::Value, float x, float y) {
  Record("wheel " + std::to_string(wheel) + " " + std::to_string(dx) + " " + std::to_string(dy) +
         " " + std::to_string(width) + " " + std::to_string(height) + " " + Number(x) + " " +
         Number(y));
}

void RecordingInputHandler::SendKeyDown(int key, bool, Json::Value modifiers) {
  Record("keydown " + std::to_string(key) + " " + Compact(modifiers));
}

void RecordingInputHandler::SendKeyUp(int key, bool, Json::Value modifiers) {
  Record("keyup " + std::to_string(key) + " " + Compact(modifiers));
}

void RecordingInputHandler::SendCharacter(int character, Json::Value) {
  Record("char " + std::to_string(character));
}

void RecordingInputHandler::BeginFakeEvent(uint32_t thread_id) {
  Record("begin " + std::to_string(thread_id));
}

void RecordingInputHandler::EndFakeEvent(uint32_t thread_id) {
  Record("end " + std::to_string(thread_id));
}

void RecordingInputHandler::SetCursorPosition(const std::string& as, float x, float y) {
  Record("cursor " + as + " " + Number(x) + " " + Number(y));
}

void RecordingInputHandler::OnInputEventLocalUser(const InputEvent& event) {
  Record(std::string("local ") + InputEventTypeName(event.type));
}

// The virtual screen starts at x = -1920 and is 1920 + 1280 = 3200 wide. The right monitor, at
// desktop x = 0, therefore has left_on_desktop 0 - (-1920) = 1920.
DesktopGeometry PrimaryOnTheRight() {
  DesktopGeometry geometry;
  geometry.x = -1920;
  geometry.y = 0;
  geometry.width = 3200;
  geometry.height = 1080;
  geometry.primary_screen_index = 1;
  SharableResourceDescription left;
  left.handle = 0;
  left.screen_index = 0;
  left.left = -1920;
  left.width = 1920;
  left.height = 1080;
  SharableResourceDescription right;
  right.handle = 1;
  right.screen_index = 1;
  right.left_on_desktop = 1920;
  right.width = 1280;
  right.height = 1024;
  geometry.screens = {left, right};
  return geometry;
}

// Empty indentation puts the text on one line without spaces. Members come out sorted by name, so
// expected strings must list them alphabetically.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace inputtest
