// The sharing user's session bar: device lists and saves, what each kind of bar shows of the
// session, recording, other presenters' screens, and shortcuts acting once over three bars.

#include <gtest/gtest.h>

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/host-session/host-session-control-bar.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/host-session/interaction-mode-widget.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/session-badges.h"
#include "gui/session/session-control-bar.h"
#include "support/json.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

// Feeds the session bars by calling their slots, by emitting menu and shortcut signals and by
// sending events straight to child widgets, then compares the recorded signals, as text lines, and
// the children's state with what is expected. The constructor flag picks the kind of bar: true is
// the floating one, false the docked one. Presence, configuration, shortcuts and colours are
// process-wide singletons. The teardown drops only the presence state, so a test that changes the
// colour scheme puts it back itself. Where a request leaves for the core, a recording pipe has to
// be serving first.
class SessionBarTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no widget is constructed without an
  // application object, which Qt would answer by aborting.
  void SetUp() override { ASSERT_NE(testsupport::OffscreenApp(), nullptr); }
  void TearDown() override {
    // The recording test sets a user count on this singleton; deleting it keeps that count out of
    // the next test.
    PresenceState::DeleteInstance();
  }
};

// The device ids must come through untouched while the labels change: with ALSA, "hw:1" is
// labelled "[hw:1] USB headset" but its id stays "hw:1". The two system entries read the same in
// both modes.
TEST_F(SessionBarTest, AudioDeviceLabelsKeepTheGuids) {
  // QMap iterates in key order ("0", "1", "hw:1", "hw:2"), so the expected labels can be listed in
  // that order and the ids compared with keys().
  const QMap<QString, QString> devices{{"0", "System"},
                                       {"1", "System_Communication"},
                                       {"hw:1", "USB headset"},
                                       {"hw:2", "Ünïcode mic"}};
  const struct {
    bool alsa;
    QStringList labels;
  } rows[] = {
      {false,
       {"Same as System", "Same as System communication device", "USB headset", "Ünïcode mic"}},
      {true,
       {"Same as System", "Same as System communication device", "[hw:1] USB headset",
        "[hw:2] Ünïcode mic"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.alsa);
    const SessionBarWidget::DeviceEntries entries =
        SessionBarWidget::BuildAudioDeviceEntries(devices, row.alsa);
    QStringList guids;
    QStringList labels;
    for (const auto& [guid, label] : entries) {
      guids << guid;
      labels << label;
    }
    EXPECT_EQ(guids, devices.keys());
    EXPECT_EQ(labels, row.labels);
  }
}

// The order of the two signals is part of the check, because the lines are compared as a list:
// first the partial document holding just the changed fields, then the specific save. The
// processing toggle has no second signal.
TEST_F(SessionBarTest, ChoicesLeaveAsAPartialDocumentThenTheirOwnSave) {
  SessionBarWidget bar(true);
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&bar);
  // The member ends in an underscore because Qt defines "signals" as a macro.
  const struct {
    // Ids "0" and "1" are saved under the names System and System_Communication whatever label is
    // passed in: "1" with the label "x" still saves System_Communication. The hold music device
    // goes into the same output fields as the speaker. The blur background writes one path, while
    // a picture background writes the image path as well.
    std::function<void()> choose;
    QStringList signals_;
  } rows[] = {
      {[&] { bar.OnAudioDeviceSelected("mic", "0", "Same as System"); },
       {R"(OutSaveConfiguration({"audio":{"audio_input_device_guid":"0","audio_input_device_name":"System"}}))",
        R"(OutSaveInputAudioConfiguration("0","System"))"}},
      {[&] { bar.OnAudioDeviceSelected("speaker", "1", "x"); },
       {R"(OutSaveConfiguration({"audio":{"audio_output_device_guid":"1","audio_output_device_name":"System_Communication"}}))",
        R"(OutSaveOutputAudioConfiguration("1","System_Communication"))"}},
      {[&] { bar.OnAudioDeviceSelected("hold_music", "hw:1", "Headset"); },
       {R"(OutSaveConfiguration({"audio":{"audio_output_device_guid":"hw:1","audio_output_device_name":"Headset"}}))",
        R"(OutSaveOutputAudioConfiguration("hw:1","Headset"))"}},
      {[&] { bar.OnAudioProcessingToggled("dfn_enabled", false); },
       {R"(OutSaveConfiguration({"audio":{"dfn_enabled":false}}))"}},
      {[&] { bar.OnVideoDeviceSelected("cam-1", "Front camera"); },
       {R"(OutSaveConfiguration({"webcam":{"webcam_device_guid":"cam-1","webcam_device_name":"Front camera"}}))",
        R"(OutSaveWebcamConfiguration("cam-1","Front camera"))"}},
      {[&] { bar.OnCamBackgroundSelected(":/webcam_backgrounds/blur"); },
       {R"(OutSaveConfiguration({"webcam":{"webcam_background_path":":/webcam_backgrounds/blur"}}))",
        R"(OutSaveWebcamBackgroundConfiguration(":/webcam_backgrounds/blur"))"}},
      {[&] { bar.OnCamBackgroundSelected(":/webcam_backgrounds/beach_1_full"); },
       {R"(OutSaveConfiguration({"webcam":{"webcam_background_image_path":":/webcam_backgrounds/beach_1_full","webcam_background_path":":/webcam_backgrounds/beach_1_full"}}))",
        R"(OutSaveWebcamBackgroundConfiguration(":/webcam_backgrounds/beach_1_full"))"}},
  };
  for (const auto& row : rows) {
    // One bar serves all rows, so the lines of the previous choice have to go before the next one
    // is made.
    recorder.Clear();
    row.choose();
    EXPECT_EQ(recorder.Lines(), row.signals_);
  }
}

