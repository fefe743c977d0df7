// What a page changes reaches the parts that use the setting: real input on the page, the whole
// document to the core stand-in, the stand-in's change records back over the real Application
// pipe into the mirror, and from there to the shortcuts, the clipboard, the shared-area border,
// the proxy and the hold music, connected as the shell connects them.

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QTabBar>

#include "common/foundation/shortcut-table.h"
#include "common/media/hold-music-controller.h"
#include "contacts-test-support.h"
#include "gui/account/profile-manager.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/clipboard/clipboard-manager-linux.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/main-window/rating-widget.h"
#include "gui/overlays/shared-area-border.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/shell/hold-music-environment.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/desktop-color-scheme.h"
#include "gui/toolkit/shortcut-editor.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/private-pulse.h"
#include "support/process-events.h"
#include "support/settings-portal.h"
#include "support/test-env.h"

namespace {

using testsupport::CoreCommands;
using testsupport::CoreControl;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

// A border that only notes whether it would be on screen.
class NotedBorder : public SharedAreaBorder {
 public:
  void ShowBorder() override { shown = true; }
  void HideBorder() override { shown = false; }
  void ApplyPlacement() override {}
  bool shown = false;
};

class SettingsRelaysTest : public contactstest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(core_.Start(coreArgs_));
    appServer_ = std::make_unique<ApplicationIPCServer>();
    appServer_->StartListening(false);
    ConfigManager* config = ConfigManager::Instance();
    ASSERT_TRUE(config->Init());
    dialog_ = std::make_unique<ConfigurationDialog>();
    using D = ConfigurationDialog;
    // The main window's relays and the output controller's commands.
    QObject::connect(config, &ConfigManager::ConfigurationUpdatedSignal, dialog_.get(),
                     &D::ConfigurationUpdated);
    QObject::connect(appServer_.get(), &ApplicationIPCServer::AudioDevicesSignal, dialog_.get(),
                     &D::AudioDevices);
    QObject::connect(dialog_.get(), &D::OutSaveConfigurationSignal, &output_,
                     &UiOutputController::SaveConfiguration);
    QObject::connect(dialog_.get(), &D::OutSaveOutputAudioConfigurationSignal, &output_,
                     &UiOutputController::SaveOutputAudioConfiguration);
    // The input controller's rows for the shortcuts and the proxy.
    QObject::connect(config, &ConfigManager::ShortcutsHasChangedSignal,
                     ShortcutsManager::Instance(), &ShortcutsManager::ShortcutsHasChanged);
    QObject::connect(config, &ConfigManager::ConfigurationUpdatedSignal, dialog_.get(),
                     [] { ProfileManager::ApplyProxySettings(); });
    // The document replayed as records, then every record the core sends.
    ASSERT_TRUE(config->ConnectSignals(appServer_.get()));
  }
  void TearDown() override {
    HoldMusicController::DeleteInstance();
    dialog_.reset();
    if (appServer_) appServer_->Stop();
    appServer_.reset();
    ConfigManager::DeleteInstance();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  }

  template <typename T>
  T* Control(const char* name) {
    T* control = dialog_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  void ShowTab(int index) {
    dialog_->findChild<QTabBar*>()->setCurrentIndex(index);
    dialog_->Show();
    ASSERT_TRUE(ShowActive(dialog_.get()));
  }
  std::size_t Sent() const { return CoreCommands("update_config_file").size(); }
  Json::Value LastDocument() const {
    return CoreCommands("update_config_file").back()["config_file"];
  }

  bool Key(const std::string& keys) { return Xdo("key --delay 30 " + keys); }
  bool Type(const std::string& text) { return Xdo("type --delay 30 '" + text + "'"); }
  bool Click(QWidget* widget) { return ClickAt(widget, widget->rect().center()); }
  bool Tick(QCheckBox* box) { return ClickAt(box, QPoint(8, box->height() / 2)); }
  // Opens the box's list with a real click and takes the item `steps` below the current one.
  bool Choose(QComboBox* box, int steps) {
    if (!Click(box)) return false;
    if (!ProcessEventsUntil([] { return QApplication::activePopupWidget() != nullptr; })) {
      return false;
    }
    for (int i = 0; i < std::abs(steps); ++i) {
      if (!Key(steps > 0 ? "Down" : "Up")) return false;
    }
    return Key("Return") &&
           ProcessEventsUntil([] { return QApplication::activePopupWidget() == nullptr; });
  }

  std::vector<std::string> coreArgs_{"--no-gui"};
  testsupport::CoreStandin core_;
  std::unique_ptr<ApplicationIPCServer> appServer_;
  UiOutputController output_;
  std::unique_ptr<ConfigurationDialog> dialog_;
};

