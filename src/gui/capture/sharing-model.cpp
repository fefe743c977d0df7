/*
 * Turns calls from any thread into commands that one worker thread runs in order, so that changes
 * to the share and the documents about it do not overlap. A slot checks its arguments and queues a
 * command, RunCommand takes it out, Execute reads the arguments back, and an Effect method changes
 * the share, sends a statistic and broadcasts the new state. The queue and stop_ are guarded by
 * queueMutex_. A caller that waits lends its event to the command, and the command must set it on
 * every path or the caller hangs.
 */
#include "gui/capture/sharing-model.h"

#include <QThread>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/app/presence-state.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/window-list.h"

namespace {

// Readers of the arguments the slots wrote; a value of another type reads as missing.
bool ReadUInt64(const Json::Value& arguments, const char* key, uint64_t* value) {
  // A negative number is not a UInt64 and so reads as missing: -1 stored by a slot makes Execute
  // drop the command. `value` is written only on success.
  const Json::Value& member = arguments[key];
  if (!member.isUInt64()) return false;
  *value = member.asUInt64();
  return true;
}

// Takes negative numbers too, unlike ReadUInt64.
bool ReadInt64(const Json::Value& arguments, const char* key, int64_t* value) {
  const Json::Value& member = arguments[key];
  if (!member.isInt64()) return false;
  *value = member.asInt64();
  return true;
}

bool ReadInt(const Json::Value& arguments, const char* key, int* value) {
  const std::optional<int32_t> member = JsonMembers(arguments).Int(key);
  if (member) *value = *member;
  return member.has_value();
}

// Commands posted without waiting carry no event, so null is the usual case. The event lives on
// the waiting caller's stack and must not be touched after this call.
void Complete(SyncEvent* completion) {
  if (completion != nullptr) completion->Set();
}

}  // namespace

// info_ copies the windows_ pointer, so windows_ has to be declared, and thereby initialised,
// before it.
SharedResourceManager::SharedResourceManager(QObject* parent)
    : QObject(parent), windows_(new WindowEnumerator(this)), info_(windows_, &sourceAvailable_) {
  VLOG(kLogVerbose) << "SharedResourceManager: create";
}

SharedResourceManager::~SharedResourceManager() {
  VLOG(kLogVerbose) << "SharedResourceManager: destroy";
  StopWorker();
  // Only a StopWorker made on the worker itself leaves it unjoined.
  if (worker_.joinable()) {
    // A thread cannot join itself, and destroying a std::thread that is still joinable ends the
    // program, so here the worker is let go instead.
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();
    } else {
      worker_.join();
    }
  }
  std::lock_guard<std::mutex> lock(queueMutex_);
  queue_.clear();
}

// Works once per object: StopWorker leaves started_ set, so a later call returns false. The
// presence state has to be set before, because its signal is connected only here.
bool SharedResourceManager::Start() {
  if (started_) return false;
  started_ = true;
  if (PresenceState* presence = presence_.load()) {
    connect(presence, &PresenceState::FirstUserHasJoinedSignal, this,
            &SharedResourceManager::FirstUserHasJoined);
  }
  {
    // Must come before the thread is made, or RunCommand would see the old flag and return at
    // once. Commands queued earlier are kept and run first.
    std::lock_guard<std::mutex> lock(queueMutex_);
    stop_ = false;
  }
  worker_ = std::thread([this] {
    SetThreadName("SharedResourceManager");
    RunCommand();
  });
  return true;
}

// The command being executed is finished, those behind it are not run. A second call returns at
// once. Made on the worker itself it only raises the flag, since the join has to happen elsewhere.
void SharedResourceManager::StopWorker() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (stop_) return;
    // Set under the mutex, so the worker cannot miss the wake-up between testing its condition and
    // going to sleep.
    stop_ = true;
  }
  queueChanged_.notify_all();
  if (!worker_.joinable() || worker_.get_id() == std::this_thread::get_id()) return;
  {
    // A listing that waits for this thread to refresh its windows goes on without it.
    WindowEnumerator::OwnerThreadBlock block(
        QThread::currentThread() == windows_->thread() ? windows_ : nullptr);
    worker_.join();
  }
  // Commands left in the queue never run; nobody may wait for them for ever.
  std::lock_guard<std::mutex> lock(queueMutex_);
  // PostCommandAndWait tests stop_ under this same mutex, so no waiting command can slip in behind
  // this sweep. The pointer is cleared because the event disappears as soon as its owner wakes.
  for (SharingCommand& command : queue_) {
    Complete(command.completion);
    command.completion = nullptr;
  }
}

