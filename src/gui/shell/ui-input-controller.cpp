// The input controller's object, its life cycle, its start-up requests and its wiring.
#include "gui/shell/ui-input-controller.h"

#include "common/foundation/log-message.h"
#include "gui/account/device-check-probe.h"
#include "gui/account/profile-manager.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/config-manager.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/app/link-metrics-store.h"
#include "gui/app/presence-state.h"
#include "gui/app/sentry-util-gui.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/local-mouse-shape-observer.h"
#include "gui/capture/shared-screen-follower.h"
#include "gui/capture/sharing-model.h"
#include "gui/input/input-handler.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/overlays/overlay-director.h"
#include "gui/overlays/spotlight-widget-manager.h"
#include "gui/shell/display-keep-awake.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/viewer-app/client-application.h"

// Makes what has to exist before any part is handed over: the presence state, the overlay director
// and the director's cursor stream. Only connections among these are made here; those that need
// the parts as senders or receivers wait for Connect.
UiInputController::UiInputController(QObject* parent)
    : QObject(parent), keepAwake_(DisplayKeepAwake::Create()) {
  VLOG(kLogVerbose) << "UiInputController: create";
  // Qt needs to know a type before it can copy it into a queued call, so the argument types are
  // registered ahead of all connections.
  RegisterJsonMetaType();
  RegisterSharingMetaTypes();
  RegisterMouseCursorMetaType();
  presence_ = PresenceState::Instance();
  director_ = new OverlayDirector(this);
  stream_ = director_->Stream();
  // The parts may be handed again: these read them when they run.
  connect(stream_, &CursorStream::CursorsSignal, this,
          [this](const Json::Value& message) { parts_.viewer->BroadcastCursors(message); });
  connect(stream_, &CursorStream::CursorShapeSignal, this,
          [this](const QString& token, const Json::Value& shape) {
            parts_.viewer->SendCursorShape(token, shape);
          });
  // The output controller is optional, so an overlay announced without one is simply not passed
  // on.
  connect(director_, &OverlayDirector::MainOverlaySignal, this, [this](AnnotationOverlay* overlay) {
    if (parts_.outputController) parts_.outputController->SetAnnotationOverlay(overlay);
  });
  // Both drawing signals come from the director, which lives as long as this object, so they are
  // wired once here and not with the input server's signals in ConnectInputAndConfiguration.
  connect(director_, &OverlayDirector::DrawStartedSignal, this, &UiInputController::DrawStarted);
  connect(director_, &OverlayDirector::DrawStoppedSignal, this, &UiInputController::DrawStopped);
}

UiInputController::~UiInputController() {
  VLOG(kLogVerbose) << "UiInputController: destroy";
  // Extra shares' overlays go with the main one.
  ReleaseOverlays();
  // As a child the director would be deleted by the QObject base anyway, but only after this
  // class's members are gone. Deleting it here lets it end while they still exist, and Qt takes it
  // off the child list, so it is not deleted twice.
  delete director_;
}

// Has to run before Connect, which uses these pointers as senders and receivers. A later call
// changes what the slots and lambdas reading parts_ see, but connections already made stay with
// the earlier objects.
void UiInputController::SetParts(const Parts& parts) {
  parts_ = parts;
  // The director gets the roster's address, not a copy, so the roster has to outlive the
  // director's use of it.
  director_->SetParts({.inputHandler = parts.inputHandler,
                       .inputServer = parts.inputServer,
                       .mice = parts.mice,
                       .spotlights = parts.spotlights,
                       .grabManager = parts.grabManager,
                       .participants = &Roster(),
                       .overlayEnabled = parts.overlayEnabled});
  // The session tab shows the roster's count as its rows change.
  if (parts.mainWindow) parts.mainWindow->SessionTab()->SetParticipants(&Roster());
}

void UiInputController::ReleaseOverlays() {
  director_->ReleaseOverlays();
}

