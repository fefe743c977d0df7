#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include <json/value.h>

class StandinHost;

// Plays the other participant of the viewer chat's file transfers, block by block:
// - serve (control {"type":"file_peer_serve","key","path","chunk_size"}): the viewer's
//   "request_download_file" for the key is answered with "file_download_begin", each
//   "request_download_block_file" with the file's next block as a binary session event; with
//   "hold_at", requests from that position on go unanswered (a transfer to cancel midway) until
//   the key is served again;
// - fetch (control {"type":"file_peer_fetch","save_to","chunk_size"}): the next file the viewer
//   offers ("request_upload_file") is asked for with "get_file_block", block after block, and
//   the frames' blocks are written to save_to.
// Progress shows in the record: {"type":"file_peer","event":..., "key", "position"}.
class FilePeer {
 public:
  explicit FilePeer(StandinHost& host) : host_(host) {}

  Json::Value Control(const Json::Value& command);
  // Every session command the viewer sends (the session pipe's thread).
  void OnSessionCommand(const Json::Value& message);

 private:
  struct Served {
    std::string path;
    uint64_t chunk = 65536;
    uint64_t position = 0;
    uint64_t hold_at = UINT64_MAX;
  };
  struct Fetch {
    std::string save_to;
    uint64_t chunk = 65536;
    std::string key;
    uint64_t size = 0;
    uint64_t position = 0;
    std::ofstream out;
  };

  void OnFileMessage(const Json::Value& data);
  void OnFrame(const std::string& bytes);
  void SendMessage(const std::string& type, const Json::Value& message);
  void AskBlock();
  void Note(const char* event, const std::string& key, uint64_t position);

  StandinHost& host_;
  std::mutex mutex_;
  std::map<std::string, Served> served_;
  Fetch fetch_;
  bool fetching_ = false;
};
