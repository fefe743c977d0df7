#pragma once

// A stand-in for the camera renderers, run as a child process of the test program: it serves
// the renderer pipes, records every message as a JSON line in <dir>/messages.jsonl, and for
// every registered camera pulls frames every 40 ms over a kept connection, mapping the sink's
// segment like a renderer and saving each new picture in <dir>/<kind>-<id>.frame: one JSON line
// {"width","height","generation"}, then the pixels. (Screens are read by the viewer's own
// renderer in the tests.)

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "api/video/i420_buffer.h"
#include "support/child-process.h"

namespace videotest {

inline constexpr char kRendererFakeChild[] = "renderer_fake";

struct SavedFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t generation = 0;
  std::vector<uint8_t> pixels;
};

// Starts the fake writing into `dir` and waits until its pipes listen.
bool StartRendererFake(testsupport::ChildProcess* child, const std::string& dir);
std::vector<Json::Value> RecordedMessages(const std::string& dir);
// Waits until the fake has saved a frame of `kind` ("webcam") and `id` for which
// `accept` holds.
std::optional<SavedFrame> WaitForSavedFrame(const std::string& dir, const std::string& kind,
                                            int id, bool (*accept)(const SavedFrame&, uint32_t),
                                            uint32_t arg);

// An I420 frame with a pattern that differs at every pixel, shifted by `seed`.
rtc::scoped_refptr<webrtc::I420Buffer> PatternFrame(int width, int height, int seed);
// A frame of three colour bands: along x (vertical bands) or along y, with the middle band from
// `first` to `last` (excluded) green, red before it and blue after it.
rtc::scoped_refptr<webrtc::I420Buffer> BandFrame(int width, int height, bool alongX, int first,
                                                 int last);
std::vector<uint8_t> ToArgb(const webrtc::I420BufferInterface& image);

}  // namespace videotest
