// A long made-up stream of link samples (members of every type, absent or odd, shares coming and
// going) through a link's record and the statistics dialog's view of it, against the results the
// record gave when its ring held whole JSON copies of the samples (link-stream-results.txt,
// recorded from that implementation): the compact ring must change nothing a reader sees.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include "gui/app/link-record.h"
#include "gui/viewer/statistics-view.h"

namespace {

// Raw 32-bit outputs only: the engine's sequence is fixed by the standard, its distributions
// are not.
class Dice {
 public:
  // n must not be 0. The slight bias of the remainder does not matter; what counts is that a call
  // takes exactly one engine output, so adding, dropping or moving a draw in the generators shifts
  // the rest of the stream away from the recorded results.
  uint32_t Below(uint32_t n) { return engine_() % n; }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
  // How often a value is odd or bad: low in good stretches, high in bad ones.
  uint32_t odd = 5;

 private:
  std::mt19937 engine_{20261217};
};

// A number as the core sends it most of the time, and now and then something else.
Json::Value Number(Dice& dice, int typical, int spread) {
  // The usual range runs from typical - spread / 2 over spread consecutive integers: 2400 with a
  // spread of 800 gives 2000 to 2799.
  if (!dice.Chance(dice.odd)) return Json::Value(typical + static_cast<int>(dice.Below(spread)) - spread / 2);
  // Eight of the nine outcomes are unusual: a fraction, a negative, numbers too large for a 32-bit
  // or even a 64-bit integer, and wrong JSON types. The null of case 5 is a member that is present
  // without a value, unlike one left out. A draw of 8 falls to the default and gives an ordinary
  // number after all.
  switch (dice.Below(9)) {
    case 0: return Json::Value(typical + 0.5);
    case 1: return Json::Value(-typical);
    case 2: return Json::Value(3e9);
    case 3: return Json::Value(true);
    case 4: return Json::Value("12");
    case 5: return Json::Value();
    case 6: return Json::Value(Json::arrayValue);
    case 7: return Json::Value(1e300);
    default: return Json::Value(typical + static_cast<int>(dice.Below(spread)) - spread / 2);
  }
}

// About one value in twelve is an integer instead of a word. The list must not be empty, since its
// size is the divisor in Below.
Json::Value Text(Dice& dice, const std::vector<const char*>& words) {
  if (dice.Chance(8)) return Json::Value(static_cast<int>(dice.Below(9)));
  return Json::Value(words[dice.Below(static_cast<uint32_t>(words.size()))]);
}

Json::Value Video(Dice& dice) {
  if (dice.Chance(4)) return Json::Value("video");
  Json::Value video(Json::objectValue);
  if (dice.Chance(85)) video["loss_pct"] = dice.Chance(100 - dice.odd) ? Json::Value(dice.Below(180) / 100.0) : Number(dice, 6, 8);
  if (dice.Chance(85)) video["kbps"] = Number(dice, 2400, 800);
  if (dice.Chance(80)) {
    const uint32_t kind = dice.Below(10);
    // Kinds 0 and 1 give a frame rate of 0. Kind 2 gives 4 only if the odd roll also hits, about 3
    // in 100 of these draws at odd 30, and otherwise joins kind 3 at 29.5. The other kinds give 27
    // to 32, or something odd from Number.
    video["fps"] = kind < 2 ? Json::Value(0) : kind < 3 && dice.Chance(dice.odd) ? Json::Value(4) : kind < 4 ? Json::Value(29.5) : Number(dice, 30, 6);
  }
  if (dice.Chance(70)) video["freezes"] = dice.Chance(100 - dice.odd / 2) ? Json::Value(0) : Number(dice, 1, 2);
  if (dice.Chance(70)) video["freeze_ms"] = dice.Chance(85) ? Json::Value(0) : Number(dice, 250, 400);
  if (dice.Chance(60)) video["delay_ms"] = dice.Chance(100 - dice.odd) ? Json::Value(80 + dice.Below(50) + 0.25) : Number(dice, 900, 1800);
  if (dice.Chance(60)) video["jitter_ms"] = Number(dice, 5, 6);
  if (dice.Chance(75)) video["codec"] = Text(dice, {"VP8", "VP9", "H264", "", "AV1"});
  if (dice.Chance(75)) video["width"] = dice.Chance(85) ? Json::Value(1920) : Number(dice, 1280, 100);
  if (dice.Chance(75)) video["height"] = dice.Chance(85) ? Json::Value(1080) : Number(dice, 720, 100);
  if (dice.Chance(50)) video["limitation"] = dice.Chance(100 - dice.odd) ? Json::Value("none") : Text(dice, {"none", "cpu", "bandwidth", "Cpu"});
  if (dice.Chance(50)) {
    if (dice.Chance(90)) {
      Json::Value sender(Json::objectValue);
      if (dice.Chance(90)) sender["limitation"] = dice.Chance(100 - dice.odd) ? Json::Value("none") : Text(dice, {"none", "cpu", "bandwidth", "other"});
      video["sender"] = sender;
    } else {
      video["sender"] = "cpu";
    }
  }
  if (dice.Chance(50)) video["track"] = Text(dice, {"t1", "t2", "webcam", ""});
  return video;
}

Json::Value Audio(Dice& dice) {
  if (dice.Chance(4)) return Json::Value(7);
  Json::Value audio(Json::objectValue);
  if (dice.Chance(85)) audio["loss_pct"] = dice.Chance(100 - dice.odd) ? Json::Value(dice.Below(180) / 100.0) : Number(dice, 9, 6);
  if (dice.Chance(85)) audio["kbps"] = Number(dice, 32, 8);
  if (dice.Chance(60)) audio["jitter_ms"] = Number(dice, 3, 4);
  return audio;
}

Json::Value Screens(Dice& dice) {
  if (dice.Chance(5)) return Json::Value(Json::arrayValue);
  static const char* const kIds[] = {"p-screen-s1", "p-screen-w1", "p-screen-w2", "q-screen-a1",
                                     "plain"};
  Json::Value screens(Json::objectValue);
  for (const char* id : kIds) {
    // Each share is drawn anew for every sample, so one can vanish and return within a few steps.
    // About one in ten of those present is a bare number instead of an object.
    if (dice.Chance(40)) screens[id] = dice.Chance(90) ? Video(dice) : Json::Value(5);
  }
  return screens;
}

Json::Value Sample(Dice& dice) {
  // A sample that is no object at all, but an empty array or null, goes through the record like
  // the others.
  if (dice.Chance(2)) return Json::Value(dice.Chance(50) ? Json::arrayValue : Json::nullValue);
  Json::Value sample(Json::objectValue);
  // Long good and bad stretches, so that verdicts change over the stream.
  if (dice.Chance(85)) sample["rtt_ms"] = dice.Chance(100 - dice.odd) ? Json::Value(20 + dice.Below(40) + (dice.Chance(20) ? 0.5 : 0.0)) : Number(dice, 300, 400);
  if (dice.Chance(70)) sample["relay"] = dice.Chance(90) ? Json::Value(dice.Chance(20)) : Number(dice, 1, 2);
  if (dice.Chance(70)) sample["local_type"] = Text(dice, {"host", "srflx", "prflx", "relay", ""});
  // host is listed twice to make it as likely as the other two words together.
  if (dice.Chance(70)) sample["remote_type"] = Text(dice, {"host", "host", "srflx", "prflx"});
  if (dice.Chance(70)) sample["protocol"] = Text(dice, {"udp", "tcp", "Udp"});
  for (const char* name : {"in_video", "out_video", "in_camera", "out_camera"}) {
    if (dice.Chance(75)) sample[name] = Video(dice);
  }
  for (const char* name : {"in_audio", "out_audio"}) {
    if (dice.Chance(75)) sample[name] = Audio(dice);
  }
  for (const char* name : {"in_screens", "out_screens"}) {
    if (dice.Chance(60)) sample[name] = Screens(dice);
  }
  if (dice.Chance(5)) sample["extra"] = Json::Value("kept by nobody");
  return sample;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// FNV-1a over the series' doubles, so that 900 values take one line.
std::string Digest(const std::vector<double>& values) {
  uint64_t hash = 1469598103934665603ull;
  for (double value : values) {
    char text[32];
    // Seventeen significant digits tell any two different finite doubles apart, so a change in the
    // last bit shows in the hash. The semicolon keeps neighbours separate: 1, 23 and 12, 3 would
    // otherwise give the same text. The longest finite value, such as -1.7976931348623157e+308,
    // takes 25 characters with its semicolon and fits the buffer.
    std::snprintf(text, sizeof text, "%.17g;", value);
    for (const char* c = text; *c; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
  }
  char out[48];
  std::snprintf(out, sizeof out, "%zu:%016llx", values.size(), static_cast<unsigned long long>(hash));
  return out;
}

std::string Series(const char* name, const MetricSeries& series) {
  char ceiling[32];
  std::snprintf(ceiling, sizeof ceiling, "%.17g", series.ceiling);
  return std::string(name) + " " + Digest(series.values) + " " + ceiling + " " +
         series.newest.toStdString();
}

std::string TrackOf(const ViewSample& one) {
  const LinkVideo* video = one.InVideo();
  // The quotes tell an empty track name from a sample without incoming video, which reads none.
  return video ? "'" + video->track + "'" : std::string("none");
}

std::vector<ChooserItem> NewestChooserItems(const LinkRecord& link) {
  return ShareChooserItems(link.Samples().empty() ? nullptr : &link.Samples().back());
}

// Everything the dialog and the badges read of the link, one fact a line.
void DescribeLink(const LinkRecord& link, std::ostringstream& out) {
  out << "report " << Compact(link.Report()) << "\n";
  out << "degraded " << DegradedText(&link).toStdString() << "\n";
  for (const bool outgoing : {false, true}) {
    // Screens never makes a share called missing, so a checkpoint also covers a name that no
    // sample holds. Two directions by five names give ten views.
    for (const char* share : {"", "p-screen-w1", "p-screen-s1", "q-screen-a1", "missing"}) {
      const SampleView view = StatisticsSampleView(link.Samples(), outgoing, share);
      out << "view " << outgoing << " '" << share << "'\n";
      std::string qualities;
      for (const ViewSample& one : view) qualities += static_cast<char>('0' + one.Quality());
      // The digest covers the whole history as character codes, 48 for a quality of 0, while only
      // the newest 40 digits are printed for reading.
      std::vector<double> digits(qualities.begin(), qualities.end());
      out << "  qualities " << qualities.substr(qualities.size() > 40 ? qualities.size() - 40 : 0) << " "
          << Digest(digits) << "\n";
      const VerdictCard card = VerdictOf(view);
      out << "  card " << card.title.toStdString() << " | " << static_cast<int>(card.color) << " | "
          << card.reason.toStdString() << " | " << card.connection_shown << " "
          << card.connection.toStdString() << " | " << card.codec_shown << " "
          << card.codec.toStdString() << "\n";
      const MetricCards cards = CardsOf(view);
      out << "  " << Series("latency", cards.latency) << "\n  " << Series("loss", cards.loss)
          << "\n  " << Series("bitrate", cards.bitrate) << "\n  " << Series("fps", cards.fps) << "\n";
      // The rows are taken once with the link and once with a null link, so that both results of
      // DetailsOf are pinned.
      for (const LinkRecord* of : {&link, static_cast<const LinkRecord*>(nullptr)}) {
        const DetailRows rows = DetailsOf(view, of, share[0] != '\0');
        out << "  details " << (of ? "link" : "none") << " " << rows.codec.toStdString() << " | "
            << rows.resolution.toStdString() << " | " << rows.jitter.toStdString() << " | "
            << rows.connection.toStdString() << " | " << rows.frozen.toStdString() << "\n";
      }
      out << "  track " << (view.empty() ? "-" : TrackOf(view.back())) << "\n";
    }
  }
  out << "chooser";
  for (const ChooserItem& item : NewestChooserItems(link))
    out << " " << item.text.toStdString() << "=" << item.share.toStdString();
  out << "\n";
}

std::string StreamResults() {
  Dice dice;
  LinkRecord link;
  std::ostringstream out;
  // Steps 899 to 902 lie around 900 samples, the series length that Digest speaks of. Step 902
  // falls in a bad stretch (902 % 500 is 402) and 1337 in a good one (337).
  const std::vector<int> checkpoints = {1, 2, 3, 10, 11, 899, 900, 901, 902, 1337, 2500};
  std::string steps;
  for (int step = 1; step <= 2500; ++step) {
    // 350 good seconds, then 150 bad ones.
    dice.odd = step % 500 < 350 ? 2 : 30;
    const Json::Value sample = Sample(dice);
    // Two digits a step: the quality of the sample by itself, taken before it is added, and then
    // the record's verdict with it included.
    steps += static_cast<char>('0' + LinkRecord::SampleQuality(sample));
    link.AddSample(sample);
    steps += static_cast<char>('0' + link.Verdict());
    // Fifty steps fill a line of 100 digits, so 2500 steps make 50 lines. The check for the last
    // step matters only if the count stops being a multiple of 50.
    if (steps.size() >= 100 || step == 2500) {
      out << "steps " << steps << "\n";
      steps.clear();
    }
    for (int checkpoint : checkpoints) {
      if (checkpoint != step) continue;
      out << "checkpoint " << step << "\n";
      DescribeLink(link, out);
    }
  }
  return out.str();
}

TEST(LinkStreamTest, TheRecordAndItsViewsGiveWhatTheyGaveWithJsonCopies) {
  const std::string results = StreamResults();
  std::ifstream file(VELNOR_LINK_STREAM_RESULTS);
  ASSERT_TRUE(file) << VELNOR_LINK_STREAM_RESULTS;
  std::istringstream actual(results);
  std::string expected_line, actual_line;
  int line = 0;
  // The recorded file leads the loop, so output that ends early fails inside it and output that
  // goes on too long fails after it.
  while (std::getline(file, expected_line)) {
    ++line;
    ASSERT_TRUE(std::getline(actual, actual_line)) << "line " << line << " missing";
    ASSERT_EQ(actual_line, expected_line) << "line " << line;
  }
  EXPECT_FALSE(std::getline(actual, actual_line)) << "more lines than recorded";
  // A floor for the case where file and output have both shrunk and still agree: eleven
  // checkpoints of 104 lines and 50 lines of steps make about 1200.
  EXPECT_GT(line, 500);
}

}  // namespace
