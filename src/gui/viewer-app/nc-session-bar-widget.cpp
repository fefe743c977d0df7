// The viewer's session bar controller: its bars, participant list and statistics windows, the
// device lists of the microphone menu, the commands it sends, the duration display and the view
// toggles.

#include "gui/viewer-app/nc-session-bar-widget.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/link-metrics-store.h"
#include "gui/app/nc-global-data.h"
#include "gui/app/presence-state.h"
#include "gui/chat/nc-chat-panel-widget.h"
#include "gui/clipboard/clipboard-manager.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/session/device-split-button.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/session/share-buttons.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/session-badges.h"
#include "gui/toolkit/utils.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/session-bar-timings.h"
#include "gui/viewer/admin-share-widget.h"
#include "gui/viewer/nc-statistics-dialog.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/viewer/users-list-widget.h"

namespace {

// The link's verdict, 0 while nothing was measured.
int LinkVerdict(const QString& side, const QString& session_token) {
  LinkRecord* record = LinkMetricsStore::Instance()->Find(side, session_token);
  return record ? record->Verdict() : 0;
}

}  // namespace

NCSessionBarWidget::NCSessionBarWidget(QWidget* parent) : QWidget(parent) {
  VLOG(kLogVerbose) << "NCSessionBarWidget: create";
  setFixedHeight(56);
  client_window = parent;
  if (!client_window) {
    VLOG(kLogError)
        << "NCSessionBarWidget: could not create panel widget, client application is null";
    return;
  }
  installEventFilter(this);

  panel_bar = new NativeSessionControlBar(true);
  panel_bar->SetShareKey("0");
  // The list exists before the first wiring: the bars' relays read it.
  users_list = new NCUsersListWidget(this);
  users_list->hide();
  ConnectBar(panel_bar, true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);
  layout->setAlignment(Qt::AlignLeft);
  layout->addWidget(panel_bar);

  session_tab_bar = new NativeSessionControlBar(false);
  session_tab_bar->hide();
  session_tab_bar->SetOutsideViewer(true);
  // The session tab adopts it and may delete it first.
  connect(session_tab_bar, &QObject::destroyed, this, [this] {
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
  for (QAction* action : {panel_bar->MuteAction(), panel_bar->ToolbarAction(),
                          panel_bar->StatisticsAction(), panel_bar->UserListAction(),
                          panel_bar->ChatEntryAction()}) {
    floating_bar->addAction(action);
  }

  session_window_bar = new NativeSessionControlBar(false);
  session_window_bar->SetInSession(true);
  session_window_bar->SetOutsideViewer(true);
  ConnectBar(session_window_bar, false);

  bars = {panel_bar, session_tab_bar, floating_bar, session_window_bar};

  connect(LinkMetricsStore::Instance(), &LinkMetricsStore::UpdatedSignal, this,
          &NCSessionBarWidget::UpdateHostLinkQuality);

  connect(users_list, &NCUsersListWidget::OutShowScreenSignal, this,
          &NCSessionBarWidget::OutShowScreenSignal);
  ColorManager::Subscribe(
      this,
      [this] {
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

  chat_open = false;
  chat_panel = new NCChatPanelWidget();
  connect(chat_panel, &NCChatPanelWidget::OutMessageSignal, this,
          &NCSessionBarWidget::OutMessageSignal);
  connect(chat_panel, &NCChatPanelWidget::OutMessageBinarySignal, this,
          &NCSessionBarWidget::OutMessageBinarySignal);
  connect(chat_panel, &NCChatPanelWidget::OutForceShowNormalWindowSignal, this,
          &NCSessionBarWidget::OutForceShowNormalWindowSignal);
  connect(chat_panel, &NCChatPanelWidget::OutOpenEmojiPickerSignal, this,
          &NCSessionBarWidget::OutOpenEmojiPickerSignal);

  statistics_dialog = CreateStatisticsDialog("0");

  network_quality_timer = new QTimer(this);
  network_quality_timer->setInterval(10000);
  connect(network_quality_timer, &QTimer::timeout, this,
          &NCSessionBarWidget::NetworkQualityRequest);
  duration_timer = new QTimer(this);
  duration_timer->setInterval(1000);
  duration_timer->setProperty("duration", 0u);
  connect(duration_timer, &QTimer::timeout, this, &NCSessionBarWidget::DurationSessionTimer);

  connect(PresenceState::Instance(),
          &PresenceState::OutChangeUsernameProfileInNativeClientSignal, this,
          &NCSessionBarWidget::ChangeUsernameProfile);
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
  delete session_window_bar;
  delete chat_panel;
  // The floating window and the session tab's bar were handed on; this side owns them still.
  delete floating_window;
  delete session_tab_bar;
}

NativeSessionControlBar* NCSessionBarWidget::CreateWindowBar(const QString& session_token,
                                                            const QString& share_key) {
  if (!client_window) return nullptr;
  auto* bar = new NativeSessionControlBar(true);
  bar->SetWindowBar(true);
  bar->SetShareKey(session_token);
  ConnectBar(bar, false);
  for (QAction* action : {panel_bar->MuteAction(), panel_bar->StatisticsAction(),
                          panel_bar->UserListAction(), panel_bar->ChatEntryAction()}) {
    bar->addAction(action);
  }
  connect(bar->StatisticsAction(), &QAction::triggered, this, [this, bar, session_token,
                                                              share_key] {
    TogglePeerWindow(session_token, share_key, UserNameOf(session_token), bar->window());
  });
  bars.append(bar);
  window_bar_tokens.insert(bar, session_token);
  connect(bar, &QObject::destroyed, this, [this, bar, share_key] {
    bars.removeAll(bar);
    window_bar_tokens.remove(bar);
    ClosePeerWindow(share_key);
  });
  SyncBarState(bar);
  ApplyParticipantToWindowBar(session_token, bar);
  connect(LinkMetricsStore::Instance(), &LinkMetricsStore::UpdatedSignal, bar,
          [bar, session_token](const QString& side, const QString& token) {
            if (side != "guest" || token != session_token) return;
            const int verdict = LinkVerdict(side, token);
            if (verdict > 0) bar->QualityBadge()->SetQuality(verdict);
          });
  return bar;
}

void NCSessionBarWidget::UpdateHostLinkQuality(const QString& side, const QString& session_token) {
  if (side != "guest" || session_token != "0") return;
  const int verdict = LinkVerdict(side, session_token);
  if (verdict == 0) return;
  for (NativeSessionControlBar* bar : bars) {
    if (!bar->IsWindowBar()) bar->QualityBadge()->SetQuality(verdict);
  }
}

NCStatisticsDialog* NCSessionBarWidget::CreateStatisticsDialog(const QString& session_token) {
  auto* dialog = new NCStatisticsDialog(this);
  dialog->Reset();
  dialog->SetSessionToken(session_token);
  connect(dialog, &NCStatisticsDialog::OutMessageSignal, this,
          &NCSessionBarWidget::OutMessageSignal);
  connect(dialog, &NCStatisticsDialog::OutTimeoutStatsSignal, this,
          [this, session_token] { emit OutTimeoutStatsSignal(session_token); });
  return dialog;
}

void NCSessionBarWidget::HideOrShowStatistics() {
  ToggleStatisticsWindow(statistics_dialog, client_window);
}

void NCSessionBarWidget::TogglePeerWindow(const QString& session_token, const QString& share_key,
                                          const QString& username, QWidget* share_window) {
  NCStatisticsDialog* dialog = peer_windows.value(share_key, nullptr);
  if (!dialog) {
    dialog = CreateStatisticsDialog(session_token);
    if (share_key != session_token) {
      dialog->SetShare(share_key.mid(session_token.size() + 1));
      if (share_window) {
        connect(share_window, &QWidget::windowTitleChanged, dialog,
                &NCStatisticsDialog::SetWindowName);
      }
    }
    dialog->SetFrameGrabber(presenter_grab_types.value(session_token));
    peer_windows.insert(share_key, dialog);
  }
  if (share_key == session_token) {
    dialog->SetPresenterName(username);
  } else if (share_window) {
    dialog->SetWindowName(share_window->windowTitle());
  }
  ToggleStatisticsWindow(dialog, share_window);
}

void NCSessionBarWidget::ToggleStatisticsWindow(NCStatisticsDialog* dialog, QWidget* anchor) {
  if (!dialog) return;
  if (dialog->isVisible()) {
    dialog->close();
    return;
  }
  if (anchor && dialog->property("first_show").toBool()) {
    dialog->move(anchor->x() + anchor->width() - 400, anchor->y());
  }
  QPointer<NCStatisticsDialog> shown(dialog);
  QTimer::singleShot(CurrentSessionBarTimings().statisticsShowDelayMs, dialog, [shown] {
    if (!shown) return;
    shown->show();
    shown->raise();
    shown->activateWindow();
  });
}

void NCSessionBarWidget::ClosePeerWindow(const QString& share_key) {
  NCStatisticsDialog* dialog = peer_windows.take(share_key);
  if (!dialog) return;
  dialog->close();
  dialog->deleteLater();
}

void NCSessionBarWidget::AudioDevices(const QMap<QString, QString>& input_audio_devices,
                                      const QMap<QString, QString>& output_audio_devices,
                                      bool alsa_adm) {
  const auto labels = [alsa_adm](const QMap<QString, QString>& devices) {
    SessionControlBar::DeviceList list;
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
      QString label = it.value();
      if (label == "System") {
        label = tr("Same as System");
      } else if (label == "System_Communication") {
        label = tr("Same as System communication device");
      } else if (alsa_adm) {
        label = "[" + it.key() + "] " + it.value();
      }
      list.append({it.key(), label});
    }
    return list;
  };
  ConfigManager* config = ConfigManager::Instance();
  QString input = config->EffectiveInputDeviceId();
  if (input.isEmpty()) {
    input = QString::fromStdString(config->TextSetting("audio", "audio_input_device_guid"));
  }
  QString output = config->EffectiveOutputDeviceId();
  if (output.isEmpty()) {
    output = QString::fromStdString(config->TextSetting("audio", "audio_output_device_guid"));
  }
  const SessionControlBar::DeviceList inputs = labels(input_audio_devices);
  const SessionControlBar::DeviceList outputs = labels(output_audio_devices);
  for (NativeSessionControlBar* bar : bars) {
    bar->SetMicrophoneDevices(inputs, input);
    bar->SetSpeakerDevices(outputs, output);
  }
}

void NCSessionBarWidget::ApplyOwnPrivileges() {
  if (!panel_bar) return;
  const bool restricted =
      NCGlobalData::Instance()->Privileges() == "spectator" &&
      !panel_bar->InteractionModeWidget()->property("current_spectator_only_enabled").toBool();
  for (NativeSessionControlBar* bar : bars) bar->SetInteractionAllowed(!restricted);
  for (NativeSessionControlBar* bar : bars) bar->SetSpectator(restricted);
  UpdatePositionAndSize();
}

void NCSessionBarWidget::ApplyAudioMode(const Json::Value& message) {
  const std::string mode = JsonMembers(message).String("mode", "");
  if (mode == "loopback") {
    for (NativeSessionControlBar* bar : bars) bar->MicButton()->setEnabled(false);
    emit OutSetAudioInputMutedSignal(true, false);
  } else if (mode == "conference") {
    for (NativeSessionControlBar* bar : bars) bar->MicButton()->setEnabled(true);
    emit OutSetAudioInputMutedSignal(mic_muted, false);
  }
}

void NCSessionBarWidget::ChangeUsernameProfile(const QString& username) {
  Json::Value message(Json::objectValue);
  message["type"] = "command";
  message["data"]["command"] = "change_name";
  message["data"]["session_token"] = NCGlobalData::Instance()->SessionToken().toStdString();
  message["data"]["new_username"] = username.toStdString();
  emit OutMessageSignal(message);
}

void NCSessionBarWidget::CtrlAltSuppr() {
  Json::Value message(Json::objectValue);
  message["type"] = "command";
  message["data"]["command"] = "ctrl_alt_del";
  emit OutMessageSignal(message);
}

void NCSessionBarWidget::EnableModifierKeys() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  bool ours = false;
  for (NativeSessionControlBar* bar : bars) ours = ours || bar->ModifierKeysAction() == action;
  if (!ours) return;
  const bool checked = action->isChecked();
  for (NativeSessionControlBar* bar : bars) {
    if (bar->ModifierKeysAction() != action) bar->ModifierKeysAction()->setChecked(checked);
  }
  emit OutEnableModifierKeysSignal(checked);
}

void NCSessionBarWidget::DurationSessionTimer() {
  const unsigned n = duration_timer->property("duration").toUInt();
  duration_timer->setProperty("duration", n + 1);
  const auto two = [](unsigned value) { return QString::number(value).rightJustified(2, '0'); };
  const QString seconds = two(n % 60);
  const QString minutes = two((n / 60) % 60);
  const QString text = n >= 3600 ? QString("%1:%2:%3").arg(two(n / 3600), minutes, seconds)
                                 : QString("%1:%2").arg(minutes, seconds);
  const int before = panel_bar->DurationWidget()->width();
  for (NativeSessionControlBar* bar : bars) bar->DurationWidget()->SetDuration(text);
  if (before != panel_bar->DurationWidget()->sizeHint().width()) UpdatePositionAndSize();
  NCGlobalData::Instance()->SetSessionDuration(text.toStdString());
}

void NCSessionBarWidget::NetworkQualityRequest() { emit OutNetworkQualityRequestSignal(); }

void NCSessionBarWidget::HideOrShowToolBar() {
  if ((!audio_only && !host_window_closed) || screen_windows_open) {
    toolbar_hidden = !toolbar_hidden;
    setVisible(!toolbar_hidden);
    emit OutToolBarShownSignal(!toolbar_hidden);
  } else if (floating_window->isVisible()) {
    floating_window->HideAndRemember();
  } else {
    floating_window->ShowOnTop(true);
  }
  RefreshToolBarActionText();
  CloseMoreMenus();
}

void NCSessionBarWidget::CloseMoreMenus() {
  for (NativeSessionControlBar* bar : bars) {
    if (bar->MoreMenu()->isVisible()) bar->MoreMenu()->close();
  }
}

void NCSessionBarWidget::HideOrShowChat() {
  if (chat_open) {
    emit OutSetChatDockOpenSignal(false);
    return;
  }
  emit ShowVideoWindowSignal(true);
  emit OutSetChatDockOpenSignal(true);
}

void NCSessionBarWidget::HideOrShowUserList() { emit OutShowApplicationSignal("session"); }

void NCSessionBarWidget::HideOrShowSessionWindow() {
  emit ShowVideoWindowSignal(!session_window_shown);
}

void NCSessionBarWidget::InBinaryMessage(const QByteArray& frame) {
  if (frame.size() < 3) return;
  const QByteArray prefix = frame.left(2);
  if (prefix == "cb") {
    if (auto* clipboard = qobject_cast<ClipboardManager*>(Utils::Instance()->ClipboardManager())) {
      clipboard->InBinaryMessage(frame);
    }
  } else if (prefix == "id") {
    if (chat_panel) chat_panel->InBinaryMessage(frame);
  }
}

void NCSessionBarWidget::EmitAudioInputState(const QString& session_token,
                                             const Json::Value& message) {
  const QString state = JsonMembers(message).QStringOf("audio_input_state");
  if (!state.isEmpty()) emit OutAudioInputStateSignal(session_token, state);
}

void NCSessionBarWidget::CloseAllPopups() {
  CloseMoreMenus();
  if (statistics_dialog && statistics_dialog->isVisible()) statistics_dialog->close();
  for (NCStatisticsDialog* dialog : peer_windows) {
    if (dialog && dialog->isVisible()) dialog->close();
  }
  emit OutSetChatDockOpenSignal(false);
  if (users_list) users_list->Clear();
  for (NativeSessionControlBar* bar : bars) bar->HubBadge()->StopBlinking();
  unread_chat_count = 0;
  for (NativeSessionControlBar* bar : bars) bar->ChatEntryAction()->setText(tr("Chat"));
}

void NCSessionBarWidget::EndSessionClicked(NativeSessionControlBar* bar) {
  VLOG(kLogInfo) << "NCSessionBarWidget: end session clicked on "
                 << (bar == floating_bar ? "the standalone bar" : "a docked bar");
  emit OutQuitSignal();
}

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

// This computer's screens and windows, for the user's own share menus. The host's, which the
// admin menus show, come as "all_sharing_information_answer".
void NCSessionBarWidget::SetAllSharingInformation(const Json::Value& data) {
  for (NativeSessionControlBar* bar : bars) bar->ShareButton()->SetSharingInformation(data);
}
