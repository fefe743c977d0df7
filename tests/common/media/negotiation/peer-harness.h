#pragma once

// Real WebRTC peer connections for the negotiation tests: one factory with its three threads,
// and an endpoint that wires one peer connection to a NegotiationController and hands its
// descriptions and candidates to another endpoint on the signalling thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/peer_connection_interface.h"
#include "common/media/negotiation/negotiation-controller.h"
#include "common/media/negotiation/negotiation-peer.h"
#include "common/media/negotiation/port-allocator-factory.h"
#include "rtc_base/thread.h"

namespace negotiationtest {

class PeerFactory {
 public:
  PeerFactory();
  ~PeerFactory();

  rtc::Thread* Network() { return network_.get(); }
  rtc::Thread* Signaling() { return signaling_.get(); }
  webrtc::PeerConnectionFactoryInterface* Factory() { return factory_.get(); }

 private:
  std::unique_ptr<rtc::Thread> network_;
  std::unique_ptr<rtc::Thread> worker_;
  std::unique_ptr<rtc::Thread> signaling_;
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory_;
};

struct GatheredCandidate {
  int port;
  std::string protocol;
  std::string tcptype;
};

class Endpoint : public webrtc::PeerConnectionObserver, public NegotiationSignaling {
 public:
  // Without `tcp` the peer gathers UDP candidates only, so one UDP path must carry the session.
  Endpoint(PeerFactory& factory, bool polite, int min_port, int max_port, bool tcp = true);
  ~Endpoint() override;

  // Until connected, the endpoint neither negotiates nor sends anything: a test drives its peer.
  void ConnectTo(Endpoint* other) { other_ = other; }
  // On the signalling thread.
  void OpenChannel();
  // A slow signalling path: what this side sends waits until ReleaseOutgoing, which hands it
  // over in order. Both on the signalling thread.
  void HoldOutgoing() { holding_ = true; }
  void ReleaseOutgoing();
  // Ends the connection; both endpoints close before either is destroyed, so no task that one
  // posted for the other outlives it.
  void Close();

  NegotiationPeer& Peer() { return *peer_; }
  NegotiationController& Controller() { return *controller_; }
  webrtc::PeerConnectionInterface& Connection() { return *connection_; }
  // This side's channel is open, or the peer's channel reached it and is open: when this side
  // rolls back its offer, the channel created with it closes (as the standard says), and the
  // peer's channel is the one the session has.
  bool ChannelOpen();
  std::vector<GatheredCandidate> Candidates();
  // The peer connection has gathered every candidate of its current local description.
  bool GatheringComplete();

  // NegotiationSignaling
  void SendDescription(const NegotiationDescription& description) override;

  // webrtc::PeerConnectionObserver
  void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
  void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel) override;
  void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState state) override;
  void OnNegotiationNeededEvent(uint32_t event_id) override;
  void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override;

 private:
  // Hands `deliver` to the other side on the signalling thread, or keeps it while holding.
  void Send(std::function<void()> deliver);

  PeerFactory& factory_;
  Endpoint* other_ = nullptr;
  PortAllocatorFactory allocators_;
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> connection_;
  std::unique_ptr<NegotiationPeer> peer_;
  std::unique_ptr<NegotiationController> controller_;
  rtc::scoped_refptr<webrtc::DataChannelInterface> channel_;
  rtc::scoped_refptr<webrtc::DataChannelInterface> remoteChannel_;
  bool holding_ = false;
  std::vector<std::function<void()>> held_;
  std::mutex lock_;
  std::vector<GatheredCandidate> candidates_;
  bool gatheringComplete_ = false;
};

}  // namespace negotiationtest
