#include "gui/input/input-handler.h"

#include <chrono>

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"

namespace {

// Input events have always taken true and false as 1 and 0.
constexpr JsonBoolean kBooleansCount = JsonBoolean::kAsNumber;

// Any whole number, cut to 32 bits as the peers' thread ids always were.
uint32_t ReadThreadId(const Json::Value& data) {
  const Json::Value& value = data["thread_id"];
  if (value.isUInt64()) return static_cast<uint32_t>(value.asUInt64());
  if (value.isInt64()) return static_cast<uint32_t>(value.asInt64());
  return 0;
}

}  // namespace

InputHandler::InputHandler() : fakeEventTimer_("FakeEventInputHandlerTimer") {
  fakeEventTimer_.SetInterval(kFakeEventTimeoutMs);
  fakeEventTimer_.SetSingleShot(true);
  VLOG(kLogVerbose) << "InputHandler: create";
}

InputHandler::~InputHandler() {
  VLOG(kLogVerbose) << "InputHandler: destroy";
  StopWorker();
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool InputHandler::Init(InputHandlerOwner* owner) {
  VLOG(kLogInfo) << "InputHandler: initialization of input handler";
  owner_ = owner;
  // The worker never waits for the main thread: it asks for a refresh and reads the list it
  // has; windows shown or hidden refresh it too, so the list is current when input arrives.
  connect(this, &InputHandler::UpdateWindowHandlesListSignal, this,
          &InputHandler::UpdateWindowHandlesList, Qt::QueuedConnection);
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  UpdateWindowHandlesList();
  return true;
}

bool InputHandler::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::PlatformSurface) &&
      watched->isWindowType() && !refreshQueued_.exchange(true)) {
    QMetaObject::invokeMethod(this, &InputHandler::UpdateWindowHandlesList, Qt::QueuedConnection);
  }
  return false;
}

void InputHandler::UpdateWindowHandlesList() {
  refreshQueued_ = false;
  SetOwnWindows(QGuiApplication::topLevelWindows());
}

void InputHandler::Enqueue(const std::string& kind, const Json::Value& data) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (stopped_ || busy_ || !queue_.empty() || !ReplayedInline(kind, data)) {
      queue_.emplace_back(kind, data);
      queueCondition_.notify_one();
      return;
    }
    busy_ = true;
  }
  // Nothing is ahead of it: replayed here, without the hand-over to the worker.
  Dispatch(kind, data);
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    busy_ = false;
  }
  queueCondition_.notify_all();
}

void InputHandler::SetSharedResource(const DesktopGeometry& geometry,
                                     const SharableResourceDescription& description) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    geometry_ = geometry;
    sharedResource_ = description;
  }
  if (!started_) StartWorker();
}

size_t InputHandler::PendingEvents() {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return queue_.size();
}

DesktopGeometry InputHandler::Geometry() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return geometry_;
}

void InputHandler::StartWorker() {
  started_ = true;
  stopped_ = false;
  worker_ = std::thread([this] { Run(); });
  SetThreadName(worker_.native_handle(), "InputHandler");
}

void InputHandler::StopWorker() {
  if (stopped_.exchange(true)) return;
  { std::lock_guard<std::mutex> lock(queueMutex_); }
  queueCondition_.notify_all();
  if (worker_.joinable()) worker_.join();
  {
    std::unique_lock<std::mutex> lock(queueMutex_);
    queueCondition_.wait(lock, [this] { return !busy_; });
  }
  fakeEventTimer_.Stop();
}

void InputHandler::Run() {
  while (!stopped_) {
    std::pair<std::string, Json::Value> item;
    bool taken = false;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      // An event replayed on the thread that handed it in: the worker waits for it, as the
      // platform's state is that replay's until then.
      queueCondition_.wait(lock, [this] { return !busy_ || stopped_; });
      if (stopped_) return;
      const int32_t interval = WaitingWorkIntervalMs();
      const auto ready = [this] { return (!queue_.empty() && !busy_) || stopped_; };
      if (interval > 0) {
        queueCondition_.wait_for(lock, std::chrono::milliseconds(interval), ready);
      } else {
        queueCondition_.wait(lock, ready);
      }
      if (stopped_) return;
      if (busy_) continue;
      busy_ = true;
      if (!queue_.empty()) {
        item = std::move(queue_.front());
        queue_.pop_front();
        taken = true;
      }
    }
    if (taken) Dispatch(item.first, item.second);
    if (WaitingWorkIntervalMs() > 0) DoWaitingWork();
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      busy_ = false;
    }
    queueCondition_.notify_all();
  }
}

bool InputHandler::ReplayedInline(const std::string& kind, const Json::Value& data) {
  // Moves and keys ask the server nothing while the foreground window stays; clicks and the
  // rest may ask it several things and stay on the worker.
  if (kind != "input_event" || !data.isObject()) return false;
  const Json::Value& type = data["type"];
  if (!type.isString()) return false;
  const std::string name = type.asString();
  return name == "mousemove" || name == "keydown" || name == "keyup" || name == "keypress";
}

