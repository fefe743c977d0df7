// The camera menu's preview panel: thumbnails (crop, scale, marks, menus), the background choice,
// the live mirrored picture from the core stand-in, and screenshots of the menu.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "gui/app/webcam-device-module.h"
#include "gui/session/camera-preview-panel.h"
#include "gui/session/camera-preview-view.h"
#include "gui/session/device-split-button.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/webcam-background-thumbnail.h"
#include "gui/toolkit/webcam-backgrounds.h"
#include "preview-test-support.h"
#include "support/signal-recorder.h"

namespace {

using namespace std::chrono_literals;
using previewtest::Near;
using previewtest::PreviewStatus;
using testsupport::ProcessEventsUntil;
using testsupport::WaitFor;

// A picture of three vertical bands (red | green | blue) or, tall, three horizontal ones, the
// middle band exactly the part a centred crop keeps; saved in the test's folder.
QString BandedPicture(const char* name, int width, int height, int keepFrom, int keepTo,
                      bool vertical) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int along = vertical ? x : y;
      image.setPixelColor(x, y, along < keepFrom ? Qt::red : along < keepTo ? Qt::green : Qt::blue);
    }
  }
  const QString path = QString::fromStdString(testsupport::Dirs().root) + "/" + name + ".png";
  EXPECT_TRUE(image.save(path));
  return path;
}

QString SolidPicture(const char* name, const QColor& colour) {
  QImage image(160, 120, QImage::Format_RGB32);
  image.fill(colour);
  const QString path = QString::fromStdString(testsupport::Dirs().root) + "/" + name + ".png";
  EXPECT_TRUE(image.save(path));
  return path;
}

class ThumbnailTest : public previewtest::DisplayTest {};