// Meant to run once, after SetParts. Qt does not merge repeated connections, so a second run would
// call the slots twice for each signal and create another follower and probe. The order of the
// helpers matters too: directly connected slots of one signal run in the order they were
// connected, so for a core signal the windows are served before the models, and the models before
// this controller.
void UiInputController::Connect() {
  VLOG(kLogVerbose) << "UiInputController: connect all signals";
  // Row 14's extra-share signals are the first connections.
  ExtraScreenGrabs* extras = ExtraScreenGrabs::Instance();
  connect(extras, &ExtraScreenGrabs::ExtraGeometrySignal, this,
          &UiInputController::ExtraGeometryChanged);
  connect(extras, &ExtraScreenGrabs::ExtraRemovedSignal, this, &UiInputController::ExtraRemoved);
  ConnectCoreToWindows();
  ConnectCoreToModels();
  ConnectCoreToController();
  ConnectCaptionsAndCards();
  ConnectInputAndConfiguration();
  ConnectManagersAndViewer();
}

// Connects the core's signals to the main window first and to the viewer second. Where the target
// is itself a signal, Qt emits it again with the same arguments, so the window's own listeners
// need not know the core.
void UiInputController::ConnectCoreToWindows() {
  ApplicationIPCServer* core = parts_.appServer;
  Application* window = parts_.mainWindow;
  using S = ApplicationIPCServer;
  using A = Application;
  // Row 1: relays to the main window's signals.
  connect(core, &S::AudioDevicesSignal, window, &A::InAudioDevicesSignal);
  connect(core, &S::InputVuMeterSignal, window, &A::InInputVuMeterSignal);
  connect(core, &S::VisibleWindowApplicationSignal, window, &A::InVisibleWindowApplicationSignal);
  connect(core, &S::IsMinimizedWindowApplicationSignal, window,
          &A::InIsMinimizedWindowApplicationSignal);
  connect(core, &S::FirstBootSignal, window, &A::InFirstBootSignal);
  connect(core, &S::MailIsEnabledSignal, window, &A::InMailIsEnabledSignal);
  connect(core, &S::IsSaasSignal, window, &A::InIsSaasSignal);
  connect(core, &S::SaasTeamSignal, window, &A::InSaasTeamSignal);
  connect(core, &S::MessageInvitationSignal, window, &A::InMessageInvitationSignal);
  connect(core, &S::MessageContactSignal, window, &A::InMessageContactSignal);
  connect(core, &S::RoomNameSignal, window, &A::InRoomNameSignal);
  connect(core, &S::OldUserStatusSignal, window, &A::InOldUserStatusSignal);
  connect(core, &S::CommandSignal, window, &A::InCommandSignal);
  connect(core, &S::CliAccessRequestSignal, window, &A::InCliAccessRequestSignal);
  connect(core, &S::CliCreateMeetingSignal, window, &A::InCliCreateMeetingSignal);
  connect(core, &S::CliContactSignal, window, &A::InCliContactSignal);
  connect(core, &S::IgnoreReleaseVersionSignal, window, &A::InIgnoreReleaseVersionSignal);
  connect(core, &S::DurationSessionSignal, window, &A::InDurationSessionSignal);
  connect(core, &S::SpectatorModeOnlySignal, window, &A::InSpectatorModeOnlySignal);
  connect(core, &S::RecordingStateSignal, window, &A::InRecordingStateSignal);
  connect(core, &S::SlackCallStateChangedSignal, window, &A::InSlackCallStateChangedSignal);
  connect(core, &S::MSTeamsCallStateChangedSignal, window, &A::InMSTeamsCallStateChangedSignal);
  // This signal has a second receiver: ConnectCoreToController also leads it to
  // SetNCGuiWebcamMuted, which tells the viewer.
  connect(core, &S::WebcamMutedSignal, window, &A::InWebcamMutedSignal);
  connect(core, &S::ResetDefaultInteractionModeSignal, window,
          &A::InResetDefaultInteractionModeSignal);
  connect(core, &S::SetVuMeterAudioInputDeviceSignal, window,
          &A::InSetVuMeterAudioInputDeviceSignal);
  // Row 1: slots of the same name.
  connect(core, &S::AudioInputDeviceErrorSignal, window, &A::AudioInputDeviceError);
  connect(core, &S::AudioOutputDeviceErrorSignal, window, &A::AudioOutputDeviceError);
  connect(core, &S::AudioResamplerInitErrorSignal, window, &A::AudioResamplerInitError);
  // Maintenance is overloaded, so its address alone would be ambiguous; qOverload picks the one
  // that takes a string.
  connect(core, &S::MaintenanceSignal, window, qOverload<const QString&>(&A::Maintenance));
  connect(core, &S::CliAdmissionSignal, window, &A::CliAdmission);
  connect(core, &S::DeviceCheckResultSignal, window, &A::DeviceCheckResult);
  connect(core, &S::SquirrelUpdateIsAvailableSignal, window, &A::SquirrelUpdateIsAvailable);
  connect(core, &S::StatusSessionBarSignal, window, &A::InStatusSessionBar);
  connect(core, &S::ShowNotificationSignal, window, &A::InShowNotification);
  connect(core, &S::VNVersionRejectedSignal, window, &A::InVNVersionRejected);
  connect(core, &S::OnPremisesMeetingSchedulingDataSignal, window,
          &A::InOnPremisesMeetingSchedulingData);
  connect(core, &S::MeetingSchedulingMeansSignal, window, &A::InMeetingSchedulingMeans);
  connect(core, &S::DisplayMeetingConnectionRequestWindowSignal, window,
          &A::InDisplayMeetingConnectionRequestWindow);
  // The configuration mirror feeds the same window signal in ConnectInputAndConfiguration, so its
  // listeners hear of the input mode from either source.
  connect(core, &S::ChangeInputModeSignal, window, &A::InInputModeSignal);
  connect(core, &S::MessageChatContactSignal, window, &A::InMessageContactFromConductorSignal);
  // The window hears of the host's mode here, ahead of HostInteractionModeChanged, which is
  // connected to the same signal later.
  connect(core, &S::HostInteractionModeChangedSignal, window, &A::InHostInteractionChangedSignal);
  connect(core, &S::ShowSessionRecordingFinishedDialogSignal, window,
          &A::InShowSessionRecordingFinished);
  connect(core, &S::SwappingStateSignal, window, &A::InSwappingStateSignal);
  // Row 2: the viewer controller.
  ClientApplication* viewer = parts_.viewer;
  using C = ClientApplication;
  connect(core, &S::AudioDevicesSignal, viewer, &C::AudioDevices);
  // The window has received the same signal through the connection above. It also gets a false
  // state when the viewer emits ClosedSignal, see ConnectManagersAndViewer.
  connect(core, &S::SwappingStateSignal, viewer, &C::InSwappingStateSignal);
  connect(core, &S::ServiceQualitySignal, viewer, &C::InServiceQuality);
  connect(core, &S::OpenNativeClientWaitingRoomSignal, viewer, &C::InOpenNativeClientWaitingRoom);
  connect(core, &S::DisplayNativeClientWaitingRoomSignal, viewer,
          &C::InDisplayNativeClientWaitingRoom);
  connect(core, &S::DisplayNativeClientConnectionRejectedSignal, viewer,
          &C::InDisplayNativeClientConnectionRejected);
  connect(core, &S::SilentlyCloseClientApplicationSignal, viewer, &C::SilentlyClose);
  connect(core, &S::ConnectAllPeersForSwapSessionSignal, viewer,
          &C::InConnectAllPeersForSwapSession);
  // Pipe signals that nothing here acts on yet: SignoutStatusSignal, SessionRecordSignal and
  // GetWindowsListAndSendToPeerSignal.
}

