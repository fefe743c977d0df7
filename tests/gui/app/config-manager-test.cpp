#include "gui/app/config-manager.h"

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QSignalSpy>

#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-test-helpers.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "core-link-test-support.h"
#include "gui/app/application-ipc-server.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::LogCapture;
using testsupport::Parse;
using testsupport::PipeReply;
using testsupport::SignalRecorder;
using ConfigAnswer = PipeReply::Kind;

// Builds the core's answer to "get_config_file": for the document {"a":1} it gives
// {"status":"ok","config_file":{"a":1}}.
Json::Value ConfigReply(const std::string& document) {
  Json::Value reply(Json::objectValue);
  reply["status"] = "ok";
  reply["config_file"] = Parse(document);
  return reply;
}

class ConfigManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the two types the mirror sends are answered.
    core_.SetDefaultReply(PipeReply::Close());
    SetConfigAnswer(ConfigAnswer::kJson);
    core_.SetReply("update_config_file", testsupport::StatusReply("ok"));
    core_.Serve(/*unlocked=*/true);
  }
  // The server stops before the mirror goes, so no further message is taken in for it, and the
  // server object outlives the mirror that is connected to it. Tests that never call StartServer
  // leave server_ null.
  void TearDown() override {
    if (server_) server_->Stop();
    ConfigManager::DeleteInstance();
    server_.reset();
    core_.Stop();
  }

  // The mirror, initialised from `document` and connected to a listening Application pipe.
  ConfigManager* Connected(const std::string& document, SignalRecorder* recorder = nullptr) {
    SetConfigAnswer(ConfigAnswer::kJson, ConfigReply(document));
    ConfigManager* mirror = ConfigManager::Instance();
    // EXPECT is used here because ASSERT needs a function returning void; on failure the test goes
    // on with the mirror as it is.
    EXPECT_TRUE(mirror->Init());
    StartServer();
    // ConnectSignals replays the fetched settings as signals, so a recorder that should see the
    // replay has to be attached before it. Tests interested in later changes alone pass none and
    // attach theirs after this function returns.
    if (recorder) recorder->RecordEverySignal(mirror);
    EXPECT_TRUE(mirror->ConnectSignals(server_.get()));
    return mirror;
  }

  // How the core answers "get_config_file": `reply` for kJson, text that is not JSON for kBytes.
  void SetConfigAnswer(ConfigAnswer answer, const Json::Value& reply = Json::Value()) {
    PipeReply how{answer, reply, {}};
    if (answer == ConfigAnswer::kBytes) how = PipeReply::Bytes("config?");
    // The answer may be replaced while the pipe is already serving; tests use this to change what
    // a later fetch would get.
    core_.SetReply("get_config_file", how);
  }
  std::vector<Json::Value> Updates() const { return core_.OfType("update_config_file"); }

  void StartServer() {
    server_ = std::make_unique<ApplicationIPCServer>();
    server_->StartListening(false);
  }

  // Writes messages on one connection of the Application pipe, as velnor-core does; they are
  // handled in this order.
  static void SendToApplicationPipe(const std::vector<std::string>& messages) {
    // A failed ASSERT leaves only this helper, not the calling test, which then runs on to its own
    // wait.
    IPCClient client(true);
    ASSERT_TRUE(client.Connect(kApplicationPipe, true));
    for (const std::string& json : messages) ASSERT_TRUE(client.WriteJsonMessage(Parse(json)));
  }
  static void SendToApplicationPipe(const std::string& json) {
    SendToApplicationPipe(std::vector<std::string>{json});
  }

  // Declared first so that the Qt application exists before the other members and is destroyed
  // after them.
  corelinktest::ScopedApplication app_;
  LogCapture logs_;
  testsupport::RecordingPipe core_{kServicePipe};
  std::unique_ptr<ApplicationIPCServer> server_;
};

