#include "gui/app/link-record.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "gui/app/link-sample-fields.h"

namespace {

using namespace linkfields;

// Sums of counts from the core stop at the largest value rather than wrapping.
void AddTo(int32_t* sum, int32_t x) {
  const int64_t total = static_cast<int64_t>(*sum) + x;
  *sum = static_cast<int32_t>(std::clamp<int64_t>(total, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// std::round takes halves away from zero.
Json::Int64 Nearest(double x) { return static_cast<Json::Int64>(std::round(x)); }
double OneDecimal(double x) { return std::round(x * 10.0) / 10.0; }

Json::Value AvgMax(const RunningStat& stat) {
  Json::Value pair(Json::objectValue);
  pair["avg"] = OneDecimal(stat.Mean());
  pair["max"] = OneDecimal(stat.max);
  return pair;
}

// Makes `target` equal to `source`, reusing the members both have: a second of a link has the
// shape of the second before, so the ring's oldest sample takes the newest one with few
// allocations, where a copy and a free would cost as many as the sample has members.
std::string_view MemberName(const Json::Value::const_iterator& it) {
  const char* end = nullptr;
  const char* begin = it.memberName(&end);
  return {begin, static_cast<size_t>(end - begin)};
}

void Overwrite(Json::Value& target, const Json::Value& source) {
  if (target.isObject() && source.isObject()) {
    // Both member maps are ordered by the same byte order: one walk over each, in step, touches
    // every old member once (a lookup per member would touch several).
    std::vector<std::string> gone;
    std::vector<std::pair<std::string, const Json::Value*>> added;
    Json::Value::iterator old = target.begin();
    Json::Value::const_iterator next = source.begin();
    while (old != target.end() || next != source.end()) {
      if (next == source.end()) {
        gone.emplace_back(MemberName(old));
        ++old;
        continue;
      }
      if (old == target.end()) {
        added.emplace_back(std::string(MemberName(next)), &*next);
        ++next;
        continue;
      }
      const std::string_view oldName = MemberName(old);
      const std::string_view nextName = MemberName(next);
      if (oldName == nextName) {
        Overwrite(*old, *next);
        ++old;
        ++next;
      } else if (oldName < nextName) {
        gone.emplace_back(oldName);
        ++old;
      } else {
        added.emplace_back(std::string(nextName), &*next);
        ++next;
      }
    }
    for (const std::string& name : gone)
      target.removeMember(name.data(), name.data() + name.size(), nullptr);
    for (const auto& [name, value] : added)
      *target.demand(name.data(), name.data() + name.size()) = *value;
    return;
  }
  if (target.isString() && source.isString()) {
    const char *targetBegin = nullptr, *targetEnd = nullptr;
    const char *sourceBegin = nullptr, *sourceEnd = nullptr;
    target.getString(&targetBegin, &targetEnd);
    source.getString(&sourceBegin, &sourceEnd);
    if (std::string_view(targetBegin, targetEnd - targetBegin) ==
        std::string_view(sourceBegin, sourceEnd - sourceBegin)) {
      return;
    }
  }
  target = source;
}

// codec: kept when the member is there (empty included); resolution: kept when it is known.
template <typename Stats>
void TakeCodecAndResolution(const Json::Value& video, Stats* stats) {
  if (std::optional<std::string> codec = String(video, "codec")) stats->codec = std::move(*codec);
  std::string resolution = Resolution(video);
  if (!resolution.empty()) stats->resolution = std::move(resolution);
}

void AddAudio(const Json::Value& audio, AudioStats* stats) {
  stats->loss.Add(Number(audio, "loss_pct", 0.0));
  stats->kbps.Add(Number(audio, "kbps", 0.0));
  if (std::optional<double> jitter = Number(audio, "jitter_ms")) stats->jitter.Add(*jitter);
}

void AddCamera(const Json::Value& camera, CameraStats* stats) {
  if (Int(camera, "fps", 0) < 1) return;
  stats->seconds += 1;
  stats->loss.Add(Number(camera, "loss_pct", 0.0));
  stats->kbps.Add(Number(camera, "kbps", 0.0));
  stats->fps.Add(Number(camera, "fps", 0.0));
  AddTo(&stats->freezes, Int(camera, "freezes", 0));
  AddTo(&stats->freeze_ms, Int(camera, "freeze_ms", 0));
  TakeCodecAndResolution(camera, stats);
}

Json::Value AudioReport(const AudioStats& stats) {
  Json::Value report(Json::objectValue);
  report["loss_pct"] = AvgMax(stats.loss);
  report["kbps_avg"] = Nearest(stats.kbps.Mean());
  if (stats.jitter.count > 0) report["jitter_ms"] = AvgMax(stats.jitter);
  return report;
}

Json::Value CameraReport(const CameraStats& stats, bool withFreezes) {
  Json::Value report(Json::objectValue);
  report["seconds"] = stats.seconds;
  report["loss_pct"] = AvgMax(stats.loss);
  report["kbps_avg"] = Nearest(stats.kbps.Mean());
  report["fps_avg"] = Nearest(stats.fps.Mean());
  if (withFreezes) {
    report["freezes"] = stats.freezes;
    report["freeze_s"] = OneDecimal(stats.freeze_ms / 1000.0);
  }
  report["codec"] = stats.codec;
  report["resolution"] = stats.resolution;
  return report;
}

}  // namespace

void RunningStat::Add(double x) {
  total += x;
  max = count == 0 ? x : std::max(max, x);
  count += 1;
}

double RunningStat::Mean() const { return count > 0 ? total / count : 0.0; }

void LinkRecord::AddSample(const Json::Value& sample) {
  if (!sample.isObject()) return;
  if (samples.size() >= kMaxSamples) {
    Json::Value reused = std::move(samples.front());
    samples.pop_front();
    Overwrite(reused, sample);
    samples.push_back(std::move(reused));
  } else {
    samples.push_back(sample);
  }
  sample_count += 1;
  if (Bool(sample, "relay", false)) relay_count += 1;
  const int quality = SampleQuality(sample);
  if (quality == 2) fair_count += 1;
  if (quality == 3) poor_count += 1;
  if (std::optional<int32_t> rtt = Int(sample, "rtt_ms")) rtt_values.push_back(*rtt);

  // The received video counts from its first sample with frames, then every sample.
  if (const Json::Value* video = Object(sample, "in_video");
      video && (in_video.loss.count > 0 || Int(*video, "fps", 0) > 0)) {
    in_video.loss.Add(Number(*video, "loss_pct", 0.0));
    in_video.kbps.Add(Number(*video, "kbps", 0.0));
    if (std::optional<double> fps = Number(*video, "fps")) in_video.fps.Add(*fps);
    AddTo(&in_video.freezes, Int(*video, "freezes", 0));
    AddTo(&in_video.freeze_ms, Int(*video, "freeze_ms", 0));
    TakeCodecAndResolution(*video, &in_video);
    if (std::optional<double> delay = Number(*video, "delay_ms")) in_video.delay.Add(*delay);
    const std::string sender = SenderLimitation(sample);
    if (sender == "bandwidth") in_video.sender_bandwidth_limited += 1;
    if (sender == "cpu") in_video.sender_cpu_limited += 1;
  }
  if (const Json::Value* audio = Object(sample, "in_audio")) AddAudio(*audio, &in_audio);
  if (const Json::Value* audio = Object(sample, "out_audio")) AddAudio(*audio, &out_audio);
  if (const Json::Value* camera = Object(sample, "in_camera")) AddCamera(*camera, &in_camera);
  if (const Json::Value* camera = Object(sample, "out_camera")) AddCamera(*camera, &out_camera);
  if (const Json::Value* video = Object(sample, "out_video");
      video && (out_video.loss.count > 0 || Int(*video, "fps", 0) > 0)) {
    out_video.loss.Add(Number(*video, "loss_pct", 0.0));
    out_video.kbps.Add(Number(*video, "kbps", 0.0));
    const std::string limitation = String(*video, "limitation", "none");
    if (limitation == "bandwidth") out_video.bandwidth_limited += 1;
    if (limitation == "cpu") out_video.cpu_limited += 1;
    TakeCodecAndResolution(*video, &out_video);
  }
}

int64_t LinkRecord::Percent(int32_t count, int32_t of) {
  return of > 0 ? Nearest(count * 100.0 / of) : 0;
}

int LinkRecord::SampleQuality(const Json::Value& sample) {
  return SampleQuality(sample, Object(sample, "in_video"), Object(sample, "out_video"));
}

int LinkRecord::SampleQuality(const Json::Value& sample, const Json::Value* inVideo,
                              const Json::Value* outVideo) {
  const std::optional<int32_t> rtt_ms = Int(sample, "rtt_ms");
  const Json::Value* media[] = {inVideo, Object(sample, "in_audio"), outVideo,
                                Object(sample, "out_audio")};
  // Cameras do not count.
  if (!rtt_ms && !media[0] && !media[1] && !media[2] && !media[3]) return 0;
  const int32_t rtt = rtt_ms.value_or(0);
  double worstLoss = 0.0;
  for (const Json::Value* member : media) {
    if (member) worstLoss = std::max(worstLoss, Number(*member, "loss_pct", 0.0));
  }
  static const Json::Value kAbsent;
  const Json::Value& video = inVideo ? *inVideo : kAbsent;
  const int32_t freezes = Int(video, "freezes", 0);
  const int32_t delay = Int(video, "delay_ms", 0);
  const Json::Value* sent = inVideo ? Object(*inVideo, "sender") : nullptr;
  const std::string sender =
      sent ? NormalisedLimitation(String(*sent, "limitation", "none")) : std::string("none");
  // Without a frame rate the sender's processor is not taken as starved.
  const bool cpuStarved = sender == "cpu" && Int(video, "fps", 30) < 5;
  if (rtt > 400 || worstLoss > 8.0 || freezes > 0 || delay > 1500 || cpuStarved) return 3;
  const std::string own = outVideo ? String(*outVideo, "limitation", "none") : "none";
  if (rtt <= 200 && worstLoss <= 2.0 && delay <= 500 && own != "bandwidth" && own != "cpu" &&
      sender == "none") {
    return 1;
  }
  return 2;
}

int LinkRecord::Verdict() const {
  if (samples.empty()) return 0;
  int poor = 0;
  int fair = 0;
  const size_t window = std::min<size_t>(10, samples.size());
  for (auto it = samples.end() - static_cast<std::ptrdiff_t>(window); it != samples.end(); ++it) {
    const int quality = SampleQuality(*it);
    if (quality == 3) ++poor;
    if (quality == 2) ++fair;
  }
  if (poor > 2) return 1;
  if (fair + poor > 2) return 2;
  const Json::Value& newest = samples.back();
  if (Bool(newest, "relay", false)) return 3;
  for (const char* side : {"local_type", "remote_type"}) {
    const std::string type = String(newest, side, "");
    if (type == "srflx" || type == "prflx") return 4;
  }
  return 5;
}

Json::Value LinkRecord::Report() const {
  if (sample_count == 0) return Json::Value();
  Json::Value report(Json::objectValue);
  report["seconds"] = sample_count;
  report["relay_pct"] = Percent(relay_count, sample_count);
  report["fair_pct"] = Percent(fair_count, sample_count);
  report["poor_pct"] = Percent(poor_count, sample_count);
  if (!rtt_values.empty()) {
    std::vector<int32_t> sorted = rtt_values;
    std::sort(sorted.begin(), sorted.end());
    int64_t sum = 0;
    for (int32_t value : sorted) sum += value;
    const size_t n = sorted.size();
    // ceil(0.95 n) in integers: 0.95 has no exact double.
    const size_t p95 = (95 * n + 99) / 100;
    Json::Value rtt(Json::objectValue);
    rtt["avg"] = Nearest(static_cast<double>(sum) / static_cast<double>(n));
    rtt["p95"] = sorted[p95 - 1];
    rtt["max"] = sorted.back();
    report["rtt_ms"] = rtt;
  }
  if (in_video.loss.count > 0) {
    Json::Value video(Json::objectValue);
    video["loss_pct"] = AvgMax(in_video.loss);
    video["kbps_avg"] = Nearest(in_video.kbps.Mean());
    if (in_video.fps.count > 0) video["fps_avg"] = Nearest(in_video.fps.Mean());
    video["freezes"] = in_video.freezes;
    video["freeze_s"] = OneDecimal(in_video.freeze_ms / 1000.0);
    video["codec"] = in_video.codec;
    video["resolution"] = in_video.resolution;
    if (in_video.delay.count > 0) {
      Json::Value delay(Json::objectValue);
      delay["avg"] = Nearest(in_video.delay.Mean());
      delay["max"] = Nearest(in_video.delay.max);
      video["delay_ms"] = delay;
    }
    video["sender_bandwidth_limited_pct"] =
        Percent(in_video.sender_bandwidth_limited, in_video.loss.count);
    video["sender_cpu_limited_pct"] = Percent(in_video.sender_cpu_limited, in_video.loss.count);
    report["in_video"] = video;
  }
  if (in_audio.loss.count > 0) report["in_audio"] = AudioReport(in_audio);
  if (out_audio.loss.count > 0) report["out_audio"] = AudioReport(out_audio);
  if (in_camera.seconds > 0) report["in_camera"] = CameraReport(in_camera, true);
  if (out_camera.seconds > 0) report["out_camera"] = CameraReport(out_camera, false);
  if (out_video.loss.count > 0) {
    Json::Value video(Json::objectValue);
    video["loss_pct"] = AvgMax(out_video.loss);
    video["kbps_avg"] = Nearest(out_video.kbps.Mean());
    video["bandwidth_limited_pct"] = Percent(out_video.bandwidth_limited, out_video.loss.count);
    video["cpu_limited_pct"] = Percent(out_video.cpu_limited, out_video.loss.count);
    video["codec"] = out_video.codec;
    video["resolution"] = out_video.resolution;
    report["out_video"] = video;
  }
  return report;
}