// Null only takes the grabber away; adapters handed out before stay alive.
void SharedResourceManager::SetGrabManager(GrabManager* manager) {
  if (manager == nullptr) {
    SetShareGrabber(nullptr);
    return;
  }
  // Kept until destruction: a command may still hold an earlier one.
  grabManagers_.push_back(std::make_unique<GrabManagerShareGrabber>(manager));
  // The adapter is stored before its pointer is published. Each lives on the heap, so pointers
  // given out earlier hold even when the vector grows. The unique connection below keeps a manager
  // that is set twice from broadcasting twice.
  SetShareGrabber(grabManagers_.back().get());
  // The main share's back-end asks for a broadcast from its own thread; posting is thread-safe.
  connect(manager, &GrabManager::BroadcastCurrentStateSignal, this,
          &SharedResourceManager::BroadcastCurrentState,
          static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
}

void SharedResourceManager::SetShareGrabber(MainShareGrabber* grabber) {
  info_.SetGrabber(grabber);
}

void SharedResourceManager::SetExtraShares(ExtraSharesControl* extra_shares) {
  extraShares_.store(extra_shares);
}

void SharedResourceManager::SetSourceAvailable(bool available) {
  // The exchange returns the old value in one step, so only a real change is broadcast: setting
  // true twice in a row gives at most one.
  if (sourceAvailable_.exchange(available) != available) BroadcastCurrentState();
}

// Whether the share still follows the mouse is decided when the command runs, so a request
// overtaken by another choice is dropped.
void SharedResourceManager::FollowToScreen(int screen_index) {
  SharingCommand command{"follow_to_screen"};
  command.arguments["screen_index"] = screen_index;
  PostCommand(std::move(command));
}

bool SharedResourceManager::IsScreenSharedAsExtra(int64_t screen_index) const {
  ExtraSharesControl* extra = extraShares_.load();
  return extra && extra->IsScreenShared(screen_index);
}

// Only queues. The state is read when the command runs and so includes the effect of commands
// queued before it.
void SharedResourceManager::BroadcastCurrentState() {
  PostCommand(SharingCommand{"broadcast_current_state_to_peers_and_gui"});
}

// ---- Slots --------------------------------------------------------------------------------

void SharedResourceManager::ChangeSharedScreen(int screen_index, bool sync) {
  SharingCommand command;
  // -2 is the value for following the mouse. Other negative numbers are refused, and 0 and above
  // name a screen. Execute does not read the index stored with "follow_mouse".
  if (screen_index == -2) {
    command.type = "follow_mouse";
  } else if (screen_index < 0) {
    VLOG(kLogWarning) << "SharedResourceManager: refused to share screen " << screen_index;
    return;
  } else {
    command.type = "change_shared_screen";
  }
  command.arguments["screen_index"] = screen_index;
  sync ? PostCommandAndWait(std::move(command)) : PostCommand(std::move(command));
}

void SharedResourceManager::ChangeSharedScreenArea(int screen_index, QRect selection_rectangle,
                                                   bool sync) {
  // Corners from a QRect: right and bottom are inclusive, so an empty selection has them
  // before left and top.
  if (screen_index < 0 || selection_rectangle.right() < selection_rectangle.left() ||
      selection_rectangle.bottom() < selection_rectangle.top()) {
    VLOG(kLogWarning) << "SharedResourceManager: refused to share an area of screen "
                      << screen_index << " (" << selection_rectangle.left() << ", "
                      << selection_rectangle.top() << ", " << selection_rectangle.right() << ", "
                      << selection_rectangle.bottom() << ")";
    return;
  }
  SharingCommand command{"change_shared_screen_area"};
  command.arguments["screen_index"] = screen_index;
  Json::Value rectangle(Json::objectValue);
  // The corners travel as they are, inclusive. A selection at (10, 20) of 100 by 50 is stored with
  // right 109 and bottom 69, and Execute builds the same rectangle from the two points.
  rectangle["left"] = selection_rectangle.topLeft().x();
  rectangle["top"] = selection_rectangle.topLeft().y();
  rectangle["right"] = selection_rectangle.bottomRight().x();
  rectangle["bottom"] = selection_rectangle.bottomRight().y();
  command.arguments["screen_area_rect"] = rectangle;
  sync ? PostCommandAndWait(std::move(command)) : PostCommand(std::move(command));
}

void SharedResourceManager::ChangeSharedWindow(long long window_index, bool sync) {
  if (window_index < 0) {
    VLOG(kLogWarning) << "SharedResourceManager: refused to share window " << window_index;
    return;
  }
  SharingCommand command{"change_shared_window"};
  // The cast picks one Json::Value constructor; a plain long long may be ambiguous where Int64 is
  // another type of the same size.
  command.arguments["window_index"] = static_cast<Json::Int64>(window_index);
  sync ? PostCommandAndWait(std::move(command)) : PostCommand(std::move(command));
}

// Differs from ShareNothingFromPeer in one flag, which ShareNothingEffect uses to decide whether
// to emit OutSetAudioInputMutedSignal.
void SharedResourceManager::ShareNothing() {
  SharingCommand command{"share_nothing"};
  command.arguments["from_peer"] = false;
  PostCommand(std::move(command));
}

void SharedResourceManager::ShareNothingFromPeer() {
  SharingCommand command{"share_nothing"};
  command.arguments["from_peer"] = true;
  PostCommand(std::move(command));
}

// Returns when the share is off and the presence state has been updated.
void SharedResourceManager::SwitchToShareNothingIfNeeded() {
  PostCommandAndWait(SharingCommand{"switch_to_share_nothing_if_needed"});
}

void SharedResourceManager::SwitchToSharePrimaryScreen() {
  PostCommandAndWait(SharingCommand{"switch_to_share_primary_screen"});
}

void SharedResourceManager::GetCurrentStateAndSendToGui() {
  PostCommand(SharingCommand{"get_current_state_and_send_to_gui"});
}

void SharedResourceManager::GetAllSharingInformationAndSendToGui() {
  PostCommand(SharingCommand{"get_all_sharing_information_and_send_to_gui"});
}

// Both limits are accepted: 1 and 1024 pass, 0 and 1025 do not. `request` serves the log only.
bool SharedResourceManager::PeerIconWidthAccepted(const char* request, int size) {
  if (size >= SharingInfo::kMinPeerIconWidth && size <= SharingInfo::kMaxPeerIconWidth) {
    return true;
  }
  VLOG(kLogWarning) << "SharedResourceManager: refused " << request << " with icon size " << size;
  return false;
}

void SharedResourceManager::GetCurrentStateAndSendToPeer(QString requester_session_token,
                                                         int size) {
  // Checked before queuing, so a refused request costs the worker nothing, and the peer gets no
  // answer to it.
  if (!PeerIconWidthAccepted("get_current_state_and_send_to_peer", size)) return;
  SharingCommand command{"get_current_state_and_send_to_peer"};
  command.arguments["requester_session_token"] = requester_session_token.toStdString();
  command.arguments["size"] = size;
  PostCommand(std::move(command));
}

void SharedResourceManager::GetAllSharingInformationAndSendToPeer(QString requester_session_token,
                                                                  int size) {
  if (!PeerIconWidthAccepted("get_all_sharing_information_and_send_to_peer", size)) return;
  SharingCommand command{"get_all_sharing_information_and_send_to_peer"};
  command.arguments["requester_session_token"] = requester_session_token.toStdString();
  command.arguments["size"] = size;
  PostCommand(std::move(command));
}

void SharedResourceManager::ReportToCli(QString request_id, bool sources, bool presenting,
                                        bool portal) {
  SharingCommand command{"report_to_cli"};
  command.arguments["id"] = request_id.toStdString();
  command.arguments["sources"] = sources;
  command.arguments["presenting"] = presenting;
  command.arguments["portal"] = portal;
  PostCommand(std::move(command));
}

// Acts at once instead of going through the queue, so it may run while the worker changes the
// share. The mode can change between the two reads, in which case the window index is -1.
void SharedResourceManager::FirstUserHasJoined() {
  MainShareGrabber* grabber = Grabber();
  if (grabber == nullptr || grabber->GetGrabMode() != GrabMode::kWindow) return;
  BringWindowToForeground(grabber->GetSharedWindowIndex());
}

// ---- Queue and worker ---------------------------------------------------------------------

void SharedResourceManager::PostCommand(SharingCommand command) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(command));
  }
  // Notified after the lock is released, so the woken worker does not run straight into a held
  // mutex.
  queueChanged_.notify_one();
}

