/*
 * Turns the body of a meeting answer into a filled reply or a refusal that names the problem. Both
 * readers take the same path: ParseReplyObject settles a body that is no object, JsonFields
 * gathers type problems, and emptiness is tested last.
 */
#include "gui/account/meeting-replies.h"

#include "common/foundation/json-checked.h"

ReplyReading<InstantMeetingReply> ReadInstantMeetingReplyBody(
    const std::optional<std::string>& body) {
  using Reading = ReplyReading<InstantMeetingReply>;
  Reading reading;
  Json::Value root;
  if (!ParseReplyObject(body, &root, &reading)) return reading;
  JsonFields fields(root);
  InstantMeetingReply reply;
  // As text: an array or an object cannot be a link.
  reply.token = fields.Text("token", JsonPresence::kOptional);
  reply.joinUrl = fields.Text("joinUrl", JsonPresence::kOptional);
  // Types come before emptiness: with an array as "token" and no "joinUrl" the answer is
  // WrongType, not kIncomplete.
  if (!fields.Ok()) return Reading::WrongType(fields.Problem());
  if (reply.token.empty()) {
    return Reading::Refused(ReplyProblem::kIncomplete, "member \"token\" is missing or empty");
  }
  if (reply.joinUrl.empty()) {
    return Reading::Refused(ReplyProblem::kIncomplete, "member \"joinUrl\" is missing or empty");
  }
  return Reading::Read(std::move(reply));
}

ReplyReading<ScheduledMeetingReply> ReadScheduledMeetingReplyBody(
    const std::optional<std::string>& body) {
  using Reading = ReplyReading<ScheduledMeetingReply>;
  Reading reading;
  Json::Value root;
  if (!ParseReplyObject(body, &root, &reading)) return reading;
  JsonFields fields(root);
  ScheduledMeetingReply reply;
  // Stricter than the instant reply: a number such as 5 is a wrong type here, not the text "5".
  reply.url = fields.String("url", JsonPresence::kOptional);
  if (!fields.Ok()) return Reading::WrongType(fields.Problem());
  if (reply.url.empty()) {
    return Reading::Refused(ReplyProblem::kIncomplete, "member \"url\" is missing or empty");
  }
  return Reading::Read(std::move(reply));
}
