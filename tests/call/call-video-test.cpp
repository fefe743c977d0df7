// The call's pictures end to end in velnor-gui itself: velnor-gui, started by the core stand-in,
// hosts a session that participant "peer-a" joins; the stand-in's call hands B's frame sinks to
// velnor-gui's renderers, so A's camera shows in the tile of "peer-a" in velnor-gui's session hub
// and A's screen in velnor-gui's screen window, both read from the screen; "call_stop" closes
// the sinks and velnor-gui lets go of them. The screen A sends is what velnor-gui grabs for the
// core, as the stand-in's "grab_frame" reads it.

#include <cmath>
#include <map>
#include <sstream>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPalette>
#include <QRectF>
#include <QWidget>

#include "call-test-support.h"
#include "common/foundation/pipe-frame.h"
#include "support/json.h"
#include "support/private-display.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 60s;
// The desktop velnor-gui shares, as the screen window shows it.
constexpr QRect kDesktop(0, 0, 1600, 900);
const QColor kQuadrants[2][2] = {{QColor(220, 30, 30), QColor(30, 200, 30)},
                                 {QColor(30, 30, 220), QColor(230, 220, 30)}};
// The floating bar's hub button, from the bar's right edge.
constexpr int kHubFromRight = 208;

// Four flat quadrants: they survive the encoder, the scaling and the tile's cut.
std::string QuadrantPicture() {
  QImage picture(640, 480, QImage::Format_RGB32);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) picture.setPixelColor(x, y, kQuadrants[y / 240][x / 320]);
  const std::string path = testsupport::Dirs().root + "/quadrants.png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  return path;
}

// The pixels of `area` near `colour`: their bounding box and how many.
QRect ColourBox(const QImage& screen, const QRect& area, const QColor& colour, int* count,
                int tolerance = 40) {
  QRect box;
  *count = 0;
  const QRect inside = area.intersected(screen.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QRgb pixel = screen.pixel(x, y);
      if (std::abs(qRed(pixel) - colour.red()) <= tolerance &&
          std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
          std::abs(qBlue(pixel) - colour.blue()) <= tolerance) {
        box |= QRect(x, y, 1, 1);
        ++*count;
      }
    }
  }
  return box;
}

// Where the four quadrants show inside `area`, each in its place against the others, or each
// in its place seen in a mirror (`mirrored`): the picture's rectangle; empty when they do not
// show so.
QRect Quadrants(const QImage& screen, const QRect& area, bool* mirrored = nullptr) {
  QRect box[2][2];
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 2; ++column) {
      int count = 0;
      box[row][column] = ColourBox(screen, area, kQuadrants[row][column], &count);
      // Filled: most of its bounding box has the colour.
      if (count < 400 || count < box[row][column].width() * box[row][column].height() * 3 / 4)
        return {};
    }
  }
  const auto near = [](int a, int b) { return std::abs(a - b) <= 6; };
  // `left` and `right` side by side in each row.
  const auto sideBySide = [&](int left, int right) {
    return near(box[0][left].right(), box[0][right].left() - 1) &&
           near(box[1][left].right(), box[1][right].left() - 1) &&
           near(box[0][left].left(), box[1][left].left());
  };
  const bool stacked = near(box[0][0].bottom(), box[1][0].top() - 1) &&
                       near(box[0][1].bottom(), box[1][1].top() - 1) &&
                       near(box[0][0].top(), box[0][1].top());
  const bool straight = sideBySide(0, 1), flipped = sideBySide(1, 0);
  if (!stacked || (!straight && !flipped)) return {};
  if (mirrored) *mirrored = flipped;
  return box[0][0] | box[0][1] | box[1][0] | box[1][1];
}

// A red patch on the desktop, which the screen window must show at its place.
class RedPatch : public QWidget {
 public:
  static constexpr QRect kPlace{1250, 650, 300, 200};
  RedPatch() : QWidget(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint) {
    setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::red);
    setPalette(palette);
    setGeometry(kPlace);
    show();
  }
};

