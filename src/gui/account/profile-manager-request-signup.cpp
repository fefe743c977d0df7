// Sign-up, the e-mail code protocol, account validation and password recovery.
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/action-arguments.h"
#include "gui/account/profile-manager-request.h"

namespace {

// What both sign-up forms send beside the address or the ticket that names the account.
struct SignUpArguments {
  QString password;
  QString name;
  // The same default as in SignUpArgumentsOf below, which always sets this field; keep the two in
  // step.
  bool productInfo = true;
};

SignUpArguments SignUpArgumentsOf(const Json::Value& data) {
  const JsonMembers members(data);
  // The values follow the declaration order of the struct, so reordering its two QString fields
  // would silently swap the password and the name.
  return {members.QStringOf("password"), members.QStringOf("name"),
          FlagArgument(data, "receive_product_info", true)};
}

}  // namespace

// ---- The actions ----

void ProfileManagerRequest::ActSignUp(const Json::Value& data) {
  const QString email = JsonMembers(data).QStringOf("email");
  const SignUpArguments account = SignUpArgumentsOf(data);
  // Address and account data are copied into the callback because SignUpResult stores them as the
  // current user only after the server has accepted them.
  SignUp(email, account.password, account.name, account.productInfo,
         [this, email, account](const Json::Value& result) {
           SignUpResult(email, account.password, account.name, result);
         });
}

void ProfileManagerRequest::ActValidateAccount(const Json::Value&) {
  // Passing false marks a check the user did not ask for, so an account that is still unverified
  // is not reported.
  DoStatus([this](const Json::Value& result) { ValidateAccountResult(false, result); });
}

void ProfileManagerRequest::ActManualValidateAccount(const Json::Value&) {
  // The same check as above, but true makes an unverified account produce "account_not_valid_yet",
  // so the user's own request gets an answer.
  DoStatus([this](const Json::Value& result) { ValidateAccountResult(true, result); });
}

void ProfileManagerRequest::ActSendAccountValidationEmail(const Json::Value&) {
  SendAccountValidationEmail([this](const Json::Value& result) {
    if (JsonMembers(result).String("status", "error") == "ok") {
      // Restarted only when the e-mail was sent; a failure is logged and emits no event.
      StartTimer(false);
      Emit("send_account_validation_email_ok");
      return;
    }
    VLOG(kLogError) << "ProfileManagerRequest: " << texts_.validateAccountError.toStdString();
  });
}

void ProfileManagerRequest::ActRequestEmailCode(const Json::Value& data) {
  const QString email = JsonMembers(data).QStringOf("email");
  // A caller that names no purpose is taken to be signing up. The same default applies when the
  // code is verified, so both steps agree if the argument is left out of both.
  const QString purpose = JsonMembers(data).QStringOf("purpose", "signup");
  RequestEmailCode(email, purpose, [this, email, purpose](const Json::Value& result) {
    const std::string answer = JsonMembers(result).String("result", "");
    // There are two levels to check: "status" tells whether the request worked, "result" what the
    // server decided. A status of "ok" with the result "throttled" is therefore still a refusal.
    if (JsonMembers(result).String("status", "error") == "ok" && answer == "sent") {
      Json::Value sent(Json::objectValue);
      sent["email"] = email.toStdString();
      sent["purpose"] = purpose.toStdString();
      Emit("email_code_sent", sent);
    } else {
      // An answer without a known reason, including a failed request with an empty result, ends in
      // the general message that codes are unavailable.
      EmitError(answer == "throttled"         ? texts_.tooManyCodes
                : answer == "rejected_domain" ? texts_.rejectedAddress
                                              : texts_.codesUnavailable);
    }
    // The dispatcher stops monitoring before an action runs, so it is started again here whichever
    // way the request went.
    StartTimer(false);
  });
}

void ProfileManagerRequest::ActVerifyEmailCode(const Json::Value& data) {
  const QString email = JsonMembers(data).QStringOf("email");
  const QString purpose = JsonMembers(data).QStringOf("purpose", "signup");
  const QString code = JsonMembers(data).QStringOf("code");
  VerifyEmailCode(email, purpose, code, [this](const Json::Value& result) {
    const std::string answer = JsonMembers(result).String("result", "");
    if (JsonMembers(result).String("status", "error") == "ok" && answer == "valid") {
      Json::Value verified(Json::objectValue);
      verified["ticket"] = JsonMembers(result).String("ticket", "");
      // Passed on as it came; a JSON null if the server sent no account types.
      verified["account_types"] = result.get("account_types", Json::Value());
      Emit("email_code_verified", verified);
    } else {
      // Any reason other than these two, including a failed request that gives none, is shown as
      // an invalid code.
      const QString& message = answer == "expired"             ? texts_.expiredCode
                               : answer == "too_many_attempts" ? texts_.tooManyWrongCodes
                                                               : texts_.invalidCode;
      Json::Value refused(Json::objectValue);
      refused["message"] = message.toStdString();
      // A refused code has its own event instead of "error", so the receiver can tell it from the
      // general failures sent by EmitError.
      Emit("email_code_refused", refused);
    }
    StartTimer(false);
  });
}

void ProfileManagerRequest::ActSignUpWithCode(const Json::Value& data) {
  const QString ticket = JsonMembers(data).QStringOf("ticket");
  const SignUpArguments account = SignUpArgumentsOf(data);
  // The ticket stands for the address here, so only the password and name are kept for the result;
  // TicketResult takes the address from the answer.
  SignUpComplete(ticket, account.password, account.name, account.productInfo,
                 [this, account](const Json::Value& result) {
                   TicketResult(true, account.password, account.name, result);
                 });
}

