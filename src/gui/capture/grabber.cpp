/*
 * Keeps the shared resource's state and turns a grab request into a frame with private windows
 * painted over. The share calls change mode, index and area under the mutex and mark an
 * announcement as pending; the next grab re-reads the geometry, announces it, lets the back-end
 * write the frame and then masks it. A window or area that can no longer be located ends the share
 * from inside the grab. Restart messages are queued under the same mutex and sent after it is
 * released, so whoever queues one must see that FlushRestartInfos follows. Init has to succeed
 * first, since a null manager makes grabs fail.
 */
#include "gui/capture/grabber.h"

#include <algorithm>
#include <cstdint>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/segment-access-guard.h"
#include "common/foundation/pipe-names.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/private-apps.h"

Grabber::Grabber() { VLOG(kLogVerbose) << "Grabber: create"; }

Grabber::~Grabber() { VLOG(kLogVerbose) << "Grabber: destroy"; }

SharableResourceDescription Grabber::ScreenAt(const DesktopGeometry& geometry,
                                              int64_t index) const {
  // An index outside the list, such as -1, gives a default description instead of an error, so
  // callers need no check of their own.
  if (index < 0 || index >= static_cast<int64_t>(geometry.screens.size())) return {};
  return geometry.screens[static_cast<size_t>(index)];
}

void Grabber::ConnectOwner() {
  // The owner's context object decides the delivery: queued when a notice is raised on another
  // thread than the owner's (a pipe thread, the sharing model's worker).
  GrabberOwner* owner = owner_;
  QObject* context = owner->OwnerContext();
  // This connection is kept in a member because Stop undoes it, together with the metrics one made
  // in Init; the three below stay connected after Stop.
  ownerShowMice_ = connect(this, &Grabber::ShowMiceOnGrabberModeChangedSignal, context,
                           [owner](bool cond) { owner->RelayShowMiceOnGrabberModeChanged(cond); });
  connect(this, &Grabber::FallbackToShareNothingModeSignal, context,
          [owner] { owner->ShowFallbackToShareNothingModeNotification(); });
  connect(this, &Grabber::VideoSourceNotAvailableSignal, context,
          [owner](bool not_available) { owner->RelayVideoSourceNotAvailable(not_available); });
  connect(this, &Grabber::ScreenCaptureLostSignal, context, [owner](int width, int height) {
    owner->ShowScreenCaptureLostNotification(width, height);
  });
}

bool Grabber::Init(GrabberOwner* owner, GrabManager* manager, const std::string& segmentName,
                   GrabMode mode, int64_t index) {
  VLOG(kLogInfo) << "Grabber: initialization of grabber";
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    DesktopGeometry fresh;
    if (!ReadDesktopGeometry(&fresh)) return false;
    geometry_ = fresh;
    sharedIndex_ = geometry_.primary_screen_index;
    area_ = {};
    const SharableResourceDescription primary = ScreenAt(geometry_, sharedIndex_);
    // On failure manager_ is still null, so later grabs fail and Stop does not release the
    // back-end.
    if (!InitBackend(segmentName, geometry_, primary)) return false;

    owner_ = owner;
    manager_ = manager;
    if (owner_) ConnectOwner();
    // Queued even on the same thread, so that ShareNothing runs from the event loop and not inside
    // the call that raised the loss.
    connect(this, &Grabber::ScreenCaptureLostSignal, this, &Grabber::OnScreenCaptureLost,
            Qt::QueuedConnection);

    // An index of -1 keeps the primary screen chosen above. This must come before SetGrabMode,
    // which puts sharedIndex_ into the restart message.
    if (index != -1) sharedIndex_ = index;
    SetGrabMode(mode, false);
    announcePending_ = true;
    if (owner_) {
      GrabberOwner* target = owner_;
      ownerMetrics_ = connect(
          this, &Grabber::UpdateInputHandlerMetricsSignal, owner_->OwnerContext(),
          [target](DesktopGeometry desktop_geometry, SharableResourceDescription resource) {
            target->UpdateInputHandlerMetrics(std::move(desktop_geometry), std::move(resource));
          });
    }
    // Announces the primary screen even when another resource was asked for; announcePending_
    // makes the first successful refresh announce the real one.
    emit UpdateInputHandlerMetricsSignal(geometry_, primary);
  }
  FlushRestartInfos();
  return true;
}

