// The velnor-core stand-in (build/bin/velnor-core), the test tool that plays the core for the
// other tests and the run command: what it answers, records, keeps and sends, its lock and its
// ends. It runs as a real process; this test plays velnor-gui's side of the pipes.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/named-event.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/single-instance-helper.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/recording-pipe.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace Json {
// Readable failures: gtest prints values through this.
static void PrintTo(const Value& value, std::ostream* out) {
  *out << WriteCompactJson(value);
}
}  // namespace Json

namespace {

using testsupport::ChildProcess;
using testsupport::CoreRecordPath;
using testsupport::Dirs;
using testsupport::ParseOrNull;
using testsupport::ReadJsonLines;
using testsupport::WaitFor;

constexpr auto kDeadline = std::chrono::seconds(30);

// One request on its own connection, as velnor-gui sends commands; null when unanswered.
// Quiet, so that this process forwards no log records of its own.
Json::Value Request(const std::string& pipe, const Json::Value& message) {
  Json::Value reply;
  if (SendPipeRequest(pipe, message, &reply, {.verbose = false}) != PipeRequestStatus::kOk) {
    return {};
  }
  return reply;
}

Json::Value Message(const std::string& json) {
  return testsupport::Parse(json);
}

bool CoreLockHeldByAnother() {
  SingleInstanceHelper probe;
  const bool held = probe.Acquire("core") && probe.AnotherInstanceHolds();
  probe.Release();
  return held;
}

std::string LogPath() {
  return Dirs().runtime + "/velnor-core.log";
}

std::vector<Json::Value> RecordedCommands() {
  return testsupport::CoreRecordLines("command");
}

Json::Value Recorded(const std::string& pipe, const Json::Value& message) {
  Json::Value line(Json::objectValue);
  line["type"] = "command";
  line["pipe"] = pipe;
  line["message"] = message;
  return line;
}

// velnor-gui's Application pipe, served here: keeps what arrives and answers "quit".
class FakeGuiPipe : public testsupport::RecordingPipe {
 public:
  FakeGuiPipe() : RecordingPipe(kApplicationPipe) { SetReply("quit", Message(R"({"status":"ok"})")); }
};

class CoreStandinTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (core_.Running()) {
      core_.Kill(SIGTERM);
      core_.Wait(kDeadline);
    }
  }

  // Starts the stand-in and waits until it answers on its control pipe.
  void StartCore(const std::vector<std::string>& args,
                 const std::string& program = testsupport::BinPath("velnor-core")) {
    program_ = program;
    ASSERT_TRUE(core_.Start(program, args));
    ASSERT_TRUE(
        WaitFor([] { return Control(R"({"type":"status"})")["status"] == "ok"; }, kDeadline));
  }

  static Json::Value Control(const std::string& json) { return testsupport::CoreControl(json); }

  ChildProcess core_;
  std::string program_;
};

TEST_F(CoreStandinTest, RecordsItsArgvAsTheFirstLine) {
  const std::vector<std::string> args{"--no-gui", "--no-service", "--command=\"join?room=abc\"",
                                      "--login-start"};
  StartCore(args);

  const std::vector<Json::Value> lines = ReadJsonLines(CoreRecordPath());
  ASSERT_FALSE(lines.empty());
  Json::Value argv(Json::arrayValue);
  argv.append(program_);
  for (const std::string& arg : args) argv.append(arg);
  EXPECT_EQ(lines[0]["type"], "argv");
  EXPECT_EQ(lines[0]["argv"], argv);
  EXPECT_EQ(lines[0]["pid"].asInt(), core_.Pid());
}

TEST_F(CoreStandinTest, AnswersTheInterfaceStartUpRequests) {
  StartCore({"--no-gui"});

  const Json::Value config = Request(kServicePipe, Message(R"({"type":"get_config_file"})"));
  EXPECT_EQ(config["status"], "ok");
  for (const char* section : {"server", "misc", "audio", "screen_sharing", "users_options",
                              "captions", "ai", "shortcuts", "logging"}) {
    EXPECT_TRUE(config["config_file"][section].isObject()) << section;
  }
  EXPECT_EQ(config["config_file"]["misc"]["launch_as_service"], false);
  EXPECT_EQ(config["config_file"]["shortcuts"]["fullscreen"],
            Message(R"({"enabled":true,"portable_text":"F11"})"));

  struct Case {
    const char* request;
    const char* reply;
  };
  const Case cases[] = {
      {R"({"type":"get_use_status"})",
       R"({"status":"ok","use_status":[{"type":"is_saas","saas":false},
                                         {"type":"first_boot","first":false},
                                         {"type":"visible_window_application","visible":true},
                                         {"type":"is_minimized_window_application",
                                          "is_minimized":false}]})"},
      {R"({"type":"get_grabber_restart_info"})",
       R"({"status":"ok","first_boot":false,
           "grab_info":{"grab_mode":"Desktop","grab_index":0,"follow_mouse":false}})"},
      {R"({"type":"gui_system_close"})", R"({"status":"ok"})"},
      {R"({"type":"gui_system_close","need_reply":false})", nullptr},
      {R"({"type":"visible_window_application","visible":true})", nullptr},  // never answered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // Behind each request on the same connection: a second one, whose answer must be the next
    // thing read, so a request that gets no answer shows as the second answer coming first.
    IPCClient client(false);
    ASSERT_TRUE(client.Connect(kServicePipe, true));
    ASSERT_TRUE(client.WriteJsonMessage(Message(c.request)));
    ASSERT_TRUE(client.WriteJsonMessage(Message(R"({"type":"get_log_path_sync"})")));
    ASSERT_TRUE(client.SetReadTimeout(kDeadline));
    Json::Value first;
    ASSERT_TRUE(client.ReadJsonMessage(&first));
    if (c.reply) {
      EXPECT_EQ(first, Message(c.reply));
      ASSERT_TRUE(client.ReadJsonMessage(&first));
    }
    EXPECT_EQ(first, Message(R"({"status":"ok","log_path":")" + Dirs().runtime + R"(/"})"));
  }

  const Json::Value devices =
      Request(kServicePipe, Message(R"({"type":"get_audio_devices_sync"})"));
  EXPECT_EQ(devices["status"], "ok");
  EXPECT_GE(devices["input"].size(), 1u);
  EXPECT_GE(devices["output"].size(), 1u);
  EXPECT_TRUE(devices["input"][0]["guid"].isString());
  EXPECT_TRUE(devices["input"][0]["name"].isString());
}