// The crop keeps the thumbnail's aspect ratio in the middle of the picture, with truncating
// integer arithmetic: 76x57 of 200x100 keeps 133x100 from x = 33; of 100x300, 100x75 from y = 112.
TEST_F(ThumbnailTest, PicturesAreCroppedInTheMiddleNeverStretched) {
  struct Case {
    const char* name;
    QSize picture;
    QSize thumbnail;
    QSize cropped;
    int keepFrom;
    bool vertical;
  };
  const Case cases[] = {
      {"wide", {200, 100}, {76, 57}, {133, 100}, 33, true},
      {"tall", {100, 300}, {76, 57}, {100, 75}, 112, false},
      {"same ratio", {152, 114}, {76, 57}, {152, 114}, 0, true},
      {"large mark", {400, 400}, {120, 90}, {400, 300}, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int keepTo = c.keepFrom + (c.vertical ? c.cropped.width() : c.cropped.height());
    const QString path = BandedPicture("banded", c.picture.width(), c.picture.height(), c.keepFrom,
                                       keepTo, c.vertical);
    WebcamBackgroundThumbnail thumbnail(path, c.thumbnail);
    const QImage cropped = thumbnail.CroppedPicture().toImage();
    ASSERT_EQ(cropped.size(), c.cropped);
    for (QPoint corner : {QPoint(0, 0), QPoint(cropped.width() - 1, cropped.height() - 1)}) {
      EXPECT_EQ(cropped.pixelColor(corner), QColor(Qt::green)) << corner.x() << "," << corner.y();
    }
    EXPECT_EQ(thumbnail.ScaledPicture().size(), c.thumbnail);
    thumbnail.SetScale(2.0);
    EXPECT_EQ(thumbnail.ScaledPicture().size(), c.thumbnail * 2);
    EXPECT_DOUBLE_EQ(thumbnail.ScaledPicture().devicePixelRatio(), 2.0);
  }
  WebcamBackgroundThumbnail missing("/nowhere/picture.png", QSize(76, 57));
  EXPECT_TRUE(missing.CroppedPicture().isNull());
  EXPECT_TRUE(missing.ScaledPicture().isNull());
  EXPECT_TRUE(missing.Removable());
}

// Below 100 px wide the check mark is 18 px, 7 px from the top right corner; from 100 px it is
// 24 px, 10 px from it. The mark is a white disc in an accent ring.
TEST_F(ThumbnailTest, TheCheckMarkGrowsAtOneHundredPixels) {
  const QString black = SolidPicture("black", Qt::black);
  const QColor accent(ColorManager::Instance()->Color(Accent));
  // A point inside the disc above the tick, and one in the middle of the ring's bottom: for
  // 99 px the mark spans (74, 7) to (92, 25), for 100 px (66, 10) to (90, 34); either point
  // misses the other size's mark or lands on another part of it.
  struct Case {
    int width;
    QPoint white;
    QPoint ring;
    QPoint picture;  // just left of the mark
  };
  const Case cases[] = {{99, {83, 10}, {83, 23}, {72, 16}}, {100, {78, 15}, {78, 32}, {64, 22}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    WebcamBackgroundThumbnail thumbnail(black, QSize(c.width, 80));
    thumbnail.SetSelected(true);
    const QImage image = previewtest::Render(&thumbnail);
    EXPECT_TRUE(Near(image.pixelColor(c.white), Qt::white, 40))
        << image.pixelColor(c.white).name().toStdString();
    EXPECT_TRUE(Near(image.pixelColor(c.ring), accent, 60))
        << image.pixelColor(c.ring).name().toStdString();
    EXPECT_TRUE(Near(image.pixelColor(c.picture), Qt::black, 40))
        << image.pixelColor(c.picture).name().toStdString();
  }
  // The 99 px mark does not reach down to where the 100 px one's disc is.
  WebcamBackgroundThumbnail small(black, QSize(99, 80));
  small.SetSelected(true);
  EXPECT_TRUE(Near(previewtest::Render(&small).pixelColor(QPoint(78, 30)), Qt::black, 40));
  // Unselected, no mark at all.
  small.SetSelected(false);
  EXPECT_TRUE(Near(previewtest::Render(&small).pixelColor(QPoint(83, 10)), Qt::black, 40));
}

TEST_F(ThumbnailTest, RemoveIsOfferedOnlyForPicturesThatAreFiles) {
  const QString file = SolidPicture("mine", Qt::darkCyan);
  struct Case {
    QString path;
    bool removable;
  };
  for (const Case& c : {Case{file, true}, Case{kDefaultPictureBackground, false}}) {
    WebcamBackgroundThumbnail thumbnail(c.path, QSize(120, 90));
    testsupport::SignalRecorder recorder;
    recorder.RecordEverySignal(&thumbnail);
    ASSERT_TRUE(previewtest::WaitExposed(&thumbnail));
    bool offered = false;
    bool enabled = false;
    // The menu runs modally: it is looked at and closed from inside its own loop.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, &thumbnail, [&] {
      if (!thumbnail.ContextMenu()->isVisible()) return;
      watch.stop();
      offered = true;
      enabled = thumbnail.RemoveAction()->isEnabled();
      if (enabled) thumbnail.RemoveAction()->trigger();
      thumbnail.ContextMenu()->close();
    });
    watch.start();
    const QPoint at = thumbnail.mapToGlobal(QPoint(30, 30));
    ASSERT_TRUE(
        Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 3"));
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return offered && !thumbnail.ContextMenu()->isVisible(); }));
    EXPECT_EQ(enabled, c.removable) << c.path.toStdString();
    EXPECT_EQ(recorder.Lines().contains("BackgroundRemove(\"" + c.path + "\")"), c.removable);
    EXPECT_FALSE(thumbnail.Selected());  // a right click does not select
  }
}

// A thumbnail moved to a screen of another pixel ratio makes its picture anew at the next paint.
TEST(ThumbnailScreens, APictureIsRescaledForTheScreenItIsPaintedOn) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "needs a process of its own";
  setenv("QT_SCREEN_SCALE_FACTORS", "1;2", 1);
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start(
      {.monitors = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1280, 800)}, .exportDisplay = true}));
  previewtest::App();
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  QWidget window;
  window.setGeometry(100, 100, 200, 150);
  auto* thumbnail =
      new WebcamBackgroundThumbnail(kDefaultPictureBackground, QSize(76, 57), &window);
  ASSERT_TRUE(previewtest::WaitExposed(&window));
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return thumbnail->ScaledPicture().devicePixelRatio() == 1.0; }));
  EXPECT_EQ(thumbnail->ScaledPicture().size(), QSize(76, 57));
  window.windowHandle()->setScreen(QGuiApplication::screens().at(1));
  window.move(QGuiApplication::screens().at(1)->geometry().topLeft() + QPoint(100, 100));
  ASSERT_TRUE(ProcessEventsUntil([&] {
    thumbnail->update();
    return thumbnail->ScaledPicture().devicePixelRatio() == 2.0;
  }));
  EXPECT_EQ(thumbnail->ScaledPicture().size(), QSize(152, 114));
  unsetenv("QT_SCREEN_SCALE_FACTORS");
}

// ---- The panel ---------------------------------------------------------------------------------

class PanelTest : public previewtest::DisplayTest {};

