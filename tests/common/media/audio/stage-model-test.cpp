// The model files of the noise suppressor and the voice analyzer: what each stage makes of a
// missing, unreadable, empty, foreign or wrongly sized model, and the stages' own logs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"
#include "common/media/audio/deep-filter-suppressor.h"
#include "common/media/audio/rnnoise-voice-analyzer.h"
#include "common/media/audio/stand-in-model.h"
#include "modules/audio_processing/audio_buffer.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/test-env.h"

using testsupport::Dirs;
using testsupport::LogCapture;

namespace {

// A fixture: how the model's place is prepared; "" for the path means the folder is unknown.
struct ModelCase {
  std::string name;
  std::function<std::string(const std::string& folder)> prepare;  // returns the model path
  std::string suppressorLog;  // the one line, with {} standing for the path
  std::string analyzerLog;
};

// A text without {} comes back unchanged, which suits the lines for an unknown folder, where the
// path is empty.
std::string WithPath(std::string text, const std::string& path) {
  const std::size_t at = text.find("{}");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

std::string File(const std::string& folder, const std::string& content) {
  testsupport::WriteFile(folder + "/model", content);
  return folder + "/model";
}

const std::vector<ModelCase>& ModelCases() {
  static const std::vector<ModelCase> cases = {
      {"folder unknown", [](const std::string&) { return std::string(); },
       "DeepFilterSuppressor: cannot locate the model file",
       "RnNoiseVoiceAnalyzer: cannot locate the model file"},
      {"missing", [](const std::string& f) { return f + "/model"; },
       "DeepFilterSuppressor: cannot open {}", "RnNoiseVoiceAnalyzer: cannot open {}"},
      {"a folder in its place",
       [](const std::string& f) {
         // The expected line is "cannot open" and not "not a usable model": on Linux a plain open
         // for reading succeeds on a folder, so the stage has to turn the folder down by itself.
         mkdir((f + "/model").c_str(), 0755);
         return f + "/model";
       },
       "DeepFilterSuppressor: cannot open {}", "RnNoiseVoiceAnalyzer: cannot open {}"},
      {"a symbolic link",
       [](const std::string& f) {
         // The target holds a text that the suppressor accepts, so a suppressor that followed the
         // link would log a loaded model. An analyzer that followed it would call the file
         // unusable, which also differs from "cannot open".
         const std::string target = File(f, "velnor-ns 1\n");
         // File wrote the target under the name model. It has to move away first, because symlink
         // fails when the name of the link already exists.
         rename(target.c_str(), (f + "/real").c_str());
         symlink((f + "/real").c_str(), (f + "/model").c_str());
         return f + "/model";
       },
       "DeepFilterSuppressor: cannot open {}", "RnNoiseVoiceAnalyzer: cannot open {}"},
      {
          "empty",
          [](const std::string& f) { return File(f, ""); },
          "DeepFilterSuppressor: {} is not a usable model",
          "RnNoiseVoiceAnalyzer: empty model file {}",
      },
      {"another engine", [](const std::string& f) { return File(f, "RNNoise weights v2\n"); },
       "DeepFilterSuppressor: {} is not a usable model",
       "RnNoiseVoiceAnalyzer: {} is not a usable model"},
  };
  return cases;
}

TEST(StageModelTest, EachStageJudgesTheModelFileAtConstruction) {
  for (const ModelCase& c : ModelCases()) {
    SCOPED_TRACE(c.name);
    // The distance of c from the first element is its index, so the folders are models-0, models-1
    // and so on. This works only while c is a reference into the static vector; a copy would give
    // a meaningless distance.
    const std::string folder = Dirs().root + "/models-" + std::to_string(&c - &ModelCases()[0]);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string path = c.prepare(folder);
    LogCapture log;
    DeepFilterSuppressor suppressor(path);
    RnNoiseVoiceAnalyzer analyzer(path);
    suppressor.Initialize(48000, 1);
    analyzer.Initialize(48000, 1);
    const std::vector<std::string> expectSuppressor = {WithPath(c.suppressorLog, path)};
    const std::vector<std::string> expectAnalyzer = {WithPath(c.analyzerLog, path)};
    // Comparing whole lists asks for exactly one line from each stage over construction and
    // Initialize together, so a complaint repeated by Initialize would fail here.
    EXPECT_EQ(log.WithPrefix("DeepFilterSuppressor: "), expectSuppressor);
    EXPECT_EQ(log.WithPrefix("RnNoiseVoiceAnalyzer: "), expectAnalyzer);
    for (const std::string& line : log.AtLeast(kLogError))
      EXPECT_NE(line.find(": "), std::string::npos);
    EXPECT_EQ(suppressor.ToString(), "DeepFilterSuppressor(no model)");
    EXPECT_EQ(analyzer.ToString(), "RnNoiseVoiceAnalyzer(no model)");

    webrtc::AudioBuffer audio(48000, 1, 48000, 1, 48000, 1);
    // 480 samples are 10 ms at 48000 Hz. The pattern gives whole numbers: k = 0 gives -1000, k =
    // 54 gives 998, and k = 55 wraps to -965. A float holds them exactly, so the comparison after
    // Process can be exact too.
    for (int k = 0; k < 480; ++k) audio.channels()[0][k] = float((k * 37) % 2000 - 1000);
    suppressor.Process(&audio);
    analyzer.Process(&audio);
    for (int k = 0; k < 480; ++k) ASSERT_EQ(audio.channels()[0][k], float((k * 37) % 2000 - 1000));
    EXPECT_FALSE(analyzer.IsAnalyzing());
  }
}

// Models that name the right engine, each in its own file, with the frame size they declare.
TEST(StageModelTest, AModelOfTheEngineLoadsUnlessItsFrameSizeIsNot480) {
  struct Case {
    std::string suppressorText, analyzerText;
    std::string suppressorLog, analyzerLog;
    std::string suppressorState, analyzerState;
  };
  // The 17 bytes are the 16 characters of the analyzer's text and its newline. In the second row
  // the engine line is right, yet a frame size other than 480 still leaves the stage without a
  // model. In the last row the version has to match in full: 2 is refused, and so is 1 followed by
  // an x.
  const Case cases[] = {
      {"velnor-ns 1\n", "velnor-rnn-vad 1\n", "DeepFilterSuppressor: model loaded from {}",
       "RnNoiseVoiceAnalyzer: model loaded from {} (17 bytes)", "DeepFilterSuppressor(active)",
       "RnNoiseVoiceAnalyzer(analyzing)"},
      {"velnor-ns 1\nframe_size 960\n", "velnor-rnn-vad 1\nframe_size 960\n",
       "DeepFilterSuppressor: model frame size is 960, expected 480",
       "RnNoiseVoiceAnalyzer: library frame size is 960, expected 480",
       "DeepFilterSuppressor(no model)", "RnNoiseVoiceAnalyzer(no model)"},
      {"velnor-ns 2\n", "velnor-rnn-vad 1x\n", "DeepFilterSuppressor: {} is not a usable model",
       "RnNoiseVoiceAnalyzer: {} is not a usable model", "DeepFilterSuppressor(no model)",
       "RnNoiseVoiceAnalyzer(no model)"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suppressorText);
    const std::string ns = Dirs().root + "/ns-" + std::to_string(index);
    const std::string vad = Dirs().root + "/vad-" + std::to_string(index++);
    testsupport::WriteFile(ns, c.suppressorText);
    testsupport::WriteFile(vad, c.analyzerText);
    LogCapture log;
    DeepFilterSuppressor suppressor(ns);
    RnNoiseVoiceAnalyzer analyzer(vad);
    // The logs are checked before Initialize is called, so the constructor itself has to load and
    // judge the model.
    EXPECT_EQ(log.WithPrefix("DeepFilterSuppressor: "),
              std::vector<std::string>{WithPath(c.suppressorLog, ns)});
    EXPECT_EQ(log.WithPrefix("RnNoiseVoiceAnalyzer: "),
              std::vector<std::string>{WithPath(c.analyzerLog, vad)});
    suppressor.Initialize(48000, 1);
    analyzer.Initialize(48000, 1);
    EXPECT_EQ(suppressor.ToString(), c.suppressorState);
    EXPECT_EQ(analyzer.ToString(), c.analyzerState);
  }
}

TEST(StageModelTest, TheBuildPutsUsableModelsBesideThePrograms) {
  const std::string tests = GetExecutableFolder();
  const std::string bin = tests + "../bin/";
  for (const std::string& folder : {tests, bin}) {
    SCOPED_TRACE(folder);
    DeepFilterSuppressor suppressor(folder + "deep_filter_model.tar.gz");
    RnNoiseVoiceAnalyzer analyzer(folder + "denoiser_model.blob");
    suppressor.Initialize(48000, 2);
    analyzer.Initialize(48000, 2);
    EXPECT_EQ(suppressor.ToString(), "DeepFilterSuppressor(active)");
    EXPECT_EQ(analyzer.ToString(), "RnNoiseVoiceAnalyzer(analyzing)");
  }
  // The constructors without arguments look beside this program.
  LogCapture log;
  DeepFilterSuppressor suppressor;
  RnNoiseVoiceAnalyzer analyzer;
  EXPECT_TRUE(log.Has("DeepFilterSuppressor: model loaded from " + GetDeepFilterModelPath()));
  // The analyzer's line goes on with the size in bytes, as in "(17 bytes)" above, so only its
  // start is compared.
  EXPECT_TRUE(log.HasPrefix("RnNoiseVoiceAnalyzer: model loaded from " + GetDenoiserModelPath()));
}

TEST(StageModelTest, TheModelTextNamesItsEngineOnTheFirstLine) {
  struct Case {
    std::string text;
    bool accepted;
    int frameSize;
  };
  // Without a frame_size line the size is 480, and of two such lines the last counts. A carriage
  // return before the newline and a missing final newline are accepted. A bad size refuses the
  // whole text. The first line must match in full: velnor-ns 10 merely begins with the engine's
  // text. The text with a zero byte is given its length, 11 + 1 + 1 = 13, because a string made
  // from the bare literal would stop at the zero byte and be accepted.
  const Case cases[] = {
      {"velnor-ns 1", true, 480},
      {"velnor-ns 1\r\n# comment\n", true, 480},
      {"velnor-ns 1\nframe_size 960\n", true, 960},
      {"velnor-ns 1\nframe_size 240\nframe_size 480", true, 480},
      {"velnor-ns 1\nframe_size 0\n", false, 0},
      {"velnor-ns 1\nframe_size 48001\n", false, 0},
      {"velnor-ns 1\nframe_size 4x0\n", false, 0},
      {"velnor-ns 1\nframe_size -480\n", false, 0},
      {"velnor-ns 10\n", false, 0},
      {" velnor-ns 1\n", false, 0},
      {"# velnor-ns 1\nvelnor-ns 1\n", false, 0},
      {std::string("velnor-ns 1\0\n", 13), false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    StandInModel model;
    // Cleared first, so that a 480 afterwards must come from the parser and not from an initial
    // value of the struct.
    model.frameSize = 0;
    EXPECT_EQ(ParseStandInModel(c.text, "velnor-ns 1", &model), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(model.frameSize, c.frameSize) << c.text;
    }
  }
}

// Builds both stages on the given model paths and prints their log lines.
VELNOR_CHILD(stage_model_probe) {
  LogCapture log;
  DeepFilterSuppressor suppressor(args.at(0));
  RnNoiseVoiceAnalyzer analyzer(args.at(1));
  // rfind with position 0 tests whether the text starts with the prefix. Lines from other sources
  // are dropped because the parent compares the whole output, with the suppressor's line first as
  // in the order of construction.
  for (const std::string& text : log.Texts())
    if (text.rfind("DeepFilterSuppressor: ", 0) == 0 ||
        text.rfind("RnNoiseVoiceAnalyzer: ", 0) == 0)
      std::cout << text << "\n";
  std::cout << std::flush;
  return 0;
}

// A model the program may not read (as root the probe runs as nobody, who may not either).
TEST(StageModelTest, AModelTheProgramMayNotReadIsNotOpened) {
  const std::string folder = Dirs().root + "/models";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // Mode 0711 lets other users pass through the folder without listing it, so a probe running as
  // nobody can reach the models by their full paths.
  ASSERT_EQ(chmod(Dirs().root.c_str(), 0711), 0);
  // The readable mode is the control: the same folder and user load both models at 0644, so the
  // failure at 0000 comes from the mode of the file itself. std::to_string writes decimal, so 0644
  // becomes 420 in the names, as in ns-420.
  for (mode_t mode : {0644, 0000}) {
    SCOPED_TRACE(mode);
    const std::string ns = folder + "/ns-" + std::to_string(mode);
    const std::string vad = folder + "/vad-" + std::to_string(mode);
    testsupport::WriteFile(ns, "velnor-ns 1\n");
    testsupport::WriteFile(vad, "velnor-rnn-vad 1\n");
    ASSERT_EQ(chmod(ns.c_str(), mode), 0);
    ASSERT_EQ(chmod(vad.c_str(), mode), 0);
    testsupport::SpawnOptions options;
    // Permission bits do not stop root from reading, so without the switch of user the 0000 case
    // would load its models.
    if (geteuid() == 0) options.uid = testsupport::NobodyUid();
    options.stdoutPath = Dirs().root + "/probe-" + std::to_string(mode) + ".txt";
    testsupport::ChildProcess probe;
    ASSERT_TRUE(probe.StartChild("stage_model_probe", {ns, vad}, options));
    ASSERT_EQ(probe.Wait(std::chrono::seconds(30)), 0);
    const std::string expected =
        mode == 0644 ? "DeepFilterSuppressor: model loaded from " + ns +
                           "\nRnNoiseVoiceAnalyzer: model loaded from " + vad + " (17 bytes)\n"
                     : "DeepFilterSuppressor: cannot open " + ns +
                           "\nRnNoiseVoiceAnalyzer: cannot open " + vad + "\n";
    EXPECT_EQ(testsupport::ReadFile(options.stdoutPath), expected);
  }
}

}  // namespace
