/*
 * Runs one end of a WebRTC call on network, worker and signaling threads of its own. Open starts
 * the threads, then builds the audio module, the factory, the connection and the negotiation
 * objects; AddTracks adds the local media. Descriptions from the controller and local candidates
 * leave through the CallRelay, and the remote ones come in through OnRemoteDescription and
 * OnRemoteCandidate. Connection callbacks note what happened in atomics and in lists under lock_,
 * and Status joins these with the transport statistics and the audio counters. The destructor
 * undoes the set-up with the users of an object going before the object.
 */
#include "call-peer.h"

#include <chrono>
#include <future>
#include <map>

#include "api/audio_codecs/audio_decoder_factory_template.h"
#include "api/audio_codecs/audio_encoder_factory_template.h"
#include "api/audio_codecs/opus/audio_decoder_opus.h"
#include "api/audio_codecs/opus/audio_encoder_opus.h"
#include "api/call/call_factory_interface.h"
#include "api/rtc_event_log/rtc_event_log_factory.h"
#include "api/stats/rtcstats_objects.h"
#include "api/video_codecs/builtin_video_decoder_factory.h"
#include "api/video_codecs/builtin_video_encoder_factory.h"
#include "common/foundation/log-message.h"
#include "common/media/audio/custom-processing-chain.h"
#include "common/media/audio/deep-filter-suppressor.h"
#include "common/media/audio/ordinary-task-queue-factory.h"
#include "common/media/audio/rnnoise-voice-analyzer.h"
#include "common/media/audio/voice-activity-detector.h"
#include "common/media/negotiation/ice-connection-state-name.h"
#include "media/engine/webrtc_media_engine.h"
#include "modules/audio_processing/audio_buffer.h"

namespace {

// Upper bound for the wait in TrackCounters, and so for most of the time Status can block.
constexpr auto kStatsWait = std::chrono::seconds(5);

// Last stage of the chain: counts the blocks the detector judged to be voice, and those that
// carry any sound, so a test sees what the detector said over a stretch and not only at one
// instant, and how much of that stretch reached the chain as sound (a starved player feeds
// silence).
class VoiceTally : public webrtc::CustomProcessing {
 public:
  // The state and both counters are shared with the peer, which can read them while the processing
  // chain owns this stage.
  VoiceTally(std::shared_ptr<VoiceActivityState> state,
             std::shared_ptr<std::atomic<uint64_t>> voiced,
             std::shared_ptr<std::atomic<uint64_t>> sounding)
      : state_(std::move(state)), voiced_(std::move(voiced)), sounding_(std::move(sounding)) {}
  void Initialize(int, int) override {}
  void Process(webrtc::AudioBuffer* audio) override {
    // The flag is what the detector stored last, so this stage has to stand after the detector for
    // the count to concern the same block.
    if (state_->voice.load(std::memory_order_relaxed)) voiced_->fetch_add(1);
    // Samples are on the 16-bit scale; -70 dBFS is about 10 of 32768.
    const float* samples = audio->channels_const()[0];
    double energy = 0;
    for (size_t i = 0; i < audio->num_frames(); ++i) energy += double(samples[i]) * samples[i];
    // The mean square is compared with 10 squared, which saves a square root: a steady amplitude
    // of 20 gives 400 and counts, one of 5 gives 25 and does not. An empty block is ruled out
    // before the division. Only the first channel is measured.
    if (audio->num_frames() > 0 && energy / audio->num_frames() > 10.0 * 10.0) {
      sounding_->fetch_add(1);
    }
  }
  std::string ToString() const override { return "VoiceTally"; }
  void SetRuntimeSetting(webrtc::AudioProcessing::RuntimeSetting) override {}