// Blocks without a time limit, so it must not be called on the worker, which would wait for
// itself. Use it only for commands whose branch in Execute completes the event; "share_nothing",
// "follow_to_screen", the reports and the broadcast do not. If the event cannot be created, the
// command is posted without waiting.
void SharedResourceManager::PostCommandAndWait(SharingCommand command) {
  SyncEvent done;
  if (!done.Init()) {
    PostCommand(std::move(command));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Tested in the same locked section as the push: StopWorker either sees this command in the
    // queue and releases it, or has already set the flag.
    if (stop_) {
      // No worker would ever finish it.
      VLOG(kLogWarning) << "SharedResourceManager: no worker runs, \"" << command.type
                        << "\" is queued without waiting";
      queue_.push_back(std::move(command));
      done.Close();
      return;
    }
    // `done` is on this stack, so the pointer is valid only until the wait below ends.
    command.completion = &done;
    queue_.push_back(std::move(command));
  }
  queueChanged_.notify_one();
  {
    // While this thread waits, a window listing of the worker cannot have it refresh the
    // program's own windows.
    WindowEnumerator::OwnerThreadBlock block(
        QThread::currentThread() == windows_->thread() ? windows_ : nullptr);
    done.Wait(kInfinite);
  }
  done.Close();
}

void SharedResourceManager::RunCommand() {
  for (;;) {
    if (stop_) return;
    SharingCommand command;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      // The condition is tested again on every wake-up, which covers spurious ones and commands
      // queued before the wait began.
      queueChanged_.wait(lock, [this] { return !queue_.empty() || stop_; });
      // Stopping goes before pending commands; what is left in the queue is completed by
      // StopWorker without being run.
      if (stop_) return;
      // Taken out and unlocked before it is executed, so other threads can go on queuing during a
      // slow command.
      command = std::move(queue_.front());
      queue_.pop_front();
    }
    Execute(command);
  }
}

