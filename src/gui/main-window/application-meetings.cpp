// The main window's faces of its meetings and its link commands: both flows live in classes of
// their own, and what the window's children and the core link ask of them passes here.
#include <utility>

#include "common/foundation/log-message.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/link-commands.h"
#include "gui/main-window/meeting-flow.h"
#include "gui/main-window/window-relays.h"
#include "gui/main/enterprise-profile-widget.h"

using A = Application;

// Must run before WireMeetings and before the methods here that go through meetings_, which stays
// null until this point. The order inside matters too: LinkCommands is handed the raw pointer of
// the meeting flow, so the flow is made first. The tabs, the connection and the panel selector are
// passed on as they stand, so they have to be set by now.
void Application::WireCommands() {
  meetings_ = std::make_unique<MeetingFlow>(this, contactTab_, sessionTab_);
  commands_ = std::make_unique<LinkCommands>(this, connection_, panelSelector_, meetings_.get());
  LinkCommands* commands = commands_.get();
  connect(this, &A::InCommandSignal, this, &A::Command);
  connect(contactTab_, &ContactTabWidget::OutContactListRetrievedYetSignal, commands,
          &LinkCommands::ContactListRetrievedYet);
  // Queued: the contacts tab and the sign-in pages take the new address before the kept link
  // runs against it.
  connect(this, &A::InSignalingUrlSignal, commands, &LinkCommands::RunPendingSigninLink,
          Qt::QueuedConnection);
  using L = LinkCommands;
  window_relays::Commands(this, commands);
  connect(commands, &L::ShowContactTabSignal, this, &A::ShowContactTabWidget);
  // A lambda because the signal doesn't say which tab: "contact" makes ShowApplicationPanel select
  // the contacts tab before it shows and raises the window.
  connect(commands, &L::ShowContactsPanelSignal, this, [this] { ShowApplicationPanel("contact"); });
  connect(commands, &L::SignOutSignal, this, &A::SignOutSessionRequest);
  connect(commands, &L::ShouldDisplaySignal, this, &A::ShouldDisplay);
}

// Relies on WireCommands having made the flow: Qt refuses a connection to a null receiver with no
// more than a runtime warning, and the button behind it would then do nothing.
void Application::WireMeetings() {
  using C = ContactTabWidget;
  using M = MeetingFlow;
  MeetingFlow* meetings = meetings_.get();
  connect(contactTab_, &C::StartInstantMeetingSignal, this, &A::InstantMeeting);
  connect(contactTab_, &C::ScheduleMeetingSignal, meetings, &M::OpenMeetingSchedulingPage);
  connect(contactTab_, &C::ScheduleMeetingWithSignal, this, &A::ScheduleMeetingWith);
  connect(contactTab_, &C::OutInvitationEmailSignal, meetings, &M::SendInvitationEmail);
  connect(sessionTab_, &SessionTabWidget::InstantMeeting, this, &A::InstantMeeting);
  // Called through a lambda so that the default file path of SendInvitationUrl applies; a pointer
  // to the method can't carry a default argument.
  connect(sessionTab_, &SessionTabWidget::OutSendInvitationUrlSignal, this,
          [this] { SendInvitationUrl(); });
  connect(this, &A::InCliAccessRequestSignal, this, &A::CliAccessRequest);
  connect(this, &A::InCliCreateMeetingSignal, this, &A::CliCreateMeeting);
  window_relays::Meetings(this, meetings);
}

void Application::GetMeetingToken(MeetingContinuation continuation, MeetingFailure failure) {
  meetings_->GetMeetingToken(std::move(continuation), std::move(failure));
}

void Application::InstantMeetingCreated(const Json::Value& answer) {
  meetings_->InstantMeetingCreated(answer);
}

void Application::InMeetingSchedulingMeans(const Json::Value& means) {
  meetings_->InMeetingSchedulingMeans(means);
}

void Application::InOnPremisesMeetingSchedulingData(const Json::Value& data) {
  meetings_->InOnPremisesMeetingSchedulingData(data);
}

void Application::SendInvitationUrl(const QString& filepath) {
  meetings_->SendInvitationUrl(filepath);
}

void Application::RefreshNotificationBadge(bool is_user_click) {
  tabs_->RefreshNotificationBadge(is_user_click);
}

// Either flag is enough for the online account: with isSaas_ false and accountDashboardEnabled_
// true, a token is asked for and no page changes here. Only when both are false does the window
// show its own profile page.
void Application::ProfileWidgetShow() {
  if (isSaas_ || accountDashboardEnabled_) {
    VLOG(kLogInfo) << "Application : out manage account signal";
    Json::Value action(Json::objectValue);
    // The action travels with the token request as its data, so whoever takes the request can tell
    // what the token is wanted for.
    action["action"] = "manage_account";
    emit OutConnectionStatusSignal("get_auth_token", action);
    return;
  }
  VLOG(kLogVerbose) << "Application: show profile dialog";
  enterpriseProfileWidget_->Init();
  // Back() reads this. It is the signed-in panel whatever page is current, unlike ShowMenuPage,
  // which remembers the page it leaves; so Back from the profile page doesn't lead to the menu
  // page.
  pageBeforeMenu_ = signedInPanel_;
  stack_->setCurrentWidget(enterpriseProfileWidget_);
}
