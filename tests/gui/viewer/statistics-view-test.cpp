// What the statistics dialog shows, computed from samples: titles and reasons, pills, cards,
// detail rows, the share chooser's names, the inbound entry and byte counts.

#include "gui/viewer/statistics-view.h"

#include <cctype>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/app/link-record.h"
#include "gui/app/link-sample-fields.h"
#include "support/json.h"

namespace {

using testsupport::Parse;

// Samples, as sent and as a link's ring keeps them, and the view over the ring (which points into
// it).
struct Viewed {
  std::deque<Json::Value> samples;
  LinkSampleRing ring{LinkRecord::kMaxSamples};
  SampleView view;
};

// Returned on the heap because the view points into the ring: the Viewed keeps its address while
// the pointer is handed over, whereas moving the struct itself could leave the view pointing at
// the old place.
std::unique_ptr<Viewed> View(const std::vector<std::string>& samples, bool outgoing = false,
                             const std::string& share = "") {
  auto viewed = std::make_unique<Viewed>();
  for (const std::string& sample : samples) {
    // The parsed value is stored first and read from its stored place; push_back on a deque does
    // not move the elements already in it.
    viewed->samples.push_back(Parse(sample));
    viewed->ring.Push().Read(viewed->samples.back());
  }
  // Taken last, once the ring holds every sample.
  viewed->view = StatisticsSampleView(viewed->ring, outgoing, share);
  return viewed;
}

// One row of the table below; name becomes the suffix of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct CardCase {
  const char* name;
  std::vector<std::string> samples;
  bool outgoing;
  const char* title;
  const char* reason;
};

class VerdictCardText : public ::testing::TestWithParam<CardCase> {};

TEST_P(VerdictCardText, TitleAndReason) {
  // The temporary Viewed lives until the end of this statement, so VerdictOf reads a live ring and
  // just the finished card is kept. Storing the view alone would leave it dangling.
  const VerdictCard card = VerdictOf(View(GetParam().samples, GetParam().outgoing)->view);
  EXPECT_EQ(card.title.toStdString(), GetParam().title);
  EXPECT_EQ(card.reason.toStdString(), GetParam().reason);
}

// One latency for each rating: 20 is good, 500 poor and 300 fair. The cases below mix them to find
// where the title changes.
const std::string kGood = R"({"rtt_ms":20})";
const std::string kPoor = R"({"rtt_ms":500})";
const std::string kFair = R"({"rtt_ms":300})";

