#pragma once

// Real top-level windows of another process, for the window list and the sharing model: the
// child "test_windows" creates one X window per spec, maps them in order and keeps them until
// it is killed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "support/child-process.h"
#include "support/private-display.h"

namespace sharingtest {

// "KIND|TITLE"; kinds:
//   normal     an application window (window type normal)
//   icon       the same, with a 48 x 48 _NET_WM_ICON of colour kTestIconColour
//   dialog     transient for the first window, window type dialog
//   secondary  transient for the first window, window type normal
//   dock       window type dock (a panel)
//   classy:C   an application window of class C (WM_CLASS "classy", "C")
//   nopid      an application window without _NET_WM_PID
//   argb       an application window with a 32-bit visual
//   translucent  an application window with _NET_WM_WINDOW_OPACITY at half
//   clickthrough an application window with an empty input shape
//   popup      an override-redirect window (a menu or tooltip), never managed
std::string WindowSpec(const std::string& kind, const std::string& title);

inline constexpr uint32_t kTestIconColour = 0xFF20C040;

class TestWindows {
 public:
  ~TestWindows();
  // Starts the child on `display` and waits until the window manager lists every window; false
  // (with a test failure) otherwise. `program`: a copy of the test executable to run instead,
  // so that the windows belong to an application of another name.
  bool Start(const std::vector<std::string>& specs, const std::string& display,
             const std::string& program = "");
  // The X window of the n-th spec.
  int64_t Handle(size_t n) const { return handles_.at(n); }
  pid_t Pid() const { return child_.Pid(); }
  // Ends the child: its windows go with its connection.
  void Stop();

 private:
  testsupport::ChildProcess child_;
  std::vector<int64_t> handles_;
};

// The first 32-bit true-colour visual of the screen; the root visual when there is none.
xcb_visualid_t ArgbVisual(xcb_screen_t* screen);

// Property helpers of the window maker.
using testsupport::Intern;
void SetText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
             const std::string& text);
void Set32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
           const std::vector<uint32_t>& values);

// A copy of the test executable named `name` in the test's folder; its path.
std::string CopyOfTestProgram(const std::string& name);

// Runs a command, returns its standard output; empty on failure.
std::string RunCommand(const std::string& command);

// The window manager's lists, read with the standard tools.
struct WmctrlWindow {
  int64_t handle = 0;
  std::string title;
};
std::vector<WmctrlWindow> WmctrlList(const std::string& display);
// _NET_CLIENT_LIST_STACKING as xprop prints it, bottom first.
std::vector<int64_t> XpropStacking(const std::string& display);

}  // namespace sharingtest
