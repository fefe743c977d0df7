#pragma once

#include <cstdint>
#include <mutex>

#include <QImage>
#include <QWidget>

// The camera menu's live picture, mirrored like a looking glass; frames come from the preview
// module's timer thread.
class CameraPreviewView : public QWidget {
  Q_OBJECT

 public:
  explicit CameraPreviewView(QWidget* parent = nullptr);

  // Any thread: copies one 640x480 frame (B G R unused) and asks the GUI thread to repaint.
  void SetFrame(const uint8_t* frame);
  void ClearFrame();
  bool HasFrame() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  mutable std::mutex mutex_;
  QImage image_;
};
