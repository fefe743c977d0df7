// Profile requests of a signed-in user: password, user name, disconnecting every session, the
// authentication token for account web pages, the profile dialog's data and marketing e-mails.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTimer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/action-arguments.h"
#include "gui/account/profile-manager-request.h"
#include "gui/account/profile-replies.h"

// ---- The actions ----

void ProfileManagerRequest::ActChangeUsername(const Json::Value& data) {
  const QString requested = JsonMembers(data).QStringOf("username");
  ChangeUsername(requested, [this, requested](const Json::Value& result) {
    const std::string status = JsonMembers(result).String("status", "error");
    Json::Value name(Json::objectValue);
    if (status == "ok") {
      userName_ = JsonMembers(result).QStringOf("username", "Local user");
      name["username"] = userName_.toStdString();
      Emit("change_username_profile", name);
    } else if (status == "username_error") {
      VLOG(kLogError) << "ProfileManagerRequest: " << usernameNotChangedText_.toStdString();
      name["username"] = userName_.toStdString();
      Emit("change_username_profile", name);
    } else if (status == "error") {
      VLOG(kLogError) << "ProfileManagerRequest: could not change username with username is "
                      << requested.toStdString();
      name["username"] = userName_.toStdString();
      Emit("change_username_profile", name);
      EmitError(usernameNotChangedText_);
    } else if (status == "unauthorized") {
      SignOutUnauthorized();
    }
  });
}

void ProfileManagerRequest::ActChangePassword(const Json::Value& data) {
  const JsonMembers args(data);
  ChangePassword(args.QStringOf("password"), args.QStringOf("new_password"),
                 [this](const Json::Value& result) {
                   const std::string status = JsonMembers(result).String("status", "error");
                   Json::Value changed(Json::objectValue);
                   if (status == "ok") {
                     password_ = newPassword_;
                     changed["password"] = newPassword_.toStdString();
                     changed["status"] = "ok";
                     Emit("change_password_profile", changed);
                   } else if (status == "password_blacklisted") {
                     VLOG(kLogError) << "ProfileManagerRequest: "
                                     << weakPasswordProfileText_.toStdString();
                     changed["status"] = "error";
                     changed["substatus"] = "blacklisted_password";
                     Emit("change_password_profile", changed);
                   } else if (status == "password_error") {
                     VLOG(kLogError) << "ProfileManagerRequest: "
                                     << passwordNotChangedText_.toStdString();
                     changed["status"] = "error";
                     Emit("change_password_profile", changed);
                   } else if (status == "error") {
                     VLOG(kLogError) << "ProfileManagerRequest: change password profile failed.";
                     EmitError(passwordNotChangedText_);
                   } else if (status == "unauthorized") {
                     SignOutUnauthorized();
                   }
                 });
}

void ProfileManagerRequest::ActDisconnectAll(const Json::Value& data) {
  DisconnectAll(JsonMembers(data).QStringOf("email"), [this](const Json::Value& result) {
    Json::Value outcome(Json::objectValue);
    outcome["status"] = "ok";
    if (JsonMembers(result).String("status", "error") != "ok") {
      VLOG(kLogError) << "ProfileManagerRequest: disconnect all failed.";
      outcome["status"] = "error";
    }
    // Bound to this object: a worker that ends inside the delay takes the timer with it.
    QTimer::singleShot(timings_.disconnectAllMs, this, [this, outcome] {
      if (stopping_) {
        VLOG(kLogVerbose) << "ProfileManagerRequest: the client quits, disconnect all is not "
                             "reported";
        return;
      }
      Emit("disconnect_all", outcome);
    });
  });
}

void ProfileManagerRequest::ActGetAuthToken(const Json::Value& data) {
  const QString action = JsonMembers(data).QStringOf("action");
  GetAuthToken([this, action](const Json::Value& result) {
    if (JsonMembers(result).String("status", "error") == "ok") {
      Json::Value token(Json::objectValue);
      token["token"] = JsonMembers(result).String("token", "");
      token["action"] = action.toStdString();
      Emit("get_auth_token", token);
      return;
    }
    VLOG(kLogError) << "ProfileManagerRequest: get auth token: failed, not authed.";
    EmitError(notAuthenticatedText_);
  });
}

