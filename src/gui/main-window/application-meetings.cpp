// Meetings: the token of the user's meeting, instant meetings that every waiter shares, the
// requests to join it, scheduling, invitations and the command-line tool's requests.
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "gui/main-window/application.h"
#include "gui/main/enterprise-profile-widget.h"

namespace {

[[maybe_unused]] const char* Bit(bool value) {
  return value ? "1" : "0";
}

}  // namespace

void Application::WireMeetings() {}

void Application::GetMeetingToken(MeetingContinuation /*continuation*/) {}

void Application::JoinMeetingByToken(const std::string& /*token*/) {}

void Application::InstantMeetingCreated(const Json::Value& /*answer*/) {}

void Application::InstantMeeting() {
  VLOG(kLogInfo) << "Application: out instant meeting signal";
}

void Application::CliAccessRequest(const QString& /*nonce*/) {}

void Application::CliCreateMeeting() {}

void Application::OpenMeetingSchedulingPage() {}

void Application::ScheduleMeetingWith(const QString& /*means*/) {}

void Application::SendInvitationEmail(const QString& /*email*/) {}

void Application::SendInvitationUrl(const QString& /*filepath*/) {}

void Application::ShowMeetingLink(const QString& /*link*/) {}

void Application::NotifyMeetingLinkShared(bool /*host_awaited*/) {}

void Application::ProfileWidgetShow() {
  VLOG(kLogVerbose) << "Application: show profile";
  pageBeforeMenu_ = stack_->currentWidget();
  stack_->setCurrentWidget(enterpriseProfileWidget_);
  enterpriseProfileWidget_->Init();
}

void Application::CliAdmission(const Json::Value& message) {
  VLOG(kLogVerbose) << "Application: command-line admission " << WriteCompactJson(message);
}

void Application::InOnPremisesMeetingSchedulingData(const Json::Value& data) {
  VLOG(kLogVerbose) << "Application: meeting scheduling data " << WriteCompactJson(data);
}

void Application::InMeetingSchedulingMeans(const Json::Value& means) {
  VLOG(kLogVerbose) << "Application: meeting scheduling means " << WriteCompactJson(means);
}

void Application::InDisplayMeetingConnectionRequestWindow(const QString& email, const QString& name,
                                                          const QString& uuid) {
  VLOG(kLogVerbose) << "Application: meeting connection request " << email.toStdString() << " "
                    << name.toStdString() << " " << uuid.toStdString();
}
