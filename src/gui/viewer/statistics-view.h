#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include <json/value.h>

#include "gui/app/link-sample.h"

class LinkRecord;

// What the connection statistics dialog shows, computed from a link's samples without widgets:
// the samples seen through one view (incoming or outgoing, the first share or a chosen one), the
// verdict card, the metric series, the detail rows and the share chooser's items.

// One sample as the view sees it, without a copy: with a share chosen, the video member of the
// view is that share's entry of the screens member (null when the sample has none).
struct ViewSample {
  const LinkSample* sample = nullptr;
  const LinkVideo* video = nullptr;  // the view's video member; null when absent
  bool outgoing = false;

  // The view's "in_video" and "out_video": the share's entry stands in for the view's own.
  const LinkVideo* InVideo() const;
  const LinkVideo* OutVideo() const;
  const LinkAudio* Audio() const;
  // The sample rated as the view sees it.
  int Quality() const;
};
using SampleView = std::vector<ViewSample>;

// The view of a link's samples, oldest first.
SampleView StatisticsSampleView(const LinkSampleRing& samples, bool outgoing,
                                const std::string& share);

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
VerdictCard VerdictOf(const SampleView& view);
// "Degraded for %1% of the session" from the whole link's fair and poor shares (the sum of the
// report's "fair_pct" and "poor_pct"); empty when not degraded or without a link.
QString DegradedText(const LinkRecord* link);

struct MetricSeries {
  std::vector<double> values;
  double ceiling = 0.0;
  QString newest;  // the newest value's text; "n.a." for an empty view
};

struct MetricCards {
  MetricSeries latency, loss, bitrate, fps;
};
MetricCards CardsOf(const SampleView& view);

struct DetailRows {
  QString codec, resolution, jitter, connection, frozen;
};
// The frozen pictures are those of the view's report: the link's own report without a chosen
// share, else the report of the view's samples; only its received-video freezes are read, so
// they are summed here as LinkRecord sums them, without building a record.
DetailRows DetailsOf(const SampleView& view, const LinkRecord* link, bool share_chosen);

struct ChooserItem {
  QString text;
  QString share;
  bool operator==(const ChooserItem&) const = default;
};
// "First share", then one row per id of the newest sample's "out_screens" by kind and number;
// "First share" alone without a sample.
std::vector<ChooserItem> ShareChooserItems(const LinkSample* newest_sample);
// The first letter of the share id's local part ("s" when it has none): w window, a area.
char ShareKindLetter(const std::string& share_id);

// The peer connection's statistics entry of the received screen: the first inbound video whose
// track is `track`, or with no track the first that is not the camera; null when there is none.
const Json::Value* FindInboundVideo(const Json::Value& report, const std::string& track);

// "1.50 KB": bytes in B, KB, MB or GB (powers of 1024) with two decimals, bytes in shortest form.
QString FormatByteCount(double bytes);

// "%1 ms" style numbers: the nearest integer, halves away from zero.
QString NearestIntegerText(double value);
