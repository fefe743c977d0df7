// The profile requests of a signed-in user.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/account-requests.h"
#include "gui/account/reply-results.h"

// Takes the two steps EndpointRequest and SendRequest itself, where the neighbours call
// StartRequest, because newPassword_ has to be stored between them.
void AccountRequests::ChangePassword(const QString& password, const QString& new_password,
                                     ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: change password with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  // The callback is passed without a move here, since SendRequest still needs it below.
  const auto request = EndpointRequest(AccountEndpoint::kChangePassword, {}, callback);
  // Nothing has been stored or sent at this point, so newPassword_ keeps its earlier value.
  if (!request) return;
  QJsonObject body;
  body["old_password"] = password;
  body["password"] = new_password;
  // Both fields carry the same argument, so a difference between two typed passwords can't show up
  // in this request.
  body["password_re"] = new_password;
  newPassword_ = new_password;  // only once the URL holds: the reply reports it
  SendRequest(AccountEndpoint::kChangePassword, *request, JsonBody(body), std::move(callback),
              Reading([this](int code, const ReplyBody& body) {
                // The password asked last: the reply reports it.
                return ChangePasswordReplyResult(code, body, newPassword_.toStdString());
              }));
}

// The new name is only sent; userName_ is not touched here.
void AccountRequests::ChangeUsername(const QString& username, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: change username with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString()) << ", username "
                 << username.toStdString();
  QJsonObject body;
  body["username"] = username;
  StartRequest(AccountEndpoint::kChangeUsername, JsonBody(body), std::move(callback),
               Reading([this](int code, const ReplyBody& body) {
                 // userName_ is read when the reply is handled, not when the request leaves, so
                 // the reader gets the value held at that moment.
                 return ChangeUsernameReplyResult(code, body, userName_.toStdString());
               }));
}

void AccountRequests::DisconnectAll(const QString& email, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: disconnect all with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  QJsonObject body;
  body["email"] = email;
  StartRequest(AccountEndpoint::kDisconnectAll, JsonBody(body), std::move(callback),
               Reading(&DisconnectAllReplyResult));
}

// Its row is the one GET of the table that sends the X-XSRF-TOKEN header; the body stays empty.
void AccountRequests::GetAuthToken(ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: get auth token with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  StartRequest(AccountEndpoint::kAuthToken, {}, std::move(callback),
               Reading(&AuthTokenReplyResult));
}

void AccountRequests::OptMarketingEmails(bool opt, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: opt marketing emails " << (opt ? 1 : 0);
  QJsonObject body;
  // Goes out as a JSON true or false; the 1 or 0 is only the log's form.
  body["opt"] = opt;
  // The reader takes the status code alone, so the lambda drops the body.
  StartRequest(
      AccountEndpoint::kMarketingEmails, JsonBody(body), std::move(callback),
      Reading([](int code, const ReplyBody&) { return MarketingEmailsReplyResult(code); }));
}
