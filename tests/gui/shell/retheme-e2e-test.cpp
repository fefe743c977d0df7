// Live re-theme end to end: "velnor-gui --init" against the core stand-in on a display of the
// test's own with a tray, the desktop's preference played by a settings portal on a session bus
// of the test's own. The tray menu is opened with a real right click and read back in pixels.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QTimer>

#include "common/platform/x11/x11-connection.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/desktop-color-scheme.h"
#include "gui/toolkit/menu.h"
#include "programs-fixture.h"
#include "support/private-display.h"
#include "support/settings-portal.h"

using namespace std::chrono_literals;

namespace {

VELNOR_CHILD(retheme_portal) {
  return testsupport::ServeSettingsPortal(args);
}

// Notes each desktop change that reached the process with the active scheme after it; connected
// after the follower, so a note means the follower has handled it.
class DesktopChangeNotes : public QObject {
  Q_OBJECT

 public:
  explicit DesktopChangeNotes(std::string path) : path_(std::move(path)) {
    QDBusConnection::sessionBus().connect(
        "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", "SettingChanged", this, SLOT(Changed(QDBusMessage)));
  }

 private slots:
  void Changed(const QDBusMessage&) {
    testsupport::WriteFile(path_, std::to_string(++changes_) + " " +
                                      std::to_string(ColorManager::Instance()->Scheme()) + "\n");
  }

 private:
  std::string path_;
  int changes_ = 0;
};

// An interface of the toolkit's own as the launcher builds it: the desktop's scheme first, then
// followed; an open Menu. args[0]: a file whose line "<serial> <scheme>" sets the explicit
// scheme each time the serial is new; args[1]: a file counting the desktop changes seen.
VELNOR_CHILD(explicit_scheme_menu) {
  int argc = 1;
  char name[] = "explicit";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ColorManager* colors = ColorManager::Instance();
  const int desktop = ReadPortalColorScheme();
  colors->SetScheme(desktop);
  FollowDesktopColorScheme(colors, desktop != 0, [colors](int next) { colors->SetScheme(next); });
  DesktopChangeNotes notes(args.at(1));
  Menu menu;
  menu.addAction("Open Velnor");
  menu.addAction("Quit");
  menu.popup(QPoint(100, 100));
  std::string lastSerial;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    std::istringstream control(testsupport::ReadFile(args.at(0)));
    std::string serial;
    int scheme = 0;
    if (!(control >> serial >> scheme) || serial == lastSerial) return;
    lastSerial = serial;
    SetExplicitColorScheme(scheme);
  });
  poll.start(20);
  return app.exec();
}

// Reads windows and pixels of the private display on a connection of the test's own.
class Screen {
 public:
  explicit Screen(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~Screen() { xcb_disconnect(c_); }

  // The viewable top-level window that carries the capture mark (the open menu), or 0.
  xcb_window_t MarkedWindow() {
    const xcb_atom_t mark = Atom("_VELNOR_EXCLUDE_FROM_CAPTURE");
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, Root()), nullptr));
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      XcbReply<xcb_get_window_attributes_reply_t> attributes(
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr));
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      XcbReply<xcb_get_property_reply_t> value(xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, children[i], mark, XCB_ATOM_CARDINAL, 0, 1), nullptr));
      if (value && xcb_get_property_value_length(value.get()) == 4 &&
          *static_cast<uint32_t*>(xcb_get_property_value(value.get())) == 1) {
        return children[i];
      }
    }
    return 0;
  }

  // The viewable window of class "velnor-gui" larger than a pixel (the docked icon), or 0.
  xcb_window_t IconWindow(xcb_window_t parent = 0) {
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, parent ? parent : Root()), nullptr));
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      XcbReply<xcb_get_window_attributes_reply_t> attributes(
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr));
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      XcbReply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 16),
          nullptr));
      const auto area = Area(children[i]);
      // The docked icon is tray-sized; the main window carries the same class.
      if (wmClass && area && area->width > 1 && area->width <= 64 &&
          std::string(static_cast<const char*>(xcb_get_property_value(wmClass.get())),
                      static_cast<size_t>(xcb_get_property_value_length(wmClass.get())))
                  .rfind("velnor-gui", 0) == 0) {
        return children[i];
      }
      if (const xcb_window_t found = IconWindow(children[i])) return found;
    }
    return 0;
  }

  // The window's client area in root coordinates.
  std::optional<xcb_rectangle_t> Area(xcb_window_t window) {
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        c_, xcb_translate_coordinates(c_, window, Root(), 0, 0), nullptr));
    if (!geometry || !origin) return std::nullopt;
    return xcb_rectangle_t{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
  }

  // The colour that covers most of the window's pixels (its background), 0x00RRGGBB.
  std::optional<uint32_t> Background(xcb_window_t window) {
    const auto area = Area(window);
    if (!area) return std::nullopt;
    XcbReply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(c_,
                            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, Root(), area->x, area->y,
                                          area->width, area->height, ~0u),
                            nullptr));
    if (!image || image->depth != 24) return std::nullopt;
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
    const size_t count = static_cast<size_t>(xcb_get_image_data_length(image.get())) / 4;
    std::map<uint32_t, size_t> counts;
    for (size_t i = 0; i < count; ++i) ++counts[pixels[i] & 0xFFFFFF];
    if (counts.empty()) return std::nullopt;
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
  }

 private:
  xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  xcb_atom_t Atom(const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
  }

  xcb_connection_t* c_;
};

int Lightness(uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  return (std::max({r, g, b}) + std::min({r, g, b})) / 2;
}

