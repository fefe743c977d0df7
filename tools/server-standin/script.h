#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

// One scripted answer: what a request that matches gets.
struct Rule {
  std::string method;        // "*" matches every method
  std::string target;        // exact request target (path and query)
  std::string targetPrefix;  // used instead of `target` when set
  std::optional<std::string> requestBody;  // the exact request body, when it matters
  int remaining = -1;        // answers left; -1 without a count
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // "body" text, "json" written compactly, or "file" contents
  int delayMs = 0;
  bool stall = false;         // read the request, never answer
  bool closeMidBody = false;  // announce the whole body, send half of it, close
  bool endlessBody = false;   // a chunked body that never ends (sent as the client reads)
  bool chunked = false;       // the body in chunks, without a length
};

// The whole script: rules tried in order; a rule whose count is used up is skipped.
class Script {
 public:
  // From {"rules": [...]}; nothing (and `*error` set) for a script of another form.
  // A "file" named by a relative path lies in the script's folder.
  static std::optional<Script> Load(const std::string& path, std::string* error);
  // The rules of each file in turn.
  static std::optional<Script> LoadAll(const std::vector<std::string>& paths, std::string* error);
  static std::optional<Script> FromJson(const Json::Value& root, std::string* error,
                                        const std::string& folder = std::string());

  // The rule that answers, its count taken; -1 when none matches.
  int Take(const std::string& method, const std::string& target, const std::string& body);
  const Rule& At(int index) const { return rules_[static_cast<size_t>(index)]; }
  size_t Size() const { return rules_.size(); }

 private:
  std::vector<Rule> rules_;
};