TEST_F(CoreStandinTest, StoresRecordsAndReportsAConfigurationChange) {
  FakeGuiPipe gui;
  gui.Serve();
  StartCore({"--no-gui"});
  Json::Value document =
      Request(kServicePipe, Message(R"({"type":"get_config_file"})"))["config_file"];
  ASSERT_TRUE(document.isObject());

  // A change without confirmation, then one with it: the change records come back in the
  // order of the settings, and only the second change is confirmed.
  document["misc"]["color_scheme"] = "dark";
  Json::Value quiet = Message(R"({"type":"update_config_file","need_confirmation":false})");
  quiet["config_file"] = document;
  EXPECT_EQ(Request(kServicePipe, quiet), Message(R"({"status":"ok"})"));

  document["server"]["password"] = "hunter22";
  document["audio"]["hold_music_enabled"] = false;
  Json::Value confirmed = Message(R"({"type":"update_config_file"})");
  confirmed["config_file"] = document;
  EXPECT_EQ(Request(kServicePipe, confirmed), Message(R"({"status":"ok"})"));

  ASSERT_TRUE(gui.WaitForCount(4));
  const std::vector<Json::Value> expected = {
      Message(R"({"type":"updated_configuration","configuration_type":"misc",
                  "configuration_key":"color_scheme","configuration_value":"dark"})"),
      Message(R"({"type":"updated_configuration","configuration_type":"audio",
                  "configuration_key":"hold_music_enabled","configuration_value":false})"),
      Message(R"({"type":"updated_configuration","configuration_type":"server",
                  "configuration_key":"password","configuration_value":"hunter22"})"),
      Message(R"({"type":"configuration_modification_reply","value":"ok"})"),
  };
  EXPECT_EQ(gui.Received(), expected);

  // Stored: the next fetch gives the new document, secrets included.
  EXPECT_EQ(Request(kServicePipe, Message(R"({"type":"get_config_file"})"))["config_file"],
            document);

  // Recorded exactly, with the password's value withheld from the file.
  Json::Value redacted = confirmed;
  redacted["config_file"]["server"]["password"] = "<redacted>";
  const std::vector<Json::Value> commands = RecordedCommands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[1], Recorded(kServicePipe, quiet));
  EXPECT_EQ(commands[2], Recorded(kServicePipe, redacted));

  // A document that is not an object is refused and changes nothing.
  EXPECT_EQ(Request(kServicePipe,
                    Message(R"({"type":"update_config_file","config_file":[1]})"))["status"],
            "error");
  EXPECT_EQ(Control(R"({"type":"get_config"})")["config_file"], document);
}

TEST_F(CoreStandinTest, AppendsEveryLogRecord) {
  StartCore({"--no-gui"});
  const std::vector<Json::Value> records = {
      Message(R"({"type":"log","msg":"CoreStandinTest: first","severity":1})"),
      Message(R"({"type":"log","msg":"CoreStandinTest: second \"quoted\"\nline","severity":4})"),
      Message(R"({"type":"log","msg":"CoreStandinTest: other connection","severity":2})"),
  };
  // velnor-gui's forwarder keeps one connection for all its records.
  IPCClient forwarder(false);
  ASSERT_TRUE(forwarder.Connect(kLogPipe, true));
  ASSERT_TRUE(forwarder.WriteJsonMessage(records[0]));
  ASSERT_TRUE(forwarder.WriteJsonMessage(records[1]));
  // Connections are served side by side: the next ones go once these two are in.
  ASSERT_TRUE(WaitFor([&] { return ReadJsonLines(LogPath()).size() >= 2; }, kDeadline));
  ASSERT_EQ(SendPipeRequest(kLogPipe, Message(R"({"type":"not_a_log","msg":"x"})"), nullptr,
                            {.verbose = false}),
            PipeRequestStatus::kOk);
  ASSERT_EQ(SendPipeRequest(kLogPipe, records[2], nullptr, {.verbose = false}),
            PipeRequestStatus::kOk);

  std::vector<Json::Value> ours;
  ASSERT_TRUE(WaitFor(
      [&] {
        ours.clear();
        for (const Json::Value& line : ReadJsonLines(LogPath())) {
          if (line["msg"].asString().starts_with("CoreStandinTest:")) ours.push_back(line);
        }
        return ours.size() >= records.size();
      },
      kDeadline));
  EXPECT_EQ(ours, records);
  EXPECT_EQ(ReadJsonLines(LogPath()).size(), records.size()) << "the refused record was kept";
}

TEST_F(CoreStandinTest, HoldsTheCoreLockUntilItStops) {
  const std::string servicePipe = Dirs().runtime + "/" + kServicePipe;
  const std::vector<std::pair<std::string, std::function<void()>>> stops = {
      {"SIGTERM", [&] { core_.Kill(SIGTERM); }},
      {"stop_service",
       [&] {
         EXPECT_EQ(
             Request(kServicePipe, Message(R"({"type":"stop_service","need_reply":true})")),
             Message(R"({"status":"ok"})"));
       }},
      // A test that forgets to stop it removes its folders: the stand-in does not linger.
      {"pipes removed", [&] { std::filesystem::remove(servicePipe); }},
  };
  for (const auto& [name, stop] : stops) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(CoreLockHeldByAnother());
    StartCore({"--no-gui"});
    EXPECT_TRUE(CoreLockHeldByAnother());
    stop();
    EXPECT_EQ(core_.Wait(kDeadline), 0);
    EXPECT_FALSE(CoreLockHeldByAnother());
    EXPECT_FALSE(std::filesystem::exists(servicePipe));
  }
}