void Grabber::Stop() {
  // What a share told last must reach the core before the program goes (a restart resumes it).
  FlushRestartInfos(/*wait=*/true);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // manager_ doubles as the started flag: a second Stop, or one after a failed Init, ends here and
  // does not release the back-end again.
  if (!manager_) return;
  if (owner_) {
    disconnect(ownerShowMice_);
    disconnect(ownerMetrics_);
  }
  DoRelease();
  // Grabs still in flight on other connections find no back-end any more.
  manager_ = nullptr;
}

GrabFrameReply Grabber::Grab(bool drawCursor, bool fullResolution) {
  GrabFrameReply reply;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    reply = GrabLocked(drawCursor, fullResolution);
  }
  // A vanished window fell back to nothing during the grab: the core hears of it now.
  FlushRestartInfos();
  return reply;
}

GrabFrameReply Grabber::GrabLocked(bool drawCursor, bool fullResolution) {
  GrabFrameReply reply;
  if (!manager_) return reply;
  // Sharing nothing is a successful answer without a frame, given before the geometry is read or
  // the back-end is called.
  if (mode_ == GrabMode::kNone) {
    reply.ok = 1;
    reply.nothingShared = 1;
    return reply;
  }
  bool unavailable = false;
  // Also false when the share has just fallen back to nothing: this reply then fails, and the next
  // grab reports nothingShared.
  if (!RefreshGeometry(&unavailable)) return reply;
  if (unavailable != lastSourceUnavailable_) {
    lastSourceUnavailable_ = unavailable;
    emit VideoSourceNotAvailableSignal(unavailable);
  }
  reply.sourceUnavailable = unavailable ? 1 : 0;

  SharableResourceDescription description;
  if (mode_ == GrabMode::kDesktop) {
    description = ScreenAt(geometry_, sharedIndex_);
  } else if (mode_ == GrabMode::kWindow || mode_ == GrabMode::kScreenArea) {
    // For an unavailable window this is the description from the last refresh that succeeded,
    // because RefreshGeometry leaves shared_ alone in that case.
    description = shared_;
  } else {
    return reply;
  }
  // The frame buffer may be a segment that another process shortens while we write into it. It
  // is mapped again (after a cut) before the guard is taken, so the guard covers the mapping
  // that is written; nothing maps it anew until the grab ends.
  PrepareFrameBuffer();
  SegmentAccessGuard guard(FrameBuffer(), FrameBufferSize());
  // A null frame buffer passes this check; the back-end's GrabFrame then decides what to answer.
  if (FrameBuffer() && !guard.Active()) {
    VLOG(kLogError) << "Grabber: the frame buffer cannot be guarded; grab failed";
    return reply;
  }
  const GrabFrameReply frame = GrabFrame(description, drawCursor, fullResolution, unavailable);
  reply.ok = frame.ok != 0 ? 1 : 0;
  reply.fourcc = frame.fourcc;
  reply.width = frame.width;
  reply.height = frame.height;
  // Masking paints 32-bit pixels, so other formats are left out. It also needs a current position
  // to map desktop rectangles into the frame, which an unavailable source lacks.
  if (reply.ok && !unavailable && reply.fourcc == kFourccArgb) {
    MaskPrivateWindows(reply.width, reply.height, description);
  }
  // Checked after the masking because that writes into the same mapping and can fault too. The
  // format and size stay in the reply; ok alone is cleared.
  if (guard.Faulted()) {
    VLOG(kLogError) << "Grabber: the frame buffer shrank during a grab; grab failed";
    FrameBufferFaulted();
    reply.ok = 0;
  }
  return reply;
}

