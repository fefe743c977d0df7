/*
 * Reads the monitor layout through RandR and keeps a copy that is renewed only after a change
 * notice. A read has a request half and a take half, which ReadMonitorLayout runs back to back.
 * X11MonitorWatch::Shared opens a separate connection for the watch, because TakeNotices consumes
 * and frees every event queued there. Layout drains the notices first and asks the server again
 * only if the copy is stale.
 */
#include "common/platform/x11/x11-monitors.h"

#include <cstdlib>

#include <xcb/randr.h>

#include "common/platform/x11/x11-connection.h"

// Without RandR monitors nothing is sent, and `sent` tells TakeMonitorLayout to use the root
// window instead of waiting for a reply.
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
  // Cleared up front, so a false return leaves an empty layout whose origin is (0, 0).
  layout->monitors.clear();
  layout->primary = 0;
  if (x.HasError()) {
    // A request that was sent must be claimed or discarded, or xcb would hold on to its reply.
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
      // Copied, because the pointer leads into the reply, which is freed at the end of this block.
      monitor.outputs.assign(outputs, outputs + xcb_randr_monitor_info_outputs_length(info));
      if (monitor.width <= 0 || monitor.height <= 0) continue;
      // Indexes count only the monitors kept: if the first of three has no area and the third is
      // flagged primary, `primary` becomes 1, not 2.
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

std::shared_ptr<X11MonitorWatch> X11MonitorWatch::Shared() {
  static std::mutex mutex;
  static std::shared_ptr<X11MonitorWatch> shared;
  static std::string sharedDisplay;
  // Held across the check and the reopening, so two threads cannot each open a watch. Callers
  // still holding a replaced watch keep it alive through their own pointer.
  std::lock_guard<std::mutex> lock(mutex);
  const char* display = getenv("DISPLAY");
  const std::string current = display ? display : "";
  if (!shared || shared->Broken() || current != sharedDisplay) {
    shared.reset();
    sharedDisplay = current;
    if (std::shared_ptr<X11Connection> x = X11Connection::Open()) {
      shared = std::make_shared<X11MonitorWatch>(std::move(x));
    }
  }
  return shared;
}

X11MonitorWatch::X11MonitorWatch(std::shared_ptr<X11Connection> x) : x_(std::move(x)) {
  xcb_connection_t* c = x_->Get();
  // Selected before the first query: nothing changes unheard between the two.
  const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // This sets the connection's whole event mask on the root and would replace one selected earlier
  // on the same connection.
  xcb_change_window_attributes(c, x_->Root(), XCB_CW_EVENT_MASK, &structure);
  if (x_->Extensions().randr_monitors) {
    randrFirstEvent_ = xcb_get_extension_data(c, &xcb_randr_id)->first_event;
    xcb_randr_select_input(c, x_->Root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  }
  xcb_flush(c);
}

bool X11MonitorWatch::Broken() const { return x_->HasError(); }

void X11MonitorWatch::TakeNotices() {
  // Every notice this connection gets is about the layout: any of them makes it stale.
  while (xcb_generic_event_t* event = xcb_poll_for_event(x_->Get())) {
    // The top bit only marks events sent by another client: 0x96 becomes 0x16, which is 22,
    // ConfigureNotify.
    const uint8_t type = event->response_type & 0x7F;
    // The test for 0 matters: the screen change notice has offset 0, so without RandR a type of 0,
    // which is an error, would pass for it.
    if (type == XCB_CONFIGURE_NOTIFY ||
        (randrFirstEvent_ != 0 && (type == randrFirstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                   type == randrFirstEvent_ + XCB_RANDR_NOTIFY))) {
      stale_ = true;
    }
    free(event);
  }
}

bool X11MonitorWatch::Layout(X11MonitorLayout* layout) {
  std::lock_guard<std::mutex> lock(mutex_);
  TakeNotices();
  if (stale_) {
    X11MonitorLayout fresh;
    // On failure `stale_` stays set and both the kept copy and the caller's layout are untouched,
    // so the next call asks again.
    if (!ReadMonitorLayout(*x_, &fresh)) return false;
    layout_ = std::move(fresh);
    // Cleared before the second drain, so a notice found there marks the copy stale for the next
    // call; clearing it afterwards would lose that notice.
    stale_ = false;
    // A notice that arrived with the reply may already be newer than it.
    TakeNotices();
  }
  *layout = layout_;
  return true;
}
