// Account statuses: the requests of the account thread, sign-in and sign-out with the core.

#include <array>
#include <string_view>

#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"
#include "gui/account/profile-manager.h"
#include "gui/app/config-manager.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/app/user-session-secret.h"
#include "gui/viewer-app/client-application.h"

namespace {

// Statuses that name a request of the account thread (sign-in and sign-up steps, profile,
// reports, meetings).
constexpr std::array<std::string_view, 25> kAccountStatuses = {
    "change_username_profile",
    "change_password_profile",
    "disconnect_all",
    "get_auth_token",
    "signup_proceed",
    "request_email_code",
    "verify_email_code",
    "signup_with_code_proceed",
    "set_password_proceed",
    "validate_account",
    "manual_validate_account",
    "send_account_validation_email",
    "send_password_recovery_email",
    "signin_proceed",
    "slack_signin_proceed",
    "github_signin_proceed",
    "google_signin_proceed",
    "sso_signin_proceed",
    "user_data_profile_dialog",
    "quit",
    "send_rating_report",
    "opt_marketing_emails",
    "create_instant_meeting",
    "report_issue",
    "schedule_meeting",
};

// Exact, case-sensitive match. "join", "signout" and "not_logged_in" are not in the table, so
// ConnectionStatus handles them without the profile manager.
bool IsAccountStatus(const std::string& status) {
  for (std::string_view name : kAccountStatuses) {
    if (name == status) return true;
  }
  return false;
}

}  // namespace

// Null is accepted: ConnectionStatus then skips the hand-over, and its messages to the core still
// go out.
void UiOutputController::SetProfileManager(ProfileManager* manager) {
  profileManager_ = manager;
}

// Works in two independent steps: a status from the table goes to the profile manager, then the
// chain below looks at the same status again. "change_username_profile" takes both ways, "quit"
// only the first and "signout" only the second. A status known to neither step is dropped
// silently.
void UiOutputController::ConnectionStatus(const QString& status, const Json::Value& data) {
  const std::string name = status.toStdString();
  if (IsAccountStatus(name)) {
    VLOG(kLogInfo) << "UiOutputController: receive connection status for communication with "
                      "profile manager";
    // The worker runs the request and reports the outcome as a new status.
    if (profileManager_ != nullptr) profileManager_->InConnectionStatus(status, data);
  }

  JsonFields fields(data);
  if (name == "change_username_profile") {
    VLOG(kLogInfo) << "UiOutputController: sending to core change username profile";
    const std::string username = fields.String("username", JsonPresence::kOptional);
    // Stops only the message to the core; the profile manager has already been handed the status
    // above.
    if (!fields.Ok()) {
      VLOG(kLogWarning) << "UiOutputController: new user name refused: " << fields.Problem();
      return;
    }
    Json::Value message = Command("execute_host_command_on_peer");
    message["data"]["command"] = "change_name";
    message["data"]["new_username"] = username;
    message["data"]["session_token"] = "0";
    SendToCore(message, CoreReply::kNone, "Change user's name: failed.");
  } else if (name == "join") {
    VLOG(kLogInfo) << "UiOutputController: sending to core signin";
    const std::string cookie = fields.String("cookie", JsonPresence::kOptional);
    const std::string xsrf = fields.String("xsrf_token", JsonPresence::kOptional);
    const std::string email = fields.String("email", JsonPresence::kOptional);
    const bool authenticated = fields.Bool("user_authenticated", JsonPresence::kOptional);
    // One check after the four reads covers them all, so a single unreadable field refuses the
    // whole sign-in before Join changes anything.
    if (!fields.Ok()) {
      VLOG(kLogWarning) << "UiOutputController: sign-in refused: " << fields.Problem();
      return;
    }
    // An empty cookie is not refused here: Join then takes its sign-out branch.
    Join(QString::fromStdString(cookie), QString::fromStdString(xsrf),
         QString::fromStdString(email), authenticated);
  } else if (name == "signout") {
    VLOG(kLogInfo) << "UiOutputController: sending to core signout";
    // The empty cookie is what selects the sign-out branch in Join.
    Join(QString(), QString(), QString(), false);
  } else if (name == "not_logged_in") {
    VLOG(kLogInfo) << "UiOutputController: sending to core not logged in";
    // Only stops signalling: unlike the sign-out in Join, it leaves the remembered session, the
    // stored configuration and the peers alone, and carries no "is_signout".
    Json::Value message = Command("signaling_server");
    message["command"] = "stop";
    if (!SendToCore(message, CoreReply::kNone, nullptr)) {
      VLOG(kLogInfo) << "UiOutputController: sending to core not logged in failed";
    }
  }
}

// The cookie alone chooses the branch: empty signs out, anything else signs in. Both branches
// first update the locally remembered session, then send the configuration change, and command the
// signalling server only if that change was accepted.
void UiOutputController::Join(const QString& cookie, const QString& xsrf_token,
                              const QString& email, bool user_authenticated) {
  // The only use of user_authenticated is in this line; it has no effect on what is sent.
  VLOG(kLogInfo) << "UiOutputController: sending to core launch connection at signaling server "
                 << email.toStdString() << " is authenticated " << Flag(user_authenticated);
  ConfigManager* mirror = ConfigManager::Instance();
  Json::Value change(Json::objectValue);
  if (cookie.isEmpty()) {
    // Runs before the core is asked, so the remembered session is dropped even when the core
    // refuses the change.
    ForgetUserSession();
    // The change names only the session and the token; "user_email" is not part of it, so a
    // sign-out does not clear the address.
    change["server"]["user_session"] = "";
    change["server"]["xsrf_token"] = "";
    // Only a core that took the sign-out stops signalling, and only then are the peers let go.
    if (mirror->SendChanges(change, /*needConfirmation=*/false)) {
      Json::Value stop = Command("signaling_server");
      stop["command"] = "stop";
      stop["is_signout"] = true;
      if (SendToCore(stop, CoreReply::kNone, nullptr)) {
        Json::Value close = Command("close_session");
        close["quit_vn"] = false;
        SendToCore(close, CoreReply::kNone, "remove all peers: failed.");
      }
    }
    // A visible viewer closes whatever the core said.
    if (viewer_ && viewer_->IsVisible()) viewer_->AutoCloseNativeClient();
    return;
  }

  const std::string session = cookie.toStdString();
  // The setting governs only the remembered copy; the core receives the session either way.
  if (mirror->BoolSetting("server", "automatically_sign_in")) {
    RememberUserSession(session);
  } else {
    // Drops a session remembered by an earlier sign-in, which would otherwise outlive the setting
    // being turned off.
    ForgetUserSession();
  }
  // Session, address and token travel in one change, so they are accepted or refused together.
  change["server"]["user_session"] = session;
  change["server"]["user_email"] = Utf8(email);
  change["server"]["xsrf_token"] = Utf8(xsrf_token);
  if (mirror->SendChanges(change, /*needConfirmation=*/false)) {
    // The restart must follow the accepted change, as it is meant to run with the new session;
    // after a refusal signalling is left as it was.
    Json::Value restart = Command("signaling_server");
    restart["command"] = "restart";
    SendToCore(restart, CoreReply::kNone, nullptr);
  }
}

// Passing false here alters nothing but the log line of the full overload.
void UiOutputController::Join(const QString& cookie, const QString& xsrf_token,
                              const QString& email) {
  Join(cookie, xsrf_token, email, false);
}
