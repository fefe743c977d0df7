/*
 * Builds real peer connections that carry data channels only and passes their signalling between
 * two endpoints in one process. An endpoint observes its own connection: a negotiation event goes
 * to its controller, and the descriptions and candidates that result are posted to the other
 * endpoint's controller on the signalling thread. Outgoing messages can be held back and released
 * in order. Gathering results are kept under a mutex, as tests read them from their own thread,
 * while channels and held messages belong to the signalling thread. The factory must outlive its
 * endpoints, whose destructors still call into its threads.
 */
#include "peer-harness.h"

#include "api/create_peerconnection_factory.h"
#include "api/task_queue/default_task_queue_factory.h"
#include "api/transport/field_trial_based_config.h"
#include "rtc_base/logging.h"
#include "rtc_base/ssl_adapter.h"

namespace negotiationtest {

// The network thread alone gets a socket server, because it does the socket work; the port
// allocators are later initialised with that same server.
PeerFactory::PeerFactory()
    : network_(rtc::Thread::CreateWithSocketServer()),
      worker_(rtc::Thread::Create()),
      signaling_(rtc::Thread::Create()) {
  rtc::LogMessage::LogToDebug(rtc::LS_WARNING);
  rtc::InitializeSSL();
  // The threads run before the factory is created, since the factory is handed raw pointers to
  // them and uses them at once.
  network_->Start();
  worker_->Start();
  signaling_->Start();
  // Data channels only: no media engine and no call.
  webrtc::PeerConnectionFactoryDependencies dependencies;
  dependencies.network_thread = network_.get();
  dependencies.worker_thread = worker_.get();
  dependencies.signaling_thread = signaling_.get();
  dependencies.task_queue_factory = webrtc::CreateDefaultTaskQueueFactory();
  dependencies.trials = std::make_unique<webrtc::FieldTrialBasedConfig>();
  factory_ = webrtc::CreateModularPeerConnectionFactory(std::move(dependencies));
  // Peers on one machine meet on the loopback interface, which WebRTC ignores by default.
  webrtc::PeerConnectionFactoryInterface::Options options;
  options.network_ignore_mask = 0;
  factory_->SetOptions(options);
}

PeerFactory::~PeerFactory() {
  // The last reference held here is dropped while the threads still run, because the factory's
  // teardown needs them.
  factory_ = nullptr;
  signaling_->Stop();
  worker_->Stop();
  network_->Stop();
}

Endpoint::Endpoint(PeerFactory& factory, bool polite, int min_port, int max_port, bool tcp)
    : factory_(factory), allocators_(min_port, max_port) {
  webrtc::PeerConnectionDependencies dependencies(this);
  // The allocator is created on the network thread, where it will be used. Ownership then passes
  // to the connection through the dependencies.
  dependencies.allocator = factory.Network()->BlockingCall([&] {
    allocators_.Initialize(factory.Network()->socketserver());
    return std::unique_ptr<cricket::PortAllocator>(allocators_.CreatePortAllocator());
  });
  webrtc::PeerConnectionInterface::RTCConfiguration config;
  config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
  // The polite side's colliding offer is rolled back by the peer connection itself.
  config.enable_implicit_rollback = true;
  if (!tcp)
    config.tcp_candidate_policy = webrtc::PeerConnectionInterface::kTcpCandidatePolicyDisabled;
  auto created = factory.Factory()->CreatePeerConnectionOrError(config, std::move(dependencies));
  RTC_CHECK(created.ok()) << created.error().message();
  connection_ = created.MoveValue();
  // The order is fixed: the peer wraps the connection, and the controller keeps working through
  // the peer and this endpoint.
  peer_ = std::make_unique<NegotiationPeer>(connection_);
  controller_ = std::make_unique<NegotiationController>(*peer_, *this, polite);
}

void Endpoint::Close() {
  factory_.Signaling()->BlockingCall([&] {
    // Either channel may be null: this side may never have opened one, and the other side's may
    // never have arrived.
    if (channel_) channel_->Close();
    if (remoteChannel_) remoteChannel_->Close();
    connection_->Close();
  });
}

Endpoint::~Endpoint() {
  Close();
  factory_.Signaling()->BlockingCall([&] {
    // Reverse order of construction, so nothing is released while something built on it still
    // exists.
    controller_.reset();
    peer_.reset();
    channel_ = nullptr;
    remoteChannel_ = nullptr;
    connection_ = nullptr;
  });
  // Comes after the connection is released, because the connection owned the allocator that
  // allocators_ made.
  factory_.Network()->BlockingCall([&] { allocators_.Terminate(); });
}

void Endpoint::OpenChannel() {
  // A null configuration selects the default channel settings. A failure aborts the test program
  // instead of returning.
  auto created = connection_->CreateDataChannelOrError("velnor", nullptr);
  RTC_CHECK(created.ok()) << created.error().message();
  channel_ = created.MoveValue();
}

bool Endpoint::ChannelOpen() {
  return factory_.Signaling()->BlockingCall([&] {
    const auto open = [](const rtc::scoped_refptr<webrtc::DataChannelInterface>& channel) {
      return channel && channel->state() == webrtc::DataChannelInterface::kOpen;
    };
    return open(channel_) || open(remoteChannel_);
  });
}

void Endpoint::OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel) {
  remoteChannel_ = std::move(channel);
}

