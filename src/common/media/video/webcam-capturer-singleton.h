#pragma once

#include <string>

#include <json/value.h>

#include "api/video/video_frame.h"
#include "api/video/video_sink_interface.h"
#include "api/video/video_source_interface.h"

// The process-wide registry of cameras in use, keyed by device guid: one capturer per camera
// however many capture sources use it, with counts of who holds it and who runs it. Callers
// serialise all calls (one owner thread).
class WebcamCapturerSingleton {
 public:
  static bool Acquire(const std::string& guid);
  static void Release(const std::string& guid);
  static bool Start(const std::string& guid);
  static bool Stop(const std::string& guid);
  static bool AddSink(const std::string& guid, rtc::VideoSinkInterface<webrtc::VideoFrame>* sink,
                      const rtc::VideoSinkWants& wants);
  static bool RemoveSink(const std::string& guid,
                         rtc::VideoSinkInterface<webrtc::VideoFrame>* sink);
  static bool SetBackground(const std::string& guid, const std::string& background);
  // [{"device_name", "device_guid"}...] in the capture module's order; null without cameras.
  static Json::Value ListDevices();

  // For tests and logs: whether the camera has an entry, whether it captures, and whether its
  // frames get a background effect.
  static bool Has(const std::string& guid);
  static bool IsCapturing(const std::string& guid);
  static bool BackgroundActive(const std::string& guid);
};
