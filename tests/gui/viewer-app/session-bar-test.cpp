// The viewer's session bar controller in a real viewer: the core's session messages over the
// Application pipe, the device orders on the recorded Service pipe, every bar's wiring and the
// shortcuts.

#include <algorithm>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "common/media/sound-effects.h"
#include "gui/app/config-manager.h"
#include "gui/app/link-metrics-store.h"
#include "gui/app/nc-global-data.h"
#include "gui/clipboard/clipboard-manager.h"
#include "gui/toolkit/utils.h"
#include "gui/session/device-split-button.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/session/share-buttons.h"
#include "gui/session/share-menu.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/session-badges.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer-app/session-bar-timings.h"
#include "gui/viewer/admin-share-widget.h"
#include "gui/viewer/app-bar-menu-item-widget.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/viewer/native-client-output.h"
#include "gui/viewer/nc-statistics-dialog.h"
#include "gui/viewer/presenter-restriction-widget.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/session-quality-widget.h"
#include "gui/viewer/users-list-widget.h"
#include "support/color-schemes.h"
#include "support/log-capture.h"
#include "viewer-test-support.h"

namespace viewerapptest {
namespace {

using testsupport::Parse;

bool Logged(const testsupport::LogCapture& log, const std::string& text) {
  const std::vector<std::string> texts = log.Texts();
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class SessionBarTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    if (IsSkipped()) return;
    bar_ = viewer_->SessionBarForTesting();
    ASSERT_NE(bar_, nullptr);
    recorder_.RecordEverySignal(bar_);
    // Connected after the viewer: when this has seen a message, the bar has handled it.
    QObject::connect(NativeClientOutput::Instance()->Object(),
                     &NativeClientOutputObject::OnMessageSignal, &dispatched_,
                     [this](const QString& type, const Json::Value&) { ++handled_[type]; });
  }
  void TearDown() override {
    CurrentSessionBarTimings() = SessionBarTimings();
    ViewerTest::TearDown();
  }

  // A session message of the core, waited for until the bar has handled it.
  void Message(const std::string& type, const Json::Value& payload) {
    const int before = handled_.value(QString::fromStdString(type));
    CoreEvent([&](SessionEventEncoder& e) { e.Message(type, payload); });
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return handled_.value(QString::fromStdString(type)) > before; }, 30s))
        << type;
  }
  void Message(const std::string& type, const char* payload) { Message(type, Parse(payload)); }

  // The bar's own signals of these names, in order.
  QStringList Recorded(const QStringList& names) const {
    QStringList lines;
    for (const QString& line : recorder_.Lines()) {
      for (QString name : names) {
        // The recorder names signals without their suffix.
        if (name.endsWith("Signal")) name.chop(6);
        if (line.startsWith(name + "(")) lines.append(line);
      }
    }
    return lines;
  }

  void InitOk() {
    Message("init", R"({"status":"ok","privileges":"user","session_token":"me","username":"Me",
                        "use_engine_os":"Windows","session_id":"s-1"})");
  }

  NCSessionBarWidget* bar_ = nullptr;
  testsupport::SignalRecorder recorder_;
  QObject dispatched_;
  QMap<QString, int> handled_;
};

// A viewed session from its start: the bars follow "init", the list, the connection, the chat,
// an interruption and the recording.
TEST_F(SessionBarTest, ASessionDrivesEveryBar) {
  InitOk();
  EXPECT_EQ(NCGlobalData::Instance()->HostVersion(), "2.1.6");
  EXPECT_FALSE(bar_->MeshCapable());
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    EXPECT_FALSE(bar->MeshCapable());
    EXPECT_FALSE(bar->IsAdministrator());
  }

  recorder_.Clear();
  Message("userlist", R"({"list":[
      {"session_token":"0","username":"Host","contact_email":"host@example.com","privileges":"administrator"},
      {"session_token":"t1","username":"Ann","contact_email":"ann@example.com","audio_input_state":"muted"},
      {"session_token":"t2","username":"Bo","privileges":"user"}]})");
  for (const char* token : {"0", "t1", "t2"}) EXPECT_NE(bar_->UsersList()->FindRow(token), nullptr);
  EXPECT_EQ(Recorded({"OutClearParticipantsSignal", "OutParticipantSignal",
                      "OutAudioInputStateSignal"}),
            (QStringList{"OutClearParticipants()",
                         R"(OutParticipant("local","Me",""))",
                         R"(OutParticipant("0","Host","host@example.com"))",
                         R"(OutParticipant("t1","Ann","ann@example.com"))",
                         R"(OutAudioInputState("t1","muted"))",
                         R"(OutParticipant("t2","Bo",""))"}));

  Message("connected", "{}");
  EXPECT_TRUE(bar_->DurationTimer()->isActive());
  EXPECT_TRUE(bar_->NetworkQualityTimer()->isActive());
  for (NativeSessionControlBar* bar : bar_->Bars()) EXPECT_TRUE(bar->MoreButton()->isEnabled());

  for (int i = 0; i < 2; ++i) {
    Message("chat_message", R"({"session_token":"t1","message":"hi"})");
  }
  Message("chat_message", R"({"session_token":"stranger","message":"hi"})");
  EXPECT_EQ(bar_->UnreadChatCount(), 2);
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    EXPECT_EQ(bar->ChatEntryAction()->text(), "Chat (2)");
    EXPECT_TRUE(bar->HubBadge()->IsActive());
  }

  recorder_.Clear();
  Message("connection_interrupted", "{}");
  EXPECT_FALSE(bar_->DurationTimer()->isActive());
  EXPECT_FALSE(bar_->NetworkQualityTimer()->isActive());
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    EXPECT_FALSE(bar->MoreButton()->isEnabled());
    EXPECT_FALSE(bar->MicButton()->isEnabled());
    if (!bar->IsStandalone()) {
      EXPECT_EQ(bar->QualityBadge()->Quality(), 0);
    }
  }
  EXPECT_EQ(Recorded({"OutNotificationSignal"}).size(), 1);
  EXPECT_TRUE(Recorded({"OutNotificationSignal"}).value(0).contains("Connection interrupted"));

  Message("session_record", R"({"state":"started"})");
  EXPECT_TRUE(bar_->Recording());
  Message("session_record", R"({"state":7})");
  EXPECT_FALSE(bar_->Recording());
}

