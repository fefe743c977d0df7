#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QTimer>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/images/cursor-images.h"
#include "common/foundation/json-meta-type.h"
#include "gui/viewer/cursor-overlay.h"

class QScrollArea;
class ScreenShareView;
class SharePausedOverlay;
class SpinnerWidget;

// A window of its own showing one screen shared in the viewed session: frames scaled to fit or
// at original size with a zoom, a spinner until the first frame, the participants' cursors and
// drawings over the picture, the paused overlay, the pointer that fits the interaction mode, and
// the viewer's mouse on the picture turned into input events. The manager feeds and closes it;
// the window never talks to the core.
class ScreenShareWindow : public QWidget {
  Q_OBJECT

 public:
  // Mouse moves leave at most once per this many milliseconds; the newest follows.
  static constexpr int kMoveIntervalMs = 10;
  // How long BringToFront keeps the window above all others.
  static constexpr int kAboveOthersMs = 1000;
  // Milliseconds of a monotonic clock.
  using Clock = std::function<qint64()>;

  explicit ScreenShareWindow(const QString& presenter_name, QWidget* parent = nullptr);
  ~ScreenShareWindow() override;

  // The pixels (B, G, R, A, rows without padding) need to stay valid only during the call.
  void UpdateFrame(uint32_t width, uint32_t height, const uchar* pixels);
  void SetTitle(const QString& name);
  void ShowSpinner();
  // None empties the presenter's shape; a picture with a tool name is the drawing tool's.
  void SetCursorShape(const std::optional<PointerLook>& picture);
  void SetCursors(const std::vector<RemoteCursor>& cursors, const QString& display_mode,
                  double reference_width);
  void SetSpotlights(const std::vector<RemoteSpotlight>& spotlights);
  void SetDrawing(const std::vector<DrawingPoint>& drawing, bool fades);
  void BringToFront();
  // Closes without ClosedByUserSignal.
  void CloseSilently();

  const Json::Value& InteractionMode() const { return interactionMode_; }
  const Json::Value& Restriction() const { return restriction_; }
  const QString& PresenterName() const { return presenterName_; }
  bool OriginalSizeShown() const { return originalSize_; }
  int Zoom() const { return zoom_; }
  // Width x height x zoom / 100 / device pixel ratio, rounded.
  QSize OriginalSize() const;

  // For tests and the benchmark: the parts as they are now.
  ScreenShareView* View() const { return view_; }
  QScrollArea* ScrollArea() const { return scrollArea_; }
  SpinnerWidget* Spinner() const { return spinner_; }
  SharePausedOverlay* PausedOverlay() const { return pausedOverlay_; }
  CursorOverlay* Overlay() const { return overlay_; }
  // The time source of the move throttle (an elapsed timer of its own until set).
  void SetClock(Clock clock);

 signals:
  void ClosedByUserSignal();
  void MouseInputSignal(const Json::Value& input);
  void ActiveChangedSignal(bool active);
  void QualityAskedSignal(const QString& quality);
  void QualityShownSignal(const QString& quality);
  void RestrictionChangedSignal(const Json::Value& restriction);

 public slots:
  void ToggleFullscreen();
  void ScaleToFit();
  void ShowOriginalSize(unsigned int zoom);
  void SetInteractionMode(const Json::Value& mode);
  void AskQuality(const QString& quality);
  void ShowQuality(const QString& quality);
  void SetRestriction(const Json::Value& restriction);

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateLayout();
  void UpdateCursor();
  void CentreSpinner();
  // Fractions of the view, clamped to 0..1.
  Json::Value Position(const QPointF& position) const;
  void HandleMouse(QEvent* event);
  void ThrottleMove(const Json::Value& move);
  void SendPendingMove();
  qint64 Now() const;

  ScreenShareView* view_ = nullptr;
  QScrollArea* scrollArea_ = nullptr;
  bool originalSize_ = false;
  int zoom_ = 100;
  Json::Value interactionMode_;
  Json::Value restriction_;
  CursorOverlay* overlay_ = nullptr;
  std::optional<PointerLook> shapeCursor_;
  std::optional<PointerLook> toolCursor_;
  SpinnerWidget* spinner_ = nullptr;
  SharePausedOverlay* pausedOverlay_ = nullptr;
  QString presenterName_;
  uint32_t frameWidth_ = 0;
  uint32_t frameHeight_ = 0;
  bool closedByProgram_ = false;
  std::optional<qint64> lastMoveTime_;
  QTimer moveTimer_;
  Json::Value pendingMove_;
  Clock clock_;
  QTimer aboveOthersTimer_;
};
