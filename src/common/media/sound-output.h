#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One render stream of mono 16-bit samples on one output device. One object serves one stream.
//
// Device ids: "0" or "" the default output, "1" the default output for calls, any other text the
// output of that name (the default, without a log line, when there is none).
class SoundOutput {
 public:
  // Fills `frames` samples; runs on the stream's own thread.
  using RenderFunction = std::function<void(int16_t* samples, size_t frames)>;

  virtual ~SoundOutput() = default;
  // Returns once the stream plays (true) or has given up (false).
  virtual bool Start(const std::string& device_id, uint32_t sample_rate, RenderFunction render) = 0;
  // Ends the stream; nothing happens when none runs.
  virtual void Stop() = 0;

  // The platform's stream (SoundOutputLinux).
  static std::unique_ptr<SoundOutput> Create();
};
