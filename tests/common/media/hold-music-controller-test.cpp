/*
 * Exercises HoldMusicController with its surroundings replaced: the fixture's HoldMusicState holds
 * what the controller reads through the environment, and the state's setters emit the signals it
 * reacts to. Each output the controller asks for becomes a FakeOutput over a stream kept in
 * streams_, so the length of that list tells how often an output was made. Reactions to signals
 * are checked right after the emit, while delays and fades need ProcessUntil to run the event
 * loop. The last test uses the controller's own output and asks a private PulseAudio server where
 * the music went.
 */
#include "common/media/hold-music-controller.h"

#include <gtest/gtest.h>

#include "hold-music-test-environment.h"
#include "media-test-support.h"
#include "support/private-pulse.h"

using namespace mediatest;

namespace {

// Shortened timers; the music's streams are fakes the test can inspect.
class HoldMusicTest : public ::testing::Test {
 protected:
  // Also called by StateTable between rows, so it must work again after DeleteInstance; it then
  // points controller_ at the new instance.
  void SetUp() override {
    EnsureApplication();
    controller_ = HoldMusicController::Instance();
    controller_->SetTimings({100, 200, 50, 150});
    // The stream is shared between the list and the output, so its counters and device can still
    // be read after the controller has destroyed the output.
    controller_->SetOutputFactory([this] {
      streams_.push_back(std::make_shared<FakeStream>());
      return std::make_unique<FakeOutput>(streams_.back());
    });
    // Constructing the environment also sets state_.environment, through which the state's setters
    // emit; they must not be called earlier. Init follows the factory, so no output can be asked
    // for before the fake one is in place.
    controller_->Init(std::make_unique<TestHoldMusicEnvironment>(&state_));
  }
  // Runs before the fixture's members are destroyed, while state_ and streams_ still exist for the
  // environment and the factory that point to them.
  void TearDown() override { HoldMusicController::DeleteInstance(); }

  bool WaitPlaying() {
    // A fade-out does not count as playing here, so a wait cannot succeed on music that is just
    // about to stop.
    return ProcessUntil([&] { return controller_->IsPlaying() && !controller_->IsFadingOut(); });
  }
  // A pending start does not count as silence, since the music would follow by itself.
  bool WaitSilent() {
    return ProcessUntil(
        [&] { return !controller_->IsPlaying() && !controller_->IsWaitingToStart(); });
  }
  // Hosting alone, music playing.
  void HostAlonePlaying() {
    // The setter emits the presence signal, and the next check runs without the event loop: the
    // controller has to arm its start delay within the emit.
    state_.SetInCallState("in_call_state_host");
    ASSERT_TRUE(controller_->IsWaitingToStart());
    ASSERT_TRUE(WaitPlaying());
  }

