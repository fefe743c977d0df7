/*
 * Runs one thread that watches the desktop's input on its own X connection and offers key, button
 * and motion records to the attached clients until one of them takes the record. Attach starts the
 * thread when none runs, and the Detach that leaves no client joins it. Other threads hand over
 * messages and grab sets under messageMutex_ and then write to an eventfd, which wakes the hook
 * thread to pick them up. Ordinary input arrives as raw events; a grabbed combination arrives as a
 * core key event that freezes the keyboard until the verdict is sent.
 */
#include "gui/input/global-input-hook-linux.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <xcb/xinput.h>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"
#include "gui/input/injection-ledger.h"
#include "gui/input/xkb-keymap-linux.h"

// What the hook thread works with while its connection is open.
struct GlobalInputHookLinux::HookSession {
  X11Connection& x;
  xcb_connection_t* c;
  uint8_t xinputOpcode;
  XkbKeymapLinux& keymap;
  X11MonitorLayout layout;
  std::set<uint32_t> swallowed;  // grabbed keys whose press was swallowed: their release too
};

namespace {

// Lock and Num Lock must not stop a shortcut from being grabbed.
constexpr uint16_t kIgnoredLocks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The modifiers that count when a key is compared with the wanted grabs. With Num Lock on, a state
// of Control | Mod2 is cut to Control and still matches.
constexpr uint16_t kShortcutMods =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Raw events carry the physical button, so the server's pointer map is asked on each call and read
// at physical - 1. With a map of 3, 2, 1, physical button 1 gives logical 3. Button 0, a number
// past the map's end or a failed request gives the physical number back.
uint32_t LogicalButton(xcb_connection_t* c, uint32_t physical) {
  XcbReply<xcb_get_pointer_mapping_reply_t> mapping(
      xcb_get_pointer_mapping_reply(c, xcb_get_pointer_mapping(c), nullptr));
  if (!mapping || physical == 0 ||
      static_cast<int>(physical) > xcb_get_pointer_mapping_map_length(mapping.get())) {
    return physical;
  }
  return xcb_get_pointer_mapping_map(mapping.get())[physical - 1];
}

// Asks for the raw key, button and motion events of every master device on the root; false,
// with the reason logged, when the server cannot deliver them.
bool SelectRawEvents(X11Connection& x, uint8_t* xinput_opcode) {
  xcb_connection_t* c = x.Get();
  const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
  // Announces this client's XInput version, which the server expects before other XInput 2
  // requests. Without the extension nothing is sent and the null reply fails the test below.
  XcbReply<xcb_input_xi_query_version_reply_t> version(
      xinput && xinput->present
          ? xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)
          : nullptr);
  if (!version || version->major_version < 2) {
    VLOG(kLogError) << "GlobalInputHookLinux: the X server has no XInput 2";
    return false;
  }
  // The request reads the mask words directly behind the header, so both sit in one struct;
  // mask_len counts 32-bit words.
  struct {
    xcb_input_event_mask_t header;
    uint32_t mask;
  } selection{};
  selection.header.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
  selection.header.mask_len = 1;
  selection.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
                   XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                   XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
  // The checked request makes xcb_request_check wait for the server, so a refusal shows here
  // instead of later in the event queue.
  xcb_void_cookie_t selected =
      xcb_input_xi_select_events_checked(c, x.Root(), 1, &selection.header);
  if (XcbReply<xcb_generic_error_t> error{xcb_request_check(c, selected)}) {
    VLOG(kLogError) << "GlobalInputHookLinux: raw events cannot be selected";
    return false;
  }
  *xinput_opcode = xinput->major_opcode;
  return true;
}

}  // namespace

GlobalInputHookLinux& GlobalInputHookLinux::Instance() {
  static GlobalInputHookLinux hook;
  return hook;
}

GlobalInputHookLinux::~GlobalInputHookLinux() {
  // Joins a thread that is still running at process exit; destroying a joinable std::thread would
  // terminate the process.
  std::lock_guard<std::mutex> lock(lifecycleMutex_);
  RemoveHooks();
}

