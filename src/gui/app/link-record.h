#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "gui/app/link-sample.h"

// Total, largest value and count of a series, added to one value at a time.
struct RunningStat {
  double total = 0.0;
  double max = 0.0;
  int32_t count = 0;

  void Add(double x);
  // total / count, 0 without values.
  double Mean() const;
};

struct InVideoStats {
  RunningStat loss, kbps, fps, delay;
  int32_t freezes = 0;
  int32_t freeze_ms = 0;
  std::string codec, resolution;
  int32_t sender_bandwidth_limited = 0;
  int32_t sender_cpu_limited = 0;
};

struct AudioStats {
  RunningStat loss, kbps, jitter;
};

struct CameraStats {
  int32_t seconds = 0;
  RunningStat loss, kbps, fps;
  int32_t freezes = 0;
  int32_t freeze_ms = 0;
  std::string codec, resolution;
};

struct OutVideoStats {
  RunningStat loss, kbps;
  int32_t bandwidth_limited = 0;
  int32_t cpu_limited = 0;
  std::string codec, resolution;
};

// The last `capacity` round trips in slots reserved at once, the newest in place of the oldest:
// their order does not matter to a percentile.
class RttWindow {
 public:
  explicit RttWindow(size_t capacity) : capacity_(capacity) { values_.reserve(capacity); }

  void Add(int32_t rtt);
  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  const std::vector<int32_t>& Values() const { return values_; }

 private:
  size_t capacity_;
  std::vector<int32_t> values_;
  size_t oldest_ = 0;
};

// The statistics of one media link: the last 900 samples (one a second) for the verdict and the
// statistics dialog, kept as the members they read (about 1.7 KB a second with every medium and
// two shares each way), and running sums over the whole link for the report. Its memory is
// reserved when it is made and bounded whatever the core sends (the bounds of a sample in
// link-sample.h): a second adds no allocation once the ring is full.
class LinkRecord {
 public:
  static constexpr size_t kMaxSamples = 900;
  // An hour of round trips, one a second.
  static constexpr size_t kMaxRttValues = 3600;

  // Records one sample; anything but an object records nothing.
  void AddSample(const Json::Value& sample);

  // 0 no data, 1 good, 2 fair, 3 poor.
  static int SampleQuality(const Json::Value& sample);
  // The nearest integer of count x 100 / of, halves away from zero; 0 when of is 0.
  static int64_t Percent(int32_t count, int32_t of);
  // 0 no sample, 1 poor, 2 fair, 3 good through a relay, 4 good through a reflexive candidate,
  // 5 good and direct: three bad samples among the last ten are needed to be fair or poor.
  int Verdict() const;
  // The summary of the whole link; null before the first accepted sample.
  Json::Value Report() const;
  const LinkSampleRing& Samples() const { return samples; }
  // Records one round trip: the window for the percentile, the sums for the rest.
  void AddRtt(int32_t rtt);

  LinkSampleRing samples{kMaxSamples};
  int32_t sample_count = 0;
  int32_t relay_count = 0;
  int32_t fair_count = 0;
  int32_t poor_count = 0;
  // The last kMaxRttValues "rtt_ms", for the 95th percentile; the mean and the largest cover
  // the whole link through the sums below.
  RttWindow rtt_values{kMaxRttValues};
  int64_t rtt_total = 0;
  int32_t rtt_max = 0;
  int32_t rtt_count = 0;
  InVideoStats in_video;
  AudioStats in_audio, out_audio;
  CameraStats in_camera, out_camera;
  OutVideoStats out_video;

 private:
  void AddCamera(const Json::Value& sample, const char* name, CameraStats* stats);

  LinkVideo camera_;  // a camera read in place: the ring does not keep cameras
  bool clip_told_ = false;
};
