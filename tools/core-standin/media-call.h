#pragma once

// The stand-in's call: two peers of the media engine in this process, A and B, negotiating
// through an in-process channel that logs every description and candidate it carries. Audio
// goes both ways through PulseAudio; A's camera and screen go to B, whose received video is
// handed to velnor-gui's renderers through the media engine's frame sinks.
//
// Control commands (see control-pipe.h):
//   {"type":"call_start","peers":{"a":{"source":S,"sink":K},"b":{...}},"audio":bool,
//    "polite":"a"|"b","collision":bool,"port_min":N,"port_max":N,"builtin_processing":bool,
//    "camera":bool,"background":"none"|"blur"|PICTURE,"camera_picture":PATH,
//    "camera_size":"640x480"|"1280x720","camera_hold_size":bool,"screen":bool,"screen_fps":N}
//       S and K are PulseAudio device names (default: the defaults); B is polite unless told;
//       without "collision" A offers and B adds its tracks once it has answered, with it both
//       offer at once (both first offers are held until both are made); "builtin_processing"
//       puts WebRTC's own noise suppression in place of the capture chain. A sends its camera
//       (a V4L2 camera when there is one, else the moving pattern, or the still picture of
//       "camera_picture"; "camera_size" "1280x720" makes the pattern that size whatever the
//       capturer asks; "camera_hold_size": its sender gives up frames, not size, when short)
//       with its background effect, and its screen (grabbed from velnor-gui
//       at "screen_fps", default 10); B hands them to velnor-gui's renderers as the
//       participant "peer-a": the camera to "Velnor_Webcam_renderer_CP", the screen (share id
//       "peer-a-screen-0") to "Velnor_Screen_renderer_CP".
//   {"type":"call_status"}  "running", and per peer "ice_state" (the engine's own names),
//       "ice_states", "sent"/"received" description types, "tracks" (per mid: "track" (its
//       stream id), "kind", "bytes_sent", "packets_sent", "bytes_received",
//       "packets_received", "frames_decoded"), "voice_score", "level_db", "voice_blocks",
//       "sound_blocks" (blocks above -70 dBFS), "blocks", "capture_chain"; "descriptions" and "candidates" relayed; "video": "camera"
//       (capturing), "screen_frames" (grabbed), "sinks" [{"track","id","received":{"frames",
//       "width","height"}}] (what reached B's sink), "closed_sinks".
//   {"type":"call_stop"}    closes B's sinks (the renderers drop them), then ends both peers.
//   {"type":"call_vanish","peer":"a"|"b"}
//       that peer's connection ends without a word to the other side, as a peer that crashes
//       or loses its network; the other side's ICE then fails, which ends the call: B's sinks
//       close and the call's files leave the runtime folder ("ended_by" in call_status).

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "call-peer.h"
#include "call-video.h"

class MediaCall : public CallRelay {
 public:
  explicit MediaCall(GrabbedScreenSource::Grabber grabber);
  ~MediaCall() override;
  MediaCall(const MediaCall&) = delete;
  MediaCall& operator=(const MediaCall&) = delete;

  static bool Handles(const std::string& type) { return type.starts_with("call_"); }
  Json::Value Handle(const std::string& type, const Json::Value& command);

  // CallRelay
  void RelayDescription(CallPeer& from, const NegotiationDescription& description) override;
  void RelayCandidate(CallPeer& from, const NegotiationCandidate& candidate) override;
  void RemoteVideo(CallPeer& to, const std::string& name,
                   rtc::scoped_refptr<webrtc::VideoTrackInterface> track) override;
  void IceStateChanged(CallPeer& peer, int state) override;
  void SignalingStable(CallPeer& peer) override;

 private:
  struct Held {
    CallPeer* to;
    std::function<void()> deliver;
  };

  Json::Value Start(const Json::Value& command);
  Json::Value Status();
  Json::Value Stop();
  Json::Value Vanish(const Json::Value& command);
  // A peer's link failed: the call ends on a thread of its own (not the peer's).
  void EndAfterFailure(const std::string& peer);
  void End();
  // The other side, null once the call is ending.
  CallPeer* Other(CallPeer& peer);
  // Delivers on the receiver's signalling thread, or keeps it while a collision is staged.
  void Deliver(CallPeer& to, std::function<void()> deliver);
  void AddTracks(CallPeer& peer);

  // One command at a time: the peers are made and ended under it.
  std::mutex commandLock_;
  GrabbedScreenSource::Grabber grabber_;
  // Made before the peers and gone after them: B's signalling thread hands it B's tracks.
  std::unique_ptr<CallVideo> video_;
  std::unique_ptr<CallPeer> a_;
  std::unique_ptr<CallPeer> b_;
  bool collision_ = false;
  std::string endedBy_;  // why the last call ended by itself
  std::thread ender_;

  std::mutex relayLock_;  // what the peers' threads share below
  CallPeer* peerA_ = nullptr;
  CallPeer* peerB_ = nullptr;
  bool holding_ = false;
  int offersHeld_ = 0;
  std::vector<Held> held_;
  bool bTracksAdded_ = false;
  uint64_t descriptions_ = 0;
  uint64_t candidates_ = 0;
};
