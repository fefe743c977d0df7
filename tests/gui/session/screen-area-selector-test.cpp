// The portion selector: its first selection, the handles' limits under real drags, the panel
// as a grip, the saved rectangles, the reported rectangle (ratio 1.5 included), Escape, and
// the desktop seen through the selection with and without a compositor.

#include <QLabel>
#include <QPushButton>

#include "common/foundation/pipe-frame.h"
#include "gui/session/screen-area-selector.h"
#include "gui/session/screen-highlighter.h"
#include "gui/toolkit/push-button.h"
#include "share-test-support.h"
#include "support/signal-recorder.h"

namespace {

using namespace sharetest;
using Selector = ScreenAreaSelectorWidget;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

TEST(ScreenAreaSelectorMathTest, MapToLogicalAndReportedArea) {
  const QList<Selector::ScreenScale> screens = {{QRect(0, 0, 1920, 1080), 1.0},
                                                {QRect(1920, 0, 1280, 720), 1.5}};
  struct Case {
    QPointF point;
    bool found;
    QPointF logical;
    qreal ratio;
  };
  const Case cases[] = {{{0, 0}, true, {0, 0}, 1.0},       {{1919, 1079}, true, {1919, 1079}, 1.0},
                        {{1920, 0}, true, {1920, 0}, 1.5}, {{2220, 150}, true, {2120, 100}, 1.5},
                        {{3839, 1079}, true, {3199, 719}, 1.5}, {{3840, 0}, false, {}, 0},
                        {{-1, 5}, false, {}, 0}};
  for (const Case& c : cases) {
    const auto mapped = Selector::MapToLogical(c.point, screens);
    ASSERT_EQ(mapped.has_value(), c.found) << c.point.x() << "," << c.point.y();
    if (!mapped) continue;
    EXPECT_EQ(mapped->first, c.logical);
    EXPECT_EQ(mapped->second, c.ratio);
  }
  // The documented case: (100, 50) 400 x 300 at ratio 1.5 from (1920, 0).
  EXPECT_EQ(Selector::ReportedArea({1920, 0}, 1.5, QRect(100, 50, 400, 300)),
            QRect(2070, 75, 600, 450));
  EXPECT_EQ(Selector::ReportedArea({0, 0}, 1.0, QRect(240, 135, 1440, 810)),
            QRect(240, 135, 1440, 810));
}

// What is kept of "saved_rects", and what a save makes of it.
TEST(ScreenAreaSelectorMathTest, SavedRectangles) {
  testsupport::OffscreenApp();
  const QRect bounds(0, 0, 1920, 1080);
  struct Load {
    const char* saved;
    int index;
    std::optional<QRect> expected;
  };
  const Load loads[] = {
      {R"([{"screen_index":0,"left":10,"top":20,"width":300,"height":200}])", 0,
       QRect(10, 20, 300, 200)},
      {R"([{"screen_index":1,"left":10,"top":20,"width":300,"height":200}])", 0, std::nullopt},
      {R"(["x", 4, {"screen_index":0,"left":1,"top":2,"width":201,"height":121}])", 0,
       QRect(1, 2, 201, 121)},
      {R"([{"screen_index":0,"left":0,"top":0,"width":200,"height":300}])", 0, std::nullopt},
      {R"([{"screen_index":0,"left":0,"top":0,"width":300,"height":120}])", 0, std::nullopt},
      {R"([{"screen_index":0,"left":-1,"top":0,"width":300,"height":200}])", 0, std::nullopt},
      {R"([{"screen_index":0,"left":1700,"top":0,"width":300,"height":200}])", 0, std::nullopt},
      // The first entry of the index decides, even when it does not fit.
      {R"([{"screen_index":0,"left":0,"top":0,"width":9,"height":9},
           {"screen_index":0,"left":5,"top":5,"width":300,"height":200}])", 0, std::nullopt},
      {R"([{"screen_index":0,"left":5,"top":5,"width":300}])", 0, std::nullopt},
      {R"([{"left":5,"top":5,"width":300,"height":200}])", -1, std::nullopt},
      {R"({"screen_index":0})", 0, std::nullopt},
      {R"([{"screen_index":"0","left":5,"top":5,"width":300,"height":200}])", 0, std::nullopt},
  };
  for (const Load& l : loads) {
    Json::Value record;
    record["configuration_type"] = "screen_portion";
    record["configuration_key"] = "saved_rects";
    record["configuration_value"] = Parse(l.saved);
    ConfigManager::Instance()->ApplySetting(record);
    EXPECT_EQ(Selector::LoadSavedRect(l.index, bounds), l.expected) << l.saved;
  }
  EXPECT_EQ(Selector::LoadSavedRect(0, QRect(0, 0, 0, 100)), std::nullopt);

