// Initialize's connections among the controller's parts, in the order they are made.

#include <QPointer>

#include "common/foundation/log-message.h"
#include "common/session/session-command.h"
#include "gui/app/config-manager.h"
#include "gui/app/start-as-fullscreen.h"
#include "gui/app/presence-state.h"
#include "gui/app/viewer-output-controller.h"
#include "gui/chat/nc-chat-panel-widget.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/session/session-window.h"
#include "gui/toolkit/utils.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer-app/nc-swap-session-dialog.h"
#include "gui/viewer/native-client-output.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/users-list-widget.h"
#include "gui/viewer/screen-share-windows.h"
#include "gui/viewer/share-paused-overlay.h"

void ClientApplication::ConnectHostBarToWindow(SessionBarWidget* bar, const QString& session_token,
                                               const QString& key, ScreenShareWindow* window) {
  using Bar = SessionBarWidget;
  ConnectBarToWindow(bar, window);
  // A main screen's key is its presenter's token: only a further screen is named on the bar.
  if (key != session_token) bar->SetShownScreen(key);
  QPointer<ScreenShareWindow> shown(window);
  connect(bar, &Bar::WindowStatisticsSignal, this,
          [this, session_token, key, shown](const QString& username) {
            sessionBar_->TogglePeerWindow(session_token, key, username, shown.data());
          });
  connect(bar, &QObject::destroyed, this, [this, key] { sessionBar_->ClosePeerWindow(key); });
  connect(bar, &Bar::WindowModifierKeysSignal, this, &ClientApplication::OutEnableModifierKeysSignal);
}

void ClientApplication::ConnectParts() {
  ConnectScreenWindows();
  ConnectSessionBarRequests();
  ConnectSessionBarSharing();
  ConnectSessionHub();
  ConnectSwapDialog();
  ConnectSessionEvents();
  ConnectProfileAndConfiguration();
  ConnectHubAndView();
}

// The screen windows: their bars, their placement, the presenters they show.
void ClientApplication::ConnectScreenWindows() {
  using C = ClientApplication;
  NCSessionBarWidget* bar = sessionBar_;
  connect(screenWindows_, &ScreenShareWindows::PresentersChangedSignal, this,
          &C::RefreshScreensToShow);
  connect(screenWindows_, &ScreenShareWindows::SpotlightPressedSignal, this, [bar](int btn) {
    Json::Value sound(Json::objectValue);
    sound["data"]["type"] = "spotlight";
    sound["data"]["btn"] = btn;
    bar->InMessage("play_sound", sound);
  });
  screenWindows_->SetBarProvider(
      [this](const QString& session_token, const QString& key,
             ScreenShareWindow* window) -> QObject* {
        if (InCallAsHost()) {
          const auto& hook = Utils::Instance()->HostWindowBarHook;
          QObject* hostBar = hook ? hook(session_token) : nullptr;
          auto* typed = qobject_cast<SessionBarWidget*>(hostBar);
          if (typed && window) ConnectHostBarToWindow(typed, session_token, key, window);
          return hostBar;
        }
        NativeSessionControlBar* viewerBar = sessionBar_->CreateWindowBar(session_token, key);
        if (viewerBar && window) ConnectBarToWindow(viewerBar, window);
        return viewerBar;
      });
  screenWindows_->SetPlacementProvider([this]() -> QRect {
    if (InCallAsHost()) {
      const auto& hook = Utils::Instance()->FloatingBarGeometryHook;
      return hook ? hook() : QRect();
    }
    return isVisible() ? frameGeometry() : QRect();
  });
}

