#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include <json/value.h>

// What the connection statistics dialog shows, computed from a link's samples without widgets:
// the samples seen through one view (incoming or outgoing, the first share or a chosen one), the
// verdict card, the metric series, the detail rows and the share chooser's items.

// The members a view reads: "in_*" for what this user receives, "out_*" for what it sends.
struct StatisticsViewMembers {
  const char* video;
  const char* audio;
  const char* screens;
};
StatisticsViewMembers ViewMembers(bool outgoing);

// The samples of a link as the view sees them: with a share chosen, every sample's video member
// is that share's entry (removed when the sample has none) and the screens member is dropped.
std::vector<Json::Value> StatisticsSampleView(const std::deque<Json::Value>& samples,
                                              bool outgoing, const std::string& share);

enum class VerdictColor { kMeasuring, kGood, kFair, kPoor };

struct VerdictCard {
  QString title;
  VerdictColor color = VerdictColor::kMeasuring;
  QString reason;
  bool connection_shown = false;
  QString connection;
  bool codec_shown = false;
  QString codec;
};

// The card over the newest ten samples of the view.
VerdictCard VerdictOf(const std::vector<Json::Value>& view, bool outgoing);
// "Degraded for %1% of the session" from the whole link's report; empty when not degraded.
QString DegradedText(const Json::Value& link_report);

struct MetricSeries {
  std::vector<double> values;
  double ceiling = 0.0;
  QString newest;  // the newest value's text; "n.a." for an empty view
};

struct MetricCards {
  MetricSeries latency, loss, bitrate, fps;
};
MetricCards CardsOf(const std::vector<Json::Value>& view, bool outgoing);

struct DetailRows {
  QString codec, resolution, jitter, connection, frozen;
};
// `view_report`: the report of the view (see the dialog), for the frozen pictures.
DetailRows DetailsOf(const std::vector<Json::Value>& view, bool outgoing,
                     const Json::Value& view_report);

struct ChooserItem {
  QString text;
  QString share;
  bool operator==(const ChooserItem&) const = default;
};
// "First share", then one row per id of the newest sample's "out_screens" by kind and number.
std::vector<ChooserItem> ShareChooserItems(const Json::Value& newest_sample);
// The first letter of the share id's local part ("s" when it has none): w window, a area.
char ShareKindLetter(const std::string& share_id);

// The peer connection's statistics entry of the received screen: the first inbound video whose
// track is `track`, or with no track the first that is not the camera; null when there is none.
const Json::Value* FindInboundVideo(const Json::Value& report, const std::string& track);

// "1.50 KB": bytes in B, KB, MB or GB (powers of 1024) with two decimals, bytes in shortest form.
QString FormatByteCount(double bytes);

// "%1 ms" style numbers: the nearest integer, halves away from zero.
QString NearestIntegerText(double value);
