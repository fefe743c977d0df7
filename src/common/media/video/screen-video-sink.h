#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "api/video/video_frame.h"
#include "api/video/video_sink_interface.h"
#include "common/foundation/ipc-server.h"
#include "common/foundation/shared-memory.h"

// The writer side of one shared screen for the screen renderer: keeps the newest frame as
// B, G, R, A pixels, announces the share on "Velnor_Screen_renderer_CP" and answers each
// frame request on its own pipe by placing the frame in a segment that grows in 4 MiB steps,
// each larger segment under the next generation.
class ScreenVideoSink : public IPCServer, public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  ScreenVideoSink() = default;
  ~ScreenVideoSink() override;

  // Set before Init: pipe and segments at system level.
  void SetSystemLevel(bool systemLevel) { systemLevel_ = systemLevel; }

  bool Init(const std::string& sessionToken, const std::string& shareId,
            const std::string& displayName);
  void Register();
  void Unregister();
  void Close();

  int32_t Id() const { return id_; }
  uint32_t Generation() const;

  void OnFrame(const webrtc::VideoFrame& frame) override;
  bool HandleConnectionMessage(PipeHandle client) override;

  // The newest frame of the share of `sessionToken` whose share id ends in "-screen-" + screen
  // (an empty screen: a share id without "-screen-").
  static bool CopyLatestFrame(const std::string& sessionToken, const std::string& screen,
                              std::vector<uint8_t>* bytes, uint32_t* width, uint32_t* height);

  static constexpr uint32_t kSegmentStep = 4 * 1024 * 1024;

 private:
  bool CopyFrameToSegment(uint32_t* width, uint32_t* height, uint32_t* generation);
  bool EnsureSegment(uint64_t bytes);
  void RemoveFromList();

  bool systemLevel_ = false;
  bool initialised_ = false;
  int32_t id_ = 0;
  std::string sessionToken_;
  std::string shareId_;
  std::string displayName_;
  std::string segmentBase_;

  mutable std::mutex frameMutex_;
  SharedMemory segment_;
  uint32_t segmentSize_ = 0;
  uint32_t generation_ = 0;
  std::vector<uint8_t> frame_;
  uint32_t frameWidth_ = 0;
  uint32_t frameHeight_ = 0;
  bool newFrame_ = false;
};
