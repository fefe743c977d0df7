#include "gui/toolkit/utils.h"

#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include "support/child-process.h"
#include "support/private-display.h"
#include "support/test-env.h"
#include "toolkit-test-support.h"

namespace {

// Places windows with every helper and writes "name x y width height" lines to args[0].
VELNOR_CHILD(place_windows) {
  int argc = 1;
  char name[] = "placement";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  std::ofstream output(args.at(0));
  const auto write = [&](const char* what, const QRect& r) {
    output << what << " " << r.x() << " " << r.y() << " " << r.width() << " " << r.height() << "\n";
  };
  QRect screen;
  output << "answer " << Utils::GetPrimaryScreenGeometry(screen) << "\n";
  write("screen", screen);
  output << "ratio " << QGuiApplication::primaryScreen()->devicePixelRatio() << "\n";
  QWidget fitted;
  Utils::FitToPrimaryScreen(&fitted);
  write("fit", fitted.geometry());
  const qreal ratio = fitted.devicePixelRatioF();
  // What the native window gets: Qt rounds logical geometry to device pixels.
  write("fit-pixels", QRect(qRound(fitted.x() * ratio), qRound(fitted.y() * ratio),
                            qRound(fitted.width() * ratio), qRound(fitted.height() * ratio)));
  QWidget bar;
  bar.resize(301, 40);
  Utils::MoveToTopCenter(&bar);
  write("top", QRect(bar.pos(), bar.size()));
  QWidget big;
  big.resize(screen.width() + 200, screen.height() + 200);
  Utils::CenterOnPrimaryScreen(&big);
  write("big", QRect(big.pos(), big.size()));
  QWidget small;
  small.resize(400, 300);
  Utils::CenterOnPrimaryScreen(&small);
  write("small", QRect(small.pos(), small.size()));
  return 0;
}

std::map<std::string, std::string> Place(const std::map<std::string, std::string>& env,
                                         testsupport::SpawnOptions options = {}) {
  const std::string path = testsupport::Dirs().root + "/placement";
  testsupport::ChildProcess child;
  for (const auto& [name, value] : env) options.env[name] = value;
  EXPECT_TRUE(child.StartChild("place_windows", {path}, options));
  EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0);
  std::map<std::string, std::string> lines;
  std::ifstream input(path);
  for (std::string line; std::getline(input, line);) {
    const auto space = line.find(' ');
    lines[line.substr(0, space)] = line.substr(space + 1);
  }
  return lines;
}

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!toolkittest::OnX11()) GTEST_SKIP() << "needs an X display";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (screen != QRect(0, 0, 1920, 1080)) GTEST_SKIP() << "needs a 1920 x 1080 primary screen";
  }
};

TEST_F(PlacementTest, AtRatioOne) {
  auto lines = Place({{"QT_SCALE_FACTOR", "1"}});
  EXPECT_EQ(lines["answer"], "1");
  EXPECT_EQ(lines["screen"], "0 0 1920 1080");
  EXPECT_EQ(lines["fit"], "106 60 1706 960");
  EXPECT_EQ(lines["fit-pixels"], "106 60 1706 960");
  // Qt's integer centre of 0..1919 is 959; an odd width puts the left edge at 959 - 150.
  EXPECT_EQ(lines["top"], "809 0 301 40");
  EXPECT_EQ(lines["small"], "759 389 400 300");
}

TEST_F(PlacementTest, AtRatioOneAndAHalfTheWindowKeepsItsShareOfTheScreen) {
  auto lines = Place({{"QT_SCALE_FACTOR", "1.5"}});
  EXPECT_EQ(lines["ratio"], "1.5");
  EXPECT_EQ(lines["screen"], "0 0 1280 720");
  EXPECT_EQ(lines["fit"], "71 40 1137 640");
  EXPECT_EQ(lines["fit-pixels"], "107 60 1706 960");
  // Larger than the screen: never above or left of the available area.
  const std::string big = lines["big"];
  EXPECT_EQ(big.substr(0, big.find(' ', big.find(' ') + 1)), "0 0");
}

// A dock reserving a strip at the top of the screen, on a display of the test's own whose pixel
// ratio comes from Xft.dpi as a desktop sets it: the available area starts below the dock.
struct StrutCase {
  double ratio;
  int strut;  // device pixels
  const char* screen;
  const char* top;
  const char* small;
  const char* fitPixels;
};

TEST(PlacementWithTopStrut, CentresInTheAvailableAreaAndNeverAboveIt) {
  const StrutCase cases[] = {
      {1, 40, "0 0 1920 1080", "809 0 301 40", "759 409 400 300", "106 60 1706 960"},
      // 60 device pixels are 40 logical ones: available (0, 40) 1280 x 680.
      {1.5, 60, "0 0 1280 720", "489 0 301 40", "439 229 400 300", "107 60 1706 960"},
  };
  for (const StrutCase& c : cases) {
    SCOPED_TRACE("ratio " + std::to_string(c.ratio));
    testsupport::PrivateDisplay display;
    ASSERT_TRUE(display.Start(
        {.monitors = {QRect(0, 0, 1920, 1080)}, .devicePixelRatio = c.ratio, .topStrut = c.strut}));
    auto lines = Place({}, display.ChildOptions());
    EXPECT_EQ(lines["answer"], "1");
    // The full screen, not the available area.
    EXPECT_EQ(lines["screen"], c.screen);
    EXPECT_EQ(lines["top"], c.top);
    EXPECT_EQ(lines["small"], c.small);
    // Larger than the available area: at its top-left corner, below the dock.
    const std::string big = lines["big"];
    EXPECT_EQ(big.substr(0, big.find(' ', big.find(' ') + 1)), "0 40");
    // The fitted window ignores the dock: its share is of the full screen.
    EXPECT_EQ(lines["fit-pixels"], c.fitPixels);
  }
}

}  // namespace
