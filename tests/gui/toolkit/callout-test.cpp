#include "gui/toolkit/callout.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "gui/toolkit/color-manager.h"
#include "support/widget-app.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::ProcessEventsUntil;

class CalloutTest : public ::testing::Test {
 protected:
  void SetUp() override { toolkittest::App(); }
};

TEST_F(CalloutTest, TheBubbleIsAsWideAsItsWordsUpToAMaximum) {
  const QString longText =
      "This text runs on for much longer than one line of the bubble could ever hold, so it "
      "wraps over several lines.";
  const struct {
    const char* title;
    QString text;
    bool wraps;  // some text wraps: the content width comes close to its maximum of 252
  } kCases[] = {
      {"Hint", "A short text", false},
      {"A somewhat longer title line", "Short", false},
      {"Hint", longText, true},
      {"A title so long that it must wrap onto a second line of the bubble", "x", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    Callout callout(c.title, c.text);
    auto labels = callout.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    QLabel* title = labels[0]->text() == c.title ? labels[0] : labels[1];
    QLabel* text = title == labels[0] ? labels[1] : labels[0];
    const int content = text->width();
    EXPECT_EQ(title->width(), content - 24);
    EXPECT_EQ(callout.BubbleWidth(), content + 28);
    EXPECT_EQ(callout.width(), content + 84);
    if (c.wraps) {
      // Wrapped lines end at a word: the widest one falls short of the box by less than a word.
      EXPECT_LE(content, 252);
      EXPECT_GT(content, 200);
      EXPECT_LE(callout.width(), 336);
    } else {
      EXPECT_LT(content, 252);
      // Neither text wraps: each fits on one line in its width.
      const QFontMetrics titleMetrics(title->font()), textMetrics(text->font());
      EXPECT_GE(title->width(), titleMetrics.horizontalAdvance(c.title) - 1);
      EXPECT_GE(text->width(), textMetrics.horizontalAdvance(c.text) - 1);
      EXPECT_EQ(content, std::max(titleMetrics.boundingRect(QRect(0, 0, 228, 1000),
                                                            Qt::TextWordWrap, c.title)
                                          .width() +
                                      24,
                                  textMetrics.boundingRect(QRect(0, 0, 252, 1000),
                                                           Qt::TextWordWrap, c.text)
                                      .width()));
    }
  }
}

// The anchor: a button at (x, y) of a frameless window covering the whole screen.
class AnchorWindow {
 public:
  explicit AnchorWindow(const QRect& screen) : window(nullptr, Qt::FramelessWindowHint |
                                                                   Qt::X11BypassWindowManagerHint) {
    window.setGeometry(screen);
    anchor = new QPushButton("anchor", &window);
  }
  QWidget window;
  QPushButton* anchor;
};

TEST_F(CalloutTest, ThePlacementFollowsTheRoomAroundTheAnchor) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect avail = screen->availableGeometry();
  const QRect full = screen->geometry();
  const struct {
    const char* name;
    QPoint anchorAt;  // relative to the available area's top-left, or its bottom-right when < 0
    bool below;
  } kCases[] = {
      {"middle", QPoint(600, 300), true},
      {"bottom", QPoint(600, -60), false},
      {"right edge", QPoint(-70, 300), true},
      {"left edge", QPoint(2, 300), true},
      {"half off the right edge: the arrow stops short of the body's end", QPoint(-30, 300), true},
      {"bottom right", QPoint(-70, -60), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AnchorWindow host(full);
    host.anchor->setGeometry(0, 0, 60, 30);
    const int ax = c.anchorAt.x() >= 0 ? avail.left() + c.anchorAt.x()
                                       : avail.right() + 1 + c.anchorAt.x();
    const int ay = c.anchorAt.y() >= 0 ? avail.top() + c.anchorAt.y()
                                       : avail.bottom() + 1 + c.anchorAt.y();
    host.anchor->move(host.window.mapFromGlobal(QPoint(ax, ay)));
    host.window.show();
    Callout callout("Title", "Some text of the callout.", &host.window);
    callout.ShowAnchored(host.anchor);
    EXPECT_EQ(callout.ArrowOnTop(), c.below);
    const int cx = ax + 30;
    int x = cx - callout.BubbleWidth() / 2 - 28;
    x = std::min(x, avail.right() - 28 - callout.BubbleWidth());
    x = std::max(x, avail.left() - 28);
    EXPECT_EQ(callout.pos().x(), x);
    // The body stays inside the available area.
    EXPECT_GE(callout.pos().x() + 28, avail.left());
    EXPECT_LE(callout.pos().x() + 28 + callout.BubbleWidth() - 1, avail.right());
    EXPECT_EQ(callout.ArrowX(), std::clamp(cx - x, 46, callout.BubbleWidth() + 10));
    // The arrow's tip touches the ring, 4 px off the anchor.
    const QRectF shape = callout.BubblePath().boundingRect();
    const int tipY = callout.pos().y() + static_cast<int>(c.below ? shape.top() : shape.bottom());
    EXPECT_EQ(tipY, c.below ? ay + 30 + 4 : ay - 4);
  }
}

TEST_F(CalloutTest, TheRingFollowsTheAnchorAndTheCallout) {
  QWidget window;
  window.resize(400, 300);
  auto* anchor = new QPushButton("anchor", &window);
  anchor->setGeometry(100, 100, 80, 30);
  window.show();
  Callout callout("Title", "Text", &window);
  callout.ShowAnchored(anchor);
  QWidget* ring = callout.Highlight();
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->parentWidget(), &window);
  EXPECT_EQ(ring->geometry(), QRect(96, 96, 88, 38));
  EXPECT_TRUE(ring->isVisible());
  anchor->move(150, 120);
  EXPECT_EQ(ring->geometry(), QRect(146, 116, 88, 38));
  const int calloutX = callout.pos().x();
  anchor->move(200, 120);
  EXPECT_EQ(callout.pos().x(), calloutX + 50);
  // Again with the same anchor: the same ring, placed again.
  callout.ShowAnchored(anchor);
  EXPECT_EQ(callout.Highlight(), ring);

  int closed = 0;
  QObject::connect(&callout, &Callout::ClosedSignal, [&] { ++closed; });
  callout.findChild<QPushButton*>()->click();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(callout.isVisible());
  EXPECT_FALSE(ring->isVisible());

  // The ring is drawn in the accent colour on its edge and leaves its middle alone.
  toolkittest::ResetScheme(ColorManager::kLight);
  callout.ShowAnchored(anchor);
  const QImage picture = toolkittest::Render(ring);
  EXPECT_EQ(picture.pixelColor(44, 1), QColor(ColorManager::Instance()->Color(Accent)));
}