TEST_F(PanelTest, BackgroundChoicesMarkExactlyOneThumbnail) {
  CameraPreviewPanel panel;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&panel);
  auto marks = [&] {
    return QString("%1%2%3")
        .arg(panel.NoneThumbnail()->Selected())
        .arg(panel.BlurThumbnail()->Selected())
        .arg(panel.ImageThumbnail()->Selected());
  };
  EXPECT_EQ(marks(), "100");
  EXPECT_EQ(panel.ImageThumbnail()->Path(), kDefaultPictureBackground);
  EXPECT_FALSE(panel.ImageThumbnail()->CroppedPicture().isNull());
  EXPECT_EQ(panel.View()->size(), QSize(240, 180));
  EXPECT_EQ(panel.NoneThumbnail()->size(), QSize(76, 57));

  panel.SetCurrentBackground(kBlurBackground);
  EXPECT_EQ(marks(), "010");
  panel.SetCurrentBackground("");
  EXPECT_EQ(marks(), "100");
  // A picture while no custom picture is known: the image thumbnail shows it, selected.
  const QString mine = SolidPicture("mine", Qt::darkMagenta);
  panel.SetCurrentBackground(mine);
  EXPECT_EQ(marks(), "001");
  EXPECT_EQ(panel.CustomBackground(), mine);
  EXPECT_EQ(panel.ImageThumbnail()->Path(), mine);
  // Empty while a picture is in use: that picture stays.
  panel.SetCustomBackground("");
  EXPECT_EQ(panel.ImageThumbnail()->Path(), mine);
  EXPECT_TRUE(recorder.Lines().isEmpty());  // the owner's settings are not the user's choices
}

TEST_F(PanelTest, TheImageThumbnailFallsBackToTheDefaultPicture) {
  CameraPreviewPanel panel;
  const QString mine = SolidPicture("mine", Qt::darkMagenta);
  panel.SetCurrentBackground(kBlurBackground);
  panel.SetCustomBackground(mine);
  EXPECT_EQ(panel.ImageThumbnail()->Path(), mine);
  EXPECT_EQ(panel.BlurThumbnail()->Selected(), true);
  // Empty while none or blur is in use: back to the built-in picture.
  panel.SetCustomBackground("");
  EXPECT_EQ(panel.CustomBackground(), "");
  EXPECT_EQ(panel.ImageThumbnail()->Path(), kDefaultPictureBackground);
}

// Real clicks in the camera menu: thumbnails keep it open and report their path, the image
// thumbnail reports the custom picture or the default one, "Select an image..." closes first.
class CameraMenuTest : public previewtest::DisplayTest {
 protected:
  void SetUp() override {
    previewtest::DisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(40, 40, 360, 80);
    button_ =
        new DeviceSplitButton(":/calls/mic_off_outline", ":/calls/mic_off_outline", window_.get());
    button_->move(20, 20);
    button_->SetDeviceSection("camera", "Camera", {{"cam-1", "Front camera"}, {"cam-2", "USB"}},
                              "cam-1");
    button_->SetToggleSection("video", "Video", {{"hd", "HD video", true}});
    panel_ = new CameraPreviewPanel();
    button_->SetMenuWidget("Preview", panel_);
    ASSERT_TRUE(previewtest::WaitExposed(window_.get()));
    recorder_.RecordEverySignal(panel_);
  }
  void TearDown() override {
    if (button_) button_->DropDownMenu()->close();
  }

  bool Open() {
    auto* caret = button_->findChildren<QPushButton*>().at(1);
    if (!Click(caret->mapToGlobal(caret->rect().center()))) return false;
    return ProcessEventsUntil([&] { return panel_->isVisible() && panel_->View()->isVisible(); });
  }
  bool Click(QPoint at) {
    return Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  }
  bool ClickCentre(QWidget* widget) { return Click(widget->mapToGlobal(widget->rect().center())); }

  std::unique_ptr<QWidget> window_;
  DeviceSplitButton* button_ = nullptr;
  CameraPreviewPanel* panel_ = nullptr;
  testsupport::SignalRecorder recorder_;
};