  struct Save {
    const char* saved;
    int index;
    QRect rect;
    const char* expected;  // "" for no save
  };
  const Save saves[] = {
      {"null", 0, QRect(1, 2, 300, 200),
       R"([{"height":200,"left":1,"screen_index":0,"top":2,"width":300}])"},
      {R"([{"screen_index":1,"left":0,"top":0,"width":300,"height":200},
           {"screen_index":1,"left":9,"top":9,"width":300,"height":200}])", 1,
       QRect(5, 6, 400, 300),
       R"([{"height":300,"left":5,"screen_index":1,"top":6,"width":400},)"
       R"({"height":200,"left":9,"screen_index":1,"top":9,"width":300}])"},
      {R"(["x",{"screen_index":0}])", 2, QRect(5, 6, 400, 300),
       R"(["x",{"screen_index":0},{"height":300,"left":5,"screen_index":2,"top":6,"width":400}])"},
      {"[]", 0, QRect(0, 0, 200, 300), ""},
      {"[]", 0, QRect(-1, 0, 400, 300), ""},
      {"[]", -1, QRect(0, 0, 400, 300), ""},
  };
  for (const Save& s : saves) {
    const auto rects = Selector::SavedRectsWith(Parse(s.saved), s.index, s.rect);
    EXPECT_EQ(rects ? WriteCompactJson(*rects) : std::string(), s.expected) << s.saved;
  }
}

class ScreenAreaSelectorTest : public ShareTest {
 protected:
  void Show(int index, const QRect& screen) {
    selector_ = std::make_unique<Selector>();
    recorder_.RecordEverySignal(selector_.get());
    selector_->ShowOnScreen(index, screen.x(), screen.y(), screen.width(), screen.height());
    ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(selector_.get()); }));
    recorder_.Clear();
  }
  // A real left-button drag from one global point to another.
  bool Drag(const QPoint& from, const QPoint& to) {
    auto at = [](const QPoint& p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
    if (!Xdo("mousemove " + at(from) + " mousedown 1")) return false;
    ProcessEventsUntil([] { return false; }, 100ms);
    const QPoint middle = (from + to) / 2;
    if (!Xdo("mousemove " + at(middle) + " mousemove " + at(to))) return false;
    ProcessEventsUntil([] { return false; }, 100ms);
    if (!Xdo("mouseup 1")) return false;
    ProcessEventsUntil([] { return false; }, 100ms);
    return true;
  }
  QPoint HandleCentre(int i) {
    ControlPointWidget* handle = selector_->Handles().at(i);
    return handle->mapToGlobal(QPoint(5, 5));
  }

  std::unique_ptr<Selector> selector_;
  testsupport::SignalRecorder recorder_;
};

TEST_F(ScreenAreaSelectorTest, FirstSelectionAndHandleLimits) {
  StartDisplay({});
  Show(0, kLeftMonitor);
  EXPECT_EQ(selector_->geometry(), kLeftMonitor);
  EXPECT_EQ(selector_->Selection(), QRect(240, 135, 1440, 810));
  EXPECT_EQ(selector_->ButtonPanel()->pos(),
            QRect(240, 135, 1440, 810).center() - QPoint(100, 60));
  // Handles sit centred on their points: the top-left one at the corner.
  EXPECT_EQ(selector_->Handles().at(0)->geometry(), QRect(235, 130, 10, 10));
  EXPECT_EQ(selector_->Handles().at(7)->geometry(), QRect(1675, 940, 10, 10));

  // The left handle dragged past the right edge stops 200 short of it.
  ASSERT_TRUE(Drag(HandleCentre(1), QPoint(1900, 540)));
  EXPECT_EQ(selector_->Selection().left(), 1679 - 200);
  EXPECT_EQ(selector_->Selection().right(), 1679);
  // The top handle dragged down stops 120 above the bottom edge.
  ASSERT_TRUE(Drag(HandleCentre(3), QPoint(selector_->Handles().at(3)->geometry().center().x(), 1070)));
  EXPECT_EQ(selector_->Selection().top(), 944 - 120);
  // The panel as a grip: dragged far into the top-left corner, the selection stops there.
  const QPoint grip = selector_->ButtonPanel()->mapToGlobal(QPoint(10, 10));
  ASSERT_TRUE(Drag(grip, QPoint(0, 0)));
  EXPECT_EQ(selector_->Selection().topLeft(), QPoint(0, 0));
  EXPECT_EQ(selector_->Selection().size(), QSize(201, 121));

  recorder_.Clear();
  ASSERT_TRUE(ClickOn(selector_->ShareButton()));
  ASSERT_TRUE(recorder_.WaitForSignal("OutChangeSharedScreenAreaSignal"));
  EXPECT_EQ(Joined(Lines(recorder_)), Joined(QStringList({R"(OutSaveScreenAreaRects([{"height":121,"left":0,"screen_index":0,"top":0,"width":201}]))",
                         "OutChangeSharedScreenArea(0,QRect(0,0 201x121))"})));
  EXPECT_TRUE(selector_->isVisible()) << "its owner deletes it";
}

