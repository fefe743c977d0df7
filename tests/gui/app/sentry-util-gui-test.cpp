/*
 * Checks when the crash reporter SentryUtilGui starts and stops, what it logs and signals, and
 * that threads can call it concurrently. A table of scenarios drives one reporter step by step and
 * compares log, signals and running state after each step; further tests cover severities,
 * creation from several threads and the static option functions. The reporter and ConfigManager
 * are process-wide singletons, so they are deleted between scenarios and after each fixture test.
 * The preference and the DSN have to be in place before the step that may start Sentry.
 */
#include "gui/app/sentry-util-gui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include <json/value.h>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/crash-handler-linux.h"
#include "support/log-capture.h"
#include "support/test-env.h"

namespace {

// The host is the loopback address, so whatever the reporter tries to send stays on this machine.
constexpr char kDsn[] = "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/1234567890123456";

// QCoreApplication keeps a reference to argc and uses argv for as long as it lives, hence the
// statics. The application is created at most once here and is not deleted, so later tests in the
// process share it.
void EnsureCoreApplication() {
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

// Takes any JSON value, not just a bool, so that the scenarios can also store a preference of the
// wrong type.
void SetEnabledPreference(const Json::Value& value) {
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "sentry";
  record["configuration_key"] = "enabled";
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

class SentryUtilGuiTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureCoreApplication(); }
  // Runs after tests that have already deleted the instances themselves, so both DeleteInstance
  // calls must accept that there is none.
  void TearDown() override {
    SentryUtilGui::DeleteInstance();
    ConfigManager::DeleteInstance();
  }

  // The reporter's lines logged since the last call; the mirror and the uploader log too.
  std::vector<testsupport::LogCapture::Line> TakeLogWithSeverity() {
    std::vector<testsupport::LogCapture::Line> lines;
    for (auto& line : log_.Take()) {
      // With position 0, rfind can match only at the very start of the line. Lines of other
      // components are dropped for good, since Take has already emptied the capture.
      if (line.text.rfind("SentryUtilGui: ", 0) == 0) lines.push_back(std::move(line));
    }
    return lines;
  }
  // Uses up the captured lines just as TakeLogWithSeverity does, so a given stretch of log can be
  // read through only one of the two.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> texts;
    for (auto& line : TakeLogWithSeverity()) texts.push_back(std::move(line.text));
    return texts;
  }

  testsupport::LogCapture log_;
};

// The four Saas values stand for ApplyPreference: On or Off is its first argument, and Notify
// means that the second is true. DisableInPreferences changes only ConfigManager and does not call
// the reporter.
enum class Call { SaasOn, SaasOnNotify, SaasOff, SaasOffNotify, LogPathUpdated, Signal, Start, Stop, DisableInPreferences };

// One call and all that it may cause. The log must match completely and in order, so an empty list
// means that the step has to be silent.
struct SentryStep {
  Call call;
  std::vector<std::string> log;  // without the "SentryUtilGui: " prefix
  std::vector<bool> signalled;
  bool started;
};

// The steps share one reporter, so each expectation depends on the steps before it; inserting or
// moving a step can change those that follow.
struct Scenario {
  const char* name;
  std::optional<Json::Value> enabled;  // "sentry"/"enabled"; absent when empty
  std::string dsn;
  std::vector<SentryStep> steps;
};

const char kInSaas[] = "in SaaS mode";
const char kNotInSaas[] = "not in SaaS mode";
const char kStarting[] = "initializing Sentry";
const char kClosing[] = "closing Sentry";
const char kDisabled[] = "Sentry is disabled in the preferences, it won't be initialized";
const char kRestart[] = "log file path updated, Sentry will be reinitialized";
const char kCanEnable[] = "signaling to configuration dialog that Sentry can be enabled";
const char kAlwaysDisabled[] = "signaling to configuration dialog that Sentry is always disabled";

