/*
 * Turns a ring of link samples into the texts and numbers of a statistics dialog, without touching
 * a widget. StatisticsSampleView builds a list of pointers into the ring; VerdictOf, CardsOf and
 * DetailsOf then read that view independently, in no required order. The view borrows the samples,
 * so it has to be used before the ring changes or goes away. Absent members are read through
 * optionals or one shared empty video, so no reader needs a video to be present.
 */
#include "gui/viewer/statistics-view.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QCoreApplication>
#include <QLocale>

#include "gui/app/link-record.h"
#include "gui/app/link-sample-fields.h"
#include "gui/capture/extra-screen-grabs.h"

namespace {

using namespace linkfields;

// The context is fixed to the name the translations are filed under; when none is found, Qt
// returns the English text itself.
QString Tr(const char* text) { return QCoreApplication::translate("NCStatisticsDialog", text); }

// A member the sample lacks reads as a video without any member.
const LinkVideo& Absent() {
  // Static because callers keep the returned reference beyond this call.
  static const LinkVideo absent;
  return absent;
}

// The result points into the optional itself, so it is valid only while that optional lives and
// keeps its value.
template <typename T>
const T* Pointer(const std::optional<T>& value) {
  return value ? &*value : nullptr;
}

QString NotAvailable() { return Tr("n.a."); }

}  // namespace

// In an incoming view of a chosen share this can be null although sample->in_video is set. An
// outgoing view reads the sample's own member.
const LinkVideo* ViewSample::InVideo() const {
  return outgoing ? Pointer(sample->in_video) : video;
}

const LinkVideo* ViewSample::OutVideo() const {
  return outgoing ? video : Pointer(sample->out_video);
}

// Audio is not split by share: a view of one share still gets the audio of the whole direction.
const LinkAudio* ViewSample::Audio() const {
  return Pointer(outgoing ? sample->out_audio : sample->in_audio);
}

// Both directions go in, with the view's video standing in for its own direction, so the rating
// belongs to the view and not to the sample alone.
int ViewSample::Quality() const { return sample->Quality(InVideo(), OutVideo()); }

SampleView StatisticsSampleView(const LinkSampleRing& samples, bool outgoing,
                                const std::string& share) {
  // A share id is a name up to its first NUL, as the dialog hands it over.
  const std::string id = share.c_str();
  SampleView view;
  view.reserve(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const LinkSample& sample = samples[i];
    const LinkVideo* video = nullptr;
    if (share.empty()) {
      video = Pointer(outgoing ? sample.out_video : sample.in_video);
    } else {
      video = sample.Share(outgoing, id);
    }
    // A sample without the video is kept with a null pointer, so index i of the view is index i of
    // the ring and back() is the newest sample.
    view.push_back({&sample, video, outgoing});
  }
  return view;
}