class CallVideoTest : public calltest::CallTest {
 protected:
  void SetUp() override {
    testsupport::StartOwnDisplay(display_, {.monitors = {kDesktop}});
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::App();
    StartPulse();
    if (HasFatalFailure()) return;
    // velnor-gui hosts the session; its floating bar shows from the start.
    ASSERT_TRUE(core_.Start({"--exit-with-gui", "--config-set", "session_bar/always_show=true"}));
    ASSERT_TRUE(core_.WaitGuiReady());
    Say(R"({"type":"session_id","session_id":"call-video"})");
    Say(R"({"type":"add_remote_user","username":"Peer A","color":"#3366ff","privileges":"user",
            "inputToken":false,"session_token":"peer-a","connection_type":"web"})");
    ASSERT_TRUE(OpenHub()) << "the session hub did not open";
  }
  void TearDown() override {
    CallTest::TearDown();
    // velnor-gui leaves with the stand-in, before the display goes.
    if (core_.Running()) {
      EXPECT_TRUE(core_.Stop().has_value());
    }
  }

  static void Say(const char* json) {
    ASSERT_EQ(testsupport::CoreSendToGui(testsupport::Parse(json))["status"], "ok") << json;
  }
  std::string GuiPid() const {
    const Json::Value status = testsupport::CoreControl(R"({"type":"status"})");
    return status["gui_running"].asBool() ? std::to_string(status["gui_pid"].asInt()) : "0";
  }
  // velnor-gui's visible window whose name starts with `name`; empty when none.
  std::string Window(const std::string& name) const {
    const std::vector<std::string> ids = display_.VisibleWindows(std::stoll(GuiPid()), name + ".*");
    return ids.empty() ? std::string() : ids.front();
  }
  // Where a window sits on the screen (xwininfo's absolute place and size).
  QRect Geometry(const std::string& id) const {
    std::istringstream values(display_.Run(
        "sh -c 'xwininfo -id " + id +
        " | awk \"/Absolute upper-left X/ {x=\\$4} /Absolute upper-left Y/ {y=\\$4} "
        "/Width:/ {w=\\$2} /Height:/ {h=\\$2} END {print x, y, w, h}\"'"));
    int x = 0, y = 0, width = 0, height = 0;
    values >> x >> y >> width >> height;
    return QRect(x, y, width, height);
  }
  bool Xdo(const std::string& arguments) const {
    return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
  }
  // The floating bar's hub button, as a user opens the hub; the hub is raised to the top.
  bool OpenHub() {
    const bool shown = testsupport::WaitFor(
        [&] {
          if (!Window("Velnor session hub").empty()) return true;
          std::string shown;
          for (const std::string& id : display_.VisibleWindows(".*")) shown += id + " ";
          std::istringstream ids(display_.Run(
              "sh -c 'for w in " + shown + "; do "
              "xprop -id $w Velnor_floating_window 2>/dev/null | grep -q \"= 1\" && echo $w; "
              "done'"));
          std::string bar;
          if (!(ids >> bar)) return false;
          const QRect at = Geometry(bar);
          Xdo("mousemove " + std::to_string(at.right() - kHubFromRight) + " " +
              std::to_string(at.center().y()) + " click 1");
          // A second click would close a hub that opens late.
          return testsupport::WaitFor([&] { return !Window("Velnor session hub").empty(); }, 10s,
                                      100ms);
        },
        kWait, 200ms);
    return shown && RaiseHub();
  }
  std::string Hub() const { return Window("Velnor session hub"); }
  // The hub above its bar, whose End and camera buttons are red.
  QRect Tiles() const { return Geometry(Hub()).adjusted(0, 0, 0, -70); }
  bool RaiseHub() const {
    return testsupport::WaitFor([&] { return Xdo("mousemove 0 0 windowactivate --sync " + Hub()); },
                                kWait, 500ms);
  }
  // The picture of "peer-a"'s tile in the hub, read from the screen: where the quadrants show.
  QRect WaitQuadrantsInHub(QImage* screen = nullptr, bool* mirrored = nullptr) const {
    QRect found;
    testsupport::WaitFor(
        [&] {
          const QImage now = testsupport::RootImage();
          found = Quadrants(now, Tiles(), mirrored);
          if (screen) *screen = now;
          return !found.isEmpty();
        },
        kWait, 200ms);
    return found;
  }
  // Where the tile of "peer-a" shows its picture: a call with the quadrants finds it; the call
  // stops and the tile goes back to its avatar.
  QRect PictureInHub() {
    Json::Value extra(Json::objectValue);
    extra["camera"] = true;
    extra["camera_picture"] = QuadrantPicture();
    EXPECT_EQ(StartCall(extra)["status"], "ok");
    QImage shown;
    const QRect picture = WaitQuadrantsInHub(&shown, &mirrored_);
    if (picture.isEmpty()) testsupport::SaveScreenshot(shown, "call-no-picture-in-hub");
    EXPECT_EQ(testsupport::CoreControl(R"({"type":"call_stop"})")["status"], "ok");
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return Quadrants(testsupport::RootImage(), Tiles()).isEmpty(); }, kWait,
        200ms));
    return picture;
  }
  // The tile's picture as the camera sent it (turned back when the tile shows it mirrored).
  QImage PictureOnScreen(const QRect& picture) const {
    return testsupport::RootImage().copy(picture).mirrored(mirrored_, false);
  }
  // The share of the pixels of two pictures of one place that differ plainly. In colour: a
  // blurred checkerboard is a flat grey about as light as the pink avatar it replaces.
  static double Changed(const QImage& a, const QImage& b) {
    if (a.isNull() || a.size() != b.size()) return 1;
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        changed += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))}) > 30;
      }
    }
    return double(changed) / (a.width() * a.height());
  }
  // The camera's picture replaces the avatar at `picture` (a loading sign alone changes little).
  bool WaitCamera(const QRect& picture, const QImage& avatar) const {
    return testsupport::WaitFor([&] { return Changed(PictureOnScreen(picture), avatar) > 0.5; },
                                kWait, 200ms);
  }
  // The avatar again.
  bool WaitAvatar(const QRect& picture, const QImage& avatar) const {
    return testsupport::WaitFor([&] { return Changed(PictureOnScreen(picture), avatar) < 0.05; },
                                kWait, 200ms);
  }

  testsupport::PrivateDisplay display_;
  bool mirrored_ = false;
};

