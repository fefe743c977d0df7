/*
 * Drives a UiOutputController against a recording pipe that plays the core, and checks the exact
 * JSON sent, the lines logged and the state of the configuration mirror. Two tables feed most of
 * the loops: command rows, whose answer is ignored, and setting rows, which send the whole
 * configuration with one change and have their answer read. The fixture serves the pipe first,
 * loads the mirror through it, then clears the recorded commands and logs, so a test counts only
 * what its own calls caused. The mirror is a single shared instance, so it is rebuilt wherever an
 * earlier change would show in a later check. The last test needs no command at all: it watches
 * the signal by which account words leave for the account thread.
 */
#include "gui/shell/ui-output-controller.h"

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QSignalSpy>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "gui/account/profile-manager.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/capture/sharing-model.h"
#include "gui/app/core-link-test-support.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/recording-pipe.h"

namespace {

using testsupport::LogCapture;
using testsupport::Parse;
using testsupport::PipeReply;
using testsupport::RecordingPipe;

// The pipe logs this line itself for a failed send, in addition to the slot's own failure text, so
// a slot that cannot reach the core leaves two error lines.
constexpr char kPipeFailure[] = "Velnor_Service_CP IPCClient send message: failed.";

// JSON is compared as text. Json::Value keeps object members sorted by name, so
// {"type":1,"data":2} comes out with "data" first. An expected literal must therefore be in sorted
// order or go through Parse and Compact itself.
std::string Compact(const Json::Value& value) {
  return WriteCompactJson(value);
}

// The mirror as the core gave it: secrets in both places they can be.
constexpr char kDocument[] =
    R"({"server":{"url":"https://velnor.example","password":"S3cretPw","user_email":"a@b.c"},)"
    R"("proxy":{"host":"proxy.example","password":"Pr0xyPw"},)"
    R"("native_client":{"session_quality":"auto","enable_modifier_keys":false},)"
    R"("rating":{"show_less":20,"enabled":true}})";

class UiOutputControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This answer stays for the whole test unless replaced, so settings save successfully by
    // default.
    SetAnswer("update_config_file", testsupport::StatusReply("ok"));
    // Has to come before ResetMirror, whose Init fetches the document over this pipe.
    core_.Serve(/*unlocked=*/true);
    ResetMirror(kDocument);
  }
  void TearDown() override {
    core_.Stop();
    // Without this the next test in the same process could find the mirror of this one.
    ConfigManager::DeleteInstance();
  }

  // The core's answer to `type`; a null answer closes the connection without a word.
  void SetAnswer(const std::string& type, const Json::Value& answer) {
    core_.SetReply(type, answer.isNull() ? PipeReply::Close() : PipeReply::Json(answer));
  }
  void SetDefaultAnswer(const Json::Value& answer) {
    // Serves the command table, whose message types have no answer of their own; the fixture sets
    // one just for the two configuration types.
    core_.SetDefaultReply(answer.isNull() ? PipeReply::Close() : PipeReply::Json(answer));
  }
  // Waits until `count` commands have arrived, then gives them.
  std::vector<Json::Value> WaitForCommands(std::size_t count) {
    // The outcome of the wait is not passed on: if too few commands arrive, the list is simply
    // shorter, so callers check its size before they index it.
    core_.WaitForCount(count);
    return core_.Received();
  }

  // A fresh mirror holding `document`, fetched from the test core as at start-up.
  void ResetMirror(const std::string& document) {
    // Deleting first makes Instance() build a new mirror, so no change from an earlier row
    // survives in it.
    ConfigManager::DeleteInstance();
    Json::Value reply = testsupport::StatusReply("ok");
    reply["config_file"] = Parse(document);
    SetAnswer("get_config_file", reply);
    // A failed assertion here leaves this helper and not the calling test, which runs on with its
    // mirror unloaded and the records below uncleared.
    ASSERT_TRUE(ConfigManager::Instance()->Init());
    // Init has just sent "get_config_file"; left in the record, it would be counted by OnlyCommand
    // as the slot's command.
    core_.Clear();
    logs_.Clear();
  }

  // The one command a slot sent.
  Json::Value OnlyCommand() {
    const std::vector<Json::Value> commands = WaitForCommands(1);
    EXPECT_EQ(commands.size(), 1u);
    // With nothing received the caller gets a null value, so its own comparison fails too instead
    // of reading past the end of an empty list.
    return commands.empty() ? Json::Value() : commands.front();
  }

  // Members are built in this order and destroyed in reverse: the application exists before the
  // pipe and the controller and outlives them, and the log capture is already there when they
  // start.
  corelinktest::ScopedApplication app_;
  LogCapture logs_;
  RecordingPipe core_{kServicePipe};
  UiOutputController controller_;
};