TEST_F(CoreStandinTest, ASecondStartHandsItsCommandToTheInterface) {
  FakeGuiPipe gui;
  gui.Serve();
  StartCore({"--no-gui"});
  ChildProcess second;
  ASSERT_TRUE(second.Start(testsupport::BinPath("velnor-core"),
                           {"--no-service", "--command=\"join?room=abc\""}));
  EXPECT_EQ(second.Wait(kDeadline), 0);

  ASSERT_TRUE(gui.WaitForCount(2));
  EXPECT_EQ(gui.Received()[0], Message(R"({"type":"second_launch_display_gui"})"));
  EXPECT_EQ(gui.Received()[1], Message(R"({"type":"command","command":"join?room=abc"})"));
  const std::vector<Json::Value> lines = ReadJsonLines(CoreRecordPath());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["argv"][2], "--command=\"join?room=abc\"");
  EXPECT_EQ(lines[1]["second_instance"], true);
  EXPECT_TRUE(CoreLockHeldByAnother()) << "the first stand-in keeps the lock";
}

TEST_F(CoreStandinTest, ControlPipeWritesOnTheApplicationPipe) {
  FakeGuiPipe gui;
  gui.Serve();
  StartCore({"--no-gui"});

  EXPECT_EQ(Control(R"({"type":"send","message":{"type":"show_notification","message":"hi"}})"),
            Message(R"({"status":"ok"})"));
  EXPECT_EQ(Control(R"({"type":"send","message":{"type":"quit","to_restart":true}})"),
            Message(R"({"status":"ok","reply":{"status":"ok"}})"));
  ASSERT_TRUE(gui.WaitForCount(2));
  EXPECT_EQ(gui.Received()[0], Message(R"({"type":"show_notification","message":"hi"})"));
  EXPECT_EQ(gui.Received()[1], Message(R"({"type":"quit","to_restart":true})"));

  // One setting changed: kept in the document; a section that is not an object is refused.
  EXPECT_EQ(
      Control(
          R"({"type":"set_config","section":"server","key":"url","value":"https://b.example"})"),
      Message(R"({"status":"ok"})"));
  EXPECT_EQ(Control(R"({"type":"get_config"})")["config_file"]["server"]["url"],
            "https://b.example");
  EXPECT_EQ(Control(R"({"type":"set_config","section":"server","key":"url"})")["status"], "error");

  // A canned answer replaces a command's handling; null withholds the reply.
  EXPECT_EQ(
      Control(R"({"type":"set_answer","command":"get_use_status","reply":{"status":"error"}})"),
      Message(R"({"status":"ok"})"));
  EXPECT_EQ(Request(kServicePipe, Message(R"({"type":"get_use_status"})")),
            Message(R"({"status":"error"})"));
  Control(R"({"type":"set_answer","command":"get_use_status","reply":null})");
  EXPECT_TRUE(Request(kServicePipe, Message(R"({"type":"get_use_status"})")).isNull());

  EXPECT_EQ(Control(R"({"type":"send","message":"quit"})")["status"], "error");
  EXPECT_EQ(Control(R"({"type":"exit"})"), Message(R"({"status":"ok"})"));
  EXPECT_EQ(core_.Wait(kDeadline), 0);
}

// The session's running time, as the core tells it while the session runs: from "00:00", on
// past the first second, until the session's end stops it.
TEST_F(CoreStandinTest, TheSessionClockCountsUntilTheSessionEnds) {
  FakeGuiPipe gui;
  gui.Serve();
  StartCore({"--no-gui"});

  const Json::Value started = Control(R"({"type":"session_clock","every_ms":100})");
  EXPECT_EQ(started["status"], "ok");
  EXPECT_EQ(started["running"], true);
  std::vector<std::string> told;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        told.clear();
        for (const Json::Value& message : gui.Received()) {
          if (message["type"] == "duration_session") {
            told.push_back(message["duration_session"]["duration"].asString());
          }
        }
        return !told.empty() && told.back() == "00:01";
      },
      kDeadline, std::chrono::milliseconds(20)))
      << (told.empty() ? "no running time told" : "still at " + told.back());
  EXPECT_EQ(told.front(), "00:00");
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << "the running time went back";

  // The session's end stops the clock.
  EXPECT_EQ(Control(R"({"type":"send","message":{"type":"session_id","session_id":""}})"),
            Message(R"({"status":"ok"})"));
  const Json::Value stopped = Control(R"({"type":"session_clock","stop":true})");
  EXPECT_EQ(stopped["was_running"], false);
  EXPECT_EQ(stopped["running"], false);
  EXPECT_EQ(Control(R"({"type":"session_clock","every_ms":5})")["status"], "error");
  EXPECT_EQ(Control(R"({"type":"exit"})"), Message(R"({"status":"ok"})"));
  EXPECT_EQ(core_.Wait(kDeadline), 0);
}

