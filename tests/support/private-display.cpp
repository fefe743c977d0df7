/*
 * Gives a test an X server of its own, with the window manager, compositor, tray and top strut its
 * options ask for, and answers questions about the windows on it. Start brings the parts up in
 * order of dependence, polls until each is in effect, and stops with a test failure at the first
 * that is not. The object holds one xcb connection for properties, focus and stacking, while Run
 * and Status start command-line tools on the same display. Windows may vanish while they are being
 * asked about, so the queries take a missing reply as a window that has gone. The destructor ends
 * the clients first and the server last.
 */
#include "support/private-display.h"

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include <gtest/gtest.h>
#include <xcb/shape.h>

#include <QCoreApplication>

#include "common/platform/x11/x11-connection.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace testsupport {

// Creates the atom when the server does not know the name yet, so it can be used before another
// client mentions it. Each call is a round trip; a failed one gives XCB_NONE.
xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
  XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr));
  return reply ? reply->atom : XCB_NONE;
}

namespace {

xcb_screen_t* FirstScreen(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

// The property's 32-bit values; empty when the window does not carry it.
std::vector<uint32_t> Cardinals(xcb_connection_t* c, xcb_window_t w, const char* name) {
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, Intern(c, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
  // A property the window lacks comes back with format 0 and is refused here as well. The length
  // below is in bytes, so 16 bytes make 4 values; the request reads at most 64.
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

void SetCardinals(xcb_connection_t* c, xcb_window_t w, const char* name, xcb_atom_t type,
                  const std::vector<uint32_t>& values) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Intern(c, name), type, 32,
                      static_cast<uint32_t>(values.size()), values.data());
}

// The server handles a connection's requests in order, so the reply to this harmless question
// means that the earlier ones have been carried out. A flush would only have sent them.
void Sync(xcb_connection_t* c) {
  XcbReply<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

PrivateDisplay::~PrivateDisplay() {
  // These are clients of the display and end while the server still runs, so they can close in the
  // normal way.
  for (ChildProcess* client : {&tray_, &compositor_}) {
    client->Kill(SIGTERM);
    client->Wait(std::chrono::seconds(5));
  }
  // Closing the connection also removes the windows made on it, such as the strut's dock.
  if (connection_) xcb_disconnect(connection_);
  windowManager_.Kill(SIGTERM);
  windowManager_.Wait(std::chrono::seconds(5));
  // Terminated, the server removes its lock file and socket.
  xvfb_.Kill(SIGTERM);
  // A server that ignores the first signal for five seconds is killed; the second wait collects
  // it.
  if (!xvfb_.Wait(std::chrono::seconds(5))) xvfb_.Kill(SIGKILL);
  xvfb_.Wait(std::chrono::seconds(5));
  // No stored value means the variable was not set before, so it is removed and not left empty.
  for (const auto& [variable, value] : previous_) {
    if (value) {
      setenv(variable.c_str(), value->c_str(), 1);
    } else {
      unsetenv(variable.c_str());
    }
  }
}

void PrivateDisplay::Export(const char* variable, const std::string& value) {
  const char* before = getenv(variable);
  // Copied before setenv, which may invalidate the pointer getenv returned.
  previous_.emplace_back(variable, before ? std::optional<std::string>(before) : std::nullopt);
  setenv(variable, value.c_str(), 1);
}

// On failure the parts already started stay up until the destructor ends them.
bool PrivateDisplay::Start(const Options& options) {
  if (options.monitors.empty() || options.primary >= options.monitors.size()) {
    ADD_FAILURE() << "a display needs a monitor, and its primary one among them";
    return false;
  }
  QRect root;
  // The screen is the box around all monitors: 1920x1080 at 0,0 and 1280x1024 at 1920,0 give
  // 3200x1080. Only its width and height reach the server, so the monitors should be laid out from
  // 0,0.
  for (const QRect& monitor : options.monitors) root = root.united(monitor);
  if (!StartServer(root, options.disabledExtensions)) return false;
  if (options.exportDisplay) {
    Export("DISPLAY", name_);
    Export("QT_QPA_PLATFORM", "xcb");
  }
  connection_ = xcb_connect(name_.c_str(), nullptr);
  if (xcb_connection_has_error(connection_)) {
    ADD_FAILURE() << "cannot connect to " << name_;
    return false;
  }
  if (options.devicePixelRatio != 1) {
    // 96 dpi stands for a ratio of 1, so 1.5 gives 144 and 1.25 gives 120. The resource is written
    // before the window manager and the other clients start, since programs commonly read it once
    // at startup.
    const int dpi = static_cast<int>(std::lround(96 * options.devicePixelRatio));
    const std::string text = "Xft.antialias:\t1\nXft.dpi:\t" + std::to_string(dpi) + "\n";
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, FirstScreen(connection_)->root,
                        XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(text.size()), text.data());
    // Makes sure the resource is in place before another client connects and looks for it.
    Sync(connection_);
  }
  if (!SetMonitors(options.monitors, options.primary, root)) return false;
  if (options.windowManager && !StartWindowManager()) return false;
  if (options.compositor && !StartCompositor()) return false;
  if (options.tray && !StartTray()) return false;
  // Last, because it is the window manager that turns the dock's strut into a smaller work area.
  if (options.topStrut > 0) {
    if (!options.windowManager) {
      ADD_FAILURE() << "a strut needs the window manager";
      return false;
    }
    if (!AddTopStrut(options.monitors[options.primary], options.topStrut)) return false;
  }
  return true;
}

bool PrivateDisplay::StartServer(const QRect& root,
                                 const std::vector<std::string>& disabledExtensions) {
  // A name of its own for each server: a reused one could still hold an ended server's number.
  static int servers = 0;
  serial_ = ++servers;
  const std::string displayFile = Dirs().root + "/display-" + std::to_string(serial_);
  SpawnOptions spawn;
  // "-displayfd 1" lets Xvfb pick a free number and print it to its standard output, so tests
  // running side by side do not compete for one. The "exec" below replaces the shell, so signals
  // sent to the child reach Xvfb itself, and "-noreset" keeps the server going when its last
  // client leaves.
  spawn.stdoutPath = displayFile;
  const std::string size = std::to_string(root.width()) + "x" + std::to_string(root.height());
  std::string without;
  for (const std::string& extension : disabledExtensions) without += " -extension " + extension;
  // A black root: pixel checks see nothing but the windows of the test.
  if (!xvfb_.Start("/bin/sh",
                   {"-c", "exec Xvfb -displayfd 1 -screen 0 " + size +
                              "x24 -nolisten tcp -noreset -br" + without + " 2>/dev/null"},
                   spawn)) {
    ADD_FAILURE() << "cannot start Xvfb";
    return false;
  }
  std::string number;
  WaitFor(
      [&] {
        number = ReadFile(displayFile);
        // The line end shows that the number is complete: without this check, "12" could be read
        // as "1" while it is being written.
        return !number.empty() && number.back() == '\n';
      },
      std::chrono::seconds(30), std::chrono::milliseconds(20));
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    ADD_FAILURE() << "Xvfb did not report its display";
    return false;
  }
  name_ = ":" + number;
  return true;
}

bool PrivateDisplay::SetMonitors(const std::vector<QRect>& monitors, size_t primary,
                                 const QRect& root) {
  // One monitor that fills the screen is what the server offers already.
  if (monitors.size() == 1 && monitors.front() == root) return true;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const QRect& m = monitors[i];
    // Monitor sizes in millimetres are only for the record: 1 mm per 4 pixels.
    const std::string geometry = std::to_string(m.width()) + "/" + std::to_string(m.width() / 4) +
                                 "x" + std::to_string(m.height()) + "/" +
                                 std::to_string(m.height() / 4) + "+" + std::to_string(m.x()) +
                                 "+" + std::to_string(m.y());
    // A leading '*' makes the monitor primary; the first one takes the screen's output.
    const std::string name = (i == primary ? "'*M" : "'M") + std::to_string(i) + "'";
    // A first, primary monitor of 1920x1080 becomes '*M0' 1920/480x1080/270+0+0 screen. The quotes
    // keep the shell from expanding the asterisk.
    if (Status("xrandr --setmonitor " + name + " " + geometry + (i == 0 ? " screen" : " none")) !=
        0) {
      ADD_FAILURE() << "xrandr refused monitor " << i;
      return false;
    }
  }
  const std::string expected = "Monitors: " + std::to_string(monitors.size());
  // Waits until the server itself lists the monitors, so that programs started next see the final
  // layout.
  if (!WaitFor([&] { return Run("xrandr --listmonitors").find(expected) != std::string::npos; },
               std::chrono::seconds(10), std::chrono::milliseconds(50))) {
    ADD_FAILURE() << "the private display did not take its monitors";
    return false;
  }
  return true;
}

