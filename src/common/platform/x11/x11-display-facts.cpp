/*
 * Turns what the X server knows about monitors and the keyboard into the plain structs of the
 * system reports. ReadDisplayFacts is the entry: it checks DISPLAY, takes the shared connection
 * and runs the two readers on it. The monitor reader fetches one layout, then resolves monitor and
 * output names with a blocking round trip for each. Failure shows only in the values: default
 * facts, or the text "error".
 */
#include "common/platform/x11/x11-display-facts.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "common/platform/x11/x11-connection.h"
#include "common/platform/x11/x11-monitors.h"

namespace {

std::string AtomName(X11Connection& x, xcb_atom_t atom) {
  XcbReply<xcb_get_atom_name_reply_t> reply(
      xcb_get_atom_name_reply(x.Get(), xcb_get_atom_name(x.Get(), atom), nullptr));
  if (!reply) return std::string();
  // The name in the reply has no terminating NUL, so its length must come from the reply as well.
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// "name, name" of the outputs that show the monitor.
std::string OutputNames(X11Connection& x, const std::vector<xcb_randr_output_t>& outputs) {
  std::string names;
  for (const xcb_randr_output_t output : outputs) {
    XcbReply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
        x.Get(), xcb_randr_get_output_info(x.Get(), output, XCB_CURRENT_TIME), nullptr));
    // An output can disappear after the layout was read; it is left out and the other names still
    // count.
    if (!info) continue;
    if (!names.empty()) names += ", ";
    names.append(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                 static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
  }
  return names;
}

}  // namespace

MonitorFacts ReadMonitorFacts(X11Connection& x) {
  MonitorFacts facts;
  X11MonitorLayout layout;
  if (!ReadMonitorLayout(x, &layout)) return facts;
  // Inverted start values let the first monitor set all four edges. A successful ReadMonitorLayout
  // yields at least one monitor, so the subtractions below never see these extremes, which would
  // overflow.
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
    const X11Monitor& monitor = layout.monitors[i];
    DisplayDeviceFacts device;
    // The whole root stands in for the monitors when the server lists none.
    device.name = monitor.name == XCB_NONE ? "screen" : AtomName(x, monitor.name);
    device.description = OutputNames(x, monitor.outputs);
    device.attached = true;
    device.settingsRead = true;
    device.stateFlags = kDisplayAttachedToDesktop |
                        (static_cast<int>(i) == layout.primary ? kDisplayPrimaryDevice : 0);
    // With the primary at root (1920, 0) and a second monitor at (0, 0), the primary becomes 0 and
    // the second -1920.
    device.x = monitor.x - layout.originX();
    device.y = monitor.y - layout.originY();
    device.width = static_cast<uint32_t>(monitor.width);
    device.height = static_cast<uint32_t>(monitor.height);
    left = std::min(left, device.x);
    top = std::min(top, device.y);
    right = std::max(right, device.x + monitor.width);
    bottom = std::max(bottom, device.y + monitor.height);
    facts.devices.push_back(device);
  }
  facts.count = static_cast<int>(facts.devices.size());
  facts.left = left;
  facts.top = top;
  // The size of the box around all monitors, gaps included: edges -1920 and 2560 give a width of
  // 4480.
  facts.width = right - left;
  facts.height = bottom - top;
  return facts;
}

std::string ReadKeyboardLayoutName(X11Connection& x) {
  if (x.HasError()) return "error";
  const xcb_atom_t rules = x.Atom("_XKB_RULES_NAMES");
  if (rules == XCB_NONE) return "error";
  XcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(
      x.Get(), xcb_get_property(x.Get(), 0, x.Root(), rules, XCB_ATOM_STRING, 0, 1024), nullptr));
  // An absent property comes back as a reply with format 0, so this test covers it too.
  if (!property || property->format != 8) return "error";
  // Rules, model, layout, variant and options, each ended by a NUL.
  const char* data = static_cast<const char*>(xcb_get_property_value(property.get()));
  const int length = xcb_get_property_value_length(property.get());
  // "evdev\0pc105\0us,de\0\0\0" splits into "evdev", "pc105", "us,de" and three empty fields; the
  // result is "us,de", the whole list and not just its first layout.
  std::vector<std::string> fields(1);
  for (int i = 0; i < length; ++i) {
    if (data[i] == '\0') {
      fields.emplace_back();
    } else {
      fields.back() += data[i];
    }
  }
  if (fields.size() < 3 || fields[2].empty()) return "error";
  return fields[2];
}

DisplayFacts ReadDisplayFacts() {
  DisplayFacts facts;
  // Services and tests without a display must not try one.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return facts;
  const std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return facts;
  facts.monitors = ReadMonitorFacts(*x);
  facts.keyboardLayout = ReadKeyboardLayoutName(*x);
  return facts;
}
