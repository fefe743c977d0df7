#pragma once

// Shared pieces of the sound tests: WAV files made in memory, a stream that the test drives by
// hand, the log lines of the process, and a Qt application for timers.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "common/foundation/log-message.h"
#include "common/media/sound-output.h"

namespace mediatest {

// A RIFF/WAVE file: `chunks` are (id, body) in order.
std::string RiffFile(const std::vector<std::pair<std::string, std::string>>& chunks);
std::string FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
std::string Samples16(const std::vector<int16_t>& samples);
// A mono 16-bit PCM file.
std::string MonoWav(const std::vector<int16_t>& samples, uint32_t rate);
// Writes `content` into the test's folder; the path.
std::string WriteTestFile(const std::string& name, const std::string& content);

// A stream that renders only when the test pulls.
struct FakeStream {
  bool startResult = true;
  int starts = 0;
  int stops = 0;
  std::string device;
  uint32_t rate = 0;
  SoundOutput::RenderFunction render;
  bool open = false;

  std::vector<int16_t> Pull(size_t frames) {
    std::vector<int16_t> buffer(frames, 12345);
    render(buffer.data(), frames);
    return buffer;
  }
};

class FakeOutput : public SoundOutput {
 public:
  explicit FakeOutput(std::shared_ptr<FakeStream> stream) : stream_(std::move(stream)) {}
  bool Start(const std::string& device, uint32_t rate, RenderFunction render) override {
    ++stream_->starts;
    stream_->device = device;
    stream_->rate = rate;
    stream_->render = std::move(render);
    stream_->open = stream_->startResult;
    return stream_->startResult;
  }
  void Stop() override {
    if (!stream_->open) return;
    ++stream_->stops;
    stream_->open = false;
  }
  ~FakeOutput() override { Stop(); }

 private:
  std::shared_ptr<FakeStream> stream_;
};

// Every log line of the process while an instance lives.
class LogLines {
 public:
  LogLines();
  ~LogLines();
  static std::vector<std::string> Texts();
  static int Count(const std::string& text);
  static bool Has(const std::string& text) { return Count(text) > 0; }
  static void Clear();
};

// The process's Qt application (made once).
void EnsureApplication();
// Runs the event loop until `condition` holds or the deadline passes.
template <typename Condition>
bool ProcessUntil(Condition&& condition, int deadline_ms = 10000);

}  // namespace mediatest

#include "media-test-support-inl.h"
