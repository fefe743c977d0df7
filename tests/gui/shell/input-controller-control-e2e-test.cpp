// Control of the shared desktop end to end: velnor-gui started against the core stand-in on a
// display of the test's own, participants driving through the input pipe, the local user
// playing with XTest (xdotool), and what other X clients see: the pointer windows' opacity, the
// real pointer, the focused window's keys, the active window; on two monitors, the share that
// follows the local cursor and a screen shared beside the main one with its participant's pen.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <QRect>

#include "input-controller-e2e-support.h"
#include "support/xev.h"

using namespace inputcontrollere2e;

namespace {

constexpr uint32_t kOpaque = 0xffffffffu;

struct XcbFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, XcbFree>;

// Another X client of the test's display.
class XClient {
 public:
  XClient() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, 22, "_NET_WM_WINDOW_OPACITY"), nullptr));
    opacity_ = atom ? atom->atom : XCB_NONE;
  }
  ~XClient() { xcb_disconnect(c_); }

  // The opacity of the mapped top-level window whose top-left lies at most 40 pixels above and
  // left of `pointer` (a pointer window shows its arrow's tip there), absent when there is none;
  // a window without the property is opaque.
  std::optional<uint32_t> PointerOpacityAt(QPoint pointer) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
      Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
          c_, xcb_get_window_attributes(c_, children[i]), nullptr));
      Reply<xcb_get_geometry_reply_t> g(
          xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr));
      if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || !a->override_redirect) continue;
      const QPoint offset = pointer - QPoint(g->x, g->y);
      if (offset.x() < 0 || offset.y() < 0 || offset.x() > 40 || offset.y() > 40) continue;
      if (g->width > 400 || g->height > 200) continue;  // an overlay, not a pointer
      Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, children[i], opacity_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
      if (p && xcb_get_property_value_length(p.get()) == 4) {
        return *static_cast<const uint32_t*>(xcb_get_property_value(p.get()));
      }
      return kOpaque;
    }
    return std::nullopt;
  }

  QPoint Pointer() {
    Reply<xcb_query_pointer_reply_t> p(
        xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
    return p ? QPoint(p->root_x, p->root_y) : QPoint(-1, -1);
  }

  // Whether another client holds a passive grab of the key with these modifiers on the root:
  // ours is refused then.
  bool KeyGrabbedElsewhere(xcb_keycode_t key, uint16_t modifiers) {
    Reply<xcb_generic_error_t> error(xcb_request_check(
        c_, xcb_grab_key_checked(c_, 1, root_, modifiers, key, XCB_GRAB_MODE_ASYNC,
                                 XCB_GRAB_MODE_ASYNC)));
    if (error) return true;
    xcb_ungrab_key(c_, key, root_, modifiers);
    xcb_flush(c_);
    return false;
  }

  xcb_keycode_t KeycodeOf(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = setup->max_keycode - first + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, first, count), nullptr));
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int k = 0; k < count; ++k) {
      for (int s = 0; s < map->keysyms_per_keycode; ++s) {
        if (syms[k * map->keysyms_per_keycode + s] == keysym) return first + k;
      }
    }
    return 0;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t opacity_ = XCB_NONE;
};

