// A call between two peers of the media engine in the core stand-in: ICE connects with and
// without offers crossing, a tone spoken into A is heard at B's speakers and silence stays
// silent, and the voice activity detector hears speech.

#include <algorithm>
#include <optional>

#include "call-test-support.h"
#include "common/foundation/pipe-frame.h"
#include "support/wait-for.h"

namespace {

using namespace std::chrono_literals;
using calltest::CallTest;

constexpr double kNoiseFloorDb = -60;
constexpr double AudioDeviceModuleSilenceDb = -61;

// Where a sound above the noise floor by 20 dB first shows, from `from` on, in 10 ms steps.
std::optional<size_t> Onset(const std::vector<int16_t>& samples, size_t from) {
  constexpr size_t kStep = calltest::kRate / 100;
  for (size_t at = from; at + kStep <= samples.size(); at += kStep) {
    const std::vector<int16_t> block(samples.begin() + at, samples.begin() + at + kStep);
    if (calltest::RmsDb(block) > kNoiseFloorDb + 20) return at;
  }
  return std::nullopt;
}

class CallAudioTest : public CallTest {};

TEST_F(CallAudioTest, IceConnectsWhetherOneSideOffersOrBothAtOnce) {
  struct Case {
    bool collision;
    const char* polite;
  };
  for (const Case& c : {Case{false, "b"}, Case{true, "b"}, Case{true, "a"}}) {
    SCOPED_TRACE(std::string("collision ") + (c.collision ? "yes" : "no") + ", polite " +
                 c.polite);
    Json::Value extra(Json::objectValue);
    extra["collision"] = c.collision;
    extra["polite"] = c.polite;
    const Json::Value started = StartCall(extra);
    ASSERT_EQ(started["status"], "ok") << WriteCompactJson(started);
    ASSERT_TRUE(WaitConnected()) << WriteCompactJson(Status());
    const Json::Value status = Status();
    const Json::Value& a = status["peers"]["a"];
    const Json::Value& b = status["peers"]["b"];
    EXPECT_EQ(a["sent"][0], "offer") << WriteCompactJson(status);
    if (c.collision) {
      // Both offered before either heard the other: the impolite side's offer won.
      EXPECT_EQ(b["sent"][0], "offer") << WriteCompactJson(status);
      const Json::Value& impolite = std::string(c.polite) == "a" ? b : a;
      const Json::Value& polite = std::string(c.polite) == "a" ? a : b;
      EXPECT_EQ(polite["sent"][1], "answer") << WriteCompactJson(status);
      EXPECT_EQ(impolite["received"][1], "answer") << WriteCompactJson(status);
    } else {
      EXPECT_EQ(b["sent"][0], "answer") << WriteCompactJson(status);
    }
    EXPECT_GT(status["candidates"].asUInt64(), 0u);
    ASSERT_EQ(testsupport::CoreControl(R"({"type":"call_stop"})")["status"], "ok");
    EXPECT_FALSE(Status()["running"].asBool());
  }
}

TEST_F(CallAudioTest, AToneIntoAIsHeardAtBAndNeitherToneNorSilenceIsVoice) {
  ASSERT_EQ(StartCall()["status"], "ok");
  ASSERT_TRUE(WaitConnected()) << WriteCompactJson(Status());
  // Both directions carry packets before anything is measured.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        const Json::Value status = Status();
        return TrackCounter(status, "b", "audio", "packets_received") > 20 &&
               TrackCounter(status, "a", "audio", "packets_received") > 20;
      },
      10s, 100ms))
      << WriteCompactJson(Status());
  calltest::Recording heard(pulse_, "b_out.monitor");
  const Json::Value start = Status();
  // Two seconds of what B hears while nothing is spoken, counted in the recording itself.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return heard.Samples().size() >= size_t(2 * calltest::kRate); }, 20s, 50ms));
  const Json::Value silent = Status();
  Play("a_mic", calltest::SineWav(1000, 4));
  // A loaded machine starts the player and runs A's capture chain late: the tone is found
  // where it arrived in B's recording, not at a fixed offset.
  double toneLevel = AudioDeviceModuleSilenceDb;
  std::vector<int16_t> samples;
  std::optional<size_t> onset;
  testsupport::WaitFor(
      [&] {
        toneLevel = std::max(toneLevel, Status()["peers"]["a"]["level_db"].asDouble());
        samples = heard.Samples();
        onset = Onset(samples, size_t(2 * calltest::kRate));
        return onset && samples.size() >= *onset + size_t(2.5 * calltest::kRate) &&
               toneLevel > -20.0;
      },
      60s, 100ms);
  ASSERT_TRUE(onset) << "the tone never reached B; recorded " << samples.size() << " samples";
  ASSERT_GE(samples.size(), *onset + size_t(2.5 * calltest::kRate));
  // The player ends with the tone; the chain has then taken the tone's end too.
  ASSERT_EQ(players_.back()->Wait(30s), 0);
  const uint64_t blocksAtEnd = Status()["peers"]["a"]["blocks"].asUInt64();
  Json::Value toned;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return (toned = Status())["peers"]["a"]["blocks"].asUInt64() > blocksAtEnd + 50; },
      20s, 50ms));

  const double silenceDb = calltest::RmsDb(calltest::Stretch(samples, 0.5, 1.8));
  EXPECT_LT(silenceDb, kNoiseFloorDb);
  // Nothing spoken, nothing judged to be voice: neither silence nor a steady tone is voice. A
  // capture that stutters while the player starts under load may let a stray block through.
  EXPECT_EQ(silent["peers"]["a"]["voice_blocks"], start["peers"]["a"]["voice_blocks"]);
  const double toneVoice = toned["peers"]["a"]["voice_blocks"].asDouble() -
                           silent["peers"]["a"]["voice_blocks"].asDouble();
  const double toneBlocks =
      toned["peers"]["a"]["blocks"].asDouble() - silent["peers"]["a"]["blocks"].asDouble();
  EXPECT_GT(toneBlocks, 300);
  EXPECT_LT(toneVoice, toneBlocks * 0.05) << WriteCompactJson(toned["peers"]["a"]);
  EXPECT_GT(silent["peers"]["a"]["blocks"].asUInt64(), start["peers"]["a"]["blocks"].asUInt64());
  // The tone's middle, away from its onset and its end: the sine of -9 dBFS comes through the
  // noise suppressor weaker, but far above the floor and at its frequency.
  const double from = double(*onset) / calltest::kRate;
  const auto tone = calltest::Stretch(samples, from + 1.0, from + 2.5);
  EXPECT_GT(calltest::RmsDb(tone), kNoiseFloorDb + 20);
  EXPECT_NEAR(calltest::DominantHz(tone), 1000, 20);
  EXPECT_GT(toneLevel, -20.0);
}

