/*
 * Turns the body of a sign-in answer into a SignInReply, or into a reading that says why it could
 * not be read.
 */
#include "gui/account/sign-in-reply.h"

#include "common/foundation/json-checked.h"

ReplyReading<SignInReply> ReadSignInReplyBody(const std::optional<std::string>& body) {
  using Reading = ReplyReading<SignInReply>;
  Reading reading;
  Json::Value root;
  if (!ParseReplyObject(body, &root, &reading)) return reading;
  JsonFields fields(root);
  const auto optional = JsonPresence::kOptional;
  SignInReply reply;
  reply.authed = fields.Bool("authed", optional);
  reply.emailVerificationNeeded = fields.Bool("email_verification_needed", optional);
  reply.maintenance = fields.Bool("maintenance", optional);
  reply.maintenanceMessage = fields.String("maintenance_message", optional);
  reply.createdFirstAccount = fields.Bool("created_first_account", optional);
  // Tested once, after all the reads: one member of a wrong type discards the whole reply, the
  // well-formed members included.
  if (!fields.Ok()) return Reading::WrongType(fields.Problem());
  return Reading::Read(std::move(reply));
}
