// The call's pictures end to end: A's camera arrives in the session hub's tile of participant
// "peer-a" and A's screen in a screen window, through B's frame sinks and velnor-gui's renderers;
// "call_stop" closes the sinks and the renderers let go of them. The hub and the screen windows
// run in this process (their owners, the session tab and the viewer, come later); the screen is
// grabbed from velnor-gui by the stand-in, as the core does.

#include <cmath>
#include <map>

#include <QColor>
#include <QRectF>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "call-test-support.h"
#include "common/foundation/pipe-frame.h"
#include "gui/app/presence-state.h"
#include "gui/toolkit/opengl-renderer.h"
#include "gui/session/participant-tile.h"
#include "gui/session/session-window.h"
#include "gui/viewer/screen-share-renderer.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/screen-share-windows.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/test-env.h"
#include "support/widget-app.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ProcessEventsUntil;

constexpr auto kWait = 60s;
const QColor kQuadrants[2][2] = {{QColor(220, 30, 30), QColor(30, 200, 30)},
                                 {QColor(30, 30, 220), QColor(230, 220, 30)}};

bool Near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Four flat quadrants: they survive the encoder, the scaling and the tile's cut.
std::string QuadrantPicture() {
  QImage picture(640, 480, QImage::Format_RGB32);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) picture.setPixelColor(x, y, kQuadrants[y / 240][x / 320]);
  const std::string path = testsupport::Dirs().root + "/quadrants.png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  return path;
}

// A red patch on the desktop, which the screen windows must show at its place.
class RedPatch : public QWidget {
 public:
  static constexpr QRect kPlace{200, 150, 400, 300};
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
    if (QCoreApplication::instance()) {
      GTEST_SKIP() << "needs a display of its own: run this test in a process of its own (as "
                      "ctest does)";
    }
    ASSERT_TRUE(display_.Start({.exportDisplay = true}));
    testsupport::App();
    StartPulse();
    if (HasFatalFailure()) return;
    hub_ = std::make_unique<SessionWindow>(false, &presence_, nullptr);
    hub_->SetParticipant("peer-a", "Peer A", "");
    screens_.Start();
    pull_.setInterval(40);
    QObject::connect(&pull_, &QTimer::timeout, [this] {
      screens_.ForEachReadySource([this](ScreenShareSource& source) {
        lastScreen_ = QImage(source.Pixels(), source.Width(), source.Height(), source.Width() * 4,
                             QImage::Format_RGB32)
                          .copy();
        windows_.OnFrame(source);
      });
      windows_.SyncWithSources(screens_.Sources());
    });
    pull_.start();
    // With velnor-gui: the screen A sends is what velnor-gui grabs for the core.
    ASSERT_TRUE(core_.Start({"--exit-with-gui"}));
    ASSERT_TRUE(core_.WaitGuiReady());
  }
  void TearDown() override {
    CallTest::TearDown();
    // velnor-gui leaves with the stand-in, before the display goes.
    if (core_.Running()) {
      EXPECT_TRUE(core_.Stop().has_value());
    }
    pull_.stop();
    screens_.Stop();
    hub_.reset();
  }

  ParticipantTile* Tile(const QString& token) const {
    for (ParticipantTile* tile : hub_->Tiles())
      if (tile->SessionToken() == token) return tile;
    return nullptr;
  }
  bool ShowsFrames(const QString& token) const {
    ParticipantTile* tile = Tile(token);
    return tile && !tile->IsAvatarMode() && !tile->IsLoading() && tile->isVisible();
  }
  // The colour the tile's picture shows at a point given as fractions of its size. Read from
  // the view itself: the screen windows may cover the hub.
  QColor TilePixel(ParticipantTile* tile, double fx, double fy) const {
    const QImage view = tile->VideoView()->grabFramebuffer();
    if (view.isNull()) return QColor();
    return view.pixelColor(int(fx * (view.width() - 1)), int(fy * (view.height() - 1)));
  }

  testsupport::PrivateDisplay display_;
  PresenceState presence_;
  std::unique_ptr<SessionWindow> hub_;
  ScreenShareRenderer screens_;
  ScreenShareWindows windows_;
  QTimer pull_;
  QImage lastScreen_;
};