TEST_F(ConfigManagerTest, InitFetchesTheDocumentOnce) {
  SetConfigAnswer(ConfigAnswer::kJson,
                        ConfigReply(R"({"misc":{"launch_as_service":true},"server":{"url":"u"}})"));
  ConfigManager* mirror = ConfigManager::Instance();
  EXPECT_EQ(mirror, ConfigManager::Instance());
  ASSERT_TRUE(mirror->Init());
  EXPECT_TRUE(mirror->IsInitialised());
  EXPECT_TRUE(mirror->BoolSetting("misc", "launch_as_service"));
  EXPECT_EQ(mirror->TextSetting("server", "url"), "u");
  EXPECT_TRUE(mirror->Setting("server", "absent").isNull());
  EXPECT_TRUE(logs_.Has("ConfigManager init config...", kLogInfo));
  EXPECT_TRUE(logs_.Has("Get global config: success.", kLogInfo));
  EXPECT_TRUE(logs_.Has(
      R"(ConfigManager::Init {"misc":{"launch_as_service":true},"server":{"url":"u"}})", kLogInfo));

  // The core now offers a different document, yet a second Init returns false and the value from
  // the first fetch stays, which shows that the mirror is not fetched again once initialised.
  SetConfigAnswer(ConfigAnswer::kJson, ConfigReply(R"({"misc":{}})"));
  EXPECT_FALSE(mirror->Init());
  EXPECT_TRUE(mirror->BoolSetting("misc", "launch_as_service"));
}

// One way the core may answer the first fetch, and what Init makes of it. In `document`, the text
// "null" means an expected JSON null, while nullptr marks a case that fails and so has no document
// to compare.
struct ConfigInitCase {
  const char* name;
  bool serve;
  ConfigAnswer answer;
  const char* reply;  // JSON reply for kJson
  bool initialised;
  const char* document;  // expected document when initialised
};

class ConfigManagerInitTest : public ConfigManagerTest,
                              public ::testing::WithParamInterface<ConfigInitCase> {};

TEST_P(ConfigManagerInitTest, AnswerDecidesTheStart) {
  const ConfigInitCase& c = GetParam();
  // SetUp has already started the pipe, so the case without a core has to take it down again.
  if (!c.serve) core_.Stop();
  SetConfigAnswer(c.answer, c.reply ? Parse(c.reply) : Json::Value());
  ConfigManager* mirror = ConfigManager::Instance();
  EXPECT_EQ(mirror->Init(), c.initialised);
  EXPECT_EQ(mirror->IsInitialised(), c.initialised);
  EXPECT_EQ(logs_.Has("Get global config: failed.", kLogError), !c.initialised);
  EXPECT_EQ(logs_.Has("Get global config: success.", kLogInfo), c.initialised);
  if (c.initialised) {
    EXPECT_EQ(mirror->Configuration(), Parse(c.document));
  } else {
    EXPECT_TRUE(mirror->Configuration().isNull());
  }
}

