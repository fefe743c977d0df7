/*
 * Turns JSON scripts into an ordered list of rules and picks the one that answers a request.
 * LoadAll takes each path through Load, which parses the text and hands it to FromJson, where
 * ReadRule checks each rule. A failure on the way sets the error and gives no script at all, not a
 * part of one. Take then works on the finished list and counts uses down in it.
 */
#include "script.h"

#include <fstream>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

namespace {

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream contents;
  contents << in.rdbuf();
  *text = contents.str();
  return true;
}

bool ReadRule(const Json::Value& item, const std::string& folder, Rule* rule, std::string* error) {
  if (!item.isObject()) {
    *error = "a rule is not an object";
    return false;
  }
  // These three return true for a missing member and leave its field alone, so the rule's default
  // stands; false means a wrong type, with the error set.
  auto text = [&](const char* name, std::string* out) {
    if (!item.isMember(name)) return true;
    if (!item[name].isString()) {
      *error = std::string("\"") + name + "\" is not a string";
      return false;
    }
    *out = item[name].asString();
    return true;
  };
  auto integer = [&](const char* name, int* out) {
    if (!item.isMember(name)) return true;
    if (!item[name].isInt()) {
      *error = std::string("\"") + name + "\" is not an integer";
      return false;
    }
    *out = item[name].asInt();
    return true;
  };
  auto flag = [&](const char* name, bool* out) {
    if (!item.isMember(name)) return true;
    if (!item[name].isBool()) {
      *error = std::string("\"") + name + "\" is not a boolean";
      return false;
    }
    *out = item[name].asBool();
    return true;
  };
  rule->method = "*";
  std::string file;
  if (!text("method", &rule->method) || !text("target", &rule->target) ||
      !text("target_prefix", &rule->targetPrefix) || !integer("count", &rule->remaining) ||
      !integer("status", &rule->status) || !text("body", &rule->body) || !text("file", &file) ||
      !integer("delay_ms", &rule->delayMs) || !flag("stall", &rule->stall) ||
      !flag("close_mid_body", &rule->closeMidBody) || !flag("endless_body", &rule->endlessBody) ||
      !flag("chunked", &rule->chunked)) {
    return false;
  }
  // Kept apart from a missing member: an empty "request_body" asks for an empty body, while none
  // at all accepts whatever comes.
  if (item.isMember("request_body")) {
    if (!item["request_body"].isString()) {
      *error = "\"request_body\" is not a string";
      return false;
    }
    rule->requestBody = item["request_body"].asString();
  }
  if (rule->target.empty() && rule->targetPrefix.empty()) {
    *error = "a rule has neither \"target\" nor \"target_prefix\"";
    return false;
  }
  // The sources overrule one another in this order: "body", then "json" over it, then the contents
  // of "file" over both.
  if (item.isMember("json")) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["commentStyle"] = "None";
    rule->body = Json::writeString(writer, item["json"]);
  }
  // Relative to the script's folder, not the working directory: "a.bin" in "scripts/x.json" is
  // read from "scripts/a.bin".
  if (!file.empty() && file.front() != '/' && !folder.empty()) file = folder + "/" + file;
  if (!file.empty() && !ReadText(file, &rule->body)) {
    *error = "cannot read " + file;
    return false;
  }
  const Json::Value& headers = item["headers"];
  if (!headers.isNull() && !headers.isObject()) {
    *error = "\"headers\" is not an object";
    return false;
  }
  // Null headers have no member names, so the loop is skipped. An array gives one header line per
  // value, for names that may repeat, such as Set-Cookie.
  for (const std::string& name : headers.getMemberNames()) {
    const Json::Value& value = headers[name];
    if (value.isString()) {
      rule->headers.emplace_back(name, value.asString());
    } else if (value.isArray()) {
      for (const Json::Value& one : value) {
        if (!one.isString()) {
          *error = "header " + name + " holds a value that is not a string";
          return false;
        }
        rule->headers.emplace_back(name, one.asString());
      }
    } else {
      *error = "header " + name + " is neither a string nor an array";
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<Script> Script::Load(const std::string& path, std::string* error) {
  std::string text;
  if (!ReadText(path, &text)) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &root, error)) return std::nullopt;
  const size_t slash = path.rfind('/');
  return FromJson(root, error, slash == std::string::npos ? "." : path.substr(0, slash));
}

std::optional<Script> Script::LoadAll(const std::vector<std::string>& paths, std::string* error) {
  Script all;
  for (const std::string& path : paths) {
    std::optional<Script> one = Load(path, error);
    if (!one) {
      *error = path + ": " + *error;
      return std::nullopt;
    }
    // Rules stay in the order of the paths, so where two files match the same request, the earlier
    // one answers first.
    for (Rule& rule : one->rules_) all.rules_.push_back(std::move(rule));
  }
  return all;
}

std::optional<Script> Script::FromJson(const Json::Value& root, std::string* error,
                                       const std::string& folder) {
  if (!root.isObject() || !root["rules"].isArray()) {
    *error = "the script is not {\"rules\": [...]}";
    return std::nullopt;
  }
  Script script;
  for (const Json::Value& item : root["rules"]) {
    Rule rule;
    if (!ReadRule(item, folder, &rule, error)) return std::nullopt;
    script.rules_.push_back(std::move(rule));
  }
  return script;
}

// The first rule that fits wins. A count of 2 answers two requests, then stands at 0 and is passed
// over, so the third falls to a later rule; a negative count never runs out. Spent rules stay in
// the list, so the indexes do not shift.
int Script::Take(const std::string& method, const std::string& target, const std::string& body) {
  for (size_t i = 0; i < rules_.size(); ++i) {
    Rule& rule = rules_[i];
    if (rule.remaining == 0) continue;
    if (rule.method != "*" && rule.method != method) continue;
    // A prefix, when given, is used instead of the exact target; rfind from position 0 tests the
    // start alone.
    const bool matches =
        rule.targetPrefix.empty() ? target == rule.target : target.rfind(rule.targetPrefix, 0) == 0;
    if (!matches || (rule.requestBody && *rule.requestBody != body)) continue;
    if (rule.remaining > 0) --rule.remaining;
    return static_cast<int>(i);
  }
  return -1;
}
