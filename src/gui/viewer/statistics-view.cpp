#include "gui/viewer/statistics-view.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QCoreApplication>
#include <QLocale>

#include "gui/capture/extra-screen-grabs.h"
#include "gui/viewer/link-record.h"
#include "gui/viewer/link-sample-fields.h"

namespace {

using namespace linkfields;

QString Tr(const char* text) { return QCoreApplication::translate("NCStatisticsDialog", text); }

const Json::Value& Absent() {
  static const Json::Value absent;
  return absent;
}

const Json::Value& Member(const Json::Value& sample, const char* name) {
  const Json::Value* member = Object(sample, name);
  return member ? *member : Absent();
}

QString NotAvailable() { return Tr("n.a."); }

}  // namespace

StatisticsViewMembers ViewMembers(bool outgoing) {
  if (outgoing) return {"out_video", "out_audio", "out_screens"};
  return {"in_video", "in_audio", "in_screens"};
}

std::vector<Json::Value> StatisticsSampleView(const std::deque<Json::Value>& samples,
                                              bool outgoing, const std::string& share) {
  std::vector<Json::Value> view(samples.begin(), samples.end());
  if (share.empty()) return view;
  const StatisticsViewMembers members = ViewMembers(outgoing);
  for (Json::Value& sample : view) {
    const Json::Value* screens = Object(sample, members.screens);
    const Json::Value* entry = screens ? Object(*screens, share.c_str()) : nullptr;
    if (entry) {
      Json::Value video = *entry;
      sample[members.video] = std::move(video);
    } else {
      sample.removeMember(members.video);
    }
    sample.removeMember(members.screens);
  }
  return view;
}

VerdictCard VerdictOf(const std::vector<Json::Value>& view, bool outgoing) {
  VerdictCard card;
  if (view.empty()) {
    card.title = Tr("Measuring the connection...");
    return card;
  }
  const StatisticsViewMembers members = ViewMembers(outgoing);
  const size_t size = std::min<size_t>(10, view.size());
  int poor = 0, fair = 0;
  int64_t rttSum = 0, rttCount = 0, delaySum = 0, delayCount = 0;
  double lossSum = 0.0;
  int64_t freezeSum = 0;
  for (auto it = view.end() - static_cast<std::ptrdiff_t>(size); it != view.end(); ++it) {
    const Json::Value& sample = *it;
    const int quality = LinkRecord::SampleQuality(sample);
    if (quality == 3) ++poor;
    if (quality == 2) ++fair;
    if (std::optional<int32_t> rtt = Int(sample, "rtt_ms")) {
      rttSum += *rtt;
      ++rttCount;
    }
    const Json::Value& video = Member(sample, members.video);
    lossSum += std::max(Number(Member(sample, members.audio), "loss_pct", 0.0),
                        Number(video, "loss_pct", 0.0));
    freezeSum += Int(video, "freezes", 0);
    if (!outgoing) {
      if (std::optional<int32_t> delay = Int(Member(sample, "in_video"), "delay_ms")) {
        delaySum += *delay;
        ++delayCount;
      }
    }
  }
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
  const double loss = lossSum / static_cast<double>(size);
  // Integer divisions, cut towards zero.
  const int64_t rtt = rttCount > 0 ? rttSum / rttCount : 0;
  const int64_t delay = delayCount > 0 ? delaySum / delayCount : 0;

  const Json::Value& newest = view.back();
  const std::string sender = outgoing ? "none" : SenderLimitation(newest);
  const std::string own =
      outgoing ? String(Member(newest, "out_video"), "limitation", "none") : "none";
  const bool relay = Bool(newest, "relay", false);
  if (freezeSum >= 1) {
    card.reason = Tr("The picture froze in the last seconds.");
  } else if (loss > 2.0) {
    card.reason = Tr("%1% of the packets are lost on the way.").arg(loss, 0, 'f', 1);
  } else if (rtt > 200 && relay) {
    card.reason =
        Tr("Latency is high (%1 ms): the connection goes through a relay server.").arg(rtt);
  } else if (rtt > 200) {
    card.reason = Tr("Latency is high (%1 ms).").arg(rtt);
  } else if (sender == "cpu") {
    card.reason = Tr("The computer sharing its screen is overloaded.");
  } else if (sender == "bandwidth") {
    card.reason = Tr("The computer sharing its screen is short of upload bandwidth.");
  } else if (delay > 500) {
    card.reason = Tr("The picture arrives late (%1 ms).").arg(delay);
  } else if (own == "bandwidth") {
    card.reason = Tr("Your upload is short of bandwidth: the picture you send is lowered.");
  } else if (own == "cpu") {
    card.reason = Tr("Your processor is overloaded: the picture you send is lowered.");
  } else if (relay) {
    card.reason = Tr("The connection goes through a relay server, which adds a little latency.");
  } else {
    card.reason = Tr("Nothing to report.");
  }
  card.connection_shown = true;
  card.connection = relay ? Tr("Through a relay") : Tr("Direct connection");
  const Json::Value& video = Member(newest, members.video);
  const QString codec = QString::fromStdString(String(video, "codec", ""));
  card.codec_shown = !codec.isEmpty();
  if (std::optional<uint64_t> width = Unsigned(video, "width")) {
    card.codec = QStringLiteral("%1 \u00b7 %2x%3")
                     .arg(codec)
                     .arg(*width)
                     .arg(Unsigned(video, "height").value_or(0));
  } else {
    card.codec = codec;
  }
  return card;
}

