// The viewer's session bar controller: its bars and participant list, the bars of the
// screen-share windows, the commands it sends and the view toggles. The statistics windows, the
// devices and the other concerns of the session are its parts' (session-bar-*.h).

#include "gui/viewer-app/nc-session-bar-widget.h"

#include <QAction>
#include <QHBoxLayout>
#include <QTimer>

#include "common/foundation/log-message.h"
#include "gui/app/link-metrics-store.h"
#include "gui/app/nc-global-data.h"
#include "gui/app/presence-state.h"
#include "gui/chat/nc-chat-panel-widget.h"
#include "gui/clipboard/clipboard-manager.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/session-badges.h"
#include "gui/toolkit/utils.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer/nc-statistics-dialog.h"
#include "gui/viewer/users-list-widget.h"

namespace {

// The link's verdict, 0 while nothing was measured.
int LinkVerdict(const QString& side, const QString& session_token) {
  // Find returns null for a link without a record, and that becomes 0. Both callers take 0 as "no
  // verdict" and leave the badge as it is.
  LinkRecord* record = LinkMetricsStore::Instance()->Find(side, session_token);
  return record ? record->Verdict() : 0;
}

}  // namespace

// The parts are built in the initializer list, before the first bar, the participant list or a
// timer exists, so their constructors can keep this and bars but must not look into them. The body
// then goes in a fixed order: the panel bar and the list, the other three standing bars, the list
// of bars, and after that the chat panel, the statistics dialog, the timers and the links to the
// shared instances.
NCSessionBarWidget::NCSessionBarWidget(QWidget* parent)
    : QWidget(parent),
      participants_(std::make_unique<SessionBarParticipants>(this)),
      chat_(std::make_unique<SessionBarChat>(this, bars)),
      sharing_(std::make_unique<SessionBarSharing>(this)),
      privileges_(std::make_unique<SessionBarPrivileges>(this)),
      connection_(std::make_unique<SessionBarConnection>(this)),
      statistics_(std::make_unique<SessionBarStatistics>(this)),
      devices_(std::make_unique<SessionBarDevices>(bars)),
      swap_(std::make_unique<SessionBarSwap>(this)),
      media_(std::make_unique<SessionBarLocalMedia>(this)),
      window_scale_(std::make_unique<SessionBarWindowScale>(this)) {
  VLOG(kLogVerbose) << "NCSessionBarWidget: create";
  setFixedHeight(56);
  client_window = parent;
  // Without a parent the construction ends here: the widget pointers keep their null initializers,
  // bars stays empty so loops over it do nothing, and CreateWindowBar returns null.
  if (!client_window) {
    VLOG(kLogError)
        << "NCSessionBarWidget: could not create panel widget, client application is null";
    return;
  }
  // The widget filters its own events, so eventFilter sees them before event() and the handlers
  // below it do.
  installEventFilter(this);

  panel_bar = new NativeSessionControlBar(true);
  // "0" is the token UpdateHostLinkQuality accepts as the host's; the bars of CreateWindowBar
  // carry their participant's token instead.
  panel_bar->SetShareKey("0");
  // The list exists before the first wiring: the bars' relays read it.
  users_list = new NCUsersListWidget(this);
  users_list->hide();
  ConnectBar(panel_bar, true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);
  layout->setAlignment(Qt::AlignLeft);
  // Adding the bar to the layout makes it a child of this widget, which then deletes it.
  layout->addWidget(panel_bar);

  session_tab_bar = new NativeSessionControlBar(false);
  session_tab_bar->hide();
  session_tab_bar->SetOutsideViewer(true);
  // The session tab adopts it and may delete it first.
  connect(session_tab_bar, &QObject::destroyed, this, [this] {
    // By the time destroyed arrives the bar's own destructor has run, so the pointer may be
    // compared here but not called through. Nulling the member keeps the destructor from deleting
    // the bar twice.
    bars.removeAll(session_tab_bar);
    session_tab_bar = nullptr;
  });
  Utils* utils = Utils::Instance();
  utils->ViewerMainBar = session_tab_bar;
  utils->ViewerDurationWidget = session_tab_bar->DurationWidget();
  ConnectBar(session_tab_bar, false);

  floating_bar = new NativeSessionControlBar(true);
  floating_window = new SessionControlBarWindow();
  floating_window->SetBar(floating_bar);
  floating_bar->SetAudioOnly(true);
  ConnectBar(floating_bar, false);
  // addAction doesn't pass ownership: these stay the panel bar's actions, shared with the floating
  // bar, so a change of their text or state shows in both and any window shortcut they hold also
  // works from the floating window.
  for (QAction* action :
       {panel_bar->MuteAction(), panel_bar->ToolbarAction(), panel_bar->StatisticsAction(),
        panel_bar->UserListAction(), panel_bar->ChatEntryAction()}) {
    floating_bar->addAction(action);
  }

  session_window_bar = new NativeSessionControlBar(false);
  session_window_bar->SetInSession(true);
  session_window_bar->SetOutsideViewer(true);
  ConnectBar(session_window_bar, false);

  // Filled only once all four exist. The ConnectBar calls above therefore run with an empty list,
  // and code that loops over bars during that wiring reaches none of them.
  bars = {panel_bar, session_tab_bar, floating_bar, session_window_bar};

  connect(LinkMetricsStore::Instance(), &LinkMetricsStore::UpdatedSignal, this,
          &NCSessionBarWidget::UpdateHostLinkQuality);

  connect(users_list, &NCUsersListWidget::OutShowScreenSignal, this,
          &NCSessionBarWidget::OutShowScreenSignal);
  ColorManager::Subscribe(
      this,
      [this] {
        // The style sheet holds resolved colours, so it has to be built anew on each call;
        // update() repaints this widget, which draws itself in paintEvent.
        users_list->setStyleSheet(
            ColorManager::Instance()->ResolveTokens(".QWidget { background-color: @panel; }"));
        update();
      },
      true);
  connect(users_list, &NCUsersListWidget::OutMessageSignal, this,
          &NCSessionBarWidget::OutMessageSignal);
  connect(users_list, &NCUsersListWidget::OutSessionOwnerSignal, this,
          &NCSessionBarWidget::SessionOwner);
  connect(users_list, &NCUsersListWidget::OutConferenceNetworkQualityRequest, this,
          &NCSessionBarWidget::OutConferenceNetworkQualityRequest);
  utils->ViewerUsersList = users_list;

  chat_->CreatePanel();
  statistics_->CreateOwnDialog();

  // Both timers are only prepared here, not started: this one ticks every 10 seconds, the duration
  // timer every second.
  network_quality_timer = new QTimer(this);
  network_quality_timer->setInterval(10000);
  connect(network_quality_timer, &QTimer::timeout, this,
          &NCSessionBarWidget::NetworkQualityRequest);
  duration_timer = new QTimer(this);
  duration_timer->setInterval(1000);
  // The counter lives on the timer as an unsigned property, starting at 0, so whoever holds
  // DurationTimer() can read it.
  duration_timer->setProperty("duration", 0u);
  connect(duration_timer, &QTimer::timeout, this, &NCSessionBarWidget::DurationSessionTimer);

  connect(PresenceState::Instance(),
          &PresenceState::OutChangeUsernameProfileInNativeClientSignal, this,
          &NCSessionBarWidget::ChangeUsernameProfile);
  // The cast gives null when there is no manager or it is of another type; the bar then works
  // without the clipboard's messages.
  if (auto* clipboard = qobject_cast<ClipboardManager*>(utils->ClipboardManager())) {
    connect(clipboard, &ClipboardManager::OutMessageSignal, this,
            &NCSessionBarWidget::OutMessageSignal);
    connect(clipboard, &ClipboardManager::OutMessageBinarySignal, this,
            &NCSessionBarWidget::OutMessageBinarySignal);
  }
  connect(ShortcutsManager::Instance(), &ShortcutsManager::ShortcutSignal, this,
          &NCSessionBarWidget::Shortcuts);
}

