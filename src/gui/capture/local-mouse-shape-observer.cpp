/*
 * Runs the observer's worker thread and holds the pixel rules for cursor pictures. Start launches
 * the subclass's Run on a thread, WaitForNextPass paces its passes, and Stop ends the wait through
 * an eventfd before joining. The stop flag and the eventfd counter are what the two sides share.
 * The picture helpers keep no state and work on ARGB32 conversions, so the caller's picture is
 * never altered.
 */
#include "gui/capture/local-mouse-shape-observer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include "common/foundation/log-message.h"

LocalMouseShapeObserver::LocalMouseShapeObserver()
    : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  RegisterMouseCursorMetaType();
  VLOG(kLogVerbose) << "LocalMouseShapeObserver: create";
}

LocalMouseShapeObserver::~LocalMouseShapeObserver() {
  // Joins before the descriptor is closed, since the thread polls it. A subclass whose Run uses
  // its own members has to call Stop in its own destructor: here its part is already destroyed.
  Stop();
  if (wakeFd_ >= 0) close(wakeFd_);
  VLOG(kLogVerbose) << "LocalMouseShapeObserver: destroy";
}

bool LocalMouseShapeObserver::Start() {
  if (!stopped_.load()) return false;
  // Cleared before the thread exists, or the first WaitForNextPass could see the old value and end
  // the run at once.
  stopped_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

bool LocalMouseShapeObserver::Stop() {
  // The exchange lets one caller through, so two simultaneous calls cannot both join.
  if (stopped_.exchange(true)) return false;
  // The count stays until read: a thread about to wait cannot miss it.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof(one));
  if (thread_.joinable()) thread_.join();
  // Drains the wake count, or the first wait after a restart would return immediately.
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof(count));
  return true;
}

bool LocalMouseShapeObserver::WaitForNextPass(int noticeFd, bool untilNotice) {
  if (stopped_.load()) return false;
  pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {noticeFd, POLLIN, 0}};
  const bool withNotice = noticeFd >= 0;
  // An unlimited wait needs a notice descriptor: (-1, true) still polls for 250 ms. The caller
  // must drain noticeFd, since poll returns at once while it stays readable.
  poll(fds, withNotice ? 2 : 1, withNotice && untilNotice ? -1 : kPeriodMs);
  return !stopped_.load();
}

namespace cursorshape {

bool HasNoAlpha(const QImage& picture) {
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(row[x]) != 0) return false;
    }
  }
  return true;
}

bool IsUniformColour(const QImage& picture) {
  if (picture.isNull() || picture.width() == 0 || picture.height() == 0) return true;
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  // Alpha is masked off, so 0xFF102030 and 0x00102030 count as the same colour.
  const QRgb first = argb.pixel(0, 0) & RGB_MASK;
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      if ((row[x] & RGB_MASK) != first) return false;
    }
  }
  return true;
}

QImage OpaqueWhereColoured(const QImage& picture) {
  QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      // 0x00FF0000 becomes 0xFFFF0000, while 0x00000000 stays clear.
      if ((row[x] & RGB_MASK) != 0) row[x] |= 0xFF000000u;
    }
  }
  return argb;
}

QImage CropToOpaqueBounds(const QImage& picture, QPoint* offset) {
  *offset = QPoint(0, 0);
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  // The bounds start inside out, so the first pixel found sets all four; right still at -1 means
  // none was found.
  int left = argb.width(), top = argb.height(), right = -1, bottom = -1;
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(row[x]) <= 0x10) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return argb;
  *offset = QPoint(left, top);
  // Both edges are inclusive: left 3 and right 10 give a width of 8.
  return argb.copy(left, top, right - left + 1, bottom - top + 1);
}

QImage StandardArrow() {
  QImage arrow(12, 19, QImage::Format_ARGB32);
  arrow.fill(Qt::transparent);
  // Corners lie on pixel centres, so the one-pixel outline fills whole pixels without
  // antialiasing; 11.5 and 18.5 are the last column and row of the 12 by 19 picture.
  QPainterPath path;
  path.moveTo(0.5, 0.5);
  path.lineTo(0.5, 16.5);
  path.lineTo(4.5, 12.5);
  path.lineTo(7.5, 18.5);
  path.lineTo(9.5, 17.5);
  path.lineTo(6.5, 11.5);
  path.lineTo(11.5, 11.5);
  path.closeSubpath();
  QPainter painter(&arrow);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  painter.drawPath(path);
  painter.end();
  return arrow;
}

}  // namespace cursorshape