bool Grabber::GetSharedSize(int32_t* width, int32_t* height) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (mode_ == GrabMode::kDesktop) {
    *width = 0;
    *height = 0;
    for (const SharableResourceDescription& screen : geometry_.screens) {
      // Matches by screen handle; without a match the size stays 0 by 0, which differs from the -1
      // by -1 of sharing nothing.
      if (screen.handle == sharedIndex_) {
        *width = screen.width;
        *height = screen.height;
        break;
      }
    }
  } else if (mode_ == GrabMode::kWindow || mode_ == GrabMode::kScreenArea) {
    *width = shared_.width;
    *height = shared_.height;
  } else {
    *width = -1;
    *height = -1;
  }
  return true;
}

GrabMode Grabber::GetGrabMode() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return mode_;
}

int64_t Grabber::GetSharedScreenIndex() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // sharedIndex_ holds a screen, a window or an area's screen depending on the mode, so it means a
  // screen here in desktop mode only.
  return mode_ == GrabMode::kDesktop ? sharedIndex_ : -1;
}

int64_t Grabber::GetSharedWindowIndex() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return mode_ == GrabMode::kWindow ? sharedIndex_ : -1;
}

int64_t Grabber::GetSharedAreaIndex() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return mode_ == GrabMode::kScreenArea ? sharedIndex_ : -1;
}

void Grabber::SetGrabMode(GrabMode mode, bool takeLock) {
  emit ShowMiceOnGrabberModeChangedSignal(mode != GrabMode::kNone);
  bool wasUnavailable = false;
  {
    std::unique_lock<std::recursive_mutex> lock(mutex_, std::defer_lock);
    if (takeLock) lock.lock();
    mode_ = mode;
    if (manager_) manager_->OnGrabberModeChanged(mode);
    wasUnavailable = lastSourceUnavailable_;
    lastSourceUnavailable_ = false;
    // Carries the index as it is now. When a share call switches modes, this message still has the
    // old index, and the caller queues a second one with the new index behind it.
    SendRestartInfo(mode, sharedIndex_, nullptr);
  }
  if (wasUnavailable) emit VideoSourceNotAvailableSignal(false);
  // Without the lock flag the caller holds the mutex and sends once it has released it.
  if (takeLock) FlushRestartInfos();
}

void Grabber::SetFollowMouse(bool follow) {
  // The exchange stores the new value before SendRestartInfo reads it, and a call that changes
  // nothing returns without touching the mutex.
  if (followMouse_.exchange(follow) == follow) return;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The flag is part of desktop messages alone; in other modes it goes out with the next desktop
    // share.
    if (mode_ == GrabMode::kDesktop) SendRestartInfo(GrabMode::kDesktop, sharedIndex_, nullptr);
  }
  FlushRestartInfos();
}

void Grabber::ShareScreen(int64_t index) {
  ShareIndexed(GrabMode::kDesktop, index);
}

void Grabber::ShareWindow(int64_t window) {
  ShareIndexed(GrabMode::kWindow, window);
}

void Grabber::ShareIndexed(GrabMode mode, int64_t index) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The mode is compared before the index because equal numbers can mean different things: with
    // screen 1 shared, ShareScreen(1) returns early, while ShareWindow(1) switches modes.
    if (mode_ != mode) {
      SetGrabMode(mode, false);
    } else if (index == sharedIndex_) {
      return;
    }
    sharedIndex_ = index;
    announcePending_ = true;
    SendRestartInfo(mode, index, nullptr);
  }
  FlushRestartInfos();
}

void Grabber::ShareScreenArea(int64_t screenIndex, const AreaRect& area) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (mode_ == GrabMode::kScreenArea && screenIndex == sharedIndex_ && area == area_) return;
    if (mode_ != GrabMode::kScreenArea) SetGrabMode(GrabMode::kScreenArea, false);
    sharedIndex_ = screenIndex;
    area_ = area;
    announcePending_ = true;
    // The message from SetGrabMode has no rectangle, so the area is queued here even after a mode
    // switch.
    SendRestartInfo(GrabMode::kScreenArea, screenIndex, &area_);
  }
  FlushRestartInfos();
}