 private:
  std::shared_ptr<VoiceActivityState> state_;
  std::shared_ptr<std::atomic<uint64_t>> voiced_;
  std::shared_ptr<std::atomic<uint64_t>> sounding_;
};

// Turns the statistics callback into a future that a caller can wait on with a limit. It is
// reference counted, so a delivery after the caller gave up still finds the promise alive. An
// object serves one request, because a promise can be set only once.
class StatsWaiter : public webrtc::RTCStatsCollectorCallback {
 public:
  void OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport>& report) override {
    promise_.set_value(report);
  }
  std::future<rtc::scoped_refptr<const webrtc::RTCStatsReport>> Future() {
    return promise_.get_future();
  }

 private:
  std::promise<rtc::scoped_refptr<const webrtc::RTCStatsReport>> promise_;
};

const char* DescriptionTypeName(webrtc::SdpType type) { return webrtc::SdpTypeToString(type); }

std::unique_ptr<rtc::Thread> StartThread(std::unique_ptr<rtc::Thread> thread,
                                         const std::string& name) {
  // The name has to be set before Start, since a running rtc::Thread does not take a new one.
  thread->SetName(name, nullptr);
  thread->Start();
  return thread;
}

}  // namespace

// Only stores its arguments; threads and media come with Open. The relay is held by reference and
// must outlive the peer.
CallPeer::CallPeer(CallPeerOptions options, CallRelay& relay)
    : options_(std::move(options)),
      relay_(relay),
      allocators_(options_.minPort, options_.maxPort) {}

CallPeer::~CallPeer() {
  // The reporter goes first because its callback writes to score_ and it works with adm_, which is
  // released further down.
  reporter_.reset();
  if (signaling_) {
    // Connection callbacks arrive on the signaling thread, so taking these objects down there
    // keeps a callback from running in the middle. The controller refers to the peer object and is
    // dropped before it. After an Open that failed early, connection_ is still null.
    signaling_->BlockingCall([&] {
      controller_.reset();
      peer_.reset();
      if (connection_) connection_->Close();
      connection_ = nullptr;
    });
  }
  // The factory holds raw pointers to the three threads, so it has to be released while they still
  // run.
  factory_ = nullptr;
  // The module was made on the worker thread and must go there.
  if (worker_) worker_->BlockingCall([&] { adm_ = nullptr; });
  // The allocators were initialized on the network thread with its socket server and are ended
  // there.
  if (network_) network_->BlockingCall([&] { allocators_.Terminate(); });
  // The threads stop last, because the blocking calls above need them running. Those that Open
  // never reached are null and skipped.
  for (auto* thread : {signaling_.get(), worker_.get(), network_.get()}) {
    if (thread) thread->Stop();
  }
}

// On failure it returns false with a text in `error` and leaves what was already built to the
// destructor, which copes with a half-open peer.
bool CallPeer::Open(std::string* error) {
  const std::string prefix = "call-" + options_.name + "-";
  // Only this thread gets a socket server; the factory and the port allocators both use it for
  // their network traffic.
  network_ = StartThread(rtc::Thread::CreateWithSocketServer(), prefix + "network");
  worker_ = StartThread(rtc::Thread::Create(), prefix + "worker");
  signaling_ = StartThread(rtc::Thread::Create(), prefix + "signaling");
  if (!CreateFactory(error)) return false;

  webrtc::PeerConnectionDependencies dependencies(this);
  dependencies.allocator = network_->BlockingCall([&] {
    allocators_.Initialize(network_->socketserver());
    return std::unique_ptr<cricket::PortAllocator>(allocators_.CreatePortAllocator());
  });
  webrtc::PeerConnectionInterface::RTCConfiguration config;
  config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
  // The polite side's colliding offer is rolled back by the peer connection itself.
  config.enable_implicit_rollback = true;
  // With TCP and IPv6 off, UDP over IPv4 remains, which fits the filter in OnIceCandidate that
  // lets only the IPv4 loopback address through.
  config.tcp_candidate_policy = webrtc::PeerConnectionInterface::kTcpCandidatePolicyDisabled;
  config.disable_ipv6 = true;
  // A peer gone silent is given up within seconds (WebRTC waits far longer by default), so the
  // owner's reaction to a failed link follows soon enough to be seen.
  config.ice_connection_receiving_timeout = 1000;
  config.ice_unwritable_timeout = 1000;
  config.ice_inactive_timeout = 4000;
  auto created = factory_->CreatePeerConnectionOrError(config, std::move(dependencies));
  if (!created.ok()) {
    *error = std::string("no peer connection: ") + created.error().message();
    return false;
  }
  connection_ = created.MoveValue();
  peer_ = std::make_unique<NegotiationPeer>(connection_);
  // The controller drives the connection through peer_ and hands outgoing descriptions to this
  // object's SendDescription. Events that come before it exists are dropped by the null checks in
  // the callbacks.
  controller_ = std::make_unique<NegotiationController>(*peer_, *this, options_.polite);
  // Made after CreateFactory, because it needs the audio module and the voice state that the chain
  // fills.
  reporter_ = std::make_unique<VoiceScoreReporter>(voice_, adm_,
                                                   [this](double score) { score_ = score; });
  reporter_->Start();
  VLOG(kLogInfo) << "CallPeer: " << options_.name << " open, capture chain " << ChainName();
  return true;
}

