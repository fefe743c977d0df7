// The capture stages' states and logs across Initialize calls, the suppressor's switch, and the
// detector's conversion of band 0 to 16-bit samples.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/foundation/log-message.h"
#include "common/media/audio/deep-filter-suppressor.h"
#include "common/media/audio/rnnoise-voice-analyzer.h"
#include "common/media/audio/voice-activity-detector.h"
#include "modules/audio_processing/audio_buffer.h"
#include "support/log-capture.h"
#include "support/test-env.h"

using testsupport::LogCapture;

namespace {

// A block of loud pseudo-random noise, the same for the same seed.
struct NoiseBlock {
  // Fills the channels with noise and keeps a copy for Unchanged. The seed runs on from one
  // channel to the next, so the channels differ from each other while equal arguments give equal
  // blocks.
  NoiseBlock(int rate, std::size_t channels, uint32_t seed)
      : audio(rate, channels, rate, channels, rate, channels) {
    for (std::size_t c = 0; c < channels; ++c)
      for (std::size_t k = 0; k < audio.num_frames(); ++k) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined and repeats on
        // every run.
        seed = seed * 1664525u + 1013904223u;
        // The upper 16 bits modulo 8000, less 4000, give -4000 to 3999. With seed 7 the first
        // state is 1025555898, its upper half 15648, the remainder 7648 and the sample 3648.
        audio.channels()[c][k] = float(int(seed >> 16) % 8000 - 4000);
      }
    for (std::size_t c = 0; c < channels; ++c)
      original.emplace_back(audio.channels()[c], audio.channels()[c] + audio.num_frames());
  }
  // Compares exactly, without a tolerance, because a stage that leaves a block alone must not
  // touch a single sample.
  bool Unchanged() {
    for (std::size_t c = 0; c < original.size(); ++c)
      for (std::size_t k = 0; k < audio.num_frames(); ++k)
        if (audio.channels()[c][k] != original[c][k]) return false;
    return true;
  }
  webrtc::AudioBuffer audio;
  std::vector<std::vector<float>> original;
};

TEST(SuppressorTest, IdleAtAnotherRateLogsOncePerChange) {
  DeepFilterSuppressor suppressor;
  // Created after the suppressor, so that lines logged by its construction stay out of the
  // comparison.
  LogCapture log;
  suppressor.Initialize(44100, 1);
  suppressor.Initialize(44100, 1);
  // Two calls with the same rate, yet one line: the second Initialize changes nothing and must
  // stay quiet.
  EXPECT_EQ(log.At(kLogInfo),
            std::vector<std::string>{"DeepFilterSuppressor: idle, capture runs at 44100 Hz and the "
                                     "model only works at 48000"});
  EXPECT_EQ(suppressor.ToString(), "DeepFilterSuppressor(idle)");
}

TEST(SuppressorTest, MoreChannelsLoadMoreStatesWhichStayForFewerChannels) {
  DeepFilterSuppressor suppressor;
  LogCapture log;
  suppressor.Initialize(48000, 2);
  // Channels count from 0. Channel 0 has its state from construction, so going to two channels
  // loads the model for channel 1 alone.
  EXPECT_EQ(
      log.WithPrefix("DeepFilterSuppressor: "),
      (std::vector<std::string>{"DeepFilterSuppressor: loading the model for channel 1",
                                "DeepFilterSuppressor: running on 2 channel(s) at 48000 Hz"}));
  log.Clear();
  suppressor.Initialize(48000, 1);
  // Going down to one channel neither loads nor announces anything, and the stage goes on working
  // with the states it has.
  EXPECT_TRUE(log.WithPrefix("DeepFilterSuppressor: ").empty());
  EXPECT_EQ(suppressor.ToString(), "DeepFilterSuppressor(active)");
  NoiseBlock mono(48000, 1, 7);
  suppressor.Process(&mono.audio);
  EXPECT_FALSE(mono.Unchanged());
}