TEST_F(SettingsRelaysTest, EachChangeReachesItsUserThroughTheCoresRecord) {
  dialog_->Init();
  testsupport::LogCapture log;
  ClipboardManagerLinux clipboard;
  NotedBorder border;
  border.SetGrabMode("Window");
  ASSERT_TRUE(border.shown);  // the stand-in's document: a window is framed
  const ShortcutDefinition* row = FindShortcutDefinition("user_list");
  ASSERT_NE(row, nullptr);
  const int userList = row->id;
  ASSERT_NE(ShortcutsManager::Instance()->Sequence(userList), QKeySequence("Ctrl+Shift+K"));

  struct Step {
    const char* what;
    int tab;
    std::function<bool()> act;
    std::function<bool()> reached;  // the user's state once the core's record is back
  };
  const std::vector<Step> steps = {
      {"shortcut", ConfigurationDialog::kShortcuts,
       [&] {
         ShortcutPushButton* recorder = Control<ShortcutWidget>("user_list")->Recorder();
         return Click(recorder) && ProcessEventsUntil([&] { return recorder->IsRecording(); }) &&
                Xdo("keydown ctrl keydown shift keydown k") &&
                ProcessEventsUntil([&] { return !recorder->IsRecording(); }) &&
                Xdo("keyup k keyup shift keyup ctrl");
       },
       [&] {
         return ShortcutsManager::Instance()->Sequence(userList) == QKeySequence("Ctrl+Shift+K");
       }},
      {"clipboard", ConfigurationDialog::kRemoteControl,
       [&] { return Tick(Control<QCheckBox>("clipboard")); },
       [&] { return log.Has("ClipboardManager: the clipboard is enabled"); }},
      {"border", ConfigurationDialog::kScreenSharing,
       [&] { return Tick(Control<QCheckBox>("border_window")); }, [&] { return !border.shown; }},
      {"proxy on", ConfigurationDialog::kAdvanced,
       [&] { return Tick(Control<QCheckBox>("proxy_enabled")); },
       [&] { return QNetworkProxy::applicationProxy().type() == QNetworkProxy::HttpProxy; }},
      {"proxy host", ConfigurationDialog::kAdvanced,
       [&] {
         return Click(Control<QLineEdit>("hostname")) && Type("proxy.example") && Key("Return");
       },
       [&] { return QNetworkProxy::applicationProxy().hostName() == "proxy.example"; }},
      {"proxy port", ConfigurationDialog::kAdvanced,
       [&] { return Click(Control<QLineEdit>("port")) && Type("8080") && Key("Return"); },
       [&] { return QNetworkProxy::applicationProxy().port() == 8080; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::size_t before = Sent();
    ShowTab(step.tab);
    EXPECT_FALSE(step.reached());
    ASSERT_TRUE(step.act());
    ASSERT_TRUE(ProcessEventsUntil([&] { return Sent() > before; }));
    // The user moves only with the core's record, which follows the stand-in's storing.
    EXPECT_TRUE(ProcessEventsUntil([&] { return step.reached(); }));
  }
  const Json::Value document = LastDocument();
  EXPECT_EQ(document["shortcuts"]["user_list"]["portable_text"], "Ctrl+Shift+K");
  EXPECT_EQ(document["clipboard"]["enabled"], true);
  EXPECT_EQ(document["users_options"]["show_shared_area_border"]["window"], false);
  EXPECT_EQ(document["proxy"]["port"], 8080);

  // A new language is marked pending in the core's document and the mirror, for the account
  // thread to tell the server at the next sign-in.
  ShowTab(ConfigurationDialog::kGeneral);
  contactstest::SeenBox question;
  CloseNextBoxWithKey(&question);
  const std::size_t before = Sent();
  ASSERT_TRUE(Choose(Control<QComboBox>("language"), 4));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Sent() > before && question.seen; }));
  EXPECT_EQ(LastDocument()["misc"]["language"], "fr");
  EXPECT_EQ(LastDocument()["misc"]["language_pending"], true);
  EXPECT_TRUE(ProcessEventsUntil([] {
    return ConfigManager::Instance()->Setting("misc", "language_pending") == Json::Value(true);
  }));
}

