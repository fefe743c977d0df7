/*
 * Runs one camera through a WebRTC capture module and passes its frames on to the registered
 * sinks. Start opens the module and begins capturing; frames then arrive in OnFrame, which drops
 * or resizes them as the adapter decides, applies the background and gives them to the
 * broadcaster. Stop and Close both let the module go, so each new Start opens the device again,
 * while sinks and background choice outlast it.
 */
#include "common/media/video/webcam-video-capturer-linux.h"

#include "api/video/i420_buffer.h"
#include "common/foundation/log-message.h"
#include "common/media/video/capture-module-factory.h"
#include "libyuv/planar_functions.h"
#include "rtc_base/checks.h"

WebcamVideoCapturerLinux::WebcamVideoCapturerLinux(int width, int height, int frameRate,
                                                   std::string guid)
    : remover_(std::make_unique<BackgroundRemover>()),
      width_(width),
      height_(height),
      frameRate_(frameRate),
      guid_(std::move(guid)) {
  remover_->SetInternalSize(width_, height_);
}

WebcamVideoCapturerLinux::~WebcamVideoCapturerLinux() { Close(); }

// Does nothing when a module is already held. Missing capabilities are only logged; whether the
// camera opens is decided by Create.
bool WebcamVideoCapturerLinux::Open() {
  if (module_) return true;
  auto info = CaptureModuleFactory::Current().CreateDeviceInfo();
  if (!info || info->NumberOfCapabilities(guid_.c_str()) <= 0) {
    VLOG(kLogError) << "WebcamVideoCapturerWindows: offers no format WebRTC reads";
  }
  module_ = CaptureModuleFactory::Current().Create(guid_);
  if (!module_) {
    VLOG(kLogError) << "WebcamVideoCapturerWindows: cannot open " << guid_;
    return false;
  }
  module_->RegisterCaptureDataCallback(this);
  // The device's first capability serves as a base, and the fields below replace its size, rate
  // and type.
  if (info) info->GetCapability(guid_.c_str(), 0, requested_);
  requested_.width = width_;
  requested_.height = height_;
  requested_.maxFPS = frameRate_;
  requested_.videoType = webrtc::VideoType::kI420;
  webrtc::VideoCaptureCapability best;
  // The match is only logged; StartCapture receives requested_.
  if (info && info->GetBestMatchedCapability(guid_.c_str(), requested_, best) >= 0) {
    VLOG(kLogInfo) << "WebcamVideoCapturerWindows: captures " << best.width << "x" << best.height
                   << " at " << best.maxFPS << " fps, type " << static_cast<int>(best.videoType);
  }
  return true;
}

bool WebcamVideoCapturerLinux::Start() {
  if (!Open() || !module_) return false;
  if (module_->StartCapture(requested_) != 0) {
    VLOG(kLogError) << "WebcamVideoCapturerWindows: capture not started";
    // Drops the module, so the next Start begins with a fresh Open.
    Close();
    return false;
  }
  RTC_DCHECK(module_->CaptureStarted());
  return true;
}

void WebcamVideoCapturerLinux::Stop() {
  if (!module_) return;
  module_->StopCapture();
  RTC_DCHECK(!module_->CaptureStarted());
  Close();
}

// May be called repeatedly, as Stop, a failed Start and the destructor do: without a module it
// returns at once. Capture stops before the callback is removed and the module released.
void WebcamVideoCapturerLinux::Close() {
  if (!module_) return;
  module_->StopCapture();
  module_->DeRegisterCaptureDataCallback();
  module_ = nullptr;
  // The next module delivers on a thread of its own.
  framePool_.Release();
}

