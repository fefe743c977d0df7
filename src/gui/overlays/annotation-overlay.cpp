/*
 * Routes each participant's pen and eraser samples to that participant's canvas and reports the
 * operations in coordinates that do not depend on the overlay's size. A sample passes the
 * participant lookup, then the mapping from desktop pixels, and only then is a canvas made if
 * there is none; the point the canvas returns is normalised and emitted. An emptied canvas signals
 * back and is dropped while its participant entry stays, so the next sample starts a new one.
 * AddWidget has to come before a token's first sample, and UpdateGeometry before positions can be
 * mapped to the resource.
 */
#include "gui/overlays/annotation-overlay.h"

#include <cmath>

#include <QGuiApplication>
#include <QScreen>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/overlays/annotation-widget.h"

LogicalPoint DesktopToLogicalOn(const std::vector<LogicalScreen>& screens, double x, double y) {
  for (const LogicalScreen& screen : screens) {
    const double left = screen.geometry.left();
    const double top = screen.geometry.top();
    const double right = left + screen.geometry.width() * screen.ratio;
    const double bottom = top + screen.geometry.height() * screen.ratio;
    // Right and bottom edges are exclusive, so at ratio 1 a point on the seam between two
    // neighbouring screens belongs to just one of them.
    if (x < left || x >= right || y < top || y >= bottom) continue;
    LogicalPoint point;
    point.found = true;
    point.ratio = screen.ratio;
    // Only the distance from the screen's corner is divided, as the corner itself is already
    // logical. With left 1920 and ratio 1.5, x = 2221 gives 1920 + trunc(301 / 1.5) = 2120.
    point.lx = left + std::trunc(std::trunc(x - left) / screen.ratio);
    point.ly = top + std::trunc(std::trunc(y - top) / screen.ratio);
    return point;
  }
  return {};
}

std::vector<LogicalScreen> ApplicationScreens() {
  std::vector<LogicalScreen> screens;
  for (QScreen* screen : QGuiApplication::screens())
    screens.push_back({screen->geometry(), screen->devicePixelRatio()});
  return screens;
}

// The window must not take the keyboard from the application being shared: it shows without
// activation and accepts no focus.
AnnotationOverlay::AnnotationOverlay(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
}

AnnotationOverlay::~AnnotationOverlay() {
  // Deleted while the map still exists; QWidget would delete its children only after this class's
  // members are gone.
  for (auto& [token, participant] : participants_) delete participant.canvas.data();
  participants_.clear();
}

bool AnnotationOverlay::ReadFadeAwaySetting() {
  const Json::Value fade = ConfigManager::Instance()->Setting("drawing", "automatically_fade_away");
  // A missing or non-boolean setting counts as fading on.
  fade_away_ = fade.isBool() ? fade.asBool() : true;
  return true;
}

void AnnotationOverlay::AddWidget(const QString& session_token, const QColor& colour) {
  Participant& participant = participants_[session_token];
  // Callers remove a token first; a canvas left over would stay on the screen for good.
  delete participant.canvas.data();
  // Back to the state of a participant who has not drawn: no canvas, and made is false so that
  // ParticipantFor does not take the null pointer for a loss.
  participant = Participant{colour, nullptr, false};
}

AnnotationWidget* AnnotationOverlay::MakeCanvas(const QString& session_token,
                                                Participant* participant) {
  auto* canvas = new AnnotationWidget(session_token, participant->colour, fade_away_, this);
  connect(canvas, &AnnotationWidget::DrawStartedSignal, this,
          &AnnotationOverlay::DrawStartedSignal);
  connect(canvas, &AnnotationWidget::DrawStoppedSignal, this,
          &AnnotationOverlay::DrawStoppedSignal);
  connect(canvas, &AnnotationWidget::EmptiedSignal, this, &AnnotationOverlay::LetGo);
  participant->canvas = canvas;
  participant->made = true;
  // Every canvas starts at the overlay's origin and has its size, so a point mapped to the overlay
  // needs no further shift.
  canvas->move(0, 0);
  canvas->setFixedSize(size());
  // Comes after placing and sizing, so the subclass sees the canvas at its final size.
  CanvasAdded(canvas);
  return canvas;
}

