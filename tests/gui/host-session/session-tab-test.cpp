// The session tab: its relays between the main window, the bars, the lists and the chat panel;
// window bars made through the process-wide hook and caught up; the adopted viewer widgets; the
// pages and the waiting row; the chat notices, the session hub, the chat dock and the toolbar.

#include <functional>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QStackedWidget>

#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/chat/session-chat-panel.h"
#include "gui/contacts/invitation-list-widget.h"
#include "gui/host-session/host-session-control-bar.h"
#include "gui/host-session/interaction-mode-widget.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/host-session/user-list-widget.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/session/session-control-bar.h"
#include "gui/session/share-buttons.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/notification-widget.h"
#include "gui/toolkit/utils.h"
#include "support/color-schemes.h"
#include "support/json.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/wait-for.h"
#include "support/widget-app.h"
#include "toolkit-test-support.h"

namespace {

using testsupport::Parse;

void ApplyBool(const char* section, const char* key, bool value) {
  Json::Value record;
  record["configuration_type"] = section;
  record["configuration_key"] = key;
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

class SessionTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    core_.Serve();
    PresenceState::Instance()->SetUsersCount(0);
  }
  void TearDown() override {
    NotificationManager::Instance()->CloseNotification();
    PresenceState::DeleteInstance();
    core_.Stop();
  }

  testsupport::RecordingPipe core_{kServicePipe};
};

// Lines of a recorder as "who:Signal(arguments)", the senders named by the test.
class NamedRecorder {
 public:
  void Record(const QObject* object, const QString& name) {
    names_[object] = name;
    recorder_.RecordEverySignal(object);
  }
  QStringList Lines() const {
    QStringList lines;
    for (const testsupport::RecordedSignal& signal : recorder_.Signals()) {
      const auto found = names_.find(signal.sender);
      lines << (found == names_.end() ? QString("?") : found->second) + ":" +
                   testsupport::Describe(signal);
    }
    return lines;
  }
  void Clear() { recorder_.Clear(); }

 private:
  std::map<const QObject*, QString> names_;
  testsupport::SignalRecorder recorder_;
};

// One line each, for readable failures.
std::string Text(const QStringList& lines) {
  return lines.join("\n").toStdString();
}

QStringList Prefixed(const QStringList& whos, const QString& line) {
  QStringList lines;
  for (const QString& who : whos) lines << who + ":" + line;
  return lines;
}