// The event-bus link, once the stand-in answers for it: a signalling restart opens it, a stop
// closes it with the sign-out flag the stop carried; a stop while it is closed tells nothing.
TEST_F(CoreStandinTest, TheEventBusLinkOpensAndClosesWithTheSignallingCommands) {
  FakeGuiPipe gui;
  gui.Serve();
  StartCore({"--no-gui"});
  EXPECT_EQ(Control(R"({"type":"event_bus","answer":true,"delay_ms":0})")["open"], false);
  EXPECT_EQ(Control(R"({"type":"event_bus","answer":"yes"})")["status"], "error");
  // Each command on a connection of its own, handled once the one before has been recorded.
  const auto tell = [](const char* json) {
    const size_t before = RecordedCommands().size();
    return SendPipeRequest(kServicePipe, Message(json), nullptr, {.verbose = false}) ==
               PipeRequestStatus::kOk &&
           testsupport::WaitFor([&] { return RecordedCommands().size() > before; }, kDeadline,
                                std::chrono::milliseconds(20));
  };
  ASSERT_TRUE(tell(R"({"type":"signaling_server","command":"stop"})"));
  ASSERT_TRUE(tell(R"({"type":"signaling_server","command":"restart"})"));
  ASSERT_TRUE(gui.WaitForCount(1));
  ASSERT_TRUE(tell(R"({"type":"signaling_server","command":"stop","is_signout":true})"));
  ASSERT_TRUE(gui.WaitForCount(2));
  EXPECT_EQ(gui.Received()[0],
            Message(R"({"type":"update_connection_infos",
                        "connection_infos":{"type":"vertx_open","is_signout":false}})"));
  EXPECT_EQ(gui.Received()[1],
            Message(R"({"type":"update_connection_infos",
                        "connection_infos":{"type":"vertx_close","is_signout":true}})"));
  // Closed now: the reply says so, and the first stop above told nothing (two messages only,
  // the second the close).
  EXPECT_EQ(Control(R"({"type":"event_bus","answer":false})")["open"], false);
  EXPECT_EQ(gui.Received().size(), 2u);
  EXPECT_EQ(Control(R"({"type":"exit"})"), Message(R"({"status":"ok"})"));
  EXPECT_EQ(core_.Wait(kDeadline), 0);
}

// A participant's events, written on velnor-gui's input pipe as the core relays them: each
// wrapped as a "message_event", in order, velnor-gui's answers handed back; malformed commands
// write nothing.
TEST_F(CoreStandinTest, InputSendWritesParticipantsEventsOnTheInputPipe) {
  testsupport::RecordingPipe input(kInputMessagePipe);
  input.SetReply("message_event", Message(R"({"status":"ok"})"));
  input.Serve();
  StartCore({"--no-gui"});

  for (const char* refused : {
           R"({"type":"input_send"})",
           R"({"type":"input_send","events":[]})",
           R"({"type":"input_send","events":{"type":"mousemove"}})",
           R"({"type":"input_send","events":[{"type":"mousemove"},"mouseup"]})",
           R"({"type":"input_send","events":[{"type":"mousemove"}],"interval_ms":-1})",
           R"({"type":"input_send","events":[{"type":"mousemove"}],"interval_ms":1001})",
           R"({"type":"input_send","events":[{"type":"mousemove"}],"interval_ms":"5"})",
       }) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(Control(refused)["status"], "error");
  }

  const Json::Value reply = Control(R"({"type":"input_send","interval_ms":5,"events":[
      {"session_token":"peer-a","type":"mousemove","x":0.25,"y":0.5},
      {"session_token":"peer-a","type":"mousedown","btn":1,"x":0.25,"y":0.5,
       "interaction_mode":{"type":"draw"}},
      {"session_token":"peer-a","type":"mouseup","btn":1,"x":0.3,"y":0.5,
       "interaction_mode":{"type":"draw"}}]})");
  EXPECT_EQ(reply, Message(R"({"status":"ok","sent":3,"replies":[
      {"status":"ok"},{"status":"ok"},{"status":"ok"}]})"));
  ASSERT_TRUE(input.WaitForCount(3));
  EXPECT_EQ(input.Received(), (std::vector<Json::Value>{
      Message(R"({"type":"message_event","data":
          {"session_token":"peer-a","type":"mousemove","x":0.25,"y":0.5}})"),
      Message(R"({"type":"message_event","data":{"session_token":"peer-a","type":"mousedown",
          "btn":1,"x":0.25,"y":0.5,"interaction_mode":{"type":"draw"}}})"),
      Message(R"({"type":"message_event","data":{"session_token":"peer-a","type":"mouseup",
          "btn":1,"x":0.3,"y":0.5,"interaction_mode":{"type":"draw"}}})")}))
      << "the refused commands wrote nothing";
}

// A participant's file the core has received: written into the received-files folder under a
// name not yet taken (never through a link), then offered in the chat as a file on this
// machine; a command that names no participant, a name with a folder in it or no content is
// refused, and writes nothing.
TEST_F(CoreStandinTest, AReceivedFileIsWrittenAndOfferedInTheChat) {
  namespace fs = std::filesystem;
  const std::string folder = Dirs().root + "/received";
  fs::create_directories(folder);
  // Taken names: a file, and a link that must not be written through.
  testsupport::WriteFile(folder + "/notes.txt", "earlier");
  fs::create_symlink(Dirs().root + "/elsewhere.txt", folder + "/notes (1).txt");
  FakeGuiPipe gui;
  gui.Serve();
  StartCore({"--no-gui", "--config-set", "files/received_files_path=\"" + folder + "\""});

  for (const char* refused : {
           R"({"type":"chat_file_received","file_name":"notes","text":"x"})",
           R"({"type":"chat_file_received","session_token":"ada","text":"x"})",
           R"({"type":"chat_file_received","session_token":"ada","file_name":"../notes",)"
           R"("text":"x"})",
           R"({"type":"chat_file_received","session_token":"ada","file_name":"..","text":"x"})",
           R"({"type":"chat_file_received","session_token":"ada","file_name":"notes",)"
           R"("file_extension":"/.txt","text":"x"})",
           R"({"type":"chat_file_received","session_token":"ada","file_name":"notes"})",
           R"({"type":"chat_file_received","session_token":"ada","file_name":"notes","text":7})",
       }) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(Control(refused)["status"], "error");
  }
  const Json::Value reply = Control(R"({"type":"chat_file_received","session_token":"ada",
      "file_name":"notes","file_extension":".txt","file_type_mime":"text/plain",
      "text":"from Ada\n"})");
  ASSERT_EQ(reply["status"], "ok") << WriteCompactJson(reply);
  const std::string path = folder + "/notes (2).txt";
  EXPECT_EQ(reply["path"], path);
  EXPECT_EQ(testsupport::ReadFile(path), "from Ada\n");
  EXPECT_EQ(testsupport::ReadFile(folder + "/notes.txt"), "earlier");
  EXPECT_FALSE(fs::exists(Dirs().root + "/elsewhere.txt")) << "written through the link";
  ASSERT_TRUE(gui.WaitForCount("chat_file", 1));
  const std::vector<Json::Value> offered = gui.OfType("chat_file");
  ASSERT_EQ(offered.size(), 1u) << "a refused command offered a file";
  EXPECT_EQ(offered[0], Message(R"({"type":"chat_file","session_token":"ada","data":{
      "type":"downloadable_file","key":"id-received-1","file_path":")" + folder + R"x(/",
      "file_name":"notes (2)","file_extension":".txt","file_type_mime":"text/plain",
      "file_size":9}})x"));
}