TEST(SuppressorTest, LeavesBlocksItCannotServeAlone) {
  struct Case {
    std::string name;
    int initChannels;
    int blockRate;
    std::size_t blockChannels;
  };
  // A block holds 10 ms, so 96000 Hz gives 960 frames and 24000 Hz gives 240, where the suppressor
  // takes 480. The last case has more channels than there are states.
  const Case cases[] = {
      {"nine channels", 9, 48000, 1},
      {"a block of 20 ms", 1, 96000, 1},
      {"a block of 5 ms", 1, 24000, 1},
      {"two channels after one", 1, 48000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeepFilterSuppressor suppressor;
    LogCapture log;
    // The rate passed here is 48000 throughout, so a wrong block length can only be noticed in
    // Process.
    suppressor.Initialize(48000, c.initChannels);
    NoiseBlock block(c.blockRate, c.blockChannels, 3);
    suppressor.Process(&block.audio);
    EXPECT_TRUE(block.Unchanged());
    // Nine channels are refused by Initialize itself, with a warning and the idle state. The other
    // cases initialize normally and depend on the checks made for each block.
    if (c.initChannels == 9) {
      EXPECT_EQ(
          log.At(kLogWarning),
          std::vector<std::string>{"DeepFilterSuppressor: disabled, unexpected channel count 9"});
      EXPECT_EQ(suppressor.ToString(), "DeepFilterSuppressor(idle)");
    }
  }
}

TEST(SuppressorTest, TheSwitchStopsAndResumesProcessingAtTheNextBlock) {
  DeepFilterSuppressor suppressor;
  suppressor.Initialize(48000, 1);
  LogCapture log;
  suppressor.SetEnabled(false);
  // Setting the value it already has is no change and logs nothing, hence the single "disabled"
  // line.
  suppressor.SetEnabled(false);
  EXPECT_EQ(log.WithPrefix("DeepFilterSuppressor: "),
            std::vector<std::string>{"DeepFilterSuppressor: disabled"});
  EXPECT_EQ(suppressor.ToString(), "DeepFilterSuppressor(disabled)");
  NoiseBlock first(48000, 1, 11);
  suppressor.Process(&first.audio);
  EXPECT_TRUE(first.Unchanged());
  suppressor.SetEnabled(true);
  EXPECT_EQ(log.WithPrefix("DeepFilterSuppressor: ").back(), "DeepFilterSuppressor: enabled");
  EXPECT_EQ(suppressor.ToString(), "DeepFilterSuppressor(active)");
  // The same seed as before gives the same input, so only the switch can account for the different
  // outcome. Initialize is not called in between.
  NoiseBlock second(48000, 1, 11);
  suppressor.Process(&second.audio);
  EXPECT_FALSE(second.Unchanged());
}

// The model file changed after construction: a further channel gets no state until it is
// usable again; the states made so far stay.
TEST(SuppressorTest, AFurtherStateThatCannotBeCreatedLeavesTheStageIdle) {
  // Two ways for a file to be unusable: a different first line, and the right first line with a
  // frame size of 960 where the blocks have 480 frames.
  for (const char* changed : {"velnor-rnn-vad 1\n", "velnor-ns 1\nframe_size 960\n"}) {
    SCOPED_TRACE(changed);
    const std::string path = testsupport::Dirs().root + "/model";
    // The file is good while the suppressor is constructed, which gives channel 0 its state. It is
    // overwritten before Initialize, so only the state for channel 1 meets the changed content.
    testsupport::WriteFile(path, "velnor-ns 1\n");
    DeepFilterSuppressor suppressor(path);
    testsupport::WriteFile(path, changed);
    LogCapture log;
    suppressor.Initialize(48000, 2);
    EXPECT_EQ(
        log.WithPrefix("DeepFilterSuppressor: "),
        (std::vector<std::string>{"DeepFilterSuppressor: loading the model for channel 1",
                                  "DeepFilterSuppressor: cannot create state for channel 1"}));
    EXPECT_EQ(suppressor.ToString(), "DeepFilterSuppressor(idle)");
    // Channel 0 still has a state and could serve this mono block, but a failed Initialize leaves
    // the whole stage idle, so the block passes through.
    NoiseBlock block(48000, 1, 13);
    suppressor.Process(&block.audio);
    EXPECT_TRUE(block.Unchanged());

    testsupport::WriteFile(path, "velnor-ns 1\n");
    log.Clear();
    suppressor.Initialize(48000, 2);
    // Only channel 1 is loaded again, which shows that channel 0's state outlived the failure and
    // that a later Initialize is enough to recover.
    EXPECT_EQ(log.WithPrefix("DeepFilterSuppressor: "),
              std::vector<std::string>{"DeepFilterSuppressor: loading the model for channel 1"});
    EXPECT_EQ(suppressor.ToString(), "DeepFilterSuppressor(active)");
    NoiseBlock stereo(48000, 2, 13);
    suppressor.Process(&stereo.audio);
    EXPECT_FALSE(stereo.Unchanged());
  }
}

TEST(AnalyzerTest, RunsOnlyAt48000HzWithOneToEightChannels) {
  struct Case {
    int rate, channels;
    std::string log;  // at warning or info, after construction
    std::string state;
  };
  // The counts 0 and 9 lie just outside the accepted range of 1 to 8. A wrong rate and a wrong
  // count are told apart by the log, though both end in the idle state.
  const Case cases[] = {
      {48000, 2, "RnNoiseVoiceAnalyzer: running on 2 channel(s) at 48000 Hz",
       "RnNoiseVoiceAnalyzer(analyzing)"},
      {44100, 1,
       "RnNoiseVoiceAnalyzer: idle, capture runs at 44100 Hz and the model only works at 48000",
       "RnNoiseVoiceAnalyzer(idle)"},
      {48000, 9, "RnNoiseVoiceAnalyzer: disabled, unexpected channel count 9",
       "RnNoiseVoiceAnalyzer(idle)"},
      {48000, 0, "RnNoiseVoiceAnalyzer: disabled, unexpected channel count 0",
       "RnNoiseVoiceAnalyzer(idle)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    RnNoiseVoiceAnalyzer analyzer;
    LogCapture log;
    analyzer.Initialize(c.rate, c.channels);
    EXPECT_EQ(log.WithPrefix("RnNoiseVoiceAnalyzer: "), std::vector<std::string>{c.log});
    EXPECT_EQ(analyzer.ToString(), c.state);
  }
}

TEST(AnalyzerTest, AnalysesOnlyBlocksOf480FramesWithNoMoreChannelsThanStates) {
  RnNoiseVoiceAnalyzer analyzer;
  auto state = std::make_shared<VoiceActivityState>();
  // The detector keeps a pointer to the analyzer, so the analyzer is declared first and destroyed
  // last. Its description follows IsAnalyzing at the moment of asking; its Process is not called
  // in this test.
  VoiceActivityDetector detector(state, &analyzer);
  analyzer.Initialize(48000, 1);
  struct Case {
    int rate;
    std::size_t channels;
    bool analysed;
  };
  // The verdict holds for one block at a time. The second 48000 Hz mono block is analysed again
  // after two refused ones, without another Initialize; 96000 Hz gives 960 frames and 32000 Hz
  // gives 320.
  const Case cases[] = {
      {48000, 1, true}, {96000, 1, false}, {48000, 2, false}, {48000, 1, true}, {32000, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels));
    NoiseBlock block(c.rate, c.channels, 5);
    analyzer.Process(&block.audio);
    EXPECT_EQ(analyzer.IsAnalyzing(), c.analysed);
    EXPECT_EQ(detector.ToString(),
              c.analysed ? "VoiceActivityDetector(rnnoise)" : "VoiceActivityDetector(webrtc vad)");
    // The analyzer only reads the audio, whether it takes the block or refuses it.
    EXPECT_TRUE(block.Unchanged());
  }
  analyzer.Initialize(48000, 1);
  // Initialize alone does not count as analysing; that takes a block the analyzer could serve.
  EXPECT_FALSE(analyzer.IsAnalyzing());
}

TEST(DetectorTest, WithoutAModelTheAnalyzerNeverAnalysesAndWebRtcJudges) {
  LogCapture log;
  RnNoiseVoiceAnalyzer analyzer(testsupport::Dirs().root + "/no-such-model");
  auto state = std::make_shared<VoiceActivityState>();
  VoiceActivityDetector detector(state, &analyzer);
  analyzer.Initialize(48000, 1);
  detector.Initialize(48000, 1);
  NoiseBlock block(48000, 1, 9);
  // WebRTC's detector judges band 0, which is filled by this split: the 480 frames become three
  // bands of 160 frames each.
  block.audio.SplitIntoFrequencyBands();
  analyzer.Process(&block.audio);
  detector.Process(&block.audio);
  EXPECT_EQ(analyzer.ToString(), "RnNoiseVoiceAnalyzer(no model)");
  EXPECT_FALSE(analyzer.IsAnalyzing());
  EXPECT_EQ(detector.ToString(), "VoiceActivityDetector(webrtc vad)");
  // The detector counts the block even though the judgement came from WebRTC and not from the
  // analyzer.
  EXPECT_EQ(state->frameCount.load(), 1u);
}

TEST(DetectorTest, InitializeClearsTheVoiceButKeepsTheCount) {
  auto state = std::make_shared<VoiceActivityState>();
  VoiceActivityDetector detector(state, nullptr);
  detector.Initialize(16000, 1);
  // The state is shared with the detector, so the test can plant values in it as if blocks had
  // already been judged.
  state->voice = true;
  state->frameCount = 41;
  detector.Initialize(16000, 1);
  EXPECT_FALSE(state->voice.load());
  EXPECT_EQ(state->frameCount.load(), 41u);
  // One reference is the test's and one the detector's; a repeated Initialize must not hold on to
  // another.
  EXPECT_EQ(state.use_count(), 2);
}

TEST(DetectorTest, Band0BecomesTheRoundedClampedMeanOfTheChannels) {
  struct Case {
    std::vector<float> channels;  // one sample per channel
    int16_t expected;
  };
  // The mean is taken first, then rounded with halves away from zero, then clamped. {-3, 0} has
  // the mean -1.5 and gives -2. {65535, 0} has the mean 32767.5 and gives 32767; clamping each
  // channel first would have given 16384.
  const Case cases[] = {
      {{32767.6f}, 32767},
      {{-0.5f}, -1},
      {{0.5f}, 1},
      {{1.4f}, 1},
      {{-40000.f}, -32768},
      {{-32768.4f}, -32768},
      {{32767.6f, 32767.6f}, 32767},
      {{-1.f, 0.f}, -1},
      {{65535.f, 0.f}, 32767},
      {{1.f, 2.f}, 2},
      {{-3.f, 0.f}, -2},
      {{3.f, 4.f, 8.f}, 5},
      {{-70000.f, -70000.f}, -32768},
  };
  for (const Case& c : cases) {
    std::vector<const float*> pointers;
    // The loop variable must be a reference: the pointers have to lead to the vector's own
    // elements, not to a copy that ends with each pass.
    for (const float& value : c.channels) pointers.push_back(&value);
    int16_t out = 0;
    // One pointer per channel and a length of 1, so a single sample is mixed and written to `out`.
    VoiceActivityDetector::MixToS16(pointers.data(), pointers.size(), 1, &out);
    EXPECT_EQ(out, c.expected) << c.channels.size() << " channel(s), first " << c.channels[0];
  }
}

}  // namespace