// Runs on the worker. A branch that can be waited for either completes the event itself or hands
// it to one Effect that does, never both.
void SharedResourceManager::Execute(const SharingCommand& command) {
  const std::string& type = command.type;
  const Json::Value& arguments = command.arguments;
  SyncEvent* completion = command.completion;

  if (type == "change_shared_screen") {
    uint64_t index = 0;
    // Even a command that is dropped for a bad argument has to release its caller.
    if (!ReadUInt64(arguments, "screen_index", &index)) return Complete(completion);
    ShareScreenEffect(static_cast<int64_t>(index), completion, false);
  } else if (type == "follow_mouse") {
    FollowMouseEffect(completion);
  } else if (type == "change_shared_screen_area") {
    uint64_t index = 0;
    const Json::Value& rect = arguments["screen_area_rect"];
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!ReadUInt64(arguments, "screen_index", &index) || !ReadInt(rect, "left", &left) ||
        !ReadInt(rect, "top", &top) || !ReadInt(rect, "right", &right) ||
        !ReadInt(rect, "bottom", &bottom)) {
      return Complete(completion);
    }
    ShareAreaEffect(static_cast<int64_t>(index), QRect(QPoint(left, top), QPoint(right, bottom)),
                    completion);
  } else if (type == "change_shared_window") {
    uint64_t window = 0;
    if (!ReadUInt64(arguments, "window_index", &window)) return Complete(completion);
    ShareWindowEffect(static_cast<int64_t>(window), completion);
  } else if (type == "follow_to_screen") {
    int64_t index = 0;
    MainShareGrabber* grabber = Grabber();
    // Tested again at this point because the user may have chosen a fixed source since the request
    // was queued. Passing true keeps the share following; false would end it with the first change
    // of screen.
    if (ReadInt64(arguments, "screen_index", &index) && grabber != nullptr &&
        grabber->IsFollowMouse()) {
      ShareScreenEffect(index, nullptr, true);
    }
  } else if (type == "share_nothing") {
    ShareNothingEffect(JsonMembers(arguments).Bool("from_peer", false));
  } else if (type == "switch_to_share_nothing_if_needed") {
    MainShareGrabber* grabber = Grabber();
    const GrabMode mode = grabber ? grabber->GetGrabMode() : kGrabModeUnknown;
    // Without a grabber the mode is unknown, which is not kNone, so the statistic and the
    // broadcast still go out.
    if (mode != GrabMode::kNone) {
      ShareNothingEffect(false);
      UpdatePresenceSharingState();
    }
    Complete(completion);
  } else if (type == "switch_to_share_primary_screen") {
    if (info_.RefreshDesktopGeometry()) {
      // The event is kept back with null, because it is set after this call; the effect would
      // otherwise set it first, and the second time it might be gone. The caller here therefore
      // also waits for the broadcast.
      ShareScreenEffect(info_.CachedGeometry().primary_screen_index, nullptr, false);
      UpdatePresenceSharingState();
    }
    Complete(completion);
  } else if (type == "get_current_state_and_send_to_gui") {
    emit CurrentSharingStateSignal(
        info_.BuildCurrentState(SharingInfo::kWidgetIconWidth, SharingInfo::Audience::kLocal));
  } else if (type == "get_all_sharing_information_and_send_to_gui") {
    emit AllSharingInformationSignal(
        info_.BuildAllSharingInformation(SharingInfo::kWidgetIconWidth));
  } else if (type == "get_current_state_and_send_to_peer") {
    int size = 0;
    // Without a readable size nothing is sent.
    if (ReadInt(arguments, "size", &size)) {
      info_.SendSharingStateToPeer(arguments["requester_session_token"].asString(), size);
    }
  } else if (type == "get_all_sharing_information_and_send_to_peer") {
    int size = 0;
    if (ReadInt(arguments, "size", &size)) {
      info_.SendAllSharingInformationToPeer(arguments["requester_session_token"].asString(), size);
    }
  } else if (type == "report_to_cli") {
    info_.SendCliReport(arguments["id"].asString(), JsonMembers(arguments).Bool("sources", false),
                        JsonMembers(arguments).Bool("presenting", false),
                        JsonMembers(arguments).Bool("portal", false));
  } else if (type == "broadcast_current_state_to_peers_and_gui") {
    BroadcastEffect();
  }
  // Any other type is dropped, its completion left alone.
}

