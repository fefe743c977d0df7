// The "Audio && Video" tab: the audio page against the core stand-in's device lists and level
// ramp, and the camera page with the fake cameras, the stand-in's preview camera and the user's
// own background pictures in $XDG_DATA_HOME/Velnor/WebcamBackgrounds.

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTimer>

#include "common/media/video/capture-module-factory.h"
#include "common/media/video/fake-capture-module.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/config-manager.h"
#include "gui/session/camera-preview-panel.h"
#include "gui/session/camera-preview-view.h"
#include "gui/toolkit/vu-meter-widget.h"
#include "gui/toolkit/webcam-background-thumbnail.h"
#include "gui/toolkit/webcam-backgrounds.h"
#include "gui/app/webcam-device-module.h"
#include "gui/settings/audio-configuration-widget.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/settings/webcam-configuration-widget.h"
#include "gui/shell/ui-output-controller.h"
#include "settings-page-fixture.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/opengl-renderer.h"
#include "support/core-standin.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

namespace {

using testsupport::CoreCommands;
using testsupport::CoreControl;
using testsupport::ProcessEventsUntil;

using settingstest::Record;

QMap<QString, QString> Devices(std::initializer_list<std::pair<const char*, const char*>> list) {
  QMap<QString, QString> map;
  for (const auto& [guid, name] : list) map.insert(guid, name);
  return map;
}

QStringList Texts(QComboBox* box) {
  QStringList texts;
  for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
  return texts;
}

bool Near(const QColor& a, const QColor& b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The dialog as the main window has it: the mirror's document replayed, every change the core
// reports after it, what the pages ask for sent through the real output controller, and the
// core's device lists and levels arriving on the application pipe.
class AudioVideoTest : public settingstest::CoreMirrorTest {
 protected:
  void SetUp() override {
    CoreMirrorTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    BuildDialog();
    if (HasFatalFailure()) return;
    Replay();
    using D = ConfigurationDialog;
    QObject::connect(dialog_.get(), &D::OutSaveConfigurationSignal, &output_,
                     &UiOutputController::SaveConfiguration);
    QObject::connect(dialog_.get(), &D::OutSaveInputAudioConfigurationSignal, &output_,
                     &UiOutputController::SaveInputAudioConfiguration);
    QObject::connect(dialog_.get(), &D::OutSaveOutputAudioConfigurationSignal, &output_,
                     &UiOutputController::SaveOutputAudioConfiguration);
    QObject::connect(server_.get(), &ApplicationIPCServer::AudioDevicesSignal, dialog_.get(),
                     &D::AudioDevices);
    QObject::connect(server_.get(), &ApplicationIPCServer::InputVuMeterSignal, dialog_.get(),
                     &D::InputVuMeter);
    audio_ = dialog_->findChild<AudioConfigurationWidget*>();
    webcam_ = dialog_->findChild<WebcamConfigurationWidget*>();
    ASSERT_NE(audio_, nullptr);
    ASSERT_NE(webcam_, nullptr);
  }

  void Replay() {
    const Json::Value document = ConfigManager::Instance()->Configuration();
    for (const std::string& section : document.getMemberNames()) {
      for (const std::string& key : document[section].getMemberNames()) {
        dialog_->ConfigurationUpdated(Record(section.c_str(), key.c_str(), document[section][key]));
      }
    }
  }

  bool ShowVideo() {
    dialog_->ShowVideoTab();
    dialog_->Show();
    return ProcessEventsUntil([&] { return audio_->isVisible() && webcam_->isVisible(); });
  }

  // The last document the core received, once it has received `count` of them.
  Json::Value LastDocument(std::size_t count) {
    ProcessEventsUntil([&] { return CoreCommands("update_config_file").size() >= count; });
    const std::vector<Json::Value> documents = CoreCommands("update_config_file");
    return documents.size() >= count ? documents.back()["config_file"] : Json::Value();
  }

  AudioConfigurationWidget* audio_ = nullptr;
  WebcamConfigurationWidget* webcam_ = nullptr;
};

// ---- Audio ------------------------------------------------------------------------------------

// Shown: the core is asked for its lists and for the levels of the chosen microphone, and the
// ramp lights the meter; another tab stops the metering and empties the meter for good.
TEST_F(AudioVideoTest, TheMeterRunsExactlyWhileThePageIsShown) {
  ASSERT_TRUE(ShowVideo());
  ASSERT_TRUE(ProcessEventsUntil([] { return !CoreCommands("get_audio_devices").empty(); }));
  EXPECT_EQ(CoreCommands("get_audio_devices").front()["force_refresh"], true);
  ASSERT_TRUE(ProcessEventsUntil([] { return !CoreCommands("start_input_metering").empty(); }));
  // The stand-in's lists, as the core names its system entries.
  QComboBox* input = dialog_->findChild<QComboBox*>("audio_input");
  QComboBox* output = dialog_->findChild<QComboBox*>("audio_output");
  ASSERT_TRUE(ProcessEventsUntil([&] { return output->count() == 2; }));
  EXPECT_EQ(Texts(output),
            QStringList({"Same as System", "Same as System communication device"}));
  EXPECT_EQ(Texts(input), Texts(output));

  // The ramp reaches the meter: lit segments on screen.
  VuMeterWidget* meter = audio_->Meter();
  ASSERT_TRUE(ProcessEventsUntil([&] { return meter->Value() >= -30.0f; }));
  // Lit: the first segment differs from the last, still dark (-30 dB lights five of ten).
  auto firstAndLast = [meter] {
    const QImage image = meter->grab().toImage();
    const int y = image.height() / 2;
    return std::pair{image.pixelColor(12, y), image.pixelColor(image.width() - 12, y)};
  };
  ASSERT_TRUE(ProcessEventsUntil([&] {
    const auto [first, last] = firstAndLast();
    return meter->Value() < 0.0f && first != last;
  }));

  QTabBar* tabs = dialog_->findChild<QTabBar*>();
  tabs->setCurrentIndex(ConfigurationDialog::kGeneral);
  ASSERT_TRUE(ProcessEventsUntil([] { return !CoreCommands("stop_input_metering").empty(); }));
  EXPECT_EQ(meter->Value(), -61.0f);
  // Once the stand-in's metering has ended, lists posted after its last level come through; by
  // then every level has arrived, and none moved the meter.
  Json::Value lists = Json::objectValue;
  lists["type"] = "audio_devices";
  lists["input"][0]["guid"] = "0";
  lists["input"][0]["name"] = "System";
  lists["output"] = lists["input"];
  lists["output"][1]["guid"] = "late";
  lists["output"][1]["name"] = "Late speakers";
  ASSERT_TRUE(testsupport::WaitFor([&] { return !CoreControl(lists)["metering"].asBool(); }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return output->findText("Late speakers") >= 0; }));
  EXPECT_EQ(meter->Value(), -61.0f);
  const auto [first, last] = firstAndLast();
  EXPECT_EQ(first, last);

  // Back again: lists and metering asked for once more.
  const std::size_t asked = CoreCommands("get_audio_devices").size();
  const std::size_t started = CoreCommands("start_input_metering").size();
  tabs->setCurrentIndex(ConfigurationDialog::kVideo);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return CoreCommands("get_audio_devices").size() > asked &&
           CoreCommands("start_input_metering").size() > started;
  }));
  dialog_->hide();
  ASSERT_TRUE(ProcessEventsUntil([] { return CoreCommands("stop_input_metering").size() >= 2; }));
}

