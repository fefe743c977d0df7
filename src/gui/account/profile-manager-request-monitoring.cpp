// Connection monitoring: pings while the sign-in pages wait, the core's event-bus reports, and
// the steps that follow a ping.
#include <QNetworkReply>
#include <QTimer>

#include "common/foundation/json-checked.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/system-utils.h"
#include "gui/account/profile-manager-request.h"
#include "gui/account/reply-timeout.h"

// ---- The monitoring state ----

bool ProfileManagerRequest::MoveTo(MonitoringState next) {
  // A refused move leaves state_ as it was and is only logged; the callers here go on without
  // looking at the result.
  if (!MonitoringTransitionAllowed(state_, next)) {
    VLOG(kLogError) << "ProfileManagerRequest: monitoring cannot go from "
                    << MonitoringStateName(state_) << " to " << MonitoringStateName(next);
    return false;
  }
  state_ = next;
  return true;
}

// False in kDraining although a ping is still in flight: the steps that end such a cycle test this
// before StartTimer, so a stopped monitoring does not start itself again.
bool ProfileManagerRequest::Monitoring() const {
  return state_ == MonitoringState::kStart || state_ == MonitoringState::kArmed ||
         state_ == MonitoringState::kPinging;
}

// Means that no ping cycle is open, so it also holds in kStart and kIdle, where nothing was asked.
bool ProfileManagerRequest::ServerAnswered() const {
  return state_ != MonitoringState::kPinging && state_ != MonitoringState::kDraining;
}

// Ends the ping cycle. Each path through the steps after a ping has to get here, or the work
// queued behind a drain waits for the timeout. With no cycle open it does nothing, so a second
// call changes nothing.
void ProfileManagerRequest::MarkServerAnswered() {
  if (state_ == MonitoringState::kPinging) {
    MoveTo(MonitoringState::kArmed);
  } else if (state_ == MonitoringState::kDraining) {
    EndDrain(false);
  }
}

// True means that the work was queued and the caller must return at once. The queued work calls
// the same method again; runningWaiting_ lets it pass then, although others may still wait behind
// it. After a quit nothing is queued and the caller decides for itself.
bool ProfileManagerRequest::Deferred(std::function<void()> work) {
  if (stopping_) return false;
  if (state_ == MonitoringState::kDraining || (!waiting_.empty() && !runningWaiting_)) {
    waiting_.push_back(std::move(work));
    return true;
  }
  return false;
}

void ProfileManagerRequest::EndDrain(bool timed_out) {
  drainTimer_->stop();
  if (timed_out) {
    VLOG(kLogError) << "ProfileManagerRequest: connection timer, timeout.";
    // The reply handler of SignalingServerIsAvailable compares this number, so a status reply that
    // comes after the timeout is deleted without touching the state.
    ++pingGeneration_;  // the late answer no longer counts
  }
  // The state changes now but the queue runs later: a step that tests Monitoring() right after
  // MarkServerAnswered sees kIdle and leaves the timer alone. RunWaiting also needs the change,
  // since it stops at kDraining.
  MoveTo(MonitoringState::kIdle);
  // Outside the reply handler that ended the cycle.
  QMetaObject::invokeMethod(
      this, [this] { RunWaiting(); }, Qt::QueuedConnection);
}

void ProfileManagerRequest::RunWaiting() {
  runningWaiting_ = true;
  // Work may start a ping and the next work may stop it again, which opens a new drain. The rest
  // then stays queued for the next EndDrain.
  while (!waiting_.empty() && !stopping_ && state_ != MonitoringState::kDraining) {
    // Taken out of the queue before it runs, because the work may itself push to either end.
    std::function<void()> work = std::move(waiting_.front());
    waiting_.pop_front();
    work();
  }
  runningWaiting_ = false;
}

