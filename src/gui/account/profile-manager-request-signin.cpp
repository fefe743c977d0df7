// Sign-in: the status request first, then the kind's form to the server; the outcome becomes
// "join", "validate_account", "signin", "maintenance" or "server_not_available".
#include <QNetworkReply>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/action-arguments.h"
#include "gui/account/profile-manager-request.h"
#include "gui/account/sign-in-reply.h"

namespace {

struct SignInTexts {
  AccountEndpoint endpoint;
  const char* start;  // followed by the session cookie's tail
  const char* proceedFailed;
  const char* proceedWaiting;
  bool checksVerification;  // "validate_account" before "join"
  bool reportsFirstAccount; // "created_first_account" in "join"
};

const SignInTexts& Texts(int kind) {
  static const SignInTexts texts[] = {
      {AccountEndpoint::kSignIn, "ProfileManagerRequest: send signin with user_session ",
       "ProfileManagerRequest: signin proceed failed.",
       "ProfileManagerRequest: signin proceed waiting.", true, false},
      {AccountEndpoint::kSsoSignIn, "ProfileManagerRequest: sso signin with user_session ",
       "ProfileManagerRequest: sso signin proceed failed.",
       "ProfileManagerRequest: sso signin proceed failed waiting.", true, true},
      {AccountEndpoint::kGithubSignIn,
       "ProfileManagerRequest: signin with github with user_session ",
       "ProfileManagerRequest: signin with github proceed failed.",
       "ProfileManagerRequest: signin with github proceed waiting.", false, true},
      {AccountEndpoint::kGoogleSignIn,
       "ProfileManagerRequest: signin with google with user_session ",
       "ProfileManagerRequest: signin with google proceed failed.",
       "ProfileManagerRequest: signin with google proceed waiting.", false, true},
      {AccountEndpoint::kSlackSignIn, "ProfileManagerRequest: signin with slack with user_session ",
       "ProfileManagerRequest: signin with slack proceed failed.",
       "ProfileManagerRequest: signin with slack proceed waiting.", false, true},
  };
  return texts[kind];
}

}  // namespace

// ---- The actions ----

void ProfileManagerRequest::ActSignIn(const Json::Value& data) {
  const QString email = JsonMembers(data).QStringOf("email");
  const QString password = JsonMembers(data).QStringOf("password");
  const bool automatically = FlagArgument(data, "automatically", true);
  DoStatus([this, email, password, automatically](const Json::Value& result) {
    SignInStatusStep(SignInKind::kPassword, result, [=, this](ResultCallback step) {
      SignIn(email, password, std::move(step), automatically);
    });
  });
}

void ProfileManagerRequest::ActSsoSignIn(const Json::Value& data) {
  const QString token = JsonMembers(data).QStringOf("token");
  DoStatus([this, token](const Json::Value& result) {
    SignInStatusStep(SignInKind::kSso, result,
                     [=, this](ResultCallback step) { SsoSignIn(token, std::move(step)); });
  });
}

void ProfileManagerRequest::ActGithubSignIn(const Json::Value& data) {
  const QString code = JsonMembers(data).QStringOf("code");
  const QString state = JsonMembers(data).QStringOf("state");
  DoStatus([this, code, state](const Json::Value& result) {
    SignInStatusStep(SignInKind::kGithub, result, [=, this](ResultCallback step) {
      GithubSignIn(code, state, std::move(step));
    });
  });
}

void ProfileManagerRequest::ActGoogleSignIn(const Json::Value& data) {
  const QString code = JsonMembers(data).QStringOf("code");
  const QString state = JsonMembers(data).QStringOf("state");
  DoStatus([this, code, state](const Json::Value& result) {
    SignInStatusStep(SignInKind::kGoogle, result, [=, this](ResultCallback step) {
      GoogleSignIn(code, state, std::move(step));
    });
  });
}

void ProfileManagerRequest::ActSlackSignIn(const Json::Value& data) {
  const QString code = JsonMembers(data).QStringOf("code");
  const QString state = JsonMembers(data).QStringOf("state");
  DoStatus([this, code, state](const Json::Value& result) {
    SignInStatusStep(SignInKind::kSlack, result, [=, this](ResultCallback step) {
      SlackSignIn(code, state, std::move(step));
    });
  });
}

// ---- The status step ----

void ProfileManagerRequest::SignInStatusStep(SignInKind kind, const Json::Value& result,
                                             const std::function<void(ResultCallback)>& send) {
  const std::string status = JsonMembers(result).String("status", "error");
  if (status == "ok") {
    send([this, kind](const Json::Value& signedIn) { SignInResultStep(kind, signedIn); });
  } else if (status == "waiting") {
    VLOG(kLogInfo) << "ProfileManagerRequest: status waiting.";
    StartTimer(true);
    Emit("server_not_available");
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: status failed.";
    StartTimer(false);
  }
}