// ---- Commands without an answer: slot -> exact JSON, its log line, its failure text. ----

struct CommandRow {
  const char* name;
  // Takes the controller as an argument, so that one static table can serve each test's own
  // controller.
  std::function<void(UiOutputController&)> call;
  const char* command;      // the exact JSON on the Service pipe
  const char* logLine;      // info line written before sending (null: none)
  // Not unique: two rows may name the same text, as both "change_name" rows do, so a count over
  // the table has to add them up.
  const char* failureText;  // error line when the core cannot be reached
};

const std::vector<CommandRow>& CommandRows() {
  // Built once and kept for the life of the process, so references to its rows stay valid, also on
  // the threads that one test starts.
  static const std::vector<CommandRow> rows = {
      {"Privileges", [](UiOutputController& c) { c.Privileges("tok-7", "control"); },
       R"({"type":"execute_host_command_on_peer","data":{"command":"change_privileges","session_token":"tok-7","privileges":"control"}})",
       "UiOutputController: sending to core privilege control", "Update user's privileges: failed."},
      {"Kick", [](UiOutputController& c) { c.Kick("tok-3"); },
       R"({"type":"execute_host_command_on_peer","data":{"command":"kick","session_token":"tok-3"}})",
       "UiOutputController: sending to core kick", "Kick user: failed."},
      {"GiveInputToken", [](UiOutputController& c) { c.GiveInputToken("tok-4"); },
       R"({"type":"execute_host_command_on_peer","data":{"command":"give_input_token","session_token":"tok-4"}})",
       "UiOutputController: sending to core give input token", "Give input token: failed."},
      {"RemoveToken", [](UiOutputController& c) { c.RemoveToken(); },
       R"({"type":"execute_host_command_on_peer","data":{"command":"remove_token"}})",
       "UiOutputController: sending to core remove token", "Take input token: failed."},
      {"NameProfile", [](UiOutputController& c) { c.NameProfile("Zoë Ångström"); },
       R"({"type":"execute_host_command_on_peer","data":{"command":"change_name","session_token":"0","new_username":"Zoë Ångström"}})",
       "UiOutputController: sending to core username of profile", "Change user's name: failed."},
      {"InitUserNameLocalUser", [](UiOutputController& c) { c.InitUserNameLocalUser("Ann"); },
       R"({"type":"execute_host_command_on_peer","data":{"command":"change_name","session_token":"0","new_username":"Ann"}})",
       "UiOutputController: sending to core username of local user",
       "Change user's name: failed."},
      {"NetworkQualityRequest", [](UiOutputController& c) { c.NetworkQualityRequest("tok-9"); },
       R"({"type":"network_quality_request","session_token":"tok-9"})",
       "UiOutputController: sending to core network quality request",
       "Network quality request: failed."},
      {"HostInteractionModeChanged",
       [](UiOutputController& c) {
         // The record goes out as given, including fields beyond the two the other row knows,
         // while its "type" also supplies the mode named in the log line.
         c.HostInteractionModeChanged(Parse(R"({"type":"draw","include_host":true,"x":[1]})"));
       },
       R"({"type":"host_interaction_mode_changed","data":{"type":"draw","include_host":true,"x":[1]}})",
       "UiOutputController: the host interaction mode has changed to draw",
       "Send host interaction mode changed: failed."},
      // Without "type" the log line says "control"; the record still goes without one.
      {"HostInteractionModeChangedWithoutType",
       [](UiOutputController& c) {
         c.HostInteractionModeChanged(Parse(R"({"include_host":false})"));
       },
       R"({"type":"host_interaction_mode_changed","data":{"include_host":false}})",
       "UiOutputController: the host interaction mode has changed to control",
       "Send host interaction mode changed: failed."},
      {"SessionRecord", [](UiOutputController& c) { c.SessionRecord("start"); },
       R"({"type":"session_record","state":"start"})",
       "UiOutputController: sending to core session record start", "Send session record: failed."},
      {"StatusSessionBar",
       [](UiOutputController& c) { c.StatusSessionBar(Parse(R"({"docked":true})")); },
       R"({"type":"status_session_bar","data":{"docked":true}})",
       "UiOutputController: status session bar", "Status session bar: failed."},
      {"DisableInput", [](UiOutputController& c) { c.DisableInput(true, false); },
       R"({"type":"disable_input","data":{"keyboard":true,"mouse":false}})",
       "UiOutputController: disable input from keyboard 1 and from mouse 0",
       "Disable input: failed."},
      {"RatingIsSent", [](UiOutputController& c) { c.RatingIsSent("sent"); },
       R"({"type":"rating_is_sent","status":"sent"})",
       "UiOutputController: sending to core rating is sent", "Rating is sent: failed."},
      {"ChangePassword", [](UiOutputController& c) { c.ChangePassword("Pw-One1", "Pw-Two2"); },
       R"({"type":"update_config_password","password":"Pw-One1","password_verification":"Pw-Two2","need_confirmation":true})",
       "UiOutputController: sending to core change password", "Change password: failed."},
      {"ChangePasswordWithoutConfirmation",
       [](UiOutputController& c) { c.ChangePassword("Pw-One1", "Pw-One1", false); },
       R"({"type":"update_config_password","password":"Pw-One1","password_verification":"Pw-One1","need_confirmation":false})",
       "UiOutputController: sending to core change password", "Change password: failed."},
      {"ChangePasswordAdmin",
       [](UiOutputController& c) { c.ChangePasswordAdmin("Adm-One1", "Adm-Two2"); },
       R"({"type":"update_config_admin_password","admin_password":"Adm-One1","admin_password_verification":"Adm-Two2","need_confirmation":true})",
       "UiOutputController: sending to core change admin password",
       "Change password admin: failed."},
      {"ChangePasswordAdminWithoutConfirmation",
       [](UiOutputController& c) { c.ChangePasswordAdmin("Adm-One1", "Adm-One1", false); },
       R"({"type":"update_config_admin_password","admin_password":"Adm-One1","admin_password_verification":"Adm-One1","need_confirmation":false})",
       "UiOutputController: sending to core change admin password",
       "Change password admin: failed."},
      {"UnsetPassword", [](UiOutputController& c) { c.UnsetPassword(); },
       R"({"type":"unset_password"})", "UiOutputController: sending to core unset password",
       "Unset password: failed."},
      {"UnsetAdminPassword", [](UiOutputController& c) { c.UnsetAdminPassword(); },
       R"({"type":"unset_admin_password"})",
       "UiOutputController: sending to core unset admin password",
       "Unset admin password: failed."},
      {"RestoreDefaultsShortcuts", [](UiOutputController& c) { c.RestoreDefaultsShortcuts(); },
       R"({"type":"restore_defaults_shortcuts"})", nullptr,
       "Restore defaults shortcuts: failed."},
  };
  return rows;
}