// The configured device missing from a list falls back to the "0" entry; the signal only when
// it was there in the list before.
TEST_F(AudioVideoTest, ALostDeviceFallsBackOnceAndNeverOnTheFirstList) {
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(audio_);
  audio_->ConfigurationUpdated(Record("audio", "audio_input_device_guid", "mic"));
  audio_->ConfigurationUpdated(Record("audio", "audio_output_device_guid", "spk"));
  const auto withMic = Devices({{"0", "System"}, {"mic", "Mic"}});
  const auto withSpk = Devices({{"0", "System"}, {"spk", "Speakers"}});
  const auto systemOnly = Devices({{"0", "System"}, {"1", "System_Communication"}});
  QComboBox* input = dialog_->findChild<QComboBox*>("audio_input");
  QComboBox* output = dialog_->findChild<QComboBox*>("audio_output");
  struct Case {
    const char* name;
    QMap<QString, QString> inputs;
    QMap<QString, QString> outputs;
    QString input;
    QString output;
    QStringList signalLines;
  };
  const QString inputLost = "OutAudioInputDeviceFallbackedToSameAsSystem()";
  const QString outputLost = "OutAudioOutputDeviceFallbackedToSameAsSystem()";
  const Case cases[] = {
      {"first list without the input", systemOnly, withSpk, "0", "spk", {}},
      {"the input arrives", withMic, withSpk, "mic", "spk", {}},
      {"the input goes", systemOnly, withSpk, "0", "spk", {inputLost}},
      {"still gone", systemOnly, withSpk, "0", "spk", {}},
      {"both back", withMic, withSpk, "mic", "spk", {}},
      {"the output goes", withMic, systemOnly, "mic", "0", {outputLost}},
      {"both go", systemOnly, Devices({{"x", "Other"}}), "0", "", {inputLost}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.Clear();
    audio_->AudioDevices(c.inputs, c.outputs, false);
    EXPECT_EQ(input->currentData().toString(), c.input);
    EXPECT_EQ(output->currentData().toString(), c.output);
    EXPECT_EQ(recorder.Lines(), c.signalLines);
  }
  // A configured guid the list lacks keeps the selection, and is picked from the next list.
  recorder.Clear();
  audio_->ConfigurationUpdated(Record("audio", "audio_input_device_guid", "usb"));
  EXPECT_EQ(input->currentData().toString(), "0");
  audio_->AudioDevices(Devices({{"0", "System"}, {"usb", "USB"}}), withSpk, false);
  EXPECT_EQ(input->currentData().toString(), "usb");
  EXPECT_TRUE(recorder.Lines().isEmpty());
}

TEST_F(AudioVideoTest, ItemTextsNameTheSystemEntriesAndAlsaGuids) {
  QComboBox* input = dialog_->findChild<QComboBox*>("audio_input");
  const auto devices =
      Devices({{"0", "System"}, {"1", "System_Communication"}, {"hw:1", "USB Mic"}});
  audio_->AudioDevices(devices, devices, true);
  EXPECT_EQ(Texts(input), QStringList({"Same as System", "Same as System communication device",
                                       "[hw:1] USB Mic"}));
  audio_->AudioDevices(devices, devices, false);
  EXPECT_EQ(Texts(input), QStringList({"Same as System", "Same as System communication device",
                                       "USB Mic"}));
  EXPECT_EQ(input->itemData(2, Qt::UserRole).toString(), "hw:1");
  EXPECT_EQ(input->itemData(2, Qt::UserRole + 1).toString(), "USB Mic");
}

// The lists come once the page shows; the boxes then grow to their longest entry, so the chosen
// one shows whole.
TEST_F(AudioVideoTest, TheChosenDevicesShowWholeWhenTheListsComeLate) {
  ASSERT_TRUE(ShowVideo());
  const auto devices = Devices({{"0", "System"}, {"1", "System_Communication"}});
  audio_->AudioDevices(devices, devices, false);
  for (const char* name : {"audio_output", "audio_input"}) {
    SCOPED_TRACE(name);
    QComboBox* box = dialog_->findChild<QComboBox*>(name);
    box->setCurrentIndex(1);
    ASSERT_EQ(box->currentText(), "Same as System communication device");
    const int needed = box->fontMetrics().horizontalAdvance(box->currentText());
    // The room the style gives the current text as it draws the box.
    int room = 0;
    EXPECT_TRUE(ProcessEventsUntil([&] {
      QStyleOptionComboBox option;
      option.initFrom(box);
      option.currentText = box->currentText();
      room = box->style()
                 ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
                 .width();
      return room >= needed;
    })) << room << " px for " << needed << " px of text";
  }
}

TEST_F(AudioVideoTest, TheMeteredDeviceChangesOnlyWhileShown) {
  dialog_->SetVuMeterAudioInputDevice("hidden-mic", "Hidden", false);
  ASSERT_TRUE(ShowVideo());
  dialog_->SetVuMeterAudioInputDevice("shown-mic", "Shown", true);
  ASSERT_TRUE(ProcessEventsUntil([] {
    for (const Json::Value& m : CoreCommands("start_input_metering")) {
      if (m["device_guid"] == "shown-mic" && m["device_name"] == "Shown") return true;
    }
    return false;
  }));
  // The show's own start and the visible change: nothing for the hidden one.
  ASSERT_TRUE(ProcessEventsUntil([] { return CoreCommands("start_input_metering").size() >= 2; }));
  for (const Json::Value& m : CoreCommands("start_input_metering")) {
    EXPECT_NE(m["device_guid"], "hidden-mic");
  }
  EXPECT_EQ(CoreCommands("start_input_metering").size(), 2u);
}

// A pick with real input: the whole document with the device, the device command, and the core's
// lists with the new device current; a record of "agc_enabled" only moves the box.
TEST_F(AudioVideoTest, PickingSpeakersSavesThemAndTellsTheCore) {
  ASSERT_TRUE(ShowVideo());
  ASSERT_TRUE(ShowActive(dialog_.get()));
  Json::Value lists = Json::objectValue;
  lists["type"] = "audio_devices";
  lists["input"][0]["guid"] = "0";
  lists["input"][0]["name"] = "System";
  lists["output"] = lists["input"];
  lists["output"][1]["guid"] = "sink-b";
  lists["output"][1]["name"] = "Sink B";
  ASSERT_EQ(CoreControl(lists)["status"], "ok");
  QComboBox* output = dialog_->findChild<QComboBox*>("audio_output");
  ASSERT_TRUE(ProcessEventsUntil([&] { return output->findText("Sink B") >= 0; }));
  ASSERT_EQ(output->currentData().toString(), "0");
  const std::size_t before = CoreCommands("update_config_file").size();
  ASSERT_TRUE(ClickAt(output, output->rect().center()));
  ASSERT_TRUE(ProcessEventsUntil([] { return QApplication::activePopupWidget() != nullptr; }));
  ASSERT_TRUE(Xdo("key --delay 30 Down Return"));
  const Json::Value document = LastDocument(before + 1);
  EXPECT_EQ(document["audio"]["audio_output_device_guid"], "sink-b");
  EXPECT_EQ(document["audio"]["audio_output_device_name"], "Sink B");
  EXPECT_TRUE(document.isMember("misc"));  // whole, not the page's part
  ASSERT_TRUE(ProcessEventsUntil([] { return !CoreCommands("set_audio_output_device").empty(); }));
  const Json::Value command = CoreCommands("set_audio_output_device").back();
  EXPECT_EQ(command["device_guid"], "sink-b");
  EXPECT_EQ(command["device_name"], "Sink B");
  // The core's record and its lists with the new device current leave it chosen.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return ConfigManager::Instance()->Configuration()["audio"]["audio_output_device_guid"] ==
               "sink-b" &&
           output->currentData().toString() == "sink-b";
  }));

  // The core's record moves the box and saves nothing; a value of another type is ignored.
  QCheckBox* agc = dialog_->findChild<QCheckBox*>("agc");
  const bool was = agc->isChecked();
  Json::Value set(Json::objectValue);
  set["type"] = "set_config";
  set["section"] = "audio";
  set["key"] = "agc_enabled";
  set["value"] = !was;
  ASSERT_EQ(CoreControl(set)["status"], "ok");
  ASSERT_TRUE(ProcessEventsUntil([&] { return agc->isChecked() == !was; }));
  const std::size_t documents = CoreCommands("update_config_file").size();
  audio_->ConfigurationUpdated(Record("audio", "agc_enabled", "yes"));
  EXPECT_EQ(agc->isChecked(), !was);
  // Clicking the box is a save; the record before it was not (the click's document is the one
  // after those counted).
  ASSERT_TRUE(ClickAt(agc, QPoint(8, agc->height() / 2)));
  const Json::Value clicked = LastDocument(documents + 1);
  EXPECT_EQ(clicked["audio"]["agc_enabled"], was);
  EXPECT_EQ(CoreCommands("update_config_file").size(), documents + 1);
}

