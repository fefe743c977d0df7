#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QObject>
#include <QRect>
#include <QTimer>

#include "gui/capture/sharing-types.h"

class GrabManager;
class MainShareGrabber;
class SharedResourceManager;

// Moves a whole-screen share that follows the mouse to the screen on which the local user's
// cursor comes to rest: the cursor has to stay 500 ms on one other screen, so passing over a
// screen does nothing. Main thread only.
class SharedScreenFollower : public QObject {
  Q_OBJECT

 public:
  SharedScreenFollower(GrabManager* grab_manager, SharedResourceManager* sharing_model,
                       QObject* parent = nullptr);
  // The same over any view of the main share's grabber manager; not owned.
  SharedScreenFollower(MainShareGrabber* grabber, SharedResourceManager* sharing_model,
                       QObject* parent = nullptr);
  ~SharedScreenFollower() override;

  // Every position of the local user's cursor, virtual-desktop pixels.
  void OnCursorMoved(double x, double y);
  void SetScreens(const DesktopGeometry& geometry);
  // True while a participant other than the local user holds the input.
  void SetSuspended(bool suspended);
  int64_t SharedScreenIndex() const;

  static constexpr int kDwellMs = 500;

 private slots:
  void OnDwellElapsed();

 private:
  bool ShouldFollow() const;
  int ScreenIndexAt(double x, double y) const;

  std::unique_ptr<MainShareGrabber> ownGrabber_;
  MainShareGrabber* grabber_;
  SharedResourceManager* sharingModel_;
  QTimer dwellTimer_;
  std::vector<QRect> screens_;
  int pendingScreen_ = -1;
  bool suspended_ = false;
};