TEST_F(CallAudioTest, TheVoiceDetectorHearsSpeechAndTheScoreRises) {
  const std::string speech = calltest::SpeechWav();
  ASSERT_EQ(StartCall()["status"], "ok");
  ASSERT_TRUE(WaitConnected()) << WriteCompactJson(Status());
  const Json::Value before = Status();
  Play("a_mic", speech);
  // Counted from the block where the speech reached A's capture, over 3 s of the 11 s of
  // speech: on a loaded machine the player starts late and the chain runs behind the clock.
  double bestScore = 0;
  Json::Value onset, after;
  const auto watch = [&](Json::Value* into) {
    *into = Status();
    bestScore = std::max(bestScore, (*into)["peers"]["a"]["voice_score"].asDouble());
  };
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        watch(&onset);
        return onset["peers"]["a"]["level_db"].asDouble() > kNoiseFloorDb + 20;
      },
      30s, 20ms))
      << WriteCompactJson(onset["peers"]["a"]);
  // Judged on the blocks that carried sound: a starved player on a loaded machine feeds the
  // chain stretches of silence, which no detector calls voice.
  constexpr double kSpanBlocks = 300;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        watch(&after);
        return after["peers"]["a"]["sound_blocks"].asDouble() >=
               onset["peers"]["a"]["sound_blocks"].asDouble() + kSpanBlocks;
      },
      60s, 50ms))
      << WriteCompactJson(after["peers"]["a"]);
  const double sounding = after["peers"]["a"]["sound_blocks"].asDouble() -
                          onset["peers"]["a"]["sound_blocks"].asDouble();
  const double voiced = after["peers"]["a"]["voice_blocks"].asDouble() -
                        onset["peers"]["a"]["voice_blocks"].asDouble();
  EXPECT_GT(voiced, sounding * 0.2) << WriteCompactJson(after["peers"]["a"]);
  EXPECT_GT(bestScore, 0.0);
  // B hears no voice of its own: its microphone is silent.
  EXPECT_EQ(after["peers"]["b"]["voice_blocks"].asUInt64(),
            before["peers"]["b"]["voice_blocks"].asUInt64());
}

}  // namespace
