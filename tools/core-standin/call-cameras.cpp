/*
 * Puts three synthetic cameras behind the process-wide capture module factory, so that code
 * opening a camera by guid gets them like devices. InstallCallCameras does this only when
 * FirstRealCamera finds nothing in the current factory, and `installed` then short-circuits both
 * functions. SetCallCameraPicture keeps the still picture in a global under pictureLock. A
 * PictureModule scales and converts it once in StartCapture, then feeds its sink from a thread of
 * its own, while the moving patterns come from the fake module set.
 */
#include "call-cameras.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <QImage>

#include "api/make_ref_counted.h"
#include "api/video/i420_buffer.h"
#include "common/foundation/log-message.h"
#include "common/media/video/capture-module-factory.h"
#include "common/media/video/fake-capture-module.h"
#include "libyuv/convert.h"
#include "rtc_base/time_utils.h"

namespace {

std::mutex pictureLock;
QImage picture;  // under pictureLock
std::atomic<bool> installed{false};

// Delivers one still picture, scaled to the asked size, at the asked rate.
class PictureModule : public webrtc::VideoCaptureModule {
 public:
  // The thread uses this object's members, and destroying a std::thread that is still joinable
  // ends the program, so it is joined first.
  ~PictureModule() override { StopCapture(); }
  void RegisterCaptureDataCallback(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = sink;
  }
  void DeRegisterCaptureDataCallback() override {
    // Run calls the sink with mutex_ held. Once this returns, no OnFrame is in progress and none
    // will follow, so the sink may be destroyed. For the same reason a sink must not register or
    // deregister from inside OnFrame.
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = nullptr;
  }
  int32_t StartCapture(const webrtc::VideoCaptureCapability& capability) override {
    // Run reads capability_ and buffer_ without a lock, so an earlier thread has to be gone before
    // they change.
    StopCapture();
    capability_ = capability;
    QImage scaled;
    {
      std::lock_guard<std::mutex> lock(pictureLock);
      // Without a picture the start fails and no thread runs.
      if (picture.isNull()) return -1;
      // The picture is stretched to the exact size asked, so the buffer is filled without borders:
      // a 1280 x 720 picture asked for at 640 x 480 comes out narrower in proportion. ARGB32 is
      // the layout in memory that ARGBToI420 reads on a little-endian machine.
      scaled = picture.scaled(capability.width, capability.height, Qt::IgnoreAspectRatio,
                              Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_ARGB32);
    }
    buffer_ = webrtc::I420Buffer::Create(capability.width, capability.height);
    libyuv::ARGBToI420(scaled.constBits(), scaled.bytesPerLine(), buffer_->MutableDataY(),
                       buffer_->StrideY(), buffer_->MutableDataU(), buffer_->StrideU(),
                       buffer_->MutableDataV(), buffer_->StrideV(), capability.width,
                       capability.height);
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return 0;
  }
  int32_t StopCapture() override {
    // The thread sees the flag only after its current sleep, so the join can take about one frame
    // period.
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return 0;
  }
  const char* CurrentDeviceName() const override { return kPictureCamera; }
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
    // At 30 frames a second the period is 33333 microseconds. A rate of 0 is raised to 1, which
    // avoids a division by zero.
    const auto period = std::chrono::microseconds(1000000 / std::max(1, capability_.maxFPS));
    auto next = std::chrono::steady_clock::now();
    for (uint16_t count = 0; running_; ++count) {
      // A copy per frame: the background remover changes frames in place.
      auto frame = webrtc::I420Buffer::Copy(*buffer_);
      const auto video = webrtc::VideoFrame::Builder()
                             .set_video_frame_buffer(frame)
                             .set_timestamp_us(rtc::TimeMicros())
                             .set_id(count)
                             .build();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sink_) sink_->OnFrame(video);
      }
      // The deadline moves on from the previous deadline and not from the current time, so the
      // time spent in the sink does not slow the rate. After a late frame the sleep returns at
      // once until the schedule is met again.
      next += period;
      std::this_thread::sleep_until(next);
    }
  }

  webrtc::VideoCaptureCapability capability_;
  rtc::scoped_refptr<webrtc::I420Buffer> buffer_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex mutex_;
  rtc::VideoSinkInterface<webrtc::VideoFrame>* sink_ = nullptr;
};