TEST_F(CameraMenuTest, ThumbnailClicksKeepTheMenuOpenAndSelectImageClosesIt) {
  ASSERT_TRUE(Open());
  // A right click on a panel thumbnail does nothing: no menu, no choice. The left click after
  // it comes in order, so once that one is reported the right one has been handled.
  const QPoint blur =
      panel_->BlurThumbnail()->mapToGlobal(panel_->BlurThumbnail()->rect().center());
  ASSERT_TRUE(
      Xdo("mousemove " + std::to_string(blur.x()) + " " + std::to_string(blur.y()) + " click 3"));
  ASSERT_TRUE(ClickCentre(panel_->NoneThumbnail()));
  ASSERT_TRUE(recorder_.WaitFor("BackgroundSelected(\":/webcam_backgrounds/none\")"));
  EXPECT_EQ(recorder_.Lines().size(), 1);
  EXPECT_FALSE(panel_->BlurThumbnail()->ContextMenu()->isVisible());
  EXPECT_FALSE(panel_->BlurThumbnail()->Selected());
  recorder_.Clear();

  ASSERT_TRUE(ClickCentre(panel_->BlurThumbnail()));
  ASSERT_TRUE(recorder_.WaitFor("BackgroundSelected(\":/webcam_backgrounds/blur\")"));
  ASSERT_TRUE(ClickCentre(panel_->ImageThumbnail()));
  ASSERT_TRUE(recorder_.WaitFor("BackgroundSelected(\":/webcam_backgrounds/beach_1_full\")"));
  EXPECT_TRUE(button_->DropDownMenu()->isVisible());
  EXPECT_TRUE(panel_->ImageThumbnail()->Selected());
  EXPECT_FALSE(panel_->BlurThumbnail()->Selected());
  // The pointer rests on a thumbnail: hovered, pointing hand pushed once.
  EXPECT_TRUE(panel_->ImageThumbnail()->Hovered());
  EXPECT_TRUE(panel_->CursorOverridden());
  EXPECT_NE(QApplication::overrideCursor(), nullptr);

  const QString mine = SolidPicture("mine", Qt::darkYellow);
  panel_->SetCustomBackground(mine);
  ASSERT_TRUE(ClickCentre(panel_->NoneThumbnail()));
  ASSERT_TRUE(recorder_.WaitFor("BackgroundSelected(\":/webcam_backgrounds/none\")"));
  ASSERT_TRUE(ClickCentre(panel_->ImageThumbnail()));
  ASSERT_TRUE(recorder_.WaitFor("BackgroundSelected(\"" + mine + "\")"));

  bool menuClosedFirst = false;
  QObject::connect(panel_, &CameraPreviewPanel::ChooseImageSignal, panel_,
                   [&] { menuClosedFirst = !button_->DropDownMenu()->isVisible(); });
  ASSERT_TRUE(ClickCentre(panel_->ChooseImageButton()));
  ASSERT_TRUE(recorder_.WaitFor("ChooseImage()"));
  EXPECT_TRUE(menuClosedFirst);
  // Hidden with the menu: hover marks gone, the application cursor restored.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !panel_->isVisible(); }));
  EXPECT_FALSE(panel_->CursorOverridden());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  for (auto* thumbnail :
       {panel_->NoneThumbnail(), panel_->BlurThumbnail(), panel_->ImageThumbnail()}) {
    EXPECT_FALSE(thumbnail->Hovered());
  }
}

class CameraMenuPreviewTest : public CameraMenuTest {
 protected:
  void SetUp() override {
    CameraMenuTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(standin_.Start());
    Json::Value pattern(Json::objectValue);
    pattern["type"] = "preview_camera";
    pattern["content"] = "pattern";
    ASSERT_EQ(testsupport::CoreControl(pattern)["status"], "ok");
    WebcamDeviceModule::Instance();  // its pipe listens before any camera is asked for
  }
  void TearDown() override {
    CameraMenuTest::TearDown();
    ProcessEventsUntil([&] { return !panel_ || !panel_->PreviewActive(); }, 5s);
  }

  static int Starts() { return PreviewStatus()["starts"].asInt(); }

  testsupport::CoreStandin standin_;
};