// The session bar's requests to the controller, the window and the main window.
void ClientApplication::ConnectSessionBarRequests() {
  using C = ClientApplication;
  using B = NCSessionBarWidget;
  NCSessionBarWidget* bar = sessionBar_;
  connect(bar, &B::OutShowScreenSignal, this, &C::InShowScreen);
  connect(bar, &B::SessionOwnerNameSignal, this, [this](const QString& username) {
    if (username.isEmpty() || PresenceState::Instance()->WaitingRoom()) return;
    setWindowTitle(tr("%1's screen").arg(username));
  });
  connect(bar, &B::RequestSwapSignal, this, qOverload<bool>(&C::RequestSwap));
  connect(bar, &B::OutMessageSignal, this, &C::OutMessage);
  connect(bar, &B::OutMessagePeerToPeerSignal, this, &C::OutMessagePeerToPeer);
  connect(bar, &B::OutMessageBinarySignal, this, &C::OutMessageBinary);
  connect(bar, &B::OutMessageToPeerSignal, this, &C::OutMessageToPeer);
  connect(bar, &B::OutTimeoutStatsSignal, this, &C::OutTimeoutStats);
  connect(bar, &B::FullscreenSignal, this, &C::FullscreenClicked);
  connect(bar, &B::ActiveWindowFullscreenSignal, this, &C::ToggleActiveWindowFullscreen);
  connect(bar, &B::NextShareWindowSignal, this, &C::ActivateNextShareWindow);
  connect(bar, &B::OutQuitSignal, this, &C::RequestClose);
  connect(bar, &B::OutForceShowNormalWindowSignal, this, &C::ForceShowNormalWindow);
  connect(bar, &B::OutSwapSessionSignal, this, &C::OutSwapSession);
  connect(bar, &B::OutKickSignal, this, &C::OutKick);
  connect(bar, &B::OutSessionEndSignal, this, &C::OutSessionEnd);
  connect(bar, &B::OutConnectionTimeoutSignal, this, &C::OutConnectionTimeout);
  connect(bar, &B::OutSetAudioInputMutedSignal, this, &C::OutSetAudioInputMutedSignal);
  connect(bar, &B::OutGetAudioInputMutedSignal, this, &C::OutGetAudioInputMutedSignal);
  connect(bar, &B::OutSetWebcamMutedSignal, this, &C::OutSetWebcamMutedSignal);
  connect(bar, &B::OutGetWebcamMutedSignal, this, &C::OutGetWebcamMutedSignal);
  connect(bar, &B::OutNotificationSignal, this, &C::OutNotification);
  connect(bar, &B::OutNetworkQualityRequestSignal, this, &C::NetworkQualityRequest);
  connect(bar, &B::OutShowPreferencesSignal, this, &C::OutShowPreferencesSignal);
  connect(bar, &B::OutShowVideoPreferencesSignal, this, &C::OutShowVideoPreferencesSignal);
  connect(bar, &B::OutShowApplicationSignal, this, &C::OutShowApplicationSignal);
  connect(bar, &B::OutScaleWindowSignal, this, qOverload<const Json::Value&>(&C::ScaleWindow));
  connect(bar, &B::OutEnableModifierKeysSignal, this, &C::OutEnableModifierKeysSignal);
  connect(bar, &B::OutFadeAwayDrawingsSignal, this, &C::OutFadeAwayDrawingsSignal);
  connect(bar, &B::OutEraseDrawingSignal, this, &C::OutEraseDrawingSignal);
  connect(bar, &B::OutEraseAllDrawingsSignal, this, &C::OutEraseAllDrawingsSignal);
  connect(bar, &B::OutInteractionModeChangedSignal, this, &C::InteractionModeChanged);
  connect(bar, &B::OutCurrentPrivilegeChangedSignal, this, &C::CurrentPrivilegeChanged);
  connect(bar, &B::OutSessionQualitySignal, this, &C::OutSessionQualitySignal);
  connect(bar, &B::OutSessionQualitySignal, this,
          [this](const QString& quality) { screenWindows_->ShowQuality("0", quality); });
  connect(screenWindows_, &ScreenShareWindows::PresenterQualityAskedSignal, this,
          [this](const QString& session_token, const QString& quality) {
            if (session_token == "0") emit HostQualityAskedSignal(quality);
          });
  connect(this, &C::HostQualityAskedSignal, bar, &B::SessionQuality);
  connect(bar, &B::OutConferenceNetworkQualityRequest, this, &C::ConferenceNetworkQualityRequest);
}

