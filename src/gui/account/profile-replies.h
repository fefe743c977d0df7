#pragma once

// The bodies of the 200 answers to a signed-in user's profile requests and to the user data
// request. Text members are empty when absent unless said otherwise.

#include <optional>
#include <string>

#include <json/value.h>

#include "gui/account/reply-reading.h"

// "/app/profile/change-password".
struct ChangePasswordReply {
  enum class Outcome {
    kChanged,      // "status" "ok"
    kBlacklisted,  // refused, "substatus" "blacklisted_password"
    kRefused,      // refused for another reason
  };
  Outcome outcome = Outcome::kRefused;

  friend bool operator==(const ChangePasswordReply&, const ChangePasswordReply&) = default;
};
// Refused when not an object or "status" or "substatus" is not text.
ReplyReading<ChangePasswordReply> ReadChangePasswordReplyBody(
    const std::optional<std::string>& body);

// "/app/profile/change-username".
struct ChangeUsernameReply {
  bool changed = false;                 // "status" "ok"
  std::string username = "Local user";  // the name the server holds now

  friend bool operator==(const ChangeUsernameReply&, const ChangeUsernameReply&) = default;
};
// Refused when not an object or "status" or "username" is not text.
ReplyReading<ChangeUsernameReply> ReadChangeUsernameReplyBody(
    const std::optional<std::string>& body);

// "/app/profile/disconnect-all".
struct DisconnectAllReply {
  bool disconnected = false;  // "status" is the text "ok"; of another type it is not "ok"

  friend bool operator==(const DisconnectAllReply&, const DisconnectAllReply&) = default;
};
// Refused only when not an object.
ReplyReading<DisconnectAllReply> ReadDisconnectAllReplyBody(const std::optional<std::string>& body);

// "/app/profile/get-auth-token".
struct AuthTokenReply {
  std::string token;  // never empty

  friend bool operator==(const AuthTokenReply&, const AuthTokenReply&) = default;
};
// Refused when not an object, when "token" is not text (kWrongType) and when it is absent or
// empty (kIncomplete).
ReplyReading<AuthTokenReply> ReadAuthTokenReplyBody(const std::optional<std::string>& body);

// "/app/profile/get-user-data".
struct UserDataReply {
  enum class Status { kUserData, kMaintenance, kOther };
  Status status = Status::kOther;  // "status": "user_data", "maintenance" or anything else
  std::string maintenanceMessage;
  Json::Value userData;  // "user_data" unchanged (null when absent), for Status::kUserData
  // The user data's "language" when it is an object holding that member as text.
  std::optional<std::string> language;

  friend bool operator==(const UserDataReply&, const UserDataReply&) = default;
};
// Refused when not an object or "status" or "maintenance_message" is not text.
ReplyReading<UserDataReply> ReadUserDataReplyBody(const std::optional<std::string>& body);
