#pragma once

#include <atomic>
#include <thread>

#include <QImage>
#include <QObject>
#include <QPoint>

#include "gui/capture/sharing-types.h"

// Watches the local user's cursor: its shape, as a MouseCursor with an id that stays the same
// for the same shape during a run, and whether the system shows it. The overlay cursor of a
// participant who controls the desktop takes this shape, and overlay cursors hide while the
// real one is hidden. The work runs on a thread of its own: a pass every 250 ms, or, where the
// platform tells cursor changes, a pass on each change.
class LocalMouseShapeObserver : public QObject {
  Q_OBJECT

 public:
  LocalMouseShapeObserver();
  ~LocalMouseShapeObserver() override;

  virtual bool Init() = 0;
  virtual void Release() {}

  // False when already running; ids start again from 0 on every start.
  bool Start();
  // False when not running; returns once the thread has ended, without waiting out a period.
  bool Stop();

  static constexpr int kPeriodMs = 250;

 signals:
  // Emitted on the observer thread; receivers connect automatically.
  void UpdateLocalMouseCursorSignal(MouseCursor cursor, int cursor_id);
  void SetMiceHiddenFromOSSignal(bool hidden);

 protected:
  virtual void Run() = 0;
  // Waits up to one period, or without a limit when `untilNotice`, returning early once
  // `noticeFd` (when not negative) is readable; false once the observer is stopping.
  bool WaitForNextPass(int noticeFd = -1, bool untilNotice = false);
  bool IsStopping() const { return stopped_.load(); }

 private:
  std::atomic<bool> stopped_{true};
  std::thread thread_;
  const int wakeFd_;  // written by Stop
};

// The picture rules of the observer, pure so they can be checked on their own.
namespace cursorshape {

// True for an empty picture or one whose every alpha byte is zero.
bool HasNoAlpha(const QImage& picture);
// True for an empty picture or one whose pixels all have the top-left pixel's RGB.
bool IsUniformColour(const QImage& picture);
// A picture drawn without alpha: pixels with any colour become opaque, black stays clear.
QImage OpaqueWhereColoured(const QImage& picture);
// The smallest rectangle holding every pixel with alpha above 16, copied out, and its top-left;
// the whole picture at (0, 0) when no pixel is that opaque.
QImage CropToOpaqueBounds(const QImage& picture, QPoint* offset);
// The standard arrow reported over private applications: a picture of ours, hotspot at its tip.
QImage StandardArrow();

}  // namespace cursorshape
