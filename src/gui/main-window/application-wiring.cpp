// The main window's connections to its children, made by the constructor in this order: a
// signal's receivers run in the order they were connected.
#include "gui/app/presence-state.h"
#include "gui/captions/captions-manager.h"
#include "gui/chat/session-chat-panel.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-transcript-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main/enterprise-profile-widget.h"
#include "gui/main/rejected-version-tab-widget.h"
#include "gui/main/status-profile-widget.h"
#include "gui/session/session-control-bar.h"
#include "gui/session/session-window.h"
#include "gui/signin/connection-widget.h"
#include "gui/toolkit/push-button.h"

using A = Application;

void Application::WirePresence() {
  PresenceState* presence = PresenceState::Instance();
  StatusProfileWidget* widget = statusProfileWidget_;
  connect(this, &A::InMessageContactSignal, presence, &PresenceState::InMessageContact);
  connect(this, &A::InConnectionStatusSignal, presence, &PresenceState::InConnectionStatus);
  connect(this, &A::InOldUserStatusSignal, presence, &PresenceState::InOldUserStatus);
  connect(this, &A::InSaasTeamSignal, widget, &StatusProfileWidget::UpdateSaasTeamDetails);
  connect(presence, &PresenceState::OutContactMessageSignal, this, &A::OutContactMessageSignal);
  connect(presence, &PresenceState::OutSaveOldUserStatusSignal, this,
          &A::OutSaveOldUserStatusSignal);
  connect(presence, &PresenceState::OutSessionStartedSignal, this, &A::InSessionStartedSignal);
  connect(widget, &StatusProfileWidget::OpenAccountDetailsDialogSignal, this,
          &A::ProfileWidgetShow);
  connect(widget, &StatusProfileWidget::OutSignOutSignal, this, &A::SignOutSessionRequest);
  connect(presence, &PresenceState::OutServerNotAvailableSignal, this, &A::ServerNotAvailable);
  connect(presence, &PresenceState::OutGetUserDataFromSignalingServerSignal, this,
          &A::GetUserDataFromSignalingServer);
  connect(presence, &PresenceState::OutSignInSignal, this, &A::SignIn);
  connect(presence, &PresenceState::OutMaintenanceSignal, this,
          qOverload<const Json::Value&>(&A::Maintenance));
}

void Application::WireSettings() {
  connect(this, &A::InConfigurationUpdatedSignal, this, &A::SettingsConfigurationUpdated);
}

void Application::WireProfilePage() {
  EnterpriseProfileWidget* page = enterpriseProfileWidget_;
  connect(this, &A::InConnectionStatusSignal, page, &EnterpriseProfileWidget::InConnectionStatus);
  connect(page, &EnterpriseProfileWidget::OutConnectionStatusSignal, this,
          &A::OutConnectionStatusSignal);
  connect(page, &EnterpriseProfileWidget::Back, this, &A::Back);
}

void Application::WireConnectionWidget() {
  ConnectionWidget* pages = connection_;
  connect(this, &A::InSignalingUrlSignal, pages, &ConnectionWidget::InSignalingUrl);
  connect(this, &A::InConnectionStatusSignal, pages, &ConnectionWidget::InConnectionStatus);
  connect(pages, &ConnectionWidget::OutConnectionStatusSignal, this, &A::OutConnectionStatusSignal);
  connect(pages, &ConnectionWidget::OutSaveConfigurationSignal, this,
          &A::OutSaveConfigurationSignal);
  connect(pages, &ConnectionWidget::OpenMenuSignal, this, qOverload<QWidget*>(&A::OpenMenu));
}

