/*
 * Tests SoundPlayer twice over: sample by sample on a fake stream pulled by hand, and through a
 * private PulseAudio daemon whose sinks are recorded from their monitors. The fake tests fix the
 * arithmetic of ramps, loops, resuming and duration, where a number of pulled samples stands for
 * elapsed time. The daemon tests check what a real sink receives, which sink a device id selects
 * and what happens when a sink or the server is gone. In those, the recording must be running
 * before the player starts, or the beginning of the sound would be missed.
 */
#include "common/media/sound-player.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include "media-test-support.h"

#include "support/private-pulse.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace mediatest;
using namespace std::chrono_literals;

namespace {

std::vector<int16_t> Constant(size_t count, int16_t value) {
  return std::vector<int16_t>(count, value);
}

// A player over a fake stream that the test pulls by hand.
class SoundPlayerFakeTest : public ::testing::Test {
 protected:
  std::unique_ptr<SoundPlayer> Make(const std::vector<int16_t>& samples, uint32_t rate, bool loop,
                                    float volume) {
    auto player = std::make_unique<SoundPlayer>(
        QString::fromStdString(WriteTestFile("sound.wav", MonoWav(samples, rate))), loop, volume);
    // The stream is captured by value as a shared pointer, so each output this player opens
    // reports to the same record, across Stop and Play.
    player->SetOutputFactory([stream = stream_] { return std::make_unique<FakeOutput>(stream); });
    return player;
  }

