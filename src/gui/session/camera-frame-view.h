#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QColor>
#include <QImage>
#include <QSize>
#include <QWidget>

#include "gui/toolkit/frame-refusal.h"

class QPainter;

// A hub tile's camera picture: any thread hands in frames of 32-bit pixels (bytes blue, green,
// red, alpha; rows top to bottom, tightly packed); the GUI thread draws the latest one stretched
// over the view, bilinear, its corners rounded into a background colour, as the OpenGL frame
// view draws it. Drawn into the window's own backing store: an OpenGL view would make the whole
// hub window an OpenGL surface, composed again at every frame (with a software renderer that
// composition, not the pictures, costs most of a core for four cameras).
//
// A frame is copied once at the hand-over (the camera's segment is only valid during it) and
// scaled once, on the GUI thread, to the view's size, into a picture that every repaint until
// the next frame only copies. Two frame buffers: a frame handed in while the previous one is
// being scaled goes to the other, so neither side waits for the other's work.
class CameraFrameView : public QWidget {
  Q_OBJECT

 public:
  // Larger frames are refused: no camera sends them, and the buffers stay bounded.
  static constexpr unsigned kMaxFrameWidth = FrameRefusal::kMaxWidth;
  static constexpr unsigned kMaxFrameHeight = FrameRefusal::kMaxHeight;

  explicit CameraFrameView(QWidget* parent = nullptr);
  ~CameraFrameView() override;

  // Any thread: stores a copy and asks the GUI thread for one repaint, however many frames
  // come before it runs. The same pixels again are neither copied nor drawn again. A zero or
  // oversized frame (or no pixels) is refused with a log line; the previous frame stays.
  void UpdateFrame(unsigned width, unsigned height, const unsigned char* pixels);
  // GUI thread: black until the next frame; a frame handed in before stays unseen.
  void Clear();
  void SetBackgroundColor(const QColor& color);
  void SetRadius(float radius);  // device-independent pixels
  void SetMirrored(bool mirrored);

  // What the view shows now, at its size in device pixels.
  QImage grabFramebuffer();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Buffer {
    std::unique_ptr<uint32_t[]> pixels;
    unsigned width = 0;
    unsigned height = 0;
    uint64_t sequence = 0;  // 0: nothing stored
  };
  // A pixel of a rounded corner and the picture's share in it (0 to 256), the rest being the
  // background colour's.
  struct CornerPixel {
    int x, y;
    uint32_t weight;
  };
  void OnFrameUpdate();
  // The picture the view shows now, at `device_size` and `ratio`: the newest frame scaled (only
  // when it, the size or the mirroring changed), or black; the corners rounded.
  const QImage& Picture(const QSize& device_size, qreal ratio);
  void UpdateCorners(const QSize& device_size, qreal ratio);
  void RoundCorners(QImage& picture) const;

  std::mutex mutex_;  // guards everything up to repaint_asked_
  Buffer buffers_[2];
  int latest_ = -1;      // the buffer holding the newest frame
  int scaling_ = -1;     // the buffer the GUI thread reads now
  uint64_t stored_ = 0;  // frames stored so far
  uint64_t stored_at_clear_ = 0;
  // The newest frame is the one on screen: the same pixels again change nothing.
  bool latest_shown_ = false;
  // Size of the last refused frame, so that a stream of bad frames logs once.
  FrameRefusal refusal_{"CameraFrameView"};
  std::atomic<bool> repaint_asked_{false};

  // GUI thread only.
  bool mirrored_ = false;
  QColor background_{Qt::black};
  float radius_ = 15;
  QImage picture_;                          // what the view shows, in device pixels
  uint64_t picture_sequence_ = UINT64_MAX;  // the frame in it; 0: black
  bool picture_mirrored_ = false;
  bool picture_rounded_ = false;  // its corners match corners_
  std::vector<CornerPixel> corners_;
  QSize corners_size_;
  float corners_radius_ = -1;
  QColor corners_background_;
};
