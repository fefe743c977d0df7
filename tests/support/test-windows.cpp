/*
 * Keeps real X windows open in a child process and confirms from the test's side that the window
 * manager knows them. Start hands the specs to the child role test_windows, which creates and maps
 * the windows, gives the manager time to list them, then writes their ids to a file and adds a
 * ".done" marker. Start waits for the marker, reads the ids and checks them against the manager's
 * stacking list. The child then stays in its event loop, because its windows vanish with its
 * connection, until Stop kills it.
 */
#include "support/test-windows.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "support/test-env.h"
#include "support/wait-for.h"

namespace sharingtest {

void SetText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
             const std::string& text) {
  // Format 8 makes the length a number of bytes; no terminating zero is stored.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, text.size(), text.data());
}

void Set32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
           const std::vector<uint32_t>& values) {
  // Format 32 makes the length a number of values, not of bytes.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 32, values.size(),
                      values.data());
}

xcb_visualid_t ArgbVisual(xcb_screen_t* screen) {
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
       xcb_depth_next(&depths)) {
    if (depths.data->depth != 32) continue;
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
         xcb_visualtype_next(&visuals)) {
      if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return visuals.data->visual_id;
    }
  }
  return screen->root_visual;
}

std::string WindowSpec(const std::string& kind, const std::string& title) {
  return kind + "|" + title;
}

std::string RunCommand(const std::string& command) {
  std::string output;
  // popen runs the command through a shell, so pipes, redirections and a leading DISPLAY= work.
  // The exit status is dropped: a command that fails still returns whatever it printed.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

std::vector<WmctrlWindow> WmctrlList(const std::string& display) {
  std::vector<WmctrlWindow> windows;
  std::istringstream lines(RunCommand("DISPLAY=" + display + " wmctrl -l 2>/dev/null"));
  std::string line;
  // "0x00a00003  0 host Title text"
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, desktop, host;
    if (!(fields >> id >> desktop >> host)) continue;
    WmctrlWindow window;
    // Base 16 accepts the 0x prefix: "0x00a00003" gives 10485763.
    window.handle = std::stoll(id, nullptr, 16);
    std::getline(fields, window.title);
    // The rest of the line still begins with the space that ends the host field. Just that one is
    // removed, so a title's own leading spaces survive.
    if (!window.title.empty() && window.title[0] == ' ') window.title.erase(0, 1);
    windows.push_back(window);
  }
  return windows;
}