// Whatever the core would answer ("ok", "error", no status, a closed connection), these
// commands count as sent once written: none of them reads an answer.
TEST_F(UiOutputControllerTest, CommandsGoOutExactlyAndIgnoreAnyAnswer) {
  // The last entry is a null value, which SetDefaultAnswer turns into a closed connection; the one
  // before it is an answer with no status.
  const std::vector<Json::Value> answers = {testsupport::StatusReply("ok"), testsupport::StatusReply("error"),
                                            Json::Value(Json::objectValue), Json::Value()};
  for (const Json::Value& answer : answers) {
    SetDefaultAnswer(answer);
    for (const CommandRow& row : CommandRows()) {
      // A closed connection shows as "null" in this trace.
      SCOPED_TRACE(std::string(row.name) + " answered " + Compact(answer));
      // The rows share one pipe and one log, so both are emptied before the call; otherwise
      // OnlyCommand would still see the command of the previous row.
      core_.Clear();
      logs_.Clear();
      row.call(controller_);
      // The row's text is parsed and written again, which lets the table put "type" first although
      // the compact form sorts the names.
      EXPECT_EQ(Compact(OnlyCommand()), Compact(Parse(row.command)));
      if (row.logLine) {
        EXPECT_EQ(logs_.Count(row.logLine, kLogInfo), 1);
      }
      EXPECT_EQ(logs_.Count(row.failureText), 0);
      // Wider than the check above: the pipe's own failure line or any other error would be caught
      // here as well.
      EXPECT_TRUE(logs_.At(kLogError).empty());
    }
  }
}

