#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <QColor>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include "gui/toolkit/frame-refusal.h"
#include "gui/toolkit/textured-quad.h"

// A view of a stream of video frames: any thread hands in frames of 32-bit pixels (bytes blue,
// green, red, alpha; rows top to bottom, tightly packed); the main thread draws the latest one
// as a textured rectangle with rounded corners blended into a background colour.
class OpenGLRenderer : public QOpenGLWidget, protected QOpenGLFunctions {
  Q_OBJECT

 public:
  // Larger frames are refused: no screen or camera sends them, and the buffer stays bounded.
  static constexpr unsigned kMaxFrameWidth = FrameRefusal::kMaxWidth;
  static constexpr unsigned kMaxFrameHeight = FrameRefusal::kMaxHeight;

  // A self view is mirrored on a white background; otherwise black.
  explicit OpenGLRenderer(bool selfView, QWidget* parent = nullptr);
  ~OpenGLRenderer() override;

  // Any thread: stores a copy and schedules a repaint. A zero or oversized frame (or no
  // pixels) is refused with a log line; the previous frame stays.
  void UpdateFrame(unsigned width, unsigned height, const unsigned char* pixels);
  // Main thread: black until the next frame, also for a view that has no context now.
  void Clear();
  void SetBackgroundColor(const QColor& color);
  void SetRadius(float radius);  // device-independent pixels
  void SetMirrored(bool mirrored);

  bool IsInitialized() const { return initialized_; }

 signals:
  void FrameUpdateSignal(unsigned int width, unsigned int height, unsigned char* buffer);
  void ClearSignal();

 public slots:
  void releaseGL();

 private slots:
  void OnFrameUpdate(unsigned int width, unsigned int height, unsigned char* buffer);
  void OnClear();

 protected:
  void initializeGL() override;
  void resizeGL(int width, int height) override;
  void paintGL() override;

 private:
  // From outside initializeGL the context is made current around the work.
  void SetBlackTexture(bool fromOutside);
  void EnsureTexture(int width, int height, bool fromOutside);
  // Binds the program with the context current, runs `set` on it, releases; then a repaint.
  template <typename Set>
  void SetUniform(Set&& set);

  TexturedQuad quad_{"OpenGLRenderer: "};
  uint32_t frameWidth_ = 0;
  uint32_t frameHeight_ = 0;
  std::unique_ptr<unsigned char[]> frameBuffer_;
  bool framePending_ = false;
  // Frames stored so far, and how many of them were stored before the last clear.
  uint64_t framesStored_ = 0;
  uint64_t framesAtClear_ = 0;
  // Size of the last refused frame, so that a stream of bad frames logs once.
  FrameRefusal refusal_{"OpenGLRenderer"};
  std::mutex frameMutex_;
  // The stored frame is what the texture shows: the same pixels again are neither copied,
  // uploaded nor drawn (a still screen pulled every 40 ms).
  std::atomic<bool> frameInTexture_{false};
  bool mirrored_ = false;
  QColor backgroundColor_;
  float radius_ = 15;
  bool initialized_ = false;
};
