// The output controller's connections: the main window's and the viewer controller's requests
// to the slots, the relays between the two windows, and the main share's erase commands.
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/capture/sharing-model.h"
#include "gui/main-window/application.h"
#include "gui/overlays/annotation-overlay.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/viewer-app/client-application.h"

// Set the windows, the presence object and the sharing model before calling this: one that is
// still null is skipped and not picked up later. Call it once, since these connections are made
// without Qt::UniqueConnection; a second call would run each slot twice per signal and so send
// requests to the core twice.
void UiOutputController::ConnectAllSignals() {
  VLOG(kLogInfo) << "UiOutputController: connect all signals";
  if (application_) {
    ConnectWindowSessionRequests();
    ConnectWindowSettingsRequests();
    ConnectWindowDisplay();
  }
  if (viewer_) ConnectViewerRequests();
  // The relays need both ends, so they are made only when both windows exist; either window alone
  // still gets its own requests connected above.
  if (application_ && viewer_) ConnectWindowAndViewer();
  if (presence_) {
    // A changed profile name takes this way to SendLocalUserName, the same end point the main
    // window reaches through InitUserNameLocalUser.
    connect(presence_, &PresenceState::OutChangeUserNameProfileSignal, this,
            &UiOutputController::NameProfile);
    connect(presence_, &PresenceState::OutSaveSignalingUserEmailSignal, this,
            &UiOutputController::SaveSignalingUserEmail);
  }
  // With a queued connection Qt copies the argument into an event, and the slot then runs in this
  // object's thread instead of the worker's. The argument's type must therefore be known to Qt's
  // metatype system, or the call cannot be queued.
  if (sharedResourceManager_) {
    // The sharing model reports from its worker thread.
    connect(sharedResourceManager_, &SharedResourceManager::CurrentSharingStateSignal, this,
            &UiOutputController::CurrentSharingStateForSpectatorModeOnly, Qt::QueuedConnection);
  }
}

// What the session tab, the chat, the contacts and the invitations ask of the core.
void UiOutputController::ConnectWindowSessionRequests() {
  using A = Application;
  using C = UiOutputController;
  // Not checked for null here; ConnectAllSignals calls this only with a main window set. Signals
  // and slots are given as member pointers, so a change to one signature that no longer fits the
  // other stops the build instead of failing at run time.
  Application* window = application_;
  connect(window, &A::OutPrivilegesSignal, this, &C::Privileges);
  connect(window, &A::OutKickSignal, this, &C::Kick);
  connect(window, &A::OutGiveInputTokenSignal, this, &C::GiveInputToken);
  connect(window, &A::OutRemoveTokenSignal, this, &C::RemoveToken);
  connect(window, &A::OutNetworkQualityRequestSignal, this, &C::NetworkQualityRequest);
  connect(window, &A::OutLocalUserChatMessageSignal, this, &C::LocalUserChatMessage);
  connect(window, &A::OutLocalUserChatFilesSignal, this, &C::LocalUserChatFiles);
  connect(window, &A::OutRequestUploadValidateFileSignal, this, &C::RequestUploadValidateFile);
  connect(window, &A::OutCancelUploadFileSignal, this, &C::CancelUploadFile);
  // This one connection also serves the viewer: ConnectWindowAndViewer forwards the viewer's
  // signal into this signal of the main window. Removing it would silence the microphone switch in
  // both windows.
  connect(window, &A::OutSetAudioInputMutedSignal, this, &C::SaveAudioInputMuted);
  connect(window, &A::OutSetWebcamMutedSignal, this, &C::SaveWebcamMuted);
  connect(window, &A::OutSessionRecordSignal, this, &C::SessionRecord);
  connect(window, &A::OutHostInteractionModeChangedSignal, this, &C::HostInteractionModeChanged);
  connect(window, &A::OutFadeAwayDrawingsSignal, this, &C::FadeAwayDrawings);
  connect(window, &A::OutSaveContactSortingSignal, this, &C::SaveContactSorting);
  connect(window, &A::OutInvitationEmailSignal, this, &C::InvitationEmail);
  connect(window, &A::OutRemoveInvitationSignal, this, &C::RemoveInvitation);
  connect(window, &A::OutRemoveAllInvitationsSignal, this, &C::RemoveAllInvitations);
  connect(window, &A::OutSendInvitationUrlSignal, this, &C::SendInvitationUrl);
  // From here to SwitchToShareNothingMode most slots hand the request to the sharing model rather
  // than to the core, so they do nothing more than log while no model is set.
  connect(window, &A::OutGetCurrentSharingStateSignal, this, &C::GetCurrentSharingState);
  connect(window, &A::OutGetAllSharingInformationSignal, this, &C::GetAllSharingInformation);
  connect(window, &A::OutChangeSharedScreenIndexSignal, this, &C::ChangeSharedScreenIndex);
  connect(window, &A::OutSaveScreenAreaRectsSignal, this, &C::SaveScreenAreaRects);
  connect(window, &A::OutChangeSharedScreenAreaSignal, this, &C::ChangeSharedScreenArea);
  connect(window, &A::OutChangeSharedWindowIndexSignal, this, &C::ChangeSharedWindowIndex);
  connect(window, &A::OutSwitchToShareNothingModeSignal, this, &C::SwitchToShareNothingMode);
  connect(window, &A::OutContactMessageSignal, this, &C::ContactMessage);
  connect(window, &A::OutConnectionStatusSignal, this, &C::ConnectionStatus);
  connect(window, &A::OutInitUserNameLocalUserSignal, this, &C::InitUserNameLocalUser);
  connect(window, &A::OutRatingIsSentSignal, this, &C::RatingIsSent);
  connect(window, &A::OutJoinUserSignal, this, &C::JoinUserByNativeClient);
  connect(window, &A::OutStatusSessionBarSignal, this, &C::StatusSessionBar);
  connect(window, &A::OutDisableInputSignal, this, &C::DisableInput);
}