TEST_F(UiOutputControllerTest, PasswordsNeverReachALogLine) {
  // Running the whole table brings in the four password rows, and all the other slots with them.
  for (const CommandRow& row : CommandRows()) row.call(controller_);
  WaitForCommands(CommandRows().size());
  // These are the four passwords used in the table. A row added with a different one needs its
  // text here too, or that password goes unchecked.
  for (const char* secret : {"Pw-One1", "Pw-Two2", "Adm-One1", "Adm-Two2"}) {
    EXPECT_FALSE(logs_.HasContaining(secret)) << secret;
  }
}

TEST_F(UiOutputControllerTest, EndSessionSendsTheStatisticThenClosesTheSession) {
  // Both values are tried because the flag is passed on as "quit_vn"; the statistic is the same
  // for both.
  for (bool quit : {false, true}) {
    core_.Clear();
    logs_.Clear();
    controller_.EndSession(quit);
    // Each message has its own connection, so the test core may read them in either order;
    // the order of sending shows in the failure test below.
    std::vector<Json::Value> commands = WaitForCommands(2);
    ASSERT_EQ(commands.size(), 2u);
    // Puts the statistic first whichever way the two connections were read, so the checks below
    // can go by position.
    if (commands[0]["type"] == "close_session") std::swap(commands[0], commands[1]);
    // Compared without Parse, so the literal has its names in sorted order. The session id is
    // empty because this test sets no presence.
    EXPECT_EQ(Compact(commands[0]),
              R"({"data":{"data":{"session_id":""},"type":"end_session_button"},"type":"send_statistics"})");
    EXPECT_EQ(Compact(commands[1]),
              Compact(Parse(std::string(R"({"type":"close_session","quit_vn":)") +
                            (quit ? "true" : "false") + "}")));
    EXPECT_EQ(logs_.Count("UiOutputController: end session", kLogInfo), 1);
    EXPECT_TRUE(logs_.At(kLogError).empty());
  }
}

// The statistic names the session that the presence says the user hosts.
TEST_F(UiOutputControllerTest, EndSessionNamesTheHostedSession) {
  class HostedSession : public PresenceState {
   public:
    std::string RunningSessionId() const override { return "4f1c-77"; }
  } presence;
  controller_.SetPresence(&presence);
  controller_.EndSession(false);
  // presence is local to this test while the controller belongs to the fixture and lives longer,
  // so the pointer is taken back before the object goes.
  controller_.SetPresence(nullptr);
  std::vector<Json::Value> commands = WaitForCommands(2);
  ASSERT_EQ(commands.size(), 2u);
  if (commands[0]["type"] == "close_session") std::swap(commands[0], commands[1]);
  EXPECT_EQ(Compact(commands[0]),
            R"({"data":{"data":{"session_id":"4f1c-77"},"type":"end_session_button"},"type":"send_statistics"})");
}

// With the core absent both messages fail on their own, the statistic's text first, each after
// the pipe's own line.
TEST_F(UiOutputControllerTest, EndSessionWithoutCoreLogsBothFailuresInOrder) {
  core_.Stop();
  controller_.EndSession(false);
  // Compares the complete list of errors: a missing, extra or swapped line fails, and so would a
  // first failure that kept the second message from being tried.
  EXPECT_EQ(logs_.At(kLogError),
            (std::vector<std::string>{kPipeFailure,
                                      "UiOutputController: end session_button statistic failed.",
                                      kPipeFailure, "remove all peers: failed."}));
}

