// The main window's relays to and from its children, made in the order the window builds them.
#include "gui/main-window/window-relays.h"

#include "gui/chat/session-chat-panel.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application-signals.h"
#include "gui/main-window/link-commands.h"
#include "gui/main-window/meeting-flow.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main/enterprise-profile-widget.h"
#include "gui/menu/menu-widget.h"
#include "gui/session/session-window.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/signin/connection-widget.h"

namespace window_relays {

using A = ApplicationSignals;

// The links name member functions, so arguments that don't fit fail at compile time. Qt drops a
// link when either end is destroyed, so nothing has to be unlinked by hand. They are not made
// unique: a second call for the same page would deliver each status twice.
void ProfilePage(ApplicationSignals* window, EnterpriseProfileWidget* page) {
  // This signal is a broadcast: the rating page, connection pages, session tab and menu link to it
  // as well. Within one thread the receivers run in the order they were linked, so the order in
  // which the window calls these functions decides who hears a status first.
  QObject::connect(window, &A::InConnectionStatusSignal, page,
                   &EnterpriseProfileWidget::InConnectionStatus);
  QObject::connect(page, &EnterpriseProfileWidget::OutConnectionStatusSignal, window,
                   &A::OutConnectionStatusSignal);
}

// Statuses travel both ways as on the profile page; the other links only carry the page's results
// out to the window.
void RatingPage(ApplicationSignals* window, RatingWidget* rating) {
  QObject::connect(rating, &RatingWidget::OutRatingIsSentSignal, window, &A::OutRatingIsSentSignal);
  QObject::connect(rating, &RatingWidget::OutConnectionStatusSignal, window,
                   &A::OutConnectionStatusSignal);
  QObject::connect(rating, &RatingWidget::OutShowLessRatingOftenDialogSignal, window,
                   &A::OutShowLessRatingOftenDialogSignal);
  // An Out signal feeds one of the window's In signals here. SessionTab links that same In signal
  // to the tab's InSessionTerminated, so an end announced by the rating page reaches the session
  // tab without the two knowing each other.
  QObject::connect(rating, &RatingWidget::OutSessionTerminatedSignal, window,
                   &A::InSessionTerminatedSignal);
  QObject::connect(window, &A::InConnectionStatusSignal, rating, &RatingWidget::InConnectionStatus);
}

void ConnectionPages(ApplicationSignals* window, ConnectionWidget* pages) {
  QObject::connect(window, &A::InSignalingUrlSignal, pages, &ConnectionWidget::InSignalingUrl);
  QObject::connect(window, &A::InConnectionStatusSignal, pages,
                   &ConnectionWidget::InConnectionStatus);
  QObject::connect(pages, &ConnectionWidget::OutConnectionStatusSignal, window,
                   &A::OutConnectionStatusSignal);
  // The session tab, the settings dialog and the link commands feed the same window member, so a
  // setting saved from any of them takes one path out.
  QObject::connect(pages, &ConnectionWidget::OutSaveConfigurationSignal, window,
                   &A::OutSaveConfigurationSignal);
}

// The selector sends its record request out and learns the resulting state from the window. The
// session tab is linked to the same two state signals, which lets both show one state whichever of
// them sent the request.
void PanelSelector(ApplicationSignals* window, PanelSelectorWidget* selector) {
  QObject::connect(selector, &PanelSelectorWidget::OutSessionRecordSignal, window,
                   &A::OutSessionRecordSignal);
  QObject::connect(window, &A::InCurrentSharingStateSignal, selector,
                   &PanelSelectorWidget::InCurrentSharingState);
  QObject::connect(window, &A::InRecordingStateSignal, selector,
                   &PanelSelectorWidget::InRecordingState);
}

// Incoming links come first, outgoing ones after. Several of the incoming signals have other
// listeners too, so the tab is not the sole receiver of what arrives here.
void ContactTab(ApplicationSignals* window, ContactTabWidget* tab) {
  using T = ContactTabWidget;
  // The menu is linked to this signal as well, so a contact message reaches both, whichever of
  // them sent the request it belongs to.
  QObject::connect(window, &A::InMessageContactSignal, tab, &T::InMessageContactSignal);
  QObject::connect(window, &A::InMessageContactFromConductorSignal, tab,
                   &T::InMessageContactFromConductorSignal);
  QObject::connect(window, &A::InSignalingUrlSignal, tab, &T::InSignalingUrlSignal);
  QObject::connect(window, &A::InMailIsEnabledSignal, tab, &T::InMailIsEnabledSignal);
  // A command from a link takes two hops: LinkCommands emits its own signal, Commands passes it to
  // the window's signal of the same name, and this link brings it to the tab.
  // InCommandContactAddSignal below travels the same way.
  QObject::connect(window, &A::InCommandContactInviteSignal, tab, &T::InCommandContactInviteSignal);
  QObject::connect(window, &A::InCliContactSignal, tab, &T::InCliContactSignal);
  QObject::connect(window, &A::InCommandContactAddSignal, tab, &T::InCommandContactAddSignal);
  QObject::connect(window, &A::InAllSharingInformationSignal, tab,
                   &T::InAllSharingInformationSignal);
  // Second link from the same window signal: one emission calls the tab's InMailIsEnabledSignal,
  // linked above, and then InMailIsEnabled. They are two different members, so removing either
  // link silences one of them.
  QObject::connect(window, &A::InMailIsEnabledSignal, tab, &T::InMailIsEnabled);
  QObject::connect(tab, &T::OutSaveContactSortingSignal, window, &A::OutSaveContactSortingSignal);
  QObject::connect(tab, &T::OutContactMessageSignal, window, &A::OutContactMessageSignal);
  QObject::connect(tab, &T::OutJoinUserSignal, window, &A::OutJoinUserSignal);
  QObject::connect(tab, &T::OutRedirectJoinSessionRequestToHostSignal, window,
                   &A::OutRedirectJoinSessionRequestToHostSignal);
  // The session tab sends the same request, and InAllSharingInformationSignal is linked to both
  // tabs. Each tab must therefore cope with sharing information it did not ask for.
  QObject::connect(tab, &T::OutGetAllSharingInformationSignal, window,
                   &A::OutGetAllSharingInformationSignal);
  QObject::connect(tab, &T::OutSaveScreenAreaRectsSignal, window, &A::OutSaveScreenAreaRectsSignal);
  // Invitations join the tab's ordinary contact messages in one window member, so a receiver there
  // can tell them apart by their content alone, not by the signal.
  QObject::connect(tab, &T::OutInviteContactSignal, window, &A::OutContactMessageSignal);
}

// Outgoing links come first, then the two to the selector, then the incoming ones. The selector
// must exist before this call, because the tab asks it directly to switch pages.
void SessionTab(ApplicationSignals* window, SessionTabWidget* tab, PanelSelectorWidget* selector) {
  using T = SessionTabWidget;
  QObject::connect(tab, &T::OutShowScreenSignal, window, &A::OutShowScreenSignal);
  QObject::connect(tab, &T::OutToolBarShownSignal, window, &A::OutToolBarShownSignal);
  QObject::connect(tab, &T::OutSaveConfigurationSignal, window, &A::OutSaveConfigurationSignal);
  QObject::connect(tab, &T::OutSaveWebcamConfigurationSignal, window,
                   &A::OutSaveWebcamConfigurationSignal);
  QObject::connect(tab, &T::OutSaveWebcamBackgroundConfigurationSignal, window,
                   &A::OutSaveWebcamBackgroundConfigurationSignal);
  // The settings dialog saves audio and webcam choices through these same window members, so a
  // change made in the session and one made in the settings are handled alike.
  QObject::connect(tab, &T::OutSaveInputAudioConfigurationSignal, window,
                   &A::OutSaveInputAudioConfigurationSignal);
  QObject::connect(tab, &T::OutSaveOutputAudioConfigurationSignal, window,
                   &A::OutSaveOutputAudioConfigurationSignal);
  QObject::connect(tab, &T::OutGetCurrentSharingStateSignal, window,
                   &A::OutGetCurrentSharingStateSignal);
  QObject::connect(tab, &T::OutGetAllSharingInformationSignal, window,
                   &A::OutGetAllSharingInformationSignal);
  QObject::connect(tab, &T::OutSwitchToShareNothingModeSignal, window,
                   &A::OutSwitchToShareNothingModeSignal);
  QObject::connect(tab, &T::OutChangeSharedScreenIndexSignal, window,
                   &A::OutChangeSharedScreenIndexSignal);
  QObject::connect(tab, &T::OutSaveScreenAreaRectsSignal, window, &A::OutSaveScreenAreaRectsSignal);
  QObject::connect(tab, &T::OutChangeSharedScreenAreaSignal, window,
                   &A::OutChangeSharedScreenAreaSignal);
  QObject::connect(tab, &T::OutChangeSharedWindowIndexSignal, window,
                   &A::OutChangeSharedWindowIndexSignal);
  QObject::connect(tab, &T::OutContactMessageSignal, window, &A::OutContactMessageSignal);
  QObject::connect(tab, &T::OutConnectionStatusSignal, window, &A::OutConnectionStatusSignal);
  QObject::connect(tab, &T::OutStatusSessionBarSignal, window, &A::OutStatusSessionBarSignal);
  QObject::connect(tab, &T::OutPrivilegesSignal, window, &A::OutPrivilegesSignal);
  QObject::connect(tab, &T::OutKickSignal, window, &A::OutKickSignal);
  QObject::connect(tab, &T::OutGiveInputTokenSignal, window, &A::OutGiveInputTokenSignal);
  QObject::connect(tab, &T::OutRemoveTokenSignal, window, &A::OutRemoveTokenSignal);
  QObject::connect(tab, &T::OutNetworkQualityRequestSignal, window,
                   &A::OutNetworkQualityRequestSignal);
  QObject::connect(tab, &T::OutLocalUserChatMessageSignal, window,
                   &A::OutLocalUserChatMessageSignal);
  QObject::connect(tab, &T::OutLocalUserChatFilesSignal, window, &A::OutLocalUserChatFilesSignal);
  QObject::connect(tab, &T::OutRequestUploadValidateFileSignal, window,
                   &A::OutRequestUploadValidateFileSignal);
  QObject::connect(tab, &T::OutCancelUploadFileSignal, window, &A::OutCancelUploadFileSignal);
  QObject::connect(tab, &T::OutRemoveInvitationSignal, window, &A::OutRemoveInvitationSignal);
  QObject::connect(tab, &T::OutRemoveAllInvitationsSignal, window,
                   &A::OutRemoveAllInvitationsSignal);
  // Sends a request; the state comes back separately through InAudioInputMutedSignal, linked
  // further down. That signal also tells the tab of a mute it did not request itself.
  QObject::connect(tab, &T::OutSetAudioInputMutedSignal, window, &A::OutSetAudioInputMutedSignal);
  QObject::connect(tab, &T::OutSessionRecordSignal, window, &A::OutSessionRecordSignal);
  // The host interaction mode has links in both directions, with InHostInteractionChangedSignal
  // coming back below. A handler for the incoming change must not announce it again as a new one,
  // or the two could feed each other.
  QObject::connect(tab, &T::OutHostInteractionModeChangedSignal, window,
                   &A::OutHostInteractionModeChangedSignal);
  QObject::connect(tab, &T::OutFadeAwayDrawingsSignal, window, &A::OutFadeAwayDrawingsSignal);
  QObject::connect(tab, &T::OutEraseDrawingSignal, window, &A::OutEraseDrawingSignal);
  QObject::connect(tab, &T::OutEraseAllDrawingsSignal, window, &A::OutEraseAllDrawingsSignal);
  // The window's signal is linked back to this tab below, so the tab's own announcement returns to
  // it: OutSessionTerminatedSignal, then InSessionTerminatedSignal, then InSessionTerminated.
  // Within one thread this happens before the emission returns. InSessionTerminated must not emit
  // OutSessionTerminatedSignal unconditionally, or the round would repeat without end.
  QObject::connect(tab, &T::OutSessionTerminatedSignal, window, &A::InSessionTerminatedSignal);
  // Page changes go to the selector and bypass the window's signals, so a listener on the window
  // does not learn of these requests.
  QObject::connect(tab, &T::OutShowSessionTabSignal, selector,
                   &PanelSelectorWidget::ShowSessionTab);
  QObject::connect(tab, &T::OutShowContactTabSignal, selector,
                   &PanelSelectorWidget::ShowContactTab);
  QObject::connect(window, &A::InIsSaasSignal, tab, &T::InIsSaasSignal);
  QObject::connect(window, &A::InSaasTeamSignal, tab, &T::InSaasTeamSignal);
  QObject::connect(window, &A::InConnectionStatusSignal, tab, &T::InConnectionStatusSignal);
  QObject::connect(window, &A::InFadeAwayDrawingsSignal, tab, &T::InFadeAwayDrawingsSignal);
  QObject::connect(window, &A::InAudioDevicesSignal, tab, &T::InAudioDevicesSignal);
  QObject::connect(window, &A::InCurrentSharingStateSignal, tab, &T::InCurrentSharingStateSignal);
  QObject::connect(window, &A::InAllSharingInformationSignal, tab,
                   &T::InAllSharingInformationSignal);
  QObject::connect(window, &A::InHostInteractionChangedSignal, tab,
                   &T::InHostInteractionChangedSignal);
  QObject::connect(window, &A::InHostInteractionEscapedSignal, tab,
                   &T::InHostInteractionEscapedSignal);
  QObject::connect(window, &A::InResetDefaultInteractionModeSignal, tab,
                   &T::InResetDefaultInteractionModeSignal);
  // Serves every source of the end: the rating page and this tab through their links to the
  // window's signal, and whatever else emits it.
  QObject::connect(window, &A::InSessionTerminatedSignal, tab, &T::InSessionTerminated);
  QObject::connect(window, &A::InSessionStartedSignal, tab, &T::InSessionStarted);
  QObject::connect(window, &A::InInputModeSignal, tab, &T::InInputMode);
  QObject::connect(window, &A::InMessageInvitationSignal, tab, &T::InMessageInvitation);
  QObject::connect(window, &A::InSlackCallStateChangedSignal, tab, &T::InSlackCallStateChanged);
  QObject::connect(window, &A::InMSTeamsCallStateChangedSignal, tab, &T::InMSTeamsCallStateChanged);
  QObject::connect(window, &A::InAudioInputMutedSignal, tab, &T::InAudioInputMuted);
  QObject::connect(window, &A::InWebcamMutedSignal, tab, &T::InWebcamMuted);
  QObject::connect(window, &A::InRecordingStateSignal, tab, &T::InRecordingState);
}

// Links the hub and the tab to each other without the window between them. Both must be non-null,
// since they are called as well as linked. The tab supplies the participants, chat panel and
// control bar; the hub reports back what the user does in it.
void SessionHub(SessionWindow* hub, SessionTabWidget* tab) {
  QObject::connect(hub, &SessionWindow::OnShownSignal, tab, &SessionTabWidget::OnVideoWindowShown);
  QObject::connect(hub, &SessionWindow::OnClosedSignal, tab,
                   &SessionTabWidget::OnVideoWindowClosed);
  QObject::connect(hub, &SessionWindow::ChatToggledSignal, tab,
                   &SessionTabWidget::OnChatDockToggled);
  // The tab makes its chat panel with the session bars (or when first asked); the hub takes it
  // then.
  QObject::connect(tab, &SessionTabWidget::ChatPanelMadeSignal, hub,
                   [hub](SessionChatPanel* panel) { hub->SetChatWidget(panel); });
  // Covers a panel made before this call, whose signal has already passed and is not repeated.
  // ChatPanelMade is asked first because ChatWidget may itself make the panel, which would be too
  // early here.
  if (tab->ChatPanelMade()) hub->SetChatWidget(tab->ChatWidget());
  // The tab makes the hub bar at the first session start; the hub takes it then. Its
  // view-toggle button switches the hub's tiles, and follows what the hub offers.
  QObject::connect(tab, &SessionTabWidget::HubSessionBarMadeSignal, hub,
                   [hub](SessionBarWidget* bar) { hub->SetControlBar(bar); });
  // Same catch-up for the bar, with null meaning not made yet. Linking before checking means a bar
  // is taken whether it was made before this call or comes later.
  if (tab->HubSessionBar() != nullptr) hub->SetControlBar(tab->HubSessionBar());
  // The request goes from tab to hub and the state returns from hub to tab, so the hub alone
  // decides which view is on and the button follows.
  QObject::connect(tab, &SessionTabWidget::OutToggleHubViewSignal, hub, &SessionWindow::ToggleView);
  QObject::connect(hub, &SessionWindow::ViewToggleStateSignal, tab,
                   &SessionTabWidget::SetHubViewToggleState);
  // These are plain callbacks, not Qt links, so destroying the tab does not remove them. They hold
  // the bare tab pointer, and the tab must outlive their last use by the hub. The first answers
  // whether a menu may open for a token; the second opens it at the given point.
  hub->SetParticipantMenuHandlers(
      [tab](const QString& token) { return tab->CanOpenUserMenu(token); },
      [tab](const QString& token, const QPoint& at) { tab->OpenUserMenu(token, at); });
  // Counterpart of ChatToggledSignal above: the tab orders the dock open or closed, and the hub
  // reports its toggles back to the tab.
  QObject::connect(tab, &SessionTabWidget::OutSetChatDockOpenSignal, hub,
                   &SessionWindow::SetChatOpen);
  // Participant changes are forwarded as they happen and are not caught up on like the panel and
  // the bar. This function must therefore run before the tab announces its first participant, or
  // the hub would miss it.
  QObject::connect(tab, &SessionTabWidget::OutParticipantSignal, hub,
                   &SessionWindow::SetParticipant);
  QObject::connect(tab, &SessionTabWidget::OutRemoveParticipantSignal, hub,
                   &SessionWindow::RemoveParticipant);
  QObject::connect(tab, &SessionTabWidget::OutClearParticipantsSignal, hub,
                   &SessionWindow::ClearParticipants);
  QObject::connect(tab, &SessionTabWidget::OutAudioInputStateSignal, hub,
                   &SessionWindow::SetAudioInputState);
}

// Links lead from the dialog to the window only. Values for the dialog come through
// SettingsHandOver instead, which can also supply those that arrived before the dialog existed.
// Call it once for each dialog built; a repeat would send every save twice.
void SettingsDialog(ApplicationSignals* window, ConfigurationDialog* dialog) {
  using D = ConfigurationDialog;
  QObject::connect(dialog, &D::OutSaveConfigurationSignal, window, &A::OutSaveConfigurationSignal);
  QObject::connect(dialog, &D::OutSaveInputAudioConfigurationSignal, window,
                   &A::OutSaveInputAudioConfigurationSignal);
  QObject::connect(dialog, &D::OutSaveOutputAudioConfigurationSignal, window,
                   &A::OutSaveOutputAudioConfigurationSignal);
  QObject::connect(dialog, &D::OutSaveWebcamConfigurationSignal, window,
                   &A::OutSaveWebcamConfigurationSignal);
  QObject::connect(dialog, &D::OutSaveWebcamBackgroundConfigurationSignal, window,
                   &A::OutSaveWebcamBackgroundConfigurationSignal);
  QObject::connect(dialog, &D::OutChangePasswordSignal, window, &A::OutChangePasswordSignal);
  QObject::connect(dialog, &D::OutChangePasswordAdminSignal, window,
                   &A::OutChangePasswordAdminSignal);
  QObject::connect(dialog, &D::OutUnsetPasswordSignal, window, &A::OutUnsetPasswordSignal);
  QObject::connect(dialog, &D::OutUnsetAdminPasswordSignal, window,
                   &A::OutUnsetAdminPasswordSignal);
  // Asks for the device lists; they reach the dialog through
  // SettingsHandOver::SettingsAudioDevices, which also keeps them for a later dialog.
  QObject::connect(dialog, &D::OutGetAudioDevicesSignal, window, &A::OutGetAudioDevicesSignal);
  QObject::connect(dialog, &D::OutSaveLaunchAsServiceSignal, window,
                   &A::OutSaveLaunchAsServiceSignal);
  QObject::connect(dialog, &D::OutRestartApplicationSignal, window,
                   &A::OutRestartApplicationSignal);
  QObject::connect(dialog, &D::OutRestoreDefaultsShortcutsSignal, window,
                   &A::OutRestoreDefaultsShortcutsSignal);
}

// The menu shares the contact message and join paths with the contact tab, so the window's
// receivers see one stream from both.
void MenuPage(ApplicationSignals* window, MenuWidget* menu) {
  using M = MenuWidget;
  QObject::connect(menu, &M::OutConnectionStatusSignal, window, &A::OutConnectionStatusSignal);
  QObject::connect(menu, &M::OutContactMessageSignal, window, &A::OutContactMessageSignal);
  QObject::connect(menu, &M::OutJoinUserSignal, window, &A::OutJoinUserSignal);
  // Goes out as a request, while InIgnoreReleaseVersionSignal below brings the window's word on
  // the ignored version back to the menu.
  QObject::connect(menu, &M::OutIgnoreReleaseVersionSignal, window,
                   &A::OutIgnoreReleaseVersionSignal);
  QObject::connect(window, &A::InConnectionStatusSignal, menu, &M::InConnectionStatusSignal);
  QObject::connect(window, &A::InMessageContactSignal, menu, &M::InMessageContactSignal);
  QObject::connect(window, &A::InIgnoreReleaseVersionSignal, menu,
                   &M::InIgnoreReleaseVersionSignal);
}

// Links lead from the commands to the window only, so the commands hear no status from here.
void Commands(ApplicationSignals* window, LinkCommands* commands) {
  using L = LinkCommands;
  QObject::connect(commands, &L::OutConnectionStatusSignal, window, &A::OutConnectionStatusSignal);
  QObject::connect(commands, &L::OutSaveConfigurationSignal, window,
                   &A::OutSaveConfigurationSignal);
  QObject::connect(commands, &L::OutJoinUserSignal, window, &A::OutJoinUserSignal);
  QObject::connect(commands, &L::OutDisableInputSignal, window, &A::OutDisableInputSignal);
  // Enters the window as an incoming signal because the contact tab, not the core's side, takes it
  // from there.
  QObject::connect(commands, &L::InCommandContactInviteSignal, window,
                   &A::InCommandContactInviteSignal);
  QObject::connect(commands, &L::InCommandContactAddSignal, window, &A::InCommandContactAddSignal);
}

// Outgoing links only; whatever answers a meeting request has to reach the flow by another way
// than these relays.
void Meetings(ApplicationSignals* window, MeetingFlow* meetings) {
  using M = MeetingFlow;
  QObject::connect(meetings, &M::OutConnectionStatusSignal, window, &A::OutConnectionStatusSignal);
  QObject::connect(meetings, &M::OutInvitationEmailSignal, window, &A::OutInvitationEmailSignal);
  QObject::connect(meetings, &M::OutSendInvitationUrlSignal, window,
                   &A::OutSendInvitationUrlSignal);
}

}  // namespace window_relays
