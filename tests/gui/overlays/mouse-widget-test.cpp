// The participants' pointer windows: pages, placement in root pixels, the name's fade, the
// arrow's fallback, and what the manager shows, describes and reports.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include <QScreen>

#include "gui/app/config-manager.h"
#include "gui/overlays/mouse-widget-linux.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/toolkit/utils.h"
#include "overlays-test-support.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/test-env.h"

namespace {

using testsupport::ProcessEventsUntil;

MouseCursor CroppedCursor(int width, int height, int cropped_x, int cropped_y) {
  MouseCursor cursor;
  cursor.image = QImage(width, height, QImage::Format_ARGB32);
  cursor.image.fill(Qt::black);
  cursor.cropped_hotspot_x = cropped_x;
  cursor.cropped_hotspot_y = cropped_y;
  return cursor;
}

QSize PageSize(MouseWidget& widget) {
  auto* stack = widget.findChild<QStackedWidget*>();
  auto* label = qobject_cast<QLabel*>(stack->currentWidget());
  return label->pixmap().deviceIndependentSize().toSize();
}

Json::Value Mode(const char* type) {
  Json::Value mode(Json::objectValue);
  mode["type"] = type;
  return mode;
}

class MouseWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(overlaystest::StartTwoMonitors(display_)); }
  // The widget's window once the server has it where it was last placed.
  bool PlacedAt(MouseWidgetLinux& widget, QPoint expected) {
    return ProcessEventsUntil(
        [&] { return overlaystest::XwininfoTopLeft(display_, widget.winId()) == expected; },
        std::chrono::seconds(10));
  }
  testsupport::PrivateDisplay display_;
};

// The pen's tip is its hotspot, (2, 22) logical: the window's top-left lands that far up and
// left of the point in root pixels, scaled by the ratio of the screen under the point.
TEST_F(MouseWidgetTest, PenPlacedByItsTipAtTheScreensRatio) {
  MouseWidgetLinux widget("t", "Ann", QColor("#22aa55"), MouseWidget::kAlwaysDisplayCursors,
                          false, nullptr);
  widget.SetDrawMode(true);
  ASSERT_EQ(widget.GetTool(), "pen");
  widget.Show();
  struct Case {
    QPoint point;
    QPoint topLeft;
  };
  for (const Case& c : {Case{{500, 400}, {498, 378}}, Case{{2400, 600}, {2397, 567}},
                        Case{{100, 100}, {98, 78}}}) {
    widget.Move(c.point.x(), c.point.y());
    EXPECT_EQ(widget.NativeTopLeft(), c.topLeft);
    EXPECT_TRUE(PlacedAt(widget, c.topLeft))
        << c.point.x() << "," << c.point.y() << " is at "
        << overlaystest::XwininfoTopLeft(display_, widget.winId()).x() << ","
        << overlaystest::XwininfoTopLeft(display_, widget.winId()).y();
  }
}

