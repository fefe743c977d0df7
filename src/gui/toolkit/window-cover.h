#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QTimer;
class QWindow;

// Whether a top-level window is wholly covered by other windows, from the window manager's
// stacking list, looked at once a second while a followed window is shown. (The server's own
// visibility reports are not sent while the capture engine redirects the windows.) Only
// followed windows are known; any other window counts as uncovered.
class WindowCover : public QObject {
  Q_OBJECT

 public:
  static WindowCover* Instance();

  void Follow(QWindow* window);
  bool Covered(const QWindow* window) const;

 signals:
  void CoverChanged(QWindow* window);

 private:
  WindowCover();
  void Look();

  QTimer* timer_ = nullptr;
  QHash<QWindow*, bool> covered_;  // followed windows
  QList<QPointer<QWindow>> windows_;
};
