// The audio device's capture thread in steady state: loopback capture of the default sink while
// the device's own playout feeds it a tone. Prints the blocks delivered over 10 s against the
// wall clock (goal 100 per second, drift at most 1 %) and the process's CPU time per captured
// 10 ms block, playout included (goal at most 1/100 of the block).
//
// Needs a PulseAudio server (PULSE_SERVER or the session's); see bench/audio-capture-bench.txt.

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "api/task_queue/default_task_queue_factory.h"
#include "common/media/audio/audio-device-linux.h"
#include "modules/audio_device/audio_device_buffer.h"

namespace {

class Counting : public webrtc::AudioTransport {
 public:
  int32_t RecordedDataIsAvailable(const void*, size_t, size_t, size_t, uint32_t, uint32_t,
                                  int32_t, uint32_t, bool, uint32_t& level) override {
    level = 0;
    ++blocks;
    return 0;
  }
  int32_t NeedMorePlayData(size_t frames, size_t, size_t channels, uint32_t, void* data,
                           size_t& out, int64_t* elapsed, int64_t* ntp) override {
    auto* samples = static_cast<int16_t*>(data);
    for (size_t i = 0; i < frames * channels; ++i)
      samples[i] = (i / channels / 24) % 2 ? -8192 : 8192;
    out = frames * channels;
    *elapsed = 0;
    *ntp = 0;
    return 0;
  }
  void PullRenderData(int, int, size_t, size_t, void*, int64_t*, int64_t*) override {}
  std::atomic<uint64_t> blocks{0};
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of this process's thread named `name`, from /proc (clock-tick resolution).
double ThreadCpuSeconds(const std::string& name) {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 0.0;
  double seconds = 0.0;
  while (dirent* entry = readdir(tasks)) {
    const std::string dir = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(dir + "/comm");
    std::string thread_name;
    if (!std::getline(comm, thread_name) || thread_name != name) continue;
    std::ifstream stat(dir + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    // Fields after the name: state is the 3rd; utime and stime are the 14th and 15th.
    std::string field;
    size_t index = 2;
    unsigned long long utime = 0, stime = 0;
    for (size_t pos = close + 2; pos < line.size(); ++index) {
      const size_t space = line.find(' ', pos);
      field = line.substr(pos, space - pos);
      if (index == 13) utime = std::stoull(field);
      if (index == 14) stime = std::stoull(field);
      if (space == std::string::npos) break;
      pos = space + 1;
    }
    seconds += static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
  }
  closedir(tasks);
  return seconds;
}

}  // namespace

int main() {
  if (!AudioDeviceLinux::CoreAudioIsSupported()) {
    std::fprintf(stderr, "audio-capture-bench: no PulseAudio server answers\n");
    return 1;
  }
  auto queues = webrtc::CreateDefaultTaskQueueFactory();
  webrtc::AudioDeviceBuffer buffer(queues.get());
  Counting transport;
  buffer.RegisterAudioCallback(&transport);
  AudioDeviceLinux device;
  device.AttachAudioBuffer(&buffer);
  device.Init();
  device.SelectPlayoutDevice("0", "System");
  device.SetCaptureMode(AudioDeviceLinux::kCaptureLoopback);
  device.SelectRecordingDevice("loopback", "System audio loopback");
  if (device.RestartPlayout() != 0 || device.RestartRecording() != 0) {
    std::fprintf(stderr, "audio-capture-bench: the streams did not start\n");
    return 1;
  }
  // Settle: the sink takes the short latency and the first blocks arrive.
  std::this_thread::sleep_for(std::chrono::seconds(2));

  const uint64_t first = transport.blocks;
  const double cpu_start = CpuSeconds();
  const double thread_start = ThreadCpuSeconds("audio_capture");
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = CpuSeconds() - cpu_start;
  const double thread_cpu = ThreadCpuSeconds("audio_capture") - thread_start;
  const uint64_t blocks = transport.blocks - first;

  device.StopRecordingAndBuffer();
  device.StopPlayoutAndBuffer();
  device.Terminate();

  const double rate = blocks / wall;
  const double per_block_us = blocks ? cpu / blocks * 1e6 : 0.0;
  const double thread_per_block_us = blocks ? thread_cpu / blocks * 1e6 : 0.0;
  std::printf("blocks delivered: %llu in %.3f s = %.2f per second (goal 100, drift %.2f %%, "
              "goal <= 1 %%)\n",
              static_cast<unsigned long long>(blocks), wall, rate, (rate - 100.0));
  std::printf("capture thread CPU per block: %.1f us = 1/%.0f of 10 ms (goal <= 1/100)\n",
              thread_per_block_us,
              thread_per_block_us > 0 ? 10000.0 / thread_per_block_us : 0.0);
  std::printf("process CPU per captured block (playout, PulseAudio client included): %.1f us = 1/%.0f of 10 ms "
              "(goal <= 1/100)\n",
              per_block_us, per_block_us > 0 ? 10000.0 / per_block_us : 0.0);
  return 0;
}