NCSessionBarWidget::~NCSessionBarWidget() {
  VLOG(kLogVerbose) << "NCSessionBarWidget: destroy";
  // Created without a parent, hence deleted by hand. The panel bar, the participant list and the
  // timers are children of this widget and go with the base class.
  delete session_window_bar;
  chat_.reset();
  // The floating window and the session tab's bar were handed on; this side owns them still.
  delete floating_window;
  // If the session tab deleted the bar first, the destroyed handler has nulled this pointer and
  // the delete does nothing. If the bar goes here, that handler still runs and takes it out of
  // bars.
  delete session_tab_bar;
}

// Builds the bar for one screen-share window. session_token names the participant, share_key the
// share whose statistics window belongs to the bar. The bar is returned without a parent, so the
// caller has to place it or delete it; its entries here are dropped by the destroyed handler,
// whoever deletes it.
NativeSessionControlBar* NCSessionBarWidget::CreateWindowBar(const QString& session_token,
                                                             const QString& share_key) {
  if (!client_window) return nullptr;
  auto* bar = new NativeSessionControlBar(true);
  bar->SetWindowBar(true);
  bar->SetShareKey(session_token);
  ConnectBar(bar, false);
  // The same shared actions as the floating bar's, except the toolbar action.
  for (QAction* action : {panel_bar->MuteAction(), panel_bar->StatisticsAction(),
                          panel_bar->UserListAction(), panel_bar->ChatEntryAction()}) {
    bar->addAction(action);
  }
  // The bar's own statistics action, distinct from the panel's shared one, opens the participant's
  // window. The user name and the top-level window are looked up at each click, so a rename or a
  // move of the bar into another window is followed.
  connect(bar->StatisticsAction(), &QAction::triggered, this,
          [this, bar, session_token, share_key] {
            TogglePeerWindow(session_token, share_key, UserNameOf(session_token), bar->window());
          });
  bars.append(bar);
  window_bar_tokens.insert(bar, session_token);
  // Keeps bars and window_bar_tokens in step, and closes the share's statistics window along with
  // its bar. The pointer serves only as a key here.
  connect(bar, &QObject::destroyed, this, [this, bar, share_key] {
    bars.removeAll(bar);
    window_bar_tokens.remove(bar);
    ClosePeerWindow(share_key);
  });
  SyncBarState(bar);
  ApplyParticipantToWindowBar(session_token, bar);
  // The bar is the context object, so the connection ends with it and the captured pointer can't
  // outlive it. For a bar with token "7" the update ("guest", "7") sets the badge, while ("guest",
  // "0") is left to UpdateHostLinkQuality.
  connect(LinkMetricsStore::Instance(), &LinkMetricsStore::UpdatedSignal, bar,
          [bar, session_token](const QString& side, const QString& token) {
            if (side != "guest" || token != session_token) return;
            const int verdict = LinkVerdict(side, token);
            if (verdict > 0) bar->QualityBadge()->SetQuality(verdict);
          });
  return bar;
}

