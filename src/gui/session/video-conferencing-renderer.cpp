/*
 * Keeps the webcams announced over a pipe, places them in four slots and hands their frames to a
 * callback on each timer tick. Pipe messages register and unregister cameras and bring voice
 * scores, while other calls feature, pin, swap and scroll them. These paths share the lists under
 * lock_: cameras_ owns the sources, and slots_, displayed_ and hidden_ hold plain pointers to
 * them, so a source must leave those three before it is deleted. SelectFeaturedCamera,
 * UpdateHiddenCount and ScrollStrip expect the lock to be held already. Init must run before
 * StartFrameTimer, as it sets the timer's callback and interval.
 */
#include "gui/session/video-conferencing-renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>

#include <json/value.h>

#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/segment-access-guard.h"
#include "gui/session/webcam-frame-source.h"

namespace {

// Slot 0 is the featured place, slots 1 to 3 form the strip below it in the featured layout.
constexpr int kSlotCount = 4;
// 1000 / 40 gives 25 ticks a second.
constexpr int32_t kTickMilliseconds = 40;
// The largest value of 32 unsigned bits.
constexpr uint64_t kLargestCameraId = 4294967295ull;

int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Drops each occurrence of the pointer and deletes no object; an item that is not in the list
// changes nothing.
template <typename T>
void RemoveAll(std::vector<T*>& list, const T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// The numeric value of a camera id (decimal text); ids the renderer accepts always fit.
uint64_t IdValue(const std::string& id) {
  return std::strtoull(id.c_str(), nullptr, 10);
}

}  // namespace

VideoConferencingRenderer::VideoConferencingRenderer(bool native_client)
    : QObject(nullptr), native_client_(native_client), clock_(&SystemSeconds) {
  VLOG(kLogVerbose) << "VideoConferencingRenderer: create";
  SetMaximumLength(kJsonMaximumLength);
}

VideoConferencingRenderer::~VideoConferencingRenderer() {
  // Owners release first; this only makes sure no thread outlives the members it uses.
  frame_timer_.Stop();
  Stop();
  VLOG(kLogVerbose) << "VideoConferencingRenderer: destroy";
}

const char* VideoConferencingRenderer::HubName() const {
  return native_client_ ? "native client" : "main window";
}

void VideoConferencingRenderer::SetClock(Clock clock) {
  // UpdateVoiceScore calls clock_ under the same lock, so it cannot be replaced in the middle of a
  // call.
  std::lock_guard<std::mutex> lock(lock_);
  clock_ = std::move(clock);
}

void VideoConferencingRenderer::Init(FrameCallback callback) {
  if (initialised_) {
    VLOG(kLogError) << "VideoConferencingRenderer: can't initialize, already initialized";
    return;
  }
  frame_callback_ = std::move(callback);
  // Lets Qt copy the collection by its type name, as a queued signal or slot argument needs.
  qRegisterMetaType<VideoFrameCollection>("VideoFrameCollection");
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The empty slots must be there before Start lets messages in: a camera registered while
    // slots_ has no elements finds no place and lands in hidden_.
    slots_.assign(kSlotCount, nullptr);
  }
  Start(native_client_ ? kWebcamRendererNcPipe : kWebcamRendererPipe,
        {.unlocked = false, .verbose = true});
  frame_timer_.SetName(native_client_ ? "VideoConferencingTimerEvent_NC"
                                      : "VideoConferencingTimerEvent");
  frame_timer_.SetInterval(kTickMilliseconds);
  frame_timer_.SetSingleShot(false);
  frame_timer_.SetCallback([this] { PullFrames(); });
  initialised_ = true;
}

void VideoConferencingRenderer::Release() {
  if (!initialised_) {
    VLOG(kLogError) << "VideoConferencingRenderer: can't release, not initialized";
    return;
  }
  StopFrameTimer();
  Stop();
  // From here on Init is accepted again, and a further Release only logs.
  initialised_ = false;
}

bool VideoConferencingRenderer::StartFrameTimer() {
  // True is returned only when this call started the timer: a timer already running gives false,
  // as does a failed start.
  if (frame_timer_.IsRunning()) return false;
  frame_timer_.Start();
  return frame_timer_.IsRunning();
}

bool VideoConferencingRenderer::StopFrameTimer() {
  if (!frame_timer_.IsRunning()) return false;
  frame_timer_.Stop();
  return true;
}

