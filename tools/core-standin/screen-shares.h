#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "common/foundation/shared-memory.h"
#include "service-pipe.h"

// The core's side of the screens others share with a viewer: segments "<base>_<generation>"
// holding one B,G,R,A frame each, the frame pipes "Velnor_Screen_CP_<id>" answered as a test
// scripts them, and the announcements on velnor-gui's "Velnor_Screen_renderer_CP". Driven by the
// control pipe's "screen_*" commands:
//   {"type":"screen_frame","id":N,"width":W,"height":H,"generation":G,"color":[B,G,R,A],
//    "shrink_to":BYTES}
//       writes a frame into the segment of generation G (1 by default; a new generation
//       releases the old segment), serving the screen's frame pipe from then on. Without
//       "color" the frame is the pattern of ScreenPatternByte (screen-pattern.h); "shrink_to"
//       cuts the file afterwards.
//       Answers "frame" (the frame's number, 1 for the first) and "segment" (its name).
//   {"type":"screen_reply","id":N,"mode":"ok"|"silence"|"hang_up"|"reply","reply":JSON}
//       how frame requests are answered: with the frame ("ok", the default), never ("silence"),
//       by closing the connection ("hang_up"), or with "reply" as it stands.
//   {"type":"screen_register","id":ID,"session_token":T,"share_id":S,"display_name":D,
//    "shared_memory":BASE}  or  {"type":"screen_register","message":{...}}
//       announces the screen ("id" and the texts sent as given; BASE "velnor_scr_sm_<id>" by
//       default), or writes "message" as it stands; answers velnor-gui's reply as "reply".
//   {"type":"screen_unregister","id":ID}
//   {"type":"screen_requests","id":N}   the frame requests served so far, as "requests"
//   {"type":"screen_stop","id":N}       stops serving the screen and frees its segment
class ScreenShares {
 public:
  ScreenShares();
  ~ScreenShares();

  // A "screen_*" control command.
  Json::Value Handle(const std::string& type, const Json::Value& command);

 private:
  class FramePipe;
  struct Screen {
    std::string base;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t generation = 0;
    uint32_t frames = 0;
    uint32_t requests = 0;
    std::string mode = "ok";
    Json::Value reply;
    std::unique_ptr<SharedMemory> segment;
    std::unique_ptr<FramePipe> pipe;
  };

  Json::Value Frame(uint32_t id, const Json::Value& command);
  Json::Value Register(const Json::Value& command);
  // What the frame pipe of screen `id` does with one request; false closes the connection,
  // a null `reply` answers nothing.
  bool Answer(uint32_t id, Json::Value* reply);

  std::mutex mutex_;
  std::map<uint32_t, Screen> screens_;
};
