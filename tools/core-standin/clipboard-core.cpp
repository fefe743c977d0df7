/*
 * Answers clipboard commands on a pipe with replies set beforehand, while the clipboard's bytes
 * travel through a shared memory segment. The handler has the host record each command, then under
 * the mutex keeps the bytes of a send, looks up the answer by command type and puts its bytes into
 * the segment before replying. SetAnswer and Received reach the same state from the control side.
 * CreateSegment belongs before serving, since the handler fetches the view without the lock.
 * RequestGui uses none of this state and is a client of the opposite pipe.
 */
#include "clipboard-core.h"

#include <cstring>

#include "common/foundation/base64.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "replies.h"

namespace {

constexpr uint32_t kSegmentSize = 10000000;

}  // namespace

bool ClipboardCore::CreateSegment(bool systemLevel) {
  if (!segment_.Init(kClipboardSegment, kSegmentSize, systemLevel, false) || !segment_.Map()) {
    VLOG(kLogError) << "cannot create the clipboard segment " << kClipboardSegment;
    segment_.Release();
    return false;
  }
  return true;
}

bool ClipboardCore::HandleConnectionMessage(PipeHandle client) {
  Json::Value message;
  if (!ReadObject(client, &message)) return false;
  host_.RecordCommand(kClipboardCorePipe, message);
  const std::string type = message["type"].isString() ? message["type"].asString() : "";
  // Null without a segment; replies still go out then, but no bytes are copied either way.
  auto* view = static_cast<uint8_t*>(segment_.View());
  Json::Value reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (type == "send_clipboard_data") {
      const Json::Value& size = message["data"]["data_size"];
      // A missing or non-numeric size counts as 0 and leaves lastBytes_ empty. A size beyond the
      // segment is not read, as that would run past the mapping, but the message itself is kept.
      const uint64_t count = size.isUInt64() ? size.asUInt64() : 0;
      lastSent_ = message;
      lastBytes_.clear();
      if (view && count <= segment_.Size()) {
        lastBytes_.assign(reinterpret_cast<const char*>(view), count);
      }
    }
    const auto it = answers_.find(type);
    if (it != answers_.end()) {
      reply = it->second.reply;
      // Copied before the reply is written, so the client finds the bytes in place once it has the
      // reply.
      if (view && !it->second.bytes.empty() && it->second.bytes.size() <= segment_.Size()) {
        std::memcpy(view, it->second.bytes.data(), it->second.bytes.size());
      }
    } else if (type == "get_current_clipboard") {
      // With no answer set, a read reports that there is no clipboard, and any other type is
      // accepted.
      reply = StatusReply("no_clipboard");
    } else {
      reply = StatusReply("ok");
    }
  }
  // Commands sent without a reply read close at once: a failed write is expected.
  WriteJsonMessage(client, reply);
  return true;
}

Json::Value ClipboardCore::SetAnswer(const Json::Value& command) {
  const Json::Value& name = command["command"];
  if (!name.isString()) return ErrorReply("\"command\" must be a command type");
  std::lock_guard<std::mutex> lock(mutex_);
  if (!command.isMember("reply")) {
    answers_.erase(name.asString());
    return StatusReply("ok");
  }
  // Built apart and stored only after the checks, so a refused command leaves the earlier answer
  // in force.
  Answer answer{command["reply"], {}};
  const Json::Value& bytes = command["bytes_base64"];
  if (!bytes.isNull() && !bytes.isString()) return ErrorReply("\"bytes_base64\" must be a text");
  if (bytes.isString()) StandardBase64Decoder().Base64Decode(bytes.asString(), &answer.bytes);
  if (answer.bytes.size() > kSegmentSize) return ErrorReply("the bytes exceed the segment");
  answers_[name.asString()] = std::move(answer);
  return StatusReply("ok");
}

Json::Value ClipboardCore::Received() {
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value reply = StatusReply("ok");
  reply["message"] = lastSent_;
  std::string encoded;
  StandardBase64Encoder().Base64Encode(lastBytes_, &encoded);
  reply["bytes_base64"] = encoded;
  return reply;
}

Json::Value ClipboardCore::RequestGui(const Json::Value& command) {
  IPCClient client(true);
  if (!client.Connect(kClipboardGuiPipe, true)) return ErrorReply("velnor-gui's clipboard pipe absent");
  client.SetReadTimeout(kPipeReplyTimeout);
  const Json::Value& message = command["message"];
  const Json::Value& junk = command["junk_base64"];
  bool written = false;
  // "message" wins when both members are given.
  if (message.isObject()) {
    written = client.WriteJsonMessage(message);
  } else if (junk.isString()) {
    std::string bytes;
    StandardBase64Decoder().Base64Decode(junk.asString(), &bytes);
    // Goes out as one message without being parsed, so the body need not be JSON.
    written = client.WriteMessage(bytes.data(), static_cast<int32_t>(bytes.size()));
  } else {
    return ErrorReply("\"message\" (an object) or \"junk_base64\" is required");
  }
  if (!written) return ErrorReply("not written");
  Json::Value answer;
  if (!client.ReadJsonMessage(&answer)) {
    Json::Value reply = ErrorReply("no reply");
    return reply;
  }
  Json::Value reply = StatusReply("ok");
  reply["reply"] = answer;
  return reply;
}
