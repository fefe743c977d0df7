// The noise suppressor and the voice analyzer on real speech: espeak-ng speaks, sox brings it
// to 48 kHz and mixes it with white noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/media/audio/deep-filter-suppressor.h"
#include "common/media/audio/rnnoise-voice-analyzer.h"
#include "common/media/audio/steady-tone-check.h"
#include "common/media/audio/voice-activity-detector.h"
#include "modules/audio_processing/audio_buffer.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/test-env.h"

using testsupport::Dirs;

namespace {

constexpr std::size_t kBlock = 480;

bool Run(const std::string& program, const std::vector<std::string>& args) {
  testsupport::ChildProcess child;
  testsupport::SpawnOptions options;
  options.stderrPath = Dirs().root + "/" + program + ".err";
  if (!child.Start("/usr/bin/" + program, args, options)) return false;
  return child.Wait(std::chrono::seconds(60)) == 0;
}

std::vector<float> ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> samples;
  int16_t sample = 0;
  while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
  return samples;
}

// Speech with pauses between its sentences, one second of nothing before and two after; the
// same speech with white noise; the noise alone. 48 kHz mono, in the 16-bit range.
struct Recordings {
  std::vector<float> speech, noisy, noise;
};

// The test's folders go with each test; the samples are kept for the whole run.
std::string MakeSpeechWav() {
  const std::string dir = Dirs().root + "/speech";
  std::filesystem::create_directories(dir);
  const std::string text =
      "Good morning. Can you hear me well? I will share my screen in a moment. "
      "Please look at the second chart. The numbers went up again this week.";
  EXPECT_TRUE(Run("espeak-ng", {"-w", dir + "/voice.wav", "-g", "30", text}));
  EXPECT_TRUE(Run("sox", {dir + "/voice.wav", "-r", "48000", "-c", "1", "-b", "16",
                          dir + "/speech.wav", "vol", "0.5", "pad", "1", "2"}));
  return dir;
}

const Recordings& Speech() {
  static Recordings recordings = [] {
    Recordings r;
    const std::string dir = MakeSpeechWav();
    EXPECT_TRUE(
        Run("sox", {dir + "/speech.wav", "-t", "raw", "-e", "signed", dir + "/speech.raw"}));
    r.speech = ReadRaw(dir + "/speech.raw");
    EXPECT_TRUE(
        Run("sox", {"-R", "-n", "-r", "48000", "-c", "1", "-b", "16", dir + "/noise.wav", "synth",
                    std::to_string(r.speech.size()) + "s", "whitenoise", "vol", "0.05"}));
    EXPECT_TRUE(Run("sox", {"-m", "-v", "1", dir + "/speech.wav", "-v", "1", dir + "/noise.wav",
                            dir + "/noisy.wav"}));
    EXPECT_TRUE(Run("sox", {dir + "/noisy.wav", "-t", "raw", "-e", "signed", dir + "/noisy.raw"}));
    EXPECT_TRUE(Run("sox", {dir + "/noise.wav", "-t", "raw", "-e", "signed", dir + "/noise.raw"}));
    r.noisy = ReadRaw(dir + "/noisy.raw");
    r.noise = ReadRaw(dir + "/noise.raw");
    return r;
  }();
  return recordings;
}

// The speech alone at another rate, made from the same voice.
const std::vector<float>& SpeechAt(int rate) {
  static std::map<int, std::vector<float>> cache;
  auto found = cache.find(rate);
  if (found != cache.end()) return found->second;
  const std::string dir = MakeSpeechWav();
  const std::string raw = dir + "/speech-" + std::to_string(rate) + ".raw";
  EXPECT_TRUE(Run(
      "sox", {dir + "/speech.wav", "-r", std::to_string(rate), "-t", "raw", "-e", "signed", raw}));
  return cache[rate] = ReadRaw(raw);
}

double Energy(const float* samples, std::size_t n) {
  double sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) sum += double(samples[k]) * samples[k];
  return sum;
}

// Blocks where the clean speech is silent, with a margin of three blocks on either side.
std::vector<bool> PauseBlocks(const std::vector<float>& speech) {
  const std::size_t blocks = speech.size() / kBlock;
  std::vector<bool> quiet(blocks), pause(blocks, false);
  for (std::size_t b = 0; b < blocks; ++b)
    quiet[b] = Energy(&speech[b * kBlock], kBlock) / kBlock < 10.0 * 10.0;
  for (std::size_t b = 3; b + 3 < blocks; ++b) {
    bool all = true;
    for (std::size_t d = b - 3; d <= b + 3; ++d) all = all && quiet[d];
    pause[b] = all;
  }
  return pause;
}