// The sink of the one playing stream, from "pactl list sink-inputs" and "pactl list sinks";
// empty when nothing plays.
std::string SinkOfTheStream(const testsupport::PrivatePulse& pulse) {
  std::string inputs;
  std::string sinks;
  if (pulse.Pactl("list sink-inputs short", &inputs) != 0 ||
      pulse.Pactl("list sinks short", &sinks) != 0) {
    return {};
  }
  // "<input>\t<sink index>\t..." and "<sink index>\t<name>\t...".
  const std::size_t tab = inputs.find('\t');
  if (tab == std::string::npos) return {};
  const std::string index = inputs.substr(tab + 1, inputs.find('\t', tab + 1) - tab - 1);
  std::size_t line = 0;
  while (line < sinks.size()) {
    const std::size_t end = sinks.find('\n', line);
    const std::string row = sinks.substr(line, end - line);
    if (row.rfind(index + "\t", 0) == 0) {
      const std::size_t from = index.size() + 1;
      return row.substr(from, row.find('\t', from) - from);
    }
    if (end == std::string::npos) break;
    line = end + 1;
  }
  return {};
}

TEST_F(SettingsRelaysTest, TheHoldMusicFollowsTheAudioPageAndItsBox) {
  testsupport::PrivatePulse pulse;
  ASSERT_TRUE(pulse.Start({"sink_a", "sink_b"}));
  HoldMusicController* music = HoldMusicController::Instance();
  music->SetTimings({10, 200, 50, 150});
  music->Init(std::make_unique<ShellHoldMusicEnvironment>(PresenceState::Instance()));
  ASSERT_FALSE(CoreControl(R"({"type":"audio_devices",
      "input":[{"guid":"0","name":"System"}],
      "output":[{"guid":"0","name":"System"},{"guid":"sink_a","name":"Sink A"},
                {"guid":"sink_b","name":"Sink B"}]})")
                   .isNull());

  // Hosting alone: the music plays on the system's sink, the first one.
  PresenceState::Instance()->SetSessionId("s-1");
  ASSERT_TRUE(ProcessEventsUntil([&] { return SinkOfTheStream(pulse) == "sink_a"; }));

  // "Sink B" in the audio page: the document, the device command, and the music moves.
  dialog_->Init();
  ShowTab(ConfigurationDialog::kVideo);
  QComboBox* output = Control<QComboBox>("audio_output");
  ASSERT_TRUE(ProcessEventsUntil([&] { return output->findData("sink_b") >= 0; }));
  const std::size_t before = Sent();
  ASSERT_TRUE(Choose(output, output->findData("sink_b") - output->currentIndex()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Sent() > before; }));
  EXPECT_EQ(LastDocument()["audio"]["audio_output_device_guid"], "sink_b");
  EXPECT_EQ(LastDocument()["audio"]["audio_output_device_name"], "Sink B");
  EXPECT_EQ(LastDocument()["audio"]["hold_music_enabled"], true);
  ASSERT_TRUE(ProcessEventsUntil([] { return !CoreCommands("set_audio_output_device").empty(); }));
  EXPECT_EQ(CoreCommands("set_audio_output_device").back()["device_guid"], "sink_b");
  EXPECT_TRUE(ProcessEventsUntil([&] { return SinkOfTheStream(pulse) == "sink_b"; }));
  EXPECT_EQ(music->OutputDeviceId(), "sink_b");

  // Unticking "Play music while I wait alone": the whole document says so, and the music ends
  // once the core reports it.
  ShowTab(ConfigurationDialog::kGeneral);
  QCheckBox* box = Control<QCheckBox>("hold_music_enabled");
  ASSERT_TRUE(box->isChecked());
  const std::size_t sent = Sent();
  ASSERT_TRUE(Tick(box));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Sent() > sent; }));
  const Json::Value document = LastDocument();
  EXPECT_EQ(document["audio"]["hold_music_enabled"], false);
  EXPECT_EQ(document["audio"]["audio_output_device_guid"], "sink_b");  // sent whole
  EXPECT_TRUE(document["misc"].isMember("language"));
  EXPECT_TRUE(ProcessEventsUntil([&] { return !music->IsPlaying(); }));
  EXPECT_TRUE(ProcessEventsUntil([&] { return SinkOfTheStream(pulse).empty(); }));
  PresenceState::Instance()->SetSessionId("");
}

