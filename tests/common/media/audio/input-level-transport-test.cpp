// The level transport: channel 0's mean absolute amplitude per captured block, silence played.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/media/audio/input-level-transport.h"

namespace {

// A level is 20 * log10(mean / 32767): a steady 3277 is about a tenth of full scale and gives -20
// dB, and 8192 is a quarter and gives -12.04 dB. Silence has no logarithm and reads as the floor
// of -61 dB.
TEST(InputLevelTransport, LevelOfChannelZeroPerBlock) {
  struct Case {
    const char* what;
    int16_t channel0;
    int16_t channel1;
    size_t channels;
    float expected;
  };
  const Case cases[] = {
      {"silent channel 0 beside a loud channel 1", 0, 32767, 2, -61.0f},
      {"full scale", 32767, 0, 2, 0.0f},
      {"a tenth of full scale", 3277, 0, 2, -20.0f},
      {"-32768 counts as 32768", -32768, 0, 2, 20.0f * std::log10(32768.0f / 32767.0f)},
      {"mono", -3277, 0, 1, -20.0f},
      {"a quarter", 8192, -8192, 2, -12.04f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> block(480 * c.channels);
    // Samples are interleaved, so the index modulo the channel count is the channel. In mono the
    // remainder is 0 throughout and channel1 goes unused.
    for (size_t i = 0; i < block.size(); ++i)
      block[i] = i % c.channels == 0 ? c.channel0 : c.channel1;
    InputLevelTransport transport;
    // Starts at a value the call would not produce, so the 0 expected below proves that the call
    // wrote it.
    uint32_t new_level = 99;
    EXPECT_EQ(0, transport.RecordedDataIsAvailable(block.data(), 480, 2 * c.channels, c.channels,
                                                   48000, 0, 0, 100, false, new_level));
    EXPECT_EQ(0u, new_level);
    EXPECT_NEAR(c.expected, transport.LevelDb(), 0.01f);
    // The form with a capture time measures the same.
    InputLevelTransport timed;
    EXPECT_EQ(0, timed.RecordedDataIsAvailable(block.data(), 480, 2 * c.channels, c.channels,
                                               48000, 0, 0, 100, false, new_level, 12345));
    EXPECT_EQ(transport.LevelDb(), timed.LevelDb());
  }
}

TEST(InputLevelTransport, NoAudioIsSilence) {
  // Two stereo frames at 30000, which is about -0.77 dB and so passes the check against -1 dB
  // below.
  const int16_t loud[4] = {30000, 30000, 30000, 30000};
  InputLevelTransport transport;
  uint32_t new_level = 0;
  transport.RecordedDataIsAvailable(loud, 2, 4, 2, 48000, 0, 0, 0, false, new_level);
  ASSERT_GT(transport.LevelDb(), -1.0f);
  const struct {
    const int16_t* samples;
    size_t frames;
    size_t channels;
  } cases[] = {{nullptr, 2, 2}, {loud, 0, 2}, {loud, 2, 0}};
  for (const auto& c : cases) {
    // Raises the level again before each case. Without this, -61 could be left over from the case
    // before instead of coming from the block without audio.
    transport.RecordedDataIsAvailable(loud, 2, 4, 2, 48000, 0, 0, 0, false, new_level);
    transport.RecordedDataIsAvailable(c.samples, c.frames, 4, c.channels, 48000, 0, 0, 0, false,
                                      new_level);
    EXPECT_EQ(-61.0f, transport.LevelDb());
  }
}

TEST(InputLevelTransport, PlaysSilence) {
  InputLevelTransport transport;
  // WebRTC's buffer asks for frames and passes the bytes of a frame as "bytes per sample".
  std::vector<int16_t> play(480 * 2 + 8, 7);
  // The outputs start at 0 because the expected results are 960 and -1; a call that left them
  // alone would fail.
  size_t samples_out = 0;
  int64_t elapsed = 0;
  int64_t ntp = 0;
  EXPECT_EQ(0, transport.NeedMorePlayData(480, 4, 2, 48000, play.data(), samples_out, &elapsed,
                                          &ntp));
  // The count covers both channels: 480 frames * 2 channels = 960 samples.
  EXPECT_EQ(960u, samples_out);
  EXPECT_EQ(-1, elapsed);
  EXPECT_EQ(-1, ntp);
  for (size_t i = 0; i < 960; ++i) ASSERT_EQ(0, play[i]) << i;
  // The 8 samples past the block still hold their fill value of 7, so a write beyond 960 samples
  // shows up here.
  for (size_t i = 960; i < play.size(); ++i) ASSERT_EQ(7, play[i]) << "written past the block";

  // Without a buffer only the counts and times are set.
  elapsed = ntp = 0;
  EXPECT_EQ(0, transport.NeedMorePlayData(480, 4, 2, 48000, nullptr, samples_out, &elapsed, &ntp));
  EXPECT_EQ(960u, samples_out);
  EXPECT_EQ(-1, elapsed);

  std::vector<int16_t> pulled(480 * 2 + 8, 7);
  elapsed = ntp = 0;
  // The arguments here are bits per sample, rate, channels, then frames, an order unlike that of
  // NeedMorePlayData. The block is again 480 * 2 = 960 samples.
  transport.PullRenderData(16, 48000, 2, 480, pulled.data(), &elapsed, &ntp);
  for (size_t i = 0; i < 960; ++i) ASSERT_EQ(0, pulled[i]) << i;
  for (size_t i = 960; i < pulled.size(); ++i) ASSERT_EQ(7, pulled[i]);
  EXPECT_EQ(-1, elapsed);
  EXPECT_EQ(-1, ntp);
  elapsed = 0;
  transport.PullRenderData(16, 48000, 2, 480, nullptr, &elapsed, &ntp);
  EXPECT_EQ(-1, elapsed);
}

}  // namespace
