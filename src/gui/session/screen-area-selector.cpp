/*
 * Shows a modal overlay on one screen where the user moves or resizes a rectangle, then shares it
 * or cancels. ShowOnScreen turns the given desktop pixels into a window geometry and picks a
 * starting selection, a saved one if it still fits. Drags on the frame, the panel or the handles
 * change selection_, and LayoutSelection then brings the child widgets, the window shape and the
 * painting into line with it. Showing the window installs the Escape filter and grabs the input;
 * hiding it undoes both. The result leaves by signals: the area in device pixels, the rectangles
 * to store, or a cancel.
 */
#include "gui/session/screen-area-selector.h"

#include <cmath>
#include <functional>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/overlay-window-linux.h"
#include "gui/toolkit/push-button.h"

namespace {

constexpr int kHandleSize = 10;

// Expects a JSON object, so callers check isObject() first. A missing member reads as null, which
// is not an int, and fails the test like one of the wrong type.
bool HasRectMembers(const Json::Value& object) {
  for (const char* name : {"left", "top", "width", "height"}) {
    if (!object[name].isInt()) return false;
  }
  return true;
}

// Escape reaches whichever of our windows Qt takes for focused; the keyboard grab sent it to
// us all the same.
class EscapeFilter : public QObject {
 public:
  EscapeFilter(QObject* parent, std::function<void()> onEscape)
      : QObject(parent), onEscape_(std::move(onEscape)) {}

 protected:
  // Installed on the application, so it sees a key press before the object it is meant for.
  // Returning true ends the delivery there, so keyPressEvent does not cancel a second time for the
  // same press.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
    onEscape_();
    return true;
  }

 private:
  std::function<void()> onEscape_;
};

}  // namespace

// ---- ControlPointWidget -------------------------------------------------------------------

ControlPointWidget::ControlPointWidget(QWidget* parent, float rx, float ry)
    : QWidget(parent), rx_(rx), ry_(ry) {
  setFixedSize(kHandleSize, kHandleSize);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* inner = new QWidget(this);
  inner->setAttribute(Qt::WA_StyledBackground);
  inner->setStyleSheet(".QWidget{ background-color: black; border: 1px solid white;}");
  layout->addWidget(inner);
  // 0.5 is exact in a float, so the comparison holds. Edge midpoints get a straight cursor. Of the
  // corners, (0, 0) and (1, 1) lie on the falling diagonal, (0, 1) and (1, 0) on the rising one.
  if (rx == 0.5f) {
    setCursor(Qt::SizeVerCursor);
  } else if (ry == 0.5f) {
    setCursor(Qt::SizeHorCursor);
  } else {
    setCursor(rx != ry ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor);
  }
}

// Centres the handle on its relative point of the selection. For a 400 x 300 selection at (100,
// 50), the 10-pixel handle with rx 0.5 and ry 0 goes to x = 200 + 100 - 5 = 295 and y = 0 + 50 - 5
// = 45.
void ControlPointWidget::RectChanged(QRect rect) {
  move(static_cast<int>(rect.width() * rx_ + rect.left() - width() / 2),
       static_cast<int>(rect.height() * ry_ + rect.top() - height() / 2));
}

void ControlPointWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressPoint_ = event->position().toPoint();
}

// Reports where the handle's centre should go, in the parent's coordinates, and does not move the
// handle: that happens when the new selection comes back through RectChanged. Subtracting the
// press point keeps the handle from jumping: at (295, 45), pressed at (3, 4) and dragged to (13,
// 4), it reports (310, 50), ten pixels right of the old centre.
void ControlPointWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  emit ControlPointMovedSignal(pos() + event->position().toPoint() - pressPoint_ +
                               QPoint(width() / 2, height() / 2));
}

// ---- ScreenAreaSelectorWidget: pure parts -------------------------------------------------

QList<ScreenAreaSelectorWidget::ScreenScale> ScreenAreaSelectorWidget::ApplicationScreens() {
  QList<ScreenScale> screens;
  for (QScreen* screen : QGuiApplication::screens()) {
    screens.append({screen->geometry(), screen->devicePixelRatio()});
  }
  return screens;
}

