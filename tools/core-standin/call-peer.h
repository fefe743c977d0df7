#pragma once

// One side of the stand-in's call: the media engine as velnor-core owns it. A peer connection
// factory on three threads of its own, built with our audio device module (PulseAudio) and
// WebRTC's audio processing carrying the capture chain (noise suppressor, voice analyzer, voice
// activity detector); the voice score reporter; one peer connection negotiated through a
// NegotiationController, whose descriptions and candidates go to the other side through the
// call's relay.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "api/peer_connection_interface.h"
#include "api/scoped_refptr.h"
#include "common/media/audio/audio-device-module.h"
#include "common/media/audio/voice-activity-state.h"
#include "common/media/audio/voice-score-reporter.h"
#include "common/media/negotiation/negotiation-controller.h"
#include "common/media/negotiation/negotiation-peer.h"
#include "common/media/negotiation/port-allocator-factory.h"
#include "rtc_base/thread.h"

class CallPeer;

// What one side hands the other: the call logs it and delivers it on the receiver's thread.
class CallRelay {
 public:
  virtual ~CallRelay() = default;
  virtual void RelayDescription(CallPeer& from, const NegotiationDescription& description) = 0;
  virtual void RelayCandidate(CallPeer& from, const NegotiationCandidate& candidate) = 0;
  // A received video track, on the receiver's signalling thread; `name` is its stream id.
  virtual void RemoteVideo(CallPeer& to, const std::string& name,
                           rtc::scoped_refptr<webrtc::VideoTrackInterface> track) = 0;
  virtual void IceStateChanged(CallPeer& peer, int state) = 0;
  // The signalling state went back to stable (on the peer's signalling thread).
  virtual void SignalingStable(CallPeer& peer) = 0;
};

struct CallPeerOptions {
  std::string name;  // "a" or "b"
  bool polite = false;
  int minPort = 0;
  int maxPort = -1;
  bool audio = true;
  std::string source;  // PulseAudio source to record from; empty: the default
  std::string sink;    // PulseAudio sink to play to; empty: the default
  // WebRTC's own noise suppression in place of the capture chain (the benchmarks' baseline).
  bool builtinProcessing = false;
  // The camera keeps its size and gives up frames instead when the link or the CPU falls short
  // (WebRTC's own choice for a camera is the other way round).
  bool holdCameraSize = false;
};

class CallPeer : public webrtc::PeerConnectionObserver, public NegotiationSignaling {
 public:
  CallPeer(CallPeerOptions options, CallRelay& relay);
  ~CallPeer() override;
  CallPeer(const CallPeer&) = delete;
  CallPeer& operator=(const CallPeer&) = delete;

  // Threads, the audio device, the factory and the peer connection; false with `error`.
  bool Open(std::string* error);
  // Adds the audio track (when asked) and any video `tracks` (stream id -> source); the
  // connection then asks for a negotiation. On the signalling thread.
  void AddTracks(const std::vector<std::pair<std::string, webrtc::VideoTrackSourceInterface*>>&
                     videoSources);
  // From now on negotiation-needed events go to the controller.
  void Link() { linked_ = true; }
  void OnRemoteDescription(const NegotiationDescription& description);
  void OnRemoteCandidate(const NegotiationCandidate& candidate);
  // Closes the peer connection (both sides see it end).
  void Close();

  const std::string& Name() const { return options_.name; }
  rtc::Thread* Signaling() { return signaling_.get(); }
  webrtc::PeerConnectionFactoryInterface* Factory() { return factory_.get(); }
  int IceState() const { return iceState_.load(); }
  bool RemoteDescriptionApplied() const { return remoteApplied_.load(); }
  // ICE state, its history, the descriptions sent and received, per-track counters, the voice
  // score, the capture level and voice activity.
  Json::Value Status();

  // NegotiationSignaling
  void SendDescription(const NegotiationDescription& description) override;

  // webrtc::PeerConnectionObserver
  void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState state) override;
  void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
  void OnNegotiationNeededEvent(uint32_t event_id) override;
  void OnIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState state) override;
  void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}
  void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override;
  void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override;

 private:
  bool CreateFactory(std::string* error);
  Json::Value TrackCounters();
  std::string ChainName() const;

  CallPeerOptions options_;
  CallRelay& relay_;
  std::unique_ptr<rtc::Thread> network_;
  std::unique_ptr<rtc::Thread> worker_;
  std::unique_ptr<rtc::Thread> signaling_;
  rtc::scoped_refptr<AudioDeviceModule> adm_;
  std::shared_ptr<VoiceActivityState> voice_ = std::make_shared<VoiceActivityState>();
  std::shared_ptr<std::atomic<uint64_t>> voiceBlocks_ = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<uint64_t>> soundBlocks_ = std::make_shared<std::atomic<uint64_t>>(0);
  // Owned by the audio processing, which lives as long as the factory.
  webrtc::CustomProcessing* chain_ = nullptr;
  std::unique_ptr<VoiceScoreReporter> reporter_;
  std::atomic<double> score_{0};
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory_;
  PortAllocatorFactory allocators_;
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> connection_;
  std::unique_ptr<NegotiationPeer> peer_;
  std::unique_ptr<NegotiationController> controller_;
  std::atomic<bool> linked_{false};
  std::atomic<bool> remoteApplied_{false};
  std::atomic<int> iceState_{webrtc::PeerConnectionInterface::kIceConnectionNew};

  std::mutex lock_;  // what Status reads from other threads
  std::vector<std::string> iceHistory_;
  std::vector<std::string> sent_;
  std::vector<std::string> received_;
  std::vector<std::string> remoteVideo_;
};
