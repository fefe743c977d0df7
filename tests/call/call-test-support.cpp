/*
 * Runs a two-peer call against a PulseAudio private to the test and measures the sound that comes
 * out. SetUp brings up the sound server, then the remapped microphones and the silence players,
 * and only then the core, which is driven by JSON commands for starting, stopping and status.
 * Sound generators write WAV files under the test root, Play feeds them to a sink, and the sample
 * functions judge what was recorded. Every player started lands in players_, which TearDown
 * empties of running processes after stopping the call.
 */
#include "call-test-support.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "support/test-env.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;

namespace calltest {

namespace {

// `program` must be a bare name, since it forms both the path in /usr/bin and the name of the
// error file. True needs a start and an exit code of 0 within the minute.
bool Run(const std::string& program, const std::vector<std::string>& args) {
  testsupport::ChildProcess child;
  testsupport::SpawnOptions options;
  options.stderrPath = testsupport::Dirs().root + "/" + program + ".err";
  if (!child.Start("/usr/bin/" + program, args, options)) return false;
  return child.Wait(60s) == 0;
}

}  // namespace

double RmsDb(const std::vector<int16_t>& samples) {
  if (samples.empty()) return -120;
  double sum = 0;
  for (int16_t s : samples) sum += double(s) * s;
  const double rms = std::sqrt(sum / samples.size()) / 32768.0;
  // The floor meets the formula at 1e-6, which is exactly -120 dB, and keeps zero away from the
  // logarithm. A constant 16384 gives 0.5, about -6 dB.
  return rms <= 1e-6 ? -120 : 20 * std::log10(rms);
}

double DominantHz(const std::vector<int16_t>& samples) {
  // Goertzel over a coarse grid, then 1 Hz steps around the best.
  const auto power = [&](double hz) {
    const double coeff = 2 * std::cos(2 * M_PI * hz / kRate);
    double s1 = 0, s2 = 0;
    for (int16_t x : samples) {
      const double s0 = x + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // Squared magnitude at `hz`, without phase; it grows with the sample count, so compare it only
    // within one recording.
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
  };
  double best = 50, bestPower = -1;
  for (double hz = 50; hz <= 8000; hz += 25) {
    const double p = power(hz);
    if (p > bestPower) bestPower = p, best = hz;
  }
  // Fixed before the loop, because `best` moves inside it and would shift the upper bound. If 450
  // wins the grid, 425 to 475 is searched. With no samples every power is 0 and the answer stays
  // 50.
  const double centre = best;
  for (double hz = centre - 25; hz <= centre + 25; hz += 1) {
    const double p = power(hz);
    if (p > bestPower) bestPower = p, best = hz;
  }
  return best;
}

// Both ends are clamped, so a range past the end comes back short or empty; `from` must not be
// negative or exceed `to`. From 0.5 to 1.5 takes samples 24000 up to 72000.
std::vector<int16_t> Stretch(const std::vector<int16_t>& samples, double from, double to) {
  const size_t begin = std::min(samples.size(), size_t(from * kRate));
  const size_t end = std::min(samples.size(), size_t(to * kRate));
  return std::vector<int16_t>(samples.begin() + begin, samples.begin() + end);
}

std::string SineWav(double hz, double seconds, double amplitude) {
  // Only whole hertz enter the name: a second call at the same one replaces the file, whatever its
  // length or amplitude.
  const std::string path = testsupport::Dirs().root + "/sine-" + std::to_string(int(hz)) + ".wav";
  EXPECT_TRUE(Run("sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", path, "synth",
                          std::to_string(seconds), "sine", std::to_string(hz), "vol",
                          std::to_string(amplitude)}));
  return path;
}

std::string SpeechWav() {
  const std::string dir = testsupport::Dirs().root;
  const std::string text =
      "Good morning. Can you hear me well? I will share my screen in a moment. "
      "Please look at the second chart. The numbers went up again this week.";
  EXPECT_TRUE(Run("espeak-ng", {"-w", dir + "/voice.wav", "-g", "10", text}));
  EXPECT_TRUE(Run("sox", {dir + "/voice.wav", "-r", "48000", "-c", "1", "-b", "16",
                          dir + "/speech.wav", "vol", "0.7"}));
  return dir + "/speech.wav";
}

void CallTest::SetUp() {
  StartPulse();
  // A failed ASSERT in StartPulse returns from that function only, so it has to be checked here
  // before the core starts.
  if (HasFatalFailure()) return;
  testsupport::SpawnOptions options;
  options.stderrPath = CoreStderrPath();
  ASSERT_TRUE(core_.Start({"--no-gui"}, options));
}

std::string CallTest::CoreStderrPath() { return testsupport::Dirs().root + "/core.err"; }

int CallTest::CountInCoreStderr(const std::string& text) {
  const std::string all = testsupport::ReadFile(CoreStderrPath());
  int count = 0;
  // Moving on by one character counts overlapping matches too: "aa" is found twice in "aaa".
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
  return count;
}

void CallTest::StartPulse() {
  ASSERT_TRUE(pulse_.Start({"a_mic", "a_out", "b_mic", "b_out"}));
  PrepareDevices();
}

void CallTest::PrepareDevices() {
  // A microphone is a source of its own: a sink's monitor is no capture device.
  for (const char* peer : {"a", "b"}) {
    ASSERT_EQ(0, pulse_.Pactl(std::string("load-module module-remap-source master=") + peer +
                              "_mic.monitor source_name=" + peer + "_in"));
  }
  // An idle null sink renders in 2 s blocks: a stream alone on it would stall past the audio
  // device's wait. Every sink of the call is kept busy at a short latency.
  for (const char* sink : {"a_mic", "a_out", "b_mic", "b_out"}) KeepBusy(sink);
  // Waiting starts once all four players run, so the sinks settle side by side.
  for (const char* sink : {"a_mic", "a_out", "b_mic", "b_out"}) WaitForShortLatency(sink);
}

void CallTest::TearDown() {
  // The answer goes unchecked, as a test may have stopped its call already.
  testsupport::CoreControl(R"({"type":"call_stop"})");
  for (auto& player : players_) {
    player->Kill(15);
    player->Wait(5s);
  }
}

Json::Value CallTest::StartCall(const Json::Value& extra) {
  Json::Value command(Json::objectValue);
  command["type"] = "call_start";
  command["peers"]["a"]["source"] = "a_in";
  command["peers"]["a"]["sink"] = "a_out";
  command["peers"]["b"]["source"] = "b_in";
  command["peers"]["b"]["sink"] = "b_out";
  // Top-level members are replaced, not merged: an `extra` with "peers" must name all the devices
  // itself.
  for (const std::string& name : extra.getMemberNames()) command[name] = extra[name];
  return testsupport::CoreControl(command);
}

Json::Value CallTest::Status() { return testsupport::CoreControl(R"({"type":"call_status"})"); }

bool IsConnected(const Json::Value& peer) {
  // A peer without a state yet reads as an empty string, hence not connected.
  const std::string state = peer["ice_state"].asString();
  return state == "kIceConnectionConnected" || state == "kIceConnectionCompleted";
}

bool CallTest::WaitConnected(std::chrono::milliseconds deadline) {
  return testsupport::WaitFor(
      [&] {
        const Json::Value status = Status();
        return IsConnected(status["peers"]["a"]) && IsConnected(status["peers"]["b"]);
      },
      deadline, 50ms);
}

void CallTest::Play(const std::string& sink, const std::string& wav) {
  auto player = std::make_unique<testsupport::ChildProcess>();
  ASSERT_TRUE(player->Start("/usr/bin/paplay", {"--latency-msec=10", "--device=" + sink, wav},
                            pulse_.ClientOptions()));
  // Playback goes on after the return; the list keeps the process object alive until TearDown can
  // stop it.
  players_.push_back(std::move(player));
}

void CallTest::KeepBusy(const std::string& sink) {
  auto player = std::make_unique<testsupport::ChildProcess>();
  ASSERT_TRUE(player->Start("/usr/bin/pacat",
                            {"--playback", "--latency-msec=10", "--device=" + sink, "/dev/zero"},
                            pulse_.ClientOptions()));
  players_.push_back(std::move(player));
}

void CallTest::WaitForShortLatency(const std::string& sink) {
  ASSERT_TRUE(pulse_.WaitForShortLatency(sink)) << sink << " keeps its idle latency";
}

uint64_t CallTest::TrackCounter(const Json::Value& status, const char* peer, const char* track,
                                const char* what) {
  for (const Json::Value& entry : status["peers"][peer]["tracks"]) {
    if (entry["track"] == track) return entry[what].asUInt64();
  }
  // A missing counter also reads as 0, so 0 does not prove that the track exists.
  return 0;
}

}  // namespace calltest