// Treats a screen's geometry as an origin in root pixels with a logical size, so the size is
// multiplied by the ratio before the test. With left 1920, width 1280 and ratio 2 the screen spans
// x from 1920 up to, but not including, 4480, and x = 2120 maps to 1920 + 200 / 2 = 2020. The
// first screen that holds the point wins; a point on none gives nullopt.
std::optional<std::pair<QPointF, qreal>> ScreenAreaSelectorWidget::MapToLogical(
    const QPointF& point, const QList<ScreenScale>& screens) {
  for (const ScreenScale& screen : screens) {
    const QRect& g = screen.geometry;
    const qreal r = screen.ratio;
    if (g.left() <= point.x() && point.x() < g.left() + g.width() * r && g.top() <= point.y() &&
        point.y() < g.top() + g.height() * r) {
      const QPointF logical(g.left() + int(int(point.x() - g.left()) / r),
                            g.top() + int(int(point.y() - g.top()) / r));
      return std::make_pair(logical, r);
    }
  }
  return std::nullopt;
}

// Only the selection is scaled; the origin is taken as it is. Offsets are rounded but sizes cut
// down: at ratio 1.5 with origin (1920, 0), a selection at (101, 50) of 333 x 201 becomes (2072,
// 75) of 499 x 301.
QRect ScreenAreaSelectorWidget::ReportedArea(const QPointF& origin, qreal ratio,
                                             const QRect& selection) {
  return QRect(int(origin.x()) + int(std::lround(selection.x() * ratio)),
               int(origin.y()) + int(std::lround(selection.y() * ratio)),
               int(selection.width() * ratio), int(selection.height() * ratio));
}

