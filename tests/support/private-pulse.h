#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/child-process.h"

namespace testsupport {

// A PulseAudio daemon of the test's own (`pulseaudio -n` on a socket in the test's folder),
// with null sinks by name. While it lives PULSE_SERVER points at it, so libpulse, pactl, paplay
// and parecord of the test and of its children reach it and nothing else.
class PrivatePulse {
 public:
  PrivatePulse() = default;
  ~PrivatePulse();
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  // Null sinks of 48 kHz stereo; the first becomes the default sink and its monitor the
  // default source. False (with a test failure) when the daemon does not answer in time.
  bool Start(const std::vector<std::string>& sinks);
  // Kills the daemon, as a crash would, and starts a new one on the same socket with the same
  // sinks (modules loaded later are gone).
  bool Restart();
  // Stops the daemon (SIGSTOP) or lets it go on (SIGCONT), as a server starved of the CPU
  // would pause.
  void Freeze(bool frozen);
  // Runs "pactl ARGS" against the daemon; its standard output into `output` when given.
  int Pactl(const std::string& args, std::string* output = nullptr) const;
  // Runs a shell command with PULSE_SERVER set (paplay, parecord ...).
  int Run(const std::string& command, std::string* output = nullptr) const;
  // Loads one more null sink; its module index, or -1.
  int AddSink(const std::string& name);
  const std::string& Server() const { return server_; }
  // A child's options that point it at this daemon.
  SpawnOptions ClientOptions() const;
  // Waits until `sink` runs at a short latency (an idle null sink renders in 2 s blocks and
  // takes a new stream's latency only at the end of its block); false after 20 s.
  bool WaitForShortLatency(const std::string& sink) const;

 private:
  bool Spawn();

  ChildProcess daemon_;
  std::vector<std::string> sinks_;
  std::string server_;
  std::string previous_;
  bool hadPrevious_ = false;
  bool started_ = false;
};

// Records a source as mono s16 at 48 kHz into a file of the test's folder while it lives.
class SourceRecording {
 public:
  SourceRecording(const PrivatePulse& pulse, const std::string& source);
  ~SourceRecording();
  std::vector<int16_t> Samples() const;

 private:
  std::string path_;
  ChildProcess recorder_;
};

}  // namespace testsupport