TEST_F(CallVideoTest, TheCameraReachesTheHubAndTheScreenAScreenWindowUntilTheCallStops) {
  RedPatch patch;
  ASSERT_TRUE(testsupport::WaitExposed(&patch));
  Json::Value extra(Json::objectValue);
  extra["camera"] = true;
  extra["camera_picture"] = QuadrantPicture();
  extra["screen"] = true;
  const Json::Value started = StartCall(extra);
  ASSERT_EQ(started["status"], "ok") << WriteCompactJson(started);

  // The screen: velnor-gui's window for A's share, put where it does not cover the patch, shows
  // the patch where the desktop has it, scaled to the window.
  std::string window;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(window = Window("Peer A.s screen")).empty(); },
                                   kWait, 200ms))
      << WriteCompactJson(Status());
  ASSERT_TRUE(Xdo("windowsize --sync " + window + " 800 450 windowmove --sync " + window +
                  " 0 0 windowactivate --sync " + window));
  QImage shown;
  QRect area, red, expected;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        // This process draws the patch again where it was covered.
        QCoreApplication::processEvents();
        shown = testsupport::RootImage();
        area = Geometry(window);
        if (shown.isNull() || area.intersects(RedPatch::kPlace)) return false;
        int count = 0;
        // Pure red: the bar's red buttons are not.
        red = ColourBox(shown, area, Qt::red, &count, 20);
        // The desktop fitted into the window, centred.
        const double scale = std::min(double(area.width()) / kDesktop.width(),
                                      double(area.height()) / kDesktop.height());
        const QPointF origin(area.x() + (area.width() - kDesktop.width() * scale) / 2,
                             area.y() + (area.height() - kDesktop.height() * scale) / 2);
        expected = QRectF(origin + QPointF(RedPatch::kPlace.topLeft()) * scale,
                          QSizeF(RedPatch::kPlace.size()) * scale)
                       .toRect();
        return count > expected.width() * expected.height() / 2 &&
               (red.center() - expected.center()).manhattanLength() < 30 &&
               std::abs(red.width() - expected.width()) < expected.width() / 4 &&
               std::abs(red.height() - expected.height()) < expected.height() / 4;
      },
      kWait, 300ms))
      << "red at " << red.x() << "," << red.y() << " " << red.width() << "x" << red.height()
      << ", expected at " << expected.x() << "," << expected.y() << " " << expected.width() << "x"
      << expected.height() << " in the window at " << area.x() << "," << area.y() << " "
      << area.width() << "x" << area.height();
  testsupport::SaveScreenshot(shown, "call-screen-window");

  // The camera: the tile of "peer-a" in the hub, raised over the window, shows each quadrant in
  // its place (seen mirrored or not: the test below).
  ASSERT_TRUE(RaiseHub());
  QImage hub;
  bool mirrored = false;
  const QRect picture = WaitQuadrantsInHub(&hub, &mirrored);
  RecordProperty("camera_mirrored", mirrored ? "yes" : "no");
  testsupport::SaveScreenshot(hub, "call-camera-and-screen");
  ASSERT_FALSE(picture.isEmpty()) << WriteCompactJson(Status());
  EXPECT_GT(picture.width(), 100);
  const Json::Value running = Status();
  EXPECT_GT(TrackCounter(running, "b", "camera", "frames_decoded"), 0u);
  EXPECT_GT(TrackCounter(running, "b", "screen", "frames_decoded"), 0u);
  EXPECT_EQ(running["video"]["sinks"].size(), 2u);

  // Stopped: every sink closed; velnor-gui closes the screen window and the tile shows no picture.
  ASSERT_EQ(testsupport::CoreControl(R"({"type":"call_stop"})")["status"], "ok");
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        return Window("Peer A.s screen").empty() &&
               Quadrants(testsupport::RootImage(), Tiles()).isEmpty();
      },
      kWait, 200ms));
  testsupport::SaveScreenshot(testsupport::RootImage(), "call-stopped");
}

