// The level meter's segments and the blinking "Audio interrupted..." notice.

#include <cmath>
#include <limits>

#include <QLabel>
#include <QTimer>

#include "gui/session/audio-highlighter-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/vu-meter-widget.h"
#include "preview-test-support.h"

namespace {

using namespace std::chrono_literals;
using previewtest::App;
using previewtest::Near;

const QColor kRed(250, 95, 87);
const QColor kAmber(250, 189, 46);
const QColor kGreen(40, 201, 64);
const QColor kWhite(255, 255, 255);

// The colour inside segment `index` (away from the grey outline).
QColor SegmentColour(const QImage& image, int index) {
  return image.pixelColor(2 + index * 24 + 12, 10);
}

class LevelMeterTest : public previewtest::DisplayTest {};

TEST_F(LevelMeterTest, SegmentsFollowTheLevelInSixDecibelSteps) {
  struct Case {
    float level;
    int lit;
    QColor fill;
  };
  const Case cases[] = {
      {-80.0f, 0, kWhite}, {-60.0f, 0, kWhite}, {-59.9f, 0, kWhite}, {-54.0f, 1, kRed},
      {-42.0f, 3, kAmber}, {-36.0f, 4, kGreen}, {0.0f, 10, kGreen},
  };
  VuMeterWidget meter;
  ASSERT_EQ(meter.size(), QSize(244, 20));
  for (const Case& c : cases) {
    meter.SetValue(c.level);
    EXPECT_EQ(VuMeterWidget::LitSegments(c.level), c.lit) << c.level;
    const QImage image = previewtest::Render(&meter);
    for (int index = 0; index < 10; ++index) {
      const QColor expected = index < c.lit ? c.fill : kWhite;
      EXPECT_TRUE(Near(SegmentColour(image, index), expected, 2))
          << "level " << c.level << ", segment " << index << ": "
          << SegmentColour(image, index).name().toStdString();
    }
    // The outline is grey, between segments and around them.
    EXPECT_TRUE(Near(image.pixelColor(2, 10), QColor(Qt::gray), 60)) << c.level;
  }
  EXPECT_EQ(VuMeterWidget::LitSegments(std::numeric_limits<float>::quiet_NaN()), 0);
}

// Unlit cells take the surface's colour: white stays white in the light scheme, and the dark
// scheme draws them dark instead of leaving white cells on its dark page.
TEST_F(LevelMeterTest, UnlitSegmentsTakeTheSchemesSurface) {
  VuMeterWidget meter;
  meter.SetValue(-42.0f);  // three lit
  ColorManager* colors = ColorManager::Instance();
  for (const int scheme : {ColorManager::kDark, ColorManager::kLight}) {
    SCOPED_TRACE(scheme);
    colors->SetScheme(scheme);
    const QColor surface(colors->Color(PaletteColor::Surface));
    const QImage image = previewtest::Render(&meter);
    for (int index = 0; index < 10; ++index) {
      const QColor expected = index < 3 ? kAmber : surface;
      EXPECT_TRUE(Near(SegmentColour(image, index), expected, 2))
          << "segment " << index << ": " << SegmentColour(image, index).name().toStdString();
    }
  }
  EXPECT_EQ(QColor(colors->Color(PaletteColor::Surface)), kWhite);
}

TEST_F(LevelMeterTest, SixDecibelsLightAnEleventhSegmentAtTheRightEdge) {
  VuMeterWidget meter;
  meter.SetValue(6.0f);
  EXPECT_EQ(VuMeterWidget::LitSegments(6.0f), 11);
  const QImage image = previewtest::Render(&meter);
  for (int index = 0; index < 10; ++index) {
    EXPECT_TRUE(Near(SegmentColour(image, index), kGreen, 2)) << index;
  }
  // The eleventh begins at x = 242: its outline and first fill column are inside the widget.
  EXPECT_TRUE(Near(image.pixelColor(243, 10), kGreen, 80))
      << image.pixelColor(243, 10).name().toStdString();
  // Without it, the tenth's right edge (x = 242) would be followed by background.
  VuMeterWidget quiet;
  quiet.SetValue(0.0f);
  const QImage plain = previewtest::Render(&quiet);
  EXPECT_NE(plain.pixelColor(243, 10), image.pixelColor(243, 10));
}

TEST_F(LevelMeterTest, SetValueRepaintsAtOnce) {
  VuMeterWidget meter;
  ASSERT_TRUE(previewtest::WaitExposed(&meter));
  int paints = 0;
  struct Counter : QObject {
    int* paints;
    explicit Counter(int* p) : paints(p) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++*paints;
      return false;
    }
  } counter(&paints);
  meter.installEventFilter(&counter);
  meter.SetValue(-30.0f);
  // repaint(), not update(): painted before SetValue returns, with no event loop run.
  EXPECT_EQ(paints, 1);
  EXPECT_FLOAT_EQ(meter.Value(), -30.0f);
}

TEST_F(LevelMeterTest, TheNoticeBlinksOnlyWhileShownAndRestartsAtPhaseZero) {
  AudioHighlighterWidget notice;
  ColorManager* colors = ColorManager::Instance();
  const QString accent = colors->Color(Accent);
  const QString secondary = colors->Color(TextSecondary);
  EXPECT_EQ(notice.Phase(), 0);
  EXPECT_FALSE(notice.Blinking());
  auto* text = notice.findChildren<QLabel*>().at(1);
  EXPECT_EQ(text->text(), "Audio interrupted...");
  EXPECT_TRUE(text->styleSheet().contains(accent)) << text->styleSheet().toStdString();

  ASSERT_TRUE(previewtest::WaitExposed(&notice));
  EXPECT_TRUE(notice.Blinking());
  auto* timer = notice.findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 1000);
  // One tick of the blink timer, waited for as it comes.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return notice.Phase() == 1; }, 5s));
  EXPECT_TRUE(text->styleSheet().contains(secondary)) << text->styleSheet().toStdString();

  notice.hide();
  EXPECT_FALSE(notice.Blinking());
  EXPECT_EQ(notice.Phase(), 1);  // hiding keeps the phase
  notice.show();
  EXPECT_EQ(notice.Phase(), 0);
  EXPECT_TRUE(notice.Blinking());
  EXPECT_TRUE(text->styleSheet().contains(accent)) << text->styleSheet().toStdString();
  // The pixels follow: the icon drawn in the accent colour.
  const QImage icon = notice.findChildren<QLabel*>().at(0)->pixmap().toImage();
  bool accentSeen = false;
  for (int y = 0; y < icon.height() && !accentSeen; ++y) {
    for (int x = 0; x < icon.width() && !accentSeen; ++x) {
      const QColor pixel = icon.pixelColor(x, y);
      accentSeen = pixel.alpha() == 255 && Near(pixel, QColor(accent), 2);
    }
  }
  EXPECT_TRUE(accentSeen);
}

TEST_F(LevelMeterTest, ASchemeChangeKeepsThePhaseAndTakesTheNewColours) {
  previewtest::ResetScheme(ColorManager::kLight);
  AudioHighlighterWidget notice;
  ASSERT_TRUE(previewtest::WaitExposed(&notice));
  notice.OnTimeout();  // phase 1, as the timer would make it
  ASSERT_EQ(notice.Phase(), 1);
  previewtest::ResetScheme(ColorManager::kDark);
  EXPECT_EQ(notice.Phase(), 1);
  auto* text = notice.findChildren<QLabel*>().at(1);
  EXPECT_TRUE(text->styleSheet().contains(ColorManager::Instance()->Color(TextSecondary)));
  previewtest::ResetScheme(ColorManager::kLight);
}

}  // namespace