std::vector<GatheredCandidate> Endpoint::Candidates() {
  std::lock_guard<std::mutex> lock(lock_);
  return candidates_;
}

bool Endpoint::GatheringComplete() {
  std::lock_guard<std::mutex> lock(lock_);
  return gatheringComplete_;
}

void Endpoint::OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState state) {
  std::lock_guard<std::mutex> lock(lock_);
  // Assigned on each change rather than latched, so it turns false again if a new gathering round
  // starts.
  gatheringComplete_ = state == webrtc::PeerConnectionInterface::kIceGatheringComplete;
}

void Endpoint::Send(std::function<void()> deliver) {
  if (holding_)
    held_.push_back(std::move(deliver));
  else
    factory_.Signaling()->PostTask(std::move(deliver));
}

void Endpoint::ReleaseOutgoing() {
  holding_ = false;
  // Held messages are posted in the order they were sent. Since sending happens on this same
  // thread, a later message can only queue behind them.
  for (auto& deliver : held_) factory_.Signaling()->PostTask(std::move(deliver));
  held_.clear();
}

void Endpoint::SendDescription(const NegotiationDescription& description) {
  Endpoint* other = other_;
  if (!other) return;
  // The description is captured by value because the task runs after this call has returned.
  Send([other, description] { other->Controller().OnRemoteDescription(description); });
}

void Endpoint::OnNegotiationNeededEvent(uint32_t event_id) {
  // An event can be outdated by the time it arrives, and the connection tells by its id. An
  // endpoint that is not connected to another ignores the event.
  if (other_ && connection_->ShouldFireNegotiationNeededEvent(event_id))
    controller_->OnNegotiationNeeded();
}

void Endpoint::OnIceCandidate(const webrtc::IceCandidateInterface* candidate) {
  const cricket::Candidate& parsed = candidate->candidate();
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Recorded before the check for another endpoint, so a test can inspect the gathered ports of
    // an unconnected endpoint.
    candidates_.push_back({parsed.address().port(), parsed.protocol(), parsed.tcptype()});
  }
  if (!other_) return;
  std::string line;
  candidate->ToString(&line);
  // Everything needed is copied out here, as the candidate object belongs to the caller.
  NegotiationCandidate remote{candidate->sdp_mid(), candidate->sdp_mline_index(), line};
  Endpoint* other = other_;
  Send([other, remote] { other->Controller().OnRemoteCandidate(remote); });
}

}  // namespace negotiationtest