TEST_F(SessionBarTest, OpeningTheMicrophoneMenuAsksTheCoreForDevices) {
  testsupport::RecordingPipe core(kServicePipe);
  // Serving starts before the menu signal is emitted, so the request finds a listener.
  core.Serve();
  SessionBarWidget bar(true);
  // Emitting the control bar's signal stands in for a click, so no popup has to open during the
  // test.
  emit bar.ControlBar()->MicMenuAboutToOpenSignal();
  // The wait gives an empty optional if no such request comes, hence the fatal check before it is
  // dereferenced.
  const std::optional<Json::Value> request = core.WaitForType("get_audio_devices");
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["force_refresh"], true);
  core.Stop();
}

// Which bar shows what of the participants: floating (standalone) and docked.
TEST_F(SessionBarTest, StatusOperationsPerBarKind) {
  // The name is compared even while its label is hidden, because the label keeps its last text:
  // after "3 users" the waiting rows still expect "3 users", with nameVisible false.
  struct Shown {
    QString title;
    QString name;
    bool nameVisible;
    bool waiting;
    bool usersIcon;
    bool recordEnabled;
    int state;
  };
  // The rows are steps of one story and can't be reordered. The waiting rows inherit the name "3
  // users" and state 2 from the row before them, and the refused null user must leave everything
  // as the Slack row set it.
  const struct {
    const char* operation;
    std::function<void(SessionBarWidget&)> call;
    Shown floating;
    Shown docked;
  } rows[] = {
      {"one joined",
       [](SessionBarWidget& b) {
         b.SetSingleUserJoined(Parse(R"({"username":"Ann","email":"ann@example.com"})"));
       },
       {"Sharing with Ann", "Ann", true, false, false, true, 1},
       {"", "", false, false, false, true, 1}},
      {"three joined", [](SessionBarWidget& b) { b.SetUsersJoined(3); },
       {"Sharing with 3 users", "3 users", true, false, true, true, 2},
       {"", "", false, false, false, true, 2}},
      {"one waiting",
       [](SessionBarWidget& b) { b.SetSingleUserWaiting(Parse(R"({"username":"Bob"})")); },
       {"Waiting for Bob", "3 users", false, true, false, false, 2},
       {"", "", false, false, false, false, 2}},
      {"two waiting", [](SessionBarWidget& b) { b.SetUsersWaiting(2); },
       {"Waiting for 2 users", "3 users", false, true, false, false, 2},
       {"", "", false, false, false, false, 2}},
      {"slack", [](SessionBarWidget& b) { b.SetWaitingForSlackUsers(); },
       {"Waiting for participants", "3 users", false, true, false, false, 2},
       {"", "", false, false, false, false, 2}},
      {"null user refused", [](SessionBarWidget& b) { b.SetSingleUserJoined(Json::Value()); },
       {"Waiting for participants", "3 users", false, true, false, false, 2},
       {"", "", false, false, false, false, 2}},
  };
  // Both bars live through the whole table, which is what carries the state from row to row.
  SessionBarWidget floating(true);
  SessionBarWidget docked(false);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.operation);
    for (SessionBarWidget* bar : {&floating, &docked}) {
      row.call(*bar);
      const Shown& expected = bar == &floating ? row.floating : row.docked;
      HostSessionControlBar* control = bar->ControlBar();
      // The docked bar expects an empty window title in every row.
      EXPECT_EQ(bar->windowTitle(), expected.title);
      EXPECT_EQ(control->TitleLabel()->text(), expected.name);
      // The bars are never shown here, so isVisible() would be false throughout; isVisibleTo()
      // tells whether the child would show along with its control bar.
      EXPECT_EQ(control->TitleLabel()->isVisibleTo(control), expected.nameVisible);
      EXPECT_EQ(control->WaitingWidget()->isVisibleTo(control), expected.waiting);
      EXPECT_EQ(control->UsersIcon()->isVisibleTo(control), expected.usersIcon);
      EXPECT_EQ(control->RecordAction()->isEnabled(), expected.recordEnabled);
      EXPECT_EQ(control->ChatEntryAction()->isEnabled(), true);
      // The state is 1 after a single user joined and 2 after three did. Waiting for someone
      // doesn't move it, though it does disable recording.
      EXPECT_EQ(bar->ParticipantState(), expected.state);
      // The pill's visibility depends on the kind of bar alone in these rows, not on who has
      // joined.
      EXPECT_EQ(control->RecordingPill()->isVisibleTo(control), bar == &floating);
    }
  }
}

