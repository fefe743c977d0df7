#pragma once

// The bodies of the 200 answers to sign-up, the e-mail code protocol, the ticket requests
// (sign-up completion and password reset), password recovery and the validation e-mail. Text
// members are empty when absent unless said otherwise.

#include <cstdint>
#include <optional>
#include <string>

#include <json/value.h>

#include "gui/account/reply-reading.h"

// "/app/signup": the server's own result word is passed on as the request's status.
struct SignUpReply {
  std::string result = "error";  // "result"
  std::string subresult;         // "subresult"
  bool emailVerificationNeeded = false;
  std::string maintenanceMessage;

  friend bool operator==(const SignUpReply&, const SignUpReply&) = default;
};
// Refused when not an object or a member is of another type.
ReplyReading<SignUpReply> ReadSignUpReplyBody(const std::optional<std::string>& body);

// "/app/signup/complete" and "/app/password-reset/complete".
struct TicketReply {
  bool accepted = false;  // "status" is "ok"
  std::string email;      // the account's address, for an accepted ticket
  std::string reason;     // why the server refused it: "password", "ticket", ...

  friend bool operator==(const TicketReply&, const TicketReply&) = default;
};
// Refused when not an object or any of "status", "email", "reason" is not text.
ReplyReading<TicketReply> ReadTicketReplyBody(const std::optional<std::string>& body);

// "/app/email-code/request" and "/app/email-code/verify".
struct EmailCodeReply {
  bool accepted = false;  // "status" is "ok"; the members below but `reason` are read only then
  std::string result;     // "sent", "throttled", "valid", "expired", ...
  std::string ticket;
  Json::Value accountTypes;  // passed on unchanged; null when absent
  int32_t retryAfter = 0;
  int32_t remainingAttempts = 0;
  std::string reason;  // read only when not accepted

  friend bool operator==(const EmailCodeReply&, const EmailCodeReply&) = default;
};
// Refused when not an object or a member that is read is of another type.
ReplyReading<EmailCodeReply> ReadEmailCodeReplyBody(const std::optional<std::string>& body);

// "/app/password-lost".
struct PasswordLostReply {
  enum class Status { kOk, kMaintenance, kOther };
  Status status = Status::kOther;  // "status": "ok", "maintenance" or anything else (absent)
  std::string maintenanceMessage;
  std::string reason;  // "unknown_user" for an address without an account

  friend bool operator==(const PasswordLostReply&, const PasswordLostReply&) = default;
};
// Refused when not an object or any of its three members is not text.
ReplyReading<PasswordLostReply> ReadPasswordLostReplyBody(const std::optional<std::string>& body);

// "/app/send-account-validation-email".
struct ValidationEmailReply {
  bool sent = false;  // "status" is the text "ok"; a "status" of another type is not "ok"

  friend bool operator==(const ValidationEmailReply&, const ValidationEmailReply&) = default;
};
// Refused only when not an object.
ReplyReading<ValidationEmailReply> ReadValidationEmailReplyBody(
    const std::optional<std::string>& body);
