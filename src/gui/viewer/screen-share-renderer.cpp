/*
 * Reads the frames of shared screens and keeps the list of those screens. A message on the
 * renderer's pipe adds or removes a source under the lock, while the viewer's pass holds that same
 * lock to send requests, collect replies and hand ready frames to a callback. For a source, a
 * request leads to a JSON reply with size and generation, and that reply decides whether the
 * mapped segment is kept or mapped anew. Failures close the source's pipe and make it sit out a
 * growing number of passes until it answers or is dropped.
 */
#include "gui/viewer/screen-share-renderer.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <functional>

#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/segment-access-guard.h"

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the whole process and atomic, so they can be set while another thread runs a pass.
std::atomic<int64_t> g_replyDeadlineMs{ScreenShareSource::kReplyDeadline.count()};
std::atomic<int64_t> g_passWaitMs{ScreenShareRenderer::kPassWait.count()};
std::atomic<uint32_t> g_backOffSeed{0};

// Zero asks for a random seed. With a fixed seed the hash of the id is added, so that sources draw
// different waits, yet the same ones again for the same id.
uint32_t BackOffSeed(const std::string& id) {
  const uint32_t seed = g_backOffSeed.load();
  if (seed == 0) return std::random_device{}();
  return seed + static_cast<uint32_t>(std::hash<std::string>{}(id));
}

// A time already past becomes zero, because ppoll() refuses a negative timeout. 96 ms becomes 0 s
// and 96000000 ns.
timespec Remaining(Clock::duration left) {
  const auto ns =
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
  timespec out{};
  out.tv_sec = static_cast<time_t>(ns / 1000000000);
  out.tv_nsec = static_cast<long>(ns % 1000000000);
  return out;
}

Json::Value Status(const char* status) {
  Json::Value reply(Json::objectValue);
  reply["status"] = status;
  return reply;
}

// An unsigned 32-bit member, `fallback` when absent; false when present and of another type.
bool ReadUInt32(const Json::Value& object, const char* name, uint32_t fallback, uint32_t* out) {
  // The const lookup gives null for a missing member and adds nothing, so an explicit null counts
  // as absent too. `object` has to be a JSON object.
  const Json::Value& value = object[name];
  if (value.isNull()) {
    *out = fallback;
    return true;
  }
  // 1920 passes; -1, 1.5, "1920" and 4294967296 do not.
  if (value.isBool() || !value.isUInt()) return false;
  *out = value.asUInt();
  return true;
}

