// Mouth to ear in the core stand-in's call: tone bursts played into peer A's microphone, heard
// at peer B's speakers, with the capture chain (the call as it runs) against WebRTC's own noise
// suppression without the chain ("builtin_processing"), alternated in the same run. One
// recording holds both ends: the bursts reach A's microphone and the left channel of a probe
// sink through one combined sink, and B plays into the probe's right channel; the delay is the
// right channel's onset after the left's. Goal: median <= 1.2x, p99 <= 1.5x.
// Also A's camera with background "blur" against "none": frames per second decoded at B, whose
// sink hands them to the hub (goal >= 0.8x).
//   build/bench/call-latency-bench [rounds]

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "bench-support.h"

namespace {

using namespace std::chrono_literals;
constexpr int kRate = 48000;
std::string folder;
std::vector<pid_t> helpers;  // stopped at the end, last first

bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

Json::Value Control(const std::string& json) {
  const std::string command =
      benchsupport::BinFolder() + "/velnor-core --control '" + json + "' 2>/dev/null";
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

bool Connected(const Json::Value& status) {
  for (const char* peer : {"a", "b"}) {
    const std::string state = status["peers"][peer]["ice_state"].asString();
    if (state != "kIceConnectionConnected" && state != "kIceConnectionCompleted") return false;
  }
  return true;
}

bool StartPulse() {
  setenv("PULSE_RUNTIME_PATH", folder.c_str(), 1);
  setenv("PULSE_STATE_PATH", folder.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/no-bus").c_str(), 1);
  helpers.push_back(benchsupport::Spawn({"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                       "--disallow-exit", "--use-pid-file=no",
                       "--load=module-native-protocol-unix auth-anonymous=1 socket=" + folder +
                           "/pulse.sock"}));
  setenv("PULSE_SERVER", ("unix:" + folder + "/pulse.sock").c_str(), 1);
  for (int i = 0; i < 100 && !Shell("pactl info"); ++i) std::this_thread::sleep_for(100ms);
  for (const char* sink : {"a_mic", "a_out", "b_mic", "probe"})
    if (!Shell(std::string("pactl load-module module-null-sink rate=48000 channels=2 sink_name=") + sink))
      return false;
  return Shell("pactl load-module module-remap-source master=a_mic.monitor source_name=a_in") &&
         Shell("pactl load-module module-remap-source master=b_mic.monitor source_name=b_in") &&
         Shell("pactl load-module module-remap-sink sink_name=probe_left master=probe channels=1 "
               "channel_map=mono master_channel_map=front-left remix=no") &&
         Shell("pactl load-module module-remap-sink sink_name=probe_right master=probe channels=1 "
               "channel_map=mono master_channel_map=front-right remix=no") &&
         Shell("pactl load-module module-combine-sink sink_name=feed slaves=a_mic,probe_left");
}

// Onsets (seconds) of bursts in one channel: a 5 ms window above -40 dBFS after 300 ms below it.
std::vector<double> Onsets(const std::vector<int16_t>& stereo, int channel) {
  std::vector<double> onsets;
  const int window = kRate / 200;
  int quiet = 0;
  for (size_t start = 0; start + window * 2 <= stereo.size(); start += window * 2) {
    double sum = 0;
    for (int k = 0; k < window; ++k) {
      const double x = stereo[start + k * 2 + channel] / 32768.0;
      sum += x * x;
    }
    const double db = 10 * std::log10(sum / window + 1e-12);
    if (db > -40) {
      if (quiet >= 60) onsets.push_back(double(start / 2) / kRate);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return onsets;
}

// One round of one mode: the delays of its bursts, in milliseconds.
std::vector<double> Round(bool builtin, const std::string& bursts) {
  std::vector<double> delays;
  const Json::Value started = Control(
      std::string(R"({"type":"call_start","builtin_processing":)") + (builtin ? "true" : "false") +
      R"(,"peers":{"a":{"source":"a_in","sink":"a_out"},"b":{"source":"b_in","sink":"probe_right"}}})");
  if (started["status"] != "ok") return delays;
  for (int i = 0; i < 200 && !Connected(Control(R"({"type":"call_status"})")); ++i)
    std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(2s);  // steady state: the jitter buffers settled
  const std::string raw = folder + "/probe.raw";
  const pid_t recorder = benchsupport::Spawn(
      {"/bin/sh", "-c", "exec parecord --raw --format=s16le --channels=2 --rate=48000 "
                        "--latency-msec=10 --device=probe.monitor > " + raw});
  std::this_thread::sleep_for(500ms);
  Shell("paplay --latency-msec=10 --device=feed " + bursts);
  std::this_thread::sleep_for(1s);
  benchsupport::Stop(recorder);
  Control(R"({"type":"call_stop"})");
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> stereo(bytes.size() / 2);
  std::copy_n(reinterpret_cast<const int16_t*>(bytes.data()), stereo.size(), stereo.data());
  const std::vector<double> mouth = Onsets(stereo, 0), ear = Onsets(stereo, 1);
  for (double m : mouth) {
    const auto e = std::upper_bound(ear.begin(), ear.end(), m);
    if (e != ear.end() && *e - m < 0.6) delays.push_back((*e - m) * 1000);
  }
  return delays;
}

// Frames per second of A's camera decoded at B (what B's sink hands the hub) over 10 s of
// steady state, with `background`.
double CameraFps(const std::string& background) {
  const Json::Value started = Control(
      R"({"type":"call_start","audio":false,"camera":true,"background":")" + background + R"("})");
  if (started["status"] != "ok") return 0;
  for (int i = 0; i < 200 && !Connected(Control(R"({"type":"call_status"})")); ++i)
    std::this_thread::sleep_for(50ms);
  const auto decoded = [] {
    for (const Json::Value& track : Control(R"({"type":"call_status"})")["peers"]["b"]["tracks"])
      if (track["track"] == "camera") return track["frames_decoded"].asDouble();
    return 0.0;
  };
  std::this_thread::sleep_for(5s);  // the encoder's rate settled
  const double first = decoded();
  const auto begin = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(10s);
  const double last = decoded();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  Control(R"({"type":"call_stop"})");
  return (last - first) / seconds;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  folder = benchsupport::MakeFolder("call-latency-bench");
  if (!StartPulse()) {
    std::fprintf(stderr, "PulseAudio did not start\n");
    for (pid_t pid : helpers) benchsupport::Stop(pid);
    return 1;
  }
  // Every sink busy at a short latency: an idle null sink renders in 2 s blocks.
  for (const char* sink : {"a_mic", "a_out", "b_mic", "probe"})
    helpers.push_back(benchsupport::Spawn({"/usr/bin/pacat", "--playback", "--latency-msec=10",
                                           std::string("--device=") + sink, "/dev/zero"}));
  const std::string bursts = folder + "/bursts.wav";
  // Ten bursts of 300 ms of 1 kHz at -1 dBFS, each after 700 ms of silence.
  Shell("sox -n -r 48000 -c 1 -b 16 " + bursts +
        " synth 0.3 sine 1000 vol 0.9 pad 0.7 0 repeat 9");
  const pid_t core = benchsupport::Spawn({benchsupport::BinFolder() + "/velnor-core", "--no-gui"});
  if (!benchsupport::WaitForFile(folder + "/run/Velnor_CoreStandin_Control_CP")) {
    for (pid_t pid : helpers) benchsupport::Stop(pid);
    return 1;
  }

  // The camera first: blur against none, alternated.
  std::map<std::string, std::vector<double>> fps;
  for (int r = 0; r < rounds; ++r)
    for (const char* background : {"none", "blur"}) fps[background].push_back(CameraFps(background));

  std::map<bool, std::vector<double>> delays;
  for (int r = 0; r < rounds; ++r) {
    for (bool builtin : {false, true}) {
      const std::vector<double> round = Round(builtin, bursts);
      delays[builtin].insert(delays[builtin].end(), round.begin(), round.end());
    }
  }
  Control(R"({"type":"exit"})");
  benchsupport::Stop(core);
  for (auto pid = helpers.rbegin(); pid != helpers.rend(); ++pid) benchsupport::Stop(*pid);
  const double chainMedian = benchsupport::Median(delays[false]);
  const double builtinMedian = benchsupport::Median(delays[true]);
  const double chainP99 = Percentile(delays[false], 0.99);
  const double builtinP99 = Percentile(delays[true], 0.99);
  std::printf("mouth to ear, capture chain:          %zu bursts, median %.1f ms, p99 %.1f ms\n",
              delays[false].size(), chainMedian, chainP99);
  std::printf("mouth to ear, WebRTC processing only: %zu bursts, median %.1f ms, p99 %.1f ms\n",
              delays[true].size(), builtinMedian, builtinP99);
  const double none = benchsupport::Median(fps["none"]), blur = benchsupport::Median(fps["blur"]);
  std::printf("camera 640x480 (the size the capturer asks for) decoded at B: none %.1f fps, blur "
              "%.1f fps: ratio %.2fx (goal >= 0.8x)\n", none, blur, none > 0 ? blur / none : 0.0);
  if (builtinMedian > 0 && builtinP99 > 0) {
    std::printf("ratio median %.2fx (goal <= 1.2x), p99 %.2fx (goal <= 1.5x)\n",
                chainMedian / builtinMedian, chainP99 / builtinP99);
  }
  return 0;
}
