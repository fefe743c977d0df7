#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What DecodeWav made of a file.
enum class WavStatus {
  kOk,
  kNotWav,       // shorter than 12 bytes, or no "RIFF" / "WAVE"
  kUnsupported,  // no 16-bit PCM "fmt " (one or two channels) before a "data" chunk, or no rate
};

// A sound as the player keeps it: one channel of 16-bit samples at the file's own rate.
struct WavSound {
  std::vector<int16_t> samples;
  int32_t sampleRate = 0;
};

// Decodes a whole RIFF/WAVE file held in memory. Stereo becomes the integer mean of the two
// channels. Offsets are 64-bit: a chunk size near 4 GiB cannot wrap the walk. On kUnsupported
// `sound->samples` is empty.
WavStatus DecodeWav(const uint8_t* data, size_t size, WavSound* sound);
