/*
 * Fills a LinkSample from the core's JSON, rates it and keeps recent samples in a ring.
 * LinkSample::Read walks the members once, remembers where the nested objects are, reads those
 * after the walk and computes the quality last, from the fields just filled. The Read methods
 * overwrite an object that may still hold an earlier sample, so each field has to be reset or
 * assigned on every path. That reuse keeps the storage of strings and share entries from one
 * sample to the next.
 */
#include "gui/app/link-sample.h"

#include <algorithm>
#include <string_view>
#include <type_traits>

#include "gui/app/link-sample-fields.h"

namespace {

using namespace linkfields;

// The view points into the JSON object, so walking the members copies no names.
std::string_view NameOf(const Json::Value::const_iterator& it) {
  const char* end = nullptr;
  const char* begin = it.memberName(&end);
  return {begin, static_cast<size_t>(end - begin)};
}

// "bandwidth" and "cpu" as given; anything else, or no string, none.
Limitation LimitationOf(const Json::Value& value) {
  // An empty optional compares unequal to any text, so a value that is not a string falls through
  // to kNone.
  const std::optional<std::string_view> text = StringOf(value);
  if (text == "bandwidth") return Limitation::kBandwidth;
  if (text == "cpu") return Limitation::kCpu;
  return Limitation::kNone;
}

template <typename T>
const T* Pointer(const std::optional<T>& value) {
  // The pointer refers into the optional and is good only until that optional is reset or
  // refilled.
  return value ? &*value : nullptr;
}

// A string no longer than kMaxText; a longer one reads as absent and is noted.
std::optional<std::string_view> TextOf(const Json::Value& value, bool* clipped) {
  std::optional<std::string_view> text = StringOf(value);
  // 128 bytes pass, 129 do not. The flag is only set here, never cleared, so one flag can collect
  // the result of several reads.
  if (text && text->size() > kMaxText) {
    *clipped = true;
    return std::nullopt;
  }
  return text;
}

// A video or audio member: read in place when it is an object (its storage kept from the
// sample the slot held before), else absent.
template <typename Media>
void ReadMedia(const Json::Value* value, std::optional<Media>* into, bool* clipped) {
  if (!value || !value->isObject()) {
    // Without the reset, a slot being reused would go on showing the previous sample's media.
    into->reset();
    return;
  }
  // An existing value is kept for its string buffers; Read then replaces its contents.
  if (!*into) into->emplace();
  // Resolved at compile time because LinkAudio::Read returns void and has no flag to test.
  if constexpr (std::is_same_v<Media, LinkVideo>) {
    if ((*into)->Read(*value)) *clipped = true;
  } else {
    (*into)->Read(*value);
  }
}

// The members of "in_screens" or "out_screens" into `shares`, reusing its entries.
void ReadShares(const Json::Value* screens, std::vector<LinkShare>* shares, bool* clipped) {
  size_t count = 0;
  if (screens && screens->isObject()) {
    for (auto it = screens->begin(); it != screens->end(); ++it) {
      const std::string_view id = NameOf(it);
      // An over-long id is skipped without using up a place, while a member met after eight kept
      // ones ends the walk. With ten ids of which only the second is too long, the first and the
      // third to ninth are kept, and the tenth stops the loop.
      if (count == kMaxShares || id.size() > kMaxText) {
        *clipped = true;
        if (count == kMaxShares) break;
        continue;
      }
      // Entries are reused by position, not by id, so both the id and the video must be
      // overwritten.
      if (count == shares->size()) shares->emplace_back();
      LinkShare& share = (*shares)[count++];
      share.id.assign(id);
      // A share whose value is not an object keeps its entry, with the id but no video.
      ReadMedia(&*it, &share.video, clipped);
    }
  }
  // Drops entries left from an earlier sample with more shares; with no object to read, the count
  // is 0 and the list becomes empty.
  shares->resize(count);
}

}  // namespace

LinkVideo LinkVideo::Of(const Json::Value& video) {
  LinkVideo read;
  read.Read(video);
  return read;
}