bool VideoConferencingRenderer::Refuse(PipeHandle client, const std::string& why) {
  VLOG(kLogWarning) << "VideoConferencingRenderer: refused a message on the " << HubName()
                    << " pipe, " << why;
  Json::Value reply(Json::objectValue);
  reply["status"] = "error";
  // The result is that of the write, just as after an accepted message, so a refusal does not by
  // itself look like a failed connection.
  return WriteJsonMessage(client, reply);
}

bool VideoConferencingRenderer::HandleConnectionMessage(PipeHandle client) {
  Json::Value message;
  if (!ReadJsonMessage(client, &message)) return false;
  // Checked before the first member access, because jsoncpp's lookup by key fails on a number, a
  // string or an array. From here each path sends one reply: a null value when the message was
  // carried out, the error object when it was refused.
  if (!message.isObject()) return Refuse(client, "not a JSON object");
  JsonFields fields(message);
  // A missing type and one that is not text both end up as an empty string and reach the last
  // branch; only the reason logged there differs.
  const Json::Value& typeValue = message["type"];
  const std::string type = typeValue.isString() ? typeValue.asString() : std::string();

  if (type == "register_webcam" || type == "unregister_webcam") {
    // JsonFields would read true as 1: here a flag is no camera id.
    if (message["id"].isBool()) return Refuse(client, "member \"id\" is not a number");
    const uint64_t id = fields.UInt64("id", JsonPresence::kRequired);
    // 4294967295 still passes, 4294967296 is refused. An id that could not be read is left to the
    // Ok() tests below, which know the reason.
    if (fields.Ok() && id > kLargestCameraId) return Refuse(client, "member \"id\" is too big");
    if (type == "unregister_webcam") {
      if (!fields.Ok()) return Refuse(client, fields.Problem());
      // Converting the number back gives one spelling per id, so the lists can compare ids as
      // text.
      UnregisterWebcam(std::to_string(id));
    } else {
      const std::string username = fields.String("username", JsonPresence::kOptional);
      const std::string token = fields.String("session_token", JsonPresence::kOptional);
      if (!fields.Ok()) return Refuse(client, fields.Problem());
      RegisterWebcam(std::to_string(id), username, token);
    }
  } else if (type == "voice_score") {
    const std::string token = fields.String("session_token", JsonPresence::kOptional);
    const Json::Value& score = fields.Value("score", JsonPresence::kOptional);
    if (!fields.Ok()) return Refuse(client, fields.Problem());
    // A flag is refused outright because asDouble() would turn true into 1.0. An absent score
    // counts as 0.0, which UpdateVoiceScore takes as silence.
    if (!score.isNull() && (score.isBool() || !score.isNumeric())) {
      return Refuse(client, "member \"score\" is not a number");
    }
    UpdateVoiceScore(token, score.isNull() ? 0.0 : score.asDouble());
  } else {
    return Refuse(client, typeValue.isNull() ? "no type" : "unknown type");
  }
  return WriteJsonMessage(client, Json::Value());
}

void VideoConferencingRenderer::RegisterWebcam(const std::string& id, const std::string& username,
                                               const std::string& session_token) {
  VLOG(kLogInfo) << "VideoConferencingRenderer: camera " << id << " of " << username
                 << " registered on the " << HubName();
  // Opening the segment may touch the file system: done before the lock.
  auto camera = std::make_unique<WebcamFrameSource>(id, username, session_token, native_client_);
  WebcamFrameSource* added = camera.get();
  std::lock_guard<std::mutex> lock(lock_);
  const auto same = std::find_if(cameras_.begin(), cameras_.end(),
                                 [&](const auto& known) { return known->Id() == id; });
  if (same != cameras_.end()) {
    // The core offers a camera again (after its restart): the new source takes the old one's
    // place, wherever that is, and maps the segment afresh.
    WebcamFrameSource* old = same->get();
    // The speaking history belongs to the participant: under another token the new source starts
    // without the old one's score and time.
    if (old->SessionToken() == session_token) {
      added->SetScore(old->Score());
      added->SetLastSpeakingTime(old->LastSpeakingTime());
    }
    // The three lists must be switched over before the assignment below, which deletes the old
    // source and would leave them with a dead pointer.
    std::replace(slots_.begin(), slots_.end(), old, added);
    std::replace(displayed_.begin(), displayed_.end(), old, added);
    std::replace(hidden_.begin(), hidden_.end(), old, added);
    *same = std::move(camera);
    UpdateHiddenCount();
    return;
  }
  cameras_.push_back(std::move(camera));
  // The first empty slot is taken. With A B C D in the slots, a fifth camera goes to hidden_ and
  // the reported count becomes 5 - 4 = 1.
  const auto empty = std::find(slots_.begin(), slots_.end(), nullptr);
  if (empty != slots_.end()) {
    *empty = added;
    displayed_.push_back(added);
    // Emitted with lock_ held, like the other signals here. The mutex is not recursive, so a
    // directly connected slot must not call a method that locks.
    emit AddWebcamSignal();
  } else {
    hidden_.push_back(added);
  }
  UpdateHiddenCount();
}

