/*
 * Hosts a single bar widget in a frameless top-level window that takes its size from the bar. The
 * window sits at the top centre until the user drags it; after that it keeps its place and is only
 * pushed back inside the screen. automaticPlacement_ holds that choice: a drag clears it, while a
 * screen change or a ShowOnTop with a reset sets it again. The bar's mouse and resize events
 * arrive through the event filter. SetBar has to come before ShowOnTop, which does nothing without
 * a bar.
 */
#include "gui/session/session-control-bar-window.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QBitmap>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/own-window-property.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/overlay-window-linux.h"
#include "gui/toolkit/stack-top-keeper-linux.h"
#include "gui/toolkit/utils.h"

namespace {

constexpr int kCornerRadius = 8;

// Halves away from zero, clamped to the int range.
int RoundedCoordinate(double value) {
  // The clamp comes before the cast because converting a double outside the int range is
  // undefined.
  const double rounded = std::round(value);
  return static_cast<int>(std::clamp(rounded, double(INT_MIN), double(INT_MAX)));
}

}  // namespace

SessionControlBarWindow::SessionControlBarWindow(QWidget* parent) : QWidget(parent) {
  VLOG(kLogVerbose) << "SessionControlBarWindow: create";
  // A tool tip window is override-redirect: the window manager neither frames, places nor
  // focuses it.
  setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  const WId id = winId();
  ExcludeWindowFromCapture(id);
  // The grabbers never count this window as covering a shared one.
  SetOwnWindowCardinal(id, "Velnor_floating_window", 1u);
  setMaximumWidth(1000);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->setSizeConstraint(QLayout::SetFixedSize);
  ColorManager::Subscribe(this, [this] { repaint(); }, false);
  auto* app = qobject_cast<QGuiApplication*>(QGuiApplication::instance());
  connect(app, &QGuiApplication::primaryScreenChanged, this,
          &SessionControlBarWindow::OnScreensChanged);
  connect(app, &QGuiApplication::screenAdded, this, &SessionControlBarWindow::OnScreensChanged);
  connect(app, &QGuiApplication::screenRemoved, this, &SessionControlBarWindow::OnScreensChanged);
  keeper_ = std::make_unique<overlaywindow::StackTopKeeper>(this);
}

SessionControlBarWindow::~SessionControlBarWindow() {
  // Released first, while the other members still exist.
  keeper_.reset();
  VLOG(kLogVerbose) << "SessionControlBarWindow: destroy";
}

void SessionControlBarWindow::SetBar(QWidget* bar) {
  // The first bar stays; null and later bars are ignored.
  if (!bar || bar_) return;
  bar_ = bar;
  bar_->installEventFilter(this);
  layout_->addWidget(bar_);
  update();
}

void SessionControlBarWindow::ShowOnTop(bool resetPlacement) {
  if (!bar_) return;
  if (resetPlacement) automaticPlacement_ = true;
  // Sized and placed before show(), so the window does not first appear at an old position.
  // Without a reset a dragged position is kept, apart from clamping.
  Relayout();
  show();
  // Raised on the X server only: another platform has no such window to restack.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    overlaywindow::SyncQtRequests();
    overlaywindow::RaiseToTop(winId());
  }
  ExcludeWindowFromCapture(winId());
}

void SessionControlBarWindow::HideAndRemember() {
  // A call while already hidden leaves the remembered geometry alone.
  if (!isVisible()) return;
  rememberedGeometry_ = geometry();
  hide();
}

QRect SessionControlBarWindow::CurrentGeometry() const {
  return isVisible() ? geometry() : rememberedGeometry_;
}

void SessionControlBarWindow::Relayout() {
  if (!bar_) return;
  adjustSize();
  resize(sizeHint());
  Place();
}

void SessionControlBarWindow::OnScreensChanged() {
  if (!isVisible()) return;
  automaticPlacement_ = true;
  Relayout();
}

void SessionControlBarWindow::PlaceOnScreen() {
  if (!bar_ || !isVisible()) return;
  Place();
}

void SessionControlBarWindow::Place() {
  if (automaticPlacement_) {
    Utils::MoveToTopCenter(this);
  } else {
    ClampToScreen();
  }
}

void SessionControlBarWindow::ClampToScreen() {
  const QRect frame = frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  // QRect::right() is the last column inside, hence the + 1: on a screen spanning 0 to 1919, a
  // window 400 wide at 1700 moves to 1520. If the window is wider than the screen, the outer max
  // wins and its left edge stays visible.
  const int x =
      std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
  const int y =
      std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
  if (x != frame.left() || y != frame.top()) move(x, y);
}

bool SessionControlBarWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != bar_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      dragging_ = true;
      pressX_ = RoundedCoordinate(mouse->globalPosition().x());
      pressY_ = RoundedCoordinate(mouse->globalPosition().y());
      windowAtPress_ = pos();
      break;
    }
    case QEvent::MouseMove: {
      if (!dragging_) break;
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const int dx = RoundedCoordinate(mouse->globalPosition().x()) - pressX_;
      const int dy = RoundedCoordinate(mouse->globalPosition().y()) - pressY_;
      // The offset is taken from the press in global coordinates, because local ones would shift
      // as the window moves under the pointer. With a drag distance of 10, an offset of (6, 3)
      // leaves the window alone and (6, 4) moves it by that whole offset.
      if (std::abs(dx) + std::abs(dy) >= QGuiApplication::styleHints()->startDragDistance()) {
        automaticPlacement_ = false;
        move(windowAtPress_ + QPoint(dx, dy));
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      dragging_ = false;
      break;
    case QEvent::Resize:
      // A bar of a new width is no longer centred and may reach past the screen edge.
      PlaceOnScreen();
      break;
    default:
      break;
  }
  // The base filter returns false, so the bar still handles the events seen here.
  return QWidget::eventFilter(watched, event);
}

void SessionControlBarWindow::paintEvent(QPaintEvent* event) {
  if (bar_) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(ColorManager::Instance()->Color(Surface)));
  }
  QWidget::paintEvent(event);
}

void SessionControlBarWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ApplyShape();
}

void SessionControlBarWindow::ApplyShape() {
  // Rounded corners as a window shape: with or without a compositor, the cut corners show
  // what lies beneath.
  QBitmap shape(size());
  // A new bitmap's content is undefined. Pixels left at color0 are cut away, those painted color1
  // stay.
  shape.fill(Qt::color0);
  QPainter painter(&shape);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::color1);
  painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  painter.end();
  // The mask is fixed to the present size, so it has to be rebuilt on each resize; a grown window
  // would otherwise stay cut to the old outline.
  setMask(shape);
}