// A join request's answer from velnor-gui goes to the client of the user its "uid" names, as
// that client's core hands it over; other users' clients, unknown users and other actions get
// nothing. The client here is this test's own pipe, in the test's runtime folder.
TEST_F(CoreStandinTest, AJoinRequestAnswerGoesToTheClientOfItsUser) {
  FakeGuiPipe client;
  client.Serve();
  StartCore({"--no-gui"});
  EXPECT_EQ(Control(R"({"type":"peer_client","runtime_dir":"/tmp"})")["status"], "error");
  EXPECT_EQ(Control(R"({"type":"peer_client","uid":"u-rey","runtime_dir":"run"})")["status"],
            "error");
  Json::Value peer = Message(R"({"type":"peer_client","uid":"u-rey"})");
  peer["runtime_dir"] = Dirs().runtime;
  ASSERT_EQ(testsupport::CoreControl(peer)["status"], "ok");

  // One after another: the stand-in serves each connection on a thread of its own, so the next
  // one leaves once this one has been handled (routed, or recorded when nothing is routed).
  const auto send = [](const std::string& data) {
    const size_t commands = testsupport::CoreCommands("contact_message").size();
    const size_t routed = testsupport::CoreRecordLines("peer_delivery").size();
    const bool answer = data.find("join_session_request_") != std::string::npos;
    return SendPipeRequest(
               kServicePipe,
               Message(R"({"type":"contact_message","need_reply":false,"data":)" + data + "}"),
               nullptr, {.verbose = false}) == PipeRequestStatus::kOk &&
           WaitFor(
               [&] {
                 return answer ? testsupport::CoreRecordLines("peer_delivery").size() > routed
                               : testsupport::CoreCommands("contact_message").size() > commands;
               },
               kDeadline);
  };
  const std::string host = R"("sender_uid":"u-host","sender_email":"host@x.io","sender_username":"Host")";
  ASSERT_TRUE(send(R"({"action":"join_session_request_not_accepted","uid":"u-nobody",)" + host + "}"));
  ASSERT_TRUE(send(R"({"action":"invite_contact_not_accepted","uid":"u-rey",)" + host + "}"));
  ASSERT_TRUE(send(R"({"action":"join_session_request_accepted","uid":"u-rey","email":"rey@x.io",)" +
                   host + R"(,"meeting_token":"m-1"})"));
  ASSERT_TRUE(send(R"({"action":"join_session_request_not_accepted","uid":"u-rey",)" + host + "}"));
  ASSERT_TRUE(client.WaitForCount(2));
  EXPECT_EQ(client.Received()[0],
            Message(R"({"type":"message_contact","data":{"output":{},"input":{
                "action":"join_session_request_accepted","uid":"u-rey","email":"rey@x.io",)" +
                    host + R"(,"meeting_token":"m-1","status":"ok"}}})"));
  EXPECT_EQ(client.Received()[1]["data"]["input"]["action"], "join_session_request_not_accepted");
  std::string deliveries;
  for (const Json::Value& line : testsupport::CoreRecordLines("peer_delivery")) {
    deliveries += line["uid"].asString() + " " + line["action"].asString() + " " +
                  (line["delivered"].asBool() ? "delivered" : "dropped") + "\n";
  }
  EXPECT_EQ(deliveries,
            "u-nobody join_session_request_not_accepted dropped\n"
            "u-rey join_session_request_accepted delivered\n"
            "u-rey join_session_request_not_accepted delivered\n");
  EXPECT_EQ(client.Received().size(), 2u);
}