// Carries the quality of the link to the host, token "0", to every bar except the screen windows'
// ones, which listen for their own participant's token in CreateWindowBar.
void NCSessionBarWidget::UpdateHostLinkQuality(const QString& side, const QString& session_token) {
  if (side != "guest" || session_token != "0") return;
  const int verdict = LinkVerdict(side, session_token);
  if (verdict == 0) return;
  for (NativeSessionControlBar* bar : bars) {
    if (!bar->IsWindowBar()) bar->QualityBadge()->SetQuality(verdict);
  }
}

NCStatisticsDialog* NCSessionBarWidget::CreateStatisticsDialog(const QString& session_token) {
  return statistics_->CreateStatisticsDialog(session_token);
}

void NCSessionBarWidget::HideOrShowStatistics() {
  // The own dialog is anchored to the viewer's window, a participant's dialog to its share window.
  statistics_->ToggleStatisticsWindow(statistics_->Dialog(), client_window);
}

void NCSessionBarWidget::TogglePeerWindow(const QString& session_token, const QString& share_key,
                                          const QString& username, QWidget* share_window) {
  statistics_->TogglePeerWindow(session_token, share_key, username, share_window);
}

void NCSessionBarWidget::ToggleStatisticsWindow(NCStatisticsDialog* dialog, QWidget* anchor) {
  statistics_->ToggleStatisticsWindow(dialog, anchor);
}

