#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "rtc_base/ref_count.h"
#include "api/video/video_frame.h"
#include "api/video/video_sink_interface.h"
#include "common/foundation/ipc-server.h"
#include "common/foundation/shared-memory.h"

// The writer side of one camera picture for a camera renderer: keeps the newest frame as
// B, G, R, A pixels, announces the camera to the renderer pipe and answers each frame request on
// its own pipe by writing the frame, cut to 4:3 and scaled to 640 x 480, into a fixed segment.
// Counted: hold it in rtc::scoped_refptr made from `new WebcamVideoSink`.
class WebcamVideoSink : public IPCServer,
                        public rtc::VideoSinkInterface<webrtc::VideoFrame>,
                        public rtc::RefCountInterface {
 public:
  static constexpr uint32_t kWidth = 640;
  static constexpr uint32_t kHeight = 480;
  static constexpr uint32_t kSegmentBytes = kWidth * kHeight * 4;

  WebcamVideoSink() = default;

  void AddRef() const override;
  rtc::RefCountReleaseStatus Release() const override;
  bool HasOneRef() const { return refs_.load(std::memory_order_acquire) == 1; }

  // clientKind 1 is the viewer; preview wins over the client kind.
  bool Init(const std::string& username, const std::string& sessionToken, int clientKind,
            bool preview);
  void Register();
  void Unregister();
  void Close();
  void SendVoiceScore(double score);
  // For any participant, without a sink.
  static void SendVoiceScore(const std::string& sessionToken, int clientKind, double score);

  int32_t Id() const { return id_; }
  const std::string& RendererPipe() const { return rendererPipe_; }
  const std::string& SegmentName() const { return segmentName_; }

  void OnFrame(const webrtc::VideoFrame& frame) override;
  bool HandleConnectionMessage(PipeHandle client) override;

 protected:
  ~WebcamVideoSink() override;

 private:
  bool WriteFrameToSegment();

  mutable std::atomic<int32_t> refs_{0};
  bool initialised_ = false;
  int32_t id_ = 0;
  std::string username_;
  std::string sessionToken_;
  std::string rendererPipe_;
  std::string segmentName_;
  SharedMemory segment_;

  std::mutex frameMutex_;
  std::vector<uint8_t> frame_;
  uint32_t frameWidth_ = 0;
  uint32_t frameHeight_ = 0;
  bool newFrame_ = false;
};
