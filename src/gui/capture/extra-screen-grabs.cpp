/*
 * Adds, tracks and ends the shares that run beside the main one. Adding takes a new id, asks the
 * core to prepare, sets up a grab manager and only then enters the share in shares_ and announces
 * it; stopping tells the core, tears down grabber and border and then emits the signals. shares_
 * has no lock, so adding, toggling and lookups belong on the object's own thread, while the stop
 * and flag calls repost themselves there. Descriptions arrive on grabber threads and are kept in
 * descriptions_ under mutex_, where GetDescription and ShareIdAt read them.
 */
#include "gui/capture/extra-screen-grabs.h"

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>
#include <QWindow>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/capture/app-inspection.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/sharing-info.h"
#include "gui/capture/window-list.h"

std::string ExtraShareKindName(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kWindow:
      return "window";
    case ResourceKind::kScreenArea:
      return "area";
    default:
      return "screen";
  }
}

// Empty when a window has no application id, when its application is no longer listed, or when a
// screen index is negative. Screen index 0 gives "1".
std::string ExtraShareLabel(ResourceKind kind, int64_t index) {
  if (kind == ResourceKind::kWindow) {
    const std::string id = ApplicationIdOfWindow(index);
    if (id.empty()) return {};
    for (const ApplicationRecord& record : ListApplicationsWithWindows()) {
      if (record.id == id) return record.name;
    }
    return {};
  }
  if (index < 0) return {};
  return std::to_string(index + 1);
}

// For example "abc-screen-s1" gives "s1". Text without the marker gives an empty string, which
// matches no share.
std::string ScreenSuffixOfShareId(const std::string& text) {
  static const std::string kMarker = "-screen-";
  const size_t at = text.find(kMarker);
  if (at == std::string::npos) return {};
  return text.substr(at + kMarker.size());
}

namespace {

GrabMode ModeOfKind(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kWindow:
      return GrabMode::kWindow;
    case ResourceKind::kScreenArea:
      return GrabMode::kScreenArea;
    default:
      return GrabMode::kDesktop;
  }
}

// The words must be those ExtraShareBorder::SetGrabMode knows, since it takes anything else as
// off.
QString BorderModeOfKind(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kWindow:
      return "Window";
    case ResourceKind::kScreenArea:
      return "ScreenArea";
    default:
      return "Desktop";
  }
}

// The envelope shared by the messages to the core; callers add further fields under "data".
Json::Value ShareMessage(const std::string& type, const std::string& share_id) {
  Json::Value message(Json::objectValue);
  message["type"] = type;
  message["data"] = Json::Value(Json::objectValue);
  message["data"]["share_id"] = share_id;
  return message;
}

}  // namespace

ExtraScreenGrabs* ExtraScreenGrabs::Instance() {
  // Never deleted: grabber threads may still report while the process ends.
  static ExtraScreenGrabs* const instance = new ExtraScreenGrabs();
  return instance;
}

ExtraScreenGrabs::ExtraScreenGrabs() {
  // Queued signals carry the sharing types between threads, which Qt can do only once they are
  // registered.
  RegisterSharingMetaTypes();
  // The first call to Instance may come from another thread; moving the object makes its queued
  // calls run on the application's thread all the same.
  if (QCoreApplication* app = QCoreApplication::instance()) moveToThread(app->thread());
}

ExtraScreenGrabs::~ExtraScreenGrabs() = default;

void ExtraScreenGrabs::SetBorderFactory(ExtraShareBorderFactory factory) {
  borderFactory_ = std::move(factory);
}

// Callers pass a lambda that calls the same method again with its arguments captured by value, and
// return at once on true. The second run happens on the object's thread, gets false here and does
// the work. The caller therefore cannot assume the work is done when its call returns.
bool ExtraScreenGrabs::PostedToOwnThread(std::function<void()> call) {
  if (QThread::currentThread() == thread()) return false;
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
  return true;
}

// A window passes only if it is in the current list, IsShareableWindow accepts it with our own
// windows known, and it is not private. If the windows cannot be enumerated, the answer is no.
bool ExtraScreenGrabs::AcceptableWindow(int64_t window) const {
  std::vector<int64_t> own;
  for (QWindow* w : QGuiApplication::topLevelWindows()) own.push_back(static_cast<int64_t>(w->winId()));
  std::vector<TopLevelWindowInfo> windows;
  if (!EnumerateTopLevelWindows(&windows)) return false;
  const auto listed = std::find_if(windows.begin(), windows.end(),
                                   [&](const TopLevelWindowInfo& w) { return w.handle == window; });
  if (listed == windows.end() || !IsShareableWindow(*listed, own, -1)) return false;
  return !SharingInfo::IsPrivateWindow(window);
}