TEST_F(CallVideoTest, ARemoteCameraShowsAsItWasSent) {
  Json::Value extra(Json::objectValue);
  extra["camera"] = true;
  extra["camera_picture"] = QuadrantPicture();
  ASSERT_EQ(StartCall(extra)["status"], "ok");
  bool mirrored = true;
  ASSERT_FALSE(WaitQuadrantsInHub(nullptr, &mirrored).isEmpty()) << WriteCompactJson(Status());
  EXPECT_FALSE(mirrored);
}

// Luma contrast (standard deviation) of a region of a picture, given in fractions of its size.
double Contrast(const QImage& view, const QRectF& region) {
  double sum = 0, squares = 0;
  int count = 0;
  const int left = int(region.left() * view.width()), right = int(region.right() * view.width());
  const int top = int(region.top() * view.height());
  const int bottom = int(region.bottom() * view.height());
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const double luma = qGray(view.pixel(x, y));
      sum += luma;
      squares += luma * luma;
      ++count;
    }
  }
  if (count == 0) return 0;
  const double mean = sum / count;
  return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

// Left of the middle: the tile's loading sign turns in the middle until the first frame comes,
// and a ring on black is sharper than any blurred picture.
double SideContrast(const QImage& view) { return Contrast(view, QRectF(0.05, 0.25, 0.25, 0.5)); }

// Fine detail of a region: the mean luma step between neighbouring pixels. A blur keeps broad
// bands (a flag's stripes) but not their edges.
double Detail(const QImage& view, const QRectF& region) {
  const int left = int(region.left() * view.width()), right = int(region.right() * view.width());
  const int top = int(region.top() * view.height());
  const int bottom = int(region.bottom() * view.height());
  double sum = 0;
  int count = 0;
  for (int y = top; y + 1 < bottom; ++y) {
    for (int x = left; x + 1 < right; ++x) {
      const int here = qGray(view.pixel(x, y));
      sum += std::abs(qGray(view.pixel(x + 1, y)) - here) +
             std::abs(qGray(view.pixel(x, y + 1)) - here);
      ++count;
    }
  }
  return count == 0 ? 0 : sum / count;
}

// A checkerboard of 16-pixel squares: sharp everywhere, no person in it.
std::string CheckerPicture() {
  QImage picture(640, 480, QImage::Format_RGB32);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      picture.setPixel(x, y, ((x / 16 + y / 16) % 2) ? qRgb(240, 240, 240) : qRgb(20, 20, 20));
  const std::string path = testsupport::Dirs().root + "/checker.png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  return path;
}

