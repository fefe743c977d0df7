#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include "common/foundation/json-meta-type.h"

#include "gui/capture/sharing-types.h"

class GrabManager;
class PrivateWindowHooks;
// Defined beside the hooks, which only the platform file knows.
struct PrivateWindowHooksDeleter {
  void operator()(PrivateWindowHooks* hooks) const;
};

// The dashed outline around a private window; click-through.
class PrivateWindowMarker : public QWidget {
  Q_OBJECT

 public:
  explicit PrivateWindowMarker(QWidget* parent = nullptr);
  ~PrivateWindowMarker() override;
  void SetHidden(bool hidden);
  bool Hidden() const { return hidden_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool hidden_ = true;
};

// The pill at a private window's lower right: "Hidden ▾" or "Visible ▾"; a click opens the menu
// that reveals or hides the application for this session.
class PrivateWindowBadge : public QWidget {
  Q_OBJECT

 public:
  explicit PrivateWindowBadge(const std::string& application_id, QWidget* parent = nullptr);
  ~PrivateWindowBadge() override;
  void SetHidden(bool hidden);
  bool Hidden() const { return hidden_; }
  QString Text() const;
  QSize sizeHint() const override;
  const std::string& ApplicationId() const { return applicationId_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string applicationId_;
  bool hidden_ = true;
};

// Outlines and badges over the windows of private applications while the local user shares
// and is in a call, refreshed every 250 ms and at once after a change of the active window or
// of the stacking order. Main thread only.
class PrivateWindowMarkers : public QObject {
  Q_OBJECT

 public:
  struct Pair {
    PrivateWindowMarker* outline = nullptr;
    PrivateWindowBadge* badge = nullptr;
  };

  explicit PrivateWindowMarkers(QObject* parent = nullptr);
  ~PrivateWindowMarkers() override;

  void SetGrabManager(GrabManager* grab_manager) { grabManager_ = grab_manager; }
  // Queues one refresh while active; further requests before it runs add nothing.
  void RequestRefresh();
  bool Active() const { return timer_.isActive(); }
  const std::map<int64_t, Pair>& Markers() const { return markers_; }
  int RefreshCount() const { return refreshCount_; }

  // Desktop pixels to Qt's logical pixels through the screen holding the centre.
  static QRect WindowRectToLogical(const QRect& rect);
  struct ScreenInfo {
    QRect geometry;  // logical
    double ratio = 1;
  };
  static QRect WindowRectToLogical(const QRect& rect, const std::vector<ScreenInfo>& screens);
  // Where a badge of `size` goes for the outline `rect`; `availableBottom`: the last row of the
  // available area of the screen under the rectangle's centre, when there is one.
  static QPoint BadgePosition(const QRect& rect, const QSize& size,
                              std::optional<int> availableBottom);

 public slots:
  void GrabberModeChanged(GrabMode grab_mode);
  void InCallStatusChanged(const Json::Value& status);
  void Refresh();

 private:
  void UpdateActive();
  void ClearMarkers();

  QTimer timer_;
  bool refreshPending_ = false;
  GrabManager* grabManager_ = nullptr;
  bool windowShared_ = false;
  bool sharing_ = false;
  bool inCall_ = false;
  std::map<int64_t, Pair> markers_;
  std::unique_ptr<PrivateWindowHooks, PrivateWindowHooksDeleter> hooks_;
  int refreshCount_ = 0;

  friend void InstallPrivateWindowHooks(PrivateWindowMarkers* markers);
  friend void RemovePrivateWindowHooks(PrivateWindowMarkers* markers);
};

// The root's PropertyNotify on _NET_ACTIVE_WINDOW and _NET_CLIENT_LIST_STACKING: the active
// window or the stacking order changed. One process-wide receiver: a later installation
// replaces it.
void InstallPrivateWindowHooks(PrivateWindowMarkers* markers);
void RemovePrivateWindowHooks(PrivateWindowMarkers* markers);
