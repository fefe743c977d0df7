// Mouth to ear in the core stand-in's call: tone bursts spoken into peer A's microphone, heard at
// peer B's speakers, with the capture chain (the call as it runs) against WebRTC's own noise
// suppression without the chain ("builtin_processing"). Both kinds of call run at once, in two
// stand-ins, so both meet the same load, and one four-channel sink holds every end on one
// clock: the bursts are played into its first channel, which both A's record, and each B plays
// into a channel of its own; one recording of its monitor gives each burst's two delays as each
// B's onset after the first channel's. Each round first lets the calls settle (the jitter
// buffers drain their start) and plays warm-up bursts that are not counted; the stand-ins swap
// their kinds from round to round. Goal: median <= 1.2x, p99 <= 1.5x.
//   build/bench/call-latency-bench [rounds]   (CALL_BENCH_DELAYS=1: each round's delays too)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench-support.h"
#include "call-bench-support.h"

namespace {

using namespace std::chrono_literals;
constexpr int kRate = 48000;
constexpr int kChannels = 4;  // the probe's: the mouth, two ears, one unused
constexpr int kWarmUp = 3;   // bursts of each round not counted
constexpr int kBursts = 15;  // bursts of each round, warm-up included
constexpr auto kSettle = 8s;  // after both calls connected
// Silence after each 300 ms burst; a burst heard later than that after its onset is lost (a
// loaded machine drives the jitter buffers up to several hundred milliseconds).
constexpr double kGap = 1.2;

// Onsets (seconds) of bursts in one of four interleaved channels: a 1 ms window above -40 dBFS
// after 300 ms below.
std::vector<double> Onsets(const std::vector<int16_t>& samples, int channel) {
  std::vector<double> onsets;
  const size_t window = kRate / 1000;
  int quiet = 0;
  for (size_t start = 0; start + window * kChannels <= samples.size();
       start += window * kChannels) {
    double sum = 0;
    for (size_t k = 0; k < window; ++k) {
      const double x = samples[start + k * kChannels + channel] / 32768.0;
      sum += x * x;
    }
    if (10 * std::log10(sum / window + 1e-12) > -40) {
      if (quiet >= 300) onsets.push_back(double(start / kChannels) / kRate);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return onsets;
}

std::string CallStart(bool builtin, const std::string& ear) {
  return std::string(R"({"type":"call_start","builtin_processing":)") +
         (builtin ? "true" : "false") +
         R"(,"peers":{"a":{"source":"a_in","sink":"a_out"},"b":{"source":"b_in","sink":")" + ear +
         R"("}}})";
}

// The delays (ms) after the warm-up of the bursts from the first channel to `channel`.
std::vector<double> Delays(const std::vector<int16_t>& samples, int channel) {
  const std::vector<double> mouth = Onsets(samples, 0), ear = Onsets(samples, channel);
  std::vector<double> delays;
  for (size_t i = kWarmUp; i < mouth.size(); ++i) {
    const auto e = std::upper_bound(ear.begin(), ear.end(), mouth[i]);
    if (e != ear.end() && *e - mouth[i] < kGap) delays.push_back((*e - mouth[i]) * 1000);
  }
  return delays;
}

void PrintRound(const char* kind, const std::vector<double>& delays) {
  std::printf("  %-22s %2zu of %d bursts, median %5.1f ms", kind, delays.size(),
              kBursts - kWarmUp, delays.empty() ? NAN : benchsupport::Median(delays));
  if (getenv("CALL_BENCH_DELAYS"))
    for (double d : delays) std::printf(" %.0f", d);
  std::printf("\n");
  std::fflush(stdout);
}

