/*
 * Checks that session events survive the trip through their JSON envelope and that malformed
 * envelopes never reach a handler. As with commands, a table drives a round trip: one encoder
 * writes the envelope, the dispatcher reads it, and a second encoder acting as the handler writes
 * it again for comparison. Event envelopes also carry an inner type, which may be empty. A
 * recording handler is used where the test needs the delivered values themselves, or proof that
 * nothing was delivered.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/session/session-event.h"
#include "support/json.h"

namespace {

using testsupport::Parse;

struct EventCapture {
  std::vector<Json::Value> messages;
  // The function keeps a pointer to this capture, so the capture has to outlive the encoder that
  // writes through it.
  SessionEventEncoder::Sink Sink() {
    return [this](const Json::Value& message) { messages.push_back(message); };
  }
};

struct EventCase {
  int code;
  const char* name;
  std::function<void(SessionEventHandler&)> call;
  // Expected inner_type. Events that have none still write the member, as an empty string.
  const char* innerType;
  const char* payload;
};

const std::vector<EventCase>& EventCases() {
  // The codes run from 0 to 10 without a gap. The bytes of row 2 are given with their length
  // because of the zero in the middle: taken from the bare literal, the string would end after one
  // byte.
  static const std::vector<EventCase> cases = {
      {0, "message", [](auto& h) { h.Message("init", Parse(R"({"headers":{}})")); }, "init",
       R"({"message":{"headers":{}}})"},
      {1, "conference_peer_message", [](auto& h) { h.ConferencePeerMessage("chat", "hi"); }, "chat",
       R"({"message":"hi"})"},
      {2, "binary_message", [](auto& h) { h.BinaryMessage(std::string("\x01\x00\xfe", 3)); }, "",
       R"({"data":"AQD+"})"},
      {3, "vertx_message", [](auto& h) { h.VertxMessage("kind", Parse("[1]")); }, "kind",
       R"({"message":[1]})"},
      {4, "stats", [](auto& h) { h.Stats(Parse(R"({"rtt":12})")); }, "",
       R"({"message":{"rtt":12}})"},
      {5, "join_result", [](auto& h) { h.JoinResult(13, Parse(R"({"why":"x"})")); }, "",
       R"({"result":13,"data":{"why":"x"}})"},
      {6, "renderer_clear", [](auto& h) { h.RendererClear(); }, "", "null"},
      {7, "renderer_enable_modifier_keys", [](auto& h) { h.RendererEnableModifierKeys(true); }, "",
       R"({"message":true})"},
      {8, "renderer_set_host_os", [](auto& h) { h.RendererSetHostOs("windows"); }, "",
       R"({"message":"windows"})"},
      {9, "renderer_show_share_audio_only_texture",
       [](auto& h) { h.RendererShowShareAudioOnlyTexture(false); }, "", R"({"message":false})"},
      {10, "renderer_set_frame_update_enabled",
       [](auto& h) { h.RendererSetFrameUpdateEnabled(true); }, "", R"({"message":true})"},
  };
  return cases;
}

TEST(SessionEventTest, EveryEventEncodesAndDispatchesBackUnchanged) {
  ASSERT_EQ(EventCases().size(), 11u);
  for (const EventCase& c : EventCases()) {
    SCOPED_TRACE(c.name);
    const auto code = static_cast<SessionEventCode>(c.code);
    EXPECT_EQ(SessionEventName(code), c.name);
    SessionEventCode found;
    // Stops on a failed lookup, since the variable would then be read without a value.
    ASSERT_TRUE(SessionEventFromName(c.name, &found));
    EXPECT_EQ(found, code);

    EventCapture first;
    SessionEventEncoder encoder(first.Sink());
    c.call(encoder);
    ASSERT_EQ(first.messages.size(), 1u);
    const Json::Value& envelope = first.messages[0];
    // One member more than a command envelope, because of inner_type, and the count is the same
    // for events that leave it empty.
    EXPECT_EQ(envelope.size(), 4u);
    EXPECT_EQ(envelope["type"], "session_event");
    EXPECT_EQ(envelope["event"], c.name);
    EXPECT_EQ(envelope["inner_type"], c.innerType);
    EXPECT_EQ(envelope["payload"], Parse(c.payload));

    EventCapture second;
    SessionEventEncoder echo(second.Sink());
    ASSERT_TRUE(DispatchSessionEvent(envelope, &echo));
    ASSERT_EQ(second.messages.size(), 1u);
    // Equality of the whole envelope shows that the inner type, too, passed through the dispatcher
    // unchanged.
    EXPECT_EQ(second.messages[0], envelope);
  }
}

TEST(SessionEventTest, TheDoNothingHandlerAcceptsEveryEvent) {
  EventCapture capture;
  SessionEventEncoder encoder(capture.Sink());
  for (const EventCase& c : EventCases()) c.call(encoder);
  // The base class can be used as it is, so a handler such as the recorder below overrides just
  // the events it cares about.
  SessionEventHandler nothing;
  for (const Json::Value& message : capture.messages) {
    EXPECT_TRUE(DispatchSessionEvent(message, &nothing));
  }
  // The same message was accepted in the loop above, so the refusal is due to the null handler.
  EXPECT_FALSE(DispatchSessionEvent(capture.messages[0], nullptr));
}

// Records what reached the handler, to check the values handed over.
struct Recorder : SessionEventHandler {
  // One entry per call in order of arrival, so a single comparison checks which events came, how
  // often and in what sequence.
  std::vector<std::string> calls;
  Json::Value last;
  // Holds the inner type after a message and the bytes after a binary message, whichever came
  // last.
  std::string text;
  void Message(const std::string& innerType, const Json::Value& message) override {
    calls.push_back("Message");
    text = innerType;
    last = message;
  }
  void BinaryMessage(const std::string& bytes) override {
    calls.push_back("BinaryMessage");
    text = bytes;
  }
  void RendererClear() override { calls.push_back("RendererClear"); }
  void JoinResult(int result, const Json::Value& data) override {
    // The number becomes part of the entry, so the list also shows which result was delivered.
    calls.push_back("JoinResult " + std::to_string(result));
    last = data;
  }
};

TEST(SessionEventTest, MissingOptionalPartsReadAsEmpty) {
  Recorder recorder;
  ASSERT_TRUE(DispatchSessionEvent(Parse(R"({"type":"session_event","event":"renderer_clear"})"),
                                   &recorder));
  ASSERT_TRUE(DispatchSessionEvent(
      Parse(R"({"type":"session_event","event":"join_result","payload":{"result":0}})"),
      &recorder));
  EXPECT_TRUE(recorder.last.isNull());
  // A message that is present but null counts as a value and is delivered. One that is absent is
  // refused, as the next test shows.
  ASSERT_TRUE(DispatchSessionEvent(
      Parse(R"({"type":"session_event","event":"message","payload":{"message":null}})"),
      &recorder));
  EXPECT_EQ(recorder.text, "");
  EXPECT_TRUE(recorder.last.isNull());
  // An inner type that is not a string reads as empty and does not sink the envelope, unlike a
  // payload member of the wrong type.
  ASSERT_TRUE(
      DispatchSessionEvent(Parse(R"({"type":"session_event","event":"message","inner_type":{"a":1},
                "payload":{"message":2}})"),
                           &recorder));
  EXPECT_EQ(recorder.text, "");
  ASSERT_TRUE(DispatchSessionEvent(
      Parse(R"({"type":"session_event","event":"binary_message","payload":{"data":""}})"),
      &recorder));
  EXPECT_EQ(recorder.text, "");
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"RendererClear", "JoinResult 0", "Message",
                                                      "Message", "BinaryMessage"}));
}

TEST(SessionEventTest, MalformedEnvelopesAreRefused) {
  // Results are accepted from 0 to 13: both ends are delivered in the tests above, while 14 and -1
  // are refused here. A fraction, a number in quotes or a missing result is refused too. Booleans
  // must be real booleans, so neither 1 nor "true" will do. An event with a required member is
  // refused when its payload is null, absent or an array.
  const char* const refused[] = {
      R"({"type":"session_event","event":"join_result","payload":{"result":14}})",
      R"({"type":"session_event","event":"join_result","payload":{"result":-1}})",
      R"({"type":"session_event","event":"join_result","payload":{"result":2.5}})",
      R"({"type":"session_event","event":"join_result","payload":{"result":"3"}})",
      R"({"type":"session_event","event":"join_result","payload":{"data":{}}})",
      R"({"type":"session_event","event":"message","payload":{}})",
      R"({"type":"session_event","event":"message","payload":[{"message":1}]})",
      R"({"type":"session_event","event":"message"})",
      R"({"type":"session_event","event":"stats","payload":null})",
      R"({"type":"session_event","event":"renderer_enable_modifier_keys",
          "payload":{"message":1}})",
      R"({"type":"session_event","event":"renderer_show_share_audio_only_texture",
          "payload":{"message":"true"}})",
      R"({"type":"session_event","event":"renderer_set_frame_update_enabled","payload":{}})",
      R"({"type":"session_event","event":"renderer_set_host_os","payload":{"message":7}})",
      R"({"type":"session_event","event":"binary_message","payload":{"data":12}})",
      R"({"type":"session_event","event":"Renderer_clear"})",
      R"({"type":"session_event","event":"no_such_event"})",
      R"({"type":"session_event"})",
      R"({"type":"session_command","event":"renderer_clear"})",
      R"({"type":"session_event","event":6})",
      R"([{"type":"session_event","event":"renderer_clear"}])",
      "42",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    Recorder recorder;
    EXPECT_FALSE(DispatchSessionEvent(Parse(text), &recorder));
    // The recorder is new for each text, so an empty list proves that this envelope caused no call
    // to the methods it records.
    EXPECT_TRUE(recorder.calls.empty());
  }
}

TEST(SessionEventTest, NamesOutsideTheTableAreEmpty) {
  // The last event has code 10, so 11 is the first value outside the table and changes meaning
  // when an event is added.
  EXPECT_EQ(SessionEventName(static_cast<SessionEventCode>(11)), "");
  EXPECT_EQ(WriteSessionEvent(static_cast<SessionEventCode>(-3), "", Json::Value())["event"], "");
  EXPECT_FALSE(SessionEventFromName("Message"));
}

}  // namespace