void WebcamVideoCapturerLinux::SetBackground(const std::string& background) {
  // Tested before "blur", so a text with both words turns the effect off. Only the flag changes;
  // the remover keeps its last setting.
  if (background.empty() || background.find("none") != std::string::npos) {
    backgroundActive_ = false;
    return;
  }
  const bool active = background.find("blur") != std::string::npos
                          ? remover_->SetBlur()
                          : remover_->SetBackgroundImage(background.c_str());
  // Atomic because OnFrame reads it on the capture thread while the caller changes it here.
  backgroundActive_ = active;
  if (!active) {
    VLOG(kLogError) << "WebcamVideoCapturerWindows::SetBackground : SetBackgroundImage failed";
  }
}

void WebcamVideoCapturerLinux::AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink,
                                               const rtc::VideoSinkWants& wants) {
  broadcaster_.AddOrUpdateSink(sink, wants);
  // The adapter gets the broadcaster's combined wants, not those of this sink alone, so one sink's
  // request does not override the others. RemoveSink does the same, which lets limits relax when a
  // demanding sink leaves.
  adapter_.OnSinkWants(broadcaster_.wants());
}

void WebcamVideoCapturerLinux::RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) {
  broadcaster_.RemoveSink(sink);
  adapter_.OnSinkWants(broadcaster_.wants());
}

void WebcamVideoCapturerLinux::OnFrame(const webrtc::VideoFrame& frame) {
  int croppedWidth = 0, croppedHeight = 0, outWidth = 0, outHeight = 0;
  // The adapter takes nanoseconds, hence the factor 1000 on microseconds. False means that this
  // frame is to be dropped, for instance to keep to a wanted frame rate.
  if (!adapter_.AdaptFrameResolution(frame.width(), frame.height(),
                                     frame.timestamp_us() * 1000, &croppedWidth, &croppedHeight,
                                     &outWidth, &outHeight)) {
    return;
  }
  rtc::scoped_refptr<webrtc::I420BufferInterface> image;
  if (backgroundActive_) {
    const auto source = frame.video_frame_buffer()->ToI420();
    auto edited = source ? framePool_.CreateI420Buffer(source->width(), source->height()) : nullptr;
    if (edited) {
      // The remover writes in place, so it works on a pooled copy and the source buffer stays
      // untouched.
      libyuv::I420Copy(source->DataY(), source->StrideY(), source->DataU(), source->StrideU(),
                       source->DataV(), source->StrideV(), edited->MutableDataY(),
                       edited->StrideY(), edited->MutableDataU(), edited->StrideU(),
                       edited->MutableDataV(), edited->StrideV(), source->width(),
                       source->height());
      remover_->Process(edited->MutableDataY(), edited->StrideY(), edited->MutableDataU(),
                        edited->StrideU(), edited->MutableDataV(), edited->StrideV(),
                        edited->width(), edited->height());
      image = edited;
    }
  }
  // Size unchanged: without an edited picture the original frame is forwarded as it is, which
  // saves a conversion and a copy.
  if (outWidth == frame.width() && outHeight == frame.height()) {
    if (!image) {
      broadcaster_.OnFrame(frame);
      return;
    }
    broadcaster_.OnFrame(webrtc::VideoFrame::Builder()
                             .set_video_frame_buffer(image)
                             .set_rotation(webrtc::kVideoRotation_0)
                             .set_timestamp_us(frame.timestamp_us())
                             .set_id(frame.id())
                             .build());
    return;
  }
  // The whole picture, scaled: the adapter's crop is not applied.
  auto scaled = webrtc::I420Buffer::Create(outWidth, outHeight);
  // An edited picture is preferred as the source, so the background effect survives scaling. With
  // 640x480 in and 320x240 wanted, the full picture is shrunk to half its width and height.
  scaled->ScaleFrom(image ? *image : *frame.video_frame_buffer()->ToI420());
  broadcaster_.OnFrame(webrtc::VideoFrame::Builder()
                           .set_video_frame_buffer(scaled)
                           .set_rotation(webrtc::kVideoRotation_0)
                           .set_timestamp_us(frame.timestamp_us())
                           .set_id(frame.id())
                           .build());
}