// Every relay group of the tab, through the bars made by the tab itself and a window bar made
// through the hook, in one recording: what each emission reaches and in which order.
TEST_F(SessionTabTest, RelayGroupsReachWhatTheyShouldInWiringOrder) {
  SessionTabWidget tab;
  tab.EnsureBars();
  auto* window_bar = qobject_cast<SessionBarWidget*>(Utils::Instance()->HostWindowBarHook("t9"));
  ASSERT_NE(window_bar, nullptr);
  SessionBarWidget* bars[] = {tab.FloatingBar(), tab.TabBar(), tab.HubSessionBar(), window_bar};
  const QStringList bar_names = {"floating", "tabbar", "hubbar", "window"};
  ASSERT_EQ(tab.Bars(), QList<SessionBarWidget*>(std::begin(bars), std::end(bars)));
  NamedRecorder recorder;
  recorder.Record(&tab, "tab");
  for (int i = 0; i < 4; ++i) recorder.Record(bars[i], bar_names[i]);
  recorder.Record(tab.UserList(), "list");
  recorder.Record(tab.InvitationList(), "invitations");
  recorder.Record(tab.ChatWidget(), "chat");

  const QString mode = R"({"include_host":false,"type":"draw"})";
  const struct {
    const char* group;
    std::function<void()> act;
    QStringList expected;
  } rows[] = {
      // A: to every bar, floating first, then tab, hub and window bars as wired. The recorder
      // hears a signal after the receivers connected before it (here the bars; below the tab).
      {"A sharing state",
       [&] { emit tab.InCurrentSharingStateSignal(Parse(R"({"grab_type":"screen"})")); },
       Prefixed(bar_names, R"(InCurrentSharingState({"grab_type":"screen"}))") +
           QStringList{R"(tab:InCurrentSharingState({"grab_type":"screen"}))"}},
      {"A sharing information", [&] { emit tab.InAllSharingInformationSignal(Parse("[1]")); },
       Prefixed(bar_names, "InAllSharingInformation([1])") +
           QStringList{"tab:InAllSharingInformation([1])"}},
      {"A interaction", [&] { emit tab.InHostInteractionChangedSignal(Parse(mode.toStdString())); },
       Prefixed(bar_names, "InHostInteractionChanged(" + mode + ")") +
           QStringList{"tab:InHostInteractionChanged(" + mode + ")"}},
      {"A fade", [&] { emit tab.InFadeAwayDrawingsSignal(true); },
       Prefixed(bar_names, "InFadeAwayDrawings(true)") +
           QStringList{"tab:InFadeAwayDrawings(true)"}},
      // C, K: nothing inside the tab relays them on as signals.
      {"C screens",
       [&] { emit tab.InScreenParametersChangedSignal(); },
       {"tab:InScreenParametersChanged()"}},
      {"K saas", [&] { emit tab.InIsSaasSignal(true); }, {"tab:InIsSaas(true)"}},
      {"K session terminated",
       [&] { emit tab.InSessionTerminatedSignal(); },
       {"tab:InSessionTerminated()"}},
      {"K in-call",
       [&] { emit tab.OutInCallStatusChangedSignal(Parse("{}")); },
       {"tab:OutInCallStatusChanged({})"}},
      {"K connection",
       [&] { emit tab.InConnectionStatusSignal("online", Parse("{}")); },
       {R"(tab:InConnectionStatus("online",{}))"}},
      // F: the floating bar's status only.
      {"F floating",
       [&] { emit bars[0]->OutStatusSessionBarSignal(Parse("{}")); },
       {"tab:OutStatusSessionBar({})", "floating:OutStatusSessionBar({})"}},
      {"F tab bar",
       [&] { emit bars[1]->OutStatusSessionBarSignal(Parse("{}")); },
       {"tabbar:OutStatusSessionBar({})"}},
      // G: the participant list.
      {"G screen",
       [&] { emit tab.UserList()->OutShowScreenSignal("t1"); },
       {R"(tab:OutShowScreen("t1"))", R"(list:OutShowScreen("t1"))"}},
      {"G privileges",
       [&] { emit tab.UserList()->OutPrivilegesSignal("t1", "user"); },
       {R"(tab:OutPrivileges("t1","user"))", R"(list:OutPrivileges("t1","user"))"}},
      {"G kick",
       [&] { emit tab.UserList()->OutKickSignal("t1"); },
       {R"(tab:OutKick("t1"))", R"(list:OutKick("t1"))"}},
      {"G token",
       [&] { emit tab.UserList()->OutGiveInputTokenSignal("t1"); },
       {R"(tab:OutGiveInputToken("t1"))", R"(list:OutGiveInputToken("t1"))"}},
      {"G remove token",
       [&] { emit tab.UserList()->OutRemoveTokenSignal(); },
       {"tab:OutRemoveToken()", "list:OutRemoveToken()"}},
      {"G badge",
       [&] { emit tab.UserList()->OutRefreshNotificationBadgeSignal(); },
       {"tab:OutRefreshNotificationBadge()", "list:OutRefreshNotificationBadge()"}},
      {"G quality",
       [&] { emit tab.UserList()->OutNetworkQualityRequestSignal("t1"); },
       {R"(tab:OutNetworkQualityRequest("t1"))", R"(list:OutNetworkQualityRequest("t1"))"}},
      // H: the invitation list.
      {"H remove",
       [&] { emit tab.InvitationList()->OutRemoveInvitationSignal("i1"); },
       {R"(tab:OutRemoveInvitation("i1"))", R"(invitations:OutRemoveInvitation("i1"))"}},
      {"H remove all",
       [&] { emit tab.InvitationList()->OutRemoveAllInvitationsSignal(); },
       {"tab:OutRemoveAllInvitations()", "invitations:OutRemoveAllInvitations()"}},
      {"H session tab",
       [&] { emit tab.InvitationList()->OutShowSessionTabSignal(); },
       {"tab:OutShowSessionTab()", "invitations:OutShowSessionTab()"}},
      {"H contact",
       [&] { emit tab.InvitationList()->OutContactMessageSignal(Parse("{}")); },
       {"tab:OutContactMessage({})", "invitations:OutContactMessage({})"}},
      // I: the chat panel, under the tab's names.
      {"I message",
       [&] { emit tab.ChatWidget()->LocalUserChatMessageSignal(Parse(R"({"a":1})")); },
       {R"(tab:OutLocalUserChatMessage({"a":1}))", R"(chat:LocalUserChatMessage({"a":1}))"}},
      {"I validate",
       [&] { emit tab.ChatWidget()->RequestUploadValidateFileSignal("k"); },
       {R"(tab:OutRequestUploadValidateFile("k"))", R"(chat:RequestUploadValidateFile("k"))"}},
      {"I cancel",
       [&] { emit tab.ChatWidget()->CancelUploadFileSignal("k"); },
       {R"(tab:OutCancelUploadFile("k"))", R"(chat:CancelUploadFile("k"))"}},
      {"I emoji",
       [&] { emit tab.ChatWidget()->OutOpenEmojiPickerSignal(); },
       {"tab:OutOpenEmojiPicker()", "chat:OutOpenEmojiPicker()"}},
      // J: the tab's own; the hub is hidden, the chat dock closed.
      {"J initialize", [&] { tab.Initialize(); }, {"tab:OutGetCurrentSharingState()"}},
      {"J toggle hub",
       [&] { tab.ToggleSessionHub(); },
       {"tab:ShowVideoWindow(true)", "tab:OutSetChatDockOpen(true)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.group);
    recorder.Clear();
    row.act();
    EXPECT_EQ(Text(recorder.Lines()), Text(row.expected));
  }

  // D and E, and the bars' requests that the tab answers itself: the same from every bar.
  using B = SessionBarWidget;
  const struct {
    const char* name;
    std::function<void(B*)> act;
    QString bar_line;
    QStringList tab_lines;
  } bar_rows[] = {
      {"mode",
       [&](B* b) { emit b->OutHostInteractionModeChangedSignal(Parse(mode.toStdString())); },
       "OutHostInteractionModeChanged(" + mode + ")",
       {"OutHostInteractionModeChanged(" + mode + ")"}},
      {"state",
       [](B* b) { emit b->OutGetCurrentSharingStateSignal(); },
       "OutGetCurrentSharingState()",
       {"OutGetCurrentSharingState()"}},
      {"information",
       [](B* b) { emit b->OutGetAllSharingInformationSignal(); },
       "OutGetAllSharingInformation()",
       {"OutGetAllSharingInformation()"}},
      {"nothing",
       [](B* b) { emit b->OutSwitchToShareNothingModeSignal(); },
       "OutSwitchToShareNothingMode()",
       {"OutSwitchToShareNothingMode()"}},
      {"screen",
       [](B* b) { emit b->OutChangeSharedScreenIndexSignal(2); },
       "OutChangeSharedScreenIndex(2)",
       {"OutChangeSharedScreenIndex(2)"}},
      {"rects",
       [](B* b) { emit b->OutSaveScreenAreaRectsSignal(Parse("[]")); },
       "OutSaveScreenAreaRects([])",
       {"OutSaveScreenAreaRects([])"}},
      {"window",
       [](B* b) { emit b->OutChangeSharedWindowIndexSignal(77); },
       "OutChangeSharedWindowIndex(77)",
       {"OutChangeSharedWindowIndex(77)"}},
      {"preferences",
       [](B* b) { emit b->OutShowPreferencesSignal(); },
       "OutShowPreferences()",
       {"OutShowPreferences()"}},
      {"video preferences",
       [](B* b) { emit b->OutShowVideoPreferencesSignal(); },
       "OutShowVideoPreferences()",
       {"OutShowVideoPreferences()"}},
      {"application",
       [](B* b) { emit b->OutShowApplicationSignal("contact"); },
       R"(OutShowApplication("contact"))",
       {R"(OutShowApplication("contact"))"}},
      {"fade",
       [](B* b) { emit b->OutFadeAwayDrawingsSignal(false); },
       "OutFadeAwayDrawings(false)",
       {"OutFadeAwayDrawings(false)"}},
      {"erase",
       [](B* b) { emit b->OutEraseDrawingSignal(); },
       "OutEraseDrawing()",
       {"OutEraseDrawing()"}},
      {"erase all",
       [](B* b) { emit b->OutEraseAllDrawingsSignal(); },
       "OutEraseAllDrawings()",
       {"OutEraseAllDrawings()"}},
      {"video",
       [](B* b) { emit b->ShowVideoWindowSignal(true); },
       "ShowVideoWindow(true)",
       {"ShowVideoWindow(true)"}},
      {"meeting", [](B* b) { emit b->InstantMeeting(); }, "InstantMeeting()", {"InstantMeeting()"}},
      {"record",
       [](B* b) { emit b->OutSessionRecordSignal("start_request"); },
       R"(OutSessionRecord("start_request"))",
       {R"(OutSessionRecord("start_request"))"}},
      {"configuration",
       [](B* b) { emit b->OutSaveConfigurationSignal(Parse("{}")); },
       "OutSaveConfiguration({})",
       {"OutSaveConfiguration({})"}},
      {"webcam",
       [](B* b) { emit b->OutSaveWebcamConfigurationSignal("g", "n"); },
       R"(OutSaveWebcamConfiguration("g","n"))",
       {R"(OutSaveWebcamConfiguration("g","n"))"}},
      {"background",
       [](B* b) { emit b->OutSaveWebcamBackgroundConfigurationSignal("/p"); },
       R"(OutSaveWebcamBackgroundConfiguration("/p"))",
       {R"(OutSaveWebcamBackgroundConfiguration("/p"))"}},
      {"input",
       [](B* b) { emit b->OutSaveInputAudioConfigurationSignal("g", "n"); },
       R"(OutSaveInputAudioConfiguration("g","n"))",
       {R"(OutSaveInputAudioConfiguration("g","n"))"}},
      {"output",
       [](B* b) { emit b->OutSaveOutputAudioConfigurationSignal("g", "n"); },
       R"(OutSaveOutputAudioConfiguration("g","n"))",
       {R"(OutSaveOutputAudioConfiguration("g","n"))"}},
      // E: under the tab's name.
      {"show screen",
       [](B* b) { emit b->ShowScreenSignal("t1"); },
       R"(ShowScreen("t1"))",
       {R"(OutShowScreen("t1"))"}},
      // Into the tab's slots.
      {"chat dock",
       [](B* b) { emit b->OutToggleChatDockSignal(); },
       "OutToggleChatDock()",
       {"OutSetChatDockOpen(true)"}},
      {"hub",
       [](B* b) { emit b->OutToggleSessionHubSignal(); },
       "OutToggleSessionHub()",
       {"ShowVideoWindow(true)", "OutSetChatDockOpen(true)"}},
      {"session window",
       [](B* b) { emit b->OutHideOrShowSessionWindowSignal(); },
       "OutHideOrShowSessionWindow()",
       {"ShowVideoWindow(true)"}},
      {"chat",
       [](B* b) { emit b->OutHideOrShowChatSessionWidgetSignal(); },
       "OutHideOrShowChatSessionWidget()",
       {"ShowVideoWindow(true)", "OutSetChatDockOpen(true)"}},
      // Without a session the participant list is not worth showing.
      {"user list", [](B* b) { emit b->ShowOrHideUserListSignal(); }, "ShowOrHideUserList()", {}},
  };
  for (int i = 0; i < 4; ++i) {
    for (const auto& row : bar_rows) {
      SCOPED_TRACE((bar_names[i] + " " + row.name).toStdString());
      recorder.Clear();
      row.act(bars[i]);
      // The recorder hears a signal after the receivers connected before it: the tab's relays.
      QStringList expected;
      for (const QString& line : row.tab_lines) expected << "tab:" + line;
      expected << bar_names[i] + ":" + row.bar_line;
      EXPECT_EQ(Text(recorder.Lines()), Text(expected));
    }
  }

  // The microphone and camera switches flip the tab's own state, whichever bar asks.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(bar_names[i].toStdString());
    const QString muted = i % 2 == 0 ? "false" : "true";
    recorder.Clear();
    emit bars[i]->OutAudioInputMutedSignal();
    EXPECT_TRUE(recorder.Lines().contains("tab:OutSetAudioInputMuted(" + muted + ",true)"));
    recorder.Clear();
    emit bars[i]->OutWebcamMutedSignal();
    EXPECT_TRUE(recorder.Lines().contains("tab:OutSetWebcamMuted(" + muted + ")"));
  }
  // With a session, any bar's user-list entry brings the session tab forward.
  PresenceState::Instance()->SetInvitationsCount(1);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(bar_names[i].toStdString());
    recorder.Clear();
    emit bars[i]->ShowOrHideUserListSignal();
    EXPECT_EQ(recorder.Lines().count(R"(tab:OutShowApplication("session"))"), 1);
  }
  PresenceState::Instance()->SetInvitationsCount(0);

  // The chat dock's toggle follows the tab's own knowledge of the dock, whichever bar asks.
  tab.OnChatDockToggled(true);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(bar_names[i].toStdString());
    recorder.Clear();
    emit bars[i]->OutToggleChatDockSignal();
    EXPECT_EQ(Text(recorder.Lines()), Text((QStringList{"tab:OutSetChatDockOpen(false)",
                                                        bar_names[i] + ":OutToggleChatDock()"})));
  }

  // A destroyed window bar leaves the bar list and the map: later broadcasts skip it.
  delete window_bar;
  EXPECT_EQ(tab.Bars().size(), 3);
  EXPECT_EQ(tab.WindowBarCount(), 0);
  recorder.Clear();
  emit tab.InFadeAwayDrawingsSignal(false);
  EXPECT_EQ(Text(recorder.Lines()),
            Text(Prefixed({"floating", "tabbar", "hubbar"}, "InFadeAwayDrawings(false)") +
                 QStringList{"tab:InFadeAwayDrawings(false)"}));
}

