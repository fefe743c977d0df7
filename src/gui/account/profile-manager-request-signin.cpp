// Sign-in: the status request first, then the kind's form to the server; the outcome becomes
// "join", "validate_account", "signin", "maintenance" or "server_not_available".
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/action-arguments.h"
#include "gui/account/profile-manager-request.h"

// ---- The actions ----

void ProfileManagerRequest::ActSignIn(const Json::Value& data) {
  const QString email = JsonMembers(data).QStringOf("email");
  const QString password = JsonMembers(data).QStringOf("password");
  // Counts as automatic unless the caller says otherwise.
  const bool automatically = FlagArgument(data, "automatically", true);
  // The credentials are captured by value because they have to survive the status request; the
  // form is sent only if that request succeeds.
  DoStatus([this, email, password, automatically](const Json::Value& result) {
    // The last argument wraps the request of this kind. SignInStatusStep supplies the result
    // callback, so an action only has to say how its own form is sent, and the handling of answers
    // stays in one place.
    SignInStatusStep(SignInKind::kPassword, result, [=, this](ResultCallback step) {
      SignIn(email, password, std::move(step), automatically);
    });
  });
}

void ProfileManagerRequest::ActSsoSignIn(const Json::Value& data) {
  const QString token = JsonMembers(data).QStringOf("token");
  DoStatus([this, token](const Json::Value& result) {
    // The token takes the place of an address and password; from here on the path is the same as
    // for the other kinds.
    SignInStatusStep(SignInKind::kSso, result,
                     [=, this](ResultCallback step) { SsoSignIn(token, std::move(step)); });
  });
}

void ProfileManagerRequest::ActGithubSignIn(const Json::Value& data) {
  const QString code = JsonMembers(data).QStringOf("code");
  const QString state = JsonMembers(data).QStringOf("state");
  DoStatus([this, code, state](const Json::Value& result) {
    // The code and state are passed on as received, and nothing here checks them, not even for
    // being empty.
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
    // `send` is called before this method returns, so taking it by reference is enough even though
    // callers pass a temporary. The result callback it receives holds only the object and the
    // kind, and may therefore outlive this call.
    send([this, kind](const Json::Value& signedIn) { SignInResultStep(kind, signedIn); });
  } else if (status == "waiting") {
    VLOG(kLogInfo) << "ProfileManagerRequest: status waiting.";
    // The waiting case passes true and reports "server_not_available"; the failed case below
    // passes false and emits nothing itself.
    StartTimer(true);
    Emit("server_not_available");
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: status failed.";
    StartTimer(false);
  }
}

// ---- The result step ----

void ProfileManagerRequest::SignInResultStep(SignInKind kind, const Json::Value& result) {
  const SignInTexts& texts = SignInTextsOf(kind);
  const std::string status = JsonMembers(result).String("status", "error");
  // The flag defaults to false, so success needs both parts: an answer with status "ok" but no
  // "join" falls to the failure branch below and emits "signin".
  const bool join = FlagArgument(result, "join", false);
  if (status == "ok" && join) {
    // Only kinds whose texts ask for it check verification, and a missing flag then counts as
    // still needed. The address goes out for validation and the timer starts instead of a join.
    if (texts.checksVerification && FlagArgument(result, "email_verification_needed", true)) {
      Json::Value data(Json::objectValue);
      data["email"] = userEmail_.toStdString();
      Emit("validate_account", data);
      StartTimer(false);
      return;
    }
    Json::Value data = JoinDocument();
    if (texts.reportsFirstAccount) {
      // Written only for kinds that report it; for the others the join document stays as
      // JoinDocument built it.
      data["created_first_account"] = FlagArgument(result, "created_first_account", false);
    }
    Emit("join", data);
  } else if (status == "ok" || status == "error") {
    VLOG(kLogError) << texts.proceedFailed;
    // Returns the user to the sign-in screen's data, both for a refused sign-in and for an "ok"
    // that did not permit joining.
    Emit("signin", SignInPayload());
    StartTimer(false);
  } else if (status == "waiting") {
    VLOG(kLogInfo) << texts.proceedWaiting;
    StartTimer(true);
    Emit("server_not_available");
  }
}