// The participants the stand-in told velnor-gui of are what it answers "get_users_list" with:
// velnor-gui rebuilds its participants from that answer when its input controller starts.
TEST_F(CoreStandinTest, AnswersTheUsersListWithTheParticipantsItAnnounced) {
  FakeGuiPipe gui;
  gui.Serve();
  StartCore({"--no-gui"});

  const std::string ann =
      R"("username":"Ann","color":"#f00","privileges":"user","inputToken":false,)"
      R"("session_token":"A","connection_type":"web")";
  const std::string bob =
      R"("username":"Bob","color":"#0f0","privileges":"user","inputToken":false,)"
      R"("session_token":"B","connection_type":"native")";
  const std::string me =
      R"("username":"Me","color":"#00f","privileges":"host","inputToken":true,)"
      R"("session_token":"0","connection_type":"local")";
  struct Step {
    std::string message;  // sent to velnor-gui; empty: nothing sent
    std::string users;    // the list afterwards
  };
  const Step steps[] = {
      {"", "[]"},
      {R"({"type":"add_remote_user",)" + ann + "}", "[{" + ann + "}]"},
      {R"({"type":"add_remote_user",)" + bob + "}", "[{" + ann + "},{" + bob + "}]"},
      // The same token again: the new description in the old one's place.
      {R"({"type":"add_remote_user","username":"Ann 2","color":"#f00","privileges":"user",)"
       R"("inputToken":false,"session_token":"A","connection_type":"web"})",
       R"([{"username":"Ann 2","color":"#f00","privileges":"user","inputToken":false,)"
       R"("session_token":"A","connection_type":"web"},{)" + bob + "}]"},
      {R"({"type":"change_name","from":"B","to":"Bea"})",
       R"([{"username":"Ann 2","color":"#f00","privileges":"user","inputToken":false,)"
       R"("session_token":"A","connection_type":"web"},)"
       R"({"username":"Bea","color":"#0f0","privileges":"user","inputToken":false,)"
       R"("session_token":"B","connection_type":"native"}])"},
      {R"({"type":"change_privileges","from":"A","privileges":"spectator"})",
       R"([{"username":"Ann 2","color":"#f00","privileges":"spectator","inputToken":false,)"
       R"("session_token":"A","connection_type":"web"},)"
       R"({"username":"Bea","color":"#0f0","privileges":"user","inputToken":false,)"
       R"("session_token":"B","connection_type":"native"}])"},
      {R"({"type":"add_remote_user",)" + me + "}",
       R"([{"username":"Ann 2","color":"#f00","privileges":"spectator","inputToken":false,)"
       R"("session_token":"A","connection_type":"web"},)"
       R"({"username":"Bea","color":"#0f0","privileges":"user","inputToken":false,)"
       R"("session_token":"B","connection_type":"native"},{)" + me + "}]"},
      {R"({"type":"remove_all_remote_users_except_local_user"})", "[{" + me + "}]"},
      {R"({"type":"add_remote_user",)" + ann + "}", "[{" + me + "},{" + ann + "}]"},
      {R"({"type":"show_notification","message":"hi"})", "[{" + me + "},{" + ann + "}]"},
      // Without a token velnor-gui refuses the description; the list does not take it either.
      {R"({"type":"add_remote_user","username":"Nobody"})", "[{" + me + "},{" + ann + "}]"},
      {R"({"type":"remove_remote_user","session_token":"A"})", "[{" + me + "}]"},
      {R"({"type":"remove_all_remote_users"})", "[]"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.message);
    if (!step.message.empty()) {
      Json::Value send(Json::objectValue);
      send["type"] = "send";
      send["message"] = Message(step.message);
      ASSERT_EQ(testsupport::CoreControl(send)["status"], "ok");
    }
    Json::Value expected = Message(R"({"status":"ok"})");
    expected["users_list"] = Message(step.users);
    const Json::Value answer = Request(kServicePipe, Message(R"({"type":"get_users_list"})"));
    EXPECT_EQ(answer, expected) << WriteCompactJson(answer);
  }
}

