#pragma once

// The controller's view of a WebRTC peer connection: SDP text and candidate lines in, WebRTC's
// descriptions and candidates out, completions through reference-counted observers.

#include <functional>
#include <optional>

#include "api/peer_connection_interface.h"
#include "api/scoped_refptr.h"
#include "common/media/negotiation/negotiation-types.h"

class NegotiationPeer : public NegotiationPeerInterface {
 public:
  // Sees each parsed remote description before it is applied.
  using RemoteDescriptionHook = std::function<void(const webrtc::SessionDescriptionInterface&)>;

  explicit NegotiationPeer(rtc::scoped_refptr<webrtc::PeerConnectionInterface> peer_connection,
                           RemoteDescriptionHook remote_description_hook = {});
  NegotiationPeer(const NegotiationPeer&) = delete;
  NegotiationPeer& operator=(const NegotiationPeer&) = delete;

  int SignalingState() override;
  bool HasRemoteDescription() override;
  std::optional<NegotiationDescription> LocalDescription() override;
  void SetLocalDescription(Completion completion) override;
  void SetRemoteDescription(const NegotiationDescription& description,
                            Completion completion) override;
  void AddIceCandidate(const NegotiationCandidate& candidate) override;

 private:
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> peer_connection_;
  RemoteDescriptionHook remote_description_hook_;
};
