#include "gui/viewer/screen-share-view.h"

#include <cstring>

#include <QPaintEvent>
#include <QPainter>

#include "common/foundation/log-message.h"
#include "gui/viewer/picture-placement.h"

ScreenShareView::ScreenShareView(QWidget* parent) : QWidget(parent, Qt::WindowFlags()) {
  VLOG(kLogVerbose) << "OpenGLRenderer: create";
  // Every pixel is painted: nothing beneath is painted first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

ScreenShareView::~ScreenShareView() { VLOG(kLogVerbose) << "OpenGLRenderer: destroy"; }

void ScreenShareView::UpdateFrame(unsigned width, unsigned height, const unsigned char* pixels) {
  int first = 0;
  int last = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refusal_.Refuses(width, height, pixels)) return;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    const size_t row = size_t{width} * 4;
    if (shown_ && frame_.width() == w && frame_.height() == h) {
      // A still screen comes again at every pass: compared row by row, from both ends.
      while (first < h &&
             std::memcmp(frame_.constScanLine(first), pixels + first * row, row) == 0) {
        ++first;
      }
      if (first == h) return;
      last = h - 1;
      while (last > first &&
             std::memcmp(frame_.constScanLine(last), pixels + last * row, row) == 0) {
        --last;
      }
      std::memcpy(frame_.scanLine(first), pixels + first * row, (last - first + 1) * row);
    } else {
      if (frame_.width() != w || frame_.height() != h) {
        VLOG(kLogVerbose) << "OpenGLRenderer: reset texture";
        frame_ = QImage(w, h, QImage::Format_RGB32);
      }
      // 32-bit pixels: the image's rows are packed as the frame's.
      std::memcpy(frame_.bits(), pixels, row * height);
      shown_ = true;
    }
  }
  QMetaObject::invokeMethod(
      this, [this, first, last, height] { Repaint(first, last, static_cast<int>(height)); });
}

void ScreenShareView::Repaint(int first, int last, int height) {
  if (first > last) {
    update();
    return;
  }
  update(AreaOfPictureRows(first, last, height, rect(), QRectF(rect()), rect()));
}

void ScreenShareView::Clear() {
  VLOG(kLogVerbose) << "OpenGLRenderer: clear";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    VLOG(kLogVerbose) << "OpenGLRenderer: on clear";
    VLOG(kLogVerbose) << "OpenGLRenderer: set black texture";
    shown_ = false;
  }
  update();
}

void ScreenShareView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!shown_ || frame_.isNull() || rect().isEmpty()) {
    painter.fillRect(event->rect(), Qt::black);
    return;
  }
  // The frame's bytes B, G, R, A are Format_RGB32's on this little-endian machine; the alpha
  // byte is not shown. Linear from the frame's edges, as a texture clamped to the edge.
  const qreal ratio = devicePixelRatioF();
  const bool sameSize = (QSizeF(size()) * ratio).toSize() == frame_.size();
  DrawPicture(painter, frame_, QRectF(rect()), sameSize, /*inset=*/false, ratio);
}

QImage ScreenShareView::grabFramebuffer() { return RenderedView(this); }
