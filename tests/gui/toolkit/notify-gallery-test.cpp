// The notification card and the session badges on a display of their own, in both schemes,
// saved as screenshots.

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/session-badges.h"
#include "gui/toolkit/themed-widget.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::Palette;

using toolkittest::ProcessEventsUntil;


// A stand-in for a contact's picture.
QPixmap Picture() {
  QPixmap picture(72, 72);
  // A new pixmap has undefined content, so it is cleared first; the corners outside the circle
  // then stay transparent.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor("#7c5cff"));
  painter.drawEllipse(0, 0, 72, 72);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(30);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, 72, 72), Qt::AlignCenter, "AM");
  return picture;
}

class NotifyWindow : public ThemedWidget {
 public:
  // Inside the constructor the virtual call reaches the override below, not one of a class derived
  // from this one.
  NotifyWindow() { ApplyTheme(); }

 protected:
  void ApplyTheme() override { SetThemedStyleSheet(""); }
};

TEST(NotifyGalleryTest, CardAndBadgesInBothSchemesOnTheScreen) {
  if (const std::string why = testsupport::OwnDisplayRefusal(); !why.empty()) GTEST_SKIP() << why;
  testsupport::PrivateDisplay display;
  // Qt connects to a display when its application object is constructed, so this one has to be
  // running before App() is called.
  ASSERT_TRUE(display.Start({.monitors = {QRect(0, 0, 800, 500)}, .compositor = true,
                             .exportDisplay = true}));
  toolkittest::App();
  toolkittest::ResetScheme(ColorManager::kLight);

  NotifyWindow window;
  window.setWindowTitle("Notifications and badges");
  auto* rows = new QVBoxLayout(&window);
  rows->setContentsMargins(20, 20, 20, 20);
  auto* pills = new QHBoxLayout();
  auto* idle = new DurationAndRecordWidget();
  auto* recorded = new DurationAndRecordWidget();
  recorded->SetDuration("12:34");
  recorded->ShowRecording();
  pills->addWidget(idle);
  pills->addWidget(recorded);
  pills->addStretch();
  rows->addLayout(pills);
  auto* bars = new QHBoxLayout();
  bars->setSpacing(16);
  std::vector<NetworkQualityWidget*> qualities;
  // Levels 0 to 5 give six widgets, each stored at the index of its level, so qualities[0] and
  // qualities[5] below are the lowest and the highest.
  for (int level = 0; level <= 5; ++level) {
    auto* quality = new NetworkQualityWidget();
    quality->SetQuality(level);
    qualities.push_back(quality);
    bars->addWidget(quality);
  }
  bars->addStretch();
  rows->addLayout(bars);
  window.resize(360, 120);
  window.move(20, 20);
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  NotificationManager::Instance()->Init(&window);

  // The layout keeps 20 pixels free on each side, so (6, 6) is bare window background. These
  // points are taken after the window is exposed, when the layout has placed the children, and
  // once for both schemes, as the window stays where it is.
  const QPoint background = window.mapToGlobal(QPoint(6, 6));
  QWidget* pill = recorded->findChild<QWidget*>("pill");
  const QPoint pillFill = pill->mapToGlobal(QPoint(pill->width() - 4, pill->height() / 2));
  // The same spot in the widgets of level 5 and level 0: the first must show the accent, the
  // second the neutral border colour.
  const QPoint fullBar = qualities[5]->mapToGlobal(QPoint(21, 12));
  const QPoint emptyBar = qualities[0]->mapToGlobal(QPoint(21, 12));

  for (const auto& [scheme, name] : toolkittest::kBothSchemes) {
    SCOPED_TRACE(name);
    toolkittest::ResetScheme(scheme);
    NotificationManager::Instance()->ShowNotificationWithIcon(
        "Anna Martin",
        "Shared her screen with you in the design review and asked whether the new onboarding "
        "flow can ship this week, together with the updated pricing page and its copy.",
        Picture());
    NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
    ASSERT_TRUE(toolkittest::WaitExposed(card));
    // Right of the text, inside the card's surface.
    const QPoint cardFill = card->mapToGlobal(QPoint(324, 100));
    QImage shot;
    // Every poll takes a new screenshot, and all five points must match in the same one. The last
    // one stays in `shot`, so the failure message and the saved picture show the same state; as an
    // EXPECT, a mismatch still lets the file be written.
    EXPECT_TRUE(ProcessEventsUntil([&] {
      shot = toolkittest::ScreenShot();
      return shot.pixelColor(background) == Palette(Surface) &&
             shot.pixelColor(pillFill) == Palette(Accent) &&
             shot.pixelColor(fullBar) == Palette(Accent) &&
             shot.pixelColor(emptyBar) == Palette(NeutralBorder) &&
             shot.pixelColor(cardFill) == Palette(Surface);
    })) << shot.pixelColor(background).name().toStdString() << " "
        << shot.pixelColor(pillFill).name().toStdString() << " "
        << shot.pixelColor(fullBar).name().toStdString() << " "
        << shot.pixelColor(emptyBar).name().toStdString() << " "
        << shot.pixelColor(cardFill).name().toStdString();
    toolkittest::SaveScreenshot(shot, "notify-gallery-" + std::string(name));
  }
  // Init was given the address of the local window, so the manager goes while that window still
  // exists.
  NotificationManager::DeleteInstance();
}

}  // namespace
