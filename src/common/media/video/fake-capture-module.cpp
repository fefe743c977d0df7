/*
 * Simulates cameras behind WebRTC's capture interfaces. The factory holds the camera set and
 * builds from it both the device list and the modules, so an enumerated guid can be opened. A
 * started module runs one thread that draws a frame, hands it to the registered sink and sleeps
 * until the next is due. The sink pointer is guarded by a mutex, while the capability is written
 * only when no capture thread runs.
 */
#include "common/media/video/fake-capture-module.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "api/make_ref_counted.h"
#include "api/video/i420_buffer.h"
#include "rtc_base/time_utils.h"

namespace {

class FakeModule : public webrtc::VideoCaptureModule {
 public:
  FakeModule(std::string guid, bool failing) : guid_(std::move(guid)), failing_(failing) {}
  // The thread uses this object's members, and destroying a std::thread that is still joinable
  // would end the process.
  ~FakeModule() override { StopCapture(); }

  void RegisterCaptureDataCallback(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = sink;
  }
  void DeRegisterCaptureDataCallback() override {
    // The capture thread holds the same mutex during OnFrame, so once this returns the old sink
    // gets no further frame. For the same reason a sink must not register or deregister from
    // inside OnFrame.
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = nullptr;
  }
  int32_t StartCapture(const webrtc::VideoCaptureCapability& capability) override {
    if (failing_) return -1;
    // A restart joins the old thread first: Run reads the capability without a lock, and assigning
    // to a joinable std::thread would end the process.
    StopCapture();
    capability_ = capability;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return 0;
  }
  int32_t StopCapture() override {
    // The flag is cleared before the join, otherwise the loop would never end. The wait can last
    // about one frame period, as the sleep is not interrupted. Without a thread this does nothing.
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return 0;
  }
  const char* CurrentDeviceName() const override { return guid_.c_str(); }
  bool CaptureStarted() override { return running_; }
  int32_t CaptureSettings(webrtc::VideoCaptureCapability& settings) override {
    settings = capability_;
    return 0;
  }
  int32_t SetCaptureRotation(webrtc::VideoRotation) override { return 0; }
  bool SetApplyRotation(bool) override { return true; }
  bool GetApplyRotation() override { return true; }

 private:
  void Run() {
    const int width = capability_.width, height = capability_.height;
    // 25 fps gives 40000 microseconds; a rate of 0 or less is treated as 1 fps, which avoids a
    // division by zero.
    const auto period = std::chrono::microseconds(1000000 / std::max(1, capability_.maxFPS));
    auto next = std::chrono::steady_clock::now();
    for (int64_t count = 0; running_; ++count) {
      // Each frame gets a fresh buffer, because a sink may still hold the previous one.
      auto frame = webrtc::I420Buffer::Create(width, height);
      webrtc::I420Buffer::SetBlack(frame.get());
      // At width 640, frame 639 has the bar in the last column and frame 640 has it back in column
      // 0.
      const int bar = static_cast<int>(count % width);
      for (int y = 0; y < height; ++y) frame->MutableDataY()[y * frame->StrideY() + bar] = 235;
      const auto video = webrtc::VideoFrame::Builder()
                             .set_video_frame_buffer(frame)
                             .set_timestamp_us(rtc::TimeMicros())
                             .set_id(static_cast<uint16_t>(count))
                             .build();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sink_) sink_->OnFrame(video);
      }
      // Deadlines follow from the previous deadline and not from the current time, so drawing and
      // delivery time do not slow the rate. After a slow sink, frames come without a pause until
      // the schedule is caught up.
      next += period;
      std::this_thread::sleep_until(next);
    }
  }

  const std::string guid_;
  const bool failing_;
  webrtc::VideoCaptureCapability capability_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex mutex_;
  rtc::VideoSinkInterface<webrtc::VideoFrame>* sink_ = nullptr;
};

class FakeDeviceInfo : public webrtc::VideoCaptureModule::DeviceInfo {
 public:
  explicit FakeDeviceInfo(const FakeCameraSet& set) {
    // Failing cameras are listed too, after the working ones, so that a user can pick one and see
    // the start fail. Within each group the map orders devices by guid.
    for (const auto* group : {&set.cameras, &set.failing}) {
      for (const auto& [guid, name] : *group) devices_.push_back({guid, name});
    }
  }
  uint32_t NumberOfDevices() override { return static_cast<uint32_t>(devices_.size()); }
  int32_t GetDeviceName(uint32_t index, char* name, uint32_t nameLength, char* id,
                        uint32_t idLength, char*, uint32_t) override {
    if (index >= devices_.size()) return -1;
    std::snprintf(name, nameLength, "%s", devices_[index].second.c_str());
    std::snprintf(id, idLength, "%s", devices_[index].first.c_str());
    return 0;
  }
  int32_t NumberOfCapabilities(const char*) override { return 1; }
  int32_t GetCapability(const char*, uint32_t, webrtc::VideoCaptureCapability& capability) override {
    // Every device offers the same single format whatever is asked, but a module draws at the size
    // and rate given to StartCapture.
    capability = Offered();
    return 0;
  }
  int32_t GetOrientation(const char*, webrtc::VideoRotation& orientation) override {
    orientation = webrtc::kVideoRotation_0;
    return 0;
  }
  int32_t GetBestMatchedCapability(const char*, const webrtc::VideoCaptureCapability&,
                                   webrtc::VideoCaptureCapability& resulting) override {
    resulting = Offered();
    return 0;
  }
  int32_t DisplayCaptureSettingsDialogBox(const char*, const char*, void*, uint32_t,
                                          uint32_t) override {
    return -1;
  }

 private:
  static webrtc::VideoCaptureCapability Offered() {
    webrtc::VideoCaptureCapability capability;
    capability.width = 640;
    capability.height = 480;
    capability.maxFPS = 25;
    capability.videoType = webrtc::VideoType::kI420;
    return capability;
  }
  std::vector<std::pair<std::string, std::string>> devices_;
};

class FakeFactory : public CaptureModuleFactory {
 public:
  explicit FakeFactory(FakeCameraSet set) : set_(std::move(set)) {}
  rtc::scoped_refptr<webrtc::VideoCaptureModule> Create(const std::string& guid) override {
    // A guid present in both maps counts as failing; one in neither yields no module at all.
    const bool failing = set_.failing.count(guid) > 0;
    if (!failing && !set_.cameras.count(guid)) return nullptr;
    return rtc::make_ref_counted<FakeModule>(guid, failing);
  }
  std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> CreateDeviceInfo() override {
    return std::make_unique<FakeDeviceInfo>(set_);
  }

 private:
  FakeCameraSet set_;
};

}  // namespace

std::unique_ptr<CaptureModuleFactory> MakeFakeCaptureModuleFactory(FakeCameraSet cameras) {
  return std::make_unique<FakeFactory>(std::move(cameras));
}