void AnnotationOverlay::LetGo(const QString& session_token) {
  auto it = participants_.find(session_token);
  if (it == participants_.end() || !it->second.canvas) return;
  AnnotationWidget* canvas = it->second.canvas.data();
  // Pointer and flag are reset together. With made left true, ParticipantFor would treat the
  // canvas as deleted elsewhere and refuse this participant's further samples.
  it->second.canvas = nullptr;
  it->second.made = false;
  // The canvas lives on until the event loop deletes it. Signals are matched by token, so a late
  // one from it could otherwise let go of a newer canvas of the same participant.
  disconnect(canvas, nullptr, this, nullptr);
  canvas->hide();
  // Often said from inside one of the canvas's own slots.
  canvas->deleteLater();
}

void AnnotationOverlay::RemoveWidget(const QString& session_token) {
  auto it = participants_.find(session_token);
  if (it == participants_.end()) {
    VLOG(kLogError) << "AnnotationOverlay: can't remove widget, user "
                    << session_token.toStdString() << " has no widget";
    return;
  }
  AnnotationWidget* canvas = it->second.canvas.data();
  // The entry goes before the clear is emitted, so that operation carries an invalid colour. The
  // canvas pointer is read first because erasing destroys the QPointer holding it.
  participants_.erase(it);
  if (canvas) {
    disconnect(canvas, nullptr, this, nullptr);
    delete canvas;
  }
  EmitDrawingOperation(session_token, "clear", QPointF(0, 0), 0);
}

AnnotationWidget* AnnotationOverlay::Canvas(const QString& session_token) const {
  auto it = participants_.find(session_token);
  return it == participants_.end() ? nullptr : it->second.canvas.data();
}

// Returns a copy, so a caller can loop over it while LetGo drops canvases; the pointers stay valid
// meanwhile because LetGo defers the deletion.
std::vector<AnnotationWidget*> AnnotationOverlay::Canvases() const {
  std::vector<AnnotationWidget*> canvases;
  for (const auto& [token, participant] : participants_)
    if (participant.canvas) canvases.push_back(participant.canvas.data());
  return canvases;
}

bool AnnotationOverlay::HasParticipant(const QString& session_token) const {
  return participants_.count(session_token) > 0;
}

AnnotationOverlay::Participant* AnnotationOverlay::ParticipantFor(const QString& session_token,
                                                                  Failure failure) {
  auto it = participants_.find(session_token);
  const bool absent = it == participants_.end();
  // A participant who has not drawn has no canvas yet: only one deleted elsewhere is missing.
  if (!absent && !(it->second.made && !it->second.canvas)) return &it->second;
  const std::string token = session_token.toStdString();
  if (failure == Failure::kStop) {
    VLOG(kLogError) << "AnnotationOverlay: StopDrawing user " << token
                    << (absent ? " has no widget" : " null widget");
    return nullptr;
  }
  const char* what = failure == Failure::kDraw    ? "draw"
                     : failure == Failure::kErase ? "erase drawing"
                                                  : "erase whole drawing";
  VLOG(kLogVerbose) << "AnnotationOverlay: can't " << what << ", user " << token
                    << (absent ? " has no widget" : " widget is null");
  return nullptr;
}

void AnnotationOverlay::Draw(const QString& session_token, int x, int y) {
  AddPoint(session_token, x, y, false);
}

void AnnotationOverlay::Erase(const QString& session_token, int x, int y) {
  AddPoint(session_token, x, y, true);
}

void AnnotationOverlay::AddPoint(const QString& session_token, int x, int y, bool eraser) {
  Participant* participant =
      ParticipantFor(session_token, eraser ? Failure::kErase : Failure::kDraw);
  if (!participant) return;
  QPoint local;
  // A point on no screen is dropped before a canvas is made: it costs no bitmap and reports
  // nothing.
  if (!MapFromDesktop(x, y, &local)) return;
  AnnotationWidget* canvas = participant->canvas.data();
  if (!canvas) canvas = MakeCanvas(session_token, participant);
  // The canvas answers with the smoothed position and the width it used, so viewers can replay
  // what is drawn here instead of the raw samples.
  const AnnotationWidget::StrokePoint point = eraser ? canvas->Erase(local) : canvas->Draw(local);
  EmitDrawingOperation(session_token, eraser ? "erase" : "draw", point.position, point.width);
}

void AnnotationOverlay::EraseWholeDrawing(const QString& session_token) {
  Participant* participant = ParticipantFor(session_token, Failure::kEraseWhole);
  if (!participant) return;
  // Without a canvas there is no drawing to clear; the viewers still hear of it.
  if (AnnotationWidget* canvas = participant->canvas.data()) canvas->Clear();
  EmitDrawingOperation(session_token, "clear", QPointF(0, 0), 0);
}

