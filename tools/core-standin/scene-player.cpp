/*
 * Loads scripts of JSON lines and plays them against the milestones the program reports.
 * LoadScript checks each line and turns it into a step; Start gives each script with steps a
 * thread, where Play waits, pauses and delivers in order. An "each" step gets a further thread
 * that answers its milestone again and again. Milestones holds the counts and the stop flag under
 * one mutex and condition, so Stop wakes every wait and pause; it has to come before Join.
 */
#include "scene-player.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include <json/reader.h>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"

namespace {

constexpr unsigned kMaxRepeat = 100000;

// An absent member counts as success and leaves *value alone, so the step keeps its default, such
// as 30000 ms for "timeout_ms". Negative numbers are refused.
bool OptionalMs(const Json::Value& object, const char* name, std::chrono::milliseconds* value) {
  const Json::Value& member = object[name];
  if (member.isNull()) return true;
  if (!member.isUInt()) return false;
  *value = std::chrono::milliseconds(member.asUInt());
  return true;
}

// Checks only the form: a misspelt name after the colon loads, and shows up as a wait that never
// ends well.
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
  // Wakes all waiters, as they share one condition but wait for different milestones.
  changed_.notify_all();
}

bool Milestones::WaitFor(const std::string& what, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return stopping_ || reached_.contains(what); });
  // Tested again because the wait also ends on time-out; a stop outweighs a milestone already
  // reached.
  return !stopping_ && reached_.contains(what);
}

bool Milestones::WaitForCount(const std::string& what, size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Has no time limit: only the count or Stop ends it.
  changed_.wait(lock, [&] {
    const auto found = reached_.find(what);
    return stopping_ || (found != reached_.end() && found->second >= count);
  });
  return !stopping_;
}

size_t Milestones::Count(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = reached_.find(what);
  return found == reached_.end() ? 0 : found->second;
}

bool Milestones::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Waits on the condition instead of sleeping, so Stop cuts the pause short; a Note merely has
  // the flag tested again.
  return !changed_.wait_for(lock, duration, [&] { return stopping_; });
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

// Stops at the first bad line and names it in *error. The steps before it are already in *script,
// so the script is complete only when this returns true.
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
    // Skipped lines count too, so the number matches the one an editor shows.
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
    step.message = entry["message"];
    step.control = entry["control"];
    // A line with neither only waits.
    const bool waitOnly =
        step.message.isNull() && step.control.isNull() && entry.isMember("wait_for");
    // The comparison refuses two objects as well as none; the other two tests refuse something
    // else beside an object, such as a "message" object with "control" set to 5.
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
    const Json::Value& reply = entry["reply"];
    if (!reply.isNull() && !reply.isBool()) {
      *error = where + "\"reply\" must be a boolean";
      return false;
    }
    step.readReply = reply.asBool();
    const Json::Value& each = entry["each"];
    // PlayEach is driven by the count of the step's milestone, so without "wait_for" it would have
    // nothing to go by.
    if (!each.isNull() && (!each.isBool() || (each.asBool() && step.waitFor.empty()))) {
      *error = where + "\"each\" is a boolean, true only with \"wait_for\"";
      return false;
    }
    step.each = each.asBool();
    script->steps.push_back(std::move(step));
  }
  return true;
}

void ScenePlayer::Start(std::vector<Script> scripts) {
  // The threads keep references into scripts_, so it must stay unchanged until they are joined.
  scripts_ = std::move(scripts);
  for (const Script& script : scripts_) {
    if (script.steps.empty()) continue;
    threads_.emplace_back([this, &script] { Play(script); });
  }
}

// Without Milestones::Stop this could block for good, since the "each" threads wait without a
// limit. A second call, as from the destructor, finds nothing left to join.
void ScenePlayer::Join() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
  // No script thread is left to start another.
  std::vector<std::thread> each;
  {
    std::lock_guard<std::mutex> lock(eachMutex_);
    each.swap(eachThreads_);
  }
  for (std::thread& thread : each) thread.join();
}

void ScenePlayer::Play(const Script& script) {
  const std::string name = std::filesystem::path(script.path).stem().string();
  // Linux thread names hold 15 characters, so 8 remain for the script's name.
  SetThreadName(("script " + name).substr(0, 15));
  for (const ScriptStep& step : script.steps) {
    if (step.each) {
      std::lock_guard<std::mutex> lock(eachMutex_);
      // The name is copied because Play may return while this thread runs on; the step lives in
      // scripts_.
      eachThreads_.emplace_back([this, name, &step] { PlayEach(name, step); });
      continue;
    }
    if (!step.waitFor.empty() && !milestones_.WaitFor(step.waitFor, step.waitLimit)) {
      // WaitFor is false for a time-out and for a stop alike; only the time-out is logged and
      // recorded.
      if (milestones_.Stopping()) return;
      VLOG(kLogError) << "script " << name << " line " << step.line << ": gave up waiting for "
                      << step.waitFor << "; the rest of the script is skipped";
      Json::Value line(Json::objectValue);
      line["type"] = "script";
      line["script"] = name;
      line["line"] = step.line;
      line["error"] = "gave up waiting for " + step.waitFor;
      hooks_.record(line);
      return;
    }
    // The delay runs from the moment the wait ended, and applies to lines that only wait as well.
    if (!milestones_.Sleep(step.delay)) return;
    if (step.message.isNull() && step.control.isNull()) continue;
    if (!Deliver(name, step)) return;
  }
}

void ScenePlayer::PlayEach(const std::string& name, const ScriptStep& step) {
  SetThreadName(("each " + name).substr(0, 15));
  // Starting at 1 includes a milestone reached before this thread began. If it is reached twice
  // more during the first round, count becomes max(2, 3) = 3, the next round starts at once and
  // answers both, and the one after waits for a fourth.
  for (size_t count = 1; milestones_.WaitForCount(step.waitFor, count);) {
    if (!milestones_.Sleep(step.delay)) return;
    if (!Deliver(name, step)) return;
    // Those reached while this one played are answered once, by the next round.
    count = std::max(count + 1, milestones_.Count(step.waitFor));
  }
}

// False only when stopping. A failed delivery is recorded, and the script goes on.
bool ScenePlayer::Deliver(const std::string& name, const ScriptStep& step) {
  Json::Value line(Json::objectValue);
  line["type"] = "script";
  line["script"] = name;
  line["line"] = step.line;
  for (int i = 0; i < step.repeat; ++i) {
    // Pauses only between sendings: "repeat" 3 with "every_ms" 100 pauses twice. A stop here
    // leaves the line unrecorded.
    if (i > 0 && !milestones_.Sleep(step.every)) return false;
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
      // Overwritten on each round, so the recorded value is that of the last sending.
      line["delivered"] = delivered;
      if (delivered && step.readReply) line["reply"] = reply;
    }
    // A repeated line is recorded once, after its last sending.
    if (i + 1 == step.repeat) hooks_.record(line);
  }
  return true;
}
