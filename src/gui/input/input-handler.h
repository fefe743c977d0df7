#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QList>
#include <QObject>
#include <QRect>
#include <QWindow>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/timer-event.h"
#include "common/platform/x11/desktop-geometry.h"
#include "gui/input/input-event.h"

// What the replay asks of the application that owns it (the tray application, which lives
// above this library): where its tray icon is.
class InputHandlerOwner {
 public:
  // The icon's rectangle in root pixels, both ends inclusive; empty when there is none.
  virtual QRect TrayIconGeometry() const = 0;
  virtual bool IsTrayIconVisible() const = 0;

 protected:
  ~InputHandlerOwner() = default;
};

// Replays the input events that the input pipe server admitted: a queue of typed commands
// (input-event.h) taken one at a time by the worker thread "InputHandler", which runs the guards
// (private applications, the program's own windows, the tray icon) and calls the platform's
// injection. A move or a key that finds nothing ahead of it is replayed at once on the thread that
// hands it in; one event is replayed at a time, in the order handed in. Platform-neutral;
// InputHandlerLinux injects.
class InputHandler : public QObject {
  Q_OBJECT

 public:
  InputHandler();
  ~InputHandler() override;

  // On the main thread, once: keeps the list of the program's own windows current from now on.
  bool Init(InputHandlerOwner* owner);
  // Any thread; waits only for a move's or a key's own replay when nothing is ahead of it.
  void Enqueue(InputCommand command);
  // The same from the command's JSON (ReadInputCommand); an unknown kind is dropped.
  void Enqueue(const std::string& kind, const Json::Value& data);
  // Main thread. The first call starts the worker.
  void SetSharedResource(const DesktopGeometry& geometry,
                         const SharableResourceDescription& description);
  void StopWorker();
  // Commands waiting for the worker (a backlog, for measurements).
  size_t PendingEvents();

  // How long a replay bracket may stay open.
  static constexpr int32_t kFakeEventTimeoutMs = 500;

  // Platform operations; coordinates are pixels (floats), virtual-screen coordinates for
  // injection, desktop coordinates for the guards.
  virtual void StartElevationWatch() {}
  virtual void StopElevationWatch() {}
  virtual bool IsPointOnOwnWindow(bool* ignored, float x, float y) = 0;
  virtual void SetOwnWindows(const QList<QWindow*>& windows) = 0;
  virtual bool IsForegroundWindowOwn(bool* ignored) = 0;
  virtual bool IsPointOnTrayIcon(float x, float y) = 0;
  virtual bool IsPointOnPrivateApp(int x, int y) = 0;
  virtual bool IsForegroundAppPrivate() = 0;
  virtual void SendMouseMove(int width, int height, float x, float y) = 0;
  virtual void SendMouseDown(int button, int width, int height, Json::Value modifiers, float x,
                             float y) = 0;
  virtual void SendMouseUp(int button, int width, int height, Json::Value modifiers, float x,
                           float y) = 0;
  virtual void SendMouseWheel(int wheel, int delta_x, int delta_y, int width, int height,
                              Json::Value modifiers, float x, float y) = 0;
  virtual void SendKeyDown(int key, bool special_key, Json::Value modifiers) = 0;
  virtual void SendKeyUp(int key, bool special_key, Json::Value modifiers) = 0;
  virtual void SendCharacter(int character, Json::Value modifiers) = 0;
  virtual void BeginFakeEvent(uint32_t thread_id) = 0;
  virtual void EndFakeEvent(uint32_t thread_id) = 0;
  virtual void SetCursorPosition(const std::string& as, float x, float y) = 0;
  virtual void OnInputEventLocalUser(const InputEvent& event) = 0;

  // The ignored windows: the program's own windows that remote input may reach (overlays).
  bool IsIgnoredWindow(WId window) const;

 signals:
  // Asks the main thread to refresh the list of own windows; the worker does not wait for it.
  void UpdateWindowHandlesListSignal();

 public slots:
  void AddIgnoredHandle(WId ignored_handle);
  void RemoveIgnoredHandle(WId ignored_handle);
  // Main thread: hands the application's top-level windows to SetOwnWindows.
  void UpdateWindowHandlesList();

 protected:
  // Read by the platform's guards on the worker.
  InputHandlerOwner* Owner() const { return owner_; }
  DesktopGeometry Geometry() const;
  // The last "input_event"'s sender: its client kind and operating system (while replaying).
  const std::string& UserAgent() const { return userAgent_; }
  const std::string& SenderSystem() const { return senderSystem_; }
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Platform work that waits on the desktop rather than on an event (on the worker, while no
  // event is replayed elsewhere): while the interval is positive, the worker runs DoWaitingWork
  // after each event it takes and at least that often without one.
  virtual int32_t WaitingWorkIntervalMs() { return 0; }
  virtual void DoWaitingWork() {}

 private:
  void StartWorker();
  void Run();
  void Dispatch(const InputCommand& command);
  static bool ReplayedInline(const InputCommand& command);
  void OnInputEvent(const InputEvent& event);
  void OnSendBeginFakeEvent(uint32_t threadId);
  void OnSendEndFakeEvent(uint32_t threadId);

  InputHandlerOwner* owner_ = nullptr;
  std::mutex queueMutex_;
  std::condition_variable queueCondition_;
  std::deque<InputCommand> queue_;
  std::thread worker_;
  std::atomic<bool> stopped_{true};
  // An event is being replayed, on the worker or on the thread that handed it in.
  bool busy_ = false;
  // The worker is waiting for the end of an event replayed on another thread.
  int busyWaiters_ = 0;
  bool started_ = false;
  mutable std::mutex ignoredMutex_;
  std::vector<WId> ignoredWindows_;
  mutable std::mutex stateMutex_;  // the copies below, written on the main thread
  SharableResourceDescription sharedResource_;
  DesktopGeometry geometry_;
  std::string userAgent_;     // whoever replays (busy_)
  std::string senderSystem_;  // whoever replays (busy_)
  std::atomic<bool> refreshQueued_{false};
  TimerEvent fakeEventTimer_;
};
