#pragma once

// What the negotiation exchanges with the other peer, and the two small interfaces the
// controller talks through: the peer connection's and the owner's signalling channel.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "api/jsep.h"

struct NegotiationDescription {
  webrtc::SdpType type = webrtc::SdpType::kOffer;  // 0 offer, 1 provisional answer, 2 answer, 3 rollback
  std::string sdp;
};

struct NegotiationCandidate {
  std::string sdp_mid;
  int32_t sdp_mline_index = 0;
  std::string candidate;  // the candidate line in SDP form
};

class NegotiationPeerInterface {
 public:
  using Completion = std::function<void(bool ok)>;

  virtual ~NegotiationPeerInterface() = default;
  // 0 is stable.
  virtual int SignalingState() = 0;
  virtual bool HasRemoteDescription() = 0;
  virtual std::optional<NegotiationDescription> LocalDescription() = 0;
  // The peer connection creates and applies the offer or answer that its state calls for.
  virtual void SetLocalDescription(Completion completion) = 0;
  virtual void SetRemoteDescription(const NegotiationDescription& description,
                                    Completion completion) = 0;
  virtual void AddIceCandidate(const NegotiationCandidate& candidate) = 0;
};

// The owner's channel to the other peer.
class NegotiationSignaling {
 public:
  virtual ~NegotiationSignaling() = default;
  virtual void SendDescription(const NegotiationDescription& description) = 0;
};
