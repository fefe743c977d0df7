/*
 * Walks the chunks of an in-memory RIFF file, remembers the format from "fmt " and turns the first
 * "data" chunk after an acceptable one into mono samples.
 */
#include "common/media/wav-file.h"

#include <cstring>

namespace {

// Assembles bytes by shifts, so neither host byte order nor alignment matters.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

WavStatus DecodeWav(const uint8_t* data, size_t size, WavSound* sound) {
  sound->samples.clear();
  sound->sampleRate = 0;
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    return WavStatus::kNotWav;
  }
  bool acceptable = false;
  uint16_t channels = 0;
  uint64_t offset = 12;
  while (offset + 8 <= size) {
    const uint8_t* header = data + offset;
    const uint64_t bodySize = Le32(header + 4);
    const uint64_t body = offset + 8;
    // A chunk claiming more bytes than remain ends the walk, so no read passes the buffer.
    if (body + bodySize > size) break;
    const uint8_t* bytes = data + body;
    if (std::memcmp(header, "fmt ", 4) == 0 && bodySize >= 16) {
      sound->sampleRate = static_cast<int32_t>(Le32(bytes + 4));
      channels = Le16(bytes + 2);
      acceptable = Le16(bytes) == 1 && (channels == 1 || channels == 2) && Le16(bytes + 14) == 16;
    } else if (std::memcmp(header, "data", 4) == 0 && acceptable) {
      // An incomplete last frame is dropped: 10 bytes of stereo give 10 / 4 = 2 frames.
      const uint64_t frames = bodySize / (channels * 2u);
      sound->samples.resize(frames);
      for (uint64_t frame = 0; frame < frames; ++frame) {
        int32_t sum = 0;
        for (uint16_t channel = 0; channel < channels; ++channel) {
          sum += static_cast<int16_t>(Le16(bytes + (frame * channels + channel) * 2));
        }
        sound->samples[frame] = static_cast<int16_t>(sum / channels);
      }
      break;
    }
    // Odd chunks carry a pad byte: a 5-byte body at 20 puts the next header at 26.
    offset = body + bodySize + (bodySize & 1);
  }
  if (sound->samples.empty() || sound->sampleRate <= 0) {
    sound->samples.clear();
    return WavStatus::kUnsupported;
  }
  return WavStatus::kOk;
}
