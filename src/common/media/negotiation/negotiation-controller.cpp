/*
 * Runs the offer and answer exchange for one peer connection and settles collisions by the polite
 * flag. Local changes go through SetLocalDescription and, once that completes, out over the
 * signalling channel; remote descriptions are applied first, then release the queued candidates
 * and, for an offer, trigger an answer. The flags cover the gaps while asynchronous completions
 * are outstanding.
 */
#include "common/media/negotiation/negotiation-controller.h"

#include <utility>

#include "common/foundation/log-message.h"

namespace {

// Runs `body` on the controller only while it still exists.
template <typename Body>
auto Guarded(const std::shared_ptr<NegotiationController*>& alive, Body body) {
  return [weak = std::weak_ptr<NegotiationController*>(alive), body = std::move(body)](bool ok) {
    // Locking keeps only the pointer cell alive, not the controller, which is enough because
    // completions and destruction share one thread.
    if (auto controller = weak.lock()) body(**controller, ok);
  };
}

}  // namespace

NegotiationController::NegotiationController(NegotiationPeerInterface& peer,
                                             NegotiationSignaling& signaling, bool polite)
    : peer_(peer), signaling_(signaling), polite_(polite) {}

void NegotiationController::OnNegotiationNeeded() {
  VLOG(kLogVerbose) << "NegotiationController: negotiation needed";
  // Raised before the call, as the signalling state may not show the offer until the operation
  // completes.
  making_offer_ = true;
  peer_.SetLocalDescription(Guarded(alive_, [](NegotiationController& self, bool ok) {
    self.making_offer_ = false;
    if (ok)
      self.SendLocalDescription();
    else
      VLOG(kLogError) << "NegotiationController, could not set the local description";
  }));
}

void NegotiationController::OnRemoteDescription(const NegotiationDescription& description) {
  // An answer still being applied counts as ready: the signalling state has not returned to 0 yet,
  // but will have once the answer is in, so an offer right behind it is no collision.
  const bool ready_for_offer =
      !making_offer_ && (peer_.SignalingState() == 0 || remote_answer_pending_);
  const bool is_offer = description.type == webrtc::SdpType::kOffer;
  if (is_offer && !ready_for_offer && !polite_) {
    VLOG(kLogVerbose) << "NegotiationController: ignoring a colliding offer, we are impolite";
    ignoring_offer_ = true;
    return;
  }
  ignoring_offer_ = false;
  // Set before the call because the completion can run inside it: NegotiationPeer reports
  // unparsable text at once, and the flag must end up false.
  remote_answer_pending_ = description.type == webrtc::SdpType::kAnswer;
  peer_.SetRemoteDescription(
      description, Guarded(alive_, [is_offer](NegotiationController& self, bool ok) {
        self.remote_answer_pending_ = false;
        if (!ok) {
          VLOG(kLogError) << "NegotiationController, could not set the remote description";
          return;
        }
        // Candidates need the remote description in place. After a failure they stay queued for a
        // later one.
        self.FlushPendingCandidates();
        if (is_offer) self.SendAnswer();
      }));
}

void NegotiationController::SendAnswer() {
  peer_.SetLocalDescription(Guarded(alive_, [](NegotiationController& self, bool ok) {
    if (ok)
      self.SendLocalDescription();
    else
      VLOG(kLogError) << "NegotiationController, could not answer the remote offer";
  }));
}

void NegotiationController::OnRemoteCandidate(const NegotiationCandidate& candidate) {
  if (ignoring_offer_) {
    VLOG(kLogVerbose) << "NegotiationController: dropping a candidate of the ignored offer";
    return;
  }
  if (peer_.HasRemoteDescription())
    peer_.AddIceCandidate(candidate);
  else
    pending_candidates_.push_back(candidate);
}

void NegotiationController::FlushPendingCandidates() {
  // Taken out first: adding a candidate may run code that delivers another one.
  std::vector<NegotiationCandidate> pending = std::move(pending_candidates_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  pending_candidates_.clear();
  for (const NegotiationCandidate& candidate : pending) peer_.AddIceCandidate(candidate);
}

void NegotiationController::SendLocalDescription() {
  // Read back from the peer connection, so the type sent, offer or answer, is the one it actually
  // chose.
  std::optional<NegotiationDescription> description = peer_.LocalDescription();
  if (!description) {
    VLOG(kLogError) << "NegotiationController, no local description to send";
    return;
  }
  signaling_.SendDescription(*description);
}