// What the settings dialog, the menu page and the rating page ask of the core.
void UiOutputController::ConnectWindowSettingsRequests() {
  using A = Application;
  using C = UiOutputController;
  using Passwords = void (C::*)(const QString&, const QString&);
  Application* window = application_;
  connect(window, &A::OutSaveConfigurationSignal, this, &C::SaveConfiguration);
  connect(window, &A::OutSaveInputAudioConfigurationSignal, this,
          &C::SaveInputAudioConfiguration);
  connect(window, &A::OutSaveOutputAudioConfigurationSignal, this,
          &C::SaveOutputAudioConfiguration);
  connect(window, &A::OutSaveWebcamConfigurationSignal, this, &C::SaveWebcamConfiguration);
  connect(window, &A::OutSaveWebcamBackgroundConfigurationSignal, this,
          &C::SaveWebcamBackgroundConfiguration);
  // The cast picks the form that takes two strings. Given a bare pointer to an overloaded method,
  // connect could not tell which one is meant and the line would not compile. UnsetPassword and
  // UnsetAdminPassword need no such cast.
  connect(window, &A::OutChangePasswordSignal, this, static_cast<Passwords>(&C::ChangePassword));
  connect(window, &A::OutChangePasswordAdminSignal, this,
          static_cast<Passwords>(&C::ChangePasswordAdmin));
  connect(window, &A::OutUnsetPasswordSignal, this, &C::UnsetPassword);
  connect(window, &A::OutUnsetAdminPasswordSignal, this, &C::UnsetAdminPassword);
  connect(window, &A::OutGetAudioDevicesSignal, this, &C::GetAudioDevices);
  // May end this process: once the change is sent and a successor has started, the slot emits
  // QuitSignal. RestartApplication below only sends a request and leaves the rest to the core.
  connect(window, &A::OutSaveLaunchAsServiceSignal, this, &C::SaveLaunchAsService);
  connect(window, &A::OutRestartApplicationSignal, this, &C::RestartApplication);
  connect(window, &A::OutRestoreDefaultsShortcutsSignal, this, &C::RestoreDefaultsShortcuts);
  connect(window, &A::OutIgnoreReleaseVersionSignal, this, &C::IgnoreReleaseVersion);
  connect(window, &A::OutRatingDisplayedSignal, this, &C::RatingDisplayed);
  connect(window, &A::OutShowLessRatingOftenDialogSignal, this, &C::ShowLessRatingOftenDialog);
  connect(window, &A::OutRemoteDesktopEnabledSignal, this, &C::RemoteDesktopEnabled);
  connect(window, &A::OutUpdateUrlSignal, this, &C::UpdateUrl);
}

