// The action dispatcher: every account action of the screens enters here, stops monitoring and
// starts the request that serves it.
#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"
#include "gui/account/action-arguments.h"
#include "gui/account/profile-manager-request.h"

const std::vector<ProfileManagerRequest::ActionRow>& ProfileManagerRequest::ActionTable() {
  // In the order of the comparisons; the first equal word wins.
  static const std::vector<ActionRow> table = {
      {"signup_proceed", &ProfileManagerRequest::ActSignUp},
      {"validate_account", &ProfileManagerRequest::ActValidateAccount},
      {"manual_validate_account", &ProfileManagerRequest::ActManualValidateAccount},
      {"send_account_validation_email", &ProfileManagerRequest::ActSendAccountValidationEmail},
      {"request_email_code", &ProfileManagerRequest::ActRequestEmailCode},
      {"verify_email_code", &ProfileManagerRequest::ActVerifyEmailCode},
      {"signup_with_code_proceed", &ProfileManagerRequest::ActSignUpWithCode},
      {"set_password_proceed", &ProfileManagerRequest::ActSetPassword},
      {"send_password_recovery_email", &ProfileManagerRequest::ActPasswordRecovery},
      {"signin_proceed", &ProfileManagerRequest::ActSignIn},
      {"slack_signin_proceed", &ProfileManagerRequest::ActSlackSignIn},
      {"github_signin_proceed", &ProfileManagerRequest::ActGithubSignIn},
      {"google_signin_proceed", &ProfileManagerRequest::ActGoogleSignIn},
      {"sso_signin_proceed", &ProfileManagerRequest::ActSsoSignIn},
      {"change_username_profile", &ProfileManagerRequest::ActChangeUsername},
      {"change_password_profile", &ProfileManagerRequest::ActChangePassword},
      {"disconnect_all", &ProfileManagerRequest::ActDisconnectAll},
      {"get_auth_token", &ProfileManagerRequest::ActGetAuthToken},
      {"quit", &ProfileManagerRequest::ActQuit},
      {"user_data_profile_dialog", &ProfileManagerRequest::ActUserDataProfileDialog},
      {"send_rating_report", &ProfileManagerRequest::ActSendRatingReport},
      {"opt_marketing_emails", &ProfileManagerRequest::ActOptMarketingEmails},
      {"create_instant_meeting", &ProfileManagerRequest::ActCreateInstantMeeting},
      {"report_issue", &ProfileManagerRequest::ActReportIssue},
      {"schedule_meeting", &ProfileManagerRequest::ActScheduleMeeting},
  };
  return table;
}

void ProfileManagerRequest::InConnectionStatus(const QString& status, const Json::Value& data) {
  // Behind a ping in flight, or behind actions that already wait for it: arrival order holds.
  if (Deferred([this, status, data] { InConnectionStatus(status, data); })) return;
  // Only the word: the document holds addresses, passwords, codes and tickets.
  VLOG(kLogVerbose) << "ProfileManagerRequest: in connection status " << status.toStdString();
  if (stopping_) {
    // Quit released the network access manager: nothing more goes out.
    VLOG(kLogVerbose) << "ProfileManagerRequest: the client quits, the action "
                      << status.toStdString() << " is dropped";
    return;
  }
  StopTimer([this, status, data] { DispatchAction(status, data); });
}

void ProfileManagerRequest::DispatchAction(const QString& status, const Json::Value& data) {
  if (stopping_) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: the client quits, the action "
                      << status.toStdString() << " is dropped";
    return;
  }
  for (const ActionRow& row : ActionTable()) {
    if (status != QLatin1String(row.word)) continue;
    (this->*row.run)(data);
    return;
  }
}

void ProfileManagerRequest::ActQuit(const Json::Value&) {
  Quit();
}
