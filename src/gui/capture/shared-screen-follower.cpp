/*
 * Turns cursor positions into a decision to move the main share to another screen. OnCursorMoved
 * records the candidate in pendingScreen_ and starts a one-shot timer; when it fires,
 * OnDwellElapsed checks the conditions again and asks the sharing model to switch. SetScreens must
 * supply at least two screens before anything is followed.
 */
#include "gui/capture/shared-screen-follower.h"

#include "common/foundation/log-message.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/sharing-info.h"
#include "gui/capture/sharing-model.h"

// The cast selects the other constructor, as a bare nullptr would fit both. With no grab manager,
// grabber_ stays null, the shared index is -1 and nothing is followed.
SharedScreenFollower::SharedScreenFollower(GrabManager* grab_manager,
                                           SharedResourceManager* sharing_model, QObject* parent)
    : SharedScreenFollower(static_cast<MainShareGrabber*>(nullptr), sharing_model, parent) {
  if (grab_manager) {
    ownGrabber_ = std::make_unique<GrabManagerShareGrabber>(grab_manager);
    grabber_ = ownGrabber_.get();
  }
}

SharedScreenFollower::SharedScreenFollower(MainShareGrabber* grabber,
                                           SharedResourceManager* sharing_model, QObject* parent)
    : QObject(parent), grabber_(grabber), sharingModel_(sharing_model) {
  dwellTimer_.setSingleShot(true);
  dwellTimer_.setInterval(kDwellMs);
  connect(&dwellTimer_, &QTimer::timeout, this, &SharedScreenFollower::OnDwellElapsed);
}

// Defined here because the header only forward-declares MainShareGrabber, and the unique_ptr needs
// the full type to delete it.
SharedScreenFollower::~SharedScreenFollower() = default;

int64_t SharedScreenFollower::SharedScreenIndex() const {
  return grabber_ ? grabber_->GetSharedScreenIndex() : -1;
}

bool SharedScreenFollower::ShouldFollow() const {
  return !suspended_ && grabber_ && grabber_->IsFollowMouse() &&
         grabber_->GetGrabMode() == GrabMode::kDesktop && screens_.size() >= 2;
}

int SharedScreenFollower::ScreenIndexAt(double x, double y) const {
  for (size_t i = 0; i < screens_.size(); ++i) {
    // Adds the width instead of using QRect::right(), which is 1919 for a 1920-wide screen at 0
    // and would lose x = 1919.5.
    const QRect& s = screens_[i];
    // Right and bottom edges belong to the next screen.
    if (s.left() <= x && x < double(s.left()) + s.width() && s.top() <= y &&
        y < double(s.top()) + s.height()) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void SharedScreenFollower::OnCursorMoved(double x, double y) {
  if (!ShouldFollow()) return;
  const int64_t shared = SharedScreenIndex();
  const int destination = ScreenIndexAt(x, y);
  // Returning to the shared screen, or entering a gap between screens, cancels the dwell.
  if (destination == -1 || destination == shared) {
    pendingScreen_ = -1;
    dwellTimer_.stop();
    return;
  }
  // Still on the screen it is waiting on: the dwell counts from the arrival.
  if (destination == pendingScreen_) return;
  pendingScreen_ = destination;
  // Restarts a running timer: after 300 ms on one screen, moving to another begins a full 500 ms
  // there.
  dwellTimer_.start();
}

void SharedScreenFollower::OnDwellElapsed() {
  // The mode, the follow setting or the shared screen may have changed during the dwell.
  if (!ShouldFollow()) {
    pendingScreen_ = -1;
    return;
  }
  const int pending = pendingScreen_;
  // Cleared before the checks below, so a later move on the same screen can start a new dwell.
  pendingScreen_ = -1;
  if (pending == -1 || pending == SharedScreenIndex()) return;
  if (sharingModel_ && sharingModel_->IsScreenSharedAsExtra(pending)) return;
  VLOG(kLogInfo) << "SharedScreenFollower: the cursor stays on screen " << pending
                 << ", the share follows it";
  if (sharingModel_) sharingModel_->FollowToScreen(pending);
}

void SharedScreenFollower::SetScreens(const DesktopGeometry& geometry) {
  screens_.clear();
  for (const SharableResourceDescription& screen : geometry.screens) {
    screens_.emplace_back(screen.left, screen.top, screen.width, screen.height);
  }
  // The pending index refers to the old list and may mean a different screen in the new one.
  pendingScreen_ = -1;
  dwellTimer_.stop();
}

void SharedScreenFollower::SetSuspended(bool suspended) {
  // Resuming restores no earlier dwell; the next cursor move starts afresh.
  suspended_ = suspended;
  if (suspended) {
    pendingScreen_ = -1;
    dwellTimer_.stop();
  }
}
