// The voice score: ticks against a stand-in module and a stand-in voice record, and the timer
// that runs them.

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "api/make_ref_counted.h"
#include "common/media/audio/audio-device-module.h"
#include "common/media/audio/voice-score-reporter.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;

namespace {

class FakeModule : public AudioDeviceModule {
 public:
  FakeModule() : AudioDeviceModule(kDummyAudio) {}
  bool CaptureMuted() override { return muted; }
  float CaptureLevelDb() override { return level; }
  std::atomic<bool> muted{false};
  std::atomic<float> level{-61.0f};
};

// The detector's shared record, written by the test as the capture path would.
using FakeVoice = VoiceActivityState;

class Reports {
 public:
  std::function<void(double)> Callback() {
    return [this](double score) {
      std::lock_guard<std::mutex> lock(mutex_);
      scores_.push_back(score);
    };
  }
  std::vector<double> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(scores_, {});
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return scores_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<double> scores_;
};

// The order of the members matters: the reporter is built last, from the three above it, and
// destroyed first, before the Reports object that its callback points to.
struct Fixture {
  std::shared_ptr<FakeVoice> voice = std::make_shared<FakeVoice>();
  rtc::scoped_refptr<FakeModule> module = rtc::make_ref_counted<FakeModule>();
  Reports reports;
  VoiceScoreReporter reporter{voice, module, reports.Callback()};
};

struct Step {
  const char* what;
  bool blocks;  // blocks judged since the previous tick
  bool voice;
  bool muted;
  float level;
  std::optional<double> reported;  // none: the callback is not called
};

void RunSteps(Fixture& f, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Without new blocks the count stays as it was, and the tick is then treated as one without
    // voice even when the voice flag is set.
    if (step.blocks) ++f.voice->frameCount;
    f.voice->voice = step.voice;
    f.module->muted = step.muted;
    f.module->level = step.level;
    f.reporter.Tick();
    const std::vector<double> got = f.reports.Take();
    if (!step.reported) {
      EXPECT_TRUE(got.empty()) << got.front();
      continue;
    }
    ASSERT_EQ(1u, got.size());
    EXPECT_NEAR(*step.reported, got[0], 1e-9);
  }
}

// A tick with new blocks, voice and no mute adds 10^(dB/10), with the level held between -40 and 0
// dB: -50 and -40 dB add 0.0001 each, +3 and 0 dB add 1 each, and -10 dB adds 0.1, which makes
// 2.1002. A tick that lacks one of the three conditions halves the score, to 1.0501, 0.52505 and
// 0.262525. A score that is already zero is not reported.
TEST(VoiceScoreReporter, TicksClimbByThePowerOfTheCaptureAndHalveWithoutVoice) {
  Fixture f;
  RunSteps(f, {
                  {"voice, muted: nothing to decay", true, true, true, 0.0f, std::nullopt},
                  {"no voice", true, false, false, 0.0f, std::nullopt},
                  {"-50 dB", true, true, false, -50.0f, 0.0001},
                  {"-40 dB joins", true, true, false, -40.0f, 0.0002},
                  {"+3 dB", true, true, false, 3.0f, 1.0002},
                  {"0 dB", true, true, false, 0.0f, 2.0002},
                  {"-10 dB", true, true, false, -10.0f, 2.1002},
                  {"voice, but no blocks", false, true, false, 0.0f, 1.0501},
                  {"muted", true, true, true, 0.0f, 0.52505},
                  {"no voice", true, false, false, 0.0f, 0.262525},
              });
}

// The seventh halving takes 0.015625 to 0.0078125, which is below 0.01 and becomes 0. The
// threshold applies to the decay and not to the climb: the test above expects a rising score of
// 0.0001 to be reported.
TEST(VoiceScoreReporter, DecayToZeroIsReportedOnce) {
  Fixture f;
  RunSteps(f, {
                  {"+3 dB", true, true, false, 3.0f, 1.0},
                  {"1", true, false, false, 0.0f, 0.5},
                  {"2", true, false, false, 0.0f, 0.25},
                  {"3", true, false, false, 0.0f, 0.125},
                  {"4", true, false, false, 0.0f, 0.0625},
                  {"5", true, false, false, 0.0f, 0.03125},
                  {"6", true, false, false, 0.0f, 0.015625},
                  {"7: below 0.01", true, false, false, 0.0f, 0.0},
                  {"8", true, false, false, 0.0f, std::nullopt},
                  {"9", false, true, false, 0.0f, std::nullopt},
              });
}

