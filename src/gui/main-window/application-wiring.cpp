// The main window's connections to its children, made by the constructor in this order: a
// signal's receivers run in the order they were connected.
#include "gui/app/presence-state.h"
#include "gui/captions/captions-manager.h"
#include "gui/chat/session-chat-panel.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/host-session/session-transcript-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/window-relays.h"
#include "gui/main/enterprise-profile-widget.h"
#include "gui/main/rejected-version-tab-widget.h"
#include "gui/main/status-profile-widget.h"
#include "gui/session/session-control-bar.h"
#include "gui/session/session-window.h"
#include "gui/signin/connection-widget.h"
#include "gui/toolkit/push-button.h"

using A = Application;

// Must run after statusProfileWidget_ is set, since the pointer is read once here and a null one
// would leave the profile's connections unmade. The window's In signals are handed to the presence
// or the profile widget, and what those two send back ends in a slot of the window or in another
// of its signals.
void Application::WirePresence() {
  PresenceState* presence = PresenceState::Instance();
  StatusProfileWidget* widget = statusProfileWidget_;
  connect(this, &A::InMessageContactSignal, presence, &PresenceState::InMessageContact);
  connect(this, &A::InConnectionStatusSignal, presence, &PresenceState::InConnectionStatus);
  connect(this, &A::InOldUserStatusSignal, presence, &PresenceState::InOldUserStatus);
  connect(this, &A::InSaasTeamSignal, widget, &StatusProfileWidget::UpdateSaasTeamDetails);
  // A signal connected to a signal: the window emits its own with the same arguments, so listeners
  // outside need to know the window and not PresenceState.
  connect(presence, &PresenceState::OutContactMessageSignal, this, &A::OutContactMessageSignal);
  connect(presence, &PresenceState::OutSaveOldUserStatusSignal, this,
          &A::OutSaveOldUserStatusSignal);
  // Here the presence is the source of an In signal, so whatever listens to the window's
  // InSessionStartedSignal also runs when the presence reports a started session.
  connect(presence, &PresenceState::OutSessionStartedSignal, this, &A::InSessionStartedSignal);
  connect(widget, &StatusProfileWidget::OpenAccountDetailsDialogSignal, this,
          &A::ProfileWidgetShow);
  connect(widget, &StatusProfileWidget::OutSignOutSignal, this, &A::SignOutSessionRequest);
  connect(presence, &PresenceState::OutServerNotAvailableSignal, this, &A::ServerNotAvailable);
  connect(presence, &PresenceState::OutGetUserDataFromSignalingServerSignal, this,
          &A::GetUserDataFromSignalingServer);
  connect(presence, &PresenceState::OutSignInSignal, this, &A::SignIn);
  // Maintenance also has a QString overload, so the address has to be narrowed to the Json one or
  // the connect would not compile.
  connect(presence, &PresenceState::OutMaintenanceSignal, this,
          qOverload<const Json::Value&>(&A::Maintenance));
}

// Needs sessionTab_ and panelSelector_ to exist. The relays are connected first, so they run ahead
// of the rows below on any signal they share.
void Application::WireSessionTab() {
  using T = SessionTabWidget;
  window_relays::SessionTab(this, sessionTab_, panelSelector_);
  connect(sessionTab_, &T::OutShowPreferencesSignal, this, &A::ConfigurationDialogShow);
  connect(sessionTab_, &T::OutShowVideoPreferencesSignal, this, &A::ConfigurationDialogShowVideo);
  // The default argument of ShowApplicationPanel does not count in a connection by member pointer:
  // the signal itself has to supply the tab name.
  connect(sessionTab_, &T::OutShowApplicationSignal, this, &A::ShowApplicationPanel);
  connect(this, &A::InDurationSessionSignal, this, &A::DurationSession);
}

// Back and transcript slots forward straight to tabs_, so the constructor makes the TabNavigation
// before it calls this.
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

// Here the window is mostly both sender and receiver: an emission of one of its signals either
// comes out again under a second name or runs one of its own slots.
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
