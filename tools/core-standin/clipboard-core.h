#pragma once

#include <map>
#include <mutex>
#include <string>

#include <json/value.h>

#include "common/foundation/shared-memory.h"
#include "service-pipe.h"

// The core's side of the clipboard link: the segment "velnor_cb_sm", made before velnor-gui
// starts, and the pipe "Velnor_ClipboardCore_CP". Replies are canned per command type through
// the control pipe; a reply may carry bytes, which go into the segment when it is given.
// Every received command is recorded; the bytes of the last "send_clipboard_data" are kept.
class ClipboardCore : public JsonPipeServer {
 public:
  explicit ClipboardCore(StandinHost& host) : host_(host) {}
  ~ClipboardCore() override { Stop(); }

  bool CreateSegment(bool systemLevel);
  bool HandleConnectionMessage(PipeHandle client) override;

  // {"command":T,"reply":JSON,"bytes_base64":B}; no "reply" clears it.
  Json::Value SetAnswer(const Json::Value& command);
  // The last "send_clipboard_data": "message" and "bytes_base64" (empty when none).
  Json::Value Received();
  // Writes "message" (an object) or "junk_base64" (raw bytes) on "Velnor_ClipboardGui_CP" and
  // returns velnor-gui's reply.
  static Json::Value RequestGui(const Json::Value& command);

 private:
  struct Answer {
    Json::Value reply;
    std::string bytes;
  };

  StandinHost& host_;
  SharedMemory segment_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  Json::Value lastSent_;
  std::string lastBytes_;
};
