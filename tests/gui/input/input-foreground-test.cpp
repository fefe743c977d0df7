// The replay's key guards follow the active window as the window manager announces it: a key
// into one of the program's own windows or into a private application is refused from the
// moment that window becomes active, keys into another application pass, and the active window
// is read from the server once per change, not once per key.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>

#include "common/platform/x11/desktop-geometry.h"
#include "gui/capture/private-apps.h"
#include "gui/capture/window-list.h"
#include "gui/input/input-handler-linux.h"
#include "support/child-process.h"
#include "support/xev.h"

using testsupport::PrivateDisplay;

namespace {

bool RunEventsUntil(const std::function<bool()>& condition, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return condition();
}

// Another application: a window of its own connection that holds the keyboard focus, counting
// the keys it receives, and that plays the window manager by setting _NET_ACTIVE_WINDOW.
class OtherApplication {
 public:
  bool Start() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return false;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, 400, 300, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_EVENT_MASK,
                      &mask);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, Atom("_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c_, window_);
    Sync();
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    Sync();
    return true;
  }
  ~OtherApplication() {
    if (c_) xcb_disconnect(c_);
  }
  xcb_window_t Window() const { return window_; }
  // Done when the server has made the change: the next key the replay handles comes after it.
  void SetActive(xcb_window_t window) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, Atom("_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &window);
    Sync();
  }
  // The keys received so far; a round trip first, so that every key the server has delivered
  // is counted.
  int Keys() {
    Sync();
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      if ((event->response_type & 0x7f) == XCB_KEY_PRESS) ++keys_;
      free(event);
    }
    return keys_;
  }
  bool PointerAt(int x, int y) {
    xcb_query_pointer_reply_t* pointer =
        xcb_query_pointer_reply(c_, xcb_query_pointer(c_, screen_->root), nullptr);
    // Desktop coordinates are scaled to root pixels: a pixel off is the same place.
    const bool at = pointer && std::abs(pointer->root_x - x) <= 1 && std::abs(pointer->root_y - y) <= 1;
    free(pointer);
    return at;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
  }
  void Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t window_ = XCB_NONE;
  int keys_ = 0;
};

// Runs on the private display with the xcb platform. Exit codes: 0 as expected; 2 no setup;
// 10 + the row whose key did not go as expected; 40 + the row whose active window was not read
// once per change.
VELNOR_CHILD(foreground_guard) {
  int argc = 1;
  char name[] = "input_tests";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  InputHandlerLinux handler;
  handler.Init(nullptr);
  DesktopGeometry geometry;
  if (!ReadDesktopGeometry(&geometry)) return 2;
  handler.SetSharedResource(geometry, geometry.screens[0]);

  QWindow own;
  own.setFlags(Qt::Window | Qt::X11BypassWindowManagerHint);
  own.setGeometry(50, 50, 200, 100);
  own.show();
  bool ignored = false;
  if (!RunEventsUntil([&] { return own.isExposed() && handler.IsPointOnOwnWindow(&ignored, 100, 80); },
                10000)) {
    return 2;
  }
  OtherApplication other;
  if (!other.Start()) return 2;
  const std::string otherId = WindowApplicationId(static_cast<int64_t>(other.Window()));
  if (otherId.empty()) return 2;

  int moves = 0;
  // A key, then a move that is never refused: once the pointer is there, the key was handled.
  const auto sendKey = [&] {
    for (const char* type : {"keydown", "keyup"}) {
      Json::Value key;
      key["type"] = type;
      key["key"] = 65;
      handler.Enqueue("input_event", key);
    }
    const int x = 500 + (++moves % 2) * 20;
    Json::Value move;
    move["type"] = "mousemove";
    move["x_ref_virtual_screen"] = static_cast<double>(x);
    move["y_ref_virtual_screen"] = 350.0;
    move["virtual_screen_width"] = geometry.width;
    move["virtual_screen_height"] = geometry.height;
    handler.Enqueue("input_event", move);
    return RunEventsUntil([&] { return other.PointerAt(x, 350); }, 10000);
  };

  struct Row {
    const char* what;
    enum { kOther, kOwn } active;
    bool otherPrivate;
    bool replayed;
  };
  const Row rows[] = {
      {"another application", Row::kOther, false, true},
      {"own window, just made active", Row::kOwn, false, false},
      {"another application again", Row::kOther, false, true},
      {"own window again", Row::kOwn, false, false},
      {"a private application, just made active", Row::kOther, true, false},
      {"the application, no longer private", Row::kOther, false, true},
  };
  int expectedKeys = 0;
  int expectedReads = 0;
  xcb_window_t last = XCB_NONE;
  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
    const Row& row = rows[i];
    const xcb_window_t active =
        row.active == Row::kOwn ? static_cast<xcb_window_t>(own.winId()) : other.Window();
    PrivateApps::Instance().SetPrivateAppIds(row.otherPrivate ? std::set<std::string>{otherId}
                                                              : std::set<std::string>{});
    if (active != last) {
      other.SetActive(active);
      last = active;
      ++expectedReads;
    }
    // A key at once after the change, and another while it stays.
    for (int k = 0; k < 2; ++k) {
      if (!sendKey()) {
        fprintf(stderr, "%s: the move after the key was not replayed\n", row.what);
        return 10 + i;
      }
      if (row.replayed) ++expectedKeys;
      const int keys = other.Keys();
      if (keys != expectedKeys) {
        fprintf(stderr, "%s: %d keys, %d expected\n", row.what, keys, expectedKeys);
        return 10 + i;
      }
    }
    // One read of the active window for each change, none for the keys while it stays.
    if (handler.ActiveWindowReadsForTesting() != expectedReads) {
      fprintf(stderr, "%s: %d reads, %d expected\n", row.what,
              handler.ActiveWindowReadsForTesting(), expectedReads);
      return 40 + i;
    }
  }
  PrivateApps::Instance().SetPrivateAppIds({});
  handler.StopWorker();
  return 0;
}

TEST(InputForegroundTest, KeysFollowTheActiveWindowAndItIsReadOncePerChange) {
  PrivateDisplay display;
  ASSERT_TRUE(display.Start(
      {.monitors = {QRect(0, 0, 800, 600)}, .windowManager = false, .exportDisplay = true}));
  testsupport::ChildProcess child;
  testsupport::SpawnOptions options = display.ChildOptions();
  options.env["QT_QPA_PLATFORM"] = "xcb";
  ASSERT_TRUE(child.StartChild("foreground_guard", {}, options));
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0);
}

}  // namespace
