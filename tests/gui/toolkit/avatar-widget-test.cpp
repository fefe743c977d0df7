#include <cstdlib>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "avatar-test-support.h"
#include "gui/toolkit/avatar-manager.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::kTransparent;

using toolkittest::Near;
using toolkittest::PixelOf;

// The widget's pixmap in its own pixels.
QImage Shown(const AvatarWidget& widget) {
  return widget.Shown().toImage().convertToFormat(QImage::Format_ARGB32);
}

// No service: only what the test hands in, and initials.
void NoService() { setenv("VELNOR_AVATAR_BASE_URL", "", 1); }

TEST(AvatarWidgetTest, StatusDotColours) {
  const std::pair<int, QColor> cases[] = {
      {1, QColor("#4ade80")}, {2, QColor("#ef4444")}, {3, QColor("#fb923c")},
      {4, QColor("#d1d5db")}, {5, QColor("#ef4444")}, {0, QColor()},
      {6, QColor()},          {-1, QColor()}};
  for (const auto& [status, colour] : cases) EXPECT_EQ(StatusDotColor(status), colour) << status;
}

// A 40 x 40 picture with status Available: the ring circle spans (28, 28) to (41.6, 41.6), cut
// at the edges; the ring is 2.176 pixels wide around a 9.248-pixel dot.
TEST(AvatarWidgetTest, PresenceDotAtFortyPixels) {
  toolkittest::App();
  NoService();
  AvatarWidget widget(QSize(40, 40), true);
  widget.SetStatusRingColor(Qt::blue);
  widget.SetStatus(1);
  widget.SetPixmap(QPixmap::fromImage(toolkittest::SolidPicture(40, 40, Qt::gray)));
  QImage image = Shown(widget);
  ASSERT_EQ(image.size(), QSize(40, 40));
  EXPECT_EQ(image.pixelColor(34, 34), QColor("#4ade80"));  // the dot's middle (34.8, 34.8)
  // Pixels whose centres lie well inside the ring (radii 4.624 to 6.8 around the middle).
  EXPECT_EQ(image.pixelColor(29, 34), QColor(Qt::blue));   // left of the dot
  EXPECT_EQ(image.pixelColor(34, 29), QColor(Qt::blue));   // above it
  EXPECT_TRUE(Near(image.pixelColor(38, 38), Qt::blue, 3));  // towards the cut corner
  EXPECT_EQ(image.pixelColor(26, 34), QColor(Qt::gray));   // left of the ring
  EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::gray));

  // Without a ring colour the ring takes the scheme's Surface, also after a scheme change.
  toolkittest::ResetScheme(ColorManager::kLight);
  widget.SetStatusRingColor(QColor());
  EXPECT_EQ(Shown(widget).pixelColor(29, 34), QColor(ColorManager::Instance()->Color(Surface)));
  toolkittest::ResetScheme(ColorManager::kDark);
  EXPECT_EQ(Shown(widget).pixelColor(29, 34), QColor(ColorManager::Instance()->Color(Surface)));
  EXPECT_NE(QColor(ColorManager::Instance()->Color(Surface)), QColor(Qt::gray));

  // Other statuses, and presence off, leave the picture as it is.
  for (int status : {6, -1}) {
    widget.SetStatus(status);
    EXPECT_EQ(Shown(widget).pixelColor(34, 34), QColor(Qt::gray)) << status;
  }
  AvatarWidget plain(QSize(40, 40), false);
  plain.SetStatus(0);
  plain.SetPixmap(QPixmap::fromImage(toolkittest::SolidPicture(40, 40, Qt::gray)));
  EXPECT_EQ(Shown(plain).pixelColor(34, 34), QColor(Qt::gray));
  plain.SetStatus(2);
  EXPECT_EQ(Shown(plain).pixelColor(34, 34), QColor(Qt::gray));
}

