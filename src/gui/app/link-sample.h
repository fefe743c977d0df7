#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

// One second of a link as its readers see it (the verdict, the statistics dialog): the members
// they read, each read once with the conversion they use, in place of a JSON copy of the sample.
// A member of the wrong type reads as absent, as everywhere in a link sample.
//
// A sample's size is bounded whatever the core sends: at most kMaxShares shares each way, and a
// text longer than kMaxText bytes (a codec, a track, a protocol, a share id) reads as absent.
// Real ones are a few bytes long, and a handful of shares at most.
constexpr size_t kMaxShares = 8;
constexpr size_t kMaxText = 128;

// Why a sender lowers its picture: "bandwidth" and "cpu" as given, anything else none.
enum class Limitation : uint8_t { kNone, kBandwidth, kCpu };

// A video statistics object: "in_video", "out_video", a camera or a share's entry.
struct LinkVideo {
  std::optional<double> loss_pct;
  std::optional<double> kbps;
  std::optional<double> fps;
  std::optional<double> delay_ms;
  // "fps" and "delay_ms" read as integers (cut towards zero), as the ratings read them.
  std::optional<int32_t> whole_fps;
  std::optional<int32_t> whole_delay_ms;
  std::optional<int32_t> jitter_ms;
  int32_t freezes = 0;
  int32_t freeze_ms = 0;
  std::optional<uint64_t> width;
  std::optional<uint64_t> height;
  std::optional<std::string> codec;
  std::string track;
  Limitation limitation = Limitation::kNone;  // its own "limitation" (sent video)
  Limitation sender = Limitation::kNone;      // "sender"."limitation" (received video)

  static LinkVideo Of(const Json::Value& video);
  // Reads `video` into this one, reusing its strings' storage; true when a text was left out
  // for its length.
  bool Read(const Json::Value& video);
  // "<width>x<height>" when both are known, else empty.
  std::string Resolution() const;
  bool operator==(const LinkVideo&) const = default;
};

// An audio statistics object.
struct LinkAudio {
  double loss_pct = 0.0;
  double kbps = 0.0;
  std::optional<double> jitter_ms;

  static LinkAudio Of(const Json::Value& audio);
  void Read(const Json::Value& audio) { *this = Of(audio); }
  bool operator==(const LinkAudio&) const = default;
};

// One member of "in_screens" or "out_screens": the share id and its video when it is an object.
struct LinkShare {
  std::string id;
  std::optional<LinkVideo> video;
  bool operator==(const LinkShare&) const = default;
};

struct LinkSample {
  std::optional<int32_t> rtt_ms;
  double rtt_number = 0.0;  // "rtt_ms" as a number, 0 when absent: the latency series
  bool relay = false;
  bool has_local_type = false;
  bool reflexive = false;  // "local_type" or "remote_type" is "srflx" or "prflx"
  std::string protocol;
  std::optional<LinkVideo> in_video;
  std::optional<LinkVideo> out_video;
  std::optional<LinkAudio> in_audio;
  std::optional<LinkAudio> out_audio;
  // Every member in byte order of the names (the first kMaxShares); empty when the member is
  // not an object.
  std::vector<LinkShare> in_screens;
  std::vector<LinkShare> out_screens;
  int quality = 0;  // Quality(in_video, out_video), rated once
  // Something was left out for the bounds above (shares past kMaxShares, over-long texts).
  bool clipped = false;

  // Reads `sample` into this one, reusing its storage (the ring's oldest sample becomes the
  // newest without allocating).
  void Read(const Json::Value& sample);
  static LinkSample Of(const Json::Value& sample);

  // 0 no data, 1 good, 2 fair, 3 poor, with the given videos in place of the sample's own (a
  // view that shows one share's video rates that one).
  int Quality(const LinkVideo* in, const LinkVideo* out) const;
  // The entry of that share id in "in_screens" or "out_screens" when it is an object, else null.
  const LinkVideo* Share(bool outgoing, const std::string& id) const;

  bool operator==(const LinkSample&) const = default;
};

// The last `capacity` samples, oldest first, in slots reserved at once: the ring never grows
// or moves, and once full the oldest sample's storage takes the newest, so a second costs the
// same at any age of the link.
class LinkSampleRing {
 public:
  explicit LinkSampleRing(size_t capacity) : capacity_(capacity) { slots_.reserve(capacity); }

  size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  const LinkSample& operator[](size_t i) const { return slots_[(oldest_ + i) % slots_.size()]; }
  const LinkSample& front() const { return (*this)[0]; }
  const LinkSample& back() const { return (*this)[slots_.size() - 1]; }
  // The slot of a new newest sample: a fresh one while there is room, else the oldest.
  LinkSample& Push();

 private:
  size_t capacity_;
  std::vector<LinkSample> slots_;
  size_t oldest_ = 0;
};