// Every command slot, with no core at all, gives up after the connection window with its own
// failure text, and the controller works again once the core is back. The slots hold no state,
// so they are called side by side to share one window.
TEST_F(UiOutputControllerTest, WithoutCoreEachSlotLogsItsFailureTextAndReturns) {
  core_.Stop();
  QElapsedTimer elapsed;
  // Started before the threads, so the limit below covers the slowest of the calls. Made one after
  // another, the twenty calls would each add their own connection window.
  elapsed.start();
  std::vector<std::thread> callers;
  for (const CommandRow& row : CommandRows()) {
    // The reference is to an element of the static table and not to a loop copy, so it is still
    // good while the thread runs.
    callers.emplace_back([this, &row] { row.call(controller_); });
  }
  for (std::thread& caller : callers) caller.join();
  // Well inside the 30 s a waited-for answer may take: nothing waited for one.
  EXPECT_LT(elapsed.elapsed(), 25000);

  std::map<std::string, int> expected;
  // Adds up the shared texts: "Change password: failed." belongs to two rows, with and without
  // confirmation, and so is expected twice.
  for (const CommandRow& row : CommandRows()) ++expected[row.failureText];
  for (const auto& [text, count] : expected) {
    EXPECT_EQ(logs_.Count(text, kLogError), count) << text;
  }
  // One pipe line for each row shows that a slot tried to send once and did not try again.
  EXPECT_EQ(logs_.Count(kPipeFailure, kLogError), static_cast<int>(CommandRows().size()));

  core_.Serve(/*unlocked=*/true);
  // Leaves the record empty after the restart, so that the command below is the only one counted.
  core_.Clear();
  controller_.Kick("tok-after");
  EXPECT_EQ(Compact(OnlyCommand()),
            R"({"data":{"command":"kick","session_token":"tok-after"},"type":"execute_host_command_on_peer"})");
}

// ---- Configuration changes: the whole document with one change, and the answer read. ----

struct SettingRow {
  const char* name;
  std::function<void(UiOutputController&)> call;
  const char* change;      // merged over kDocument for the expected "config_file"
  // Goes into the message only when false, as "need_confirmation":false; a true value shows in the
  // log line alone.
  bool needConfirmation;
  const char* logLine;     // info, before the send (null: none of its own)
};

const std::vector<SettingRow>& SettingRows() {
  static const std::vector<SettingRow> rows = {
      {"EnableModifierKeys", [](UiOutputController& c) { c.EnableModifierKeys(true); },
       R"({"native_client":{"enable_modifier_keys":true}})", false,
       "UiOutputController: enable modifier keys 1"},
      {"SessionQuality", [](UiOutputController& c) { c.SessionQuality("high"); },
       R"({"native_client":{"session_quality":"high"}})", false,
       "UiOutputController: sending to core session quality high"},
      // No overlay is held yet: only the setting changes.
      {"FadeAwayDrawings", [](UiOutputController& c) { c.FadeAwayDrawings(false); },
       R"({"drawing":{"automatically_fade_away":false}})", false,
       "UiOutputController: fade away drawings 0"},
      {"SaveContactSorting", [](UiOutputController& c) { c.SaveContactSorting("presence"); },
       R"({"contacts":{"sorting":"presence"}})", false,
       "UiOutputController: contact sorting presence"},
      {"SaveInputMode", [](UiOutputController& c) { c.SaveInputMode("synchronized"); },
       R"({"input":{"mode":"synchronized"}})", false,
       "UiOutputController: sending to core input mode synchronized"},
      {"SaveScreenAreaRects",
       [](UiOutputController& c) {
         // The bare array is put under "screen_portion" and "saved_rects" by the slot. The
         // configuration slots further down instead take a change that already names its sections.
         c.SaveScreenAreaRects(Parse(
             R"([{"screen_index":1,"left":10,"top":20,"width":640,"height":480}])"));
       },
       R"({"screen_portion":{"saved_rects":[{"screen_index":1,"left":10,"top":20,"width":640,"height":480}]}})",
       false, nullptr},
      {"SaveSignalingUserEmail",
       [](UiOutputController& c) { c.SaveSignalingUserEmail("new@b.c"); },
       R"({"server":{"user_email":"new@b.c"}})", true, nullptr},
      {"SaveConfiguration",
       [](UiOutputController& c) {
         // Touches two sections at once: "misc", which the test document lacks, and
         // "native_client", which it already has.
         c.SaveConfiguration(Parse(R"({"misc":{"language":"fr"},"native_client":{"x":1}})"));
       },
       R"({"misc":{"language":"fr"},"native_client":{"x":1}})", true,
       "UiOutputController: sending to core save configuration"},
      {"SaveRatingConfiguration",
       [](UiOutputController& c) {
         c.SaveRatingConfiguration(Parse(R"({"rating":{"enabled":false}})"));
       },
       R"({"rating":{"enabled":false}})", false, nullptr},
      {"SaveConfigWithConfirmation",
       [](UiOutputController& c) { c.SaveConfig(Parse(R"({"audio":{"agc":true}})")); },
       R"({"audio":{"agc":true}})", true, nullptr},
      {"SaveConfigWithoutConfirmation",
       [](UiOutputController& c) { c.SaveConfig(Parse(R"({"audio":{"agc":true}})"), false); },
       R"({"audio":{"agc":true}})", false, nullptr},
  };
  return rows;
}

