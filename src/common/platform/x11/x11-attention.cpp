/*
 * Asks for or withdraws a window's attention mark in two ways: by editing the WM_HINTS property
 * directly and by sending the window manager a state change. Both requests are queued on the
 * connection and flushed together.
 */
#include "common/platform/x11/x11-attention.h"

#include <cstring>
#include <vector>

namespace {

// ICCCM WM_HINTS: nine CARDINALs, the first the flags.
constexpr uint32_t kWmHintsItems = 9;
constexpr uint32_t kUrgencyHint = 1u << 8;
// EWMH _NET_WM_STATE actions.
constexpr uint32_t kStateRemove = 0;
constexpr uint32_t kStateAdd = 1;

// Reads the hints, changes one bit and writes all nine items back, so the other hints survive.
// Flags of 1 become 257 when urgent and 1 again when cleared.
void SetUrgencyHint(X11Connection& x, xcb_window_t window, bool urgent) {
  const xcb_atom_t hintsAtom = x.Atom("WM_HINTS");
  if (hintsAtom == XCB_NONE) return;
  std::vector<uint32_t> hints =
      ReadProperty32(x, window, hintsAtom, hintsAtom, kWmHintsItems).value_or(
          std::vector<uint32_t>{});
  // With no hints read, there is no bit to clear and no reason to create the property.
  if (hints.empty() && !urgent) return;
  // Pads a short property with zeros, since the write below sends nine items.
  hints.resize(kWmHintsItems, 0);
  const uint32_t flags = urgent ? (hints[0] | kUrgencyHint) : (hints[0] & ~kUrgencyHint);
  if (flags == hints[0]) return;
  hints[0] = flags;
  xcb_change_property(x.Get(), XCB_PROP_MODE_REPLACE, window, hintsAtom, hintsAtom, 32,
                      kWmHintsItems, hints.data());
}

void SendStateChange(X11Connection& x, xcb_window_t window, bool add) {
  const xcb_atom_t state = x.Atom("_NET_WM_STATE");
  const xcb_atom_t attention = x.Atom("_NET_WM_STATE_DEMANDS_ATTENTION");
  if (state == XCB_NONE || attention == XCB_NONE) return;
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof(event));
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = state;
  event.data.data32[0] = add ? kStateAdd : kStateRemove;
  event.data.data32[1] = attention;
  event.data.data32[3] = 2;  // source: a request on the user's behalf
  // Window managers select these event masks on the root window, which is how the message reaches
  // them.
  xcb_send_event(x.Get(), 0, x.Root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

}  // namespace

void SetWindowDemandsAttention(X11Connection& x, xcb_window_t window, bool demands) {
  if (window == XCB_NONE) return;
  SetUrgencyHint(x, window, demands);
  SendStateChange(x, window, demands);
  xcb_flush(x.Get());
}