// A segment's base name with "_<generation>" added must stay one plain file of the runtime
// folder.
bool UsableSegmentName(const std::string& name) {
  // A slash would lead into another folder, and a zero byte would end the name early as a C
  // string. The limit leaves room for the suffix: 200 characters and "_4294967295" make 211.
  return !name.empty() && name.size() <= ScreenShareRenderer::kMaximumSegmentName &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

// A request takes its due time from this value when it is sent, but a pipe takes its read timeout
// when it connects.
void ScreenShareSource::SetReplyDeadline(std::chrono::milliseconds deadline) {
  g_replyDeadlineMs = deadline.count();
}

void ScreenShareSource::SetBackOffSeed(uint32_t seed) { g_backOffSeed = seed; }

void ScreenShareRenderer::SetPassWait(std::chrono::milliseconds wait) {
  g_passWaitMs = wait.count();
}

// pipeName_ and backOff_ are built from id_, which works because id_ is declared before them.
ScreenShareSource::ScreenShareSource(std::string id, std::string session_token,
                                     std::string share_id, std::string shared_memory,
                                     std::string display_name)
    : id_(std::move(id)),
      sessionToken_(std::move(session_token)),
      shareId_(std::move(share_id)),
      sharedMemory_(std::move(shared_memory)),
      displayName_(std::move(display_name)),
      pipeName_(std::string(kScreenPipePrefix) + id_),
      backOff_(BackOffSeed(id_)) {}

ScreenShareSource::~ScreenShareSource() {
  if (connected_) pipe_.Disconnect();
  ReleaseSegment();
}

// Clearing the pointer and the size makes the next good reply map again, even for an unchanged
// generation.
void ScreenShareSource::ReleaseSegment() {
  if (segment_.IsInitialised()) segment_.Release();
  pixels_ = nullptr;
  mappedSize_ = 0;
}

// The blocking way: sends one request and waits for its reply alone. A signal that interrupts
// ppoll() only leads to another turn with the time that is left, and a timeout ends in ExpireAt,
// which records the failure.
bool ScreenShareSource::RequestFrame() {
  if (!SendRequest()) return false;
  pollfd one{Handle(), POLLIN, 0};
  while (!ExpireAt(Clock::now())) {
    const timespec left = Remaining(replyDue_ - Clock::now());
    const int result = ppoll(&one, 1, &left, nullptr);
    if (result > 0) return TakeReply();
    if (result < 0 && errno != EINTR) {
      Failed("no frame reply");
      return false;
    }
  }
  return false;
}

// The streak doubles from 1 to 64, and the wait is drawn around it: a streak of 4 gives 2 plus 0
// to 4, so 2 to 6 passes, and one of 64 gives 32 to 96. A streak of 1 could draw 0 and is raised
// to 1.
void ScreenShareSource::Failed(const char* what) {
  pipe_.Disconnect();
  connected_ = false;
  awaiting_ = false;
  ++failures_;
  const int streak = std::min(skipStreak_ == 0 ? 1 : skipStreak_ * 2, kMaximumSkippedPasses);
  const int skip =
      std::max(1, streak / 2 + static_cast<int>(backOff_() % static_cast<uint32_t>(streak + 1)));
  // Once the streak stays at its maximum, further failures are no longer logged.
  if (streak != skipStreak_) {
    VLOG(kLogWarning) << "ScreenShareSource " << id_ << ": " << what
                      << ", leaving it out of the next " << skip << " passes";
  }
  skipStreak_ = streak;
  skipped_ = skip;
}

// The order matters: an outstanding request comes first, then the passes to sit out, and only then
// a connection is tried. A source that sits out therefore costs no connection attempt.
bool ScreenShareSource::SendRequest() {
  // A second request before the first reply would leave two replies on the pipe, and later ones
  // would be read against the wrong request.
  if (awaiting_) return true;
  if (skipped_ > 0) {
    --skipped_;
    return false;
  }
  if (!connected_) {
    // A pipe left by a crashed sharer refuses at once; the busy wait would stall the window.
    if (!pipe_.ConnectNow(pipeName_)) {
      Failed("no connection to its pipe");
      return false;
    }
    // poll() only tells that something can be read. This timeout bounds the read itself when a
    // message arrives in part.
    pipe_.SetReadTimeout(std::chrono::milliseconds(g_replyDeadlineMs.load()));
  }
  connected_ = true;
  Json::Value request(Json::objectValue);
  request["type"] = "frame_request";
  if (!pipe_.WriteJsonMessage(request)) {
    Failed("no frame reply");
    return false;
  }
  awaiting_ = true;
  replyDue_ = Clock::now() + std::chrono::milliseconds(g_replyDeadlineMs.load());
  return true;
}

// Without an outstanding request replyDue_ means nothing, so awaiting_ is checked first.
bool ScreenShareSource::ExpireAt(Clock::time_point now) {
  if (!awaiting_ || now < replyDue_) return false;
  Failed("no frame reply");
  return true;
}

bool ScreenShareSource::TakeReply() {
  if (!awaiting_) return false;
  // Cleared before the reply is judged, so a refused or empty answer still lets the next pass ask
  // again.
  awaiting_ = false;
  Json::Value reply;
  if (!pipe_.ReadJsonMessage(&reply)) {
    Failed("no frame reply");
    return false;
  }
  // Any reply that can be read ends the back-off, even one that carries no frame: the core is
  // alive.
  skipStreak_ = 0;
  failures_ = 0;
  JsonFields fields(reply);
  // A missing status counts as "error". No frame comes of it, but the connection stays.
  if (fields.String("status", JsonPresence::kOptional, "error") != "ok" || !fields.Ok()) {
    return false;
  }
  uint32_t width = 0, height = 0, generation = 0;
  std::string refusal;
  if (!reply.isObject() || !ReadUInt32(reply, "width", 0, &width) ||
      !ReadUInt32(reply, "height", 0, &height) ||
      !ReadUInt32(reply, "generation", 0, &generation)) {
    refusal = "a frame reply with a size or generation that is not a 32-bit number";
  } else if (static_cast<uint64_t>(width) * height > kMaximumPixels) {
    refusal = "a frame of " + std::to_string(width) + "x" + std::to_string(height) +
              " pixels, more than it shows";
  }
  // A refusal is compared by its text, so a core that repeats it is logged once and a different
  // size is logged again.
  if (!refusal.empty()) {
    if (refusal != lastRefusal_) {
      VLOG(kLogError) << "ScreenShareSource " << id_ << ": refused " << refusal;
      lastRefusal_ = refusal;
    }
    return false;
  }
  // A reply that passes the checks arms the log again for the same refusal later.
  lastRefusal_.clear();
  if (width == 0 || height == 0) return false;
  // At most 7680 x 4320 x 4 bytes: the product fits in 32 bits.
  const uint32_t bytes = width * height * 4;
  // A smaller frame of the same generation reuses the mapping: after 1920x1080 (8294400 bytes),
  // 1280x720 needs 3686400. A larger one, or another generation, is mapped anew.
  const bool keep = generation == generation_ && pixels_ != nullptr && mappedSize_ >= bytes;
  if (keep && !MappedFileHolds(bytes)) {
    VLOG(kLogError) << "ScreenShareSource " << id_ << ": its segment shrank under the mapping";
    ReleaseSegment();
    return false;
  }
  if (!keep) {
    if (!MapSegment(bytes, generation)) return false;
    // Recorded only once the mapping succeeded; after a failed one pixels_ is null, which alone
    // forces a new mapping.
    generation_ = generation;
  }
  width_ = width;
  height_ = height;
  return true;
}

void ScreenShareSource::SegmentCut() {
  VLOG(kLogError) << "ScreenShareSource " << id_ << ": its segment shrank under the mapping";
  ReleaseSegment();
}

// Asks for the file's size as it is now, since mappedSize_ tells only what was mapped.
bool ScreenShareSource::MappedFileHolds(uint64_t bytes) const {
  struct stat status {};
  return fstat(segment_.Handle(), &status) == 0 && static_cast<uint64_t>(status.st_size) >= bytes;
}

// The old mapping goes first because segment_ holds one segment at a time. After a failure no
// pixels are left, and the next good reply tries again.
bool ScreenShareSource::MapSegment(uint32_t bytes, uint32_t generation) {
  ReleaseSegment();
  const std::string name = sharedMemory_ + "_" + std::to_string(generation);
  // Opening checks the file's size first: a segment shorter than the frame is never mapped.
  if (!segment_.Init(name, bytes, false, /*openOnly=*/true)) {
    VLOG(kLogError) << "ScreenShareSource " << id_ << ": could not open its segment";
    return false;
  }
  void* view = segment_.Map();
  if (view == nullptr) {
    VLOG(kLogError) << "ScreenShareSource " << id_ << ": could not map its segment";
    segment_.Release();
    return false;
  }
  pixels_ = static_cast<const uint8_t*>(view);
  // The frame's length, not the file's: a larger frame of this generation goes through the size
  // check at opening again.
  mappedSize_ = bytes;
  return true;
}

ScreenShareRenderer::ScreenShareRenderer() {
  SetMaximumLength(kJsonMaximumLength);
  VLOG(kLogVerbose) << "ScreenShareRenderer: create";
}

// Stops the server while mutex_ and sources_ still exist, as its message handler uses both.
ScreenShareRenderer::~ScreenShareRenderer() {
  Stop();
  VLOG(kLogVerbose) << "ScreenShareRenderer: destroy";
}

void ScreenShareRenderer::Start() {
  if (started_) return;
  IPCServerOptions options;
  options.verbose = true;
  IPCServer::Start(kScreenRendererPipe, options);
  started_ = true;
  VLOG(kLogInfo) << "ScreenShareRenderer: listening on " << kScreenRendererPipe;
}

// The lock is taken only after the server has stopped, since a handler still running may need it
// to finish.
void ScreenShareRenderer::Stop() {
  if (!started_) return;
  IPCServer::Stop();
  started_ = false;
  std::lock_guard<std::mutex> lock(mutex_);
  sources_.clear();
}

std::vector<std::string> ScreenShareRenderer::Sources() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> ids;
  ids.reserve(sources_.size());
  for (const auto& source : sources_) ids.push_back(source->Id());
  return ids;
}