// The pages of 9.105: the real cursor's placeholder, the tools shutting out the cursor pages,
// and the way back to the arrow keeping the hotspot on its point.
TEST_F(MouseWidgetTest, CursorPages) {
  MouseWidgetLinux widget("t", "Ann", QColor("#3355ff"), MouseWidget::kAlwaysDisplayCursors,
                          false, nullptr);
  EXPECT_EQ(widget.CurrentCursorId(), -1);
  EXPECT_FALSE(widget.IsShowingSystemCursor());

  struct Case {
    int cursor_id;
    int cropped_x, cropped_y;
    QSize page;
  };
  for (const Case& c : {Case{7, 0, 0, {20, 30}}, Case{8, 20, 30, {1, 1}}, Case{9, 5, 10, {15, 20}},
                        Case{10, 25, -3, {1, 33}}}) {
    widget.SetCursorImage(CroppedCursor(20, 30, c.cropped_x, c.cropped_y), c.cursor_id);
    EXPECT_EQ(widget.CurrentCursorId(), c.cursor_id);
    EXPECT_TRUE(widget.IsShowingSystemCursor());
    EXPECT_EQ(PageSize(widget), c.page) << c.cursor_id;
    EXPECT_EQ(widget.ShownHotspot(), QPoint(0, 0));
  }
  // The same id again: nothing is rebuilt.
  widget.SetCursorImage(CroppedCursor(60, 60, 0, 0), 10);
  EXPECT_EQ(PageSize(widget), QSize(1, 33));

  // Back to the arrow: its hotspot lies where the placeholder's top-left was.
  widget.Move(300, 200);
  ASSERT_EQ(widget.NativeTopLeft(), QPoint(300, 200));
  widget.ResetPage();
  EXPECT_EQ(widget.CurrentCursorId(), -1);
  EXPECT_FALSE(widget.IsShowingSystemCursor());
  EXPECT_EQ(widget.NativeTopLeft() + widget.ShownHotspot(), QPoint(300, 200));

  // A tool shuts the cursor pages out.
  widget.SetDrawMode(true);
  widget.SetCursorImage(CroppedCursor(20, 30, 0, 0), 11);
  EXPECT_EQ(widget.CurrentCursorId(), -1);
  EXPECT_EQ(widget.GetTool(), "pen");
  widget.ResetPage();
  EXPECT_EQ(widget.GetTool(), "pen");
  widget.ShowEraser(true);
  EXPECT_EQ(widget.GetTool(), "eraser");
  EXPECT_EQ(widget.ShownHotspot(), QPoint(6, 18));
  widget.ShowEraser(false);
  EXPECT_EQ(widget.GetTool(), "pen");
  EXPECT_EQ(widget.ShownHotspot(), QPoint(2, 22));
  widget.ShowEraser(true);
  widget.SetDrawMode(false);
  EXPECT_EQ(widget.GetTool(), "");
  EXPECT_EQ(widget.CurrentCursorId(), -1);
  // Eraser from the arrow: nothing.
  widget.ShowEraser(true);
  EXPECT_EQ(widget.GetTool(), "");

  // An interaction mode picks the look: only "draw" shows the pen.
  for (const auto& [type, tool] : {std::pair{"draw", "pen"}, std::pair{"control", ""},
                                   std::pair{"draw", "pen"}, std::pair{"spotlight", ""}}) {
    widget.SetInteractionMode(Mode(type));
    EXPECT_EQ(widget.GetTool(), tool) << type;
  }
  // Closing from outside is refused.
  widget.Show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return widget.isVisible(); }));
  EXPECT_FALSE(widget.close());
  EXPECT_TRUE(widget.isVisible());
}

// "display_cursors": the name shows at first and fades out by itself; an unknown mode leaves
// the label as it is; the two fixed modes hold it.
TEST_F(MouseWidgetTest, NameFadesAwayWhenThePointerRests) {
  MouseWidgetLinux widget("t", "Ann", QColor("#3355ff"), MouseWidget::kDisplayCursors, false,
                          nullptr);
  widget.Show();
  EXPECT_EQ(widget.NameOpacity(), 1.0);
  EXPECT_EQ(widget.Username(), "Ann");
  ASSERT_TRUE(ProcessEventsUntil([&] { return widget.NameOpacity() == 0.0; },
                                 std::chrono::seconds(10)));
  // A move shows it again.
  widget.Move(100, 100);
  EXPECT_EQ(widget.NameOpacity(), 1.0);
  widget.SetDisplayMode("always_hide_cursors");
  EXPECT_EQ(widget.NameOpacity(), 0.0);
  widget.SetDisplayMode("sometimes");
  EXPECT_EQ(widget.NameOpacity(), 0.0);
  widget.Move(120, 100);
  EXPECT_EQ(widget.NameOpacity(), 0.0);
  widget.SetDisplayMode("always_display_cursors");
  EXPECT_EQ(widget.NameOpacity(), 1.0);
}

