// A call between two peers of the media engine in the core stand-in: ICE connects with and
// without offers crossing, a tone spoken into A is heard at B's speakers and silence stays
// silent, and the voice activity detector hears speech.

#include <thread>

#include "call-test-support.h"
#include "common/foundation/pipe-frame.h"
#include "support/wait-for.h"

namespace {

using namespace std::chrono_literals;
using calltest::CallTest;

constexpr double kNoiseFloorDb = -60;
constexpr double AudioDeviceModuleSilenceDb = -61;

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

TEST_F(CallAudioTest, AToneIntoAIsHeardAtBAndSilenceStaysSilent) {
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
  std::this_thread::sleep_for(2s);
  const Json::Value silent = Status();
  Play("a_mic", calltest::SineWav(1000, 4));
  double toneLevel = AudioDeviceModuleSilenceDb;
  testsupport::WaitFor(
      [&] {
        toneLevel = std::max(toneLevel, Status()["peers"]["a"]["level_db"].asDouble());
        return false;
      },
      4500ms, 100ms);
  const std::vector<int16_t> samples = heard.Samples();
  ASSERT_GT(samples.size(), size_t(6 * calltest::kRate));

  const double silenceDb = calltest::RmsDb(calltest::Stretch(samples, 0.5, 1.8));
  EXPECT_LT(silenceDb, kNoiseFloorDb);
  // Nothing spoken, nothing judged to be voice.
  EXPECT_EQ(silent["peers"]["a"]["voice_blocks"], start["peers"]["a"]["voice_blocks"]);
  EXPECT_GT(silent["peers"]["a"]["blocks"].asUInt64(), start["peers"]["a"]["blocks"].asUInt64());
  // The tone's middle, away from its onset and its end: the sine of -9 dBFS comes through the
  // noise suppressor weaker, but far above the floor and at its frequency.
  const auto tone = calltest::Stretch(samples, 3.5, 5.0);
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
  double bestScore = 0;
  testsupport::WaitFor(
      [&] {
        bestScore = std::max(bestScore, Status()["peers"]["a"]["voice_score"].asDouble());
        return false;
      },
      6s, 100ms);
  const Json::Value after = Status();
  const double blocks = after["peers"]["a"]["blocks"].asDouble() -
                        before["peers"]["a"]["blocks"].asDouble();
  const double voiced = after["peers"]["a"]["voice_blocks"].asDouble() -
                        before["peers"]["a"]["voice_blocks"].asDouble();
  EXPECT_GT(voiced, blocks * 0.2) << WriteCompactJson(after["peers"]["a"]);
  EXPECT_GT(bestScore, 0.0);
  // B hears no voice of its own: its microphone is silent.
  EXPECT_EQ(after["peers"]["b"]["voice_blocks"].asUInt64(),
            before["peers"]["b"]["voice_blocks"].asUInt64());
}

}  // namespace
