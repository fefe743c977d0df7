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
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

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
  options->source = peer["source"].asString();
  options->sink = peer["sink"].asString();
  return true;
}

}  // namespace

MediaCall::MediaCall() {
  // WebRTC's own lines: only its warnings and errors, on standard error.
  rtc::LogMessage::LogToDebug(rtc::LS_WARNING);
}

MediaCall::~MediaCall() { End(); }

Json::Value MediaCall::Handle(const std::string& type, const Json::Value& command) {
  std::lock_guard<std::mutex> lock(commandLock_);
  if (type == "call_start") return Start(command);
  if (type == "call_status") return Status();
  if (type == "call_stop") return Stop();
  return ErrorReply("unknown call command \"" + type + "\"");
}

Json::Value MediaCall::Start(const Json::Value& command) {
  if (a_) return ErrorReply("a call is under way");
  for (const char* flag : {"audio", "collision", "builtin_processing"}) {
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
  a.polite = polite == "a";
  b.polite = !a.polite;
  a.audio = b.audio = command.get("audio", true).asBool();
  a.builtinProcessing = b.builtinProcessing = command.get("builtin_processing", false).asBool();
  collision_ = command.get("collision", false).asBool();
  {
    std::lock_guard<std::mutex> relay(relayLock_);
    holding_ = collision_;
    offersHeld_ = 0;
    held_.clear();
    bTracksAdded_ = collision_;
    descriptions_ = candidates_ = 0;
  }

  a_ = std::make_unique<CallPeer>(a, *this);
  b_ = std::make_unique<CallPeer>(b, *this);
  std::string error;
  if (!a_->Open(&error) || !b_->Open(&error)) {
    VLOG(kLogError) << "MediaCall, the call could not start: " << error;
    End();
    return ErrorReply(error);
  }
  {
    std::lock_guard<std::mutex> relay(relayLock_);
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
  peer.Signaling()->BlockingCall([&] { peer.AddTracks({}); });
}

Json::Value MediaCall::Status() {
  Json::Value reply = OkReply();
  reply["running"] = a_ != nullptr;
  if (!a_) return reply;
  reply["collision"] = collision_;
  reply["peers"]["a"] = a_->Status();
  reply["peers"]["b"] = b_->Status();
  std::lock_guard<std::mutex> relay(relayLock_);
  reply["descriptions"] = Json::UInt64(descriptions_);
  reply["candidates"] = Json::UInt64(candidates_);
  return reply;
}

Json::Value MediaCall::Stop() {
  if (!a_) return ErrorReply("no call");
  End();
  VLOG(kLogInfo) << "MediaCall: stopped";
  return OkReply();
}

void MediaCall::End() {
  // Both close before either goes, so nothing one posted for the other outlives it.
  if (a_) a_->Close();
  if (b_) b_->Close();
  {
    std::lock_guard<std::mutex> relay(relayLock_);
    held_.clear();
    peerA_ = peerB_ = nullptr;
  }
  a_.reset();
  b_.reset();
}

CallPeer* MediaCall::Other(CallPeer& peer) {
  std::lock_guard<std::mutex> relay(relayLock_);
  if (&peer == peerA_) return peerB_;
  if (&peer == peerB_) return peerA_;
  return nullptr;
}

void MediaCall::Deliver(CallPeer& to, std::function<void()> deliver) {
  {
    std::lock_guard<std::mutex> relay(relayLock_);
    if (holding_) {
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

void MediaCall::RemoteVideo(CallPeer&, const std::string&,
                            rtc::scoped_refptr<webrtc::VideoTrackInterface>) {}

void MediaCall::IceStateChanged(CallPeer&, int) {}

void MediaCall::SignalingStable(CallPeer& peer) {
  if (!peer.RemoteDescriptionApplied()) return;
  {
    std::lock_guard<std::mutex> relay(relayLock_);
    if (&peer != peerB_ || bTracksAdded_) return;
    bTracksAdded_ = true;
  }
  // Out of the observer's call: adding a track starts the next negotiation.
  CallPeer* b = &peer;
  peer.Signaling()->PostTask([b] { b->AddTracks({}); });
}
