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
// the tray application hands over, and what the main window and the viewer leave for each other.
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
  // Whether full-resolution capture can be offered: the X11 grabbers always copy every pixel.
  static bool SupportsFullResolutionCapture() { return true; }

  // Set by the tray application; empty until then.
  QObject* ClipboardManager() const { return clipboardManager_; }
  void SetClipboardManager(QObject* manager) { clipboardManager_ = manager; }

  // The main window, registered by its constructor.
  QPointer<QWidget> mainWindow;
  // The viewer session bar's compact widget: null until that bar registers it; the panel
  // selector shows it during a viewer session.
  QPointer<QWidget> ViewerDurationWidget;
  // Written by the viewer application when its connection to a shared screen stops; the rating
  // page copies them when it offers the rating after a viewer session.
  QString LastSessionDuration;
  QString LastSessionId;

  // Filled by the session tab while it lives, called by the viewer side while the local user
  // hosts; a caller that finds one empty uses a null object, an empty QRect or "" instead.
  std::function<QObject*(const QString& session_token)> HostWindowBarHook;
  std::function<QRect()> FloatingBarGeometryHook;
  std::function<QString(const QString& session_token)> ParticipantEmailHook;
  std::function<QString(const QString& session_token)> ParticipantNameHook;
  // Set by the viewer's session bar; the session tab adopts them as pages of its own.
  QPointer<QWidget> ViewerUsersList;
  QPointer<QWidget> ViewerMainBar;

 private:
  Utils();
  QPointer<QObject> clipboardManager_;
};