// ---- Camera -----------------------------------------------------------------------------------

class CameraPageTest : public AudioVideoTest {
 protected:
  void BeforeMirror() override {
    CaptureModuleFactory::SetCurrent(
        MakeFakeCaptureModuleFactory({.cameras = {{"cam-1", "Front camera"}}, .failing = {}}));
    Json::Value pattern(Json::objectValue);
    pattern["type"] = "preview_camera";
    pattern["content"] = "pattern";
    ASSERT_EQ(CoreControl(pattern)["status"], "ok");
    WebcamDeviceModule::Instance();  // its pipe listens before any camera is asked for
    folder_ = QString::fromStdString(testsupport::Dirs().data) + "/Velnor/WebcamBackgrounds";
    ListBeforeDialog();
  }
  void TearDown() override {
    CoreMirrorTest::TearDown();
    CaptureModuleFactory::SetCurrent(nullptr);
  }
  // What the stand-in's document holds as the user's picture list before the dialog reads it.
  virtual void ListBeforeDialog() {}

  QString Picture(const char* name, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    const QString path = QString::fromStdString(testsupport::Dirs().root) + "/" + name + ".png";
    EXPECT_TRUE(image.save(path));
    return path;
  }
  QStringList Stored() const {
    return QDir(folder_).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
  }
  QPoint Cell(QWidget* widget) const {
    int row = -1, column = -1, rows = 0, columns = 0;
    QGridLayout* grid = webcam_->Grid();
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
    return {column, row};
  }

