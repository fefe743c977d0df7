// Sign-up, the e-mail code protocol, account validation and password recovery.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/action-arguments.h"
#include "gui/account/profile-manager-request.h"
#include "gui/account/sign-up-replies.h"
#include "gui/toolkit/translation-manager.h"

// ---- The actions ----

void ProfileManagerRequest::ActSignUp(const Json::Value& data) {
  const QString email = JsonMembers(data).QStringOf("email");
  const QString password = JsonMembers(data).QStringOf("password");
  const QString name = JsonMembers(data).QStringOf("name");
  const bool productInfo = FlagArgument(data, "receive_product_info", true);
  SignUp(email, password, name, productInfo,
         [this, email, password, name](const Json::Value& result) {
           SignUpResult(email, password, name, result);
         });
}

void ProfileManagerRequest::ActValidateAccount(const Json::Value&) {
  DoStatus([this](const Json::Value& result) { ValidateAccountResult(false, result); });
}

void ProfileManagerRequest::ActManualValidateAccount(const Json::Value&) {
  DoStatus([this](const Json::Value& result) { ValidateAccountResult(true, result); });
}

void ProfileManagerRequest::ActSendAccountValidationEmail(const Json::Value&) {
  SendAccountValidationEmail([this](const Json::Value& result) {
    if (JsonMembers(result).String("status", "error") == "ok") {
      StartTimer(false);
      Emit("send_account_validation_email_ok");
      return;
    }
    VLOG(kLogError) << "ProfileManagerRequest: " << validateAccountErrorText_.toStdString();
  });
}

void ProfileManagerRequest::ActRequestEmailCode(const Json::Value& data) {
  const QString email = JsonMembers(data).QStringOf("email");
  const QString purpose = JsonMembers(data).QStringOf("purpose", "signup");
  RequestEmailCode(email, purpose, [this, email, purpose](const Json::Value& result) {
    const std::string answer = JsonMembers(result).String("result", "");
    if (JsonMembers(result).String("status", "error") == "ok" && answer == "sent") {
      Json::Value sent(Json::objectValue);
      sent["email"] = email.toStdString();
      sent["purpose"] = purpose.toStdString();
      Emit("email_code_sent", sent);
    } else {
      EmitError(answer == "throttled"         ? tooManyCodesText_
                : answer == "rejected_domain" ? rejectedAddressText_
                                              : codesUnavailableText_);
    }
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
      verified["account_types"] = result.get("account_types", Json::Value());
      Emit("email_code_verified", verified);
    } else {
      const QString& message = answer == "expired"             ? expiredCodeText_
                               : answer == "too_many_attempts" ? tooManyWrongCodesText_
                                                               : invalidCodeText_;
      Json::Value refused(Json::objectValue);
      refused["message"] = message.toStdString();
      Emit("email_code_refused", refused);
    }
    StartTimer(false);
  });
}

void ProfileManagerRequest::ActSignUpWithCode(const Json::Value& data) {
  const QString ticket = JsonMembers(data).QStringOf("ticket");
  const QString password = JsonMembers(data).QStringOf("password");
  const QString name = JsonMembers(data).QStringOf("name");
  const bool productInfo = FlagArgument(data, "receive_product_info", true);
  SignUpComplete(ticket, password, name, productInfo,
                 [this, password, name](const Json::Value& result) {
                   TicketResult(true, password, name, result);
                 });
}

