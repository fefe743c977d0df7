#include "common/platform/x11/x11-monitors.h"

#include <xcb/randr.h>

#include "common/platform/x11/x11-connection.h"

X11MonitorRequest RequestMonitorLayout(X11Connection& x) {
  X11MonitorRequest request;
  if (!x.HasError() && x.Extensions().randr_monitors) {
    request.cookie = xcb_randr_get_monitors(x.Get(), x.Root(), 1);
    request.sent = true;
  }
  return request;
}

bool ReadMonitorLayout(X11Connection& x, X11MonitorLayout* layout) {
  return TakeMonitorLayout(x, RequestMonitorLayout(x), layout);
}

bool TakeMonitorLayout(X11Connection& x, const X11MonitorRequest& request,
                       X11MonitorLayout* layout) {
  layout->monitors.clear();
  layout->primary = 0;
  if (x.HasError()) {
    if (request.sent) xcb_discard_reply(x.Get(), request.cookie.sequence);
    return false;
  }
  if (request.sent) {
    XcbReply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(x.Get(), request.cookie, nullptr));
    if (!reply) return false;
    int flagged = -1;
    int atOrigin = -1;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
      const xcb_randr_monitor_info_t* info = it.data;
      X11Monitor monitor;
      monitor.x = info->x;
      monitor.y = info->y;
      monitor.width = info->width;
      monitor.height = info->height;
      monitor.primary = info->primary != 0;
      monitor.name = info->name;
      const xcb_randr_output_t* outputs =
          xcb_randr_monitor_info_outputs(const_cast<xcb_randr_monitor_info_t*>(info));
      monitor.outputs.assign(outputs, outputs + xcb_randr_monitor_info_outputs_length(info));
      if (monitor.width <= 0 || monitor.height <= 0) continue;
      const int index = static_cast<int>(layout->monitors.size());
      if (monitor.primary && flagged < 0) flagged = index;
      if (monitor.x == 0 && monitor.y == 0 && atOrigin < 0) atOrigin = index;
      layout->monitors.push_back(monitor);
    }
    if (!layout->monitors.empty()) {
      layout->primary = flagged >= 0 ? flagged : (atOrigin >= 0 ? atOrigin : 0);
      return true;
    }
  }
  // No RandR monitors: the root window is the one screen.
  X11Monitor whole;
  whole.width = x.Screen()->width_in_pixels;
  whole.height = x.Screen()->height_in_pixels;
  whole.primary = true;
  if (whole.width <= 0 || whole.height <= 0) return false;
  layout->monitors.push_back(whole);
  return true;
}