// Besides connecting, this creates the follower and the probe. It relies on the constructor for
// presence_ and director_, and on SetParts for the sharing model and the grab manager.
void UiInputController::ConnectCoreToModels() {
  ApplicationIPCServer* core = parts_.appServer;
  using S = ApplicationIPCServer;
  // Row 3: the presence state.
  connect(core, &S::RatingIsSentSignal, presence_, &PresenceState::RatingIsSent);
  connect(core, &S::SessionIdSignal, presence_, &PresenceState::SetSessionId);
  // The rejected version goes to two places: the window has its own connection, made earlier, and
  // the presence state gets it here.
  connect(core, &S::VNVersionRejectedSignal, presence_, &PresenceState::InVNVersionRejected);
  connect(core, &S::EventChangeUsernameSignal, presence_,
          &PresenceState::InChangeUsernameProfileOk);
  // Row 4: the sharing model; its slots run on the main thread and queue to its worker.
  SharedResourceManager* sharing = parts_.sharing;
  connect(core, &S::GetAllSharingInformationAndSendToPeerSignal, sharing,
          &SharedResourceManager::GetAllSharingInformationAndSendToPeer);
  connect(core, &S::GetSharingStateAndSendToPeerSignal, sharing,
          &SharedResourceManager::GetCurrentStateAndSendToPeer);
  // The signal carries only the index, so a lambda supplies the second argument as false. Passing
  // the model as context ends the connection when the model is destroyed and runs the lambda on
  // the model's thread.
  connect(core, &S::ChangeSharedScreenSignal, sharing,
          [sharing](int index) { sharing->ChangeSharedScreen(index, false); });
  // The window handle travels as a qlonglong, and the second argument is fixed to false just as
  // for a screen.
  connect(core, &S::ChangeSharedWindowSignal, sharing,
          [sharing](qlonglong window) { sharing->ChangeSharedWindow(window, false); });
  connect(core, &S::ShareNothingSignal, sharing, &SharedResourceManager::ShareNothingFromPeer);
  // From here on MovePeerMouse and ChangeInputTokenOwner have a follower to drive; until then they
  // skip it. As a child of this object it needs no explicit delete.
  follower_ = new SharedScreenFollower(parts_.grabManager, sharing, this);
  // The follower works with the director's own screens object, so the director must have been
  // created first.
  follower_->SetScreens(director_->Screens());
  // Row 5: the command-line tool's network check, and the link measurements.
  probe_ = new DeviceCheckProbe(this);
  connect(core, &S::CliCheckSignal, probe_, &DeviceCheckProbe::Handle);
  // The receiver is a shared instance rather than a child of this controller, unlike the probe.
  connect(core, &S::LinkMetricsSignal, LinkMetricsStore::Instance(), &LinkMetricsStore::Add);
}

