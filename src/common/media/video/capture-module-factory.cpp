/*
 * Keeps the one process-wide source of capture modules and device lists, which forwards to WebRTC
 * until another is set. SetCurrent destroys the previous factory, so a reference obtained from
 * Current must not be kept across it.
 */
#include "common/media/video/capture-module-factory.h"

#include "modules/video_capture/video_capture_factory.h"

namespace {

class V4l2Factory : public CaptureModuleFactory {
 public:
  rtc::scoped_refptr<webrtc::VideoCaptureModule> Create(const std::string& guid) override {
    return webrtc::VideoCaptureFactory::Create(guid.c_str());
  }
  std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> CreateDeviceInfo() override {
    return std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo>(
        webrtc::VideoCaptureFactory::CreateDeviceInfo());
  }
};

// A function-local static is built on first use, so the order of static initialisation does not
// matter.
std::unique_ptr<CaptureModuleFactory>& Slot() {
  static std::unique_ptr<CaptureModuleFactory> factory = std::make_unique<V4l2Factory>();
  return factory;
}

}  // namespace

CaptureModuleFactory& CaptureModuleFactory::Current() { return *Slot(); }

void CaptureModuleFactory::SetCurrent(std::unique_ptr<CaptureModuleFactory> factory) {
  Slot() = factory ? std::move(factory) : std::make_unique<V4l2Factory>();
}