std::vector<int64_t> XpropStacking(const std::string& display) {
  std::vector<int64_t> handles;
  // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400003, 0x600003"
  std::string text =
      RunCommand("DISPLAY=" + display + " xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
  const size_t hash = text.find('#');
  // Without the property on the root window, xprop prints a message that has no '#', and the list
  // stays empty.
  if (hash == std::string::npos) return handles;
  std::istringstream ids(text.substr(hash + 1));
  std::string id;
  while (std::getline(ids, id, ',')) {
    // The check skips a piece without a number, as after the '#' of an empty list, on which stoll
    // would throw. The space before later ids does no harm, as stoll skips it.
    if (id.find("0x") != std::string::npos) handles.push_back(std::stoll(id, nullptr, 16));
  }
  return handles;
}

TestWindows::~TestWindows() { Stop(); }

void TestWindows::Stop() {
  // The child does not leave its event loop while the display lives, so it must be killed before
  // it is waited for.
  child_.Kill();
  child_.Wait();
}

std::string CopyOfTestProgram(const std::string& name) {
  const std::string path = testsupport::Dirs().root + "/" + name;
  std::error_code error;
  // /proc/self/exe is a link to the running executable; copy_file follows it and copies the
  // program itself.
  std::filesystem::copy_file("/proc/self/exe", path,
                             std::filesystem::copy_options::overwrite_existing, error);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
  return error ? std::string() : path;
}

bool TestWindows::Start(const std::vector<std::string>& specs, const std::string& display,
                        const std::string& program) {
  // The object's address in the name keeps two TestWindows of the same test from writing to one
  // file.
  const std::string out = testsupport::Dirs().root + "/test-windows-" +
                          std::to_string(reinterpret_cast<uintptr_t>(this));
  std::vector<std::string> args{out};
  args.insert(args.end(), specs.begin(), specs.end());
  testsupport::SpawnOptions options;
  options.env["DISPLAY"] = display;
  const bool started = program.empty()
                           ? child_.StartChild("test_windows", args, options)
                           : child_.Start(
                                 program,
                                 [&] {
                                   // A copy is started as a plain program, so the arguments that
                                   // lead its main into the role test_windows are spelled out
                                   // here.
                                   std::vector<std::string> all{"--velnor-child", "test_windows"};
                                   all.insert(all.end(), args.begin(), args.end());
                                   return all;
                                 }(),
                                 options);
  if (!started) {
    ADD_FAILURE() << "cannot start the window maker";
    return false;
  }
  // The marker is awaited instead of the list itself, because the list exists as soon as it is
  // opened and could be read half written.
  const bool written = testsupport::WaitFor(
      [&] {
        std::ifstream file(out + ".done");
        return file.good();
      },
      std::chrono::seconds(30));
  if (!written) {
    ADD_FAILURE() << "the window maker did not report its windows";
    return false;
  }
  std::ifstream file(out);
  int64_t handle;
  handles_.clear();
  while (file >> handle) handles_.push_back(handle);
  // The child writes one id per spec in the order of the specs; Handle(n) and the check below rely
  // on handles_[n] belonging to specs[n].
  if (handles_.size() != specs.size()) {
    ADD_FAILURE() << "the window maker made " << handles_.size() << " windows";
    return false;
  }
  // Managed: the window manager lists them (it lists each window once it has mapped it).
  const bool managed = testsupport::WaitFor(
      [&] {
        const std::vector<int64_t> stacking = XpropStacking(display);
        for (size_t n = 0; n < handles_.size(); ++n) {
          if (specs[n].rfind("popup|", 0) == 0) continue;  // pop-ups are never managed
          if (std::find(stacking.begin(), stacking.end(), handles_[n]) == stacking.end()) {
            return false;
          }
        }
        return true;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(50));
  if (!managed) {
    std::string made;
    for (int64_t h : handles_) made += std::to_string(h) + " ";
    ADD_FAILURE() << "the window manager did not list the test windows " << made << "\n"
                  << RunCommand("DISPLAY=" + display + " xprop -root 2>&1 | head -40") << "\n"
                  << RunCommand("DISPLAY=" + display + " xwininfo -root -tree 2>&1 | head -40");
  }
  return managed;
}

}  // namespace sharingtest

// args: output file, then one spec per window.
VELNOR_CHILD(test_windows) {
  using sharingtest::Set32;
  using sharingtest::SetText;
  using testsupport::Intern;
  if (args.empty()) return 2;
  // A null name makes xcb take the display from DISPLAY, which Start put into the child's
  // environment.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // xcb_connect reports a failure through the connection's error state, so a pointer that is not
  // null proves nothing yet.
  if (!c || xcb_connection_has_error(c)) return 3;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

  const xcb_atom_t utf8 = Intern(c, "UTF8_STRING");
  const xcb_atom_t netName = Intern(c, "_NET_WM_NAME");
  const xcb_atom_t netPid = Intern(c, "_NET_WM_PID");
  const xcb_atom_t netIcon = Intern(c, "_NET_WM_ICON");
  const xcb_atom_t netType = Intern(c, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t typeNormal = Intern(c, "_NET_WM_WINDOW_TYPE_NORMAL");
  const xcb_atom_t typeDialog = Intern(c, "_NET_WM_WINDOW_TYPE_DIALOG");
  const xcb_atom_t typeDock = Intern(c, "_NET_WM_WINDOW_TYPE_DOCK");

  std::vector<xcb_window_t> windows;
  std::vector<xcb_window_t> popups;  // never managed: not waited for
  // args[0] is the output file, so the specs begin at 1.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& spec = args[i];
    const size_t bar = spec.find('|');
    // "dock|Panel" gives the kind "dock" and the title "Panel". A spec without a bar is all kind
    // and has no title.
    std::string kind = spec.substr(0, bar);
    const std::string title = bar == std::string::npos ? "" : spec.substr(bar + 1);
    std::string windowClass = "VelnorTestWindow";
    if (kind.rfind("classy:", 0) == 0) {
      // 7 is the length of "classy:", so "classy:Editor" gives the class "Editor".
      windowClass = kind.substr(7);
      kind = "classy";
    }

    const xcb_window_t w = xcb_generate_id(c);
    // Each window is shifted against the one before, so none hides another entirely: the first is
    // at (70, 60), the second at (100, 80).
    const int16_t x = static_cast<int16_t>(40 + 30 * i), y = static_cast<int16_t>(40 + 20 * i);
    if (kind == "argb") {
      // A 32-bit visual: the compositor blends it with what lies below.
      const xcb_visualid_t visual = sharingtest::ArgbVisual(screen);
      // A window whose depth differs from its parent's needs a colormap of its own visual and an
      // explicit border pixel; with the inherited defaults the server refuses it with a match
      // error.
      const xcb_colormap_t colormap = xcb_generate_id(c);
      xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
      // The values must stand in the order of the mask's bits: back pixel, border pixel, colormap.
      const uint32_t values[] = {0x80808080u, 0, colormap};
      xcb_create_window(c, 32, w, screen->root, x, y, 240, 160, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
    } else {
      // Override-redirect set to 1 lets the server map the window without asking the window
      // manager.
      const uint32_t values[] = {screen->white_pixel, kind == "popup" ? 1u : 0u};
      xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, x, y, 240, 160, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    }
    if (kind == "translucent") {
      // The property runs from 0 to 0xFFFFFFFF for opaque, so this value is about half.
      Set32(c, w, Intern(c, "_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, {0x80000000u});
    }
    if (kind == "clickthrough") {
      // An empty input shape: clicks go to what lies below.
      xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, w,
                           0, 0, 0, nullptr);
    }
    if (kind == "popup") popups.push_back(w);
    if (!title.empty()) {
      SetText(c, w, netName, utf8, title);
      SetText(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
    }
    // WM_CLASS holds two zero-terminated strings, instance and class. The zeros are added as
    // one-character strings because appending the literal "\0" would add nothing.
    const std::string classText = (kind == "classy" ? "classy" : "velnor-test") +
                                  std::string(1, '\0') + windowClass + std::string(1, '\0');
    SetText(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, classText);
    if (kind != "nopid") Set32(c, w, netPid, XCB_ATOM_CARDINAL, {static_cast<uint32_t>(getpid())});
    xcb_atom_t type = typeNormal;
    if (kind == "dialog") type = typeDialog;
    if (kind == "dock") type = typeDock;
    Set32(c, w, netType, XCB_ATOM_ATOM, {type});
    // The transient parent is the window of the first spec, so a dialog that comes first itself
    // gets none.
    if ((kind == "dialog" || kind == "secondary") && !windows.empty()) {
      Set32(c, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, {windows.front()});
    }
    if (kind == "icon") {
      std::vector<uint32_t> icon{48, 48};
      // The property is width, height, then one value per pixel, 2 + 48 * 48 = 2306 in all. resize
      // keeps the two sizes and fills the rest with the colour.
      icon.resize(2 + 48 * 48, sharingtest::kTestIconColour);
      Set32(c, w, netIcon, XCB_ATOM_CARDINAL, icon);
    }
    // Mapped only after its properties are set, so that the window manager finds type, class and
    // parent when it first looks at the window.
    xcb_map_window(c, w);
    windows.push_back(w);
  }
  // xcb buffers requests; without the flush the last ones could wait in the process during the
  // sleep below.
  xcb_flush(c);
  // A window mapped while the window manager was still starting stays unmanaged: map such
  // windows again until the manager lists them all.
  const xcb_atom_t stackingAtom = Intern(c, "_NET_CLIENT_LIST_STACKING");
  // At most 120 rounds of 250 ms, about 30 seconds. The ids are written even when the rounds run
  // out; Start makes its own check of the manager's list.
  for (int attempt = 0; attempt < 120; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen->root, stackingAtom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    std::vector<xcb_window_t> listed;
    if (reply) {
      const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
      // The length is in bytes and each id takes four.
      listed.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
      std::free(reply);
    }
    bool all = true;
    for (xcb_window_t w : windows) {
      if (std::find(popups.begin(), popups.end(), w) != popups.end()) continue;
      if (std::find(listed.begin(), listed.end(), w) != listed.end()) continue;
      all = false;
      // Acts in rounds 3, 7, 11 and so on, about once a second, which leaves the manager time to
      // list a window before it is mapped again. The unmap is needed because mapping a mapped
      // window does nothing.
      if (attempt % 4 == 3) {
        xcb_unmap_window(c, w);
        xcb_map_window(c, w);
      }
    }
    xcb_flush(c);
    if (all) break;
  }
  {
    // The block closes the file before the marker is made, so the ids are complete once ".done"
    // exists.
    std::ofstream out(args[0]);
    for (xcb_window_t w : windows) out << w << "\n";
  }
  std::ofstream(args[0] + ".done") << "1";
  // Keep the windows; answer nothing (the window manager does not need replies from us).
  for (;;) {
    // Blocks until an event comes and returns null when the connection breaks, which ends the
    // role. The caller owns each event and must free it.
    xcb_generic_event_t* event = xcb_wait_for_event(c);
    if (!event) break;
    std::free(event);
  }
  return 0;
}
