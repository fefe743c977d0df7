#include "scene-player.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include <json/reader.h>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"

namespace {

constexpr unsigned kMaxRepeat = 100000;

bool OptionalMs(const Json::Value& object, const char* name, std::chrono::milliseconds* value) {
  const Json::Value& member = object[name];
  if (member.isNull()) return true;
  if (!member.isUInt()) return false;
  *value = std::chrono::milliseconds(member.asUInt());
  return true;
}

bool KnownMilestone(const std::string& name) {
  return name == "gui_ready" || name.starts_with("command:") || name.starts_with("session:") ||
         name.starts_with("contact:") || name.starts_with("mode:");
}

}  // namespace

void Milestones::Note(const std::string& what) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++reached_[what];
  }
  changed_.notify_all();
}

Milestones::Counts Milestones::Snapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reached_;
}

bool Milestones::ReachedLocked(const std::string& what, const Counts& since) const {
  const auto now = reached_.find(what);
  if (now == reached_.end()) return false;
  const auto before = since.find(what);
  return before == since.end() || now->second > before->second;
}

bool Milestones::WaitFor(const std::string& what, std::chrono::milliseconds limit,
                         const Counts& since) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return stopping_ || ReachedLocked(what, since); });
  return !stopping_ && ReachedLocked(what, since);
}

bool Milestones::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

bool Milestones::SleepUnless(std::chrono::milliseconds duration, const std::string& what,
                             const Counts& since, bool* reached) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, duration, [&] { return stopping_ || ReachedLocked(what, since); });
  *reached = ReachedLocked(what, since);
  return !stopping_;
}

bool Milestones::Stopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

void Milestones::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

bool LoadScript(const std::string& path, Script* script, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  script->path = path;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    Json::Value entry;
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &entry, &errors) ||
        !entry.isObject()) {
      *error = where + "not a JSON object";
      return false;
    }
    ScriptStep step;
    step.line = number;
    if (entry.isMember("again")) {
      if (entry["again"] != Json::Value(true) || entry.size() != 1) {
        *error = where + "\"again\" is true, alone on its line";
        return false;
      }
      // A pass that waits for nothing would play itself over and over at once.
      bool waits = false;
      for (auto it = script->steps.rbegin(); it != script->steps.rend() && !it->again; ++it) {
        waits = waits || !it->waitFor.empty();
      }
      if (!waits) {
        *error = where + "\"again\" follows no line with \"wait_for\"";
        return false;
      }
      step.again = true;
      script->steps.push_back(std::move(step));
      continue;
    }
    step.message = entry["message"];
    step.control = entry["control"];
    // A line with neither only waits.
    const bool waitOnly =
        step.message.isNull() && step.control.isNull() && entry.isMember("wait_for");
    if (!waitOnly && (step.message.isObject() == step.control.isObject() ||
                      !(step.message.isNull() || step.message.isObject()) ||
                      !(step.control.isNull() || step.control.isObject()))) {
      *error = where + "one of \"message\" and \"control\" must be a JSON object";
      return false;
    }
    if (!OptionalMs(entry, "delay_ms", &step.delay) ||
        !OptionalMs(entry, "timeout_ms", &step.waitLimit) ||
        !OptionalMs(entry, "every_ms", &step.every)) {
      *error = where + "\"delay_ms\", \"timeout_ms\" and \"every_ms\" are milliseconds";
      return false;
    }
    const Json::Value& repeat = entry["repeat"];
    if (!repeat.isNull()) {
      if (!repeat.isUInt() || repeat.asUInt() < 1 || repeat.asUInt() > kMaxRepeat) {
        *error = where + "\"repeat\" is a count from 1 to " + std::to_string(kMaxRepeat);
        return false;
      }
      step.repeat = static_cast<int>(repeat.asUInt());
    }
    const Json::Value& waitFor = entry["wait_for"];
    if (!waitFor.isNull()) {
      if (!waitFor.isString() || !KnownMilestone(waitFor.asString())) {
        *error = where +
                 "\"wait_for\" is \"gui_ready\", \"command:TYPE\", \"session:COMMAND\", "
                 "\"contact:ACTION\" or \"mode:MODE\"";
        return false;
      }
      step.waitFor = waitFor.asString();
    }
    const Json::Value& until = entry["until"];
    if (!until.isNull()) {
      if (!until.isString() || !KnownMilestone(until.asString())) {
        *error = where + "\"until\" is a milestone, as \"wait_for\" is";
        return false;
      }
      step.until = until.asString();
    }
    const Json::Value& reply = entry["reply"];
    if (!reply.isNull() && !reply.isBool()) {
      *error = where + "\"reply\" must be a boolean";
      return false;
    }
    step.readReply = reply.asBool();
    script->steps.push_back(std::move(step));
  }
  return true;
}

