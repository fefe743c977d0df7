#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/foundation/ipc-client.h"
#include "common/foundation/shared-memory.h"

// One camera registered by the core: reads its newest picture, in place, from the segment the
// core fills when it answers a frame request on the camera's frame pipe. Owned and used by one
// renderer, under the renderer's lock; it has no lock of its own.
class WebcamFrameSource {
 public:
  static constexpr uint32_t kFrameBytes = 640 * 480 * 4;
  // A late frame reply counts as a failed read: a stalled core must not stall the tick.
  static constexpr std::chrono::milliseconds kReplyDeadline{200};

  // Opens and maps the existing segment of the camera; the frame pipe stays closed.
  WebcamFrameSource(std::string id, std::string username, std::string session_token,
                    bool native_client);
  ~WebcamFrameSource();
  WebcamFrameSource(const WebcamFrameSource&) = delete;
  WebcamFrameSource& operator=(const WebcamFrameSource&) = delete;

  // One frame request; true when the segment now holds a new picture. A segment let go after a
  // cut is mapped again first.
  bool RequestFrame();
  // The same request in two halves, so that a tick can send every camera's request at once and
  // read the replies at the next tick, answered while the period ran. SendRequest connects
  // when needed, without waiting for a busy or refusing pipe, and writes the request (a reply
  // still unread is read first); false when that failed. TakeReply reads the reply to the request sent, as RequestFrame does; false without
  // one.
  bool SendRequest();
  bool TakeReply();
  bool Awaiting() const { return awaiting_; }
  // A guarded read of the frame faulted: the core cut the segment, and the mapping is let go.
  void SegmentCut();

  const std::string& Id() const { return id_; }
  const std::string& Username() const { return username_; }
  const std::string& SessionToken() const { return session_token_; }
  // The mapped segment, null when it was missing or unusable at construction.
  const uint8_t* Frame() const { return frame_; }
  bool Connected() const { return connected_; }

  double Score() const { return score_; }
  void SetScore(double score) { score_ = score; }
  int64_t LastSpeakingTime() const { return last_speaking_time_; }
  void SetLastSpeakingTime(int64_t seconds) { last_speaking_time_ = seconds; }

 private:
  // Opens and maps the camera's segment; false when it is missing or short.
  bool MapSegment();
  void Drop();  // the frame pipe closed after a failed write or read

  const uint8_t* frame_ = nullptr;
  std::string id_;
  std::string segment_name_;
  bool cut_ = false;
  IPCClient client_{true};
  bool connected_ = false;
  bool awaiting_ = false;  // a request written, its reply not read yet
  std::string username_;
  std::string session_token_;
  SharedMemory segment_;
  double score_ = 0.0;
  int64_t last_speaking_time_ = 0;
};
