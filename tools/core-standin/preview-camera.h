#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "common/foundation/shared-memory.h"
#include "service-pipe.h"

// The settings' camera preview as velnor-core serves it: on "preview_webcam_capture" with a
// guid, a preview camera is made (segment "velnor_preview_cam_sm_<id>", 640x480 BGRA, frame
// pipe "Velnor_Preview_Webcam_CP_<id>") and registered on velnor-gui's
// "Velnor_Preview_Webcam_renderer_CP"; with "" it is unregistered and removed.
//
// Control commands (control-pipe.h):
//   {"type":"preview_camera", ...}  changes what the next start makes and how frames are
//       answered: "id" (camera id, default 1), "content" ("colour" or "pattern"), "color"
//       ("#rrggbb"), "frame_reply" ("ok", "error", "no_status", "delay", "stall", "close"),
//       "delay_ms", "segment_bytes" (0: no segment), "register" (send "register_webcam").
//   {"type":"preview_camera_status"}  "running", "id", "guid", "starts", "stops",
//       "frame_requests", "frames_written", "register_reply", "unregister_reply"
//
// The pattern: the left quarter red, the rest blue above the middle and green below; the frame
// counter in the blue, green and red bytes of the last pixel.
class PreviewCamera {
 public:
  // Takes one line for the stand-in's record: each registration and unregistration sent to
  // velnor-gui, with its reply.
  using Recorder = std::function<void(const Json::Value& line)>;

  explicit PreviewCamera(Recorder record);
  ~PreviewCamera();

  // "preview_webcam_capture" as velnor-core receives it on its Service pipe.
  void OnPreviewCapture(const Json::Value& message);
  Json::Value Control(const std::string& type, const Json::Value& command);
  void Shutdown();

 private:
  class FramePipe;
  struct Settings {
    uint32_t id = 1;
    bool pattern = false;
    uint8_t red = 0x20, green = 0x90, blue = 0xe0;
    std::string frameReply = "ok";
    uint32_t delayMs = 0;
    uint32_t segmentBytes = 640 * 480 * 4;
    bool registerCamera = true;
  };

  Json::Value Configure(const Json::Value& command);
  // Sends one message on velnor-gui's preview renderer pipe, records it, returns the reply.
  Json::Value SendToRenderer(const char* type);
  Json::Value Status();
  void StartCamera(const std::string& guid);
  void StopCamera();
  // The frame pipe's answer to one request; false ends the connection.
  bool AnswerFrameRequest(FramePipe& pipe, int client);
  void WriteFrame();
  // Waits until the stand-in stops the camera or the client hangs up.
  void WaitWhileStalled(int client);

  // The camera and its counters. Taken before settingsMutex_ and frameMutex_, never while a
  // frame request is answered: stopping the camera waits for those answers.
  std::mutex mutex_;
  std::mutex settingsMutex_;
  Settings settings_;
  std::string guid_;
  bool running_ = false;
  uint32_t runningId_ = 0;
  int starts_ = 0;
  int stops_ = 0;
  Json::Value registerReply_;
  Json::Value unregisterReply_;
  std::atomic<int> frameRequests_{0};
  std::atomic<int> framesWritten_{0};
  uint32_t counter_ = 0;

  std::mutex frameMutex_;  // the segment's content
  SharedMemory segment_;
  uint8_t* frame_ = nullptr;
  uint32_t frameBytes_ = 0;

  Recorder record_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<FramePipe> pipe_;
};
