#pragma once

#include <cstdint>
#include <mutex>

#include <QImage>
#include <QWidget>

#include "gui/toolkit/frame-refusal.h"

// The picture of a screen-share window: frames of 32-bit pixels (bytes blue, green, red, alpha;
// rows top to bottom, tightly packed) stretched over the whole view, bilinear, as the OpenGL
// frame view drew them with no corner radius on black. Painted with QPainter into the window's
// own backing store, as the viewer's main picture is: a window holding an OpenGL widget is
// composed with OpenGL at every flush, which with a software renderer costs more than the
// picture. A frame is copied at the hand-over (the screen's segment is only valid during it);
// only the rows from the first changed one to the last are copied and painted again, and the
// same pixels again change nothing. Its log lines are the frame view's.
class ScreenShareView : public QWidget {
  Q_OBJECT

 public:
  // Larger frames are refused: no screen sends them, and the copy stays bounded.
  static constexpr unsigned kMaxFrameWidth = FrameRefusal::kMaxWidth;
  static constexpr unsigned kMaxFrameHeight = FrameRefusal::kMaxHeight;

  explicit ScreenShareView(QWidget* parent = nullptr);
  ~ScreenShareView() override;

  // Any thread: stores a copy and schedules a repaint of what changed. A zero or oversized
  // frame (or no pixels) is refused with a log line; the previous frame stays.
  void UpdateFrame(unsigned width, unsigned height, const unsigned char* pixels);
  // Black until the next frame.
  void Clear();

  // What the view paints, without the overlays over it, in device pixels.
  QImage grabFramebuffer();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Main thread: repaints the view's part that shows these rows (all of it when first > last).
  void Repaint(int first, int last, int height);

  std::mutex mutex_;
  QImage frame_;  // the stored copy, Format_RGB32 (its rows are the frames' rows)
  // The stored frame is what the view shows; false: black.
  bool shown_ = false;
  // Size of the last refused frame, so that a stream of bad frames logs once.
  FrameRefusal refusal_{"OpenGLRenderer"};
};