  QString folder_;
};

// The camera listed by the fake module, its picture mirrored in the page's preview; hiding the
// page ends the preview at the core.
TEST_F(CameraPageTest, ThePreviewShowsTheCameraAndStopsWhenHidden) {
  QComboBox* devices = webcam_->DeviceBox();
  webcam_->ConfigurationUpdated(Record("webcam", "webcam_device_guid", "cam-1"));
  ASSERT_EQ(Texts(devices), QStringList({"No device selected", "Front camera"}));
  EXPECT_EQ(devices->currentData().toString(), "cam-1");
  EXPECT_TRUE(dialog_->HasSelectedDevice());
  ASSERT_TRUE(ShowVideo());
  ASSERT_TRUE(ProcessEventsUntil([] {
    return testsupport::CoreControl(testsupport::CoreCommand("preview_camera_status"))["guid"] ==
           "cam-1";
  }));
  // The pattern: its left quarter red, the rest blue above green; mirrored, the red is right.
  OpenGLRenderer* preview = webcam_->Preview();
  QImage frame;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    frame = preview->grabFramebuffer();
    return Near(frame.pixelColor(300, 120), Qt::red);
  }, std::chrono::seconds(30)));
  EXPECT_TRUE(Near(frame.pixelColor(100, 40), Qt::blue));
  EXPECT_TRUE(Near(frame.pixelColor(100, 200), Qt::green));

  dialog_->findChild<QTabBar*>()->setCurrentIndex(ConfigurationDialog::kGeneral);
  ASSERT_TRUE(ProcessEventsUntil([] {
    for (const Json::Value& m : CoreCommands("preview_webcam_capture")) {
      if (m["device_guid"] == "") return true;
    }
    return false;
  }));
  EXPECT_EQ(WebcamDeviceModule::Instance()->ConsumerCount(), 0);
}

