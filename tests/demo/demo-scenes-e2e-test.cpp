// The world's scenes that answer what the user does, played through velnor-gui signed in against
// both stand-ins, one row of the table each: Ada, called with the screen shared, draws over it
// once the user picks "Draw (guests only)"; she drives the real pointer once the user picks
// shared control; the device check started from the main menu shows the core's result and its
// code for support.

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QUrl>

#include "demo-world-fixture.h"
#include "support/fake-browser.h"
#include "support/json.h"
#include "support/screen-controls.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

// The private display's one screen, which the user shares whole: a scene's fractions of the
// shared screen land on these pixels.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

QPoint Pixel(QPointF fraction) {
  return QPoint(static_cast<int>(fraction.x() * kScreenWidth),
                static_cast<int>(fraction.y() * kScreenHeight));
}

// Near Ada's colour (#3366ff), anti-aliased edges included.
bool AdasBlue(const QColor& c) {
  return c.blue() > 200 && c.red() < 140 && c.green() < 170 && c.blue() - c.red() > 90;
}

// The columns of `area` with a pixel of Ada's colour in them.
int BlueColumns(const QImage& picture, const QRect& area) {
  int columns = 0;
  const QRect inside = area.intersected(picture.rect());
  for (int x = inside.left(); x <= inside.right(); ++x) {
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
      if (AdasBlue(picture.pixelColor(x, y))) {
        ++columns;
        break;
      }
    }
  }
  return columns;
}

class DemoScenes;

struct Scene {
  const char* name;
  std::vector<std::string> files;  // of tools/core-standin/world/
  std::vector<std::string> settings;  // "section/key=JSON" of the core's document
  // What the user does, and what the test then checks of what the user sees or gets.
  void (DemoScenes::*play)();
};

void PrintTo(const Scene& scene, std::ostream* out) {
  *out << scene.name;
}

class DemoScenes : public demoworld::DemoWorld, public ::testing::WithParamInterface<Scene> {
 public:
  // Called with the screen shared, Ada joins; the user picks "Draw (guests only)" for the
  // session (its shortcut), and her pen draws over the shared screen between her button's press
  // and release, and nowhere she only moved.
  void Draw() {
    ASSERT_NO_FATAL_FAILURE(CallAda(true));
    ASSERT_NO_FATAL_FAILURE(PickMode("ctrl+alt+d", "draw_guests_only"));
    ASSERT_TRUE(WaitFor([&] { return SceneDone("draw"); }, 60s, 100ms))
        << "the scene's pen was not delivered";
    // The scene's pen goes down at (0.36, 0.40) and up at (0.54, 0.42), passing (0.45, 0.46)
    // (tools/core-standin/world/draw.jsonl); the line drawn is smoothed, so it is looked for
    // column by column in the band it crosses.
    const QRect band(Pixel(QPointF(0.36, 0.37)), Pixel(QPointF(0.54, 0.49)));
    QImage shot;
    int columns = 0;
    const bool shown = WaitFor(
        [&] {
          if ((shot = Screen()).isNull()) return false;
          columns = BlueColumns(shot, band);
          return columns * 3 >= band.width() * 2;
        },
        30s, 200ms);
    testsupport::SaveScreenshot(shot, "demo-world-draw");
    ASSERT_TRUE(shown) << "the stroke crosses " << columns << " of the band's " << band.width()
                       << " columns";
    // Before her press she only hovered, from (0.30, 0.35): no line there.
    EXPECT_EQ(BlueColumns(shot, QRect(Pixel(QPointF(0.30, 0.33)), Pixel(QPointF(0.35, 0.41)))),
              0);
  }

  // Called with the screen shared, Ada joins; the user picks shared control (its shortcut), and
  // once the core hands her the input her moves drive the user's real pointer, to where the
  // scene leaves it.
  void Control() {
    ASSERT_NO_FATAL_FAILURE(CallAda(true));
    ASSERT_NO_FATAL_FAILURE(PickMode("ctrl+alt+f", "free_control"));
    ASSERT_TRUE(WaitFor([&] { return SceneDone("control"); }, 60s, 100ms))
        << "the scene's moves were not delivered";
    const QPoint last = Pixel(QPointF(0.25, 0.28));
    QPoint pointer;
    EXPECT_TRUE(WaitFor(
        [&] {
          std::istringstream shell(display_.Run("xdotool getmouselocation --shell"));
          std::string line;
          while (std::getline(shell, line)) {
            if (line.starts_with("X=")) pointer.setX(std::stoi(line.substr(2)));
            if (line.starts_with("Y=")) pointer.setY(std::stoi(line.substr(2)));
          }
          return pointer == last;
        },
        30s, 100ms))
        << "the pointer is at " << pointer.x() << "," << pointer.y() << ", not at " << last.x()
        << "," << last.y();
    Keep("control");
  }

