#pragma once

#include <QObject>

class QWidget;

// Qt's widgets take a window's activation away as soon as it hides, while Qt's window layer
// keeps it as the focus window until the window system has told of the focus it lost (over X11
// a FocusOut waits 100 ms for the FocusIn that may follow it). A window shown again meanwhile,
// and given the keyboard by the window manager, is then the focus window for the window layer,
// which sees no change, and never the active window for the widgets: its buttons' shortcuts do
// nothing. Attached to a top-level window, this makes it the active window again as it shows in
// that one case; a later change of focus by the window system still holds.
class ShownWindowActivation : public QObject {
 public:
  // Attaches one to the top-level `window` (its parent); null does nothing.
  static void Install(QWidget* window);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit ShownWindowActivation(QWidget* window);

  QWidget* window_;
};