void Grabber::ShareNothing(bool takeLock) {
  SetGrabMode(GrabMode::kNone, takeLock);
  // Comes after the mode change, so that a grab arriving in between finds nothing shared and does
  // not set the capture up again.
  StopGrab();
  GrabManager* manager = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Extra shares have no owner and therefore broadcast nothing. The pointer is copied under the
    // mutex, as Stop may clear the member.
    if (owner_) manager = manager_;
  }
  if (manager) manager->BroadcastCurrentState();
}

void Grabber::OnScreenCaptureLost() {
  // The signal arrives queued, so the share may have ended in the meantime.
  if (GetGrabMode() == GrabMode::kNone) return;
  VLOG(kLogWarning) << "Grabber: the capture backend lost the shared screen, switching to audio only";
  ShareNothing(true);
}

bool Grabber::RepairScreenIndex(const DesktopGeometry& geometry) {
  // With two screens left, a shared index of 2 falls back to the primary screen, while 0 and 1 are
  // kept.
  if (sharedIndex_ >= 0 && sharedIndex_ < static_cast<int64_t>(geometry.screens.size())) {
    return false;
  }
  sharedIndex_ = geometry.primary_screen_index;
  announcePending_ = true;
  return true;
}

bool Grabber::RefreshGeometry(bool* sourceUnavailable) {
  DesktopGeometry fresh;
  if (!ReadCurrentDesktopGeometry(&fresh)) return false;

  if (mode_ == GrabMode::kDesktop) {
    // Runs before the announcement below, so that a screen which has gone is not announced by its
    // old index.
    RepairScreenIndex(fresh);
    if (DesktopGeometryDiffers(fresh, geometry_)) {
      emit UpdateInputHandlerMetricsSignal(fresh, ScreenAt(fresh, sharedIndex_));
      geometry_ = fresh;
      // The announcement just made already carries the current screen, so a pending one is settled
      // by it.
      announcePending_ = false;
    } else if (announcePending_) {
      emit UpdateInputHandlerMetricsSignal(geometry_, ScreenAt(geometry_, sharedIndex_));
      announcePending_ = false;
    }
    return true;
  }
  if (mode_ == GrabMode::kNone) {
    if (DesktopGeometryDiffers(fresh, geometry_)) geometry_ = fresh;
    return false;
  }

  if (mode_ == GrabMode::kScreenArea) RepairScreenIndex(fresh);
  if (DesktopGeometryDiffers(fresh, geometry_)) geometry_ = fresh;
  SharableResourceDescription d;
  d.kind = ResourceKind::kWindow;
  bool ok = false;
  if (mode_ == GrabMode::kScreenArea) {
    ok = AreaGeometry(&d);
  } else {
    ok = UpdateWindowGeometry(geometry_, &d, sourceUnavailable);
  }
  if (!ok) {
    // A minimised window keeps its share and its last description. AreaGeometry never sets this
    // flag, so an area whose centre is on no screen ends the share below.
    if (*sourceUnavailable) return true;
    // False because Grab already holds the mutex; Grab sends the queued restart message once it
    // has let go.
    ShareNothing(false);
    emit FallbackToShareNothingModeSignal();
    return false;
  }
  if (announcePending_ || d.screen_index != shared_.screen_index) {
    emit UpdateInputHandlerMetricsSignal(geometry_, d);
    announcePending_ = false;
    shared_ = d;
  } else if (d.width != shared_.width || d.height != shared_.height || d.left != shared_.left ||
             d.top != shared_.top ||
             (mode_ == GrabMode::kWindow && d.is_covered != shared_.is_covered)) {
    emit UpdateInputHandlerMetricsSignal(geometry_, d);
    shared_ = d;
  } else if (d != shared_) {
    // What differs here does not concern the receivers of the metrics, but the next GrabFrame is
    // given shared_ and needs it up to date.
    shared_ = d;
  }
  return true;
}

