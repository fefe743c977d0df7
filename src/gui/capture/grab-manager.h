#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <QObject>

#include "common/foundation/ipc-server.h"
#include "gui/capture/grabber.h"
#include "gui/capture/sharing-types.h"

// The grabber pipe server of one share: velnor-core asks on it for frames, which the owned
// back-end writes into the frame segment that the core created. One for the main share
// (kGrabberPipe, segment kGrabSegment), one per extra share (the prefixed names and its id).
// The records on the pipe are those of grab-protocol.h.
//
// The owner starts the pipe server (IPCServer::Start, unlocked handler) after Init, and at
// shutdown stops it and calls ReleaseGrabber before deleting the manager.
class GrabManager : public QObject, public IPCServer {
  Q_OBJECT

 public:
  enum GrabType : int32_t {
    kGrabTypeNone = 0,
    kGrabTypeX11Shm = 1,  // the basic engine: MIT-SHM reads of the screen, window pixmaps
    kGrabTypeDamagePull = 2,   // copies only the damaged parts into a kept frame
    kGrabTypePushCapture = 3,  // a capture thread per monitor keeps the newest copy
  };

  // Limits the back-ends that Init tries to the one of `type` (kGrabTypeNone: all of them),
  // for managers initialised afterwards: tests and benchmarks run one back-end at a time.
  static void LimitToGrabType(int32_t type);

  GrabManager();
  ~GrabManager() override;

  // Chooses and initialises the back-end. `index`: screen number, window id or area screen
  // index; -1 keeps the primary screen. `owner`: the tray application for the main share,
  // null for an extra share.
  bool Init(GrabberOwner* owner, GrabMode mode, int64_t index, const std::string& segmentName);
  void ReleaseGrabber();

  bool HandleConnectionMessage(PipeHandle client) override;

  int32_t GetGrabType();
  GrabMode GetGrabMode();  // kGrabModeUnknown (-1) without a back-end
  bool GetDesktopGeometry(DesktopGeometry* geometry);
  int64_t GetSharedScreenIndex();
  int64_t GetSharedWindowIndex();
  int64_t GetSharedAreaIndex();
  bool IsFollowMouse();
  void SetFollowMouse(bool follow);
  void SetGrabMode(GrabMode mode);
  void ShareScreen(int64_t index);
  void ShareWindow(int64_t window);
  void ShareScreenArea(int64_t screenIndex, int32_t left, int32_t top, int32_t right,
                       int32_t bottom);
  // A window share becomes nothing (before a restart, so that it is not resumed).
  void LeaveWindowMode();

  void SetDrawCursor(bool draw) { drawCursor_.store(draw); }
  bool DrawCursor() const { return drawCursor_.load(); }

  // Called by the back-end on every mode change, with its lock held. The main share (the one
  // with an owner) falling to nothing ends every extra share (ExtraScreenGrabs).
  void OnGrabberModeChanged(GrabMode mode);
  // Used by the back-end: the sharing model that drives this manager (SetGrabManager) tells
  // the peers and the interface what is shared now.
  void BroadcastCurrentState() { emit BroadcastCurrentStateSignal(); }

 signals:
  void GrabberModeChangedSignal(GrabMode grab_mode);
  // Emitted on the back-end's thread; the sharing model takes it directly (it only queues).
  void BroadcastCurrentStateSignal();
  // Emitted on the pipe thread whose grab refreshed the geometry.
  void SharedResourceGeometrySignal(DesktopGeometry desktop_geometry,
                                    SharableResourceDescription shared_resource);

 private:
  // A hold on the back-end: a grab in flight keeps it alive through ReleaseGrabber.
  std::shared_ptr<Grabber> CurrentGrabber();
  bool TryBackend(std::shared_ptr<Grabber> candidate, GrabMode mode, int64_t index,
                  const std::string& segmentName, int32_t type, const char* logLine);
  // Follows "screen_sharing"/"full_resolution_capture" in the configuration mirror from now on.
  void WatchFullResolution();

  std::shared_ptr<Grabber> grabber_;
  int32_t grabType_ = kGrabTypeNone;
  std::mutex mutex_;  // the grab type, the back-end pointer and the owner
  GrabberOwner* owner_ = nullptr;
  std::atomic<bool> drawCursor_{true};
  // The setting as the mirror last reported it; shared with the mirror's connection, which may
  // still be delivering on the main thread while this manager goes on another.
  std::shared_ptr<std::atomic<bool>> fullResolution_ = std::make_shared<std::atomic<bool>>(false);
  QMetaObject::Connection fullResolutionWatch_;
};