// A window bar gets the tab's caches at creation (only when there are some), then the live
// broadcasts once each.
TEST_F(SessionTabTest, WindowBarsAreCaughtUpWithTheCaches) {
  SessionTabWidget tab;
  tab.EnsureBars();
  std::unique_ptr<QObject> early(Utils::Instance()->HostWindowBarHook("t1"));
  auto* early_bar = qobject_cast<SessionBarWidget*>(early.get());
  ASSERT_NE(early_bar, nullptr);
  const SessionBarWidget fresh(true);  // what a bar holds before any broadcast
  EXPECT_EQ(early_bar->ControlBar()->InteractionMode()->CurrentRecord(),
            fresh.ControlBar()->InteractionMode()->CurrentRecord());
  EXPECT_TRUE(early_bar->SessionActive());

  const Json::Value mode = Parse(R"({"type":"spotlight","include_host":false})");
  emit tab.InHostInteractionChangedSignal(mode);
  emit tab.InCurrentSharingStateSignal(Parse(R"({"grab_type":"window"})"));
  tab.OnVideoWindowShown();
  EXPECT_EQ(early_bar->ControlBar()->InteractionMode()->CurrentRecord(), mode);

  std::unique_ptr<QObject> late(Utils::Instance()->HostWindowBarHook("t2"));
  auto* late_bar = qobject_cast<SessionBarWidget*>(late.get());
  ASSERT_NE(late_bar, nullptr);
  EXPECT_EQ(late_bar->ControlBar()->InteractionMode()->CurrentRecord(), mode);
  EXPECT_EQ(late_bar->ControlBar()->SessionHubAction()->text(), "Hide session hub");
  EXPECT_EQ(tab.WindowBarCount(), 2);

  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(late_bar);
  const Json::Value next = Parse(R"({"type":"control"})");
  emit tab.InHostInteractionChangedSignal(next);
  EXPECT_EQ(recorder.Lines().count(R"(InHostInteractionChanged({"type":"control"}))"), 1);
  EXPECT_EQ(late_bar->ControlBar()->InteractionMode()->CurrentRecord(), next);

  early.reset();
  late.reset();
  EXPECT_EQ(tab.WindowBarCount(), 0);
  EXPECT_EQ(tab.Bars().size(), 3);
  emit tab.InHostInteractionChangedSignal(mode);  // reaches nothing that is gone
}

