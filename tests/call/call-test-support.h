#pragma once

// What the call tests share: a PulseAudio of the test's own with each peer's microphone and
// speakers as null sinks, the core stand-in that runs the call, players and recorders of those
// sinks, and the measures the tests take of what was heard.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/private-pulse.h"

namespace calltest {

inline constexpr int kRate = 48000;

using Recording = testsupport::SourceRecording;

// Root mean square in dB of full scale; -120 for nothing.
double RmsDb(const std::vector<int16_t>& samples);
// The frequency with the most energy between 50 Hz and 8 kHz, to 1 Hz.
double DominantHz(const std::vector<int16_t>& samples);
// The samples from `from` to `to` seconds into the recording.
std::vector<int16_t> Stretch(const std::vector<int16_t>& samples, double from, double to);
// A sine of `hz` for `seconds` at 48 kHz, mono, as a WAV file; its path.
std::string SineWav(double hz, double seconds, double amplitude = 0.5);
// Spoken sentences (espeak-ng, brought to 48 kHz by sox); its path.
std::string SpeechWav();

// Each peer speaks into the sink "<p>_mic" (its microphone "<p>_in" records that sink's monitor)
// and plays to "<p>_out".
class CallTest : public ::testing::Test {
 protected:
  // A private PulseAudio with the peers' devices, then the stand-in without velnor-gui.
  void SetUp() override;
  void TearDown() override;
  void StartPulse();
  // The stand-in's standard error, where WebRTC's warnings and errors go.
  static std::string CoreStderrPath();
  static int CountInCoreStderr(const std::string& text);
  // The microphones' sources and the players that keep every sink busy.
  void PrepareDevices();

  // "call_start" with the peers' devices filled in; members of `extra` are added.
  Json::Value StartCall(const Json::Value& extra = Json::Value(Json::objectValue));
  Json::Value Status();
  // Both sides' ICE is connected or completed.
  bool WaitConnected(std::chrono::milliseconds deadline = std::chrono::seconds(20));
  // Plays `wav` into `sink` until it ends or the test does.
  void Play(const std::string& sink, const std::string& wav);
  // Silence into `sink` at a short latency, so an idle null sink does not stall its monitor.
  void KeepBusy(const std::string& sink);
  void WaitForShortLatency(const std::string& sink);
  // One peer's counter of a track: member `what` of the track named `track`; 0 when absent.
  static uint64_t TrackCounter(const Json::Value& status, const char* peer, const char* track,
                               const char* what);

  testsupport::PrivatePulse pulse_;
  testsupport::CoreStandin core_;
  std::vector<std::unique_ptr<testsupport::ChildProcess>> players_;
};

bool IsConnected(const Json::Value& peer);

}  // namespace calltest
