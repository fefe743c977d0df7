/*
 * Runs an Xvfb server for a test, with optional extra monitors and openbox, and an xev client
 * whose printed events the test can search. Each start-up step waits for evidence that the
 * previous one took effect: a display number in a file, a monitor count, a marker file, a
 * MapNotify line. The display's name then reaches other programs through the process's DISPLAY,
 * the shell prefix in Run or the environment in ChildOptions. Xev needs a display that has already
 * started, and its queries all read the one output file.
 */
#include "input-display.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/test-env.h"
#include "support/wait-for.h"

namespace inputtest {

namespace {
// A command that cannot be started gives an empty string, and the exit status is dropped, so
// callers have to judge success by the text.
std::string Capture(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}
}  // namespace

PrivateDisplay::~PrivateDisplay() {
  // The window manager is a client of the server, so it is asked to end first, while its display
  // still exists.
  wm_.Kill(SIGTERM);
  wm_.Wait(std::chrono::seconds(5));
  xvfb_.Kill(SIGTERM);
  // SIGKILL is only for a server that has not ended within five seconds of SIGTERM; the wait after
  // it collects the killed process.
  if (!xvfb_.Wait(std::chrono::seconds(5))) xvfb_.Kill(SIGKILL);
  xvfb_.Wait(std::chrono::seconds(5));
  if (hadPrevious_) {
    setenv("DISPLAY", previous_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

bool PrivateDisplay::Start(const std::vector<QRect>& monitors, size_t primary, bool windowManager) {
  QRect root;
  for (const QRect& monitor : monitors) root = root.united(monitor);
  const std::string file = testsupport::Dirs().root + "/display-number";
  testsupport::SpawnOptions options;
  options.stdoutPath = file;
  // QRect::right() is left + width - 1, hence the + 1: monitors of 1600 x 1080 at x 0 and 1600
  // give right() 3199 and a screen of 3200x1080.
  const std::string size =
      std::to_string(root.right() + 1) + "x" + std::to_string(root.bottom() + 1);
  // With -displayfd 1 the server picks a free display and writes its number to stdout, here the
  // file. exec puts Xvfb in the shell's place, so the destructor's signals reach it directly.
  // -noreset keeps the server's state when its last client leaves, as after each short xrandr run.
  if (!xvfb_.Start("/bin/sh",
                   {"-c", "exec Xvfb -displayfd 1 -screen 0 " + size +
                              "x24 -nolisten tcp -noreset 2>/dev/null"},
                   options)) {
    ADD_FAILURE() << "cannot start Xvfb";
    return false;
  }
  std::string number;
  testsupport::WaitFor(
      [&] {
        std::ifstream in(file);
        std::getline(in, number);
        // getline sets eofbit when it meets the end before a newline, so good() rejects a
        // half-written number such as the "1" of "12".
        return !number.empty() && in.good();
      },
      std::chrono::seconds(30), std::chrono::milliseconds(20));
  if (number.empty()) {
    ADD_FAILURE() << "Xvfb did not report its display";
    return false;
  }
  name_ = ":" + number;
  if (const char* display = std::getenv("DISPLAY")) {
    // Copied before setenv below, which may invalidate the pointer from getenv.
    previous_ = display;
    hadPrevious_ = true;
  }
  setenv("DISPLAY", name_.c_str(), 1);
  if (monitors.size() > 1) {
    for (size_t i = 0; i < monitors.size(); ++i) {
      const QRect& m = monitors[i];
      // xrandr wants width/mm x height/mm + x + y; the millimetres are a quarter of the pixels, so
      // 1600 x 1080 at x 1600 becomes 1600/400x1080/270+1600+0.
      const std::string geometry = std::to_string(m.width()) + "/" + std::to_string(m.width() / 4) +
                                   "x" + std::to_string(m.height()) + "/" +
                                   std::to_string(m.height() / 4) + "+" + std::to_string(m.x()) +
                                   "+" + std::to_string(m.y());
      // A leading * marks the primary monitor for xrandr; the single quotes keep the shell from
      // expanding it.
      const std::string name = (i == primary ? "'*M" : "'M") + std::to_string(i) + "'";
      // The first monitor claims the output "screen", which replaces the automatic monitor of that
      // output; otherwise the list would hold one more than the count expected below.
      Run("xrandr --setmonitor " + name + " " + geometry + (i == 0 ? " screen" : " none"));
    }
    const std::string expected = "Monitors: " + std::to_string(monitors.size());
    if (!testsupport::WaitFor(
            [&] { return Run("xrandr --listmonitors").find(expected) != std::string::npos; },
            std::chrono::seconds(10), std::chrono::milliseconds(50))) {
      ADD_FAILURE() << "the private display did not take its monitors";
      return false;
    }
  }
  if (windowManager) {
    // openbox runs its start-up command once it has scanned the windows already there: a
    // window mapped before that can be swallowed by the scan and never managed.
    const std::string readyFile = testsupport::Dirs().root + "/openbox-ready-" + name_.substr(1);
    // The marker's name ends in the display number without its colon, so displays with different
    // numbers do not see each other's marker.
    if (!wm_.Start("/bin/sh",
                   {"-c", "exec openbox --startup \"touch '" + readyFile + "'\" >/dev/null 2>&1"},
                   ChildOptions())) {
      return false;
    }
    if (!testsupport::WaitFor([&] { return access(readyFile.c_str(), F_OK) == 0; },
                              std::chrono::seconds(30), std::chrono::milliseconds(50))) {
      ADD_FAILURE() << "the window manager did not start";
      return false;
    }
  }
  return true;
}

std::string PrivateDisplay::Run(const std::string& command) const {
  // The DISPLAY prefix and the redirection each bind to one simple command, so pass a single
  // command, not a pipeline.
  return Capture("DISPLAY=" + name_ + " " + command + " 2>/dev/null");
}

testsupport::SpawnOptions PrivateDisplay::ChildOptions() const {
  testsupport::SpawnOptions options;
  options.env["DISPLAY"] = name_;
  return options;
}

Xev::~Xev() {
  process_.Kill(SIGTERM);
  process_.Wait(std::chrono::seconds(5));
}

bool Xev::Start(const PrivateDisplay& display, int x, int y, int width, int height) {
  // The object's address keeps the files of Xev objects that live at the same time apart.
  path_ = testsupport::Dirs().root + "/xev-" + std::to_string(reinterpret_cast<uintptr_t>(this));
  testsupport::SpawnOptions options = display.ChildOptions();
  options.stdoutPath = path_;
  const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" +
                               std::to_string(x) + "+" + std::to_string(y);
  // Line-buffered so that each event is in the file as soon as xev has it.
  if (!process_.Start("/usr/bin/stdbuf",
                      {"-oL", "xev", "-geometry", geometry, "-event", "keyboard", "-event",
                       "button", "-event", "structure"},
                      options)) {
    return false;
  }
  // The "structure" event mask makes xev print MapNotify; waiting for it means the window is
  // mapped before a test sends input to it.
  if (!WaitFor("MapNotify")) return false;
  std::istringstream lines(Output());
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find("Outer window is ");
    if (at != std::string::npos) {
      // 16 is the length of "Outer window is "; the id that follows ends at the comma.
      window_ = line.substr(at + 16);
      window_ = window_.substr(0, window_.find(','));
      break;
    }
  }
  return !window_.empty();
}

std::string Xev::Output() const {
  std::ifstream in(path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Xev::Count(const std::string& text) const {
  const std::string output = Output();
  int count = 0;
  // The search resumes one character after each match, so overlapping matches count too.
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
    ++count;
  }
  return count;
}

bool Xev::WaitFor(const std::string& text, int count, std::chrono::milliseconds deadline) const {
  // Counts from the start of the file and accepts more than `count`: events from before the call
  // are included, so waiting for a second click needs a count of 2.
  return testsupport::WaitFor([&] { return Count(text) >= count; }, deadline,
                              std::chrono::milliseconds(10));
}

}  // namespace inputtest
