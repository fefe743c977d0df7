/*
 * Queues input commands and replays them one at a time, on a worker thread or straight on the
 * thread that hands them in. Enqueue picks the path, Dispatch routes a command by its kind, and
 * OnInputEvent applies the guards for private applications, own windows and the tray icon before
 * it calls the platform's Send methods. The flag busy_, changed under queueMutex_, marks a replay
 * in progress and keeps the two paths apart. The worker starts with the first SetSharedResource.
 * As the replay calls overrides, a derived class has to call StopWorker in its own destructor.
 */
#include "gui/input/input-handler.h"

#include <chrono>

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"

InputHandler::InputHandler() : fakeEventTimer_("FakeEventInputHandlerTimer") {
  fakeEventTimer_.SetInterval(kFakeEventTimeoutMs);
  fakeEventTimer_.SetSingleShot(true);
  VLOG(kLogVerbose) << "InputHandler: create";
}

InputHandler::~InputHandler() {
  VLOG(kLogVerbose) << "InputHandler: destroy";
  // Returns at once when a derived destructor has already stopped the worker.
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
  // Fills the list once up front, so the guards have something to check before the first window
  // event.
  UpdateWindowHandlesList();
  return true;
}

bool InputHandler::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The exchange stands last, so the flag is set just for events that matter. A burst of shows and
  // hides then queues a single refresh.
  if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::PlatformSurface) &&
      watched->isWindowType() && !refreshQueued_.exchange(true)) {
    // Queued because the filter runs before the window itself has handled the event; the list is
    // read once that is done.
    QMetaObject::invokeMethod(this, &InputHandler::UpdateWindowHandlesList, Qt::QueuedConnection);
  }
  return false;
}

void InputHandler::UpdateWindowHandlesList() {
  // Cleared before the list is read, so a change that comes in during the read queues another
  // refresh instead of being missed.
  refreshQueued_ = false;
  SetOwnWindows(QGuiApplication::topLevelWindows());
}

void InputHandler::Enqueue(const std::string& kind, const Json::Value& data) {
  if (std::optional<InputCommand> command = ReadInputCommand(kind, data)) {
    Enqueue(std::move(*command));
  }
}

void InputHandler::Enqueue(InputCommand command) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Replaying inline is allowed only with nothing running and nothing queued; otherwise a key
    // could overtake a click handed in before it.
    if (stopped_ || busy_ || !queue_.empty() || !ReplayedInline(command)) {
      queue_.push_back(std::move(command));
      queueCondition_.notify_one();
      return;
    }
    // Set under the same lock as the check, so neither the worker nor another caller can begin a
    // replay in between. The lock is then released, and commands arriving during the replay are
    // queued instead of blocking.
    busy_ = true;
  }
  // Nothing is ahead of it: replayed here, without the hand-over to the worker.
  Dispatch(command);
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    busy_ = false;
    // Only a command queued meanwhile, a stop or a worker waiting for this replay's end needs
    // the worker now: waking it for nothing put a wake-up beside every replayed key and move.
    wake = !queue_.empty() || stopped_ || busyWaiters_ > 0;
  }
  // The worker and StopWorker wait on the same condition for different things, so waking just one
  // might reach the wrong one.
  if (wake) queueCondition_.notify_all();
}

void InputHandler::SetSharedResource(const DesktopGeometry& geometry,
                                     const SharableResourceDescription& description) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    geometry_ = geometry;
    sharedResource_ = description;
  }
  // The first call starts the worker, after the geometry is stored; later calls replace the stored
  // values.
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
  // Cleared before the thread exists, as Run leaves its loop as soon as it sees the flag set.
  stopped_ = false;
  worker_ = std::thread([this] { Run(); });
  SetThreadName(worker_.native_handle(), "InputHandler");
}

