/*
 * Decides on a worker thread when the viewer holds the X11 keyboard grab, and supplies the hook
 * thread with the current keyboard map. The base class's Start launches Run, which attaches to the
 * global hook and stays in WatchDisplay until a stop or a broken connection. Other threads don't
 * touch that X connection: they change a flag and call Wake, and the worker then compares the
 * wanted grab with the held one. Maps travel through pendingLayout_ under layoutMutex_, while the
 * active window and the grab are shared as atomics. The GUI thread filters Qt's key events and
 * follows the session bar's popups.
 */
#include "gui/viewer/native-client-input-observer-linux.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QTimer>
#include <QWindow>

// xcb/xkb.h names a member "explicit", a C++ keyword.
#define explicit xcb_explicit
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"

namespace {

// The rank of the viewer's observer among the hook's clients: after the host's (rank 0).
constexpr int kHookRank = 1;
// While a wanted grab is refused (another client holds the keyboard), it is asked again this
// often.
constexpr int kGrabRetryMs = 100;

// The compose table of the user's locale; C and POSIX have next to none, so they get the
// common UTF-8 one.
std::string ComposeLocale() {
  // The first variable that is set and not empty decides, even when it names a plain locale. With
  // LC_ALL empty, LC_CTYPE "C.UTF-8" and LANG "de_DE.UTF-8", the "C." prefix ends the search and
  // the result is en_US.UTF-8, not German.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      const std::string locale = value;
      if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) break;
      return locale;
    }
  }
  return "en_US.UTF-8";
}

}  // namespace

std::unique_ptr<NativeClientInputObserver> NativeClientInputObserver::Create(
    QWidget* main_window) {
  return std::make_unique<NativeClientInputObserverLinux>(main_window);
}

// No worker runs yet, so members are set without locks. A failed context or compose table leaves
// the later pointers null, which the destructor allows for.
NativeClientInputObserverLinux::NativeClientInputObserverLinux(QWidget* main_window)
    : NativeClientInputObserver(main_window) {
  VLOG(kLogVerbose) << "NativeClientInputObserverLinux: create";
  keyState_.fill(0);
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context_) {
    const std::string locale = ComposeLocale();
    composeTable_ =
        xkb_compose_table_new_from_locale(context_, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composeTable_) {
      composeState_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
    } else {
      VLOG(kLogWarning) << "NativeClientInputObserverLinux: no compose table for " << locale
                        << ", dead keys type nothing";
    }
  }
  // Non-blocking, so that draining it when nothing is pending returns at once instead of hanging
  // the worker.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // A filter on the application object sees events before their receivers do, whichever window
  // they go to; eventFilter sorts out the ones that matter.
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

// Stop has to run here and not only in the base destructor: by then the RequestStop override is
// gone, so nothing would wake the worker for the join. It also has to come before the releases
// below, since the worker uses wakeFd_ and the pending layout.
NativeClientInputObserverLinux::~NativeClientInputObserverLinux() {
  VLOG(kLogVerbose) << "NativeClientInputObserverLinux: destroy";
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  Stop();
  {
    std::lock_guard<std::mutex> lock(layoutMutex_);
    // A map that was handed over but not yet taken into use still owns a reference.
    if (pendingLayout_.keymap) xkb_keymap_unref(pendingLayout_.keymap);
  }
  if (composeState_) xkb_compose_state_unref(composeState_);
  if (composeTable_) xkb_compose_table_unref(composeTable_);
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

void NativeClientInputObserverLinux::AttachWindow(QWidget* widget) {
  if (!widget) return;
  // A widget is listed once however often it is attached, for instance both directly and as an
  // input source.
  if (std::find(attachedWindows_.begin(), attachedWindows_.end(), widget) ==
      attachedWindows_.end()) {
    attachedWindows_.push_back(widget);
  }
}

void NativeClientInputObserverLinux::DetachWindow(QWidget* widget) {
  // Entries whose widget has been destroyed are cleared out on the same pass.
  std::erase_if(attachedWindows_,
                [widget](const QPointer<QWidget>& w) { return !w || w == widget; });
}

void NativeClientInputObserverLinux::OnInputSourceAdded(QWidget* widget) { AttachWindow(widget); }

void NativeClientInputObserverLinux::OnInputSourceRemoved(QWidget* widget) {
  DetachWindow(widget);
}

// Only wakes the worker, which weighs the conditions again itself, because the grab belongs to its
// connection.
void NativeClientInputObserverLinux::OnCaptureConditionsChanged() { Wake(); }

void NativeClientInputObserverLinux::RequestStop() { Wake(); }

// Each write adds 1 to the eventfd's counter and one read resets it to 0, so three calls before
// the worker gets there cost it a single pass. Callable from any thread.
void NativeClientInputObserverLinux::Wake() {
  const uint64_t one = 1;
  if (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof(one)) < 0) {
    // The counter is full: a wake-up is pending anyway.
  }
}

