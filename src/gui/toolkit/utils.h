#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include "common/foundation/images/cursor-images.h"
#include "common/foundation/singleton.h"

// The process-wide helper object of the interface: the cursor and drawing-tool pictures
// (CursorImages), the placement of windows on the primary screen, the clipboard manager that
// the tray application hands over, and the slots the viewer application fills and reads.
class Utils : public QObject, public Singleton<Utils>, public CursorImages {
  Q_OBJECT

 public:
  static Utils* Instance();
  ~Utils() override;

  // The primary screen's full geometry (not its available area); always true.
  static bool GetPrimaryScreenGeometry(QRect& geometry);
  // The widget's frame at the top edge of the primary screen, centred horizontally.
  static void MoveToTopCenter(QWidget* widget);
  // Sixteen eighteenths of the primary screen, centred (client area).
  static void FitToPrimaryScreen(QWidget* widget);
  // The frame centred on the primary screen's available area, never above or left of it.
  static void CenterOnPrimaryScreen(QWidget* widget);
  // Each side times the factor, rounded half away from zero, clamped to the int range.
  static QSize ScaleSize(const QSize& size, double factor);

  // Set by the tray application; empty until then.
  QObject* ClipboardManager() const { return clipboardManager_; }
  void SetClipboardManager(QObject* manager) { clipboardManager_ = manager; }

  // The viewer application's shared slots; nothing here gives them a meaning.
  QPointer<QWidget> viewerMainWindow;
  QPointer<QObject> viewerMessageRelay;
  QString viewerText1;
  QString viewerText2;
  QPointer<QWidget> viewerSessionBar;
  QPointer<QWidget> viewerSessionBarFrame;
  QPointer<QWidget> viewerStack;
  std::function<void()> viewerCallback1;
  std::function<void()> viewerCallback2;
  std::function<void()> viewerCallback3;
  std::function<void()> viewerCallback4;

 private:
  Utils();
  QPointer<QObject> clipboardManager_;
};