void InputHandler::StopWorker() {
  // The exchange lets one caller do the work; repeated calls, such as the one from the base
  // destructor, return here.
  if (stopped_.exchange(true)) return;
  { std::lock_guard<std::mutex> lock(queueMutex_); }
  // The empty locked block above closes a gap: a worker that has tested its condition but is not
  // yet asleep still holds the mutex, so once the lock is obtained it is waiting and this wake-up
  // reaches it.
  queueCondition_.notify_all();
  if (worker_.joinable()) worker_.join();
  {
    std::unique_lock<std::mutex> lock(queueMutex_);
    // Joining covers the worker only. A replay may still run inline on another thread, and the
    // members it uses must outlive it.
    queueCondition_.wait(lock, [this] { return !busy_; });
  }
  // Last, because a replay that was still finishing could have restarted the timer.
  fakeEventTimer_.Stop();
}

void InputHandler::Run() {
  while (!stopped_) {
    InputCommand item;
    bool taken = false;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      // An event replayed on the thread that handed it in: the worker waits for it, as the
      // platform's state is that replay's until then.
      ++busyWaiters_;
      queueCondition_.wait(lock, [this] { return !busy_ || stopped_; });
      --busyWaiters_;
      // A stop wins over the queue: commands still waiting are not replayed.
      if (stopped_) return;
      // Read only once no replay is running, as the answer comes from platform state that a replay
      // may change.
      const int32_t interval = WaitingWorkIntervalMs();
      const auto ready = [this] { return (!queue_.empty() && !busy_) || stopped_; };
      if (interval > 0) {
        // Running out of time with an empty queue is normal here: the round goes on without a
        // command, just for the waiting work.
        queueCondition_.wait_for(lock, std::chrono::milliseconds(interval), ready);
      } else {
        queueCondition_.wait(lock, ready);
      }
      if (stopped_) return;
      // The timed wait can also end while an inline replay is running; the round then starts over
      // and waits for it.
      if (busy_) continue;
      // Claimed even without a command, since DoWaitingWork touches the same platform state as a
      // replay.
      busy_ = true;
      if (!queue_.empty()) {
        item = std::move(queue_.front());
        queue_.pop_front();
        taken = true;
      }
    }
    if (taken) Dispatch(item);
    // Asked again, because the command just replayed may have created waiting work or called it
    // off.
    if (WaitingWorkIntervalMs() > 0) DoWaitingWork();
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      busy_ = false;
    }
    queueCondition_.notify_all();
  }
}

bool InputHandler::ReplayedInline(const InputCommand& command) {
  // Moves and keys ask the server nothing while the foreground window stays; clicks and the
  // rest may ask it several things and stay on the worker.
  if (command.kind != InputCommand::Kind::kInputEvent) return false;
  const InputEventType type = command.event.type;
  return type == InputEventType::kMouseMove || command.event.IsKey();
}

void InputHandler::Dispatch(const InputCommand& command) {
  switch (command.kind) {
    case InputCommand::Kind::kInputEvent:
      OnInputEvent(command.event);
      break;
    case InputCommand::Kind::kLocalUserEvent:
      OnInputEventLocalUser(command.event);
      break;
    case InputCommand::Kind::kBeginFakeEvent:
      OnSendBeginFakeEvent(command.threadId);
      break;
    case InputCommand::Kind::kEndFakeEvent:
      OnSendEndFakeEvent(command.threadId);
      break;
    case InputCommand::Kind::kSetCursorPosition:
      // A command lacking either coordinate is dropped.
      if (command.cursorX && command.cursorY) {
        SetCursorPosition(command.as, *command.cursorX, *command.cursorY);
      }
      break;
  }
}

