// The server's status and capabilities: GET "/app/status", its reply parser and the sign-in
// payload.
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>

#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/account-requests.h"
#include "gui/account/status-reply.h"
#include "gui/app/sentry-util-gui.h"

namespace {

// Limits how much of an unreadable reply goes into the log: of a body of 2000 bytes the first 512
// are written.
constexpr size_t kLoggedBodyBytes = 512;

// The flags of a status result and the members of the reply that give them.
const struct {
  const char* name;
  // A pointer to the member lets StatusResult copy the flags in one loop, so a new flag needs one
  // more row and no further code there.
  bool StatusReply::*flag;
} kStatusFlags[] = {
    {"user_authenticated", &StatusReply::authed},
    {"email_verification_needed", &StatusReply::emailVerificationNeeded},
    {"local_enabled", &StatusReply::localEnabled},
    {"account_creation_is_enabled", &StatusReply::accountCreation},
    {"ldap_enabled", &StatusReply::ldap},
    {"saml_enabled", &StatusReply::saml},
    {"oidc_enabled", &StatusReply::oidc},
    {"mail_is_enabled", &StatusReply::mail},
    {"email_code_is_enabled", &StatusReply::emailCode},
    {"is_saas", &StatusReply::saas},
    {"remote_desktop_is_enabled", &StatusReply::remoteDesktop},
};

// Every member present: a default reply's when the server gave none.
Json::Value StatusResult(const char* status, const StatusReply& reply = StatusReply()) {
  Json::Value result(Json::objectValue);
  result["status"] = status;
  for (const auto& [name, flag] : kStatusFlags) result[name] = reply.*flag;
  result["update_url"] = reply.updateUrl;
  return result;
}

}  // namespace

void AccountRequests::DoStatus(ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: status with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  StartRequest(AccountEndpoint::kStatus, {}, std::move(callback), &AccountRequests::StatusFinished);
}

// The parser has several outcomes but none of them deletes the reply; that happens once, here,
// after the callback has run.
void AccountRequests::StatusFinished(QNetworkReply* reply, const ResultCallback& callback) {
  ParseStatusReply(reply, callback);
  reply->deleteLater();
}

// Sorts the reply into "ok", "error", "server_outdated" or "waiting". Only an accepted reply
// changes the members, and it does so before the callback runs, so the callback already finds the
// new cookie and token. The capabilities are not stored here: ReadServerCapabilities takes them
// from the result.
void AccountRequests::ParseStatusReply(QNetworkReply* reply, const ResultCallback& callback) {
  // Starts with the flags of a default reply, so a failed result has the same members as a good
  // one.
  Json::Value result = StatusResult("error");
  const int code = HttpStatusCode(reply);
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: do status, status code is " << code;
    const std::optional<std::string> body = BodyText(reply);
    const StatusReplyReading reading = ReadStatusReplyBody(body);
    const StatusReply* read = &reading.reply;
    if (reading.outcome == StatusReplyReading::Outcome::kUnparsable) {
      result["status"] = "error";
      VLOG(kLogError) << "ProfileManagerRequest: parse from stream error " << reading.problem
                      << ", reply " << (body ? body->substr(0, kLoggedBodyBytes) : std::string())
                      << " and status code " << code;
    } else if (reading.outcome == StatusReplyReading::Outcome::kOutdated) {
      VLOG(kLogError) << "ProfileManagerRequest: do status, the server speaks protocol "
                      << reading.protocol << ", older than " << kOldestServerProtocol;
      // The flags keep their defaults and no cookie or switch is taken over from such a server.
      result["status"] = "server_outdated";
      Emit("server_outdated");
    } else {
      result = StatusResult("ok", *read);
      ReportSwitch("remote_desktop", read->remoteDesktop, &remoteDesktopEnabled_);
      ReportSwitch("account_dashboard", read->accountDashboard, &accountDashboardEnabled_);
      // For a server that is not SaaS the member and the signal carry this fixed word. The
      // result's update_url still has the value from the reply.
      updateUrl_ = read->saas ? read->updateUrl : std::string("on-premises");
      emit CheckAndModifyUpdateUrlIfNeededSignal(QString::fromStdString(updateUrl_));
      SentryUtilGui::Instance()->ApplyPreference(read->saas, true);
      ReadReplyCookies(read->authed);
    }
  } else if (code < 500) {
    result["status"] = "error";
    VLOG(kLogError) << "ProfileManagerRequest: do status failed, with status code is " << code;
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: do status, waiting with status code is " << code;
    // The server may recover from codes of 500 and up, so 503 gives "waiting", while 404 gives
    // "error" in the branch above.
    result["status"] = "waiting";
  }
  if (callback) callback(result);
}

