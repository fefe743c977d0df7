/*
 * Maps the status code and body of an answered request to the JSON document that reports its
 * outcome. The functions build on ErrorResult() and overwrite its status only for outcomes they
 * recognise, so an unexpected code or a refused body falls through as an error. Where a body
 * matters, its reader runs only after a 200, and Accepted() is tested before the optional reply is
 * dereferenced. They share no mutable state, so they can be called in any order.
 */
#include "gui/account/reply-results.h"

#include "common/foundation/log-message.h"
#include "gui/account/action-arguments.h"
#include "gui/account/meeting-replies.h"
#include "gui/account/profile-replies.h"
#include "gui/account/sign-up-replies.h"

namespace {

// A reply step's own log texts: its name when finished, when failed, and the whole start of
// its parsing-error line (the status code follows each).
struct FinishedLines {
  const char* finished;
  const char* failed;
  const char* parseFailed;
};

// Whether the reply is a 200 one, logged with `lines` either way.
bool FinishedOk(int code, const FinishedLines& lines) {
  // Only 200 passes: a 204, or the -1 that stands for no reply, is logged as a failure too.
  if (code != 200) {
    VLOG(kLogError) << "ProfileManagerRequest: " << lines.failed << ", status code is " << code;
    return false;
  }
  VLOG(kLogVerbose) << "ProfileManagerRequest: " << lines.finished << ", status code is " << code;
  return true;
}

// The error line of a 200 reply whose body was refused.
void LogRefusedBody(const char* name, int code) {
  VLOG(kLogError) << "ProfileManagerRequest: " << name
                  << " finished failed, parsing error, status code is " << code;
}

}  // namespace

// ---- Sign-up, codes and recovery ----

Json::Value TicketReplyResult(const char* name, int code, const ReplyBody& body) {
  // Logged before the code is examined, so this line appears for failures as well and is the only
  // one for a code other than 200.
  VLOG(kLogVerbose) << "ProfileManagerRequest: " << name << " finished, status code is " << code;
  Json::Value result = ErrorResult();
  if (code != 200) return result;
  const ReplyReading<TicketReply> reading = ReadTicketReplyBody(body);
  if (!reading.Accepted()) {
    LogRefusedBody(name, code);
    return result;
  }
  // The two branches fill different members: the e-mail address goes out only with "ok", the
  // reason only with a refusal, whose status is still the one from ErrorResult().
  if (reading.reply->accepted) {
    result["status"] = "ok";
    result["email"] = reading.reply->email;
  } else {
    result["reason"] = reading.reply->reason;
  }
  return result;
}

Json::Value EmailCodeReplyResult(const char* name, int code, const ReplyBody& body) {
  VLOG(kLogVerbose) << "ProfileManagerRequest: " << name << " finished, status code is " << code;
  Json::Value result = ErrorResult();
  // Without a 200 the body is not parsed, so even a reason inside it would not reach the result.
  if (code != 200) return result;
  const ReplyReading<EmailCodeReply> reading = ReadEmailCodeReplyBody(body);
  if (!reading.Accepted()) {
    LogRefusedBody(name, code);
    return result;
  }
  // Accepted() above guarantees that the optional holds a reply; the reference stays valid because
  // `reading` lives until the function returns.
  const EmailCodeReply& read = *reading.reply;
  if (!read.accepted) {
    result["reason"] = read.reason;
    return result;
  }
  // From here on the code was accepted, so the ticket, the retry delay and the remaining attempts
  // are handed on together; a refusal has already left with its reason alone.
  result["status"] = "ok";
  result["result"] = read.result;
  result["ticket"] = read.ticket;
  result["account_types"] = read.accountTypes;
  result["retry_after"] = read.retryAfter;
  result["remaining_attempts"] = read.remainingAttempts;
  return result;
}

Json::Value PasswordLostReplyResult(int code, const ReplyBody& body) {
  static constexpr FinishedLines kPasswordLostLines{
      "password lost finished", "password lost finished failed",
      "password lost finished failed,  parsing error and status code is "};
  Json::Value result = ErrorResult();
  if (FinishedOk(code, kPasswordLostLines)) {
    const ReplyReading<PasswordLostReply> reading = ReadPasswordLostReplyBody(body);
    using Status = PasswordLostReply::Status;
    // This test has to come first, since the branches after it dereference the reply, which is
    // empty when refused.
    if (!reading.Accepted()) {
      // The literal equals `code` here, because FinishedOk lets nothing but 200 through.
      VLOG(kLogError) << "ProfileManagerRequest: " << kPasswordLostLines.parseFailed << 200;
    } else if (reading.reply->status == Status::kOk) {
      result["status"] = "ok";
    } else if (reading.reply->status == Status::kMaintenance) {
      result["status"] = "maintenance";
      // The server's maintenance text travels as "message", apart from the "reason" of an ordinary
      // refusal, so the two cases have different members as well as different statuses.
      result["message"] = reading.reply->maintenanceMessage;
    } else {
      // The status stays "error"; only the server's reason is added.
      result["reason"] = reading.reply->reason;
    }
  }
  return result;
}

