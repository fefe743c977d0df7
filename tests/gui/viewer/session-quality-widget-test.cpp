// The video quality control: which entry is marked and which badge shows for every value, the
// tooltip, the badge's text size, and a real pick through the menu.

#include "gui/viewer/session-quality-widget.h"

#include <QAction>
#include <QFontMetrics>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "bar-test-support.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using toolkittest::ProcessEventsUntil;

// The entry in bold, by its text; empty when none is.
QString BoldEntry(const NCSessionQualityWidget& widget) {
  QString bold;
  for (QAction* action : widget.Entries()) {
    // The texts are joined, not returned at the first hit, so two marked entries would give "Best
    // imageCompromise". A comparison with one entry's text therefore also proves that no other
    // entry is marked.
    if (action->font().bold()) bold += action->text();
  }
  return bold;
}

// The colour of the most opaque pixel of the badge on the button.
QColor BadgeInk(const NCSessionQualityWidget& widget) {
  // A device pixel ratio of 1.0 keeps the image in the badge's own 22 x 16 pixels, whatever the
  // screen's scale.
  const QImage image = widget.QualityButton()->icon().pixmap(QSize(22, 16), 1.0).toImage();
  QColor best(Qt::transparent);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor colour = image.pixelColor(x, y);
      // Glyph edges are smoothed and only partly opaque, so the search goes for the highest alpha,
      // where the ink colour shows unmixed. On a tie the first pixel stays; a badge without ink
      // leaves the result transparent.
      if (colour.alpha() > best.alpha()) best = colour;
    }
  }
  return best;
}

class QualityWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkittest::App();
    // The scheme is shared by the whole process, so each test sets it back to light instead of
    // taking what the test before it left. The application has to exist first.
    toolkittest::ResetScheme(ColorManager::kLight);
  }
};

TEST_F(QualityWidgetTest, ANewWidgetShowsHdWithNothingMarkedAndNoTooltip) {
  NCSessionQualityWidget widget;
  // "HD" is only the starting badge: no entry is bold until a value is selected or the menu is
  // reset.
  EXPECT_EQ(widget.BadgeText(), "HD");
  EXPECT_EQ(BoldEntry(widget), "");
  EXPECT_EQ(widget.toolTip(), "");
  EXPECT_EQ(widget.size(), QSize(34, 28));
  // An ASSERT, because the lines below index the list and must not run on a shorter one.
  ASSERT_EQ(widget.Entries().size(), 3);
  EXPECT_EQ(widget.Entries()[0]->text(), "Best image");
  EXPECT_EQ(widget.Entries()[1]->text(), "Compromise");
  EXPECT_EQ(widget.Entries()[2]->text(), "Best performance");
}

// Only the three exact values have an entry of their own. Any other text tried here, the empty one
// included, falls back to "Best performance" and "SD".
TEST_F(QualityWidgetTest, ShownValuesMarkTheirEntryWithoutAnnouncing) {
  const struct {
    const char* value;
    const char* entry;
    const char* badge;
  } kCases[] = {
      {"best_image", "Best image", "HD"},
      {"compromise", "Compromise", "MD"},
      {"best_performance", "Best performance", "SD"},
      {"", "Best performance", "SD"},
      {"Best_Image", "Best performance", "SD"},  // exact and case-sensitive
      {"high", "Best performance", "SD"},
  };
  NCSessionQualityWidget widget;
  testsupport::SignalRecorder recorder;
  // Connected before the first selection, so a signal from any row would end up in the one list
  // checked after the loop.
  recorder.RecordEverySignal(&widget);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    widget.SelectQuality(c.value);
    EXPECT_EQ(BoldEntry(widget), c.entry);
    EXPECT_EQ(widget.BadgeText(), c.badge);
  }
  EXPECT_TRUE(recorder.Lines().isEmpty()) << recorder.Lines().join("\n").toStdString();
}

TEST_F(QualityWidgetTest, AnnouncingSendsTheValueAsGivenAndShowsIt) {
  NCSessionQualityWidget widget;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&widget);
  widget.SetQuality("compromise");
  // An unknown value goes out unchanged in the message, while the badge takes the fallback:
  // "anything" is sent, "SD" is shown.
  widget.SetQuality("anything");
  // The whole list is compared, so this also proves that SetQuality emits no OutSessionQuality.
  // That signal belongs to a pick in the menu.
  EXPECT_EQ(recorder.Lines(),
            QStringList({R"(OutMessage({"quality":"compromise","type":"session_quality"}))",
                         R"(OutMessage({"quality":"anything","type":"session_quality"}))"}));
  EXPECT_EQ(widget.BadgeText(), "SD");
}

