/*
 * Reads the server's status reply in two stages: the protocol number is judged first, and the
 * other members are read only when it is recent enough. An outdated server is therefore reported
 * as such even if its other members have unexpected types.
 */
#include "gui/account/status-reply.h"

#include "common/foundation/json-checked.h"

StatusReplyReading ReadStatusReplyBody(const std::optional<std::string>& body) {
  // Starts as kUnparsable, so the early returns for a bad body need to set only the problem text.
  StatusReplyReading reading;
  if (!body) {
    reading.problem = "the body is larger than 1 MiB";
    return reading;
  }
  Json::Value root;
  if (!ParseJsonText(*body, &root, &reading.problem)) return reading;
  // JSON that is not an object, such as [], gets a null protocol here and ends as outdated, not as
  // unparsable.
  const Json::Value protocol = root.isObject() ? root["app_protocol"] : Json::Value();
  if (!protocol.isInt() || protocol.asInt() < kOldestServerProtocol) {
    reading.outcome = StatusReplyReading::Outcome::kOutdated;
    // Protocol 1 and a missing protocol are both reported as 1.
    reading.protocol = protocol.isInt() ? protocol.asInt() : 1;
    return reading;
  }
  JsonFields fields(root);
  StatusReply& reply = reading.reply;
  const auto optional = JsonPresence::kOptional;
  reply.authed = fields.Bool("authed", optional);
  reply.emailVerificationNeeded = fields.Bool("email_verification_needed", optional);
  reply.localEnabled = fields.Bool("local_enabled", optional, true);
  // Needs localEnabled, read just above. The member is read on the left of the && so that its type
  // is checked even when local accounts are off.
  reply.accountCreation =
      fields.Bool("account_creation_is_enabled", optional) && reply.localEnabled;
  reply.ldap = fields.Bool("ldap_enabled", optional);
  reply.saml = fields.Bool("saml_enabled", optional);
  reply.oidc = fields.Bool("oidc_enabled", optional);
  reply.mail = fields.Bool("mail_is_enabled", optional);
  reply.emailCode = fields.Bool("email_code_is_enabled", optional);
  reply.saas = fields.Bool("is_saas", optional);
  reply.remoteDesktop = fields.Bool("remote_desktop_is_enabled", optional, true);
  reply.updateUrl = fields.String("update_url", optional);
  reply.accountDashboard = fields.Bool("account_dashboard_is_enabled", optional);
  // The outcome is still kUnparsable here, and the reply may be partly filled: callers must look
  // at the outcome first.
  if (!fields.Ok()) {
    reading.problem = fields.Problem();
    return reading;
  }
  reading.outcome = StatusReplyReading::Outcome::kOk;
  return reading;
}
