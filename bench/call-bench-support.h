#pragma once

// What the benchmarks of the core stand-in's call share: a PulseAudio of their own, the
// stand-in driven through its control pipe, a call started and connected or a loud refusal, and
// percentiles.

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

namespace callbench {

// A PulseAudio daemon on a socket in `folder` (PULSE_SERVER points at it from now on), with
// 48 kHz stereo null sinks of `sinks`, then the modules of `modules` ("name args"); the sinks
// and the null sinks `moduleSinks` of those modules are kept busy at a short latency by players
// of silence. False, with a line on standard error, when any step fails.
bool StartPulse(const std::string& folder, const std::vector<std::string>& sinks,
                const std::vector<std::string>& modules,
                const std::vector<std::string>& moduleSinks = {});
// One core stand-in without velnor-gui, in a folder of its own under the benchmark's.
struct Core {
  std::string runtime;  // its runtime folder
};
// Starts a stand-in in `folder`/`name` and waits for its control pipe; false when it does not
// answer.
bool StartCore(const std::string& folder, const std::string& name, Core* core);
// Everything started here, last first.
void StopAll();

// A shell command with its output thrown away; whether it succeeded.
bool Shell(const std::string& command);
Json::Value Control(const Core& core, const std::string& json);
// "call_start" with `json`'s members, then waits up to 20 s for both sides' ICE to connect.
// False, with the reason on standard error, when the call refuses to start or never connects.
bool StartCall(const Core& core, const std::string& json);
void StopCall(const Core& core);

// A file of raw signed 16-bit samples.
std::vector<int16_t> ReadSamples(const std::string& path);

}  // namespace callbench