// The core's document without "hold_music_enabled", so the first reading is of an absent value.
class HoldMusicSettingTest : public SettingsRelaysTest {
 protected:
  void SetUp() override {
    const std::string document = testsupport::Dirs().root + "/no-hold-music.json";
    std::ofstream(document) << R"({"audio":{"audio_output_device_guid":"0"},"misc":{}})";
    coreArgs_ = {"--no-gui", "--config-file", document};
    SettingsRelaysTest::SetUp();
  }
};

// The box and the music read the stored value alike, whatever its form: the box shows whether
// the music plays.
TEST_F(HoldMusicSettingTest, TheBoxAndTheMusicReadTheStoredValueAlike) {
  HoldMusicController* music = HoldMusicController::Instance();
  music->SetTimings({10, 200, 50, 150});
  music->Init(std::make_unique<ShellHoldMusicEnvironment>(PresenceState::Instance()));
  PresenceState::Instance()->SetSessionId("s-1");  // hosting alone
  dialog_->Init();
  QCheckBox* box = Control<QCheckBox>("hold_music_enabled");
  struct Row {
    const char* stored;  // JSON text; null: absent
    bool on;
  };
  const Row rows[] = {
      {nullptr, true}, {"null", false}, {"true", true}, {"false", false},
      {R"("off")", true}, {"0", false}, {"[]", true}, {"{}", true}, {"false", false}, {"2", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored ? row.stored : "absent");
    if (row.stored) {
      Json::Value command = Parse(R"({"type":"set_config","section":"audio",
                                      "key":"hold_music_enabled"})");
      command["value"] = Parse(row.stored);
      ASSERT_FALSE(CoreControl(command).isNull());
      ASSERT_TRUE(ProcessEventsUntil([&] {
        const auto stored = ConfigManager::Instance()->StoredSetting("audio", "hold_music_enabled");
        return stored && *stored == command["value"];
      }));
    } else {
      ASSERT_FALSE(ConfigManager::Instance()->StoredSetting("audio", "hold_music_enabled"));
    }
    EXPECT_TRUE(ProcessEventsUntil([&] { return box->isChecked() == row.on; }));
    EXPECT_EQ(music->ShouldPlay(), row.on);
    EXPECT_TRUE(ProcessEventsUntil([&] { return music->IsPlaying() == row.on; }));
    // A settings window built now, handed the stored audio settings, shows the same.
    ConfigurationDialog fresh;
    const Json::Value audio = ConfigManager::Instance()->Configuration()["audio"];
    for (const std::string& key : audio.getMemberNames()) {
      Json::Value record;
      record["configuration_type"] = "audio";
      record["configuration_key"] = key;
      record["configuration_value"] = audio[key];
      fresh.ConfigurationUpdated(record);
    }
    EXPECT_EQ(fresh.findChild<QCheckBox*>("hold_music_enabled")->isChecked(), row.on);
  }
  EXPECT_EQ(Sent(), 0u);  // reading saves nothing
  PresenceState::Instance()->SetSessionId("");
}

// The core's document without a "rating" section: the rating is offered after a session.
class RatingSettingTest : public SettingsRelaysTest {
 protected:
  void SetUp() override {
    const std::string document = testsupport::Dirs().root + "/no-rating.json";
    std::ofstream(document) << R"({"misc":{}})";
    coreArgs_ = {"--no-gui", "--config-file", document};
    SettingsRelaysTest::SetUp();
  }
};