bool PrivateDisplay::StartWindowManager() {
  // openbox names itself on the root before it manages windows, and a map request that comes
  // while it looks over the existing windows can be read into its own queue and left there
  // while it sleeps: the window stays unmapped. Its start-up command runs once that pass is
  // over, so nothing maps a window before it has run.
  const std::string readyFile = Dirs().root + "/openbox-ready-" + std::to_string(serial_);
  // A file left over from before would pass for this window manager's signal.
  unlink(readyFile.c_str());
  if (!windowManager_.Start(
          "/bin/sh",
          {"-c", "exec openbox --startup \"touch '" + readyFile + "'\" >/dev/null 2>&1"},
          ChildOptions())) {
    ADD_FAILURE() << "cannot start openbox";
    return false;
  }
  if (!WaitFor([&] { return access(readyFile.c_str(), F_OK) == 0; }, std::chrono::seconds(30),
               std::chrono::milliseconds(20))) {
    ADD_FAILURE() << "openbox did not start";
    return false;
  }
  return true;
}

// Compositors and trays announce themselves by owning a selection named after their screen, "_S0"
// being screen 0. An owner thus shows that the program has taken up its role, which a running
// process alone would not.
bool PrivateDisplay::SelectionOwned(const char* selection) {
  const xcb_atom_t atom = Intern(connection_, selection);
  XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, atom), nullptr));
  return owner && owner->owner != XCB_NONE;
}