bool GlobalInputHookLinux::Attach(GlobalInputHookClient* client, int rank, bool keyboard,
                                  bool mouse) {
  // Taken before clientMutex_, here and in Detach, so that starting and stopping the thread cannot
  // overlap.
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
  if (!thread_.joinable() && !InstallHooks()) return false;
  std::lock_guard<std::mutex> lock(clientMutex_);
  // Attaching again replaces the earlier entry: a client is listed once, with its latest rank and
  // flags.
  std::erase_if(clients_, [client](const ClientEntry& e) { return e.client == client; });
  clients_.push_back({client, rank, keyboard, mouse});
  // Lower ranks are asked first, equal ranks in order of attachment: a second client of rank 0
  // added to 0, 5, 5 goes between the 0 and the first 5.
  std::stable_sort(clients_.begin(), clients_.end(),
                   [](const ClientEntry& a, const ClientEntry& b) { return a.rank < b.rank; });
  VLOG(kLogInfo) << "GlobalInputHookLinux: client of rank " << rank << " attached, "
                 << clients_.size() << " client(s)";
  return true;
}

void GlobalInputHookLinux::Detach(GlobalInputHookClient* client) {
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
  bool empty = false;
  {
    // Callbacks run under this lock, so once the entry is erased no callback to this client is in
    // progress and none follows.
    std::lock_guard<std::mutex> lock(clientMutex_);
    std::erase_if(clients_, [client](const ClientEntry& e) { return e.client == client; });
    empty = clients_.empty();
  }
  VLOG(kLogInfo) << "GlobalInputHookLinux: client detached";
  // Done after clientMutex_ is released: RemoveHooks joins the hook thread, which may itself be
  // waiting for that lock to offer an event.
  if (empty) RemoveHooks();
}

bool GlobalInputHookLinux::IsAttached(const GlobalInputHookClient* client) const {
  std::lock_guard<std::mutex> lock(clientMutex_);
  return std::any_of(clients_.begin(), clients_.end(),
                     [client](const ClientEntry& e) { return e.client == client; });
}

bool GlobalInputHookLinux::InstallHooks() {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  // RemoveHooks leaves this true, which would end the new thread's loop at once.
  quit_ = false;
  std::promise<bool> promise;
  std::future<bool> installed = promise.get_future();
  thread_ = std::thread([this, p = std::move(promise)]() mutable { HookThreadMain(std::move(p)); });
  // Blocks until the thread has its events selected and its grabs applied, or has given up. The
  // join on failure leaves thread_ not joinable, so a later Attach tries again.
  if (!installed.get()) {
    thread_.join();
    close(wakeFd_);
    wakeFd_ = -1;
    VLOG(kLogError) << "GlobalInputHookLinux: could not install the low-level hooks";
    return false;
  }
  VLOG(kLogInfo) << "GlobalInputHookLinux: hooks installed";
  return true;
}

void GlobalInputHookLinux::RemoveHooks() {
  if (!thread_.joinable()) return;
  // Set before the wake-up, so that the thread finds it true when poll, which has no timeout,
  // returns. The descriptor is closed only after the join because the thread polls it until then.
  quit_ = true;
  Wake();
  thread_.join();
  close(wakeFd_);
  wakeFd_ = -1;
  VLOG(kLogInfo) << "GlobalInputHookLinux: hooks removed";
}

void GlobalInputHookLinux::Wake() {
  // An eventfd adds up what is written: three wake-ups before the thread reads give a count of 3
  // and cost it one pass.
  const uint64_t one = 1;
  if (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof(one)) < 0) {
    // The counter is full: the thread has a wake-up pending anyway.
  }
}

bool GlobalInputHookLinux::PostThreadMessage(uint32_t thread_id, uint32_t message) {
  // Zero is refused by itself because threadId_ is also 0 while no thread runs, and the two would
  // match.
  if (thread_id == 0 || thread_id != threadId_.load()) return false;
  {
    std::lock_guard<std::mutex> lock(messageMutex_);
    messages_.push_back(message);
  }
  Wake();
  return true;
}