bool NativeClientInputObserverLinux::IsActive() const {
  const uint64_t foreground = foreground_.load();
  // Zero stands for no known active window. It is ruled out first because NativeWindowOf also
  // gives 0 for a missing widget, and the two would compare equal.
  if (foreground == 0) return false;
  return foreground == MainWindowHandle() || IsInputSourceWindow(foreground);
}

void NativeClientInputObserverLinux::SetPendingKeymap(xkb_keymap* keymap, uint32_t locked_mods,
                                                      uint32_t group) {
  std::lock_guard<std::mutex> lock(layoutMutex_);
  // The locked modifiers count only together with a map. A call with a null map leaves a waiting
  // one in place: a new map with group 0, followed by a switch to group 1 before the next key,
  // ends up as that map with group 1.
  if (keymap) {
    if (pendingLayout_.keymap) xkb_keymap_unref(pendingLayout_.keymap);
    pendingLayout_.keymap = xkb_keymap_ref(keymap);
    pendingLayout_.lockedMods = locked_mods;
  }
  pendingLayout_.group = group;
  layoutChanged_ = true;
}

void NativeClientInputObserverLinux::Run() {
  // The hook thread's state starts empty; nothing calls it before the attach below.
  keyState_.fill(0);
  leftLocalKeys_.clear();
  downKeys_.reset();
  altGr_ = false;

  std::shared_ptr<X11Connection> x = X11Connection::Open();
  if (!x) VLOG(kLogError) << "NativeClientInputObserverLinux: no X display, no key is captured";
  GlobalInputHookLinux& hooks = GlobalInputHookLinux::Instance();
  const bool attached = hooks.Attach(this, kHookRank, true, false);
  if (!attached) VLOG(kLogError) << "NativeClientInputObserverLinux: the keyboard hook refused us";
  // Blocks until the observer is stopped or the connection breaks; the loop below then covers the
  // second case.
  if (x) WatchDisplay(*x);
  // Without a display (or once it broke) only the stop is waited for.
  while (!IsStopped()) {
    pollfd wake = {wakeFd_, POLLIN, 0};
    if (poll(&wake, 1, -1) < 0 && errno != EINTR) break;
    uint64_t count = 0;
    if (read(wakeFd_, &count, sizeof(count)) < 0) {
      // Nothing pending.
    }
  }
  // Cleared before the detach, so that a key still arriving from the hook finds IsActive false.
  foreground_ = 0;
  if (attached) hooks.Detach(this);
}

