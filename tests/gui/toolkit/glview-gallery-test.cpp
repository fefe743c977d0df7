/*
 * Feeds one generated frame to two OpenGL views below a beam grid band and checks the result by
 * reading pixels back from the screen. The frame is sent once, before the schemes are switched, so
 * each view has to keep showing it through the change. The sample points are also computed once,
 * after the window is exposed, and hold only while the window stays where it is.
 */
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "gui/toolkit/beam-grid-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/opengl-renderer.h"
#include "gui/toolkit/themed-widget.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::Palette;

using toolkittest::ProcessEventsUntil;

// Eight colour bars at 75 % over a grey ramp, as bytes blue, green, red, alpha.
constexpr std::array<QRgb, 8> kBars = {0xbfbfbf, 0xbfbf00, 0x00bfbf, 0x00bf00,
                                       0xbf00bf, 0xbf0000, 0x0000bf, 0x000000};
// The colour of kBars[2], made opaque for comparing with screen pixels; the table's entries have
// alpha 0.
const QColor kCyan(0x00, 0xbf, 0xbf);

std::vector<unsigned char> TestPattern(int width, int height) {
  std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Runs from 0 in the first column to 255 in the last, so width must be at least 2: a width
      // of 1 would divide by zero.
      const int grey = x * 255 / (width - 1);
      // At 640 x 360 the bars fill rows 0 to 269 and are 80 px wide: x = 159 gives bar 1, x = 160
      // bar 2, and x = 639 bar 7, the last.
      const QRgb rgb = y < height * 3 / 4 ? kBars[x * 8 / width] : qRgb(grey, grey, grey);
      unsigned char* at = &bytes[(static_cast<size_t>(y) * width + x) * 4];
      at[0] = static_cast<unsigned char>(qBlue(rgb));
      at[1] = static_cast<unsigned char>(qGreen(rgb));
      at[2] = static_cast<unsigned char>(qRed(rgb));
      at[3] = 255;
    }
  }
  return bytes;
}

class GlViewGalleryWindow : public ThemedWidget {
  Q_OBJECT

 public:
  GlViewGalleryWindow() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    band = new BeamGridWidget(this);
    auto* bandLayout = new QVBoxLayout(band);
    auto* title = new QLabel("Velnor", band);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet("color:#ffffff; font-size:22px; font-weight:600;");
    bandLayout->addWidget(title);
    layout->addWidget(band);
    auto* views = new QHBoxLayout();
    views->setSpacing(16);
    screen = new OpenGLRenderer(false);
    screen->setFixedSize(320, 180);
    views->addWidget(screen);
    camera = new OpenGLRenderer(true);
    camera->setFixedSize(160, 120);
    camera->SetRadius(10);
    camera->SetBackgroundColor(QColor(30, 31, 34));
    views->addWidget(camera, 0, Qt::AlignTop);
    views->addStretch();
    layout->addLayout(views);
    resize(560, 360);
    // Comes last because it colours the screen view, which must exist by then.
    ApplyTheme();
  }

  BeamGridWidget* band = nullptr;
  OpenGLRenderer* screen = nullptr;
  OpenGLRenderer* camera = nullptr;

 protected slots:
  // The camera view is left out: it keeps the fixed background from the constructor, and the test
  // expects that colour in both schemes.
  void ApplyTheme() override {
    SetThemedStyleSheet(QString());
    if (screen) screen->SetBackgroundColor(Palette(Surface));
  }
};

// The frame views with a test pattern and the beam grid band, on a display of their own,
// saved per scheme into the build's screenshots folder.
TEST(GlviewGalleryTest, FrameViewsAndBeamGridInBothSchemesOnTheScreen) {
  if (const std::string why = testsupport::OwnDisplayRefusal(); !why.empty()) GTEST_SKIP() << why;
  testsupport::PrivateDisplay display;
  // Must precede App(), as Qt connects to its X display when the application object is created.
  ASSERT_TRUE(display.Start({.exportDisplay = true}));
  toolkittest::App();
  toolkittest::ResetScheme(ColorManager::kLight);
  GlViewGalleryWindow window;
  window.move(20, 20);
  ASSERT_TRUE(toolkittest::WaitExposed(&window));
  // An exposed window does not yet mean that both views have finished their OpenGL set-up, so the
  // frames wait for that too.
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return window.screen->IsInitialized() && window.camera->IsInitialized(); }));
  // The named buffer outlives the loop below, where the views are redrawn without another
  // UpdateFrame.
  const auto pattern = TestPattern(640, 360);
  window.screen->UpdateFrame(640, 360, pattern.data());
  window.camera->UpdateFrame(640, 360, pattern.data());

  // The screen view's third bar (cyan) and the camera's, mirrored: its third bar from the right.
  const QPoint cyan = window.screen->mapToGlobal(QPoint(320 * 5 / 16, 60));
  // With the frame across the full 160 px, bars are 20 px wide and the third is centred on 160 * 5
  // / 16 = 50, which mirroring puts at 110.
  const QPoint mirroredCyan = window.camera->mapToGlobal(QPoint(160 - 160 * 5 / 16, 40));
  const QPoint screenCorner = window.screen->mapToGlobal(QPoint(0, 0));
  const QPoint cameraCorner = window.camera->mapToGlobal(QPoint(0, 0));
  const QPoint background = window.mapToGlobal(QPoint(4, 4));
  const QPoint bandCorner = window.band->mapToGlobal(QPoint(1, 1));

  for (const auto& [scheme, name] : toolkittest::kBothSchemes) {
    SCOPED_TRACE(name);
    toolkittest::ResetScheme(scheme);
    // The band follows Surface only in the dark scheme; in the light one a fixed dark grey is
    // expected.
    const QColor band = scheme == ColorManager::kDark ? Palette(Surface) : QColor(0x26, 0x26, 0x26);
    QImage shot;
    // Repainting reaches the screen some time after the switch, so new shots are taken until a
    // single one matches at all six points. On a timeout shot holds the last attempt, which the
    // message prints and the file below keeps.
    EXPECT_TRUE(ProcessEventsUntil([&] {
      shot = toolkittest::ScreenShot();
      return shot.pixelColor(background) == Palette(Surface) &&
             shot.pixelColor(cyan) == kCyan &&
             shot.pixelColor(mirroredCyan) == kCyan &&
             shot.pixelColor(screenCorner) == Palette(Surface) &&
             shot.pixelColor(cameraCorner) == QColor(30, 31, 34) &&
             shot.pixelColor(bandCorner) == band;
    })) << shot.pixelColor(background).name().toStdString() << " "
        << shot.pixelColor(cyan).name().toStdString() << " "
        << shot.pixelColor(mirroredCyan).name().toStdString() << " "
        << shot.pixelColor(screenCorner).name().toStdString() << " "
        << shot.pixelColor(cameraCorner).name().toStdString() << " "
        << shot.pixelColor(bandCorner).name().toStdString();
    toolkittest::SaveScreenshot(shot.copy(0, 0, 640, 440), "glview-" + std::string(name));
  }
}

}  // namespace

#include "glview-gallery-test.moc"
