// velnor-gui started by the core stand-in joins the host's screen: "Connecting to Ann..." while
// the join is unanswered, then the host's screen pixel for pixel in the viewer window, a
// participant's cursor drawn where the session puts it, a second presenter's screen in a window
// of its own, a participant's camera in the hub, and the window's close saying "quit" to the
// session and the closure to the core.

#include <string>
#include <vector>

#include "viewer-e2e-fixture.h"

namespace {

using namespace viewere2e;

VELNOR_CHILD(viewer_screen_e2e_portal) {
  return testsupport::ServeSettingsPortal(args);
}

class ViewerScreenEndToEnd : public ViewerEndToEndTest {
 protected:
  const char* PortalRole() const override { return "viewer_screen_e2e_portal"; }
  std::string Name() const override { return "viewer-screen-e2e"; }

  // Of the sampled pixels of `area`, how many are the stand-in's pattern shown one to one: blue
  // counts the column and green the row (both modulo 256), red is 7 x + 13 y + the frame's
  // number; the pixel to the right is the next column.
  static int PatternPixels(const QImage& picture, const QRect& area, const QRect& covered,
                           int* sampled) {
    int count = 0;
    *sampled = 0;
    const QRect inside = area.intersected(picture.rect().adjusted(0, 0, -1, 0));
    for (int y = inside.top(); y <= inside.bottom(); y += 7) {
      for (int x = inside.left(); x <= inside.right(); x += 7) {
        if (covered.adjusted(-2, -2, 2, 2).contains(x, y)) continue;
        ++*sampled;
        const QColor c = picture.pixelColor(x, y);
        const QColor right = picture.pixelColor(x + 1, y);
        const int frame = (c.red() - 7 * c.blue() - 13 * c.green()) & 0xff;
        const int nextFrame = (right.red() - 7 * right.blue() - 13 * right.green()) & 0xff;
        if (((right.blue() - c.blue()) & 0xff) == 1 && right.green() == c.green() &&
            frame == nextFrame) {
          ++count;
        }
      }
    }
    return count;
  }
  // Pixels near the participant's pure green.
  static int GreenPixels(const QImage& picture, const QRect& area) {
    int count = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
      for (int x = inside.left(); x <= inside.right(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (c.green() > 180 && c.red() < 70 && c.blue() < 70) ++count;
      }
    }
    return count;
  }
  std::string WindowList() const { return display_.Run("wmctrl -l"); }
};

TEST_P(ViewerScreenEndToEnd, TheHostsScreenItsCursorsAndAFurtherPresenter) {
  Join(/*answered=*/false);
  if (HasFatalFailure()) return;
  // The host's sharing state comes before the join's result: the window shows, saying whom it
  // connects to.
  Event([](SessionEventEncoder& e) { e.RendererShowShareAudioOnlyTexture(false); });
  if (HasFatalFailure()) return;
  std::string viewer;
  ASSERT_TRUE(WaitWindowNamed("Ann.s screen", &viewer));
  QImage shot;
  testsupport::WaitFor([&] { return !(shot = Screen()).isNull(); }, 30s, 100ms);
  Keep(shot.copy(Geometry(viewer)), "connecting");

  Event([](SessionEventEncoder& e) {
    e.JoinResult(0, Json::Value(Json::objectValue));
    e.RendererSetFrameUpdateEnabled(true);
  });
  if (HasFatalFailure()) return;
  // The view fills the window: a screen of the window's size shows one to one.
  QRect window;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        window = Geometry(viewer);
        return window.width() >= 800 && window.height() >= 500;
      },
      60s, 100ms));
  Control(R"({"type":"screen_register","id":1,"session_token":"0","share_id":"",
              "display_name":"Ann"})");
  Control(R"({"type":"screen_frame","id":1,"width":)" + std::to_string(window.width()) +
          R"(,"height":)" + std::to_string(window.height()) + "}");
  // Below the bar along the window's top and its first-use callout, beside velnor-gui's main
  // window where it lies over the viewer. The main window comes up once the join has run its
  // course, which may be after this: it is looked for after each picture.
  const QRect below = window.adjusted(0, 140, 0, 0);
  QRect covered;
  int sampled = 0;
  int matching = 0;
  const bool shown = testsupport::WaitFor(
      [&] {
        shot = Screen();
        window = Geometry(viewer);
        const std::string main = MainWindowId();
        covered = main.empty() ? QRect() : Geometry(main).adjusted(0, -30, 0, 0);
        matching = PatternPixels(shot, below, covered, &sampled);
        return sampled > 0 && matching >= sampled * 95 / 100;
      },
      60s, 200ms);
  Keep(shot.copy(window), "host-screen");
  ASSERT_TRUE(shown) << matching << " of " << sampled
                     << " sampled pixels are the pattern, beside the main window at ("
                     << covered.x() << ", " << covered.y() << ", " << covered.width() << ", "
                     << covered.height() << ")";

  // Bo's cursor in the middle of the host's screen: the arrow in his colour, his name beside.
  const QPoint middle = window.center();
  const QRect cursorArea(middle.x() - 4, middle.y() - 4, 160, 60);
  const int greenBefore = GreenPixels(shot, cursorArea);
  Session("cursors", R"({"session_token":"0","names":"always_display_cursors","width":800,
                         "cursors":[{"token":"t1","x":0.5,"y":0.5,"name":"Bo",
                                     "color":"#00FF00"}]})");
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return GreenPixels(shot = Screen(), cursorArea) > greenBefore + 30; }, 30s, 100ms));
  Keep(shot.copy(window), "cursor");
  // Nothing of it far from its place.
  const QRect farAway(window.left() + 20, window.bottom() - 80, 100, 60);
  EXPECT_LE(GreenPixels(shot, farAway), GreenPixels(Screen(), farAway));

  // Carol shares too: her screen opens a window of its own.
  ASSERT_EQ(WindowList().find("Carol"), std::string::npos);
  Control(R"({"type":"screen_register","id":2,"session_token":"p2","share_id":"",
              "display_name":"Carol"})");
  Control(R"({"type":"screen_frame","id":2,"width":640,"height":400})");
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return WindowList().find("Carol's screen") != std::string::npos; }, 60s, 100ms))
      << WindowList();
  std::string carol;
  if (WaitWindowNamed("Carol.s screen", &carol)) {
    testsupport::WaitFor([&] { return !(shot = Screen()).isNull(); }, 30s, 100ms);
    Keep(shot, "second-presenter");
  }

  // The user closes the viewer window while the host shares: it hides, the session goes on.
  ASSERT_EQ(display_.Status("wmctrl -i -c " + viewer), 0);
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return WindowsNamed("Ann.s screen").empty(); }, 60s, 100ms));
  EXPECT_TRUE(SessionCommandsNamed("quit").empty());
  EXPECT_FALSE(WindowsNamed("Carol.s screen").empty());
}

