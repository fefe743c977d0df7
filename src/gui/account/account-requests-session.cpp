// Sign-out, the user's data and the language the server records for the user.
#include <QAbstractNetworkCache>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/account-requests.h"
#include "gui/account/profile-replies.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/translation-manager.h"

namespace {

// The starting result of a sign-out: it stays "error" unless the reply's status code is 200.
Json::Value Failure() {
  Json::Value failure(Json::objectValue);
  failure["status"] = "error";
  return failure;
}

// Runs on the mirror's thread: the picked language reached the server.
void SavePickedLanguageSent() {
  ConfigManager* config = ConfigManager::Instance();
  const Json::Value pending = config->Setting("misc", "language_pending");
  // A setting that is absent or not a bool counts as not pending. This also covers a language that
  // was sent only because the server held none: there is no pick to mark, so nothing is written.
  if (!pending.isBool() || !pending.asBool()) return;
  Json::Value change(Json::objectValue);
  change["misc"]["language_pending"] = false;
  // A failed save is only logged here; there is no second attempt in this function.
  if (!config->SendChanges(change, /*needConfirmation=*/false, /*keepOnFailure=*/true)) {
    VLOG(kLogError) << "ProfileManagerRequest: saving the picked language as sent failed";
  }
}

}  // namespace

void AccountRequests::SignOut(ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: signout with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  StartRequest(AccountEndpoint::kSignOut, {}, std::move(callback),
               &AccountRequests::SignOutFinished);
}

// Ends the local session only on status code 200. With any other code the cookies, e-mail,
// password and session cookie stay as they were and the callback gets "error".
void AccountRequests::SignOutFinished(QNetworkReply* reply, const ResultCallback& callback) {
  Json::Value result = Failure();
  const int code = HttpStatusCode(reply);
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: sign out finished, status code is " << code;
    // Without a manager, or while stopping, only the network side is skipped; the held credentials
    // below are cleared all the same.
    if (manager_ != nullptr && !stopping_) {
      // Drops the manager's cached credentials and open connections, which replacing the cookie
      // jar alone would leave in place.
      manager_->clearAccessCache();
      cookieJar_->deleteLater();
      // An empty jar takes the old one's place, so later requests find no cookie of the ended
      // session in it.
      cookieJar_ = new QNetworkCookieJar(manager_);
      manager_->setCookieJar(cookieJar_);
    }
    userEmail_.clear();
    password_.clear();
    sessionCookie_.clear();
    result["status"] = "ok";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: " << texts_.signOutError.toStdString()
                    << " with status code is " << code;
  }
  // Deletion waits for the event loop, as is usual in Qt for a reply whose handler is still
  // running. The callback comes last and so finds the members already cleared.
  reply->deleteLater();
  if (callback) callback(result);
}

void AccountRequests::GetUserData(ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: get user data with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  StartRequest(AccountEndpoint::kUserData, {}, std::move(callback),
               &AccountRequests::GetUserDataFinished);
}

// Turns the reply into one of five statuses: "ok" or "maintenance" from a readable 200, "waiting"
// from 500 up, "unauthorized" for 401 and "error" for the rest. So 503 gives "waiting" and 404
// gives "error".
void AccountRequests::GetUserDataFinished(QNetworkReply* reply, const ResultCallback& callback) {
  Json::Value result(Json::objectValue);
  result["status"] = "error";
  // user_data and message are set before the code is looked at, so every result has them;
  // user_data stays null unless the status is "ok".
  result["user_data"] = Json::Value();
  result["message"] = "";
  const int code = HttpStatusCode(reply);
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: get user data finished, status code is " << code;
    const ReplyReading<UserDataReply> reading = ReadUserDataReplyBody(BodyText(reply));
    using Status = UserDataReply::Status;
    if (!reading.Accepted()) {
      VLOG(kLogError)
          << "ProfileManagerRequest: get user data finished failed, parsing error, status code is "
          << code;
    } else if (reading.reply->status == Status::kUserData) {
      result["status"] = "ok";
      result["user_data"] = reading.reply->userData;
      // The language check: a pending pick, or a server that holds no language, is sent.
      const QString language = TranslationManager::Instance()->CurrentLanguage();
      const Json::Value pending = ConfigManager::Instance()->Setting("misc", "language_pending");
      // With a language on the server and no pending pick, nothing is sent. Otherwise
      // ChangeLanguage starts a request of its own, and the callback below does not wait for its
      // reply.
      if (!reading.reply->language || (pending.isBool() && pending.asBool())) {
        ChangeLanguage(language);
      }
    } else if (reading.reply->status == Status::kMaintenance) {
      result["status"] = "maintenance";
      result["message"] = reading.reply->maintenanceMessage;
    }
  } else if (code >= 500) {
    VLOG(kLogError) << "ProfileManagerRequest: get user data finished is waiting, status code is "
                    << code;
    result["status"] = "waiting";
  } else if (code == 401) {
    VLOG(kLogError)
        << "ProfileManagerRequest: get user data finished is unauthorized, status code is " << code;
    result["status"] = "unauthorized";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: get user data finished failed, status code is "
                    << code;
  }
  reply->deleteLater();
  if (callback) callback(result);
}

// There is no callback to pass: the outcome shows only in the log and in the language_pending
// setting.
void AccountRequests::ChangeLanguage(const QString& language) {
  VLOG(kLogInfo) << "ProfileManagerRequest: change language to " << language.toStdString();
  QJsonObject body;
  body["language"] = language;
  StartRequest(
      AccountEndpoint::kChangeLanguage, JsonBody(body), nullptr,
      [this](QNetworkReply* reply, const ResultCallback&) { ChangeLanguageFinished(reply); });
}

void AccountRequests::ChangeLanguageFinished(QNetworkReply* reply) {
  const int code = HttpStatusCode(reply);
  VLOG(kLogInfo) << "ProfileManagerRequest: change language finished, status code is " << code;
  // Only 204 counts as recorded. After any other code a pending pick stays pending, and the next
  // GetUserData that reads user data sends the language again.
  if (code == 204) QueuePickedLanguageSent();
  reply->deleteLater();
}

// The settings are changed on the thread ConfigManager lives on, not on the caller's. Being
// queued, the call returns before the change is made.
void AccountRequests::QueuePickedLanguageSent() {
  QMetaObject::invokeMethod(ConfigManager::Instance(), &SavePickedLanguageSent,
                            Qt::QueuedConnection);
}
