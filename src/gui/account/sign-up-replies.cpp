/*
 * Reads the bodies of the sign-up, ticket, e-mail code, password recovery and validation e-mail
 * answers. The readers share one path: ParseReplyObject either yields an object or fills the
 * reading that is returned at once, then the members are copied into a reply struct. All but the
 * last reader collect type errors in a JsonFields and test it once at the end, so a reply is never
 * handed out half read.
 */
#include "gui/account/sign-up-replies.h"

#include "common/foundation/json-checked.h"
#include "common/foundation/json-read.h"

namespace {

constexpr JsonPresence kOptional = JsonPresence::kOptional;

}  // namespace

ReplyReading<SignUpReply> ReadSignUpReplyBody(const std::optional<std::string>& body) {
  using Reading = ReplyReading<SignUpReply>;
  Reading reading;
  Json::Value root;
  if (!ParseReplyObject(body, &root, &reading)) return reading;
  JsonFields fields(root);
  SignUpReply reply;
  // The body {} is thus a readable reply whose result is "error", not a refused one.
  reply.result = fields.String("result", kOptional, "error");
  reply.subresult = fields.String("subresult", kOptional);
  reply.emailVerificationNeeded = fields.Bool("email_verification_needed", kOptional);
  reply.maintenanceMessage = fields.String("maintenance_message", kOptional);
  if (!fields.Ok()) return Reading::WrongType(fields.Problem());
  return Reading::Read(std::move(reply));
}

ReplyReading<TicketReply> ReadTicketReplyBody(const std::optional<std::string>& body) {
  using Reading = ReplyReading<TicketReply>;
  Reading reading;
  Json::Value root;
  if (!ParseReplyObject(body, &root, &reading)) return reading;
  JsonFields fields(root);
  TicketReply reply;
  // Only the exact text "ok" accepts; an absent "status" becomes "error" and compares unequal.
  reply.accepted = fields.String("status", kOptional, "error") == "ok";
  reply.email = fields.String("email", kOptional);
  reply.reason = fields.String("reason", kOptional);
  // Both texts above are read whatever the status, so a "reason" that is not text refuses even an
  // accepted ticket.
  if (!fields.Ok()) return Reading::WrongType(fields.Problem());
  return Reading::Read(std::move(reply));
}

ReplyReading<EmailCodeReply> ReadEmailCodeReplyBody(const std::optional<std::string>& body) {
  using Reading = ReplyReading<EmailCodeReply>;
  Reading reading;
  Json::Value root;
  if (!ParseReplyObject(body, &root, &reading)) return reading;
  JsonFields fields(root);
  EmailCodeReply reply;
  reply.accepted = fields.String("status", kOptional, "error") == "ok";
  // The status decides which members are looked at, and a member that is not read cannot refuse
  // the reply: with "status" "ok", a numeric "reason" does no harm.
  if (reply.accepted) {
    reply.result = fields.String("result", kOptional);
    reply.ticket = fields.String("ticket", kOptional);
    reply.accountTypes = fields.Value("account_types", kOptional);
    reply.retryAfter = fields.Int("retry_after", kOptional);
    reply.remainingAttempts = fields.Int("remaining_attempts", kOptional);
  } else {
    reply.reason = fields.String("reason", kOptional);
  }
  if (!fields.Ok()) return Reading::WrongType(fields.Problem());
  return Reading::Read(std::move(reply));
}

ReplyReading<PasswordLostReply> ReadPasswordLostReplyBody(const std::optional<std::string>& body) {
  using Reading = ReplyReading<PasswordLostReply>;
  Reading reading;
  Json::Value root;
  if (!ParseReplyObject(body, &root, &reading)) return reading;
  JsonFields fields(root);
  PasswordLostReply reply;
  // Kept as text until the type check has passed, then mapped to the enum below.
  const std::string status = fields.String("status", kOptional, "error");
  reply.maintenanceMessage = fields.String("maintenance_message", kOptional);
  reply.reason = fields.String("reason", kOptional);
  if (!fields.Ok()) return Reading::WrongType(fields.Problem());
  using Status = PasswordLostReply::Status;
  // "maintenance" gives kMaintenance, while "error", the default for an absent member, ends in
  // kOther with every other word.
  reply.status = status == "ok"            ? Status::kOk
                 : status == "maintenance" ? Status::kMaintenance
                                           : Status::kOther;
  return Reading::Read(std::move(reply));
}

ReplyReading<ValidationEmailReply> ReadValidationEmailReplyBody(
    const std::optional<std::string>& body) {
  using Reading = ReplyReading<ValidationEmailReply>;
  Reading reading;
  Json::Value root;
  if (!ParseReplyObject(body, &root, &reading)) return reading;
  // There is no JsonFields and so no type check: once the body is an object, {"status": 5} reads
  // as not sent.
  ValidationEmailReply reply;
  // Read leniently, as the handler always has: only the text "ok" sends.
  reply.sent = JsonMembers(root).String("status", "error") == "ok";
  return Reading::Read(reply);
}
