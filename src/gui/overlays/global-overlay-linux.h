#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QWidget>

class InputHandler;

// An empty, fully transparent window over the primary screen that lets every pointer and key
// action through and keeps the very top of the stacking order while the local user shares:
// every restack of a top-level window puts it back on top. Main thread only.
class GlobalOverlayLinux : public QAbstractNativeEventFilter {
 public:
  GlobalOverlayLinux();
  ~GlobalOverlayLinux() override;
  GlobalOverlayLinux(const GlobalOverlayLinux&) = delete;
  GlobalOverlayLinux& operator=(const GlobalOverlayLinux&) = delete;

  // Creates and shows the window, lists it among the program's own windows and starts
  // watching the stacking order. Once per object.
  bool Init(InputHandler* input_handler);

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

  // Null before Init.
  QWidget* Window() const { return window_; }

 private:
  QWidget* window_ = nullptr;
  InputHandler* input_handler_ = nullptr;
  WId id_ = 0;
};