// One round: stand-in `chainCore` runs the chain's call, the other WebRTC's processing alone,
// at once. False (said on standard error) when a call does not start or most bursts go unheard.
bool Round(const callbench::Core cores[2], int chainCore, const std::string& folder,
           const std::string& bursts, std::map<bool, std::vector<double>>* delays) {
  for (int c = 0; c < 2; ++c) {
    if (!callbench::StartCall(cores[c], CallStart(c != chainCore, c == 0 ? "ear_0" : "ear_1")))
      return false;
  }
  std::this_thread::sleep_for(kSettle);
  const std::string raw = folder + "/probe.raw";
  const pid_t recorder = benchsupport::Spawn(
      {"/bin/sh", "-c", "exec parecord --raw --format=s16le --channels=4 --rate=48000 "
                        "--channel-map=front-left,front-right,rear-left,rear-right "
                        "--latency-msec=10 --device=probe.monitor > " + raw});
  std::this_thread::sleep_for(500ms);
  callbench::Shell("paplay --latency-msec=10 --device=mouth " + bursts);
  std::this_thread::sleep_for(1s);
  benchsupport::Stop(recorder);
  for (const callbench::Core* core = cores; core != cores + 2; ++core) callbench::StopCall(*core);
  // Four interleaved channels; the ears are the second and third.
  const std::vector<int16_t> samples = callbench::ReadSamples(raw);
  for (int c = 0; c < 2; ++c) {
    const bool builtin = c != chainCore;
    const std::vector<double> round = Delays(samples, 1 + c);
    PrintRound(builtin ? "WebRTC processing only" : "capture chain", round);
    if (round.size() * 2 < size_t(kBursts - kWarmUp)) {
      std::fprintf(stderr, "more than half the bursts went unheard: no figure\n");
      return false;
    }
    (*delays)[builtin].insert((*delays)[builtin].end(), round.begin(), round.end());
  }
  return true;
}

bool Measure(const std::string& folder, int rounds, std::map<bool, std::vector<double>>* delays) {
  const std::string bursts = folder + "/bursts.wav";
  // Bursts of 300 ms of 1 kHz at -1 dBFS, each after kGap of silence.
  if (!callbench::Shell("sox -n -r 48000 -c 1 -b 16 " + bursts +
                        " synth 0.3 sine 1000 vol 0.9 pad " + std::to_string(kGap) +
                        " 0 repeat " +
                        std::to_string(kBursts - 1))) {
    std::fprintf(stderr, "sox did not make the bursts\n");
    return false;
  }
  callbench::Core cores[2];
  if (!callbench::StartCore(folder, "core-0", &cores[0]) ||
      !callbench::StartCore(folder, "core-1", &cores[1]))
    return false;
  for (int r = 0; r < rounds; ++r)
    if (!Round(cores, r % 2, folder, bursts, delays)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
  const std::string folder = benchsupport::MakeFolder("call-latency-bench");
  const auto remapSink = [](const char* name, const char* channel) {
    return std::string("module-remap-sink master=probe channels=1 channel_map=mono remix=no "
                       "sink_name=") + name + " master_channel_map=" + channel;
  };
  // Both A's microphones hear the first channel only, never a B.
  const bool ready = callbench::StartPulse(
      folder, {"a_out", "b_mic"},
      {"module-null-sink rate=48000 channels=4 sink_name=probe "
       "channel_map=front-left,front-right,rear-left,rear-right",
       remapSink("mouth", "front-left"), remapSink("ear_0", "front-right"),
       remapSink("ear_1", "rear-left"),
       "module-remap-source source_name=a_in master=probe.monitor channels=1 "
       "channel_map=mono master_channel_map=front-left remix=no",
       "module-remap-source source_name=b_in master=b_mic.monitor"},
      {"probe"});
  std::map<bool, std::vector<double>> delays;
  const bool measured = ready && Measure(folder, rounds, &delays);
  callbench::StopAll();
  if (!measured) return 1;
  const double chainMedian = benchsupport::Median(delays[false]);
  const double builtinMedian = benchsupport::Median(delays[true]);
  const double chainP99 = benchsupport::Percentile(delays[false], 0.99);
  const double builtinP99 = benchsupport::Percentile(delays[true], 0.99);
  std::printf("mouth to ear, capture chain:          %3zu bursts in %d rounds, median %.1f ms, "
              "p99 %.1f ms\n", delays[false].size(), rounds, chainMedian, chainP99);
  std::printf("mouth to ear, WebRTC processing only: %3zu bursts in %d rounds, median %.1f ms, "
              "p99 %.1f ms\n", delays[true].size(), rounds, builtinMedian, builtinP99);
  std::printf("ratio median %.2fx (goal <= 1.2x), p99 %.2fx (goal <= 1.5x)\n",
              chainMedian / builtinMedian, chainP99 / builtinP99);
  return 0;
}
