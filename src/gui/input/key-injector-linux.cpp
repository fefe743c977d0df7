/*
 * Finds keycodes for keysyms and types key events into the X server through XTEST. The constructor
 * checks once that the extension is present; without it Send returns false for every event. A
 * caller normally asks KeycodeOf for each key, builds the presses and releases, and passes them to
 * Send as one batch in the order wanted.
 */
#include "gui/input/key-injector-linux.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/input/injection-ledger.h"

KeyInjectorLinux::KeyInjectorLinux(std::shared_ptr<X11Connection> x) : x_(std::move(x)) {
  if (!x_) return;
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(x_->Get(), &xcb_test_id);
  ready_ = xtest != nullptr && xtest->present;
  if (!ready_) VLOG(kLogError) << "KeyInjectorLinux: the X server has no XTEST extension";
}

// Reads the keymap from the server on each call, so a changed layout is seen. The table is flat,
// with perKey keysyms for each keycode: with first = 8 and perKey = 7, index 210 is key 30 in
// column 0, hence keycode 38.
uint8_t KeyInjectorLinux::KeycodeOf(uint32_t keysym) const {
  if (!x_) return 0;
  const xcb_setup_t* setup = xcb_get_setup(x_->Get());
  const uint8_t first = setup->min_keycode;
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      x_->Get(), xcb_get_keyboard_mapping(x_->Get(), first, count), nullptr));
  if (!mapping || mapping->keysyms_per_keycode == 0) return 0;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
  const int perKey = mapping->keysyms_per_keycode;
  // The key that types it unshifted first, then any level of any key.
  for (int column = 0; column < perKey; ++column) {
    for (int key = 0; key * perKey + column < length; ++key) {
      if (keysyms[key * perKey + column] == keysym) return static_cast<uint8_t>(first + key);
    }
  }
  return 0;
}

std::vector<bool> KeyInjectorLinux::Send(const std::vector<KeyEvent>& events) {
  std::vector<bool> accepted(events.size(), false);
  if (!ready_ || events.empty()) return accepted;
  xcb_connection_t* c = x_->Get();
  std::vector<xcb_void_cookie_t> cookies;
  cookies.reserve(events.size());
  for (const KeyEvent& event : events) {
    // Recorded first: the raw event may reach the observer before this call returns.
    InjectionLedger::Instance().Record(
        event.press ? InjectionLedger::Kind::kKeyPress : InjectionLedger::Kind::kKeyRelease,
        event.keycode);
    cookies.push_back(xcb_test_fake_input_checked(
        c, event.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, event.keycode, XCB_CURRENT_TIME,
        XCB_NONE, 0, 0, XCB_NONE));
  }
  xcb_flush(c);
  // The answers are collected only after the whole batch has gone out, so the keys do not wait for
  // one another. A broken connection also yields no error here, which is why the connection's own
  // state is checked too.
  for (size_t i = 0; i < cookies.size(); ++i) {
    XcbReply<xcb_generic_error_t> error(xcb_request_check(c, cookies[i]));
    accepted[i] = !error && !x_->HasError();
  }
  return accepted;
}