void VideoConferencingRenderer::UnregisterWebcam(const std::string& id) {
  VLOG(kLogInfo) << "VideoConferencingRenderer: camera " << id << " unregistered from the "
                 << HubName();
  std::lock_guard<std::mutex> lock(lock_);
  // Keeps the sources alive while their pointers are still being searched for. Being declared
  // after the lock, it deletes them before the lock is let go.
  std::vector<std::unique_ptr<WebcamFrameSource>> removed;
  for (auto it = cameras_.begin(); it != cameras_.end();) {
    if ((*it)->Id() == id) {
      removed.push_back(std::move(*it));
      it = cameras_.erase(it);
    } else {
      ++it;
    }
  }
  // An unknown id ends here, with no list changed and no signal sent.
  if (removed.empty()) return;
  if (cameras_.empty()) {
    displayed_.clear();
    hidden_.clear();
    emit RemoveWebcamSignal();
    std::fill(slots_.begin(), slots_.end(), nullptr);
    return;  // `removed` deletes every camera once
  }
  for (const auto& camera : removed) {
    RemoveAll(hidden_, camera.get());
    RemoveAll(displayed_, camera.get());
  }
  // RegisterWebcam replaces a camera whose id is known instead of adding a second one, so
  // `removed` holds a single source here.
  const WebcamFrameSource* leaving = removed.back().get();
  std::vector<int> freed;
  for (int k = 0; k < static_cast<int>(slots_.size()); ++k) {
    if (slots_[k] == leaving) {
      slots_[k] = nullptr;
      freed.push_back(k);
    }
  }
  // The camera hidden last fills the gap, otherwise the later slots close up. With A B C D and E F
  // hidden, B leaving gives A F C D; with none hidden it gives A C D and an empty last slot.
  // RemoveWebcamSignal is sent only in the second case, where one picture fewer is shown.
  for (int index : freed) {
    if (!hidden_.empty()) {
      WebcamFrameSource* next = hidden_.back();
      hidden_.pop_back();
      displayed_.push_back(next);
      slots_[index] = next;
    } else {
      for (int k = index; k < kSlotCount - 1; ++k) slots_[k] = slots_[k + 1];
      slots_[kSlotCount - 1] = nullptr;
      emit RemoveWebcamSignal();
    }
  }
  UpdateHiddenCount();
}

void VideoConferencingRenderer::UpdateHiddenCount() {
  const int filled =
      static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](auto* s) { return s; }));
  // The featured camera can fill slot 0 and a strip slot at once, so more slots than cameras may
  // be filled: 3 cameras in 4 filled slots would give -1 without the floor at 0.
  emit HiddenCountSignal(std::max(0, static_cast<int>(cameras_.size()) - filled));
}