// Subscribes to changes first and reads the current values afterwards. A change in between then
// arrives as an event; the other way round it would be lost.
void NativeClientInputObserverLinux::WatchDisplay(X11Connection& x) {
  xcb_connection_t* c = x.Get();
  const xcb_atom_t activeAtom = x.Atom("_NET_ACTIVE_WINDOW");
  const uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, x.Root(), XCB_CW_EVENT_MASK, &rootMask);

  uint8_t xkbEventBase = 0;
  // Stays -1 when XKB is not available, which also switches off the XKB branch of the event
  // handler.
  int32_t device = -1;
  if (xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                  XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                  &xkbEventBase, nullptr)) {
    device = xkb_x11_get_core_keyboard_device_id(c);
  }
  if (device >= 0) {
    constexpr uint16_t kEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                 XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr uint16_t kMapParts =
        XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
        XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
        XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    // The affect fields choose which bits to set and the details give their values. Only a change
    // of the locked group is reported, so ordinary Shift or Ctrl presses don't wake the worker.
    details.affectState = XCB_XKB_STATE_PART_GROUP_LOCK;
    details.stateDetails = XCB_XKB_STATE_PART_GROUP_LOCK;
    xcb_xkb_select_events_aux(c, static_cast<xcb_xkb_device_spec_t>(device), kEvents, 0, 0,
                              kMapParts, kMapParts, &details);
    ReadKeymap(x, device);
  } else {
    VLOG(kLogError) << "NativeClientInputObserverLinux: the X server has no XKB, keys are read "
                       "without characters";
  }
  ReadActiveWindow(x);

  const auto handle = [&](xcb_generic_event_t* event) {
    // The top bit marks events sent by another client through SendEvent; without the mask, a
    // property notify (28) sent that way would read as 156.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
      if (reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == activeAtom) {
        ReadActiveWindow(x);
      }
    } else if (device >= 0 && type == xkbEventBase) {
      // Every XKB event starts with these fields.
      auto* any = reinterpret_cast<xcb_xkb_new_keyboard_notify_event_t*>(event);
      if (any->deviceID == device) {
        if (any->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || any->xkbType == XCB_XKB_MAP_NOTIFY) {
          ReadKeymap(x, device);
        } else if (any->xkbType == XCB_XKB_STATE_NOTIFY) {
          auto* state = reinterpret_cast<xcb_xkb_state_notify_event_t*>(event);
          // Only the layout changed, so the null map spares a full read of the keymap.
          SetPendingKeymap(nullptr, 0, state->lockedGroup);
        }
      }
    }
    // Key events of our own grab carry nothing more than the raw events: dropped.
    std::free(event);
  };
  // Each round handles the events, adjusts the grab and only then sleeps, so whatever woke the
  // thread is taken into account before the next wait.
  while (!IsStopped()) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) handle(event);
    // xcb_poll_for_event returns null both for an empty queue and for a broken connection, hence
    // the separate test.
    if (xcb_connection_has_error(c)) {
      VLOG(kLogError) << "NativeClientInputObserverLinux: the connection to the X server broke";
      grabbedWindow_ = 0;
      return;
    }
    UpdateGrab(x);
    // Events read along with a reply wait in xcb's queue, where poll cannot see them.
    if (xcb_generic_event_t* queued = xcb_poll_for_queued_event(c)) {
      handle(queued);
      continue;
    }
    // Nothing watched here tells when another client gives up the keyboard, so a refused grab
    // needs a timeout. In other cases the thread sleeps until an event or a Wake.
    const bool retryGrab = !grabbedWindow_.load() && WantsGrab();
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    if (poll(fds, 2, retryGrab ? kGrabRetryMs : -1) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      // Resets the counter; left as it is, it would make every following poll return at once.
      if (read(wakeFd_, &count, sizeof(count)) < 0) {
        // Nothing pending.
      }
    }
  }
  ReleaseGrab(x);
}

bool NativeClientInputObserverLinux::ReadKeymap(X11Connection& x, int32_t device) {
  // A context per map: the hook thread reads names out of the previous one meanwhile.
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context) return false;
  xkb_keymap* keymap =
      xkb_x11_keymap_new_from_device(context, x.Get(), device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  // The keymap keeps its own reference to the context, so this one can go whether or not the map
  // was created.
  xkb_context_unref(context);
  if (!keymap) {
    VLOG(kLogError) << "NativeClientInputObserverLinux: the keyboard map cannot be read";
    return false;
  }
  // A snapshot of the server's state, needed because the raw events don't tell which locks and
  // layout were already on. Without it both fall back to 0.
  xkb_state* state = xkb_x11_state_new_from_device(keymap, x.Get(), device);
  const uint32_t locked = state ? xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED) : 0;
  const uint32_t group =
      state ? xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE) : 0;
  const char* name = xkb_keymap_layout_get_name(keymap, group);
  VLOG(kLogVerbose) << "NativeClientInputObserverLinux: keyboard map read, layout "
                    << (name ? name : "");
  SetPendingKeymap(keymap, locked, group);
  if (state) xkb_state_unref(state);
  // SetPendingKeymap took a reference of its own; this drops the local one.
  xkb_keymap_unref(keymap);
  return true;
}

