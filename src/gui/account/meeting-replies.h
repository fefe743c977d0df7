#pragma once

// The bodies of the 200 answers to the instant meeting and the scheduled meeting requests.

#include <optional>
#include <string>

#include "gui/account/reply-reading.h"

// "/account/meeting/instant" or "/api/meeting/instant".
struct InstantMeetingReply {
  std::string token;    // never empty
  std::string joinUrl;  // "joinUrl", never empty

  friend bool operator==(const InstantMeetingReply&, const InstantMeetingReply&) = default;
};
// "token" and "joinUrl" are read as text (a number or a flag as its JSON text, null as empty).
// Refused when not an object, when either is an array or an object (kWrongType) and when
// either is empty or absent (kIncomplete).
ReplyReading<InstantMeetingReply> ReadInstantMeetingReplyBody(
    const std::optional<std::string>& body);

// "/app/profile/schedule-meeting/<means>".
struct ScheduledMeetingReply {
  std::string url;  // never empty

  friend bool operator==(const ScheduledMeetingReply&, const ScheduledMeetingReply&) = default;
};
// Refused when not an object, when "url" is not a string (kWrongType) and when it is absent or
// empty (kIncomplete).
ReplyReading<ScheduledMeetingReply> ReadScheduledMeetingReplyBody(
    const std::optional<std::string>& body);
