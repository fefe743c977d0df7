#include "gui/app/link-sample.h"

#include <algorithm>
#include <string_view>

#include "gui/app/link-sample-fields.h"

namespace {

using namespace linkfields;

Limitation LimitationOf(const std::string& text) {
  if (text == "bandwidth") return Limitation::kBandwidth;
  if (text == "cpu") return Limitation::kCpu;
  return Limitation::kNone;
}

template <typename T>
const T* Pointer(const std::optional<T>& value) {
  return value ? &*value : nullptr;
}

// The members of "in_screens" or "out_screens" into `shares`, reusing its entries.
void ReadShares(const Json::Value* screens, std::vector<LinkShare>* shares) {
  size_t count = 0;
  if (screens) {
    for (auto it = screens->begin(); it != screens->end(); ++it) {
      const char* end = nullptr;
      const char* begin = it.memberName(&end);
      if (count == shares->size()) shares->emplace_back();
      LinkShare& share = (*shares)[count++];
      share.id.assign(begin, end);
      if (it->isObject()) {
        share.video = LinkVideo::Of(*it);
      } else {
        share.video.reset();
      }
    }
  }
  shares->resize(count);
}

}  // namespace

LinkVideo LinkVideo::Of(const Json::Value& video) {
  LinkVideo read;
  read.loss_pct = Number(video, "loss_pct");
  read.kbps = Number(video, "kbps");
  read.fps = Number(video, "fps");
  read.delay_ms = Number(video, "delay_ms");
  read.whole_fps = Int(video, "fps");
  read.whole_delay_ms = Int(video, "delay_ms");
  read.jitter_ms = Int(video, "jitter_ms");
  read.freezes = Int(video, "freezes", 0);
  read.freeze_ms = Int(video, "freeze_ms", 0);
  read.width = Unsigned(video, "width");
  read.height = Unsigned(video, "height");
  read.codec = String(video, "codec");
  read.track = String(video, "track", "");
  read.limitation = LimitationOf(String(video, "limitation", "none"));
  if (const Json::Value* sender = Object(video, "sender"))
    read.sender = LimitationOf(String(*sender, "limitation", "none"));
  return read;
}

std::string LinkVideo::Resolution() const {
  if (!width || !height) return {};
  return std::to_string(*width) + "x" + std::to_string(*height);
}

LinkAudio LinkAudio::Of(const Json::Value& audio) {
  return {Number(audio, "loss_pct", 0.0), Number(audio, "kbps", 0.0), Number(audio, "jitter_ms")};
}

void LinkSample::Read(const Json::Value& sample) {
  rtt_ms = Int(sample, "rtt_ms");
  rtt_number = Number(sample, "rtt_ms", 0.0);
  relay = Bool(sample, "relay", false);
  has_local_type = String(sample, "local_type").has_value();
  reflexive = false;
  for (const char* side : {"local_type", "remote_type"}) {
    const std::string type = String(sample, side, "");
    if (type == "srflx" || type == "prflx") reflexive = true;
  }
  protocol = String(sample, "protocol", "");
  const auto video = [&](const char* name, std::optional<LinkVideo>* into) {
    if (const Json::Value* member = Object(sample, name)) {
      *into = LinkVideo::Of(*member);
    } else {
      into->reset();
    }
  };
  video("in_video", &in_video);
  video("out_video", &out_video);
  const auto audio = [&](const char* name, std::optional<LinkAudio>* into) {
    if (const Json::Value* member = Object(sample, name)) {
      *into = LinkAudio::Of(*member);
    } else {
      into->reset();
    }
  };
  audio("in_audio", &in_audio);
  audio("out_audio", &out_audio);
  ReadShares(Object(sample, "in_screens"), &in_screens);
  ReadShares(Object(sample, "out_screens"), &out_screens);
  quality = Quality(Pointer(in_video), Pointer(out_video));
}

LinkSample LinkSample::Of(const Json::Value& sample) {
  LinkSample read;
  read.Read(sample);
  return read;
}

int LinkSample::Quality(const LinkVideo* in, const LinkVideo* out) const {
  // Cameras do not count.
  if (!rtt_ms && !in && !in_audio && !out && !out_audio) return 0;
  const int32_t rtt = rtt_ms.value_or(0);
  double worstLoss = 0.0;
  for (const LinkVideo* video : {in, out}) {
    if (video) worstLoss = std::max(worstLoss, video->loss_pct.value_or(0.0));
  }
  for (const std::optional<LinkAudio>* audio : {&in_audio, &out_audio}) {
    if (*audio) worstLoss = std::max(worstLoss, (*audio)->loss_pct);
  }
  const int32_t freezes = in ? in->freezes : 0;
  const int32_t delay = in ? in->whole_delay_ms.value_or(0) : 0;
  const Limitation sender = in ? in->sender : Limitation::kNone;
  // Without a frame rate the sender's processor is not taken as starved.
  const bool cpuStarved = sender == Limitation::kCpu && in->whole_fps.value_or(30) < 5;
  if (rtt > 400 || worstLoss > 8.0 || freezes > 0 || delay > 1500 || cpuStarved) return 3;
  const Limitation own = out ? out->limitation : Limitation::kNone;
  if (rtt <= 200 && worstLoss <= 2.0 && delay <= 500 && own == Limitation::kNone &&
      sender == Limitation::kNone) {
    return 1;
  }
  return 2;
}

const LinkVideo* LinkSample::Share(bool outgoing, const std::string& id) const {
  for (const LinkShare& share : outgoing ? out_screens : in_screens) {
    if (share.id == id) return Pointer(share.video);
  }
  return nullptr;
}

LinkSample& LinkSampleRing::Push() {
  if (slots_.size() < capacity_) {
    // Grown by doubling up to the capacity, never past it.
    if (slots_.size() == slots_.capacity())
      slots_.reserve(std::min(capacity_, std::max<size_t>(16, 2 * slots_.size())));
    return slots_.emplace_back();
  }
  LinkSample& reused = slots_[oldest_];
  oldest_ = (oldest_ + 1) % slots_.size();
  return reused;
}
