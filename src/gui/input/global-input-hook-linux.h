#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "common/foundation/unique-fd.h"

// One keyboard or mouse record of the desktop, as the hook thread saw it.
struct HookKeyRecord {
  bool press = true;
  uint32_t keycode = 0;   // X keycode
  uint32_t keysym = 0;    // the key's level-0 keysym in the active layout
  uint16_t state = 0;     // core modifier state before the event
  bool injected = false;  // one of ours (the injection ledger)
  bool grabbed = false;   // delivered to us by a passive grab: swallowing it is honoured
  uint32_t time = 0;
};

struct HookMouseRecord {
  enum class Kind { kMove, kButtonPress, kButtonRelease };
  Kind kind = Kind::kMove;
  uint32_t button = 0;  // logical button
  int32_t x = 0;        // pointer position, desktop coordinates
  int32_t y = 0;
  bool injected = false;
};

// What a client of the hooks implements; called on the hook thread with the client lock held,
// so a callback must not attach or detach.
class GlobalInputHookClient {
 public:
  virtual ~GlobalInputHookClient() = default;
  // True asks to swallow the key; only a grabbed key can be (X11 hooks observe).
  virtual bool OnKeyboardHookEvent(const HookKeyRecord& record) = 0;
  virtual bool OnMouseHookEvent(const HookMouseRecord& record) = 0;
  virtual void OnHookThreadMessage(uint32_t message) = 0;
};

// The process's one watch on the desktop's keyboard and mouse: a thread "GlobalInputHookLinux"
// with a connection of its own that selects XInput2 raw events on the root, polls the X
// connection and an eventfd that carries the thread messages posted to it, and offers each
// event to the attached clients in rank order. Keys of the global shortcuts are grabbed
// passively (synchronous grabs), so that they can be swallowed; a grabbed key that no client
// swallows is replayed to the focus.
class GlobalInputHookLinux {
 public:
  static GlobalInputHookLinux& Instance();
  ~GlobalInputHookLinux();

  bool Attach(GlobalInputHookClient* client, int rank, bool keyboard, bool mouse);
  void Detach(GlobalInputHookClient* client);

  // Posts a message to the hook thread of that id (the replay bracket's notices); false when
  // the hooks do not run on that thread.
  bool PostThreadMessage(uint32_t thread_id, uint32_t message);
  // The id of the hook thread, 0 while none runs.
  uint32_t HookThreadId() const { return threadId_.load(); }
  // Whether the client is asked about events: a client attaching on its own thread is only
  // once this holds, even though the hooks may already run for others.
  bool IsAttached(const GlobalInputHookClient* client) const;

  // The key combinations to grab: X keycode and core modifier mask. Applied on the hook thread.
  void SetGrabbedKeys(const std::set<std::pair<uint32_t, uint16_t>>& keys);
  // While another connection of ours holds the whole keyboard (the viewer's observer), the
  // passive grabs cannot activate: grabbed combinations then arrive as raw events only and are
  // offered as such.
  void SetKeyboardHeldElsewhere(bool held) { keyboardHeldElsewhere_ = held; }
  // Counts the grab sets asked for and those in force on the server, so that a caller can wait
  // until its set is.
  uint64_t GrabsRequested() const { return grabsRequested_.load(); }
  uint64_t GrabsApplied() const { return grabsApplied_.load(); }

  static constexpr uint32_t kBeginFakeEvent = 0x0400;
  static constexpr uint32_t kEndFakeEvent = 0x0401;

 private:
  GlobalInputHookLinux() = default;
  struct ClientEntry {
    GlobalInputHookClient* client;
    int rank;
    bool keyboard;
    bool mouse;
  };
  bool InstallHooks();
  void RemoveHooks();
  void HookThreadMain(std::promise<bool> installed);
  void Wake();
  void ApplyGrabs(xcb_connection_t* connection, xcb_window_t root);
  // The hook thread's steps, on its own connection.
  struct HookSession;
  void RunEventLoop(HookSession& session);
  void DeliverThreadMessages();
  void DispatchEvent(HookSession& session, xcb_generic_event_t* event);
  void OnRawEvent(HookSession& session, xcb_ge_generic_event_t* generic);
  void OnRawKey(HookSession& session, uint32_t keycode, xcb_timestamp_t time, bool press);
  void OnGrabbedKey(HookSession& session, const xcb_key_press_event_t* key, bool press);
  void OfferMouseAtPointer(HookSession& session, HookMouseRecord& record);
  bool OfferKey(const HookKeyRecord& record);
  void OfferMouse(const HookMouseRecord& record);

  std::mutex lifecycleMutex_;
  mutable std::mutex clientMutex_;
  std::vector<ClientEntry> clients_;
  std::thread thread_;
  std::atomic<uint32_t> threadId_{0};
  std::atomic<bool> quit_{false};
  int wakeFd_ = -1;
  std::mutex messageMutex_;
  std::deque<uint32_t> messages_;
  std::set<std::pair<uint32_t, uint16_t>> wantedGrabs_;
  bool grabsChanged_ = false;
  std::atomic<uint64_t> grabsRequested_{0};
  std::atomic<uint64_t> grabsApplied_{0};
  std::atomic<bool> keyboardHeldElsewhere_{false};
};