// One walk over the members (in the object's byte order), each converted as its readers read
// it: a lookup per field would cost several walks.
bool LinkVideo::Read(const Json::Value& video) {
  // Every field but codec is cleared here, so members missing from this object do not keep old
  // values.
  loss_pct.reset();
  kbps.reset();
  fps.reset();
  delay_ms.reset();
  whole_fps.reset();
  whole_delay_ms.reset();
  jitter_ms.reset();
  freezes = 0;
  freeze_ms = 0;
  width.reset();
  height.reset();
  track.clear();
  limitation = Limitation::kNone;
  sender = Limitation::kNone;
  bool clipped = false;
  // codec keeps its old text during the walk so that its buffer can be reused. This flag tells
  // whether a new text replaced it; if not, the old one is dropped at the end.
  bool hasCodec = false;
  for (auto it = video.begin(); it != video.end(); ++it) {
    const std::string_view name = NameOf(it);
    const Json::Value& value = *it;
    if (name == "loss_pct") {
      loss_pct = NumberOf(value);
    } else if (name == "kbps") {
      kbps = NumberOf(value);
    } else if (name == "fps") {
      // One member fills two fields: 29.97 gives fps 29.97 and whole_fps 29, while 1e10 gives fps
      // but leaves whole_fps absent.
      fps = NumberOf(value);
      whole_fps = IntOf(value);
    } else if (name == "delay_ms") {
      delay_ms = NumberOf(value);
      whole_delay_ms = IntOf(value);
    } else if (name == "jitter_ms") {
      jitter_ms = IntOf(value);
    } else if (name == "freezes") {
      freezes = IntOf(value).value_or(0);
    } else if (name == "freeze_ms") {
      freeze_ms = IntOf(value).value_or(0);
    } else if (name == "width") {
      width = UnsignedOf(value);
    } else if (name == "height") {
      height = UnsignedOf(value);
    } else if (name == "codec") {
      if (const std::optional<std::string_view> text = TextOf(value, &clipped)) {
        if (codec) {
          codec->assign(*text);
        } else {
          codec.emplace(*text);
        }
        hasCodec = true;
      }
    } else if (name == "track") {
      track.assign(TextOf(value, &clipped).value_or(""));
    } else if (name == "limitation") {
      limitation = LimitationOf(value);
    } else if (name == "sender" && value.isObject()) {
      static constexpr std::string_view kLimitation = "limitation";
      // A missing "limitation" leaves sender at the kNone set above.
      const Json::Value* member =
          value.find(kLimitation.data(), kLimitation.data() + kLimitation.size());
      if (member) sender = LimitationOf(*member);
    }
  }
  if (!hasCodec) codec.reset();
  return clipped;
}

std::string LinkVideo::Resolution() const {
  if (!width || !height) return {};
  return std::to_string(*width) + "x" + std::to_string(*height);
}

LinkAudio LinkAudio::Of(const Json::Value& audio) {
  // Absent loss and bitrate become 0, so Quality can compare the loss directly; absent jitter
  // stays distinguishable from 0.
  return {Number(audio, "loss_pct", 0.0), Number(audio, "kbps", 0.0), Number(audio, "jitter_ms")};
}

void LinkSample::Read(const Json::Value& sample) {
  // The media, the shares and the quality are not cleared here because the calls after the walk
  // overwrite each of them.
  rtt_ms.reset();
  rtt_number = 0.0;
  relay = false;
  has_local_type = false;
  reflexive = false;
  protocol.clear();
  clipped = false;
  // A pointer still null after the walk means the member was absent, and ReadMedia or ReadShares
  // then empties the matching field.
  const Json::Value* media[4] = {};  // in_video, out_video, in_audio, out_audio
  const Json::Value* inScreens = nullptr;
  const Json::Value* outScreens = nullptr;
  // Anything but an object has no members (an array's elements have no names).
  static const Json::Value kAbsent;
  const Json::Value& members = sample.isObject() ? sample : kAbsent;
  for (auto it = members.begin(); it != members.end(); ++it) {
    const std::string_view name = NameOf(it);
    const Json::Value& value = *it;
    if (name == "rtt_ms") {
      // 45.7 gives rtt_ms 45 and rtt_number 45.7.
      rtt_ms = IntOf(value);
      rtt_number = NumberOf(value).value_or(0.0);
    } else if (name == "relay") {
      relay = BoolOf(value).value_or(false);
    } else if (name == "local_type" || name == "remote_type") {
      const std::optional<std::string_view> type = StringOf(value);
      // Both names share this branch, but only "local_type" sets this flag; any string does, even
      // an unknown type. Either name can set reflexive.
      if (name == "local_type") has_local_type = type.has_value();
      if (type == "srflx" || type == "prflx") reflexive = true;
    } else if (name == "protocol") {
      protocol.assign(TextOf(value, &clipped).value_or(""));
    } else if (name == "in_video") {
      media[0] = &value;
    } else if (name == "out_video") {
      media[1] = &value;
    } else if (name == "in_audio") {
      media[2] = &value;
    } else if (name == "out_audio") {
      media[3] = &value;
    } else if (name == "in_screens") {
      inScreens = &value;
    } else if (name == "out_screens") {
      outScreens = &value;
    }
  }
  ReadMedia(media[0], &in_video, &clipped);
  ReadMedia(media[1], &out_video, &clipped);
  ReadMedia(media[2], &in_audio, &clipped);
  ReadMedia(media[3], &out_audio, &clipped);
  ReadShares(inScreens, &in_screens, &clipped);
  ReadShares(outScreens, &out_screens, &clipped);
  // Has to come last: Quality also uses rtt_ms, in_audio and out_audio of this sample.
  quality = Quality(Pointer(in_video), Pointer(out_video));
}

