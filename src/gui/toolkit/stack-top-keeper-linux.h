#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QPointer>
#include <QWidget>

// Override-redirect windows are never raised by the window manager: these keep one of ours at
// the very top of the stacking order. Main thread only.
namespace overlaywindow {

// True when the X event (of Qt's connection) put a top-level window that is not one of this
// process's above `window`: a restack right above it or above another window of this process,
// a new window or a newly mapped one. Windows of this process are left alone, so two windows
// kept on top never chase each other and our own menus open over them.
bool CoveredByRestack(WId window, const void* xcb_event);

// Raises the window again, while it is visible, after every restack that covers it. Hears the
// root's restacks from construction (`WatchTopLevelRestacks`) until destroyed.
class StackTopKeeper : public QAbstractNativeEventFilter {
 public:
  explicit StackTopKeeper(QWidget* window);
  ~StackTopKeeper() override;
  StackTopKeeper(const StackTopKeeper&) = delete;
  StackTopKeeper& operator=(const StackTopKeeper&) = delete;

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace overlaywindow
