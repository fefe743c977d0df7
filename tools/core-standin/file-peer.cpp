/*
 * Acts as the far end of file transfers: hands out registered files block by block, and pulls one
 * offered file into a local path. Control sets up either role; session commands then drive it,
 * with text messages carrying requests and offers, and binary ones carrying the blocks being
 * fetched. The receiving side asks for each block, so a position moves one request at a time. One
 * mutex guards both roles and stays held while replies are posted to the host.
 */
#include "file-peer.h"

#include <algorithm>

#include "common/session/session-command.h"
#include "common/session/session-event.h"
#include "common/session/session-field.h"
#include "service-pipe.h"

namespace {

uint64_t ChunkOf(const Json::Value& command) {
  return command["chunk_size"].isUInt64() ? command["chunk_size"].asUInt64() : 65536;
}

}  // namespace

Json::Value FilePeer::Control(const Json::Value& command) {
  Json::Value reply(Json::objectValue);
  std::lock_guard<std::mutex> lock(mutex_);
  if (command["type"] == "file_peer_serve") {
    if (!command["key"].isString() || !command["path"].isString()) {
      reply["status"] = "error";
      reply["error"] = "\"key\" and \"path\" must be strings";
      return reply;
    }
    Served served{command["path"].asString(), ChunkOf(command), 0};
    // Without hold_at the limit stays at UINT64_MAX, which no real file position reaches.
    if (command["hold_at"].isUInt64()) served.hold_at = command["hold_at"].asUInt64();
    // Serving a key again replaces its entry, which puts the position back to 0 and drops the
    // earlier hold.
    served_[command["key"].asString()] = served;
  } else {
    if (!command["save_to"].isString()) {
      reply["status"] = "error";
      reply["error"] = "\"save_to\" must be a path";
      return reply;
    }
    // Abandons a fetch under way: the assignment closes its output file, and the empty key marks
    // that an offer is awaited.
    fetch_ = Fetch{};
    fetch_.save_to = command["save_to"].asString();
    fetch_.chunk = ChunkOf(command);
    fetching_ = true;
  }
  reply["status"] = "ok";
  return reply;
}

void FilePeer::OnSessionCommand(const Json::Value& message) {
  SessionCommandCode code;
  Json::Value payload;
  if (!ReadSessionCommand(message, &code, &payload) || !payload.isObject()) return;
  if (code == SessionCommandCode::kSendDataChannelMessage) {
    OnFileMessage(payload["message"]);
  } else if (code == SessionCommandCode::kSendBinaryDataChannelMessage) {
    Json::Value bytes;
    if (ReadSessionField(payload, {"data", SessionFieldType::kBase64}, &bytes)) {
      OnFrame(bytes.asString());
    }
  }
}

void FilePeer::SendMessage(const std::string& type, const Json::Value& message) {
  SessionEventEncoder([this](const Json::Value& event) { host_.PostToGui(event); })
      .Message(type, message);
}

void FilePeer::Note(const char* event, const std::string& key, uint64_t position) {
  Json::Value line(Json::objectValue);
  line["type"] = "file_peer";
  line["event"] = event;
  line["key"] = key;
  line["position"] = Json::UInt64(position);
  host_.AppendRecord(line);
}

void FilePeer::OnFileMessage(const Json::Value& message) {
  if (message["type"] != "file_message" || !message["data"].isObject()) return;
  const Json::Value& data = message["data"];
  const std::string command = data["command"].isString() ? data["command"].asString() : "";
  const std::string key = data["key"].isString() ? data["key"].asString() : "";
  std::lock_guard<std::mutex> lock(mutex_);
  const auto served = served_.find(key);
  if (command == "request_download_file" && served != served_.end()) {
    served->second.position = 0;
    Json::Value begin(Json::objectValue);
    begin["key"] = key;
    begin["key_size"] = Json::UInt64(key.size());
    SendMessage("file_download_begin", begin);
  } else if (command == "request_download_block_file" && served != served_.end()) {
    Served& file = served->second;
    // Tested before the read, on the position where the block starts. With chunks of 65536 and
    // hold_at 100000, the blocks at 0 and 65536 are served and the request at 131072 is held.
    if (file.position >= file.hold_at) {
      Note("held", key, file.position);
      return;
    }
    std::ifstream in(file.path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(file.position));
    std::string block(file.chunk, '\0');
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The last block is cut to the bytes really read. At the end of the file, or when it did not
    // open, the block is empty and the frame carries the key alone.
    block.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    file.position += block.size();
    SessionEventEncoder([this](const Json::Value& event) { host_.PostToGui(event); })
        .BinaryMessage(key + block);
    Note("served", key, file.position);
  } else if (command == "request_upload_file" && fetching_ && fetch_.key.empty() &&
             data["file_size"].isUInt64()) {
    fetch_.key = key;
    fetch_.size = data["file_size"].asUInt64();
    fetch_.out.open(fetch_.save_to, std::ios::binary | std::ios::trunc);
    AskBlock();
  }
}

// Expects mutex_ to be held by the caller. The position is the count of bytes written so far.
void FilePeer::AskBlock() {
  Json::Value request(Json::objectValue);
  request["key"] = fetch_.key;
  request["chunk_size"] = Json::UInt64(fetch_.chunk);
  request["position"] = Json::UInt64(fetch_.position);
  SendMessage("get_file_block", request);
}

void FilePeer::OnFrame(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!fetching_ || fetch_.key.empty() || bytes.size() < fetch_.key.size() ||
      bytes.compare(0, fetch_.key.size(), fetch_.key) != 0) {
    return;
  }
  const std::string block = bytes.substr(fetch_.key.size());
  fetch_.out.write(block.data(), static_cast<std::streamsize>(block.size()));
  fetch_.position += block.size();
  // For a file of 150000 bytes in chunks of 65536, the position goes 65536, 131072, 150000, and
  // the third frame ends the fetch. An empty block ends it too, since asking again could go on
  // forever; the noted position then shows how much arrived.
  if (fetch_.position < fetch_.size && !block.empty()) {
    AskBlock();
    return;
  }
  fetch_.out.close();
  fetching_ = false;
  Note("fetched", fetch_.key, fetch_.position);
}
