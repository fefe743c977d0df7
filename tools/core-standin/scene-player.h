#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

// Things that have happened ("gui_ready", "command:TYPE", "session:COMMAND", "contact:ACTION",
// "mode:MODE" for the interaction mode the host picks, e.g. "mode:free_control"), for the
// scripts to wait on. Once reached, a milestone stays reached; each time it is reached again is
// counted.
class Milestones {
 public:
  void Note(const std::string& what);
  // False on time-out or when stopping.
  bool WaitFor(const std::string& what, std::chrono::milliseconds limit);
  // Until `what` has been reached `count` times; false when stopping.
  bool WaitForCount(const std::string& what, size_t count);
  size_t Count(const std::string& what);
  // False when stopping.
  bool Sleep(std::chrono::milliseconds duration);
  bool Stopping();
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, size_t> reached_;
  bool stopping_ = false;
};

// One line of a script: a message for velnor-gui ("message") or a command of the control pipe
// ("control"), sent once "wait_for" has been reached and "delay_ms" has passed; "repeat" sends
// it N times, "every_ms" apart. A line with neither only waits. A line with "each" plays beside
// the rest of its script, once for every time its "wait_for" is reached (a core answers every
// sign-in, not only the first).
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
  bool each = false;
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
  void PlayEach(const std::string& name, const ScriptStep& step);
  // Sends the step's message or control command (`repeat` times) and records it.
  bool Deliver(const std::string& name, const ScriptStep& step);

  Milestones& milestones_;
  Hooks hooks_;
  std::vector<Script> scripts_;
  std::vector<std::thread> threads_;
  // The "each" lines' threads, started by the scripts' own.
  std::mutex eachMutex_;
  std::vector<std::thread> eachThreads_;
};