class LiveRetheme : public launchertest::ProgramsFixture {
 protected:
  void StartDesktop() {
    ASSERT_TRUE(display_.Start({.monitors = {QRect(0, 0, 1024, 768)}, .compositor = true}));
    testsupport::SpawnOptions trayOptions = display_.ChildOptions();
    trayOptions.stdoutPath = "/dev/null";
    ASSERT_TRUE(tray_.Start("/usr/bin/trayer",
                            {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                             "100", "--height", "24"},
                            trayOptions));
    ASSERT_TRUE(bus_.Start());
  }

  std::map<std::string, std::string> GuiEnv() {
    std::map<std::string, std::string> env = display_.ChildOptions().env;
    for (const auto& [name, value] : bus_.Env()) env[name] = value;
    return env;
  }

  // Right-clicks the docked icon until the menu is open; its window.
  xcb_window_t OpenTrayMenu(Screen& screen) {
    // The main window comes up on its own once the core has told it how it was left, and takes
    // the focus, which closes a menu opened before it: open the menu after it has come.
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return !display_.Run("xdotool search --onlyvisible --name '^Velnor$'").empty(); },
        60s, 100ms))
        << "the main window did not come up";
    xcb_window_t menu = 0;
    testsupport::WaitFor(
        [&] {
          const xcb_window_t icon = screen.IconWindow();
          const auto area = icon ? screen.Area(icon) : std::nullopt;
          if (!area) return false;
          display_.Run("xdotool mousemove " + std::to_string(area->x + area->width / 2) + " " +
                       std::to_string(area->y + area->height / 2) + " click 3");
          return testsupport::WaitFor([&] { return (menu = screen.MarkedWindow()) != 0; }, 2s,
                                      20ms);
        },
        60s, 200ms);
    return menu;
  }

  testsupport::PrivateDisplay display_;
  testsupport::ChildProcess tray_;
  testsupport::PrivateSessionBus bus_;
};

TEST_F(LiveRetheme, TheOpenTrayMenuTurnsLightWhenTheDesktopDoes) {
  StartDesktop();
  testsupport::SettingsPortalProcess portal;
  ASSERT_TRUE(portal.Start("retheme_portal", bus_, 1));  // prefer dark
  StartCore();
  StartGui({"--init"}, GuiEnv());
  ASSERT_TRUE(WaitReady());

  Screen screen(display_.Name());
  const xcb_window_t menu = OpenTrayMenu(screen);
  ASSERT_NE(menu, 0u) << "the tray menu did not open\n"
                      << display_.Run("xwininfo -root -tree | head -60");
  std::optional<uint32_t> background;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return (background = screen.Background(menu)) && Lightness(*background) < 64; }, 10s,
      20ms))
      << "menu background " << std::hex << background.value_or(0);

  portal.SetPreference(2);  // prefer light
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return (background = screen.Background(menu)) && Lightness(*background) > 192; }, 20s,
      20ms))
      << "menu background " << std::hex << background.value_or(0);
  display_.Run("xdotool key Escape");
}

// The application's own scheme holds against the desktop and, cleared, yields to it again.
TEST_F(LiveRetheme, AnExplicitSchemeHoldsAgainstTheDesktopUntilCleared) {
  StartDesktop();
  testsupport::SettingsPortalProcess portal;
  ASSERT_TRUE(portal.Start("retheme_portal", bus_, 2));  // prefer light
  const std::string control = testsupport::Dirs().root + "/explicit";
  const std::string seen = testsupport::Dirs().root + "/desktop-changes";
  int serial = 0;
  const auto setExplicit = [&](int scheme) {
    testsupport::WriteFile(control + ".next",
                           std::to_string(++serial) + " " + std::to_string(scheme) + "\n");
    std::filesystem::rename(control + ".next", control);
  };
  testsupport::SpawnOptions options;
  options.env = GuiEnv();
  testsupport::ChildProcess child;
  ASSERT_TRUE(child.StartChild("explicit_scheme_menu", {control, seen}, options));

  Screen screen(display_.Name());
  xcb_window_t menu = 0;
  ASSERT_TRUE(testsupport::WaitFor([&] { return (menu = screen.MarkedWindow()) != 0; }, 30s));
  std::optional<uint32_t> background;
  const auto lightness = [&] {
    background = screen.Background(menu);
    return background ? Lightness(*background) : -1;
  };
  EXPECT_TRUE(testsupport::WaitFor([&] { return lightness() > 192; }, 10s, 20ms))
      << std::hex << background.value_or(0);

  setExplicit(2);  // dark
  EXPECT_TRUE(testsupport::WaitFor([&] { return lightness() < 64; }, 10s, 20ms))
      << std::hex << background.value_or(0);
  // The desktop goes dark and light again: the explicit dark holds.
  portal.SetPreference(1);
  EXPECT_TRUE(testsupport::WaitFor([&] { return testsupport::ReadFile(seen) == "1 2\n"; }, 20s));
  portal.SetPreference(2);
  EXPECT_TRUE(testsupport::WaitFor([&] { return testsupport::ReadFile(seen) == "2 2\n"; }, 20s))
      << testsupport::ReadFile(seen);
  EXPECT_LT(lightness(), 64) << std::hex << background.value_or(0);

  setExplicit(0);  // cleared: the desktop's light applies
  EXPECT_TRUE(testsupport::WaitFor([&] { return lightness() > 192; }, 10s, 20ms))
      << std::hex << background.value_or(0);
  child.Kill(SIGTERM);
  child.Wait();
}

}  // namespace

#include "retheme-e2e-test.moc"