// Presence on and no status known: every pixel becomes a light grey, alpha kept.
TEST(AvatarWidgetTest, UnknownPresenceWashesThePictureOut) {
  toolkittest::App();
  NoService();
  QImage picture(40, 40, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) picture.setPixelColor(x, y, QColor(200, 100, 50));
  }
  for (int x = 0; x < 40; ++x) picture.setPixelColor(x, 30, QColor(0, 0, 0));
  for (int x = 0; x < 40; ++x) picture.setPixelColor(x, 35, QColor(255, 255, 255));
  AvatarWidget widget(QSize(40, 40), true);
  widget.SetPixmap(QPixmap::fromImage(picture));
  const QImage shown = Shown(widget);
  // g = (11 R + 16 G + 5 B) / 32, then 30 % of it over white.
  EXPECT_EQ(shown.pixelColor(5, 5), QColor(216, 216, 216));
  EXPECT_EQ(shown.pixelColor(5, 30), QColor(178, 178, 178));
  EXPECT_EQ(shown.pixelColor(5, 35), QColor(255, 255, 255));
  EXPECT_EQ(shown.pixelColor(5, 25).alpha(), 0);
  widget.SetStatus(1);
  EXPECT_EQ(Shown(widget).pixelColor(5, 5), QColor(200, 100, 50));

  // In the dark scheme the grey is dimmed to 70 % instead: white initials stay readable on
  // their disc (the wash left them at 255 on 216).
  toolkittest::ResetScheme(ColorManager::kDark);
  widget.SetStatus(0);
  const QImage dark = Shown(widget);
  EXPECT_EQ(dark.pixelColor(5, 5), QColor(88, 88, 88));
  EXPECT_EQ(dark.pixelColor(5, 30), QColor(0, 0, 0));
  EXPECT_EQ(dark.pixelColor(5, 35), QColor(178, 178, 178));
  EXPECT_EQ(dark.pixelColor(5, 25).alpha(), 0);
  toolkittest::ResetScheme(ColorManager::kLight);
  widget.SetStatus(0);
  EXPECT_EQ(Shown(widget).pixelColor(5, 5), QColor(216, 216, 216));
}