void VideoConferencingRenderer::UpdateVoiceScore(const std::string& session_token, double score) {
  if (session_token.empty()) return;
  std::lock_guard<std::mutex> lock(lock_);
  // The entry is made even when no camera has this token, so a participant without a camera can
  // become the active speaker too.
  VoiceScoreEntry& entry = scores_[session_token];
  entry.score = score;
  // Only a positive score moves the time; falling silent keeps the moment of the last speech.
  if (score > 0) entry.last_speaking_time = clock_();
  for (const auto& camera : cameras_) {
    if (camera->SessionToken() != session_token) continue;
    camera->SetScore(score);
    if (score > 0) camera->SetLastSpeakingTime(entry.last_speaking_time);
    break;
  }
  emit VoiceScoreSignal(QString::fromStdString(session_token), score);

  const int64_t now = clock_();
  const std::string* best_token = nullptr;
  const VoiceScoreEntry* best = nullptr;
  for (const auto& [token, candidate] : scores_) {
    // Written as a negation so that NaN is skipped as well. Someone last heard at second 100 still
    // counts at 102 and no longer at 103. Among the rest the highest score wins, and the later
    // speaker on equal scores: 0.5 at 101 beats 0.5 at 100.
    if (!(candidate.score > 0) || now - candidate.last_speaking_time > 2) continue;
    if (!best || candidate.score > best->score ||
        (candidate.score == best->score &&
         candidate.last_speaking_time > best->last_speaking_time)) {
      best_token = &token;
      best = &candidate;
    }
  }
  // An empty string tells the receiver that nobody qualifies at the moment.
  emit ActiveSpeakerSignal(best_token ? QString::fromStdString(*best_token) : QString());
}

void VideoConferencingRenderer::SwapInSpeaker(const std::string& speaker_token,
                                              const std::string& protected_token) {
  std::lock_guard<std::mutex> lock(lock_);
  const auto found = std::find_if(cameras_.begin(), cameras_.end(), [&](const auto& camera) {
    return camera->SessionToken() == speaker_token;
  });
  if (found == cameras_.end()) return;
  WebcamFrameSource* speaker = found->get();
  // A speaker already on screen stays where it is; one without a camera was turned away just
  // above.
  if (std::find(slots_.begin(), slots_.end(), speaker) != slots_.end()) return;
  // Finds the slot whose camera spoke longest ago, passing over empty slots and the protected
  // participant. Last speaking times of 50, 20, 20 and 90 give slot 1, as the strict comparison
  // keeps the first of equals. An empty protected token protects nobody.
  int victim = -1;
  for (int k = 0; k < static_cast<int>(slots_.size()); ++k) {
    WebcamFrameSource* candidate = slots_[k];
    if (!candidate) continue;
    if (!protected_token.empty() && candidate->SessionToken() == protected_token) continue;
    if (victim < 0 || candidate->LastSpeakingTime() < slots_[victim]->LastSpeakingTime()) {
      victim = k;
    }
  }
  if (victim < 0) return;
  // Read before the slot is overwritten; otherwise the camera that makes room could not be moved
  // to hidden_.
  WebcamFrameSource* leaving = slots_[victim];
  slots_[victim] = speaker;
  RemoveAll(hidden_, speaker);
  RemoveAll(displayed_, speaker);
  displayed_.push_back(speaker);
  RemoveAll(displayed_, leaving);
  RemoveAll(hidden_, leaving);
  // Placed at the back, so it is the first to return when UnregisterWebcam frees a slot.
  hidden_.push_back(leaving);
}

void VideoConferencingRenderer::FillVideoFrame(WebcamFrameSource* camera, bool fresh,
                                               VideoFrame* entry) {
  entry->id = QString::fromStdString(camera->Id());
  entry->username = QString::fromStdString(camera->Username());
  entry->session_token = QString::fromStdString(camera->SessionToken());
  // A camera without a new frame still gets its entry, with ids and names but a null frame, so the
  // callback can tell it is there. The frame is passed as a pointer, not copied.
  entry->has_frame = fresh && camera->Frame() != nullptr;
  entry->frame = entry->has_frame ? camera->Frame() : nullptr;
}

