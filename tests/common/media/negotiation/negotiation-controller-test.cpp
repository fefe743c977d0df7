// The controller against a fake peer that keeps every completion until the script releases it,
// so each row can order local and remote events as the network would.

#include <cctype>
#include <deque>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/media/negotiation/negotiation-controller.h"
#include "support/log-capture.h"

namespace {

// The numbers of WebRTC's own signalling states; 2, a local provisional answer, is left out
// because the fake never enters it.
constexpr int kStable = 0;
constexpr int kHaveLocalOffer = 1;
constexpr int kHaveRemoteOffer = 3;

std::string TypeName(webrtc::SdpType type) { return webrtc::SdpTypeToString(type); }

// Moves through the signalling states the way a peer connection does when a completion
// succeeds; a failure changes nothing.
class FakePeer : public NegotiationPeerInterface {
 public:
  int SignalingState() override { return state_; }
  bool HasRemoteDescription() override { return has_remote_; }
  std::optional<NegotiationDescription> LocalDescription() override { return local_; }

  void SetLocalDescription(Completion completion) override {
    // The call is recorded at once, but its effect waits in held_ until the script completes it.
    calls_.push_back("SetLocal");
    held_.push_back({[this](bool ok, bool withDescription) {
                       if (!ok) return;
                       // Decided on completion, not at the call: whether this is an offer or an
                       // answer depends on the state that the operations completed before it have
                       // left.
                       const bool answering = state_ == kHaveRemoteOffer;
                       state_ = answering ? kStable : kHaveLocalOffer;
                       // For "ok-bare" the state moves on but local_ stays empty, so the
                       // controller finds nothing to send.
                       if (withDescription)
                         local_ = NegotiationDescription{
                             answering ? webrtc::SdpType::kAnswer : webrtc::SdpType::kOffer,
                             "v=0 local"};
                     },
                     std::move(completion)});
  }
  void SetRemoteDescription(const NegotiationDescription& description,
                            Completion completion) override {
    calls_.push_back("SetRemote " + TypeName(description.type));
    // Copied because the reference to the description may no longer be valid when the operation is
    // completed.
    const webrtc::SdpType type = description.type;
    held_.push_back({[this, type](bool ok, bool) {
                       if (!ok) return;
                       has_remote_ = true;
                       // A remote offer leads here from the have-local-offer state too, which
                       // stands for the implicit rollback of the polite side's own offer.
                       state_ = type == webrtc::SdpType::kOffer ? kHaveRemoteOffer : kStable;
                     },
                     std::move(completion)});
  }
  void AddIceCandidate(const NegotiationCandidate& candidate) override {
    // Has no completion to hold, so its place in calls_ shows when the controller let the
    // candidate through.
    calls_.push_back("Add " + candidate.candidate);
  }

  // Completes the oldest held operation.
  void Complete(bool ok, bool withDescription = true) {
    // Catches a script with more completions than the controller has started operations.
    ASSERT_FALSE(held_.empty()) << "nothing to complete";
    Held held = std::move(held_.front());
    // Removed before the completion runs, because that may queue the next operation: a remote
    // offer that was set leads to SetLocalDescription for the answer.
    held_.pop_front();
    // The peer changes first, so the controller already sees the new state and local description
    // inside its completion.
    held.apply(ok, withDescription);
    held.completion(ok);
  }

  const std::vector<std::string>& Calls() const { return calls_; }