// The main window's display and quitting, and what its header asks of the core.
void UiOutputController::ConnectWindowDisplay() {
  using A = Application;
  using C = UiOutputController;
  Application* window = application_;
  connect(window, &A::OutEndSessionSignal, this, &C::EndSession);
  // Quit and QuitApplication send nothing to the core. Each passes the request on as a signal of
  // this controller, and the two stay distinct for whoever listens.
  connect(window, &A::OutQuitSignal, this, &C::Quit);
  connect(window, &A::OutQuitApplicationSignal, this, &C::QuitApplication);
  connect(window, &A::OutVisibleWindowApplicationSignal, this, &C::VisibleWindowApplication);
  connect(window, &A::OutMinimizedWindowApplicationSignal, this, &C::MinimizedWindowApplication);
  connect(window, &A::OutSaveOldUserStatusSignal, this, &C::SaveOldUserStatus);
  connect(window, &A::OutInitVideoConfigSignal, this, &C::InitVideoConfig);
}

// Many of these slots are shared with the main window and are not told which window called, so a
// change to one of them affects both. The viewer's two mute signals are missing here on purpose of
// the relay in ConnectWindowAndViewer; with no main window they are not connected at all.
void UiOutputController::ConnectViewerRequests() {
  using V = ClientApplication;
  using C = UiOutputController;
  ClientApplication* viewer = viewer_;
  connect(viewer, &V::OutFadeAwayDrawingsSignal, this, &C::FadeAwayDrawings);
  connect(viewer, &V::OutContactMessageSignal, this, &C::ContactMessage);
  connect(viewer, &V::OutGetCurrentSharingStateSignal, this, &C::GetCurrentSharingState);
  connect(viewer, &V::OutGetAllSharingInformationSignal, this, &C::GetAllSharingInformation);
  connect(viewer, &V::OutChangeSharedScreenIndexSignal, this, &C::ChangeSharedScreenIndex);
  connect(viewer, &V::OutChangeSharedWindowIndexSignal, this, &C::ChangeSharedWindowIndex);
  connect(viewer, &V::OutChangeSharedScreenAreaSignal, this, &C::ChangeSharedScreenArea);
  connect(viewer, &V::OutSwitchToShareNothingModeSignal, this, &C::SwitchToShareNothingMode);
  connect(viewer, &V::OutRatingIsSentSignal, this, &C::RatingIsSent);
  // Of the two windows, only the viewer asks for the muted states through this controller; the
  // main window has no matching connection above.
  connect(viewer, &V::OutGetAudioInputMutedSignal, this, &C::GetAudioInputMuted);
  connect(viewer, &V::OutGetWebcamMutedSignal, this, &C::GetWebcamMuted);
  connect(viewer, &V::OutEnableModifierKeysSignal, this, &C::EnableModifierKeys);
  connect(viewer, &V::OutSessionQualitySignal, this, &C::SessionQuality);
  connect(viewer, &V::OutSaveScreenAreaRectsSignal, this, &C::SaveScreenAreaRects);
  // A different signal from the main window's OutJoinUserSignal, but the same slot, so both kinds
  // of join take one path.
  connect(viewer, &V::OutJoinUserIsSwaping, this, &C::JoinUserByNativeClient);
  // Leads to Quit, not to QuitApplication, although the signal's name mentions the latter.
  connect(viewer, &V::OutNativeClientEndedQuitApplicationSignal, this, &C::Quit);
}