TEST_F(QualityWidgetTest, ResetMarksBestImageAndLeavesAnOpenMenuOpen) {
  NCSessionQualityWidget widget;
  // Starts away from "Best image", so the reset has a mark and a badge to change, from "MD" to
  // "HD".
  widget.SelectQuality("compromise");
  // popup() returns at once, unlike exec(), so the test can go on and reset the widget while the
  // menu is open.
  widget.QualityMenu()->popup(QPoint(10, 10));
  ASSERT_TRUE(ProcessEventsUntil([&] { return widget.QualityMenu()->isVisible(); }));
  widget.ResetQualityMenu();
  EXPECT_EQ(BoldEntry(widget), "Best image");
  EXPECT_EQ(widget.BadgeText(), "HD");
  EXPECT_TRUE(widget.QualityMenu()->isVisible());
  widget.QualityMenu()->close();
}

// Qt shows a tooltip that looks like markup as rich text, so the name's angle brackets must arrive
// escaped to be read as characters. An empty name gives the sentence without an owner.
TEST_F(QualityWidgetTest, TheTooltipNamesThePresenterAsPlainText) {
  NCSessionQualityWidget widget;
  const struct {
    const char* name;
    const char* tooltip;
  } kCases[] = {
      {"", "Change the video quality"},
      {"Ann", "Change the video quality of Ann's screen"},
      {"<b>Bo</b>", "Change the video quality of &lt;b&gt;Bo&lt;/b&gt;'s screen"},
  };
  for (const auto& c : kCases) {
    widget.SetPresenterName(c.name);
    EXPECT_EQ(widget.toolTip(), c.tooltip);
  }
}

TEST_F(QualityWidgetTest, ABadgeTextTakesTheLargestSizeThatFitsDownToSix) {
  const QSize size(22, 16);
  for (const char* text : {"HD", "MD", "SD", "WWW", "WWWWWWWWWW"}) {
    SCOPED_TRACE(text);
    const int pixels = NCSessionQualityWidget::BadgePixelSize(text, size);
    // 6 and 16 are the bounds of the search. If 9 comes back for a text, the text must fit 22 x 16
    // at 9 pixels and no longer fit at 10.
    ASSERT_GE(pixels, 6);
    ASSERT_LE(pixels, 16);
    // Only the family and the weight matter here; the 14 is replaced by the pixel size under test.
    QFont font = FontManager::BoldFont(14);
    font.setPixelSize(pixels);
    const bool fits = QFontMetrics(font).horizontalAdvance(text) <= size.width() &&
                      QFontMetrics(font).height() <= size.height();
    // 6 is returned even when the text is still too wide, so a fit can be demanded only above it.
    if (pixels > 6) {
      EXPECT_TRUE(fits);
    }
    // At 16 there is no larger size to try, so the check that one more pixel is too much stops
    // below it.
    if (pixels < 16) {
      font.setPixelSize(pixels + 1);
      EXPECT_FALSE(QFontMetrics(font).horizontalAdvance(text) <= size.width() &&
                   QFontMetrics(font).height() <= size.height());
    }
  }
  EXPECT_EQ(NCSessionQualityWidget::BadgePixelSize("WWWWWWWWWW", size), 6);
}

TEST_F(QualityWidgetTest, ASchemeChangeRedrawsTheBadgeInTheTextColour) {
  NCSessionQualityWidget widget;
  // SetUp left the scheme light, so dark comes first to make both rounds a real change. The same
  // widget lives through both and has to redraw its icons by itself.
  for (int scheme : {ColorManager::kDark, ColorManager::kLight}) {
    toolkittest::ResetScheme(scheme);
    // Read after the switch, since the colour manager answers for the scheme in force.
    const QColor expected(ColorManager::Instance()->Color(TextPrimary));
    const QColor ink = BadgeInk(widget);
    EXPECT_EQ(ink.rgb(), expected.rgb()) << ink.name().toStdString();
    const QImage entry = widget.Entries()[1]->icon().pixmap(QSize(22, 16), 1.0).toImage();
    // The menu entry has its own icon, which must follow the scheme too. One fully opaque pixel in
    // exactly the text colour is enough, as smoothed edges never match reliably.
    bool inked = false;
    for (int y = 0; y < entry.height() && !inked; ++y)
      for (int x = 0; x < entry.width() && !inked; ++x)
        inked = entry.pixelColor(x, y).alpha() == 255 && entry.pixelColor(x, y).rgb() == expected.rgb();
    EXPECT_TRUE(inked);
  }
}

