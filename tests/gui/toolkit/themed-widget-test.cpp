/*
 * Checks that themed widgets and dialogs restyle during a scheme change, that fonts and icons come
 * out as asked, and that a top-level window stays invisible until it has painted. Card and Sheet
 * are minimal subclasses whose pixels and style sheets are read back. The scheme lives in the
 * shared ColorManager, so tests that compare colours first reset it to light. The reveal tests
 * read the opacity property from the X server and are skipped without one. The moc include at the
 * end is needed because classes with Q_OBJECT are defined in this source.
 */
#include "gui/toolkit/themed-widget.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QFontDatabase>
#include <QVBoxLayout>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/toolkit/window-reveal.h"
#include "toolkit-test-support.h"

namespace {

using namespace std::chrono_literals;
using toolkittest::PixelAt;
using toolkittest::ProcessEventsUntil;
using toolkittest::ResetScheme;

// Q_OBJECT gives the class its own meta-object name, and the style sheet checked below starts with
// that name as its selector.
class Card : public ThemedWidget {
  Q_OBJECT

 public:
  explicit Card(QWidget* parent = nullptr) : ThemedWidget(parent) {
    resize(80, 60);
    ApplyTheme();
  }
  // Counts the ApplyTheme runs, the constructor's included, so a test compares it with a value
  // read beforehand.
  int themed = 0;

 protected slots:
  void ApplyTheme() override {
    ++themed;
    // Even with no rules of its own to add, the card gets the background rule that the tests look
    // for.
    SetThemedStyleSheet(QString());
  }
};

class Sheet : public ThemedDialog {
  Q_OBJECT

 public:
  Sheet() {
    resize(80, 60);
    ApplyTheme();
  }

 protected slots:
  void ApplyTheme() override { SetThemedStyleSheet(".QLabel { color:@accent; }"); }
};

class ThemedWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { toolkittest::App(); }
};

TEST_F(ThemedWidgetTest, EveryThemedKindReStylesInsideOneSchemeChange) {
  ResetScheme(ColorManager::kLight);
  Card card;
  Sheet sheet;
  // A plain QWidget inside stays transparent: the card's Surface shows through it.
  auto* inner = new QWidget(&card);
  // The inner widget covers 10 to 39 both ways, so (5, 5) reads the card itself and (20, 20) reads
  // through the child.
  inner->setGeometry(10, 10, 30, 30);
  EXPECT_EQ(PixelAt(&card, 5, 5), QColor("#ffffff"));
  EXPECT_EQ(PixelAt(&card, 20, 20), QColor("#ffffff"));
  EXPECT_EQ(PixelAt(&sheet, 40, 30), QColor("#ffffff"));
  const int before = card.themed;
  ColorManager::Instance()->SetScheme(ColorManager::kDark);
  // No event loop runs between SetScheme and this line, so the restyle has to happen inside the
  // call, and exactly once.
  EXPECT_EQ(card.themed, before + 1);
  EXPECT_EQ(PixelAt(&card, 5, 5), QColor("#1e1f22"));
  EXPECT_EQ(PixelAt(&card, 20, 20), QColor("#1e1f22"));
  EXPECT_EQ(PixelAt(&sheet, 40, 30), QColor("#1e1f22"));
  EXPECT_TRUE(card.styleSheet().startsWith("Card { background-color:#1e1f22; } .QWidget"));
}

TEST_F(ThemedWidgetTest, ADestroyedThemedWidgetIsNotReStyled) {
  ResetScheme(ColorManager::kLight);
  auto* card = new Card();
  int alive = 0;
  // The count stays 0 only if the callback neither runs on subscribing nor outlives the card it is
  // tied to.
  ColorManager::Subscribe(card, [&] { ++alive; }, false);
  delete card;
  ColorManager::Instance()->SetScheme(ColorManager::kDark);  // would crash on a dangling widget
  EXPECT_EQ(alive, 0);
}