bool PrivateDisplay::StartCompositor() {
  if (!compositor_.Start("/bin/sh", {"-c", "exec xcompmgr >/dev/null 2>&1"}, ChildOptions())) {
    ADD_FAILURE() << "cannot start xcompmgr";
    return false;
  }
  if (!WaitFor([&] { return SelectionOwned("_NET_WM_CM_S0"); }, std::chrono::seconds(30),
               std::chrono::milliseconds(20))) {
    ADD_FAILURE() << "xcompmgr did not take the compositing selection";
    return false;
  }
  return true;
}

// Waits for the selection because programs look up its owner to find the tray; an icon offered
// earlier would find none.
bool PrivateDisplay::StartTray() {
  if (!tray_.Start("/bin/sh",
                   {"-c", "exec trayer --edge top --align right --widthtype pixel --width 100 "
                          "--height 24 >/dev/null 2>&1"},
                   ChildOptions())) {
    ADD_FAILURE() << "cannot start trayer";
    return false;
  }
  if (!WaitFor([&] { return SelectionOwned("_NET_SYSTEM_TRAY_S0"); }, std::chrono::seconds(30),
               std::chrono::milliseconds(20))) {
    ADD_FAILURE() << "trayer did not take the system tray selection";
    return false;
  }
  return true;
}