// ---- Effects ------------------------------------------------------------------------------

void SharedResourceManager::ShareScreenEffect(int64_t index, SyncEvent* completion, bool follow) {
  if (MainShareGrabber* grabber = Grabber()) {
    // Set on every share of a screen, so choosing a screen by hand also ends an earlier mouse
    // following.
    grabber->SetFollowMouse(follow);
    grabber->ShareScreen(index);
  }
  // The main share takes the screen over, so an extra share of the same screen is ended.
  if (ExtraSharesControl* extra = extraShares_.load()) extra->StopScreenShare(index);
  SendScreenStatistic("shared_screen_changed", index,
                      "SharedResourceManager: shared screen changed statistic failed.");
  if (completion != nullptr) {
    // The presence state is brought up to date before the caller is released, so it can rely on
    // it. The event is set ahead of the broadcast to spare the caller that wait. Commands nobody
    // waits for skip this step.
    UpdatePresenceSharingState();
    completion->Set();
  }
  BroadcastEffect();
}

// Same order as ShareScreenEffect, but an extra share of that screen is left running, since only
// part of it is taken.
void SharedResourceManager::ShareAreaEffect(int64_t index, const QRect& rectangle,
                                            SyncEvent* completion) {
  if (MainShareGrabber* grabber = Grabber()) {
    grabber->SetFollowMouse(false);
    grabber->ShareScreenArea(index, rectangle.left(), rectangle.top(), rectangle.right(),
                             rectangle.bottom());
  }
  SendScreenStatistic("shared_screen_area_changed", index,
                      "SharedResourceManager: shared screen area changed statistic failed.");
  if (completion != nullptr) {
    UpdatePresenceSharingState();
    completion->Set();
  }
  BroadcastEffect();
}

void SharedResourceManager::ShareWindowEffect(int64_t window, SyncEvent* completion) {
  // Participants never see a private application: its window is not a share.
  if (SharingInfo::IsPrivateWindow(window)) {
    // The current share stays as it was, and no statistic or broadcast follows; only the caller is
    // released.
    VLOG(kLogWarning) << "SharedResourceManager: refused to share window " << window
                      << " of an application kept private";
    Complete(completion);
    return;
  }
  MainShareGrabber* grabber = Grabber();
  if (grabber != nullptr) grabber->SetFollowMouse(false);
  // An extra share of this window ends and the window is brought to the front before the main
  // share starts on it.
  if (ExtraSharesControl* extra = extraShares_.load()) extra->StopWindowShare(window);
  BringWindowToForeground(window);
  if (grabber != nullptr) grabber->ShareWindow(window);
  Json::Value values(Json::objectValue);
  values["session_id"] = SessionId();
  info_.SendStatistic("shared_window_changed", values,
                      "SharedResourceManager: shared window changed statistic failed.");
  if (completion != nullptr) {
    UpdatePresenceSharingState();
    completion->Set();
  }
  BroadcastEffect();
}

