/*
 * Turns the JSON bodies of profile answers into typed replies, or into refusals that carry a
 * reason. ParseReplyObject first rejects what is not an object; the strict readers then fetch
 * members through JsonFields and ask Ok() once, after the last fetch and before a reply is
 * returned. ReadDisconnectAllReplyBody goes through JsonMembers instead and has no such check.
 */
#include "gui/account/profile-replies.h"

#include "common/foundation/json-checked.h"
#include "common/foundation/json-read.h"

namespace {

// An optional member that is absent takes its fallback; only one of the wrong type makes the
// reading fail.
constexpr JsonPresence kOptional = JsonPresence::kOptional;

}  // namespace

ReplyReading<ChangePasswordReply> ReadChangePasswordReplyBody(
    const std::optional<std::string>& body) {
  using Reading = ReplyReading<ChangePasswordReply>;
  Reading reading;
  Json::Value root;
  // ParseReplyObject has already stored the problem and its detail in `reading`, so returning it
  // is the refusal.
  if (!ParseReplyObject(body, &root, &reading)) return reading;
  JsonFields fields(root);
  const std::string status = fields.String("status", kOptional, "error");
  const std::string substatus = fields.String("substatus", kOptional);
  if (!fields.Ok()) return Reading::WrongType(fields.Problem());
  using Outcome = ChangePasswordReply::Outcome;
  ChangePasswordReply reply;
  // "ok" wins whatever the substatus says. {"status":"error","substatus":"blacklisted_password"}
  // gives kBlacklisted, while {} reads as "error" with an empty substatus and gives kRefused.
  reply.outcome = status == "ok"                        ? Outcome::kChanged
                  : substatus == "blacklisted_password" ? Outcome::kBlacklisted
                                                        : Outcome::kRefused;
  return Reading::Read(reply);
}

ReplyReading<ChangeUsernameReply> ReadChangeUsernameReplyBody(
    const std::optional<std::string>& body) {
  using Reading = ReplyReading<ChangeUsernameReply>;
  Reading reading;
  Json::Value root;
  if (!ParseReplyObject(body, &root, &reading)) return reading;
  JsonFields fields(root);
  ChangeUsernameReply reply;
  reply.changed = fields.String("status", kOptional, "error") == "ok";
  // The fallback also serves a success: {"status":"ok"} gives changed = true with the name "Local
  // user".
  reply.username = fields.String("username", kOptional, "Local user");
  if (!fields.Ok()) return Reading::WrongType(fields.Problem());
  return Reading::Read(std::move(reply));
}

ReplyReading<DisconnectAllReply> ReadDisconnectAllReplyBody(
    const std::optional<std::string>& body) {
  using Reading = ReplyReading<DisconnectAllReply>;
  Reading reading;
  Json::Value root;
  if (!ParseReplyObject(body, &root, &reading)) return reading;
  DisconnectAllReply reply;
  // Read leniently, as the handler always has: anything but the text "ok" is a failure.
  reply.disconnected = JsonMembers(root).String("status", "error") == "ok";
  return Reading::Read(reply);
}

ReplyReading<AuthTokenReply> ReadAuthTokenReplyBody(const std::optional<std::string>& body) {
  using Reading = ReplyReading<AuthTokenReply>;
  Reading reading;
  Json::Value root;
  if (!ParseReplyObject(body, &root, &reading)) return reading;
  JsonFields fields(root);
  AuthTokenReply reply;
  reply.token = fields.String("token", kOptional);
  if (!fields.Ok()) return Reading::WrongType(fields.Problem());
  // The type is checked before emptiness, so {"token":5} is kWrongType while {} and {"token":""}
  // are kIncomplete. AuthTokenReplyResult relies on the difference when it decides what to log.
  if (reply.token.empty()) {
    return Reading::Refused(ReplyProblem::kIncomplete, "member \"token\" is missing or empty");
  }
  return Reading::Read(std::move(reply));
}

ReplyReading<UserDataReply> ReadUserDataReplyBody(const std::optional<std::string>& body) {
  using Reading = ReplyReading<UserDataReply>;
  Reading reading;
  Json::Value root;
  if (!ParseReplyObject(body, &root, &reading)) return reading;
  JsonFields fields(root);
  const std::string status = fields.String("status", kOptional, "error");
  UserDataReply reply;
  reply.maintenanceMessage = fields.String("maintenance_message", kOptional);
  if (!fields.Ok()) return Reading::WrongType(fields.Problem());
  using Status = UserDataReply::Status;
  if (status == "user_data") {
    reply.status = Status::kUserData;
    reply.userData = root.get("user_data", Json::Value());
    // Read through a const reference: a lookup must not add the member to what is passed on.
    const Json::Value& data = reply.userData;
    // isObject() comes first because jsoncpp cannot look up a name in an array or a text.
    // {"language":"fr"} gives "fr"; {"language":3} leaves the language unset, and the reply is
    // still accepted.
    if (data.isObject() && data["language"].isString())
      reply.language = data["language"].asString();
  } else if (status == "maintenance") {
    // The message was read above for every status, so only the state is set here; an unrecognised
    // status stays kOther.
    reply.status = Status::kMaintenance;
  }
  return Reading::Read(std::move(reply));
}