bool Grabber::AreaGeometry(SharableResourceDescription* d) {
  d->left = area_.left;
  d->top = area_.top;
  // Extreme rectangles span more than 32 bits; what does not fit is cut to the largest size.
  d->width = static_cast<int32_t>(std::min<int64_t>(int64_t{area_.right} - area_.left, INT32_MAX));
  d->height = static_cast<int32_t>(std::min<int64_t>(int64_t{area_.bottom} - area_.top, INT32_MAX));
  d->handle = sharedIndex_;
  d->kind = ResourceKind::kScreenArea;
  d->left_on_desktop = d->left - geometry_.x;
  d->top_on_desktop = d->top - geometry_.y;
  d->is_covered = false;
  return PlaceOnScreen(geometry_, d);
}

bool PlaceOnScreen(const DesktopGeometry& geometry, SharableResourceDescription* d) {
  const int32_t cx = d->left + d->width / 2;
  const int32_t cy = d->top + d->height / 2;
  d->screen_index = -1;
  const SharableResourceDescription* holder = nullptr;
  for (const SharableResourceDescription& s : geometry.screens) {
    // The right and bottom edges are exclusive, so with two 1920-wide screens side by side a
    // centre at x 1920 belongs to the second one only.
    if (cx >= s.left && cx < s.left + s.width && cy >= s.top && cy < s.top + s.height) {
      holder = &s;
      break;
    }
  }
  // The rectangle is left unclipped here, with screen_index at -1.
  if (!holder) return false;
  d->screen_index = holder->handle;
  // Left moves and the width shrinks by the same amount, so the right edge stays put. On a screen
  // at 0, left -100 and width 500 have their centre at 150 and become left 0 and width 400.
  if (d->left < holder->left) {
    d->width -= holder->left - d->left;
    d->left = holder->left;
  }
  if (d->left + d->width > holder->left + holder->width) d->width = holder->left + holder->width - d->left;
  if (d->top < holder->top) {
    d->height -= holder->top - d->top;
    d->top = holder->top;
  }
  if (d->top + d->height > holder->top + holder->height) {
    d->height = holder->top + holder->height - d->top;
  }
  // Computed again after the clipping, since left and top may have moved. The desktop origin can
  // be negative: left 100 with an origin of -1920 gives 2020.
  d->left_on_desktop = d->left - geometry.x;
  d->top_on_desktop = d->top - geometry.y;
  const auto position = static_cast<size_t>(d->screen_index);
  // The handle serves as a position in the list here; if it lies outside, the on-screen offsets
  // keep the values they came with.
  if (position < geometry.screens.size()) {
    d->left_on_screen = d->left - geometry.screens[position].left;
    d->top_on_screen = d->top - geometry.screens[position].top;
  }
  return true;
}

bool Grabber::UpdateWindowGeometry(const DesktopGeometry& geometry,
                                   SharableResourceDescription* description, bool* minimised) {
  // movement_ outlives the call, so the tracker can compare the window's rectangle with that of
  // earlier grabs.
  return ReadWindowDescription(sharedIndex_, geometry, &movement_, description, minimised);
}