void ProfileManagerRequest::ActSetPassword(const Json::Value& data) {
  const QString ticket = JsonMembers(data).QStringOf("ticket");
  const QString password = JsonMembers(data).QStringOf("password");
  SetPassword(ticket, password, [this, password](const Json::Value& result) {
    // The empty name is only a placeholder: with false as the first argument TicketResult leaves
    // userName_ alone.
    TicketResult(false, password, QString(), result);
  });
}

void ProfileManagerRequest::ActPasswordRecovery(const Json::Value& data) {
  PasswordLost(JsonMembers(data).QStringOf("email"),
               [this](const Json::Value& result) { PasswordRecoveryResult(result); });
}

// ---- The result callbacks ----

void ProfileManagerRequest::EmitError(const QString& message) {
  Json::Value data(Json::objectValue);
  // The code is the same for each error sent through here, so receivers can tell errors apart only
  // by the message.
  data["code"] = -1;
  data["message"] = message.toStdString();
  Emit("error", data);
}

void ProfileManagerRequest::SignUpResult(const QString& email, const QString& password,
                                         const QString& name, const Json::Value& result) {
  const std::string status = JsonMembers(result).String("status", "error");
  if (status == "ok") {
    // Taken over only after success, and before the events below, the first of which reads the
    // address back from userEmail_.
    userEmail_ = email;
    password_ = password;
    userName_ = name;
    // A missing flag counts as unverified, so an incomplete answer leads to validation and not
    // straight to "join".
    if (FlagArgument(result, "email_verification_needed", true)) {
      Json::Value data(Json::objectValue);
      data["email"] = userEmail_.toStdString();
      Emit("validate_account", data);
      StartTimer(false);
    } else {
      Emit("join", JoinDocument());
    }
    return;
  }
  if (status == "already_exists" || status == "error") {
    // The substatus is consulted only for "error". For example, "error" with
    // "blacklisted_password" gives the weak password text, "error" with any other substatus the
    // general one, and "already_exists" its own text whatever the substatus.
    const QString& message = status == "already_exists" ? texts_.alreadyExists
                             : JsonMembers(result).QStringOf("substatus") == "blacklisted_password"
                                 ? texts_.weakPasswordSignUp
                                 : texts_.accountCreationFailed;
    VLOG(kLogError) << "ProfileManagerRequest: " << message.toStdString();
    EmitError(message);
  } else {
    // An unknown status is only logged; no "error" event goes out, but the timer below is still
    // started.
    VLOG(kLogError) << "ProfileManagerRequest: signup failed.";
  }
  StartTimer(false);
}

void ProfileManagerRequest::TicketResult(bool signUp, const QString& password,
                                         const QString& name, const Json::Value& result) {
  if (JsonMembers(result).String("status", "error") == "ok") {
    // The caller holds a ticket and no address, so the address of the account comes from the
    // answer.
    userEmail_ = JsonMembers(result).QStringOf("email");
    password_ = password;
    // Setting a password must not touch the name, because that path passes an empty one.
    if (signUp) userName_ = name;
    Json::Value data = JoinDocument();
    data["password"] = password_.toStdString();
    Emit("join", data);
    return;
  }
  const QString reason = JsonMembers(result).QStringOf("reason");
  // The two named reasons mean the same for both forms; only the fallback depends on the form.
  // With no reason, a sign-up reports failed account creation and a password change an unchanged
  // password.
  EmitError(reason == "password" ? texts_.weakPasswordSignUp
            : reason == "ticket" ? texts_.expiredCode
            : signUp             ? texts_.accountCreationFailed
                                 : texts_.passwordNotChanged);
  StartTimer(false);
}

void ProfileManagerRequest::ValidateAccountResult(bool manual, const Json::Value& result) {
  if (JsonMembers(result).String("status", "error") != "ok") {
    VLOG(kLogError) << "ProfileManagerRequest: validate account failed.";
    return;
  }
  // Only an explicit false counts as verified; the account then joins and the timer is stopped,
  // since there is nothing left to wait for.
  if (!FlagArgument(result, "email_verification_needed", true)) {
    Emit("join", JoinDocument());
    StopTimer();
    return;
  }
  // Still unverified: the timer is started again in both cases, but only a check the user asked
  // for is answered.
  StartTimer(false);
  if (manual) Emit("account_not_valid_yet");
}

void ProfileManagerRequest::PasswordRecoveryResult(const Json::Value& result) {
  const std::string status = JsonMembers(result).String("status", "error");
  const QString reason = JsonMembers(result).QStringOf("reason");
  // Stays null in the maintenance case, which has already sent its own event; the block below then
  // adds no "signin" event.
  const char* outcome = nullptr;
  if (status == "ok" || (status == "error" && reason == "unknown_user")) {
    // An address without an account is answered like one with an account.
    outcome = "password_lost_success";
  } else if (status == "maintenance") {
    Json::Value data(Json::objectValue);
    data["message"] = JsonMembers(result).String("message", "");
    Emit("maintenance", data);
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: send password recovery email failed.";
    outcome = "password_lost_error";
  }
  if (outcome != nullptr) {
    Json::Value data = SignInPayload();
    data["email"] = userEmail_.toStdString();
    // The key is "error" for success too: a request that worked sends "password_lost_success"
    // here, so receivers must compare the value and not just test for the key.
    data["error"] = outcome;
    Emit("signin", data);
  }
  StartTimer(false);
}