bool CallPeer::CreateFactory(std::string* error) {
  // The module is created on the worker thread, where it is also used and released.
  adm_ = worker_->BlockingCall([&] {
    return AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio,
                                     "call " + options_.name);
  });
  if (!adm_) {
    *error = "no audio device module";
    return false;
  }
  webrtc::AudioProcessingBuilder builder;
  // Either the custom chain or WebRTC's own noise suppression is active: AddTracks switches the
  // latter on with the same option, so speech is not suppressed twice.
  if (!options_.builtinProcessing) {
    auto chain = std::make_unique<CustomProcessingChain>();
    chain->AddStage(std::make_unique<DeepFilterSuppressor>());
    auto analyzer = std::make_unique<RnNoiseVoiceAnalyzer>();
    // The raw pointer is taken before the move, and the detector reads the analyzer through it. It
    // stays valid because the chain owns both stages. The order matters: the detector needs the
    // analyzer's result for the block, and the tally needs the detector's.
    RnNoiseVoiceAnalyzer* analyzerStage = analyzer.get();
    chain->AddStage(std::move(analyzer));
    chain->AddStage(std::make_unique<VoiceActivityDetector>(voice_, analyzerStage));
    chain->AddStage(std::make_unique<VoiceTally>(voice_, voiceBlocks_, soundBlocks_));
    // A borrowed pointer for ChainName only. The audio processing object owns the chain from the
    // next line on.
    chain_ = chain.get();
    builder.SetCapturePostProcessing(std::move(chain));
  } else {
    chain_ = nullptr;
  }
  rtc::scoped_refptr<webrtc::AudioProcessing> processing = builder.Create();
  // What CreatePeerConnectionFactory puts together, with task queues at the ordinary policy.
  webrtc::PeerConnectionFactoryDependencies dependencies;
  dependencies.network_thread = network_.get();
  dependencies.worker_thread = worker_.get();
  dependencies.signaling_thread = signaling_.get();
  dependencies.socket_factory = network_->socketserver();
  dependencies.task_queue_factory = CreateOrdinaryTaskQueueFactory();
  dependencies.call_factory = webrtc::CreateCallFactory();
  dependencies.event_log_factory =
      std::make_unique<webrtc::RtcEventLogFactory>(dependencies.task_queue_factory.get());
  cricket::MediaEngineDependencies media;
  // Taken as a raw pointer before `dependencies` is moved into the factory. The move hands over
  // ownership but leaves the object at its address.
  media.task_queue_factory = dependencies.task_queue_factory.get();
  media.adm = adm_;
  // Opus, at 48 kHz: the capture chain's models only work at that rate (the library's
  // built-in set leaves Opus out and would run the capture at 16 kHz).
  media.audio_encoder_factory = webrtc::CreateAudioEncoderFactory<webrtc::AudioEncoderOpus>();
  media.audio_decoder_factory = webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus>();
  media.audio_processing = processing;
  media.video_encoder_factory = webrtc::CreateBuiltinVideoEncoderFactory();
  media.video_decoder_factory = webrtc::CreateBuiltinVideoDecoderFactory();
  dependencies.media_engine = cricket::CreateMediaEngine(std::move(media));
  factory_ = webrtc::CreateModularPeerConnectionFactory(std::move(dependencies));
  if (!factory_) {
    *error = "no peer connection factory";
    return false;
  }
  // Both sides are on this machine: they meet on the loopback interface and nowhere else.
  webrtc::PeerConnectionFactoryInterface::Options options;
  // A set bit excludes that kind of network. Inverting the loopback bit excludes the other kinds
  // and lifts WebRTC's default, which ignores loopback.
  options.network_ignore_mask = ~rtc::ADAPTER_TYPE_LOOPBACK;
  factory_->SetOptions(options);
  // After the engine's Init, which picks the first devices by index.
  bool selected = worker_->BlockingCall([&] {
    // An empty name keeps the device the engine chose. The select call stands left of `&& ok`, so
    // the playout device is still tried when the recording device has failed.
    bool ok = true;
    if (!options_.source.empty())
      ok = adm_->SelectRecordingDevice(options_.source, options_.source, false) && ok;
    if (!options_.sink.empty())
      ok = adm_->SelectPlayoutDevice(options_.sink, options_.sink, false) && ok;
    return ok;
  });
  if (!selected) {
    *error = "the audio devices could not be selected";
    return false;
  }
  return true;
}