// Title and reason are worked out separately. The title depends on how many samples are bad: two
// poor and one good stay "Good", a fair third gives "Fair", a poor third "Poor". The reason uses
// averages: (500 + 500 + 20) / 3 = 340 and 1300 / 3 = 433 after cutting the fraction, so a good
// title can carry a latency reason. Loss must exceed 2: 1 and 3 average exactly 2 and are not
// reported. A freeze wins over latency and loss, and limits reported for the other direction are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictCardText,
    ::testing::Values(
        CardCase{"Measuring", {}, false, "Measuring the connection...", ""},
        CardCase{"Good", {kGood}, false, "Good connection", "Nothing to report."},
        // The integer average of rtt 201 and 200 is 200: no latency reason.
        CardCase{"Rtt201And200", {R"({"rtt_ms":201})", R"({"rtt_ms":200})"}, false,
                 "Good connection", "Nothing to report."},
        CardCase{"Rtt202And201", {R"({"rtt_ms":202})", R"({"rtt_ms":201})"}, false,
                 "Good connection", "Latency is high (201 ms)."},
        CardCase{"TwoPoorStillGood", {kPoor, kPoor, kGood}, false, "Good connection",
                 "Latency is high (340 ms)."},
        CardCase{"TwoPoorOneFair", {kPoor, kPoor, kFair}, false, "Fair connection",
                 "Latency is high (433 ms)."},
        CardCase{"ThreePoor", {kPoor, kPoor, kPoor}, false, "Poor connection",
                 "Latency is high (500 ms)."},
        CardCase{"LatencyThroughRelay", {R"({"rtt_ms":250,"relay":true})"}, false,
                 "Good connection",
                 "Latency is high (250 ms): the connection goes through a relay server."},
        // Loss: the larger of audio and video per sample, averaged over the window.
        CardCase{"Loss3Point14",
                 {R"({"in_video":{"loss_pct":3.14},"in_audio":{"loss_pct":1}})"}, false,
                 "Good connection",
                 "3.1% of the packets are lost on the way."},
        CardCase{"LossExactly2",
                 {R"({"in_video":{"loss_pct":1}})", R"({"in_audio":{"loss_pct":3}})"}, false,
                 "Good connection", "Nothing to report."},
        CardCase{"FreezeFirst",
                 {R"({"rtt_ms":900,"in_video":{"freezes":1,"loss_pct":50}})"}, false,
                 "Good connection", "The picture froze in the last seconds."},
        CardCase{"SenderCpu", {R"({"in_video":{"fps":30,"sender":{"limitation":"cpu"}}})"},
                 false, "Good connection", "The computer sharing its screen is overloaded."},
        CardCase{"SenderBandwidth",
                 {R"({"in_video":{"fps":30,"sender":{"limitation":"bandwidth"}}})"}, false,
                 "Good connection", "The computer sharing its screen is short of upload bandwidth."},
        CardCase{"SenderIgnoredOutgoing",
                 {R"({"in_video":{"fps":30,"sender":{"limitation":"cpu"}}})"}, true,
                 "Good connection", "Nothing to report."},
        CardCase{"LateDelay", {R"({"in_video":{"delay_ms":501}})"}, false, "Good connection",
                 "The picture arrives late (501 ms)."},
        CardCase{"DelayIgnoredOutgoing", {R"({"in_video":{"delay_ms":900}})"}, true,
                 "Good connection", "Nothing to report."},
        CardCase{"OwnBandwidth", {R"({"out_video":{"limitation":"bandwidth"}})"}, true,
                 "Good connection",
                 "Your upload is short of bandwidth: the picture you send is lowered."},
        CardCase{"OwnCpu", {R"({"out_video":{"limitation":"cpu"}})"}, true, "Good connection",
                 "Your processor is overloaded: the picture you send is lowered."},
        CardCase{"OwnIgnoredIncoming", {R"({"out_video":{"limitation":"cpu"}})"}, false,
                 "Good connection", "Nothing to report."},
        CardCase{"Relay", {R"({"rtt_ms":20,"relay":true})"}, false, "Good connection",
                 "The connection goes through a relay server, which adds a little latency."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VerdictCardTest, PillsFromTheNewestSample) {
  // An empty view is valid input and hides both pills.
  VerdictCard card = VerdictOf({});
  EXPECT_FALSE(card.connection_shown);
  EXPECT_FALSE(card.codec_shown);

  // The older sample has a relay and VP9, the newer one neither: nothing carries over from the
  // older, so a missing "relay" reads as a direct connection.
  card = VerdictOf(View({R"({"relay":true,"in_video":{"codec":"VP9","width":1920,"height":1080}})",
                         R"({"in_video":{"codec":"H264","width":1280,"height":720}})"})
                       ->view);
  EXPECT_TRUE(card.connection_shown);
  EXPECT_EQ(card.connection, "Direct connection");
  EXPECT_TRUE(card.codec_shown);
  EXPECT_EQ(card.codec, QString::fromUtf8("H264 \u00b7 1280x720"));

  // The outgoing view takes the codec from out_video and ignores in_video. Without a width and
  // height the pill is the codec alone, with no dot.
  card = VerdictOf(
      View({R"({"relay":true,"out_video":{"codec":"AV1"},"in_video":{"codec":"X"}})"}, true)->view);
  EXPECT_EQ(card.connection, "Through a relay");
  EXPECT_EQ(card.codec, "AV1");

  // An empty codec counts as no codec, so the pill stays hidden.
  card = VerdictOf(View({R"({"in_video":{"codec":""}})"})->view);
  EXPECT_FALSE(card.codec_shown);
}

TEST(VerdictCardTest, DegradedFromTheWholeLink) {
  // A null link, a link without samples and one with good samples only give the same empty text.
  EXPECT_EQ(DegradedText(nullptr), "");
  LinkRecord link;
  EXPECT_EQ(DegradedText(&link), "");
  for (int i = 0; i < 4; ++i) link.AddSample(Parse(R"({"rtt_ms":20})"));
  EXPECT_EQ(DegradedText(&link), "");
  // 1 fair and 1 poor of 6: 16.7% -> 17 and 17, as the report's "fair_pct" + "poor_pct".
  link.AddSample(Parse(R"({"rtt_ms":300})"));
  link.AddSample(Parse(R"({"rtt_ms":500})"));
  const Json::Value report = link.Report();
  // The two shares are rounded first and then added: 17 + 17 = 34. Rounding the sum instead, 2 of
  // 6 or 33.3%, would give 33 and disagree with the report.
  EXPECT_EQ(report["fair_pct"].asInt() + report["poor_pct"].asInt(), 34);
  EXPECT_EQ(DegradedText(&link), "Degraded for 34% of the session");
}

TEST(MetricCardsTest, SeriesCeilingsAndNewestValues) {
  // An empty view gives empty series and "n.a.", yet the frame rate card already has its ceiling
  // of 32.
  MetricCards cards = CardsOf({});
  EXPECT_EQ(cards.latency.newest, "n.a.");
  EXPECT_EQ(cards.fps.newest, "n.a.");
  EXPECT_TRUE(cards.bitrate.values.empty());
  EXPECT_EQ(cards.fps.ceiling, 32);

  // The middle sample lacks latency, loss and bitrate, and the newest also carries an out_video
  // that an incoming view must not read.
  cards = CardsOf(View({R"({"rtt_ms":20,"in_video":{"loss_pct":1.25,"kbps":2500,"fps":60}})",
                        R"({"in_video":{"fps":24.5}})",
                        R"({"rtt_ms":30.5,"in_video":{"loss_pct":0.26,"kbps":1260,"fps":29.5},
                            "out_video":{"fps":5}})"})
                      ->view);
  // A missing value is entered as 0 rather than skipped, so the series keep one entry per sample
  // and stay aligned with each other.
  EXPECT_EQ(cards.latency.values, (std::vector<double>{20, 0, 30.5}));
  EXPECT_EQ(cards.loss.values, (std::vector<double>{1.25, 0, 0.26}));
  // Kilobits become megabits: 2500 / 1000 = 2.5.
  EXPECT_EQ(cards.bitrate.values, (std::vector<double>{2.5, 0, 1.26}));
  EXPECT_EQ(cards.fps.values, (std::vector<double>{60, 24.5, 29.5}));
  EXPECT_EQ(cards.latency.ceiling, 450);
  EXPECT_EQ(cards.loss.ceiling, 10);
  // The bitrate ceiling stays 0 even with values present, unlike the other three cards.
  EXPECT_EQ(cards.bitrate.ceiling, 0);
  // The 60 in the oldest sample lifts the ceiling above 32; the whole series counts, not just the
  // newest value.
  EXPECT_EQ(cards.fps.ceiling, 60);
  // The newest values are rounded for display while the series keep the exact ones: 30.5 gives 31,
  // 0.26 gives 0.3, 1.26 gives 1.3 and 29.5 gives 30.
  EXPECT_EQ(cards.latency.newest, "31");
  EXPECT_EQ(cards.loss.newest, "0.3");
  EXPECT_EQ(cards.bitrate.newest, "1.3");
  EXPECT_EQ(cards.fps.newest, "30");

  // Here in_video's 60 must neither enter the series nor lift the ceiling, so 5 and 32 are
  // expected.
  cards = CardsOf(View({R"({"in_video":{"fps":60},"out_video":{"fps":5,"kbps":900}})"}, true)->view);
  EXPECT_EQ(cards.fps.values, (std::vector<double>{5}));
  EXPECT_EQ(cards.fps.ceiling, 32);
  EXPECT_EQ(cards.bitrate.newest, "0.9");
}

TEST(DetailRowsTest, FromTheNewestSampleOfTheView) {
  // The second argument is the link whose report gives the frozen pictures, and it may be null;
  // the third tells whether a share is chosen.
  DetailRows rows = DetailsOf({}, nullptr, false);
  for (const QString& value : {rows.codec, rows.resolution, rows.jitter, rows.connection, rows.frozen})
    EXPECT_EQ(value, "n.a.");

  rows = DetailsOf(View({R"({"local_type":"host","protocol":"udp",
                             "in_video":{"codec":"VP8","width":800,"height":600,"jitter_ms":7.9}})"})
                       ->view,
                   nullptr, false);
  EXPECT_EQ(rows.codec, "VP8");
  EXPECT_EQ(rows.resolution, "800x600");
  // Jitter is cut to whole milliseconds, 7.9 to 7, where the latency card rounds.
  EXPECT_EQ(rows.jitter, "7 ms");
  EXPECT_EQ(rows.connection, "Direct, UDP");

  // Without a video member the connection row is still filled, and the rows that depend on video
  // fall back to "n.a.".
  rows = DetailsOf(View({R"({"local_type":"relay","relay":true,"protocol":"tcp"})"}, true)->view,
                   nullptr, false);
  EXPECT_EQ(rows.connection, "Relay, TCP");
  EXPECT_EQ(rows.codec, "n.a.");
  EXPECT_EQ(rows.frozen, "n.a.");
}

// The frozen pictures are those of the view's report: the link's report, or with a share chosen
// the report of a record fed with the view's samples.
TEST(DetailRowsTest, FrozenPicturesAsTheViewsReportHasThem) {
  // The main video starts with 9 freezes at 0 fps, before any picture has moved, and ends with one
  // at 0 fps after it has. The share is missing from the last sample.
  const std::vector<std::string> samples = {
      R"({"in_video":{"fps":0,"freezes":9},"in_screens":{"p-screen-w1":{"fps":20,"freezes":1,"freeze_ms":150}}})",
      R"({"in_video":{"fps":30,"freezes":2,"freeze_ms":1250},"in_screens":{"p-screen-w1":{"fps":0,"freezes":3,"freeze_ms":100}}})",
      R"({"in_video":{"fps":0,"freezes":1,"freeze_ms":100},"in_screens":{}})"};
  // The first share, an added one, and one that no sample contains, whose view has no video at
  // all.
  for (const std::string share : {"", "p-screen-w1", "p-screen-w9"}) {
    const std::unique_ptr<Viewed> viewed = View(samples, false, share);
    LinkRecord link;
    for (const Json::Value& sample : viewed->samples) link.AddSample(sample);
    // The report of the view, built as the Part builds it: a record fed with copies.
    LinkRecord ofView;
    for (const Json::Value& sample : viewed->samples) {
      Json::Value copy = sample;
      // Removed so that the record is fed the chosen video and not the other shares as well.
      copy.removeMember("in_screens");
      const Json::Value* screens = linkfields::Object(sample, "in_screens");
      // With a share chosen there is no fallback to the first video: a sample without in_screens,
      // or without that share, gives null.
      const Json::Value* video = share.empty() ? linkfields::Object(sample, "in_video")
                                 : screens    ? linkfields::Object(*screens, share.c_str())
                                              : nullptr;
      // A null video must also drop the copied in_video, or the first share's freezes would be
      // counted for the chosen one.
      if (video) copy["in_video"] = *video; else copy.removeMember("in_video");
      ofView.AddSample(copy);
    }
    const Json::Value report = share.empty() ? link.Report() : ofView.Report();
    const QString expected =
        report["in_video"].isMember("freezes")
            ? QString("%1 (%2 s)").arg(report["in_video"]["freezes"].asInt())
                  .arg(report["in_video"]["freeze_s"].asDouble(), 0, 'f', 1)
            : QString("n.a.");
    EXPECT_EQ(DetailsOf(viewed->view, &link, !share.empty()).frozen, expected) << share;
  }
  // The samples hold freezes, but without a link there is no report to take them from.
  EXPECT_EQ(DetailsOf(View(samples)->view, nullptr, false).frozen, "n.a.");
  LinkRecord link;
  for (const std::string& sample : samples) link.AddSample(Parse(sample));
  // The 9 early freezes are left out, and the later one at 0 fps counts: 2 + 1 = 3, and 1250 + 100
  // ms = 1.35 s, shown as 1.4.
  EXPECT_EQ(DetailsOf(View(samples)->view, &link, false).frozen, "3 (1.4 s)");
  // For the share, 1 + 3 = 4 freezes and 150 + 100 = 250 ms, shown as 0.3 s. The second sample
  // counts in spite of 0 fps because the first one had a moving picture.
  EXPECT_EQ(DetailsOf(View(samples, false, "p-screen-w1")->view, &link, true).frozen, "4 (0.3 s)");
}

TEST(SampleViewTest, AChosenShareStandsInForTheVideoMember) {
  // Kept in a named pointer, since the members read below belong to the view and must not outlive
  // its Viewed.
  const std::unique_ptr<Viewed> first = View(
      {R"({"rtt_ms":1,"out_video":{"codec":"first"},"in_video":{"codec":"in"},
           "out_screens":{"x-screen-w1":{"codec":"window"}}})",
       R"({"rtt_ms":2,"out_video":{"codec":"first"},"out_screens":{}})"},
      true);
  EXPECT_EQ(first->view[0].video->codec, "first");
  EXPECT_EQ(first->view[0].InVideo()->codec, "in");
  const std::unique_ptr<Viewed> chosen = View(
      {R"({"rtt_ms":1,"out_video":{"codec":"first"},"in_video":{"codec":"in"},
           "out_screens":{"x-screen-w1":{"codec":"window"}}})",
       R"({"rtt_ms":2,"out_video":{"codec":"first"},"out_screens":{}})"},
      true, "x-screen-w1");
  EXPECT_EQ(chosen->view[0].video->codec, "window");
  // OutVideo follows the choice too, while InVideo still gives the received video, so code that
  // reads either direction sees the share in place of the first one.
  EXPECT_EQ(chosen->view[0].OutVideo()->codec, "window");
  EXPECT_EQ(chosen->view[0].InVideo()->codec, "in");
  // The second sample has no such share: its video is null, not the first share's.
  EXPECT_EQ(chosen->view[1].video, nullptr);
  // The incoming view reads the received members only.
  const std::unique_ptr<Viewed> incoming = View(
      {R"({"in_video":{"codec":"in"},"out_screens":{"x-screen-w1":{"codec":"window"}}})"}, false,
      "x-screen-w1");
  // An incoming view looks for the share among the received ones, and does not fall back to
  // in_video when it is not there.
  EXPECT_EQ(incoming->view[0].video, nullptr);
  // A share's own video is rated in the view: its loss makes the sample fair.
  const std::unique_ptr<Viewed> rated = View(
      {R"({"out_video":{"loss_pct":0},"out_screens":{"x-screen-w1":{"loss_pct":5}}})"}, true,
      "x-screen-w1");
  // 2 is fair and 1 is good: the view rates the share's loss of 5, the raw sample just the first
  // video's 0.
  EXPECT_EQ(rated->view[0].Quality(), 2);
  EXPECT_EQ(LinkRecord::SampleQuality(rated->samples[0]), 1);
}