// Runs one pass in three stages: ask and collect, hand over frames, drop sources that gave up.
// `ready` goes by position in sources_, so nothing may be erased before the second stage is over.
void ScreenShareRenderer::ForEachReadySource(
    const std::function<void(ScreenShareSource&)>& callback) {
  if (!callback) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // All requests leave first and their replies are waited for together, within the pass's
  // wait: a silent core costs the pass that wait, not its reply deadline.
  std::vector<bool> ready(sources_.size(), false);
  for (const auto& source : sources_) source->SendRequest();
  CollectReplies(&ready);
  for (size_t i = 0; i < sources_.size(); ++i) {
    if (!ready[i]) continue;
    ScreenShareSource* source = sources_[i].get();
    // The core may cut the file between the check and the read in place: the read is guarded,
    // and a mapping spoilt by a cut is let go.
    SegmentAccessGuard guard(source->Pixels(), uint64_t{source->Width()} * source->Height() * 4);
    // Without an active guard the frame is skipped rather than read unprotected.
    if (!guard.Active()) continue;
    callback(*source);
    if (guard.Faulted()) source->SegmentCut();
  }
  for (auto it = sources_.begin(); it != sources_.end();) {
    if (!(*it)->GivenUp()) {
      ++it;
      continue;
    }
    VLOG(kLogWarning) << "ScreenShareRenderer: share " << (*it)->Id() << " dropped after "
                      << ScreenShareSource::kFailuresBeforeDropped
                      << " failures in a row; it comes back when it registers again";
    it = sources_.erase(it);
  }
}