void ProfileManagerRequest::StartTimer(bool is_vertx_connected) {
  if (stopping_) return;
  if (state_ == MonitoringState::kDraining) {
    // A restart asked for during a drain lines up behind the actions that already wait, instead of
    // undoing the stop they rely on.
    waiting_.push_back([this, is_vertx_connected] { StartTimer(is_vertx_connected); });
    return;
  }
  vertxConnected_ = is_vertx_connected;
  // The first ping goes out at once and uses up firstPing_; later calls only start the countdown
  // to the next one.
  if (ServerAnswered() && firstPing_) {
    firstPing_ = false;
    // From kIdle this move is required: SignalingServerIsAvailable sends nothing while
    // Monitoring() is false.
    if (state_ != MonitoringState::kArmed) MoveTo(MonitoringState::kArmed);
    SignalingServerIsAvailable();
    return;
  }
  // With a ping in flight the state stays kPinging, so that its reply still ends the cycle; only
  // the countdown starts over.
  if (state_ != MonitoringState::kPinging) MoveTo(MonitoringState::kArmed);
  pingTimer_->start(timings_.pingMs);
}

// Runs `then` at once when no ping cycle is open, otherwise after the cycle has ended or timed
// out. An empty `then` just stops monitoring.
void ProfileManagerRequest::StopTimer(std::function<void()> then) {
  if (pingTimer_ != nullptr) pingTimer_->stop();
  if (stopping_ || state_ == MonitoringState::kStopping) return;  // nothing follows a quit
  if (state_ == MonitoringState::kPinging || state_ == MonitoringState::kDraining) {
    if (state_ == MonitoringState::kPinging) {
      MoveTo(MonitoringState::kDraining);
      // Started only on the way into kDraining: further StopTimer calls during the same drain do
      // not prolong the wait.
      drainTimer_->start();
    }
    if (!then) return;
    // Work of the queue that stopped monitoring keeps its place before the rest.
    if (runningWaiting_) {
      // Example: actions A and B wait, and A starts by stopping a ping. The rest of A goes to the
      // front and so still runs before B.
      waiting_.push_front(std::move(then));
    } else {
      waiting_.push_back(std::move(then));
    }
    return;
  }
  MoveTo(MonitoringState::kIdle);
  if (then) then();
}

// ---- The ping ----

void ProfileManagerRequest::SignalingServerIsAvailable() {
  VLOG(kLogVerbose) << "ProfileManagerRequest: signaling server is available with user_session is "
                    << TokenTailForLog(sessionCookie_.toStdString());
  // Stops a call that comes while monitoring is off or draining; a ping sent then would reopen a
  // cycle that others wait to see closed.
  if (stopping_ || !Monitoring()) return;
  const auto request = BuildRequest(EndpointOf(AccountEndpoint::kStatus));
  if (!request) {
    VLOG(kLogError) << "ProfileManagerRequest: server is available: "
                    << texts_.urlNotValid.toStdString();
    MarkServerAnswered();
    return;
  }
  QNetworkReply* reply = Send(HttpMethod::kGet, *request);
  if (reply == nullptr) {
    VLOG(kLogError) << "ProfileManagerRequest: server is available failed.";
    MarkServerAnswered();
    return;
  }
  // Raised only once a request is really out, so a failed send leaves an earlier ping valid.
  // Example: ping 4 is in flight when the server changes and ping 5 goes out; the reply to 4 finds
  // 5 here and is dropped.
  const int generation = ++pingGeneration_;
  if (state_ != MonitoringState::kPinging) MoveTo(MonitoringState::kPinging);
  Bind(reply, [this, generation](QNetworkReply* finished) {
    if (generation == pingGeneration_) {
      SignalingServerIsAvailableFinished(finished);
      return;
    }
    VLOG(kLogInfo) << "ProfileManagerRequest: ignoring a superseded server status reply";
    finished->deleteLater();
  });
}

void ProfileManagerRequest::SignalingServerIsAvailableFinished(QNetworkReply* network_reply) {
  const int code = HttpStatusCode(network_reply);
  if (code == 200) {
    VLOG(kLogVerbose)
        << "ProfileManagerRequest: signaling server is available finished, status code is " << code;
    unavailableCount_ = 0;
    // The cycle stays open past this reply: the chosen step may send further requests and closes
    // it itself. With the flag set the session is checked and may lead to "join"; without it only
    // the sign-in page is refreshed.
    if (vertxConnected_) {
      ParseStatusReply(network_reply,
                       [this](const Json::Value& result) { SessionCheckStep(result); });
    } else {
      VLOG(kLogVerbose)
          << "ProfileManagerRequest: vertx is not open, ping mode with user_session is "
          << TokenTailForLog(sessionCookie_.toStdString());
      ParseStatusReply(network_reply,
                       [this](const Json::Value& result) { PingRefreshStep(result); });
    }
    network_reply->deleteLater();
    return;
  }
  if (code == 502) {
    VLOG(kLogInfo) << "ProfileManagerRequest: wait signaling server, status code is " << code;
    // The old value is compared, so the third 502 in a row reports: the count goes 0, 1, 2 and is
    // 3 afterwards. A fourth finds 3 and stays quiet, and a 200 sets it back to 0.
    if (unavailableCount_++ == 2) {
      VLOG(kLogInfo) << "ProfileManagerRequest: signaling server still unavailable after "
                     << unavailableCount_ << " pings";
      Emit("server_not_available");
    }
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: signaling server is available, status code " << code;
    // Counts as already reported: a 502 on the next ping finds 3 and does not report again.
    unavailableCount_ = 3;
    Emit("server_not_available");
    MarkServerAnswered();
    RecreateNetworkManager();
  }
  network_reply->deleteLater();
  MarkServerAnswered();
  if (Monitoring()) StartTimer(true);
}