// A reply without "config_file", or one that is not an object such as [1,2], counts as a
// successful start with a null document. A "config_file" that is present but holds text or an
// array fails. A null Configuration() therefore does not tell a failed start from an empty one;
// IsInitialised() does.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConfigManagerInitTest,
    ::testing::Values(
        ConfigInitCase{"Document", true, ConfigAnswer::kJson, R"({"config_file":{"a":{"b":1}}})", true,
                 R"({"a":{"b":1}})"},
        ConfigInitCase{"NoConfigFile", true, ConfigAnswer::kJson, R"({"status":"ok"})", true, "null"},
        ConfigInitCase{"ReplyNotAnObject", true, ConfigAnswer::kJson, R"([1,2])", true, "null"},
        ConfigInitCase{"DocumentNotAnObject", true, ConfigAnswer::kJson, R"({"config_file":"text"})",
                 false, nullptr},
        ConfigInitCase{"DocumentArray", true, ConfigAnswer::kJson, R"({"config_file":[{}]})", false,
                 nullptr},
        ConfigInitCase{"ReplyNotJson", true, ConfigAnswer::kBytes, nullptr, false, nullptr},
        ConfigInitCase{"ClosedWithoutReply", true, ConfigAnswer::kClose, nullptr, false, nullptr},
        ConfigInitCase{"NoCore", false, ConfigAnswer::kJson, nullptr, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A core that holds the connection and never answers: the fetch gives up (after the pipe
// layer's reply time-out) instead of freezing the start-up.
TEST_F(ConfigManagerTest, SilentCoreFailsTheFetch) {
  SetConfigAnswer(ConfigAnswer::kHold);
  EXPECT_FALSE(ConfigManager::Instance()->Init());
  EXPECT_TRUE(logs_.Has("Get global config: failed.", kLogError));
}

TEST_F(ConfigManagerTest, ReplayVisitsSectionsAndKeysInByteOrder) {
  SignalRecorder recorder;
  ConfigManager* mirror = Connected(
      R"({"server":{"url":"https://s","automatically_sign_in":true},"misc":7,
          "audio":{"dfn_enabled":false,"agc_enabled":true},"ai":{"tools_cards":1}})",
      &recorder);
  // The section "misc" holds 7 instead of an object and yields no signal. Each audio key announces
  // both audio flags together, so AudioProcessingConfig(true,false) comes twice, once for
  // agc_enabled and once for dfn_enabled. The number 1 in tools_cards is announced as true, while
  // ConfigurationUpdated carries the stored 1.
  const QStringList expected = {
      "AiToolsCards(true)",
      R"(ConfigurationUpdated({"configuration_key":"tools_cards","configuration_type":"ai","configuration_value":1}))",
      "AudioProcessingConfig(true,false)",
      R"(ConfigurationUpdated({"configuration_key":"agc_enabled","configuration_type":"audio","configuration_value":true}))",
      "AudioProcessingConfig(true,false)",
      R"(ConfigurationUpdated({"configuration_key":"dfn_enabled","configuration_type":"audio","configuration_value":false}))",
      "SignalingAutomaticallySignIn(true)",
      R"(ConfigurationUpdated({"configuration_key":"automatically_sign_in","configuration_type":"server","configuration_value":true}))",
      "SignalingUrl(\"https://s\")",
      R"(ConfigurationUpdated({"configuration_key":"url","configuration_type":"server","configuration_value":"https://s"}))",
  };
  EXPECT_EQ(recorder.Lines(), expected);
  EXPECT_TRUE(mirror->IsConnected());
  // A second ConnectSignals is refused and must not replay: the number of recorded lines stays the
  // same.
  EXPECT_FALSE(mirror->ConnectSignals(server_.get()));
  EXPECT_EQ(recorder.Lines().size(), expected.size());
}

// One change record and its effects. `announced` may be empty, since a record can be stored
// without a signal of its own; the closing ConfigurationUpdated is added by the test.
struct ChangeCase {
  const char* name;
  const char* message;             // written on the Application pipe
  std::vector<QString> announced;  // signals before ConfigurationUpdatedSignal
  const char* section;
  const char* key;
  const char* stored;  // the setting afterwards, as JSON
};

class ConfigManagerChangeTest : public ConfigManagerTest,
                                public ::testing::WithParamInterface<ChangeCase> {};

// Each change record of the core, written on the real Application pipe, reaches the mirror on
// the main thread: stored, announced by its setting's signal, then by ConfigurationUpdated.
TEST_P(ConfigManagerChangeTest, RecordIsStoredAndAnnounced) {
  const ChangeCase& c = GetParam();
  SignalRecorder recorder;
  ConfigManager* mirror = Connected(R"({"audio":{"agc_enabled":true},"server":{"url":"x"}})");
  // Attached after Connected, so the replay of the starting document is not among the recorded
  // lines.
  recorder.RecordEverySignal(mirror);
  SendToApplicationPipe(c.message);
  // The one extra signal is ConfigurationUpdated, which follows the setting's own signals.
  ASSERT_TRUE(recorder.WaitForCount(static_cast<int>(c.announced.size()) + 1));
  QStringList expected(c.announced.begin(), c.announced.end());
  // Here the record is passed on whole, with its "type" member, whereas the replay's records have
  // none. The compact writer sorts the keys, so their order in the message does not matter.
  expected.append("ConfigurationUpdated(" + QString::fromStdString(WriteCompactJson(Parse(c.message))) + ")");
  EXPECT_EQ(recorder.Lines(), expected);
  EXPECT_EQ(mirror->Setting(c.section, c.key), Parse(c.stored));
}

// DfnReadsBoth gives (true,true) because agc_enabled is already true in the starting document.
// NumberAsFlag announces false but stores the 0 unchanged. A value of the wrong kind, such as an
// object for the url or "yes" for a flag, is still stored and reported by ConfigurationUpdated,
// but the setting's own signal is left out. OnlyAValue has neither section nor key, and its 3
// lands under two empty names.
INSTANTIATE_TEST_SUITE_P(
    Records, ConfigManagerChangeTest,
    ::testing::Values(
        ChangeCase{"InputMode",
                   R"({"type":"updated_configuration","configuration_type":"input","configuration_key":"mode","configuration_value":"token"})",
                   {"InputMode(\"token\")"}, "input", "mode", R"("token")"},
        ChangeCase{"Shortcut",
                   R"({"type":"updated_configuration","configuration_type":"shortcuts","configuration_key":"fullscreen","configuration_value":"Ctrl+F"})",
                   {"ShortcutsHasChanged(\"fullscreen\")"}, "shortcuts", "fullscreen",
                   R"("Ctrl+F")"},
        ChangeCase{"DfnReadsBoth",
                   R"({"type":"updated_configuration","configuration_type":"audio","configuration_key":"dfn_enabled","configuration_value":true})",
                   {"AudioProcessingConfig(true,true)"}, "audio", "dfn_enabled", "true"},
        ChangeCase{"NumberAsFlag",
                   R"({"type":"updated_configuration","configuration_type":"clipboard","configuration_key":"enabled","configuration_value":0})",
                   {"ClipboardEnabled(false)"}, "clipboard", "enabled", "0"},
        ChangeCase{"BorderValue",
                   R"({"type":"updated_configuration","configuration_type":"users_options","configuration_key":"show_shared_area_border","configuration_value":{"on":1}})",
                   {R"(UsersOptionsShowSharedAreaBorder({"on":1}))"}, "users_options",
                   "show_shared_area_border", R"({"on":1})"},
        ChangeCase{"SignInOff",
                   R"({"type":"updated_configuration","configuration_type":"server","configuration_key":"automatically_sign_in","configuration_value":false})",
                   {"SignalingAutomaticallySignIn(false)"}, "server", "automatically_sign_in",
                   "false"},
        ChangeCase{"UnwatchedSetting",
                   R"({"type":"updated_configuration","configuration_type":"screen_sharing","configuration_key":"exclude_app_from_capture","configuration_value":true})",
                   {}, "screen_sharing", "exclude_app_from_capture", "true"},
        ChangeCase{"TextSettingHoldingAnObject",
                   R"({"type":"updated_configuration","configuration_type":"server","configuration_key":"url","configuration_value":{"x":1}})",
                   {}, "server", "url", R"({"x":1})"},
        ChangeCase{"FlagSettingHoldingText",
                   R"({"type":"updated_configuration","configuration_type":"ai","configuration_key":"tools_cards","configuration_value":"yes"})",
                   {}, "ai", "tools_cards", R"("yes")"},
        ChangeCase{"OnlyAValue",
                   R"({"type":"updated_configuration","configuration_value":3})", {}, "", "",
                   "3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigManagerTest, RecordWithUnreadableSectionIsRefused) {
  SignalRecorder recorder;
  ConfigManager* mirror = Connected(R"({"server":{"url":"x"}})");
  recorder.RecordEverySignal(mirror);
  // The section is given as an object, which cannot serve as a name.
  SendToApplicationPipe(
      R"({"type":"updated_configuration","configuration_type":{"s":1},"configuration_key":"k","configuration_value":1})");
  // A record behind it is still applied: the first was refused without harm.
  SendToApplicationPipe(
      R"({"type":"updated_configuration","configuration_type":"input","configuration_key":"mode","configuration_value":"m"})");
  ASSERT_TRUE(recorder.WaitFor("InputMode(\"m\")"));
  // The two records went out on separate connections, and order is kept within one connection, so
  // the refusal is awaited by its own log line before the signals and the document are checked.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [this] { return logs_.HasContaining("ConfigManager: refused a change record"); }));
  EXPECT_EQ(recorder.Lines().first(), "InputMode(\"m\")");
  EXPECT_EQ(mirror->Configuration(), Parse(R"({"input":{"mode":"m"},"server":{"url":"x"}})"));
}

TEST_F(ConfigManagerTest, SectionThatIsNotAnObjectBecomesOne) {
  SignalRecorder recorder;
  // JsonCpp does not allow a member to be looked up by name in an array, so the section has to
  // become an object before the key can be stored. The old content [1] is lost, as the final
  // document shows.
  ConfigManager* mirror = Connected(R"({"input":[1]})");
  recorder.RecordEverySignal(mirror);
  SendToApplicationPipe(
      R"({"type":"updated_configuration","configuration_type":"input","configuration_key":"mode","configuration_value":"m"})");
  ASSERT_TRUE(recorder.WaitFor("InputMode(\"m\")"));
  EXPECT_EQ(mirror->Configuration(), Parse(R"({"input":{"mode":"m"}})"));
}

TEST_F(ConfigManagerTest, ChangeBeforeInitIsOnlyLogged) {
  SignalRecorder recorder;
  ConfigManager* mirror = ConfigManager::Instance();
  StartServer();
  recorder.RecordEverySignal(mirror);
  // Connecting works without a fetched document; there is just nothing to replay.
  ASSERT_TRUE(mirror->ConnectSignals(server_.get()));
  SendToApplicationPipe(
      R"({"type":"updated_configuration","configuration_type":"input","configuration_key":"mode","configuration_value":"m"})");
  const std::string line =
      R"(UpdateConfiguration: {"configuration_key":"mode","configuration_type":"input","configuration_value":"m","type":"updated_configuration"})";
  // No signal will come to wait for, so the verbose log line is the evidence that the record was
  // handled. Checked any earlier, the empty recorder would prove nothing.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return logs_.Has(line, kLogVerbose); }));
  EXPECT_TRUE(recorder.Lines().isEmpty());
  EXPECT_TRUE(mirror->Configuration().isNull());
}

TEST_F(ConfigManagerTest, ModificationReplyBecomesOkOrError) {
  ConfigManager* mirror = Connected(R"({})");
  QSignalSpy ok(mirror, &ConfigManager::OkSignal);
  QSignalSpy error(mirror, &ConfigManager::ErrorSignal);
  std::vector<std::string> replies;
  // The comparison is case-sensitive: "OK" and "maybe" are logged without raising a signal, so of
  // these four values "ok" gives the one OkSignal and "error" the one ErrorSignal.
  for (const char* value : {"OK", "ok", "maybe", "error"}) {
    replies.push_back(std::string(R"({"type":"configuration_modification_reply","value":")") +
                      value + "\"}");
  }
  SendToApplicationPipe(replies);
  // "error" is sent last on a single connection, so when its signal arrives the three replies
  // before it have been handled and the counts are final.
  ASSERT_TRUE(error.wait(15000));
  EXPECT_EQ(ok.count(), 1);
  EXPECT_EQ(error.count(), 1);
  EXPECT_TRUE(logs_.Has("ConfigurationModificationReply: OK", kLogVerbose));
  EXPECT_TRUE(logs_.Has("ConfigurationModificationReply: maybe", kLogVerbose));
}

TEST_F(ConfigManagerTest, OutputDeviceChangeIsAnnouncedOnce) {
  ConfigManager* mirror = ConfigManager::Instance();
  QSignalSpy changed(mirror, &ConfigManager::EffectiveAudioOutputDeviceChangedSignal);
  // Setting the same id again stays silent, and so does the input device as far as this signal
  // goes, leaving a count of one. None of this needs Init or a connection to the core.
  mirror->SetEffectiveOutputDeviceId("sink-1");
  mirror->SetEffectiveOutputDeviceId("sink-1");
  mirror->SetEffectiveInputDeviceId("source-1");
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toString(), "sink-1");
  EXPECT_EQ(mirror->EffectiveOutputDeviceId(), "sink-1");
  EXPECT_EQ(mirror->EffectiveInputDeviceId(), "source-1");
}

// Objects are merged member by member at every depth, so {"c":1,"d":2} with {"d":3} gives
// {"c":1,"d":3}. An object replaces a plain value, as in 3 becoming {"y":2}, but a plain value
// does not replace an object: {"x":1} survives a 5. If either top-level value is not an object,
// the destination stays as it was.
TEST(ConfigManagerMerge, MergesObjectsAndReplacesTheRest) {
  struct Case {
    const char* destination;
    const char* source;
    const char* merged;
  } cases[] = {
      {R"({"a":{"x":1}})", R"({"a":5,"b":[1]})", R"({"a":{"x":1},"b":[1]})"},
      {R"({"a":{"x":1}})", R"({"a":{"y":2}})", R"({"a":{"x":1,"y":2}})"},
      {R"({"a":3})", R"({"a":{"y":2}})", R"({"a":{"y":2}})"},
      {R"({"a":{"b":{"c":1,"d":2}}})", R"({"a":{"b":{"d":3}}})", R"({"a":{"b":{"c":1,"d":3}}})"},
      {R"([1])", R"({"a":1})", R"([1])"},
      {R"({"a":1})", R"("text")", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    Json::Value destination = Parse(c.destination);
    ConfigManager::MergeJsonObjects(destination, Parse(c.source));
    EXPECT_EQ(destination, Parse(c.merged)) << c.destination << " + " << c.source;
  }
}

// The mirror takes each change at once, so a second change sent before the core has reported
// the first one still carries it: both reach the core.
TEST_F(ConfigManagerTest, TwoQuickChangesBothReachTheCore) {
  ConfigManager* mirror = Connected(R"({"input":{"mode":"token"},"audio":{"agc_enabled":true}})");
  ASSERT_TRUE(mirror->SendChanges(Parse(R"({"input":{"mode":"synchronized"}})"), true));
  // The second argument says whether the core should confirm the change. With true the request
  // leaves "need_confirmation" out; with false it carries the member set to false.
  ASSERT_TRUE(mirror->SendChanges(Parse(R"({"audio":{"agc_enabled":false}})"), false));
  // Read without waiting, because SendChanges returns after the core's answer and both requests
  // have been recorded by then.
  const std::vector<Json::Value> updates = Updates();
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0], Parse(R"({"type":"update_config_file","config_file":
      {"input":{"mode":"synchronized"},"audio":{"agc_enabled":true}}})"));
  EXPECT_EQ(updates[1], Parse(R"({"type":"update_config_file","need_confirmation":false,
      "config_file":{"input":{"mode":"synchronized"},"audio":{"agc_enabled":false}}})"));
  EXPECT_TRUE(logs_.Has(
      R"(Config: {"audio":{"agc_enabled":false},"input":{"mode":"synchronized"}})", kLogInfo));
}

TEST_F(ConfigManagerTest, RefusedChangeIsTakenBack) {
  ConfigManager* mirror = Connected(R"({"input":{"mode":"token"},"rating":{"show_less":20}})");
  core_.SetReply("update_config_file", testsupport::StatusReply("error"));
  // The rollback has to undo both kinds of change: "mode" returns to "token", and the section
  // "drawing", which did not exist before, disappears again.
  EXPECT_FALSE(mirror->SendChanges(Parse(R"({"input":{"mode":"x"},"drawing":{"on":true}})"), true));
  EXPECT_TRUE(logs_.Has("Save configuration: failed.", kLogError));
  EXPECT_EQ(mirror->Configuration(), Parse(R"({"input":{"mode":"token"},"rating":{"show_less":20}})"));

  // The rating state stays current whatever the core says.
  EXPECT_FALSE(mirror->SendChanges(Parse(R"({"rating":{"show_less":10}})"), false, true));
  EXPECT_EQ(mirror->Setting("rating", "show_less"), Json::Value(10));

  // With no core to reach, the change is taken back just as after a refusal. The request is not
  // recorded, so the count stays at the two refused ones.
  core_.Stop();
  EXPECT_FALSE(mirror->SendChanges(Parse(R"({"input":{"mode":"y"}})"), true));
  EXPECT_EQ(mirror->TextSetting("input", "mode"), "token");
  EXPECT_EQ(Updates().size(), 2u);
}

TEST_F(ConfigManagerTest, ChangeIsSentAsTheWholeDocumentEvenFromNothing) {
  // Without "config_file" the mirror starts initialised with a null document, and the first change
  // then makes up the whole document that is sent.
  SetConfigAnswer(ConfigAnswer::kJson, Parse(R"({"status":"ok"})"));
  ConfigManager* mirror = ConfigManager::Instance();
  ASSERT_TRUE(mirror->Init());
  ASSERT_TRUE(mirror->SendChanges(Parse(R"({"input":{"mode":"m"}})"), true));
  ASSERT_EQ(Updates().size(), 1u);
  EXPECT_EQ(Updates()[0]["config_file"], Parse(R"({"input":{"mode":"m"}})"));
  // A change that is not an object is turned down before anything goes to the core, so the number
  // of updates stays at one.
  EXPECT_FALSE(mirror->SendChanges(Json::Value("not a change"), true));
  EXPECT_EQ(Updates().size(), 1u);
}

// Passwords, the session and the XSRF token reach no log line: not at the fetch, not in a change
// record, not when a change is sent.
TEST_F(ConfigManagerTest, SecretsNeverReachTheLog) {
  SignalRecorder recorder;
  ConfigManager* mirror = Connected(
      R"({"server":{"url":"u","password":"S3cret-pw","password_admin":"S3cret-admin",
          "user_session":"S3cret-session","xsrf_token":"S3cret-xsrf"},
          "proxy":{"host":"h","password":"S3cret-proxy"}})",
      &recorder);
  // The secret members are left out of the logged document altogether, names included, while "url"
  // and "host" remain.
  EXPECT_TRUE(logs_.Has(R"(ConfigManager::Init {"proxy":{"host":"h"},"server":{"url":"u"}})"));
  std::vector<std::string> records;
  for (const char* key : {"password", "password_admin", "user_session", "xsrf_token"}) {
    records.push_back(
        std::string(R"({"type":"updated_configuration","configuration_type":"server","configuration_key":")") +
        key + R"(","configuration_value":"S3cret-new"})");
  }
  records.push_back(
      R"({"type":"updated_configuration","configuration_type":"proxy","configuration_key":"password","configuration_value":"S3cret-new"})");
  SendToApplicationPipe(records);
  // The proxy record is last on the one connection, so its signal means that the four server
  // records have been handled too. The signal itself carries the real value; only the log
  // withholds it.
  ASSERT_TRUE(recorder.WaitFor(R"(ConfigurationUpdated({"configuration_key":"password","configuration_type":"proxy","configuration_value":"S3cret-new","type":"updated_configuration"}))"));
  // For a secret setting the log line names the section and the key in place of the full record
  // that other settings get.
  EXPECT_TRUE(logs_.Has(R"(UpdateConfiguration: "server" "user_session")", kLogVerbose));
  EXPECT_TRUE(logs_.Has(R"(UpdateConfiguration: "proxy" "password")", kLogVerbose));
  EXPECT_TRUE(mirror->SendChanges(Parse(R"({"server":{"password":"S3cret-changed"}})"), true));
  // Withholding must not touch the data: the core receives the new password, and the mirror holds
  // the new session value.
  EXPECT_EQ(Updates().at(0)["config_file"]["server"]["password"], "S3cret-changed");
  EXPECT_EQ(mirror->TextSetting("server", "user_session"), "S3cret-new");
  // Makes sure the line for the sent document was written at all; otherwise the check below could
  // pass because nothing had been logged. Each secret value here starts with "S3cret", so one
  // search covers them all.
  EXPECT_TRUE(logs_.HasContaining("Config: "));
  EXPECT_FALSE(logs_.HasContaining("S3cret"));
}