// Walks one bar through the recording cycle: no users, a start request, running, then a stop
// through the pill. Each step relies on the state left by the one before.
TEST_F(SessionBarTest, RecordingRequestsFollowTheStateAndThePillIsAStopButton) {
  SessionBarWidget bar(true);
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&bar);
  QAction* record = bar.ControlBar()->RecordAction();
  // Nobody in the session: nothing to record.
  bar.OutSessionRecord();
  EXPECT_TRUE(recorder.Lines().isEmpty());

  // The user count is set before the record state, so that the entry is enabled when it is
  // triggered below.
  PresenceState::Instance()->SetUsersCount(1);
  bar.SetRecordState("stopped", true);
  // Choosing the entry disables it at once, before any answer about the recording has come.
  record->trigger();
  EXPECT_FALSE(record->isEnabled());
  // QAction ignores trigger() while it is disabled, so the second of the two expected lines can
  // only come from the shortcut.
  record->trigger();  // a disabled entry cannot be chosen again ...
  bar.Shortcuts(Parse(R"({"type":"record_session","event":"detected","hook":"host_hook"})"));
  EXPECT_EQ(recorder.Lines(), (QStringList{R"(OutSessionRecord("start_request"))",
                                           R"(OutSessionRecord("start_request"))"}))
      << "... but its shortcut still asks";

  recorder.Clear();
  // With the state "started" the same entry turns into the stop entry, and the dot appears.
  bar.SetRecordState("started", true);
  bar.SetStatusText("01:05");
  QLabel* time = bar.ControlBar()->DurationLabel();
  EXPECT_EQ(record->text(), "Stop session recording");
  EXPECT_TRUE(bar.ControlBar()->RecordingDot()->isVisibleTo(bar.ControlBar()));
  QWidget* pill = bar.ControlBar()->RecordingPill();
  // The hover is played by sending the event straight to the pill. sendEvent() delivers it before
  // returning, so the label can be read on the next line without running the event loop.
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(pill, &enter);
  EXPECT_EQ(time->text(), "Stop");
  bar.SetStatusText("01:06");  // stored, the pill still reads "Stop"
  EXPECT_EQ(time->text(), "Stop");
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(pill, &leave);
  EXPECT_EQ(time->text(), "01:06");
  // The release alone counts as the click. The left button is the one that caused the event, and
  // no button remains held after it.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(pill, &release);
  EXPECT_EQ(recorder.Lines(), QStringList{R"(OutSessionRecord("stop_request"))"});
  // Entering again after the stop request leaves "01:06" in place, where the first hover had put
  // "Stop".
  QCoreApplication::sendEvent(pill, &enter);
  EXPECT_EQ(time->text(), "01:06") << "the pill is no stop button once it was used";
}