void AnnotationOverlay::EraseHostWholeDrawing() { EraseWholeDrawing("0"); }

void AnnotationOverlay::EraseAllDrawings() {
  // Clearing may let canvases go.
  for (AnnotationWidget* canvas : Canvases()) canvas->Clear();
  // One operation with an empty token stands for all participants; the canvases' own Clear does
  // not report to the viewers.
  EmitDrawingOperation(QString(), "clear_all", QPointF(0, 0), 0);
}

void AnnotationOverlay::FadeAwayDrawings(bool fade) {
  // Kept for the canvases made later; the loop switches those that exist.
  fade_away_ = fade;
  for (AnnotationWidget* canvas : Canvases()) canvas->SetFadeAway(fade);
}

void AnnotationOverlay::StopDrawing(const QString& session_token) {
  Participant* participant = ParticipantFor(session_token, Failure::kStop);
  if (!participant) return;
  // Ending the stroke may let the canvas go, so it is not touched afterwards; the report needs
  // only the token.
  if (AnnotationWidget* canvas = participant->canvas.data()) canvas->EndStroke();
  EmitDrawingOperation(session_token, "stop", QPointF(0, 0), 0);
}

LogicalPoint AnnotationOverlay::DesktopToLogical(double x, double y) const {
  const QPoint offset = DesktopOffset();
  return DesktopToLogicalOn(ApplicationScreens(), x + offset.x(), y + offset.y());
}

bool AnnotationOverlay::MapFromDesktop(int x, int y, QPoint* local) const {
  // The converted point and the window position are both logical, so their difference is local. It
  // is not clipped: a point beside the overlay gives negative or too large coordinates and still
  // counts as found.
  const LogicalPoint point = DesktopToLogical(x, y);
  if (!point.found) return false;
  *local = QPoint(static_cast<int>(std::trunc(point.lx)) - this->x(),
                  static_cast<int>(std::trunc(point.ly)) - this->y());
  return true;
}

void AnnotationOverlay::UpdateGeometry(const DesktopGeometry& /*desktop_geometry*/,
                                       const SharableResourceDescription& resource) {
  // Remembered so that ShowOnCurrentResource can place the overlay again.
  resource_ = resource;
  const LogicalPoint corner = DesktopToLogical(resource.left, resource.top);
  // The ratio of the screen holding the top-left corner scales the whole size, even where the
  // resource reaches onto another screen: 3000 x 1500 pixels at 1.5 become 2000 x 1000.
  if (corner.found && corner.ratio > 0) {
    setGeometry(static_cast<int>(std::trunc(corner.lx)), static_cast<int>(std::trunc(corner.ly)),
                static_cast<int>(std::trunc(resource.width / corner.ratio)),
                static_cast<int>(std::trunc(resource.height / corner.ratio)));
  } else {
    setGeometry(QRect());
  }
  // A canvas whose size changes starts blank, so drawings survive a move of the resource but not a
  // resize.
  for (AnnotationWidget* canvas : Canvases()) canvas->setFixedSize(size());
}

void AnnotationOverlay::SetExcludedFromCapture(bool /*excluded*/) {}

QPointF AnnotationOverlay::NormalizedPosition(const QPointF& p) const {
  // An overlay without a size reports the origin instead of dividing by zero. Otherwise x = 480 on
  // a width of 1920 gives 0.25, and values outside 0 to 1 are passed on.
  if (width() <= 0 || height() <= 0) return QPointF(0, 0);
  return QPointF(p.x() / width(), p.y() / height());
}

void AnnotationOverlay::EmitDrawingOperation(const QString& session_token,
                                             const QString& operation, const QPointF& point,
                                             double width) {
  auto it = participants_.find(session_token);
  emit DrawingOperationSignal(session_token, operation, NormalizedPosition(point), width,
                              it != participants_.end() ? it->second.colour : QColor());
}

void AnnotationOverlay::ShowOnCurrentResource() {
  // Converts the stored resource again, so changes to the screens since the last update are taken
  // in before the window shows.
  UpdateGeometry(DesktopGeometry(), resource_);
  ShowOverlay();
}

void AnnotationOverlay::Shutdown() {
  // The pointer is released first, so it is free whatever follows. Only the local user's drawing
  // is cleared; the other participants keep their entries and canvases.
  GrabInput(false);
  EraseHostWholeDrawing();
  HideOverlay();
}