// The theme's arrow at 32 pixels per logical 32 (cropped to its visible pixels), tinted in the
// participant's colour unless plain.
TEST_F(MouseWidgetTest, ArrowComesFromTheCursorTheme) {
  MouseCursor arrow;
  ASSERT_TRUE(MouseWidgetLinux::LoadSystemArrowCursor(1.0, &arrow));
  EXPECT_FALSE(arrow.image.isNull());
  EXPECT_LE(arrow.image.width(), 32);
  EXPECT_LE(arrow.image.height(), 32);
  EXPECT_EQ(MouseWidgetLinux::VisibleBounds(arrow.image), arrow.image.rect());
  MouseCursor large;
  ASSERT_TRUE(MouseWidgetLinux::LoadSystemArrowCursor(1.5, &large));
  EXPECT_EQ(large.image.devicePixelRatio(), 1.5);
  EXPECT_GT(large.image.width(), arrow.image.width());
}

TEST(VisibleBoundsTest, SmallestRectangleOfVisiblePixels) {
  QImage picture(10, 8, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  EXPECT_TRUE(MouseWidgetLinux::VisibleBounds(picture).isNull());
  picture.setPixelColor(3, 2, QColor(0, 0, 0, 1));
  EXPECT_EQ(MouseWidgetLinux::VisibleBounds(picture), QRect(3, 2, 1, 1));
  picture.setPixelColor(7, 6, Qt::red);
  EXPECT_EQ(MouseWidgetLinux::VisibleBounds(picture), QRect(3, 2, 5, 5));
}

// No cursor theme anywhere: the program's own arrow, hotspot at its tip.
TEST(MouseWidgetFallbackTest, NoCursorThemeGivesTheProgramsArrow) {
  const std::string empty = testsupport::Dirs().root + "/no-cursor-themes";
  std::filesystem::create_directories(empty);
  setenv("XCURSOR_PATH", empty.c_str(), 1);
  setenv("XCURSOR_THEME", "none-such", 1);
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(overlaystest::StartTwoMonitors(display));
  MouseCursor arrow;
  EXPECT_FALSE(MouseWidgetLinux::LoadSystemArrowCursor(1.0, &arrow));
  EXPECT_EQ(arrow.image.size(), QSize(12, 19));
  EXPECT_EQ(QPoint(arrow.hotspot_x, arrow.hotspot_y), QPoint(0, 0));
  // White inside, black outline: the untinted picture.
  EXPECT_EQ(arrow.image.pixelColor(3, 8).rgb(), QColor(Qt::white).rgb());

  MouseWidgetLinux widget("t", "Ann", QColor("#ff0000"), MouseWidget::kAlwaysDisplayCursors,
                          false, nullptr);
  EXPECT_EQ(PageSize(widget), QSize(12, 19));
  EXPECT_EQ(widget.ShownHotspot(), QPoint(0, 0));
}

class MouseWidgetManagerTest : public MouseWidgetTest {
 protected:
  void ClearFlags() {
    manager_.SetHiddenByGrabberMode(false);
    manager_.SetPaused(false);
    manager_.SetMiceHiddenFromOS(false);
  }
  MouseWidgetManager manager_;
};

// The three global flags start set; a spectator stays hidden through them; "0" hides over a
// shown screen; DescribeCursor answers only for a visible, permitted widget.
TEST_F(MouseWidgetManagerTest, VisibilityAndDescription) {
  manager_.AddMouseWidget("a", "Ann", QColor("#12ab9f"), false);
  manager_.AddMouseWidget("s", "Sam", QColor("#ff8000"), true);
  manager_.AddMouseWidget("0", "Me", QColor("#0000ff"), false);
  MouseWidget* a = manager_.Widget("a");
  MouseWidget* s = manager_.Widget("s");
  MouseWidget* me = manager_.Widget("0");
  ASSERT_TRUE(a && s && me);
  EXPECT_FALSE(a->isVisible());
  EXPECT_TRUE(manager_.DescribeCursor("a").isNull());
  manager_.SetHiddenByGrabberMode(false);
  manager_.SetPaused(false);
  EXPECT_FALSE(a->isVisible());
  manager_.SetMiceHiddenFromOS(false);
  EXPECT_TRUE(a->isVisible());
  EXPECT_FALSE(s->isVisible());
  EXPECT_TRUE(me->isVisible());

  // New widgets start dimmed.
  Json::Value expected(Json::objectValue);
  expected["name"] = "Ann";
  expected["color"] = "#12AB9F";
  expected["system"] = false;
  expected["active"] = false;
  EXPECT_EQ(manager_.DescribeCursor("a"), expected);
  manager_.RaiseMouseWidget("a");
  expected["active"] = true;
  EXPECT_EQ(manager_.DescribeCursor("a"), expected);
  manager_.SetUserInteractionMode("a", Mode("draw"));
  expected["tool"] = "pen";
  EXPECT_EQ(manager_.DescribeCursor("a"), expected);
  manager_.ShowEraserInDrawMode("a", true);
  expected["tool"] = "eraser";
  EXPECT_EQ(manager_.DescribeCursor("a"), expected);
  QString tool;
  QColor colour;
  EXPECT_TRUE(manager_.GetUserTool("a", tool, colour));
  EXPECT_EQ(tool, "eraser");
  EXPECT_EQ(colour, QColor("#12ab9f"));
  EXPECT_FALSE(manager_.GetUserTool("nobody", tool, colour));
  EXPECT_TRUE(manager_.DescribeCursor("s").isNull());
  EXPECT_TRUE(manager_.DescribeCursor("nobody").isNull());

  // The spectator shows once permitted; hides again at once.
  manager_.SetPaused(true);
  manager_.SetUserCursorHidden("s", false);
  EXPECT_FALSE(s->isVisible());
  manager_.SetPaused(false);
  EXPECT_TRUE(s->isVisible());
  manager_.SetUserCursorHidden("s", true);
  EXPECT_FALSE(s->isVisible());
  EXPECT_TRUE(manager_.DescribeCursor("s").isNull());

  testsupport::LogCapture log;
  manager_.SetLocalCursorOverSharedScreen(true);
  EXPECT_FALSE(me->isVisible());
  EXPECT_TRUE(a->isVisible());
  manager_.SetLocalCursorOverSharedScreen(false);
  EXPECT_TRUE(me->isVisible());
  EXPECT_TRUE(log.Has("MouseWidgetManager: our cursor over a screen we show 1, widget hidden"));
  EXPECT_TRUE(log.Has("MouseWidgetManager: our cursor over a screen we show 0, widget visible"));
}

// The token passes from A to B: A, which showed the system cursor, is back on the arrow and
// dimmed; B shows the placeholder and is raised. An empty token changes nothing.
TEST_F(MouseWidgetManagerTest, InputTokenAndLocalLook) {
  ClearFlags();
  manager_.AddMouseWidget("a", "Ann", QColor("#12ab9f"), false);
  manager_.AddMouseWidget("b", "Bob", QColor("#ab129f"), false);
  // On the first monitor (ratio 1): the placeholder's logical size is the cursor's pixels.
  manager_.MovePeerMouse("a", 100.9, 100.2);
  manager_.MovePeerMouse("b", 100, 100);
  manager_.UpdateLocalMouseCursor(CroppedCursor(20, 30, 2, 3), 42);
  manager_.SetInputTokenOwner("a");
  MouseWidget* a = manager_.Widget("a");
  MouseWidget* b = manager_.Widget("b");
  EXPECT_TRUE(a->IsShowingSystemCursor());
  EXPECT_TRUE(a->IsRaised());
  manager_.SetInputTokenOwner("");
  EXPECT_TRUE(a->IsShowingSystemCursor());
  manager_.SetInputTokenOwner("b");
  EXPECT_FALSE(a->IsShowingSystemCursor());
  EXPECT_FALSE(a->IsRaised());
  EXPECT_TRUE(b->IsShowingSystemCursor());
  EXPECT_TRUE(b->IsRaised());
  EXPECT_EQ(PageSize(*b), QSize(18, 27));

  // While the owner draws a new shape is only stored.
  manager_.SetUserInteractionMode("b", Mode("draw"));
  manager_.UpdateLocalMouseCursor(CroppedCursor(10, 10, 0, 0), 43);
  EXPECT_EQ(b->CurrentCursorId(), 42);

  // The host draws: modes are stored, not applied; afterwards each takes its own.
  manager_.HostInteractionChanged(Mode("draw"));
  EXPECT_EQ(a->GetTool(), "pen");
  manager_.SetUserInteractionMode("a", Mode("spotlight"));
  EXPECT_EQ(a->GetTool(), "pen");
  manager_.AddMouseWidget("c", "Cy", QColor("#000080"), false);
  EXPECT_EQ(manager_.Widget("c")->GetTool(), "pen");
  manager_.HostInteractionChanged(Mode("control"));
  EXPECT_EQ(a->GetTool(), "");
  EXPECT_EQ(b->GetTool(), "pen");
  EXPECT_EQ(manager_.Widget("c")->GetTool(), "");

  // "0": plain and nameless until participants watch it.
  manager_.SetShowNamesCursors("always_display_cursors");
  manager_.AddMouseWidget("0", "Me", QColor("#0000ff"), false);
  MouseWidget* me = manager_.Widget("0");
  EXPECT_EQ(me->DisplayMode(), "always_hide_cursors");
  EXPECT_EQ(a->DisplayMode(), "always_display_cursors");
  manager_.SetLocalCursorPlain(false);
  EXPECT_EQ(me->DisplayMode(), "always_display_cursors");
  manager_.SetHostDrawMode(true);
  EXPECT_EQ(me->GetTool(), "pen");
  manager_.SetHostDrawMode(false);
  EXPECT_EQ(me->GetTool(), "");
}

// While the pointers are hidden (not sharing, paused) a participant who has not moved holds no
// pointer window; it is made at its first move, or when it has to show, as it would have been
// at the join: dimmed, in its colour and the mode it was given. Tool and colour are answered
// all along; a spectator stays without one until permitted.
TEST_F(MouseWidgetManagerTest, NoPointerWindowUntilItMovesOrShows) {
  auto pointerWindows = [] {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) count += qobject_cast<MouseWidget*>(widget) != nullptr;
    return count;
  };
  QStringList added;
  QObject::connect(&manager_, &MouseWidgetManager::MouseWidgetAddedSignal,
                   [&](WId window) { added << QString::number(window); });
  manager_.AddMouseWidget("a", "Ann", QColor("#12ab9f"), false);
  manager_.AddMouseWidget("b", "Bob", QColor("#ab129f"), false);
  manager_.AddMouseWidget("s", "Sam", QColor("#ff8000"), true);
  manager_.SetUserInteractionMode("b", Mode("draw"));
  manager_.ChangeUsername("a", "Anna");
  EXPECT_EQ(pointerWindows(), 0);
  EXPECT_TRUE(added.isEmpty());
  EXPECT_TRUE(manager_.DescribeCursor("a").isNull());
  const struct {
    const char* token;
    const char* tool;
    const char* colour;
  } kTools[] = {{"a", "", "#12ab9f"}, {"b", "pen", "#ab129f"}, {"s", "", "#ff8000"}};
  for (const auto& c : kTools) {
    SCOPED_TRACE(c.token);
    QString tool = "?";
    QColor colour;
    EXPECT_TRUE(manager_.GetUserTool(c.token, tool, colour));
    EXPECT_EQ(tool, c.tool);
    EXPECT_EQ(colour, QColor(c.colour));
  }

  manager_.MovePeerMouse("b", 120, 80);
  EXPECT_EQ(pointerWindows(), 1);
  EXPECT_EQ(added.size(), 1);
  ASSERT_TRUE(manager_.HasWidget("b"));
  EXPECT_FALSE(manager_.HasWidget("a"));
  MouseWidget* b = manager_.Widget("b");
  EXPECT_EQ(b->GetTool(), "pen");
  EXPECT_FALSE(b->IsRaised());
  EXPECT_FALSE(b->isVisible());

  // The pointers show: Ann's is made and shown, the spectator's still waits.
  ClearFlags();
  EXPECT_EQ(pointerWindows(), 2);
  ASSERT_TRUE(manager_.HasWidget("a"));
  EXPECT_FALSE(manager_.HasWidget("s"));
  Json::Value expected(Json::objectValue);
  expected["name"] = "Anna";
  expected["color"] = "#12AB9F";
  expected["system"] = false;
  expected["active"] = false;
  EXPECT_EQ(manager_.DescribeCursor("a"), expected);
  EXPECT_TRUE(b->isVisible());
  manager_.SetUserCursorHidden("s", false);
  ASSERT_TRUE(manager_.HasWidget("s"));
  EXPECT_TRUE(manager_.Widget("s")->isVisible());

  // Shown from the start, a new pointer is made at its join.
  manager_.AddMouseWidget("c", "Cy", QColor("#000080"), false);
  EXPECT_TRUE(manager_.HasWidget("c"));
  EXPECT_EQ(added.size(), 4);
  // One that leaves before it was made leaves nothing behind.
  manager_.SetPaused(true);
  manager_.AddMouseWidget("d", "Di", QColor("#008000"), false);
  manager_.RemoveMouseWidget("d");
  manager_.SetPaused(false);
  EXPECT_FALSE(manager_.HasWidget("d"));
  EXPECT_EQ(pointerWindows(), 4);
}