// velnor-gui's "close_session" (the End button) ends the session as the core does: the
// participants removed, the session's id cleared, then the captions' session over; what has
// nothing of a session to end says nothing. The captions switch is told back to everyone on the
// same queue, so the answer to a last switch shows that nothing more came before it.
TEST_F(CoreStandinTest, EndsTheSessionItIsToldToClose) {
  FakeGuiPipe gui;
  gui.Serve();
  StartCore({"--no-gui"});
  const auto say = [](const std::string& json) {
    Json::Value send(Json::objectValue);
    send["type"] = "send";
    send["message"] = Message(json);
    return testsupport::CoreControl(send)["status"] == "ok";
  };
  // Answered once handled: the pipe serves its connections side by side, and the next command
  // must not overtake this one.
  const auto command = [](const std::string& json) {
    Json::Value message = Message(json);
    message["need_reply"] = true;
    return Request(kServicePipe, message) == Message(R"({"status":"ok"})");
  };
  const std::string ann =
      R"({"type":"add_remote_user","username":"Ann","color":"#f00","privileges":"user",)"
      R"("inputToken":false,"session_token":"A","connection_type":"web"})";
  const std::string on = R"({"type":"captions_enable","enabled":true})";
  const std::string off = R"({"type":"captions_enable","enabled":false})";
  const std::string onToGui = R"({"type":"captions_state","enabled":true})";
  const std::string offToGui = R"({"type":"captions_state","enabled":false})";
  const std::string ended = R"({"type":"captions_state","enabled":false,"ended":true})";
  const std::string removed = R"({"type":"remove_all_remote_users"})";
  const std::string cleared = R"({"type":"session_id","session_id":""})";
  const struct {
    const char* name;
    std::vector<std::string> before;  // said to velnor-gui first
    std::vector<std::string> switches;  // the user's captions switches in the session
    std::vector<std::string> end;       // what "close_session" tells velnor-gui
  } cases[] = {
      {"participants and captions",
       {R"({"type":"session_id","session_id":"s-1"})", ann,
        R"({"type":"add_remote_user","username":"Me","color":"#00f","privileges":"host",)"
        R"("inputToken":true,"session_token":"0","connection_type":"local"})"},
       {on},
       {removed, cleared, ended}},
      {"nobody joined", {R"({"type":"session_id","session_id":"s-2"})"}, {}, {cleared}},
      // Captions switched off within the session: their session still ends with it.
      {"captions on and off", {R"({"type":"session_id","session_id":"s-3"})", ann}, {on, off},
       {removed, cleared, ended}},
      {"no session", {}, {}, {}},
      {"participants without a session id", {ann}, {}, {removed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui.Clear();
    std::vector<Json::Value> expected;
    for (const std::string& message : c.before) {
      ASSERT_TRUE(say(message));
      expected.push_back(Message(message));
    }
    for (const std::string& flip : c.switches) {
      ASSERT_TRUE(command(flip));
      expected.push_back(Message(flip == on ? onToGui : offToGui));
    }
    ASSERT_TRUE(command(R"({"type":"close_session","quit_vn":false})"));
    for (const std::string& message : c.end) expected.push_back(Message(message));
    // Told once: a second close finds nothing left to end.
    ASSERT_TRUE(command(R"({"type":"close_session","quit_vn":false})"));
    ASSERT_TRUE(command(off));
    expected.push_back(Message(offToGui));
    ASSERT_TRUE(gui.WaitForCount(expected.size()));
    EXPECT_EQ(gui.Received(), expected);
    EXPECT_EQ(Request(kServicePipe, Message(R"({"type":"get_users_list"})"))["users_list"],
              Message("[]"));
  }
  EXPECT_TRUE(core_.Running()) << "ending a session without quitting leaves the core running";
}

// "close_session" with "quit_vn" true, as when the user quits while hosting: the session ends
// first, then the core stops as on "stop_service".
TEST_F(CoreStandinTest, QuittingWhileHostingEndsTheSessionThenStops) {
  FakeGuiPipe gui;
  gui.Serve();
  StartCore({"--no-gui"});
  Json::Value send(Json::objectValue);
  send["type"] = "send";
  send["message"] = Message(R"({"type":"session_id","session_id":"s-q"})");
  ASSERT_EQ(testsupport::CoreControl(send)["status"], "ok");
  send["message"] =
      Message(R"({"type":"add_remote_user","username":"Ann","color":"#f00","privileges":"user",)"
              R"("inputToken":false,"session_token":"A","connection_type":"web"})");
  ASSERT_EQ(testsupport::CoreControl(send)["status"], "ok");
  ASSERT_EQ(SendPipeRequest(kServicePipe, Message(R"({"type":"close_session","quit_vn":true})"),
                            nullptr, {.verbose = false}),
            PipeRequestStatus::kOk);
  EXPECT_EQ(core_.Wait(kDeadline), 0);
  EXPECT_FALSE(CoreLockHeldByAnother());
  const std::vector<Json::Value> received = gui.Received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[2], Message(R"({"type":"remove_all_remote_users"})"));
  EXPECT_EQ(received[3], Message(R"({"type":"session_id","session_id":""})"));
}

// A scene that plays again: each pass waits for its milestone anew, and a repeated line stops
// once its "until" comes. A pass that waits for nothing is refused.
TEST_F(CoreStandinTest, AScenePlaysAgainAndARepeatStopsAtItsMilestone) {
  FakeGuiPipe gui;
  gui.Serve();
  const std::string scene = Dirs().root + "/scene.jsonl";
  testsupport::WriteFile(
      scene,
      R"({"wait_for": "command:device_check_run",)"
      R"( "message": {"type": "show_notification", "message": "start"}})"
      "\n"
      R"({"repeat": 100000, "every_ms": 20, "until": "command:close_session",)"
      R"( "message": {"type": "show_notification", "message": "tick"}})"
      "\n"
      R"({"again": true})"
      "\n");
  StartCore({"--no-gui", "--script", scene});
  const auto command = [](const char* type) {
    Json::Value message(Json::objectValue);
    message["type"] = type;
    message["need_reply"] = true;
    return Request(kServicePipe, message)["status"] == "ok";
  };
  const auto texts = [&] {
    std::vector<std::string> seen;
    for (const Json::Value& message : gui.Received()) seen.push_back(message["message"].asString());
    return seen;
  };
  const auto count = [&](const std::string& text) {
    const std::vector<std::string> seen = texts();
    return static_cast<size_t>(std::count(seen.begin(), seen.end(), text));
  };
  const auto agains = [] {
    size_t n = 0;
    for (const Json::Value& line : testsupport::CoreRecordLines("script")) {
      n += line["again"] == true;
    }
    return n;
  };
  std::vector<size_t> ticksAtEnd;
  for (size_t pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(command("device_check_run"));
    const size_t before = count("tick");
    ASSERT_TRUE(WaitFor([&] { return count("start") == pass && count("tick") >= before + 3; },
                        kDeadline));
    ASSERT_TRUE(command("close_session"));
    ASSERT_TRUE(WaitFor([&] { return agains() == pass; }, kDeadline));
    // Played once a pass: a milestone kept from an earlier pass would start the next at once.
    EXPECT_EQ(count("start"), pass);
    ticksAtEnd.push_back(count("tick"));
  }
  // No tick of the first pass after its end: the second pass's "start" follows them.
  const std::vector<std::string> seen = texts();
  ASSERT_GT(seen.size(), ticksAtEnd[0] + 1);
  EXPECT_EQ(seen[ticksAtEnd[0] + 1], "start");
  EXPECT_EQ(count("tick"), ticksAtEnd[1]);

  core_.Kill(SIGTERM);
  core_.Wait(kDeadline);
  const std::string idle = Dirs().root + "/idle.jsonl";
  testsupport::WriteFile(idle, R"({"message": {"type": "show_notification", "message": "x"}})"
                               "\n"
                               R"({"again": true})"
                               "\n");
  ASSERT_TRUE(core_.Start(testsupport::BinPath("velnor-core"), {"--no-gui", "--script", idle}));
  EXPECT_EQ(core_.Wait(kDeadline), 2);
}

// Plays velnor-gui for the stand-in: writes its arguments, serves the Application pipe, says it
// is ready, and leaves with code 7 when told to quit.
VELNOR_CHILD(fake_gui) {
  const std::string runtime = std::getenv("VELNOR_RUNTIME_DIR");
  Json::Value argv(Json::arrayValue);
  for (const std::string& arg : args) argv.append(arg);
  std::ofstream(runtime + "/gui-argv.json") << WriteCompactJson(argv);

  const std::string record = runtime + "/gui-messages.jsonl";
  FakeGuiPipe pipe;
  pipe.OnMessage([&](const Json::Value& message) {
    std::ofstream(record, std::ios::app) << WriteCompactJson(message) << "\n";
  });
  pipe.Serve();

  NamedEvent ready;
  if (!ready.Create(kGuiReadyEvent, false) || !ready.Set()) return 3;
  if (!pipe.WaitForType("quit", std::chrono::seconds(60))) return 4;
  // Leaves only once the answer to "quit" is out.
  if (!pipe.WaitForHandled(pipe.Received().size())) return 5;
  return 7;
}

TEST_F(CoreStandinTest, StartsTheInterfaceAndHandsItTheCommand) {
  // velnor-core starts the velnor-gui of its own folder: a copy of the stand-in beside a
  // velnor-gui that runs this test executable as the fake interface.
  const std::string folder = Dirs().root + "/bin";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(testsupport::BinPath("velnor-core"), folder + "/velnor-core");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  testsupport::WriteFile(folder + "/velnor-gui",
                         "#!/bin/sh\nexec '" + self + "' --velnor-child fake_gui \"$@\"\n");
  std::filesystem::permissions(folder + "/velnor-gui", std::filesystem::perms::owner_all);

  StartCore({"--no-service", "--command=\"join?room=abc\"", "--gui-arg", "--first-boot"},
            folder + "/velnor-core");
  const std::string messages = Dirs().runtime + "/gui-messages.jsonl";
  ASSERT_TRUE(WaitFor([&] { return !ReadJsonLines(messages).empty(); }, kDeadline));
  EXPECT_EQ(ParseOrNull(testsupport::ReadFile(Dirs().runtime + "/gui-argv.json")),
            Message(R"(["--init","--first-boot"])"));
  EXPECT_EQ(ReadJsonLines(messages)[0], Message(R"({"type":"command","command":"join?room=abc"})"));

  // velnor-gui asks for its own restart: told to quit for a restart, then started anew.
  ASSERT_EQ(SendPipeRequest(kServicePipe, Message(R"({"type":"restart_gui"})"), nullptr,
                            {.verbose = false}),
            PipeRequestStatus::kOk);
  ASSERT_TRUE(WaitFor(
      [&] {
        return ParseOrNull(testsupport::ReadFile(Dirs().runtime + "/gui-argv.json")) ==
                   Message(R"(["--restart-gui","--first-boot"])") &&
               Control(R"({"type":"status"})")["gui_ready"] == true;
      },
      kDeadline));
  // A second interface is never started beside a running one.
  EXPECT_EQ(Control(R"({"type":"start_gui"})")["status"], "error");

  EXPECT_EQ(Control(R"({"type":"quit_gui"})"),
            Message(R"({"status":"ok","reply":{"status":"ok"},"exit_code":7})"));
  const Json::Value status = Control(R"({"type":"status"})");
  EXPECT_EQ(status["gui_running"], false);
  EXPECT_EQ(status["gui_exit_code"], 7);
  // Once it has ended, a test may start it again, as a user starts the program again.
  ASSERT_EQ(Control(R"({"type":"start_gui"})")["status"], "ok");
  ASSERT_TRUE(WaitFor([&] { return Control(R"({"type":"status"})")["gui_ready"] == true; },
                      kDeadline));
  EXPECT_EQ(ParseOrNull(testsupport::ReadFile(Dirs().runtime + "/gui-argv.json")),
            Message(R"(["--init","--first-boot"])"));
  EXPECT_EQ(Control(R"({"type":"quit_gui"})")["exit_code"], 7);

  std::vector<std::string> events;
  for (const Json::Value& line : ReadJsonLines(CoreRecordPath())) {
    if (line["type"] != "command") events.push_back(line["type"].asString());
  }
  EXPECT_EQ(events, (std::vector<std::string>{"argv", "gui_ready", "gui_exited", "gui_ready",
                                              "gui_exited", "gui_ready", "gui_exited"}));
  EXPECT_EQ(ReadJsonLines(messages), (std::vector<Json::Value>{
                                         Message(R"({"type":"command","command":"join?room=abc"})"),
                                         Message(R"({"type":"quit","to_restart":true})"),
                                         Message(R"({"type":"quit"})"),
                                         Message(R"({"type":"quit"})"),
                                     }))
      << "the command reaches only the first interface";
  EXPECT_TRUE(core_.Running()) << "without --exit-with-gui the stand-in outlives the interface";
}

// A velnor-gui that dies before it is ready ends the stand-in too: a stand-in left behind
// would hold the lock "core", and every later start would hand its command to nobody.
TEST_F(CoreStandinTest, EndsWhenTheInterfaceDiesBeforeItIsReady) {
  const std::string folder = Dirs().root + "/bin";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(testsupport::BinPath("velnor-core"), folder + "/velnor-core");
  testsupport::WriteFile(folder + "/velnor-gui", "#!/bin/sh\nexit 9\n");
  std::filesystem::permissions(folder + "/velnor-gui", std::filesystem::perms::owner_all);
  const struct {
    const char* name;
    std::string program;
    std::map<std::string, std::string> env;
    std::optional<int> guiCode;  // when known
  } cases[] = {
      {"interface that exits at once", folder + "/velnor-core", {}, 9},
      // The real interface without a display: Qt aborts before anything is shown.
      {"real interface without a display",
       testsupport::BinPath("velnor-core"),
       {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", "xcb"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SpawnOptions options;
    options.env = c.env;
    ASSERT_TRUE(core_.Start(c.program, {}, options));
    EXPECT_EQ(core_.Wait(kDeadline), 1);
    EXPECT_FALSE(CoreLockHeldByAnother()) << "the next start must find the core gone";

    std::vector<std::string> events;
    Json::Value exited;
    for (const Json::Value& line : ReadJsonLines(CoreRecordPath())) {
      if (line["type"] == "command") continue;
      events.push_back(line["type"].asString());
      if (line["type"] == "gui_exited") exited = line;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"argv", "gui_exited"}));
    if (c.guiCode) {
      EXPECT_EQ(exited["exit_code"], *c.guiCode);
    } else {
      EXPECT_NE(exited["exit_code"], 0);
    }
  }
}

}  // namespace