void GlobalInputHookLinux::SetGrabbedKeys(const std::set<std::pair<uint32_t, uint16_t>>& keys) {
  {
    std::lock_guard<std::mutex> lock(messageMutex_);
    // The new set replaces the old one whole. Its number is raised under the same lock, so
    // ApplyGrabs copies a set and the number that belongs to it.
    wantedGrabs_ = keys;
    grabsChanged_ = true;
    ++grabsRequested_;
  }
  Wake();
}

void GlobalInputHookLinux::ApplyGrabs(xcb_connection_t* connection, xcb_window_t root) {
  std::set<std::pair<uint32_t, uint16_t>> wanted;
  uint64_t requested = 0;
  {
    std::lock_guard<std::mutex> lock(messageMutex_);
    if (!grabsChanged_) return;
    grabsChanged_ = false;
    wanted = wantedGrabs_;
    requested = grabsRequested_;
  }
  // Drops this connection's key grabs on the root first, so that combinations no longer wanted are
  // let go.
  xcb_ungrab_key(connection, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY);
  for (const auto& [keycode, mods] : wanted) {
    // A grab matches the modifier state exactly, so each combination is grabbed four times:
    // Control, for instance, alone, with Lock, with Mod2 and with both.
    for (uint16_t locks : kIgnoredLocks) {
      // Synchronous for the keyboard: the key waits until a client has judged it.
      xcb_grab_key(connection, 1, root, mods | locks, static_cast<xcb_keycode_t>(keycode),
                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC);
    }
  }
  // A round trip: the grabs are in force once the server has answered.
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  // The number copied with the set, not the current count: if set 4 was asked for while set 3 was
  // being sent, only 3 is in force.
  grabsApplied_ = requested;
}

void GlobalInputHookLinux::HookThreadMain(std::promise<bool> installed) {
  SetThreadName("GlobalInputHookLinux");
  std::shared_ptr<X11Connection> x = X11Connection::Open();
  if (!x) {
    // InstallHooks waits on the promise, so it is set on each way out; one destroyed unset would
    // make get() throw there.
    installed.set_value(false);
    return;
  }
  xcb_connection_t* c = x->Get();
  uint8_t xinputOpcode = 0;
  if (!SelectRawEvents(*x, &xinputOpcode)) {
    installed.set_value(false);
    return;
  }
  XkbKeymapLinux keymap(c);
  // The modifiers come from the server's state notices: key events miss what happens while our
  // own grab holds the keyboard (no raw events reach the grabbing connection then).
  keymap.FollowState();
  keymap.Ready();
  HookSession session{*x, c, xinputOpcode, keymap, {}, {}};
  ReadMonitorLayout(*x, &session.layout);
  {
    std::lock_guard<std::mutex> lock(messageMutex_);
    // Takes ApplyGrabs past its early return: this connection is new and has no grabs, while
    // wantedGrabs_ may have been filled before the thread started.
    grabsChanged_ = true;
  }
  ApplyGrabs(c, x->Root());
  // Published before the promise is set, so that once Attach has started the thread its id can be
  // posted to.
  threadId_ = static_cast<uint32_t>(syscall(SYS_gettid));
  installed.set_value(true);

  RunEventLoop(session);
  xcb_ungrab_key(c, XCB_GRAB_ANY, x->Root(), XCB_MOD_MASK_ANY);
  xcb_flush(c);
  threadId_ = 0;
}