void ProfileManagerRequest::ActSetPassword(const Json::Value& data) {
  const QString ticket = JsonMembers(data).QStringOf("ticket");
  const QString password = JsonMembers(data).QStringOf("password");
  SetPassword(ticket, password, [this, password](const Json::Value& result) {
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
  data["code"] = -1;
  data["message"] = message.toStdString();
  Emit("error", data);
}

void ProfileManagerRequest::SignUpResult(const QString& email, const QString& password,
                                         const QString& name, const Json::Value& result) {
  const std::string status = JsonMembers(result).String("status", "error");
  if (status == "ok") {
    userEmail_ = email;
    password_ = password;
    userName_ = name;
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
    const QString& message = status == "already_exists" ? alreadyExistsText_
                             : JsonMembers(result).QStringOf("substatus") == "blacklisted_password"
                                 ? weakPasswordSignUpText_
                                 : accountCreationFailedText_;
    VLOG(kLogError) << "ProfileManagerRequest: " << message.toStdString();
    EmitError(message);
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: signup failed.";
  }
  StartTimer(false);
}

void ProfileManagerRequest::TicketResult(bool signUp, const QString& password,
                                         const QString& name, const Json::Value& result) {
  if (JsonMembers(result).String("status", "error") == "ok") {
    userEmail_ = JsonMembers(result).QStringOf("email");
    password_ = password;
    if (signUp) userName_ = name;
    Json::Value data = JoinDocument();
    data["password"] = password_.toStdString();
    Emit("join", data);
    return;
  }
  const QString reason = JsonMembers(result).QStringOf("reason");
  EmitError(reason == "password" ? weakPasswordSignUpText_
            : reason == "ticket" ? expiredCodeText_
            : signUp             ? accountCreationFailedText_
                                 : passwordNotChangedText_);
  StartTimer(false);
}

void ProfileManagerRequest::ValidateAccountResult(bool manual, const Json::Value& result) {
  if (JsonMembers(result).String("status", "error") != "ok") {
    VLOG(kLogError) << "ProfileManagerRequest: validate account failed.";
    return;
  }
  if (!FlagArgument(result, "email_verification_needed", true)) {
    Emit("join", JoinDocument());
    StopTimer();
    return;
  }
  StartTimer(false);
  if (manual) Emit("account_not_valid_yet");
}

void ProfileManagerRequest::PasswordRecoveryResult(const Json::Value& result) {
  const std::string status = JsonMembers(result).String("status", "error");
  const QString reason = JsonMembers(result).QStringOf("reason");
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
    data["error"] = outcome;
    Emit("signin", data);
  }
  StartTimer(false);
}

// ---- The requests ----

void ProfileManagerRequest::SignUp(const QString& email, const QString& password,
                                   const QString& name, bool receive_product_info,
                                   ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: signup with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  const QByteArray body =
      FormBody({{"email", email},
                {"password", password},
                {"name", name},
                {"receive_product_info", receive_product_info ? "on" : "off"}});
  StartRequest(AccountEndpoint::kSignUp, body, std::move(callback),
               &ProfileManagerRequest::SignUpFinished);
}

void ProfileManagerRequest::SignUpComplete(const QString& ticket, const QString& password,
                                           const QString& name, bool receive_product_info,
                                           ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: signup with a verified email";
  QJsonObject body;
  body["ticket"] = ticket;
  body["username"] = name;
  body["password"] = password;
  body["receive_product_info"] = receive_product_info;
  body["language"] = TranslationManager::Instance()->CurrentLanguage();
  StartRequest(
      AccountEndpoint::kSignUpComplete, JsonBody(body), std::move(callback),
      ParsedReply(AccountEndpoint::kSignUpComplete, &ProfileManagerRequest::ParseTicketReply));
}

void ProfileManagerRequest::RequestEmailCode(const QString& email, const QString& purpose,
                                             ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: request email code for " << purpose.toStdString();
  QJsonObject body;
  body["email"] = email;
  body["purpose"] = purpose;
  body["language"] = TranslationManager::Instance()->CurrentLanguage();
  StartRequest(
      AccountEndpoint::kRequestEmailCode, JsonBody(body), std::move(callback),
      ParsedReply(AccountEndpoint::kRequestEmailCode, &ProfileManagerRequest::ParseEmailCodeReply));
}

void ProfileManagerRequest::VerifyEmailCode(const QString& email, const QString& purpose,
                                            const QString& code, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: verify email code for " << purpose.toStdString();
  QJsonObject body;
  body["email"] = email;
  body["purpose"] = purpose;
  body["code"] = code;
  StartRequest(
      AccountEndpoint::kVerifyEmailCode, JsonBody(body), std::move(callback),
      ParsedReply(AccountEndpoint::kVerifyEmailCode, &ProfileManagerRequest::ParseEmailCodeReply));
}

void ProfileManagerRequest::SetPassword(const QString& ticket, const QString& password,
                                        ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: set password with a verified email";
  QJsonObject body;
  body["ticket"] = ticket;
  body["password"] = password;
  StartRequest(
      AccountEndpoint::kSetPassword, JsonBody(body), std::move(callback),
      ParsedReply(AccountEndpoint::kSetPassword, &ProfileManagerRequest::ParseTicketReply));
}

void ProfileManagerRequest::PasswordLost(const QString& email, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: send password lost with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString()) << ", email "
                 << email.toStdString();
  QJsonObject body;
  body["email"] = email;
  StartRequest(AccountEndpoint::kPasswordLost, JsonBody(body), std::move(callback),
               &ProfileManagerRequest::PasswordLostFinished);
}

void ProfileManagerRequest::SendAccountValidationEmail(ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: send account validation email with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  StartRequest(AccountEndpoint::kValidationEmail, {}, std::move(callback),
               &ProfileManagerRequest::SendAccountValidationEmailFinished);
}

// ---- The replies ----

void ProfileManagerRequest::SignUpFinished(QNetworkReply* reply, const ResultCallback& callback) {
  Json::Value result = ErrorResult();
  const int code = HttpStatusCode(reply);
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: sign up finished, status code is " << code;
    const ReplyReading<SignUpReply> reading = ReadSignUpReplyBody(BodyText(reply));
    if (!reading.Accepted()) {
      VLOG(kLogError)
          << "ProfileManagerRequest: signup finished failed, parsing error, status code is "
          << code;
    } else {
      const SignUpReply& read = *reading.reply;
      result["status"] = read.result;
      result["substatus"] = read.subresult;
      result["email_verification_needed"] = read.emailVerificationNeeded;
      if (read.result == "maintenance") {
        Json::Value data(Json::objectValue);
        data["message"] = read.maintenanceMessage;
        Emit("maintenance", data);
      }
    }
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: signup finished failed, status code is " << code;
  }
  reply->deleteLater();
  if (callback) callback(result);
}