// A sharing state reaches every bar and, once per state, the presence state: its refusal of an
// unknown grab mode is logged once, each share button's once.
TEST_F(SessionTabTest, TheSharingStateReachesEveryBarAndThePresenceStateOnce) {
  SessionTabWidget tab;
  tab.EnsureBars();
  std::unique_ptr<QObject> window_bar(Utils::Instance()->HostWindowBarHook("t1"));
  ASSERT_EQ(tab.Bars().size(), 4);
  toolkittest::LogLines logs;
  emit tab.InCurrentSharingStateSignal(Parse(R"({"grab_info":{"grab_mode":"Unknown"}})"));
  EXPECT_EQ(logs.Count("StatusProfileWidget: grab mode Unknown"), 1);
  EXPECT_EQ(logs.Count("SelectShareButton: grab mode Unknown"), 4);

  const Json::Value desktop = Parse(
      R"({"grab_info":{"grab_mode":"Desktop"},"shared_screen_title":{"short_title":"Screen 1"}})");
  emit tab.InCurrentSharingStateSignal(desktop);
  EXPECT_EQ(PresenceState::Instance()->GrabMode(), "Desktop");
  EXPECT_EQ(PresenceState::Instance()->SharingTitle(), desktop["shared_screen_title"]);
  for (SessionBarWidget* bar : tab.Bars()) {
    EXPECT_EQ(bar->ControlBar()->ShareButton()->GrabMode(), "Desktop");
  }
  // A bar of its own still updates the presence state itself.
  SessionBarWidget lone(true);
  emit lone.InCurrentSharingStateSignal(Parse(R"({"grab_info":{"grab_mode":"None"}})"));
  EXPECT_EQ(PresenceState::Instance()->GrabMode(), "None");
}