class ControlEndToEnd : public InputControllerOwnDisplay {
 protected:
  // The screen is 1280 x 800: a fraction of the share and its root pixel.
  static QPoint Pixel(double x, double y) {
    return QPoint(static_cast<int>(1280 * x), static_cast<int>(800 * y));
  }
  // A pointer window shows there; raised (opaque) or dimmed when `raised` is given.
  bool WaitPointerWindow(double x, double y, std::optional<bool> raised = std::nullopt) {
    return testsupport::WaitFor(
        [&] {
          const std::optional<uint32_t> opacity = x11_->PointerOpacityAt(Pixel(x, y));
          return opacity && (!raised || (*opacity == kOpaque) == *raised);
        },
        std::chrono::seconds(20));
  }
  bool WaitRealPointer(double x, double y) {
    return testsupport::WaitFor([&] { return x11_->Pointer() == Pixel(x, y); },
                                std::chrono::seconds(20));
  }
  // The test's window is the active one, the main window of velnor-gui having shown first.
  bool Activate(const testsupport::Xev& xev) {
    return testsupport::WaitFor(
        [&] {
          display_.Run("xdotool windowactivate --sync " + xev.WindowId());
          const std::string active = display_.Run("xdotool getactivewindow");
          return std::strtoul(active.c_str(), nullptr, 10) ==
                 std::strtoul(xev.WindowId().c_str(), nullptr, 16);
        },
        std::chrono::seconds(20));
  }
  // The local input is watched from here: XTest input of the test is heard.
  static bool WaitLocalInputWatched() {
    return WaitLog("UiInputController: the local user's input is watched") &&
           WaitLog("GlobalInputHookLinux: client of rank");
  }

  std::unique_ptr<XClient> x11_;
};

TEST_F(ControlEndToEnd, TheTokenPassesFromAToBAndALocalKeyTakesItBack) {
  // The token stays with the local user once taken, however long the test runs.
  StartCore(Json::Value(Json::objectValue),
            {"--config-set", "input/synchronized_mode_timeout=3600000"});
  StartGui();
  ASSERT_TRUE(WaitInitialised());
  x11_ = std::make_unique<XClient>();
  testsupport::Xev xev;
  ASSERT_TRUE(xev.Start(display_, 700, 450, 300, 200));
  ASSERT_TRUE(Send(User("a", "Ann", "#00FF00")));
  ASSERT_TRUE(Send(User("b", "Bea", "#0000FF")));
  ASSERT_TRUE(WaitLocalInputWatched());
  ASSERT_TRUE(Activate(xev));

  ASSERT_TRUE(Send(Parse(R"({"type":"input_token","to":"a","token_moving":false})")));
  // Until the grabber's first report gives the input its share, a move lands elsewhere.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        return SendInput("a", "mousemove", 0.2, 0.2) && x11_->Pointer() == Pixel(0.2, 0.2);
      },
      std::chrono::seconds(20)));
  ASSERT_TRUE(SendInput("b", "mousemove", 0.6, 0.6));
  ASSERT_TRUE(WaitPointerWindow(0.6, 0.6));
  EXPECT_TRUE(WaitPointerWindow(0.2, 0.2, true));
  EXPECT_EQ(x11_->Pointer(), Pixel(0.2, 0.2)) << "a move of a participant without the token";

  // The token passes from A to B: A dims, B is raised, and B drives.
  ASSERT_TRUE(Send(Parse(R"({"type":"input_token","to":"b","token_moving":false})")));
  EXPECT_TRUE(WaitPointerWindow(0.2, 0.2, false));
  EXPECT_TRUE(WaitPointerWindow(0.6, 0.6, true));
  ASSERT_TRUE(SendInput("b", "mousemove", 0.5, 0.5));
  ASSERT_TRUE(WaitRealPointer(0.5, 0.5));
  ASSERT_TRUE(WaitPointerWindow(0.5, 0.5, true));

  // A key of the local user takes the token back: B dims, and B's next move only moves its
  // pointer window.
  display_.Run("xdotool key x");
  ASSERT_TRUE(xev.WaitFor("(keysym 0x78, x)"));
  EXPECT_TRUE(WaitPointerWindow(0.5, 0.5, false));
  ASSERT_TRUE(SendInput("b", "mousemove", 0.25, 0.75));
  ASSERT_TRUE(WaitPointerWindow(0.25, 0.75, false));
  EXPECT_EQ(x11_->Pointer(), Pixel(0.5, 0.5));
}