// Sentry starts only in SaaS mode, with a DSN, and with the preference absent or true. A stored
// value that is not a bool counts as off.
TEST_F(SentryUtilGuiTest, StartsAndStopsAsTheServiceAndThePreferenceAllow) {
  // The signal tells whether the mode allows reporting, not whether it runs: with the preference
  // off it still carries true. The notice about the disabled preference comes with the switch to
  // SaaS mode; a later Start or log path update does not repeat it. In the last scenario the
  // changed preference has no effect until the log path update, which closes Sentry and then does
  // not start it again.
  const std::vector<Scenario> scenarios = {
      {"hosted service, preference absent",
       std::nullopt,
       kDsn,
       {{Call::SaasOn, {kInSaas, kStarting}, {}, true},
        {Call::SaasOnNotify, {}, {}, true},  // same value: nothing, not even the signal
        {Call::Start, {}, {}, true},
        {Call::LogPathUpdated, {kRestart, kClosing, kStarting}, {}, true},
        {Call::SaasOffNotify, {kNotInSaas, kAlwaysDisabled, kClosing}, {false}, false},
        {Call::SaasOffNotify, {}, {}, false},
        {Call::LogPathUpdated, {}, {}, false},
        {Call::SaasOnNotify, {kInSaas, kCanEnable, kStarting}, {true}, true}}},
      {"hosted service, preference on",
       Json::Value(true),
       kDsn,
       {{Call::SaasOnNotify, {kInSaas, kCanEnable, kStarting}, {true}, true},
        {Call::Stop, {kClosing}, {}, false},
        {Call::Stop, {}, {}, false},
        {Call::Start, {kStarting}, {}, true}}},
      {"preference off",
       Json::Value(false),
       kDsn,
       {{Call::SaasOnNotify, {kInSaas, kCanEnable, kDisabled}, {true}, false},
        {Call::Start, {}, {}, false},
        {Call::LogPathUpdated, {}, {}, false},
        {Call::Signal, {kCanEnable}, {true}, false}}},
      {"preference off as a number", Json::Value(0), kDsn,
       {{Call::SaasOn, {kInSaas, kDisabled}, {}, false}}},
      {"preference of another type keeps reporting off", Json::Value("yes"), kDsn,
       {{Call::SaasOn, {kInSaas, kDisabled}, {}, false}}},
      {"on-premises server",
       std::nullopt,
       kDsn,
       {{Call::Signal, {kAlwaysDisabled}, {false}, false},
        {Call::SaasOff, {}, {}, false},
        {Call::Start, {}, {}, false},
        {Call::LogPathUpdated, {}, {}, false}}},
      {"no DSN in this build",
       std::nullopt,
       "",
       {{Call::SaasOn, {kInSaas}, {}, false}, {Call::Start, {}, {}, false}}},
      {"preference switched off while running takes effect at the restart",
       std::nullopt,
       kDsn,
       {{Call::SaasOn, {kInSaas, kStarting}, {}, true},
        {Call::DisableInPreferences, {}, {}, true},
        {Call::LogPathUpdated, {kRestart, kClosing}, {}, false}}},
  };

  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // An empty optional stores nothing, which is a different case from storing false: an absent
    // preference lets Sentry start.
    if (scenario.enabled) SetEnabledPreference(*scenario.enabled);
    SentryUtilGui* reporter = SentryUtilGui::Instance();
    reporter->SetDsn(scenario.dsn);
    std::vector<bool> signalled;
    // A connection to a lambda without a context object is direct, so signalled is filled before
    // the step's call returns. The reporter is deleted while the vector still exists, so the
    // captured reference stays valid.
    QObject::connect(reporter, &SentryUtilGui::SentryCanBeEnabledSignal,
                     [&signalled](bool canEnable) { signalled.push_back(canEnable); });
    // Discards the creation line, so the first step sees only its own log.
    TakeLog();
    int index = 0;
    for (const auto& step : scenario.steps) {
      SCOPED_TRACE("step " + std::to_string(index++));
      switch (step.call) {
        case Call::SaasOn: reporter->ApplyPreference(true, false); break;
        case Call::SaasOnNotify: reporter->ApplyPreference(true, true); break;
        case Call::SaasOff: reporter->ApplyPreference(false, false); break;
        case Call::SaasOffNotify: reporter->ApplyPreference(false, true); break;
        case Call::LogPathUpdated: reporter->LogFilePathUpdated(); break;
        case Call::Signal: reporter->SignalCanBeEnabled(); break;
        case Call::Start: reporter->Initialize(); break;
        case Call::Stop: reporter->Close(); break;
        case Call::DisableInPreferences: SetEnabledPreference(false); break;
      }
      std::vector<std::string> expected;
      for (const auto& text : step.log) expected.push_back(std::string("SentryUtilGui: ") + text);
      EXPECT_EQ(TakeLog(), expected);
      EXPECT_EQ(signalled, step.signalled);
      // Each step is compared with its own signals only.
      signalled.clear();
      EXPECT_EQ(reporter->IsStarted(), step.started);
      // Running means fatal signals are caught.
      EXPECT_EQ(CrashHandlerLinux::IsInstalled(), step.started);
    }
    // Without fresh instances, the mode and the stored preference would carry over into the next
    // scenario. The first two scenarios end with Sentry running, so the check below also shows
    // that deleting the reporter removes the crash handler.
    SentryUtilGui::DeleteInstance();
    ConfigManager::DeleteInstance();
    EXPECT_FALSE(CrashHandlerLinux::IsInstalled());
  }
}