// Waits until the pass ends or the earliest reply falls due, whichever comes first, then looks
// again. With a 10 ms wait, a 96 ms deadline and passes 40 ms apart, a silent source asked at 0 is
// polled again at 40 and 80 and expires in the pass at 120.
void ScreenShareRenderer::CollectReplies(std::vector<bool>* ready) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(g_passWaitMs.load());
  std::vector<size_t> waiting;
  for (size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i]->Awaiting()) waiting.push_back(i);
  }
  std::vector<pollfd> fds;
  while (true) {
    const Clock::time_point now = Clock::now();
    Clock::time_point until = end;
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (sources_[*it]->ExpireAt(now)) {
        it = waiting.erase(it);
        continue;
      }
      until = std::min(until, sources_[*it]->ReplyDue());
      ++it;
    }
    // Sources still waiting when the pass ends keep their request, and a later pass collects the
    // reply.
    if (waiting.empty() || now >= end) return;
    fds.clear();
    // fds[k] belongs to waiting[k]; the loop after the poll relies on it.
    for (size_t i : waiting) fds.push_back(pollfd{sources_[i]->Handle(), POLLIN, 0});
    const timespec left = Remaining(until - now);
    const int result = ppoll(fds.data(), fds.size(), &left, nullptr);
    if (result < 0 && errno != EINTR) return;
    // Goes backwards, so that erasing an entry does not shift those still to be looked at.
    for (size_t k = fds.size(); k-- > 0;) {
      // A hang-up or an error sets revents as well; TakeReply then finds out by reading.
      if (fds[k].revents == 0) continue;
      (*ready)[waiting[k]] = sources_[waiting[k]]->TakeReply();
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
}