TEST_F(ControlEndToEnd, AHostShortcutNeverReachesTheFocusedWindow) {
  StartCore(Json::Value(Json::objectValue),
            {"--config-set", R"(shortcuts/session_bar={"portable_text":"Alt+H","enabled":true})"});
  StartGui();
  ASSERT_TRUE(WaitInitialised());
  x11_ = std::make_unique<XClient>();
  testsupport::Xev xev;
  ASSERT_TRUE(xev.Start(display_, 100, 100, 400, 300));
  ASSERT_TRUE(Send(User("b", "Bea")));
  ASSERT_TRUE(WaitLocalInputWatched());
  const xcb_keycode_t h = x11_->KeycodeOf(0x68);
  ASSERT_NE(h, 0);
  // velnor-gui holds Alt+H once the shortcut is in force.
  ASSERT_TRUE(testsupport::WaitFor([&] { return x11_->KeyGrabbedElsewhere(h, XCB_MOD_MASK_1); },
                                   std::chrono::seconds(20)));
  ASSERT_TRUE(Activate(xev));

  display_.Run("xdotool key alt+h");
  display_.Run("xdotool key x");
  // The keys reach the window in order: once the x is there, the h never will be.
  ASSERT_TRUE(xev.WaitFor("(keysym 0x78, x)")) << xev.Output();
  EXPECT_EQ(xev.Count("(keysym 0x68, h)"), 0) << xev.Output();
}

TEST_F(ControlEndToEnd, ASecondStartMakesTheMainWindowActive) {
  StartCore();
  StartGui();
  ASSERT_TRUE(WaitInitialised());
  testsupport::Xev xev;
  ASSERT_TRUE(xev.Start(display_, 100, 100, 400, 300));
  ASSERT_TRUE(Activate(xev));
  ASSERT_TRUE(Send(Parse(R"({"type":"second_launch_display_gui"})")));
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        const std::string pid = display_.Run("xdotool getactivewindow getwindowpid");
        return std::atoi(pid.c_str()) == gui_.Pid();
      },
      std::chrono::seconds(20)));
}

}  // namespace

// Two monitors of different sizes: the shared frame's size tells which one is shared.
class TwoMonitorsEndToEnd : public ControlEndToEnd {
 protected:
  testsupport::PrivateDisplay::Options DisplayOptions() const override {
    return {.monitors = {QRect(0, 0, 1024, 768), QRect(1024, 0, 800, 600)},
            .exportDisplay = true};
  }
  static QSize FrameSize(const std::string& share_id = {}) {
    Json::Value grab = testsupport::CoreCommand("grab_frame");
    grab["png"] = testsupport::Dirs().root + "/frame.png";
    if (!share_id.empty()) grab["share_id"] = share_id;
    const Json::Value reply = testsupport::CoreControl(grab);
    return QSize(reply.get("width", 0).asInt(), reply.get("height", 0).asInt());
  }
  // The local user's hand resting on `monitor` until the share is of `size`. Relative moves go
  // through XTest as a hand's would (an absolute one warps the pointer, which no input hook
  // hears); the move that takes the token for the local user puts the cursor back where the
  // interface last knew it, so the cursor is brought over again until it stays.
  bool RestOnMonitorUntil(const QRect& monitor, QSize size) {
    int step = 1;
    return testsupport::WaitFor(
        [&] {
          const QPoint at = x11_->Pointer();
          const int dx = monitor.contains(at) ? (step = -step) : monitor.center().x() - at.x();
          const int dy = monitor.contains(at) ? 0 : monitor.center().y() - at.y();
          display_.Run("xdotool mousemove_relative -- " + std::to_string(dx) + " " +
                       std::to_string(dy));
          return FrameSize() == size;
        },
        std::chrono::seconds(20));
  }
};