TEST_F(SessionBarTest, PresenterScreensComeBeforeTheMoreEntries) {
  SessionBarWidget bar(false);
  Menu* more = bar.ControlBar()->MoreMenu();
  // The entry that leads the menu before any screen is added is kept by pointer, to prove later
  // that it was pushed down and came back, not replaced.
  QAction* first = more->actions().first();
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&bar);
  // The second id has a part after the slash, and its entry reads "Show Notes" where the first
  // reads "Show Ann's screen".
  const QList<QPair<QString, QString>> screens{{"peer-1", "Ann"}, {"peer-2/w-screen-1", "Notes"}};
  bar.SetPresenterScreens(screens);
  bar.SetPresenterScreens(screens);  // a second call replaces the first
  QList<QAction*> actions = more->actions();
  // Guards the indexes below: two screens, a separator and the former first entry make at least
  // four.
  ASSERT_GE(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), "Show Ann's screen");
  EXPECT_EQ(actions[1]->text(), "Show Notes");
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_EQ(actions[3], first);
  EXPECT_FALSE(bar.ControlBar()->ShareCountBadge()->isHidden());
  EXPECT_EQ(bar.ControlBar()->ShareCountBadge()->text(), "2");
  // The signal carries the complete id, including the part after the slash, not the displayed
  // name.
  actions[1]->trigger();
  EXPECT_EQ(recorder.Lines(), QStringList{R"(ShowScreen("peer-2/w-screen-1"))"});

  // The screen already on view is left out of the menu, so Notes moves to index 0 and the
  // separator to index 1.
  bar.SetShownScreen("peer-1");
  // actions() returned a copy of the list, which doesn't follow the menu; it has to be fetched
  // again after each change.
  actions = more->actions();
  EXPECT_EQ(actions[0]->text(), "Show Notes");
  EXPECT_TRUE(actions[1]->isSeparator());
  // An empty list takes the separator away together with the screens and hides the count.
  bar.SetPresenterScreens({});
  EXPECT_EQ(more->actions().first(), first);
  EXPECT_TRUE(bar.ControlBar()->ShareCountBadge()->isHidden());
}

