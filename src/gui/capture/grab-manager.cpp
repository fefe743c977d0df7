#include "gui/capture/grab-manager.h"

#include <cstring>
#include <memory>

#include "common/foundation/log-message.h"
#include "gui/capture/capture-settings.h"
#include "gui/capture/grabber-x11-shm.h"

namespace {

void PutLe32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

int32_t GetLe32(const uint8_t* at) {
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                              static_cast<uint32_t>(at[2]) << 16 |
                              static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

GrabManager::GrabManager() {
  VLOG(kLogVerbose) << "GrabManager: create";
  RegisterSharingMetaTypes();
}

GrabManager::~GrabManager() { VLOG(kLogVerbose) << "GrabManager: destroy"; }

bool GrabManager::TryBackend(std::shared_ptr<Grabber> candidate, GrabMode mode, int64_t index,
                             const std::string& segmentName, int32_t type, const char* logLine) {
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

bool GrabManager::Init(QObject* owner, GrabMode mode, int64_t index,
                       const std::string& segmentName) {
  VLOG(kLogInfo) << "GrabManager: initialization of grabber manager";
  owner_ = owner;
  // Most capable first, each tried when the one before cannot start: the push back-end
  // (type 3) and the damage-driven one (type 2) go here, before the basic engine, which works
  // on every X server.
  const bool ok = TryBackend(std::make_shared<GrabberX11Shm>(), mode, index, segmentName,
                             kGrabTypeX11Shm, "Using default frame grabber.");
  if (!ok) {
    VLOG(kLogError) << "Initialize frame grabber: failed.";
    return false;
  }
  std::shared_ptr<Grabber> grabber = CurrentGrabber();
  connect(grabber.get(), &Grabber::UpdateInputHandlerMetricsSignal, this,
          &GrabManager::SharedResourceGeometrySignal, Qt::DirectConnection);
  return true;
}

void GrabManager::ReleaseGrabber() {
  std::shared_ptr<Grabber> grabber;
  {
    std::lock_guard<std::mutex> lock(mutex_);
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
  std::unique_ptr<uint8_t[]> body(raw);
  if (length < 4) {
    // No valid request is that short; the peer is out of step with the protocol.
    VLOG(kLogError) << "GrabManager: request of " << length << " bytes refused";
    return false;
  }
  const int32_t code = GetLe32(body.get());
  std::shared_ptr<Grabber> grabber = CurrentGrabber();

  if (code == kRequestGrab) {
    uint32_t fourcc = 0;
    int32_t width = 0, height = 0, nothingShared = 0;
    bool unavailable = false;
    bool ok = false;
    if (grabber) {
      const bool fullResolution = ReadCaptureSetting("screen_sharing", "full_resolution_capture");
      ok = grabber->Grab(&fourcc, &width, &height, &nothingShared, drawCursor_.load(),
                         fullResolution, &unavailable);
    }
    uint8_t reply[kGrabReplyBytes];
    PutLe32(reply, kReplyGrab);
    PutLe32(reply + 4, ok ? 1 : 0);
    PutLe32(reply + 8, fourcc);
    PutLe32(reply + 12, static_cast<uint32_t>(width));
    PutLe32(reply + 16, static_cast<uint32_t>(height));
    PutLe32(reply + 20, static_cast<uint32_t>(nothingShared));
    PutLe32(reply + 24, unavailable ? 1 : 0);
    return WriteMessage(client, reply, kGrabReplyBytes);
  }
  if (code == kRequestSize) {
    int32_t width = 0, height = 0;
    bool ok = false;
    if (grabber) ok = grabber->GetSharedSize(&width, &height);
    uint8_t reply[kSizeReplyBytes];
    PutLe32(reply, kReplySize);
    PutLe32(reply + 4, ok ? 1 : 0);
    PutLe32(reply + 8, static_cast<uint32_t>(width));
    PutLe32(reply + 12, static_cast<uint32_t>(height));
    return WriteMessage(client, reply, kSizeReplyBytes);
  }
  if (code == kRequestStop) {
    if (grabber) grabber->StopGrab();
    return true;
  }
  return true;
}

int32_t GrabManager::GetGrabType() {
  std::lock_guard<std::mutex> lock(mutex_);
  return grabType_;
}

GrabMode GrabManager::GetGrabMode() {
  std::shared_ptr<Grabber> grabber = CurrentGrabber();
  return grabber ? grabber->GetGrabMode() : kGrabModeUnknown;
}

bool GrabManager::GetDesktopGeometry(DesktopGeometry* geometry) {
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
  if (std::shared_ptr<Grabber> grabber = CurrentGrabber()) {
    grabber->ShareScreenArea(screenIndex, AreaRect{left, top, right, bottom});
  }
}

void GrabManager::LeaveWindowMode() {
  std::shared_ptr<Grabber> grabber = CurrentGrabber();
  if (grabber && grabber->GetGrabMode() == GrabMode::kWindow) {
    grabber->SetGrabMode(GrabMode::kNone, true);
  }
}

void GrabManager::OnGrabberModeChanged(GrabMode mode) {
  std::function<void()> stopExtraShares;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ && mode == GrabMode::kNone) stopExtraShares = stopExtraShares_;
  }
  if (stopExtraShares) stopExtraShares();
  emit GrabberModeChangedSignal(mode);
}

void GrabManager::SetStopExtraSharesHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  stopExtraShares_ = std::move(handler);
}

void GrabManager::SetBroadcastStateHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  broadcastState_ = std::move(handler);
}

void GrabManager::BroadcastCurrentState() {
  std::function<void()> broadcast;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    broadcast = broadcastState_;
  }
  if (broadcast) broadcast();
}