// The steps depend on their order: the core prepares for the id before the grab manager is
// initialised with the segment named after it, and the share is entered in the map only once both
// have succeeded. False means that no share was added.
bool ExtraScreenGrabs::AddShare(ResourceKind kind, int64_t index, const QRect& rect) {
  // First letter of the kind plus a running number, such as "s1" and then "w2". The number is used
  // up even when the share is refused or fails, so an id never comes back for a different share.
  const std::string shareId = ExtraShareKindName(kind).substr(0, 1) + std::to_string(nextShareNumber_++);
  // Our own windows, private applications' and windows the list does not offer are never shown
  // to participants; the core hears nothing of them.
  if (kind == ResourceKind::kWindow && !AcceptableWindow(index)) {
    VLOG(kLogWarning) << "ExtraScreenGrabs: refused to share window " << index << " as "
                      << shareId << ": it is not a window that may be shared";
    return false;
  }
  Json::Value reply;
  const PipeRequestStatus status =
      SendPipeRequest(kServicePipe, ShareMessage("prepare_extra_screen", shareId), &reply);
  // The types are checked before the text is read, so a reply of another shape counts as a
  // refusal.
  if (status != PipeRequestStatus::kOk || !reply.isObject() || !reply["status"].isString() ||
      reply["status"].asString() != "ok") {
    VLOG(kLogError) << "ExtraScreenGrabs: the core could not prepare " << shareId;
    return false;
  }
  auto manager = std::make_unique<GrabManager>();
  if (!manager->Init(nullptr, ModeOfKind(kind), index, kGrabSegmentPrefix + shareId)) {
    VLOG(kLogError) << "ExtraScreenGrabs: could not grab " << shareId;
    // The core has already prepared for this id, so it has to be told that nothing will come.
    SendStopped(shareId);
    return false;
  }
  if (kind == ResourceKind::kScreenArea) {
    manager->ShareScreenArea(index, rect.left(), rect.top(), rect.right(), rect.bottom());
  }
  StartShare(shareId, kind, index, std::move(manager));
  // Must follow StartShare, which resets the rectangle of the entry.
  shares_[shareId].rect = rect;
  return true;
}

// Adds another area each time, even on a screen that already has one; there is no toggle for
// areas.
bool ExtraScreenGrabs::ShareArea(int64_t screen_index, const QRect& rect) {
  return AddShare(ResourceKind::kScreenArea, screen_index, rect);
}

// Starts the share, or stops it if the screen is already shared. True means that the action
// succeeded, not that the screen is shared now.
bool ExtraScreenGrabs::ToggleScreen(int64_t screen_index) {
  const std::string id = FindShareId(ResourceKind::kScreen, screen_index);
  if (!id.empty()) {
    StopShare(id);
    return true;
  }
  return AddShare(ResourceKind::kScreen, screen_index, QRect());
}

bool ExtraScreenGrabs::ToggleWindow(int64_t window_handle) {
  const std::string id = FindShareId(ResourceKind::kWindow, window_handle);
  if (!id.empty()) {
    StopShare(id);
    return true;
  }
  return AddShare(ResourceKind::kWindow, window_handle, QRect());
}