// One press acts once although the tab holds three bars: through the floating bar, for the host
// hook only; a changed combination reaches every bar.
TEST_F(SessionBarTest, ShortcutsActOnceOverThreeBars) {
  SessionBarWidget floating(true);
  SessionBarWidget docked(false);
  SessionBarWidget hub(false);
  for (SessionBarWidget* bar : {&floating, &docked, &hub}) bar->EnterHostCall();
  testsupport::SignalRecorder recorder;
  // One recorder listens to all three bars and notes the sender, which is how a signal from the
  // wrong bar would be noticed.
  for (SessionBarWidget* bar : {&floating, &docked, &hub}) recorder.RecordEverySignal(bar);
  // The rows with no output cover the other hook, a "changed" or "pressed" event, and a type the
  // bars don't know. The mode row expects spectator_only_enabled false along with the type
  // "control".
  const struct {
    const char* event;
    QStringList emitted;  // by the floating bar alone
  } rows[] = {
      {R"({"type":"audio_state","event":"detected","hook":"host_hook"})", {"OutAudioInputMuted()"}},
      {R"({"type":"audio_state","event":"detected","hook":"native_client_hook"})", {}},
      {R"({"type":"chat","event":"detected","hook":"host_hook"})",
       {"OutHideOrShowChatSessionWidget()"}},
      {R"({"type":"session_bar","event":"detected","hook":"host_hook"})",
       {"OutHideOrShowToolBar()"}},
      {R"({"type":"user_list","event":"detected","hook":"host_hook"})", {"ShowOrHideUserList()"}},
      {R"({"type":"end_session","event":"detected","hook":"host_hook"})", {"OutEndSession()"}},
      {R"({"type":"end_session","event":"changed"})", {}},
      {R"({"type":"viewer_draw_mode","event":"detected","hook":"native_client_hook"})", {}},
      {R"({"type":"free_control_input_mode","event":"detected","hook":"host_hook"})",
       {R"(OutHostInteractionModeChanged({"spectator_only_enabled":false,"type":"control"}))"}},
      {R"({"type":"audio_state","event":"pressed","hook":"host_hook"})", {}},
      {R"({"type":"unknown_row","event":"detected","hook":"host_hook"})", {}},
  };
  testsupport::RecordingPipe core(kServicePipe);  // the mode's requests go to the core
  core.Serve();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.event);
    recorder.Clear();
    // The shortcuts manager is shared, so this single emission stands for one key press offered to
    // all three bars.
    emit ShortcutsManager::Instance()->ShortcutSignal(Parse(row.event));
    QStringList emitted;
    for (const auto& signal : recorder.Signals()) {
      EXPECT_EQ(signal.sender, &floating);
      emitted << testsupport::Describe(signal);
    }
    EXPECT_EQ(emitted, row.emitted);
  }
  core.Stop();

  // The combination is emptied first, so that finding Alt+R afterwards proves the "changed" event
  // set it on each bar.
  for (SessionBarWidget* bar : {&floating, &docked, &hub}) {
    bar->ControlBar()->RecordAction()->setShortcut(QKeySequence());
  }
  emit ShortcutsManager::Instance()->ShortcutSignal(
      Parse(R"({"type":"record_session","event":"changed"})"));
  for (SessionBarWidget* bar : {&floating, &docked, &hub}) {
    EXPECT_EQ(bar->ControlBar()->RecordAction()->shortcut(), QKeySequence("Alt+R"));
  }
}

// Runs a call from entering to leaving under both values of the setting. Only the floating window
// depends on it; the docked bar shows during the call either way.
TEST_F(SessionBarTest, FloatingBarShowsOnlyWhenAskedToAlwaysShow) {
  for (const bool always : {false, true}) {
    SCOPED_TRACE(always);
    // The setting is applied in the form of a configuration record, before the window and the bars
    // of this round exist.
    Json::Value record;
    record["configuration_type"] = "session_bar";
    record["configuration_key"] = "always_show";
    record["configuration_value"] = always;
    ConfigManager::Instance()->ApplySetting(record);
    SessionControlBarWindow window;
    auto* floating = new SessionBarWidget(true);
    window.SetBar(floating);
    // Window and bar are told of each other in both directions. The visibility checked below for
    // the floating kind is that of the window, not of the bar.
    floating->SetControlBarWindow(&window);
    SessionBarWidget docked(false);
    floating->EnterHostCall();
    docked.EnterHostCall();
    EXPECT_EQ(window.isVisible(), always);
    EXPECT_TRUE(docked.isVisible());
    // Leaving the call hides both kinds and disables recording, even with the setting on.
    floating->LeaveHostCall();
    docked.LeaveHostCall();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(docked.isVisible());
    EXPECT_FALSE(floating->ControlBar()->RecordAction()->isEnabled());
  }
}

