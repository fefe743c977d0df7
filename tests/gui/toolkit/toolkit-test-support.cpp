#include "toolkit-test-support.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <xcb/xcb.h>

#include <QWindow>

#include "gui/toolkit/color-manager.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace toolkittest {

namespace {

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& LogStore() {
  static std::vector<std::string> lines;
  return lines;
}

void LogSinkFunction(int, const std::string& text) {
  std::lock_guard<std::mutex> lock(LogMutex());
  LogStore().push_back(text);
}

bool HasSelectionOwner(const std::string& display, const char* selection) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool owned = false;
  if (!xcb_connection_has_error(c)) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(selection)), selection), nullptr);
    if (atom) {
      xcb_get_selection_owner_reply_t* owner =
          xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
      owned = owner && owner->owner != XCB_NONE;
      free(owner);
      free(atom);
    }
  }
  xcb_disconnect(c);
  return owned;
}

}  // namespace

QApplication* App() {
  static int argc = 1;
  static char name[] = "toolkit_tests";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  return new QApplication(argc, argv);
}

bool OnX11() { return App() && QGuiApplication::platformName() == "xcb"; }

LogLines::LogLines() {
  Clear();
  SetLogSink(&LogSinkFunction);
}

LogLines::~LogLines() { SetLogSink(nullptr); }

std::vector<std::string> LogLines::Lines() const {
  std::lock_guard<std::mutex> lock(LogMutex());
  return LogStore();
}

std::vector<std::string> LogLines::With(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const auto& line : Lines()) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

int LogLines::Count(const std::string& line) const {
  int count = 0;
  for (const auto& each : Lines()) count += each == line ? 1 : 0;
  return count;
}

void LogLines::Clear() {
  std::lock_guard<std::mutex> lock(LogMutex());
  LogStore().clear();
}

std::optional<uint32_t> CardinalProperty(WId window, const char* name) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return std::nullopt;
  free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()),
                                 nullptr));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  std::optional<uint32_t> value;
  if (!xcb_connection_has_error(c)) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    if (atom) {
      xcb_get_property_reply_t* reply = xcb_get_property_reply(
          c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window), atom->atom, XCB_ATOM_ANY,
                              0, 1),
          nullptr);
      if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 &&
          xcb_get_property_value_length(reply) == 4) {
        value = *static_cast<uint32_t*>(xcb_get_property_value(reply));
      }
      free(reply);
      free(atom);
    }
  }
  xcb_disconnect(c);
  return value;
}

QImage Render(QWidget* widget) {
  widget->ensurePolished();
  QPixmap pixmap = widget->grab();
  pixmap.setDevicePixelRatio(1.0);
  return pixmap.toImage();
}

QColor PixelAt(QWidget* widget, int x, int y) {
  const QImage image = Render(widget);
  const qreal ratio = widget->devicePixelRatioF();
  return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
}

OwnDisplay::~OwnDisplay() {
  for (testsupport::ChildProcess* child : {&compositor_, &windowManager_, &xvfb_}) {
    if (!child->Running()) continue;
    child->Kill(SIGTERM);
    if (!child->Wait(std::chrono::seconds(5))) child->Kill(SIGKILL);
    child->Wait(std::chrono::seconds(5));
  }
}

bool OwnDisplay::Start(bool compositor, std::string* why) {
  if (QCoreApplication::instance()) {
    *why = "needs a display of its own: run this test in a process of its own (as ctest does)";
    return false;
  }
  const std::string displayFile = testsupport::Dirs().root + "/own-display";
  testsupport::SpawnOptions options;
  options.stdoutPath = displayFile;
  if (!xvfb_.Start("/bin/sh", {"-c", "exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten "
                                     "tcp -noreset 2>/dev/null"},
                   options)) {
    *why = "cannot start Xvfb";
    return false;
  }
  std::string number;
  testsupport::WaitFor(
      [&] {
        std::ifstream file(displayFile);
        std::getline(file, number);
        return !number.empty() && file.good();
      },
      std::chrono::seconds(30), std::chrono::milliseconds(20));
  if (number.empty()) {
    *why = "Xvfb did not report its display";
    return false;
  }
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // openbox names itself on the root before it has started: a window mapped in between has
  // its map request read into openbox's own queue while it looks over the existing windows,
  // and openbox then sleeps until some other event comes, leaving the window unmapped. Its
  // startup command runs once that pass is over, so no client connects before it has run.
  const std::string readyFile = testsupport::Dirs().root + "/openbox-ready";
  if (!windowManager_.Start("/bin/sh", {"-c", "exec openbox --startup \"touch '" + readyFile +
                                                  "'\" >/dev/null 2>&1"})) {
    *why = "cannot start openbox";
    return false;
  }
  if (!testsupport::WaitFor([&] { return access(readyFile.c_str(), F_OK) == 0; },
                            std::chrono::seconds(30), std::chrono::milliseconds(20))) {
    *why = "the window manager did not start";
    return false;
  }
  if (compositor) {
    if (!compositor_.Start("/bin/sh", {"-c", "exec xcompmgr >/dev/null 2>&1"})) {
      *why = "cannot start xcompmgr";
      return false;
    }
    // A running compositor owns the screen's _NET_WM_CM_S0 selection.
    if (!testsupport::WaitFor([&] { return HasSelectionOwner(name_, "_NET_WM_CM_S0"); },
                              std::chrono::seconds(30), std::chrono::milliseconds(50))) {
      *why = "the compositor did not start";
      return false;
    }
  }
  return true;
}

std::string OwnDisplay::Run(const std::string& command) const {
  std::string output;
  FILE* pipe = popen(("DISPLAY=" + name_ + " " + command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t read = 0;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
  pclose(pipe);
  return output;
}

bool OwnDisplay::Xdo(const std::string& arguments) const {
  return std::system(("DISPLAY=" + name_ + " xdotool " + arguments + " >/dev/null 2>&1").c_str()) ==
         0;
}

bool WaitExposed(QWidget* window) {
  window->show();
  return ProcessEventsUntil([&] {
    return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
  });
}

void ResetScheme(int scheme) {
  ColorManager* colors = ColorManager::Instance();
  if (colors->Scheme() != scheme) colors->SetScheme(scheme);
}

}  // namespace toolkittest
