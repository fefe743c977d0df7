#pragma once

#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"

// A window's request for the user's attention, as the window manager shows it (a blinking task
// bar entry): the urgency hint of WM_HINTS and the EWMH state _NET_WM_STATE_DEMANDS_ATTENTION.

// Sets or clears both. The state goes through the window manager (a client message to the root),
// which owns _NET_WM_STATE while it manages the window; the hint is written in place.
void SetWindowDemandsAttention(X11Connection& x, xcb_window_t window, bool demands);
