/*
 * Runs one call between two peers in this process and carries their negotiation from one to the
 * other. Commands come in through Handle, one at a time under commandLock_, and make or end the
 * peers. The peers' own callbacks come in through the relay methods, which share the peer
 * pointers, the held deliveries and the counters under relayLock_. Where both locks are needed,
 * commandLock_ is taken first. Descriptions and candidates are posted to the receiver's signalling
 * thread, and an ICE failure ends the call from a separate thread.
 */
#include "media-call.h"

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "replies.h"
#include "rtc_base/logging.h"

namespace {

// One line per record in the log, whatever the SDP's line ends.
std::string OneLine(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Dropping the CR and spelling out the LF turns a CR LF line end into a single visible \n.
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Returns false and leaves *port alone for anything but an integer from 1 to 65535. A 0 can thus
// come only from the fallback: with neither port given, Start gets 1 and 0, a minimum above the
// maximum, which means no range.
bool ReadPort(const Json::Value& command, const char* name, int fallback, int* port) {
  const Json::Value& value = command[name];
  if (value.isNull()) {
    *port = fallback;
    return true;
  }
  if (!value.isInt() || value.asInt() < 1 || value.asInt() > 65535) return false;
  *port = value.asInt();
  return true;
}

// {"source","sink"} of one peer; texts only.
bool ReadDevices(const Json::Value& peer, CallPeerOptions* options) {
  if (peer.isNull()) return true;
  if (!peer.isObject()) return false;
  for (const char* name : {"source", "sink"}) {
    const Json::Value& value = peer[name];
    if (!value.isNull() && !value.isString()) return false;
  }
  // A missing peer member is null here, and asString makes an empty text of it.
  options->source = peer["source"].asString();
  options->sink = peer["sink"].asString();
  return true;
}

bool ReadVideo(const Json::Value& command, CallVideoOptions* video) {
  // Start has already turned away flags that are neither null nor boolean; asBool would fail on a
  // text.
  video->camera = command.get("camera", false).asBool();
  video->screen = command.get("screen", false).asBool();
  const Json::Value& background = command["background"];
  const Json::Value& picture = command["camera_picture"];
  const Json::Value& fps = command["screen_fps"];
  const Json::Value& size = command["camera_size"];
  if (!size.isNull() && size != "640x480" && size != "1280x720") return false;
  video->wideCamera = size == "1280x720";
  if ((!background.isNull() && !background.isString()) ||
      (!picture.isNull() && !picture.isString()) ||
      (!fps.isNull() && (!fps.isInt() || fps.asInt() < 1 || fps.asInt() > 60))) {
    return false;
  }
  // Absent members leave the options as they were, so the defaults of CallVideoOptions stand.
  if (background.isString()) video->background = background.asString();
  if (picture.isString()) video->picture = picture.asString();
  if (fps.isInt()) video->screenFps = fps.asInt();
  return true;
}

}  // namespace

MediaCall::MediaCall(GrabbedScreenSource::Grabber grabber) : grabber_(std::move(grabber)) {
  // WebRTC's own lines: only its errors, on standard error.
  rtc::LogMessage::LogToDebug(rtc::LS_ERROR);
}

MediaCall::~MediaCall() {
  // The ender calls End itself, so it must be finished before End runs here. Destroying a thread
  // that is still joinable would also terminate the program.
  if (ender_.joinable()) ender_.join();
  End();
}

Json::Value MediaCall::Handle(const std::string& type, const Json::Value& command) {
  std::lock_guard<std::mutex> lock(commandLock_);
  if (type == "call_start") return Start(command);
  if (type == "call_status") return Status();
  if (type == "call_stop") return Stop();
  if (type == "call_vanish") return Vanish(command);
  return ErrorReply("unknown call command \"" + type + "\"");
}

Json::Value MediaCall::Start(const Json::Value& command) {
  if (a_) return ErrorReply("a call is under way");
  {
    // Without a call, an ender has done its work and let go of the command lock.
    std::lock_guard<std::mutex> relay(relayLock_);
    if (ender_.joinable()) ender_.join();
  }
  endedBy_.clear();
  for (const char* flag :
       {"audio", "collision", "builtin_processing", "camera", "camera_hold_size", "screen"}) {
    if (!command[flag].isNull() && !command[flag].isBool())
      return ErrorReply(std::string("\"") + flag + "\" must be a boolean");
  }
  const Json::Value& polite = command["polite"];
  if (!polite.isNull() && polite != "a" && polite != "b")
    return ErrorReply("\"polite\" must be \"a\" or \"b\"");
  CallPeerOptions a, b;
  a.name = "a";
  b.name = "b";
  if (!ReadDevices(command["peers"]["a"], &a) || !ReadDevices(command["peers"]["b"], &b) ||
      (!command["peers"].isNull() && !command["peers"].isObject())) {
    return ErrorReply("\"peers\" must be {\"a\":{\"source\",\"sink\"},\"b\":{...}} of texts");
  }
  int minPort = 0, maxPort = 0;
  if (!ReadPort(command, "port_min", 1, &minPort) || !ReadPort(command, "port_max", 0, &maxPort))
    return ErrorReply("\"port_min\" and \"port_max\" must be port numbers");
  a.minPort = b.minPort = minPort;
  a.maxPort = b.maxPort = maxPort;  // a minimum above the maximum: no range
  // Exactly one side is polite: without "polite" the comparison is false for A, so B is.
  a.polite = polite == "a";
  b.polite = !a.polite;
  a.audio = b.audio = command.get("audio", true).asBool();
  a.builtinProcessing = b.builtinProcessing = command.get("builtin_processing", false).asBool();
  a.holdCameraSize = command.get("camera_hold_size", false).asBool();
  collision_ = command.get("collision", false).asBool();
  CallVideoOptions video;
  if (!ReadVideo(command, &video)) {
    return ErrorReply("\"background\" and \"camera_picture\" must be texts, \"screen_fps\" 1 to 60, "
                      "\"camera_size\" \"640x480\" or \"1280x720\"");
  }
  {
    std::lock_guard<std::mutex> relay(relayLock_);
    // Set before the peers exist, as their threads read this state. In a collision Start adds B's
    // tracks itself, so bTracksAdded_ begins true and SignalingStable does not add them a second
    // time.
    holding_ = collision_;
    offersHeld_ = 0;
    held_.clear();
    bTracksAdded_ = collision_;
    descriptions_ = candidates_ = 0;
  }

  video_ = std::make_unique<CallVideo>(grabber_);
  a_ = std::make_unique<CallPeer>(a, *this);
  b_ = std::make_unique<CallPeer>(b, *this);
  std::string error;
  // The first failure skips the remaining opens and leaves its text in `error`; End then takes
  // down all three objects, opened or not.
  if (!video_->Open(video, &error) || !a_->Open(&error) || !b_->Open(&error)) {
    VLOG(kLogError) << "MediaCall, the call could not start: " << error;
    End();
    return ErrorReply(error);
  }
  {
    std::lock_guard<std::mutex> relay(relayLock_);
    // Set before any track is added, so the first offer finds its receiver. Until then Other
    // returns null and the relay methods drop what they are given.
    peerA_ = a_.get();
    peerB_ = b_.get();
  }
  a_->Link();
  b_->Link();
  VLOG(kLogInfo) << "MediaCall: start, polite " << (a.polite ? "a" : "b")
                 << (collision_ ? ", both offer at once" : ", a offers first");
  // Without a collision B's tracks wait until B has answered A's offer (SignalingStable).
  AddTracks(*a_);
  if (collision_) AddTracks(*b_);
  return OkReply();
}

void MediaCall::AddTracks(CallPeer& peer) {
  // A sends the pictures; B only speaks.
  const auto sources = &peer == a_.get() ? video_->Sources()
                                         : decltype(video_->Sources())();
  // Runs on the peer's signalling thread and returns only when done, which is why `sources` may be
  // captured by reference.
  peer.Signaling()->BlockingCall([&] { peer.AddTracks(sources); });
}

Json::Value MediaCall::Status() {
  Json::Value reply = OkReply();
  reply["running"] = a_ != nullptr;
  // Set by the ender and cleared by the next Start that finds no call running, so a call that
  // failed by itself can still be explained after its peers are gone.
  if (!endedBy_.empty()) reply["ended_by"] = endedBy_;
  if (!a_) return reply;
  reply["collision"] = collision_;
  reply["peers"]["a"] = a_->Status();
  reply["peers"]["b"] = b_->Status();
  reply["video"] = video_->Status();
  std::lock_guard<std::mutex> relay(relayLock_);
  reply["descriptions"] = Json::UInt64(descriptions_);
  reply["candidates"] = Json::UInt64(candidates_);
  return reply;
}

Json::Value MediaCall::Vanish(const Json::Value& command) {
  if (!a_) return ErrorReply("no call");
  const Json::Value& peer = command["peer"];
  if (peer != "a" && peer != "b") return ErrorReply("\"peer\" must be \"a\" or \"b\"");
  CallPeer& gone = peer == "a" ? *a_ : *b_;
  {
    // Nothing more of it reaches the other side.
    std::lock_guard<std::mutex> relay(relayLock_);
    (peer == "a" ? peerA_ : peerB_) = nullptr;
  }
  // Closed but not destroyed: a_ and b_ both stay set, so Status can still report on each and the
  // call counts as running until End.
  gone.Close();
  VLOG(kLogInfo) << "MediaCall: " << gone.Name() << " vanished";
  return OkReply();
}

void MediaCall::EndAfterFailure(const std::string& peer) {
  std::lock_guard<std::mutex> relay(relayLock_);
  // Both peers may report a failure. The first report starts the ender, and later ones are dropped
  // until Start has joined that thread.
  if (ender_.joinable()) return;
  ender_ = std::thread([this, peer] {
    std::lock_guard<std::mutex> lock(commandLock_);
    // The thread waits for commandLock_ until a command in progress is done. If the call has ended
    // by then, there is nothing left to close and no reason to record.
    if (!a_) return;
    End();
    endedBy_ = "ice failed at " + peer;
    VLOG(kLogWarning) << "MediaCall: the call ended, " << endedBy_;
  });
}

Json::Value MediaCall::Stop() {
  if (!a_) return ErrorReply("no call");
  End();
  VLOG(kLogInfo) << "MediaCall: stopped";
  return OkReply();
}

void MediaCall::End() {
  // The order matters: sinks first, then the peers, and the sources last, once the peers that were
  // given them are gone. The null checks let this run when no call was made, as from the
  // destructor.
  if (video_) video_->CloseSinks();
  // Both close before either goes, so nothing one posted for the other outlives it.
  if (a_) a_->Close();
  if (b_) b_->Close();
  {
    std::lock_guard<std::mutex> relay(relayLock_);
    // Held deliveries carry raw peer pointers, so they are dropped before the peers are destroyed.
    held_.clear();
    peerA_ = peerB_ = nullptr;
  }
  a_.reset();
  b_.reset();
  if (video_) video_->CloseSources();
  video_.reset();
}

CallPeer* MediaCall::Other(CallPeer& peer) {
  std::lock_guard<std::mutex> relay(relayLock_);
  // Peers are told apart by address. After A has vanished peerA_ is null, so A matches neither
  // pointer and B gets a null partner: nothing passes either way.
  if (&peer == peerA_) return peerB_;
  if (&peer == peerB_) return peerA_;
  return nullptr;
}

void MediaCall::Deliver(CallPeer& to, std::function<void()> deliver) {
  {
    std::lock_guard<std::mutex> relay(relayLock_);
    if (holding_) {
      // Candidates are held along with the offers, in order of arrival, so none overtakes the
      // description sent before it.
      held_.push_back({&to, std::move(deliver)});
      return;
    }
  }
  to.Signaling()->PostTask(std::move(deliver));
}

void MediaCall::RelayDescription(CallPeer& from, const NegotiationDescription& description) {
  CallPeer* to = Other(from);
  if (!to) return;
  VLOG(kLogInfo) << "MediaCall: " << from.Name() << " -> " << to->Name() << " "
                 << webrtc::SdpTypeToString(description.type) << " " << OneLine(description.sdp);
  std::vector<Held> release;
  {
    std::lock_guard<std::mutex> relay(relayLock_);
    ++descriptions_;
    // A collision is staged by holding both first offers until both are made.
    if (holding_ && description.type == webrtc::SdpType::kOffer && ++offersHeld_ == 2) {
      // The first offer makes the count 1 and is held by Deliver. The second makes it 2 and ends
      // the hold; the first is then posted from `release`, and the second goes straight through
      // Deliver because holding_ is now false.
      holding_ = false;
      release.swap(held_);
    }
  }
  for (auto& held : release) {
    held.to->Signaling()->PostTask(std::move(held.deliver));
  }
  Deliver(*to, [to, description] { to->OnRemoteDescription(description); });
}

void MediaCall::RelayCandidate(CallPeer& from, const NegotiationCandidate& candidate) {
  CallPeer* to = Other(from);
  if (!to) return;
  VLOG(kLogInfo) << "MediaCall: " << from.Name() << " -> " << to->Name() << " candidate "
                 << candidate.sdp_mid << " " << candidate.sdp_mline_index << " "
                 << candidate.candidate;
  {
    std::lock_guard<std::mutex> relay(relayLock_);
    ++candidates_;
  }
  Deliver(*to, [to, candidate] { to->OnRemoteCandidate(candidate); });
}

void MediaCall::RemoteVideo(CallPeer& to, const std::string& name,
                            rtc::scoped_refptr<webrtc::VideoTrackInterface> track) {
  {
    std::lock_guard<std::mutex> relay(relayLock_);
    // Only what B receives goes on to the sinks. Once B has vanished or the call has ended, peerB_
    // is null and the track is dropped.
    if (&to != peerB_) return;
  }
  video_->OnRemote(name, std::move(track));
}

void MediaCall::IceStateChanged(CallPeer& peer, int state) {
  // A disconnected link can still recover, so it is only logged; a failed one ends the call.
  if (state == webrtc::PeerConnectionInterface::kIceConnectionDisconnected)
    VLOG(kLogWarning) << "MediaCall: " << peer.Name() << " lost its link, ICE disconnected";
  if (state == webrtc::PeerConnectionInterface::kIceConnectionFailed) {
    VLOG(kLogError) << "MediaCall: " << peer.Name() << " ICE failed";
    EndAfterFailure(peer.Name());
  }
}

void MediaCall::SignalingStable(CallPeer& peer) {
  // A connection is also stable before any negotiation, so the state alone does not show that A's
  // offer has been dealt with.
  if (!peer.RemoteDescriptionApplied()) return;
  {
    std::lock_guard<std::mutex> relay(relayLock_);
    // B's new tracks lead to another negotiation, which ends in the stable state again; the flag
    // keeps that from adding them once more.
    if (&peer != peerB_ || bTracksAdded_) return;
    bTracksAdded_ = true;
  }
  // Out of the observer's call: adding a track starts the next negotiation.
  CallPeer* b = &peer;
  peer.Signaling()->PostTask([b] { b->AddTracks({}); });
}