TEST_F(CalloutTest, TheBubbleIsAccentOverItsOwnShadow) {
  QWidget window;
  window.resize(400, 300);
  auto* anchor = new QPushButton("anchor", &window);
  anchor->setGeometry(100, 100, 80, 30);
  Callout callout("Title", "Text", &window);
  for (int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    toolkittest::ResetScheme(scheme);
    const QImage picture = toolkittest::Render(&callout);
    const QColor accent(ColorManager::Instance()->Color(Accent));
    EXPECT_EQ(picture.pixelColor(callout.width() / 2, callout.height() - 40), accent);
    // Beside the arrow on top, above the body: only shadow, never the accent.
    EXPECT_NE(picture.pixelColor(40, 30), accent);
    EXPECT_GT(picture.pixelColor(callout.width() / 2, callout.height() - 22).alpha(), 0);
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);
  }
}

using CalloutOnScreenTest = toolkittest::OwnDisplayTest;

// Without a compositing manager the shadow's translucent pixels would show black around the
// bubble: the window is cut to its bubble, and the window beneath shows around it.
TEST_F(CalloutOnScreenTest, WithoutACompositorTheWindowBeneathShowsAroundTheBubble) {
  if (IsSkipped() || HasFatalFailure()) return;
  toolkittest::ResetScheme(ColorManager::kLight);
  QWidget window;
  window.setStyleSheet(QStringLiteral("QWidget { background-color:#ffffff; }"));
  window.resize(500, 400);
  window.move(40, 40);
  auto* anchor = new QPushButton("anchor", &window);
  anchor->setGeometry(200, 60, 80, 30);
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  Callout callout("Title", "Text", &window);
  callout.ShowAnchored(anchor);
  ASSERT_TRUE(toolkittest::WaitExposed(&callout));
  const QColor accent(ColorManager::Instance()->Color(Accent));
  const QPoint origin = callout.mapToGlobal(QPoint(0, 0));
  // Inside the bubble's body, and in the shadow margin below it (10 px above the window's
  // bottom edge, 20 px from its left: outside the rounded body).
  const QPoint body = origin + QPoint(callout.width() / 2, callout.height() - 40);
  const QPoint margin = origin + QPoint(20, callout.height() - 10);
  QImage root;
  EXPECT_TRUE(ProcessEventsUntil([&] {
    root = testsupport::RootImage();
    return !root.isNull() && root.pixelColor(body) == accent &&
           root.pixelColor(margin) == QColor(Qt::white);
  })) << "body " << root.pixelColor(body).name().toStdString() << ", margin "
      << root.pixelColor(margin).name().toStdString();
}

}  // namespace
