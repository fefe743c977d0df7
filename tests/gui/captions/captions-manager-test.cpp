#include "gui/captions/captions-manager.h"

#include <string>
#include <vector>

#include <QCryptographicHash>
#include <QLabel>

#include <gtest/gtest.h>

#include "captions-test-support.h"
#include "gui/app/config-manager.h"
#include "gui/captions/caption-model-downloader.h"
#include "gui/captions/captions-window.h"
#include "gui/toolkit/translation-manager.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/server-standin.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

namespace {

using testsupport::LogCapture;
using testsupport::Parse;

using captionstest::SetConfig;

class CaptionsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    manager_ = CaptionsManager::Instance();
    // The manager is one instance for the whole process, so it is reset here as well as in
    // TearDown.
    manager_->ResetForTests();
    SetConfig("captions", "transcribe_own_voice", true);
    SetConfig("server", "user_email", "me@example.com");
    // Connected last, so signals caused by the reset and the settings above are not recorded.
    recorder_.RecordEverySignal(manager_);
  }
  void TearDown() override { manager_->ResetForTests(); }

  void In(const char* json) { manager_->InMessage(Parse(json), nullptr); }

  // "label: text" of the on-screen lines, oldest first.
  std::vector<std::string> Shown() const {
    std::vector<std::string> lines;
    for (const CaptionLine& line : manager_->OnScreenLines()) {
      lines.push_back((line.speakerLabel + ": " + line.text).toStdString());
    }
    return lines;
  }
  // Turns each recorded signal into text such as "Enabled(true)", so a table can compare names,
  // arguments and order in one step.
  std::vector<std::string> SignalsSeen() {
    std::vector<std::string> seen;
    for (const auto& signal : recorder_.Signals()) {
      seen.push_back(testsupport::Describe(signal).toStdString());
    }
    return seen;
  }

  CaptionsManager* manager_ = nullptr;
  testsupport::SignalRecorder recorder_;
};

