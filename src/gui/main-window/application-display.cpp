// The main window's display: the start-up decision from what the core remembers, closing to the
// tray, quitting from the menu, the menu's placement and the window manager's close message.
#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/utils.h"

namespace {

// A WM_PROTOCOLS client message asking to delete `window`: the title bar's close, Alt+F4, a
// pager's or the taskbar's close.
bool IsDeleteWindowRequest(const xcb_generic_event_t* event, xcb_window_t window) {
  // Client messages arrive through SendEvent, which sets the top bit; unmasked, the type would not
  // match.
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
  if (message->window != window || message->format != 32) return false;
  const std::shared_ptr<X11Connection> x11 = X11Connection::Shared();
  if (!x11) return false;
  // WM_PROTOCOLS also carries other requests, such as pings, so the first data word must name the
  // deletion.
  return message->type == x11->Atom("WM_PROTOCOLS") &&
         message->data.data32[0] == x11->Atom("WM_DELETE_WINDOW");
}

}  // namespace

bool Application::nativeEventFilter(const QByteArray& event_type, void* message,
                                    qintptr* /*result*/) {
  // Layout changes come as XKB notify events that the shortcuts' keymap follows by itself.
  if (event_type != "xcb_generic_event_t" || !message) return false;
  if (IsDeleteWindowRequest(static_cast<const xcb_generic_event_t*>(message),
                            static_cast<xcb_window_t>(winId()))) {
    // Only a note for HandleClose: returning false lets Qt process the message and deliver its own
    // Close event afterwards.
    closeFromWindowManager_ = true;
  }
  return false;
}

bool Application::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
      // Needed at each show, because HandleClose lifts the exclusion before hiding to the tray.
      ExcludeWindowFromCapture(winId());
      return true;
    case QEvent::Hide:
      VLOG(kLogVerbose) << "Application: event for hide application";
      if (mainMenu_->isVisible()) mainMenu_->hide();
      return true;
    case QEvent::WindowStateChange:
      if (isMinimized()) contactTab_->MinimizeChatWindows();
      // The base class must still get this event: its changeEvent announces the minimised state.
      return AbstractWindow::event(event);
    case QEvent::Close:
      return HandleClose(event);
    default:
      return AbstractWindow::event(event);
  }
}

// Both kinds of close end here, and the flag set by nativeEventFilter separates them: the window
// manager's hides the window, while a close() from the program asks to quit.
bool Application::HandleClose(QEvent* event) {
  contactTab_->MinimizeChatWindows();
  if (closeFromWindowManager_) {
    // The client keeps running in the tray.
    RestoreWindowCapture(winId());
    hide();
    emit OutVisibleWindowApplicationSignal(false);
  } else {
    emit OutConnectionStatusSignal("quit", Json::Value());
    emit OutQuitApplicationSignal();
  }
  // Cleared so that a later close() from the program is not taken for the window manager's.
  closeFromWindowManager_ = false;
  // Ignored so that Qt does not close the window by itself; hiding or quitting was settled above.
  event->ignore();
  return true;
}

bool Application::eventFilter(QObject* watched, QEvent* event) {
  if (watched == menuButton_) {
    if (event->type() == QEvent::Enter) {
      menuButtonHovered_ = true;
      menuButton_->setIcon(menuIconHover_);
    } else if (event->type() == QEvent::Leave) {
      menuButtonHovered_ = false;
      menuButton_->setIcon(menuIcon_);
    }
  }
  return false;
}

void Application::OpenMenu() {
  // The sender is null on a direct call, and the cast gives null for a sender that is no widget;
  // the menu then takes its default corner.
  OpenMenu(qobject_cast<QWidget*>(sender()));
}

void Application::OpenMenu(QWidget* anchor) {
  VLOG(kLogVerbose) << "Application: open menu";
  const QPoint corner = mapToGlobal(QPoint(0, 0));
  const QSize size = mainMenu_->sizeHint();
  // Right-aligned with a 10 pixel margin, but never left of the window's own margin: corner 100,
  // width 400 and menu 200 give max(110, 290) = 290.
  int x = std::max(corner.x() + 10, corner.x() + width() - size.width() - 10);
  int y = corner.y() + 46;
  if (anchor) {
    const QRect area(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    x = std::max(corner.x() + 10, std::min(x, area.left()));
    const int windowMiddle = corner.y() + height() / 2;
    // The menu opens below an anchor in the upper half, otherwise above it. QRect::bottom() is the
    // last row inside, hence the + 1: top 40 and height 20 give 59, so the menu starts at 66.
    y = area.center().y() < windowMiddle ? area.bottom() + 1 + 6 : area.top() - size.height() - 6;
  }
  mainMenu_->popup(QPoint(x, y));
}

void Application::ShouldDisplay() {
  VLOG(kLogVerbose) << "Application: calculates whether the application should be displayed";
  // Each setter below calls this, so the facts may come in any order; the decision is made once,
  // on the default desktop.
  if (displayDecided_ || desktopName_ != QLatin1String(kDefaultDesktopName)) return;
  if (firstBootState_ == 1) {
    if (startedAtLogOn_) {
      hide();
      emit OutVisibleWindowApplicationSignal(false);
    } else {
      Utils::CenterOnPrimaryScreen(this);
      show();
      // With this as context, the timer is dropped if the window is destroyed first.
      QTimer::singleShot(1000, this, [this] {
        if (windowHandle()) windowHandle()->setScreen(QGuiApplication::primaryScreen());
      });
      raise();
      activateWindow();
    }
    displayDecided_ = true;
    emit OutMinimizedWindowSignal(isMinimized());
    return;
  }
  // Later launches wait until both remembered states are known, -1 meaning not yet. Visible 1 with
  // minimised 0 shows the window; visible 0 hides it whatever the other says.
  if (firstBootState_ != 0 || visibleWindowState_ == -1 || minimizedState_ == -1) return;
  if (visibleWindowState_ == 1 && minimizedState_ == 1) {
    showMinimized();
  } else if (visibleWindowState_ == 1) {
    show();
    raise();
    activateWindow();
  } else {
    hide();
  }
  displayDecided_ = true;
}

void Application::VisibleWindowApplication(bool visible_window) {
  VLOG(kLogVerbose) << "Application: displays velnor";
  visibleWindowState_ = visible_window ? 1 : 0;
  ShouldDisplay();
}

void Application::IsMinimizedWindowApplication(bool is_minimized) {
  VLOG(kLogVerbose) << "Application: velnor is minimized " << (is_minimized ? 1 : 0);
  minimizedState_ = is_minimized ? 1 : 0;
  ShouldDisplay();
}

void Application::FirstBoot(bool first_boot) {
  VLOG(kLogInfo) << "Application: first launch of velnor " << (first_boot ? 1 : 0);
  firstBootState_ = first_boot ? 1 : 0;
  ShouldDisplay();
}

void Application::ChangeDesktopName(const QString& desktop_name) {
  VLOG(kLogInfo) << "Application: desktop change " << desktop_name.toStdString();
  desktopName_ = desktop_name;
  // Must precede ShouldDisplay: its show() is checked against this shared name, and with the old
  // one it would become a hide while displayDecided_ is set for good.
  AbstractWindow::SetDesktopName(desktop_name);
  ShouldDisplay();
}
