// Profile requests of a signed-in user: password, user name, disconnecting every session, the
// authentication token for account web pages, the profile dialog's data and marketing e-mails.
#include <QTimer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/action-arguments.h"
#include "gui/account/profile-manager-request.h"

// ---- The actions ----

void ProfileManagerRequest::ActChangeUsername(const Json::Value& data) {
  const QString requested = JsonMembers(data).QStringOf("username");
  // The requested name is captured by value, so the callback can still log it after this method
  // has returned and its local is gone.
  ChangeUsername(requested, [this, requested](const Json::Value& result) {
    // A missing status counts as "error", so an answer without one takes the failure branch and
    // still produces events.
    const std::string status = JsonMembers(result).String("status", "error");
    Json::Value name(Json::objectValue);
    if (status == "ok") {
      // The stored name changes only here, on success, and takes the name in the answer rather
      // than the requested one. An answer without a name falls back to "Local user", the same
      // value Init starts with.
      userName_ = JsonMembers(result).QStringOf("username", "Local user");
      name["username"] = userName_.toStdString();
      Emit("change_username_profile", name);
    } else if (status == "username_error") {
      VLOG(kLogError) << "ProfileManagerRequest: " << texts_.usernameNotChanged.toStdString();
      // userName_ is still the old name at this point, so the event gives the receiver the name
      // that remains in force. The "error" branch does the same and then adds an "error" event,
      // which this branch leaves out.
      name["username"] = userName_.toStdString();
      Emit("change_username_profile", name);
    } else if (status == "error") {
      VLOG(kLogError) << "ProfileManagerRequest: could not change username with username is "
                      << requested.toStdString();
      name["username"] = userName_.toStdString();
      Emit("change_username_profile", name);
      EmitError(texts_.usernameNotChanged);
    } else if (status == "unauthorized") {
      // An expired session ends in a sign-out, and no name event is sent.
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
                     // The new password replaces password_ only once the server has accepted it;
                     // in every other branch password_ keeps its value.
                     password_ = newPassword_;
                     changed["password"] = newPassword_.toStdString();
                     changed["status"] = "ok";
                     Emit("change_password_profile", changed);
                   } else if (status == "password_blacklisted") {
                     VLOG(kLogError)
                         << "ProfileManagerRequest: " << texts_.weakPasswordProfile.toStdString();
                     // Both refusals share the event of the success case and differ in their
                     // fields: a blacklisted password adds a substatus, while "password_error"
                     // below sends the bare "error" status.
                     changed["status"] = "error";
                     changed["substatus"] = "blacklisted_password";
                     Emit("change_password_profile", changed);
                   } else if (status == "password_error") {
                     VLOG(kLogError)
                         << "ProfileManagerRequest: " << texts_.passwordNotChanged.toStdString();
                     changed["status"] = "error";
                     Emit("change_password_profile", changed);
                   } else if (status == "error") {
                     VLOG(kLogError) << "ProfileManagerRequest: change password profile failed.";
                     // A general failure is reported through the "error" event alone, without
                     // "change_password_profile".
                     EmitError(texts_.passwordNotChanged);
                   } else if (status == "unauthorized") {
                     SignOutUnauthorized();
                   }
                 });
}

void ProfileManagerRequest::ActDisconnectAll(const Json::Value& data) {
  DisconnectAll(JsonMembers(data).QStringOf("email"), [this](const Json::Value& result) {
    // The outcome is built as a value of its own and copied into the timer's lambda, because
    // `result` is only a reference and need not outlive this callback.
    Json::Value outcome(Json::objectValue);
    outcome["status"] = "ok";
    if (JsonMembers(result).String("status", "error") != "ok") {
      VLOG(kLogError) << "ProfileManagerRequest: disconnect all failed.";
      outcome["status"] = "error";
    }
    // Bound to this object: a worker that ends inside the delay takes the timer with it.
    QTimer::singleShot(timings_.disconnectAllMs, this, [this, outcome] {
      // Checked when the timer fires, not when it is set, since Quit may have run during the delay
      // while the object still exists.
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
  // The action is not interpreted here; it is carried through the request and returned beside the
  // token, so the receiver can tell what the token was asked for.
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
    EmitError(texts_.notAuthenticated);
  });
}

void ProfileManagerRequest::ActUserDataProfileDialog(const Json::Value&) {
  GetUserData([this](const Json::Value& result) {
    const std::string status = JsonMembers(result).String("status", "error");
    if (status == "ok") {
      // The user data is passed on unchanged; if the answer has none, the event carries a JSON
      // null.
      Emit("user_data_profile_dialog", result.get("user_data", Json::Value()));
    } else if (status == "error") {
      // This failure is only logged, unlike the maintenance case below, which has an event of its
      // own.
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
  // Read before the request because the "join" event repeats this flag from the caller; the
  // server's answer does not supply it.
  const bool authenticated = FlagArgument(data, "user_authenticated", false);
  OptMarketingEmails(FlagArgument(data, "opt", false),
                     [this, authenticated](const Json::Value& result) {
    // A failure does not end the callback: the "error" event goes out first and "join" follows, so
    // the caller gets "join" whether or not the choice was stored.
    if (JsonMembers(result).String("status", "error") != "ok") EmitError(texts_.marketingEmails);
    Json::Value join = JoinDocument();
    // Both flags are written after JoinDocument, so they win over any values it holds under the
    // same keys.
    join["user_authenticated"] = authenticated;
    join["created_first_account"] = false;
    Emit("join", join);
                     });
}

void ProfileManagerRequest::SignOutUnauthorized() {
  // Shared by the callbacks that see "unauthorized"; the result of the sign-out, not that of the
  // refused request, is what reaches the return step.
  SignOut([this](const Json::Value& out) { SignOutReturnStep(SignOutReturn::kB, out); });
}
