
/*
 * Draws one window with a grid of avatar widgets on a private X display and checks four sample
 * pixels of real screenshots in both colour schemes. The display has to be started and exported
 * before the application object exists, and the picture service needs its rules before a widget
 * asks for an address. The pixels are polled, because the repaint after a scheme switch and the
 * served picture both arrive through the event loop. The screenshot of the last poll is then
 * cropped to the window and saved.
 */
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include "avatar-test-support.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/themed-widget.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::Palette;

using toolkittest::ProcessEventsUntil;

// The window of the avatar gallery: Surface background and captions, re-styled with the scheme.
class AvatarGalleryWindow : public ThemedWidget {
 public:
  // While the base class is being constructed, a virtual call cannot reach this override, so the
  // first styling has to be started here.
  AvatarGalleryWindow() { ApplyTheme(); }

 protected:
  void ApplyTheme() override { SetThemedStyleSheet("QLabel { color:@textSecondary; }"); }
};

// A picture with something to see: a gradient, a face-coloured disc and a shoulder line.
QPixmap Portrait(int size) {
  // The constructor leaves the pixels uninitialised; the loops below write each one before the
  // painter draws on top.
  QImage image(size, size, QImage::Format_ARGB32);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Multiplying before dividing keeps the integer steps fine: at size 64 red runs from 60 to
      // 178 and green from 110 to 208.
      image.setPixel(x, y, qRgb(60 + 120 * x / size, 110 + 100 * y / size, 190));
    }
  }
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(236, 188, 150));
  // At size 64 the disc spans about x 19 to 45 and y 12 to 40, so the point (32, 22) sampled by
  // the test lies well inside it.
  painter.drawEllipse(QRectF(size * 0.3, size * 0.18, size * 0.4, size * 0.45));
  painter.setBrush(QColor(40, 50, 90));
  // The ellipse reaches down to 1.4 times the size, so the image's edge cuts it and only its top
  // shows.
  painter.drawEllipse(QRectF(size * 0.1, size * 0.7, size * 0.8, size * 0.7));
  return QPixmap::fromImage(image);
}

// Every kind of avatar on a display of its own, light and dark, saved into the build's
// screenshots folder: initials round and squared, the presence states, the crops and a picture
// served by the stand-in.
TEST(AvatarGalleryTest, AvatarsInBothSchemesOnTheScreen) {
  if (const std::string why = testsupport::OwnDisplayRefusal(); !why.empty()) GTEST_SKIP() << why;
  testsupport::PrivateDisplay display;
  // The application connects to the display named in the environment when it is constructed, so
  // this comes before App().
  ASSERT_TRUE(display.Start({.exportDisplay = true}));
  toolkittest::App();
  toolkittest::ResetScheme(ColorManager::kLight);
  toolkittest::AvatarService service;
  const QString served = QStringLiteral("served.user@example.com");
  const std::string picture = service.File("served.jpg", toolkittest::Encoded(Portrait(64).toImage(), "JPEG"));
  Json::Value rules(Json::arrayValue);
  rules.append(toolkittest::AvatarRule(toolkittest::AvatarTarget(served, 64), 200, picture));
  ASSERT_TRUE(service.Start(rules, {}));

  AvatarGalleryWindow window;
  window.setWindowTitle("Avatar gallery");
  auto* grid = new QGridLayout(&window);
  grid->setContentsMargins(16, 16, 16, 16);
  grid->setSpacing(12);
  grid->addWidget(new QLabel("initials"), 0, 0);
  int column = 1;
  for (const char* name : {"Ann Lee", "john.doe@example.com", " émile zola ", "", "a@b@c"}) {
    auto* round = new AvatarWidget(QSize(40, 40), false);
    round->SetName(QString::fromUtf8(name), Qt::transparent, false);
    grid->addWidget(round, 0, column);
    auto* squared = new AvatarWidget(QSize(40, 40), false);
    squared->SetName(QString::fromUtf8(name), Qt::transparent, true);
    // The column advances only after the squared avatar, which keeps both shapes of a name one
    // above the other.
    grid->addWidget(squared, 1, column++);
  }
  grid->addWidget(new QLabel("presence 0-5"), 2, 0);
  AvatarWidget* available = nullptr;
  for (int status = 0; status <= 5; ++status) {
    auto* avatar = new AvatarWidget(QSize(40, 40), true);
    avatar->SetPixmap(AvatarManager::MakeRound(Portrait(40), Qt::transparent));
    avatar->SetStatus(status);
    grid->addWidget(avatar, 2, 1 + status);
    // Status 1 is the one whose dot is sampled in the screenshots below.
    if (status == 1) available = avatar;
  }
  grid->addWidget(new QLabel("served, crops"), 3, 0);
  auto* fromService = new AvatarWidget(QSize(64, 64), true);
  fromService->SetEmail(served, Qt::transparent, false);
  fromService->SetStatus(2);
  grid->addWidget(fromService, 3, 1, 1, 2);
  auto* top = new AvatarWidget(QSize(120, 64), false);
  top->SetTopCornerRadius(12, 0);
  top->SetPixmap(Portrait(120));
  grid->addWidget(top, 3, 3, 1, 2);
  auto* corners = new AvatarWidget(QSize(120, 64), false);
  corners->SetCornerRadius(10);
  corners->SetPixmap(Portrait(120));
  grid->addWidget(corners, 3, 5, 1, 2);
  window.move(20, 20);
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  // This only shows that the request arrived; the picture may still be on its way, which the
  // polling below allows for.
  ASSERT_TRUE(service.Server().WaitForRequests(1));

  // The point lies inside the layout's 16 pixel margin, so nothing but the window's background is
  // there. The points are in screen coordinates because the screenshot is too.
  const QPoint background = window.mapToGlobal(QPoint(6, 6));
  const QPoint dot = available->mapToGlobal(QPoint(34, 34));
  // Five pixels left of the dot's sample point the avatar must show the surface colour, which
  // proves the gap between picture and dot.
  const QPoint ring = available->mapToGlobal(QPoint(29, 34));
  const QPoint face = fromService->mapToGlobal(QPoint(32, 22));
  for (const auto& [scheme, name] : toolkittest::kBothSchemes) {
    SCOPED_TRACE(name);
    toolkittest::ResetScheme(scheme);
    QImage shot;
    // Each try takes a new screenshot, and the last one stays in `shot` for the failure text and
    // the saved file. The face gets a tolerance because it went through lossy JPEG; the other
    // colours must match exactly.
    EXPECT_TRUE(ProcessEventsUntil([&] {
      shot = toolkittest::ScreenShot();
      return shot.pixelColor(background) == Palette(Surface) &&
             shot.pixelColor(dot) == QColor("#4ade80") &&
             shot.pixelColor(ring) == Palette(Surface) &&
             toolkittest::Near(shot.pixelColor(face), QColor(236, 188, 150), 12);
    })) << shot.pixelColor(background).name().toStdString() << " "
        << shot.pixelColor(dot).name().toStdString() << " "
        << shot.pixelColor(ring).name().toStdString() << " "
        << shot.pixelColor(face).name().toStdString();
    const QImage part = shot.copy(window.frameGeometry().adjusted(-10, -10, 10, 10));
    toolkittest::SaveScreenshot(part, "avatars-" + std::string(name));
  }
}

}  // namespace
