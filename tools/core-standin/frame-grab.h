#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "common/foundation/shared-memory.h"

// The core's side of the main share's grabber: the frame segment (kGrabSegment) that the core
// creates before velnor-gui starts, and one grab request on the grabber pipe (kGrabberPipe).
class FrameGrab {
 public:
  // Creates and maps the segment (7680 x 4320 x 4 bytes). False, logged, when it cannot.
  bool CreateSegment(bool systemLevel);
  // Asks velnor-gui for one frame and saves it as a PNG at `pngPath`. The answer carries the
  // grab reply's fields: "ok", "fourcc", "width", "height", "nothing_shared",
  // "source_unavailable", and "saved" when a frame was written to the file.
  // `shareId` names an extra share: its pipe and segment instead of the main share's.
  Json::Value GrabToPng(const std::string& pngPath, const std::string& shareId = "");
  // The same grab, the frame's B, G, R, A pixels handed to `use` while the segment holds them;
  // "saved" is what `use` answered.
  using FrameUse = std::function<bool(const uint8_t* pixels, int32_t width, int32_t height)>;
  Json::Value Grab(const std::string& shareId, const FrameUse& use);

  // An extra share's segment ("velnor_grab_sm_<id>"), as the core prepares it before the
  // share starts; freed when the share stops. Ids are a letter and digits (s1, w2, a3).
  bool CreateShareSegment(const std::string& shareId, bool systemLevel);
  void FreeShareSegment(const std::string& shareId);
  static bool IsShareId(const std::string& shareId);

 private:
  SharedMemory segment_;
  std::mutex mutex_;  // the extra shares' segments
  std::map<std::string, std::shared_ptr<SharedMemory>> shareSegments_;
};
