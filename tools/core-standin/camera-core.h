#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "service-pipe.h"

// A camera frame as the core hands it over: 640 x 480 pixels, blue, green, red, alpha.
inline constexpr int kCameraFrameWidth = 640;
inline constexpr int kCameraFrameHeight = 480;
inline constexpr uint32_t kCameraFrameBytes = kCameraFrameWidth * kCameraFrameHeight * 4;

// What a stand-in camera shows: one colour, or the pattern (see PaintCameraFrame); moving, the
// pattern changes in every pixel from one frame to the next, as a real camera's picture does.
struct CameraLook {
  uint8_t red = 128;
  uint8_t green = 128;
  uint8_t blue = 128;
  bool pattern = false;
  bool moving = false;
};

// Paints one frame into `bgra` (kCameraFrameBytes). A plain look fills every pixel with its
// colour. The pattern is asymmetric, so that a mirrored picture tells itself apart: quadrants
// red (top left), green (top right), blue (bottom left) and white (bottom right), with the frame
// counter written over the top 16 rows as 32 blocks of 20 px, bit 0 on the left, black for 0
// and yellow for 1. Moving, each quadrant's colour is shaded by a diagonal ramp of 32 steps that
// moves one step a frame.
void PaintCameraFrame(uint8_t* bgra, const CameraLook& look, uint32_t counter);
// Only the counter strip of the pattern.
void PaintCameraCounter(uint8_t* bgra, uint32_t counter);

// "#rrggbb" as a look's colour; false for anything else.
bool ParseCameraColor(const Json::Value& value, CameraLook* look);

// The core's side of the cameras of the session hubs: per camera, the frame segment
// ("velnor_cam_sm_<id>" or "velnor_cam_sm_nc_<id>") and the frame pipe ("Velnor_Webcam_CP_<id>")
// with scripted answers; and messages written on the hubs' renderer pipes, their replies
// recorded. Steered by the control commands "camera_add", "camera_set", "camera_remove",
// "camera_status" and "renderer_send" (control-pipe.h).
class CameraCore {
 public:
  explicit CameraCore(StandinHost& host);
  ~CameraCore();
  CameraCore(const CameraCore&) = delete;
  CameraCore& operator=(const CameraCore&) = delete;

  static bool Handles(const std::string& type);
  Json::Value Handle(const std::string& type, const Json::Value& command);
  // Stops every frame pipe (their stalled answers included) and lets go of the segments.
  void StopAll();

  class Camera;

 private:
  Json::Value Add(const Json::Value& command);
  Json::Value Set(const Json::Value& command);
  Json::Value Remove(const Json::Value& command);
  Json::Value Status(const Json::Value& command);
  Json::Value RendererSend(const Json::Value& command);
  std::shared_ptr<Camera> Find(const Json::Value& id, std::string* error);

  StandinHost& host_;
  std::mutex mutex_;  // the map only; never held across a pipe exchange
  std::map<std::string, std::shared_ptr<Camera>> cameras_;
};