TEST(VoiceScoreReporter, TenSecondsAtMinusTenDecibelsReachTheLimit) {
  Fixture f;
  f.voice->voice = true;
  f.module->level = -10.0f;
  for (int i = 0; i < 100; ++i) {
    ++f.voice->frameCount;
    f.reporter.Tick();
  }
  std::vector<double> got = f.reports.Take();
  ASSERT_EQ(100u, got.size());
  EXPECT_NEAR(0.1, got.front(), 1e-12);
  EXPECT_NEAR(10.0, got.back(), 1e-9);
  // Another 0.1 would give 10.1, so the score has to be cut to the limit. That makes it exactly
  // 10.0, while the sum of a hundred rounded additions above is compared with a tolerance.
  ++f.voice->frameCount;
  f.reporter.Tick();
  got = f.reports.Take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(10.0, got[0]);
}

TEST(VoiceScoreReporter, StartTakesTheCurrentCountAndStopClearsTheScore) {
  Fixture f;
  f.voice->voice = true;
  f.module->level = 3.0f;
  for (int i = 0; i < 7; ++i) {
    ++f.voice->frameCount;
    f.reporter.Tick();
  }
  EXPECT_EQ(7.0, f.reports.Take().back());
  // This takes the count from 7 to 12. If Start did not take 12 as its base, the tick after Stop
  // would find new blocks with voice and report 1.0.
  f.voice->frameCount += 5;  // judged while the reporter was not running
  f.reporter.Start();
  f.reporter.Stop();
  EXPECT_EQ(0u, f.reports.Count());  // Stop reports nothing
  // Blocks judged before Start are not new, and the cleared score has nothing to decay.
  f.reporter.Tick();
  EXPECT_EQ(0u, f.reports.Count());
  ++f.voice->frameCount;
  f.reporter.Tick();
  EXPECT_EQ(std::vector<double>{1.0}, f.reports.Take());
}

TEST(VoiceScoreReporter, TheTimerTicksOnItsOwnThreadAndTheCallbackMayStopIt) {
  auto voice = std::make_shared<FakeVoice>();
  auto module = rtc::make_ref_counted<FakeModule>();
  module->level = 3.0f;
  voice->voice = true;
  std::mutex mutex;
  std::vector<double> scores;
  std::string thread;
  std::atomic<bool> stopped{false};
  // The callback needs the reporter that is being constructed with it, so the pointer is filled in
  // afterwards, before Start lets the timer run.
  VoiceScoreReporter* self = nullptr;
  VoiceScoreReporter reporter(voice, module, [&](double score) {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    {
      std::lock_guard<std::mutex> lock(mutex);
      scores.push_back(score);
      thread = name;
    }
    // This runs on the timer's own thread, so Stop must not wait for that thread to end. The flag
    // is set only once Stop has returned; a Stop that hung here would run the test into its 10 s
    // limit.
    self->Stop();
    stopped = true;
  });
  self = &reporter;
  reporter.Start();
  // Added after Start, which takes the current count as its base; a block counted earlier would
  // not be new, and the score would stay at zero.
  ++voice->frameCount;
  ASSERT_TRUE(testsupport::WaitFor([&] { return stopped.load(); }, 10s));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(1u, scores.size());
  EXPECT_EQ(1.0, scores[0]);
  EXPECT_FALSE(thread.empty());
  // Linux keeps at most 15 characters of a thread name, here AudioVoiceDetec, so the name read
  // back must be the beginning of the full one. An empty name would also be found at 0, hence the
  // check before this.
  EXPECT_EQ(0u, std::string("AudioVoiceDetectionForScoreTimer").find(thread)) << thread;
}

}  // namespace