  std::shared_ptr<FakeStream> stream_ = std::make_shared<FakeStream>();
  LogLines log_;
};

TEST_F(SoundPlayerFakeTest, FadeInRisesByEqualStepsOverItsTime) {
  // The file has 1000 samples and 50000 are pulled, so the ramp runs on across many wraps of the
  // loop and must not restart with them.
  auto player = Make(Constant(1000, 10000), 22050, true, 1.0f);
  player->Play("0", 2000, true);
  ASSERT_TRUE(player->IsPlaying());
  EXPECT_EQ(stream_->rate, 22050u);
  const std::vector<int16_t> out = stream_->Pull(50000);
  // 44,100 samples from 0 to full: sample k has gain (k + 1) / 44100, within the rounding of
  // a float gain that adds its step 44,100 times.
  for (size_t k : {0u, 999u, 22049u, 44098u}) {
    // For k = 999 the gain is 1000 / 44100, which gives about 226.8; the tolerance grows with the
    // expected value.
    const double expected = 10000.0 * (k + 1) / 44100.0;
    EXPECT_NEAR(out[k], expected, 1.0 + expected * 1e-3) << k;
  }
  EXPECT_EQ(out[44100 + 100], 10000);
  EXPECT_EQ(out[49999], 10000);
}

TEST_F(SoundPlayerFakeTest, LoopWrapsWithoutAGapAndOneShotEndsInSilence) {
  std::vector<int16_t> ramp;
  // Values run from 10 to 1000 in tens, so a sample tells its position. In the loop, index 249 is
  // position 49 of the third pass, which holds 500.
  for (int i = 1; i <= 100; ++i) ramp.push_back(static_cast<int16_t>(i * 10));
  for (bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    auto player = Make(ramp, 8000, loop, 1.0f);
    player->Play("0", 0, true);
    const std::vector<int16_t> out = stream_->Pull(250);
    EXPECT_EQ(out[99], 1000);
    if (loop) {
      EXPECT_EQ(out[100], 10);
      EXPECT_EQ(out[249], 500);
    } else {
      EXPECT_EQ(out[100], 0);
      EXPECT_EQ(out[249], 0);
      EXPECT_TRUE(player->IsPlaying());  // open and silent until Stop
    }
  }
}

TEST_F(SoundPlayerFakeTest, StopThenPlayResumesOrRestarts) {
  std::vector<int16_t> ramp;
  // Each sample equals its index, so the value pulled is the play position.
  for (int i = 0; i < 100; ++i) ramp.push_back(static_cast<int16_t>(i));
  auto player = Make(ramp, 8000, true, 1.0f);
  player->Play("0", 0, true);
  stream_->Pull(30);
  player->Stop();
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_TRUE(LogLines::Has("SoundPlayer: stopped " + testsupport::Dirs().root + "/sound.wav"));
  // With the last argument false the player goes on at sample 30, where Stop left it; with true,
  // below, it starts again at 0.
  player->Play("0", 0, false);
  EXPECT_EQ(stream_->Pull(1)[0], 30);
  player->Stop();
  player->Play("0", 0, true);
  EXPECT_EQ(stream_->Pull(1)[0], 0);
}

TEST_F(SoundPlayerFakeTest, PlayOnAnOpenStreamOnlyRetargetsTheRamp) {
  auto player = Make(Constant(100, 8000), 1000, true, 0.5f);
  player->Play("0", 0, true);
  // The volume scales the samples: 8000 at 0.5 gives 4000.
  EXPECT_EQ(stream_->Pull(1)[0], 4000);
  // 300 ms at 1000 Hz: 300 samples from 0.5 to silence.
  player->FadeOut(300);
  std::vector<int16_t> out = stream_->Pull(400);
  // After 150 of the 300 steps the gain is 0.25, and 8000 at that gain is 2000.
  EXPECT_NEAR(out[149], 2000, 30);
  EXPECT_EQ(out[299], 0);
  EXPECT_EQ(out[399], 0);
  // Reaching silence does not close the stream; only Stop does.
  EXPECT_TRUE(player->IsPlaying());
  LogLines::Clear();
  // The stream is still open, so the new device name has no effect: no second start and no log
  // line, only a new target for the ramp.
  player->Play("other", 1000, true);
  EXPECT_EQ(stream_->starts, 1);
  EXPECT_TRUE(LogLines::Texts().empty());
  out = stream_->Pull(1000);
  EXPECT_NEAR(out[499], 2000, 30);  // up at the rate that crosses 0..0.5 in 1000 samples
  EXPECT_NEAR(out[999], 4000, 1);
}

TEST_F(SoundPlayerFakeTest, FadeCountsSamplesBeyondThirtyTwoBits) {
  // 48 kHz x 50 s overflows a 32-bit product; the ramp must still take 2.4 million samples.
  auto player = Make(Constant(48000, 30000), 48000, true, 1.0f);
  // 48000 times 50000 is 2.4 billion, above the signed 32-bit limit of 2,147,483,647.
  player->Play("0", 50000, true);
  // The pull covers exactly half of the ramp, so the last sample must be near half of 30000.
  const std::vector<int16_t> out = stream_->Pull(1200000);
  EXPECT_NEAR(out[1199999], 15000, 20);
}

TEST_F(SoundPlayerFakeTest, FailuresAreLoggedAndTriedAgain) {
  const std::string root = testsupport::Dirs().root;
  // These three players stop at successive stages: opening the file, recognising it as WAV,
  // accepting its format. Each stage has its own message.
  SoundPlayer missing(QString::fromStdString(root + "/none.wav"), false, 1.0f);
  missing.Play("0", 0, true);
  EXPECT_TRUE(LogLines::Has("SoundPlayer: cannot open " + root + "/none.wav"));

  SoundPlayer text(QString::fromStdString(WriteTestFile("text.wav", "hello")), false, 1.0f);
  text.Play("0", 0, true);
  EXPECT_TRUE(LogLines::Has("SoundPlayer: " + root + "/text.wav is not a WAV file"));

  SoundPlayer eight(QString::fromStdString(WriteTestFile(
                        "eight.wav", RiffFile({{"fmt ", FmtBody(1, 1, 8000, 8)}, {"data", "ab"}}))),
                    false, 1.0f);
  eight.Play("0", 0, true);
  EXPECT_TRUE(LogLines::Has("SoundPlayer: unsupported format for " + root + "/eight.wav"));
  EXPECT_FALSE(eight.IsPlaying());

  // The fake refuses to start, so this failure comes from the output and not from the file. The
  // same player succeeds once the flag is turned, which shows that a failed Play leaves it usable.
  stream_->startResult = false;
  auto player = Make(Constant(10, 1), 8000, false, 1.0f);
  player->Play("dev", 0, true);
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_TRUE(LogLines::Has("SoundPlayer: cannot play " + root + "/sound.wav on dev"));
  stream_->startResult = true;
  player->Play("dev", 0, true);
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_TRUE(LogLines::Has("SoundPlayer: playing " + root + "/sound.wav on dev"));

  LogLines::Clear();
  // The file exists by now, but a player that was never started has nothing to stop and logs
  // nothing.
  SoundPlayer idle(QString::fromStdString(root + "/sound.wav"), false, 1.0f);
  idle.Stop();
  EXPECT_TRUE(LogLines::Texts().empty());
}

TEST_F(SoundPlayerFakeTest, DurationTruncatesToMilliseconds) {
  auto player = Make(Constant(24576, 1), 48000, false, 1.0f);
  // The file is read by Play and not by the constructor, so the length is not known before.
  EXPECT_EQ(player->DurationMs(), 0u);  // nothing loaded yet
  player->Play("0", 0, true);
  // 24576 samples at 48000 per second last 512 ms.
  EXPECT_EQ(player->DurationMs(), 512u);
}

// ---- On a real PulseAudio daemon --------------------------------------------------------------

testsupport::SpawnOptions Environment(const testsupport::PrivatePulse& pulse) {
  testsupport::SpawnOptions options;
  // Points the child process at the private daemon instead of any daemon of the user's session.
  options.env["PULSE_SERVER"] = pulse.Server();
  return options;
}

// Records a sink's monitor as mono s16 at 48 kHz into a file while it lives.
class MonitorRecording {
 public:
  MonitorRecording(const testsupport::PrivatePulse& pulse, const std::string& sink)
      : path_(testsupport::Dirs().root + "/" + sink + ".raw") {
    // The shell is needed for the redirection; exec then replaces it with parecord, so the signal
    // sent by the destructor reaches the recorder itself.
    recorder_.Start("/bin/sh",
                    {"-c",
                     "exec parecord --raw --format=s16le --channels=1 --rate=48000 "
                     "--latency-msec=10 --device=" +
                         sink + ".monitor > " + path_},
                    Environment(pulse));
  }
  ~MonitorRecording() {
    // Signal 15 is SIGTERM. The wait that follows gives the recorder up to five seconds to end.
    recorder_.Kill(15);
    recorder_.Wait(5s);
  }
  std::vector<int16_t> Samples() const {
    const std::string bytes = testsupport::ReadFile(path_);
    // The file is read while it is still being written, so a lone last byte, half a sample, is
    // dropped by the division.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }
  // Waits until `count` samples have arrived after the first one that is not zero; that index.
  std::optional<size_t> WaitForSound(size_t count) const {
    // Kept between polls: the recording only grows, so an index once found stays right and the
    // search is not repeated.
    std::optional<size_t> first;
    testsupport::WaitFor(
        [&] {
          const std::vector<int16_t> samples = Samples();
          for (size_t i = 0; i < samples.size() && !first; ++i) {
            if (samples[i] != 0) first = i;
          }
          return first && samples.size() >= *first + count;
        },
        20s, 20ms);
    return first;
  }
  bool WaitForData() const {
    // 4800 samples are a tenth of a second. A silent sink still delivers zeros, so this shows that
    // recording works before there is any sound.
    return testsupport::WaitFor([&] { return Samples().size() > 4800; }, 20s, 20ms);
  }

 private:
  std::string path_;
  testsupport::ChildProcess recorder_;
};

class SoundPlayerPulseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pulse_.Start({"main_sink", "call_sink"})); }

  std::string SoundFile(const std::vector<int16_t>& samples) {
    return WriteTestFile("known.wav", MonoWav(samples, 48000));
  }

  testsupport::PrivatePulse pulse_;
  LogLines log_;
};

