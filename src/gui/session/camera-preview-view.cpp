/*
 * Passes camera frames between threads through one image guarded by a mutex. SetFrame overwrites
 * that image and queues a repaint, and paintEvent draws whatever is newest, so frames that outrun
 * the repaints are skipped. ClearFrame drops the image and leaves the plain background.
 */
#include "gui/session/camera-preview-view.h"

#include <cstring>

#include <QPainter>
#include <QPainterPath>

#include "gui/toolkit/color-manager.h"

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

}  // namespace

CameraPreviewView::CameraPreviewView(QWidget* parent) : QWidget(parent) {}

void CameraPreviewView::SetFrame(const uint8_t* frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (image_.isNull()) image_ = QImage(kFrameWidth, kFrameHeight, QImage::Format_RGB32);
    // The caller must supply 640 * 480 * 4 = 1,228,800 bytes. At 2,560 bytes a row the image has
    // no row padding, so one copy fits.
    std::memcpy(image_.bits(), frame, static_cast<size_t>(kFrameWidth) * kFrameHeight * 4);
  }
  // Bound to the view: dropped when the view is gone before the GUI thread gets to it.
  QMetaObject::invokeMethod(
      this, [this] { update(); }, Qt::QueuedConnection);
}

void CameraPreviewView::ClearFrame() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    image_ = QImage();
  }
  update();
}

bool CameraPreviewView::HasFrame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !image_.isNull();
}

void CameraPreviewView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 8, 8);
  painter.setClipPath(clip);
  painter.fillRect(rect(), QColor(ColorManager::Instance()->Color(ControlBg)));
  std::lock_guard<std::mutex> lock(mutex_);
  if (image_.isNull()) return;
  // Moving the origin to the right edge and flipping x mirrors the picture in place: x = 0 lands
  // at width().
  painter.translate(width(), 0);
  painter.scale(-1, 1);
  // Fills the view and crops the excess: in a 240x240 view the frame becomes 320x240, drawn from x
  // = -40.
  const QSize size = image_.size().scaled(this->size(), Qt::KeepAspectRatioByExpanding);
  painter.drawImage(QRect((width() - size.width()) / 2, (height() - size.height()) / 2,
                          size.width(), size.height()),
                    image_);
}