void NCSessionBarWidget::ClosePeerWindow(const QString& share_key) {
  statistics_->ClosePeerWindow(share_key);
}

void NCSessionBarWidget::AudioDevices(const QMap<QString, QString>& input_audio_devices,
                                      const QMap<QString, QString>& output_audio_devices,
                                      bool alsa_adm) {
  devices_->AudioDevices(input_audio_devices, output_audio_devices, alsa_adm);
}

void NCSessionBarWidget::OnAudioDeviceSelected(const QString& section_id, const QString& guid,
                                               const QString& name) {
  devices_->OnAudioDeviceSelected(section_id, guid, name);
}

void NCSessionBarWidget::OnVideoDeviceSelected(const QString& guid, const QString& name) {
  devices_->OnVideoDeviceSelected(guid, name);
}

void NCSessionBarWidget::OnCamBackgroundSelected(const QString& path) {
  devices_->OnCamBackgroundSelected(path);
}

void NCSessionBarWidget::OnAudioProcessingToggled(const QString& option_id, bool enabled) {
  devices_->OnAudioProcessingToggled(option_id, enabled);
}

void NCSessionBarWidget::RefreshAudioProcessingOptions() {
  devices_->RefreshAudioProcessingOptions();
}

void NCSessionBarWidget::RequestAudioDevices() { devices_->RequestAudioDevices(); }

void NCSessionBarWidget::RefreshVideoDevices() { devices_->RefreshVideoDevices(); }

void NCSessionBarWidget::SaveDeviceConfiguration(const Json::Value& partial) {
  devices_->SaveDeviceConfiguration(partial);
}

void NCSessionBarWidget::ApplyOwnPrivileges() { privileges_->ApplyOwnPrivileges(); }

void NCSessionBarWidget::ApplyAudioMode(const Json::Value& message) {
  media_->ApplyAudioMode(message);
}

// Announces the new name under this client's session token, read at the time of sending. Only the
// message goes out; nothing shown here changes on this side.
void NCSessionBarWidget::ChangeUsernameProfile(const QString& username) {
  Json::Value message(Json::objectValue);
  message["type"] = "command";
  message["data"]["command"] = "change_name";
  message["data"]["session_token"] = NCGlobalData::Instance()->SessionToken().toStdString();
  message["data"]["new_username"] = username.toStdString();
  emit OutMessageSignal(message);
}

// Sent as a command of its own rather than as key presses, since Windows keeps this combination
// for itself and doesn't hand it to applications.
void NCSessionBarWidget::CtrlAltSuppr() {
  Json::Value message(Json::objectValue);
  message["type"] = "command";
  message["data"]["command"] = "ctrl_alt_del";
  emit OutMessageSignal(message);
}

// Relies on sender(), so it has to be reached through a signal of a bar's modifier-keys action; a
// call without a sender, or from an action that belongs to none of the bars, changes nothing.
void NCSessionBarWidget::EnableModifierKeys() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  bool ours = false;
  for (NativeSessionControlBar* bar : bars) ours = ours || bar->ModifierKeysAction() == action;
  if (!ours) return;
  const bool checked = action->isChecked();
  // Brings the other bars' actions to the same state; the clicked one already has it. setChecked
  // emits toggled on a change, but not triggered.
  for (NativeSessionControlBar* bar : bars) {
    if (bar->ModifierKeysAction() != action) bar->ModifierKeysAction()->setChecked(checked);
  }
  emit OutEnableModifierKeysSignal(checked);
}

void NCSessionBarWidget::DurationSessionTimer() { connection_->DurationSessionTimer(); }

void NCSessionBarWidget::NetworkQualityRequest() { emit OutNetworkQualityRequestSignal(); }