void CallPeer::AddTracks(
    const std::vector<std::pair<std::string, webrtc::VideoTrackSourceInterface*>>& videoSources) {
  // Without a successful Open there is no connection, and the call does nothing.
  if (!connection_) return;
  if (options_.audio) {
    cricket::AudioOptions audio;
    // No echo path between null sinks, and a gain control would change the levels measured.
    audio.echo_cancellation = false;
    audio.auto_gain_control = false;
    audio.noise_suppression = options_.builtinProcessing;
    audio.highpass_filter = true;
    auto source = factory_->CreateAudioSource(audio);
    auto track = factory_->CreateAudioTrack("audio", source.get());
    auto added = connection_->AddTrack(track, {"audio"});
    if (!added.ok()) VLOG(kLogError) << "CallPeer, " << options_.name << " could not add audio";
  }
  // The name serves as track id and as stream id. The stream id reaches the other side, where
  // OnTrack reads it back to tell, for example, "camera" from another video. A track that cannot
  // be added is logged and the rest still go in.
  for (const auto& [name, source] : videoSources) {
    auto track = factory_->CreateVideoTrack(name, source);
    auto added = connection_->AddTrack(track, {name});
    if (!added.ok()) {
      VLOG(kLogError) << "CallPeer, " << options_.name << " could not add " << name;
      continue;
    }
    if (name == "camera" && options_.holdCameraSize) {
      // The parameters must come fresh from GetParameters, since SetParameters accepts only a
      // changed copy of the last ones read. MAINTAIN_RESOLUTION makes the encoder lower the frame
      // rate and not the picture size when bandwidth or processor time runs short.
      webrtc::RtpParameters parameters = added.value()->GetParameters();
      parameters.degradation_preference = webrtc::DegradationPreference::MAINTAIN_RESOLUTION;
      if (!added.value()->SetParameters(parameters).ok())
        VLOG(kLogError) << "CallPeer, " << options_.name << " could not hold the camera's size";
    }
  }
}

// The type is noted in a scope of its own, so lock_ is free again when the controller runs. The
// controller may answer through SendDescription, which takes the same non-recursive mutex and
// would deadlock otherwise.
void CallPeer::OnRemoteDescription(const NegotiationDescription& description) {
  if (!controller_) return;
  {
    std::lock_guard<std::mutex> lock(lock_);
    received_.push_back(DescriptionTypeName(description.type));
  }
  controller_->OnRemoteDescription(description);
}

void CallPeer::OnRemoteCandidate(const NegotiationCandidate& candidate) {
  if (controller_) controller_->OnRemoteCandidate(candidate);
}

