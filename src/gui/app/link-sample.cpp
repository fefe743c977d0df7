#include "gui/app/link-sample.h"

#include <algorithm>
#include <string_view>

#include "gui/app/link-sample-fields.h"

namespace {

using namespace linkfields;

std::string_view NameOf(const Json::Value::const_iterator& it) {
  const char* end = nullptr;
  const char* begin = it.memberName(&end);
  return {begin, static_cast<size_t>(end - begin)};
}

// "bandwidth" and "cpu" as given; anything else, or no string, none.
Limitation LimitationOf(const Json::Value& value) {
  const std::optional<std::string_view> text = StringOf(value);
  if (text == "bandwidth") return Limitation::kBandwidth;
  if (text == "cpu") return Limitation::kCpu;
  return Limitation::kNone;
}

template <typename T>
const T* Pointer(const std::optional<T>& value) {
  return value ? &*value : nullptr;
}

// A video or audio member: read when it is an object, else absent.
template <typename Media>
void ReadMedia(const Json::Value& value, std::optional<Media>* into) {
  if (value.isObject()) {
    *into = Media::Of(value);
  } else {
    into->reset();
  }
}

// The members of "in_screens" or "out_screens" into `shares`, reusing its entries.
void ReadShares(const Json::Value& screens, std::vector<LinkShare>* shares) {
  size_t count = 0;
  if (screens.isObject()) {
    for (auto it = screens.begin(); it != screens.end(); ++it) {
      if (count == shares->size()) shares->emplace_back();
      LinkShare& share = (*shares)[count++];
      share.id.assign(NameOf(it));
      ReadMedia(*it, &share.video);
    }
  }
  shares->resize(count);
}

}  // namespace

// One walk over the members (in the object's byte order), each converted as its readers read
// it: a lookup per field would cost several walks.
LinkVideo LinkVideo::Of(const Json::Value& video) {
  LinkVideo read;
  for (auto it = video.begin(); it != video.end(); ++it) {
    const std::string_view name = NameOf(it);
    const Json::Value& value = *it;
    if (name == "loss_pct") {
      read.loss_pct = NumberOf(value);
    } else if (name == "kbps") {
      read.kbps = NumberOf(value);
    } else if (name == "fps") {
      read.fps = NumberOf(value);
      read.whole_fps = IntOf(value);
    } else if (name == "delay_ms") {
      read.delay_ms = NumberOf(value);
      read.whole_delay_ms = IntOf(value);
    } else if (name == "jitter_ms") {
      read.jitter_ms = IntOf(value);
    } else if (name == "freezes") {
      read.freezes = IntOf(value).value_or(0);
    } else if (name == "freeze_ms") {
      read.freeze_ms = IntOf(value).value_or(0);
    } else if (name == "width") {
      read.width = UnsignedOf(value);
    } else if (name == "height") {
      read.height = UnsignedOf(value);
    } else if (name == "codec") {
      if (std::optional<std::string_view> codec = StringOf(value)) read.codec.emplace(*codec);
    } else if (name == "track") {
      read.track = StringOf(value).value_or("");
    } else if (name == "limitation") {
      read.limitation = LimitationOf(value);
    } else if (name == "sender" && value.isObject()) {
      static constexpr std::string_view kLimitation = "limitation";
      const Json::Value* limitation =
          value.find(kLimitation.data(), kLimitation.data() + kLimitation.size());
      if (limitation) read.sender = LimitationOf(*limitation);
    }
  }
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
  rtt_ms.reset();
  rtt_number = 0.0;
  relay = false;
  has_local_type = false;
  reflexive = false;
  protocol.clear();
  in_video.reset();
  out_video.reset();
  in_audio.reset();
  out_audio.reset();
  const Json::Value* inScreens = nullptr;
  const Json::Value* outScreens = nullptr;
  // Anything but an object has no members (an array's elements have no names).
  static const Json::Value kAbsent;
  const Json::Value& members = sample.isObject() ? sample : kAbsent;
  for (auto it = members.begin(); it != members.end(); ++it) {
    const std::string_view name = NameOf(it);
    const Json::Value& value = *it;
    if (name == "rtt_ms") {
      rtt_ms = IntOf(value);
      rtt_number = NumberOf(value).value_or(0.0);
    } else if (name == "relay") {
      relay = BoolOf(value).value_or(false);
    } else if (name == "local_type" || name == "remote_type") {
      const std::optional<std::string_view> type = StringOf(value);
      if (name == "local_type") has_local_type = type.has_value();
      if (type == "srflx" || type == "prflx") reflexive = true;
    } else if (name == "protocol") {
      protocol = StringOf(value).value_or("");
    } else if (name == "in_video") {
      ReadMedia(value, &in_video);
    } else if (name == "out_video") {
      ReadMedia(value, &out_video);
    } else if (name == "in_audio") {
      ReadMedia(value, &in_audio);
    } else if (name == "out_audio") {
      ReadMedia(value, &out_audio);
    } else if (name == "in_screens") {
      inScreens = &value;
    } else if (name == "out_screens") {
      outScreens = &value;
    }
  }
  ReadShares(inScreens ? *inScreens : kAbsent, &in_screens);
  ReadShares(outScreens ? *outScreens : kAbsent, &out_screens);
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