std::optional<QRect> ScreenAreaSelectorWidget::LoadSavedRect(int screenIndex,
                                                             const QRect& bounds) {
  if (screenIndex < 0 || bounds.width() <= 0 || bounds.height() <= 0) return std::nullopt;
  const Json::Value saved = ConfigManager::Instance()->Setting("screen_portion", "saved_rects");
  if (!saved.isArray() || saved.empty()) return std::nullopt;
  // Entries that are not objects, belong to another screen or lack a member are passed over. The
  // first complete entry for this screen decides: if it no longer fits the bounds or is not larger
  // than the panel, the search ends without a result.
  for (const Json::Value& entry : saved) {
    if (!entry.isObject()) continue;
    // The fallback of -1 can't match, since negative screen indexes were turned away above.
    if (JsonMembers(entry).Int("screen_index", -1) != screenIndex || !HasRectMembers(entry))
      continue;
    const QRect rect(entry["left"].asInt(), entry["top"].asInt(), entry["width"].asInt(),
                     entry["height"].asInt());
    if (rect.left() >= 0 && rect.top() >= 0 && rect.width() > kPanelWidth &&
        rect.height() > kPanelHeight && bounds.contains(rect)) {
      return rect;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Builds the whole array to store and leaves `saved` untouched. It refuses rectangles that
// LoadSavedRect would reject for their position or size; whether the rectangle lies within the
// screen is not checked here.
std::optional<Json::Value> ScreenAreaSelectorWidget::SavedRectsWith(const Json::Value& saved,
                                                                    int screenIndex,
                                                                    const QRect& rect) {
  if (screenIndex < 0 || rect.left() < 0 || rect.top() < 0 || rect.width() <= kPanelWidth ||
      rect.height() <= kPanelHeight) {
    return std::nullopt;
  }
  Json::Value entry(Json::objectValue);
  entry["screen_index"] = screenIndex;
  entry["left"] = rect.left();
  entry["top"] = rect.top();
  entry["width"] = rect.width();
  entry["height"] = rect.height();
  if (!saved.isArray() || saved.empty()) {
    Json::Value rects(Json::arrayValue);
    rects.append(entry);
    return rects;
  }
  // The first entry for this screen is replaced in its place, so saving again does not add
  // duplicates and the other screens keep their entries.
  Json::Value rects = saved;
  for (Json::Value& element : rects) {
    if (element.isObject() && JsonMembers(element).Int("screen_index", -1) == screenIndex) {
      element = entry;
      return rects;
    }
  }
  rects.append(entry);
  return rects;
}

// ---- ScreenAreaSelectorWidget -------------------------------------------------------------

ScreenAreaSelectorWidget::ScreenAreaSelectorWidget(QWidget* parent) : QWidget(parent) {
  VLOG(kLogVerbose) << "ScreenAreaSelectorWidget: create";
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowModality(Qt::ApplicationModal);
  setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::NoDropShadowWindowHint);
  setFocusPolicy(Qt::StrongFocus);

  // The frame covers the selection and is the surface to drag it by. Its inner widget ignores
  // mouse events, so Qt hands them on to the frame, where the event filter sees them. Lowering the
  // frame keeps the panel and the handles above it, within reach of the pointer.
  frame_ = new QWidget(this);
  auto* frameLayout = new QVBoxLayout(frame_);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  auto* inner = new QWidget(frame_);
  inner->setAttribute(Qt::WA_StyledBackground);
  inner->setStyleSheet(".QWidget{ background-color: #01FFFFFF; }");
  frameLayout->addWidget(inner);
  frame_->setCursor(Qt::SizeAllCursor);
  frame_->installEventFilter(this);
  frame_->lower();

  panel_ = new QWidget(this);
  panel_->setFixedSize(kPanelWidth, kPanelHeight);
  panel_->setAttribute(Qt::WA_StyledBackground);
  panel_->setStyleSheet(".QWidget {background-color: #60666666;}");
  panel_->setContentsMargins(0, 0, 0, 0);
  panel_->setCursor(Qt::SizeAllCursor);
  panel_->installEventFilter(this);
  auto* buttons = new QVBoxLayout(panel_);
  buttons->setAlignment(Qt::AlignCenter);
  buttons->setSpacing(15);
  buttons->setContentsMargins(0, 0, 0, 0);
  // Multiplying before dividing matters in whole numbers: 60 / 100 by itself would be zero.
  const QSize buttonSize(kPanelWidth * 60 / 100, kPanelHeight * 30 / 100);
  shareButton_ = new PushButton(tr("Share"), PushButton::Accent, panel_);
  cancelButton_ = new PushButton(tr("Cancel"), PushButton::Neutral, panel_);
  for (PushButton* button : {shareButton_, cancelButton_}) {
    button->setFont(FontManager::RegularFont(13));
    button->setFixedSize(buttonSize);
    button->setCursor(Qt::ArrowCursor);
    buttons->addWidget(button);
  }
  connect(shareButton_, &QPushButton::clicked, this,
          &ScreenAreaSelectorWidget::ClickOnValidateButton);
  connect(cancelButton_, &QPushButton::clicked, this,
          &ScreenAreaSelectorWidget::ClickOnCancelButton);

  // The four corners and the four edge midpoints, as fractions of the selection. ControlPointMoved
  // compares them with exactly 0 and 1 to tell which edges a handle moves.
  const float points[][2] = {{0, 0}, {0, 0.5f}, {0, 1}, {0.5f, 0},
                             {0.5f, 1}, {1, 0}, {1, 0.5f}, {1, 1}};
  for (const auto& point : points) {
    auto* handle = new ControlPointWidget(this, point[0], point[1]);
    connect(this, &ScreenAreaSelectorWidget::RectChangedSignal, handle,
            &ControlPointWidget::RectChanged);
    connect(handle, &ControlPointWidget::ControlPointMovedSignal, this,
            &ScreenAreaSelectorWidget::ControlPointMoved);
    handles_.append(handle);
  }
  // winId() creates the native window now, so the exclusion is asked for before the window first
  // shows. It has to follow the translucency attribute and the window flags, which shape how that
  // window is created.
  ExcludeWindowFromCapture(winId());
}

ScreenAreaSelectorWidget::~ScreenAreaSelectorWidget() {
  // Needed here because hideEvent of this class no longer runs once QWidget's destructor takes
  // over.
  Ungrab();
  VLOG(kLogVerbose) << "ScreenAreaSelectorWidget: destroy";
}

void ScreenAreaSelectorWidget::ShowOnScreen(int screenIndex, int left, int top, int width,
                                            int height) {
  // Desktop pixels start at the primary monitor; Qt's screens are in root pixels.
  const QPoint root = QPoint(left, top) + overlaywindow::DesktopOriginInRoot();
  QRect geometry(root, QSize(width, height));
  // If no screen contains the point, the geometry stays as given. Otherwise the size is divided by
  // the screen's ratio: 3840 x 2160 at ratio 2 becomes a 1920 x 1080 window.
  for (QScreen* screen : QGuiApplication::screens()) {
    if (!screen->geometry().contains(root)) continue;
    const auto logical = MapToLogical(QPointF(root), ApplicationScreens());
    if (logical) {
      const qreal r = static_cast<float>(screen->devicePixelRatio());
      geometry = QRect(int(logical->first.x()), int(logical->first.y()), int(width / r),
                       int(height / r));
    }
    break;
  }
  setGeometry(geometry);
  screenIndex_ = screenIndex;
  // Selections are kept in the window's own coordinates, so the bounds start at (0, 0). Without a
  // usable saved rectangle the selection is the middle three quarters: (240, 135) and 1440 x 810
  // in a 1920 x 1080 window.
  const QRect bounds(0, 0, geometry.width(), geometry.height());
  const auto saved = LoadSavedRect(screenIndex, bounds);
  selection_ = saved ? *saved
                     : QRect(int(std::lround(bounds.width() * 0.125)),
                             int(std::lround(bounds.height() * 0.125)),
                             int(std::lround(bounds.width() * 0.75)),
                             int(std::lround(bounds.height() * 0.75)));
  // Must come before LayoutSelection, whose UpdateShape picks its branch by this value. It is read
  // once per ShowOnScreen call.
  compositor_ = CompositingManagerRunning();
  LayoutSelection();
  show();
  raise();
}

void ScreenAreaSelectorWidget::ClickOnValidateButton() {
  VLOG(kLogVerbose) << "ScreenAreaSelectorWidget: ClickOnValidateButton";
  SaveRect(screenIndex_, selection_);
  QPointF origin(pos());
  qreal ratio = devicePixelRatioF();
  if (const auto logical = MapToLogical(QPointF(pos()), ApplicationScreens())) {
    origin = logical->first;
  }
  // Takes back the shift that ShowOnScreen added, so the area is reported relative to the desktop
  // origin again.
  origin -= QPointF(overlaywindow::DesktopOriginInRoot());
  emit OutChangeSharedScreenAreaSignal(
      screenIndex_, ReportedArea(origin, ratio, QRect(frame_->pos(), selection_.size())));
}

void ScreenAreaSelectorWidget::ClickOnCancelButton() {
  VLOG(kLogVerbose) << "ScreenAreaSelectorWidget: ClickOnCancelButton";
  emit CancelSignal();
}

// Moves only the edges the handle stands for; a midpoint's 0.5 matches neither test and leaves
// that axis alone. An edge stops before the panel would no longer fit: QRect's right() is left +
// width - 1, so the narrowest selection is panelWidth + 1, just enough for the strict size test
// when saving.
void ScreenAreaSelectorWidget::ControlPointMoved(QPoint pos) {
  auto* handle = qobject_cast<ControlPointWidget*>(sender());
  if (!handle) return;
  const int panelWidth = panel_->width();
  const int panelHeight = panel_->height();
  if (handle->RelativeX() == 0) {
    selection_.setLeft(std::min(pos.x(), selection_.right() - panelWidth));
  } else if (handle->RelativeX() == 1) {
    selection_.setRight(std::max(pos.x(), selection_.left() + panelWidth));
  }
  if (handle->RelativeY() == 0) {
    selection_.setTop(std::min(pos.y(), selection_.bottom() - panelHeight));
  } else if (handle->RelativeY() == 1) {
    selection_.setBottom(std::max(pos.y(), selection_.top() + panelHeight));
  }
  // Handles can be dragged past the window's border; this cuts the selection back to the window.
  selection_ = selection_.intersected(rect());
  LayoutSelection();
}

// Stores nothing itself: the updated array goes out by signal. For a rectangle SavedRectsWith
// refuses there is no signal, and the saved ones stay as they are.
void ScreenAreaSelectorWidget::SaveRect(int screenIndex, const QRect& rect) {
  const Json::Value saved = ConfigManager::Instance()->Setting("screen_portion", "saved_rects");
  if (const auto rects = SavedRectsWith(saved, screenIndex, rect)) {
    emit OutSaveScreenAreaRectsSignal(*rects);
  }
}

// Has to follow every change of selection_. The panel and the handles are moved before
// UpdateShape, which reads their geometry.
void ScreenAreaSelectorWidget::LayoutSelection() {
  frame_->setGeometry(selection_);
  panel_->move(selection_.center() - QPoint(panel_->width() / 2, panel_->height() / 2));
  emit RectChangedSignal(selection_);
  UpdateShape();
  update();
}

// Drags the selection by the frame or the panel. Both move along with it, so a position in the
// watched widget less the press point is the distance still to go: pressed at x = 20 and now at
// 50, a selection at left 100 goes to 130. The limits keep it whole inside the window: 400 wide in
// a window of 1000, its left stays within 0 to 600. The event is not consumed.
bool ScreenAreaSelectorWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != frame_ && watched != panel_) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (event->type() == QEvent::MouseButtonPress) {
    pressPoint_ = mouse->position().toPoint();
  } else if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
    const QPoint at = mouse->position().toPoint();
    int x = std::max(0, at.x() + selection_.left() - pressPoint_.x());
    int y = std::max(0, at.y() + selection_.top() - pressPoint_.y());
    x = std::min(x, width() - selection_.width());
    y = std::min(y, height() - selection_.height());
    selection_.moveTopLeft(QPoint(x, y));
    LayoutSelection();
  }
  return false;
}

void ScreenAreaSelectorWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    ClickOnCancelButton();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ScreenAreaSelectorWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A black of alpha 1 out of 255 lies under the whole window, the selection included, and can
  // hardly be seen.
  painter.fillRect(rect(), QColor(0, 0, 0, 1));
  QPainterPath outside;
  // With the odd-even rule the selection, lying inside both rectangles, counts as outside the
  // path, so only its surroundings are greyed.
  outside.setFillRule(Qt::OddEvenFill);
  outside.addRect(rect());
  outside.addRect(selection_);
  painter.fillPath(outside, QColor(160, 160, 160, 160));
  QPen pen(Qt::black, 1, Qt::CustomDashLine);
  pen.setDashPattern({5, 5});
  painter.setPen(pen);
  painter.drawRect(selection_);
  // The second pass starts five units into the pattern, so white fills the gaps the black dashes
  // left and the outline stands out on light and dark pictures alike.
  pen.setColor(Qt::white);
  pen.setDashOffset(5);
  painter.setPen(pen);
  painter.drawRect(selection_);
}

void ScreenAreaSelectorWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A show event can come again without a hide event of ours in between; the check keeps a second
  // filter from being installed.
  if (!escapeFilter_) {
    escapeFilter_ = new EscapeFilter(this, [this] { ClickOnCancelButton(); });
    qApp->installEventFilter(escapeFilter_);
  }
  UpdateShape();
  Grab();
}