bool PrivateDisplay::AddTopStrut(const QRect& primary, int height) {
  xcb_connection_t* c = connection_;
  xcb_screen_t* screen = FirstScreen(c);
  const xcb_window_t dock = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, dock, screen->root, static_cast<int16_t>(primary.x()),
                    static_cast<int16_t>(primary.y()), static_cast<uint16_t>(primary.width()),
                    static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  // The type and the struts are set before the window is mapped, so the window manager finds them
  // when it first handles the dock.
  SetCardinals(c, dock, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM,
               {Intern(c, "_NET_WM_WINDOW_TYPE_DOCK")});
  // A strut is measured from the edge of the screen, not of the monitor. For a primary monitor
  // 1280 wide at 1920,200 and a height of 30, top is 230, left is 1920 and right is 3199, the last
  // column included.
  const auto top = static_cast<uint32_t>(primary.y() + height);
  const auto left = static_cast<uint32_t>(primary.x());
  const auto right = static_cast<uint32_t>(primary.x() + primary.width() - 1);
  SetCardinals(c, dock, "_NET_WM_STRUT", XCB_ATOM_CARDINAL, {0, 0, top, 0});
  // The first four values are the widths at the left, right, top and bottom; then each edge has a
  // start and an end. Only the top is reserved, along the primary monitor's columns.
  SetCardinals(c, dock, "_NET_WM_STRUT_PARTIAL", XCB_ATOM_CARDINAL,
               {0, 0, top, 0, 0, 0, 0, 0, left, right, 0, 0});
  xcb_map_window(c, dock);
  xcb_flush(c);
  const xcb_window_t root = screen->root;
  if (!WaitFor(
          [&] {
            const std::vector<uint32_t> area = Cardinals(c, root, "_NET_WORKAREA");
            // The second value is the top of the first desktop's work area; once it equals the
            // strut, the window manager has taken it into account.
            return area.size() >= 4 && area[1] == top;
          },
          std::chrono::seconds(30), std::chrono::milliseconds(20))) {
    ADD_FAILURE() << "the window manager's work area keeps no strut of " << height;
    return false;
  }
  return true;
}

// Names the display explicitly, so children reach it whether or not it was exported to this
// process. Callers get a copy and may add variables of their own.
SpawnOptions PrivateDisplay::ChildOptions() const {
  SpawnOptions options;
  options.env["DISPLAY"] = name_;
  options.env["QT_QPA_PLATFORM"] = "xcb";
  return options;
}

// The DISPLAY prefix covers only the first command of a pipeline, so a caller with a pipeline
// wraps it in "sh -c". Errors are dropped: a failed command and one with nothing to say both give
// empty text, and Status is the way to tell them apart.
std::string PrivateDisplay::Run(const std::string& command) const {
  std::string output;
  FILE* pipe = popen(("DISPLAY=" + name_ + " " + command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

int PrivateDisplay::Status(const std::string& command) const {
  const int status = std::system(("DISPLAY=" + name_ + " " + command).c_str());
  // 127 means that the shell did not find the command; -1 means that it could not be run or did
  // not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> PrivateDisplay::VisibleWindows(int64_t pid,
                                                        const std::string& pattern) const {
  return Visible(pid, pattern);
}

std::vector<std::string> PrivateDisplay::VisibleWindows(const std::string& pattern) const {
  return Visible(std::nullopt, pattern);
}

// Walks the whole window tree from the root, because a window manager puts a client inside a frame
// and it is then no child of the root. Ids are returned in decimal.
std::vector<std::string> PrivateDisplay::Visible(std::optional<int64_t> pid,
                                                 const std::string& pattern) const {
  std::vector<std::string> found;
  if (!connection_) return found;
  xcb_connection_t* c = connection_;
  const std::regex wanted(pattern, std::regex::icase);  // as xdotool matches names
  const xcb_atom_t netPid = Intern(c, "_NET_WM_PID");
  const xcb_atom_t netName = Intern(c, "_NET_WM_NAME");
  // A request about a window that has gone gets an error instead of its reply: taken here, so
  // that it neither ends the walk nor waits in the connection's queue.
  const auto property = [c](xcb_window_t w, xcb_atom_t name) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), &error));
    std::free(error);
    return reply;
  };
  const xcb_window_t root = FirstScreen(c)->root;
  std::vector<xcb_window_t> pending = {root};
  while (!pending.empty()) {
    const xcb_window_t window = pending.back();
    pending.pop_back();
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window), &error));
    std::free(error);
    // The window went away after its parent listed it; the walk goes on with the rest.
    if (!tree) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // Pushed last to first, since the stack hands back the newest: for children A, B and C, A
    // comes out first and its whole subtree is visited before B.
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
      pending.push_back(children[i]);
    }
    if (window == root) continue;
    error = nullptr;
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error));
    std::free(error);
    // Viewable means that the window and all its ancestors are mapped. A window hidden behind
    // others still counts; one inside an unmapped frame does not.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    if (pid) {
      const auto owner = property(window, netPid);
      // A window that does not state its process cannot be matched to `pid` and is left out.
      if (!owner || owner->format != 32 || xcb_get_property_value_length(owner.get()) != 4) {
        continue;
      }
      const uint32_t ownerPid = *static_cast<const uint32_t*>(xcb_get_property_value(owner.get()));
      if (ownerPid != static_cast<uint32_t>(*pid)) continue;
    }
    auto name = property(window, netName);
    // Older programs set only the classic name, so it is read when the UTF-8 one is missing.
    if (!name || name->format != 8) name = property(window, XCB_ATOM_WM_NAME);
    std::string title;  // none: empty
    if (name && name->format == 8) {
      title.assign(static_cast<const char*>(xcb_get_property_value(name.get())),
                   static_cast<size_t>(xcb_get_property_value_length(name.get())));
    }
    // The whole title has to match, so a part needs ".*" around it. A nameless window has an empty
    // title and matches only a pattern that accepts one.
    if (std::regex_match(title, wanted)) found.push_back(std::to_string(window));
  }
  return found;
}