void VideoConferencingRenderer::PullFrames() {
  // Held to the end, callback included: no source can be unregistered while its frame is read, and
  // the callback must not call a method here that locks.
  std::lock_guard<std::mutex> lock(lock_);
  // The cameras on screen, each once: the featured one may stand in the strip as well.
  std::vector<WebcamFrameSource*> shown;
  for (WebcamFrameSource* camera : slots_) {
    if (camera && std::find(shown.begin(), shown.end(), camera) == shown.end()) {
      shown.push_back(camera);
    }
  }
  // A camera that left the screen with a request out: its reply is read and dropped, so that
  // none waits for it when it comes back.
  for (const auto& camera : cameras_) {
    if (camera->Awaiting() && std::find(shown.begin(), shown.end(), camera.get()) == shown.end()) {
      camera->TakeReply();
    }
  }
  // The replies to the requests that the previous tick sent together, answered while the period
  // ran: a read each instead of four round trips one after another. A camera without one (new
  // on screen, or after a failed request) asks now and waits for its answer.
  std::vector<bool> fresh(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    fresh[i] = shown[i]->Awaiting() ? shown[i]->TakeReply() : shown[i]->RequestFrame();
  }
  // Works only for a camera in `shown`, where the search cannot run off the end. That holds
  // because the slots cannot change while the lock is held.
  const auto freshOf = [&](WebcamFrameSource* camera) {
    return fresh[static_cast<std::size_t>(std::find(shown.begin(), shown.end(), camera) -
                                          shown.begin())];
  };

  VideoFrameCollection collection;
  // The callback reads the frames in place while the core may cut a segment: each read is
  // guarded, and a mapping spoilt by a cut is let go.
  std::deque<SegmentAccessGuard> guards;
  // Runs in step with `guards`: the same index means the same camera, which the Faulted() loop
  // relies on. That is why an inactive guard is popped again and its camera not added.
  std::vector<WebcamFrameSource*> guarded;
  const auto guard = [&](WebcamFrameSource* camera, VideoFrame* entry) {
    if (!entry->has_frame) return;
    guards.emplace_back(entry->frame, WebcamFrameSource::kFrameBytes);
    if (guards.back().Active()) {
      guarded.push_back(camera);
      return;
    }
    guards.pop_back();
    entry->has_frame = false;
    entry->frame = nullptr;
  };
  if (!slots_.empty() && slots_[0]) {
    VideoFrame first;
    FillVideoFrame(slots_[0], freshOf(slots_[0]), &first);
    guard(slots_[0], &first);
    collection.append(first);
  }
  for (int k = 1; k < static_cast<int>(slots_.size()); ++k) {
    if (!slots_[k]) continue;
    VideoFrame entry;
    // slots_[k] is not null here, so slot 0 is filled too and its entry is the front of the
    // collection. The copy shares that entry's frame pointer and guard; with the token cleared,
    // only the first of the two carries it.
    if (slots_[k] == slots_[0]) {
      // The featured camera also in the strip: asked once per tick.
      entry = collection.front();
      entry.session_token.clear();
    } else {
      FillVideoFrame(slots_[k], freshOf(slots_[k]), &entry);
      guard(slots_[k], &entry);
    }
    collection.append(entry);
  }
  if (frame_callback_) frame_callback_(collection);
  // Collected while the guards still exist, because only they know whether a read hit a cut
  // segment.
  std::vector<WebcamFrameSource*> cut;
  for (std::size_t i = 0; i < guards.size(); ++i) {
    if (guards[i].Faulted()) cut.push_back(guarded[i]);
  }
  // The guards end before their mappings go.
  guards.clear();
  for (WebcamFrameSource* camera : cut) camera->SegmentCut();
  // The next tick's requests, all at once, now that the callback has read the segments: the
  // core fills them while the period runs. A camera whose pipe broke asks again at that tick.
  for (WebcamFrameSource* camera : shown) {
    if (camera->Connected()) camera->SendRequest();
  }
}

std::vector<std::string> VideoConferencingRenderer::SlotIds() {
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<std::string> ids;
  // Empty slots give empty strings, so an id's position in the result is its slot number.
  for (WebcamFrameSource* camera : slots_) ids.push_back(camera ? camera->Id() : std::string());
  return ids;
}

std::vector<std::string> VideoConferencingRenderer::HiddenIds() {
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<std::string> ids;
  for (WebcamFrameSource* camera : hidden_) ids.push_back(camera->Id());
  return ids;
}

// ---- The featured layout. ----

void VideoConferencingRenderer::SelectFeaturedCamera() {
  // Needs lock_ held by the caller, and changes nothing while there are no cameras or no slots.
  if (cameras_.empty() || slots_.empty()) return;
  // Compares ids as numbers, so 10 comes before 9. The first camera not named "local" is featured:
  // remote 9, local 10 and remote 3 sort to 10, 9, 3 and give 9. If each is local, the one with
  // the lowest id stays chosen. The new order of cameras_ remains and decides which neighbours
  // ScrollStrip brings in.
  std::stable_sort(cameras_.begin(), cameras_.end(), [](const auto& left, const auto& right) {
    return IdValue(left->Id()) > IdValue(right->Id());
  });
  WebcamFrameSource* featured = cameras_.back().get();
  for (const auto& camera : cameras_) {
    if (camera->Username() != "local") {
      featured = camera.get();
      break;
    }
  }
  slots_[0] = featured;
  const std::string& id = featured->Id();
  const bool shown = std::any_of(displayed_.begin(), displayed_.end(),
                                 [&](auto* camera) { return camera->Id() == id; });
  // Being featured counts as displayed, so a camera taken from the hidden list must leave it;
  // otherwise it could later be put into a second slot as if it were waiting.
  if (!shown) {
    displayed_.push_back(featured);
    const auto waiting = std::find_if(hidden_.begin(), hidden_.end(),
                                      [&](auto* camera) { return camera->Id() == id; });
    if (waiting != hidden_.end()) hidden_.erase(waiting);
  }
}