TEST_F(CaptionsManagerTest, MessageSequencesGiveTheirLinesTranscriptAndSignals) {
  const char* on = R"({"type":"captions_state","enabled":true})";
  const char* off = R"({"type":"captions_state","enabled":false})";
  const char* ended = R"({"type":"captions_state","enabled":false,"ended":true})";
  // Each case lists messages with the lines shown, the transcript count and the signals they must
  // give. Sender and id together identify a line. With four partial captions only the last three
  // stay on screen, and the transcript is 0 because none was final. In the own caption case, the
  // final text counts once in the transcript, and the later partial with the same key replaces it
  // on screen only.
  struct Case {
    const char* name;
    std::vector<const char*> messages;
    std::vector<std::string> shown;
    int transcript;
    std::vector<std::string> emitted;
  } cases[] = {
      {"a caption while captions are off leaves no trace",
       {R"({"type":"caption","id":1,"from":"a","from_name":"Ann","text":"hi","final":true})"},
       {}, 0, {}},
      {"four partial captions keep the last three, oldest first",
       {on, R"({"type":"caption","id":1,"from":"a","from_name":"Ann","text":"one"})",
        R"({"type":"caption","id":2,"from":"a","from_name":"Ann","text":"two"})",
        R"({"type":"caption","id":3,"from":"b","from_name":"Bob","text":"three"})",
        R"({"type":"caption","id":"4","from":"b","from_name":"Bob","text":"four"})"},
       {"Ann: two", "Bob: three", "Bob: four"}, 0, {"Enabled(true)"}},
      {"a second partial with the same key is rewritten in place",
       {on, R"({"type":"caption","id":1,"from":"a","from_name":"Ann","text":"hel"})",
        R"({"type":"caption","id":2,"from":"b","from_name":"Bob","text":"yo"})",
        R"({"type":"caption","id":1,"from":"a","from_name":"Ann","text":"hello","final":true})"},
       {"Ann: hello", "Bob: yo"}, 1, {"Enabled(true)"}},
      {"an empty text removes its key's line; an unknown key changes nothing",
       {on, R"({"type":"caption","id":1,"from":"a","from_name":"Ann","text":"x"})",
        R"({"type":"caption","id":9,"from":"z","text":""})",
        R"({"type":"caption","id":1,"from":"a","text":"","final":true})"},
       {}, 0, {"Enabled(true)"}},
      {"an own caption is labelled You whatever from_name says; no from reads as me",
       {on, R"({"type":"caption","id":5,"from_name":"Someone","mine":true,"text":"mine","final":true})",
        R"({"type":"caption","id":5,"from":"me","mine":true,"text":"same key"})"},
       {"You: same key"}, 1, {"Enabled(true)"}},
      {"markup and mistyped members are plain data",
       {on, R"({"type":"caption","id":[1],"from":7,"from_name":"<b>Eve</b>","text":"a & b","final":"yes"})"},
       {"<b>Eve</b>: a & b"}, 0, {"Enabled(true)"}},
      {"switching off clears the lines; two ends report the transcript once",
       {on, R"({"type":"caption","id":1,"from":"a","from_name":"Ann","text":"kept","final":true})",
        off, ended, ended},
       {}, 1, {"Enabled(true)", "Enabled(false)", "TranscriptReady(1)"}},
      {"an end without transcript lines reports nothing",
       {on, ended}, {}, 0, {"Enabled(true)", "Enabled(false)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset first, then clear, so that a signal caused by the reset does not count towards this
    // case.
    manager_->ResetForTests();
    recorder_.Clear();
    for (const char* message : c.messages) In(message);
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(manager_->TranscriptLineCount(), c.transcript);
    EXPECT_EQ(SignalsSeen(), c.emitted);
  }
}

// Follows one transcript through a pause, the end of the session and the start of the next one.
TEST_F(CaptionsManagerTest, TheTranscriptStartsAfreshOnlyAfterAReportedSession) {
  In(R"({"type":"captions_state","enabled":true})");
  In(R"({"type":"caption","id":1,"from":"a","from_name":"Ann","text":"one","final":true})");
  In(R"({"type":"captions_state","enabled":false})");
  In(R"({"type":"captions_state","enabled":true})");
  In(R"({"type":"caption","id":2,"from":"a","from_name":"Ann","text":"two","final":true})");
  EXPECT_EQ(manager_->TranscriptLineCount(), 2) << "off and on within a session keeps collecting";
  // The end reports the transcript but does not empty it. That happens when captions are next
  // switched on, so the lines can still be saved in between.
  In(R"({"type":"captions_state","enabled":false,"ended":true})");
  // Participants are told apart by the first argument. The second call has the same one, so it
  // updates the entry with the new name instead of adding another.
  manager_->AddParticipant("t1", "Ann", "ann@example.com", false);
  manager_->AddParticipant("t1", "Ann B.", "", true);
  ASSERT_EQ(manager_->Participants().size(), 1u);
  EXPECT_EQ(manager_->Participants()[0].userName, "Ann B.");
  EXPECT_EQ(manager_->Participants()[0].email, "ann@example.com") << "an empty e-mail keeps the old";
  EXPECT_FALSE(manager_->Participants()[0].web) << "the web flag stays";
  In(R"({"type":"captions_state","enabled":true})");
  EXPECT_EQ(manager_->TranscriptLineCount(), 0) << "a new session's transcript";
  manager_->AddParticipant("t1", "Ann", "", false);
  EXPECT_EQ(manager_->Participants().size(), 1u);
}

TEST_F(CaptionsManagerTest, StatusFollowsPreparationErrorsNoticesAndTheOwnVoiceSetting) {
  // Shortens the time a passing notice stays up, so the test can wait for it to go away at the
  // end.
  manager_->SetNoticeMsForTests(300);
  In(R"({"type":"captions_state","enabled":true})");
  CaptionsWindow* window = manager_->Window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return window->isVisible(); }));
  EXPECT_EQ(window->StatusLabel()->text(), "Live captions");
  // The steps run in order on one manager, and each status builds on the one before. The reason
  // that is a number falls back to the general error text, and the unknown message type leaves
  // that text as it was.
  struct Step {
    const char* message;
    const char* status;
  } steps[] = {
      {R"({"type":"captions_preparing"})", "Preparing the transcription of your voice..."},
      {R"({"type":"captions_ready"})", ""},
      {R"({"type":"captions_unsupported"})", "This computer cannot transcribe your voice"},
      {R"({"type":"captions_error","reason":"too_slow"})", "This computer is too slow to transcribe your voice"},
      {R"({"type":"captions_error","reason":7})", "Your voice could not be transcribed"},
      {R"({"type":"captions_whatever"})", "Your voice could not be transcribed"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.message);
    In(step.message);
    EXPECT_EQ(manager_->StatusText().toStdString(), step.status);
  }
  // The setting is written before the manager is told, so both its stored value and the argument
  // say that the own voice is off.
  SetConfig("captions", "transcribe_own_voice", false);
  manager_->OnTranscribeOwnVoiceChanged(false);
  EXPECT_EQ(manager_->StatusText(), "Your voice is not transcribed");
  // Sent twice, so the second notice arrives while the first is still up. The text must stay the
  // same and still go away afterwards.
  In(R"({"type":"captions_downgraded"})");
  In(R"({"type":"captions_downgraded"})");
  EXPECT_EQ(manager_->StatusText(),
            "Your computer was too slow for high accuracy, switched to Standard");
  // When the notice ends, the status returns to what the setting calls for and not to an empty
  // text.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return manager_->StatusText() == "Your voice is not transcribed"; }));
}