// The session bar's own share and the sharing information it shows.
void ClientApplication::ConnectSessionBarSharing() {
  using C = ClientApplication;
  using B = NCSessionBarWidget;
  NCSessionBarWidget* bar = sessionBar_;
  connect(bar, &B::OutOpenEmojiPickerSignal, this, &C::OutOpenEmojiPickerSignal);
  connect(bar, &B::OutGetOwnSharingInformationSignal, this, &C::OutGetAllSharingInformationSignal);
  connect(bar, &B::OutShareScreenIndexSignal, this, &C::OnOwnShareSourcePicked);
  connect(bar, &B::OutShareScreenIndexSignal, this, &C::OutChangeSharedScreenIndexSignal);
  connect(bar, &B::OutShareScreenAreaSignal, this, &C::OnOwnShareSourcePicked);
  connect(bar, &B::OutShareScreenAreaSignal, this, &C::OutChangeSharedScreenAreaSignal);
  connect(bar, &B::OutShareWindowIndexSignal, this, &C::OnOwnShareSourcePicked);
  connect(bar, &B::OutShareWindowIndexSignal, this, &C::OutChangeSharedWindowIndexSignal);
  connect(bar, &B::OutSaveScreenAreaRectsSignal, this, &C::OutSaveScreenAreaRectsSignal);
  connect(bar, &B::OutStopScreenShareSignal, this, &C::StopOwnScreenShare);
  connect(bar, &B::OutScreenRestrictionSignal, this, [this](const QString& mode) {
    commands_->SetScreenRestriction(mode.toStdString());
    emit OutOwnScreenRestrictionSignal(mode);
  });
  connect(bar, &B::OutHostSourceAvailableSignal, this, [this](bool available) {
    pausedOverlay_->SetPaused(!available, QString::fromStdString(join_.Text("sender_username")));
  });
  connect(bar, &B::OutToolBarShownSignal, this, &C::InToolBarShown);
  connect(this, &C::InCurrentSharingStateSignal, this, &C::OnSharingState);
  connect(this, &C::InAllSharingInformationSignal, bar, &B::SetAllSharingInformation);
  connect(bar, &B::ShowVideoWindowSignal, this, &C::OnShowVideoWindow);
}

// The session bar and the session hub window. The viewer's hub bar has no view toggle.
void ClientApplication::ConnectSessionHub() {
  using B = NCSessionBarWidget;
  NCSessionBarWidget* bar = sessionBar_;
  sessionWindow_->SetChatWidget(bar->ChatPanel());
  sessionWindow_->SetControlBar(bar->SessionWindowBar());
  sessionWindow_->SetParticipantMenuHandlers(
      [bar](const QString& token) { return bar->UsersList()->CanActOn(token); },
      [bar](const QString& token, const QPoint& at) { bar->UsersList()->ShowUserMenu(token, at); });
  connect(bar, &B::OutSetChatDockOpenSignal, sessionWindow_, &SessionWindow::SetChatOpen);
  connect(sessionWindow_, &SessionWindow::ChatToggledSignal, bar, &B::OnChatDockToggled);
  connect(bar, &B::OutParticipantSignal, sessionWindow_, &SessionWindow::SetParticipant);
  connect(bar, &B::OutRemoveParticipantSignal, sessionWindow_, &SessionWindow::RemoveParticipant);
  connect(bar, &B::OutClearParticipantsSignal, sessionWindow_, &SessionWindow::ClearParticipants);
  connect(bar, &B::OutAudioInputStateSignal, sessionWindow_, &SessionWindow::SetAudioInputState);
}