// A camera that is configured but missing: empty guid and name saved, no fall-back signal while
// it was never seen; "No device selected" picked by hand sends two empty strings.
TEST_F(CameraPageTest, AMissingCameraIsClearedAndNoneStopsThePreview) {
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(webcam_);
  webcam_->ConfigurationUpdated(Record("webcam", "webcam_device_guid", "gone"));
  EXPECT_EQ(recorder.Lines(),
            QStringList({R"(OutSaveConfiguration({"webcam":{"webcam_device_guid":"","webcam_device_name":""}}))",
                         R"(OutSaveWebcamConfiguration("",""))"}));
  recorder.Clear();
  webcam_->ConfigurationUpdated(Record("webcam", "webcam_device_guid", "cam-1"));
  EXPECT_TRUE(recorder.Lines().isEmpty());
  CaptureModuleFactory::SetCurrent(MakeFakeCaptureModuleFactory({}));
  EXPECT_FALSE(dialog_->HasSelectedDevice());
  EXPECT_EQ(recorder.Lines().value(0), "OutWebcamDeviceFallbackedToNone()");
  EXPECT_EQ(recorder.Lines().size(), 3);
}

// Sizes: outside 360..4096 refused; above 2048 scaled into 2048x2048 keeping the ratio; stored
// as PNG named by 32 hexadecimal digits, and the list saved.
TEST_F(CameraPageTest, PicturesAreCheckedScaledAndStoredAsPng) {
  struct Case {
    const char* name;
    QSize size;
    QSize stored;  // invalid: refused
  };
  const Case cases[] = {
      {"too large", {5000, 3000}, {}},  {"too narrow", {359, 800}, {}},
      {"largest", {4096, 4096}, {2048, 2048}}, {"wide", {3000, 1000}, {2048, 683}},
      {"smallest", {360, 360}, {360, 360}},
  };
  testsupport::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList before = Stored();
    const std::size_t documents = CoreCommands("update_config_file").size();
    const bool added =
        webcam_->AddBackgroundFile(Picture(c.name, c.size.width(), c.size.height()));
    EXPECT_EQ(added, c.stored.isValid());
    if (!c.stored.isValid()) {
      EXPECT_EQ(Stored(), before);
      EXPECT_TRUE(log.Has("WebcamConfigurationWidget : invalid background image size (" +
                          std::to_string(c.size.width()) + ";" +
                          std::to_string(c.size.height()) + ")"));
      continue;
    }
    const QString name = webcam_->PictureNames().back();
    EXPECT_TRUE(WebcamConfigurationWidget::IsPictureName(name));
    QImageReader stored(folder_ + "/" + name + ".png");
    EXPECT_EQ(stored.format(), "png");
    EXPECT_EQ(stored.size(), c.stored);
    const Json::Value document = LastDocument(documents + 1);
    const Json::Value& list = document["webcam"]["webcam_background_list"];
    ASSERT_TRUE(list.isArray());
    EXPECT_EQ(list[list.size() - 1].asString(), name.toStdString());
  }
  EXPECT_EQ(Stored().size(), 3);
  EXPECT_EQ(webcam_->Thumbnails().size(), 23);
}

// A stored picture comes into its place whole, by a rename: nothing ever opens a file under the
// picture's own name, so a crash or a full disk cannot leave half a picture the list names.
TEST_F(CameraPageTest, APictureIsStoredByARename) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder_.toLocal8Bit().constData(),
                              IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE),
            0);
  ASSERT_TRUE(webcam_->AddBackgroundFile(Picture("whole", 800, 600)));
  const std::string stored = webcam_->PictureNames().back().toStdString() + ".png";
  std::vector<std::pair<uint32_t, std::string>> events;
  alignas(inotify_event) char buffer[64 * 1024];
  ssize_t n;
  while ((n = read(watch, buffer, sizeof buffer)) > 0) {
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if (event->len > 0) events.emplace_back(event->mask, event->name);
      p += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  bool movedIn = false;
  for (const auto& [mask, name] : events) {
    if (name != stored) continue;
    EXPECT_FALSE(mask & (IN_CREATE | IN_CLOSE_WRITE)) << "written in place: " << mask;
    movedIn |= (mask & IN_MOVED_TO) != 0;
  }
  EXPECT_TRUE(movedIn);
}

// The 20 fixed thumbnails fill rows 0 to 9; the first own picture starts row 10 with the filler
// beside it, the second takes the filler's place; removing one puts the filler back.
TEST_F(CameraPageTest, OwnPicturesFollowTheFixedOnesInTheGrid) {
  const auto& thumbnails = webcam_->Thumbnails();
  ASSERT_EQ(thumbnails.size(), 20);
  EXPECT_EQ(thumbnails[0]->Path(), kNoneBackground);
  EXPECT_EQ(thumbnails[1]->Path(), kBlurBackground);
  EXPECT_EQ(thumbnails[19]->Path(), ":/webcam_backgrounds/room_6_full");
  EXPECT_EQ(Cell(thumbnails[19]), QPoint(1, 9));
  EXPECT_FALSE(webcam_->FillerPlaced());
  ASSERT_TRUE(webcam_->AddBackgroundFile(Picture("first", 640, 480)));
  EXPECT_EQ(Cell(thumbnails[20]), QPoint(0, 10));
  EXPECT_TRUE(webcam_->FillerPlaced());
  ASSERT_TRUE(webcam_->AddBackgroundFile(Picture("second", 640, 480)));
  EXPECT_EQ(Cell(thumbnails[21]), QPoint(1, 10));
  EXPECT_FALSE(webcam_->FillerPlaced());
  // Every built-in picture is there to show.
  for (int i = 2; i < 20; ++i) {
    EXPECT_FALSE(thumbnails[i]->CroppedPicture().isNull()) << thumbnails[i]->Path().toStdString();
  }
}

