/*
 * Adapts a WebRTC peer connection to the interface the negotiation controller uses. Outgoing
 * descriptions are serialized to SDP text, incoming text is parsed into WebRTC objects before it
 * is applied. The two observers turn WebRTC's result objects into a plain success flag for the
 * completion, so the details of an error go to the log and no further.
 */
#include "common/media/negotiation/negotiation-peer.h"

#include <memory>
#include <string>
#include <utility>

#include "api/make_ref_counted.h"
#include "api/set_local_description_observer_interface.h"
#include "api/set_remote_description_observer_interface.h"
#include "common/foundation/log-message.h"

namespace {

// Reference counted, so the peer connection can keep it, and the completion inside it, until the
// operation ends, whatever happens to the caller meanwhile.
class LocalDescriptionObserver : public webrtc::SetLocalDescriptionObserverInterface {
 public:
  explicit LocalDescriptionObserver(NegotiationPeerInterface::Completion completion)
      : completion_(std::move(completion)) {}
  void OnSetLocalDescriptionComplete(webrtc::RTCError error) override {
    if (!error.ok())
      VLOG(kLogError) << "NegotiationPeer, set local description failed: " << error.message();
    // An empty std::function would throw when called, so a caller may pass no completion.
    if (completion_) completion_(error.ok());
  }

 private:
  NegotiationPeerInterface::Completion completion_;
};

class RemoteDescriptionObserver : public webrtc::SetRemoteDescriptionObserverInterface {
 public:
  explicit RemoteDescriptionObserver(NegotiationPeerInterface::Completion completion)
      : completion_(std::move(completion)) {}
  void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override {
    if (!error.ok())
      VLOG(kLogError) << "NegotiationPeer, set remote description failed: " << error.message();
    if (completion_) completion_(error.ok());
  }

 private:
  NegotiationPeerInterface::Completion completion_;
};

}  // namespace

NegotiationPeer::NegotiationPeer(
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> peer_connection,
    RemoteDescriptionHook remote_description_hook)
    : peer_connection_(std::move(peer_connection)),
      remote_description_hook_(std::move(remote_description_hook)) {}

int NegotiationPeer::SignalingState() {
  // WebRTC numbers its stable state 0, which is the value the controller compares with.
  return static_cast<int>(peer_connection_->signaling_state());
}

bool NegotiationPeer::HasRemoteDescription() {
  return peer_connection_->remote_description() != nullptr;
}

std::optional<NegotiationDescription> NegotiationPeer::LocalDescription() {
  // WebRTC returns the pending description if there is one, else the current one. The pointer
  // belongs to the peer connection, so the text is copied out here.
  const webrtc::SessionDescriptionInterface* description = peer_connection_->local_description();
  if (!description) return std::nullopt;
  std::string sdp;
  if (!description->ToString(&sdp) || sdp.empty()) {
    VLOG(kLogError) << "NegotiationPeer, could not serialize the local description";
    return std::nullopt;
  }
  return NegotiationDescription{description->GetType(), std::move(sdp)};
}

void NegotiationPeer::SetLocalDescription(Completion completion) {
  // No description is passed: WebRTC then creates an offer or an answer to fit its signalling
  // state, which lets the controller use this one call for both.
  peer_connection_->SetLocalDescription(
      rtc::make_ref_counted<LocalDescriptionObserver>(std::move(completion)));
}

void NegotiationPeer::SetRemoteDescription(const NegotiationDescription& description,
                                           Completion completion) {
  webrtc::SdpParseError error;
  std::unique_ptr<webrtc::SessionDescriptionInterface> parsed =
      webrtc::CreateSessionDescription(description.type, description.sdp, &error);
  if (!parsed) {
    VLOG(kLogError) << "NegotiationPeer, could not parse the remote description: "
                    << error.description;
    // Runs the completion before this method returns, unlike the path through the observer.
    // Callers must have their state set before the call.
    if (completion) completion(false);
    return;
  }
  // The hook must come before the std::move below, which gives the parsed description away.
  if (remote_description_hook_) remote_description_hook_(*parsed);
  peer_connection_->SetRemoteDescription(
      std::move(parsed), rtc::make_ref_counted<RemoteDescriptionObserver>(std::move(completion)));
}

void NegotiationPeer::AddIceCandidate(const NegotiationCandidate& candidate) {
  webrtc::SdpParseError error;
  std::unique_ptr<webrtc::IceCandidateInterface> parsed(webrtc::CreateIceCandidate(
      candidate.sdp_mid, candidate.sdp_mline_index, candidate.candidate, &error));
  if (!parsed) {
    VLOG(kLogError) << "NegotiationPeer, could not parse the remote ICE candidate: "
                    << error.description;
    return;
  }
  // This overload borrows the candidate, so the unique_ptr still frees it on return. WebRTC
  // refuses a candidate while no remote description is set, which is why the controller queues
  // early ones.
  if (!peer_connection_->AddIceCandidate(parsed.get()))
    VLOG(kLogError) << "NegotiationPeer, could not add the remote ICE candidate";
}