// A camera that gives 1280 x 720 whatever it is asked (the capturer asks for 640 x 480): the
// media engine's moving pattern at that size.
class WidePatternModule : public webrtc::VideoCaptureModule {
 public:
  explicit WidePatternModule(rtc::scoped_refptr<webrtc::VideoCaptureModule> pattern)
      : pattern_(std::move(pattern)) {}
  void RegisterCaptureDataCallback(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) override {
    pattern_->RegisterCaptureDataCallback(sink);
  }
  void DeRegisterCaptureDataCallback() override { pattern_->DeRegisterCaptureDataCallback(); }
  int32_t StartCapture(const webrtc::VideoCaptureCapability& capability) override {
    // Only the size is replaced; the rate and the other wishes of the caller go through unchanged.
    webrtc::VideoCaptureCapability wide = capability;
    wide.width = 1280;
    wide.height = 720;
    return pattern_->StartCapture(wide);
  }
  int32_t StopCapture() override { return pattern_->StopCapture(); }
  const char* CurrentDeviceName() const override { return kWidePatternCamera; }
  bool CaptureStarted() override { return pattern_->CaptureStarted(); }
  int32_t CaptureSettings(webrtc::VideoCaptureCapability& settings) override {
    return pattern_->CaptureSettings(settings);
  }
  int32_t SetCaptureRotation(webrtc::VideoRotation rotation) override {
    return pattern_->SetCaptureRotation(rotation);
  }
  bool SetApplyRotation(bool enable) override { return pattern_->SetApplyRotation(enable); }
  bool GetApplyRotation() override { return pattern_->GetApplyRotation(); }

 private:
  rtc::scoped_refptr<webrtc::VideoCaptureModule> pattern_;
};

// The media engine's fake cameras plus the picture; the device list is the fake set's, with
// the picture named in it.
class CallCameraFactory : public CaptureModuleFactory {
 public:
  // The picture camera is listed here too, although its modules are not made by this factory,
  // because CreateDeviceInfo takes the whole device list from it.
  CallCameraFactory()
      : pattern_(MakeFakeCaptureModuleFactory(
            {{{kPatternCamera, "Pattern camera"},
              {kWidePatternCamera, "Pattern camera 1280x720"},
              {kPictureCamera, "Picture camera"}},
             {}})) {}
  rtc::scoped_refptr<webrtc::VideoCaptureModule> Create(const std::string& guid) override {
    if (guid == kPictureCamera) return rtc::make_ref_counted<PictureModule>();
    if (guid == kWidePatternCamera) {
      // The fake set makes the pattern under the wide camera's own guid, and the wrapper only
      // forces the size. A null module is passed on as null and not wrapped.
      auto pattern = pattern_->Create(guid);
      return pattern ? rtc::make_ref_counted<WidePatternModule>(pattern) : nullptr;
    }
    return pattern_->Create(guid);
  }
  std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> CreateDeviceInfo() override {
    return pattern_->CreateDeviceInfo();
  }

 private:
  std::unique_ptr<CaptureModuleFactory> pattern_;
};

}  // namespace

std::string FirstRealCamera() {
  // Once installed, the current factory is the synthetic one, and its first device would be
  // mistaken for a real camera.
  if (installed) return {};
  auto info = CaptureModuleFactory::Current().CreateDeviceInfo();
  if (!info || info->NumberOfDevices() == 0) return {};
  char name[256] = {}, guid[256] = {};
  if (info->GetDeviceName(0, name, sizeof name, guid, sizeof guid, nullptr, 0) != 0) return {};
  return guid;
}

bool InstallCallCameras() {
  if (installed) return true;
  // This must come before SetCurrent, while the factory in place still lists the machine's
  // devices.
  if (!FirstRealCamera().empty()) return false;
  CaptureModuleFactory::SetCurrent(std::make_unique<CallCameraFactory>());
  installed = true;
  VLOG(kLogInfo) << "CallCameras: no camera here, the call's cameras are a pattern and a picture";
  return true;
}

bool SetCallCameraPicture(const std::string& path) {
  // With an error code the file checks do not throw; a missing path simply gives false.
  std::error_code error;
  // A picture is a regular file of its own, never a link to something else.
  if (std::filesystem::is_symlink(path, error) || !std::filesystem::is_regular_file(path, error))
    return false;
  // The file is decoded before the lock is taken, so an unreadable one leaves the earlier picture
  // in place and a camera start does not wait for the decoding.
  QImage image(QString::fromStdString(path));
  if (image.isNull()) return false;
  std::lock_guard<std::mutex> lock(pictureLock);
  picture = std::move(image);
  return true;
}
