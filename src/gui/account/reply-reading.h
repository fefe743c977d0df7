#pragma once

// What the readers of the account server's reply bodies share: a reply is either read into its
// members or refused with a reason, and a reader never throws, whatever the body holds.

#include <optional>
#include <string>
#include <utility>

#include <json/value.h>

// Why a reply body was refused.
enum class ReplyProblem {
  kNone,
  kTooLarge,    // over the 1 MiB limit (the body is not kept)
  kNotJson,     // not JSON text (an empty body, an HTML page)
  kNotObject,   // JSON, but not an object
  kWrongType,   // a member of another type than the one read
  kIncomplete,  // a member that the reply is for is missing or empty
};

const char* ReplyProblemName(ReplyProblem problem);

template <typename Reply>
struct ReplyReading {
  std::optional<Reply> reply;  // the members read; nothing when refused
  ReplyProblem problem = ReplyProblem::kNone;
  std::string detail;  // the JSON reader's or the member reader's words; never a member's value

  bool Accepted() const { return reply.has_value(); }
  static ReplyReading Refused(ReplyProblem why, std::string words) {
    ReplyReading reading;
    reading.problem = why;
    reading.detail = std::move(words);
    return reading;
  }
  // A member of another type, in JsonFields' words.
  static ReplyReading WrongType(std::string problem) {
    return Refused(ReplyProblem::kWrongType, std::move(problem));
  }
  static ReplyReading Read(Reply members) {
    ReplyReading reading;
    reading.reply = std::move(members);
    return reading;
  }
};

// Parses a reply body (`body` is nothing when it exceeded the limit) into `root`. On failure
// gives the problem (kTooLarge or kNotJson) and the reader's words.
bool ParseReplyJson(const std::optional<std::string>& body, Json::Value* root,
                    ReplyProblem* problem, std::string* detail);
// The same, also refusing JSON that is not an object (kNotObject).
bool ParseReplyObject(const std::optional<std::string>& body, Json::Value* root,
                      ReplyProblem* problem, std::string* detail);
// ParseReplyObject with the refusal kept in `reading`.
template <typename Reply>
bool ParseReplyObject(const std::optional<std::string>& body, Json::Value* root,
                      ReplyReading<Reply>* reading) {
  return ParseReplyObject(body, root, &reading->problem, &reading->detail);
}