void Application::WireContactTab() {
  using T = ContactTabWidget;
  T* tab = contactTab_;
  connect(this, &A::InMessageContactSignal, tab, &T::InMessageContactSignal);
  connect(this, &A::InMessageContactFromConductorSignal, tab,
          &T::InMessageContactFromConductorSignal);
  connect(this, &A::InSignalingUrlSignal, tab, &T::InSignalingUrlSignal);
  connect(this, &A::InMailIsEnabledSignal, tab, &T::InMailIsEnabledSignal);
  connect(this, &A::InCommandContactInviteSignal, tab, &T::InCommandContactInviteSignal);
  connect(this, &A::InCliContactSignal, tab, &T::InCliContactSignal);
  connect(this, &A::InCommandContactAddSignal, tab, &T::InCommandContactAddSignal);
  connect(this, &A::InAllSharingInformationSignal, tab, &T::InAllSharingInformationSignal);
  connect(this, &A::InMailIsEnabledSignal, tab, &T::InMailIsEnabled);
  connect(tab, &T::OutSaveContactSortingSignal, this, &A::OutSaveContactSortingSignal);
  connect(tab, &T::OutContactMessageSignal, this, &A::OutContactMessageSignal);
  connect(tab, &T::OutJoinUserSignal, this, &A::OutJoinUserSignal);
  connect(tab, &T::OutRedirectJoinSessionRequestToHostSignal, this,
          &A::OutRedirectJoinSessionRequestToHostSignal);
  connect(tab, &T::OutGetAllSharingInformationSignal, this, &A::OutGetAllSharingInformationSignal);
  connect(tab, &T::OutSaveScreenAreaRectsSignal, this, &A::OutSaveScreenAreaRectsSignal);
  connect(tab, &T::OutInviteContactSignal, this, &A::OutContactMessageSignal);
}