// Handles one message and answers it. The reply starts as an error, so an unknown type or a
// refused request needs no branch of its own.
bool ScreenShareRenderer::HandleConnectionMessage(PipeHandle client) {
  Json::Value message;
  if (!ReadJsonMessage(client, &message)) return false;
  Json::Value reply = Status("error");
  const Json::Value& type = message.isObject() ? message["type"] : Json::Value::nullSingleton();
  if (type.isString() && type.asString() == "register_screen") {
    RegisterScreen(message, &reply);
  } else if (type.isString() && type.asString() == "unregister_screen") {
    UnregisterScreen(message, &reply);
  }
  return WriteJsonMessage(client, reply);
}

// Reads the members first and checks them together. A missing id counts as 0, while a member of
// the wrong type refuses the registration.
void ScreenShareRenderer::RegisterScreen(const Json::Value& message, Json::Value* reply) {
  uint32_t number = 0;
  JsonFields fields(message);
  const std::string token = fields.String("session_token", JsonPresence::kOptional);
  const std::string shareId = fields.String("share_id", JsonPresence::kOptional);
  const std::string sharedMemory = fields.String("shared_memory", JsonPresence::kOptional);
  const std::string name = fields.String("display_name", JsonPresence::kOptional);
  if (!ReadUInt32(message, "id", 0, &number) || !fields.Ok()) {
    VLOG(kLogError) << "ScreenShareRenderer: refused a registration: "
                    << (fields.Ok() ? std::string("\"id\" is not a 32-bit number")
                                    : fields.Problem());
    return;
  }
  const std::string id = std::to_string(number);
  *reply = Status("ok");
  // The reply is already "ok" here, but no source is added and one registered earlier under this
  // id stays.
  if (!UsableSegmentName(sharedMemory)) {
    VLOG(kLogError) << "ScreenShareRenderer: share " << id << " announced itself without a segment";
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Registering again replaces the source, which clears its failures and moves it to the end.
    // Removing it before the count lets one of 16 shares register again at the limit.
    RemoveSource(id);
    if (sources_.size() >= kMaximumSources) {
      VLOG(kLogError) << "ScreenShareRenderer: refused share " << id << ": already "
                      << kMaximumSources << " shares";
      *reply = Status("error");
      return;
    }
    sources_.push_back(std::make_unique<ScreenShareSource>(id, token, shareId, sharedMemory, name));
    VLOG(kLogInfo) << "ScreenShareRenderer: share " << id << " of " << token << " registered on "
                   << sharedMemory;
  }
  // Called with the lock released, so the callback may use Sources(), which takes the same lock.
  if (registered_) registered_();
}

// An id that is not registered is answered with "ok" too, so repeating the message does no harm.
void ScreenShareRenderer::UnregisterScreen(const Json::Value& message, Json::Value* reply) {
  uint32_t number = 0;
  if (!ReadUInt32(message, "id", 0, &number)) {
    VLOG(kLogError) << "ScreenShareRenderer: refused an unregistration: \"id\" is not a 32-bit "
                       "number";
    return;
  }
  const std::string id = std::to_string(number);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    RemoveSource(id);
  }
  VLOG(kLogInfo) << "ScreenShareRenderer: share " << id << " unregistered";
  *reply = Status("ok");
}

// One match is enough: registration removes an id before adding it, so no id is there twice.
void ScreenShareRenderer::RemoveSource(const std::string& id) {
  auto found = std::find_if(sources_.begin(), sources_.end(),
                            [&](const auto& source) { return source->Id() == id; });
  if (found != sources_.end()) sources_.erase(found);
}