// Clicks on thumbnails: a picture names itself twice (the background and the last picture);
// "blur" after it only the background, so the picture is still remembered.
TEST_F(CameraPageTest, BlurAfterAPictureKeepsThePicture) {
  ASSERT_TRUE(ShowVideo());
  ASSERT_TRUE(ShowActive(dialog_.get()));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(dialog_.get());
  const auto& thumbnails = webcam_->Thumbnails();
  const std::string beach = ":/webcam_backgrounds/beach_2_full";
  ASSERT_EQ(thumbnails[3]->Path().toStdString(), beach);
  std::size_t documents = CoreCommands("update_config_file").size();
  ASSERT_TRUE(ClickAt(thumbnails[3], thumbnails[3]->rect().center()));
  Json::Value document = LastDocument(documents + 1);
  EXPECT_EQ(document["webcam"]["webcam_background_path"], beach);
  EXPECT_EQ(document["webcam"]["webcam_background_image_path"], beach);
  ASSERT_TRUE(recorder.WaitFor(
      QString("OutSaveWebcamBackgroundConfiguration(\"%1\")").arg(QString::fromStdString(beach))));
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return ConfigManager::Instance()->Configuration()["webcam"]["webcam_background_path"] == beach;
  }));

  documents = CoreCommands("update_config_file").size();
  ASSERT_TRUE(ClickAt(thumbnails[1], thumbnails[1]->rect().center()));
  document = LastDocument(documents + 1);
  EXPECT_EQ(document["webcam"]["webcam_background_path"], kBlurBackground.toStdString());
  EXPECT_EQ(document["webcam"]["webcam_background_image_path"], beach);
  ASSERT_TRUE(recorder.WaitFor("OutSaveWebcamBackgroundConfiguration(\":/webcam_backgrounds/blur\")"));
  // The core's record marks the blur thumbnail alone.
  ASSERT_TRUE(ProcessEventsUntil([&] { return thumbnails[1]->Selected() && !thumbnails[3]->Selected(); }));
}

// Without a backgrounds folder (its parent is a file here) a picture is refused with a log line,
// and nothing is written anywhere.
TEST_F(CameraPageTest, WithoutAFolderAPictureIsRefused) {
  const std::string data = testsupport::Dirs().data;
  const QString blocker = QString::fromStdString(testsupport::Dirs().root) + "/not-a-folder";
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  testsupport::LogCapture log;
  setenv("XDG_DATA_HOME", blocker.toStdString().c_str(), 1);
  auto page = std::make_unique<WebcamConfigurationWidget>();
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  EXPECT_TRUE(page->BackgroundsFolder().isEmpty());
  EXPECT_TRUE(
      log.Has("WebcamConfigurationWidget: Error while accessing webcam backgrounds directory"));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(page.get());
  const QString picture = Picture("refused", 640, 480);
  EXPECT_FALSE(page->AddBackgroundFile(picture));
  EXPECT_EQ(log.CountContaining("no backgrounds folder, the picture"), 1);
  EXPECT_TRUE(recorder.Lines().isEmpty());
  EXPECT_EQ(page->Thumbnails().size(), 20);
  EXPECT_TRUE(QFileInfo(blocker).isFile());
}

// Removing the current picture: the list saved without it, the file gone, the picture path
// emptied and "none" chosen.
TEST_F(CameraPageTest, RemovingTheCurrentPictureDeletesItAndChoosesNone) {
  ASSERT_TRUE(webcam_->AddBackgroundFile(Picture("mine", 800, 600)));
  const QString name = webcam_->PictureNames().back();
  const QString path = folder_ + "/" + name + ".png";
  WebcamBackgroundThumbnail* thumbnail = webcam_->Thumbnails().back();
  ASSERT_EQ(thumbnail->Path(), path);
  // Chosen by a click on it: the change comes back from the core and marks it.
  std::size_t documents = CoreCommands("update_config_file").size();
  ASSERT_TRUE(ShowVideo());
  emit thumbnail->BackgroundSelected(path);
  Json::Value document = LastDocument(documents + 1);
  EXPECT_EQ(document["webcam"]["webcam_background_image_path"], path.toStdString());
  ASSERT_TRUE(ProcessEventsUntil([&] { return thumbnail->Selected(); }));

  documents = CoreCommands("update_config_file").size();
  thumbnail->RemoveAction()->trigger();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(webcam_->Thumbnails().size(), 20);
  EXPECT_TRUE(webcam_->PictureNames().isEmpty());
  // Three documents: the list, the picture path, the background.
  document = LastDocument(documents + 3);
  EXPECT_TRUE(document["webcam"]["webcam_background_list"].isNull());
  EXPECT_EQ(document["webcam"]["webcam_background_image_path"], "");
  EXPECT_EQ(document["webcam"]["webcam_background_path"], kNoneBackground.toStdString());
  ASSERT_TRUE(ProcessEventsUntil([&] { return webcam_->Thumbnails()[0]->Selected(); }));
}