TEST_F(SessionBarTest, AFailedInitChangesNothing) {
  InitOk();
  const std::string session = NCGlobalData::Instance()->SessionId();
  testsupport::LogCapture log;
  Message("init", R"({"status":"error","privileges":"administrator","session_id":"other",
                      "headers":{"VELNOR_CAPABILITIES":"mesh"}})");
  EXPECT_TRUE(Logged(log, "NC user list : init failed."));
  EXPECT_EQ(NCGlobalData::Instance()->SessionId(), session);
  EXPECT_FALSE(bar_->MeshCapable());
  for (NativeSessionControlBar* bar : bar_->Bars()) EXPECT_FALSE(bar->IsAdministrator());
}

TEST_F(SessionBarTest, CapabilitiesAndCtrlAltDelFollowInit) {
  const struct {
    const char* capabilities;
    const char* privileges;
    const char* os;
    bool service;
    bool mesh;
    bool administrator;
    bool ctrlAltDel;
  } rows[] = {
      {"audio,mesh", "administrator", "Windows", true, true, true, true},
      {"mesh", "administrator", "Windows", false, true, true, false},
      {"meshy, mesh", "administrator", "Linux", true, false, true, false},
      {"", "user", "Windows", true, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.capabilities);
    Json::Value init = Parse(R"({"status":"ok","session_token":"me"})");
    init["privileges"] = row.privileges;
    init["use_engine_os"] = row.os;
    init["running_as_service"] = row.service;
    init["headers"]["VELNOR_CAPABILITIES"] = row.capabilities;
    Message("init", init);
    EXPECT_EQ(bar_->MeshCapable(), row.mesh);
    for (NativeSessionControlBar* bar : bar_->Bars()) {
      EXPECT_EQ(bar->MeshCapable(), row.mesh);
      EXPECT_EQ(bar->IsAdministrator(), row.administrator);
      EXPECT_EQ(bar->CtrlAltDelAllowed(), row.ctrlAltDel);
    }
  }
}

// Statistics of a link reach the dialogs of that participant's shares only.
TEST_F(SessionBarTest, StatisticsGoToTheSharesOfTheirLink) {
  CurrentSessionBarTimings().statisticsShowDelayMs = 0;
  QWidget window;
  window.setWindowTitle("Shared window");
  for (const char* key : {"0", "0/abc", "01", "t1"}) {
    const QString share = QString::fromUtf8(key);
    bar_->TogglePeerWindow(share == "01" ? "01" : (share == "t1" ? "t1" : "0"), share, "Ann",
                           &window);
    ASSERT_NE(bar_->PeerWindow(share), nullptr);
  }
  const QList<NCStatisticsDialog*> routed = bar_->PeerWindowsOf("0");
  EXPECT_EQ(routed, (QList<NCStatisticsDialog*>{bar_->PeerWindow("0"), bar_->PeerWindow("0/abc")}));
  EXPECT_EQ(bar_->PeerWindowsOf("t1"), QList<NCStatisticsDialog*>{bar_->PeerWindow("t1")});
  // The second toggle closes; closing the share deletes.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return bar_->PeerWindow("t1")->isVisible(); },
                                              30s));
  bar_->TogglePeerWindow("t1", "t1", "Ann", &window);
  EXPECT_FALSE(bar_->PeerWindow("t1")->isVisible());
  QPointer<NCStatisticsDialog> gone = bar_->PeerWindow("01");
  bar_->ClosePeerWindow("01");
  EXPECT_EQ(bar_->PeerWindow("01"), nullptr);
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.isNull();
      },
      30s));
}

TEST_F(SessionBarTest, TheDurationReadsHoursOnlyFromTheFirstHour) {
  const struct {
    unsigned seconds;
    const char* shown;
  } rows[] = {{0, "00:00"}, {59, "00:59"}, {3599, "59:59"}, {3600, "01:00:00"},
              {360000, "100:00:00"}};
  for (const auto& row : rows) {
    bar_->DurationTimer()->setProperty("duration", row.seconds);
    QMetaObject::invokeMethod(bar_, "DurationSessionTimer");
    EXPECT_EQ(NCGlobalData::Instance()->SessionDuration(), row.shown);
    EXPECT_EQ(bar_->DurationTimer()->property("duration").toUInt(), row.seconds + 1);
  }
}

// The microphone menu asks the core for its devices; the answer fills every bar's menu.
TEST_F(SessionBarTest, TheMicrophoneMenuAsksForDevices) {
  service_.Clear();
  emit bar_->PanelBar()->MicMenuAboutToOpenSignal();
  const std::optional<Json::Value> asked = service_.WaitForType("get_audio_devices");
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(Compact(*asked), R"({"force_refresh":true,"type":"get_audio_devices"})");

  bar_->AudioDevices({{"0", "System"}, {"1", "System_Communication"}, {"g7", "USB Mic"}},
                     {{"g9", "Speakers"}}, true);
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    QStringList labels;
    for (const DeviceMenuSection& section : bar->MicButton()->Sections()) {
      for (const auto& device : section.devices) labels.append(device.second);
    }
    EXPECT_EQ(labels, (QStringList{"Same as System", "Same as System communication device",
                                   "[g7] USB Mic", "[g9] Speakers"}));
  }
}

