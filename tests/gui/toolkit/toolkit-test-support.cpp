/*
 * Captures log lines in memory, reads window properties and samples rendered pixels for the
 * toolkit tests. LogLines points the global log sink at one store shared by the whole process and
 * guarded by a mutex, so two live objects would see the same lines, and the first one destroyed
 * would stop the capture for both. The widget helpers need an application object, which App()
 * supplies.
 */
#include "toolkit-test-support.h"

#include <QScreen>

#include <QGuiApplication>

#include <filesystem>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include <QWindow>

#include "gui/toolkit/color-manager.h"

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

}  // namespace

bool OnX11() { return App() && QGuiApplication::platformName() == "xcb"; }

LogLines::LogLines() {
  // The store outlives each LogLines, so it is emptied first; otherwise lines from an earlier test
  // would show up here.
  Clear();
  SetLogSink(&LogSinkFunction);
}

LogLines::~LogLines() { SetLogSink(nullptr); }

std::vector<std::string> LogLines::Lines() const {
  // The lines are copied under the lock, so callers can walk them while other threads log.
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
  // X answers requests in order, so this reply means the server has handled what Qt sent before.
  // Without it the second connection could read a stale property.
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
      // One 32-bit item was requested; a property of another type, format or size counts as
      // absent.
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

QColor Palette(PaletteColor color) { return QColor(ColorManager::Instance()->Color(color)); }

QColor PixelAt(QWidget* widget, int x, int y) {
  const QImage image = Render(widget);
  const qreal ratio = widget->devicePixelRatioF();
  // The image is in device pixels: at ratio 2, logical x 5 reads column 10.
  return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
}

void OwnDisplayTest::SetUp() {
  testsupport::StartOwnDisplay(display_);
  // A skip or fatal failure inside the helper returns only from the helper, so it is checked here.
  if (IsSkipped() || HasFatalFailure()) return;
  App();
}

bool Xdo(const testsupport::PrivateDisplay& display, const std::string& arguments) {
  return display.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
}

void ResetScheme(int scheme) {
  ColorManager* colors = ColorManager::Instance();
  if (colors->Scheme() != scheme) colors->SetScheme(scheme);
}

}  // namespace toolkittest