// Picks the first screen and shares it with following switched on. The geometry is read afresh,
// since the cursor must be compared with the present layout. On failure the current share is left
// alone.
void SharedResourceManager::FollowMouseEffect(SyncEvent* completion) {
  if (!info_.RefreshDesktopGeometry() || info_.CachedGeometry().screens.empty()) {
    VLOG(kLogError) << "SharedResourceManager: no screen to follow the mouse on";
    Complete(completion);
    return;
  }
  int index = ScreenUnderCursor(info_.CachedGeometry());
  // Used when the cursor cannot be read or lies on none of the screens.
  if (index < 0) index = info_.CachedGeometry().primary_screen_index;
  VLOG(kLogInfo) << "SharedResourceManager: the main share follows the mouse, from screen "
                 << index;
  ShareScreenEffect(index, completion, true);
}

// The follow flag is cleared as well, so a "follow_to_screen" still in the queue cannot start the
// share again.
void SharedResourceManager::ShareNothingEffect(bool from_peer) {
  if (MainShareGrabber* grabber = Grabber()) {
    grabber->SetFollowMouse(false);
    grabber->SetGrabMode(GrabMode::kNone);
  }
  Json::Value values(Json::objectValue);
  values["session_id"] = SessionId();
  info_.SendStatistic("share_nothing", values,
                      "SharedResourceManager: share nothing statistic failed.");
  if (!from_peer) emit OutSetAudioInputMutedSignal(false, false);
  BroadcastEffect();
}

// The state is built twice on purpose: the local signal gets large icons and every window, while
// the message to the core has small icons and leaves private applications out.
void SharedResourceManager::BroadcastEffect() {
  emit CurrentSharingStateSignal(
      info_.BuildCurrentState(SharingInfo::kWidgetIconWidth, SharingInfo::Audience::kLocal));
  info_.SendSharingStateChanged();
}

// Hands over the local view of the state by a direct call, so that it is done before a waiting
// caller is released.
void SharedResourceManager::UpdatePresenceSharingState() {
  const Json::Value state =
      info_.BuildCurrentState(SharingInfo::kWidgetIconWidth, SharingInfo::Audience::kLocal);
  if (PresenceState* presence = presence_.load()) presence->UpdateSharingState(state);
}

void SharedResourceManager::SendScreenStatistic(const std::string& kind, int64_t index,
                                                const std::string& failure) {
  // The screen's id from the cached geometry; a screen the cache does not hold (yet) is looked
  // up in a fresh geometry once, and is -1 when that does not hold it either.
  const auto screenId = [&]() -> int64_t {
    // Here the index is a position in the list, and the id found for it is that screen's handle.
    const std::vector<SharableResourceDescription>& screens = info_.CachedGeometry().screens;
    if (index >= 0 && index < static_cast<int64_t>(screens.size())) {
      return screens[static_cast<size_t>(index)].handle;
    }
    return -1;
  };
  // The lambda reads the cache anew on each call. With index 2 and two screens cached the first
  // try gives -1; if the refresh then finds three screens, the second gives the handle of the
  // third.
  int64_t id = screenId();
  if (id == -1 && info_.RefreshDesktopGeometry()) id = screenId();
  Json::Value values(Json::objectValue);
  values["screen_index"] = static_cast<Json::Int64>(index);
  values["session_id"] = SessionId();
  values["screen_id"] = static_cast<Json::Int64>(id);
  info_.SendStatistic(kind, values, failure);
}

// Empty while there is no presence state; statistics are then sent with an empty "session_id".
std::string SharedResourceManager::SessionId() {
  const PresenceState* presence = presence_.load();
  return presence ? presence->RunningSessionId() : std::string();
}

// Gives a position in the list, not a handle, or -1. Cursor and screens have to be measured from
// the same origin.
int SharedResourceManager::ScreenUnderCursor(const DesktopGeometry& geometry) {
  int32_t x = 0;
  int32_t y = 0;
  if (!ReadCursorPosition(&x, &y)) return -1;
  for (size_t p = 0; p < geometry.screens.size(); ++p) {
    const SharableResourceDescription& screen = geometry.screens[p];
    // Left and top belong to the screen, the far edges do not, so neighbours never both match.
    // With screens 1920 wide at 0 and at 1920, x = 1919 is on the first and x = 1920 on the
    // second. Where screens overlap, the first in the list wins.
    if (screen.left <= x && x < screen.left + screen.width && screen.top <= y &&
        y < screen.top + screen.height) {
      return static_cast<int>(p);
    }
  }
  return -1;
}