void NCSessionBarWidget::HideOrShowToolBar() {
  // With a viewer picture or open screen windows, the docked bar is toggled; otherwise the
  // floating window is. For example, audio_only true with screen_windows_open false toggles the
  // floating window and leaves toolbar_hidden alone; once screen_windows_open is true, the docked
  // bar is toggled again.
  if ((!audio_only && !host_window_closed) || screen_windows_open) {
    toolbar_hidden = !toolbar_hidden;
    setVisible(!toolbar_hidden);
    emit OutToolBarShownSignal(!toolbar_hidden);
  } else if (floating_window->isVisible()) {
    floating_window->HideAndRemember();
  } else {
    floating_window->ShowOnTop(true);
  }
  // Comes after the toggle, so that the text is refreshed from the new state.
  RefreshToolBarActionText();
  CloseMoreMenus();
}

void NCSessionBarWidget::CloseMoreMenus() {
  for (NativeSessionControlBar* bar : bars) {
    if (bar->MoreMenu()->isVisible()) bar->MoreMenu()->close();
  }
}

// Only asks for the change: the open state is the chat part's and isn't set here. Opening requests
// the video window first and then the dock; closing leaves the video window as it is.
void NCSessionBarWidget::HideOrShowChat() {
  if (chat_->IsOpen()) {
    emit OutSetChatDockOpenSignal(false);
    return;
  }
  emit ShowVideoWindowSignal(true);
  emit OutSetChatDockOpenSignal(true);
}

// Doesn't touch users_list: it asks the application to show "session".
void NCSessionBarWidget::HideOrShowUserList() { emit OutShowApplicationSignal("session"); }

void NCSessionBarWidget::HideOrShowSessionWindow() {
  // Requests the opposite of the current state without flipping the flag itself.
  emit ShowVideoWindowSignal(!session_window_shown);
}

void NCSessionBarWidget::InBinaryMessage(const QByteArray& frame) {
  // A frame is a two-byte prefix and at least one byte of content, so a bare "cb" is dropped. The
  // receivers get the whole frame, prefix included; other prefixes are ignored.
  if (frame.size() < 3) return;
  const QByteArray prefix = frame.left(2);
  if (prefix == "cb") {
    if (auto* clipboard = qobject_cast<ClipboardManager*>(Utils::Instance()->ClipboardManager())) {
      clipboard->InBinaryMessage(frame);
    }
  } else if (prefix == "id") {
    if (NCChatPanelWidget* chat_panel = chat_->Panel()) chat_panel->InBinaryMessage(frame);
  }
}

void NCSessionBarWidget::EmitAudioInputState(const QString& session_token,
                                             const Json::Value& message) {
  participants_->EmitAudioInputState(session_token, message);
}

void NCSessionBarWidget::CloseAllPopups() {
  CloseMoreMenus();
  statistics_->CloseVisible();
  emit OutSetChatDockOpenSignal(false);
  // The list is null when the widget was built without a parent.
  if (users_list) users_list->Clear();
  chat_->ClearUnread();
}

// The bar matters only for the log; a click on any of them emits the same signal.
void NCSessionBarWidget::EndSessionClicked(NativeSessionControlBar* bar) {
  VLOG(kLogInfo) << "NCSessionBarWidget: end session clicked on "
                 << (bar == floating_bar ? "the standalone bar" : "a docked bar");
  emit OutQuitSignal();
}

// Returns a snapshot of pointers: a bar deleted later stays in the returned list, so use it at
// once and don't store it. The same holds for OwnerScreenBars.
QList<NativeSessionControlBar*> NCSessionBarWidget::NonStandaloneBars() const {
  QList<NativeSessionControlBar*> list;
  for (NativeSessionControlBar* bar : bars) {
    if (!bar->IsStandalone()) list.append(bar);
  }
  return list;
}

QList<NativeSessionControlBar*> NCSessionBarWidget::OwnerScreenBars() const {
  QList<NativeSessionControlBar*> list;
  for (NativeSessionControlBar* bar : bars) {
    if (!bar->IsWindowBar()) list.append(bar);
  }
  return list;
}

void NCSessionBarWidget::SetAllSharingInformation(const Json::Value& data) {
  sharing_->SetAllSharingInformation(data);
}