Json::Value ValidationEmailReplyResult(int code, const ReplyBody& body) {
  static constexpr FinishedLines kValidationEmailLines{
      "send account validation finished", "send account validation email finished failed",
      "send account validation email finished failed, parsing error, status code is "};
  Json::Value result = ErrorResult();
  if (FinishedOk(code, kValidationEmailLines)) {
    const ReplyReading<ValidationEmailReply> reading = ReadValidationEmailReplyBody(body);
    // Three outcomes but two results: a refused body is logged and a reply that says "not sent" is
    // not, yet both leave the error result as it is.
    if (!reading.Accepted()) {
      VLOG(kLogError) << "ProfileManagerRequest: " << kValidationEmailLines.parseFailed << 200;
    } else if (reading.reply->sent) {
      result["status"] = "ok";
    }
  }
  return result;
}

// ---- Profile ----

Json::Value ChangePasswordReplyResult(int code, const ReplyBody& body,
                                      const std::string& newPassword) {
  Json::Value result = ErrorResult();
  // Present in every outcome, so a reader of the result finds the member even after a failure;
  // only a confirmed change fills it.
  result["password"] = "";
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: change password finished, status code is " << code;
    const ReplyReading<ChangePasswordReply> reading = ReadChangePasswordReplyBody(body);
    using Outcome = ChangePasswordReply::Outcome;
    // A broken body and a refusal by the server stay apart: with code 200, [] keeps "error", {}
    // gives "password_error", and a substatus of "blacklisted_password" gives
    // "password_blacklisted".
    if (!reading.Accepted()) {
      VLOG(kLogError)
          << "ProfileManagerRequest: change password failed, parsing error, status code is "
          << code;
    } else if (reading.reply->outcome == Outcome::kChanged) {
      result["status"] = "ok";
      // The reply carries only an outcome, so the new password has to come from the caller.
      result["password"] = newPassword;
    } else if (reading.reply->outcome == Outcome::kBlacklisted) {
      result["status"] = "password_blacklisted";
    } else {
      result["status"] = "password_error";
    }
  } else if (code == 401) {
    VLOG(kLogError) << "ProfileManagerRequest: change password is unauthorized, status code is "
                    << code;
    // Decided by the code alone; the body of a 401 is not read.
    result["status"] = "unauthorized";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: change password failed, status code is " << code;
  }
  return result;
}

Json::Value ChangeUsernameReplyResult(int code, const ReplyBody& body,
                                      const std::string& heldName) {
  Json::Value result = ErrorResult();
  // Stays empty for a refused body, a 401 and other failing codes; a 200 with a readable body
  // replaces it.
  result["username"] = "";
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: change username finished, status code is " << code;
    const ReplyReading<ChangeUsernameReply> reading = ReadChangeUsernameReplyBody(body);
    if (!reading.Accepted()) {
      VLOG(kLogError) << "ProfileManagerRequest: change username finished failed, parsing error, "
                         "status code is "
                      << code;
    } else if (reading.reply->changed) {
      result["status"] = "ok";
      // The server's version of the name, which is "Local user" when the reply omits the member.
      result["username"] = reading.reply->username;
    } else {
      result["status"] = "username_error";
      // A refused change gives back the name the caller passed in, not the one in the reply, even
      // if the reply holds one.
      result["username"] = heldName;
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
  return result;
}

Json::Value DisconnectAllReplyResult(int code, const ReplyBody& body) {
  Json::Value result = ErrorResult();
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: disconnect all finished, status code is " << code;
    const ReplyReading<DisconnectAllReply> reading = ReadDisconnectAllReplyBody(body);
    // The reader refuses only what is not an object. {"status":5} is therefore accepted with
    // disconnected = false and ends in the "unknown error" branch below, not in this one.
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
    // A 401 differs from other failures only in the log: the result keeps "error", whereas the
    // password and username results say "unauthorized".
    VLOG(kLogError) << "ProfileManagerRequest: disconnect all finished, not authed 401.";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: disconnect all finished failed, status code is "
                    << code;
  }
  return result;
}