struct ChooserCase {
  const char* name;
  const char* sample;
  std::vector<std::pair<std::string, std::string>> items;
};

class ShareChooser : public ::testing::TestWithParam<ChooserCase> {};

// The letter after "-screen-" selects the kind: s a screen, w a window, a a portion. An id without
// such a letter counts as a screen.
TEST_P(ShareChooser, NamesByKindAndNumber) {
  std::vector<std::pair<std::string, std::string>> items;
  const LinkSample newest = LinkSample::Of(Parse(GetParam().sample));
  for (const ChooserItem& item : ShareChooserItems(&newest))
    items.emplace_back(item.text.toStdString(), item.share.toStdString());
  EXPECT_EQ(items, GetParam().items);
}

// "First share" leads with an empty id, even when out_screens is not an object. The others follow
// in key order. Numbers count within a kind and are not taken from the id, so w7 is window 2, and
// they appear once a kind has two entries. In the last case "plain" and "z-screen-" are screens 1
// and 2 although two portions stand between them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShareChooser,
    ::testing::Values(
        ChooserCase{"NoExtraShare", R"({"out_video":{}})", {{"First share", ""}}},
        ChooserCase{"ScreensNotAnObject", R"({"out_screens":[1]})", {{"First share", ""}}},
        ChooserCase{"OneScreenTwoWindows",
                    R"({"out_screens":{"p-screen-w7":{},"p-screen-s2":{},"p-screen-w3":{}}})",
                    {{"First share", ""},
                     {"Added screen", "p-screen-s2"},
                     {"Added window 1", "p-screen-w3"},
                     {"Added window 2", "p-screen-w7"}}},
        ChooserCase{"PortionsAndBareIds",
                    R"({"out_screens":{"q-screen-a1":{},"q-screen-a2":{},"plain":{},"z-screen-":{}}})",
                    {{"First share", ""},
                     {"Added screen 1", "plain"},
                     {"Added screen portion 1", "q-screen-a1"},
                     {"Added screen portion 2", "q-screen-a2"},
                     {"Added screen 2", "z-screen-"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InboundVideoTest, ByTrackOrTheFirstThatIsNotTheCamera) {
  // Each entry before id 3 fails one condition: 0 is outbound, 1 is audio, 2 is the camera. The
  // bare string checks that an entry which is not an object is passed over.
  const Json::Value report = Parse(
      R"([{"type":"outbound-rtp","kind":"video","trackIdentifier":"t1","id":0},
          {"type":"inbound-rtp","kind":"audio","trackIdentifier":"t1","id":1},
          {"type":"inbound-rtp","kind":"video","trackIdentifier":"webcam","id":2},
          {"type":"inbound-rtp","kind":"video","trackIdentifier":"t1","id":3},
          "junk",
          {"type":"inbound-rtp","kind":"video","trackIdentifier":"t2","id":4}])");
  // Asserted first because the next line dereferences the result.
  ASSERT_NE(FindInboundVideo(report, "t2"), nullptr);
  EXPECT_EQ((*FindInboundVideo(report, "t2"))["id"], 4);
  // With no track given, the camera's entry 2 is skipped and 3 is the first match.
  EXPECT_EQ((*FindInboundVideo(report, ""))["id"], 3);
  // An unknown track gives null rather than the first video.
  EXPECT_EQ(FindInboundVideo(report, "t9"), nullptr);
  // A report that is not an array gives null even if it looks like a matching entry itself.
  EXPECT_EQ(FindInboundVideo(Parse(R"({"type":"inbound-rtp"})"), ""), nullptr);
}

struct BytesCase {
  double bytes;
  const char* text;
};

// Test names may hold letters, digits and underscores only, so "1.00 KB" becomes "1_00_KB". The
// cast is needed because isalnum is undefined for negative char values.
std::string GetParamName(const std::string& text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class ByteCount : public ::testing::TestWithParam<BytesCase> {};

// Below 1024 the number is printed as it is, 1023.5 included; from there on it has two decimals,
// 1536 / 1024 = 1.50. GB is the largest unit, so 3 * 1024 GB stays 3072.00 GB.
TEST_P(ByteCount, Formats) { EXPECT_EQ(FormatByteCount(GetParam().bytes), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, ByteCount,
                         ::testing::Values(BytesCase{0, "0 B"}, BytesCase{512, "512 B"},
                                           BytesCase{1023.5, "1023.5 B"},
                                           BytesCase{1024, "1.00 KB"}, BytesCase{1536, "1.50 KB"},
                                           BytesCase{1048576, "1.00 MB"},
                                           BytesCase{5.25 * 1048576, "5.25 MB"},
                                           BytesCase{1073741824, "1.00 GB"},
                                           BytesCase{3.0 * 1099511627776, "3072.00 GB"}),
                         [](const auto& info) {
                           std::string name = GetParamName(info.param.text);
                           return name;
                         });

}  // namespace