TEST_F(CallVideoTest, ABlurredBackgroundReachesTheHubBlurred) {
  const QRect picture = PictureInHub();
  ASSERT_FALSE(picture.isEmpty()) << "no picture in the hub";
  const std::string checker = CheckerPicture();
  std::map<std::string, double> contrast;
  for (const char* background : {"none", "blur"}) {
    SCOPED_TRACE(background);
    Json::Value extra(Json::objectValue);
    extra["camera"] = true;
    extra["camera_picture"] = checker;
    extra["background"] = background;
    const QImage avatar = PictureOnScreen(picture);
    ASSERT_EQ(StartCall(extra)["status"], "ok");
    ASSERT_TRUE(WaitCamera(picture, avatar));
    // The encoder starts small and sharpens as its estimate of the link grows: the sharpest
    // picture over a few seconds is the one compared.
    double best = 0;
    QImage sharpest;
    testsupport::WaitFor(
        [&] {
          const QImage now = PictureOnScreen(picture);
          if (SideContrast(now) > best) best = SideContrast(sharpest = now);
          return false;
        },
        6s, 100ms);
    contrast[background] = best;
    testsupport::SaveScreenshot(sharpest, std::string("call-camera-background-") + background);
    ASSERT_EQ(testsupport::CoreControl(R"({"type":"call_stop"})")["status"], "ok");
    ASSERT_TRUE(WaitAvatar(picture, avatar));
  }
  // The picture has no person: all of it is background, blurred away.
  EXPECT_GT(contrast["none"], 60.0);
  EXPECT_LT(contrast["blur"], contrast["none"] / 2) << contrast["none"];
}

// A photograph of a person: with "blur" her face keeps its detail, and the flag's stars and the
// shuttle model behind her lose theirs. Regions in fractions of the picture, which the camera
// stretches to 4:3.
TEST_F(CallVideoTest, WithBlurThePersonStaysSharpAndTheBackgroundDoesNot) {
  const QRectF face(0.40, 0.10, 0.16, 0.16);
  const QRectF stars(0.01, 0.02, 0.10, 0.20);
  const QRectF shuttle(0.70, 0.05, 0.18, 0.45);
  struct Details {
    double face, stars, shuttle;
  };
  const QRect picture = PictureInHub();
  ASSERT_FALSE(picture.isEmpty()) << "no picture in the hub";
  std::map<std::string, Details> detail;
  for (const char* background : {"none", "blur"}) {
    SCOPED_TRACE(background);
    Json::Value extra(Json::objectValue);
    extra["camera"] = true;
    extra["camera_picture"] = CALL_TEST_DATA_DIR "/astronaut.jpg";
    extra["background"] = background;
    const QImage avatar = PictureOnScreen(picture);
    ASSERT_EQ(StartCall(extra)["status"], "ok");
    ASSERT_TRUE(WaitCamera(picture, avatar));
    // The sharpest face over a few seconds: the encoder sharpens as its link estimate grows.
    QImage best;
    double bestFace = -1;
    testsupport::WaitFor(
        [&] {
          const QImage view = PictureOnScreen(picture);
          const double sharp = view.isNull() ? -1 : Detail(view, face);
          if (sharp > bestFace) {
            bestFace = sharp;
            best = view;
          }
          return false;
        },
        6s, 100ms);
    ASSERT_FALSE(best.isNull());
    detail[background] = {Detail(best, face), Detail(best, stars), Detail(best, shuttle)};
    testsupport::SaveScreenshot(best, std::string("call-camera-person-") + background);
    ASSERT_EQ(testsupport::CoreControl(R"({"type":"call_stop"})")["status"], "ok");
    ASSERT_TRUE(WaitAvatar(picture, avatar));
  }
  const Details none = detail["none"], blur = detail["blur"];
  RecordProperty("face_detail", std::to_string(none.face) + " -> " + std::to_string(blur.face));
  RecordProperty("stars_detail", std::to_string(none.stars) + " -> " + std::to_string(blur.stars));
  RecordProperty("shuttle_detail",
                 std::to_string(none.shuttle) + " -> " + std::to_string(blur.shuttle));
  EXPECT_GT(none.stars, 5.0);
  EXPECT_GT(none.shuttle, 5.0);
  EXPECT_LT(blur.stars, none.stars * 0.6) << "the background kept its detail";
  EXPECT_LT(blur.shuttle, none.shuttle * 0.6) << "the background kept its detail";
  EXPECT_GT(blur.face, none.face * 0.75) << "the person was blurred too";
}

}  // namespace