// "Add a background image" clicked for real opens Qt's file dialog, where the path typed by the
// user and Return add the picture: stored as PNG in the folder and saved in the list.
TEST_F(CameraPageTest, APictureChosenInTheFileDialogIsAdded) {
  ASSERT_TRUE(ShowVideo());
  ASSERT_TRUE(ShowActive(dialog_.get()));
  const QString picture = Picture("chosen", 800, 600);
  auto* add = webcam_->findChild<QPushButton*>(QStringLiteral("add_background"));
  ASSERT_NE(add, nullptr);
  for (QWidget* above = add->parentWidget(); above; above = above->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(above)) area->ensureWidgetVisible(add);
  }
  const std::size_t documents = CoreCommands("update_config_file").size();
  QString title;
  QStringList filters;
  bool typed = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!chooser || !chooser->isVisible() || !chooser->isActiveWindow()) return;
    answer.stop();
    title = chooser->windowTitle();
    filters = chooser->nameFilters();
    // The file name field has the keyboard; an absolute path opens that file.
    typed = Xdo("type --delay 20 '" + picture.toStdString() + "'") && Xdo("key Return");
  });
  answer.start(10);
  ASSERT_TRUE(ClickAt(add, add->rect().center()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return webcam_->PictureNames().size() == 1; },
                                 std::chrono::seconds(30)));
  EXPECT_TRUE(typed);
  EXPECT_EQ(title, "Browse an image");
  EXPECT_EQ(filters, QStringList({"Image Files (*.png *.jpg *.jpeg *.bmp *.diff)"}));
  const QString name = webcam_->PictureNames().back();
  QImageReader stored(folder_ + "/" + name + ".png");
  EXPECT_EQ(stored.format(), "png");
  EXPECT_EQ(stored.size(), QSize(800, 600));
  const Json::Value list = LastDocument(documents + 1)["webcam"]["webcam_background_list"];
  ASSERT_TRUE(list.isArray());
  EXPECT_EQ(list[list.size() - 1].asString(), name.toStdString());
  EXPECT_EQ(webcam_->Thumbnails().back()->Path(), folder_ + "/" + name + ".png");
}

// The settings page and the camera menu's panel watch one camera: one preview at the core, both
// showing its picture; the preview ends only when the last of them is hidden.
TEST_F(CameraPageTest, ThePageAndTheCameraMenuShareOneCamera) {
  const auto ended = [] {
    int count = 0;
    for (const Json::Value& m : CoreCommands("preview_webcam_capture")) {
      count += m["device_guid"] == "";
    }
    return count;
  };
  const auto redOnTheRight = [](const QImage& frame) {
    return !frame.isNull() && Near(frame.pixelColor(frame.width() * 7 / 8, frame.height() / 2),
                                   Qt::red);
  };
  webcam_->ConfigurationUpdated(Record("webcam", "webcam_device_guid", "cam-1"));
  ASSERT_TRUE(ShowVideo());
  OpenGLRenderer* preview = webcam_->Preview();
  ASSERT_TRUE(ProcessEventsUntil([&] { return redOnTheRight(preview->grabFramebuffer()); },
                                 std::chrono::seconds(30)));

  CameraPreviewPanel panel;
  panel.SetCameraDevice("cam-1");
  panel.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return panel.PreviewActive(); }));
  EXPECT_EQ(WebcamDeviceModule::Instance()->ConsumerCount(), 2);
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return redOnTheRight(panel.View()->grab().toImage()); }, std::chrono::seconds(30)));
  EXPECT_EQ(CoreControl(testsupport::CoreCommand("preview_camera_status"))["guid"], "cam-1");

  // The page hidden: the panel keeps the camera.
  dialog_->findChild<QTabBar*>()->setCurrentIndex(ConfigurationDialog::kGeneral);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !webcam_->isVisible(); }));
  EXPECT_EQ(WebcamDeviceModule::Instance()->ConsumerCount(), 1);
  panel.View()->ClearFrame();
  ASSERT_TRUE(ProcessEventsUntil([&] { return panel.View()->HasFrame(); }));
  EXPECT_EQ(ended(), 0);
  EXPECT_EQ(CoreControl(testsupport::CoreCommand("preview_camera_status"))["guid"], "cam-1");

  // The panel hidden too: the core stops the camera.
  panel.hide();
  EXPECT_EQ(WebcamDeviceModule::Instance()->ConsumerCount(), 0);
  EXPECT_TRUE(ProcessEventsUntil([&] { return ended() == 1; }));
}