void GlobalInputHookLinux::RunEventLoop(HookSession& session) {
  xcb_connection_t* c = session.c;
  while (!quit_) {
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // Asked before poll because xcb may have queued events while waiting for a reply, as in
    // LogicalButton; poll would not report those, since they have already left the socket.
    xcb_generic_event_t* event = xcb_poll_for_event(c);
    if (!event) {
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        // Resets the counter, without which poll would return at once each time. Reading before
        // the queues are taken means that anything posted later raises it again.
        if (read(wakeFd_, &count, sizeof(count)) < 0) {
          // Nothing pending: another reader took it.
        }
        DeliverThreadMessages();
        ApplyGrabs(c, session.x.Root());
      }
      // A null event can also mean a dead connection, whose descriptor would keep waking poll
      // without end.
      if (xcb_connection_has_error(c)) {
        VLOG(kLogError) << "GlobalInputHookLinux: the connection to the X server broke";
        break;
      }
      continue;
    }
    DispatchEvent(session, event);
    // xcb hands events over as malloc'ed memory, so handlers must not keep pointers into them.
    std::free(event);
  }
}

void GlobalInputHookLinux::DeliverThreadMessages() {
  std::deque<uint32_t> messages;
  {
    std::lock_guard<std::mutex> lock(messageMutex_);
    // Taking the queue in one swap leaves messageMutex_ free during the callbacks, so a client can
    // post a message or set grabs from inside one.
    messages.swap(messages_);
  }
  for (uint32_t message : messages) {
    std::lock_guard<std::mutex> lock(clientMutex_);
    // Messages go to each client whatever its keyboard and mouse flags, and no client can stop
    // them.
    for (const ClientEntry& entry : clients_) entry.client->OnHookThreadMessage(message);
  }
}

void GlobalInputHookLinux::DispatchEvent(HookSession& session, xcb_generic_event_t* event) {
  // Comes before the handlers because OnRawKey takes its modifiers from the keymap.
  session.keymap.NoteEvent(event);
  const uint8_t type = event->response_type & 0x7f;
  if (type == XCB_GE_GENERIC) {
    auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
    // Extensions share the generic event type, so the major opcode tells XInput's events from
    // others.
    if (generic->extension == session.xinputOpcode) OnRawEvent(session, generic);
  } else if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
    OnGrabbedKey(session, reinterpret_cast<xcb_key_press_event_t*>(event), type == XCB_KEY_PRESS);
  } else if (type == XCB_MAPPING_NOTIFY) {
    std::lock_guard<std::mutex> lock(messageMutex_);
    grabsChanged_ = true;
  }
}

void GlobalInputHookLinux::OnRawEvent(HookSession& session, xcb_ge_generic_event_t* generic) {
  // Raw key, button and motion events have the same layout, so one type serves to read detail and
  // time.
  auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(generic);
  switch (generic->event_type) {
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE:
      OnRawKey(session, raw->detail, raw->time, generic->event_type == XCB_INPUT_RAW_KEY_PRESS);
      break;
    case XCB_INPUT_RAW_BUTTON_PRESS:
    case XCB_INPUT_RAW_BUTTON_RELEASE: {
      const bool press = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
      HookMouseRecord record;
      record.kind =
          press ? HookMouseRecord::Kind::kButtonPress : HookMouseRecord::Kind::kButtonRelease;
      // The record carries the logical button, while the ledger is asked with the physical one:
      // under a map of 3, 2, 1, physical 1 is reported as 3 but looked up as 1.
      record.button = LogicalButton(session.c, raw->detail);
      record.injected = InjectionLedger::Instance().Consume(
          press ? InjectionLedger::Kind::kButtonPress : InjectionLedger::Kind::kButtonRelease,
          raw->detail);
      OfferMouseAtPointer(session, record);
      break;
    }
    case XCB_INPUT_RAW_MOTION: {
      HookMouseRecord record;
      record.kind = HookMouseRecord::Kind::kMove;
      record.injected = InjectionLedger::Instance().Consume(InjectionLedger::Kind::kMotion, 0);
      OfferMouseAtPointer(session, record);
      break;
    }
    default:
      break;
  }
}