  // A voice call shares no screen: Ada, who would take the input in shared control, never
  // acts, though velnor-gui tells the core of the mode by itself.
  void VoiceOnly() {
    ASSERT_NO_FATAL_FAILURE(CallAda(false));
    ASSERT_TRUE(WaitForCommand("host_interaction_mode_changed"));
    // Seconds later in the call's scene, she says hello.
    ASSERT_TRUE(WaitFor([&] { return SceneLineDelivered("call", kCallHelloLine); }, 60s, 100ms));
    EXPECT_FALSE(SceneLineDelivered("control", kControlFirstMoveLine))
        << "Ada drove the pointer of a user who shares nothing";
  }

  // Ada's hello and her file reach the session's chat, which the user opens (its shortcut)
  // in the hub; the card's "Open" hands the file, saved in the received-files folder with the
  // scene's text, to the desktop.
  void Chat() {
    ASSERT_NO_FATAL_FAILURE(CallAda(false));
    ASSERT_TRUE(WaitForLog("Application: adding a message in chat"));
    ASSERT_TRUE(WaitForLog("Application: adding a downloadable file in chat"));
    std::string hub;
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::vector<std::string> hubs =
              display_.VisibleWindows(GuiPid(), "Velnor session hub.*");
          if (!hubs.empty()) hub = hubs.front();
          return !hub.empty() || (Xdo("key alt+c"), false);
        },
        30s, 1s))
        << "the session's chat never opened";
    QImage shown;
    const QRect chat = WaitHubChat(hub, &shown);
    if (chat.isEmpty()) Keep("chat-unsettled");
    ASSERT_FALSE(chat.isEmpty()) << "the hub's chat never settled";
    testsupport::SaveScreenshot(shown.copy(Geometry(hub)), "demo-world-chat");
    const QRect open = testsupport::LowestRowFirstButton(shown, testsupport::HubChatMessages(chat));
    ASSERT_FALSE(open.isEmpty()) << "no Open button on the file's card";
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(open.center().x()) + " " +
                    std::to_string(open.center().y()) + " click 1 mousemove 1 1"));
    ASSERT_TRUE(WaitFor([&] { return !desktop_.Opened().empty(); }, 30s, 100ms))
        << "nothing was handed to the desktop";
    const std::string file =
        QUrl(QString::fromStdString(desktop_.Opened().front())).toLocalFile().toStdString();
    EXPECT_TRUE(file.ends_with("/notes.txt")) << desktop_.Opened().front();
    EXPECT_EQ(testsupport::ReadFile(file), SceneText("call", kCallFileLine));
  }

  // "Check this device" from the cog's menu, then its start button: the core's verdict shows
  // in its colours, and the page's copy button puts the code for support on the clipboard.
  void DeviceCheck() {
    ASSERT_TRUE(WaitFor([&] { return !MainWindowId().empty(); }, 30s, 100ms));
    // Preferences, About, Help, Check this device.
    const std::string id = MainWindowId();
    ASSERT_TRUE(Xdo("mousemove --window " + id + " 390 25 click 1"));
    ASSERT_TRUE(Xdo("sleep 0.5 key --delay 150 Down Down Down Down Return"));
    ASSERT_TRUE(WaitForLog("MenuWidget: Device check widget"));
    std::optional<QPoint> start;
    QImage page;
    ASSERT_TRUE(WaitFor(
        [&] {
          return !(page = Window()).isNull() && (start = testsupport::WidestButton(page));
        },
        30s, 200ms))
        << "no start button on the device check page";
    ASSERT_TRUE(ClickInWindow(*start));
    ASSERT_TRUE(WaitForCommand("device_check_run"));
    // "To watch" for the whole and the network, "Passed" for the rest.
    QImage result;
    const bool shown = WaitFor(
        [&] {
          result = Window();
          return !result.isNull() && testsupport::HasColour(result, QColor("#d97706")) &&
                 testsupport::HasColour(result, QColor("#16a34a"));
        },
        30s, 200ms);
    testsupport::SaveScreenshot(result, "demo-world-device-check");
    ASSERT_TRUE(shown) << "the core's result was not shown";
    const std::optional<QPoint> copy = CopyButton(result);
    ASSERT_TRUE(copy.has_value()) << "no copy button beside the code";
    ASSERT_TRUE(ClickInWindow(*copy));
    std::string copied;
    EXPECT_TRUE(WaitFor(
        [&] { return (copied = display_.Run("xclip -o -selection clipboard")) == "DEMO-4821"; },
        30s, 200ms))
        << "the clipboard holds \"" << copied << "\"";
    // "Check again" checks again: the core answers each check, and the page, back from
    // "Checking...", takes a third (a click while it checks does nothing).
    for (size_t checks = 2; checks <= 3; ++checks) {
      std::optional<QPoint> again;
      ASSERT_TRUE(WaitFor(
          [&] {
            Xdo("mousemove --window " + id + " 5 5");
            const QImage now = Window();
            again = now.isNull() ? std::nullopt : testsupport::WidestButton(now);
            if (again) ClickInWindow(*again);
            return Commands("device_check_run").size() >= checks;
          },
          60s, 1s))
          << "check " << checks << " was not started";
    }
  }

 private:
  static std::string SceneFile(const std::string& scene) {
    return testsupport::ReadFile(
        testsupport::SourcePath("tools/core-standin/world/" + scene + ".jsonl"));
  }
  // The number (from 1) of the first line of the world's scene that holds `needle`, so that the
  // scenes' comments and lines may change above it; 0 when none does.
  static int SceneLine(const std::string& scene, const std::string& needle) {
    std::istringstream lines(SceneFile(scene));
    std::string text;
    for (int number = 1; std::getline(lines, text); ++number) {
      if (text.find(needle) != std::string::npos) return number;
    }
    return 0;
  }
  // Ada's hello and her file in call.jsonl, the first move of shared control in control.jsonl.
  const int kCallHelloLine = SceneLine("call", "\"chat_message\"");
  const int kCallFileLine = SceneLine("call", "\"chat_file_received\"");
  const int kControlFirstMoveLine = SceneLine("control", "\"mode:free_control\"");

  // The "text" of the control command on line `line` of the world's scene.
  static std::string SceneText(const std::string& scene, int line) {
    std::istringstream lines(SceneFile(scene));
    std::string text;
    for (int i = 0; i < line && std::getline(lines, text); ++i) {
    }
    return testsupport::Parse(text)["control"]["text"].asString();
  }

  // The mode's shortcut, pressed until velnor-gui reports the user's choice to the core (the
  // shortcuts are in force once the session's bars are up); picking a mode again keeps it.
  void PickMode(const char* keys, const char* mode) {
    ASSERT_TRUE(WaitFor(
        [&] {
          for (const Json::Value& sent : Commands("send_statistics")) {
            if (sent["data"]["type"] == "interaction_mode_changed" &&
                sent["data"]["data"]["mode"] == mode) {
              return true;
            }
          }
          Xdo(std::string("key ") + keys);
          return false;
        },
        30s, 1s))
        << "the mode " << mode << " was never picked";
  }
  QImage Window() const {
    const std::string picture = ShootMainWindow();
    return picture.empty() ? QImage() : QImage(QString::fromStdString(picture));
  }
  bool ClickInWindow(QPoint at) const {
    const std::string id = MainWindowId();
    return !id.empty() && Xdo("mousemove --window " + id + " " + std::to_string(at.x()) + " " +
                              std::to_string(at.y()) + " click 1 mousemove --window " + id +
                              " 210 590");
  }
  // The code sits in a box of the accent colour, 220 x 32 px, its copy button at the right end:
  // the first row from the top with a run of the accent colour (that of the "Check again"
  // button, the page's widest) at least 200 px long is the box's top edge.
  static std::optional<QPoint> CopyButton(const QImage& page) {
    const std::optional<QPoint> again = testsupport::WidestButton(page);
    if (!again) return std::nullopt;
    const QRgb accent = page.pixel(*again);
    for (int y = 0; y < again->y() - 30; ++y) {
      int run = 0;
      for (int x = 0; x < page.width(); ++x) {
        run = page.pixel(x, y) == accent ? run + 1 : 0;
        if (run < 200) continue;
        int end = x;
        while (end + 1 < page.width() && page.pixel(end + 1, y) == accent) ++end;
        return QPoint(end - 15, y + 16);
      }
    }
    return std::nullopt;
  }

  // A recording xdg-open first on the programs' PATH: what velnor-gui hands to the desktop.
  testsupport::FakeBrowser desktop_;
};

