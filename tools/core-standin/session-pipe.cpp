/*
 * Takes one session command per call and records it, keeps it and passes it to files_ before
 * answering, so "ok" goes out only after those calls have returned. Received reads the kept list
 * under the same mutex.
 */
#include "session-pipe.h"

#include "common/foundation/pipe-names.h"

bool SessionPipe::HandleConnectionMessage(PipeHandle client) {
  Json::Value message;
  if (!ReadObject(client, &message)) return false;
  host_.RecordCommand(kSessionPipe, message);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(message);
    if (received_.size() > kKept) received_.pop_front();
  }
  files_.OnSessionCommand(message);
  Json::Value reply(Json::objectValue);
  reply["status"] = "ok";
  return WriteJsonMessage(client, reply);
}

Json::Value SessionPipe::Received(const Json::Value& command) {
  Json::Value reply(Json::objectValue);
  reply["status"] = "ok";
  Json::Value& commands = reply["commands"] = Json::Value(Json::arrayValue);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Json::Value& message : received_) commands.append(message);
  // Cleared under the same lock as the copy, so no command arriving in between is lost.
  if (command["clear"].isBool() && command["clear"].asBool()) received_.clear();
  return reply;
}