VerdictCard VerdictOf(const SampleView& view) {
  VerdictCard card;
  if (view.empty()) {
    card.title = Tr("Measuring the connection...");
    return card;
  }
  const bool outgoing = view.back().outgoing;
  // Keeps the start of the loop inside the view: with 4 samples the last 4 are read, not 10.
  const size_t size = std::min<size_t>(10, view.size());
  int poor = 0, fair = 0;
  int64_t rttSum = 0, rttCount = 0, delaySum = 0, delayCount = 0;
  double lossSum = 0.0;
  int64_t freezeSum = 0;
  for (auto it = view.end() - static_cast<std::ptrdiff_t>(size); it != view.end(); ++it) {
    const ViewSample& one = *it;
    const int quality = one.Quality();
    if (quality == 3) ++poor;
    if (quality == 2) ++fair;
    // Samples without a round trip time are left out of the average: 100, none and 200 give 150,
    // not 100.
    if (std::optional<int32_t> rtt = one.sample->rtt_ms) {
      rttSum += *rtt;
      ++rttCount;
    }
    const LinkVideo& video = one.video ? *one.video : Absent();
    const LinkAudio* audio = one.Audio();
    // The worse of the two losses counts, not their sum: audio 1.0 and video 3.0 give 3.0. A
    // missing one counts as 0.
    lossSum += std::max(audio ? audio->loss_pct : 0.0, video.loss_pct.value_or(0.0));
    freezeSum += video.freezes;
    if (!outgoing) {
      if (std::optional<int32_t> delay = video.whole_delay_ms) {
        delaySum += *delay;
        ++delayCount;
      }
    }
  }
  // The limits are counts, not shares of the view. Two poor and one fair sample make 3 and read as
  // fair; with fewer than three samples the title is "Good connection" whatever their rating.
  if (poor >= 3) {
    card.title = Tr("Poor connection");
    card.color = VerdictColor::kPoor;
  } else if (fair + poor >= 3) {
    card.title = Tr("Fair connection");
    card.color = VerdictColor::kFair;
  } else {
    card.title = Tr("Good connection");
    card.color = VerdictColor::kGood;
  }
  // Unlike the latency this divides by all samples read: one at 30% and nine at 0 give 3.0, which
  // is above the 2.0 limit below.
  const double loss = lossSum / static_cast<double>(size);
  // Integer divisions, cut towards zero.
  const int64_t rtt = rttCount > 0 ? rttSum / rttCount : 0;
  // Delays of 500 and 501 give 1001 / 2 = 500, which does not pass the "> 500" test below. In an
  // outgoing view nothing was added, so this is 0.
  const int64_t delay = delayCount > 0 ? delaySum / delayCount : 0;

  // The limitation, relay and codec come from the newest sample alone, while freezes, loss,
  // latency and delay cover up to ten.
  const ViewSample& newest = view.back();
  const LinkVideo& video = newest.video ? *newest.video : Absent();
  const Limitation sender = outgoing ? Limitation::kNone : video.sender;
  const Limitation own = outgoing ? video.limitation : Limitation::kNone;
  const bool relay = newest.sample->relay;
  // The first match wins, so the order is the priority: one freeze hides a heavy loss. The relay
  // case of high latency has to stand before the plain one, whose test it also meets.
  if (freezeSum >= 1) {
    card.reason = Tr("The picture froze in the last seconds.");
  } else if (loss > 2.0) {
    card.reason = Tr("%1% of the packets are lost on the way.").arg(loss, 0, 'f', 1);
  } else if (rtt > 200 && relay) {
    card.reason =
        Tr("Latency is high (%1 ms): the connection goes through a relay server.").arg(rtt);
  } else if (rtt > 200) {
    card.reason = Tr("Latency is high (%1 ms).").arg(rtt);
  } else if (sender == Limitation::kCpu) {
    card.reason = Tr("The computer sharing its screen is overloaded.");
  } else if (sender == Limitation::kBandwidth) {
    card.reason = Tr("The computer sharing its screen is short of upload bandwidth.");
  } else if (delay > 500) {
    card.reason = Tr("The picture arrives late (%1 ms).").arg(delay);
  } else if (own == Limitation::kBandwidth) {
    card.reason = Tr("Your upload is short of bandwidth: the picture you send is lowered.");
  } else if (own == Limitation::kCpu) {
    card.reason = Tr("Your processor is overloaded: the picture you send is lowered.");
  } else if (relay) {
    card.reason = Tr("The connection goes through a relay server, which adds a little latency.");
  } else {
    card.reason = Tr("Nothing to report.");
  }
  card.connection_shown = true;
  card.connection = relay ? Tr("Through a relay") : Tr("Direct connection");
  const QString codec = QString::fromStdString(video.codec.value_or(""));
  // Without a codec the text below may still hold a separator and a size, so this flag, not the
  // text, tells whether to show it.
  card.codec_shown = !codec.isEmpty();
  if (std::optional<uint64_t> width = video.width) {
    card.codec = QStringLiteral("%1 \u00b7 %2x%3").arg(codec).arg(*width).arg(video.height.value_or(0));
  } else {
    card.codec = codec;
  }
  return card;
}

QString DegradedText(const LinkRecord* link) {
  // Without samples there is no whole to take a percentage of, so the text stays empty.
  if (!link || link->sample_count == 0) return {};
  const int64_t degraded = LinkRecord::Percent(link->fair_count, link->sample_count) +
                           LinkRecord::Percent(link->poor_count, link->sample_count);
  if (degraded <= 0) return {};
  return Tr("Degraded for %1% of the session").arg(degraded);
}

