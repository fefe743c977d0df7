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
    if (x < left || x >= right || y < top || y >= bottom) continue;
    LogicalPoint point;
    point.found = true;
    point.ratio = screen.ratio;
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

AnnotationOverlay::AnnotationOverlay(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
}

AnnotationOverlay::~AnnotationOverlay() {
  for (auto& [token, canvas] : canvases_) delete canvas.data();
  canvases_.clear();
}

bool AnnotationOverlay::ReadFadeAwaySetting() {
  const Json::Value fade = ConfigManager::Instance()->Setting("drawing", "automatically_fade_away");
  fade_away_ = fade.isBool() ? fade.asBool() : true;
  return true;
}

void AnnotationOverlay::AddWidget(const QString& session_token, const QColor& colour) {
  auto* canvas = new AnnotationWidget(session_token, colour, fade_away_, this);
  connect(canvas, &AnnotationWidget::DrawStartedSignal, this,
          &AnnotationOverlay::DrawStartedSignal);
  connect(canvas, &AnnotationWidget::DrawStoppedSignal, this,
          &AnnotationOverlay::DrawStoppedSignal);
  canvases_[session_token] = canvas;
  canvas->move(0, 0);
  canvas->setFixedSize(size());
  CanvasAdded(canvas);
}

void AnnotationOverlay::RemoveWidget(const QString& session_token) {
  auto it = canvases_.find(session_token);
  if (it == canvases_.end()) {
    VLOG(kLogError) << "AnnotationOverlay: can't remove widget, user "
                    << session_token.toStdString() << " has no widget";
    return;
  }
  AnnotationWidget* canvas = it->second.data();
  canvases_.erase(it);
  if (canvas) {
    disconnect(canvas, &AnnotationWidget::DrawStartedSignal, this,
               &AnnotationOverlay::DrawStartedSignal);
    disconnect(canvas, &AnnotationWidget::DrawStoppedSignal, this,
               &AnnotationOverlay::DrawStoppedSignal);
    delete canvas;
  }
  EmitDrawingOperation(session_token, "clear", QPointF(0, 0), 0);
}

AnnotationWidget* AnnotationOverlay::Canvas(const QString& session_token) const {
  auto it = canvases_.find(session_token);
  return it == canvases_.end() ? nullptr : it->second.data();
}

std::vector<AnnotationWidget*> AnnotationOverlay::Canvases() const {
  std::vector<AnnotationWidget*> canvases;
  for (const auto& [token, canvas] : canvases_)
    if (canvas) canvases.push_back(canvas.data());
  return canvases;
}

AnnotationWidget* AnnotationOverlay::CanvasFor(const QString& session_token,
                                               Failure failure) const {
  const char* what = failure == Failure::kDraw    ? "draw"
                     : failure == Failure::kErase ? "erase drawing"
                                                  : "erase whole drawing";
  auto it = canvases_.find(session_token);
  if (it == canvases_.end()) {
    VLOG(kLogVerbose) << "AnnotationOverlay: can't " << what << ", user "
                      << session_token.toStdString() << " has no widget";
    return nullptr;
  }
  if (!it->second) {
    VLOG(kLogVerbose) << "AnnotationOverlay: can't " << what << ", user "
                      << session_token.toStdString() << " widget is null";
    return nullptr;
  }
  return it->second.data();
}

void AnnotationOverlay::Draw(const QString& session_token, int x, int y) {
  AddPoint(session_token, x, y, false);
}

void AnnotationOverlay::Erase(const QString& session_token, int x, int y) {
  AddPoint(session_token, x, y, true);
}

void AnnotationOverlay::AddPoint(const QString& session_token, int x, int y, bool eraser) {
  AnnotationWidget* canvas = CanvasFor(session_token, eraser ? Failure::kErase : Failure::kDraw);
  if (!canvas) return;
  QPoint local;
  if (!MapFromDesktop(x, y, &local)) return;
  const AnnotationWidget::StrokePoint point = eraser ? canvas->Erase(local) : canvas->Draw(local);
  EmitDrawingOperation(session_token, eraser ? "erase" : "draw", point.position, point.width);
}