TEST_F(CaptionsManagerTest, ShownHereHidesAndSwitchingOnShowsAgain) {
  In(R"({"type":"captions_state","enabled":true})");
  CaptionsWindow* window = manager_->Window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return window->isVisible(); }));
  // Drops the signal from switching on, so the checks below see only what the shown-here changes
  // emit.
  recorder_.Clear();
  manager_->SetShownHere(true);
  EXPECT_TRUE(SignalsSeen().empty()) << "the current value emits nothing";
  // Emitted from the test in place of a user's action on the window. The manager has to hide the
  // window and announce the change once.
  emit window->HideSignal();
  EXPECT_EQ(SignalsSeen(), std::vector<std::string>{"ShownHere(false)"});
  EXPECT_FALSE(window->isVisible());
  In(R"({"type":"captions_state","enabled":false})");
  // Switching captions on again undoes the earlier hiding, so a user who hid the window sees it in
  // the next run of captions. It is the same window object, not a new one.
  In(R"({"type":"captions_state","enabled":true})");
  EXPECT_TRUE(manager_->IsShownHere());
  EXPECT_EQ(manager_->Window(), window) << "the window is kept";
  EXPECT_TRUE(window->isVisible());
}

class CaptionsCoreTest : public CaptionsManagerTest {
 protected:
  void SetUp() override {
    CaptionsManagerTest::SetUp();
    ASSERT_TRUE(core_.Start());
  }
  testsupport::CoreStandin core_;
};

TEST_F(CaptionsCoreTest, SwitchAndLanguageReachTheCoreAndTheStateWaitsForIt) {
  manager_->SendEnabled(true);
  // Sending the switch changes nothing locally. The manager reports captions as enabled only after
  // a captions_state message, which this test never delivers.
  EXPECT_FALSE(manager_->IsEnabled()) << "the state follows the core's answer only";
  CaptionsManager::SendAppLanguage();
  ASSERT_TRUE(testsupport::WaitFor([] {
    return !testsupport::CoreCommands("captions_enable").empty() &&
           !testsupport::CoreCommands("captions_app_language").empty();
  }));
  EXPECT_EQ(testsupport::CoreCommands("captions_enable")[0]["enabled"], true);
  EXPECT_EQ(testsupport::CoreCommands("captions_app_language")[0]["language"],
            TranslationManager::Instance()->CurrentLanguage().toStdString());
  // With the core stopped, the next send has nobody to reach. The log capture starts after this,
  // so it holds only what that attempt writes.
  ASSERT_TRUE(core_.Stop().has_value());
  LogCapture logs;
  manager_->SendEnabled(false);
  EXPECT_TRUE(logs.Has("CaptionsManager: the switch did not reach the core", kLogError));
}