// The controller only makes these connections: the two windows talk directly.
void UiOutputController::ConnectWindowAndViewer() {
  using A = Application;
  using V = ClientApplication;
  // Both pointers are used unchecked, which holds because ConnectAllSignals tests them together.
  // The controller is neither sender nor receiver here, so destroying it does not undo these
  // connections; they last until one of the windows is destroyed.
  Application* window = application_;
  ClientApplication* viewer = viewer_;
  connect(window, &A::OutRedirectJoinSessionRequestToHostSignal, viewer,
          &V::RedirectJoinSessionRequestToHost);
  // The main window's session signals are the source here: start and end of a session reach the
  // viewer through the main window, not from this controller.
  connect(window, &A::InSessionTerminatedSignal, viewer, &V::InSessionTerminated);
  connect(window, &A::InSessionStartedSignal, viewer, &V::InSessionStarted);
  connect(window, &A::OutQuitApplicationNativeClientEndSignal, viewer,
          &V::InQuitApplicationNativeClientEnd);
  connect(viewer, &V::OutSwapAcceptedSignal, window, &A::SwapAccepted);
  // Relayed: it reaches SaveAudioInputMuted with no slot of the main window on the way.
  connect(viewer, &V::OutSetAudioInputMutedSignal, window, &A::OutSetAudioInputMutedSignal);
  // The target is OutSetWebcamMuted, not the OutSetWebcamMutedSignal that is connected to
  // SaveWebcamMuted. Whether the viewer's choice gets to the core thus depends on what that member
  // of the main window does.
  connect(viewer, &V::OutSetWebcamMutedSignal, window, &A::OutSetWebcamMuted);
}

// Swaps the overlay in order: disconnect the old one, store the new one, give it the fade setting,
// connect it. Passing null just lets go of the old one. Set the windows first: a window that is
// still null gets no link, and passing the same overlay again returns at once without adding it.
void UiOutputController::SetAnnotationOverlay(AnnotationOverlay* overlay) {
  // Without this return the same overlay would be disconnected and connected again, and its fade
  // setting would be read anew for nothing.
  if (overlay == annotationOverlay_.data()) return;
  // The erase commands of both windows reach the held overlay, and only that one.
  const auto link = [this](AnnotationOverlay* target, bool on) {
    // Generic because the two windows are unrelated types to this code, each with its own signal
    // pointers. Capturing by reference is fine as long as apply is used only inside link, where
    // target and on are still alive.
    const auto apply = [&](auto* sender, auto erase, auto eraseAll) {
      if (!sender) return;
      if (on) {
        connect(sender, erase, target, &AnnotationOverlay::EraseHostWholeDrawing);
        connect(sender, eraseAll, target, &AnnotationOverlay::EraseAllDrawings);
      } else {
        // Sender, signal, receiver and slot must match the connect calls above exactly. Only these
        // pairs are removed, and other connections of the overlay stay.
        disconnect(sender, erase, target, &AnnotationOverlay::EraseHostWholeDrawing);
        disconnect(sender, eraseAll, target, &AnnotationOverlay::EraseAllDrawings);
      }
    };
    apply(application_, &Application::OutEraseDrawingSignal,
          &Application::OutEraseAllDrawingsSignal);
    apply(viewer_, &ClientApplication::OutEraseDrawingSignal,
          &ClientApplication::OutEraseAllDrawingsSignal);
  };
  // Must come before the pointer is replaced, since afterwards the old overlay could no longer be
  // named and would go on erasing along with the new one. If the held pointer has become null
  // there is nothing to undo: Qt drops the connections of a destroyed object itself.
  if (annotationOverlay_) link(annotationOverlay_.data(), false);
  annotationOverlay_ = overlay;
  if (!overlay) return;
  // The setting may be absent or of another type, so it is tested before use. A stored false turns
  // fading off; null or the text "false" counts as not set and gives true. Calling asBool on a
  // text without the test would raise an error in JsonCpp.
  const Json::Value fade =
      ConfigManager::Instance()->Setting("drawing", "automatically_fade_away");
  overlay->FadeAwayDrawings(fade.isBool() ? fade.asBool() : true);
  // Comes last, so the overlay already has its fade setting when the first erase command can reach
  // it.
  link(overlay, true);
}