// A pick goes to the core at once and is saved; two quick picks save both.
TEST_F(SessionBarTest, PicksAreSentAndSaved) {
  service_.Clear();
  emit bar_->PanelBar()->AudioDeviceSelectedSignal("mic", "0", "Whatever");
  ASSERT_TRUE(service_.WaitForCount("update_config_file", 1));
  ASSERT_TRUE(service_.WaitForCount("set_audio_input_device", 1));
  EXPECT_EQ(Compact(service_.OfType("set_audio_input_device")[0]),
            R"({"device_guid":"0","device_name":"System","type":"set_audio_input_device"})");
  const Json::Value first = service_.OfType("update_config_file")[0]["config_file"];
  EXPECT_EQ(first["audio"]["audio_input_device_name"].asString(), "System");

  emit bar_->FloatingBar()->AudioDeviceSelectedSignal("speaker", "g9", "Speakers");
  ASSERT_TRUE(service_.WaitForCount("update_config_file", 2));
  ASSERT_TRUE(service_.WaitForCount("set_audio_output_device", 1));
  const std::vector<Json::Value> saves = service_.OfType("update_config_file");
  // Whichever arrived last holds both picks.
  bool both = false;
  for (const Json::Value& save : saves) {
    const Json::Value& audio = save["config_file"]["audio"];
    both = both || (audio["audio_input_device_guid"].asString() == "0" &&
                    audio["audio_output_device_guid"].asString() == "g9");
  }
  EXPECT_TRUE(both);
}

TEST_F(SessionBarTest, WithoutTheCoreBothFailuresAreLogged) {
  service_.Stop();
  testsupport::LogCapture log;
  emit bar_->PanelBar()->VideoDeviceSelectedSignal("cam", "Camera");
  EXPECT_TRUE(Logged(log, "NCSessionBarWidget: set webcam device failed"));
  EXPECT_TRUE(Logged(log, "NCSessionBarWidget: save device configuration failed"));
}

// Each entry of a bar reaches its signal or slot.
TEST_F(SessionBarTest, EveryBarEntryActs) {
  NativeSessionControlBar* window_bar = bar_->CreateWindowBar("t1", "t1");
  ASSERT_NE(window_bar, nullptr);
  ASSERT_EQ(bar_->Bars().size(), 5);
  struct Row {
    const char* name;
    std::function<void(NativeSessionControlBar*)> act;
    const char* signal;  // the controller's signal it raises
  };
  const Row rows[] = {
      {"camera chooser", [](NativeSessionControlBar* b) { emit b->CamChooseImageSignal(); },
       "OutShowVideoPreferences()"},
      {"share info", [](NativeSessionControlBar* b) { emit b->ShareButton()->RequestSharingInformationSignal(); },
       "OutGetOwnSharingInformation()"},
      {"share screen", [](NativeSessionControlBar* b) { emit b->ShareButton()->ChangeSharedScreenIndexSignal(2); },
       "OutShareScreenIndex(2)"},
      {"share window", [](NativeSessionControlBar* b) { emit b->ShareButton()->ChangeSharedWindowIndexSignal(7); },
       "OutShareWindowIndex(7)"},
      {"share nothing", [](NativeSessionControlBar* b) { emit b->ShareButton()->SwitchToShareNothingModeSignal(); },
       "OutStopScreenShare()"},
      {"restriction", [](NativeSessionControlBar* b) { emit b->RestrictionWidget()->RestrictionChangedSignal("draw"); },
       R"(OutScreenRestriction("draw"))"},
      {"show screen", [](NativeSessionControlBar* b) { emit b->ShowScreenSignal("t1"); },
       R"(OutShowScreen("t1"))"},
      {"preferences", [](NativeSessionControlBar* b) { b->PreferencesAction()->trigger(); },
       "OutShowPreferences()"},
      {"erase mine", [](NativeSessionControlBar* b) { b->EraseMineAction()->trigger(); },
       "OutEraseDrawing()"},
      {"erase all", [](NativeSessionControlBar* b) { b->EraseAllAction()->trigger(); },
       "OutEraseAllDrawings()"},
      {"fullscreen", [](NativeSessionControlBar* b) { b->FullscreenAction()->trigger(); },
       "Fullscreen()"},
      {"ctrl alt del", [](NativeSessionControlBar* b) { b->CtrlAltDelAction()->trigger(); },
       R"(OutMessage({"data":{"command":"ctrl_alt_del"},"type":"command"}))"},
      {"user list", [](NativeSessionControlBar* b) { b->UserListAction()->trigger(); },
       R"(OutShowApplication("session"))"},
      {"session hub", [](NativeSessionControlBar* b) { b->SessionHubAction()->trigger(); },
       "ShowVideoWindow("},
      {"end", [](NativeSessionControlBar* b) { b->EndButton()->click(); }, "OutQuit()"},
      {"admin share nothing",
       [](NativeSessionControlBar* b) {
         emit b->AdminShareWidget()->OutMessageSignal(Parse(R"({"type":"share_nothing_request"})"));
       },
       "OutSetAudioInputMuted(false,true)"},
  };
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " on bar " +
                   std::to_string(bar_->Bars().indexOf(bar)));
      recorder_.Clear();
      row.act(bar);
      const QStringList lines = recorder_.Lines();
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return line.startsWith(QString::fromUtf8(row.signal));
      })) << lines.join(" ").toStdString();
    }
  }
  // Window bars keep their quality and mode to themselves.
  recorder_.Clear();
  emit window_bar->QualityWidget()->OutSessionQualitySignal("best_image");
  EXPECT_TRUE(Recorded({"OutSessionQualitySignal"}).isEmpty());
  emit bar_->PanelBar()->QualityWidget()->OutSessionQualitySignal("best_image");
  EXPECT_EQ(Recorded({"OutSessionQualitySignal"}),
            QStringList{R"(OutSessionQuality("best_image"))"});
  // Modifier keys: every bar follows the one clicked.
  recorder_.Clear();
  window_bar->ModifierKeysAction()->trigger();
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    EXPECT_EQ(bar->ModifierKeysAction()->isChecked(), window_bar->ModifierKeysAction()->isChecked());
  }
  EXPECT_EQ(Recorded({"OutEnableModifierKeysSignal"}).size(), 1);
  // A zoom change on a window bar checks every bar's zoom row.
  recorder_.Clear();
  emit window_bar->ZoomRow()->ZoomValueChangedSignal(150);
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    EXPECT_TRUE(bar->ZoomRow()->IsChecked());
    EXPECT_FALSE(bar->ScaleToFitRow()->IsChecked());
    EXPECT_EQ(bar->ZoomRow()->Zoom(), 150u);
  }
  EXPECT_EQ(Recorded({"OutScaleWindowSignal"}),
            QStringList{R"(OutScaleWindow({"type":"scale_original_size","value":150}))"});
  // A destroyed window bar leaves the fan-out.
  delete window_bar;
  EXPECT_EQ(bar_->Bars().size(), 4);
}