void Application::WireSessionTab() {
  using T = SessionTabWidget;
  T* tab = sessionTab_;
  connect(tab, &T::OutShowScreenSignal, this, &A::OutShowScreenSignal);
  connect(tab, &T::OutToolBarShownSignal, this, &A::OutToolBarShownSignal);
  connect(tab, &T::OutSaveConfigurationSignal, this, &A::OutSaveConfigurationSignal);
  connect(tab, &T::OutSaveWebcamConfigurationSignal, this, &A::OutSaveWebcamConfigurationSignal);
  connect(tab, &T::OutSaveWebcamBackgroundConfigurationSignal, this,
          &A::OutSaveWebcamBackgroundConfigurationSignal);
  connect(tab, &T::OutSaveInputAudioConfigurationSignal, this,
          &A::OutSaveInputAudioConfigurationSignal);
  connect(tab, &T::OutSaveOutputAudioConfigurationSignal, this,
          &A::OutSaveOutputAudioConfigurationSignal);
  connect(tab, &T::OutGetCurrentSharingStateSignal, this, &A::OutGetCurrentSharingStateSignal);
  connect(tab, &T::OutGetAllSharingInformationSignal, this, &A::OutGetAllSharingInformationSignal);
  connect(tab, &T::OutSwitchToShareNothingModeSignal, this, &A::OutSwitchToShareNothingModeSignal);
  connect(tab, &T::OutChangeSharedScreenIndexSignal, this, &A::OutChangeSharedScreenIndexSignal);
  connect(tab, &T::OutSaveScreenAreaRectsSignal, this, &A::OutSaveScreenAreaRectsSignal);
  connect(tab, &T::OutChangeSharedScreenAreaSignal, this, &A::OutChangeSharedScreenAreaSignal);
  connect(tab, &T::OutChangeSharedWindowIndexSignal, this, &A::OutChangeSharedWindowIndexSignal);
  connect(tab, &T::OutContactMessageSignal, this, &A::OutContactMessageSignal);
  connect(tab, &T::OutConnectionStatusSignal, this, &A::OutConnectionStatusSignal);
  connect(tab, &T::OutStatusSessionBarSignal, this, &A::OutStatusSessionBarSignal);
  connect(tab, &T::OutPrivilegesSignal, this, &A::OutPrivilegesSignal);
  connect(tab, &T::OutKickSignal, this, &A::OutKickSignal);
  connect(tab, &T::OutGiveInputTokenSignal, this, &A::OutGiveInputTokenSignal);
  connect(tab, &T::OutRemoveTokenSignal, this, &A::OutRemoveTokenSignal);
  connect(tab, &T::OutNetworkQualityRequestSignal, this, &A::OutNetworkQualityRequestSignal);
  connect(tab, &T::OutLocalUserChatMessageSignal, this, &A::OutLocalUserChatMessageSignal);
  connect(tab, &T::OutLocalUserChatFilesSignal, this, &A::OutLocalUserChatFilesSignal);
  connect(tab, &T::OutRequestUploadValidateFileSignal, this,
          &A::OutRequestUploadValidateFileSignal);
  connect(tab, &T::OutCancelUploadFileSignal, this, &A::OutCancelUploadFileSignal);
  connect(tab, &T::OutRemoveInvitationSignal, this, &A::OutRemoveInvitationSignal);
  connect(tab, &T::OutRemoveAllInvitationsSignal, this, &A::OutRemoveAllInvitationsSignal);
  connect(tab, &T::OutSetAudioInputMutedSignal, this, &A::OutSetAudioInputMutedSignal);
  connect(tab, &T::OutSessionRecordSignal, this, &A::OutSessionRecordSignal);
  connect(tab, &T::OutHostInteractionModeChangedSignal, this,
          &A::OutHostInteractionModeChangedSignal);
  connect(tab, &T::OutFadeAwayDrawingsSignal, this, &A::OutFadeAwayDrawingsSignal);
  connect(tab, &T::OutEraseDrawingSignal, this, &A::OutEraseDrawingSignal);
  connect(tab, &T::OutEraseAllDrawingsSignal, this, &A::OutEraseAllDrawingsSignal);
  connect(tab, &T::OutSessionTerminatedSignal, this, &A::InSessionTerminatedSignal);
  connect(tab, &T::OutShowPreferencesSignal, this, &A::ConfigurationDialogShow);
  connect(tab, &T::OutShowVideoPreferencesSignal, this, &A::ConfigurationDialogShowVideo);
  connect(tab, &T::OutShowApplicationSignal, this, &A::ShowApplicationPanel);
  connect(tab, &T::OutShowSessionTabSignal, panelSelector_, &PanelSelectorWidget::ShowSessionTab);
  connect(tab, &T::OutShowContactTabSignal, panelSelector_, &PanelSelectorWidget::ShowContactTab);
  connect(this, &A::InIsSaasSignal, tab, &T::InIsSaasSignal);
  connect(this, &A::InSaasTeamSignal, tab, &T::InSaasTeamSignal);
  connect(this, &A::InConnectionStatusSignal, tab, &T::InConnectionStatusSignal);
  connect(this, &A::InFadeAwayDrawingsSignal, tab, &T::InFadeAwayDrawingsSignal);
  connect(this, &A::InAudioDevicesSignal, tab, &T::InAudioDevicesSignal);
  connect(this, &A::InCurrentSharingStateSignal, tab, &T::InCurrentSharingStateSignal);
  connect(this, &A::InAllSharingInformationSignal, tab, &T::InAllSharingInformationSignal);
  connect(this, &A::InHostInteractionChangedSignal, tab, &T::InHostInteractionChangedSignal);
  connect(this, &A::InHostInteractionEscapedSignal, tab, &T::InHostInteractionEscapedSignal);
  connect(this, &A::InResetDefaultInteractionModeSignal, tab,
          &T::InResetDefaultInteractionModeSignal);
  connect(this, &A::InSessionTerminatedSignal, tab, &T::InSessionTerminated);
  connect(this, &A::InSessionStartedSignal, tab, &T::InSessionStarted);
  connect(this, &A::InInputModeSignal, tab, &T::InInputMode);
  connect(this, &A::InMessageInvitationSignal, tab, &T::InMessageInvitation);
  connect(this, &A::InSlackCallStateChangedSignal, tab, &T::InSlackCallStateChanged);
  connect(this, &A::InMSTeamsCallStateChangedSignal, tab, &T::InMSTeamsCallStateChanged);
  connect(this, &A::InAudioInputMutedSignal, tab, &T::InAudioInputMuted);
  connect(this, &A::InWebcamMutedSignal, tab, &T::InWebcamMuted);
  connect(this, &A::InRecordingStateSignal, tab, &T::InRecordingState);
  connect(this, &A::InDurationSessionSignal, this, &A::DurationSession);
}

