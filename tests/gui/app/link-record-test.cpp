// A link's record: the rating of one sample, the verdict over the last ten, and the report over
// the whole link.

#include "gui/app/link-record.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "allocation-count.h"
#include "support/json.h"
#include "support/log-capture.h"

namespace {

using testsupport::Parse;

// Feeds JSON samples to LinkRecord and checks the rating of a single sample, the verdict after a
// series, and the figures reported for a whole link. The table-driven tests pair a case struct
// with a fixture and one shared body, while the report tests build their samples inline. Later
// tests look inside the record: they compare stored samples with ones freshly read by
// LinkSample::Of, count allocations once the record is full, and check the limits on shares and
// texts. Tests that need a record create their own, so nothing carries over between them.
struct QualityCase {
  // Becomes the test's name through the lambda at the end of the table, so it must be unique there
  // and hold only letters, digits and underscores.
  const char* name;
  const char* sample;
  // 0 means the sample holds nothing that can be rated; 1 to 3 run from good to poor.
  int quality;
};

class SampleQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(SampleQuality, RatesTheSample) {
  EXPECT_EQ(LinkRecord::SampleQuality(Parse(GetParam().sample)), GetParam().quality);
}

// Limits are inclusive, so cases sit on both sides: an rtt of 200 rates 1 and 201 rates 2, 400
// rates 2 and 401 rates 3. The rtt loses its fraction first, so 200.9 still rates 1, while loss
// keeps it and 2.01 rates 2. A cpu limit on the sender rates 2 and becomes 3 with an fps of 4; a
// missing fps is not taken as 0. LossAsText rates 1, not 0, because the in_video object itself is
// present.
INSTANTIATE_TEST_SUITE_P(
    Limits, SampleQuality,
    ::testing::Values(
        QualityCase{"Empty", R"({})", 0},
        QualityCase{"CameraOnly", R"({"in_camera":{"fps":30,"loss_pct":50}})", 0},
        QualityCase{"Rtt200", R"({"rtt_ms":200})", 1},
        QualityCase{"Rtt201", R"({"rtt_ms":201})", 2},
        QualityCase{"Rtt400", R"({"rtt_ms":400})", 2},
        QualityCase{"Rtt401", R"({"rtt_ms":401})", 3},
        QualityCase{"RttFractionCut", R"({"rtt_ms":200.9})", 1},
        QualityCase{"Loss2", R"({"in_video":{"loss_pct":2.0}})", 1},
        QualityCase{"Loss2Point01", R"({"in_audio":{"loss_pct":2.01}})", 2},
        QualityCase{"Loss8", R"({"out_audio":{"loss_pct":8.0}})", 2},
        QualityCase{"Loss8Point01", R"({"out_video":{"loss_pct":8.01}})", 3},
        QualityCase{"CameraLossDoesNotCount", R"({"rtt_ms":10,"in_camera":{"loss_pct":50}})", 1},
        QualityCase{"Freeze", R"({"in_video":{"freezes":1}})", 3},
        QualityCase{"Delay500", R"({"in_video":{"delay_ms":500}})", 1},
        QualityCase{"Delay501", R"({"in_video":{"delay_ms":501}})", 2},
        QualityCase{"Delay1501", R"({"in_video":{"delay_ms":1501}})", 3},
        QualityCase{"CpuWithoutFps", R"({"in_video":{"sender":{"limitation":"cpu"}}})", 2},
        QualityCase{"CpuWithFps5", R"({"in_video":{"fps":5,"sender":{"limitation":"cpu"}}})", 2},
        QualityCase{"CpuWithFps4", R"({"in_video":{"fps":4,"sender":{"limitation":"cpu"}}})", 3},
        QualityCase{"SenderBandwidth",
                    R"({"in_video":{"fps":30,"sender":{"limitation":"bandwidth"}}})", 2},
        QualityCase{"SenderOddLimitation",
                    R"({"in_video":{"fps":30,"sender":{"limitation":"Cpu"}}})", 1},
        QualityCase{"OwnBandwidth", R"({"out_video":{"limitation":"bandwidth"}})", 2},
        QualityCase{"OwnCpu", R"({"out_video":{"limitation":"cpu"}})", 2},
        QualityCase{"OwnNone", R"({"out_video":{"limitation":"none"}})", 1},
        // Wrong types read as absent.
        QualityCase{"RttAsText", R"({"rtt_ms":"900"})", 0},
        QualityCase{"VideoAsArray", R"({"in_video":[{"freezes":3}]})", 0},
        QualityCase{"LossAsText", R"({"in_video":{"loss_pct":"50"}})", 1},
        QualityCase{"NotAnObject", R"([1,2])", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes members without the outer braces, so a case can be a short fragment such as kGood, or
// several members in one string.
Json::Value Sample(const std::string& extra) { return Parse("{" + extra + "}"); }
// These three fragments rate 1, 2 and 3: 20 is within the limit of 200, 300 lies between 200 and
// 400, and 500 is above 400.
const char kGood[] = R"("rtt_ms":20)";
const char kFair[] = R"("rtt_ms":300)";
const char kPoor[] = R"("rtt_ms":500)";

struct VerdictCase {
  const char* name;
  // Added in list order, oldest first, which decides which samples have left the window when the
  // verdict is read.
  std::vector<const char*> older;  // before the newest
  const char* newest;
  // 1 is poor and 2 is fair. From 3 to 5 the number stands for the path: a relay, an srflx or
  // prflx end, or direct.
  int verdict;
};

class Verdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdict, FromTheLastTenSamples) {
  LinkRecord record;
  for (const char* sample : GetParam().older) record.AddSample(Sample(sample));
  record.AddSample(Sample(GetParam().newest));
  EXPECT_EQ(record.Verdict(), GetParam().verdict);
}

// Bad ratings outweigh the path once three samples share them. Two poor and one fair give 2,
// because three are below good but only two are poor. PoorAtTheWindowEdge has 3 + 6 + 1 = 10
// samples, so all three poor ones still count and the verdict is 1 although the newest is good.
// One more good sample, as in OldPoorForgotten, leaves two poor ones and the path decides again.
INSTANTIATE_TEST_SUITE_P(
    Cases, Verdict,
    ::testing::Values(
        VerdictCase{"Direct", {}, kGood, 5},
        VerdictCase{"Relay", {}, R"("rtt_ms":20,"relay":true)", 3},
        VerdictCase{"SrflxLocal", {}, R"("rtt_ms":20,"local_type":"srflx")", 4},
        VerdictCase{"PrflxRemote", {}, R"("rtt_ms":20,"remote_type":"prflx")", 4},
        VerdictCase{"HostTypes", {}, R"("rtt_ms":20,"local_type":"host","remote_type":"host")", 5},
        VerdictCase{"RelayBeforeSrflx", {}, R"("rtt_ms":20,"relay":true,"local_type":"srflx")", 3},
        VerdictCase{"TwoPoorKeepsThePath", {kPoor, kPoor}, R"("rtt_ms":20,"relay":true)", 3},
        VerdictCase{"ThreePoor", {kPoor, kPoor}, kPoor, 1},
        VerdictCase{"TwoFairKeepsThePath", {kFair, kGood}, kFair, 5},
        VerdictCase{"ThreeFair", {kFair, kFair}, kFair, 2},
        VerdictCase{"TwoPoorOneFair", {kPoor, kPoor}, kFair, 2},
        // The oldest of three poor samples slid out of the window of ten.
        VerdictCase{"OldPoorForgotten",
                    {kPoor, kPoor, kPoor, kGood, kGood, kGood, kGood, kGood, kGood, kGood},
                    kGood, 5},
        VerdictCase{"PoorAtTheWindowEdge",
                    {kPoor, kPoor, kPoor, kGood, kGood, kGood, kGood, kGood, kGood},
                    kGood, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A null and a JSON string are not objects, so they are not counted as samples at all. An empty
// object is different: it takes a place in the ring, as RingHoldsTheLast900WhateverTheShapes
// shows.
TEST(LinkRecordTest, WithoutSampleVerdictZeroAndNoReport) {
  LinkRecord record;
  record.AddSample(Json::Value());
  record.AddSample(Parse(R"("rtt")"));
  EXPECT_EQ(record.Verdict(), 0);
  EXPECT_TRUE(record.Report().isNull());
  EXPECT_EQ(record.sample_count, 0);
}

TEST(LinkRecordTest, KeepsTheLast900SamplesAndCountsAll) {
  LinkRecord record;
  // The rtt doubles as the sample's index. With 901 samples, index 0 is pushed out and 1 to 900
  // remain, while the report's seconds still count all 901.
  for (int i = 0; i < 901; ++i) record.AddSample(Sample("\"rtt_ms\":" + std::to_string(i)));
  ASSERT_EQ(record.Samples().size(), 900u);
  EXPECT_EQ(record.Samples().front().rtt_ms, 1);
  EXPECT_EQ(record.Samples().back().rtt_ms, 900);
  EXPECT_EQ(record.Report()["seconds"], 901);
}

// 901 samples whose rtt runs 10..200 (twenty values), a tenth of them through a relay, two of
// them poor and one fair: the report over the whole link, halves rounded away from zero.
TEST(LinkRecordTest, ReportOf901Samples) {
  LinkRecord record;
  for (int i = 0; i < 901; ++i) {
    Json::Value sample(Json::objectValue);
    // 901 is 45 x 20 + 1, so each value from 10 to 200 occurs 45 times and 10 occurs once more.
    sample["rtt_ms"] = 10 * (i % 20 + 1);
    // True for i = 0, 10, ..., 900, which makes 91 samples.
    sample["relay"] = i % 10 == 0;
    record.AddSample(sample);
  }
  const Json::Value report = record.Report();
  EXPECT_EQ(report["seconds"], 901);
  // 91 of 901 = 10.099..% -> 10.
  EXPECT_EQ(report["relay_pct"], 10);
  // The rtt never goes above 200, the inclusive limit for a good rating, so no sample here is fair
  // or poor.
  EXPECT_EQ(report["fair_pct"], 0);
  EXPECT_EQ(report["poor_pct"], 0);
  // 45 rounds of 10..200 (mean 105) and one 10 more: p95 at position ceil(855.95) = 856.
  EXPECT_EQ(report["rtt_ms"]["avg"], 105);
  // The values up to 190 fill 45 x 19 + 1 = 856 positions, so position 856 is the last 190; one
  // position further would give 200.
  EXPECT_EQ(report["rtt_ms"]["p95"], 190);
  EXPECT_EQ(report["rtt_ms"]["max"], 200);
}

TEST(LinkRecordTest, RttTenToTwoHundred) {
  LinkRecord record;
  for (int rtt = 10; rtt <= 200; rtt += 10) record.AddSample(Sample("\"rtt_ms\":" + std::to_string(rtt)));
  // Twenty values put p95 at position 0.95 x 20 = 19, which is 190. Comparing the whole object
  // also proves that it has no other members.
  EXPECT_EQ(record.Report()["rtt_ms"], Parse(R"({"avg":105,"p95":190,"max":200})"));
}

// A link of any length keeps a bounded list of round trips; the mean and the largest still
// cover the whole link.
TEST(LinkRecordTest, RoundTripsOfALongLinkStayBounded) {
  LinkRecord record;
  // The single 500 comes before 20000 smaller values, so max has to remember it independently of
  // what the bounded list still holds.
  record.AddSample(Sample("\"rtt_ms\":500"));
  // Half of the values are 30, so the p95 is 30 as long as the kept list holds a fair share of
  // both values.
  for (int i = 0; i < 20000; ++i) record.AddSample(Sample(i % 2 == 0 ? "\"rtt_ms\":10" : "\"rtt_ms\":30"));
  EXPECT_LE(record.rtt_values.size(), LinkRecord::kMaxRttValues);
  // (500 + 10000 x 10 + 10000 x 30) / 20001 = 20.02.
  EXPECT_EQ(record.Report()["rtt_ms"], Parse(R"({"avg":20,"p95":30,"max":500})"));
}

TEST(LinkRecordTest, PercentagesAndAveragesRoundHalvesAwayFromZero) {
  LinkRecord record;
  // 8 samples: 1 relay (12.5% -> 13), 1 poor (13), 3 fair (37.5% -> 38).
  const char* samples[] = {R"("rtt_ms":1,"relay":true)", R"("rtt_ms":2)", R"("rtt_ms":500)",
                           R"("rtt_ms":300)", R"("rtt_ms":300)", R"("rtt_ms":300)",
                           R"("rtt_ms":2)", R"("rtt_ms":2)"};
  for (const char* sample : samples) record.AddSample(Sample(sample));
  const Json::Value report = record.Report();
  // 12.5 separates the rounding rules: rounding halves to even would give 12 here.
  EXPECT_EQ(report["relay_pct"], 13);
  EXPECT_EQ(report["poor_pct"], 13);
  EXPECT_EQ(report["fair_pct"], 38);
  // (1+2+500+900+2+2) / 8 = 175.875 -> 176
  EXPECT_EQ(report["rtt_ms"]["avg"], 176);

  // A separate record keeps the audio means apart from the eight samples above. Loss and jitter
  // are reported with one decimal and kbps as a whole number. The means 1.25 and 2.25 are exact in
  // binary, so they are true halves and not values that merely print like them.
  LinkRecord audio;
  audio.AddSample(Sample(R"("in_audio":{"loss_pct":1.0,"kbps":31,"jitter_ms":2.5})"));
  audio.AddSample(Sample(R"("in_audio":{"loss_pct":1.5,"kbps":32,"jitter_ms":2.0})"));
  // loss mean 1.25 -> 1.3; kbps mean 31.5 -> 32; jitter mean 2.25 -> 2.3.
  EXPECT_EQ(audio.Report()["in_audio"],
            Parse(R"({"loss_pct":{"avg":1.3,"max":1.5},"kbps_avg":32,
                      "jitter_ms":{"avg":2.3,"max":2.5}})"));
}

TEST(LinkRecordTest, ReceivedVideoCountsFromItsFirstFrames) {
  LinkRecord record;
  record.AddSample(Sample(R"("in_video":{"fps":0,"loss_pct":50,"kbps":9})"));
  // No frame has arrived yet, so the medium is left out and this second's loss of 50 must not show
  // up in the later max of 2.0.
  EXPECT_FALSE(record.Report().isMember("in_video"));
  record.AddSample(Sample(
      R"("in_video":{"fps":30,"loss_pct":1,"kbps":2000,"freezes":1,"freeze_ms":250,
         "codec":"VP8","width":1920,"height":1080,"delay_ms":100,
         "sender":{"limitation":"bandwidth"}})"));
  // fps 0 now counts; an empty codec replaces, a missing resolution keeps.
  record.AddSample(Sample(
      R"("in_video":{"fps":0,"loss_pct":2,"kbps":1000,"freezes":2,"freeze_ms":1000,
         "codec":"","delay_ms":301,"sender":{"limitation":"cpu"}})"));
  // Without kbps this second adds 0 to that mean, giving 3000 / 3 = 1000, but without fps it stays
  // out of the fps mean, giving 30 / 2 = 15.
  record.AddSample(Sample(R"("in_video":{"loss_pct":0,"sender":{"limitation":"other"}})"));
  // The first sample is excluded, so three seconds count. Delay is averaged over the two that
  // carry it: 401 / 2 = 200.5 becomes 201. Freezes add up to 1250 ms, shown as 1.3 s. The
  // limitation "other" falls under neither percentage, so bandwidth and cpu are one in three each,
  // 33.
  EXPECT_EQ(record.Report()["in_video"],
            Parse(R"({"loss_pct":{"avg":1.0,"max":2.0},"kbps_avg":1000,"fps_avg":15,
                      "freezes":3,"freeze_s":1.3,"codec":"","resolution":"1920x1080",
                      "delay_ms":{"avg":201,"max":301},
                      "sender_bandwidth_limited_pct":33,"sender_cpu_limited_pct":33})"));
}

TEST(LinkRecordTest, CamerasAndSentVideo) {
  LinkRecord record;
  // An fps of 0.5 is not enough to start the camera's figures, just as 0 does not start the sent
  // video's.
  record.AddSample(Sample(R"("in_camera":{"fps":0.5,"kbps":100},"out_video":{"fps":0})"));
  const Json::Value none = record.Report();
  EXPECT_FALSE(none.isMember("in_camera"));
  EXPECT_FALSE(none.isMember("out_video"));
  record.AddSample(Sample(
      R"("in_camera":{"fps":15,"kbps":300,"loss_pct":1,"freezes":1,"freeze_ms":50,
         "codec":"H264","width":640,"height":480},
         "out_camera":{"fps":24,"kbps":200,"freezes":4,"codec":"VP9"},
         "out_video":{"fps":10,"kbps":1500,"loss_pct":0.5,"limitation":"bandwidth",
                      "codec":"AV1","width":1280,"height":720})"));
  // Sent video has started by now, so this second counts despite fps 0: kbps is (1500 + 500) / 2 =
  // 1000, and the missing loss counts as 0, making the mean 0.25, shown as 0.3.
  record.AddSample(Sample(R"("out_video":{"fps":0,"kbps":500,"limitation":"cpu"})"));
  const Json::Value report = record.Report();
  // The second with fps 0.5 is not in these figures; with it, kbps_avg would be 200 and seconds 2.
  // The 50 ms of freezing are 0.05 s, rounded up to 0.1.
  EXPECT_EQ(report["in_camera"],
            Parse(R"({"seconds":1,"loss_pct":{"avg":1.0,"max":1.0},"kbps_avg":300,"fps_avg":15,
                      "freezes":1,"freeze_s":0.1,"codec":"H264","resolution":"640x480"})"));
  // A sent camera reports no freezes even when the sample carries them, and without a width and
  // height its resolution is empty.
  EXPECT_EQ(report["out_camera"],
            Parse(R"({"seconds":1,"loss_pct":{"avg":0.0,"max":0.0},"kbps_avg":200,"fps_avg":24,
                      "codec":"VP9","resolution":""})"));
  EXPECT_EQ(report["out_video"],
            Parse(R"({"loss_pct":{"avg":0.3,"max":0.5},"kbps_avg":1000,
                      "bandwidth_limited_pct":50,"cpu_limited_pct":50,
                      "codec":"AV1","resolution":"1280x720"})"));
}

// A member of the wrong type reads as absent; the rest of the sample still counts.
TEST(LinkRecordTest, WrongTypesReadAsAbsent) {
  LinkRecord record;
  record.AddSample(Sample(
      R"("rtt_ms":"20","relay":"yes","in_audio":{"loss_pct":"9","kbps":64,"jitter_ms":[1]},
         "in_video":"video","out_audio":7,
         "in_camera":{"fps":30,"codec":5,"width":-1,"height":480})"));
  const Json::Value report = record.Report();
  EXPECT_EQ(report["seconds"], 1);
  EXPECT_EQ(report["relay_pct"], 0);
  EXPECT_FALSE(report.isMember("rtt_ms"));
  EXPECT_FALSE(report.isMember("in_video"));
  EXPECT_FALSE(report.isMember("out_audio"));
  // An unreadable loss still reports 0.0, whereas an unreadable jitter leaves its member out, so
  // the two cannot be treated alike.
  EXPECT_EQ(report["in_audio"], Parse(R"({"loss_pct":{"avg":0.0,"max":0.0},"kbps_avg":64})"));
  EXPECT_EQ(report["in_camera"]["codec"], "");
  // A negative width voids the whole resolution, although the height is valid.
  EXPECT_EQ(report["in_camera"]["resolution"], "");
}

TEST(RunningStatTest, MeanAndMax) {
  RunningStat stat;
  EXPECT_EQ(stat.Mean(), 0.0);
  stat.Add(-3);
  // The max starts from the first value added, not from 0; otherwise a series of negative values
  // would report 0.
  EXPECT_EQ(stat.max, -3);
  stat.Add(-5);
  stat.Add(4);
  EXPECT_EQ(stat.max, 4);
  EXPECT_EQ(stat.count, 3);
  EXPECT_DOUBLE_EQ(stat.Mean(), -4.0 / 3.0);
}

}  // namespace

namespace {

// The ring reuses its oldest sample for the newest: whatever the shapes, it holds exactly what the
// last 900 samples read as, nothing left over from the sample it replaced.
TEST(LinkRecordTest, RingHoldsTheLast900WhateverTheShapes) {
  const char* shapes[] = {
      R"({"rtt_ms":%d,"in_video":{"codec":"VP8","fps":30,"sender":{"limitation":"none"}}})",
      R"({"rtt_ms":"%d","in_video":{"codec":"VP9","fps":null,"extra":[1,2,{"a":%d}]}})",
      R"({"in_video":[%d],"relay":true,"protocol":"udp"})",
      R"({"rtt_ms":%d.5,"in_video":{"codec":"VP9","sender":"cpu"},"out_screens":{"a":{"fps":%d}}})",
      R"({})",
      R"({"relay":false,"out_screens":{"b":{"fps":1}},"codec\u0000x":"%d"})"};
  LinkRecord record;
  std::vector<Json::Value> sent;
  for (int i = 0; i < 2000; ++i) {
    char text[512];
    // Shapes use one, two or no conversions. Both arguments are always passed, and snprintf
    // ignores the surplus ones.
    std::snprintf(text, sizeof text, shapes[(i * 7 + i / 5) % 6], i, i);
    sent.push_back(Parse(text));
    record.AddSample(sent.back());
  }
  ASSERT_EQ(record.Samples().size(), 900u);
  // 2000 samples minus the 900 kept makes index 1100 the oldest one left. The expected value is
  // built from scratch, so anything left in a reused slot would make the two differ.
  for (size_t i = 0; i < 900; ++i) EXPECT_TRUE(record.Samples()[i] == LinkSample::Of(sent[1100 + i])) << i;
}

}  // namespace

namespace {

// A second of a long session: every medium, two shares each way, texts longer than a short
// string's inline room (a real track id is a UUID).
std::string LongSessionSecond(int second) {
  // Adding to a twelve-digit number keeps the last group at twelve digits, so the track is 38
  // characters in every second. Equal lengths let a reused string take the new text without
  // growing.
  const std::string track = "{8f14e45f-ceea-467f-a0e6-" + std::to_string(100000000000 + second) + "}";
  const std::string video = R"({"loss_pct":0.5,"kbps":2400,"fps":30,"delay_ms":80,"codec":"video/VP9-profile-0",)"
                            R"("width":1920,"height":1080,"sender":{"limitation":"none"},"track":")" + track + R"("})";
  const std::string camera = R"({"fps":24,"kbps":600,"codec":"video/VP8-camera-codec","width":640,"height":480})";
  const std::string screens = R"({"participant-screen-0001":)" + video + R"(,"participant-window-0002":)" + video + "}";
  return R"({"rtt_ms":)" + std::to_string(20 + second % 50) +
         R"(,"relay":false,"local_type":"srflx","protocol":"udp-over-a-long-name","in_video":)" + video +
         R"(,"out_video":)" + video + R"(,"in_audio":{"loss_pct":0,"kbps":32},"out_audio":{"loss_pct":0,"kbps":32})" +
         R"(,"in_camera":)" + camera + R"(,"out_camera":)" + camera + R"(,"in_screens":)" + screens +
         R"(,"out_screens":)" + screens + "}";
}

// Once the ring and the round trips are full, a second of the same shape allocates nothing: the
// oldest slot and its strings take the newest in place.
TEST(LinkRecordTest, AFullLinkAddsASecondWithoutAllocating) {
  std::vector<Json::Value> seconds;
  // Parsed before counting starts, because parsing allocates too.
  for (int i = 0; i < 50; ++i) seconds.push_back(Parse(LongSessionSecond(i)));
  LinkRecord record;
  // One sample more than the limit, so the list has already had to cope with being full before
  // anything is counted.
  for (size_t i = 0; i < LinkRecord::kMaxRttValues + 1; ++i) record.AddSample(seconds[i % 50]);
  ASSERT_EQ(record.rtt_values.size(), LinkRecord::kMaxRttValues);
  AllocationCount count;
  for (int i = 0; i < 2000; ++i) record.AddSample(seconds[i % 50]);
  EXPECT_EQ(count.Allocations(), 0);
  // LinkSample::Of builds a new sample, so this check must come after the allocation count has
  // been read. The last index is 1999 % 50 = 49.
  EXPECT_EQ(record.Samples().back(), LinkSample::Of(seconds[(2000 - 1) % 50]));
}

// Whatever the core sends, a sample keeps at most kMaxShares shares a way and no text over
// kMaxText bytes (read as absent); the link says so once.
struct BoundCase {
  const char* name;
  int shares;        // members of "out_screens"
  size_t id_length;  // of the third share's id
  // Applies to the track of every share, unlike id_length.
  size_t track_length;
  size_t kept_shares;
  bool track_kept;
  bool clipped;
};

class SampleBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(SampleBounds, KeepsASampleWithinItsBounds) {
  const BoundCase& bound = GetParam();
  Json::Value sample(Json::objectValue);
  sample["rtt_ms"] = 20;
  Json::Value screens(Json::objectValue);
  for (int i = 0; i < bound.shares; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "s%04d", i);
    // Only the third share gets the special id, so with two shares id_length has no effect. The
    // letter w cannot collide with the ids that start with s.
    const std::string id = i == 2 ? std::string(bound.id_length, 'w') : std::string(name);
    Json::Value video(Json::objectValue);
    video["fps"] = 30;
    video["track"] = std::string(bound.track_length, 't');
    screens[id] = video;
  }
  sample["out_screens"] = screens;
  // Created before the record, so that a message from the very first sample is captured.
  testsupport::LogCapture logs;
  LinkRecord record;
  // The same sample goes in three times, so a message written per sample would be counted as 3
  // instead of 1.
  for (int i = 0; i < 3; ++i) record.AddSample(sample);
  const LinkSample& kept = record.Samples().back();
  EXPECT_EQ(kept.out_screens.size(), bound.kept_shares);
  for (const LinkShare& share : kept.out_screens) {
    EXPECT_LE(share.id.size(), kMaxText);
    // An assertion that ends the test, because the next line dereferences the optional.
    ASSERT_TRUE(share.video.has_value());
    EXPECT_EQ(share.video->track.size(), bound.track_kept ? bound.track_length : 0u);
  }
  EXPECT_EQ(kept.clipped, bound.clipped);
  EXPECT_EQ(logs.CountPrefix("LinkRecord: a link sample with more than"), bound.clipped ? 1 : 0);
  // A clipped sample is still a full second of the link.
  EXPECT_EQ(record.Report()["seconds"], 3);
}

// An id that is too long costs the whole share (4 become 3), while a track that is too long only
// empties the text and both shares stay. The limits themselves are allowed: 8 shares, or a text of
// exactly kMaxText, set no clipped flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleBounds,
    ::testing::Values(BoundCase{"Typical", 2, 5, 38, 2, true, false},
                      BoundCase{"AsManySharesAsKept", 8, 5, 38, 8, true, false},
                      BoundCase{"OneShareTooMany", 9, 5, 38, 8, true, true},
                      BoundCase{"ThousandsOfShares", 5000, 5, 38, 8, true, true},
                      BoundCase{"LongestId", 4, kMaxText, 38, 4, true, false},
                      BoundCase{"IdTooLong", 4, kMaxText + 1, 38, 3, true, true},
                      BoundCase{"LongestTrack", 2, 5, kMaxText, 2, true, false},
                      BoundCase{"TrackTooLong", 2, 5, 1 << 20, 2, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