void ProfileManagerRequest::ActUserDataProfileDialog(const Json::Value&) {
  GetUserData([this](const Json::Value& result) {
    const std::string status = JsonMembers(result).String("status", "error");
    if (status == "ok") {
      Emit("user_data_profile_dialog", result.get("user_data", Json::Value()));
    } else if (status == "error") {
      VLOG(kLogError) << "ProfileManagerRequest: user data profile dialog failed";
    } else if (status == "maintenance") {
      Json::Value data(Json::objectValue);
      data["message"] = JsonMembers(result).String("message", "");
      Emit("maintenance", data);
    } else if (status == "unauthorized") {
      SignOutUnauthorized();
    }
  });
}

void ProfileManagerRequest::ActOptMarketingEmails(const Json::Value& data) {
  const bool authenticated = FlagArgument(data, "user_authenticated", false);
  OptMarketingEmails(FlagArgument(data, "opt", false),
                     [this, authenticated](const Json::Value& result) {
                       if (JsonMembers(result).String("status", "error") != "ok")
                         EmitError(marketingEmailsText_);
                       Json::Value join = JoinDocument();
                       join["user_authenticated"] = authenticated;
                       join["created_first_account"] = false;
                       Emit("join", join);
                     });
}

void ProfileManagerRequest::SignOutUnauthorized() {
  SignOut([this](const Json::Value& out) { SignOutReturnStep(SignOutReturn::kB, out); });
}

// ---- The requests ----

void ProfileManagerRequest::ChangePassword(const QString& password, const QString& new_password,
                                           ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: change password with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  const auto request = EndpointRequest(AccountEndpoint::kChangePassword, {}, callback);
  if (!request) return;
  QJsonObject body;
  body["old_password"] = password;
  body["password"] = new_password;
  body["password_re"] = new_password;
  newPassword_ = new_password;  // only once the URL holds: the reply reports it
  SendRequest(AccountEndpoint::kChangePassword, *request, JsonBody(body), std::move(callback),
              &ProfileManagerRequest::ChangePasswordFinished);
}

void ProfileManagerRequest::ChangeUsername(const QString& username, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: change username with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString()) << ", username "
                 << username.toStdString();
  QJsonObject body;
  body["username"] = username;
  StartRequest(AccountEndpoint::kChangeUsername, JsonBody(body), std::move(callback),
               &ProfileManagerRequest::ChangeUsernameFinished);
}

void ProfileManagerRequest::DisconnectAll(const QString& email, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: disconnect all with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  QJsonObject body;
  body["email"] = email;
  StartRequest(AccountEndpoint::kDisconnectAll, JsonBody(body), std::move(callback),
               &ProfileManagerRequest::DisconnectAllFinished);
}

void ProfileManagerRequest::GetAuthToken(ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: get auth token with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  StartRequest(AccountEndpoint::kAuthToken, {}, std::move(callback),
               &ProfileManagerRequest::GetAuthTokenFinished);
}

void ProfileManagerRequest::OptMarketingEmails(bool opt, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: opt marketing emails " << (opt ? 1 : 0);
  QJsonObject body;
  body["opt"] = opt;
  StartRequest(AccountEndpoint::kMarketingEmails, JsonBody(body), std::move(callback),
               &ProfileManagerRequest::OptMarketingEmailsFinished);
}

// ---- The replies ----

void ProfileManagerRequest::ChangePasswordFinished(QNetworkReply* reply,
                                                   const ResultCallback& callback) {
  Json::Value result = ErrorResult();
  result["password"] = "";
  const int code = HttpStatusCode(reply);
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: change password finished, status code is "
                      << code;
    const ReplyReading<ChangePasswordReply> reading = ReadChangePasswordReplyBody(BodyText(reply));
    using Outcome = ChangePasswordReply::Outcome;
    if (!reading.Accepted()) {
      VLOG(kLogError)
          << "ProfileManagerRequest: change password failed, parsing error, status code is "
          << code;
    } else if (reading.reply->outcome == Outcome::kChanged) {
      result["status"] = "ok";
      result["password"] = newPassword_.toStdString();
    } else if (reading.reply->outcome == Outcome::kBlacklisted) {
      result["status"] = "password_blacklisted";
    } else {
      result["status"] = "password_error";
    }
  } else if (code == 401) {
    VLOG(kLogError) << "ProfileManagerRequest: change password is unauthorized, status code is "
                    << code;
    result["status"] = "unauthorized";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: change password failed, status code is " << code;
  }
  reply->deleteLater();
  if (callback) callback(result);
}

