#pragma once

#include <atomic>

#include <pulse/pulseaudio.h>

#include "common/media/sound-output.h"

// A PulseAudio playback stream on a threaded main loop: mono s16 at the sound's rate with a
// 100 ms buffer, refilled from the loop's thread whenever the server asks. A named output is
// held with PA_STREAM_DONT_MOVE, so its removal ends the stream ("device lost") instead of
// moving the sound elsewhere.
class SoundOutputLinux : public SoundOutput {
 public:
  SoundOutputLinux() = default;
  ~SoundOutputLinux() override;
  SoundOutputLinux(const SoundOutputLinux&) = delete;
  SoundOutputLinux& operator=(const SoundOutputLinux&) = delete;

  bool Start(const std::string& device_id, uint32_t sample_rate, RenderFunction render) override;
  void Stop() override;

 private:
  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWrite(pa_stream* stream, size_t bytes, void* self);
  static void OnSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* self);

  // Waits (loop locked) until the operation is done; false when the context failed meanwhile.
  bool WaitFor(pa_operation* operation);
  bool ChooseSink(const std::string& device_id, std::string* sink);
  void LogFailure(const char* text);
  void Close();

  std::atomic<bool> running_{false};
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  RenderFunction render_;
  // Touched under the loop's lock only.
  bool streaming_ = false;  // the stream reached READY
  bool lost_ = false;       // "device lost" was logged
  bool sinkFound_ = false;
};