// Runs `channels` through `stage` in 10 ms blocks at 48 kHz; `each` sees every processed block.
template <typename Each>
void RunBlocks(webrtc::CustomProcessing& stage, std::vector<std::vector<float>*> channels,
               Each each) {
  const std::size_t count = channels.size();
  webrtc::AudioBuffer audio(48000, count, 48000, count, 48000, count);
  stage.Initialize(48000, int(count));
  const std::size_t blocks = channels[0]->size() / kBlock;
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t c = 0; c < count; ++c)
      std::copy_n(&(*channels[c])[b * kBlock], kBlock, audio.channels()[c]);
    stage.Process(&audio);
    for (std::size_t c = 0; c < count; ++c)
      std::copy_n(audio.channels()[c], kBlock, &(*channels[c])[b * kBlock]);
    each(b);
  }
}

TEST(SpeechTest, TheSuppressorLowersTheNoiseInThePausesByAtLeast10Db) {
  const Recordings& r = Speech();
  ASSERT_GT(r.speech.size(), 48000u * 5);
  std::vector<float> output = r.noisy;
  DeepFilterSuppressor suppressor;
  RunBlocks(suppressor, {&output}, [](std::size_t) {});
  ASSERT_EQ(suppressor.ToString(), "DeepFilterSuppressor(active)");

  const std::vector<bool> pause = PauseBlocks(r.speech);
  double before = 0.0, after = 0.0, speechBefore = 0.0, speechAfter = 0.0;
  int pauses = 0;
  // The first second lets the noise estimate settle.
  for (std::size_t b = 100; b < pause.size(); ++b) {
    const double in = Energy(&r.noisy[b * kBlock], kBlock);
    const double out = Energy(&output[b * kBlock], kBlock);
    if (pause[b]) {
      before += in;
      after += out;
      ++pauses;
    } else if (Energy(&r.speech[b * kBlock], kBlock) / kBlock > 1000.0 * 1000.0) {
      speechBefore += in;
      speechAfter += out;
    }
  }
  ASSERT_GT(pauses, 100);
  const double reduction = 10.0 * std::log10(before / after);
  const double speechLoss = 10.0 * std::log10(speechBefore / speechAfter);
  RecordProperty("noise_reduction_db", std::to_string(reduction));
  EXPECT_GE(reduction, 10.0);
  // The speech itself stays: loud blocks lose little.
  EXPECT_LT(speechLoss, 3.0);
}

struct Verdicts {
  int voice = 0;
  int blocks = 0;
  std::vector<float> probability;
};

Verdicts Analyze(std::vector<float> samples, const std::vector<bool>* only = nullptr) {
  RnNoiseVoiceAnalyzer analyzer;
  Verdicts v;
  RunBlocks(analyzer, {&samples}, [&](std::size_t b) {
    EXPECT_TRUE(analyzer.IsAnalyzing());
    v.probability.push_back(analyzer.VoiceProbability());
    if (only && !(*only)[b]) return;
    ++v.blocks;
    v.voice += analyzer.VoiceProbability() >= 0.5f;
  });
  return v;
}

// A sine of `hz` at -9 dBFS, 48 kHz, as long as the speech, with a second of silence first;
// with `dropouts`, 6 ms of it lost every half second and a whole second once, as a capture that
// runs late loses them.
std::vector<float> Tone(double hz, std::size_t size, bool dropouts = false) {
  std::vector<float> tone(size, 0.f);
  for (std::size_t k = 48000; k < size; ++k)
    tone[k] = float(32767.0 * 0.355 * std::sin(2.0 * M_PI * hz * double(k - 48000) / 48000.0));
  if (!dropouts) return tone;
  for (std::size_t k = 48000; k + 400 < size; k += 24000) std::fill_n(&tone[k + 100], 300, 0.f);
  if (size > 48000 * 5) std::fill_n(&tone[48000 * 3 + 1234], 48000, 0.f);
  return tone;
}