Json::Value ExpectedUpdate(const SettingRow& row) {
  Json::Value document = Parse(kDocument);
  // The expected document is built with the same merge that ConfigManager offers, so these rows
  // check which change a slot makes and that the whole document goes out, not the merge rules
  // themselves. The merge works in place on document.
  ConfigManager::MergeJsonObjects(document, Parse(row.change));
  Json::Value update(Json::objectValue);
  update["type"] = "update_config_file";
  update["config_file"] = document;
  // Present, and false, only when no confirmation is wanted.
  if (!row.needConfirmation) update["need_confirmation"] = false;
  return update;
}

TEST_F(UiOutputControllerTest, SettingSlotsSendTheWholeDocumentWithTheirChange) {
  for (const SettingRow& row : SettingRows()) {
    SCOPED_TRACE(row.name);
    // A saved change stays in the mirror and the whole document is sent, so without a fresh mirror
    // each row would also carry the changes of the rows before it.
    ResetMirror(kDocument);
    row.call(controller_);
    EXPECT_EQ(Compact(OnlyCommand()), Compact(ExpectedUpdate(row)));
    if (row.logLine) {
      EXPECT_EQ(logs_.Count(row.logLine, kLogInfo), 1);
    }
    // Expected for each row on top of its own line, with the flag written as 1 or 0.
    EXPECT_EQ(logs_.Count(std::string("UiOutputController: sending to core save configuration, "
                                      "need_confirmation is ") +
                              (row.needConfirmation ? "1" : "0"),
                          kLogInfo),
              1);
    EXPECT_TRUE(logs_.At(kLogError).empty());
    // The mirror holds the change at once: a second change carries both.
    EXPECT_EQ(Compact(ConfigManager::Instance()->Configuration()),
              Compact(ExpectedUpdate(row)["config_file"]));
  }
}

TEST_F(UiOutputControllerTest, ScreenAreaRectsAreLoggedAsTheyAreSaved) {
  controller_.SaveScreenAreaRects(Parse(R"([{"screen_index":0,"left":5}])"));
  // Called for its wait and its count; the command itself is covered by the settings table.
  OnlyCommand();
  bool found = false;
  for (const std::string& line : logs_.At(kLogInfo)) {
    // A match at position 0 means that the line starts with this text; the rest of the line is
    // then read as JSON, so its spacing and the order of its names do not matter.
    if (line.rfind("UiOutputController: saving screen area rects ", 0) == 0) {
      const Json::Value logged =
          Parse(line.substr(std::string("UiOutputController: saving screen area rects ").size()));
      EXPECT_EQ(Compact(logged), R"([{"left":5,"screen_index":0}])");
      found = true;
    }
  }
  // Without this check the test would pass if no such line had been logged, since the loop would
  // then compare nothing.
  EXPECT_TRUE(found);
}

// The answer of "update_config_file" decides: only a text "status" that is exactly "ok" counts.
TEST_F(UiOutputControllerTest, SaveConfigReadsTheStatusWithErrorAsDefault) {
  struct AnswerRow {
    const char* name;
    Json::Value answer;
    bool saved;
  };
  // Several refused rows come close to a good answer: the word "ok" under another name, in
  // capitals, inside an array, or in an array instead of an object. The null row closes the
  // connection, so there is nothing to read.
  const std::vector<AnswerRow> rows = {
      {"ok", testsupport::StatusReply("ok"), true},
      {"error", Parse(R"({"status":"error","error":"disk full"})"), false},
      {"missing status", Parse(R"({"result":"ok"})"), false},
      {"other case", testsupport::StatusReply("OK"), false},
      {"status not text", Parse(R"({"status":["ok"]})"), false},
      {"not an object", Parse(R"(["ok"])"), false},
      {"no answer", Json::Value(), false},
  };
  for (const AnswerRow& row : rows) {
    SCOPED_TRACE(row.name);
    ResetMirror(kDocument);
    SetAnswer("update_config_file", row.answer);
    controller_.SaveInputMode("token");
    // The test document has no "input" section, so the mode is all it holds; what is sent does not
    // depend on the answer that follows.
    EXPECT_EQ(Compact(OnlyCommand()["config_file"]["input"]), R"({"mode":"token"})");
    EXPECT_EQ(logs_.Count("Save configuration: failed.", kLogError), row.saved ? 0 : 1);
    // The configuration is logged after a successful save and not after a refused one.
    EXPECT_EQ(logs_.HasContaining("Config: "), row.saved);
    // A refused change does not stay in the mirror: it changes when the core reports it.
    EXPECT_EQ(ConfigManager::Instance()->TextSetting("input", "mode"), row.saved ? "token" : "");
  }
}

