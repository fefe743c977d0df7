/*
 * Times raw key presses as a plain XInput2 client gets them, and sets the active window property
 * on the root. BareClient works on a connection of its own until *stop and adds a time to Seen for
 * each press. Seen's mutex lets another thread count meanwhile.
 */
#include "raw-key-clock.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>

#include <xcb/xinput.h>

namespace rawkeys {

size_t Seen::Count() {
  std::lock_guard<std::mutex> lock(mutex);
  return times.size();
}

void Seen::Add() {
  // The clock is read before the lock, so waiting for the mutex does not make the press look
  // later.
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(mutex);
  times.push_back(now);
}

void BareClient(const std::string& display, Seen* seen, std::atomic<bool>* ready,
                std::atomic<bool>* stop) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
  struct {
    xcb_input_event_mask_t header;
    uint32_t mask;
  } selection{};
  selection.header.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
  selection.header.mask_len = 1;
  selection.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS;
  xcb_input_xi_select_events(c, root, 1, &selection.header);
  // This round trip returns after the server has handled the selection, so *ready is not set too
  // early.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  *ready = true;
  const int fd = xcb_get_file_descriptor(c);
  while (!*stop) {
    pollfd p{fd, POLLIN, 0};
    // The timeout lets the loop look at *stop about every 100 ms even when no key is pressed.
    poll(&p, 1, 100);
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7f) == XCB_GE_GENERIC &&
          reinterpret_cast<xcb_ge_generic_event_t*>(event)->event_type ==
              XCB_INPUT_RAW_KEY_PRESS) {
        seen->Add();
      }
      free(event);
    }
  }
  xcb_disconnect(c);
}

void SetActiveWindow(xcb_connection_t* c, uint32_t window) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const char name[] = "_NET_ACTIVE_WINDOW";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
  if (!atom) return;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_WINDOW, 32, 1,
                      &window);
  free(atom);
  xcb_flush(c);
}


}  // namespace rawkeys