// 2.5 gives "3" and -2.5 gives "-3". The value must be finite and fit a long long, or the cast is
// undefined.
QString NearestIntegerText(double value) {
  return QString::number(static_cast<long long>(std::round(value)));
}

// Every series gets one value per sample, so equal indexes mean the same sample. A missing loss,
// bitrate or frame rate is entered as 0 rather than skipped.
MetricCards CardsOf(const SampleView& view) {
  MetricCards cards;
  for (MetricSeries* series : {&cards.latency, &cards.loss, &cards.bitrate, &cards.fps})
    series->values.reserve(view.size());
  double fpsMax = 0.0;
  for (const ViewSample& one : view) {
    const LinkVideo& video = one.video ? *one.video : Absent();
    cards.latency.values.push_back(one.sample->rtt_number);
    cards.loss.values.push_back(video.loss_pct.value_or(0.0));
    cards.bitrate.values.push_back(video.kbps.value_or(0.0) / 1000.0);
    const double fps = video.fps.value_or(0.0);
    cards.fps.values.push_back(fps);
    fpsMax = std::max(fpsMax, fps);
  }
  cards.latency.ceiling = 450;
  cards.loss.ceiling = 10;
  cards.bitrate.ceiling = 0;
  // At least 32, so a series peaking at 24 keeps a ceiling of 32, while one peaking at 60 gets 60.
  cards.fps.ceiling = std::max(fpsMax, 32.0);
  // Has to come before the back() calls, which need a value; the ceilings are already set by then.
  if (view.empty()) {
    for (MetricSeries* series : {&cards.latency, &cards.loss, &cards.bitrate, &cards.fps})
      series->newest = NotAvailable();
    return cards;
  }
  cards.latency.newest = NearestIntegerText(cards.latency.values.back());
  cards.loss.newest = QString::number(cards.loss.values.back(), 'f', 1);
  cards.bitrate.newest = QString::number(cards.bitrate.values.back(), 'f', 1);
  cards.fps.newest = NearestIntegerText(cards.fps.values.back());
  return cards;
}

namespace {

// What the view's report says of the received video's freezes: (freezes, freeze_ms), or none
// when no received video was accepted. The same acceptance as LinkRecord::AddSample.
std::optional<std::pair<int64_t, int64_t>> ViewFreezes(const SampleView& view) {
  bool accepted = false;
  int64_t freezes = 0, freezeMs = 0;
  for (const ViewSample& one : view) {
    // Taken through InVideo, so an outgoing view also reports the freezes of the received video.
    const LinkVideo* video = one.InVideo();
    // Samples are skipped until the first with a frame rate above 0; after that, still ones count
    // too. Rates 0, 25, 0 with freezes 1, 2, 3 give 5.
    if (!video || !(accepted || video->whole_fps.value_or(0) > 0)) continue;
    accepted = true;
    freezes += video->freezes;
    freezeMs += video->freeze_ms;
  }
  if (!accepted) return std::nullopt;
  return std::pair{freezes, freezeMs};
}

}  // namespace

DetailRows DetailsOf(const SampleView& view, const LinkRecord* link, bool share_chosen) {
  DetailRows rows;
  // Static, because `newest` refers to it for the rest of the function.
  static const LinkSample kNoSample;
  const LinkSample& newest = view.empty() ? kNoSample : *view.back().sample;
  const LinkVideo& video = view.empty() || !view.back().video ? Absent() : *view.back().video;
  const QString codec = QString::fromStdString(video.codec.value_or(""));
  rows.codec = codec.isEmpty() ? NotAvailable() : codec;
  if (std::optional<uint64_t> width = video.width) {
    rows.resolution = QStringLiteral("%1x%2").arg(*width).arg(video.height.value_or(0));
  } else {
    rows.resolution = NotAvailable();
  }
  if (std::optional<int32_t> jitter = video.jitter_ms) {
    rows.jitter = Tr("%1 ms").arg(*jitter);
  } else {
    rows.jitter = NotAvailable();
  }
  if (newest.has_local_type) {
    const QString protocol = QString::fromStdString(newest.protocol).toUpper();
    rows.connection = newest.relay ? Tr("Relay, %1").arg(protocol) : Tr("Direct, %1").arg(protocol);
  } else {
    rows.connection = NotAvailable();
  }
  std::optional<std::pair<int64_t, int64_t>> frozen;
  if (link && !share_chosen) {
    // A count of 0 means no received video was recorded, which shows as "n.a." and not as zero
    // freezes.
    if (link->in_video.loss.count > 0)
      frozen = std::pair<int64_t, int64_t>{link->in_video.freezes, link->in_video.freeze_ms};
  } else if (link) {
    frozen = ViewFreezes(view);
  }
  if (frozen) {
    // One decimal of the seconds, halves away from zero, as the report writes them.
    const double seconds = std::round(static_cast<double>(frozen->second) / 1000.0 * 10.0) / 10.0;
    // 2 freezes of 1250 ms in all: 1.25 * 10 = 12.5 rounds to 13, giving "2 (1.3 s)".
    rows.frozen = Tr("%1 (%2 s)").arg(frozen->first).arg(seconds, 0, 'f', 1);
  } else {
    rows.frozen = NotAvailable();
  }
  return rows;
}