TEST_F(SoundPlayerPulseTest, FadeInAndLoopReachTheSinkSampleForSample) {
  MonitorRecording recording(pulse_, "main_sink");
  ASSERT_TRUE(recording.WaitForData());
  // 24000 samples at 48 kHz make a loop of half a second, which wraps several times within the
  // checked stretch.
  SoundPlayer player(QString::fromStdString(SoundFile(Constant(24000, 8000))), true, 1.0f);
  player.Play("0", 2000, true);
  ASSERT_TRUE(player.IsPlaying());
  // A little over the 3 s checked: a starved player's underrun puts silence in between.
  const std::optional<size_t> first = recording.WaitForSound(3 * 48000 + 24000);
  ASSERT_TRUE(first);
  // What was heard, from the first sample: no sample of the ramp or the loop is zero, so the
  // silence of an underrun, which delays what follows but loses nothing, is left out.
  std::vector<int16_t> heard;
  const std::vector<int16_t> all = recording.Samples();
  std::copy_if(all.begin() + static_cast<std::ptrdiff_t>(*first), all.end(),
               std::back_inserter(heard), [](int16_t sample) { return sample != 0; });
  ASSERT_GE(heard.size(), 3u * 48000) << "silent for " << all.size() - *first - heard.size();
  // The 2 s ramp rises by half the level in 1 s and is full after 2 s; the half-second loop
  // wraps without a gap. Measured from the first sample heard: under load the monitor may miss
  // the ramp's very beginning, which only moves the start.
  EXPECT_NEAR(heard[48000] - heard[0], 4000, 40);
  // The ramp takes 96000 samples; the check begins ten later to allow for rounding at its end.
  for (size_t i = 96010; i < 3 * 48000; ++i) {
    ASSERT_NEAR(heard[i], 8000, 2) << i;
  }
  player.Stop();
}