// The receiver is this object throughout. The slots that pass a call on look up parts_ when they
// run, so they follow a later SetParts, while the sender stays the core known at this moment.
void UiInputController::ConnectCoreToController() {
  ApplicationIPCServer* core = parts_.appServer;
  using S = ApplicationIPCServer;
  using U = UiInputController;
  // Row 6.
  connect(core, &S::AddRemoteUserSignal, this, &U::AddRemoteUser);
  connect(core, &S::RemoveRemoteUserSignal, this, &U::RemoveRemoteUser);
  connect(core, &S::EnablePeerIceStatisticsSignal, this, &U::EnablePeerIceStatistics);
  connect(core, &S::RemoveAllRemoteUsersSignal, this, &U::RemoveAllRemoteUsers);
  connect(core, &S::RemoveAllRemoteUsersExceptLocalUserSignal, this,
          &U::RemoveAllRemoteUsersExceptLocalUser);
  connect(core, &S::AudioInputStateSignal, this, &U::AudioInputState);
  connect(core, &S::AppendChatMessageSignal, this, &U::AddChatMessage);
  connect(core, &S::ValidateUploadFileSignal, this, &U::AddValidateUploadFile);
  connect(core, &S::DownloadableFileSignal, this, &U::AddDownloadableFile);
  connect(core, &S::WriteFileErrorSignal, this, &U::AddWriteFileError);
  connect(core, &S::ReadFileErrorSignal, this, &U::AddReadFileError);
  connect(core, &S::WriteFileCancelSignal, this, &U::AddWriteFileCancel);
  connect(core, &S::ReadFileCancelSignal, this, &U::AddReadFileCancel);
  connect(core, &S::WriteProcessValidateSignal, this, &U::AddWriteProcessValidate);
  connect(core, &S::ChangeRemoteUsersUsernameSignal, this, &U::ChangeUsername);
  connect(core, &S::ChangeRemoteUsersPrivilegesSignal, this, &U::ChangePrivileges);
  connect(core, &S::UpdateRemoteUsersNetworkStatusSignal, this, &U::UpdateNetworkStatus);
  connect(core, &S::SecondLaunchDisplayGuiSignal, this, &U::SecondLaunchDisplayGui);
  connect(core, &S::CliShareSignal, this, &U::CliShare);
  connect(core, &S::CliLeaveGuestSessionSignal, this, &U::LeaveGuestSession);
  connect(core, &S::JoinUserByNativeClientSignal, this, &U::InJoinUser);
  // Runs after the window's connection to the same signal. The slot stores the mode, and may hold
  // back its emission while we present as a guest.
  connect(core, &S::HostInteractionModeChangedSignal, this, &U::HostInteractionModeChanged);
  connect(core, &S::SetNCAudioInputMutedSignal, this, &U::SetNCAudioInputMuted);
  connect(core, &S::SetNCAudioInputDeviceSignal, this, &U::SetNCAudioInputDevice);
  connect(core, &S::SetNCAudioOutputDeviceSignal, this, &U::SetNCAudioOutputDevice);
  connect(core, &S::StartNCADMSignal, this, &U::StartNCADM);
  connect(core, &S::StopNCADMSignal, this, &U::StopNCADM);
  connect(core, &S::SetNCWebcamCapturerMutedSignal, this, &U::SetNCWebcamCapturerMuted);
  // Not to be confused with SetNCWebcamCapturerMutedSignal above: that one carries a restart flag
  // and addresses the capturer, while this one carries only the muted state for the viewer's
  // interface.
  connect(core, &S::WebcamMutedSignal, this, &U::SetNCGuiWebcamMuted);
  connect(core, &S::SetNCWebcamDeviceSignal, this, &U::SetNCWebcamDevice);
  connect(core, &S::SetNCWebcamBackgroundSignal, this, &U::SetNCWebcamBackground);
  connect(core, &S::SetNCPreviewWebcamCaptureSignal, this, &U::SetNCPreviewWebcamCapture);
  connect(core, &S::StartNCWebcamCapturerSignal, this, &U::StartNCWebcamCapturer);
  connect(core, &S::StopNCWebcamCapturerSignal, this, &U::StopNCWebcamCapturer);
}

