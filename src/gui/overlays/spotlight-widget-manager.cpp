/*
 * Turns clicks given in desktop pixels into short-lived ripple windows and keeps the list of those
 * still playing. AddSpotlight places a click on a screen, applies the limits, starts the ripple
 * and reports it added; the ripple's finished signal leads to SpotlightMovieFinished, which takes
 * it off the list and reports it removed. Hiding changes visibility but not the timers, so hidden
 * ripples still run out. Ripples have no parent, so this class deletes them itself.
 */
#include "gui/overlays/spotlight-widget-manager.h"

#include <cmath>

#include <QGuiApplication>
#include <QScreen>

#include "common/foundation/log-message.h"
#include "gui/overlays/spotlight-widget-linux.h"
#include "gui/toolkit/overlay-window-linux.h"

SpotlightWidgetManager::SpotlightWidgetManager() {
  VLOG(kLogVerbose) << "SpotlightWidgetManager: create";
}

SpotlightWidgetManager::~SpotlightWidgetManager() {
  VLOG(kLogVerbose) << "SpotlightWidgetManager: destroy";
  QList<SpotlightWidget*> spotlights;
  // Emptying the member first means that a slot reached from the removed signal finds no ripples
  // here, rather than pointers that are being deleted.
  spotlights.swap(spotlights_);
  for (SpotlightWidget* spotlight : spotlights) {
    spotlight->Stop();
    emit SpotlightWidgetRemovedSignal(spotlight->winId(), spotlight->SessionToken());
    delete spotlight;
  }
}

SpotlightWidgetManager::Logical SpotlightWidgetManager::DesktopToLogical(double x, double y) {
  // Desktop pixels put the primary monitor at the origin; the screens are in root pixels.
  const QPoint origin = overlaywindow::DesktopOriginInRoot();
  x += origin.x();
  y += origin.y();
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect logical = screen->geometry();
    const double ratio = screen->devicePixelRatio();
    const double left = logical.left();
    const double top = logical.top();
    // The far edges are excluded, so a pixel on the border of two adjoining screens belongs to one
    // of them.
    if (x < left || y < top || x >= left + logical.width() * ratio ||
        y >= top + logical.height() * ratio) {
      continue;
    }
    Logical point;
    point.found = true;
    // Only the offset within the screen is divided, since left is already in root pixels: with
    // left 1920 and ratio 2, x = 2021.7 gives 1920 + trunc(101 / 2) = 1970.
    point.x = left + std::trunc(std::trunc(x - left) / ratio);
    point.y = top + std::trunc(std::trunc(y - top) / ratio);
    point.ratio = ratio;
    return point;
  }
  return Logical();
}

void SpotlightWidgetManager::AddSpotlight(const QString& session_token, int btn, double x,
                                          double y) {
  if (btn != 1 && btn != 3) {
    VLOG(kLogVerbose) << "SpotlightWidgetManager: could not add spotlight widget, button is unknown "
                      << btn;
    return;
  }
  const Logical point = DesktopToLogical(x, y);
  if (!point.found) return;
  // Checked before the new ripple is made, so a participant's ninth and the thirty-third in all
  // are dropped until an earlier one ends.
  if (spotlights_.size() >= kMaximumLive ||
      CountSpotlights(session_token) >= kMaximumPerParticipant) {
    // Session tokens stay out of the log.
    VLOG(kLogVerbose) << "SpotlightWidgetManager: click dropped, " << CountSpotlights(session_token)
                      << " ripples of this participant and " << spotlights_.size()
                      << " in all still play";
    return;
  }
  auto* spotlight = new SpotlightWidgetLinux(session_token, btn, nullptr, point.x, point.y);
  connect(spotlight, &SpotlightWidget::SpotlightMovieFinishedSignal, this,
          &SpotlightWidgetManager::SpotlightMovieFinished);
  if (excluded_from_capture_) spotlight->SetExcludedFromCapture(true);
  spotlights_.append(spotlight);
  // Every ripple plays its timeline, so one made while hidden still ends and is removed.
  if (hide_.Any()) {
    spotlight->PlayHidden();
  } else {
    spotlight->Play();
  }
  emit SpotlightWidgetAddedSignal(spotlight->winId(), session_token);
}

int SpotlightWidgetManager::CountSpotlights(const QString& session_token) const {
  int count = 0;
  for (const SpotlightWidget* spotlight : spotlights_) {
    if (spotlight->SessionToken() == session_token) ++count;
  }
  return count;
}

void SpotlightWidgetManager::ApplyHidden() {
  // Taken from the flags as a whole, not from the one just changed. A ripple shown again appears
  // at the picture its timer has reached meanwhile.
  const bool hidden = hide_.Any();
  for (SpotlightWidget* spotlight : spotlights_) spotlight->setHidden(hidden);
}

void SpotlightWidgetManager::SetPaused(bool paused) {
  if (OverlayHideFlags::Change(hide_.paused, paused)) ApplyHidden();
}

void SpotlightWidgetManager::SetHiddenByGrabberMode(bool hidden) {
  if (OverlayHideFlags::Change(hide_.grabberMode, hidden)) ApplyHidden();
}

void SpotlightWidgetManager::SetMiceHiddenFromOS(bool hidden) {
  if (OverlayHideFlags::Change(hide_.miceHiddenFromOS, hidden)) ApplyHidden();
}

void SpotlightWidgetManager::SetExcludedFromCapture(bool excluded) {
  if (excluded == excluded_from_capture_) return;
  excluded_from_capture_ = excluded;
  for (SpotlightWidget* spotlight : spotlights_) spotlight->SetExcludedFromCapture(excluded);
}

void SpotlightWidgetManager::SetDesktopGeometry(const DesktopGeometry& geometry) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    screens_ = geometry.screens;
  }
  VLOG(kLogVerbose) << "SpotlightWidgetManager: desktop geometry of " << geometry.screens.size()
                    << " screens";
}

void SpotlightWidgetManager::SpotlightMovieFinished(const QString& session_token) {
  auto* spotlight = qobject_cast<SpotlightWidget*>(sender());
  // A direct call has no sender, and a ripple already taken off the list has no index; both end
  // here.
  const qsizetype index = spotlights_.indexOf(spotlight);
  if (!spotlight || index < 0) return;
  // Off the list before the signal goes out, so a slot that calls CountSpotlights no longer counts
  // it.
  spotlights_.removeAt(index);
  spotlight->Stop();
  emit SpotlightWidgetRemovedSignal(spotlight->winId(), session_token);
  // The signal is still being emitted by the ripple: it goes once control returns.
  spotlight->deleteLater();
}
