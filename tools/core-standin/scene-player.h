#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

// Things that have happened ("gui_ready", "command:TYPE", "session:COMMAND", "contact:ACTION",
// "mode:MODE" for the interaction mode the host picks, e.g. "mode:free_control"), for the
// scripts to wait on. Once reached, a milestone stays reached; each time it happens again is
// counted, so that a scene played once more waits for it to happen anew.
class Milestones {
 public:
  // How often each milestone has happened so far.
  using Counts = std::map<std::string, uint64_t>;

  void Note(const std::string& what);
  Counts Snapshot();
  // Reached after `since` (empty: at all). False on time-out or when stopping.
  bool WaitFor(const std::string& what, std::chrono::milliseconds limit, const Counts& since = {});
  // False when stopping.
  bool Sleep(std::chrono::milliseconds duration);
  // Sleeps, and wakes early once `what` is reached after `since` (*reached then true). False
  // when stopping.
  bool SleepUnless(std::chrono::milliseconds duration, const std::string& what,
                   const Counts& since, bool* reached);
  bool Stopping();
  void Stop();

 private:
  bool ReachedLocked(const std::string& what, const Counts& since) const;

  std::mutex mutex_;
  std::condition_variable changed_;
  Counts reached_;
  bool stopping_ = false;
};

// One line of a script: a message for velnor-gui ("message") or a command of the control pipe
// ("control"), sent once "wait_for" has been reached and "delay_ms" has passed; "repeat" sends
// it N times, "every_ms" apart, and stops early once "until" is reached. A line with neither
// only waits. A line {"again": true} plays the script once more from its top, its milestones
// waited for anew.
struct ScriptStep {
  int line = 0;
  Json::Value message;
  Json::Value control;
  std::chrono::milliseconds delay{0};
  std::string waitFor;
  std::chrono::milliseconds waitLimit{30000};
  bool readReply = false;
  int repeat = 1;
  std::chrono::milliseconds every{0};
  std::string until;
  bool again = false;
};

struct Script {
  std::string path;
  std::vector<ScriptStep> steps;
};

// Reads a script: JSON lines, "#" lines and blank lines skipped.
bool LoadScript(const std::string& path, Script* script, std::string* error);

// Plays each script on a thread of its own, so the scenes of a world run side by side.
class ScenePlayer {
 public:
  struct Hooks {
    // Writes on velnor-gui's Application pipe; reads its answer when `reply` is given.
    std::function<bool(const Json::Value& message, Json::Value* reply)> send;
    // A control-pipe command, answered as the control pipe answers it.
    std::function<Json::Value(const Json::Value& command)> control;
    std::function<void(const Json::Value& line)> record;
  };

  ScenePlayer(Milestones& milestones, Hooks hooks)
      : milestones_(milestones), hooks_(std::move(hooks)) {}
  ~ScenePlayer() { Join(); }

  void Start(std::vector<Script> scripts);
  // After Milestones::Stop.
  void Join();

 private:
  void Play(const Script& script);
  // One line; false when the script ends here (stopping, or a milestone that never came).
  bool PlayStep(const std::string& name, const ScriptStep& step, const Milestones::Counts& since);

  Milestones& milestones_;
  Hooks hooks_;
  std::vector<Script> scripts_;
  std::vector<std::thread> threads_;
};