void ExtraScreenGrabs::StartShare(const std::string& share_id, ResourceKind kind, int64_t index,
                                  std::unique_ptr<GrabManager> manager) {
  // Kept as a plain pointer because ownership moves into the map further down.
  GrabManager* grab = manager.get();
  grab->SetDrawCursor(showMice_);
  // A share whose grabber falls to nothing ends by itself.
  connect(grab, &GrabManager::GrabberModeChangedSignal, this,
          [this, share_id](GrabMode mode) {
            if (mode == GrabMode::kNone) StopShare(share_id);
          },
          Qt::QueuedConnection);
  // Reported on the pipe thread of the grab.
  connect(grab, &GrabManager::SharedResourceGeometrySignal, this,
          [this, share_id](const DesktopGeometry& geometry,
                           const SharableResourceDescription& description) {
            OnShareGeometry(share_id, geometry, description);
          },
          Qt::DirectConnection);
  const bool systemLevel = ConfigManager::Instance()->BoolSetting("misc", "launch_as_service");
  grab->Start(kGrabberPipePrefix + share_id,
              {.systemLevel = systemLevel, .unlocked = true, .verbose = true});
  ExtraShare& share = shares_[share_id];
  share.kind = kind;
  share.index = index;
  // One above the number in the id, as AddShare has already advanced the counter: s1 gets 2, w2
  // gets 3. Only the order counts, and it is needed because the map sorts ids as text.
  share.sequence = nextShareNumber_;
  share.grab_manager = std::move(manager);
  if (borderFactory_) share.border = borderFactory_();
  share.rect = QRect();
  RefreshShareBorder(share);
  // Emitted once the entry is complete, so listeners that ask for Count already see the new share.
  emit CountChangedSignal();
  const std::string kindName = ExtraShareKindName(kind);
  VLOG(kLogInfo) << "ExtraScreenGrabs: also sharing " << share_id << ", a " << kindName;
  Json::Value started = ShareMessage("share_extra_screen", share_id);
  started["data"]["shared"] = true;
  started["data"]["description"]["kind"] = kindName;
  started["data"]["description"]["label"] = ExtraShareLabel(kind, index);
  // The outcome is not checked; the share keeps running here whatever the core answers.
  SendPipeRequest(kServicePipe, started, nullptr);
}

void ExtraScreenGrabs::RefreshShareBorder(ExtraShare& share) {
  if (!share.border) return;
  share.border->SetGrabMode(showBorder_ ? BorderModeOfKind(share.kind) : QString("None"));
}

// Runs on the grabber's thread, so it touches only descriptions_, under the lock. The border and
// the signal belong to the object's thread and get copies of the values through a posted call.
void ExtraScreenGrabs::OnShareGeometry(const std::string& share_id,
                                       const DesktopGeometry& geometry,
                                       const SharableResourceDescription& description) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    descriptions_[share_id] = description;
  }
  QMetaObject::invokeMethod(
      this,
      [this, share_id, geometry, description] {
        // Looked up again by id, since a pointer to the share taken earlier could be stale by the
        // time the call runs.
        auto share = shares_.find(share_id);
        if (share == shares_.end()) return;  // stopped meanwhile
        if (share->second.border) share->second.border->UpdateGeometry(geometry, description);
        emit ExtraGeometrySignal(QString::fromStdString(share_id), geometry, description);
      },
      Qt::QueuedConnection);
}

// Sent both when a running share ends and when a prepared one could not be grabbed.
void ExtraScreenGrabs::SendStopped(const std::string& share_id) {
  Json::Value stopped = ShareMessage("share_extra_screen", share_id);
  stopped["data"]["shared"] = false;
  SendPipeRequest(kServicePipe, stopped, nullptr);
}

void ExtraScreenGrabs::StopShare(const std::string& share_id) {
  if (PostedToOwnThread([this, share_id] { StopShare(share_id); })) return;
  auto found = shares_.find(share_id);
  // Unknown and empty ids end here. StopScreenShare and StopWindowShare rely on this when nothing
  // is shared, and so does a mode change that was queued before the share ended.
  if (found == shares_.end()) return;
  VLOG(kLogInfo) << "ExtraScreenGrabs: no longer sharing " << share_id;
  SendStopped(share_id);
  ExtraShare& share = found->second;
  // Disconnected before stopping, so that the grabber's own shutdown cannot report back and ask
  // for another stop.
  share.grab_manager->disconnect();
  share.grab_manager->Stop();
  share.grab_manager->ReleaseGrabber();
  if (share.border) {
    share.border->Hide();
    share.border.reset();
  }
  shares_.erase(found);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    descriptions_.erase(share_id);
  }
  emit ExtraRemovedSignal(QString::fromStdString(share_id));
  emit CountChangedSignal();
}

bool ExtraScreenGrabs::IsScreenShared(int64_t screen_index) {
  return !FindShareId(ResourceKind::kScreen, screen_index).empty();
}

bool ExtraScreenGrabs::IsWindowShared(int64_t window_handle) {
  return !FindShareId(ResourceKind::kWindow, window_handle).empty();
}

