/*
 * Gates each show of the window on a shared desktop name: setVisible, which show and hide go
 * through, turns a show into a hide while the name is not the default. SetDesktopName only stores
 * the name, so a refused show must be requested again afterwards.
 */
#include "gui/main-window/abstract-window.h"

#include <QEvent>

#include "common/foundation/log-message.h"
#include "gui/app/input-desktop-observer.h"

AbstractWindow::AbstractWindow(QWidget* parent) : QMainWindow(parent) {
  VLOG(kLogVerbose) << "AbstractWindow: create";
  setAttribute(Qt::WA_AlwaysShowToolTips);
  setWindowFlags(Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

AbstractWindow::~AbstractWindow() { VLOG(kLogVerbose) << "AbstractWindow: destroy"; }

void AbstractWindow::SetDesktopName(const QString& desktop_name) {
  InputDesktopName = desktop_name;
}

QString AbstractWindow::DesktopName() { return InputDesktopName; }

void AbstractWindow::setVisible(bool visible) {
  // The lock screen, the screen saver and a desktop not known yet never show the window.
  if (InputDesktopName != QLatin1String(kDefaultDesktopName)) {
    QMainWindow::setVisible(false);
    return;
  }
  QMainWindow::setVisible(visible);
  // Hides and refused shows send nothing; listeners hear only of shows that passed the check.
  if (visible) emit OutVisibleWindowSignal(true);
}

void AbstractWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) emit OutMinimizedWindowSignal(isMinimized());
  QMainWindow::changeEvent(event);
}