// Escape cancels like "Cancel", whichever of our windows had the focus.
TEST_F(ScreenAreaSelectorTest, EscapeCancels) {
  StartDisplay({});
  QWidget other;
  other.setGeometry(100, 100, 200, 100);
  ASSERT_TRUE(testsupport::WaitExposed(&other));
  other.activateWindow();
  Show(1, kRightMonitor);
  ASSERT_TRUE(Xdo("key Escape"));
  ASSERT_TRUE(recorder_.WaitForSignal("CancelSignal"));
  EXPECT_EQ(Joined(Lines(recorder_)), Joined(QStringList({"Cancel()"})));
  recorder_.Clear();
  ASSERT_TRUE(ClickOn(selector_->CancelButton()));
  ASSERT_TRUE(recorder_.WaitForSignal("CancelSignal"));
  EXPECT_EQ(Joined(Lines(recorder_)), Joined(QStringList({"Cancel()"})));
}

// The desktop under the selection shows through it, and the outside is dimmed: with a
// compositor by translucency, without one by the window's shape.
class ScreenAreaSelectorSeeThroughTest : public ScreenAreaSelectorTest,
                                         public ::testing::WithParamInterface<bool> {};

TEST_P(ScreenAreaSelectorSeeThroughTest, DesktopVisibleThroughTheSelection) {
  const bool compositor = GetParam();
  StartDisplay({.compositor = compositor});
  capturetest::TestWindow below;
  ASSERT_TRUE(below.Create({.x = 0, .y = 0, .width = 1920, .height = 1080,
                            .solid = 0x0033AA33}));
  Show(0, kLeftMonitor);
  ProcessEventsUntil([] { return false; }, 300ms);
  const QImage root = testsupport::RootImage();
  const QColor green(0x33, 0xAA, 0x33);
  // Inside the selection, away from the panel and the handles.
  EXPECT_TRUE(Near(root.pixelColor(400, 300), green, 3)) << root.pixelColor(400, 300).name().toStdString();
  // Outside: dimmed, not the window's colour.
  const QColor outside = root.pixelColor(100, 60);
  EXPECT_FALSE(Near(outside, green, 20)) << outside.name().toStdString();
  // The dashed outline: black and white along the top edge.
  EXPECT_NE(root.pixelColor(242, 135), root.pixelColor(247, 135));
  const std::string name = compositor ? "compositor" : "no-compositor";
  EXPECT_TRUE(testsupport::SaveScreenshot(root.copy(0, 0, 1920, 1080), "area-selector-" + name));
}

INSTANTIATE_TEST_SUITE_P(Compositor, ScreenAreaSelectorSeeThroughTest, ::testing::Bool());

TEST_F(ScreenAreaSelectorTest, HighlighterPlacedOnItsScreen) {
  StartDisplay({});
  ScreenHighlighter highlighter;
  highlighter.ShowOnScreen(kRightMonitor, 2);
  ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(&highlighter); }));
  EXPECT_EQ(highlighter.pos(), QPoint(1930, 10));
  EXPECT_EQ(highlighter.Label()->text(), "Screen 2");
  EXPECT_TRUE(highlighter.testAttribute(Qt::WA_TransparentForMouseEvents) ||
              highlighter.windowFlags().testFlag(Qt::WindowTransparentForInput));
  const QImage shot = testsupport::RootImage().copy(1920, 0, 300, 120);
  EXPECT_TRUE(testsupport::SaveScreenshot(shot, "screen-highlighter"));
}

}  // namespace
