#pragma once

// Perfect negotiation: either side offers whenever its peer connection asks; when both offer at
// once, the impolite side ignores the other's offer and the polite side accepts it (the peer
// connection rolls its own offer back). Remote candidates wait for the first remote description;
// those that follow an ignored offer belong to it and are dropped.
//
// No lock: the owner calls it, and the peer connection runs the completions, on one thread.

#include <memory>
#include <vector>

#include "common/media/negotiation/negotiation-types.h"

class NegotiationController {
 public:
  // `peer` and `signaling` belong to the owner and outlive the controller.
  NegotiationController(NegotiationPeerInterface& peer, NegotiationSignaling& signaling,
                        bool polite);
  NegotiationController(const NegotiationController&) = delete;
  NegotiationController& operator=(const NegotiationController&) = delete;

  void OnNegotiationNeeded();
  void OnRemoteDescription(const NegotiationDescription& description);
  void OnRemoteCandidate(const NegotiationCandidate& candidate);

  bool MakingOffer() const { return making_offer_; }
  bool RemoteAnswerPending() const { return remote_answer_pending_; }
  std::size_t PendingCandidates() const { return pending_candidates_.size(); }

 private:
  void SendLocalDescription();
  void FlushPendingCandidates();
  void SendAnswer();

  NegotiationPeerInterface& peer_;
  NegotiationSignaling& signaling_;
  const bool polite_;
  bool making_offer_ = false;
  bool remote_answer_pending_ = false;
  // From an ignored colliding offer until the next description: the candidates arriving meanwhile
  // were gathered for the offer the other side rolls back. Added later, a stale one would hold its
  // address (often the port the answer's candidate reuses) with credentials ICE never accepts.
  bool ignoring_offer_ = false;
  std::vector<NegotiationCandidate> pending_candidates_;
  // A completion that arrives after the controller is gone finds this expired and does nothing.
  std::shared_ptr<NegotiationController*> alive_ = std::make_shared<NegotiationController*>(this);
};
