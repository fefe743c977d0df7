/*
 * Checks a reply body in stages: size, then JSON syntax, then an object at the top.
 * ParseReplyObject builds on ParseReplyJson, and neither touches `problem` on success, so a fresh
 * ReplyReading keeps kNone.
 */
#include "gui/account/reply-reading.h"

#include "common/foundation/json-checked.h"

const char* ReplyProblemName(ReplyProblem problem) {
  switch (problem) {
    case ReplyProblem::kNone:
      return "none";
    case ReplyProblem::kTooLarge:
      return "too large";
    case ReplyProblem::kNotJson:
      return "not JSON";
    case ReplyProblem::kNotObject:
      return "not an object";
    case ReplyProblem::kWrongType:
      return "a member of the wrong type";
    case ReplyProblem::kIncomplete:
      return "incomplete";
  }
  // Reached only by a value outside the enumeration; having no default label lets the compiler
  // warn about an unhandled enumerator.
  return "unknown";
}

bool ParseReplyJson(const std::optional<std::string>& body, Json::Value* root,
                    ReplyProblem* problem, std::string* detail) {
  if (!body) {
    *problem = ReplyProblem::kTooLarge;
    *detail = "the body is larger than 1 MiB";
    return false;
  }
  if (!ParseJsonText(*body, root, detail)) {
    *problem = ReplyProblem::kNotJson;
    return false;
  }
  return true;
}

bool ParseReplyObject(const std::optional<std::string>& body, Json::Value* root,
                      ReplyProblem* problem, std::string* detail) {
  if (!ParseReplyJson(body, root, problem, detail)) return false;
  // A body such as [] parses but is refused here.
  if (!root->isObject()) {
    *problem = ReplyProblem::kNotObject;
    *detail = "the body is not a JSON object";
    return false;
  }
  return true;
}
