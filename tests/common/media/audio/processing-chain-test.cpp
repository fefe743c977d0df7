// The capture processing chain: order of the calls, what each stage sees, and its description.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/media/audio/custom-processing-chain.h"
#include "modules/audio_processing/audio_buffer.h"

namespace {

// A stage that writes each call it receives into a journal shared by the stages of a test, and
// adds its step to sample 0 of channel 0, so later stages see what earlier ones did.
class JournalStage : public webrtc::CustomProcessing {
 public:
  // With the default step of 0 a stage only observes. The journal is borrowed and is written to
  // even by the destructor, so it has to outlive the stage and the chain that owns it.
  JournalStage(std::string name, std::vector<std::string>* journal, float step = 0.f)
      : name_(std::move(name)), journal_(journal), step_(step) {}
  ~JournalStage() override { journal_->push_back(name_ + " destroyed"); }
  void Initialize(int rate, int channels) override {
    journal_->push_back(name_ + " init " + std::to_string(rate) + "/" + std::to_string(channels));
  }
  void Process(webrtc::AudioBuffer* audio) override {
    // The cast drops any fraction, so the tests use whole numbers for samples and steps to keep
    // the journal exact.
    journal_->push_back(name_ + " sees " + std::to_string(int(audio->channels()[0][0])));
    audio->channels()[0][0] += step_;
  }
  std::string ToString() const override { return name_; }
  void SetRuntimeSetting(webrtc::AudioProcessing::RuntimeSetting setting) override {
    // GetFloat fills `value` from the setting's payload; the pre-gain settings used in these tests
    // carry a float.
    float value = 0.f;
    setting.GetFloat(&value);
    journal_->push_back(name_ + " setting " + std::to_string(int(value)));
  }

 private:
  std::string name_;
  std::vector<std::string>* journal_;
  float step_;
};

TEST(ProcessingChainTest, EveryCallReachesTheStagesInTheOrderTheyWereAdded) {
  std::vector<std::string> journal;
  {
    // The inner scope destroys the chain before the journal is compared, which is how the three
    // "destroyed" entries get into the expected list.
    CustomProcessingChain chain;
    chain.AddStage(std::make_unique<JournalStage>("suppressor", &journal, 5.f));
    // A null stage is dropped: the journal goes from suppressor to analyzer with nothing between
    // them, and no later call trips over it.
    chain.AddStage(nullptr);
    chain.AddStage(std::make_unique<JournalStage>("analyzer", &journal, 7.f));
    chain.AddStage(std::make_unique<JournalStage>("detector", &journal));

    webrtc::AudioBuffer audio(48000, 2, 48000, 2, 48000, 2);
    // The sample goes 100, then 105 after the suppressor's 5, then 112 after the analyzer's 7. The
    // detector adds 0, so 112 is also what remains in the buffer.
    audio.channels()[0][0] = 100.f;
    chain.Initialize(48000, 2);
    chain.Process(&audio);
    chain.SetRuntimeSetting(webrtc::AudioProcessing::RuntimeSetting::CreateCapturePreGain(3.f));
    EXPECT_EQ(audio.channels()[0][0], 112.f);
  }
  // The journal is compared whole, so a call made twice, left out or out of turn fails, and so
  // does destroying the stages in reverse order.
  const std::vector<std::string> expected = {
      "suppressor init 48000/2", "analyzer init 48000/2", "detector init 48000/2",
      "suppressor sees 100",     "analyzer sees 105",     "detector sees 112",
      "suppressor setting 3",    "analyzer setting 3",    "detector setting 3",
      "suppressor destroyed",    "analyzer destroyed",    "detector destroyed"};
  EXPECT_EQ(journal, expected);
}

TEST(ProcessingChainTest, AStageOnlyReceivesCallsMadeAfterItWasAdded) {
  std::vector<std::string> journal;
  CustomProcessingChain chain;
  chain.AddStage(std::make_unique<JournalStage>("first", &journal));
  chain.Initialize(16000, 1);
  // Adding a stage does not replay the earlier Initialize, so the list has no "late init". A stage
  // that needs its rate and channels must be added before the chain is initialized.
  chain.AddStage(std::make_unique<JournalStage>("late", &journal));
  webrtc::AudioBuffer audio(16000, 1, 16000, 1, 16000, 1);
  chain.Process(&audio);
  // The chain is still alive here, so no "destroyed" entries are expected. Both stages see 0
  // because nothing was written to the new buffer and "first" has a step of 0.
  EXPECT_EQ(journal,
            (std::vector<std::string>{"first init 16000/1", "first sees 0", "late sees 0"}));
}

TEST(ProcessingChainTest, DescribesItselfWithItsStagesInOrder) {
  struct Case {
    std::vector<std::string> stages;
    std::string text;
  };
  const Case cases[] = {
      {{}, "CustomProcessingChain()"},
      {{"DeepFilterSuppressor(active)"}, "CustomProcessingChain(DeepFilterSuppressor(active))"},
      {{"DeepFilterSuppressor(active)", "VoiceActivityDetector(rnnoise)"},
       "CustomProcessingChain(DeepFilterSuppressor(active), VoiceActivityDetector(rnnoise))"},
      {{"a", "b", "c"}, "CustomProcessingChain(a, b, c)"},
  };
  for (const Case& c : cases) {
    // Declared before the chain so that it is destroyed after it: the stages still write to it as
    // they go.
    std::vector<std::string> journal;
    CustomProcessingChain chain;
    for (const std::string& name : c.stages)
      chain.AddStage(std::make_unique<JournalStage>(name, &journal));
    // A null at the end must add neither a name nor a trailing ", ". In the first case it is the
    // one thing added, and the text still has empty parentheses.
    chain.AddStage(nullptr);
    EXPECT_EQ(chain.ToString(), c.text);
  }
}

TEST(ProcessingChainTest, AnEmptyChainAcceptsEveryCall) {
  CustomProcessingChain chain;
  webrtc::AudioBuffer audio(48000, 1, 48000, 1, 48000, 1);
  // A marker that has to come through Process untouched; the gain of 2 set afterwards must not
  // turn it into 84 either.
  audio.channels()[0][3] = 42.f;
  chain.Initialize(48000, 1);
  chain.Process(&audio);
  chain.SetRuntimeSetting(webrtc::AudioProcessing::RuntimeSetting::CreateCapturePreGain(2.f));
  EXPECT_EQ(audio.channels()[0][3], 42.f);
}

}  // namespace