 private:
  struct Held {
    std::function<void(bool ok, bool withDescription)> apply;
    Completion completion;
  };
  int state_ = kStable;
  bool has_remote_ = false;
  std::optional<NegotiationDescription> local_;
  std::vector<std::string> calls_;
  std::deque<Held> held_;
};

class RecordingSignaling : public NegotiationSignaling {
 public:
  void SendDescription(const NegotiationDescription& description) override {
    sent.push_back(TypeName(description.type));
  }
  // Types only, in the order of sending; the description text is not compared.
  std::vector<std::string> sent;
};

struct Row {
  const char* name;
  bool polite;
  // "need", "offer", "answer", "cand:X", "ok", "fail", "ok-bare" (succeeds without a local
  // description to read back).
  std::vector<std::string> script;
  std::vector<std::string> calls;
  std::vector<std::string> sent;
  std::vector<std::string> errors;  // error lines, in order
  // Whether the verbose line about ignoring a colliding offer must appear; false means it must be
  // absent.
  bool collisionLogged;
  // Candidates still waiting in the controller when the script ends.
  std::size_t pendingCandidates;
};

// Each script has to complete what it starts, as the test ends by expecting no outstanding offer
// or answer. To read one, take "candidates of an ignored offer never reach the peer": a and b
// follow the ignored offer and are dropped; the answer ends that, so c is kept until the answer is
// set with the second "ok", and d then goes straight to the peer.
const Row kRows[] = {
    {"impolite keeps its own offer when offers cross", false,
     {"need", "offer", "ok"}, {"SetLocal"}, {"offer"}, {}, true, 0},
    {"impolite ignores an offer once its own is set", false,
     {"need", "ok", "offer"}, {"SetLocal"}, {"offer"}, {}, true, 0},
    {"polite accepts a crossing offer and answers it", true,
     {"need", "offer", "ok", "ok", "ok"},
     {"SetLocal", "SetRemote offer", "SetLocal"}, {"offer", "answer"}, {}, false, 0},
    {"polite takes an offer after its own is set", true,
     {"need", "ok", "offer", "ok", "ok"},
     {"SetLocal", "SetRemote offer", "SetLocal"}, {"offer", "answer"}, {}, false, 0},
    {"an offer while a remote answer is pending is no collision", false,
     {"need", "ok", "answer", "offer", "ok", "ok", "ok"},
     {"SetLocal", "SetRemote answer", "SetRemote offer", "SetLocal"}, {"offer", "answer"}, {},
     false, 0},
    {"candidates wait for the remote offer and go in order before the answer", false,
     {"cand:a", "cand:b", "offer", "cand:c", "ok", "ok"},
     {"SetRemote offer", "Add a", "Add b", "Add c", "SetLocal"}, {"answer"}, {}, false, 0},
    {"candidates wait for the remote answer", true,
     {"need", "ok", "cand:a", "cand:b", "answer", "ok", "cand:c"},
     {"SetLocal", "SetRemote answer", "Add a", "Add b", "Add c"}, {"offer"}, {}, false, 0},
    {"candidates of an ignored offer never reach the peer", false,
     {"need", "offer", "cand:a", "ok", "cand:b", "answer", "cand:c", "ok", "cand:d"},
     {"SetLocal", "SetRemote answer", "Add c", "Add d"}, {"offer"}, {}, true, 0},
    {"candidates after an offer ignored once set wait for the answer", false,
     {"need", "ok", "offer", "cand:a", "answer", "cand:b", "ok"},
     {"SetLocal", "SetRemote answer", "Add b"}, {"offer"}, {}, true, 0},
    {"a failed remote description keeps the candidates waiting", false,
     {"need", "ok", "cand:a", "answer", "fail"},
     {"SetLocal", "SetRemote answer"}, {"offer"},
     {"NegotiationController, could not set the remote description"}, false, 1},
    {"a failed local description sends nothing", false,
     {"need", "fail"}, {"SetLocal"}, {},
     {"NegotiationController, could not set the local description"}, false, 0},
    {"after a failed offer a remote offer is taken", false,
     {"need", "fail", "offer", "ok", "ok"}, {"SetLocal", "SetRemote offer", "SetLocal"},
     {"answer"}, {"NegotiationController, could not set the local description"}, false, 0},
    {"a failed answer sends nothing", true,
     {"offer", "ok", "fail"}, {"SetRemote offer", "SetLocal"}, {},
     {"NegotiationController, could not answer the remote offer"}, false, 0},
    {"nothing to send after a local description", false,
     {"need", "ok-bare"}, {"SetLocal"}, {},
     {"NegotiationController, no local description to send"}, false, 0},
};

// GoogleTest finds this by its name and parameter type and prints the row's name in failures
// instead of raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class NegotiationControllerTable : public ::testing::TestWithParam<Row> {};

TEST_P(NegotiationControllerTable, RunsTheScript) {
  const Row& row = GetParam();
  testsupport::LogCapture log;
  FakePeer peer;
  RecordingSignaling signaling;
  // Declared after the peer and the signaling it works with, so it is destroyed before them.
  NegotiationController controller(peer, signaling, row.polite);
  for (const std::string& step : row.script) {
    if (step == "need") {
      controller.OnNegotiationNeeded();
      // Holds even in the impolite collision rows, since the flag must be up before the local
      // description completes; a crossing offer is recognised by it.
      EXPECT_TRUE(controller.MakingOffer());
    } else if (step == "offer" || step == "answer") {
      controller.OnRemoteDescription(
          {step == "offer" ? webrtc::SdpType::kOffer : webrtc::SdpType::kAnswer, "v=0 remote"});
    } else if (step.rfind("cand:", 0) == 0) {
      // The prefix is five characters long, so "cand:a" hands over "a".
      controller.OnRemoteCandidate({"0", 0, step.substr(5)});
    } else if (step == "ok" || step == "fail" || step == "ok-bare") {
      peer.Complete(step != "fail", step != "ok-bare");
    } else {
      FAIL() << "unknown step " << step;
    }
  }
  EXPECT_EQ(peer.Calls(), row.calls);
  EXPECT_EQ(signaling.sent, row.sent);
  // Compares the whole list, so an unexpected error fails a row just as a missing one does.
  EXPECT_EQ(log.At(kLogError), row.errors);
  EXPECT_EQ(log.Has("NegotiationController: ignoring a colliding offer, we are impolite",
                    kLogVerbose),
            row.collisionLogged);
  EXPECT_EQ(controller.PendingCandidates(), row.pendingCandidates);
  // With the script played out, neither flag may be left up, whether the operations succeeded or
  // failed; a stale one would make a later offer be judged wrongly.
  EXPECT_FALSE(controller.MakingOffer());
  EXPECT_FALSE(controller.RemoteAnswerPending());
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores in these names: "a failed answer sends
  // nothing" becomes "a_failed_answer_sends_nothing". The cast matters because isalnum is
  // undefined for negative char values.
  for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, NegotiationControllerTable, ::testing::ValuesIn(kRows), RowName);

// Looks at the flags between the steps, where the table mostly sees the end result. The remote
// answer is made to fail on purpose: its flag must come down without a success too.
TEST(NegotiationController, FlagsFollowTheOutstandingOperations) {
  FakePeer peer;
  RecordingSignaling signaling;
  NegotiationController controller(peer, signaling, false);
  controller.OnNegotiationNeeded();
  EXPECT_TRUE(controller.MakingOffer());
  peer.Complete(true);
  EXPECT_FALSE(controller.MakingOffer());
  controller.OnRemoteDescription({webrtc::SdpType::kAnswer, "v=0 remote"});
  EXPECT_TRUE(controller.RemoteAnswerPending());
  peer.Complete(false);
  EXPECT_FALSE(controller.RemoteAnswerPending());
}

// The inner block destroys the controller while the peer still holds the completion of its
// SetLocalDescription.
TEST(NegotiationController, ACompletionAfterTheControllerIsGoneDoesNothing) {
  FakePeer peer;
  RecordingSignaling signaling;
  {
    NegotiationController controller(peer, signaling, true);
    controller.OnNegotiationNeeded();
  }
  // The peer still moves to its new state and calls the completion, which must notice that its
  // controller is gone and send no offer.
  peer.Complete(true);
  EXPECT_TRUE(signaling.sent.empty());
}

}  // namespace
