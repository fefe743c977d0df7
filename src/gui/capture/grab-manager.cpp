/*
 * Serves one share's pipe by passing frame, size and stop requests to whichever capture back-end
 * could be started. Init tries the candidates in turn and keeps the first that initialises. Later
 * calls take a shared hold on it under the mutex and use it after the mutex is released, so a slow
 * grab does not block the others and a release cannot destroy the back-end halfway through.
 * Without a back-end, requests are answered with a failed reply, getters give a neutral value and
 * setters do nothing.
 */
#include "gui/capture/grab-manager.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/capture/grab-protocol.h"
#include "gui/capture/grabber-damage-pull.h"
#include "gui/capture/grabber-push-capture.h"
#include "gui/capture/grabber-x11-shm.h"

namespace {

// Shared by all managers of the process and read once in each Init, so a later change leaves
// running back-ends alone.
std::atomic<int32_t> onlyGrabType{GrabManager::kGrabTypeNone};

}  // namespace

void GrabManager::LimitToGrabType(int32_t type) { onlyGrabType.store(type); }

GrabManager::GrabManager() {
  VLOG(kLogVerbose) << "GrabManager: create";
  SetMaximumLength(kGrabRequestMaximumBytes);
  RegisterSharingMetaTypes();
}

GrabManager::~GrabManager() {
  // The connection's context object is the mirror, not this manager, so Qt would not end it when
  // the manager goes.
  QObject::disconnect(fullResolutionWatch_);
  VLOG(kLogVerbose) << "GrabManager: destroy";
}

void GrabManager::WatchFullResolution() {
  // A second Init must not connect again, or each change would be handled twice.
  if (fullResolutionWatch_) return;
  ConfigManager* mirror = ConfigManager::Instance();
  // The slot captures this pointer and not the manager: a delivery under way on another thread may
  // outlast the manager, and the flag must still exist then.
  std::shared_ptr<std::atomic<bool>> fullResolution = fullResolution_;
  // Direct: the flag is set before the change record's sender goes on, whichever thread grabs.
  fullResolutionWatch_ = connect(
      mirror, &ConfigManager::ConfigurationUpdatedSignal, mirror,
      [mirror, fullResolution](const Json::Value& record) {
        if (record["configuration_type"] != "screen_sharing" ||
            record["configuration_key"] != "full_resolution_capture") {
          return;
        }
        fullResolution->store(mirror->BoolSetting("screen_sharing", "full_resolution_capture"));
      },
      Qt::DirectConnection);
  // Read after connecting, so a change that arrives in between is not missed; the other order
  // would leave a gap.
  fullResolution_->store(mirror->BoolSetting("screen_sharing", "full_resolution_capture"));
}

bool GrabManager::TryBackend(std::shared_ptr<Grabber> candidate, GrabMode mode, int64_t index,
                             const std::string& segmentName, int32_t type, const char* logLine) {
  // The candidate is published only once it has started, so requests never meet a half-initialised
  // one. The mutex is not held here because OnGrabberModeChanged takes it, and a mode report
  // during Init would otherwise deadlock.
  if (!candidate->Init(owner_, this, segmentName, mode, index)) {
    candidate->Stop();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    grabber_ = std::move(candidate);
    grabType_ = type;
  }
  VLOG(kLogInfo) << logLine;
  return true;
}

bool GrabManager::Init(GrabberOwner* owner, GrabMode mode, int64_t index,
                       const std::string& segmentName) {
  VLOG(kLogInfo) << "GrabManager: initialization of grabber manager";
  owner_ = owner;
  WatchFullResolution();
  // Most capable first, each tried when the one before cannot start; the basic engine works
  // on every X server.
  const int32_t only = onlyGrabType.load();
  // With a limit set, the other types are skipped even when the chosen one fails. Limited to
  // kGrabTypeDamagePull, a failed start makes Init fail and does not fall through to
  // kGrabTypeX11Shm.
  auto allowed = [only](int32_t type) { return only == kGrabTypeNone || only == type; };
  bool ok = allowed(kGrabTypePushCapture) &&
            TryBackend(std::make_shared<GrabberPushCapture>(), mode, index, segmentName,
                       kGrabTypePushCapture, "Using Win10 Graphics Capture API frame grabber.");
  if (!ok && allowed(kGrabTypeDamagePull)) {
    ok = TryBackend(std::make_shared<GrabberDamagePull>(), mode, index, segmentName,
                    kGrabTypeDamagePull, "Using Win8 dupl. API frame grabber.");
  }
  if (!ok && allowed(kGrabTypeX11Shm)) {
    ok = TryBackend(std::make_shared<GrabberX11Shm>(), mode, index, segmentName, kGrabTypeX11Shm,
                    "Using default frame grabber.");
  }
  if (!ok) {
    VLOG(kLogError) << "Initialize frame grabber: failed.";
    return false;
  }
  std::shared_ptr<Grabber> grabber = CurrentGrabber();
  // A direct chain from signal to signal: the manager's signal goes out on the thread that emitted
  // the back-end's.
  connect(grabber.get(), &Grabber::UpdateInputHandlerMetricsSignal, this,
          &GrabManager::SharedResourceGeometrySignal, Qt::DirectConnection);
  return true;
}

void GrabManager::ReleaseGrabber() {
  std::shared_ptr<Grabber> grabber;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out under the mutex but stopped after it is released, since Stop may report a mode
    // change that needs the mutex. A second call finds nothing and returns; a grab in flight keeps
    // its own hold until it ends.
    grabber.swap(grabber_);
  }
  if (!grabber) return;
  grabber->Stop();
}