TEST(SpeechTest, TheAnalyzerJudgesVoiceOnSpeechAndNotOnSilenceOrNoise) {
  const Recordings& r = Speech();
  std::vector<bool> loud(r.speech.size() / kBlock);
  for (std::size_t b = 0; b < loud.size(); ++b)
    loud[b] = Energy(&r.speech[b * kBlock], kBlock) / kBlock > 1000.0 * 1000.0;

  const Verdicts clean = Analyze(r.speech, &loud);
  const Verdicts noisy = Analyze(r.noisy, &loud);
  const Verdicts silence = Analyze(std::vector<float>(r.speech.size(), 0.f));
  const Verdicts noise = Analyze(r.noise);
  const std::vector<bool> pause = PauseBlocks(r.speech);
  const Verdicts pauses = Analyze(r.speech, &pause);
  // Steady tones are strongly periodic, as voice is, but are no voice, from their first block.
  const Verdicts tone1k = Analyze(Tone(1000, r.speech.size()));
  const Verdicts tone440 = Analyze(Tone(440, r.speech.size()));
  const Verdicts tone150 = Analyze(Tone(150, r.speech.size()));
  const Verdicts broken = Analyze(Tone(1000, r.speech.size(), true));
  for (const auto& [name, v] : {std::pair{"clean", clean},
                                {"noisy", noisy},
                                {"silence", silence},
                                {"noise", noise},
                                {"pauses", pauses},
                                {"tone_1000", tone1k},
                                {"tone_440", tone440},
                                {"tone_150", tone150},
                                {"tone_1000_dropouts", broken}})
    RecordProperty(std::string(name) + "_voice_blocks",
                   std::to_string(v.voice) + "/" + std::to_string(v.blocks));
  EXPECT_EQ(pauses.voice, 0);
  EXPECT_EQ(tone1k.voice, 0);
  EXPECT_EQ(tone440.voice, 0);
  EXPECT_EQ(tone150.voice, 0);
  EXPECT_EQ(broken.voice, 0);
  ASSERT_GT(clean.blocks, 100);
  EXPECT_GT(clean.voice, clean.blocks / 2);
  EXPECT_GT(noisy.voice, noisy.blocks / 2);
  EXPECT_EQ(silence.voice, 0);
  EXPECT_LT(noise.voice, noise.blocks / 20);
}

// The tone check on its own, at 24 kHz: a tone, alone or under a little noise, keeps nearly all
// of its energy in one peak; the loud blocks of speech seldom do, and silence has none.
TEST(SpeechTest, TheToneCheckTellsToneFromSpeech) {
  const std::vector<float>& speech = SpeechAt(24000);
  const std::size_t frames = SteadyToneCheck::kFrame;
  const std::size_t blocks = speech.size() / frames;
  const auto judged = [&](const std::vector<float>& samples, auto counted) {
    SteadyToneCheck check;
    std::size_t tone = 0, all = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
      check.Push(&samples[b * frames]);
      if (!counted(b)) continue;
      ++all;
      tone += check.IsTone();
    }
    return std::pair{tone, all};
  };
  const auto loud = [&](std::size_t b) {
    return Energy(&speech[b * frames], frames) / frames > 1000.0 * 1000.0;
  };
  const auto [speechTones, speechBlocks] = judged(speech, loud);
  RecordProperty("speech_tone_blocks",
                 std::to_string(speechTones) + "/" + std::to_string(speechBlocks));
  ASSERT_GT(speechBlocks, 100u);
  EXPECT_LT(speechTones, speechBlocks / 50);
  EXPECT_EQ(judged(std::vector<float>(speech.size(), 0.f), [](std::size_t) { return true; }).first,
            0u);
  for (const double hz : {150.0, 1000.0, 3000.0}) {
    SCOPED_TRACE(hz);
    std::vector<float> tone(speech.size());
    for (std::size_t k = 0; k < tone.size(); ++k) {
      const double noise = double((k * 2654435761u) % 2001) - 1000.0;  // about -40 dB below
      tone[k] = float(11000.0 * std::sin(2.0 * M_PI * hz * double(k) / 24000.0) + 0.2 * noise);
    }
    // From the fifth block on, the window is all tone.
    const auto [tones, all] = judged(tone, [](std::size_t b) { return b >= 4; });
    EXPECT_EQ(tones, all);
  }
}

TEST(SpeechTest, TheLouderChannelOfAStereoBlockWins) {
  const Recordings& r = Speech();
  const Verdicts mono = Analyze(r.speech);
  for (int speaking = 0; speaking < 2; ++speaking) {
    SCOPED_TRACE(speaking);
    std::vector<float> quiet(r.speech.size(), 0.f), voice = r.speech;
    std::vector<std::vector<float>*> channels = {&quiet, &quiet};
    channels[speaking] = &voice;
    RnNoiseVoiceAnalyzer analyzer;
    std::vector<float> stereo;
    RunBlocks(analyzer, channels,
              [&](std::size_t) { stereo.push_back(analyzer.VoiceProbability()); });
    EXPECT_EQ(stereo, mono.probability);
  }
}