void InputHandler::OnInputEvent(const InputEvent& event) {
  const InputEventType type = event.type;
  // Absent values become -1. Keys and characters below zero are turned away further down; the
  // button is passed on and left to the platform to range-check.
  const int32_t button = event.button.value_or(-1);
  const int32_t key = event.key.value_or(-1);
  const int32_t character = event.character.value_or(-1);
  const float xv = event.xVirtual;
  const float yv = event.yVirtual;
  const float xp = event.xPrimary;
  const float yp = event.yPrimary;
  const int32_t width = event.virtualWidth;
  const int32_t height = event.virtualHeight;
  userAgent_ = event.userAgent;
  senderSystem_ = event.senderSystem;

  // An administrator may act on own windows and the tray icon; the checks for private applications
  // come first and hold for everyone.
  const bool administrator = event.privileges == "administrator";
  // Moves pass without a guard: they only place the pointer, while clicks are checked at their own
  // position.
  if (type == InputEventType::kMouseMove) {
    SendMouseMove(width, height, xv, yv);
    return;
  }
  if (event.IsPointer()) {
    // Hit tests use the position relative to the primary monitor, while the Send methods get the
    // one on the virtual screen.
    if (IsPointOnPrivateApp(static_cast<int>(xp), static_cast<int>(yp))) return;
    if (!administrator) {
      // One refresh waiting is enough: it reads the list when it runs.
      if (!refreshQueued_.exchange(true)) emit UpdateWindowHandlesListSignal();
      // Own windows are guarded whatever is shared: a participant never clicks our interface.
      bool ignored = false;
      const bool own = IsPointOnOwnWindow(&ignored, xp, yp);
      // An own window marked as ignored does not stop the click and skips the tray check too.
      if (own && !ignored) return;
      if (!own && Owner() && Owner()->IsTrayIconVisible() && IsPointOnTrayIcon(xp, yp)) return;
    }
    if (type == InputEventType::kMouseDown) {
      SendMouseDown(button, width, height, event.modifiers, xv, yv);
    } else if (type == InputEventType::kMouseUp) {
      SendMouseUp(button, width, height, event.modifiers, xv, yv);
    } else {
      SendMouseWheel(event.wheel, event.deltaX, event.deltaY, width, height, event.modifiers, xv,
                     yv);
    }
    return;
  }
  if (event.IsKey()) {
    // A key press carries a character, while down and up carry a key code, so a different field
    // has to be present for each.
    if ((type == InputEventType::kKeyPress ? character : key) < 0) return;
    if (IsForegroundAppPrivate()) return;
    if (!administrator) {
      // One refresh waiting is enough: it reads the list when it runs.
      if (!refreshQueued_.exchange(true)) emit UpdateWindowHandlesListSignal();
      bool ignored = false;
      if (IsForegroundWindowOwn(&ignored) && !ignored) return;
    }
    if (type == InputEventType::kKeyDown) {
      SendKeyDown(key, event.specialKey, event.modifiers);
    } else if (type == InputEventType::kKeyUp) {
      SendKeyUp(key, event.specialKey, event.modifiers);
    } else {
      SendCharacter(character, event.modifiers);
    }
  }
}

void InputHandler::OnSendBeginFakeEvent(uint32_t threadId) {
  BeginFakeEvent(threadId);
  // A fallback in case the end command never comes: the timer then ends the fake event for the
  // same thread. A further begin replaces the callback and restarts the time.
  fakeEventTimer_.SetCallback([this, threadId] { EndFakeEvent(threadId); });
  fakeEventTimer_.Restart();
}

void InputHandler::OnSendEndFakeEvent(uint32_t threadId) {
  // Stopped first, so that the fallback does not send a second end later.
  fakeEventTimer_.Stop();
  EndFakeEvent(threadId);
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
  // Duplicates are kept, and removal takes out one entry at a time, so a handle added twice stays
  // ignored until it has been removed twice.
  ignoredWindows_.push_back(ignored_handle);
}

void InputHandler::RemoveIgnoredHandle(WId ignored_handle) {
  std::lock_guard<std::mutex> lock(ignoredMutex_);
  for (auto it = ignoredWindows_.begin(); it != ignoredWindows_.end(); ++it) {
    if (*it == ignored_handle) {
      // Erasing invalidates the iterator, so the loop has to be left right after it.
      ignoredWindows_.erase(it);
      return;
    }
  }
}