TEST_F(ThemedWidgetTest, InterfaceFonts) {
  // The expected point sizes are three quarters of the argument, rounded down: 13 gives 9.75 and
  // so 9, 15 gives 11.25 and so 11, 16 gives exactly 12.
  const struct {
    QFont font;
    int points;
    int weight;
  } kCases[] = {
      {FontManager::RegularFont(13), 9, 400},  {FontManager::BoldFont(14), 10, 700},
      {FontManager::SemiBoldFont(15), 11, 600}, {FontManager::RegularFont(16), 12, 400},
      {FontManager::RegularFont(11), 8, 400},  {FontManager::BoldFont(10), 7, 700},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.font.pointSize(), c.points);
    EXPECT_EQ(c.font.weight(), c.weight);
    EXPECT_EQ(c.font.family(), FontManager::FontFamily());
  }
  EXPECT_EQ(FontManager::FontFamily(),
            QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

// The colour of the icon's opaque pixels (the centre of the cross).
QColor IconColour(const QIcon& icon) {
  // The centre is worked out from the image's real size, as the pixmap need not be 16 pixels wide
  // on a scaled screen.
  const QImage image = icon.pixmap(QSize(16, 16)).toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST_F(ThemedWidgetTest, IconsTakeTheSchemeTheyWereMadeIn) {
  ResetScheme(ColorManager::kLight);
  const TintableIcon cross(":/icons/x_mark", QSize(16, 16));
  const QIcon light = cross.ToThemedIcon(Icon);
  EXPECT_EQ(IconColour(light).name(), "#4b5563");
  EXPECT_EQ(IconColour(cross.ToIcon(QColor("#123456"))).name(), "#123456");
  // A corner of the cross's box stays transparent.
  EXPECT_EQ(light.pixmap(QSize(16, 16)).toImage().pixelColor(0, 8).alpha(), 0);
  ColorManager::Instance()->SetScheme(ColorManager::kDark);
  EXPECT_EQ(IconColour(cross.ToThemedIcon(Icon)).name(), "#9ca3af");
  // The icon made under the light scheme keeps its colour after the switch. Code that holds a
  // themed icon has to ask for a new one when the scheme changes.
  EXPECT_EQ(IconColour(light).name(), "#4b5563");
  EXPECT_TRUE(TintableIcon(":/icons/no_such_icon", QSize(16, 16)).ToIcon(Qt::red).isNull());
}

// ---- WindowReveal, read from the window's real opacity property --------------------------

constexpr const char* kOpacity = "_NET_WM_WINDOW_OPACITY";

// The reveal object is found as a child of the widget. The search is recursive and gives null when
// there is none, so callers use it on widgets that are known to have one.
WindowReveal* RevealOf(QWidget* widget) { return widget->findChild<WindowReveal*>(); }

// Eats paint events, as a window that has not painted yet would show.
class PaintBlocker : public QObject {
 public:
  int blocked = 0;
  // Returning true keeps the paint event from the window; other events pass through untouched.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    ++blocked;
    return true;
  }
};

class WindowRevealTest : public ThemedWidgetTest {
 protected:
  void SetUp() override {
    ThemedWidgetTest::SetUp();
    // A skip in SetUp keeps the test body from running at all.
    if (!toolkittest::OnX11()) GTEST_SKIP() << "needs an X display";
  }
};

TEST_F(WindowRevealTest, ATopLevelWindowIsHiddenUntilItsFirstPaint) {
  Card window;
  window.show();
  // Cloaked by the show itself, before any paint could happen.
  EXPECT_TRUE(RevealOf(&window)->IsCloaked());
  // Opacity 0 is fully transparent. Once revealed, the property is gone rather than set to full,
  // hence nullopt below.
  EXPECT_EQ(toolkittest::CardinalProperty(window.winId(), kOpacity), std::optional<uint32_t>(0));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !RevealOf(&window)->IsCloaked(); }, 10s));
  EXPECT_EQ(toolkittest::CardinalProperty(window.winId(), kOpacity), std::nullopt);
}

TEST_F(WindowRevealTest, AChildIsNeverCloaked) {
  QWidget window;
  window.resize(120, 90);
  auto* layout = new QVBoxLayout(&window);
  auto* child = new Card();
  // The card is created without a parent; the layout makes it a child before the show, so it is
  // not a top-level window by then.
  layout->addWidget(child);
  window.show();
  EXPECT_FALSE(RevealOf(child)->IsCloaked());
  ASSERT_TRUE(ProcessEventsUntil([&] { return child->isVisible(); }, 10s));
  EXPECT_FALSE(RevealOf(child)->IsCloaked());
  EXPECT_EQ(toolkittest::CardinalProperty(window.winId(), kOpacity), std::nullopt);
}

TEST_F(WindowRevealTest, HidingBeforeThePaintUncloaksAtOnceAndAShowCloaksAgain) {
  Card window;
  PaintBlocker blocker;
  // With paints held back, the hide below is certain to come before the first paint.
  window.installEventFilter(&blocker);
  window.show();
  EXPECT_TRUE(RevealOf(&window)->IsCloaked());
  window.hide();
  EXPECT_FALSE(RevealOf(&window)->IsCloaked());
  EXPECT_EQ(toolkittest::CardinalProperty(window.winId(), kOpacity), std::nullopt);
  window.show();
  EXPECT_EQ(toolkittest::CardinalProperty(window.winId(), kOpacity), std::optional<uint32_t>(0));
  window.removeEventFilter(&blocker);
}

TEST_F(WindowRevealTest, AWindowThatNeverPaintsIsShownByTheCap) {
  Card window;
  PaintBlocker blocker;
  window.installEventFilter(&blocker);
  window.show();
  // The window asked for paints and got none: only the cap can reveal it.
  ASSERT_TRUE(ProcessEventsUntil([&] { return blocker.blocked > 0; }, 10s));
  // The cap has to be shorter than this 10 second deadline for the test to pass.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !RevealOf(&window)->IsCloaked(); }, 10s));
  EXPECT_EQ(toolkittest::CardinalProperty(window.winId(), kOpacity), std::nullopt);
}

TEST_F(WindowRevealTest, InstallWithNothingDoesNothing) {
  WindowReveal::Install(nullptr);
  QObject plain;
  // A QObject that is not a widget is accepted without a crash and gets no reveal child.
  WindowReveal::Install(&plain);
  EXPECT_EQ(plain.findChild<WindowReveal*>(), nullptr);
}

}  // namespace

#include "themed-widget-test.moc"
