/*
 * Turns the stream of samples of one media link into a short verdict and a summary of its whole
 * life. AddSample reads each sample into the ring and then adds its values to the running sums.
 * Verdict looks only at the newest samples in the ring, while Report works from the sums and, for
 * the round-trip percentile, from a separate window. A medium appears in the report once its own
 * count is above zero, so the counts serve both as divisors and as marks of presence.
 */
#include "gui/app/link-record.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/foundation/log-message.h"
#include "gui/app/link-sample-fields.h"

namespace {

// Sums of counts from the core stop at the largest value rather than wrapping.
void AddTo(int32_t* sum, int32_t x) {
  // Adding in 64 bits keeps the sum itself from overflowing: 2147483647 + 1 is computed exactly
  // and then clamped back to 2147483647.
  const int64_t total = static_cast<int64_t>(*sum) + x;
  *sum = static_cast<int32_t>(std::clamp<int64_t>(total, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// std::round takes halves away from zero.
Json::Int64 Nearest(double x) { return static_cast<Json::Int64>(std::round(x)); }
// For example, 12.34 becomes 123.4, rounds to 123 and gives 12.3.
double OneDecimal(double x) { return std::round(x * 10.0) / 10.0; }

Json::Value AvgMax(const RunningStat& stat) {
  Json::Value pair(Json::objectValue);
  pair["avg"] = OneDecimal(stat.Mean());
  pair["max"] = OneDecimal(stat.max);
  return pair;
}

// codec: kept when the member is there (empty included); resolution: kept when it is known.
template <typename Stats>
void TakeCodecAndResolution(const LinkVideo& video, Stats* stats) {
  if (video.codec) stats->codec = *video.codec;
  std::string resolution = video.Resolution();
  if (!resolution.empty()) stats->resolution = std::move(resolution);
}

// Loss gets a value for each sample that has audio, so loss.count is the number of such samples
// and Report tests it. Jitter keeps a count of its own because it may be absent.
void AddAudio(const std::optional<LinkAudio>& audio, AudioStats* stats) {
  if (!audio) return;
  stats->loss.Add(audio->loss_pct);
  stats->kbps.Add(audio->kbps);
  if (audio->jitter_ms) stats->jitter.Add(*audio->jitter_ms);
}

Json::Value AudioReport(const AudioStats& stats) {
  Json::Value report(Json::objectValue);
  report["loss_pct"] = AvgMax(stats.loss);
  report["kbps_avg"] = Nearest(stats.kbps.Mean());
  if (stats.jitter.count > 0) report["jitter_ms"] = AvgMax(stats.jitter);
  return report;
}

// Freezes are reported for the received camera only. 1250 ms of them is 1.25 s, shown as 1.3.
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

// The first value replaces max instead of being compared with its initial 0; a series holding only
// -3 has the maximum -3. The count must therefore rise last.
void RunningStat::Add(double x) {
  total += x;
  max = count == 0 ? x : std::max(max, x);
  count += 1;
}

double RunningStat::Mean() const { return count > 0 ? total / count : 0.0; }

// Values are appended until the window is full, then overwrite in turn. With a capacity of 3,
// adding 10, 20, 30, 40 leaves 40, 20, 30 and oldest_ at 1.
void RttWindow::Add(int32_t rtt) {
  if (values_.size() < capacity_) {
    values_.push_back(rtt);
    return;
  }
  values_[oldest_] = rtt;
  oldest_ = (oldest_ + 1) % capacity_;
}

// The maximum is taken before rtt_count rises, since a count of 0 marks the first value.
void LinkRecord::AddRtt(int32_t rtt) {
  rtt_max = rtt_count == 0 ? rtt : std::max(rtt_max, rtt);
  rtt_total += rtt;
  AddTo(&rtt_count, 1);
  rtt_values.Add(rtt);
}

// Cameras are not kept in the ring: nothing reads them there.
void LinkRecord::AddCamera(const Json::Value& sample, const char* name, CameraStats* stats) {
  const Json::Value* member = linkfields::Object(sample, name);
  if (!member) return;
  // Read must stay on the left of the &&: behind clip_told_, cameras would no longer be read once
  // the warning had been given.
  if (camera_.Read(*member) && !clip_told_) {
    clip_told_ = true;
    VLOG(kLogWarning) << "LinkRecord: a camera's text of a link sample is over "
                      << kMaxText << " bytes, read as absent";
  }
  const LinkVideo& camera = camera_;
  // A second without a whole frame is left out entirely, so its loss and bitrate do not enter the
  // averages. Unlike the screen video in AddSample, this holds for later seconds too.
  if (camera.whole_fps.value_or(0) < 1) return;
  stats->seconds += 1;
  stats->loss.Add(camera.loss_pct.value_or(0.0));
  stats->kbps.Add(camera.kbps.value_or(0.0));
  stats->fps.Add(camera.fps.value_or(0.0));
  AddTo(&stats->freezes, camera.freezes);
  AddTo(&stats->freeze_ms, camera.freeze_ms);
  TakeCodecAndResolution(camera, stats);
}

// The type is checked before Push, so a refused value takes no slot in the ring and displaces no
// older sample.
void LinkRecord::AddSample(const Json::Value& sample) {
  if (!sample.isObject()) return;
  LinkSample& newest = samples.Push();
  newest.Read(sample);
  // The flag is shared with AddCamera, so whichever finds the first clipped text uses up the
  // link's one warning.
  if (newest.clipped && !clip_told_) {
    // Once per link: a core sending such samples would send them every second.
    clip_told_ = true;
    VLOG(kLogWarning) << "LinkRecord: a link sample with more than " << kMaxShares
                      << " shares a way or a text over " << kMaxText
                      << " bytes, kept within those bounds";
  }
  // Counts the whole link, beyond what the ring holds, and is the divisor of the percentages in
  // Report.
  sample_count += 1;
  if (newest.relay) relay_count += 1;
  if (newest.quality == 2) fair_count += 1;
  if (newest.quality == 3) poor_count += 1;
  if (newest.rtt_ms) AddRtt(*newest.rtt_ms);

  // The received video counts from its first sample with frames, then every sample.
  if (const std::optional<LinkVideo>& video = newest.in_video;
      video && (in_video.loss.count > 0 || video->whole_fps.value_or(0) > 0)) {
    // Loss is added even when absent, as 0, so that loss.count counts the samples taken and keeps
    // the condition above true from then on. Frame rates of 0, 30, 0 skip the first sample and
    // count the other two, so a later standstill lowers the average.
    in_video.loss.Add(video->loss_pct.value_or(0.0));
    in_video.kbps.Add(video->kbps.value_or(0.0));
    if (video->fps) in_video.fps.Add(*video->fps);
    AddTo(&in_video.freezes, video->freezes);
    AddTo(&in_video.freeze_ms, video->freeze_ms);
    TakeCodecAndResolution(*video, &in_video);
    if (video->delay_ms) in_video.delay.Add(*video->delay_ms);
    if (video->sender == Limitation::kBandwidth) in_video.sender_bandwidth_limited += 1;
    if (video->sender == Limitation::kCpu) in_video.sender_cpu_limited += 1;
  }
  AddAudio(newest.in_audio, &in_audio);
  AddAudio(newest.out_audio, &out_audio);
  AddCamera(sample, "in_camera", &in_camera);
  AddCamera(sample, "out_camera", &out_camera);
  // The sent video starts to count by the same rule as the received one, but its frame rate only
  // opens the count and is not summed.
  if (const std::optional<LinkVideo>& video = newest.out_video;
      video && (out_video.loss.count > 0 || video->whole_fps.value_or(0) > 0)) {
    out_video.loss.Add(video->loss_pct.value_or(0.0));
    out_video.kbps.Add(video->kbps.value_or(0.0));
    if (video->limitation == Limitation::kBandwidth) out_video.bandwidth_limited += 1;
    if (video->limitation == Limitation::kCpu) out_video.cpu_limited += 1;
    TakeCodecAndResolution(*video, &out_video);
  }
}

// Multiplying by 100.0 moves the product to double, so a large count cannot overflow. 1 of 8 is
// 12.5 and gives 13.
int64_t LinkRecord::Percent(int32_t count, int32_t of) {
  return of > 0 ? Nearest(count * 100.0 / of) : 0;
}

int LinkRecord::SampleQuality(const Json::Value& sample) { return LinkSample::Of(sample).quality; }

// Poor is tested first: three poor samples give 1, two poor and one fair give 2, and two poor
// alone still count as good. With fewer than ten samples the window is what there is, so the start
// index cannot go below zero.
int LinkRecord::Verdict() const {
  if (samples.empty()) return 0;
  int poor = 0;
  int fair = 0;
  const size_t window = std::min<size_t>(10, samples.size());
  for (size_t i = samples.size() - window; i < samples.size(); ++i) {
    if (samples[i].quality == 3) ++poor;
    if (samples[i].quality == 2) ++fair;
  }
  if (poor > 2) return 1;
  if (fair + poor > 2) return 2;
  // The route is judged by the newest sample alone, so the verdict follows a change of route at
  // once.
  const LinkSample& newest = samples.back();
  if (newest.relay) return 3;
  if (newest.reflexive) return 4;
  return 5;
}

Json::Value LinkRecord::Report() const {
  // LinkMetricsStore::SideReport leaves out links whose report is null.
  if (sample_count == 0) return Json::Value();
  Json::Value report(Json::objectValue);
  report["seconds"] = sample_count;
  report["relay_pct"] = Percent(relay_count, sample_count);
  report["fair_pct"] = Percent(fair_count, sample_count);
  report["poor_pct"] = Percent(poor_count, sample_count);
  if (!rtt_values.empty()) {
    // A copy, because nth_element reorders its input and the window relies on its positions to
    // find the oldest value.
    std::vector<int32_t> sorted = rtt_values.Values();
    // The position below counts from one, hence the - 1 at each use: 20 values give 1999 / 100 =
    // 19 and index 18, and a single value gives 1 and index 0.
    const size_t n = sorted.size();
    // ceil(0.95 n) in integers: 0.95 has no exact double.
    const size_t p95 = (95 * n + 99) / 100;
    // Only that position needs its sorted value.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(p95 - 1),
                     sorted.end());
    Json::Value rtt(Json::objectValue);
    // rtt_count cannot be 0 here, since AddRtt raises it and fills the window together.
    rtt["avg"] = Nearest(static_cast<double>(rtt_total) / static_cast<double>(rtt_count));
    rtt["p95"] = sorted[p95 - 1];
    rtt["max"] = rtt_max;
    report["rtt_ms"] = rtt;
  }
  if (in_video.loss.count > 0) {
    Json::Value video(Json::objectValue);
    video["loss_pct"] = AvgMax(in_video.loss);
    video["kbps_avg"] = Nearest(in_video.kbps.Mean());
    // Left out when no sample told a frame rate, rather than shown as a misleading 0.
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
    // Shares of the video samples counted, not of the link's seconds: 30 limited out of 120
    // counted give 25, however long the link has run.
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