TEST_F(UiOutputControllerTest, SavedConfigurationIsLoggedWithoutItsSecrets) {
  controller_.SaveConfiguration(Parse(R"({"misc":{"language":"de"}})"));
  const Json::Value sent = OnlyCommand();
  // The message itself carries both passwords.
  EXPECT_EQ(sent["config_file"]["server"]["password"].asString(), "S3cretPw");
  EXPECT_EQ(sent["config_file"]["proxy"]["password"].asString(), "Pr0xyPw");

  // Stays null if no such line is found, which the isObject check then reports before any member
  // is read.
  Json::Value logged;
  for (const std::string& line : logs_.At(kLogInfo)) {
    // Eight is the length of "Config: "; what follows is the logged document.
    if (line.rfind("Config: ", 0) == 0) logged = Parse(line.substr(8));
  }
  ASSERT_TRUE(logged.isObject());
  // The password members must be gone altogether, not just emptied, while the rest of the section
  // stays, as the url shows.
  EXPECT_FALSE(logged["server"].isMember("password"));
  EXPECT_FALSE(logged["proxy"].isMember("password"));
  EXPECT_EQ(logged["server"]["url"].asString(), "https://velnor.example");
  EXPECT_EQ(logged["misc"]["language"].asString(), "de");
  // Searches all the captured lines, since another line than the "Config: " one could carry the
  // password as well.
  EXPECT_FALSE(logs_.HasContaining("S3cretPw"));
  EXPECT_FALSE(logs_.HasContaining("Pr0xyPw"));
}

TEST_F(UiOutputControllerTest, RatingDisplayedStoresTheTimeInSeconds) {
  // The clock is read before the call and again after the command has arrived, so the stamp must
  // lie between the two, ends included. A stamp in milliseconds would be far above the upper one.
  const Json::Int64 before = std::time(nullptr);
  controller_.RatingDisplayed();
  const Json::Value sent = OnlyCommand();
  const Json::Int64 after = std::time(nullptr);
  const Json::Value& stamp = sent["config_file"]["rating"]["last_displayed"];
  // Stops here if the stamp is missing or is text, for which the range checks below would have no
  // meaning.
  ASSERT_TRUE(stamp.isIntegral());
  EXPECT_GE(stamp.asInt64(), before);
  EXPECT_LE(stamp.asInt64(), after);
  EXPECT_FALSE(sent["need_confirmation"].asBool());
  // Needed beside the line above, because a missing member also reads as false.
  EXPECT_TRUE(sent.isMember("need_confirmation"));
  EXPECT_EQ(logs_.Count("UiOutputController: rating displayed", kLogInfo), 1);
}