TEST(SpeechTest, EveryInitializeStartsTheAnalysisAfresh) {
  const Recordings& r = Speech();
  std::vector<float> samples(r.speech.begin(), r.speech.begin() + 300 * kBlock);
  RnNoiseVoiceAnalyzer analyzer;
  testsupport::LogCapture log;
  std::vector<float> first, second;
  RunBlocks(analyzer, {&samples},
            [&](std::size_t) { first.push_back(analyzer.VoiceProbability()); });
  RunBlocks(analyzer, {&samples},
            [&](std::size_t) { second.push_back(analyzer.VoiceProbability()); });
  EXPECT_EQ(first, second);
  EXPECT_GT(*std::max_element(first.begin(), first.end()), 0.5f);
  EXPECT_EQ(log.Count("RnNoiseVoiceAnalyzer: running on 1 channel(s) at 48000 Hz"), 1);
}

// Analyzer then detector, as in a chain: the detector takes the analyzer's verdict each block.
TEST(SpeechTest, TheDetectorFollowsTheAnalyzerWhileItAnalyses) {
  const Recordings& r = Speech();
  RnNoiseVoiceAnalyzer analyzer;
  auto state = std::make_shared<VoiceActivityState>();
  VoiceActivityDetector detector(state, &analyzer);
  std::vector<float> samples = r.noisy;
  detector.Initialize(48000, 1);
  int voiced = 0;
  std::size_t blocks = 0;
  RunBlocks(analyzer, {&samples}, [&](std::size_t b) {
    webrtc::AudioBuffer same(48000, 1, 48000, 1, 48000, 1);
    std::copy_n(&samples[b * kBlock], kBlock, same.channels()[0]);
    detector.Process(&same);
    ASSERT_EQ(detector.ToString(), "VoiceActivityDetector(rnnoise)");
    ASSERT_EQ(state->voice.load(), analyzer.VoiceProbability() >= 0.5f) << b;
    voiced += state->voice.load();
    blocks = b + 1;
  });
  EXPECT_EQ(state->frameCount.load(), blocks);
  EXPECT_GT(voiced, 100);
}

// WebRTC's detector judges band 0 at 100 times its frames per block; blocks with none or more
// than 160 frames per band are neither judged nor counted; a rate it refuses counts the block
// and leaves the flag.
TEST(SpeechTest, WithoutTheAnalyzerWebRtcJudgesBand0AtItsOwnRate) {
  enum Outcome { kJudged, kRefused, kSkipped };
  struct Case {
    int rate;
    std::size_t channels;
    bool split;
    Outcome outcome;
  };
  const Case cases[] = {
      {16000, 1, false, kJudged},  {48000, 1, true, kJudged},   {32000, 1, true, kJudged},
      {8000, 1, false, kJudged},   {48000, 2, true, kJudged},   {10000, 1, false, kRefused},
      {44100, 1, false, kSkipped}, {24000, 1, false, kSkipped}, {48000, 0, true, kSkipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channel(s)");
    const std::vector<float>& speech = SpeechAt(c.rate);
    const std::size_t frames = std::size_t(c.rate / 100);
    const std::size_t blocks = speech.size() / frames;
    auto state = std::make_shared<VoiceActivityState>();
    VoiceActivityDetector detector(state, nullptr);
    detector.Initialize(c.rate, int(c.channels));
    webrtc::AudioBuffer audio(c.rate, 2, c.rate, 2, c.rate, 2);
    std::size_t voiced = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
      audio.set_num_channels(2);
      // Speech in the last channel; the first of two stays silent, so the mean is half of it.
      std::fill_n(audio.channels()[0], frames, 0.f);
      std::copy_n(&speech[b * frames], frames, audio.channels()[c.channels == 2 ? 1 : 0]);
      if (c.split) audio.SplitIntoFrequencyBands();
      audio.set_num_channels(c.channels);
      detector.Process(&audio);
      voiced += state->voice.load();
    }
    switch (c.outcome) {
      case kJudged:
        EXPECT_EQ(state->frameCount.load(), blocks);
        EXPECT_GT(voiced, blocks / 10);
        EXPECT_LT(voiced, blocks * 9 / 10);  // the pauses are told apart
        break;
      case kRefused:
        EXPECT_EQ(state->frameCount.load(), blocks);
        EXPECT_EQ(voiced, 0u);
        break;
      case kSkipped:
        EXPECT_EQ(state->frameCount.load(), 0u);
        EXPECT_EQ(voiced, 0u);
        break;
    }
  }
}

}  // namespace