// "Ask me how my sessions went" shows whether the rating is offered, whatever the stored value:
// ticked while nothing is stored, as the offer is made then.
TEST_F(RatingSettingTest, TheBoxShowsWhetherTheRatingIsOffered) {
  dialog_->Init();
  QCheckBox* box = Control<QCheckBox>("enabled");
  const auto offered = [] {
    const Json::Value rating = ConfigManager::Instance()->Configuration()["rating"];
    return RatingWidget::OfferRule(rating, 1'900'000'000, [] { return 0u; });
  };
  struct Row {
    const char* stored;  // JSON text; null: absent
    bool on;
  };
  const Row rows[] = {{nullptr, true}, {"false", false}, {"true", true}, {"null", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored ? row.stored : "absent");
    if (row.stored) {
      Json::Value command = Parse(R"({"type":"set_config","section":"rating","key":"enabled"})");
      command["value"] = Parse(row.stored);
      ASSERT_FALSE(CoreControl(command).isNull());
      ASSERT_TRUE(ProcessEventsUntil([&] {
        const auto stored = ConfigManager::Instance()->StoredSetting("rating", "enabled");
        return stored && *stored == command["value"];
      }));
    } else {
      ASSERT_FALSE(ConfigManager::Instance()->StoredSetting("rating", "enabled"));
    }
    EXPECT_EQ(offered(), row.on);
    EXPECT_TRUE(ProcessEventsUntil([&] { return box->isChecked() == row.on; }));
    // A settings window built now is handed the stored settings: it shows the same.
    ConfigurationDialog fresh;
    const Json::Value rating = ConfigManager::Instance()->Configuration()["rating"];
    for (const std::string& key : rating.getMemberNames()) {
      Json::Value record;
      record["configuration_type"] = "rating";
      record["configuration_key"] = key;
      record["configuration_value"] = rating[key];
      fresh.ConfigurationUpdated(record);
    }
    EXPECT_EQ(fresh.findChild<QCheckBox*>("enabled")->isChecked(), row.on);
  }
  EXPECT_EQ(Sent(), 0u);  // reading saves nothing
}

VELNOR_CHILD(settings_scheme_portal) {
  return testsupport::ServeSettingsPortal(args);
}

// The desktop's preference played by a settings portal on a session bus of the test's own, light
// at first; the colours follow it as the launcher has them follow it.
class SchemeFollowsTheDesktopTest : public SettingsRelaysTest {
 protected:
  void SetUp() override {
    if (QCoreApplication::instance()) GTEST_SKIP() << "needs a process of its own";
    ASSERT_TRUE(bus_.Start());
    for (const auto& [name, value] : bus_.Env()) setenv(name.c_str(), value.c_str(), 1);
    ASSERT_TRUE(portal_.Start("settings_scheme_portal", bus_, 2));
    SettingsRelaysTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ColorManager* colors = ColorManager::Instance();
    colors->SetScheme(ReadPortalColorScheme());
    FollowDesktopColorScheme(colors, true, [colors](int next) { colors->SetScheme(next); });
  }

  // The dialog's surface as drawn is the scheme's.
  bool DrawnIn(int scheme) {
    return ProcessEventsUntil([&] {
      if (ColorManager::Instance()->Scheme() != scheme) return false;
      const QColor surface(ColorManager::Instance()->Color(PaletteColor::Surface));
      const QImage picture = dialog_->grab().toImage();
      return picture.pixelColor(dialog_->TabContent(0)->mapTo(dialog_.get(), QPoint(2, 2))) ==
             surface;
    });
  }

  testsupport::PrivateSessionBus bus_;
  testsupport::SettingsPortalProcess portal_;
};

TEST_F(SchemeFollowsTheDesktopTest, SystemFollowsThePortalAndAnExplicitSchemeHolds) {
  dialog_->Init();
  ShowTab(ConfigurationDialog::kGeneral);
  ASSERT_TRUE(DrawnIn(ColorManager::kLight));
  QComboBox* scheme = Control<QComboBox>("color_scheme");
  ASSERT_EQ(scheme->currentData().toString(), "system");

  // "Dark": the document says so and the desktop's light no longer counts.
  ASSERT_TRUE(Choose(scheme, scheme->findData("dark") - scheme->currentIndex()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Sent() == 1; }));
  EXPECT_EQ(LastDocument()["misc"]["color_scheme"], "dark");
  EXPECT_TRUE(DrawnIn(ColorManager::kDark));
  EXPECT_EQ(ExplicitColorScheme(), ColorManager::kDark);

  // "System": the desktop's light at once, then its dark and its light again.
  ASSERT_TRUE(Choose(scheme, scheme->findData("system") - scheme->currentIndex()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Sent() == 2; }));
  EXPECT_EQ(LastDocument()["misc"]["color_scheme"], "system");
  EXPECT_TRUE(DrawnIn(ColorManager::kLight));
  portal_.SetPreference(1);
  EXPECT_TRUE(DrawnIn(ColorManager::kDark));
  portal_.SetPreference(2);
  EXPECT_TRUE(DrawnIn(ColorManager::kLight));
}

}  // namespace
