#pragma once

#include <optional>
#include <string>

#include <json/value.h>

// The members of the server's status reply that the client reads.
struct StatusReply {
  bool authed = false;
  bool emailVerificationNeeded = false;
  bool localEnabled = true;
  bool accountCreation = false;  // only with localEnabled
  bool ldap = false, saml = false, oidc = false, mail = false, emailCode = false, saas = false;
  bool remoteDesktop = true;
  std::string updateUrl;
  bool accountDashboard = false;
};

// What a 200 status reply's body says.
struct StatusReplyReading {
  enum class Outcome {
    kUnparsable,  // not JSON, larger than the limit, or a member of the wrong type
    kOutdated,    // "app_protocol" missing, not an integer or below kOldestServerProtocol
    kOk,
  };
  Outcome outcome = Outcome::kUnparsable;
  int protocol = 1;     // as logged for an outdated server
  std::string problem;  // the reader's errors, for kUnparsable
  StatusReply reply;    // for kOk
};

inline constexpr int kOldestServerProtocol = 2;

// `body` is nothing when it exceeded the size limit. Never throws.
StatusReplyReading ReadStatusReplyBody(const std::optional<std::string>& body);