TEST_F(SoundPlayerPulseTest, AOneShotSoundIsFollowedBySilence) {
  MonitorRecording recording(pulse_, "main_sink");
  ASSERT_TRUE(recording.WaitForData());
  SoundPlayer player(QString::fromStdString(SoundFile(Constant(4800, 6000))), false, 1.0f);
  player.Play("0", 0, true);
  const std::optional<size_t> first = recording.WaitForSound(48000);
  ASSERT_TRUE(first);
  const std::vector<int16_t> samples = recording.Samples();
  EXPECT_NEAR(samples[*first + 4000], 6000, 2);
  // The sound lasts 4800 samples. From ten samples after its end up to one second from its start,
  // the sink must get pure zeros.
  for (size_t i = *first + 4810; i < *first + 48000; ++i) ASSERT_EQ(samples[i], 0) << i;
  EXPECT_TRUE(player.IsPlaying());
}

TEST_F(SoundPlayerPulseTest, DeviceIdsChooseTheSink) {
  struct Case {
    std::string id;
    std::string sink;  // where the sound must arrive
  };
  // "0", the empty id and an unknown name all lead to main_sink; only the name of an existing sink
  // leads elsewhere.
  for (const Case& c : std::vector<Case>{{"0", "main_sink"},
                                         {"", "main_sink"},
                                         {"call_sink", "call_sink"},
                                         {"no_such_sink", "main_sink"}}) {
    SCOPED_TRACE(c.id);
    MonitorRecording recording(pulse_, c.sink);
    ASSERT_TRUE(recording.WaitForData());
    // Leaves only this row's lines for the check on the fallback below.
    LogLines::Clear();
    SoundPlayer player(QString::fromStdString(SoundFile(Constant(48000, 5000))), true, 1.0f);
    player.Play(c.id, 0, true);
    EXPECT_TRUE(recording.WaitForSound(4800));
    // An unknown name falls back without a word of its own.
    for (const std::string& line : LogLines::Texts()) {
      EXPECT_EQ(line.rfind("SoundOutputLinux", 0), std::string::npos) << line;
    }
  }
}

TEST_F(SoundPlayerPulseTest, CallDeviceCarriesThePhoneRole) {
  SoundPlayer player(QString::fromStdString(SoundFile(Constant(48000, 5000))), true, 1.0f);
  player.Play("1", 0, true);
  ASSERT_TRUE(player.IsPlaying());
  std::string inputs;
  pulse_.Pactl("list sink-inputs", &inputs);
  EXPECT_NE(inputs.find("media.role = \"phone\""), std::string::npos) << inputs;
  // Needed before the change of device, because Play on an open stream ignores the device it is
  // given.
  player.Stop();
  player.Play("0", 0, true);
  // Emptied so that the first listing, which does contain the role, cannot affect the second
  // check.
  inputs.clear();
  pulse_.Pactl("list sink-inputs", &inputs);
  EXPECT_EQ(inputs.find("media.role = \"phone\""), std::string::npos) << inputs;
}

TEST_F(SoundPlayerPulseTest, RemovedSinkIsADeviceLostAndThePlayerStaysOpen) {
  const int module = pulse_.AddSink("usb_sink");
  ASSERT_GE(module, 0);
  SoundPlayer player(QString::fromStdString(SoundFile(Constant(48000, 5000))), true, 1.0f);
  player.Play("usb_sink", 0, true);
  ASSERT_TRUE(player.IsPlaying());
  // Unloading the module removes the sink while the player's stream is running on it.
  ASSERT_EQ(pulse_.Pactl("unload-module " + std::to_string(module)), 0);
  // The loss is noticed asynchronously, so the line is waited for.
  EXPECT_TRUE(testsupport::WaitFor([] { return LogLines::Has("SoundOutputLinux: device lost"); }));
  EXPECT_TRUE(player.IsPlaying());
  player.Stop();
  // Counted after Stop, so closing the lost stream must not report the loss a second time.
  EXPECT_EQ(LogLines::Count("SoundOutputLinux: device lost"), 1);
}

TEST(SoundPlayerNoServerTest, NoServerFailsThePlay) {
  LogLines log;
  // Names a socket that does not exist, so connecting fails. The variable belongs to the whole
  // process and is removed again before the checks.
  setenv("PULSE_SERVER", ("unix:" + testsupport::Dirs().root + "/no-socket").c_str(), 1);
  SoundPlayer player(QString::fromStdString(WriteTestFile("s.wav", MonoWav({1, 2}, 8000))), false,
                     1.0f);
  player.Play("0", 0, true);
  unsetenv("PULSE_SERVER");
  EXPECT_FALSE(player.IsPlaying());
  bool logged = false;
  for (const std::string& line : LogLines::Texts()) {
    // Only the beginning is compared, as the rest of the line gives the reason for the failure.
    logged |= line.rfind("SoundOutputLinux: no device enumerator, ", 0) == 0;
  }
  EXPECT_TRUE(logged);
}

}  // namespace