TEST_F(SentryUtilGuiTest, CreationAndDestructionAreLoggedAndDestructionCloses) {
  SentryUtilGui* reporter = SentryUtilGui::Instance();
  reporter->SetDsn(kDsn);
  reporter->ApplyPreference(true, false);
  ASSERT_TRUE(reporter->IsStarted());
  SentryUtilGui::DeleteInstance();
  const auto lines = TakeLogWithSeverity();
  // The five lines are create, SaaS mode on, start, destroy and close. Destroy is logged before
  // close because the shutdown happens as part of the destruction.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, "SentryUtilGui: create");
  EXPECT_EQ(lines[0].severity, kLogVerbose);
  EXPECT_EQ(lines[1].severity, kLogInfo);
  EXPECT_EQ(lines[2].severity, kLogInfo);
  EXPECT_EQ(lines[3].text, "SentryUtilGui: destroy");
  EXPECT_EQ(lines[3].severity, kLogVerbose);
  EXPECT_EQ(lines[4].text, "SentryUtilGui: closing Sentry");
  EXPECT_EQ(lines[4].severity, kLogInfo);
  EXPECT_FALSE(CrashHandlerLinux::IsInstalled());
}

TEST_F(SentryUtilGuiTest, OneInstanceWhicheverThreadsAskFirst) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized; each thread writes only its own element, so
  // no lock is needed.
  std::vector<SentryUtilGui*> seen(8, nullptr);
  std::atomic<bool> go{false};
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = SentryUtilGui::Instance();
    });
  }
  // Releases the waiting threads together, which makes their first calls likely to collide.
  go = true;
  for (auto& thread : threads) thread.join();
  for (SentryUtilGui* instance : seen) EXPECT_EQ(instance, seen[0]);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"SentryUtilGui: create"});
  // The thread that happens to create the reporter is a worker that has already ended, yet the
  // object must belong to the application's thread.
  EXPECT_EQ(seen[0]->thread(), QCoreApplication::instance()->thread());
}

// The start-up, the account worker and the Application pipe's thread all call in; starts and
// stops must never overlap or repeat.
TEST_F(SentryUtilGuiTest, CallsFromSeveralThreadsAlternateStartsAndStops) {
  SentryUtilGui* reporter = SentryUtilGui::Instance();
  reporter->SetDsn(kDsn);
  TakeLog();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([reporter, t] {
      // Fixed seeds 0, 1 and 2 give each thread the same calls on every run; only the interleaving
      // of the 180 calls varies.
      std::mt19937 random(static_cast<unsigned>(t));
      for (int i = 0; i < 60; ++i) {
        switch (random() % 3) {
          case 0: reporter->ApplyPreference(true, random() % 2 == 0); break;
          case 1: reporter->ApplyPreference(false, random() % 2 == 0); break;
          default: reporter->LogFilePathUpdated(); break;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // Replays the log as a two-state machine: a start is valid only while stopped and a close only
  // while running. Start, start or close, close in a row fails at the second line.
  bool running = false;
  int starts = 0;
  for (const auto& line : TakeLog()) {
    if (line == "SentryUtilGui: initializing Sentry") {
      EXPECT_FALSE(running);
      running = true;
      ++starts;
    } else if (line == "SentryUtilGui: closing Sentry") {
      EXPECT_TRUE(running);
      running = false;
    }
  }
  // Guards against an empty pass, since a log without any start would satisfy the replay as well.
  EXPECT_GT(starts, 0);
  EXPECT_EQ(reporter->IsStarted(), running);
  // The DSN is set and the preference absent, so once the threads are done the mode alone decides
  // whether Sentry runs.
  EXPECT_EQ(reporter->IsStarted(), reporter->IsSaasMode());
  EXPECT_EQ(CrashHandlerLinux::IsInstalled(), running);
}

TEST(SentryUtilGuiOptionsTest, ReleaseEnvironmentAndFolder) {
  // Contains the product version, so this expectation has to change together with it.
  EXPECT_EQ(SentryUtilGui::Release(), "velnor-app@3.7.2");
  // The search for SNAPSHOT is case-sensitive: the lower-case spelling gives production, and so
  // does a text one character short of the word.
  const std::vector<std::pair<std::string, std::string>> environments = {
      {"3.7.2 x64", "production"},
      {"3.7.2-SNAPSHOT x64", "development"},
      {"SNAPSHOT", "development"},  // 8 characters: searched
      {"SNAPSHO", "production"},
      {"", "production"},
      {"3.7.2 x64 snapshot", "production"},
  };
  for (const auto& [report, environment] : environments) {
    EXPECT_EQ(SentryUtilGui::EnvironmentFor(report), environment) << report;
  }
  EXPECT_EQ(SentryUtilGui::DatabasePath(), testsupport::Dirs().systemData + "/Velnor/sentry/gui");
}

}  // namespace