void Grabber::MaskPrivateWindows(int32_t width, int32_t height,
                                 const SharableResourceDescription& d) {
  uint8_t* pixels = FrameBuffer();
  if (!pixels || width <= 0 || height <= 0 || d.width <= 0 || d.height <= 0) return;
  // A covered window's frame is read from its own pixmap, so rectangles of other windows on the
  // desktop do not apply to it.
  if (d.kind == ResourceKind::kWindow && d.is_covered) return;
  // Computed in 64 bits: 65536 by 65536 pixels at 4 bytes would wrap to 0 in 32 bits and pass.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 > FrameBufferSize()) return;

  // The private applications' windows, desktop pixels.
  std::vector<QRect> regions = PrivateAppsRegistry::Instance().PrivateRegions();
  std::vector<QRect> previous;
  // The regions of the previous masking are painted as well, so a window that moved between two
  // grabs is covered at both its old and its new place.
  previous.swap(previousPrivateRegions_);
  previousPrivateRegions_ = regions;
  if (regions.empty() && previous.empty()) return;

  FramePaintedOver();
  // The image wraps the frame buffer without copying it, so the painter writes straight into the
  // segment. Rows are taken as tightly packed, 4 bytes a pixel.
  QImage image(pixels, width, height, width * 4, QImage::Format_RGB32);
  const double sx = static_cast<double>(width) / d.width;
  const double sy = static_cast<double>(height) / d.height;
  auto map = [&](const QRect& r) {
    // Rounds outwards and adds a pixel on each side, so that scaling leaves no uncovered edge. At
    // a scale of 0.5 with left 0, x 101 and width 201 map to 50.5 and 100.5, are aligned to 50 and
    // 101, and end as 49 and 103.
    return QRectF((r.x() - d.left) * sx, (r.y() - d.top) * sy, r.width() * sx, r.height() * sy)
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1)
        .intersected(image.rect());
  };
  QPainter painter(&image);
  const QColor fill(45, 45, 45, 255);
  for (const std::vector<QRect>* list : {&previous, &regions}) {
    for (const QRect& r : *list) {
      const QRect mapped = map(r);
      if (mapped.isEmpty()) continue;
      FrameAreaMasked(mapped);
      painter.fillRect(mapped, fill);
    }
  }
  // Text needs the fonts of a GUI application.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  painter.setPen(QColor(200, 200, 200, 255));
  const QString hidden = QCoreApplication::translate("PrivateWindowBadge", "Hidden");
  // Labels follow in a loop of their own, so a later fill cannot cover one. They go on current
  // regions only, and only where the mapped rectangle is large enough.
  for (const QRect& r : regions) {
    const QRect mapped = map(r);
    if (mapped.width() > 120 && mapped.height() > 40) {
      painter.drawText(mapped, Qt::AlignCenter, hidden);
    }
  }
}

void Grabber::SendRestartInfo(GrabMode mode, int64_t index, const AreaRect* area) {
  // Only the main share is remembered: an extra share must not overwrite it.
  if (!owner_) return;
  Json::Value message(Json::objectValue);
  message["type"] = "set_grabber_restart_info";
  Json::Value data(Json::objectValue);
  data["grab_mode"] = GrabModeName(mode);
  data["grab_index"] = Json::Int64(index);
  if (mode == GrabMode::kDesktop) data["follow_mouse"] = followMouse_.load();
  if (area) {
    Json::Value rect(Json::objectValue);
    rect["left"] = area->left;
    rect["top"] = area->top;
    rect["right"] = area->right;
    rect["bottom"] = area->bottom;
    data["grab_rect"] = rect;
  }
  message["data"] = data;
  // The queue has no lock of its own, so the caller must hold the mutex.
  pendingRestartInfos_.push_back(std::move(message));
}

void Grabber::FlushRestartInfos(bool wait) {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  if (wait) {
    // Stop must not return while another thread is still sending, so it waits here and then sends
    // whatever is left itself.
    restartInfosSent_.wait(lock, [this] { return !sendingRestartInfos_; });
  } else if (sendingRestartInfos_) {
    return;  // the thread that sends takes these too, after its own, in order
  }
  // Admits one sender at a time, which keeps the messages in order although the mutex is released
  // while they are sent.
  sendingRestartInfos_ = true;
  // Checked again after each batch because other threads can queue more while the mutex is free.
  while (!pendingRestartInfos_.empty()) {
    std::vector<Json::Value> batch;
    batch.swap(pendingRestartInfos_);
    // Gives up one level of the recursive mutex only; a caller that held it as well would keep
    // grabs waiting for the pipe.
    lock.unlock();
    // May block up to the pipe's limits: never under the mutex that every grab takes.
    for (const Json::Value& message : batch) {
      Json::Value reply;
      // The result is not looked at: a message that fails to go out is dropped, not queued again.
      SendPipeRequest(kServicePipe, message, &reply);
    }
    lock.lock();
  }
  sendingRestartInfos_ = false;
  restartInfosSent_.notify_all();
}