// Bo's camera, offered by the core to the viewer's hub, opens the hub and shows in Bo's tile:
// the stand-in's pattern whole and upright on the screen.
TEST_P(ViewerScreenEndToEnd, AParticipantsCameraIsATileInTheHub) {
  Join();
  if (HasFatalFailure()) return;
  RegisterScreen(1, "", 1280, 720);
  if (HasFatalFailure()) return;
  Event([](SessionEventEncoder& e) { e.RendererShowShareAudioOnlyTexture(false); });
  if (HasFatalFailure()) return;
  std::string viewer;
  ASSERT_TRUE(WaitWindowNamed("Ann.s screen", &viewer));
  Participants(R"({"list":[
      {"session_token":"0","username":"Ann","contact_email":"ann@example.org",
       "privileges":"administrator"},
      {"session_token":"t1","username":"Bo","contact_email":"bo@example.com"}]})");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WindowsNamed("Velnor session hub.*").empty());

  ParticipantCamera(7, "t1", "Bo");
  if (HasFatalFailure()) return;
  std::string hub;
  ASSERT_TRUE(WaitWindowNamed("Velnor session hub.*", &hub));
  // In front, as a user brings it there: the viewer window opened above the others for a moment.
  // The pattern is looked for on the whole screen and must lie in a window of the hub's name
  // (the first found may be another of its windows).
  QImage shot;
  QRect area;
  CameraQuadrants quadrants;
  const bool shown = testsupport::WaitFor(
      [&] {
        const std::vector<std::string> hubs = WindowsNamed("Velnor session hub.*");
        for (const std::string& id : hubs) Xdo("windowraise " + id);
        shot = Screen();
        if (shot.isNull()) return false;
        quadrants = FindCameraPattern(shot, shot.rect(), 40 * 30);
        if (!Upright(quadrants)) return false;
        const QRect pattern = quadrants.red | quadrants.green | quadrants.blue;
        for (const std::string& id : hubs) {
          const QRect window = Geometry(id);
          if (window.contains(pattern)) {
            area = window;
            return true;
          }
        }
        return false;
      },
      60s, 200ms);
  Keep(area.isEmpty() ? shot : shot.copy(area), "hub-camera");
  ASSERT_TRUE(shown) << "red (" << quadrants.red.x() << ", " << quadrants.red.y() << ", "
                     << quadrants.red.width() << ", " << quadrants.red.height() << ") green ("
                     << quadrants.green.x() << ", " << quadrants.green.y() << ", "
                     << quadrants.green.width() << ", " << quadrants.green.height() << ") blue ("
                     << quadrants.blue.x() << ", " << quadrants.blue.y() << ", "
                     << quadrants.blue.width() << ", " << quadrants.blue.height() << ")";
  // A tile's worth of the hub (three tiles: this user, Ann and Bo), not a thumbnail.
  EXPECT_GE(quadrants.green.right() - quadrants.red.left(), area.width() / 4);
}

// Closed while it still connects, the window ends the session: "quit" to the session and the
// closure to the core.
TEST_P(ViewerScreenEndToEnd, ClosingWhileConnectingQuits) {
  Join(/*answered=*/false);
  if (HasFatalFailure()) return;
  Event([](SessionEventEncoder& e) { e.RendererShowShareAudioOnlyTexture(false); });
  if (HasFatalFailure()) return;
  std::string viewer;
  ASSERT_TRUE(WaitWindowNamed("Ann.s screen", &viewer));
  ASSERT_EQ(display_.Status("wmctrl -i -c " + viewer), 0);
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        return !SessionCommandsNamed("quit").empty() &&
               !testsupport::CoreCommands("native_client_closure", record_).empty();
      },
      60s, 100ms));
  EXPECT_EQ(WriteCompactJson(SessionCommandsNamed("quit").front()), R"({"from_host":false})");
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return WindowsNamed("Ann.s screen").empty(); }, 60s, 100ms));
}

INSTANTIATE_TEST_SUITE_P(Schemes, ViewerScreenEndToEnd, ::testing::Values("light", "dark"));

}  // namespace
