// The five sign-in requests: one form each, and one reply step for all.
#include <QNetworkReply>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/account-requests.h"
#include "gui/account/action-arguments.h"
#include "gui/account/sign-in-reply.h"

// SendSignIn reads the e-mail and the password back by position, so they must stay first and
// second in this form.
void AccountRequests::SignIn(const QString& email, const QString& password, ResultCallback callback,
                             bool automatically) {
  SendSignIn(SignInKind::kPassword, {{"email", email}, {"password", password}}, std::move(callback),
             automatically);
}

// The token sign-ins count as automatic, so a refusal is never reported as "bad_credentials".
void AccountRequests::SsoSignIn(const QString& token, ResultCallback callback) {
  SendSignIn(SignInKind::kSso, {{"token", token}}, std::move(callback), true);
}

void AccountRequests::GithubSignIn(const QString& code, const QString& state,
                                   ResultCallback callback) {
  SendSignIn(SignInKind::kGithub, {{"code", code}, {"state", state}}, std::move(callback), true);
}

void AccountRequests::GoogleSignIn(const QString& code, const QString& state,
                                   ResultCallback callback) {
  SendSignIn(SignInKind::kGoogle, {{"code", code}, {"state", state}}, std::move(callback), true);
}

void AccountRequests::SlackSignIn(const QString& code, const QString& state,
                                  ResultCallback callback) {
  SendSignIn(SignInKind::kSlack, {{"code", code}, {"state", state}}, std::move(callback), true);
}

// The common path of the five sign-ins: the kind selects the endpoint and the opening log words,
// the form becomes the body, and SignInFinished handles the reply. As in ChangePassword, the
// request is built first so that members change only when it can be sent.
void AccountRequests::SendSignIn(SignInKind kind,
                                 const std::vector<std::pair<QString, QString>>& form,
                                 ResultCallback callback, bool automatically) {
  const SignInTexts& texts = SignInTextsOf(kind);
  VLOG(kLogInfo) << texts.start << TokenTailForLog(sessionCookie_.toStdString());
  const auto request = EndpointRequest(texts.endpoint, {}, callback);
  if (!request) return;
  if (kind == SignInKind::kPassword) {
    // Only once the URL holds; "join" and "validate_account" report them.
    userEmail_ = form[0].second;
    // These are stored before the server has answered and are not taken back here or in
    // SignInFinished when it refuses them.
    password_ = form[1].second;
  }
  // The lambda carries the automatic flag to the reply step, which needs it to choose the error
  // word.
  SendRequest(texts.endpoint, *request, FormBody(form), std::move(callback),
              [this, automatically](QNetworkReply* reply, const ResultCallback& done) {
                SignInFinished(reply, done, automatically);
              });
}

void AccountRequests::SignInFinished(QNetworkReply* reply, const ResultCallback& callback,
                                     bool automatically) {
  Json::Value result = ErrorResult();
  // Preset so that failed results have both flags too; created_first_account is present only after
  // an accepted reply.
  result["join"] = false;
  result["email_verification_needed"] = false;
  const int code = HttpStatusCode(reply);
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: sign in finished, status code is " << code;
    const ReplyReading<SignInReply> reading = ReadSignInReplyBody(BodyText(reply));
    if (!reading.Accepted()) {
      VLOG(kLogError)
          << "ProfileManagerRequest: signin finished failed, parsing error, status code is "
          << code;
    } else {
      const SignInReply& read = *reading.reply;
      // "ok" means the exchange worked, not that the user is signed in; "join" tells that. A wrong
      // password typed by hand gives status "ok", join false and a "signin" event with
      // "bad_credentials".
      result["status"] = "ok";
      result["join"] = read.authed;
      result["email_verification_needed"] = read.emailVerificationNeeded;
      result["created_first_account"] = read.createdFirstAccount;
      // Tested before authed, so a server in maintenance does not also raise the "signin" event
      // when it reports the user as not signed in.
      if (read.maintenance) {
        Json::Value data(Json::objectValue);
        data["message"] = read.maintenanceMessage;
        Emit("maintenance", data);
      } else if (!read.authed) {
        // Starts from the held server capabilities, and the error word is added to them.
        Json::Value data = SignInPayload();
        if (!automatically) {
          data["error"] = "bad_credentials";
        } else if (!neverConnected_) {
          // When neverConnected_ is set, an automatic attempt that is refused still raises
          // "signin", but without an error member.
          data["error"] = "expired_session";
        }
        Emit("signin", data);
      }
    }
  } else if (code >= 500) {
    VLOG(kLogInfo) << "ProfileManagerRequest: signin finished status code is " << code;
    // Codes from 500 up give "waiting"; others that are not 200, such as 403, keep the error
    // result.
    result["status"] = "waiting";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: signin finished failed, status code is " << code;
  }
  reply->deleteLater();
  if (callback) callback(result);
}

// Builds the document from what is held at the time of the call. The cookie already includes its
// "user-session=" name when it came from ReadReplyCookies. user_authenticated is a constant here,
// not a state that is looked up.
Json::Value AccountRequests::JoinDocument() const {
  Json::Value data(Json::objectValue);
  data["cookie"] = sessionCookie_.toStdString();
  data["xsrf_token"] = xsrfToken_.toStdString();
  data["email"] = userEmail_.toStdString();
  data["user_authenticated"] = false;
  return data;
}