// Joins the input server, the configuration mirror and the crash reporter to the controller and
// the window. The presented mode flows the other way, from this controller out to the input server
// and the pointer manager.
void UiInputController::ConnectInputAndConfiguration() {
  InputMessageIPCServer* input = parts_.inputServer;
  MouseWidgetManager* mice = parts_.mice;
  Application* window = parts_.mainWindow;
  using I = InputMessageIPCServer;
  using U = UiInputController;
  // Row 8 (the drawing signals follow the main overlay).
  connect(input, &I::ChangeInputTokenOwnerSignal, this, &U::ChangeInputTokenOwner);
  connect(input, &I::ChangeCursorSignal, this, &U::ChangeCursor);
  connect(input, &I::PeerShareSignal, this, &U::PeerShareChanged);
  connect(input, &I::MovePeerMouseSignal, this, &U::MovePeerMouse);
  // Connected for good, though the slot acts only while we present as a guest.
  connect(input, &I::SteeringPeerSignal, this, &U::SteeringPeer);
  connect(input, &I::AddSpotlightSignal, this, &U::AddSpotlight);
  connect(input, &I::InteractionModeChangedSignal, this, &U::InteractionModeChanged);
  connect(input, &I::DrawGrabInputSignal, mice, &MouseWidgetManager::SetHostDrawMode);
  // Connected after the pointer manager's slot on the same signal, so with direct calls the
  // manager has switched its draw mode before the stream learns that the looks changed. Swapping
  // the two would announce the old look.
  connect(input, &I::DrawGrabInputSignal, this, &U::CursorsLookChanged);
  connect(input, &I::ShowEraserSignal, mice, &MouseWidgetManager::ShowEraserInDrawMode);
  // The same order as for the draw mode: first the eraser is shown or hidden, then the stream is
  // told.
  connect(input, &I::ShowEraserSignal, this, &U::CursorsLookChanged);
  connect(input, &I::EscapeCurrentInteractionMode, window,
          &Application::InHostInteractionEscapedSignal);
  // Row 9.
  connect(this, &U::MessageInvitationSignal, window, &Application::InMessageInvitationSignal);
  connect(this, &U::PresentedScreenModeSignal, input, &I::HostInteractionChanged);
  // EmitPresentedScreenMode is the single source of this signal in the code that picks the mode,
  // so the input server and the pointers receive the same value whether it came from the host or
  // from a guest's restriction.
  connect(this, &U::PresentedScreenModeSignal, mice, &MouseWidgetManager::HostInteractionChanged);
  // Row 10: the configuration mirror.
  ConfigManager* config = ConfigManager::Instance();
  using M = ConfigManager;
  using A = Application;
  connect(config, &M::AudioInputMutedSignal, window, &A::InAudioInputMutedSignal);
  connect(config, &M::InputModeSignal, window, &A::InInputModeSignal);
  connect(config, &M::SignalingUrlSignal, window, &A::InSignalingUrlSignal);
  connect(config, &M::SignalingUserEmailSignal, window, &A::InSignalingUserEmailSignal);
  connect(config, &M::ReceivedFilesPathSignal, window, &A::InReceivedFilesPathSignal);
  connect(config, &M::SessionRecordsPathSignal, window, &A::InSessionRecordsPathSignal);
  // The controller is connected before the window, so with direct calls it has handled the new
  // configuration when the window's listeners hear of it.
  connect(config, &M::ConfigurationUpdatedSignal, this, &U::ConfigurationUpdated);
  connect(config, &M::ConfigurationUpdatedSignal, window, &A::InConfigurationUpdatedSignal);
  connect(config, &M::DrawingAutomaticallyFadeAwaySignal, window, &A::InFadeAwayDrawingsSignal);
  connect(config, &M::ErrorSignal, window, &A::InConfigManagerErrorSignal);
  connect(config, &M::OkSignal, window, &A::InConfigManagerOkSignal);
  // Goes through the controller rather than straight to the pointer manager, because the cursor
  // stream has to be scheduled after the setting changes.
  connect(config, &M::UsersOptionsShowNamesCursorsSignal, this, &U::UsersOptionsShowNamesCursors);
  connect(config, &M::NativeClientStartAsFullscreenSignal, parts_.viewer,
          &ClientApplication::InStartAsFullScreen);
  connect(config, &M::ShortcutsHasChangedSignal, parts_.shortcuts,
          &ShortcutsManager::ShortcutsHasChanged);
  // Row 11: the crash reporter.
  connect(SentryUtilGui::Instance(), &SentryUtilGui::SentryCanBeEnabledSignal, window,
          &A::InSentryCanBeEnabledSignal);
}

