#pragma once

// An X server of the test's own (Xvfb), so that pixel checks, window lists and placements meet
// only the test's windows and input reaches only them: optionally with a window manager
// (openbox), a compositor (xcompmgr), a system tray (trayer), several RandR monitors, a device
// pixel ratio and a dock reserving a strip at the top.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

#include <QRect>

#include "support/child-process.h"

namespace testsupport {

class PrivateDisplay;

// A test that needs a display to itself (the real pointer, the clipboard, placements) must
// export it before the application object exists, so it runs in a process of its own, as ctest
// runs every test: why it cannot run here, empty when it can.
std::string OwnDisplayRefusal();

// The atom of `name` on `c`; XCB_NONE when the server refuses.
xcb_atom_t Intern(xcb_connection_t* c, const char* name);

class PrivateDisplay {
 public:
  struct Options {
    // The root is their bounding box. One monitor equal to the root sets no RandR monitors.
    std::vector<QRect> monitors = {QRect(0, 0, 1280, 800)};
    // Which of them is the primary monitor.
    size_t primary = 0;
    bool windowManager = true;    // openbox, managing windows when Start returns
    bool compositor = false;      // xcompmgr, owning the compositing selection
    bool tray = false;            // trayer along the top, owning the system tray selection
    double devicePixelRatio = 1;  // Xft.dpi = 96 x ratio, as the desktop would set it
    // A dock window along the top of the primary monitor reserving this many pixels; the
    // window manager's work area leaves them out. Needs the window manager.
    int topStrut = 0;
    // This process's DISPLAY points at the server, and Qt's platform is xcb, while the object
    // lives.
    bool exportDisplay = false;
    // Extensions the server is started without (Xvfb's -extension), e.g. "DAMAGE".
    std::vector<std::string> disabledExtensions = {};
  };

  PrivateDisplay() = default;
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // Starts everything asked for and waits until each piece is ready; false (with a test
  // failure saying what) otherwise.
  bool Start(const Options& options);
  bool Start() { return Start(Options{}); }
  const std::string& Name() const { return name_; }
  // Options for a child process that must use this display.
  SpawnOptions ChildOptions() const;
  // Runs a shell command with DISPLAY set to this display: its standard output, and its exit
  // code.
  std::string Run(const std::string& command) const;
  int Status(const std::string& command) const;
  // The viewable windows of process `pid` (by _NET_WM_PID) whose name matches `pattern` whole,
  // as decimal ids, like `xdotool search --all --onlyvisible --pid P --name '^PATTERN$'`. xdotool
  // ends with an X error, printing nothing, when a window it walks goes meanwhile (the window
  // manager destroys a frame as a window is hidden); here such a window is only left out.
  std::vector<std::string> VisibleWindows(int64_t pid, const std::string& pattern) const;
  // The same over every process's windows, those without _NET_WM_PID too, like `xdotool search
  // --onlyvisible --name '^PATTERN$'`.
  std::vector<std::string> VisibleWindows(const std::string& pattern) const;
  // The window the server gives the keys to (xdotool's keys without --window go there): its id,
  // 0 for none, 1 for the pointer's root. The window manager's active window may already be
  // another one, or not yet.
  uint32_t InputFocus() const;
  // True once the keyboard's focus is on the window `id` (decimal, as VisibleWindows gives it)
  // or on a window inside it.
  bool WaitInputFocus(const std::string& id,
                      std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;
  // For a failure's message: the window with the keyboard's focus and the window manager's
  // active window, each with its name.
  std::string FocusFacts() const;
  // The places of the viewable top-level windows stacked above the one holding the window `id`:
  // what covers it on a picture of the screen.
  std::vector<QRect> WindowsAbove(const std::string& id) const;

 private:
  bool StartServer(const QRect& root, const std::vector<std::string>& disabledExtensions);
  bool SetMonitors(const std::vector<QRect>& monitors, size_t primary, const QRect& root);
  bool StartWindowManager();
  bool StartCompositor();
  bool StartTray();
  bool SelectionOwned(const char* selection);
  void Export(const char* variable, const std::string& value);
  bool AddTopStrut(const QRect& primary, int height);
  // nullopt: any process's.
  std::vector<std::string> Visible(std::optional<int64_t> pid, const std::string& pattern) const;

  ChildProcess xvfb_;
  ChildProcess windowManager_;
  ChildProcess compositor_;
  ChildProcess tray_;
  // Stays open while the display lives: the dock window lives on it, and with a client always
  // connected the server never resets.
  xcb_connection_t* connection_ = nullptr;
  int serial_ = 0;  // of this server among the process's servers, for its files
  std::string name_;
  // The process's variables as they were before Export, restored at the end (nullopt: unset).
  std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

// Starts `display` with `options`, exported, as this process's display; skips the test where
// OwnDisplayRefusal says it cannot run. The caller returns when the test was skipped or failed.
void StartOwnDisplay(PrivateDisplay& display, PrivateDisplay::Options options = {});

}  // namespace testsupport