TEST_F(CallVideoTest, TheCameraReachesTheHubAndTheScreenAScreenWindowUntilTheCallStops) {
  RedPatch patch;
  Json::Value extra(Json::objectValue);
  extra["camera"] = true;
  extra["camera_picture"] = QuadrantPicture();
  extra["screen"] = true;
  const Json::Value started = StartCall(extra);
  ASSERT_EQ(started["status"], "ok") << WriteCompactJson(started);

  // The camera: each quadrant of the tile in its colour.
  ASSERT_TRUE(ProcessEventsUntil([&] { return ShowsFrames("peer-a"); }, kWait))
      << WriteCompactJson(Status());
  ParticipantTile* tile = Tile("peer-a");
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        for (int row = 0; row < 2; ++row)
          for (int column = 0; column < 2; ++column)
            if (!Near(TilePixel(tile, 0.3 + 0.4 * column, 0.3 + 0.4 * row),
                      kQuadrants[row][column], 40))
              return false;
        return true;
      },
      kWait))
      << "centre " << TilePixel(tile, 0.5, 0.5).name().toStdString();

  // The screen: a window for A's share, whose frames show the red patch where it is.
  const QString key = "peer-a/peer-a-screen-0";
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        if (!windows_.WindowOf(key) || lastScreen_.isNull()) return false;
        const QSize desktop = QGuiApplication::primaryScreen()->geometry().size();
        const double sx = double(lastScreen_.width()) / desktop.width();
        const double sy = double(lastScreen_.height()) / desktop.height();
        const QPoint centre(int(RedPatch::kPlace.center().x() * sx),
                            int(RedPatch::kPlace.center().y() * sy));
        return Near(lastScreen_.pixelColor(centre), Qt::red, 40);
      },
      kWait))
      << WriteCompactJson(Status());
  ProcessEventsUntil([] { return false; }, 500ms);
  testsupport::SaveScreenshot(testsupport::ScreenShot(), "call-camera-and-screen");
  const Json::Value running = Status();
  EXPECT_GT(TrackCounter(running, "b", "camera", "frames_decoded"), 0u);
  EXPECT_GT(TrackCounter(running, "b", "screen", "frames_decoded"), 0u);
  EXPECT_EQ(running["video"]["sinks"].size(), 2u);

  // Stopped: every sink closed, the renderers drop their sources.
  ASSERT_EQ(testsupport::CoreControl(R"({"type":"call_stop"})")["status"], "ok");
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return screens_.Sources().empty() && !ShowsFrames("peer-a") && !windows_.WindowOf(key); },
      kWait));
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

double MiddleContrast(const QImage& view) { return Contrast(view, QRectF(0.25, 0.25, 0.5, 0.5)); }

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
  const std::string checker = CheckerPicture();
  std::map<std::string, double> contrast;
  for (const char* background : {"none", "blur"}) {
    SCOPED_TRACE(background);
    Json::Value extra(Json::objectValue);
    extra["camera"] = true;
    extra["camera_picture"] = checker;
    extra["background"] = background;
    ASSERT_EQ(StartCall(extra)["status"], "ok");
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShowsFrames("peer-a"); }, kWait));
    // The encoder starts small and sharpens as its estimate of the link grows: the sharpest
    // picture over a few seconds is the one compared.
    double best = 0;
    ProcessEventsUntil(
        [&] {
          best = std::max(best, MiddleContrast(Tile("peer-a")->VideoView()->grabFramebuffer()));
          return false;
        },
        6s);
    contrast[background] = best;
    testsupport::SaveScreenshot(Tile("peer-a")->VideoView()->grabFramebuffer(),
                                std::string("call-camera-background-") + background);
    ASSERT_EQ(testsupport::CoreControl(R"({"type":"call_stop"})")["status"], "ok");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !ShowsFrames("peer-a"); }, kWait));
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
  std::map<std::string, Details> detail;
  for (const char* background : {"none", "blur"}) {
    SCOPED_TRACE(background);
    Json::Value extra(Json::objectValue);
    extra["camera"] = true;
    extra["camera_picture"] = CALL_TEST_DATA_DIR "/astronaut.jpg";
    extra["background"] = background;
    ASSERT_EQ(StartCall(extra)["status"], "ok");
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShowsFrames("peer-a"); }, kWait));
    // The sharpest face over a few seconds: the encoder sharpens as its link estimate grows.
    QImage best;
    double bestFace = -1;
    ProcessEventsUntil(
        [&] {
          const QImage view = Tile("peer-a")->VideoView()->grabFramebuffer();
          const double sharp = view.isNull() ? -1 : Detail(view, face);
          if (sharp > bestFace) {
            bestFace = sharp;
            best = view;
          }
          return false;
        },
        6s);
    ASSERT_FALSE(best.isNull());
    detail[background] = {Detail(best, face), Detail(best, stars), Detail(best, shuttle)};
    testsupport::SaveScreenshot(best, std::string("call-camera-person-") + background);
    ASSERT_EQ(testsupport::CoreControl(R"({"type":"call_stop"})")["status"], "ok");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !ShowsFrames("peer-a"); }, kWait));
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
