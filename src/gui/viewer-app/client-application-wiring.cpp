// Initialize's connections among the controller's parts, in the order they are made.

#include <QPointer>

#include "common/foundation/log-message.h"
#include "common/session/session-command.h"
#include "gui/app/config-manager.h"
#include "gui/app/start-as-fullscreen.h"
#include "gui/app/presence-state.h"
#include "gui/app/viewer-output-controller.h"
#include "gui/session/session-window.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer-app/nc-swap-session-dialog.h"
#include "gui/viewer/native-client-output.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/screen-share-windows.h"
#include "gui/viewer/share-paused-overlay.h"

// Connects the signals of the bar, the swap dialog, the hub, the view, the core output and the
// settings to the controller, and the answers back to them. Initialize calls it once, after the
// parts are built, since the connections take their pointers directly; a second call would make
// slots run twice per signal. Qt calls the slots of one signal in the order they were connected,
// so both the order of these calls and the order of lines within them decide who reacts first.
// Many connections join one signal to another, which lets outside listeners deal with the
// controller alone. Two settings are also applied at once, because their signals report only later
// changes.
void ClientApplication::ConnectParts() {
  window_.ConnectScreenWindows();
  ConnectSessionBarRequests();
  ConnectSessionBarSharing();
  window_.ConnectHub();
  ConnectSwapDialog();
  ConnectSessionEvents();
  ConnectProfileAndConfiguration();
  ConnectHubAndView();
}

