#pragma once

#include <memory>
#include <string>

#include "api/scoped_refptr.h"
#include "modules/video_capture/video_capture.h"

// Where camera capture modules come from: V4L2 through WebRTC unless replaced (tests hand in
// the fake module of fake-capture-module.h).
class CaptureModuleFactory {
 public:
  virtual ~CaptureModuleFactory() = default;
  virtual rtc::scoped_refptr<webrtc::VideoCaptureModule> Create(const std::string& guid) = 0;
  virtual std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> CreateDeviceInfo() = 0;

  // The factory in use; V4L2 until SetCurrent.
  static CaptureModuleFactory& Current();
  // Null restores V4L2. Set before any camera is acquired.
  static void SetCurrent(std::unique_ptr<CaptureModuleFactory> factory);
};
