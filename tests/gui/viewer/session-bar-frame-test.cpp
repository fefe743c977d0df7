// The paused overlay over a shown screen and the frame that docks a session bar in a screen
// window: texts, placement and dragging with real pointer input.
#include <string>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include "gui/viewer/session-bar-frame.h"
#include "gui/viewer/share-paused-overlay.h"
#include "support/process-events.h"
#include "toolkit-test-support.h"

using testsupport::ProcessEventsUntil;

namespace {

// Shown and mapped by the window manager where the pointer can reach it.
bool ShowAt(QWidget* window, int x, int y, int width, int height) {
  window->setGeometry(x, y, width, height);
  return toolkittest::WaitExposed(window);
}

// Real pointer input needs a display no other test moves the pointer on.
class SessionBarFrameTest : public toolkittest::OwnDisplayTest {
 protected:
  bool Xdo(const std::string& arguments) { return toolkittest::Xdo(display_, arguments); }
};

TEST(ClampPositionInside, Table) {
  struct Case {
    QPoint position;
    QSize size, area;
    QPoint result;
  };
  const Case cases[] = {
      {{-10, 500}, {200, 56}, {960, 540}, {0, 484}},
      {{-10, 500}, {1000, 56}, {960, 540}, {0, 484}},
      {{900, -3}, {200, 56}, {960, 540}, {760, 0}},
      {{100, 100}, {200, 56}, {960, 540}, {100, 100}},
      {{100, 100}, {1000, 600}, {960, 540}, {0, 0}},
      {{5, 5}, {960, 540}, {960, 540}, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClampPositionInside(c.position, c.size, c.area), c.result)
        << c.position.x() << "," << c.position.y();
  }
}

TEST_F(SessionBarFrameTest, ThePausedOverlayCoversTheViewWithItsTexts) {
  QWidget view;
  SharePausedOverlay overlay(&view);
  ASSERT_TRUE(ShowAt(&view, 50, 50, 640, 360));
  EXPECT_TRUE(overlay.isHidden());
  overlay.SetPaused(true, QString());
  EXPECT_EQ(overlay.Message(), "The shared window is minimized or hidden.");
  EXPECT_FALSE(overlay.isHidden());
  EXPECT_EQ(overlay.geometry(), view.rect());
  overlay.SetPaused(true, "Ada <b>L</b>");
  EXPECT_EQ(overlay.Message(), "Ada <b>L</b> minimized or hid the shared window.");
  view.resize(800, 500);
  ASSERT_TRUE(ProcessEventsUntil([&] { return overlay.geometry() == QRect(0, 0, 800, 500); }));
  overlay.SetPaused(false, QString());
  EXPECT_TRUE(overlay.isHidden());
  // Hidden, the last text stays.
  EXPECT_EQ(overlay.Message(), "The shared window is minimized or hidden.");
  // The name is never markup.
  for (QLabel* label : overlay.findChildren<QLabel*>()) {
    if (label->text().contains("hid")) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
  }
}

TEST_F(SessionBarFrameTest, StaysAtTheTopCentreUntilDraggedThenInside) {
  QWidget window;
  auto* bar = new QPushButton("bar");
  bar->setFixedSize(192, 48);
  auto* frame = new SessionBarFrame(bar, &window);
  ASSERT_TRUE(ShowAt(&window, 100, 100, 960, 540));
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame->pos() == QPoint((960 - 200) / 2, 0); }))
      << frame->x() << "," << frame->y() << " " << frame->width();
  EXPECT_EQ(frame->size(), QSize(200, 56));
  // Never dragged: back to the top centre when the window changes size.
  window.resize(800, 540);
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame->pos() == QPoint(300, 0); }));

  // A right-button drag moves nothing; the frame's margin (outside the bar) is where a drag
  // starts.
  const QPoint grip = frame->mapToGlobal(QPoint(2, 28));
  const std::string at = std::to_string(grip.x()) + " " + std::to_string(grip.y());
  ASSERT_TRUE(Xdo("mousemove " + at + " mousedown 3 mousemove_relative 50 100 mouseup 3"));
  ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(frame->pos(), QPoint(300, 0));
  EXPECT_FALSE(frame->MovedByUser());
  // A left-button drag by (-250, +300): the frame follows and stays inside.
  ASSERT_TRUE(Xdo("mousemove " + at +
                  " mousedown 1 mousemove_relative --sync -- -100 100 "
                  "mousemove_relative --sync -- -150 200 mouseup 1"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame->pos() == QPoint(50, 300); }))
      << frame->x() << "," << frame->y();
  EXPECT_TRUE(frame->MovedByUser());
  // The window shrinks under it: pulled back inside, not to the top centre.
  window.resize(400, 200);
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame->pos() == QPoint(50, 144); }))
      << frame->x() << "," << frame->y();
  // Dragged far past the left edge: held at it.
  const QPoint grip2 = frame->mapToGlobal(QPoint(2, 28));
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(grip2.x()) + " " + std::to_string(grip2.y()) +
                  " mousedown 1 mousemove_relative --sync -- -300 0 mouseup 1"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame->pos() == QPoint(0, 144); }))
      << frame->x() << "," << frame->y();
}

}  // namespace