TEST_F(TwoMonitorsEndToEnd, AFollowTheMouseShareMovesToTheMonitorUnderTheLocalCursor) {
  StartCore();
  StartGui();
  ASSERT_TRUE(WaitInitialised());
  ASSERT_TRUE(Send(User("b", "Bea")));
  ASSERT_TRUE(WaitLocalInputWatched());
  x11_ = std::make_unique<XClient>();
  ASSERT_TRUE(Send(Parse(
      R"({"type":"cli_share","action":"set","kind":"screen","follow_mouse":true,"id":1})")));
  ASSERT_TRUE(WaitLog("SharedResourceManager: the main share follows the mouse"));
  QSize first;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(first = FrameSize()).isEmpty(); },
                                   std::chrono::seconds(20)));
  const QRect left(0, 0, 1024, 768), right(1024, 0, 800, 600);
  // The share may start on the other monitor: resting on this one brings it over first.
  if (first != left.size()) {
    EXPECT_TRUE(RestOnMonitorUntil(left, left.size()));
  }
  EXPECT_TRUE(RestOnMonitorUntil(right, right.size()));
  EXPECT_TRUE(RestOnMonitorUntil(left, left.size()));
}

TEST_F(TwoMonitorsEndToEnd, AStrokeOnAScreenAddedByTheCommandLineShowsOnThatScreen) {
  // A stroke fades 2 s after its last point: a screenshot late on a loaded machine would find
  // it gone. This test is about where it shows, not how long.
  StartCore(Json::Value(Json::objectValue),
            {"--config-set", "drawing/automatically_fade_away=false"});
  StartGui();
  ASSERT_TRUE(WaitInitialised());
  // A session of ours: the local user hosts.
  ASSERT_TRUE(Send(Parse(R"({"type":"session_id","session_id":"s-1"})")));
  ASSERT_TRUE(Send(Parse(R"({"type":"cli_share","action":"set","kind":"screen","source":0,"id":1})")));
  ASSERT_TRUE(testsupport::WaitFor(
      [] {
        Send(Parse(R"({"type":"cli_share","action":"add","kind":"screen","source":1,"id":2})"));
        for (const Json::Value& reply : testsupport::CoreCommands("cli_reply")) {
          if (reply["id"] == 2 && reply["result"]["ok"].asBool()) return true;
        }
        return false;
      },
      std::chrono::seconds(20)));
  // The extra share's place is known once its grabber has read a frame for the core; its size
  // tells which monitor it is.
  const QRect left(0, 0, 1024, 768), right(1024, 0, 800, 600);
  QSize size;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        size = FrameSize("s1");
        return size == left.size() || size == right.size();
      },
      std::chrono::seconds(20)));
  const QRect extra = size == left.size() ? left : right;
  ASSERT_TRUE(Send(User("b", "Bea", "#FF0000")));
  ASSERT_TRUE(WaitLog("UiInputController: the participants' drawings are shown over the share"));
  Json::Value on = Parse(R"({"share_id":"velnor-screen-s1"})");
  ASSERT_TRUE(Stroke("b", QPointF(0.25, 0.25), QPointF(0.5, 0.5), on));
  const QPoint middle = extra.topLeft() + QPoint(extra.width() * 3 / 8, extra.height() * 3 / 8);
  QImage shot;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        shot = testsupport::ScreenShot(left.united(right));
        return RedNear(shot, middle);
      },
      std::chrono::seconds(20)));
  testsupport::SaveScreenshot(shot, "input-controller-extra-share-stroke");
  // The participants' drawings are in the picture the core gets of that share.
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        if (FrameSize("s1") != extra.size()) return false;
        QImage frame(QString::fromStdString(testsupport::Dirs().root + "/frame.png"));
        return RedNear(frame, middle - extra.topLeft());
      },
      std::chrono::seconds(20)));
  const QRect mainRect = extra == left ? right : left;
  EXPECT_FALSE(RedNear(shot, mainRect.topLeft() + QPoint(mainRect.width() * 3 / 8,
                                                          mainRect.height() * 3 / 8)));
}