TEST_F(SessionBarTest, ShortcutsActOnlyFromTheViewersHook) {
  viewer_->show();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isVisible(); }, 30s));
  const struct {
    const char* event;
    const char* signal;  // empty: nothing
  } rows[] = {
      {R"({"type":"end_session","event":"detected","hook":"host_hook"})", ""},
      {R"({"type":"end_session","event":"detected"})", ""},
      {R"({"type":"fullscreen","event":"detected","hook":"native_client_hook"})",
       "ActiveWindowFullscreen()"},
      {R"({"type":"next_share_window","event":"detected","hook":"native_client_hook"})",
       "NextShareWindow()"},
      {R"({"type":"user_list","event":"detected","hook":"native_client_hook"})",
       R"(OutShowApplication("session"))"},
      {R"({"type":"chat","event":"detected","hook":"native_client_hook"})",
       "OutSetChatDockOpen(true)"},
      {R"({"type":"fullscreen","event":"changed"})", ""},
      {R"({"type":"record_session","event":"detected","hook":"native_client_hook"})", ""},
      // Last: the viewer closes.
      {R"({"type":"end_session","event":"detected","hook":"native_client_hook"})", "OutQuit()"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.event);
    recorder_.Clear();
    QMetaObject::invokeMethod(bar_, "Shortcuts", Q_ARG(Json::Value, Parse(row.event)));
    if (*row.signal) {
      EXPECT_TRUE(recorder_.Lines().contains(QString::fromUtf8(row.signal)))
          << recorder_.Lines().join(" ").toStdString();
    } else {
      EXPECT_TRUE(recorder_.Lines().isEmpty()) << recorder_.Lines().join(" ").toStdString();
    }
  }
}

// A detected mode shortcut acts on the bar of the window that is active for real (the window
// manager activates it): the viewer's own, a screen window's, or none while another window is.
TEST_F(SessionBarTest, ModeShortcutsGoToTheActiveWindowsBar) {
  NativeSessionControlBar* window_bar = bar_->CreateWindowBar("t1", "t1");
  ASSERT_NE(window_bar, nullptr);
  QWidget screenWindow;
  screenWindow.setWindowTitle("Screen window");
  auto* layout = new QVBoxLayout(&screenWindow);
  layout->addWidget(window_bar);
  screenWindow.resize(640, 200);
  QWidget elsewhere;
  elsewhere.setWindowTitle("Another window");
  elsewhere.resize(200, 100);
  viewer_->show();
  for (QWidget* window : {static_cast<QWidget*>(viewer_.get()), &screenWindow, &elsewhere}) {
    ASSERT_TRUE(testsupport::WaitExposed(window));
  }
  QMap<NativeSessionControlBar*, int> drawn;
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    QAction* draw = bar->InteractionModeWidget()->ActionOf("draw");
    ASSERT_NE(draw, nullptr);
    QObject::connect(draw, &QAction::triggered, &screenWindow, [&drawn, bar] { ++drawn[bar]; });
  }
  const struct {
    const char* name;
    QWidget* active;
    NativeSessionControlBar* target;  // null: no bar
  } rows[] = {
      {"viewer", viewer_.get(), bar_->PanelBar()},
      {"screen window", &screenWindow, window_bar},
      {"another window", &elsewhere, nullptr},
      {"viewer again", viewer_.get(), bar_->PanelBar()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string activate = "xdotool windowactivate --sync " +
                                 std::to_string(row.active->winId()) + " >/dev/null 2>&1";
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] {
          if (QApplication::activeWindow() == row.active) return true;
          return std::system(activate.c_str()) == 0 && QApplication::activeWindow() == row.active;
        },
        30s));
    drawn.clear();
    QMetaObject::invokeMethod(
        bar_, "Shortcuts",
        Q_ARG(Json::Value,
              Parse(R"({"type":"viewer_draw_mode","event":"detected","hook":"native_client_hook"})")));
    if (row.target) {
      EXPECT_EQ(drawn, (QMap<NativeSessionControlBar*, int>{{row.target, 1}}));
    } else {
      EXPECT_TRUE(drawn.isEmpty());
    }
  }
  delete window_bar;
}

// "changed" copies a row's key sequence onto the bars; "end_session" only onto the viewer
// window's bar.
TEST_F(SessionBarTest, ChangedShortcutsReachTheBars) {
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    bar->ToolbarAction()->setShortcut(QKeySequence());
    bar->EndButton()->setShortcut(QKeySequence());
  }
  QMetaObject::invokeMethod(bar_, "Shortcuts",
                            Q_ARG(Json::Value, Parse(R"({"type":"session_bar","event":"changed"})")));
  QMetaObject::invokeMethod(bar_, "Shortcuts",
                            Q_ARG(Json::Value, Parse(R"({"type":"end_session","event":"changed"})")));
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    EXPECT_EQ(bar->ToolbarAction()->shortcut(), ViewerShortcutSequence(0));
    EXPECT_EQ(bar->EndButton()->shortcut().isEmpty(), bar != bar_->PanelBar());
  }
  EXPECT_FALSE(ViewerShortcutSequence(0).isEmpty());
}

