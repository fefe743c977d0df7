#pragma once

// The stand-in's call: two peers of the media engine in this process, A and B, negotiating
// through an in-process channel that logs every description and candidate it carries. Audio
// goes both ways through PulseAudio; A's camera and screen go to B, whose received video is
// handed to velnor-gui's renderers through the media engine's frame sinks.
//
// Control commands (see control-pipe.h):
//   {"type":"call_start","peers":{"a":{"source":S,"sink":K},"b":{...}},"audio":bool,
//    "polite":"a"|"b","collision":bool,"port_min":N,"port_max":N,"builtin_processing":bool}
//       S and K are PulseAudio device names (default: the defaults); B is polite unless told;
//       without "collision" A offers and B adds its tracks once it has answered, with it both
//       offer at once (both first offers are held until both are made); "builtin_processing"
//       puts WebRTC's own noise suppression in place of the capture chain.
//   {"type":"call_status"}  "running", and per peer "ice_state" (the engine's own names),
//       "ice_states", "sent"/"received" description types, "tracks" (per mid: "track" (its
//       stream id), "kind", "bytes_sent", "packets_sent", "bytes_received",
//       "packets_received", "frames_decoded"), "voice_score", "level_db", "voice_blocks",
//       "blocks", "capture_chain"; "descriptions" and "candidates" relayed.
//   {"type":"call_stop"}    ends both peers.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "call-peer.h"

class MediaCall : public CallRelay {
 public:
  MediaCall();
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
  void End();
  // The other side, null once the call is ending.
  CallPeer* Other(CallPeer& peer);
  // Delivers on the receiver's signalling thread, or keeps it while a collision is staged.
  void Deliver(CallPeer& to, std::function<void()> deliver);
  void AddTracks(CallPeer& peer);

  // One command at a time: the peers are made and ended under it.
  std::mutex commandLock_;
  std::unique_ptr<CallPeer> a_;
  std::unique_ptr<CallPeer> b_;
  bool collision_ = false;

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