// Closes only the connection; the threads, the factory and the audio module stay until the
// destructor. Before Open it does nothing.
void CallPeer::Close() {
  if (!signaling_) return;
  signaling_->BlockingCall([&] {
    if (connection_) connection_->Close();
  });
}

// Noted before it is relayed, so the list already holds the entry when the relay or the other side
// reacts.
void CallPeer::SendDescription(const NegotiationDescription& description) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    sent_.push_back(DescriptionTypeName(description.type));
  }
  relay_.RelayDescription(*this, description);
}

void CallPeer::OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState state) {
  if (state != webrtc::PeerConnectionInterface::kStable) return;
  // Rolling back a first own offer also leads to the stable state, but without a remote
  // description, so that does not count as a finished exchange.
  if (connection_ && connection_->remote_description()) remoteApplied_ = true;
  relay_.SignalingStable(*this);
}

void CallPeer::OnNegotiationNeededEvent(uint32_t event_id) {
  // Events before linked_ is set are ignored, so adding tracks early starts no negotiation. The id
  // check drops an event that a later change has overtaken. connection_ needs no check of its own,
  // because controller_ is only made after it.
  if (linked_ && controller_ && connection_->ShouldFireNegotiationNeededEvent(event_id))
    controller_->OnNegotiationNeeded();
}

void CallPeer::OnIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState state) {
  // Stored as an atomic for the latest state, while the list under lock_ keeps the whole path,
  // including states too brief to be seen between two Status calls. The relay is told after the
  // lock is released.
  iceState_ = state;
  const std::string name = IceConnectionStateName(state);
  VLOG(kLogInfo) << "CallPeer: " << options_.name << " ICE " << name;
  {
    std::lock_guard<std::mutex> lock(lock_);
    iceHistory_.push_back(name);
  }
  relay_.IceStateChanged(*this, state);
}

void CallPeer::OnIceCandidate(const webrtc::IceCandidateInterface* candidate) {
  std::string line;
  candidate->ToString(&line);
  // Everything stays on this machine: the other side only hears of loopback candidates.
  if (candidate->candidate().address().ipaddr() != rtc::IPAddress(INADDR_LOOPBACK)) {
    VLOG(kLogVerbose) << "CallPeer: " << options_.name << " keeps a non-loopback candidate "
                      << line;
    return;
  }
  // The mid and the line index tell the other side which media section the candidate text belongs
  // to.
  relay_.RelayCandidate(*this, {candidate->sdp_mid(), candidate->sdp_mline_index(), line});
}

void CallPeer::OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) {
  auto receiver = transceiver->receiver();
  const std::vector<std::string> streams = receiver->stream_ids();
  // The first stream id is the name the sender gave in AddTracks; a track without a stream gets an
  // empty name.
  const std::string name = streams.empty() ? std::string() : streams.front();
  VLOG(kLogInfo) << "CallPeer: " << options_.name << " receives " << receiver->track()->kind()
                 << " \"" << name << "\"";
  // Audio stops here, since the engine plays it through the audio module without a sink of ours.
  if (receiver->media_type() != cricket::MEDIA_TYPE_VIDEO) return;
  {
    std::lock_guard<std::mutex> lock(lock_);
    remoteVideo_.push_back(name);
  }
  // The cast is valid because the media type was checked above, and the new reference keeps the
  // track alive for the relay.
  rtc::scoped_refptr<webrtc::VideoTrackInterface> video(
      static_cast<webrtc::VideoTrackInterface*>(receiver->track().get()));
  relay_.RemoteVideo(*this, name, video);
}