// The rest of a bar's entries, each on every bar: a signal of the controller, or a device order
// on the core's Service pipe.
TEST_F(SessionBarTest, EveryOtherBarEntryActs) {
  viewer_->show();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isVisible(); }, 30s));
  NativeSessionControlBar* window_bar = bar_->CreateWindowBar("t1", "t1");
  ASSERT_NE(window_bar, nullptr);
  struct Row {
    const char* name;
    std::function<void(NativeSessionControlBar*)> act;
    const char* signal;   // the controller's signal it raises; empty: none looked at
    const char* command;  // the Service pipe message it sends; empty: none looked at
    bool windowBars;      // window bars have this entry wired too
  };
  const Row rows[] = {
      {"mic toggled", [](NativeSessionControlBar* b) { emit b->MicToggledSignal(); },
       "OutSetAudioInputMuted(", "", true},
      {"mute action", [](NativeSessionControlBar* b) { b->MuteAction()->trigger(); },
       "OutSetAudioInputMuted(", "", true},
      {"cam toggled", [](NativeSessionControlBar* b) { emit b->CamToggledSignal(); },
       "OutSetWebcamMuted(", "send_statistics", true},
      {"mic menu", [](NativeSessionControlBar* b) { emit b->MicMenuAboutToOpenSignal(); }, "",
       "get_audio_devices", true},
      {"audio device", [](NativeSessionControlBar* b) { emit b->AudioDeviceSelectedSignal("mic", "5", "Headset"); },
       "", "set_audio_input_device", true},
      {"speaker device", [](NativeSessionControlBar* b) { emit b->AudioDeviceSelectedSignal("speaker", "6", "Speakers"); },
       "", "set_audio_output_device", true},
      {"camera device", [](NativeSessionControlBar* b) { emit b->VideoDeviceSelectedSignal("cam", "Camera"); },
       "", "set_webcam_device", true},
      {"camera background", [](NativeSessionControlBar* b) { emit b->CamBackgroundSelectedSignal("/tmp/b.png"); },
       "", "set_webcam_background", true},
      {"share area", [](NativeSessionControlBar* b) { emit b->ShareButton()->ChangeSharedScreenAreaSignal(1, QRect(0, 0, 8, 8)); },
       "OutShareScreenArea(", "", true},
      {"save area rects", [](NativeSessionControlBar* b) { emit b->ShareButton()->SaveScreenAreaRectsSignal(Json::Value(Json::arrayValue)); },
       "OutSaveScreenAreaRects(", "", true},
      {"swap button", [](NativeSessionControlBar* b) { b->SwapButton()->click(); }, "RequestSwap(false)",
       "", true},
      {"take presenter", [](NativeSessionControlBar* b) { b->TakePresenterAction()->trigger(); },
       "RequestSwap(false)", "", true},
      {"toolbar", [](NativeSessionControlBar* b) { b->ToolbarAction()->trigger(); }, "OutToolBarShown(",
       "", true},
      {"chat entry", [](NativeSessionControlBar* b) { b->ChatEntryAction()->trigger(); },
       "OutSetChatDockOpen(", "", true},
      {"chat", [](NativeSessionControlBar* b) { b->ChatAction()->trigger(); }, "OutSetChatDockOpen(", "",
       true},
      {"hub", [](NativeSessionControlBar* b) { b->HubButton()->click(); }, "ShowVideoWindow(", "", true},
      {"fade away", [](NativeSessionControlBar* b) { b->FadeAwayAction()->trigger(); },
       "OutFadeAwayDrawings(", "", true},
      {"scale to fit", [](NativeSessionControlBar* b) { b->ScaleToFitRow()->trigger(); },
       R"(OutScaleWindow({"type":"scale_to_fit_window")", "", true},
      {"zoom row", [](NativeSessionControlBar* b) { b->ZoomRow()->trigger(); },
       R"(OutScaleWindow({"type":"scale_original_size")", "", true},
      {"interaction mode",
       [](NativeSessionControlBar* b) {
         emit b->InteractionModeWidget()->OutInteractionModeChangedSignal(Parse(R"({"mode":"view"})"));
       },
       "OutInteractionModeChanged(", "", false},
      {"quality message",
       [](NativeSessionControlBar* b) {
         emit b->QualityWidget()->OutMessageSignal(Parse(R"({"type":"quality_probe"})"));
       },
       R"(OutMessage({"type":"quality_probe"}))", "", false},
  };
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    for (const Row& row : rows) {
      if (bar->IsWindowBar() && !row.windowBars) continue;
      SCOPED_TRACE(std::string(row.name) + " on bar " + std::to_string(bar_->Bars().indexOf(bar)));
      recorder_.Clear();
      const size_t before = service_.Received().size();
      row.act(bar);
      QCoreApplication::processEvents();
      // A swap request shows its dialog, which holds back further requests: closed for the next.
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("NCSwapSessionDialog") && top->isVisible()) top->close();
      }
      if (*row.signal) {
        const QStringList lines = recorder_.Lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
          return line.startsWith(QString::fromUtf8(row.signal));
        })) << lines.join(" ").toStdString();
      }
      if (*row.command) {
        EXPECT_TRUE(testsupport::ProcessEventsUntil(
            [&] {
              const std::vector<Json::Value> received = service_.Received();
              for (size_t i = before; i < received.size(); ++i) {
                if (received[i]["type"].asString() == row.command) return true;
              }
              return false;
            },
            30s));
      }
    }
  }
  // The quality badge and the statistics entry open the host link's statistics; again closes.
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    if (bar->IsWindowBar()) continue;
    SCOPED_TRACE("statistics on bar " + std::to_string(bar_->Bars().indexOf(bar)));
    emit bar->QualityBadge()->ClickedSignal();
    ASSERT_NE(bar_->StatisticsDialog(), nullptr);
    EXPECT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return bar_->StatisticsDialog()->isVisible(); }, 30s));
    bar->StatisticsAction()->trigger();
    EXPECT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return !bar_->StatisticsDialog()->isVisible(); }, 30s));
  }
  // "More" opens its own bar's menu.
  bar_->PanelBar()->MoreButton()->setEnabled(true);
  bar_->PanelBar()->MoreButton()->click();
  EXPECT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return bar_->PanelBar()->MoreMenu()->isVisible(); }, 30s));
  EXPECT_FALSE(window_bar->MoreMenu()->isVisible());
  bar_->CloseAllPopups();
  EXPECT_FALSE(bar_->PanelBar()->MoreMenu()->isVisible());
  delete window_bar;
}