// Besides a window, the result may be 0 (no focus, no connection or no reply) or 1 (the focus
// follows the pointer); callers sort these out.
uint32_t PrivateDisplay::InputFocus() const {
  if (!connection_) return 0;
  XcbReply<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  return reply ? reply->focus : 0;
}

namespace {

// `window` and its ancestors up to the root, nearest first; empty when the window is gone.
std::vector<xcb_window_t> Lineage(xcb_connection_t* c, xcb_window_t window) {
  std::vector<xcb_window_t> lineage;
  while (window != XCB_WINDOW_NONE) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window), &error));
    std::free(error);
    // A window that vanishes halfway gives an empty list, not a shortened one, since callers take
    // the last entry for the root. A framed client normally gives itself, its frame and the root.
    if (!tree) return {};
    lineage.push_back(window);
    if (tree->root == window) break;
    window = tree->parent;
  }
  return lineage;
}

// Base 0 takes both spellings the tools use: 4194307 and 0x00400003 are the same window. Text that
// is no number gives 0, which WaitInputFocus refuses.
xcb_window_t ParseId(const std::string& id) {
  return static_cast<xcb_window_t>(std::strtoul(id.c_str(), nullptr, 0));
}

}  // namespace

bool PrivateDisplay::WaitInputFocus(const std::string& id,
                                    std::chrono::milliseconds deadline) const {
  const xcb_window_t wanted = ParseId(id);
  if (!connection_ || wanted == XCB_WINDOW_NONE) return false;
  return WaitFor(
      [&] {
        const uint32_t focus = InputFocus();
        // 0 and 1 stand for no focus and for the pointer's root; neither is a window whose
        // ancestors could be asked for.
        if (focus <= XCB_INPUT_FOCUS_POINTER_ROOT) return false;
        const std::vector<xcb_window_t> lineage = Lineage(connection_, focus);
        // The focus may sit on a child of the wanted window, so finding the window among the
        // ancestors is enough.
        return std::find(lineage.begin(), lineage.end(), wanted) != lineage.end();
      },
      deadline, std::chrono::milliseconds(20));
}

// Text for failure messages: it tells the keyboard's focus and the window manager's active window
// apart, as the two may differ when a key goes astray.
std::string PrivateDisplay::FocusFacts() const {
  if (!connection_) return "no connection to the display";
  const auto describe = [this](xcb_window_t window) {
    if (window == XCB_WINDOW_NONE) return std::string("none");
    if (window == XCB_INPUT_FOCUS_POINTER_ROOT) return std::string("the pointer's root");
    std::string text = std::to_string(window);
    // The name is the client's: the window itself or, for a frame, the client inside it.
    for (xcb_window_t named : Lineage(connection_, window)) {
      const xcb_atom_t atoms[] = {Intern(connection_, "_NET_WM_NAME"), XCB_ATOM_WM_NAME};
      for (xcb_atom_t atom : atoms) {
        XcbReply<xcb_get_property_reply_t> name(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, named, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr));
        if (name && name->format == 8 && xcb_get_property_value_length(name.get()) > 0) {
          text += " \"" +
                  std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                              static_cast<size_t>(xcb_get_property_value_length(name.get()))) +
                  "\"";
          // The walk goes upwards, so the name may be an ancestor's: focus on a nameless window 77
          // within 42 titled "Velnor" reads 77 "Velnor" (inside 42).
          if (named != window) text += " (inside " + std::to_string(named) + ")";
          return text;
        }
      }
    }
    return text + " (no name)";
  };
  const std::vector<uint32_t> active =
      Cardinals(connection_, FirstScreen(connection_)->root, "_NET_ACTIVE_WINDOW");
  // Without a window manager that sets the property there is no active window to report, hence
  // "not told".
  return "the keyboard's focus is on " + describe(InputFocus()) + ", the active window is " +
         (active.empty() ? std::string("not told") : describe(active.front()));
}