void NativeClientInputObserverLinux::ReadActiveWindow(X11Connection& x) {
  const auto value = ReadProperty32(x, x.Root(), x.Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
  // A missing or empty property becomes 0, which IsActive treats as not active.
  foreground_ = value && !value->empty() ? (*value)[0] : 0;
}

bool NativeClientInputObserverLinux::WantsGrab() const {
  return !IsStopped() && ModifierKeysEnabled() && !sessionBarPopupOpen_.load() && IsActive();
}

// Brings the held grab in line with the wanted one. If window 5 is held and source window 7
// becomes active, 5 is released and 7 grabbed; if nothing is wanted, a held grab is only released.
// After a refusal grabbedWindow_ stays 0, which makes WatchDisplay try again.
void NativeClientInputObserverLinux::UpdateGrab(X11Connection& x) {
  const uint64_t window = foreground_.load();
  const bool want = WantsGrab();
  const uint64_t held = grabbedWindow_.load();
  if (want && held == window) return;
  if (held) ReleaseGrab(x);
  if (!want) return;
  // Not owner events: every key goes to this connection, none to the window or the desktop.
  XcbReply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
      x.Get(),
      xcb_grab_keyboard(x.Get(), 0, static_cast<xcb_window_t>(window), XCB_CURRENT_TIME,
                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr));
  if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
    // The hook's own passive grabs cannot activate under ours: their keys come raw only.
    GlobalInputHookLinux::Instance().SetKeyboardHeldElsewhere(true);
    grabbedWindow_ = window;
    grabRefusalLogged_ = false;
    VLOG(kLogInfo) << "NativeClientInputObserverLinux: keyboard held for the remote side";
    return;
  }
  // Retries come about ten times a second, so a refusal is logged once until a grab succeeds.
  if (!grabRefusalLogged_) {
    VLOG(kLogWarning) << "NativeClientInputObserverLinux: keyboard grab refused, status "
                      << (reply ? static_cast<int>(reply->status) : -1)
                      << "; keys also reach the desktop until it is granted";
    grabRefusalLogged_ = true;
  }
}

void NativeClientInputObserverLinux::ReleaseGrab(X11Connection& x) {
  // The exchange makes a call without a held grab do nothing, so callers needn't check.
  if (!grabbedWindow_.exchange(0)) return;
  xcb_ungrab_keyboard(x.Get(), XCB_CURRENT_TIME);
  // Once the server has let the keyboard go, passive grabs work again.
  free(xcb_get_input_focus_reply(x.Get(), xcb_get_input_focus(x.Get()), nullptr));
  GlobalInputHookLinux::Instance().SetKeyboardHeldElsewhere(false);
  VLOG(kLogInfo) << "NativeClientInputObserverLinux: keyboard released to the desktop";
}

bool NativeClientInputObserverLinux::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
      TrackPopup(watched, event->type());
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
      // While captured, the keys belong to the remote side: no shortcut or widget of the
      // window acts on them a second time.
      if (!IsStopped() && IsActive() && IsAttachedWindow(watched)) {
        // Qt goes on to look for a matching shortcut unless this event is accepted; stopping its
        // delivery is not enough.
        if (event->type() == QEvent::ShortcutOverride) event->accept();
        return true;
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

// Qt delivers a key to the QWindow first and then to a widget inside it, so both kinds of receiver
// are matched. Widgets are compared by top-level window, which lets any child of an attached
// window count.
bool NativeClientInputObserverLinux::IsAttachedWindow(QObject* receiver) const {
  QWidget* top = nullptr;
  if (receiver->isWidgetType()) top = static_cast<QWidget*>(receiver)->window();
  for (const QPointer<QWidget>& widget : attachedWindows_) {
    if (!widget) continue;
    QWidget* attached = widget->window();
    if (top == attached || receiver == attached->windowHandle()) return true;
  }
  return false;
}

void NativeClientInputObserverLinux::TrackPopup(QObject* watched, QEvent::Type type) {
  if (!watched->isWidgetType()) return;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->windowType() != Qt::Popup || !IsSessionBarPopup(widget)) return;
  if (type == QEvent::Show) {
    // Set at once, so that the worker lets go of the keyboard as soon as the popup appears.
    sessionBarPopupOpen_ = true;
    Wake();
    return;
  }
  // The popup may give way to another one of the bar (a submenu): judged once the hide is done.
  QTimer::singleShot(0, this, [this] {
    QWidget* active = QApplication::activePopupWidget();
    sessionBarPopupOpen_ = active && IsSessionBarPopup(active);
    Wake();
  });
}

bool NativeClientInputObserverLinux::IsSessionBarPopup(const QWidget* widget) const {
  // Starts at the parent, so a popup counts only if it was created with the bar among its
  // ancestors; one without a parent never does.
  for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
    if (p->inherits("SessionControlBar")) return true;
  }
  return false;
}