void InputHandler::Dispatch(const std::string& kind, const Json::Value& data) {
  if (kind == "input_event") {
    OnInputEvent(data);
  } else if (kind == "input_event_local_user") {
    OnInputEventLocalUser(data);
  } else if (kind == "begin_fake_event") {
    OnSendBeginFakeEvent(data);
  } else if (kind == "end_fake_event") {
    OnSendEndFakeEvent(data);
  } else if (kind == "set_cursor_position") {
    OnSetCursorPosition(data);
  }
}

void InputHandler::OnInputEvent(const Json::Value& data) {
  const JsonMembers members(data);
  const std::string type = members.String("type", "");
  const std::string privileges = members.String("privileges", "");
  const int32_t button = members.Int("btn", -1, kBooleansCount);
  const int32_t key = members.Int("key", -1, kBooleansCount);
  const bool specialKey = members.Flag("special_key", true);
  const Json::Value modifiers = data.get("modifiers_json", Json::Value());
  const int32_t character = members.Int("char", -1, kBooleansCount);
  const int32_t wheel = members.Int("wheel", 0, kBooleansCount);
  const int32_t deltaX = members.Int("delta_x", 0, kBooleansCount);
  const int32_t deltaY = members.Int("delta_y", 0, kBooleansCount);
  const float xv = members.Float("x_ref_virtual_screen", 0.0f);
  const float yv = members.Float("y_ref_virtual_screen", 0.0f);
  const float xp = members.Float("x_ref_primary_screen", 0.0f);
  const float yp = members.Float("y_ref_primary_screen", 0.0f);
  const int32_t width = members.Int("virtual_screen_width", 0, kBooleansCount);
  const int32_t height = members.Int("virtual_screen_height", 0, kBooleansCount);
  userAgent_ = members.String("user_agent", "");
  senderSystem_ = members.String("use_engine_os", "");

  const bool administrator = privileges == "administrator";
  if (type == "mousemove") {
    SendMouseMove(width, height, xv, yv);
    return;
  }
  if (type == "mousedown" || type == "mouseup" || type == "mousewheel") {
    if (IsPointOnPrivateApp(static_cast<int>(xp), static_cast<int>(yp))) return;
    if (!administrator) {
      // One refresh waiting is enough: it reads the list when it runs.
      if (!refreshQueued_.exchange(true)) emit UpdateWindowHandlesListSignal();
      // Own windows are guarded whatever is shared: a participant never clicks our interface.
      bool ignored = false;
      const bool own = IsPointOnOwnWindow(&ignored, xp, yp);
      if (own && !ignored) return;
      if (!own && Owner() && Owner()->IsTrayIconVisible() && IsPointOnTrayIcon(xp, yp)) return;
    }
    if (type == "mousedown") {
      SendMouseDown(button, width, height, modifiers, xv, yv);
    } else if (type == "mouseup") {
      SendMouseUp(button, width, height, modifiers, xv, yv);
    } else {
      SendMouseWheel(wheel, deltaX, deltaY, width, height, modifiers, xv, yv);
    }
    return;
  }
  if (type == "keydown" || type == "keyup" || type == "keypress") {
    if ((type == "keypress" ? character : key) < 0) return;
    if (IsForegroundAppPrivate()) return;
    if (!administrator) {
      // One refresh waiting is enough: it reads the list when it runs.
      if (!refreshQueued_.exchange(true)) emit UpdateWindowHandlesListSignal();
      bool ignored = false;
      if (IsForegroundWindowOwn(&ignored) && !ignored) return;
    }
    if (type == "keydown") {
      SendKeyDown(key, specialKey, modifiers);
    } else if (type == "keyup") {
      SendKeyUp(key, specialKey, modifiers);
    } else {
      SendCharacter(character, modifiers);
    }
  }
}

void InputHandler::OnSendBeginFakeEvent(const Json::Value& data) {
  const uint32_t threadId = ReadThreadId(data);
  BeginFakeEvent(threadId);
  fakeEventTimer_.SetCallback([this, threadId] { EndFakeEvent(threadId); });
  fakeEventTimer_.Restart();
}

void InputHandler::OnSendEndFakeEvent(const Json::Value& data) {
  fakeEventTimer_.Stop();
  EndFakeEvent(ReadThreadId(data));
}

void InputHandler::OnSetCursorPosition(const Json::Value& data) {
  if (!data.isMember("x") || !data.isMember("y")) return;
  const JsonMembers members(data);
  SetCursorPosition(members.String("as", "peer"), members.Float("x", 0.0f),
                    members.Float("y", 0.0f));
}

bool InputHandler::IsIgnoredWindow(WId window) const {
  std::lock_guard<std::mutex> lock(ignoredMutex_);
  for (WId ignored : ignoredWindows_) {
    if (ignored == window) return true;
  }
  return false;
}

void InputHandler::AddIgnoredHandle(WId ignored_handle) {
  std::lock_guard<std::mutex> lock(ignoredMutex_);
  ignoredWindows_.push_back(ignored_handle);
}

void InputHandler::RemoveIgnoredHandle(WId ignored_handle) {
  std::lock_guard<std::mutex> lock(ignoredMutex_);
  for (auto it = ignoredWindows_.begin(); it != ignoredWindows_.end(); ++it) {
    if (*it == ignored_handle) {
      ignoredWindows_.erase(it);
      return;
    }
  }
}