// The hooks answer for unknown participants, and are empty once the tab is gone.
TEST_F(SessionTabTest, HooksAnswerUnknownTokensAndEmptyWithTheTab) {
  Utils* utils = Utils::Instance();
  {
    SessionTabWidget tab;
    tab.EnsureBars();
    ASSERT_TRUE(utils->HostWindowBarHook && utils->FloatingBarGeometryHook &&
                utils->ParticipantEmailHook && utils->ParticipantNameHook);
    tab.UserList()->AddUser(
        Parse(R"({"session_token":"t1","username":"Zoe","email":"zoe@example.com"})"));
    const struct {
      const char* token;
      QString email;
      QString name;
    } rows[] = {{"t1", "zoe@example.com", "Zoe"}, {"nobody", "", ""}, {"", "", ""}};
    for (const auto& row : rows) {
      SCOPED_TRACE(row.token);
      EXPECT_EQ(utils->ParticipantEmailHook(row.token), row.email);
      EXPECT_EQ(utils->ParticipantNameHook(row.token), row.name);
      std::unique_ptr<QObject> bar(utils->HostWindowBarHook(row.token));
      auto* window_bar = qobject_cast<SessionBarWidget*>(bar.get());
      ASSERT_NE(window_bar, nullptr);
      EXPECT_EQ(window_bar->ControlBar()->TitleLabel()->text(), row.name);
    }
    EXPECT_EQ(
        utils->FloatingBarGeometryHook(),
        qobject_cast<SessionControlBarWindow*>(tab.FloatingSessionBarWindow())->CurrentGeometry());
  }
  EXPECT_FALSE(utils->HostWindowBarHook);
  EXPECT_FALSE(utils->FloatingBarGeometryHook);
  EXPECT_FALSE(utils->ParticipantEmailHook);
  EXPECT_FALSE(utils->ParticipantNameHook);
}

// A viewer control bar that counts who connects to its height signal.
class CountingControlBar : public SessionControlBar {
 public:
  int height_connections = 0;

 protected:
  void connectNotify(const QMetaMethod& signal) override {
    if (signal == QMetaMethod::fromSignal(&SessionControlBar::HeightChangedSignal)) {
      ++height_connections;
    }
  }
};

