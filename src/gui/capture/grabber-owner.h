#pragma once

#include <QObject>

#include "gui/capture/sharing-types.h"

// What the owner of the main share's grabber (the tray application, which lives above the
// capture) hears from it. The grabber calls these through connections whose context is
// OwnerContext(), so a notice raised on a pipe thread arrives queued on the owner's thread.
class GrabberOwner {
 public:
  // The object whose thread receives the notices; it outlives the grabber.
  virtual QObject* OwnerContext() = 0;
  // Relays for the input controller: whether the pointers follow a share, and whether the
  // shared window is minimised.
  virtual void RelayShowMiceOnGrabberModeChanged(bool cond) = 0;
  virtual void RelayVideoSourceNotAvailable(bool not_available) = 0;
  virtual void ShowFallbackToShareNothingModeNotification() = 0;
  virtual void ShowScreenCaptureLostNotification(int width, int height) = 0;
  virtual void UpdateInputHandlerMetrics(DesktopGeometry desktop_geometry,
                                         SharableResourceDescription resource_description) = 0;

 protected:
  ~GrabberOwner() = default;
};