// The names' display comes from the configuration mirror as it stands: a string as it is,
// anything else (or nothing) shows names while the pointers move.
TEST_F(MouseWidgetManagerTest, NamesShowAsTheMirrorSays) {
  manager_.AddMouseWidget("a", "Ann", QColor("#12ab9f"), false);
  const struct {
    const char* value;  // null: the setting is absent
    const char* mode;
  } cases[] = {
      {R"("always_display_cursors")", "always_display_cursors"},
      {"3", "display_cursors"},
      {R"("always_hide_cursors")", "always_hide_cursors"},
      {nullptr, "display_cursors"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "absent");
    ConfigManager::DeleteInstance();
    if (c.value) {
      Json::Value record(Json::objectValue);
      record["configuration_type"] = "users_options";
      record["configuration_key"] = "show_names_cursors";
      record["configuration_value"] = testsupport::Parse(c.value);
      ConfigManager::Instance()->ApplySetting(record);
    }
    manager_.ShowNamesAsConfigured();
    EXPECT_EQ(manager_.Widget("a")->DisplayMode().toStdString(), c.mode);
  }
  ConfigManager::DeleteInstance();
}

// Added, replaced and removed widgets are reported with their windows; the manager's end takes
// the rest, reporting each first.
TEST(MouseWidgetManagerLifeTest, WindowsReportedAndDeleted) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(overlaystest::StartTwoMonitors(display));
  QStringList seen;
  QStringList expected;
  auto describe = [](const char* name, WId window) {
    return QString("%1(%2)").arg(name).arg(window);
  };
  WId first = 0;
  {
    MouseWidgetManager manager;
    QObject::connect(&manager, &MouseWidgetManager::MouseWidgetAddedSignal, [&](WId window) {
      seen << describe("Added", window);
    });
    QObject::connect(&manager, &MouseWidgetManager::MouseWidgetRemovedSignal, [&](WId window) {
      seen << describe("Removed", window);
    });
    manager.AddMouseWidget("a", "Ann", Qt::red, false);
    first = manager.Widget("a")->winId();
    expected << describe("Added", first);
    manager.AddMouseWidget("a", "Ann", Qt::red, false);
    const WId second = manager.Widget("a")->winId();
    expected << describe("Removed", first) << describe("Added", second);
    manager.AddMouseWidget("b", "Bob", Qt::blue, false);
    const WId third = manager.Widget("b")->winId();
    expected << describe("Added", third);
    manager.RemoveMouseWidget("a");
    manager.RemoveMouseWidget("a");
    expected << describe("Removed", second);
    expected << describe("Removed", third);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  // The replaced widget's window is gone from the server.
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return overlaystest::XwininfoTopLeft(display, first) == QPoint(-100000, -100000);
  }));
}

}  // namespace