// The pattern's left quarter is red, its right part blue above green below; in the looking glass
// the red stands on the right and the halves stay where they are.
TEST_F(CameraMenuPreviewTest, ThePictureIsMirroredAndStopsWithTheMenu) {
  // No camera known yet: an empty preview, and nothing asked of the core.
  ASSERT_TRUE(Open());
  EXPECT_FALSE(panel_->PreviewActive());
  EXPECT_EQ(Starts(), 0);
  EXPECT_EQ(previewtest::Render(panel_->View()).pixelColor(120, 90),
            QColor(ColorManager::Instance()->Color(ControlBg)));
  button_->DropDownMenu()->close();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !panel_->isVisible(); }));

  panel_->SetCameraDevice("cam-1");  // hidden: only stored
  EXPECT_EQ(Starts(), 0);
  ASSERT_TRUE(Open());
  ASSERT_TRUE(ProcessEventsUntil([&] { return panel_->View()->HasFrame(); }));
  ASSERT_TRUE(ProcessEventsUntil([&] {
    const QImage view = previewtest::Render(panel_->View());
    return Near(view.pixelColor(225, 90), Qt::red, 40);
  }));
  const QImage view = previewtest::Render(panel_->View());
  EXPECT_TRUE(Near(view.pixelColor(225, 40), Qt::red, 40));
  EXPECT_TRUE(Near(view.pixelColor(225, 140), Qt::red, 40));
  EXPECT_TRUE(Near(view.pixelColor(20, 40), Qt::blue, 40));
  EXPECT_TRUE(Near(view.pixelColor(120, 40), Qt::blue, 40));
  EXPECT_TRUE(Near(view.pixelColor(20, 140), Qt::green, 40));
  EXPECT_TRUE(Near(view.pixelColor(120, 140), Qt::green, 40));
  // The quarter's edge: frame x = 160 of 640 shows at view x = 240 - 60 = 180.
  EXPECT_TRUE(Near(view.pixelColor(183, 40), Qt::red, 60));
  EXPECT_TRUE(Near(view.pixelColor(177, 40), Qt::blue, 60));
  EXPECT_EQ(PreviewStatus()["guid"], "cam-1");

  // Another camera while shown: the preview stops and starts again for it. The two requests
  // travel on connections of their own, so the stand-in may take them in either order: only
  // that both came is checked there.
  const int stops = PreviewStatus()["stops"].asInt();
  const int starts = Starts();
  panel_->SetCameraDevice("cam-2");
  ASSERT_TRUE(WaitFor([&] {
    const Json::Value status = PreviewStatus();
    return status["stops"].asInt() == stops + 1 && status["starts"].asInt() == starts + 1;
  }));
  EXPECT_TRUE(panel_->PreviewActive());
  EXPECT_EQ(WebcamDeviceModule::Instance()->ConsumerCount(), 1);
  // The same camera again: nothing.
  panel_->SetCameraDevice("cam-2");
  EXPECT_EQ(Starts(), starts + 1);

  button_->DropDownMenu()->close();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !panel_->isVisible(); }));
  EXPECT_FALSE(panel_->PreviewActive());
  EXPECT_FALSE(panel_->View()->HasFrame());
  ASSERT_TRUE(WaitFor([&] { return PreviewStatus()["stops"].asInt() == stops + 2; }));
  EXPECT_FALSE(PreviewStatus()["running"].asBool());
  EXPECT_EQ(WebcamDeviceModule::Instance()->ConsumerCount(), 0);
}

// The camera menu in both schemes, with the live picture: build/screenshots/camera-menu-*.png.
TEST_F(CameraMenuPreviewTest, Screenshots) {
  for (const auto& [scheme, name] :
       {std::pair{ColorManager::kLight, "light"}, std::pair{ColorManager::kDark, "dark"}}) {
    previewtest::ResetScheme(scheme);
    // A palette, not a style sheet: a sheet on the window would cascade into the menu.
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, QColor(ColorManager::Instance()->Color(Surface)));
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
    button_->SetMuted(scheme == ColorManager::kDark);
    panel_->SetCameraDevice(QString("cam-") + name);
    panel_->SetCurrentBackground(kBlurBackground);
    // The pointer away first: a menu that opens under the pointer left there by the previous
    // scheme gets no motion, and the entering notice may come as the grab's, which Qt ignores.
    ASSERT_TRUE(Xdo("mousemove 0 0"));
    ASSERT_TRUE(Open());
    ASSERT_TRUE(ProcessEventsUntil([&] { return panel_->View()->HasFrame(); }));
    // Hover the image thumbnail for its veil.
    const QPoint over = panel_->ImageThumbnail()->mapToGlobal(QPoint(38, 28));
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(over.x()) + " " + std::to_string(over.y())));
    ASSERT_TRUE(ProcessEventsUntil([&] { return panel_->ImageThumbnail()->Hovered(); }));
    // What the X server shows: the mirrored picture in the menu, the hovered thumbnail veiled.
    const QPoint red = panel_->View()->mapToGlobal(QPoint(225, 90));
    QImage screen;
    ASSERT_TRUE(ProcessEventsUntil([&] {
      screen = previewtest::ScreenShot();
      return Near(screen.pixelColor(red), Qt::red, 40);
    }));
    previewtest::SaveScreenshot(screen.copy(0, 0, 480, 560), std::string("camera-menu-") + name);
    const int stops = PreviewStatus()["stops"].asInt();
    button_->DropDownMenu()->close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !panel_->isVisible(); }));
    // The stop reaches the stand-in before the next opening's start.
    ASSERT_TRUE(WaitFor([&] { return PreviewStatus()["stops"].asInt() > stops; }));
  }
  previewtest::ResetScheme(ColorManager::kLight);
}

}  // namespace