// Covers the whole chain: the core asks for a model, the manager downloads it while showing
// progress, then tells the core to refresh.
TEST_F(CaptionsCoreTest, AModelRequestDownloadsThenTellsTheCore) {
  QByteArray bytes(64 * 1024, 'm');
  const std::string digest =
      QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
  // Static, because the catalogue function captures nothing and hands out a pointer to it, which
  // the manager may still hold after this function returns.
  static CaptionModelDefinition model{};
  model = {"standard", "ggml-small-test.bin", nullptr, static_cast<std::uint64_t>(bytes.size()), false};
  static std::string kept;
  // The definition only points to the digest text, so that text is static too. It is assigned
  // separately because a static initialiser runs just once per process.
  kept = digest;
  model.digest = kept.c_str();
  // Replaces the catalogue with one that knows only "standard". A null result stands for an
  // unknown name, which the first request below uses.
  manager_->SetCatalogueForTests([](const std::string& name) -> const CaptionModelDefinition* {
    return name == "standard" ? &model : nullptr;
  });
  // The manager fixture does not create the user data folder, and the downloader needs it to store
  // the model.
  mkdir(testsupport::Dirs().data.c_str(), 0700);
  testsupport::ServerStandin server("models");
  const std::string file = server.Folder() + "/model.bin";
  testsupport::WriteFile(file, bytes.toStdString());
  Json::Value rules(Json::arrayValue);
  Json::Value rule(Json::objectValue);
  rule["target"] = "/m/ggml-small-test.bin";
  rule["file"] = file;
  // Holds the answer back for 300 ms, so the checks that follow run while the download is still at
  // 0%.
  rule["delay_ms"] = 300;
  rules.append(rule);
  ASSERT_TRUE(server.Start(rules));
  setenv("VELNOR_EXTRA_CA_CERTS", server.Certificate().certificate.c_str(), 1);
  SetConfig("captions", "models_url", server.BaseUrl() + "/m/");

  In(R"({"type":"captions_state","enabled":true})");
  In(R"({"type":"captions_model_needed","model":"unknown"})");
  EXPECT_FALSE(manager_->Downloader()->IsDownloading()) << "a name not in the catalogue";
  In(R"({"type":"captions_model_needed","model":"standard"})");
  EXPECT_EQ(manager_->DownloadProgress(), 0);
  EXPECT_EQ(manager_->StatusText(), "Downloading the captions model: 0%");
  In(R"({"type":"captions_preparing"})");
  EXPECT_EQ(manager_->StatusText(), "Downloading the captions model: 0%")
      << "preparing changes nothing visible during a download";
  // A repeated request during a download must not start a second one. The request count and the
  // refresh count at the end, both 1, confirm it.
  In(R"({"type":"captions_model_needed","model":"standard"})");  // dropped
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [] { return !testsupport::CoreCommands("captions_refresh").empty(); },
      std::chrono::seconds(60)));
  // -1 means that no download is running, as opposed to 0, which was the value right after the
  // start.
  EXPECT_EQ(manager_->DownloadProgress(), -1);
  // The captions_preparing message came during the download and was hidden by the progress text.
  // It was remembered, so its status shows once the download is over.
  EXPECT_EQ(manager_->StatusText(), "Preparing the transcription of your voice...");
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(testsupport::CoreCommands("captions_refresh").size(), 1u);
}

TEST_F(CaptionsManagerTest, LanguageChoicesStartWithAppAndAutomatic) {
  // Each pair holds the text to show first and the language code second.
  const QList<QPair<QString, QString>> choices = CaptionsManager::LanguageChoices();
  std::vector<std::string> codes;
  for (const auto& choice : choices) codes.push_back(choice.second.toStdString());
  // The order matters: the two special choices lead, and the language codes follow alphabetically.
  EXPECT_EQ(codes, (std::vector<std::string>{"app", "auto", "de", "en", "es", "fr", "it", "pt"}));
  // The brackets hold the name of the app's current language, so this text expects the tests to
  // run in English.
  EXPECT_EQ(choices[0].first, "Same as the app (English)");
  EXPECT_EQ(choices[1].first, "Automatic");
}

}  // namespace
