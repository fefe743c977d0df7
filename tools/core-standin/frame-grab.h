#pragma once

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
  Json::Value GrabToPng(const std::string& pngPath);

 private:
  SharedMemory segment_;
};