// ---- The steps after a ping ----

void ProfileManagerRequest::SessionCheckStep(const Json::Value& result) {
  const std::string status = JsonMembers(result).String("status", "error");
  // The type is tested first because asBool() converts numbers and throws on text; a 1 is not
  // taken as signed in.
  const bool authenticated =
      result["user_authenticated"].isBool() && result["user_authenticated"].asBool();
  // Read before the status is tested, so a refused answer still updates the capabilities.
  ReadServerCapabilities(result);
  if (status != "ok") {
    VLOG(kLogError) << "ProfileManagerRequest: server is available, update cookie failed.";
    MarkServerAnswered();
    if (Monitoring()) StartTimer(false);
    return;
  }
  if (authenticated) {
    VLOG(kLogVerbose)
        << "ProfileManagerRequest: authentication with the user session, user session is "
        << TokenTailForLog(sessionCookie_.toStdString());
    const bool verificationNeeded = result["email_verification_needed"].isBool() &&
                                    result["email_verification_needed"].asBool();
    if (!verificationNeeded) {
      // The cycle goes on with this request, hence the return past MarkServerAnswered below;
      // PingUserDataStep closes it.
      GetUserData([this](const Json::Value& data) { PingUserDataStep(data); });
      return;
    }
    Json::Value data(Json::objectValue);
    data["email"] = userEmail_.toStdString();
    Emit("validate_account", data);
  } else {
    VLOG(kLogVerbose) << "ProfileManagerRequest: user no authenticated";
    if (automaticSignIn_) {
      VLOG(kLogVerbose) << "ProfileManagerRequest: automatically signin enabled";
      // Without a reported sign-out, one unauthenticated answer uses up automatic sign-in and
      // drops the session cookie. With one, both are kept here. A "vertx_open" report turns the
      // flag on again.
      if (!signOutReported_) {
        automaticSignIn_ = false;
        sessionCookie_.clear();
      }
    } else {
      VLOG(kLogVerbose) << "ProfileManagerRequest: automatically signin disabled";
    }
    Emit("signin", SignInPayload());
  }
  MarkServerAnswered();
  // False sends the next ping to PingRefreshStep, which does not look at the session.
  if (Monitoring()) StartTimer(false);
}

void ProfileManagerRequest::PingRefreshStep(const Json::Value& result) {
  if (JsonMembers(result).String("status", "error") != "ok") {
    VLOG(kLogError) << "ProfileManagerRequest: ping server, update cookie failed.";
  } else if (ReadServerCapabilities(result)) {
    Emit("signin", SignInPayload());
  } else if (currentConnectionStatus_ != "signin" &&
             currentConnectionStatus_ != "validate_account" &&
             currentConnectionStatus_ != "send_account_validation_email_ok" &&
             currentConnectionStatus_ != "account_not_valid_yet") {
    // Reached from a screen outside the four words above. Those are left alone, so that a ping
    // does not pull the user away from signing in or validating an account.
    Emit("signin", SignInPayload());
  }
  MarkServerAnswered();
  if (Monitoring()) StartTimer(false);
}