std::shared_ptr<Grabber> GrabManager::CurrentGrabber() {
  std::lock_guard<std::mutex> lock(mutex_);
  return grabber_;
}

bool GrabManager::HandleConnectionMessage(PipeHandle client) {
  uint8_t* raw = nullptr;
  int32_t length = 0;
  if (!ReadMessage(client, &raw, &length)) return false;
  // The buffer read from the pipe is owned from here on, so every return below frees it.
  std::unique_ptr<uint8_t[]> body(raw);
  const std::optional<int32_t> code =
      DecodeGrabRequest(body.get(), static_cast<size_t>(length));
  if (!code) {
    // No valid request is that short; the peer is out of step with the protocol.
    VLOG(kLogError) << "GrabManager: request of " << length << " bytes refused";
    return false;
  }
  std::shared_ptr<Grabber> grabber = CurrentGrabber();

  if (*code == kGrabRequestFrame) {
    // Without a back-end the default reply, with ok = 0, is still written: the asking side waits
    // for an answer to each frame request.
    const GrabFrameReply reply =
        grabber ? grabber->Grab(drawCursor_.load(), fullResolution_->load()) : GrabFrameReply{};
    const auto bytes = reply.Encode();
    return WriteMessage(client, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  if (*code == kGrabRequestSize) {
    GrabSizeReply reply;
    if (grabber) reply.ok = grabber->GetSharedSize(&reply.width, &reply.height) ? 1 : 0;
    const auto bytes = reply.Encode();
    return WriteMessage(client, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  if (*code == kGrabRequestStop) {
    if (grabber) grabber->StopGrab();
    // A stop request has no reply, so nothing is written.
    return true;
  }
  return true;
}

int32_t GrabManager::GetGrabType() {
  std::lock_guard<std::mutex> lock(mutex_);
  // ReleaseGrabber leaves this value as it was, so it tells which back-end was started last, not
  // whether one is held now.
  return grabType_;
}

GrabMode GrabManager::GetGrabMode() {
  std::shared_ptr<Grabber> grabber = CurrentGrabber();
  return grabber ? grabber->GetGrabMode() : kGrabModeUnknown;
}

bool GrabManager::GetDesktopGeometry(DesktopGeometry* geometry) {
  // The geometry is read from the desktop, not from the back-end, whose presence is only the
  // condition for answering.
  if (!CurrentGrabber()) return false;
  return ReadDesktopGeometry(geometry);
}

int64_t GrabManager::GetSharedScreenIndex() {
  std::shared_ptr<Grabber> grabber = CurrentGrabber();
  return grabber ? grabber->GetSharedScreenIndex() : -1;
}

int64_t GrabManager::GetSharedWindowIndex() {
  std::shared_ptr<Grabber> grabber = CurrentGrabber();
  return grabber ? grabber->GetSharedWindowIndex() : -1;
}

int64_t GrabManager::GetSharedAreaIndex() {
  std::shared_ptr<Grabber> grabber = CurrentGrabber();
  return grabber ? grabber->GetSharedAreaIndex() : -1;
}

bool GrabManager::IsFollowMouse() {
  std::shared_ptr<Grabber> grabber = CurrentGrabber();
  return grabber ? grabber->IsFollowMouse() : false;
}

void GrabManager::SetFollowMouse(bool follow) {
  if (std::shared_ptr<Grabber> grabber = CurrentGrabber()) grabber->SetFollowMouse(follow);
}

void GrabManager::SetGrabMode(GrabMode mode) {
  if (std::shared_ptr<Grabber> grabber = CurrentGrabber()) grabber->SetGrabMode(mode, true);
}

void GrabManager::ShareScreen(int64_t index) {
  if (std::shared_ptr<Grabber> grabber = CurrentGrabber()) grabber->ShareScreen(index);
}

void GrabManager::ShareWindow(int64_t window) {
  if (std::shared_ptr<Grabber> grabber = CurrentGrabber()) grabber->ShareWindow(window);
}

void GrabManager::ShareScreenArea(int64_t screenIndex, int32_t left, int32_t top, int32_t right,
                                  int32_t bottom) {
  // An empty or inverted rectangle has no pixels to share, and one wider or higher than 32 bits
  // can count has no size: keeping either would grab nonsense.
  const int64_t width = int64_t{right} - left;
  const int64_t height = int64_t{bottom} - top;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) {
    VLOG(kLogError) << "GrabManager: area share refused, empty, inverted or too large (" << left
                    << ", " << top << ", " << right << ", " << bottom << ")";
    return;
  }
  if (std::shared_ptr<Grabber> grabber = CurrentGrabber()) {
    grabber->ShareScreenArea(screenIndex, AreaRect{left, top, right, bottom});
  }
}

void GrabManager::LeaveWindowMode() {
  std::shared_ptr<Grabber> grabber = CurrentGrabber();
  // Screen and area shares go on untouched; only a window share is ended.
  if (grabber && grabber->GetGrabMode() == GrabMode::kWindow) {
    grabber->SetGrabMode(GrabMode::kNone, true);
  }
}

void GrabManager::OnGrabberModeChanged(GrabMode mode) {
  bool mainShare = false;
  {
    // The back-end's lock is already held here and the mutex comes second. No method of this class
    // may therefore call into the back-end while holding the mutex, or two threads could wait for
    // each other. It is released again before the signal is emitted.
    std::lock_guard<std::mutex> lock(mutex_);
    mainShare = owner_ != nullptr;
  }
  // Posted to the extra shares' thread: nothing waits here.
  if (mainShare && mode == GrabMode::kNone) ExtraScreenGrabs::Instance()->StopAll();
  emit GrabberModeChangedSignal(mode);
}