  HoldMusicState state_;
  HoldMusicController* controller_ = nullptr;
  std::vector<std::shared_ptr<FakeStream>> streams_;
  // Clears the captured lines and installs the log sink on construction, so the counts in a test
  // start from zero.
  LogLines log_;
};

TEST_F(HoldMusicTest, HostingAloneStartsAfterTheDelayWithAFadeIn) {
  state_.SetInCallState("in_call_state_host");
  EXPECT_TRUE(controller_->IsWaitingToStart());
  EXPECT_FALSE(controller_->IsPlaying());
  ASSERT_TRUE(WaitPlaying());
  ASSERT_EQ(streams_.size(), 1u);
  EXPECT_EQ(streams_[0]->device, "0");
  EXPECT_EQ(streams_[0]->rate, 22050u);
  // 200 ms at 22,050 Hz to volume 0.5: the gain starts at zero.
  const std::vector<int16_t> out = streams_[0]->Pull(4410 * 2);
  // Pull fills its buffer with 12345 before rendering, so a zero here was really written by the
  // controller.
  EXPECT_EQ(out[0], 0);
}

// Checks the decision alone: the rows write the fields directly instead of using the setters, so
// no signal is emitted and ShouldPlay has to read the current state when asked.
TEST_F(HoldMusicTest, StateTable) {
  struct Case {
    const char* name;
    std::function<void(HoldMusicState&, HoldMusicController*)> arrange;
    bool due;
  };
  const std::vector<Case> cases = {
      {"not in a call", [](HoldMusicState&, HoldMusicController*) {}, false},
      {"hosting alone",
       [](HoldMusicState& s, HoldMusicController*) {
         s.inCallStatus["in_call_state"] = "in_call_state_host";
       },
       true},
      {"viewer",
       [](HoldMusicState& s, HoldMusicController*) {
         s.inCallStatus["in_call_state"] = "in_call_state_native_client";
       },
       false},
      {"hosting with a participant",
       [](HoldMusicState& s, HoldMusicController*) {
         s.inCallStatus["in_call_state"] = "in_call_state_host";
         // The count leaves out the host: 0 is hosting alone, 1 is already company.
         s.usersCount = 1;
       },
       false},
      {"hosting, swapping",
       [](HoldMusicState& s, HoldMusicController*) {
         s.inCallStatus["in_call_state"] = "in_call_state_host";
         s.inCallStatus["is_swaping_session_from_host"] = true;
       },
       false},
      {"hosting, setting off",
       [](HoldMusicState& s, HoldMusicController*) {
         s.inCallStatus["in_call_state"] = "in_call_state_host";
         s.setting = false;
       },
       false},
      {"hosting, setting absent counts as on",
       [](HoldMusicState& s, HoldMusicController*) {
         s.inCallStatus["in_call_state"] = "in_call_state_host";
         s.setting.reset();
       },
       true},
      {"waiting room, whatever the call state",
       [](HoldMusicState& s, HoldMusicController*) {
         s.waiting = true;
         // Three users would silence a host; the waiting flag has to win over the count.
         s.usersCount = 3;
       },
       true},
      {"waiting room, rejected",
       [](HoldMusicState& s, HoldMusicController* c) {
         s.waiting = true;
         c->InWaitingRoomRejected();
       },
       false},
      {"waiting room, setting off",
       [](HoldMusicState& s, HoldMusicController*) {
         s.waiting = true;
         s.setting = false;
       },
       false},
      {"hosting, someone connecting",
       [](HoldMusicState& s, HoldMusicController* c) {
         s.inCallStatus["in_call_state"] = "in_call_state_host";
         // No event loop runs between this call and the check, so a timer cannot end the
         // connecting time first.
         c->InPeerConnecting();
       },
       false},
      {"hosting after a remote-desktop peer",
       [](HoldMusicState& s, HoldMusicController* c) {
         s.inCallStatus["in_call_state"] = "in_call_state_host";
         Json::Value user;
         user["connection_type"] = "remote_desktop";
         // usersCount stays 0, so it is the joined user's connection type that holds the music
         // back.
         c->InUserJoined(user);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An absent setting counts as on, so a row that does not touch it is decided by the call and
    // waiting-room state.
    state_.setting.reset();
    state_.inCallStatus = Json::Value(Json::objectValue);
    state_.usersCount = 0;
    state_.waiting = false;
    c.arrange(state_, controller_);
    EXPECT_EQ(controller_->ShouldPlay(), c.due);
    // Leave no state for the next row.
    HoldMusicController::DeleteInstance();
    // After the last row this leaves one more instance, which TearDown deletes.
    SetUp();
  }
}

TEST_F(HoldMusicTest, AParticipantFadesItOutAndItResumesWhereItStopped) {
  HostAlonePlaying();
  // About 136 ms of music at 22,050 Hz, rendered before the participant arrives.
  streams_[0]->Pull(3000);
  state_.SetUsersCount(1);
  EXPECT_TRUE(controller_->IsFadingOut());
  // Nothing pulls from the fake stream during the fade-out, so its end must not depend on rendered
  // frames.
  ASSERT_TRUE(WaitSilent());
  state_.SetUsersCount(0);
  EXPECT_TRUE(controller_->IsWaitingToStart());
  ASSERT_TRUE(WaitPlaying());
  // The first stream was given up with the fade-out; coming back takes a second one.
  ASSERT_EQ(streams_.size(), 2u);
}

TEST_F(HoldMusicTest, SomeoneConnectingLogsAndHoldsTheMusicBack) {
  // A connecting time well past the fade-out: a thread held up between the two timers' starts
  // would otherwise see the music due again mid-fade, which rightly fades back without a stop.
  controller_->SetTimings({100, 200, 50, 1500});
  HostAlonePlaying();
  controller_->InPeerConnecting();
  EXPECT_EQ(LogLines::Count("HoldMusicController: someone is connecting"), 1);
  EXPECT_TRUE(controller_->IsFadingOut());
  // The fade-out stops the stream; the silence between it and the end of the connecting time
  // is too short to be seen on a loaded machine, the stop is not.
  ASSERT_TRUE(ProcessUntil([&] { return streams_[0]->stops > 0; }));
  // When the connecting time has passed, the music is due again, on a new stream.
  EXPECT_TRUE(ProcessUntil([&] { return streams_.size() == 2u; }));
  EXPECT_TRUE(WaitPlaying());
}

TEST_F(HoldMusicTest, DueAgainDuringTheFadeOutFadesBackWithoutANewStream) {
  HostAlonePlaying();
  // Both changes happen without the event loop in between, so the fade-out cannot finish before
  // the music is due again.
  state_.SetUsersCount(1);
  ASSERT_TRUE(controller_->IsFadingOut());
  state_.SetUsersCount(0);
  EXPECT_FALSE(controller_->IsFadingOut());
  EXPECT_FALSE(controller_->IsWaitingToStart());
  EXPECT_TRUE(controller_->IsPlaying());
  EXPECT_EQ(streams_.size(), 1u);
}

TEST_F(HoldMusicTest, SettingSwitchedOffFadesOutAndOtherChangesDoNothing) {
  HostAlonePlaying();
  Json::Value other;
  other["configuration_type"] = "audio";
  other["configuration_key"] = "input_volume";
  state_.setting = false;  // changed in the mirror, but not announced yet
  // If the controller looked at the setting on any configuration change, it would find false here
  // and fade out; the record's key has to be compared first.
  emit state_.environment->ConfigurationUpdatedSignal(other);
  EXPECT_FALSE(controller_->IsFadingOut());
  state_.SetEnabled(false);
  EXPECT_TRUE(controller_->IsFadingOut());
  EXPECT_TRUE(WaitSilent());
}

TEST_F(HoldMusicTest, ARejectionStopsTheWaitingRoomMusicUntilTheWaitingChanges) {
  state_.SetWaiting(true);
  ASSERT_TRUE(WaitPlaying());
  controller_->InWaitingRoomRejected();
  EXPECT_TRUE(controller_->IsFadingOut());
  ASSERT_TRUE(WaitSilent());
  // The value was true already. The signal alone lifts the rejection, and the start delay begins
  // anew.
  state_.SetWaiting(true);
  EXPECT_TRUE(controller_->IsWaitingToStart());
}

TEST_F(HoldMusicTest, OutputDeviceChangesMoveTheMusic) {
  HostAlonePlaying();
  streams_[0]->Pull(1000);
  emit state_.environment->EffectiveAudioOutputDeviceChangedSignal("other_sink");
  // The move is finished when the emit returns: the old stream is closed and a new one opened,
  // with no start delay.
  ASSERT_EQ(streams_.size(), 2u);
  EXPECT_FALSE(streams_[0]->open);
  EXPECT_EQ(streams_[1]->device, "other_sink");
  EXPECT_EQ(streams_[1]->Pull(1)[0], 0);  // fades in from silence, at the same position
  // Unchanged: nothing; empty: the default device.
  emit state_.environment->EffectiveAudioOutputDeviceChangedSignal("other_sink");
  EXPECT_EQ(streams_.size(), 2u);
  emit state_.environment->EffectiveAudioOutputDeviceChangedSignal("");
  EXPECT_EQ(streams_.back()->device, "0");
  // During a fade-out only the id is stored.
  state_.SetUsersCount(1);
  // The fade-out has just begun and no event has been processed, so the old stream is still in use
  // when the device changes.
  const size_t before = streams_.size();
  emit state_.environment->EffectiveAudioOutputDeviceChangedSignal("third");
  EXPECT_EQ(streams_.size(), before);
  EXPECT_EQ(controller_->OutputDeviceId(), "third");
}

TEST_F(HoldMusicTest, TheToggleSendsTheSettingAndWaitsForItsEcho) {
  HostAlonePlaying();
  controller_->SaveHoldMusicEnabled(false);
  ASSERT_EQ(state_.sent.size(), 1u);
  EXPECT_EQ(state_.sent[0]["audio"]["hold_music_enabled"], false);
  // The fake environment records the request but leaves state_.setting alone and emits nothing, so
  // the music must go on.
  EXPECT_FALSE(controller_->IsFadingOut());  // not until the mirror reports it
  // The request is still recorded, but the environment now reports failure, which has to give one
  // log line.
  state_.sendResult = false;
  controller_->SaveHoldMusicEnabled(true);
  EXPECT_EQ(LogLines::Count("HoldMusicController: cannot save the setting"), 1);
}

// The music itself on a real server: started on one sink, moved to another.
TEST(HoldMusicPulseTest, TheMusicFollowsTheOutputDevice) {
  // No output factory is set here, so the controller opens its real output on the private server.
  EnsureApplication();
  testsupport::PrivatePulse pulse;
  ASSERT_TRUE(pulse.Start({"speakers", "headset"}));
  HoldMusicState state;
  state.outputDevice = "speakers";
  HoldMusicController* controller = HoldMusicController::Instance();
  controller->SetTimings({10, 200, 50, 150});
  controller->Init(std::make_unique<TestHoldMusicEnvironment>(&state));
  state.SetInCallState("in_call_state_host");
  ASSERT_TRUE(ProcessUntil([&] { return controller->IsPlaying(); }));
  // Joins two listings to find the sink's name. With the input line "7<tab>1<tab>..." the text
  // between the first two tabs is "1"; the sink line "1<tab>headset<tab>..." then gives "headset".
  // Without a matching sink the result is empty and the comparison fails.
  auto sinkOfStream = [&] {
    std::string inputs;
    pulse.Pactl("list sink-inputs short", &inputs);
    std::string sinks;
    pulse.Pactl("list sinks short", &sinks);
    // "<input> <sink index> ..." and "<sink index> <name> ...".
    const std::string sinkIndex = inputs.substr(
        inputs.find('\t') + 1, inputs.find('\t', inputs.find('\t') + 1) - inputs.find('\t') - 1);
    const size_t line = sinks.find(sinkIndex + "\t");
    return line == std::string::npos ? std::string()
                                     : sinks.substr(line + sinkIndex.size() + 1,
                                                    sinks.find('\t', line + sinkIndex.size() + 1) -
                                                        line - sinkIndex.size() - 1);
  };
  EXPECT_EQ(sinkOfStream(), "speakers");
  emit state.environment->EffectiveAudioOutputDeviceChangedSignal("headset");
  // Asked straight after the emit, so the new stream must already be on the server by then.
  EXPECT_EQ(sinkOfStream(), "headset");
  // The environment points to the local state, so the controller has to go before that leaves
  // scope.
  HoldMusicController::DeleteInstance();
}

}  // namespace