void ProfileManagerRequest::PingUserDataStep(const Json::Value& result) {
  const std::string status = JsonMembers(result).String("status", "error");
  if (status == "ok") {
    const Json::Value& userData = result["user_data"];
    std::string email;
    if (userData.isObject() && userData["email"].isString()) email = userData["email"].asString();
    // A difference is only logged: "join" below carries the email the server sent, or an empty one
    // if it sent no text.
    if (email != userEmail_.toStdString()) {
      VLOG(kLogError) << "ProfileManagerRequest: server is available, receive email " << email
                      << " different of config file " << userEmail_.toStdString();
    }
    Json::Value data(Json::objectValue);
    data["cookie"] = sessionCookie_.toStdString();
    data["xsrf_token"] = xsrfToken_.toStdString();
    data["email"] = email;
    data["user_authenticated"] = true;
    Emit("join", data);
    // The cycle must be closed before StopTimer. Still in kPinging, StopTimer would enter
    // kDraining and wait for a reply that has already been handled.
    MarkServerAnswered();
    StopTimer();
  } else if (status == "waiting") {
    MarkServerAnswered();
    if (Monitoring()) StartTimer(true);
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: server is available, user data failed.";
    // Still part of the ping cycle; the kA step closes it whether the sign-out works or not.
    SignOut([this](const Json::Value& out) { SignOutReturnStep(SignOutReturn::kA, out); });
  }
}

// Only kA comes from within a ping cycle, so it alone closes one and respects a stop made
// meanwhile. The others follow an event-bus report and turn monitoring on themselves. On a failed
// sign-out kA and kC show no sign-in page, while kB and kD do.
void ProfileManagerRequest::SignOutReturnStep(SignOutReturn step, const Json::Value& result) {
  const bool ok = JsonMembers(result).String("status", "error") == "ok";
  switch (step) {
    case SignOutReturn::kA:
      if (ok) {
        Emit("signin", SignInPayload());
      } else {
        VLOG(kLogError) << "ProfileManagerRequest: server is available, signout failed.";
      }
      MarkServerAnswered();
      if (Monitoring()) StartTimer(false);
      break;
    case SignOutReturn::kB:
      if (!ok) VLOG(kLogError) << "ProfileManagerRequest: " << texts_.signOutError.toStdString();
      Emit("signin", SignInPayload());
      StartTimer(false);
      break;
    case SignOutReturn::kC:
      if (ok) {
        Emit("signin", SignInPayload());
      } else {
        VLOG(kLogError) << "ProfileManagerRequest: could not signout with status of vertx failed";
      }
      StartTimer(false);
      break;
    case SignOutReturn::kD:
      if (!ok) VLOG(kLogError) << "ProfileManagerRequest: vertx status signout failed.";
      Emit("signin", SignInPayload());
      StartTimer(false);
      break;
  }
}

// ---- What the core and the configuration report ----

void ProfileManagerRequest::SignalingUrl(const QString& signaling_url) {
  if (stopping_) return;
  if (Deferred([this, signaling_url] { SignalingUrl(signaling_url); })) return;
  const QString old = baseUrl_;
  // Removes every "/eventbus" in the address, which leaves the base that is compared with the old
  // one; an unchanged base causes no ping.
  baseUrl_ = QString(signaling_url).remove("/eventbus");
  if (baseUrl_ == old) return;
  if (Monitoring()) {
    VLOG(kLogInfo) << "ProfileManagerRequest: server changed, asking its status now";
    // The countdown belongs to the old server. A ping still in flight to it is superseded by the
    // new request's generation.
    pingTimer_->stop();
    SignalingServerIsAvailable();
  }
}

void ProfileManagerRequest::FirstBoot(bool first) {
  if (Deferred([this, first] { FirstBoot(first); })) return;
  // Set after the deferral test, so actions that arrived earlier still run with the old value.
  firstBoot_ = first;
  StartTimer(true);
}