// The viewer's list and bar join the tab once however often it is initialised, and the bar
// strip follows the height of the bar it shows.
TEST_F(SessionTabTest, InitializeAdoptsTheViewerWidgetsOnceAndTheStripFollowsTheBar) {
  SessionTabWidget tab;
  tab.EnsureBars();
  auto* strip = tab.BarStrip();
  EXPECT_EQ(strip->height(), 48);
  tab.Initialize();  // nothing registered yet
  // The list page; the call panels come when a call first needs one.
  EXPECT_EQ(tab.PageStack()->count(), 1);
  EXPECT_EQ(strip->count(), 1);

  auto viewer_list = std::make_unique<QWidget>();
  auto viewer_bar = std::make_unique<CountingControlBar>();
  Utils::Instance()->ViewerUsersList = viewer_list.get();
  Utils::Instance()->ViewerMainBar = viewer_bar.get();
  tab.Initialize();
  tab.Initialize();
  EXPECT_EQ(tab.PageStack()->count(), 2);
  EXPECT_EQ(tab.PageStack()->indexOf(viewer_list.get()), 1);
  EXPECT_EQ(strip->count(), 2);
  EXPECT_EQ(strip->indexOf(viewer_bar.get()), 1);
  EXPECT_EQ(viewer_bar->height_connections, 1);

  // The tab bar on two rows, then the viewer's bar shown.
  emit tab.TabBar()->ControlBar()->HeightChangedSignal(84);
  EXPECT_EQ(strip->height(), 84);
  emit tab.TabBar()->ControlBar()->HeightChangedSignal(48);
  EXPECT_EQ(strip->height(), 48);
  viewer_bar->setMinimumHeight(84);
  strip->setCurrentWidget(viewer_bar.get());
  EXPECT_EQ(strip->height(), 84);
  viewer_bar->setMinimumHeight(48);
  emit viewer_bar->HeightChangedSignal(48);
  EXPECT_EQ(strip->height(), 48);

  Utils::Instance()->ViewerUsersList = nullptr;
  Utils::Instance()->ViewerMainBar = nullptr;
  strip->removeWidget(viewer_bar.get());
  tab.PageStack()->removeWidget(viewer_list.get());
  viewer_bar->setParent(nullptr);
  viewer_list->setParent(nullptr);
}

// Which page shows, and the waiting row with its turning spinner, for the counts and call states.
TEST_F(SessionTabTest, PagesAndTheWaitingRowFollowTheCounts) {
  SessionTabWidget tab;
  tab.EnsureBars();
  EXPECT_FALSE(tab.IsSessionBarVisible());
  tab.resize(600, 400);
  ASSERT_TRUE(testsupport::WaitExposed(&tab));
  EXPECT_TRUE(tab.IsSessionBarVisible());  // its own bar, above the pages
  PresenceState* profile = PresenceState::Instance();
  const struct {
    int users;
    int invitations;
    bool slack;
    bool teams;
    int page;  // 0 list, 1 Slack, 2 Teams
    bool waiting;
  } rows[] = {
      {0, 0, false, false, 0, true}, {0, 0, true, false, 1, true},  {0, 1, true, false, 0, true},
      {0, 0, true, true, 1, true},   {0, 0, false, true, 2, true},  {1, 0, false, true, 0, false},
      {2, 3, true, true, 0, false},  {0, 0, false, false, 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.users) + " " + std::to_string(row.invitations) + " " +
                 std::to_string(row.slack) + std::to_string(row.teams));
    profile->SetUsersCount(row.users);
    profile->SetInvitationsCount(row.invitations);
    profile->SetSlackCallState(row.slack);
    profile->SetMSTeamsCallState(row.teams);
    EXPECT_EQ(tab.PageStack()->currentIndex(), row.page);
    EXPECT_EQ(!tab.WaitingRow()->isHidden(), row.waiting);
    if (row.page == 0) {
      EXPECT_TRUE(testsupport::WaitFor([&] {
        QCoreApplication::processEvents();
        return (tab.WaitingSpinner()->Rotation()->state() == QAbstractAnimation::Running) ==
               row.waiting;
      }));
    }
  }
}

}  // namespace

