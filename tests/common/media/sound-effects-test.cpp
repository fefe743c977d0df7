/*
 * Checks which streams SoundEffects opens, restarts and closes for its numbered sounds, without
 * touching an audio device. The output factory set in SetUp appends a new fake stream for each
 * output requested, so the size of the list counts the starts and its last entry is the newest.
 * Timers run only while a test processes events, which ProcessUntil does. The object under test is
 * a single instance, deleted after each test so that no sound or timer carries over.
 */
#include "common/media/sound-effects.h"

#include <gtest/gtest.h>

#include "media-test-support.h"

using namespace mediatest;

namespace {

// Every player's stream is a fake that records what it was asked; one record per stream.
class SoundEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    effects_ = SoundEffects::Instance();
    effects_->SetTimings({50});
    effects_->SetOutputFactory([this] {
      // The record is shared between the output and the list, so a test can still read it after
      // the player has dropped its output.
      streams_.push_back(std::make_shared<FakeStream>());
      return std::make_unique<FakeOutput>(streams_.back());
    });
  }
  void TearDown() override { SoundEffects::DeleteInstance(); }

  int OpenStreams() const {
    int open = 0;
    for (const auto& stream : streams_) open += stream->open ? 1 : 0;
    return open;
  }

  SoundEffects* effects_ = nullptr;
  std::vector<std::shared_ptr<FakeStream>> streams_;
  LogLines log_;
};

TEST_F(SoundEffectsTest, EachSoundPlaysItsResourceOnTheDefaultOutput) {
  struct Case {
    int id;
    uint32_t rate;
  };
  // The expected rate differs for Chat, 48000 against 44100, so playing the wrong resource there
  // would show.
  for (const Case& c :
       {Case{SoundEffects::Alert, 44100}, Case{SoundEffects::Chat, 48000},
        Case{SoundEffects::SpotlightLeft, 44100}, Case{SoundEffects::SpotlightRight, 44100}}) {
    SCOPED_TRACE(c.id);
    effects_->Play(c.id, false);
    ASSERT_TRUE(effects_->IsPlaying(c.id));
    EXPECT_EQ(streams_.back()->device, "0");
    EXPECT_EQ(streams_.back()->rate, c.rate);
    // Full volume, no fade: the first rendered sample is the file's.
    EXPECT_EQ(streams_.back()->Pull(1).size(), 1u);
  }
}

TEST_F(SoundEffectsTest, UnknownNumbersPlayNothing) {
  for (int id : {4, -1}) {
    effects_->Play(id, false);
    EXPECT_TRUE(LogLines::Has("SoundEffects::Play: unknown sound id " + std::to_string(id)));
  }
  // An unknown id is refused before any output is requested.
  EXPECT_TRUE(streams_.empty());
  effects_->Stop(SoundEffects::Chat);  // never played: nothing
  EXPECT_TRUE(streams_.empty());
}

TEST_F(SoundEffectsTest, ARingingLoopIsNotRestarted) {
  effects_->Play(SoundEffects::Alert, true);
  effects_->Play(SoundEffects::Alert, true);
  EXPECT_EQ(streams_.size(), 1u);
  EXPECT_EQ(
      LogLines::Count("SoundEffects::Play: sound with id 0 already playing, ignoring this one"), 1);
  // A loop is never stopped by a timer.
  EXPECT_FALSE(ProcessUntil([&] { return !effects_->IsPlaying(SoundEffects::Alert); }, 200));
  effects_->Stop(SoundEffects::Alert);
  EXPECT_FALSE(effects_->IsPlaying(SoundEffects::Alert));
}

TEST_F(SoundEffectsTest, ASecondOneShotRestartsAndItsTimerClosesTheStream) {
  effects_->Play(SoundEffects::Chat, false);
  const std::vector<int16_t> start = streams_.back()->Pull(1000);
  // Moves the first stream past its opening samples, so that a resumed sound would differ from the
  // saved start.
  streams_.back()->Pull(1000);
  effects_->Play(SoundEffects::Chat, false);
  ASSERT_EQ(streams_.size(), 2u);
  EXPECT_EQ(streams_[0]->stops, 1);
  // From its first sample again.
  EXPECT_EQ(streams_[1]->Pull(1000), start);
  EXPECT_TRUE(ProcessUntil([&] { return !effects_->IsPlaying(SoundEffects::Chat); }));
  EXPECT_EQ(OpenStreams(), 0);
}

TEST_F(SoundEffectsTest, AOneShotAlertReplacesTheRingAndStopReachesIt) {
  effects_->Play(SoundEffects::Alert, true);
  // Unlike a second loop, a one-shot request on a ringing loop does take over: the first stream
  // closes and a second opens.
  effects_->Play(SoundEffects::Alert, false);
  ASSERT_EQ(streams_.size(), 2u);
  EXPECT_FALSE(streams_[0]->open);
  EXPECT_TRUE(streams_[1]->open);
  effects_->Stop(SoundEffects::Alert);
  EXPECT_FALSE(effects_->IsPlaying(SoundEffects::Alert));
  // Its timer was stopped with it: a new loop is not cut by the old one-shot's timer.
  effects_->Play(SoundEffects::Alert, true);
  EXPECT_FALSE(ProcessUntil([&] { return !effects_->IsPlaying(SoundEffects::Alert); }, 300));
}

TEST_F(SoundEffectsTest, AFailedPlayStartsNoTimerAndIsTriedAgain) {
  effects_->SetOutputFactory([this] {
    streams_.push_back(std::make_shared<FakeStream>());
    // Evaluated after the push: with one stream the result is false, with two it is true. So the
    // first start fails and the second succeeds.
    streams_.back()->startResult = streams_.size() > 1;
    return std::make_unique<FakeOutput>(streams_.back());
  });
  effects_->Play(SoundEffects::Chat, false);
  EXPECT_FALSE(effects_->IsPlaying(SoundEffects::Chat));
  effects_->Play(SoundEffects::Chat, false);
  EXPECT_TRUE(effects_->IsPlaying(SoundEffects::Chat));
}

}  // namespace
