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
      // NOT YET CONNECTED: the profile, meeting, report and rating requests. Each row below
      // logs that it has no request and sends nothing (see DispatchAction); give it its action
      // when its family lands.
      {"change_username_profile", nullptr},
      {"change_password_profile", nullptr},
      {"disconnect_all", nullptr},
      {"get_auth_token", nullptr},
      {"quit", &ProfileManagerRequest::ActQuit},
      {"user_data_profile_dialog", nullptr},
      {"send_rating_report", nullptr},
      {"opt_marketing_emails", nullptr},
      {"create_instant_meeting", nullptr},
      {"report_issue", nullptr},
      {"schedule_meeting", nullptr},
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
    if (row.run == nullptr) {
      // The one place where actions without a request end.
      VLOG(kLogWarning) << "ProfileManagerRequest: no request for the action "
                        << status.toStdString() << " in this build, nothing is sent";
      return;
    }
    (this->*row.run)(data);
    return;
  }
}

void ProfileManagerRequest::ActQuit(const Json::Value&) {
  Quit();
}
