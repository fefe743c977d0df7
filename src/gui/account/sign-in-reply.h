#pragma once

// The body of a 200 answer to any of the five sign-in requests.

#include <optional>
#include <string>

#include "gui/account/reply-reading.h"

// Each member has its default when absent; a flag may come as a number (true when not zero).
struct SignInReply {
  bool authed = false;
  bool emailVerificationNeeded = false;
  bool maintenance = false;
  std::string maintenanceMessage;
  bool createdFirstAccount = false;

  friend bool operator==(const SignInReply&, const SignInReply&) = default;
};

// Refused when not a JSON object, or when a member is of another type (a flag as text, a
// message that is not text): such a reply reads like one that does not parse.
ReplyReading<SignInReply> ReadSignInReplyBody(const std::optional<std::string>& body);