// Connects the remaining managers, the viewer and the presence state. The viewer and the window
// are wired in both directions here, so a new connection between them should be checked for
// signals that answer each other in a loop.
void UiInputController::ConnectManagersAndViewer() {
  Application* window = parts_.mainWindow;
  ClientApplication* viewer = parts_.viewer;
  using U = UiInputController;
  using A = Application;
  using C = ClientApplication;
  // Row 12: our own pointer and ripple windows are never steered into.
  connect(parts_.mice, &MouseWidgetManager::MouseWidgetAddedSignal, parts_.inputHandler,
          &InputHandler::AddIgnoredHandle);
  // Needed as the counterpart of the add above, so that the input handler does not keep handles of
  // pointer windows that are gone.
  connect(parts_.mice, &MouseWidgetManager::MouseWidgetRemovedSignal, parts_.inputHandler,
          &InputHandler::RemoveIgnoredHandle);
  // Ripple windows take the way through the controller, unlike the pointer windows: apart from the
  // ignored handle, the slot has to raise or lower the owner's pointer by the number of ripples.
  connect(parts_.spotlights, &SpotlightWidgetManager::SpotlightWidgetAddedSignal, this,
          &U::SpotlightWidgetAdded);
  connect(parts_.spotlights, &SpotlightWidgetManager::SpotlightWidgetRemovedSignal, this,
          &U::SpotlightWidgetRemoved);
  // Row 13: the account thread.
  connect(parts_.profileManager, &ProfileManager::OutConnectionStatusSignal, this,
          &U::ConnectionStatus, Qt::QueuedConnection);
  // The queued type makes the slot run from the receiver's event loop instead of inside the
  // emitting thread, which matters because widgets may only be touched on the main thread. The
  // arguments are copied into the event, so their types must be known to Qt.
  connect(parts_.profileManager, &ProfileManager::OutConnectionStatusSignal, window,
          &A::InConnectionStatusSignal, Qt::QueuedConnection);
  connect(parts_.profileManager, &ProfileManager::CheckAndModifyUpdateUrlIfNeededSignal, this,
          &U::CheckAndModifyUpdateUrlIfNeeded, Qt::QueuedConnection);
  // Row 14: the sharing model.
  SharedResourceManager* sharing = parts_.sharing;
  using R = SharedResourceManager;
  connect(sharing, &R::CurrentSharingStateSignal, window, &A::InCurrentSharingStateSignal);
  connect(sharing, &R::CurrentSharingStateSignal, viewer, &C::InCurrentSharingStateSignal);
  // Last of three receivers: with direct calls the window and the viewer have taken the new
  // sharing state before this controller acts on it.
  connect(sharing, &R::CurrentSharingStateSignal, this, &U::InCurrentSharingState);
  connect(sharing, &R::AllSharingInformationSignal, window, &A::InAllSharingInformationSignal);
  connect(sharing, &R::AllSharingInformationSignal, viewer, &C::InAllSharingInformationSignal);
  connect(sharing, &R::OutSetAudioInputMutedSignal, window, &A::OutSetAudioInputMutedSignal);
  // Row 15: the input desktop and the local cursor.
  connect(parts_.desktopObserver, &DesktopChangeObserver::ChangeDesktopNameSignal, window,
          &A::InChangeDesktopNameSignal);
  connect(parts_.mouseShapeObserver, &LocalMouseShapeObserver::UpdateLocalMouseCursorSignal, this,
          &U::UpdateLocalMouseCursor);
  // Passes through the controller because the hidden state concerns both the pointers and the
  // ripples, and the stream must be scheduled after both have it.
  connect(parts_.mouseShapeObserver, &LocalMouseShapeObserver::SetMiceHiddenFromOSSignal, this,
          &U::MiceHiddenFromOS);
  // Row 16: the viewer controller.
  connect(viewer, &C::OutShowPreferencesSignal, window, &A::ConfigurationDialogShow);
  connect(viewer, &C::OutShowVideoPreferencesSignal, window, &A::ConfigurationDialogShowVideo);
  // The start and end of our own share arrive here, and changes of the restriction in between come
  // by the next connection. OwnScreenShareChanged therefore reads the current restriction itself
  // when the share starts.
  connect(viewer, &C::OutOwnScreenShareSignal, this, &U::OwnScreenShareChanged);
  connect(viewer, &C::OutOwnScreenRestrictionSignal, this, &U::OwnScreenRestrictionChanged);
  connect(viewer, &C::OutCursorViewersSignal, this, &U::CursorViewersChanged);
  connect(viewer, &C::OutShowApplicationSignal, window, &A::ShowApplicationPanel);
  connect(viewer, &C::OutPresentersSignal, window, &A::InPresenters);
  // Fires without regard to whether the one who left was steering, so the slot passes the token on
  // without testing it.
  connect(viewer, &C::OutParticipantLeftSignal, this, &U::SteeringPeerLeft);
  MouseWidgetManager* mice = parts_.mice;
  // The lambda asks the viewer for the state under the pointer when the signal comes, not now. It
  // holds the manager and the viewer of this moment, so both have to live as long as the
  // connection does.
  connect(viewer, &C::OutPointerOverScreensChangedSignal, this,
          [mice, viewer] { mice->SetLocalCursorOverSharedScreen(viewer->UnderPointer()); });
  // The direct type runs the lambda inside the emission, so the window has been told that swapping
  // is over before the viewer's code goes on after ClosedSignal.
  connect(
      viewer, &C::ClosedSignal, window, [window] { window->InSwappingStateSignal(false); },
      Qt::DirectConnection);
  connect(window, &A::OutShowScreenSignal, viewer, &C::InShowScreen);
  connect(window, &A::OutToolBarShownSignal, viewer, &C::InToolBarShown);
  // Row 17: the presence state.
  connect(presence_, &PresenceState::UsersListCountChangedSignal, this, &U::StartOrQuitHook);
  // Several presence changes lead to the same slot, which OwnScreenShareChanged also calls
  // directly. It can thus run repeatedly for one change of situation and has to decide from the
  // current state.
  connect(presence_, &PresenceState::InvitationListCountChangedSignal, this, &U::StartOrQuitHook);
  connect(presence_, &PresenceState::SlackCallStateChangedSignal, this, &U::StartOrQuitHook);
  connect(presence_, &PresenceState::MSTeamsCallStateChangedSignal, this, &U::StartOrQuitHook);
  // The call status alone goes to a different slot, the one for the display request, and not to
  // the hook.
  connect(presence_, &PresenceState::OutInCallStatusChangedSignal, this, &U::UpdateDisplayRequest);
}