// Lists the areas that cover a window, in screen coordinates, so that a reader of a screen picture
// can disregard them. Pieces may overlap one another.
std::vector<QRect> PrivateDisplay::WindowsAbove(const std::string& id) const {
  std::vector<QRect> above;
  if (!connection_) return above;
  xcb_connection_t* c = connection_;
  const std::vector<xcb_window_t> lineage = Lineage(c, ParseId(id));
  // The last but one: the root's child holding the window (the frame of a managed window).
  if (lineage.size() < 2) return above;
  // Stacking is compared between children of the root, so a managed window is represented by its
  // frame: from client, frame and root this takes the frame.
  const xcb_window_t top = lineage[lineage.size() - 2];
  XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, lineage.back()), nullptr));
  if (!tree) return above;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  // Bottom to top: what follows the window lies above it.
  bool passed = false;
  for (int i = 0; i < count; ++i) {
    if (children[i] == top) {
      passed = true;
      continue;
    }
    if (!passed) continue;
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), &error));
    std::free(error);
    // An input-only window draws nothing and an unmapped one is not on screen, so neither covers
    // pixels.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
      continue;
    }
    error = nullptr;
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), &error));
    std::free(error);
    if (!geometry) continue;
    // What it shows: its bounding shape (the server gives the whole box for an unshaped
    // window). An overlay cut to what it draws covers only that.
    const QRect box(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                    geometry->height + 2 * geometry->border_width);
    error = nullptr;
    XcbReply<xcb_shape_get_rectangles_reply_t> shape(xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, children[i], XCB_SHAPE_SK_BOUNDING), &error));
    std::free(error);
    // Without a shape to go by, the whole box counts as covered.
    if (!shape) {
      above.push_back(box);
      continue;
    }
    const xcb_rectangle_t* parts = xcb_shape_get_rectangles_rectangles(shape.get());
    // The window's position is the outer corner of its border, while shape rectangles count from
    // inside it. With x 10 and a border of 2, the origin is 12, and a part at -2 begins at 10
    // again.
    const QPoint origin(geometry->x + geometry->border_width, geometry->y + geometry->border_width);
    for (int part = 0; part < xcb_shape_get_rectangles_rectangles_length(shape.get()); ++part) {
      // A shape may reach beyond its window, but nothing is drawn there, so each part is cut to
      // the box.
      const QRect piece = QRect(origin.x() + parts[part].x, origin.y() + parts[part].y,
                                parts[part].width, parts[part].height)
                              .intersected(box);
      if (!piece.isEmpty()) above.push_back(piece);
    }
  }
  return above;
}

// A Qt application opens its display when it is created, so exporting another one afterwards would
// not move it. An empty text means that there is none yet.
std::string OwnDisplayRefusal() {
  if (!QCoreApplication::instance()) return {};
  return "needs a display of its own: run this test in a process of its own (as ctest does)";
}

// Call before the application is created. Both the skip and the assertion return only from this
// function, so a caller that goes on has to check the outcome first. The options are a copy, so
// forcing the export does not touch the caller's.
void StartOwnDisplay(PrivateDisplay& display, PrivateDisplay::Options options) {
  if (const std::string why = OwnDisplayRefusal(); !why.empty()) GTEST_SKIP() << why;
  options.exportDisplay = true;
  ASSERT_TRUE(display.Start(options));
}

}  // namespace testsupport
