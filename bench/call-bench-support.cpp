#include "call-bench-support.h"

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <json/json.h>

#include "bench-support.h"

namespace callbench {

namespace {

using namespace std::chrono_literals;
std::vector<pid_t> helpers;  // stopped last first
std::vector<Core> cores;

// Appends to output rather than replacing it; true when pactl exited with 0.
bool Pactl(const std::string& args, std::string* output = nullptr) {
  FILE* pipe = popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  char buffer[4096];
  size_t n;
  // The pipe is drained even when nobody wants the text, so that pactl can finish writing and its
  // exit status means something.
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    if (output) output->append(buffer, n);
  return pclose(pipe) == 0;
}

// An idle null sink renders in 2 s blocks and takes a new stream's latency only at the end of
// its block.
bool WaitForShortLatency(const std::string& sink) {
  // 1000 pauses of 20 ms: at least 20 s before giving up.
  for (int i = 0; i < 1000; ++i) {
    std::string sinks;
    Pactl("list sinks", &sinks);
    // The newline ends the name, so "quiet" does not match a sink called "quiet2". The first
    // latency after it is this sink's.
    const size_t own = sinks.find("Name: " + sink + "\n");
    const size_t latency = own == std::string::npos ? own : sinks.find("\tLatency: ", own);
    // 10 is the length of the label with its tab and space, and stol stops at the unit: "42000
    // usec" reads as 42000, within the limit of 50000 (50 ms).
    if (latency != std::string::npos && std::stol(sinks.substr(latency + 10)) <= 50000)
      return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace

bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool StartPulse(const std::string& folder, const std::vector<std::string>& sinks,
                const std::vector<std::string>& modules,
                const std::vector<std::string>& moduleSinks) {
  setenv("PULSE_RUNTIME_PATH", folder.c_str(), 1);
  setenv("PULSE_STATE_PATH", folder.c_str(), 1);
  // Names a socket that nothing here creates. With the variable merely unset, a client could fall
  // back to the user's own bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/no-bus").c_str(), 1);
  helpers.push_back(benchsupport::Spawn(
      {"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
       "--use-pid-file=no",
       "--load=module-native-protocol-unix auth-anonymous=1 socket=" + folder + "/pulse.sock"}));
  // Must be set before the first Pactl, which finds the daemon through it, as do the players and
  // cores started later.
  setenv("PULSE_SERVER", ("unix:" + folder + "/pulse.sock").c_str(), 1);
  bool up = false;
  // Up to 100 tries, 100 ms apart, as the socket appears some time after the daemon starts.
  for (int i = 0; i < 100 && !(up = Pactl("info")); ++i) std::this_thread::sleep_for(100ms);
  if (!up) {
    std::fprintf(stderr, "PulseAudio did not start\n");
    return false;
  }
  for (const std::string& sink : sinks) {
    if (!Pactl("load-module module-null-sink rate=48000 channels=2 sink_name=" + sink)) {
      std::fprintf(stderr, "PulseAudio refused the sink %s\n", sink.c_str());
      return false;
    }
  }
  for (const std::string& module : modules) {
    if (!Pactl("load-module " + module)) {
      std::fprintf(stderr, "PulseAudio refused the module: %s\n", module.c_str());
      return false;
    }
  }
  std::vector<std::string> busy = sinks;
  busy.insert(busy.end(), moduleSinks.begin(), moduleSinks.end());
  // All players start before the first wait, so the sinks settle side by side. They read
  // /dev/zero, which never ends, and so keep the sinks busy until StopAll.
  for (const std::string& sink : busy) {
    helpers.push_back(benchsupport::Spawn({"/usr/bin/pacat", "--playback", "--latency-msec=10", "--rate=48000",
                                           "--device=" + sink, "/dev/zero"}));
  }
  for (const std::string& sink : busy) {
    if (!WaitForShortLatency(sink)) {
      std::fprintf(stderr, "the sink %s keeps its idle latency\n", sink.c_str());
      return false;
    }
  }
  return true;
}

// The variables are set in this process for the child to inherit, and stay set: after a second
// StartCore they name the second core.
bool StartCore(const std::string& folder, const std::string& name, Core* core) {
  const std::string own = folder + "/" + name;
  core->runtime = own + "/run";
  // Its runtime folder, single-instance lock and settings of its own.
  for (const char* sub : {"run", "system", "state"}) std::filesystem::create_directories(own + "/" + sub);
  setenv("VELNOR_RUNTIME_DIR", core->runtime.c_str(), 1);
  setenv("VELNOR_SYSTEM_DATA_DIR", (own + "/system").c_str(), 1);
  setenv("XDG_STATE_HOME", (own + "/state").c_str(), 1);
  // Noted before the wait, so StopAll also ends a core that never made its pipe.
  helpers.push_back(benchsupport::Spawn({benchsupport::BinFolder() + "/velnor-core", "--no-gui"}));
  cores.push_back(*core);
  if (benchsupport::WaitForFile(core->runtime + "/Velnor_CoreStandin_Control_CP")) return true;
  std::fprintf(stderr, "the core stand-in %s did not start\n", name.c_str());
  return false;
}

void StopAll() {
  // Cores are asked to exit while everything still runs; the Stop calls below then reap them and
  // end the rest. In reverse order PulseAudio, when started first, goes after the players and
  // cores that use it.
  for (const Core& core : cores) Control(core, R"({"type":"exit"})");
  cores.clear();
  for (auto pid = helpers.rbegin(); pid != helpers.rend(); ++pid) benchsupport::Stop(*pid);
  helpers.clear();
}

// The answer is whatever JSON the command prints. With no answer the value is null, whose members
// read as null too, so StartCall takes it for a refusal.
Json::Value Control(const Core& core, const std::string& json) {
  // The command and the folder go through the shell in single quotes: none may be in them.
  if (json.find('\'') != std::string::npos || core.runtime.find('\'') != std::string::npos)
    return Json::Value();
  // The prefix sets the variable for this one command, because the process's own value names the
  // core started last, which may be another one.
  const std::string command = "VELNOR_RUNTIME_DIR='" + core.runtime + "' " +
                              benchsupport::BinFolder() + "/velnor-core --control '" + json +
                              "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pipe) pclose(pipe);
  Json::Value value;
  Json::Reader().parse(out, value);
  return value;
}

bool StartCall(const Core& core, const std::string& json) {
  const Json::Value started = Control(core, json);
  if (started["status"] != "ok") {
    std::fprintf(stderr, "the call did not start: %s\n", started.toStyledString().c_str());
    return false;
  }
  Json::Value status;
  // 400 pauses of 50 ms make the 20 s; the time Control itself takes comes on top.
  for (int i = 0; i < 400; ++i) {
    status = Control(core, R"({"type":"call_status"})");
    bool connected = true;
    for (const char* peer : {"a", "b"}) {
      // A peer absent from the answer reads as an empty string, and so as not connected.
      const std::string state = status["peers"][peer]["ice_state"].asString();
      connected = connected &&
                  (state == "kIceConnectionConnected" || state == "kIceConnectionCompleted");
    }
    if (connected) return true;
    std::this_thread::sleep_for(50ms);
  }
  std::fprintf(stderr, "the call did not connect in 20 s: %s\n", status.toStyledString().c_str());
  // Without this the half-made call would be left in the core after the failure is reported.
  StopCall(core);
  return false;
}

void StopCall(const Core& core) { Control(core, R"({"type":"call_stop"})"); }


std::vector<int16_t> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that
  // cannot be opened gives no samples.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An odd last byte is dropped: 5 bytes give 2 samples. The bytes are taken in the machine's own
  // order.
  std::vector<int16_t> samples(bytes.size() / 2);
  std::copy_n(reinterpret_cast<const int16_t*>(bytes.data()), samples.size(), samples.data());
  return samples;
}

}  // namespace callbench