QString DegradedText(const Json::Value& link_report) {
  const int64_t degraded = Int(link_report, "fair_pct", 0) + int64_t{Int(link_report, "poor_pct", 0)};
  if (degraded <= 0) return {};
  return Tr("Degraded for %1% of the session").arg(degraded);
}

QString NearestIntegerText(double value) {
  return QString::number(static_cast<long long>(std::round(value)));
}

MetricCards CardsOf(const std::vector<Json::Value>& view, bool outgoing) {
  MetricCards cards;
  const StatisticsViewMembers members = ViewMembers(outgoing);
  for (MetricSeries* series : {&cards.latency, &cards.loss, &cards.bitrate, &cards.fps})
    series->values.reserve(view.size());
  double fpsMax = 0.0;
  for (const Json::Value& sample : view) {
    const Json::Value& video = Member(sample, members.video);
    cards.latency.values.push_back(Number(sample, "rtt_ms", 0.0));
    cards.loss.values.push_back(Number(video, "loss_pct", 0.0));
    cards.bitrate.values.push_back(Number(video, "kbps", 0.0) / 1000.0);
    const double fps = Number(video, "fps", 0.0);
    cards.fps.values.push_back(fps);
    fpsMax = std::max(fpsMax, fps);
  }
  cards.latency.ceiling = 450;
  cards.loss.ceiling = 10;
  cards.bitrate.ceiling = 0;
  cards.fps.ceiling = std::max(fpsMax, 32.0);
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

DetailRows DetailsOf(const std::vector<Json::Value>& view, bool outgoing,
                     const Json::Value& view_report) {
  DetailRows rows;
  const Json::Value& newest = view.empty() ? Absent() : view.back();
  const Json::Value& video = Member(newest, ViewMembers(outgoing).video);
  const QString codec = QString::fromStdString(String(video, "codec", ""));
  rows.codec = codec.isEmpty() ? NotAvailable() : codec;
  if (std::optional<uint64_t> width = Unsigned(video, "width")) {
    rows.resolution = QStringLiteral("%1x%2").arg(*width).arg(Unsigned(video, "height").value_or(0));
  } else {
    rows.resolution = NotAvailable();
  }
  if (std::optional<int32_t> jitter = Int(video, "jitter_ms")) {
    rows.jitter = Tr("%1 ms").arg(*jitter);
  } else {
    rows.jitter = NotAvailable();
  }
  if (String(newest, "local_type")) {
    const QString protocol = QString::fromStdString(String(newest, "protocol", "")).toUpper();
    rows.connection = Bool(newest, "relay", false) ? Tr("Relay, %1").arg(protocol)
                                                   : Tr("Direct, %1").arg(protocol);
  } else {
    rows.connection = NotAvailable();
  }
  const Json::Value& frozen = Member(view_report, "in_video");
  if (std::optional<int32_t> freezes = Int(frozen, "freezes")) {
    rows.frozen = Tr("%1 (%2 s)").arg(*freezes).arg(Number(frozen, "freeze_s", 0.0), 0, 'f', 1);
  } else {
    rows.frozen = NotAvailable();
  }
  return rows;
}

char ShareKindLetter(const std::string& share_id) {
  const std::string suffix = ScreenSuffixOfShareId(share_id);
  return suffix.empty() ? 's' : suffix[0];
}

std::vector<ChooserItem> ShareChooserItems(const Json::Value& newest_sample) {
  std::vector<ChooserItem> items{{Tr("First share"), QString()}};
  const Json::Value* screens = Object(newest_sample, "out_screens");
  if (!screens) return items;
  // jsoncpp keeps members in ascending order.
  const std::vector<std::string> names = screens->getMemberNames();
  std::map<char, int> perKind;
  const auto kindOf = [](const std::string& id) {
    const char letter = ShareKindLetter(id);
    return letter == 'w' || letter == 'a' ? letter : 's';
  };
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

const Json::Value* FindInboundVideo(const Json::Value& report, const std::string& track) {
  if (!report.isArray()) return nullptr;
  for (const Json::Value& entry : report) {
    if (!entry.isObject()) continue;
    if (String(entry, "type", "") != "inbound-rtp" || String(entry, "kind", "") != "video")
      continue;
    const std::string identifier = String(entry, "trackIdentifier", "");
    if (track.empty() ? identifier != "webcam" : identifier == track) return &entry;
  }
  return nullptr;
}

QString FormatByteCount(double bytes) {
  const double gb = bytes / (1024.0 * 1024.0 * 1024.0);
  if (gb >= 1) return QStringLiteral("%1 GB").arg(gb, 0, 'f', 2);
  const double mb = bytes / (1024.0 * 1024.0);
  if (mb >= 1) return QStringLiteral("%1 MB").arg(mb, 0, 'f', 2);
  const double kb = bytes / 1024.0;
  if (kb >= 1) return QStringLiteral("%1 KB").arg(kb, 0, 'f', 2);
  return QStringLiteral("%1 B").arg(QString::number(bytes, 'g', QLocale::FloatingPointShortest));
}