// The list from the configuration: names of 32 hexadecimal digits only. Removal takes only a
// plain file of the folder: a path outside it, or a link, is left alone and logged.
class CameraListTest : public CameraPageTest {
 protected:
  void ListBeforeDialog() override {
    QDir().mkpath(folder_);
    outside_ = QString::fromStdString(testsupport::Dirs().root) + "/outside.png";
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(outside_));
    ASSERT_TRUE(image.save(folder_ + "/" + kPlain + ".png"));
    ASSERT_EQ(::symlink(outside_.toStdString().c_str(),
                        (folder_ + "/" + kLink + ".png").toStdString().c_str()),
              0);
    Json::Value list(Json::arrayValue);
    for (const char* name : {kPlain, "../x", kLink, "not-hex", "", kPlain}) list.append(name);
    Json::Value set(Json::objectValue);
    set["type"] = "set_config";
    set["section"] = "webcam";
    set["key"] = "webcam_background_list";
    set["value"] = list;
    ASSERT_EQ(CoreControl(set)["status"], "ok");
  }
  static constexpr const char* kPlain = "0123456789abcdef0123456789ABCDEF";
  static constexpr const char* kLink = "fedcba9876543210fedcba9876543210";
  QString outside_;
};

TEST_F(CameraListTest, OnlyPlainFilesOfTheFolderAreRemoved) {
  EXPECT_EQ(webcam_->PictureNames(), QStringList({kPlain, kLink}));
  ASSERT_EQ(webcam_->Thumbnails().size(), 22);
  // Later lists are the page's own business: ignored.
  webcam_->ConfigurationUpdated(Record("webcam", "webcam_background_list", Json::arrayValue));
  EXPECT_EQ(webcam_->PictureNames().size(), 2);

  testsupport::LogCapture log;
  const std::size_t documents = CoreCommands("update_config_file").size();
  for (const QString& path : {folder_ + "/../x", folder_ + "/../outside.png", outside_}) {
    webcam_->OnBackgroundRemoveSignal(path);
  }
  const QString link = folder_ + "/" + kLink + ".png";
  webcam_->OnBackgroundRemoveSignal(link);
  EXPECT_TRUE(QFile::exists(outside_));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(webcam_->PictureNames().size(), 2);
  EXPECT_EQ(webcam_->Thumbnails().size(), 22);
  EXPECT_EQ(log.CountContaining("is none of the user's pictures, nothing removed"), 3);
  EXPECT_EQ(log.CountContaining("not removed"), 1);

  // The plain one goes, and only it is saved away.
  webcam_->OnBackgroundRemoveSignal(folder_ + "/" + kPlain + ".png");
  EXPECT_FALSE(QFile::exists(folder_ + "/" + kPlain + ".png"));
  EXPECT_EQ(webcam_->PictureNames(), QStringList({kLink}));
  const Json::Value document = LastDocument(documents + 1);
  Json::Value remaining(Json::arrayValue);
  remaining.append(kLink);
  EXPECT_EQ(document["webcam"]["webcam_background_list"], remaining);
}

// Screenshots of the tab in both schemes: build/screenshots/settings-audio-video-*.png.
TEST_F(CameraPageTest, Screenshots) {
  Json::Value lists = Json::objectValue;
  lists["type"] = "audio_devices";
  lists["input"][0]["guid"] = "0";
  lists["input"][0]["name"] = "System";
  lists["input"][1]["guid"] = "usb";
  lists["input"][1]["name"] = "USB Mic";
  lists["output"] = lists["input"];
  ASSERT_EQ(CoreControl(lists)["status"], "ok");
  webcam_->ConfigurationUpdated(Record("webcam", "webcam_device_guid", "cam-1"));
  ASSERT_TRUE(webcam_->AddBackgroundFile(Picture("mine", 640, 480)));
  for (const auto& [scheme, name] :
       {std::pair{ColorManager::kLight, "light"}, std::pair{ColorManager::kDark, "dark"}}) {
    if (ColorManager::Instance()->Scheme() != scheme) ColorManager::Instance()->SetScheme(scheme);
    ASSERT_TRUE(ShowVideo());
    ASSERT_TRUE(ProcessEventsUntil([&] { return audio_->Meter()->Value() > -60.0f; }));
    OpenGLRenderer* preview = webcam_->Preview();
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return Near(preview->grabFramebuffer().pixelColor(300, 120), Qt::red);
    }, std::chrono::seconds(30)));
    const QPoint red = preview->mapToGlobal(QPoint(300, 120));
    QImage screen;
    ASSERT_TRUE(ProcessEventsUntil([&] {
      screen = testsupport::ScreenShot();
      return Near(screen.pixelColor(red), Qt::red);
    }, std::chrono::seconds(30)));
    const QRect area(dialog_->mapToGlobal(QPoint(0, 0)), dialog_->size());
    ASSERT_GT(area.width(), 700);
    EXPECT_TRUE(testsupport::SaveScreenshot(screen.copy(area),
                                            std::string("settings-audio-video-") + name));
    dialog_->hide();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !webcam_->isVisible(); }));
  }
  ColorManager::Instance()->SetScheme(ColorManager::kLight);
}

}  // namespace
