/*
 * Checks that session commands survive the trip through their JSON envelope and that malformed
 * envelopes are turned away. A table pairs each command's code with its name, a call on the
 * handler interface and the payload that call must produce. The round-trip test runs each row
 * through an encoder into a capture, compares the envelope, then dispatches it to a second
 * encoder, which works because an encoder is itself a handler. The other tests settle edge cases:
 * absent payloads, unknown names and codes, members of the wrong type and a null handler.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/session/session-command.h"
#include "support/json.h"

namespace {

using testsupport::Parse;

// Collects every envelope an encoder writes.
struct CommandCapture {
  // Envelopes in the order they were written. Tests check the size before they index it.
  std::vector<Json::Value> messages;
  // The returned function holds a pointer to this object, so the capture must stay in place and
  // outlive the encoder's last write. Declaring the capture before the encoder gives that order,
  // since locals are destroyed in reverse.
  SessionCommandEncoder::Sink Sink() {
    return [this](const Json::Value& message) { messages.push_back(message); };
  }
};

// One command seen from both sides: the number and name that identify it, and a call together with
// the payload it must lead to. The call takes the handler type, so a row can be run on any handler
// and not just on the encoder.
struct CommandCase {
  // A plain number instead of an enumerator, so the numbering itself is under test: 3 must be the
  // code named "quit", whatever the enumerator is called.
  int code;
  const char* name;
  std::function<void(SessionCommandHandler&)> call;
  const char* payload;  // JSON text of the expected payload
};

// Modifier object used by the mouse and key rows. Their expected payloads spell out the same two
// members by hand, so a change here has to be repeated there.
Json::Value Mods() {
  return Parse(R"({"control":true,"shift":false})");
}

// Built on the first call and then handed out by reference. The codes run from 0 to 46 without a
// gap. A new command needs a row here, a higher count in the round-trip test and another value in
// the test of unknown codes, which uses 47 as the first unused one.
const std::vector<CommandCase>& CommandCases() {
  // Commands without arguments expect a JSON null, not an empty object. The bytes of row 10 need
  // their explicit length, since a string built from the bare literal would stop at the leading
  // zero byte and be empty. The coordinates are values such as 0.25 and 0.125 that binary floats
  // hold exactly, so they equal the parsed text. JsonCpp treats an integer and a real as unequal,
  // so whole coordinates are written as 1.0 and 0.0.
  static const std::vector<CommandCase> cases = {
      {0, "open_session", [](auto& h) { h.OpenSession(); }, "null"},
      {1, "close_session", [](auto& h) { h.CloseSession(); }, "null"},
      {2, "join", [](auto& h) { h.Join("room", "host@x", "tok", "u1", "me@x", "Me", true, false); },
       R"({"room_name":"room","host_email":"host@x","auth_token":"tok","uid":"u1",
           "email":"me@x","username":"Me","is_invitation":true,"is_remote_desktop":false})"},
      {3, "quit", [](auto& h) { h.Quit(true); }, R"({"from_host":true})"},
      {4, "quit_silently", [](auto& h) { h.QuitSilently(true, false); },
       R"({"from_host":true,"swaping":false})"},
      {5, "set_ice_servers", [](auto& h) { h.SetIceServers(Parse(R"([{"urls":"stun:x"}])")); },
       R"({"ice_servers":[{"urls":"stun:x"}]})"},
      {6, "set_service_quality", [](auto& h) { h.SetServiceQuality(Parse(R"({"fps":30})")); },
       R"({"service_quality":{"fps":30}})"},
      {7, "send_message_to_peer",
       [](auto& h) { h.SendMessageToPeer("addr", "pst", Parse(R"({"a":1})")); },
       R"({"address":"addr","private_session_token":"pst","message":{"a":1}})"},
      {8, "send_data_channel_message_to_peer",
       [](auto& h) { h.SendDataChannelMessageToPeer("st", Parse("[1,2]")); },
       R"({"session_token":"st","message":[1,2]})"},
      {9, "send_data_channel_message", [](auto& h) { h.SendDataChannelMessage("text"); },
       R"({"message":"text"})"},
      {10, "send_binary_data_channel_message",
       [](auto& h) { h.SendBinaryDataChannelMessage(std::string("\x00\xff\x10", 3)); },
       R"({"data":"AP8Q"})"},
      {11, "send_stats", [](auto& h) { h.SendStats("st"); }, R"({"session_token":"st"})"},
      {12, "request_network_quality", [](auto& h) { h.RequestNetworkQuality(); }, "null"},
      {13, "request_conference_network_quality",
       [](auto& h) { h.RequestConferenceNetworkQuality("st"); }, R"({"session_token":"st"})"},
      {14, "server_not_available", [](auto& h) { h.ServerNotAvailable("down"); },
       R"({"status":"down"})"},
      {15, "enable_modifier_keys", [](auto& h) { h.EnableModifierKeys(false); },
       R"({"enable":false})"},
      {16, "interaction_mode_changed",
       [](auto& h) { h.InteractionModeChanged(Parse(R"({"type":"draw"})")); },
       R"({"data":{"type":"draw"}})"},
      {17, "current_privilege_changed", [](auto& h) { h.CurrentPrivilegeChanged("viewer"); },
       R"({"privilege":"viewer"})"},
      {18, "reconnect_vertx", [](auto& h) { h.ReconnectVertx(); }, "null"},
      {19, "mouse_move", [](auto& h) { h.MouseMove(0.25f, 1.0f); }, R"({"x":0.25,"y":1.0})"},
      {20, "mouse_down", [](auto& h) { h.MouseDown(1, 0.5f, 0.75f, Mods()); },
       R"({"btn":1,"x":0.5,"y":0.75,"modifiers":{"control":true,"shift":false}})"},
      {21, "mouse_up", [](auto& h) { h.MouseUp(3, 0.0f, 0.125f, Mods()); },
       R"({"btn":3,"x":0.0,"y":0.125,"modifiers":{"control":true,"shift":false}})"},
      {22, "mouse_wheel", [](auto& h) { h.MouseWheel(-120, 240, 0.5f, 0.5f, Mods()); },
       R"({"delta_x":-120,"delta_y":240,"x":0.5,"y":0.5,
           "modifiers":{"control":true,"shift":false}})"},
      {23, "key_down", [](auto& h) { h.KeyDown(65, false, Mods()); },
       R"({"key":65,"special_key":false,"modifiers":{"control":true,"shift":false}})"},
      {24, "key_up", [](auto& h) { h.KeyUp(13, true, Mods()); },
       R"({"key":13,"special_key":true,"modifiers":{"control":true,"shift":false}})"},
      {25, "key_press", [](auto& h) { h.KeyPress(97, Mods()); },
       R"({"key":97,"modifiers":{"control":true,"shift":false}})"},
      {26, "send_screen_input",
       [](auto& h) { h.SendScreenInput("st", "s1", Parse(R"({"kind":"move"})")); },
       R"({"session_token":"st","share_id":"s1","input":{"kind":"move"}})"},
      {27, "send_screen_quality", [](auto& h) { h.SendScreenQuality("st", "high"); },
       R"({"session_token":"st","quality":"high"})"},
      {28, "set_screen_restriction", [](auto& h) { h.SetScreenRestriction("none"); },
       R"({"mode":"none"})"},
      {29, "set_screen_grab_info", [](auto& h) { h.SetScreenGrabInfo("Desktop", true); },
       R"({"grab_type":"Desktop","source_available":true})"},
      {30, "send_cursor_shape", [](auto& h) { h.SendCursorShape("st", Json::Value()); },
       R"({"session_token":"st","shape":null})"},
      {31, "broadcast_cursors", [](auto& h) { h.BroadcastCursors(Parse(R"({"a":{}})")); },
       R"({"cursors":{"a":{}}})"},
      {32, "set_audio_input_muted", [](auto& h) { h.SetAudioInputMuted(true); },
       R"({"muted":true})"},
      {33, "set_audio_input_device", [](auto& h) { h.SetAudioInputDevice("g", "Mic", true); },
       R"({"device_guid":"g","device_name":"Mic","need_restart":true})"},
      {34, "set_audio_output_device",
       [](auto& h) { h.SetAudioOutputDevice("g2", "Speaker", false); },
       R"({"device_guid":"g2","device_name":"Speaker","need_restart":false})"},
      {35, "set_audio_processing_config", [](auto& h) { h.SetAudioProcessingConfig(true, false); },
       R"({"agc_enabled":true,"dfn_enabled":false})"},
      {36, "start_adm", [](auto& h) { h.StartAdm(false, true); },
       R"({"from_device_change":false,"from_input_device_change":true})"},
      {37, "stop_adm", [](auto& h) { h.StopAdm(); }, "null"},
      {38, "set_webcam_muted", [](auto& h) { h.SetWebcamMuted(false, true); },
       R"({"muted":false,"need_restart":true})"},
      {39, "set_webcam_device", [](auto& h) { h.SetWebcamDevice("cam", "Camera"); },
       R"({"device_guid":"cam","device_name":"Camera"})"},
      {40, "set_webcam_background", [](auto& h) { h.SetWebcamBackground("/bg/a.png"); },
       R"({"background_path":"/bg/a.png"})"},
      {41, "preview_webcam_capture", [](auto& h) { h.PreviewWebcamCapture("cam"); },
       R"({"device_guid":"cam"})"},
      {42, "start_webcam_capturer", [](auto& h) { h.StartWebcamCapturer(); }, "null"},
      {43, "stop_webcam_capturer", [](auto& h) { h.StopWebcamCapturer(); }, "null"},
      {44, "stop_preview_webcam_capture_before_swap",
       [](auto& h) { h.StopPreviewWebcamCaptureBeforeSwap(); }, "null"},
      {45, "start_screen_share", [](auto& h) { h.StartScreenShare(); }, "null"},
      {46, "stop_screen_share", [](auto& h) { h.StopScreenShare(); }, "null"},
  };
  return cases;
}

TEST(SessionCommandTest, EveryCommandEncodesAndDispatchesBackUnchanged) {
  // The loop checks just the rows it finds, so without this count a dropped row would go
  // unnoticed.
  ASSERT_EQ(CommandCases().size(), 47u);
  for (const CommandCase& c : CommandCases()) {
    // Adds the command's name to a failure message, as the line number is the same for each row.
    SCOPED_TRACE(c.name);
    const auto code = static_cast<SessionCommandCode>(c.code);
    EXPECT_EQ(SessionCommandName(code), c.name);
    SessionCommandCode found;
    // The variable has no value yet, so the test must stop here if the lookup fails instead of
    // reading it on the next line.
    ASSERT_TRUE(SessionCommandFromName(c.name, &found));
    EXPECT_EQ(found, code);

    CommandCapture first;
    SessionCommandEncoder encoder(first.Sink());
    c.call(encoder);
    // The envelope has to be there as soon as the call returns, with no waiting. Stopping here on
    // a wrong count also keeps the index below in bounds.
    ASSERT_EQ(first.messages.size(), 1u);
    const Json::Value& envelope = first.messages[0];
    // Type, command and payload and nothing else: an additional member fails here even when the
    // three compared below are right.
    EXPECT_EQ(envelope.size(), 3u);
    EXPECT_EQ(envelope["type"], "session_command");
    EXPECT_EQ(envelope["command"], c.name);
    // Both sides are parsed values, so the order of members and the spacing of the expected text
    // do not matter.
    EXPECT_EQ(envelope["payload"], Parse(c.payload));

    // The dispatcher must call the same operation with the same arguments: a second encoder
    // as the handler writes the identical envelope again.
    CommandCapture second;
    SessionCommandEncoder echo(second.Sink());
    ASSERT_TRUE(DispatchSessionCommand(envelope, &echo));
    ASSERT_EQ(second.messages.size(), 1u);
    // Neighbouring flags in the table have different values, so arguments swapped by the
    // dispatcher show up here: quit_silently is called with true and false and would come back as
    // false and true.
    EXPECT_EQ(second.messages[0], envelope);
  }
}

// Compares against literal JSON, independent of the table. The payload member must be present and
// null, because an object that lacks it has one member fewer and is not equal.
TEST(SessionCommandTest, OpenSessionIsExactlyTheNullPayloadEnvelope) {
  CommandCapture capture;
  SessionCommandEncoder encoder(capture.Sink());
  encoder.OpenSession();
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0],
            Parse(R"({"type":"session_command","command":"open_session","payload":null})"));
}

// Covers values the table leaves out: floats without an exact binary form and an empty byte
// string. Here the handler records the arguments themselves, which shows what they are after the
// conversion back from JSON.
TEST(SessionCommandTest, FloatsAndEmptyBytesSurviveTheRoundTrip) {
  // Deriving from the encoder leaves just two methods to override. The sink can be null because
  // the two commands dispatched to this object both have overrides, so no inherited method tries
  // to write.
  struct Received : SessionCommandEncoder {
    Received() : SessionCommandEncoder(nullptr) {}
    // Neither message carries these starting values, so a call that never came is told apart from
    // one that did. With an empty string as the start, a lost empty message would look like a
    // delivered one.
    float x = -1, y = -1;
    std::string bytes = "unset";
    void MouseMove(float ax, float ay) override { x = ax, y = ay; }
    void SendBinaryDataChannelMessage(const std::string& data) override { bytes = data; }
  } received;
  CommandCapture capture;
  SessionCommandEncoder encoder(capture.Sink());
  encoder.MouseMove(0.1f, 1.0f / 3.0f);
  encoder.SendBinaryDataChannelMessage("");
  ASSERT_EQ(capture.messages.size(), 2u);
  // Widening a float to double is exact, and narrowing that double gives the same float again. The
  // comparisons with 0.1f and 1.0f / 3.0f at the end can therefore be exact, without a tolerance.
  EXPECT_TRUE(capture.messages[0]["payload"]["x"].isDouble());
  EXPECT_EQ(capture.messages[1]["payload"]["data"], "");
  ASSERT_TRUE(DispatchSessionCommand(capture.messages[0], &received));
  ASSERT_TRUE(DispatchSessionCommand(capture.messages[1], &received));
  EXPECT_EQ(received.x, 0.1f);
  EXPECT_EQ(received.y, 1.0f / 3.0f);
  EXPECT_EQ(received.bytes, "");
}

TEST(SessionCommandTest, UnknownCodesHaveNoName) {
  // The last code is 46, so 47 lies just past the end and -1 just before the start. Both must give
  // an empty name and not an index outside the names.
  EXPECT_EQ(SessionCommandName(static_cast<SessionCommandCode>(47)), "");
  EXPECT_EQ(SessionCommandName(static_cast<SessionCommandCode>(-1)), "");
  // Writing does not fail on an unknown code: the envelope is still built, with an empty command.
  // The lookup below refuses the empty name, so that envelope cannot be turned back into a code.
  EXPECT_EQ(WriteSessionCommand(static_cast<SessionCommandCode>(99), Json::Value())["command"], "");
  // The output argument can be left out when just the validity of a name matters. Matching is
  // exact: a capital letter or a trailing space is enough to miss.
  EXPECT_FALSE(SessionCommandFromName(""));
  EXPECT_FALSE(SessionCommandFromName("Open_session"));
  EXPECT_FALSE(SessionCommandFromName("open_session "));
}

TEST(SessionCommandTest, ReadGivesNullForAMissingPayload) {
  SessionCommandCode code;
  // Starts with a value so that the test can see it replaced: a missing payload sets the output to
  // null and does not leave the old content behind.
  Json::Value payload = "not touched";
  ASSERT_TRUE(ReadSessionCommand(Parse(R"({"type":"session_command","command":"stop_adm"})"), &code,
                                 &payload));
  EXPECT_EQ(code, SessionCommandCode::kStopAdm);
  EXPECT_TRUE(payload.isNull());
}

// An envelope as JSON text and its expected fate. Delivered means that dispatch returns true and
// that the handler was called exactly once.
struct DispatchCase {
  const char* message;
  bool delivered;
};

TEST(SessionCommandTest, MalformedEnvelopesAreRefused) {
  // Members are not converted: 1 is not a boolean and "1" is not a number. A real with a whole
  // value, 1.0, does pass as an integer, while 1.5 does not, nor does 3000000000, which exceeds
  // the 32-bit limit of 2147483647. Null is taken for modifiers and for a cursor shape but not for
  // cursors, and modifiers that are absent are refused although null would do. Unknown extra
  // members are ignored, and a command without arguments accepts whatever payload comes with it.
  const DispatchCase cases[] = {
      // envelope
      {R"({"type":"session_event","command":"open_session"})", false},
      {R"({"type":"session_command","command":"Open_Session"})", false},
      {R"({"type":"session_command"})", false},
      {R"({"command":"open_session"})", false},
      {R"({"type":"session_command","command":7})", false},
      {R"({"type":["session_command"],"command":"open_session"})", false},
      {R"(["session_command","open_session"])", false},
      {R"("session_command")", false},
      {"null", false},
      {R"({"type":"session_command","command":"no_such_command","payload":null})", false},
      // members
      {R"({"type":"session_command","command":"quit"})", false},
      {R"({"type":"session_command","command":"open_session"})", true},
      {R"({"type":"session_command","command":"open_session","payload":[1]})", true},
      {R"({"type":"session_command","command":"quit","payload":{"from_host":1}})", false},
      {R"({"type":"session_command","command":"quit","payload":{"from_host":"true"}})", false},
      {R"({"type":"session_command","command":"quit","payload":[true]})", false},
      {R"({"type":"session_command","command":"quit","payload":{"from_host":false,"x":1}})", true},
      {R"({"type":"session_command","command":"mouse_down",
           "payload":{"btn":1.0,"x":0,"y":1,"modifiers":null}})",
       true},
      {R"({"type":"session_command","command":"mouse_down",
           "payload":{"btn":1.5,"x":0,"y":1,"modifiers":null}})",
       false},
      {R"({"type":"session_command","command":"mouse_down",
           "payload":{"btn":"1","x":0,"y":1,"modifiers":null}})",
       false},
      {R"({"type":"session_command","command":"mouse_down",
           "payload":{"btn":3000000000,"x":0,"y":1,"modifiers":null}})",
       false},
      {R"({"type":"session_command","command":"mouse_down",
           "payload":{"btn":1,"x":"0","y":1,"modifiers":null}})",
       false},
      {R"({"type":"session_command","command":"mouse_down",
           "payload":{"btn":1,"x":true,"y":1,"modifiers":null}})",
       false},
      {R"({"type":"session_command","command":"mouse_down","payload":{"btn":1,"x":0,"y":1}})",
       false},
      {R"({"type":"session_command","command":"send_cursor_shape",
           "payload":{"session_token":"a","shape":null}})",
       true},
      {R"({"type":"session_command","command":"send_cursor_shape",
           "payload":{"session_token":"a","shape":[]}})",
       false},
      {R"({"type":"session_command","command":"broadcast_cursors","payload":{"cursors":[]}})",
       false},
      {R"({"type":"session_command","command":"broadcast_cursors","payload":{"cursors":null}})",
       false},
      {R"({"type":"session_command","command":"send_screen_input",
           "payload":{"session_token":"a","share_id":"b","input":"x"}})",
       false},
      {R"({"type":"session_command","command":"send_binary_data_channel_message",
           "payload":{"data":12}})",
       false},
      {R"({"type":"session_command","command":"join",
           "payload":{"room_name":"r","host_email":"h","auth_token":"t","uid":"u",
                      "email":"e","username":"n","is_invitation":true}})",
       false},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.message);
    // New for each row, so the count below belongs to this envelope alone.
    CommandCapture capture;
    SessionCommandEncoder handler(capture.Sink());
    EXPECT_EQ(DispatchSessionCommand(Parse(c.message), &handler), c.delivered);
    // A refusal must come before the handler is touched: returning false after having made the
    // call would fail here.
    EXPECT_EQ(capture.messages.size(), c.delivered ? 1u : 0u);
  }
}

// The envelope is one that other tests see accepted, so the null pointer is the sole reason for
// the refusal.
TEST(SessionCommandTest, ANullHandlerIsRefused) {
  EXPECT_FALSE(DispatchSessionCommand(
      Parse(R"({"type":"session_command","command":"open_session"})"), nullptr));
}

}  // namespace