// A 300 x 200 widget with a 300 x 300 picture shows its rows 50 to 249, the top corners
// rounded, the bottom ones square; a corner radius rounds all four instead.
TEST(AvatarWidgetTest, TopRoundedAndRoundedCrops) {
  toolkittest::App();
  NoService();
  AvatarWidget widget(QSize(300, 200), false);
  widget.SetTopCornerRadius(12, 0);
  widget.SetPixmap(QPixmap::fromImage(toolkittest::RowPicture(300, 300)));
  QImage shown = Shown(widget);
  ASSERT_EQ(shown.size(), QSize(300, 200));
  EXPECT_EQ(widget.Shown().devicePixelRatio(), 1.0);
  EXPECT_EQ(shown.pixelColor(150, 0), QColor(50, 0, 0));
  EXPECT_EQ(shown.pixelColor(150, 199), QColor(249, 0, 0));
  EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(shown.pixelColor(299, 0).alpha(), 0);
  EXPECT_EQ(shown.pixelColor(0, 199).alpha(), 255);
  EXPECT_EQ(shown.pixelColor(299, 199).alpha(), 255);
  EXPECT_EQ(shown.pixelColor(12, 0).alpha(), 255);  // where the arc ends
  EXPECT_EQ(shown.pixelColor(0, 12).alpha(), 255);

  widget.SetCornerRadius(10);
  shown = Shown(widget);
  for (const QPoint corner : {QPoint(0, 0), QPoint(299, 0), QPoint(0, 199), QPoint(299, 199)}) {
    EXPECT_EQ(shown.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
  }
  EXPECT_EQ(shown.pixelColor(10, 0).alpha(), 255);

  // Inset: the shape keeps off the left, top and right edges.
  widget.SetCornerRadius(0);
  widget.SetTopCornerRadius(8, 4);
  shown = Shown(widget);
  EXPECT_EQ(shown.pixelColor(150, 1).alpha(), 0);
  EXPECT_EQ(shown.pixelColor(1, 150).alpha(), 0);
  EXPECT_EQ(shown.pixelColor(150, 6).alpha(), 255);
  EXPECT_EQ(shown.pixelColor(150, 199).alpha(), 255);

  // A picture at twice the widget's pixels keeps them, with ratio 2.
  AvatarWidget sharp(QSize(30, 20), false);
  sharp.SetTopCornerRadius(4, 0);
  sharp.SetPixmap(QPixmap::fromImage(toolkittest::RowPicture(60, 60)));
  EXPECT_EQ(sharp.Shown().size(), QSize(60, 40));
  EXPECT_EQ(sharp.Shown().devicePixelRatio(), 2.0);
  EXPECT_EQ(Shown(sharp).pixelColor(30, 0), QColor(10, 0, 0));
}

TEST(AvatarWidgetTest, AnnouncementsRefreshOnlyTheMatchingWidget) {
  toolkittest::App();
  NoService();
  AvatarManager* manager = AvatarManager::Instance();
  const QString email = QStringLiteral("ann@example.com");
  const QPixmap marker = QPixmap::fromImage(toolkittest::SolidPicture(36, 36, Qt::magenta));
  AvatarWidget user(QSize(36, 36), false);
  user.SetEmail(email, kTransparent, false);
  AvatarWidget named(QSize(36, 36), false);
  named.SetName(email, kTransparent, false);
  ASSERT_EQ(user.PixelSize(), 36);
  user.SetPixmap(marker);
  named.SetPixmap(marker);
  emit manager->OutImageProfileSignal(email, 128, QPixmap());               // other bucket
  emit manager->OutImageProfileSignal(QStringLiteral("bob@example.com"), 64, QPixmap());
  EXPECT_EQ(Shown(user).pixelColor(18, 18), QColor(Qt::magenta));
  emit manager->OutImageProfileSignal(email, 64, QPixmap());
  EXPECT_NE(Shown(user).pixelColor(18, 18), QColor(Qt::magenta));           // asked again
  EXPECT_EQ(Shown(named).pixelColor(18, 18), QColor(Qt::magenta));          // name only
}

TEST(AvatarWidgetTest, EveryButtonReleaseIsOneClick) {
  toolkittest::App();
  NoService();
  AvatarWidget widget(QSize(40, 40), false);
  widget.SetName(QStringLiteral("Ann Lee"), kTransparent, true);
  QSignalSpy clicks(&widget, &AvatarWidget::AvatarClickedSignal);
  int expected = 0;
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    QTest::mouseRelease(&widget, button, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(clicks.count(), ++expected);
  }
}

TEST(AvatarWidgetTest, NewSizeScalesThePictureInHand) {
  toolkittest::App();
  NoService();
  AvatarWidget widget(QSize(40, 40), false);
  widget.SetName(QStringLiteral("Ann Lee"), kTransparent, true);
  const QImage before = Shown(widget);
  widget.SetAvatarSize(QSize(40, 40));
  widget.SetAvatarSize(QSize());
  EXPECT_EQ(widget.size(), QSize(40, 40));
  widget.SetAvatarSize(QSize(80, 80));
  EXPECT_EQ(widget.size(), QSize(80, 80));
  // The same 40-pixel picture, no new one for the size.
  EXPECT_EQ(Shown(widget), before);
  EXPECT_EQ(Shown(widget).size(), QSize(40, 40));
  EXPECT_EQ(widget.Shown().devicePixelRatio(), 0.5);
  EXPECT_EQ(toolkittest::Render(&widget).size(), QSize(80, 80));
}

// On a screen of ratio 2 a 36-pixel widget asks for 72 pixels (bucket 128) and shows them at
// ratio 2.
TEST(AvatarWidgetTest, RatioTwoAsksForTheBucketOf72Pixels) {
  if (const std::string why = testsupport::OwnDisplayRefusal(); !why.empty()) GTEST_SKIP() << why;
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.devicePixelRatio = 2, .exportDisplay = true}));
  toolkittest::App();
  toolkittest::AvatarService service;
  const QString email = QStringLiteral("ann@example.com");
  const QColor served(0xc0, 0x40, 0x20);
  const std::string picture = service.File(
      "ann.jpg", toolkittest::Encoded(toolkittest::SolidPicture(128, 128, served), "JPEG"));
  Json::Value rules(Json::arrayValue);
  rules.append(toolkittest::AvatarRule(toolkittest::AvatarTarget(email, 128), 200, picture));
  ASSERT_TRUE(service.Start(rules, {}));
  AvatarWidget widget(QSize(36, 36), false);
  ASSERT_EQ(widget.devicePixelRatioF(), 2.0);
  widget.SetEmail(email, kTransparent, false);
  EXPECT_EQ(widget.PixelSize(), 72);
  ASSERT_TRUE(service.Server().WaitForRequests(1));
  EXPECT_EQ(service.Targets(), std::vector<std::string>{toolkittest::AvatarTarget(email, 128)});
  EXPECT_TRUE(toolkittest::ProcessEventsUntil(
      [&] { return Near(PixelOf(widget.Shown(), 36, 36), served); }));
  EXPECT_EQ(widget.Shown().size(), QSize(72, 72));
  EXPECT_EQ(widget.Shown().devicePixelRatio(), 2.0);
}

}  // namespace