char ShareKindLetter(const std::string& share_id) {
  const std::string suffix = ScreenSuffixOfShareId(share_id);
  return suffix.empty() ? 's' : suffix[0];
}

std::vector<ChooserItem> ShareChooserItems(const LinkSample* newest_sample) {
  // The empty share id is what StatisticsSampleView takes as no chosen share.
  std::vector<ChooserItem> items{{Tr("First share"), QString()}};
  if (!newest_sample) return items;
  // In ascending byte order, as the sample had them.
  std::vector<std::string> names;
  for (const LinkShare& share : newest_sample->out_screens) names.push_back(share.id);
  std::map<char, int> perKind;
  // Any other letter is folded into 's', so that counting, numbering and text agree on the kind.
  const auto kindOf = [](const std::string& id) {
    const char letter = ShareKindLetter(id);
    return letter == 'w' || letter == 'a' ? letter : 's';
  };
  // The totals are needed before the first row is written, as a number appears only where a kind
  // occurs more than once: two windows and one area give "Added window 1", "Added window 2" and
  // "Added screen portion".
  for (const std::string& name : names) ++perKind[kindOf(name)];
  std::map<char, int> numbered;
  for (const std::string& name : names) {
    const char kind = kindOf(name);
    QString text = kind == 'w'   ? Tr("Added window")
                   : kind == 'a' ? Tr("Added screen portion")
                                 : Tr("Added screen");
    const int number = ++numbered[kind];
    if (perKind[kind] > 1) text += QStringLiteral(" %1").arg(number);
    items.push_back({text, QString::fromStdString(name)});
  }
  return items;
}

// The result points into `report`, which must outlive its use.
const Json::Value* FindInboundVideo(const Json::Value& report, const std::string& track) {
  if (!report.isArray()) return nullptr;
  for (const Json::Value& entry : report) {
    if (!entry.isObject()) continue;
    if (String(entry, "type", "") != "inbound-rtp" || String(entry, "kind", "") != "video")
      continue;
    const std::string identifier = String(entry, "trackIdentifier", "");
    // With no track given, an entry lacking an identifier is accepted too, since only "webcam" is
    // ruled out.
    if (track.empty() ? identifier != "webcam" : identifier == track) return &entry;
  }
  return nullptr;
}

// The unit is chosen before rounding: 1536 gives "1.50 KB", but 1048575 is still below 1 MB and
// gives "1024.00 KB". Zero and negative values fall through to bytes.
QString FormatByteCount(double bytes) {
  const double gb = bytes / (1024.0 * 1024.0 * 1024.0);
  if (gb >= 1) return QStringLiteral("%1 GB").arg(gb, 0, 'f', 2);
  const double mb = bytes / (1024.0 * 1024.0);
  if (mb >= 1) return QStringLiteral("%1 MB").arg(mb, 0, 'f', 2);
  const double kb = bytes / 1024.0;
  if (kb >= 1) return QStringLiteral("%1 KB").arg(kb, 0, 'f', 2);
  return QStringLiteral("%1 B").arg(QString::number(bytes, 'g', QLocale::FloatingPointShortest));
}