void ProfileManagerRequest::VertxStatus(const Json::Value& conection_info) {
  if (stopping_) return;
  if (Deferred([this, conection_info] { VertxStatus(conection_info); })) return;
  VLOG(kLogInfo) << "ProfileManagerRequest::VertxStatus " << WriteCompactJson(conection_info);
  JsonFields fields(conection_info);
  // A missing member is logged but does not end the report: without a type no branch below
  // matches.
  if (!fields.Has("type")) {
    VLOG(kLogError)
        << "ProfileManagerRequest: vertx status, missing parameter connection info type";
  }
  if (!fields.Has("is_signout")) {
    VLOG(kLogError)
        << "ProfileManagerRequest: vertx status missing parameter connection info is_signout";
  }
  const std::string type = fields.String("type", JsonPresence::kOptional);
  const bool signOut = fields.Bool("is_signout", JsonPresence::kOptional);
  const bool notLoggedIn = fields.Bool("not_logged_in", JsonPresence::kOptional);
  const bool rejected = fields.Bool("rejected", JsonPresence::kOptional);
  if (!fields.Ok()) {
    // Read like a report of a type we do not know.
    VLOG(kLogWarning) << "ProfileManagerRequest: vertx status refused, " << fields.Problem();
    return;
  }
  // Stored only after all members proved readable, so a refused report leaves the earlier value in
  // place.
  signOutReported_ = signOut;
  if (type == "vertx_fail") {
    // The order decides when several flags are set: not_logged_in wins over rejected, and rejected
    // over a sign-out.
    if (notLoggedIn) {
      if (signOutReported_) automaticSignIn_ = false;
      // While the timer runs, repeated reports neither emit again nor push its end further away.
      if (!notLoggedInTimer_->isActive()) {
        Emit("server_not_available");
        notLoggedInTimer_->start();
      }
      VLOG(kLogError) << "ProfileManagerRequest: status of vertx is not_logged_in with "
                         "user_session is "
                      << TokenTailForLog(sessionCookie_.toStdString()) << ", is signout "
                      << (signOutReported_ ? 1 : 0);
    } else if (rejected) {
      VLOG(kLogWarning)
          << "ProfileManagerRequest: the bridge refused an address, staying signed in.";
    } else if (signOutReported_) {
      automaticSignIn_ = false;
      SignOut([this](const Json::Value& out) { SignOutReturnStep(SignOutReturn::kC, out); });
    } else {
      // True makes the ping check the session, so a bus that failed for a passing reason can lead
      // back to "join".
      StartTimer(true);
    }
  } else if (type == "vertx_close") {
    if (signOutReported_) {
      automaticSignIn_ = false;
      SignOut([this](const Json::Value& out) { SignOutReturnStep(SignOutReturn::kD, out); });
    } else {
      Emit("server_not_available");
      StartTimer(true);
    }
    VLOG(kLogInfo) << "ProfileManagerRequest: vertx status close";
  } else if (type == "vertx_open") {
    automaticSignIn_ = true;
    neverConnected_ = false;
    // The user data is asked for only once an open ping cycle has ended, so that its steps cannot
    // interfere with this answer.
    StopTimer(
        [this] { GetUserData([this](const Json::Value& result) { OpenUserDataStep(result); }); });
  }
}

void ProfileManagerRequest::OpenUserDataStep(const Json::Value& result) {
  const std::string status = JsonMembers(result).String("status", "error");
  if (status == "ok") {
    const Json::Value userData = result["user_data"];
    JsonFields fields(userData);
    userName_ = QString::fromStdString(fields.String("username", JsonPresence::kOptional));
    userEmail_ = QString::fromStdString(fields.String("email", JsonPresence::kOptional));
    // Monitoring stays off after this, as after "maintenance": the StopTimer of "vertx_open"
    // stands until something starts the timer again.
    Emit("user_data", userData);
  } else if (status == "error") {
    VLOG(kLogError) << "ProfileManagerRequest: vertx status get user data failed.";
    Emit("signin", SignInPayload());
    StartTimer(false);
  } else if (status == "maintenance") {
    Json::Value data(Json::objectValue);
    data["message"] = result["message"].isString() ? result["message"].asString() : std::string();
    Emit("maintenance", data);
  } else if (status == "unauthorized") {
    // No timer here: the kB step shows the sign-in page and restarts monitoring once the sign-out
    // has answered.
    SignOut([this](const Json::Value& out) { SignOutReturnStep(SignOutReturn::kB, out); });
  } else if (status == "waiting") {
    StartTimer(true);
  }
}

void ProfileManagerRequest::TimeoutNotLoggedIn() {
  SignOut([this](const Json::Value& result) {
    if (JsonMembers(result).String("status", "error") == "ok") {
      VLOG(kLogError) << "ProfileManagerRequest: vertx status, signout not logged in.";
    } else {
      VLOG(kLogError) << "ProfileManagerRequest: vertx status, signout not logged in failed.";
    }
    // Emitted whether the sign-out worked or not; the result only changes the log line.
    Emit("not_logged_in");
  });
}