void Application::WireSessionWindow() {
  SessionWindow* hub = sessionWindow_;
  SessionTabWidget* tab = sessionTab_;
  connect(hub, &SessionWindow::OnShownSignal, tab, &SessionTabWidget::OnVideoWindowShown);
  connect(hub, &SessionWindow::OnClosedSignal, tab, &SessionTabWidget::OnVideoWindowClosed);
  connect(hub, &SessionWindow::ChatToggledSignal, tab, &SessionTabWidget::OnChatDockToggled);
  // The tab makes its chat panel with the session bars (or when first asked); the hub takes it
  // then.
  connect(tab, &SessionTabWidget::ChatPanelMadeSignal, hub,
          [hub](SessionChatPanel* panel) { hub->SetChatWidget(panel); });
  if (tab->ChatPanelMade()) hub->SetChatWidget(tab->ChatWidget());
  // The tab makes the hub bar at the first session start; the hub takes it then. Its
  // view-toggle button switches the hub's tiles, and follows what the hub offers.
  connect(tab, &SessionTabWidget::HubSessionBarMadeSignal, hub,
          [hub](SessionBarWidget* bar) { hub->SetControlBar(bar); });
  if (tab->HubSessionBar() != nullptr) hub->SetControlBar(tab->HubSessionBar());
  connect(tab, &SessionTabWidget::OutToggleHubViewSignal, hub, &SessionWindow::ToggleView);
  connect(hub, &SessionWindow::ViewToggleStateSignal, tab,
          &SessionTabWidget::SetHubViewToggleState);
  hub->SetParticipantMenuHandlers(
      [tab](const QString& token) { return tab->CanOpenUserMenu(token); },
      [tab](const QString& token, const QPoint& at) { tab->OpenUserMenu(token, at); });
  connect(tab, &SessionTabWidget::OutSetChatDockOpenSignal, hub, &SessionWindow::SetChatOpen);
  connect(tab, &SessionTabWidget::OutParticipantSignal, hub, &SessionWindow::SetParticipant);
  connect(tab, &SessionTabWidget::OutRemoveParticipantSignal, hub,
          &SessionWindow::RemoveParticipant);
  connect(tab, &SessionTabWidget::OutClearParticipantsSignal, hub,
          &SessionWindow::ClearParticipants);
  connect(tab, &SessionTabWidget::OutAudioInputStateSignal, hub,
          &SessionWindow::SetAudioInputState);
}

void Application::WireEndPages() {
  connect(rejectedVersionTab_, &RejectedVersionTabWidget::OnUpdateClickedSignal, this,
          &A::UpdateShow);
  connect(sessionRecordFinishedTab_, &SessionRecordFinishedTabWidget::Back, this,
          &A::ReturnToPreviousTab);
  connect(sessionTranscriptTab_, &SessionTranscriptTabWidget::Back, this,
          &A::SessionTranscriptClosed);
  connect(CaptionsManager::Instance(), &CaptionsManager::TranscriptReadySignal, this,
          &A::ShowSessionTranscript);
}

void Application::WireOwnSignals() {
  connect(this, &A::OutVisibleWindowSignal, this, &A::OutVisibleWindowApplicationSignal);
  connect(this, &A::OutMinimizedWindowSignal, this, &A::OutMinimizedWindowApplicationSignal);
  connect(this, &A::InVisibleWindowApplicationSignal, this, &A::VisibleWindowApplication);
  connect(this, &A::InIsMinimizedWindowApplicationSignal, this, &A::IsMinimizedWindowApplication);
  connect(this, &A::InFirstBootSignal, this, &A::FirstBoot);
  connect(this, &A::InChangeDesktopNameSignal, this, &A::ChangeDesktopName);
  connect(this, &A::InIsSaasSignal, this, &A::IsSaas);
  connect(PresenceState::Instance(), &PresenceState::OutInCallStatusChangedSignal, this,
          &A::InCallStatusChanged);
}
