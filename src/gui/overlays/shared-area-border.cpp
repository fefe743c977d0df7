/*
 * Decides whether the border around the shared area shows, where it goes and how it is drawn,
 * leaving the window work to a subclass. Grab mode, the user's options and source availability
 * meet in UpdateVisibility(), which calls ShowBorder() or HideBorder(). Geometry arrives through
 * UpdateGeometry(); for a placed window a timer then keeps correcting the position between those
 * reports. ApplyPlacement() always works from placement_, so that must be set first.
 */
#include "gui/overlays/shared-area-border.h"

#include <cmath>

#include <QPainter>
#include <QPen>

#include "common/foundation/json-read.h"
#include "gui/app/config-manager.h"

namespace {

// About 60 checks a second, so the border keeps up with a window being dragged.
constexpr int kFollowIntervalMs = 16;

bool IsWindow(const SharableResourceDescription& d) { return d.kind == ResourceKind::kWindow; }

}  // namespace

SharedAreaBorder::SharedAreaBorder(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  ConfigManager* config = ConfigManager::Instance();
  const Json::Value options = config->Setting("users_options", "show_shared_area_border");
  // show_ is indexed by mode_: 1 is a screen area, 2 a window, 3 a whole desktop. Without a stored
  // option, only the whole desktop goes without a border.
  show_[3] = JsonMembers(options).Bool("screen", false);
  show_[2] = JsonMembers(options).Bool("window", true);
  show_[1] = JsonMembers(options).Bool("screen_portion", true);
  connect(config, &ConfigManager::UsersOptionsShowSharedAreaBorderSignal, this,
          &SharedAreaBorder::SetShowBorderConfig);
  followTimer_ = new QTimer(this);
  followTimer_->setInterval(kFollowIntervalMs);
  connect(followTimer_, &QTimer::timeout, this, &SharedAreaBorder::FollowWindow);
}

void SharedAreaBorder::SetGrabMode(const QString& mode) {
  if (mode == "ScreenArea") {
    mode_ = 1;
  } else if (mode == "Window") {
    mode_ = 2;
  } else if (mode == "Desktop") {
    mode_ = 3;
  } else {
    // Any other mode, including none, gives 0, which hides the border.
    mode_ = 0;
  }
  UpdateVisibility();
}

void SharedAreaBorder::SetShowBorderConfig(const Json::Value& config) {
  show_[3] = JsonMembers(config).Bool("screen", false);
  show_[2] = JsonMembers(config).Bool("window", true);
  show_[1] = JsonMembers(config).Bool("screen_portion", true);
  UpdateVisibility();
}

void SharedAreaBorder::SetSourceUnavailable(bool unavailable) {
  sourceUnavailable_ = unavailable;
  UpdateVisibility();
}

void SharedAreaBorder::UpdateVisibility() {
  // mode_ is tested for 0 before it indexes show_, which has an option only for modes 1 to 3.
  if (!sourceUnavailable_ && mode_ != 0 && show_[mode_]) {
    ShowBorder();
    update();
  } else {
    HideBorder();
  }
}

void SharedAreaBorder::UpdateGeometry(const DesktopGeometry& geometry,
                                      const SharableResourceDescription& resource) {
  desktopGeometry_ = geometry;
  sharedResource_ = resource;
  // Only a window with a known position can be followed; for any other resource the timer stops.
  if (IsWindow(resource) && resource.is_placed) {
    if (!followTimer_->isActive()) followTimer_->start();
  } else {
    followTimer_->stop();
  }
  placement_ = FollowedDescription();
  ApplyPlacement();
}

// Without an override no origin is known, so FollowedDescription() returns the resource as last
// reported.
bool SharedAreaBorder::GetFrameOrigin(int64_t, QPoint*) { return false; }

// Shifts the reported resource by how far its frame has moved since the report. With window_left
// 100, left 110 and a frame now at 130, dx is 30 and left becomes 140, keeping the offset of 10.
// It starts from sharedResource_ each time and never changes it, so shifts don't add up over the
// ticks.
SharableResourceDescription SharedAreaBorder::FollowedDescription() {
  SharableResourceDescription result = sharedResource_;
  QPoint origin;
  if (!IsWindow(sharedResource_) || !sharedResource_.is_placed ||
      !GetFrameOrigin(sharedResource_.handle, &origin)) {
    return result;
  }
  const int32_t dx = origin.x() - sharedResource_.window_left;
  const int32_t dy = origin.y() - sharedResource_.window_top;
  result.left += dx;
  result.left_on_screen += dx;
  result.left_on_desktop += dx;
  result.top += dy;
  result.top_on_screen += dy;
  result.top_on_desktop += dy;
  result.window_left = origin.x();
  result.window_top = origin.y();
  return result;
}

void SharedAreaBorder::FollowWindow() {
  if (!isVisible()) return;
  const SharableResourceDescription followed = FollowedDescription();
  // Only the position is compared, as following never alters the size; a new size comes through
  // UpdateGeometry().
  if (followed.left == placement_.left && followed.top == placement_.top) return;
  placement_ = followed;
  ApplyPlacement();
}

void SharedAreaBorder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintFrame(painter, size());
}

// Takes the painter and size as parameters so that a subclass can draw the same frame into a
// picture. A window that is covered gets orange, everything else green.
void SharedAreaBorder::PaintFrame(QPainter& painter, const QSize& size) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor colour = IsWindow(placement_) && placement_.is_covered ? QColor(255, 165, 0, 150)
                                                                      : QColor(0, 255, 0, 150);
  QPen pen(colour, kPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(2, 2, size.width() - kPenWidth, size.height() - kPenWidth));
}

QRect BorderWindowRect(const QRect& screen, double ratio, const QRect& placement) {
  QRect r = placement;
  // A whole-screen share keeps the screen's own rectangle. Anything smaller is clipped to the
  // screen and then grown on all sides, so the frame runs around the content; the margin is
  // multiplied by the ratio because r is still in desktop pixels.
  if (r != screen) {
    const int m = static_cast<int>((SharedAreaBorder::kPenWidth + 1) * ratio);
    r = r.intersected(screen).adjusted(-m, -m, m, m);
  }
  // Distances from the screen's corner are divided by the ratio while the corner itself stays.
  // With the screen at 1920, ratio 2 and r.left() at 2120, left is 1920 + 200 / 2 = 2020.
  const double left = std::floor(screen.left() + (r.left() - screen.left()) / ratio);
  const double top = std::floor(screen.top() + (r.top() - screen.top()) / ratio);
  return QRect(static_cast<int>(left), static_cast<int>(top),
               static_cast<int>(std::ceil(r.width() / ratio)),
               static_cast<int>(std::ceil(r.height() / ratio)));
}
