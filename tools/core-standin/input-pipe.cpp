/*
 * Writes a command's input events to the GUI's input pipe one after another and gathers what comes
 * back. The command's shape is checked in full before the first connection, so a malformed one
 * sends nothing. After that, a failed connection or write ends the run, and the error reply still
 * carries the count and the answers gathered so far.
 */
#include "input-pipe.h"

#include <chrono>
#include <string>
#include <thread>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "replies.h"

namespace {

// A few seconds of a participant's strokes; more is a test's mistake, not a scene.
constexpr Json::ArrayIndex kMaximumEvents = 4096;
constexpr int kMaximumIntervalMs = 1000;

}  // namespace

Json::Value SendInputEvents(const Json::Value& command) {
  // One event alone may come as "event"; its answer is then "reply" too.
  const bool single = command.isMember("event");
  // A single event is wrapped in a list so that it takes the same path as many. `one` must live as
  // long as `events`, which may refer to it.
  Json::Value one(Json::arrayValue);
  if (single) one.append(command["event"]);
  const Json::Value& events = single ? one : command["events"];
  if (!events.isArray() || events.empty()) return ErrorReply("\"events\" must be a list of events");
  if (events.size() > kMaximumEvents) {
    return ErrorReply("at most " + std::to_string(kMaximumEvents) + " events at once");
  }
  for (const Json::Value& event : events) {
    if (!event.isObject()) return ErrorReply("every event must be a JSON object");
  }
  const Json::Value& interval = command["interval_ms"];
  if (!interval.isNull() &&
      (!interval.isInt() || interval.asInt() < 0 || interval.asInt() > kMaximumIntervalMs)) {
    return ErrorReply("\"interval_ms\" must be 0 to " + std::to_string(kMaximumIntervalMs));
  }
  const auto pause = std::chrono::milliseconds(interval.isInt() ? interval.asInt() : 0);

  Json::Value replies(Json::arrayValue);
  Json::ArrayIndex sent = 0;
  for (const Json::Value& event : events) {
    // The pause falls between events only, on top of the time each exchange takes: three events at
    // 100 ms sleep twice, 200 ms in all.
    if (sent > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
    IPCClient client(false);
    if (!client.Connect(kInputMessagePipe, true)) {
      VLOG(kLogWarning) << "input_send: velnor-gui's input pipe is absent";
      Json::Value reply = ErrorReply("velnor-gui's input pipe is absent");
      reply["sent"] = sent;
      reply["replies"] = replies;
      return reply;
    }
    client.SetReadTimeout(kPipeReplyTimeout);
    Json::Value message(Json::objectValue);
    message["type"] = "message_event";
    message["data"] = event;
    if (!client.WriteJsonMessage(message)) {
      Json::Value reply = ErrorReply("not written");
      reply["sent"] = sent;
      reply["replies"] = replies;
      return reply;
    }
    // Counted once written, answered or not. An event without an answer adds a null below, so
    // replies[i] stays the answer to event i.
    ++sent;
    Json::Value answer;
    replies.append(client.ReadJsonMessage(&answer) ? answer : Json::Value());
  }
  Json::Value reply = OkReply();
  reply["sent"] = sent;
  if (single) reply["reply"] = replies[0];
  reply["replies"] = replies;
  return reply;
}