// The same against the core stand-in, a real process: both changes are stored there, and its
// change reports and confirmation come back on the Application pipe.
TEST_F(ConfigManagerTest, QuickChangesReachTheCoreStandIn) {
  core_.Stop();
  testsupport::CoreStandin standin;
  ASSERT_TRUE(standin.Start({"--no-gui", "--config-set", "input/mode=\"token\"", "--config-set",
                             "audio/agc_enabled=true"}));
  ConfigManager* mirror = ConfigManager::Instance();
  ASSERT_TRUE(mirror->Init());
  EXPECT_EQ(mirror->TextSetting("input", "mode"), "token");
  StartServer();
  ASSERT_TRUE(mirror->ConnectSignals(server_.get()));
  SignalRecorder recorder;
  // Attached after ConnectSignals, which keeps the replayed starting values out of the lines that
  // the waits below look through.
  recorder.RecordEverySignal(mirror);

  ASSERT_TRUE(mirror->SendChanges(Parse(R"({"input":{"mode":"synchronized"}})"), true));
  ASSERT_TRUE(mirror->SendChanges(Parse(R"({"audio":{"agc_enabled":false}})"), false));
  ASSERT_TRUE(recorder.WaitFor("InputMode(\"synchronized\")"));
  // Only the first change asked for a confirmation, so this Ok() belongs to it.
  ASSERT_TRUE(recorder.WaitFor("Ok()"));
  // The key's name appears in the ConfigurationUpdated line but not in AudioProcessingConfig, so
  // one matching line means one report of the second change.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return recorder.Lines().filter("agc_enabled").size() == 1; }));
  EXPECT_EQ(mirror->TextSetting("input", "mode"), "synchronized");
  EXPECT_FALSE(mirror->BoolSetting("audio", "agc_enabled"));

  const Json::Value reply = testsupport::CoreControl(testsupport::CoreCommand("get_config"));
  ASSERT_FALSE(reply.isNull());
  EXPECT_EQ(reply["config_file"]["input"]["mode"], "synchronized");
  EXPECT_EQ(reply["config_file"]["audio"]["agc_enabled"], false);

  EXPECT_TRUE(standin.Stop().has_value());
}

}  // namespace
