/*
 * Runs a PulseAudio daemon in the test's folder, drives it through pactl and records its sources
 * to raw files. Start saves the caller's PULSE_SERVER and the sink list, then Spawn launches the
 * daemon, points PULSE_SERVER at its socket and polls until it answers; Restart goes through Spawn
 * again with the saved list. Commands run in a shell with the address Spawn stored, so Start has
 * to come first. The destructor ends the daemon and puts the environment back.
 */
#include "support/private-pulse.h"

#include <sys/stat.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/test-env.h"
#include "support/wait-for.h"

namespace testsupport {

PrivatePulse::~PrivatePulse() {
  if (started_) {
    daemon_.Kill(SIGCONT);  // a frozen daemon would not take the end signal
    daemon_.Kill(15);
    daemon_.Wait(std::chrono::seconds(5));
  }
  if (hadPrevious_) {
    setenv("PULSE_SERVER", previous_.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
}

bool PrivatePulse::Start(const std::vector<std::string>& sinks) {
  // Saved here and not in Spawn: a Restart would otherwise record the daemon's own address as the
  // previous one.
  if (const char* previous = getenv("PULSE_SERVER")) {
    previous_ = previous;
    hadPrevious_ = true;
  }
  sinks_ = sinks;
  return Spawn();
}

bool PrivatePulse::Restart() {
  daemon_.Kill(SIGKILL);
  // Reaps the old process first, since the new daemon takes the same socket path.
  daemon_.Wait(std::chrono::seconds(10));
  return Spawn();
}

void PrivatePulse::Freeze(bool frozen) {
  daemon_.Kill(frozen ? SIGSTOP : SIGCONT);
}

bool PrivatePulse::Spawn() {
  const std::vector<std::string>& sinks = sinks_;
  const std::string dir = Dirs().root + "/pulse";
  mkdir(dir.c_str(), 0700);
  const std::string socket = dir + "/native";
  std::vector<std::string> args = {
      "-n",
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--disallow-exit",
      "--use-pid-file=no",
      // As root it would take real-time threads: they starve the call's own threads on a small
      // machine, and one that runs past its real-time limit gets the daemon killed outright.
      "--realtime=no",
      "--high-priority=no",
      "--log-target=file:" + dir + "/daemon.log",
      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket};
  for (const std::string& sink : sinks) {
    args.push_back("--load=module-null-sink sink_name=" + sink + " rate=48000 channels=2");
  }
  SpawnOptions options;
  options.env["PULSE_RUNTIME_PATH"] = dir;
  options.env["PULSE_STATE_PATH"] = dir;
  // Off the session bus: the shared daemon holds org.PulseAudio1 there, and a second claimant
  // exits.
  options.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + dir + "/no-bus";
  if (!daemon_.Start("/usr/bin/pulseaudio", args, options)) {
    ADD_FAILURE() << "pulseaudio did not start";
    return false;
  }
  // Set before the daemon has answered, so the destructor also ends one that timed out below.
  started_ = true;
  server_ = "unix:" + socket;
  setenv("PULSE_SERVER", server_.c_str(), 1);
  // Each try is a fresh pactl process, which fails until the socket accepts clients; server_ must
  // be set by now, as Run builds its command from it.
  if (!WaitFor([&] { return Pactl("info") == 0; }, std::chrono::seconds(20),
               std::chrono::milliseconds(50))) {
    ADD_FAILURE() << "the private PulseAudio daemon does not answer";
    return false;
  }
  if (!sinks.empty()) {
    Pactl("set-default-sink " + sinks.front());
    Pactl("set-default-source " + sinks.front() + ".monitor");
  }
  return true;
}

int PrivatePulse::Run(const std::string& command, std::string* output) const {
  const std::string full = "PULSE_SERVER='" + server_ + "' " + command + " 2>/dev/null";
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  // Reads to the end even without `output`, so the command can't block on a full pipe. The text is
  // appended to what `output` already holds.
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    if (output) output->append(buffer, n);
  }
  const int status = pclose(pipe);
  // -1 also stands for a shell ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int PrivatePulse::Pactl(const std::string& args, std::string* output) const {
  return Run("pactl " + args, output);
}

int PrivatePulse::AddSink(const std::string& name) {
  std::string output;
  if (Pactl("load-module module-null-sink sink_name=" + name + " rate=48000 channels=2", &output) !=
      0) {
    return -1;
  }
  // pactl prints the new module's index on a line; "23\n" gives 23.
  return std::atoi(output.c_str());
}


SpawnOptions PrivatePulse::ClientOptions() const {
  SpawnOptions options;
  options.env["PULSE_SERVER"] = server_;
  return options;
}

bool PrivatePulse::WaitForShortLatency(const std::string& sink) const {
  return WaitFor(
      [&] {
        std::string sinks;
        Pactl("list sinks", &sinks);
        // The newline keeps "out" from matching a sink called "out2".
        const size_t own = sinks.find("Name: " + sink + "\n");
        if (own == std::string::npos) return false;
        // The latency now, not the one configured: the sink ends its long block first.
        const size_t latency = sinks.find("\tLatency: ", own);
        if (latency == std::string::npos) return false;
        // Skips the 10 characters of the label; stol stops at the unit, so "23000 usec" gives
        // 23000. The limit is 50 ms in microseconds.
        return std::stol(sinks.substr(latency + 10)) <= 50000;
      },
      std::chrono::seconds(20), std::chrono::milliseconds(20));
}

SourceRecording::SourceRecording(const PrivatePulse& pulse, const std::string& source)
    : path_(Dirs().root + "/" + source + ".raw") {
  // With exec, parecord replaces the shell, so the destructor's signal reaches the recorder
  // itself.
  recorder_.Start("/bin/sh",
                  {"-c", "exec parecord --raw --format=s16le --channels=1 --rate=48000 "
                         "--latency-msec=10 --device=" + source + " > " + path_},
                  pulse.ClientOptions());
}

SourceRecording::~SourceRecording() {
  recorder_.Kill(15);
  recorder_.Wait(std::chrono::seconds(5));
}

std::vector<int16_t> SourceRecording::Samples() const {
  const std::string bytes = ReadFile(path_);
  // Halving drops an odd last byte, as when the file is read in mid-write: 961 bytes give 480
  // samples, 10 ms of sound.
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

}  // namespace testsupport
