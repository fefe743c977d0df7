// The indicators, the shortcut rows and the rating row in one window, on the screen in both
// schemes, saved into the build's screenshots folder.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/emoji-rating.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/shortcut-editor.h"
#include "gui/toolkit/themed-widget.h"
#include "support/json.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::Palette;

using toolkittest::ProcessEventsUntil;

// A form that holds each widget in a fixed state, so a picture of it comes out the same on each
// run. Widgets are created without a parent; adding them to the form makes them children of the
// window, which then owns and deletes them.
class ShortcutGalleryWindow : public ThemedWidget {
 public:
  ShortcutGalleryWindow() {
    auto* form = new QFormLayout(this);
    form->setContentsMargins(16, 16, 16, 16);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(12);

    // This inner layout has no widget of its own yet. The badges get the window as parent when
    // addRow takes the layout in below.
    auto* badges = new QHBoxLayout();
    badges->setSpacing(12);
    auto* dot = new NotificationBadgeWidget();
    auto* five = new NotificationBadgeWidget();
    five->SetCount(5);
    auto* many = new NotificationBadgeWidget();
    many->SetCount(100);
    for (NotificationBadgeWidget* badge : {dot, five, many}) {
      badge->ShowSteady();
      badges->addWidget(badge);
    }
    auto* recording = new RedDotLabel(10);
    recording->setFixedSize(10, 14);
    badges->addWidget(recording);
    badges->addStretch();
    form->addRow(Caption("Badges"), badges);

    progress = new ProgressBarWidget();
    progress->setFixedSize(240, 8);
    progress->SetProgress(45, 100);
    form->addRow(Caption("Progress"), progress);

    spinner = new SpinnerWidget();
    spinner->setFixedSize(32, 32);
    spinner->SetAngle(30);
    form->addRow(Caption("Spinner"), spinner);

    auto* sparkline = new SparklineWidget();
    sparkline->setFixedWidth(240);
    // The samples reach all three bands that the two thresholds divide: 120 lies under 200, 260
    // between 200 and 400, and 420 above 400.
    sparkline->SetSamples({120, 180, 150, 260, 310, 220, 170, 190, 240, 420, 380, 210}, 0);
    sparkline->SetThresholds({{200, QColor("#f5a524")}, {400, Palette(Critical)}});
    sparkline->SetColors(Palette(Accent), Palette(Border));
    form->addRow(Caption("Round trip"), sparkline);

    auto* chat = new ShortcutWidget();
    chat->SetShortcut(testsupport::Parse(R"({"portable_text":"Ctrl+Shift+F1","enabled":true})"));
    form->addRow(Caption("Toggle chat:"), chat);
    auto* mute = new ShortcutWidget();
    mute->SetShortcut(testsupport::Parse(R"({"portable_text":"Alt+M","enabled":false})"));
    form->addRow(Caption("Mute/unmute mic:"), mute);

    rating = new EmojiRatingWidget();
    // A real click, so the selection goes through the button's own handling. The test samples the
    // border of this same index 3, so the two must change together.
    rating->Buttons().at(3)->click();
    form->addRow(Caption("Rating"), rating);
    // Called from the constructor, this runs the version in this class; an override in a further
    // subclass would not be reached.
    ApplyTheme();
  }

  ProgressBarWidget* progress = nullptr;
  SpinnerWidget* spinner = nullptr;
  EmojiRatingWidget* rating = nullptr;

 protected:
  void ApplyTheme() override {
    // The leading dot limits the rule to plain QLabel objects; subclasses of QLabel keep their own
    // look.
    SetThemedStyleSheet(".QLabel { color:@textPrimary; background-color:transparent; }");
  }

 private:
  static QLabel* Caption(const char* text) { return new QLabel(text); }
};

// Pixels of a colour emoji: clearly saturated, unlike any grey glyph.
int SaturatedPixels(const QImage& image, const QRect& area) {
  // QRect's bottom and right are inclusive, hence <=: a 32x32 area gives 1024 pixels. Greys have
  // saturation 0. The value check drops near-black pixels, where a tiny difference counts as full
  // colour: (10, 0, 0) has saturation 255 but value 10.
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixelColor(x, y).hsvSaturation() > 120 && image.pixelColor(x, y).value() > 120) {
        ++count;
      }
    }
  }
  return count;
}

TEST(ShortcutGalleryTest, IndicatorsShortcutsAndRatingInBothSchemes) {
  if (const std::string why = testsupport::OwnDisplayRefusal(); !why.empty()) GTEST_SKIP() << why;
  testsupport::PrivateDisplay display;
  // The display must be up and exported before App(), so that the application connects to it.
  ASSERT_TRUE(display.Start({.exportDisplay = true}));
  toolkittest::App();
  toolkittest::ResetScheme(ColorManager::kLight);
  NotificationBadgeWidget::InitBlinking();
  auto window = std::make_unique<ShortcutGalleryWindow>();
  window->move(40, 40);
  ASSERT_TRUE(toolkittest::WaitExposed(window.get()));
  // A still picture: the highlight parked in the fill.
  window->progress->ShimmerAnimation()->stop();
  // Set after the stop, as a running animation would overwrite the value on its next step.
  window->progress->SetShimmer(0.4);

  // The form's margin is 16, so (6, 6) hits bare window background. Both points are screen
  // positions used directly as pixel indices, and they are taken once, so the window must stay
  // where it is.
  const QPoint background = window->mapToGlobal(QPoint(6, 6));
  QPushButton* chosen = window->rating->Buttons().at(3);
  const QPoint border = chosen->mapToGlobal(QPoint(0, 24));

  for (const auto& [scheme, name] : toolkittest::kBothSchemes) {
    SCOPED_TRACE(name);
    toolkittest::ResetScheme(scheme);
    // Declared outside the lambda so that the last picture taken serves the failure message, the
    // emoji check and the saved file.
    QImage shot;
    EXPECT_TRUE(ProcessEventsUntil([&] {
      shot = toolkittest::ScreenShot();
      return shot.pixelColor(background) == Palette(Surface) &&
             shot.pixelColor(border) == Palette(Accent);
    })) << shot.pixelColor(background).name().toStdString() << " "
        << shot.pixelColor(border).name().toStdString();
    for (QPushButton* button : window->rating->Buttons()) {  // all in the colour emoji font
      // The square starts 8 pixels inside the button, clear of the accent border, which would
      // otherwise count as saturated.
      const QRect emoji(button->mapToGlobal(QPoint(8, 8)), QSize(32, 32));
      EXPECT_GT(SaturatedPixels(shot, emoji), 50) << button->property("title").toString().toStdString();
    }
    const QRect frame =
        QRect(window->mapToGlobal(QPoint(0, 0)), window->size()).adjusted(-8, -8, 8, 8);
    toolkittest::SaveScreenshot(shot.copy(frame), "shortcut-" + std::string(name));
  }
  // The badges go before the blinking state they were created under is released.
  window.reset();
  NotificationBadgeWidget::ReleaseBlinking();
}

}  // namespace