// The swap dialog.
void ClientApplication::ConnectSwapDialog() {
  using C = ClientApplication;
  using D = NCSwapSessionDialog;
  connect(this, &C::InCurrentSharingStateSignal, swapDialog_, &D::InCurrentSharingStateSignal);
  connect(this, &C::InAllSharingInformationSignal, swapDialog_, &D::InAllSharingInformationSignal);
  connect(swapDialog_, &D::OutGetCurrentSharingStateSignal, this,
          &C::OutGetCurrentSharingStateSignal);
  connect(swapDialog_, &D::OutGetAllSharingInformationSignal, this,
          &C::OutGetAllSharingInformationSignal);
  connect(swapDialog_, &D::OutSwitchToShareNothingModeSignal, this,
          &C::OutSwitchToShareNothingModeSignal);
  connect(swapDialog_, &D::OutChangeSharedScreenIndexSignal, this,
          &C::OutChangeSharedScreenIndexSignal);
  connect(swapDialog_, &D::OutChangeSharedWindowIndexSignal, this,
          &C::OutChangeSharedWindowIndexSignal);
  connect(swapDialog_, &D::OutSaveScreenAreaRectsSignal, this, &C::OutSaveScreenAreaRectsSignal);
  connect(swapDialog_, &D::SelectorWidgetVisibilityChangedSignal, this,
          &C::SelectorWidgetVisibilityChanged);
  connect(swapDialog_, &QDialog::finished, this, &C::OnSwapSessionDialogFinished);
}

// Session events: the bar sees each message before the dispatcher.
void ClientApplication::ConnectSessionEvents() {
  using C = ClientApplication;
  using B = NCSessionBarWidget;
  NCSessionBarWidget* bar = sessionBar_;
  NativeClientOutputObject* output = NativeClientOutput::Instance()->Object();
  using O = NativeClientOutputObject;
  connect(output, &O::OnMessageSignal, bar, &B::InMessage);
  connect(output, &O::OnMessageConferencePeerSignal, this, &C::InMessageConferencePeer);
  connect(output, &O::OnMessageSignal, this, &C::InSessionMessage);
  connect(output, &O::OnBinaryMessageSignal, bar, &B::InBinaryMessage);
  connect(output, &O::OnMessageStatsSignal, bar, &B::InMessageStats);
  connect(output, &O::OnVertxMessageSignal, bar, &B::InVertxMessage);

  // The join result comes on the pipe's thread; this queues it to the main thread.
  connect(this, &C::OnJoinUserResultSignal, this, &C::OnJoinUserResult);
}

// The profile and the configuration.
void ClientApplication::ConnectProfileAndConfiguration() {
  using C = ClientApplication;
  PresenceState* presence = PresenceState::Instance();
  connect(presence, &PresenceState::InvitationListCountChangedSignal, this,
          &C::RefreshIsSwapSession);
  connect(presence, &PresenceState::UsersListCountChangedSignal, this, &C::RefreshIsSwapSession);
  connect(presence, &PresenceState::OutServerNotAvailableSignal, this, &C::ServerNotAvailable);
  ConfigManager* config = ConfigManager::Instance();
  connect(config, &ConfigManager::NativeClientEnableModifierKeysSignal, this,
          &C::NativeClientEnableModifierKeys);
  connect(config, &ConfigManager::AudioProcessingConfigSignal, this, &C::SetAudioProcessingConfig);
  const Json::Value modifierKeys = config->Setting("native_client", "enable_modifier_keys");
  NativeClientEnableModifierKeys(modifierKeys.isBool() && modifierKeys.asBool());
  // The stored choice, read as the settings page reads it; later changes come as signals.
  startFullScreen_ =
      StartsAsFullscreen(config->StoredSetting("native_client", "start_as_fullscreen"));
}

// The session hub window and the view.
void ClientApplication::ConnectHubAndView() {
  using C = ClientApplication;
  using B = NCSessionBarWidget;
  NCSessionBarWidget* bar = sessionBar_;
  connect(sessionWindow_, &SessionWindow::OnShownSignal, bar, &B::OnVideoWindowShown);
  connect(sessionWindow_, &SessionWindow::OnClosedSignal, bar, &B::OnVideoWindowClosed);
  connect(view_, &NativeClientWidget::ScaleWindowSignal, this, qOverload<>(&C::ScaleWindow));
  connect(view_, &NativeClientWidget::ShareAudioOnlyChangedSignal, this,
          &C::OnShareAudioOnlyChanged);
}