// Raises the event only when the value differs from the held one: with false held, a first true is
// reported and a second true is silent. The held value changes before Emit, so a handler that
// reads it finds the new one.
void AccountRequests::ReportSwitch(const char* word, bool now, bool* held) {
  if (now == *held) return;
  *held = now;
  Json::Value data(Json::objectValue);
  data["enabled"] = now;
  Emit(word, data);
}

// Looks in the manager's cookie jar, where Qt has put the cookies of the reply, rather than in the
// reply itself. Without a manager or a jar the list is empty and the held cookie and token stay as
// they are.
void AccountRequests::ReadReplyCookies(bool authed) {
  const QList<QNetworkCookie> cookies =
      manager_ != nullptr && manager_->cookieJar() != nullptr
          ? manager_->cookieJar()->cookiesForUrl(QUrl(baseUrl_ + "/"))
          : QList<QNetworkCookie>();
  // An authenticated session keeps the cookie it holds unless sessionRefresh_ asks for a new one.
  // The request is used up here even when the jar has no such cookie.
  if (!authed || sessionRefresh_) {
    sessionRefresh_ = false;
    for (const QNetworkCookie& cookie : cookies) {
      if (cookie.name() != "user-session") continue;
      // The name is kept with the value: a value of "abc" is held as "user-session=abc".
      sessionCookie_ = "user-session=" + QString::fromUtf8(cookie.value());
      VLOG(kLogVerbose) << "ProfileManagerRequest: retrieve cookie: "
                        << TokenTailForLog(sessionCookie_.toStdString());
      break;
    }
  }
  // The token is taken over on every accepted status, also when the session cookie above was left
  // alone.
  for (const QNetworkCookie& cookie : cookies) {
    if (cookie.name() != "XSRF-TOKEN") continue;
    xsrfToken_ = QString::fromUtf8(cookie.value());
    // At most five characters are logged, and a token of five or fewer is not logged at all.
    if (xsrfToken_.size() > 5) {
      VLOG(kLogVerbose) << "ProfileManagerRequest: XSRF-TOKEN starts with "
                        << xsrfToken_.left(5).toStdString();
    }
    break;
  }
}

// One table drives both ReadServerCapabilities and SignInPayload. Each name is also a key that
// StatusResult writes, and the last column is the fallback when the result lacks it. The local
// sign-in must stay ahead of account creation.
const std::vector<AccountRequests::Capability>& AccountRequests::Capabilities() {
  static const std::vector<Capability> capabilities = {
      {"local_enabled", &AccountRequests::localEnabled_, true},
      {"account_creation_is_enabled", &AccountRequests::accountCreationEnabled_, false},
      {"ldap_enabled", &AccountRequests::ldapEnabled_, false},
      {"saml_enabled", &AccountRequests::samlEnabled_, false},
      {"oidc_enabled", &AccountRequests::oidcEnabled_, false},
      {"mail_is_enabled", &AccountRequests::mailEnabled_, false},
      {"email_code_is_enabled", &AccountRequests::emailCodeEnabled_, false},
      {"is_saas", &AccountRequests::isSaas_, false},
  };
  return capabilities;
}

// Stores the capabilities of a status result and returns whether at least one held value changed.
bool AccountRequests::ReadServerCapabilities(const Json::Value& result) {
  JsonFields fields(result);
  bool changed = false;
  // In table order: the local sign-in comes first, account creation needs it.
  for (const Capability& capability : Capabilities()) {
    bool value = fields.Bool(capability.name, JsonPresence::kOptional, capability.fallback);
    if (capability.held == &AccountRequests::accountCreationEnabled_) {
      // localEnabled_ already has this result's value, as its row came first. With local_enabled
      // false and account creation true in the result, false is stored, and the comparison below
      // uses that false.
      value = localEnabled_ && value;
    }
    changed = changed || value != this->*capability.held;
    // Runs for every row: the "||" above may skip the comparison once a change is found, but not
    // this assignment.
    this->*capability.held = value;
  }
  return changed;
}

// Reports the held capabilities under the names a status result uses; SignInFinished adds its
// error word to this.
Json::Value AccountRequests::SignInPayload() const {
  Json::Value payload(Json::objectValue);
  for (const Capability& capability : Capabilities()) {
    payload[capability.name] = this->*capability.held;
  }
  // Overwrites the loop's entry with the rule of ReadServerCapabilities, so it also holds for
  // values that did not come through that method.
  payload["account_creation_is_enabled"] = localEnabled_ && accountCreationEnabled_;
  return payload;
}
