#pragma once

#include <map>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "common/platform/x11/desktop-geometry.h"

class AnnotationWidget;

// A screen as the overlays convert desktop pixels: Qt's logical geometry and its device pixel
// ratio. Its desktop rectangle starts at the logical top-left and spans the logical size times
// the ratio.
struct LogicalScreen {
  QRect geometry;
  double ratio = 1;
};

struct LogicalPoint {
  bool found = false;
  double lx = 0;
  double ly = 0;
  double ratio = 0;
};

// The first screen whose desktop rectangle holds (x, y) converts it; none: found is false.
// (x, y) is in the screens' own space (on X11, root pixels).
LogicalPoint DesktopToLogicalOn(const std::vector<LogicalScreen>& screens, double x, double y);
// The application's screens, in Qt's order.
std::vector<LogicalScreen> ApplicationScreens();

// The transparent window over one shared resource that shows every participant's drawing, one
// canvas per session token ("0" is the local user). Routes the drawing events to the canvases,
// maps desktop pixels to its own coordinates, and reports each operation with the position as
// fractions of its size, so viewers can replay it. A participant's canvas is made at its first
// pen or eraser sample and let go once its drawing is gone (wiped after the fade, or cleared)
// and nothing waits on it: a full-screen bitmap each for hundreds of participants who never
// draw would freeze the host. Main thread only.
class AnnotationOverlay : public QWidget {
  Q_OBJECT

 public:
  explicit AnnotationOverlay(QWidget* parent = nullptr);
  ~AnnotationOverlay() override;

  virtual void UpdateGeometry(const DesktopGeometry& desktop_geometry,
                              const SharableResourceDescription& resource);
  virtual void SetExcludedFromCapture(bool excluded);
  virtual void ShowOverlay() = 0;
  virtual void HideOverlay() = 0;

  bool ReadFadeAwaySetting();
  void AddWidget(const QString& session_token, const QColor& colour);
  void ShowOnCurrentResource();
  void Shutdown();

  // Desktop pixels to Qt's logical coordinates through the application's screens.
  LogicalPoint DesktopToLogical(double x, double y) const;
  // Desktop pixels to the overlay's own coordinates; false for a point on no screen.
  bool MapFromDesktop(int x, int y, QPoint* local) const;
  QPointF NormalizedPosition(const QPointF& p) const;

  const SharableResourceDescription& Resource() const { return resource_; }
  bool FadeAway() const { return fade_away_; }
  // The canvas of `session_token`; null when it has none (it has not drawn, or its drawing is
  // gone).
  AnnotationWidget* Canvas(const QString& session_token) const;
  std::vector<AnnotationWidget*> Canvases() const;
  bool HasParticipant(const QString& session_token) const;

 public slots:
  virtual void GrabInput(bool grab) = 0;
  void RemoveWidget(const QString& session_token);
  void Draw(const QString& session_token, int x, int y);
  void Erase(const QString& session_token, int x, int y);
  void EraseWholeDrawing(const QString& session_token);
  void EraseHostWholeDrawing();
  void EraseAllDrawings();
  void FadeAwayDrawings(bool fade);
  void StopDrawing(const QString& session_token);

 signals:
  void DrawStartedSignal(const QString& session_token);
  void DrawStoppedSignal(const QString& session_token);
  void DrawingOperationSignal(const QString& session_token, const QString& operation,
                              const QPointF& position, double width, const QColor& color);

 protected:
  // Desktop pixels are the platform's screen space shifted by this offset (on X11 the primary
  // monitor's root position); added before the screens convert a point.
  virtual QPoint DesktopOffset() const { return {}; }
  // A new canvas, before its first sample.
  virtual void CanvasAdded(AnnotationWidget* /*canvas*/) {}

 private:
  struct Participant {
    QColor colour;
    QPointer<AnnotationWidget> canvas;
    // A canvas was made and not let go: a null one was deleted behind the overlay's back.
    bool made = false;
  };
  enum class Failure { kDraw, kErase, kEraseWhole, kStop };
  // The participant of `session_token`, or null after logging why `failure` cannot be done.
  Participant* ParticipantFor(const QString& session_token, Failure failure);
  AnnotationWidget* MakeCanvas(const QString& session_token, Participant* participant);
  // The drawing is gone and nothing waits on the canvas: its memory goes with it.
  void LetGo(const QString& session_token);
  void AddPoint(const QString& session_token, int x, int y, bool eraser);
  void EmitDrawingOperation(const QString& session_token, const QString& operation,
                            const QPointF& point, double width);

  SharableResourceDescription resource_;
  std::map<QString, Participant> participants_;
  bool fade_away_ = true;
};