Json::Value AuthTokenReplyResult(int code, const ReplyBody& body) {
  Json::Value result = ErrorResult();
  result["token"] = "";
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: get auth token finished, status code is " << code;
    const ReplyReading<AuthTokenReply> reading = ReadAuthTokenReplyBody(body);
    // An accepted reading has a non-empty token, because the reader refuses an empty one as
    // kIncomplete; "ok" therefore never goes out with an empty token.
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
    // As with disconnect-all, the missing sign-in shows only in the log; the status stays "error"
    // and the token empty.
    VLOG(kLogError) << "ProfileManagerRequest: get auth token finished, not authed 401.";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: get auth token finished failed, status code is "
                    << code;
  }
  return result;
}

Json::Value MarketingEmailsReplyResult(int code) {
  Json::Value result = ErrorResult();
  if (code == 200) {
    // The code alone settles the outcome, and success is the one case here that logs nothing.
    result["status"] = "ok";
  } else if (code == 401) {
    VLOG(kLogError) << "ProfileManagerRequest: opt marketing emails, status code is " << code;
    result["status"] = "unauthorized";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: opt marketing emails failed, status code is "
                    << code;
  }
  return result;
}

// ---- Meetings, reports and ratings ----

Json::Value InstantMeetingReplyResult(int code, const ReplyBody& body) {
  Json::Value result = ErrorResult();
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: ask instant meeting finished, status code is "
                      << code;
    const ReplyReading<InstantMeetingReply> reading = ReadInstantMeetingReplyBody(body);
    // Token and link are set together or not at all. The split between the two failure branches
    // below affects only the log text; both leave "error" in the result.
    if (reading.Accepted()) {
      result["status"] = "ok";
      result["token"] = reading.reply->token;
      result["url"] = reading.reply->joinUrl;
    } else if (reading.problem == ReplyProblem::kTooLarge ||
               reading.problem == ReplyProblem::kNotJson) {
      VLOG(kLogError)
          << "ProfileManagerRequest: ask instant meeting failed, parsing error, status_code is "
          << code;
    } else {
      // JSON without a usable token and link (JSON that is no object has neither).
      VLOG(kLogError)
          << "ProfileManagerRequest: ask instant meeting failed, url is empty, status code is "
          << code;
    }
  } else if (code == 409) {
    // A 409 is an expected answer with a status of its own, so it is logged as a warning instead
    // of an error.
    VLOG(kLogWarning)
        << "ProfileManagerRequest: ask instant meeting refused, the user hosts another session";
    result["status"] = "hosting_elsewhere";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: ask instant meeting finished, status code is "
                    << code;
  }
  return result;
}

Json::Value ScheduledMeetingReplyResult(int code, const ReplyBody& body) {
  Json::Value result = ErrorResult();
  if (code == 200) {
    const ReplyReading<ScheduledMeetingReply> reading = ReadScheduledMeetingReplyBody(body);
    // The reason for a refusal is not told apart here: an oversized body, broken JSON and a
    // missing link all give the same log line and "error".
    if (reading.Accepted()) {
      result["status"] = "ok";
      result["url"] = reading.reply->url;
    } else {
      VLOG(kLogError) << "ProfileManagerRequest: schedule meeting, no url in the answer";
    }
  } else if (code == 404) {
    VLOG(kLogError) << "ProfileManagerRequest: schedule meeting, means not offered to the user";
    // For this request a 404 is an answer about the user's options, so it gets its own status and
    // is not lumped together with the failures below.
    result["status"] = "unavailable";
  } else if (code == 401) {
    VLOG(kLogError) << "ProfileManagerRequest: schedule meeting, not signed in";
    result["status"] = "unauthorized";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: schedule meeting failed, status code is " << code;
  }
  return result;
}

Json::Value ReportIssueReplyResult(int code) {
  Json::Value result = ErrorResult();
  // Success is 204 for this request, so a 200 counts as a failure, the reverse of
  // RatingReportReplyResult.
  if (code == 204) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: report issue finished, status code is " << code;
    result["status"] = "ok";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: report issue finished, status code is " << code;
  }
  return result;
}

Json::Value RatingReportReplyResult(int code) {
  Json::Value result = ErrorResult();
  // Here 200 is the success code, and a 204 would be reported as an error.
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: send rating report finished, status code is "
                      << code;
    result["status"] = "ok";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: send rating report finished, status code is "
                    << code;
  }
  return result;
}