// Closing the popups closes the menus and statistics, the chat dock, and forgets the unread chat.
TEST_F(SessionBarTest, CloseAllPopupsForgetsTheSessionsPopups) {
  viewer_->show();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isVisible(); }, 30s));
  InitOk();
  Message("userlist", R"({"list":[{"session_token":"t1","username":"Ann"}]})");
  Message("chat_message", R"({"session_token":"t1","message":"hi"})");
  ASSERT_EQ(bar_->UnreadChatCount(), 1);
  bar_->PanelBar()->StatisticsAction()->trigger();
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return bar_->StatisticsDialog() && bar_->StatisticsDialog()->isVisible(); }, 30s));
  bar_->TogglePeerWindow("t1", "t1", "Ann", nullptr);
  ASSERT_NE(bar_->PeerWindow("t1"), nullptr);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return bar_->PeerWindow("t1")->isVisible(); }, 30s));
  recorder_.Clear();
  bar_->CloseAllPopups();
  EXPECT_FALSE(bar_->StatisticsDialog()->isVisible());
  EXPECT_FALSE(bar_->PeerWindow("t1")->isVisible());
  EXPECT_EQ(Recorded({"OutSetChatDockOpenSignal"}), QStringList{"OutSetChatDockOpen(false)"});
  EXPECT_EQ(bar_->UnreadChatCount(), 0);
  EXPECT_EQ(bar_->UsersList()->FindRow("t1"), nullptr);
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    EXPECT_EQ(bar->ChatEntryAction()->text(), "Chat");
    EXPECT_FALSE(bar->HubBadge()->IsActive());
  }
}

// The host link's measurements set the badge of every bar but the window bars; a window bar
// follows its own presenter's link.
TEST_F(SessionBarTest, QualityBadgesFollowTheirLinks) {
  NativeSessionControlBar* window_bar = bar_->CreateWindowBar("t1", "t1");
  ASSERT_NE(window_bar, nullptr);
  const auto hostBadges = [&] {
    QList<int> levels;
    for (NativeSessionControlBar* bar : bar_->Bars()) {
      if (!bar->IsWindowBar()) levels.append(bar->QualityBadge()->Quality());
    }
    return levels;
  };
  const int windowBefore = window_bar->QualityBadge()->Quality();
  const struct {
    const char* links;
    int host;    // every host badge afterwards
    int window;  // the window bar's badge afterwards; -1: unchanged
  } rows[] = {
      {R"([{"side":"guest","session_token":"0","sample":{"rtt_ms":40}}])", 5, -1},
      {R"([{"side":"guest","session_token":"0","sample":{"rtt_ms":40,"relay":true}}])", 3, -1},
      // The user's own share's links and other peers leave the host badges alone.
      {R"([{"side":"host","session_token":"0","sample":{"rtt_ms":40}}])", 3, -1},
      {R"([{"side":"guest","session_token":"t1","sample":{"rtt_ms":40,"local_type":"srflx"}}])", 3, 4},
      {R"([{"side":"guest","session_token":"0","sample":{"rtt_ms":40,"local_type":"srflx"}}])", 4, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.links);
    LinkMetricsStore::Instance()->Add(Parse(row.links));
    QCoreApplication::processEvents();
    const QList<int> expected(bar_->Bars().size() - 1, row.host);
    EXPECT_EQ(hostBadges(), expected);
    EXPECT_EQ(window_bar->QualityBadge()->Quality(), row.window < 0 ? windowBefore : row.window);
  }
  LinkMetricsStore::Instance()->ClearSide("guest");
  LinkMetricsStore::Instance()->ClearSide("host");
  delete window_bar;
}

// Voice only, the floating window carries the bar unless a screen window or the hub does.
TEST_F(SessionBarTest, TheFloatingWindowShowsForVoiceOnlyWithoutScreenWindows) {
  viewer_->show();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isVisible(); }, 30s));
  const struct {
    const char* step;
    std::function<void()> act;
    bool floating;
  } rows[] = {
      {"video", [&] { bar_->SetAudioOnly(false); }, false},
      {"voice only", [&] { bar_->SetAudioOnly(true); }, true},
      {"a screen window opens", [&] { bar_->SetScreenWindowsOpen(true); }, false},
      {"it closes", [&] { bar_->SetScreenWindowsOpen(false); }, true},
      {"video again", [&] { bar_->SetAudioOnly(false); }, false},
      {"the host's window closed", [&] { bar_->SetHostWindowClosed(true); }, true},
      {"reopened", [&] { bar_->SetHostWindowClosed(false); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    row.act();
    EXPECT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return bar_->FloatingWindow()->isVisible() == row.floating; }, 30s));
  }
}

// However far the bar is dragged, it stays inside the viewer window.
TEST_F(SessionBarTest, ADraggedBarStaysInsideTheWindow) {
  viewer_->resize(900, 600);
  viewer_->show();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isVisible(); }, 30s));
  bar_->SetAlwaysShown(true);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return bar_->isVisible(); }, 30s));
  const QPoint grip(10, 10);
  const QPoint origin = viewer_->mapToGlobal(QPoint(0, 0));
  const QPoint targets[] = {{-400, -300}, {5000, 4000}, {-400, 4000}, {5000, -300}, {200, 150}};
  for (const QPoint& target : targets) {
    SCOPED_TRACE(std::to_string(target.x()) + "," + std::to_string(target.y()));
    const QPoint start = bar_->mapToGlobal(grip);
    QMouseEvent press(QEvent::MouseButtonPress, grip, start, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(bar_, &press);
    const QPoint to = origin + target;
    QMouseEvent move(QEvent::MouseMove, bar_->mapFromGlobal(to), to, Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar_, &move);
    const QRect during = bar_->geometry();
    QMouseEvent release(QEvent::MouseButtonRelease, bar_->mapFromGlobal(to), to, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar_, &release);
    const QRect inside(QPoint(0, 0), bar_->parentWidget()->size());
    EXPECT_TRUE(inside.contains(during)) << during.x() << "," << during.y();
    EXPECT_TRUE(inside.contains(bar_->geometry()));
  }
  // The last drag stayed well inside: where it was put.
  EXPECT_EQ(bar_->mapTo(viewer_.get(), QPoint(0, 0)) + grip, QPoint(200, 150));
}