void VideoConferencingRenderer::SetFeaturedMode(bool on) {
  std::lock_guard<std::mutex> lock(lock_);
  featured_mode_ = on;
  // Switching the mode off changes only the flag; the slots stay as they are.
  if (on) SelectFeaturedCamera();
}

void VideoConferencingRenderer::PinCamera(unsigned index) {
  std::lock_guard<std::mutex> lock(lock_);
  // The index counts strip places: 0 to 2 stand for slots 1 to 3. An empty place is refused like
  // an index out of range.
  if (index > 2 || slots_.size() < kSlotCount || !slots_[index + 1]) {
    VLOG(kLogError) << "VideoConferencingRenderer::PinCamera : cannot found displayed webcam "
                       "source at index "
                    << index;
    return;
  }
  // The first pin also enters the featured layout. SelectFeaturedCamera writes no slot but 0, so
  // the strip camera meant by the index is still in its place when it is copied below.
  if (!featured_mode_) {
    featured_mode_ = true;
    SelectFeaturedCamera();
  }
  // The pinned camera keeps its strip slot as well; PullFrames handles the pair with a single
  // request.
  slots_[0] = slots_[index + 1];
}

bool VideoConferencingRenderer::HasLocalCamera() {
  std::lock_guard<std::mutex> lock(lock_);
  return std::any_of(cameras_.begin(), cameras_.end(),
                     [](const auto& camera) { return camera->Username() == "local"; });
}

void VideoConferencingRenderer::ScrollStripForward() {
  std::lock_guard<std::mutex> lock(lock_);
  ScrollStrip(true);
}

void VideoConferencingRenderer::ScrollStripBackward() {
  std::lock_guard<std::mutex> lock(lock_);
  ScrollStrip(false);
}

void VideoConferencingRenderer::ScrollStrip(bool forward) {
  // The strip is slots 1 to 3: the camera of the exit slot leaves for the hidden list, the
  // others move one slot toward it, and the entry camera's neighbour in `cameras_` enters.
  const int entrySlot = forward ? 3 : 1;
  const int exitSlot = forward ? 1 : 3;
  // Scrolling needs a fourth camera to bring in and exactly three displayed ones. It stops when
  // the entry slot already shows the last camera of cameras_ going forward, or the first going
  // backward.
  if (cameras_.size() < 4 || displayed_.size() != 3 || slots_.size() < kSlotCount || !slots_[3] ||
      !slots_[entrySlot] ||
      (forward ? cameras_.back() : cameras_.front()).get() == slots_[entrySlot]) {
    return;
  }
  const auto edge = std::find_if(cameras_.begin(), cameras_.end(), [&](const auto& camera) {
    return camera.get() == slots_[entrySlot];
  });
  if (edge == cameras_.end() || (forward ? edge + 1 == cameras_.end() : edge == cameras_.begin())) {
    return;
  }
  // With cameras_ A B C D E and the strip B C D, forward brings in E for C D E and hides B;
  // backward brings in A for A B C and hides D. Slot 0 is left alone.
  WebcamFrameSource* entering = (forward ? edge + 1 : edge - 1)->get();
  if (WebcamFrameSource* leaving = slots_[exitSlot]) {
    RemoveAll(displayed_, leaving);
    hidden_.push_back(leaving);
  }
  // Moves from the exit toward the entry: each slot is read before it is overwritten, so no camera
  // is lost or doubled.
  slots_[exitSlot] = slots_[2];
  slots_[2] = slots_[entrySlot];
  slots_[entrySlot] = entering;
  RemoveAll(hidden_, entering);
  displayed_.push_back(entering);
}