// Each list is loaded on its own: a failure is logged and the next one is still tried. The result
// is true in either case, so a caller cannot learn of a failed list from it.
bool UiInputController::Init() {
  VLOG(kLogInfo) << "UiInputController: initialization of input controller";
  // Makes repeated calls harmless to lists already loaded. As the flag is set even after a
  // failure, a later call does not try again.
  if (initialised_) return true;
  if (!InitInvitationsList()) VLOG(kLogError) << "Init invitation url and email list: failed";
  if (!InitUsersList()) VLOG(kLogError) << "Init user list: failed";
  if (!InitChatHistory()) VLOG(kLogError) << "Init chat history: failed";
  initialised_ = true;
  return true;
}

// This and the methods below hand the core's audio and webcam requests to the viewer and keep no
// state here. They use parts_.viewer without a test, so SetParts must have supplied a viewer
// before the core emits.
void UiInputController::SetNCAudioInputMuted(bool muted, bool by_user) {
  parts_.viewer->SetAudioInputMuted(muted, by_user);
}

void UiInputController::SetNCAudioInputDevice(QString guid, QString name, bool need_to_restart) {
  parts_.viewer->SetAudioInputDevice(guid, name, need_to_restart);
}

void UiInputController::SetNCAudioOutputDevice(QString guid, QString name, bool need_to_restart) {
  parts_.viewer->SetAudioOutputDevice(guid, name, need_to_restart);
}