void ScenePlayer::Start(std::vector<Script> scripts) {
  scripts_ = std::move(scripts);
  for (const Script& script : scripts_) {
    if (script.steps.empty()) continue;
    threads_.emplace_back([this, &script] { Play(script); });
  }
}

void ScenePlayer::Join() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void ScenePlayer::Play(const Script& script) {
  const std::string name = std::filesystem::path(script.path).stem().string();
  SetThreadName(("script " + name).substr(0, 15));
  // The first pass takes what happened before it started; a later one only what comes after.
  Milestones::Counts since;
  for (bool again = true; again;) {
    again = false;
    for (const ScriptStep& step : script.steps) {
      if (step.again) {
        since = milestones_.Snapshot();
        Json::Value line(Json::objectValue);
        line["type"] = "script";
        line["script"] = name;
        line["line"] = step.line;
        line["again"] = true;
        hooks_.record(line);
        again = true;
        break;
      }
      if (!PlayStep(name, step, since)) return;
    }
  }
}

bool ScenePlayer::PlayStep(const std::string& name, const ScriptStep& step,
                           const Milestones::Counts& since) {
  Json::Value line(Json::objectValue);
  line["type"] = "script";
  line["script"] = name;
  line["line"] = step.line;
  if (!step.waitFor.empty() && !milestones_.WaitFor(step.waitFor, step.waitLimit, since)) {
    if (milestones_.Stopping()) return false;
    VLOG(kLogError) << "script " << name << " line " << step.line << ": gave up waiting for "
                    << step.waitFor << "; the rest of the script is skipped";
    line["error"] = "gave up waiting for " + step.waitFor;
    hooks_.record(line);
    return false;
  }
  if (!milestones_.Sleep(step.delay)) return false;
  if (step.message.isNull() && step.control.isNull()) return true;
  for (int i = 0; i < step.repeat; ++i) {
    bool over = false;
    if (i > 0 && (step.until.empty()
                      ? !milestones_.Sleep(step.every)
                      : !milestones_.SleepUnless(step.every, step.until, since, &over))) {
      return false;
    }
    if (i == 0 && !step.until.empty()) {
      over = milestones_.WaitFor(step.until, std::chrono::milliseconds(0), since);
    }
    if (over) {
      line["until"] = step.until;
      hooks_.record(line);
      return true;
    }
    if (step.control.isObject()) {
      const Json::Value answer = hooks_.control(step.control);
      line["delivered"] = answer["status"] == Json::Value("ok");
      if (!line["delivered"].asBool()) {
        VLOG(kLogWarning) << "script " << name << " line " << step.line
                          << ": the control command failed: " << answer["error"].asString();
      }
      if (step.readReply) line["reply"] = answer;
    } else {
      Json::Value reply;
      const bool delivered = hooks_.send(step.message, step.readReply ? &reply : nullptr);
      line["delivered"] = delivered;
      if (delivered && step.readReply) line["reply"] = reply;
    }
    // A repeated line is recorded once, after its last sending.
    if (i + 1 == step.repeat) hooks_.record(line);
  }
  return true;
}