// A spotlight of the host plays its click only when the setting asks, never in spectator mode.
TEST_F(SessionBarTest, SpotlightSounds) {
  struct Row {
    Json::Value setting;
    const char* data;
    bool left, right;
  };
  const Row rows[] = {
      {Json::Value(true), R"({"type":"spotlight","btn":1})", true, false},
      {Json::Value(true), R"({"type":"spotlight","btn":3})", false, true},
      {Json::Value(true), R"({"type":"spotlight","btn":2})", false, false},
      {Json::Value(true), R"({"type":"spotlight","btn":3,"spectator_only_enabled":true})", false, false},
      {Json::Value(true), R"({"type":"draw","btn":1})", false, false},
      {Json::Value(false), R"({"type":"spotlight","btn":1})", false, false},
      {Json::Value("yes"), R"({"type":"spotlight","btn":1})", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data);
    Json::Value record(Json::objectValue);
    record["configuration_type"] = "misc";
    record["configuration_key"] = "spotlight_with_sound";
    record["configuration_value"] = row.setting;
    ConfigManager::Instance()->ApplySetting(record);
    SoundEffects::DeleteInstance();
    Json::Value message(Json::objectValue);
    message["data"] = Parse(row.data);
    Message("play_sound", message);
    EXPECT_EQ(SoundEffects::Instance()->IsPlaying(SoundEffects::SpotlightLeft), row.left);
    EXPECT_EQ(SoundEffects::Instance()->IsPlaying(SoundEffects::SpotlightRight), row.right);
  }
  SoundEffects::DeleteInstance();
}

// A presenter's screen window gets a bar of its own, caught up with the session and driving its
// window; the bar leaves the fan-out with its window.
TEST_F(SessionBarTest, AScreenWindowsBarDrivesItsWindow) {
  InitOk();
  Message("userlist", R"({"list":[{"session_token":"t1","username":"Ann","contact_email":"ann@example.com"}]})");
  Message("chat_message", R"({"session_token":"t1","message":"hi"})");
  Message("session_record", R"({"state":"started"})");
  Message("presenters", R"({"presenters":[{"session_token":"t1","username":"Ann"}]})");
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return bar_->Bars().size() == 5; }, 30s));
  NativeSessionControlBar* docked = bar_->Bars().back();
  EXPECT_TRUE(docked->IsWindowBar());
  EXPECT_EQ(docked->ShareKey(), "t1");
  EXPECT_EQ(docked->ChatEntryAction()->text(), "Chat (1)");
  EXPECT_EQ(docked->TitleLabel()->text(), "Ann");
  auto* window = qobject_cast<ScreenShareWindow*>(docked->window());
  ASSERT_NE(window, nullptr);
  emit docked->WindowOriginalSizeSignal(150);
  EXPECT_TRUE(window->OriginalSizeShown());
  EXPECT_EQ(window->Zoom(), 150);
  emit docked->WindowScaleToFitSignal();
  EXPECT_FALSE(window->OriginalSizeShown());

  QPointer<NativeSessionControlBar> gone = docked;
  Message("presenters", R"({"presenters":[]})");
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.isNull();
      },
      30s));
  EXPECT_EQ(bar_->Bars().size(), 4);
}

// The floating bar, the panel bar, the hub's and the tab's all show the session owner's screen:
// each shows the same quality, the stored one at "init" and any bar's pick after it; a screen
// window's bar keeps its own.
TEST_F(SessionBarTest, EveryBarOfTheOwnersScreenShowsOneQuality) {
  Json::Value stored(Json::objectValue);
  stored["configuration_type"] = "native_client";
  stored["configuration_key"] = "session_quality";
  stored["configuration_value"] = "compromise";
  ConfigManager::Instance()->ApplySetting(stored);
  NativeSessionControlBar* window_bar = bar_->CreateWindowBar("t1", "t1");
  InitOk();
  const auto badges = [&] {
    QStringList shown;
    for (NativeSessionControlBar* bar : bar_->Bars()) {
      if (bar != window_bar) shown << bar->QualityWidget()->BadgeText();
    }
    return shown;
  };
  EXPECT_EQ(badges(), QStringList(bar_->Bars().size() - 1, "MD"));
  // "Best performance" in the hub, then "Best image" on the floating bar.
  const std::pair<NativeSessionControlBar*, int> picks[] = {{bar_->SessionWindowBar(), 2},
                                                            {bar_->FloatingBar(), 0}};
  for (const auto& [picked, entry] : picks) {
    picked->QualityWidget()->Entries().at(entry)->trigger();
    EXPECT_EQ(badges(), QStringList(bar_->Bars().size() - 1, entry == 0 ? "HD" : "SD")) << entry;
  }
  EXPECT_EQ(window_bar->QualityWidget()->BadgeText(), "HD");
  stored["configuration_value"] = Json::Value();
  ConfigManager::Instance()->ApplySetting(stored);
}

// The user's own share menus show this computer's screens, which the controller hands over;
// the host's ("all_sharing_information_answer") go to the admin menus only.
TEST_F(SessionBarTest, EachSharingInformationReachesItsOwnMenus) {
  InitOk();
  const auto awaiting = [&] {
    QStringList states;
    for (NativeSessionControlBar* bar : bar_->Bars()) {
      ShareMenu* menu = bar->ShareButton()->Menu();
      states << (menu->AwaitingInformation() ? "awaiting" : "shown");
    }
    return states;
  };
  for (NativeSessionControlBar* bar : bar_->Bars()) bar->ShareButton()->Menu()->ShowLoading();
  Message("all_sharing_information_answer",
          R"({"subtype":"general_information","grab_info":{"grab_mode":"Desktop"}})");
  EXPECT_EQ(awaiting(), QStringList(bar_->Bars().size(), "awaiting"));
  const Json::Value own = Parse(R"({"grab_info":{"grab_mode":"None"},
      "desktop_geometry":{"screens":[{"x":0,"y":0,"width":1920,"height":1080}]},
      "windows_list":{"windows":[]}})");
  emit viewer_->InAllSharingInformationSignal(own);
  EXPECT_EQ(awaiting(), QStringList(bar_->Bars().size(), "shown"));
  for (NativeSessionControlBar* bar : bar_->Bars()) {
    EXPECT_EQ(bar->ShareButton()->Menu()->ScreenRows()->count(), 1);
  }
}