TEST_F(QualityWidgetTest, HidingTheWidgetClosesItsMenu) {
  QWidget window;
  auto* widget = new NCSessionQualityWidget(&window);
  window.show();
  widget->QualityMenu()->popup(QPoint(10, 10));
  ASSERT_TRUE(ProcessEventsUntil([&] { return widget->QualityMenu()->isVisible(); }));
  // No events are processed between hiding and the check, so the menu has to close within the hide
  // itself.
  widget->hide();
  EXPECT_FALSE(widget->QualityMenu()->isVisible());
}

class QualityClickTest : public bartest::BarDisplayTest {};

// A pick through the menu: the message first, then the choice; the menu opens 8 px below the
// widget, centred on it, and is kept out of capture.
TEST_F(QualityClickTest, APickSendsTheMessageBeforeTheChoice) {
  QWidget window;
  window.resize(300, 120);
  auto* widget = new NCSessionQualityWidget(&window);
  widget->move(120, 20);
  ASSERT_TRUE(Place(&window, QPoint(100, 100)));
  testsupport::SignalRecorder recorder;
  // Recording starts once the window is in place, so the list holds only what the pick causes.
  recorder.RecordEverySignal(widget);

  Menu* menu = widget->QualityMenu();
  QPoint menuAt;
  std::optional<uint32_t> excluded;
  // Set up before the click, because the position, the window property and the entry's rectangle
  // have to be read while the menu is open. The pick itself is made in here too.
  bartest::WhenShown([&] { return testsupport::Exposed(menu); },
                     [&] {
                       menuAt = menu->geometry().topLeft();
                       excluded = toolkittest::CardinalProperty(menu->winId(),
                                                                kCaptureExclusionProperty);
                       const QRect entry = menu->actionGeometry(widget->Entries()[1]);
                       EXPECT_TRUE(ClickAt(menu, entry.center()));
                     });
  ASSERT_TRUE(Click(widget->QualityButton()));
  ASSERT_TRUE(recorder.WaitForCount(3));
  EXPECT_EQ(recorder.Lines(),
            QStringList({"MenuShown()",
                         R"(OutMessage({"quality":"compromise","type":"session_quality"}))",
                         R"(OutSessionQuality("compromise"))"}));
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(widget->BadgeText(), "MD");
  EXPECT_EQ(BoldEntry(*widget), "Compromise");
  const QPoint corner = widget->mapToGlobal(QPoint(0, 0));
  // 17 is half the widget's width of 34, 28 its height and 8 the gap. With the corner at (220,
  // 120) and a menu 180 wide, the menu belongs at (147, 156).
  EXPECT_EQ(menuAt, QPoint(corner.x() + 17 - menu->sizeHint().width() / 2, corner.y() + 28 + 8));
  // The optional stays empty if the callback never ran, so that fails here as well as a wrong
  // value.
  EXPECT_EQ(excluded, std::optional<uint32_t>(1));
}

}  // namespace

namespace {

// Takes a Json::Value rather than a string so that a test can also store a number or null under
// the key.
void SetConfiguredQuality(const Json::Value& value) {
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "native_client";
  record["configuration_key"] = "session_quality";
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

// The stored setting: shown without a message at "init", announced at "on_state_change"; a
// value of the wrong type reads as absent.
TEST_F(QualityWidgetTest, TheConfiguredQualityIsShownOrAnnounced) {
  const struct {
    Json::Value stored;
    const char* read;
    const char* badge;
  } kCases[] = {
      {"compromise", "compromise", "MD"},
      {"best_image", "best_image", "HD"},
      {Json::Value(2), "", "SD"},
      {Json::Value(), "", "SD"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.read);
    SetConfiguredQuality(c.stored);
    EXPECT_EQ(NCSessionQualityWidget::ConfiguredQuality(), c.read);
    // A new widget for each row starts at "HD" with nothing recorded, so no row sees the state of
    // the one before.
    NCSessionQualityWidget widget;
    testsupport::SignalRecorder recorder;
    recorder.RecordEverySignal(&widget);
    widget.ShowConfiguredQuality();
    EXPECT_EQ(widget.BadgeText(), c.badge);
    EXPECT_TRUE(recorder.Lines().isEmpty());
    // Announcing sends exactly one message even when the setting reads as absent; the quality in
    // it is then empty.
    widget.ApplyConfiguredQuality();
    EXPECT_EQ(recorder.Lines(),
              QStringList({QString(R"(OutMessage({"quality":"%1","type":"session_quality"}))")
                               .arg(c.read)}));
  }
  // The settings live in a singleton, so it is deleted to keep the last stored value from reaching
  // later tests.
  ConfigManager::DeleteInstance();
}

}  // namespace