// The two flags tell the viewer whether a device change caused the start and whether it was the
// input device; they are passed on in the same order, which the compiler cannot check as both are
// bool.
void UiInputController::StartNCADM(bool from_device_change, bool from_input_device_change) {
  parts_.viewer->StartAdm(from_device_change, from_input_device_change);
}

void UiInputController::StopNCADM() {
  parts_.viewer->StopAdm();
}

// The capturer's muted state is kept apart from the interface's, which SetNCGuiWebcamMuted sets;
// changing one here does not change the other.
void UiInputController::SetNCWebcamCapturerMuted(bool muted, bool need_to_restart) {
  parts_.viewer->SetWebcamCapturerMuted(muted, need_to_restart);
}

void UiInputController::SetNCGuiWebcamMuted(bool muted) {
  parts_.viewer->SetGuiWebcamMuted(muted);
}

// The webcam methods take std::string where the audio ones take QString, matching the signals they
// are connected to, so no conversion happens on the way.
void UiInputController::SetNCWebcamDevice(std::string device_guid, std::string device_name) {
  parts_.viewer->SetWebcamDevice(device_guid, device_name);
}

void UiInputController::SetNCWebcamBackground(std::string background_full_path) {
  parts_.viewer->SetWebcamBackground(background_full_path);
}

void UiInputController::SetNCPreviewWebcamCapture(std::string device_guid) {
  parts_.viewer->SetPreviewWebcamCapture(device_guid);
}

void UiInputController::StartNCWebcamCapturer() {
  parts_.viewer->StartWebcamCapturer();
}

void UiInputController::StopNCWebcamCapturer() {
  parts_.viewer->StopWebcamCapturer();
}
