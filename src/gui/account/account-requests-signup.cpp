// Sign-up, the e-mail code protocol, the validation e-mail and password recovery.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/account-requests.h"
#include "gui/account/action-arguments.h"
#include "gui/account/reply-results.h"
#include "gui/account/sign-up-replies.h"
#include "gui/toolkit/translation-manager.h"

namespace {

// A reader of the replies that log under their endpoint's name.
using NamedReader = Json::Value (*)(const char* name, int code, const ReplyBody& body);

// Binds the endpoint's log name to a reader of three arguments, which leaves the two-argument form
// that Reading takes. One reader can so serve several endpoints and still log under the right
// name.
std::function<Json::Value(int, const ReplyBody&)> ByName(AccountEndpoint endpoint,
                                                         NamedReader read) {
  // The pointer leads to a string literal in the static endpoint table, so the returned function
  // may keep it after this call ends.
  const char* name = EndpointOf(endpoint).name;
  return [name, read](int code, const ReplyBody& body) { return read(name, code, body); };
}

}  // namespace

// Goes out as a form, so the product info choice is the text "on" or "off", where SignUpComplete
// sends a JSON bool.
void AccountRequests::SignUp(const QString& email, const QString& password, const QString& name,
                             bool receive_product_info, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: signup with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  const QByteArray body = FormBody({{"email", email},
                                    {"password", password},
                                    {"name", name},
                                    {"receive_product_info", receive_product_info ? "on" : "off"}});
  // Has a reply step of its own rather than a plain reader, because the reply may also raise the
  // "maintenance" event.
  StartRequest(AccountEndpoint::kSignUp, body, std::move(callback),
               &AccountRequests::SignUpFinished);
}

// The ticket goes out in place of an e-mail address; the body holds no address. The name travels
// as "username" here, but as "name" in SignUp.
void AccountRequests::SignUpComplete(const QString& ticket, const QString& password,
                                     const QString& name, bool receive_product_info,
                                     ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: signup with a verified email";
  QJsonObject body;
  body["ticket"] = ticket;
  body["username"] = name;
  body["password"] = password;
  body["receive_product_info"] = receive_product_info;
  // The language in use at the moment of the call, not one chosen by the caller.
  body["language"] = TranslationManager::Instance()->CurrentLanguage();
  StartRequest(AccountEndpoint::kSignUpComplete, JsonBody(body), std::move(callback),
               Reading(ByName(AccountEndpoint::kSignUpComplete, &TicketReplyResult)));
}

// The purpose is passed on as given, without a check against known values. VerifyEmailCode uses
// the same reader, and ByName keeps their log lines apart.
void AccountRequests::RequestEmailCode(const QString& email, const QString& purpose,
                                       ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: request email code for " << purpose.toStdString();
  QJsonObject body;
  body["email"] = email;
  body["purpose"] = purpose;
  body["language"] = TranslationManager::Instance()->CurrentLanguage();
  StartRequest(AccountEndpoint::kRequestEmailCode, JsonBody(body), std::move(callback),
               Reading(ByName(AccountEndpoint::kRequestEmailCode, &EmailCodeReplyResult)));
}

// The log line names the purpose only; the address and the code are left out of it.
void AccountRequests::VerifyEmailCode(const QString& email, const QString& purpose,
                                      const QString& code, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: verify email code for " << purpose.toStdString();
  QJsonObject body;
  body["email"] = email;
  body["purpose"] = purpose;
  body["code"] = code;
  StartRequest(AccountEndpoint::kVerifyEmailCode, JsonBody(body), std::move(callback),
               Reading(ByName(AccountEndpoint::kVerifyEmailCode, &EmailCodeReplyResult)));
}

// Works from a ticket, so unlike ChangePassword it sends no old password and leaves newPassword_
// alone. It shares its reader with SignUpComplete: only the bound name differs in the log.
void AccountRequests::SetPassword(const QString& ticket, const QString& password,
                                  ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: set password with a verified email";
  QJsonObject body;
  body["ticket"] = ticket;
  body["password"] = password;
  StartRequest(AccountEndpoint::kSetPassword, JsonBody(body), std::move(callback),
               Reading(ByName(AccountEndpoint::kSetPassword, &TicketReplyResult)));
}

void AccountRequests::PasswordLost(const QString& email, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: send password lost with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString()) << ", email "
                 << email.toStdString();
  QJsonObject body;
  body["email"] = email;
  // This reader takes no name argument, so it goes to Reading directly, without ByName.
  StartRequest(AccountEndpoint::kPasswordLost, JsonBody(body), std::move(callback),
               Reading(&PasswordLostReplyResult));
}

// A GET with an empty body, although its row still announces a form. No address is passed along
// from here.
void AccountRequests::SendAccountValidationEmail(ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: send account validation email with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  StartRequest(AccountEndpoint::kValidationEmail, {}, std::move(callback),
               Reading(&ValidationEmailReplyResult));
}

// Passes the server's own result words on, where SignInFinished forms its status itself. The error
// result stands for an unreadable body and for any code other than 200. Codes from 500 up are no
// exception: there is no "waiting" here.
void AccountRequests::SignUpFinished(QNetworkReply* reply, const ResultCallback& callback) {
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
      // Can be any word the reader accepted, so a caller must not expect just "ok" or "error".
      result["status"] = read.result;
      result["substatus"] = read.subresult;
      result["email_verification_needed"] = read.emailVerificationNeeded;
      // Maintenance reaches the caller twice: as the status of the result and as an event that
      // carries the server's message.
      if (read.result == "maintenance") {
        Json::Value data(Json::objectValue);
        data["message"] = read.maintenanceMessage;
        Emit("maintenance", data);
      }
    }
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: signup finished failed, status code is " << code;
  }
  // Comes after BodyText has taken the body; the result holds its own copies and does not need the
  // reply.
  reply->deleteLater();
  if (callback) callback(result);
}