// Several areas of one screen can match; the first in text order is returned, so "a10" comes
// before "a2".
std::string ExtraScreenGrabs::FindShareId(ResourceKind kind, int64_t index) const {
  for (const auto& [id, share] : shares_) {
    if (share.kind == kind && share.index == index) return id;
  }
  return {};
}

// The place of a share in the order of starting, or 0 if it is not shared. With s1, w2 and a3
// running, a3 has two earlier shares and gets 4; once s1 stops, it gets 3.
int ExtraScreenGrabs::ShareOrdinal(ResourceKind kind, int64_t index) const {
  const std::string id = FindShareId(kind, index);
  if (id.empty()) return 0;
  const int32_t sequence = shares_.at(id).sequence;
  int earlier = 0;
  for (const auto& entry : shares_) {
    if (entry.second.sequence < sequence) ++earlier;
  }
  // The main share is 1.
  return earlier + 2;
}

bool ExtraScreenGrabs::OldestShare(ShareRecord* record) const {
  return EdgeShare(record, /*newest=*/false);
}

bool ExtraScreenGrabs::LastShare(ShareRecord* record) const {
  return EdgeShare(record, /*newest=*/true);
}

// Finds the share with the highest or lowest sequence in one pass. Sequences differ between
// shares, so there are no ties. With no shares `record` is left untouched.
bool ExtraScreenGrabs::EdgeShare(ShareRecord* record, bool newest) const {
  const std::pair<const std::string, ExtraShare>* found = nullptr;
  for (const auto& entry : shares_) {
    const bool better = !found || (newest ? entry.second.sequence > found->second.sequence
                                          : entry.second.sequence < found->second.sequence);
    if (better) found = &entry;
  }
  if (!found) return false;
  record->share_id = found->first;
  record->kind = ExtraShareKindName(found->second.kind);
  record->index = found->second.index;
  record->rect = found->second.rect;
  return true;
}

void ExtraScreenGrabs::StopScreenShare(int64_t screen_index) {
  // Posted here and not just in StopShare, because the lookup reads shares_ too.
  if (PostedToOwnThread([this, screen_index] { StopScreenShare(screen_index); })) return;
  StopShare(FindShareId(ResourceKind::kScreen, screen_index));
}

void ExtraScreenGrabs::StopWindowShare(int64_t window_handle) {
  if (PostedToOwnThread([this, window_handle] { StopWindowShare(window_handle); })) return;
  StopShare(FindShareId(ResourceKind::kWindow, window_handle));
}

void ExtraScreenGrabs::StopAreaShares(int64_t screen_index) {
  if (PostedToOwnThread([this, screen_index] { StopAreaShares(screen_index); })) return;
  // Searches afresh on each round, since stopping removes the entry found; the loop ends when no
  // area of this screen is left.
  for (std::string id = FindShareId(ResourceKind::kScreenArea, screen_index); !id.empty();
       id = FindShareId(ResourceKind::kScreenArea, screen_index)) {
    StopShare(id);
  }
}

void ExtraScreenGrabs::StopAll() {
  if (PostedToOwnThread([this] { StopAll(); })) return;
  while (!shares_.empty()) StopShare(shares_.begin()->first);
}

void ExtraScreenGrabs::SetShowSharedAreaBorder(bool show) {
  if (PostedToOwnThread([this, show] { SetShowSharedAreaBorder(show); })) return;
  // Remembered as well as applied, so shares started later follow the same setting.
  showBorder_ = show;
  for (auto& entry : shares_) RefreshShareBorder(entry.second);
}

void ExtraScreenGrabs::SetShowMice(bool show) {
  if (PostedToOwnThread([this, show] { SetShowMice(show); })) return;
  // StartShare passes this flag to each new grabber.
  showMice_ = show;
  for (auto& entry : shares_) entry.second.grab_manager->SetDrawCursor(show);
}

// False until the share's grabber has first reported its geometry, and again after the share has
// stopped. The result is a copy, so it can be used without the lock.
bool ExtraScreenGrabs::GetDescription(const std::string& share_id,
                                      SharableResourceDescription* description) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = descriptions_.find(share_id);
  if (found == descriptions_.end()) return false;
  *description = found->second;
  return true;
}

std::string ExtraScreenGrabs::ShareIdAt(double x, double y) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, d] : descriptions_) {
    if (d.width > 0 && d.height > 0 && d.left <= x && x < double(d.left) + d.width &&
        d.top <= y && y < double(d.top) + d.height) {
      return id;
    }
  }
  return {};
}