void AnnotationOverlay::EraseWholeDrawing(const QString& session_token) {
  AnnotationWidget* canvas = CanvasFor(session_token, Failure::kEraseWhole);
  if (!canvas) return;
  canvas->Clear();
  EmitDrawingOperation(session_token, "clear", QPointF(0, 0), 0);
}

void AnnotationOverlay::EraseHostWholeDrawing() { EraseWholeDrawing("0"); }

void AnnotationOverlay::EraseAllDrawings() {
  for (auto& [token, canvas] : canvases_)
    if (canvas) canvas->Clear();
  EmitDrawingOperation(QString(), "clear_all", QPointF(0, 0), 0);
}

void AnnotationOverlay::FadeAwayDrawings(bool fade) {
  fade_away_ = fade;
  for (auto& [token, canvas] : canvases_)
    if (canvas) canvas->SetFadeAway(fade);
}

void AnnotationOverlay::StopDrawing(const QString& session_token) {
  auto it = canvases_.find(session_token);
  if (it == canvases_.end()) {
    VLOG(kLogError) << "AnnotationOverlay: StopDrawing user " << session_token.toStdString()
                    << " has no widget";
    return;
  }
  if (!it->second) {
    VLOG(kLogError) << "AnnotationOverlay: StopDrawing user " << session_token.toStdString()
                    << " null widget";
    return;
  }
  it->second->EndStroke();
  EmitDrawingOperation(session_token, "stop", QPointF(0, 0), 0);
}

LogicalPoint AnnotationOverlay::DesktopToLogical(double x, double y) const {
  const QPoint offset = DesktopOffset();
  return DesktopToLogicalOn(ApplicationScreens(), x + offset.x(), y + offset.y());
}

bool AnnotationOverlay::MapFromDesktop(int x, int y, QPoint* local) const {
  const LogicalPoint point = DesktopToLogical(x, y);
  if (!point.found) return false;
  *local = QPoint(static_cast<int>(std::trunc(point.lx)) - this->x(),
                  static_cast<int>(std::trunc(point.ly)) - this->y());
  return true;
}

void AnnotationOverlay::UpdateGeometry(const DesktopGeometry& /*desktop_geometry*/,
                                       const SharableResourceDescription& resource) {
  resource_ = resource;
  const LogicalPoint corner = DesktopToLogical(resource.left, resource.top);
  if (corner.found && corner.ratio > 0) {
    setGeometry(static_cast<int>(std::trunc(corner.lx)), static_cast<int>(std::trunc(corner.ly)),
                static_cast<int>(std::trunc(resource.width / corner.ratio)),
                static_cast<int>(std::trunc(resource.height / corner.ratio)));
  } else {
    setGeometry(QRect());
  }
  for (auto& [token, canvas] : canvases_)
    if (canvas) canvas->setFixedSize(size());
}

void AnnotationOverlay::SetExcludedFromCapture(bool /*excluded*/) {}

QPointF AnnotationOverlay::NormalizedPosition(const QPointF& p) const {
  if (width() <= 0 || height() <= 0) return QPointF(0, 0);
  return QPointF(p.x() / width(), p.y() / height());
}

void AnnotationOverlay::EmitDrawingOperation(const QString& session_token,
                                             const QString& operation, const QPointF& point,
                                             double width) {
  AnnotationWidget* canvas = Canvas(session_token);
  emit DrawingOperationSignal(session_token, operation, NormalizedPosition(point), width,
                              canvas ? canvas->Colour() : QColor());
}

void AnnotationOverlay::ShowOnCurrentResource() {
  UpdateGeometry(DesktopGeometry(), resource_);
  ShowOverlay();
}

void AnnotationOverlay::Shutdown() {
  GrabInput(false);
  EraseHostWholeDrawing();
  HideOverlay();
}