// ---- The requests ----

void ProfileManagerRequest::SignIn(const QString& email, const QString& password,
                                   ResultCallback callback, bool automatically) {
  SendSignIn(SignInKind::kPassword, {{"email", email}, {"password", password}},
             std::move(callback), automatically);
}

void ProfileManagerRequest::SsoSignIn(const QString& token, ResultCallback callback) {
  SendSignIn(SignInKind::kSso, {{"token", token}}, std::move(callback), true);
}

void ProfileManagerRequest::GithubSignIn(const QString& code, const QString& state,
                                         ResultCallback callback) {
  SendSignIn(SignInKind::kGithub, {{"code", code}, {"state", state}}, std::move(callback), true);
}

void ProfileManagerRequest::GoogleSignIn(const QString& code, const QString& state,
                                         ResultCallback callback) {
  SendSignIn(SignInKind::kGoogle, {{"code", code}, {"state", state}}, std::move(callback), true);
}

void ProfileManagerRequest::SlackSignIn(const QString& code, const QString& state,
                                        ResultCallback callback) {
  SendSignIn(SignInKind::kSlack, {{"code", code}, {"state", state}}, std::move(callback), true);
}

void ProfileManagerRequest::SendSignIn(SignInKind kind,
                                       const std::vector<std::pair<QString, QString>>& form,
                                       ResultCallback callback, bool automatically) {
  const SignInTexts& texts = Texts(static_cast<int>(kind));
  VLOG(kLogInfo) << texts.start << TokenTailForLog(sessionCookie_.toStdString());
  const auto request = EndpointRequest(texts.endpoint, {}, callback);
  if (!request) return;
  if (kind == SignInKind::kPassword) {
    // Only once the URL holds; "join" and "validate_account" report them.
    userEmail_ = form[0].second;
    password_ = form[1].second;
  }
  SendRequest(texts.endpoint, *request, FormBody(form), std::move(callback),
              [this, automatically](QNetworkReply* reply, const ResultCallback& done) {
                SignInFinished(reply, done, automatically);
              });
}

// ---- The reply ----

void ProfileManagerRequest::SignInFinished(QNetworkReply* reply, const ResultCallback& callback,
                                           bool automatically) {
  Json::Value result = ErrorResult();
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
      result["status"] = "ok";
      result["join"] = read.authed;
      result["email_verification_needed"] = read.emailVerificationNeeded;
      result["created_first_account"] = read.createdFirstAccount;
      if (read.maintenance) {
        Json::Value data(Json::objectValue);
        data["message"] = read.maintenanceMessage;
        Emit("maintenance", data);
      } else if (!read.authed) {
        Json::Value data = SignInPayload();
        if (!automatically) {
          data["error"] = "bad_credentials";
        } else if (!neverConnected_) {
          data["error"] = "expired_session";
        }
        Emit("signin", data);
      }
    }
  } else if (code >= 500) {
    VLOG(kLogInfo) << "ProfileManagerRequest: signin finished status code is " << code;
    result["status"] = "waiting";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: signin finished failed, status code is " << code;
  }
  reply->deleteLater();
  if (callback) callback(result);
}

// ---- The result step ----

void ProfileManagerRequest::SignInResultStep(SignInKind kind, const Json::Value& result) {
  const SignInTexts& texts = Texts(static_cast<int>(kind));
  const std::string status = JsonMembers(result).String("status", "error");
  const bool join = FlagArgument(result, "join", false);
  if (status == "ok" && join) {
    if (texts.checksVerification && FlagArgument(result, "email_verification_needed", true)) {
      Json::Value data(Json::objectValue);
      data["email"] = userEmail_.toStdString();
      Emit("validate_account", data);
      StartTimer(false);
      return;
    }
    Json::Value data = JoinDocument();
    if (texts.reportsFirstAccount) {
      data["created_first_account"] = FlagArgument(result, "created_first_account", false);
    }
    Emit("join", data);
  } else if (status == "ok" || status == "error") {
    VLOG(kLogError) << texts.proceedFailed;
    Emit("signin", SignInPayload());
    StartTimer(false);
  } else if (status == "waiting") {
    VLOG(kLogInfo) << texts.proceedWaiting;
    StartTimer(true);
    Emit("server_not_available");
  }
}

Json::Value ProfileManagerRequest::JoinDocument() const {
  Json::Value data(Json::objectValue);
  data["cookie"] = sessionCookie_.toStdString();
  data["xsrf_token"] = xsrfToken_.toStdString();
  data["email"] = userEmail_.toStdString();
  data["user_authenticated"] = false;
  return data;
}