namespace {

struct NoticeCard {
  QString title;
  QString message;
  bool shown = false;
};

NoticeCard CurrentCard() {
  NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
  if (!card) return {};
  NoticeCard seen;
  seen.shown = true;
  if (auto* title = card->findChild<QLabel*>(QStringLiteral("title"))) seen.title = title->text();
  if (auto* message = card->findChild<QLabel*>(QStringLiteral("message"))) {
    seen.message = message->text();
  }
  return seen;
}

// A chat or file event of another participant counts on every bar, shows a card while the main
// window is hidden and the setting asks for it, and has the main window's badge recomputed.
TEST_F(SessionTabTest, ChatNoticesFollowTheDockTheSenderTheSettingAndTheMainWindow) {
  QWidget main_window;
  NotificationManager::Instance()->Init(&main_window);
  SessionTabWidget tab;
  tab.EnsureBars();
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&tab);
  const Json::Value zoe =
      Parse(R"({"session_token":"t1","username":"Zoe","email":"z@example.com"})");
  const Json::Value me = Parse(R"({"session_token":"0","username":"me"})");
  const struct {
    const char* name;
    bool dock_open;
    const Json::Value* sender;
    bool notify_chat;
    bool main_hidden;
    bool counted;
    bool card;
  } rows[] = {
      {"hidden, asked", false, &zoe, true, true, true, true},
      {"shown window", false, &zoe, true, false, true, false},
      {"not asked", false, &zoe, false, true, true, false},
      {"own message", false, &me, true, true, false, false},
      {"dock open", true, &zoe, true, true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NotificationManager::Instance()->CloseNotification();
    tab.OnChatDockToggled(row.dock_open);
    tab.RefreshChatSessionNotificationBadge();
    ApplyBool("misc", "notify_chat", row.notify_chat);
    if (row.main_hidden) {
      main_window.hide();
    } else {
      main_window.showNormal();  // an attention card minimises a hidden main window
      ASSERT_TRUE(testsupport::WaitExposed(&main_window));
    }
    recorder.Clear();
    tab.AddChatMessage(*row.sender, Parse(R"({"data":"hello <b>there</b>"})"));
    for (SessionBarWidget* bar : tab.Bars()) {
      EXPECT_EQ(bar->UnreadChatCount(), row.counted ? 1 : 0);
      EXPECT_EQ(bar->ControlBar()->ChatEntryAction()->text(), row.counted ? "Chat (1)" : "Chat");
    }
    EXPECT_EQ(recorder.Lines().count("OutRefreshNotificationBadge()"), row.counted ? 1 : 0);
    const NoticeCard card = CurrentCard();
    EXPECT_EQ(card.shown, row.card);
    if (row.card) {
      EXPECT_EQ(card.title, "Zoe:");
      EXPECT_EQ(card.message, "hello <b>there</b>");
    }
  }

  // Clicking the card lands in the hub with the chat open, every counter cleared.
  tab.OnChatDockToggled(false);
  ApplyBool("misc", "notify_chat", true);
  main_window.hide();
  tab.AddChatMessage(zoe, Parse(R"({"data":"again"})"));
  NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
  ASSERT_NE(card, nullptr);
  recorder.Clear();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(card, &press);
  EXPECT_EQ(Text(recorder.Lines()),
            Text((QStringList{"ShowVideoWindow(true)", "OutSetChatDockOpen(true)",
                              "OutRefreshNotificationBadge()"})));
  for (SessionBarWidget* bar : tab.Bars()) EXPECT_EQ(bar->UnreadChatCount(), 0);
}

// "Download %1" and "Validate upload %1" name the file with one dot; errors, progress and
// cancels raise no notice.
TEST_F(SessionTabTest, FileNoticesNameTheFileWithOneDot) {
  QWidget main_window;
  NotificationManager::Instance()->Init(&main_window);
  ApplyBool("misc", "notify_chat", true);
  SessionTabWidget tab;
  tab.EnsureBars();
  const Json::Value zoe = Parse(R"({"session_token":"t1","username":"Zoe"})");
  const struct {
    bool validate;
    const char* name;
    const char* extension;
    const char* message;
  } rows[] = {
      {false, "report", "pdf", "Download report.pdf"},
      {false, "report", ".pdf", "Download report.pdf"},
      {false, "report", "", "Download report"},
      {true, "report", "pdf", "Validate upload report.pdf"},
      {true, "archive.tar", "gz", "Validate upload archive.tar.gz"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    NotificationManager::Instance()->CloseNotification();
    if (row.validate) {
      tab.AddValidateUploadFile(zoe, "k1", "/tmp/x", row.name, row.extension, "", 10);
    } else {
      tab.AddDownloadableFile(zoe, "k1", "/tmp/x", row.name, row.extension, "", 10);
    }
    EXPECT_EQ(CurrentCard().message, row.message);
  }
  NotificationManager::Instance()->CloseNotification();
  tab.RefreshChatSessionNotificationBadge();
  tab.AddReadFileError(zoe, "k1", "failed");
  tab.AddWriteFileError(zoe, "k1", "failed");
  tab.AddWriteProcessValidate(zoe, "k1", 5);
  tab.AddReadFileCancel("k1");
  tab.AddWriteFileCancel("k1");
  EXPECT_FALSE(CurrentCard().shown);
  EXPECT_EQ(tab.FloatingBar()->UnreadChatCount(), 0);
}

// Opening the dock clears every counter and asks for the badge; closing it only changes the
// bars' chat entries; the "Chat" entry opens the hub on the chat or closes the dock.
TEST_F(SessionTabTest, ChatDockToggles) {
  SessionTabWidget tab;
  tab.EnsureBars();
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&tab);
  tab.AddChatMessage(Parse(R"({"session_token":"t1"})"), Parse(R"({"data":"x"})"));
  ASSERT_EQ(tab.TabBar()->UnreadChatCount(), 1);
  const struct {
    bool open;
    QString entry;
    QStringList signals_seen;
    int unread;
  } rows[] = {
      {false, "Show chat", {}, 1},
      {true, "Hide chat", {"OutRefreshNotificationBadge()"}, 0},
      {false, "Show chat", {}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.open);
    recorder.Clear();
    tab.OnChatDockToggled(row.open);
    EXPECT_EQ(Text(recorder.Lines()), Text(row.signals_seen));
    for (SessionBarWidget* bar : tab.Bars()) {
      EXPECT_EQ(bar->ControlBar()->ChatAction()->text(), row.entry);
      EXPECT_EQ(bar->UnreadChatCount(), row.unread);
    }
    recorder.Clear();
    tab.ShowChatSessionWidget();
    const QStringList expected =
        row.open ? QStringList{"OutSetChatDockOpen(false)"}
                 : QStringList{"ShowVideoWindow(true)", "OutSetChatDockOpen(true)"};
    EXPECT_EQ(Text(recorder.Lines()), Text(expected));
  }
}

// The chat panel is made once, by the first of the bars, a message or the dock opened; clearing
// a panel never made makes none.
TEST_F(SessionTabTest, TheChatPanelIsMadeAtItsFirstNeedAndOnce) {
  const struct {
    const char* trigger;
    std::function<void(SessionTabWidget&)> act;
  } rows[] = {
      {"bars", [](SessionTabWidget& tab) { tab.EnsureBars(); }},
      {"message",
       [](SessionTabWidget& tab) {
         tab.AddChatMessage(Parse(R"({"session_token":"t1"})"), Parse(R"({"data":"x"})"));
       }},
      {"dock opened", [](SessionTabWidget& tab) { tab.ShowChatSessionWidget(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.trigger);
    SessionTabWidget tab;
    std::vector<SessionChatPanel*> made;
    QObject::connect(&tab, &SessionTabWidget::ChatPanelMadeSignal,
                     [&made](SessionChatPanel* panel) { made.push_back(panel); });
    tab.ClearChatPanel();
    tab.ClearChatMessages();
    EXPECT_FALSE(tab.ChatPanelMade());
    row.act(tab);
    ASSERT_TRUE(tab.ChatPanelMade());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.front(), tab.ChatWidget());
    tab.EnsureBars();
    tab.ShowChatSessionWidget();
    EXPECT_EQ(made.size(), 1u);
  }
}

// The floating bar makes way for the hub and comes back after it, unless it was hidden before
// or the user hid the toolbar; the docked bars' toolbar entries follow.
TEST_F(SessionTabTest, FloatingBarMakesWayForTheHub) {
  ApplyBool("session_bar", "always_show", true);
  SessionTabWidget tab;
  tab.EnsureBars();
  SessionBarWidget* floating = tab.FloatingBar();
  PresenceState::Instance()->SetSessionId("session-1");
  ASSERT_TRUE(floating->SessionActive());
  ASSERT_TRUE(testsupport::WaitFor([&] {
    QCoreApplication::processEvents();
    return floating->isVisible();
  }));
  const auto toolbar_entry = [&] { return tab.TabBar()->ControlBar()->ToolbarAction()->text(); };
  const auto settle = [] { QCoreApplication::processEvents(); };

  // The hub comes and goes with the bar shown.
  tab.OnVideoWindowShown();
  settle();
  EXPECT_FALSE(floating->isVisible());
  EXPECT_EQ(toolbar_entry(), "Show toolbar");
  tab.OnVideoWindowClosed();
  settle();
  EXPECT_TRUE(floating->isVisible());
  EXPECT_EQ(toolbar_entry(), "Hide toolbar");

  // Shown again by the user while the hub is up: it stays after the hub closes.
  tab.OnVideoWindowShown();
  tab.HideOrShowToolBar();
  settle();
  EXPECT_TRUE(floating->isVisible());
  EXPECT_EQ(toolbar_entry(), "Hide toolbar");
  tab.OnVideoWindowClosed();
  settle();
  EXPECT_TRUE(floating->isVisible());

  // Hidden by the user: the hub's coming and going does not bring it back.
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&tab);
  tab.HideOrShowToolBar();
  settle();
  EXPECT_FALSE(floating->isVisible());
  EXPECT_EQ(Text(recorder.Lines()), Text(QStringList{"OutToolBarShown(false)"}));
  EXPECT_EQ(toolbar_entry(), "Show toolbar");
  tab.OnVideoWindowShown();
  tab.OnVideoWindowClosed();
  settle();
  EXPECT_FALSE(floating->isVisible());
  EXPECT_TRUE(tab.ToolBarHidden());

  // Already hidden before the hub: not shown after it.
  tab.HideOrShowToolBar();
  settle();
  ASSERT_TRUE(floating->isVisible());
  floating->Close();
  tab.OnVideoWindowShown();
  tab.OnVideoWindowClosed();
  settle();
  EXPECT_FALSE(floating->isVisible());
  PresenceState::Instance()->SetSessionId("");
}

// The tab in both schemes, for a person to look at.
TEST_F(SessionTabTest, ScreenshotsLightAndDark) {
  for (const testsupport::NamedScheme& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    SessionTabWidget tab;
    tab.EnsureBars();
    tab.resize(720, 420);
    ASSERT_TRUE(testsupport::WaitExposed(&tab));
    testsupport::SaveRendered(&tab, std::string("session-tab-waiting-") + scheme.name);
    for (const char* user : {R"({"session_token":"t1","username":"Zoe","email":"zoe@example.com",
              "privileges":"administrator","audio_input_state":"unmuted"})",
                             R"({"session_token":"t2","username":"amy","privileges":"user",
              "audio_input_state":"muted"})"}) {
      tab.AddRemoteUser(Parse(user));
      tab.UserList()->AddUser(Parse(user));  // a repeated row only updates
    }
    QCoreApplication::processEvents();
    testsupport::SaveRendered(&tab, std::string("session-tab-participants-") + scheme.name);
  }
  testsupport::SetScheme(1);
}

}  // namespace
