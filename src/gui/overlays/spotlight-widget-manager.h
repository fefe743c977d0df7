#pragma once

#include <mutex>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include "common/platform/x11/desktop-geometry.h"
#include "gui/overlays/overlay-hide-flags.h"

class SpotlightWidget;

// One ripple per spotlight click, live until its timeline ends; all hidden while the overlays
// are paused or hidden.
class SpotlightWidgetManager : public QObject {
  Q_OBJECT

 public:
  // Clicks beyond these are dropped: a flood must not pile windows up.
  static constexpr int kMaximumPerParticipant = 8;
  static constexpr int kMaximumLive = 32;

  struct Logical {
    bool found = false;
    double x = 0;
    double y = 0;
    double ratio = 1;
  };

  SpotlightWidgetManager();
  // Deletes the live ripples, each reported removed first.
  ~SpotlightWidgetManager() override;

  // btn 1 left, 3 right; x, y in desktop pixels.
  void AddSpotlight(const QString& session_token, int btn, double x, double y);
  int CountSpotlights(const QString& session_token) const;
  void SetPaused(bool paused);
  void SetHiddenByGrabberMode(bool hidden);
  void SetMiceHiddenFromOS(bool hidden);
  void SetExcludedFromCapture(bool excluded);
  void SetDesktopGeometry(const DesktopGeometry& geometry);

  // Desktop pixels to the logical position on the application's screen holding them.
  static Logical DesktopToLogical(double x, double y);

  const QList<SpotlightWidget*>& Spotlights() const { return spotlights_; }

 signals:
  void SpotlightWidgetAddedSignal(WId window, const QString& session_token);
  void SpotlightWidgetRemovedSignal(WId window, const QString& session_token);

 public slots:
  void SpotlightMovieFinished(const QString& session_token);

 private:
  void ApplyHidden();

  QList<SpotlightWidget*> spotlights_;
  OverlayHideFlags hide_;
  bool excluded_from_capture_ = false;
  std::vector<SharableResourceDescription> screens_;
  mutable std::mutex mutex_;
};