// The session bar's requests to the controller, the window and the main window.
void ClientApplication::ConnectSessionBarRequests() {
  using C = ClientApplication;
  using B = NCSessionBarWidget;
  NCSessionBarWidget* bar = window_.Bar();
  connect(bar, &B::OutShowScreenSignal, this, &C::InShowScreen);
  // An empty name or a waiting room leaves the title as it was. Presence is asked when the signal
  // comes, not when the connection is made. A name of "Anna" gives "Anna's screen" in the
  // untranslated text.
  connect(bar, &B::SessionOwnerNameSignal, this, [this](const QString& username) {
    if (username.isEmpty() || PresenceState::Instance()->WaitingRoom()) return;
    setWindowTitle(tr("%1's screen").arg(username));
  });
  // RequestSwap also has a form without arguments, so the plain member pointer would be ambiguous;
  // qOverload picks the one that takes the bar's bool.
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
  // Signal to signal: the controller emits its own signal with the same arguments and runs no code
  // of its own in between.
  connect(bar, &B::OutSetAudioInputMutedSignal, this, &C::OutSetAudioInputMutedSignal);
  connect(bar, &B::OutGetAudioInputMutedSignal, this, &C::OutGetAudioInputMutedSignal);
  connect(bar, &B::OutSetWebcamMutedSignal, this, &C::OutSetWebcamMutedSignal);
  connect(bar, &B::OutGetWebcamMutedSignal, this, &C::OutGetWebcamMutedSignal);
  connect(bar, &B::OutNotificationSignal, this, &C::OutNotification);
  connect(bar, &B::OutNetworkQualityRequestSignal, this, &C::NetworkQualityRequest);
  connect(bar, &B::OutShowPreferencesSignal, this, &C::OutShowPreferencesSignal);
  connect(bar, &B::OutShowVideoPreferencesSignal, this, &C::OutShowVideoPreferencesSignal);
  connect(bar, &B::OutShowApplicationSignal, this, &C::OutShowApplicationSignal);
  // The form with data is chosen here. The view's ScaleWindowSignal, connected in
  // ConnectHubAndView, uses the form without arguments, which passes on a null Json::Value.
  connect(bar, &B::OutScaleWindowSignal, this, qOverload<const Json::Value&>(&C::ScaleWindow));
  connect(bar, &B::OutEnableModifierKeysSignal, this, &C::OutEnableModifierKeysSignal);
  connect(bar, &B::OutFadeAwayDrawingsSignal, this, &C::OutFadeAwayDrawingsSignal);
  connect(bar, &B::OutEraseDrawingSignal, this, &C::OutEraseDrawingSignal);
  connect(bar, &B::OutEraseAllDrawingsSignal, this, &C::OutEraseAllDrawingsSignal);
  connect(bar, &B::OutInteractionModeChangedSignal, this, &C::InteractionModeChanged);
  connect(bar, &B::OutCurrentPrivilegeChangedSignal, this, &C::CurrentPrivilegeChanged);
  connect(bar, &B::OutSessionQualitySignal, this, &C::OutSessionQualitySignal);
  // A second connection on the same signal: the one above announces the chosen quality outside,
  // this one shows it in the share windows under the token "0".
  connect(bar, &B::OutSessionQualitySignal, this,
          [this](const QString& quality) { window_.Screens()->ShowQuality("0", quality); });
  // The way back from the share windows to the bar. A quality asked for token "0" is emitted as
  // HostQualityAskedSignal, which is connected to the bar's SessionQuality below; one asked for
  // token "7" would end here without effect.
  connect(window_.Screens(), &ScreenShareWindows::PresenterQualityAskedSignal, this,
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
  NCSessionBarWidget* bar = window_.Bar();
  connect(bar, &B::OutOpenEmojiPickerSignal, this, &C::OutOpenEmojiPickerSignal);
  // The bar's request leaves by the same signal as the swap dialog's. The answer,
  // InAllSharingInformationSignal, is connected to both, so each of them also receives answers the
  // other asked for.
  connect(bar, &B::OutGetOwnSharingInformationSignal, this, &C::OutGetAllSharingInformationSignal);
  // OnOwnShareSourcePicked is connected before the outgoing signal, so the controller has noted
  // the pick before listeners outside are told to change the source. The slot takes no arguments
  // and Qt drops the index. The area and window pairs below keep the same order.
  connect(bar, &B::OutShareScreenIndexSignal, this, &C::OnOwnShareSourcePicked);
  connect(bar, &B::OutShareScreenIndexSignal, this, &C::OutChangeSharedScreenIndexSignal);
  connect(bar, &B::OutShareScreenAreaSignal, this, &C::OnOwnShareSourcePicked);
  connect(bar, &B::OutShareScreenAreaSignal, this, &C::OutChangeSharedScreenAreaSignal);
  connect(bar, &B::OutShareWindowIndexSignal, this, &C::OnOwnShareSourcePicked);
  connect(bar, &B::OutShareWindowIndexSignal, this, &C::OutChangeSharedWindowIndexSignal);
  connect(bar, &B::OutSaveScreenAreaRectsSignal, this, &C::OutSaveScreenAreaRectsSignal);
  connect(bar, &B::OutStopScreenShareSignal, this, &C::StopOwnScreenShare);
  // The restriction is stored through commands_ first and announced afterwards, so a listener that
  // reacts at once finds the new mode already set.
  connect(bar, &B::OutScreenRestrictionSignal, this, [this](const QString& mode) {
    commands_->SetScreenRestriction(mode.toStdString());
    emit OutOwnScreenRestrictionSignal(mode);
  });
  // The overlay wants the opposite of what the signal says: available false becomes paused true.
  // The sender's name is read from join_ at that moment, so it fits the session then running,
  // although the connection is made only once.
  connect(bar, &B::OutHostSourceAvailableSignal, this, [this](bool available) {
    window_.PausedOverlay()->SetPaused(!available, QString::fromStdString(join_.Text("sender_username")));
  });
  connect(bar, &B::OutToolBarShownSignal, this, &C::InToolBarShown);
  // The controller listens to its own incoming signal. As this connection is made before those of
  // the swap dialog, OnSharingState runs before the dialog gets the same state.
  connect(this, &C::InCurrentSharingStateSignal, this, &C::OnSharingState);
  connect(this, &C::InAllSharingInformationSignal, bar, &B::SetAllSharingInformation);
  // The bar only asks for the video window. What really happened comes back through the hub's
  // shown and closed signals, connected in ConnectHubAndView, so the bar also hears of a hub
  // closed in another way.
  connect(bar, &B::ShowVideoWindowSignal, this, &C::OnShowVideoWindow);
}

// The swap dialog.
void ClientApplication::ConnectSwapDialog() {
  using C = ClientApplication;
  using D = NCSwapSessionDialog;
  NCSwapSessionDialog* dialog = window_.SwapDialog();
  // The dialog talks to the outside only through the controller: states and lists are passed in to
  // its signals here, and its requests are passed out by the connections below.
  connect(this, &C::InCurrentSharingStateSignal, dialog, &D::InCurrentSharingStateSignal);
  connect(this, &C::InAllSharingInformationSignal, dialog, &D::InAllSharingInformationSignal);
  connect(dialog, &D::OutGetCurrentSharingStateSignal, this,
          &C::OutGetCurrentSharingStateSignal);
  connect(dialog, &D::OutGetAllSharingInformationSignal, this,
          &C::OutGetAllSharingInformationSignal);
  connect(dialog, &D::OutSwitchToShareNothingModeSignal, this,
          &C::OutSwitchToShareNothingModeSignal);
  // Unlike a pick in the bar, a pick in this dialog goes straight out and does not run
  // OnOwnShareSourcePicked.
  connect(dialog, &D::OutChangeSharedScreenIndexSignal, this,
          &C::OutChangeSharedScreenIndexSignal);
  connect(dialog, &D::OutChangeSharedWindowIndexSignal, this,
          &C::OutChangeSharedWindowIndexSignal);
  connect(dialog, &D::OutSaveScreenAreaRectsSignal, this, &C::OutSaveScreenAreaRectsSignal);
  connect(dialog, &D::SelectorWidgetVisibilityChangedSignal, this,
          &C::SelectorWidgetVisibilityChanged);
  // QDialog emits finished for accepting and for rejecting alike, so one slot covers both ways out
  // and receives the result code.
  connect(dialog, &QDialog::finished, this, &C::OnSwapSessionDialogFinished);
}

// Session events: the bar sees each message before the dispatcher.
void ClientApplication::ConnectSessionEvents() {
  using C = ClientApplication;
  using B = NCSessionBarWidget;
  NCSessionBarWidget* bar = window_.Bar();
  NativeClientOutputObject* output = NativeClientOutput::Instance()->Object();
  using O = NativeClientOutputObject;
  // This line has to stay above the one for InSessionMessage, since the connection order is what
  // lets the bar handle a message first.
  connect(output, &O::OnMessageSignal, bar, &B::InMessage);
  // Messages from conference peers have a signal of their own and are connected to the controller
  // alone, not to the bar.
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
  // A change in the number of invitations or of users leads to the same refresh, which takes no
  // count from the signal.
  connect(presence, &PresenceState::InvitationListCountChangedSignal, this,
          &C::RefreshIsSwapSession);
  connect(presence, &PresenceState::UsersListCountChangedSignal, this, &C::RefreshIsSwapSession);
  connect(presence, &PresenceState::OutServerNotAvailableSignal, this, &C::ServerNotAvailable);
  ConfigManager* config = ConfigManager::Instance();
  connect(config, &ConfigManager::NativeClientEnableModifierKeysSignal, this,
          &C::NativeClientEnableModifierKeys);
  connect(config, &ConfigManager::AudioProcessingConfigSignal, this, &C::SetAudioProcessingConfig);
  // A missing setting or one of another type counts as off: true enables the keys, while the text
  // "true" fails isBool() and gives false. The direct call applies the stored value now, and the
  // connection above brings later changes.
  const Json::Value modifierKeys = config->Setting("native_client", "enable_modifier_keys");
  NativeClientEnableModifierKeys(modifierKeys.isBool() && modifierKeys.asBool());
  // The stored choice, read as the settings page reads it; later changes come as signals.
  window_.SetStartFullScreen(
      StartsAsFullscreen(config->StoredSetting("native_client", "start_as_fullscreen")));
}

// The session hub window and the view.
void ClientApplication::ConnectHubAndView() {
  using C = ClientApplication;
  using B = NCSessionBarWidget;
  NCSessionBarWidget* bar = window_.Bar();
  // These reports keep the bar in step with the hub, including when closeEvent closes it through
  // OnShowVideoWindow(false).
  connect(window_.Hub(), &SessionWindow::OnShownSignal, bar, &B::OnVideoWindowShown);
  connect(window_.Hub(), &SessionWindow::OnClosedSignal, bar, &B::OnVideoWindowClosed);
  connect(window_.View(), &NativeClientWidget::ScaleWindowSignal, this, qOverload<>(&C::ScaleWindow));
  connect(window_.View(), &NativeClientWidget::ShareAudioOnlyChangedSignal, this,
          &C::OnShareAudioOnlyChanged);
}