// A rename in the main window tells the host.
TEST_F(SessionBarTest, ARenameSendsChangeName) {
  InitOk();
  recorder_.Clear();
  QMetaObject::invokeMethod(bar_, "ChangeUsernameProfile", Q_ARG(QString, "Zed"));
  EXPECT_EQ(Recorded({"OutMessageSignal"}),
            QStringList{R"(OutMessage({"data":{"command":"change_name","new_username":"Zed","session_token":"me"},"type":"command"}))"});
}

// Swap data are kept only from a participant, and serve one launch.
TEST_F(SessionBarTest, SwapDataComeOnlyFromParticipants) {
  InitOk();
  Message("userlist", R"({"list":[{"session_token":"t1","username":"Ann"}]})");
  recorder_.Clear();
  const char* data = R"({"session_token":"x9","sender_uid":"u","token":"k","remote_desktop":true})";
  bar_->InMessageConferencePeer("connection_data_for_swap_session", Parse(data));
  EXPECT_TRUE(bar_->SwapConnectionData().isNull());
  bar_->InMessageConferencePeer("launch_connection_for_swap_session", Parse("{}"));
  EXPECT_TRUE(Recorded({"OutSwapSessionSignal", "OutMessagePeerToPeerSignal"}).isEmpty());

  bar_->InMessageConferencePeer(
      "connection_data_for_swap_session",
      Parse(R"({"session_token":"t1","sender_uid":"u","token":"k","remote_desktop":true})"));
  bar_->InMessageConferencePeer("launch_connection_for_swap_session", Parse("{}"));
  bar_->InMessageConferencePeer("launch_connection_for_swap_session", Parse("{}"));
  EXPECT_EQ(
      Recorded({"OutSwapSessionSignal", "OutMessagePeerToPeerSignal"}),
      (QStringList{
          R"(OutMessagePeerToPeer("t1",{"session_token":"me","type":"connection_data_for_swap_session_reply"}))",
          R"(OutSwapSession({"invitation":false,"remote_desktop":true,"sender_email":"","sender_uid":"u","sender_username":"","swap_type":"nc_to_nc","token":"k","type":"swap_session"}))"}));
}

// The bar over the viewer window in a recorded session with unread chat, light and dark.
TEST_F(SessionBarTest, Screenshots) {
  InitOk();
  Message("userlist", R"({"list":[{"session_token":"0","username":"Hannah Host","contact_email":"h@example.com"},
                                   {"session_token":"t1","username":"Ann"},{"session_token":"t2","username":"Bo"}]})");
  Message("connected", "{}");
  Message("chat_message", R"({"session_token":"t1","message":"hi"})");
  Message("session_record", R"({"state":"started"})");
  viewer_->resize(1000, 600);
  viewer_->show();
  bar_->show();
  bar_->UpdatePositionAndSize();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return bar_->isVisible(); }, 30s));
  for (const testsupport::NamedScheme& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    QCoreApplication::processEvents();
    testsupport::SaveRendered(bar_, std::string("viewer-session-bar-") + scheme.name);
  }
  testsupport::SetScheme(1);
}

// A clipboard manager that touches no system clipboard: only its relays are looked at.
class QuietClipboard : public ClipboardManager {
 public:
  void StopMonitoring() override {}
  void StartMonitoring() override {}
  void ReadClipboardChange() override {}
  bool SetClipboardData(const Json::Value&, const uint8_t*) override { return true; }
  void ClearClipboard() override {}
  void SaveLocalClipboard() override {}
  void RestoreLocalClipboard() override {}
};

class SessionBarClipboardTest : public SessionBarTest {
 protected:
  void BeforeViewer() override { Utils::Instance()->SetClipboardManager(&clipboard_); }
  void TearDown() override {
    SessionBarTest::TearDown();
    Utils::Instance()->SetClipboardManager(nullptr);
  }
  QuietClipboard clipboard_;
};

// What the clipboard manager sends to the peers leaves through the bar.
TEST_F(SessionBarClipboardTest, TheClipboardsMessagesLeaveThroughTheBar) {
  recorder_.Clear();
  emit clipboard_.OutMessageSignal(Parse(R"({"type":"clipboard","data":{"type":"offer"}})"));
  emit clipboard_.OutMessageBinarySignal(QByteArray("cb\x01\x02", 4));
  const QStringList lines = recorder_.Lines();
  EXPECT_TRUE(lines.contains(R"(OutMessage({"data":{"type":"offer"},"type":"clipboard"}))"))
      << lines.join(" ").toStdString();
  EXPECT_EQ(Recorded({"OutMessageBinarySignal"}).size(), 1);
  // Short and foreign frames are dropped; none of them reaches anything that answers.
  bar_->InBinaryMessage(QByteArray("cb", 2));
  bar_->InBinaryMessage(QByteArray("zz\x01", 3));
  EXPECT_EQ(Recorded({"OutMessageBinarySignal"}).size(), 1);
}


// The session's "clipboard" messages and "cb" frames reach the clipboard manager; other frames
// do not.
TEST_F(SessionBarClipboardTest, ClipboardMessagesAndFramesReachTheManager) {
  clipboard_.ClipboardEnabled(true);
  clipboard_.InCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_native_client"})"));
  {
    testsupport::LogCapture log;
    Message("clipboard", R"({"data":{"type":"unheard_of"}})");
    EXPECT_TRUE(Logged(log, "ClipboardManager: in message from data channel with type is empty"));
  }
  const struct {
    QByteArray frame;
    bool reaches;
  } rows[] = {
      {QByteArray("cb-short-key"), true},
      {QByteArray("id-short-key"), false},
      {QByteArray("zz-short-key"), false},
      {QByteArray("cb"), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.frame.toStdString());
    testsupport::LogCapture log;
    emit NativeClientOutput::Instance()->Object()->OnBinaryMessageSignal(row.frame);
    QCoreApplication::processEvents();
    EXPECT_EQ(Logged(log, "transfert process error: key unknown"), row.reaches);
  }
  clipboard_.InCallStatusChanged(Parse(R"({"in_call_state":"in_call_state_none"})"));
  clipboard_.ClipboardEnabled(false);
}

}  // namespace
}  // namespace viewerapptest