void ProfileManagerRequest::ChangeUsernameFinished(QNetworkReply* reply,
                                                   const ResultCallback& callback) {
  Json::Value result = ErrorResult();
  result["username"] = "";
  const int code = HttpStatusCode(reply);
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: change username finished, status code is "
                      << code;
    const ReplyReading<ChangeUsernameReply> reading = ReadChangeUsernameReplyBody(BodyText(reply));
    if (!reading.Accepted()) {
      VLOG(kLogError) << "ProfileManagerRequest: change username finished failed, parsing error, "
                         "status code is "
                      << code;
    } else if (reading.reply->changed) {
      result["status"] = "ok";
      result["username"] = reading.reply->username;
    } else {
      result["status"] = "username_error";
      result["username"] = userName_.toStdString();
    }
  } else if (code == 401) {
    VLOG(kLogError)
        << "ProfileManagerRequest: change username finished is unauthorized, status code is "
        << code;
    result["status"] = "unauthorized";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: change username finished failed, status code is "
                    << code;
  }
  reply->deleteLater();
  if (callback) callback(result);
}

void ProfileManagerRequest::DisconnectAllFinished(QNetworkReply* reply,
                                                  const ResultCallback& callback) {
  Json::Value result = ErrorResult();
  const int code = HttpStatusCode(reply);
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: disconnect all finished, status code is "
                      << code;
    const ReplyReading<DisconnectAllReply> reading = ReadDisconnectAllReplyBody(BodyText(reply));
    if (!reading.Accepted()) {
      VLOG(kLogError) << "ProfileManagerRequest: disconnect all finished failed, parsing error, "
                         "status_code is "
                      << code;
    } else if (reading.reply->disconnected) {
      result["status"] = "ok";
    } else {
      VLOG(kLogError) << "ProfileManagerRequest: disconnect all finished failed, unknown error, "
                         "status code is "
                      << code;
    }
  } else if (code == 401) {
    VLOG(kLogError) << "ProfileManagerRequest: disconnect all finished, not authed 401.";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: disconnect all finished failed, status code is "
                    << code;
  }
  reply->deleteLater();
  if (callback) callback(result);
}

void ProfileManagerRequest::GetAuthTokenFinished(QNetworkReply* reply,
                                                 const ResultCallback& callback) {
  Json::Value result = ErrorResult();
  result["token"] = "";
  const int code = HttpStatusCode(reply);
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: get auth token finished, status code is "
                      << code;
    const ReplyReading<AuthTokenReply> reading = ReadAuthTokenReplyBody(BodyText(reply));
    if (reading.Accepted()) {
      result["status"] = "ok";
      result["token"] = reading.reply->token;
    } else if (reading.problem != ReplyProblem::kIncomplete) {
      // No token at all is only "error": the 200 line said the rest.
      VLOG(kLogError) << "ProfileManagerRequest: get auth token finished failed, parsing error, "
                         "status code is "
                      << code;
    }
  } else if (code == 401) {
    VLOG(kLogError) << "ProfileManagerRequest: get auth token finished, not authed 401.";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: get auth token finished failed, status code is "
                    << code;
  }
  reply->deleteLater();
  if (callback) callback(result);
}

void ProfileManagerRequest::OptMarketingEmailsFinished(QNetworkReply* reply,
                                                       const ResultCallback& callback) {
  Json::Value result = ErrorResult();
  const int code = HttpStatusCode(reply);
  if (code == 200) {
    result["status"] = "ok";
  } else if (code == 401) {
    VLOG(kLogError) << "ProfileManagerRequest: opt marketing emails, status code is " << code;
    result["status"] = "unauthorized";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: opt marketing emails failed, status code is "
                    << code;
  }
  reply->deleteLater();
  if (callback) callback(result);
}