void GlobalInputHookLinux::OnRawKey(HookSession& session, uint32_t keycode, xcb_timestamp_t time,
                                    bool press) {
  const uint16_t mods = session.keymap.CoreMods() & kShortcutMods;
  bool grabbedCombination = false;
  {
    std::lock_guard<std::mutex> lock(messageMutex_);
    grabbedCombination = wantedGrabs_.count({keycode, mods}) != 0;
  }
  // A grabbed press arrives again as a core event, judged there; so does the release of a
  // swallowed key.
  if (press && grabbedCombination && !keyboardHeldElsewhere_) return;
  // After a swallowed press of keycode 38, its raw release finds 38 here, removes it and ends; the
  // next release of 38 is offered normally.
  if (!press && session.swallowed.erase(keycode)) return;
  HookKeyRecord record;
  record.press = press;
  record.keycode = keycode;
  record.keysym = session.keymap.BaseKeysym(keycode);
  record.state = mods;
  record.time = time;
  // Asked only after the returns above, because OnGrabbedKey asks about a grabbed press itself
  // when the core event arrives.
  record.injected = InjectionLedger::Instance().Consume(
      press ? InjectionLedger::Kind::kKeyPress : InjectionLedger::Kind::kKeyRelease, keycode);
  // The answer is ignored, as a raw event only reports the key and cannot hold it back.
  OfferKey(record);
}

void GlobalInputHookLinux::OfferMouseAtPointer(HookSession& session, HookMouseRecord& record) {
  // Raw events carry no position: the pointer is asked where it is now.
  xcb_connection_t* c = session.c;
  // A round trip for each record, so the position can be slightly newer than the event. If it
  // fails, the record is still offered, with x and y at 0.
  XcbReply<xcb_query_pointer_reply_t> pointer(
      xcb_query_pointer_reply(c, xcb_query_pointer(c, session.x.Root()), nullptr));
  if (pointer) {
    // With the origin at 1920, a root x of 2000 becomes 80; positions left of or above the origin
    // are negative.
    record.x = pointer->root_x - session.layout.originX();
    record.y = pointer->root_y - session.layout.originY();
  }
  OfferMouse(record);
}

void GlobalInputHookLinux::OnGrabbedKey(HookSession& session, const xcb_key_press_event_t* key,
                                        bool press) {
  // A grabbed key: the keyboard waits for our verdict.
  HookKeyRecord record;
  record.press = press;
  record.keycode = key->detail;
  record.keysym = session.keymap.BaseKeysym(key->detail);
  record.state = key->state & kShortcutMods;
  record.grabbed = true;
  record.time = key->time;
  record.injected =
      press && InjectionLedger::Instance().Consume(InjectionLedger::Kind::kKeyPress, key->detail);
  // A press of our own is not offered to the clients but replayed to the focus, so it cannot set
  // off a shortcut here.
  const bool swallow = !record.injected && OfferKey(record);
  if (press && swallow) session.swallowed.insert(key->detail);
  // A release that reaches us here may never come raw: nothing is left to hold back.
  if (!press) session.swallowed.erase(key->detail);
  // Each path must get here, since the keyboard stays frozen until the answer. The asynchronous
  // mode thaws it and drops the event; replay passes the event on as if it had not been grabbed.
  xcb_allow_events(session.c, swallow ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD,
                   key->time);
  // Otherwise the answer could stay in xcb's buffer while the loop sleeps in poll, with the
  // keyboard still frozen.
  xcb_flush(session.c);
}

bool GlobalInputHookLinux::OfferKey(const HookKeyRecord& record) {
  std::lock_guard<std::mutex> lock(clientMutex_);
  for (const ClientEntry& entry : clients_) {
    // The first true ends the walk: with ranks 0, 1 and 2, a true from rank 1 keeps the key from
    // rank 2. For a grabbed key the keyboard waits meanwhile, so callbacks must be quick.
    if (entry.keyboard && entry.client->OnKeyboardHookEvent(record)) return true;
  }
  return false;
}

void GlobalInputHookLinux::OfferMouse(const HookMouseRecord& record) {
  std::lock_guard<std::mutex> lock(clientMutex_);
  for (const ClientEntry& entry : clients_) {
    // True keeps the record from later clients only; the desktop still gets the mouse event.
    if (entry.mouse && entry.client->OnMouseHookEvent(record)) return;
  }
}