// Joins two views of the connection by mid: the transceivers supply the stream names, the
// statistics report the numbers. It must not run on the signaling thread, where the report is
// delivered, or it would block the very delivery it waits for. A missing connection or a report
// that does not come in time gives an empty array.
Json::Value CallPeer::TrackCounters() {
  Json::Value tracks(Json::arrayValue);
  if (!connection_) return tracks;
  std::map<std::string, std::string> names;  // mid -> stream id
  for (const auto& transceiver : connection_->GetTransceivers()) {
    // A transceiver has no mid until it is negotiated, so there is nothing to join it by yet.
    if (!transceiver->mid()) continue;
    // A side that only receives names the track by the sender's stream id.
    std::vector<std::string> streams = transceiver->sender()->track()
                                           ? transceiver->sender()->stream_ids()
                                           : transceiver->receiver()->stream_ids();
    names[*transceiver->mid()] = streams.empty() ? "" : streams.front();
  }
  auto waiter = rtc::make_ref_counted<StatsWaiter>();
  auto future = waiter->Future();
  connection_->GetStats(waiter.get());
  if (future.wait_for(kStatsWait) != std::future_status::ready) return tracks;
  const auto report = future.get();
  std::map<std::string, Json::Value> byMid;
  for (const auto* out : report->GetStatsOfType<webrtc::RTCOutboundRTPStreamStats>()) {
    if (!out->mid.is_defined()) continue;
    Json::Value& entry = byMid[*out->mid];
    entry["kind"] = out->kind.ValueOrDefault("");
    entry["bytes_sent"] = Json::UInt64(out->bytes_sent.ValueOrDefault(0));
    entry["packets_sent"] = Json::UInt64(out->packets_sent.ValueOrDefault(0));
  }
  for (const auto* in : report->GetStatsOfType<webrtc::RTCInboundRTPStreamStats>()) {
    if (!in->mid.is_defined()) continue;
    // The same map as for the outbound streams, so a section used both ways, such as audio with
    // mid "0", ends up as one entry holding sent and received counts.
    Json::Value& entry = byMid[*in->mid];
    entry["kind"] = in->kind.ValueOrDefault("");
    entry["bytes_received"] = Json::UInt64(in->bytes_received.ValueOrDefault(0));
    entry["packets_received"] = Json::UInt64(in->packets_received.ValueOrDefault(0));
    // These fields are added only when the report has them, so an audio entry does not show a
    // picture size of zero.
    if (in->frames_decoded.is_defined()) entry["frames_decoded"] = *in->frames_decoded;
    if (in->frame_width.is_defined()) entry["frame_width"] = *in->frame_width;
    if (in->frame_height.is_defined()) entry["frame_height"] = *in->frame_height;
  }
  for (auto& [mid, entry] : byMid) {
    entry["mid"] = mid;
    entry["track"] = names[mid];
    tracks.append(entry);
  }
  return tracks;
}

std::string CallPeer::ChainName() const {
  // chain_ is null with the built-in processing and also before Open.
  return chain_ ? chain_->ToString() : "none (WebRTC noise suppression)";
}

Json::Value CallPeer::Status() {
  Json::Value status(Json::objectValue);
  status["ice_state"] = IceConnectionStateName(iceState_.load());
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The keys appear with the first append, so a list that is still empty is missing from the
    // result. The lock ends with this block because TrackCounters below can wait for seconds, and
    // the connection callbacks need lock_ meanwhile.
    for (const auto& name : iceHistory_) status["ice_states"].append(name);
    for (const auto& type : sent_) status["sent"].append(type);
    for (const auto& type : received_) status["received"].append(type);
    for (const auto& name : remoteVideo_) status["remote_video"].append(name);
  }
  status["polite"] = options_.polite;
  status["tracks"] = TrackCounters();
  status["voice_score"] = score_.load();
  // Without an audio module the level reads as silence.
  status["level_db"] = adm_ ? adm_->CaptureLevelDb() : AudioDeviceModule::kSilenceDb;
  // The counters only grow, so the difference between two calls describes the stretch between
  // them: "sound_blocks" going from 200 to 500 means 300 sounding blocks, or 3 seconds at WebRTC's
  // 10 ms a block.
  status["voice_blocks"] = Json::UInt64(voiceBlocks_->load());
  status["sound_blocks"] = Json::UInt64(soundBlocks_->load());
  status["blocks"] = Json::UInt64(voice_->frameCount.load());
  status["capture_chain"] = ChainName();
  return status;
}
