#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/foundation/timer-event.h"
#include "gui/input/input-handler.h"

class X11Connection;
class XkbKeymapLinux;

// The replay on X11: XTest fake input on a connection of the worker's own, at root pixels.
// Buttons reach the target as the logical buttons the sender meant whatever the pointer
// mapping; wheel amounts (120ths) become clicks of buttons 4/5 and 6/7; virtual keys become
// keysyms and then keycodes of the core keymap; characters are typed through the keymap's
// levels, or through a spare keycode remapped for them. Every injected event enters the
// injection ledger, so the local user's observer knows it for ours.
class InputHandlerLinux : public InputHandler {
  Q_OBJECT

 public:
  InputHandlerLinux();
  ~InputHandlerLinux() override;

  void StartElevationWatch() override;
  void StopElevationWatch() override;
  bool IsPointOnOwnWindow(bool* ignored, float x, float y) override;
  void SetOwnWindows(const QList<QWindow*>& windows) override;
  bool IsForegroundWindowOwn(bool* ignored) override;
  bool IsPointOnTrayIcon(float x, float y) override;
  bool IsPointOnPrivateApp(int x, int y) override;
  bool IsForegroundAppPrivate() override;
  void SendMouseMove(int width, int height, float x, float y) override;
  void SendMouseDown(int button, int width, int height, Json::Value modifiers, float x,
                     float y) override;
  void SendMouseUp(int button, int width, int height, Json::Value modifiers, float x,
                   float y) override;
  void SendMouseWheel(int wheel, int delta_x, int delta_y, int width, int height,
                      Json::Value modifiers, float x, float y) override;
  void SendKeyDown(int key, bool special_key, Json::Value modifiers) override;
  void SendKeyUp(int key, bool special_key, Json::Value modifiers) override;
  void SendCharacter(int character, Json::Value modifiers) override;
  void BeginFakeEvent(uint32_t thread_id) override;
  void EndFakeEvent(uint32_t thread_id) override;
  void SetCursorPosition(const std::string& as, float x, float y) override;
  void OnInputEventLocalUser(const InputEvent& event) override;

  // Whether the foreground window belongs to a process of another user while we are not root.
  bool ElevationIsRequired();
  void SetElevationPollIntervalForTesting(int32_t milliseconds);
  // How often the worker has read the active window from the server.
  int ActiveWindowReadsForTesting() const { return activeWindowReads_; }

 signals:
  void ShowElevationWarningNotificationSignal();

 public slots:
  void ShowElevationWarningNotification();

 protected:
  int32_t WaitingWorkIntervalMs() override;
  void DoWaitingWork() override;

 private:
  // The worker's connection, opened on first use; null without a display or XTest.
  bool Connect();
  void DrainEvents();
  bool RootPoint(int width, int height, float x, float y, int* root_x, int* root_y);
  void RefreshLayout();
  void FakeMotion(int root_x, int root_y);
  void WarpPointer(int root_x, int root_y);
  // Puts the pointer back for the local user once no button is held; false while one is.
  bool FinishLocalUserWarp();
  void FakeButton(uint32_t logical, bool press);
  void FakeKeycode(uint32_t keycode, bool press);
  // A virtual key pressed or released, the tracked modifiers updated.
  void SendKey(int key, bool release);
  void SyncModifiers(const Json::Value& modifiers, int key, bool after);
  void TypeKeysym(uint32_t keysym);
  void ReleaseRemoteModifiers();
  uint32_t SpareKeycodeFor(uint32_t keysym);
  void RestoreSpareKeycodes();
  // The top-level window (child of the root) under a root point, or none.
  xcb_window_t TopLevelAt(int root_x, int root_y);
  xcb_window_t ClientOf(xcb_window_t top_level);
  bool IsOwn(xcb_window_t top_level, bool* ignored);
  // The own window whose top level is `top_level`, or none.
  xcb_window_t OwnWindowAt(X11Connection& x, xcb_window_t top_level);
  bool IsShellWindow(xcb_window_t window);
  bool IsPrivateWindow(xcb_window_t top_level);
  xcb_window_t ActiveWindow();

  // The foreground window as the worker follows it: _NET_ACTIVE_WINDOW is read once, then again
  // only after a PropertyNotify of it on the root, and the guards' verdicts are kept for it.
  struct Foreground {
    bool stale = true;
    // False when the window manager keeps no _NET_ACTIVE_WINDOW: the input focus is asked
    // for every key then, as nothing tells of its changes.
    bool followed = false;
    xcb_window_t active = XCB_NONE;
    bool ownKnown = false;
    uint64_t ownGeneration = 0;
    xcb_window_t ownWindow = XCB_NONE;
    bool privateKnown = false;
    std::set<std::string> hidden;  // the private applications the verdict is for
    bool isPrivate = false;
  };
  // Brings foreground_ up to date with the events received; false without a connection.
  bool FollowForeground();

  std::shared_ptr<X11Connection> x_;  // the worker's own
  std::unique_ptr<XkbKeymapLinux> keymap_;
  uint8_t xtestOpcode_ = 0;
  bool connectTried_ = false;
  // Virtual screen in root pixels (the bounding box of the monitors) and the primary origin.
  bool layoutStale_ = true;
  int32_t virtualRootX_ = 0, virtualRootY_ = 0, virtualWidth_ = 0, virtualHeight_ = 0;
  int32_t originX_ = 0, originY_ = 0;
  int lastGeometryWidth_ = -1, lastGeometryHeight_ = -1;

  // The local user's pointer position to go back to, waiting for the buttons to be released;
  // the pointer's position when it was asked for, so that the local user's own motion since
  // then is carried along.
  struct LocalUserWarp {
    bool pending = false;
    int targetX = 0, targetY = 0;
    int fromX = 0, fromY = 0;
  };
  LocalUserWarp localUserWarp_;

  bool shiftDown_ = false, altDown_ = false, controlDown_ = false;
  bool leftWinDown_ = false, rightWinDown_ = false;
  int wheelRemainderX_ = 0, wheelRemainderY_ = 0;
  uint16_t highSurrogate_ = 0;
  // Free keycodes remapped for keysyms no key has, most recently typed first. A client looks a
  // key up lazily, against the mapping of the moment it reads the event: a keycode remapped
  // again at once would be read as its next character (or none), so a character takes the
  // least recently used of several.
  struct SpareKey {
    uint32_t keycode = 0;
    uint32_t keysym = 0;
  };
  std::vector<SpareKey> spareKeys_;

  std::mutex ownMutex_;
  std::vector<xcb_window_t> ownWindows_;
  std::atomic<uint64_t> ownGeneration_{0};

  bool watchingActive_ = false;
  xcb_atom_t activeAtom_ = XCB_NONE;
  Foreground foreground_;
  int activeWindowReads_ = 0;

  TimerEvent poller_;
  std::mutex elevationMutex_;
  xcb_window_t lastCheckedWindow_ = 0;
};