ProfileManagerRequest::ReplyHandler ProfileManagerRequest::ParsedReply(AccountEndpoint endpoint,
                                                                       Parser parse) {
  const char* name = EndpointOf(endpoint).name;
  return [this, name, parse](QNetworkReply* reply, const ResultCallback& callback) {
    const int code = HttpStatusCode(reply);
    VLOG(kLogVerbose) << "ProfileManagerRequest: " << name << " finished, status code is " << code;
    const Json::Value result = (this->*parse)(reply, code, name);
    reply->deleteLater();
    if (callback) callback(result);
  };
}

void ProfileManagerRequest::LogRefusedBody(const char* name, int code) {
  VLOG(kLogError) << "ProfileManagerRequest: " << name
                  << " finished failed, parsing error, status code is " << code;
}

Json::Value ProfileManagerRequest::ParseTicketReply(QNetworkReply* reply, int code,
                                                    const char* name) const {
  Json::Value result = ErrorResult();
  if (code != 200) return result;
  const ReplyReading<TicketReply> reading = ReadTicketReplyBody(BodyText(reply));
  if (!reading.Accepted()) {
    LogRefusedBody(name, code);
    return result;
  }
  if (reading.reply->accepted) {
    result["status"] = "ok";
    result["email"] = reading.reply->email;
  } else {
    result["reason"] = reading.reply->reason;
  }
  return result;
}

Json::Value ProfileManagerRequest::ParseEmailCodeReply(QNetworkReply* reply, int code,
                                                       const char* name) const {
  Json::Value result = ErrorResult();
  if (code != 200) return result;
  const ReplyReading<EmailCodeReply> reading = ReadEmailCodeReplyBody(BodyText(reply));
  if (!reading.Accepted()) {
    LogRefusedBody(name, code);
    return result;
  }
  const EmailCodeReply& read = *reading.reply;
  if (!read.accepted) {
    result["reason"] = read.reason;
    return result;
  }
  result["status"] = "ok";
  result["result"] = read.result;
  result["ticket"] = read.ticket;
  result["account_types"] = read.accountTypes;
  result["retry_after"] = read.retryAfter;
  result["remaining_attempts"] = read.remainingAttempts;
  return result;
}

bool ProfileManagerRequest::FinishedOk(QNetworkReply* reply, const FinishedLines& lines) {
  const int code = HttpStatusCode(reply);
  if (code != 200) {
    VLOG(kLogError) << "ProfileManagerRequest: " << lines.failed << ", status code is " << code;
    return false;
  }
  VLOG(kLogVerbose) << "ProfileManagerRequest: " << lines.finished << ", status code is " << code;
  return true;
}

void ProfileManagerRequest::PasswordLostFinished(QNetworkReply* reply,
                                                 const ResultCallback& callback) {
  static constexpr FinishedLines kPasswordLostLines{
      "password lost finished", "password lost finished failed",
      "password lost finished failed,  parsing error and status code is "};
  Json::Value result = ErrorResult();
  if (FinishedOk(reply, kPasswordLostLines)) {
    const ReplyReading<PasswordLostReply> reading = ReadPasswordLostReplyBody(BodyText(reply));
    using Status = PasswordLostReply::Status;
    if (!reading.Accepted()) {
      VLOG(kLogError) << "ProfileManagerRequest: " << kPasswordLostLines.parseFailed << 200;
    } else if (reading.reply->status == Status::kOk) {
      result["status"] = "ok";
    } else if (reading.reply->status == Status::kMaintenance) {
      result["status"] = "maintenance";
      result["message"] = reading.reply->maintenanceMessage;
    } else {
      result["reason"] = reading.reply->reason;
    }
  }
  reply->deleteLater();
  if (callback) callback(result);
}

void ProfileManagerRequest::SendAccountValidationEmailFinished(QNetworkReply* reply,
                                                               const ResultCallback& callback) {
  static constexpr FinishedLines kValidationEmailLines{
      "send account validation finished", "send account validation email finished failed",
      "send account validation email finished failed, parsing error, status code is "};
  Json::Value result = ErrorResult();
  if (FinishedOk(reply, kValidationEmailLines)) {
    const ReplyReading<ValidationEmailReply> reading =
        ReadValidationEmailReplyBody(BodyText(reply));
    if (!reading.Accepted()) {
      VLOG(kLogError) << "ProfileManagerRequest: " << kValidationEmailLines.parseFailed << 200;
    } else if (reading.reply->sent) {
      result["status"] = "ok";
    }
  }
  reply->deleteLater();
  if (callback) callback(result);
}