void ScreenAreaSelectorWidget::hideEvent(QHideEvent* event) {
  Ungrab();
  // Destroying the filter also takes it off the application. The pointer is cleared so that the
  // next show installs a new one.
  delete escapeFilter_;
  escapeFilter_ = nullptr;
  QWidget::hideEvent(event);
}

void ScreenAreaSelectorWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The shape is built from the window's rectangle, so a new size makes the old one stale.
  UpdateShape();
}

// Without a compositor the translucent selection would show black: the window leaves it open
// (the desktop shows through) and keeps the outline, the handles and the panel.
void ScreenAreaSelectorWidget::UpdateShape() {
  // Without a native window there is nothing to shape, and winId() would create one as a side
  // effect.
  if (!testAttribute(Qt::WA_WState_Created)) return;
  if (compositor_) {
    // Removes a shape left from an earlier showing without a compositor.
    overlaywindow::ClearBoundingShape(winId());
    return;
  }
  QRegion shape(rect());
  // The outline's one-pixel lines survive the cut. For a selection at left 100 and 200 wide,
  // drawRect paints columns 100 and 300, and the hole takes 101 to 299.
  shape -= QRegion(selection_.adjusted(1, 1, 0, 0));
  // The panel and parts of the handles lie inside the hole just cut, so they are added back
  // afterwards.
  shape += QRegion(panel_->geometry());
  for (ControlPointWidget* handle : handles_) shape += QRegion(handle->geometry());
  const std::vector<QRect> rects(shape.begin(), shape.end());
  overlaywindow::CombineBoundingShape(winId(), overlaywindow::ShapeOp::kSet, rects);
}

// Pointer and keyboard go to the overlay while it shows, whoever had them: a modal choice.
void ScreenAreaSelectorWidget::Grab() {
  QWindow* window = windowHandle();
  if (!window || grabbed_) return;
  const bool pointer = window->setMouseGrabEnabled(true);
  const bool keyboard = window->setKeyboardGrabEnabled(true);
  if (!pointer || !keyboard) {
    VLOG(kLogError) << "ScreenAreaSelectorWidget: grab refused (pointer " << pointer
                    << ", keyboard " << keyboard << ")";
  }
  // Set even if a grab was refused, so that Ungrab releases whichever one succeeded. A refused
  // grab is not tried again until the window has been hidden and shown.
  grabbed_ = true;
  activateWindow();
  setFocus();
}

// Can be called repeatedly: after hideEvent has released the grabs, the call from the destructor
// finds grabbed_ false and does nothing.
void ScreenAreaSelectorWidget::Ungrab() {
  QWindow* window = windowHandle();
  if (!window || !grabbed_) return;
  window->setMouseGrabEnabled(false);
  window->setKeyboardGrabEnabled(false);
  grabbed_ = false;
}