// Works on the inner control bars directly, without the session bar around them. Neither is shown,
// hence isVisibleTo() for the child widgets.
TEST_F(SessionBarTest, DockedAndFloatingHostBarsDiffer) {
  HostSessionControlBar floating(true);
  HostSessionControlBar docked(false);
  EXPECT_TRUE(floating.ProductAvatar()->isVisibleTo(&floating));
  EXPECT_FALSE(docked.ProductAvatar()->isVisibleTo(&docked));
  EXPECT_TRUE(floating.UserListAction()->isVisible());
  EXPECT_FALSE(docked.UserListAction()->isVisible());
  EXPECT_EQ(floating.ToolbarAction()->text(), "Hide toolbar");
  EXPECT_EQ(docked.ToolbarAction()->text(), "Show toolbar");
  // Asking a docked bar for the group icon must change nothing visible: neither that icon nor the
  // avatar appears.
  docked.ShowGroupIcon(true);
  EXPECT_FALSE(docked.UsersIcon()->isVisibleTo(&docked));
  EXPECT_FALSE(docked.ProductAvatar()->isVisibleTo(&docked));
  EXPECT_EQ(floating.RecordAction()->property("state").toString(), "stopped");
  EXPECT_FALSE(floating.RecordAction()->isEnabled());

  // The two calls together may add just two items to the layout, so the second has to notice that
  // the controls are already there.
  const int before = floating.DeviceLayout()->count();
  floating.ShowViewerControls();
  floating.ShowViewerControls();
  EXPECT_EQ(floating.DeviceLayout()->count(), before + 2);
  EXPECT_TRUE(floating.StatisticsAction()->isVisible());
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(floating.StatisticsAction());
  // A click on the quality indicator runs the statistics entry. An action can emit other signals
  // too, so the triggered line is counted instead of comparing the whole list.
  emit floating.ConnectionQuality()->ClickedSignal();
  EXPECT_EQ(recorder.Lines().count("triggered(false)"), 1);
}

}  // namespace

namespace {

// Pictures of the bars and of the mode menu in both schemes, for a person to look at.
TEST_F(SessionBarTest, ScreenshotsLightAndDark) {
  for (const int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    // The scheme is set before the bars are built, so they are made in its colours from the start.
    ColorManager::Instance()->SetScheme(scheme);
    const std::string name = scheme == ColorManager::kDark ? "dark" : "light";
    SessionBarWidget floating(true);
    floating.SetUsersJoined(3);
    floating.SetRecordState("started", true);
    floating.SetStatusText("12:34");
    floating.adjustSize();
    EXPECT_TRUE(testsupport::SaveScreenshot(floating.grab().toImage(), "host-bar-floating-" + name));
    SessionBarWidget docked(false);
    docked.resize(1000, 48);
    EXPECT_TRUE(testsupport::SaveScreenshot(docked.grab().toImage(), "host-bar-docked-" + name));
    InteractionModeWidget* mode = floating.ControlBar()->InteractionMode();
    // A drawing mode that includes the host gives the menu a state other than its initial one to
    // picture.
    mode->InHostInteractionChanged(Parse(R"({"type":"draw","include_host":true})"));
    Menu* menu = mode->ModeMenu();
    // The menu is never popped up, so it has to be given its size by hand before it is grabbed.
    menu->adjustSize();
    EXPECT_TRUE(testsupport::SaveScreenshot(menu->grab().toImage(), "host-mode-menu-" + name));
    Menu* more = floating.ControlBar()->MoreMenu();
    more->adjustSize();
    EXPECT_TRUE(testsupport::SaveScreenshot(more->grab().toImage(), "host-more-menu-" + name));
  }
  // The colour manager outlives this test, so the light scheme is put back for those that follow.
  ColorManager::Instance()->SetScheme(ColorManager::kLight);
}

}  // namespace