TEST_P(DemoScenes, PlaysWhatTheUserSees) {
  for (const std::string& setting : GetParam().settings) {
    coreArgs_.insert(coreArgs_.end(), {"--config-set", setting});
  }
  ASSERT_NO_FATAL_FAILURE(StartWorld(GetParam().files));
  (this->*GetParam().play)();
}

// A stroke fades 2 s after its last point: a picture late on a loaded machine would find it
// gone, so the drawing scene runs with fading off (the user's "Drawing" setting).
INSTANTIATE_TEST_SUITE_P(
    World, DemoScenes,
    ::testing::Values(Scene{"Draw",
                            {"contacts.jsonl", "call.jsonl", "draw.jsonl"},
                            {"drawing/automatically_fade_away=false"},
                            &DemoScenes::Draw},
                      Scene{"Control",
                            {"contacts.jsonl", "call.jsonl", "control.jsonl"},
                            {},
                            &DemoScenes::Control},
                      Scene{"VoiceOnly",
                            {"contacts.jsonl", "call.jsonl", "control.jsonl"},
                            {},
                            &DemoScenes::VoiceOnly},
                      Scene{"Chat", {"contacts.jsonl", "call.jsonl"}, {}, &DemoScenes::Chat},
                      Scene{"DeviceCheck", {"device-check.jsonl"}, {}, &DemoScenes::DeviceCheck}),
    [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