// 20 -> 10; at 10 the dialog is switched off and the chance goes back to 20; no chance at all is
// the default 20, so twice from the defaults also ends switched off; an unreadable one counts as
// 0 and switches it off at once.
TEST_F(UiOutputControllerTest, ShowLessRatingLowersTheChanceThenSwitchesTheDialogOff) {
  // The test document starts with a chance of 20 and the dialog enabled, so this call halves the
  // chance and leaves "enabled" as it was.
  controller_.ShowLessRatingOftenDialog();
  EXPECT_EQ(Compact(OnlyCommand()["config_file"]["rating"]),
            R"({"enabled":true,"show_less":10})");
  // Only the record is cleared. The mirror keeps the 10 from the first call, and that is what
  // makes the second call switch the dialog off.
  core_.Clear();
  controller_.ShowLessRatingOftenDialog();
  EXPECT_EQ(Compact(OnlyCommand()["config_file"]["rating"]),
            R"({"enabled":false,"show_less":20})");
  EXPECT_EQ(logs_.Count("UiOutputController: show less rating dialog", kLogInfo), 2);

  // The chance can be missing in two ways, with an empty section or with no section at all, and
  // both must act like 20.
  for (const char* document : {R"({"rating":{}})", R"({})"}) {
    SCOPED_TRACE(document);
    ResetMirror(document);
    controller_.ShowLessRatingOftenDialog();
    // "enabled" does not appear yet: lowering the chance writes the chance alone, and the switch
    // is written when the dialog goes off.
    EXPECT_EQ(Compact(OnlyCommand()["config_file"]["rating"]), R"({"show_less":10})");
    core_.Clear();
    controller_.ShowLessRatingOftenDialog();
    EXPECT_EQ(Compact(OnlyCommand()["config_file"]["rating"]),
              R"({"enabled":false,"show_less":20})");
  }
  // The document lacks "enabled", so the false in the result was written by this single call.
  ResetMirror(R"({"rating":{"show_less":"x"}})");
  controller_.ShowLessRatingOftenDialog();
  EXPECT_EQ(Compact(OnlyCommand()["config_file"]["rating"]), R"({"enabled":false,"show_less":20})");
}

// The rating state is current at once, even when the core cannot be told; other changes wait
// for the core.
TEST_F(UiOutputControllerTest, WithoutCoreOnlyTheRatingChangeStaysInTheMirror) {
  // Stopped after SetUp has loaded the mirror, so both changes start from the complete test
  // document.
  core_.Stop();
  controller_.SaveRatingConfiguration(Parse(R"({"rating":{"enabled":false}})"));
  controller_.SaveContactSorting("name");
  // Both saves fail and say so; that the rating change is kept does not hide its failure.
  EXPECT_EQ(logs_.Count("Save configuration: failed.", kLogError), 2);
  // The test document has this set to true, so a false here can only come from the change that was
  // kept.
  EXPECT_FALSE(ConfigManager::Instance()->BoolSetting("rating", "enabled"));
  // The test document has no "contacts" section, so null means that the refused sorting left
  // nothing behind.
  EXPECT_TRUE(ConfigManager::Instance()->Setting("contacts", "sorting").isNull());
}

}  // namespace

namespace {

// The account words go to the account thread object unchanged; the core's own words do not.
TEST_F(UiOutputControllerTest, AccountWordsReachTheAccountThread) {
  ProfileManager manager;  // not started: the signal is what the worker would receive
  controller_.SetProfileManager(&manager);
  // Records each emission with its arguments, so the test needs no running worker to see what was
  // passed on.
  QSignalSpy spy(&manager, &ProfileManager::InConnectionStatusSignal);
  const Json::Value data = Parse(R"({"email":"ann@example.com","password":"S3cret"})");
  for (const char* word :
       {"signin_proceed", "quit", "schedule_meeting", "change_username_profile"}) {
    controller_.ConnectionStatus(word, data);
  }
  // These two words must not be passed on: six calls are made in all, and four signals are
  // expected.
  controller_.ConnectionStatus("not_logged_in", Json::Value());
  controller_.ConnectionStatus("signin", Json::Value());
  // Stops on a wrong count, because the loop below uses the signal's index in the list of four
  // expected words.
  ASSERT_EQ(spy.count(), 4);
  const QStringList expected = {"signin_proceed", "quit", "schedule_meeting",
                                "change_username_profile"};
  // Signals must come in the order of the calls, with the word as first argument and the data,
  // password included, as second.
  for (int i = 0; i < spy.count(); ++i) {
    EXPECT_EQ(spy.at(i).at(0).toString(), expected[i]);
    EXPECT_EQ(spy.at(i).at(1).value<Json::Value>(), data);
  }
  // Logged once for each word passed on, so the two words kept back add nothing to the count.
  EXPECT_EQ(logs_.Count("UiOutputController: receive connection status for communication with "
                        "profile manager",
                        kLogInfo),
            4);
  // The data holds a password, so the captured lines are searched for it one by one and a failing
  // line is printed.
  for (const std::string& line : logs_.Texts()) {
    EXPECT_EQ(line.find("S3cret"), std::string::npos) << line;
  }
}

}  // namespace