LinkSample LinkSample::Of(const Json::Value& sample) {
  LinkSample read;
  read.Read(sample);
  return read;
}

// Tests for poor first, then for good, and calls the rest fair. A missing figure counts as 0 and
// so never lowers the rating. With 1% loss and no other trouble, a round trip of 200 rates 1, 250
// rates 2 and 401 rates 3.
int LinkSample::Quality(const LinkVideo* in, const LinkVideo* out) const {
  // Cameras do not count.
  if (!rtt_ms && !in && !in_audio && !out && !out_audio) return 0;
  const int32_t rtt = rtt_ms.value_or(0);
  // The worst single stream decides, so a clean video does not hide a lossy audio.
  double worstLoss = 0.0;
  for (const LinkVideo* video : {in, out}) {
    if (video) worstLoss = std::max(worstLoss, video->loss_pct.value_or(0.0));
  }
  for (const std::optional<LinkAudio>* audio : {&in_audio, &out_audio}) {
    if (*audio) worstLoss = std::max(worstLoss, (*audio)->loss_pct);
  }
  const int32_t freezes = in ? in->freezes : 0;
  // Only received video counts for freezes and delay. The delay is already cut to an integer, so
  // 1500.9 compares as 1500 and is not yet poor.
  const int32_t delay = in ? in->whole_delay_ms.value_or(0) : 0;
  // Can be kCpu only when `in` is not null, which is why the next test may dereference it.
  const Limitation sender = in ? in->sender : Limitation::kNone;
  // Without a frame rate the sender's processor is not taken as starved.
  const bool cpuStarved = sender == Limitation::kCpu && in->whole_fps.value_or(30) < 5;
  if (rtt > 400 || worstLoss > 8.0 || freezes > 0 || delay > 1500 || cpuStarved) return 3;
  // A limitation of the own sender rules out good but does not make the link poor by itself.
  const Limitation own = out ? out->limitation : Limitation::kNone;
  if (rtt <= 200 && worstLoss <= 2.0 && delay <= 500 && own == Limitation::kNone &&
      sender == Limitation::kNone) {
    return 1;
  }
  return 2;
}

const LinkVideo* LinkSample::Share(bool outgoing, const std::string& id) const {
  for (const LinkShare& share : outgoing ? out_screens : in_screens) {
    // An entry without a video also gives null, the same as an unknown id. The pointer refers into
    // this sample, so a later Read can change or end what it points to.
    if (share.id == id) return Pointer(share.video);
  }
  return nullptr;
}

// On a full ring the returned slot still holds the oldest sample, yet already counts as back(), so
// it has to be refilled before anything reads the ring.
LinkSample& LinkSampleRing::Push() {
  // Within the reserved slots: never a reallocation.
  if (slots_.size() < capacity_) return slots_.emplace_back();
  LinkSample& reused = slots_[oldest_];
  // With capacity 3, the fourth push returns slot 0 and moves oldest_ to 1, so operator[] then
  // goes through slots 1, 2, 0.
  oldest_ = (oldest_ + 1) % slots_.size();
  return reused;
}
