// The viewer window's parts, full screen, scaling, moving between screens, hiding and closing.

#include "gui/viewer-app/viewer-window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/presence-state.h"
#include "gui/session/audio-highlighter-widget.h"
#include "gui/session/session-window.h"
#include "gui/toolkit/utils.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/client-waiting-widget.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer-app/nc-swap-session-dialog.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer/connection-timeout-dialog.h"
#include "gui/viewer/native-client-renderer.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/screen-share-windows.h"
#include "gui/viewer/share-paused-overlay.h"
#include "gui/chat/nc-chat-panel-widget.h"
#include "gui/viewer/users-list-widget.h"
#include "gui/viewer/viewer-notification-widget.h"
#include "gui/viewer/window-stacking.h"
#include "gui/host-session/session-bar-widget.h"

namespace {

// The full-screen border style bit has no X11 counterpart: the window manager draws no border
// around a full-screen window anyway.
void NoteBorderStyle() {
  // Static, so the line is logged once per process, however many windows or toggles follow.
  static bool logged = false;
  if (logged) return;
  logged = true;
  VLOG(kLogInfo) << "ClientApplication: no border style for full screen on X11, left to the "
                    "window manager";
}

// A null setting, one that is not an object and one without a string type all mean fitting to the
// window. That makes a null scaleSetting_ the default.
std::string TypeOf(const Json::Value& setting) {
  if (setting.isObject() && setting["type"].isString()) return setting["type"].asString();
  return "scale_to_fit_window";
}

}  // namespace

// The status is read at each call, so the answer follows a change of role. Callers that need one
// consistent answer take it once and pass it on, as RefreshScreensToShow does.
bool InCallAsHost() {
  const Json::Value status = PresenceState::Instance()->InCallStatus();
  return JsonMembers(status).String("in_call_state", std::string()) == "in_call_state_host";
}

// Only the two references are taken here, and both objects must outlive this one. The widgets come
// later, from the Create and Build calls.
ViewerWindow::ViewerWindow(ClientApplication& owner, const JoinFlow& join)
    : owner_(owner), join_(join) {}

// Made without a parent, so DeleteView has to delete it. Much of the class uses the pointer
// unchecked, which is why it comes first in the building order.
void ViewerWindow::CreateScreenWindows() { screenWindows_ = new ScreenShareWindows(); }

void ViewerWindow::CreateHub() { sessionWindow_ = new SessionWindow(true, PresenceState::Instance()); }

void ViewerWindow::BuildView(SessionCommandEncoder* encoder) {
  // A changed copy of the palette: only the Window role turns black, so whatever the picture
  // leaves uncovered is black while the other colours stay.
  QPalette black = owner_.palette();
  black.setColor(QPalette::Window, Qt::black);
  owner_.setPalette(black);
  owner_.setAutoFillBackground(true);
  scaleSetting_ = Json::Value();
  // The window is the parent only for now; BuildPages hands the view to the scroll area.
  view_ = new NativeClientWidget(encoder, &owner_);
  renderer_ = new NativeClientRenderer(view_);
}

void ViewerWindow::ConnectViewToScreens(SessionCommandEncoder* encoder) {
  screenWindows_->SetEncoderAndView(encoder, view_);
  // DeleteView deletes the screen windows before the view, so the callback can outlive them. The
  // QPointer makes it answer false then.
  view_->SetFrameCallback([windows = QPointer<ScreenShareWindows>(screenWindows_)](
                              const Json::Value& key_event) {
    return windows ? windows->ForwardToActiveWindow(key_event) : false;
  });
}

// Needs the view from BuildView. The container and the layout stay without a parent until
// InstallViewerLayout, and DeleteView checks for that state.
void ViewerWindow::BuildPages() {
  viewContainer_ = new QScrollArea();
  viewContainer_->setContentsMargins(0, 0, 0, 0);
  viewContainer_->setFrameStyle(QFrame::NoFrame);
  viewContainer_->setAutoFillBackground(true);
  // In fit mode the view grows with the viewport. At original size ScaleWindow fixes the view's
  // size, and the area then centres it or scrolls over it.
  viewContainer_->setWidgetResizable(true);
  viewContainer_->setAlignment(Qt::AlignCenter);
  viewContainer_->setWidget(view_);
  // A child of the viewport and not of the view, so the overlay stays in place when the picture is
  // scrolled.
  pausedOverlay_ = new SharePausedOverlay(viewContainer_->viewport());

  VLOG(kLogVerbose) << "ClientApplication: client waiting widget create";
  waiting_ = new ClientWaitingWidget(&owner_);
  // The waiting page comes first; both pages share the layout, and the hidden one takes no room.
  viewContainer_->hide();

  layout_ = new QHBoxLayout();
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(viewContainer_);
  layout_->addWidget(waiting_);
}

// All of these are children of the window and not part of its layout. They float over the pages,
// are deleted with the window and have to be placed by hand.
void ViewerWindow::BuildBars() {
  sessionBar_ = new NCSessionBarWidget(&owner_);
  pointerTimer_ = new QTimer(&owner_);
  // One check per start: LocalPointerMoved and CheckPointer start it again while it is needed. The
  // interval equals the 100 ms for which CheckPointer trusts the last window event.
  pointerTimer_->setSingleShot(true);
  pointerTimer_->setInterval(100);
  audioNotice_ = new AudioHighlighterWidget(&owner_);
  audioNotice_->hide();
  notification_ = new NCNotificationWidget(&owner_);
  notification_->hide();
  notification_->move(0, 10);
}

// The renderer and the screen windows were given the view, so they go before it. std::exchange
// clears each member before the delete runs, so code reached during the destruction finds null and
// not a dying object.
void ViewerWindow::DeleteView() {
  delete std::exchange(renderer_, nullptr);
  delete std::exchange(screenWindows_, nullptr);
  delete std::exchange(view_, nullptr);
  // Installed, the layout made the container a child; never installed, both are ours to delete.
  if (layout_ && owner_.layout() != layout_) delete layout_;
  layout_ = nullptr;
  if (viewContainer_ && !viewContainer_->parent()) delete viewContainer_;
  viewContainer_ = nullptr;
}

void ViewerWindow::BuildSwapDialog(SharedResourceManager* sharing) {
  swapDialog_ = new NCSwapSessionDialog();
  swapDialog_->SetSharedResourceManager(sharing);
}

// Deletes the objects that were made without a parent. One that was never made is null, and
// deleting null does nothing.
void ViewerWindow::DeleteDialogsAndHub() {
  delete std::exchange(swapDialog_, nullptr);
  delete std::exchange(sessionWindow_, nullptr);
  delete std::exchange(timeoutDialog_, nullptr);
}

// The session bar and the session hub window. The viewer's hub bar has no view toggle.
void ViewerWindow::ConnectHub() {
  using B = NCSessionBarWidget;
  NCSessionBarWidget* bar = sessionBar_;
  // The hub shows the bar's own chat panel and control bar, so BuildBars must have run before.
  sessionWindow_->SetChatWidget(bar->ChatPanel());
  sessionWindow_->SetControlBar(bar->SessionWindowBar());
  // The first handler tells whether the participant has a menu, the second opens it at the given
  // point. Both ask the bar's user list, so the hub keeps no rules of its own.
  sessionWindow_->SetParticipantMenuHandlers(
      [bar](const QString& token) { return bar->UsersList()->CanActOn(token); },
      [bar](const QString& token, const QPoint& at) { bar->UsersList()->ShowUserMenu(token, at); });
  // The chat state travels both ways: the bar tells the hub to open or close the chat, and the
  // next connection reports the hub's own toggling back to the bar.
  QObject::connect(bar, &B::OutSetChatDockOpenSignal, sessionWindow_, &SessionWindow::SetChatOpen);
  QObject::connect(sessionWindow_, &SessionWindow::ChatToggledSignal, bar, &B::OnChatDockToggled);
  QObject::connect(bar, &B::OutParticipantSignal, sessionWindow_, &SessionWindow::SetParticipant);
  QObject::connect(bar, &B::OutRemoveParticipantSignal, sessionWindow_,
                   &SessionWindow::RemoveParticipant);
  QObject::connect(bar, &B::OutClearParticipantsSignal, sessionWindow_,
                   &SessionWindow::ClearParticipants);
  QObject::connect(bar, &B::OutAudioInputStateSignal, sessionWindow_,
                   &SessionWindow::SetAudioInputState);
}

void ViewerWindow::ConnectHostBarToWindow(SessionBarWidget* bar, const QString& session_token,
                                          const QString& key, ScreenShareWindow* window) {
  using Bar = SessionBarWidget;
  ConnectBarToWindow(bar, window);
  // A main screen's key is its presenter's token: only a further screen is named on the bar.
  if (key != session_token) bar->SetShownScreen(key);
  // The bar can still send its signal after the window is gone. The QPointer then yields null
  // instead of a stale address.
  QPointer<ScreenShareWindow> shown(window);
  QObject::connect(bar, &Bar::WindowStatisticsSignal, &owner_,
                   [this, session_token, key, shown](const QString& username) {
                     sessionBar_->TogglePeerWindow(session_token, key, username, shown.data());
                   });
  // The statistics window is filed under the same key, so it closes with the bar that opened it.
  // With the controller as context, the connection ends when the controller goes.
  QObject::connect(bar, &QObject::destroyed, &owner_,
                   [this, key] { sessionBar_->ClosePeerWindow(key); });
  QObject::connect(bar, &Bar::WindowModifierKeysSignal, &owner_,
                   &ClientApplication::OutEnableModifierKeysSignal);
}

// The screen windows: their bars, their placement, the presenters they show.
void ViewerWindow::ConnectScreenWindows() {
  NCSessionBarWidget* bar = sessionBar_;
  // This is how RefreshScreensToShow learns of a changed set of screens. It covers every change
  // with one full rebuild.
  QObject::connect(screenWindows_, &ScreenShareWindows::PresentersChangedSignal, &owner_,
                   [this] { RefreshScreensToShow(); });
  QObject::connect(screenWindows_, &ScreenShareWindows::SpotlightPressedSignal, &owner_,
                   [bar](int btn) {
                     // The press is handed to the bar in the shape of a session message: button 1
                     // becomes {"data": {"type": "spotlight", "btn": 1}}.
                     Json::Value sound(Json::objectValue);
                     sound["data"]["type"] = "spotlight";
                     sound["data"]["btn"] = btn;
                     bar->InMessage("play_sound", sound);
                   });
  screenWindows_->SetBarProvider(
      [this](const QString& session_token, const QString& key,
             ScreenShareWindow* window) -> QObject* {
        // The role is asked at each request, so a window gets the bar that fits the role at that
        // moment.
        if (InCallAsHost()) {
          const auto& hook = Utils::Instance()->HostWindowBarHook;
          QObject* hostBar = hook ? hook(session_token) : nullptr;
          // The hook returns a plain QObject. It is wired up only if it really is a
          // SessionBarWidget, but it is returned in either case.
          auto* typed = qobject_cast<SessionBarWidget*>(hostBar);
          if (typed && window) ConnectHostBarToWindow(typed, session_token, key, window);
          return hostBar;
        }
        NativeSessionControlBar* viewerBar = sessionBar_->CreateWindowBar(session_token, key);
        if (viewerBar && window) ConnectBarToWindow(viewerBar, window);
        return viewerBar;
      });
  // Gives the rectangle by which new screen windows are placed: the floating bar for the host,
  // this window's frame for a viewer. An empty one means there is nothing on screen to go by.
  screenWindows_->SetPlacementProvider([this]() -> QRect {
    if (InCallAsHost()) {
      const auto& hook = Utils::Instance()->FloatingBarGeometryHook;
      return hook ? hook() : QRect();
    }
    return owner_.isVisible() ? owner_.frameGeometry() : QRect();
  });
}

void ViewerWindow::PulseOnTop() {
  if (!owner_.isVisible()) owner_.show();
  SetWindowKeptAbove(owner_.winId(), true);
  // The window stays above the others for one second and is then released, so it comes to the
  // front without remaining there. With the window as context, the timer does nothing once it is
  // destroyed.
  QTimer::singleShot(1000, &owner_, [this] { SetWindowKeptAbove(owner_.winId(), false); });
}

void ViewerWindow::FullscreenClicked() {
  VLOG(kLogVerbose) << "ClientApplication: fullscreen clicked";
  NoteBorderStyle();
  if (owner_.isFullScreen()) {
    owner_.showNormal();
    // A window that started in full screen has no size chosen by the user to go back to, so the
    // first leaving fits it to the screen. Clearing the flag keeps later leavings from overriding
    // the user's size, until ArmFitAfterFullScreen sets it again.
    if (fitAfterFullScreen_ && startFullScreen_) {
      Utils::FitToPrimaryScreen(&owner_);
      fitAfterFullScreen_ = false;
    }
    return;
  }
  owner_.showFullScreen();
}

void ViewerWindow::ToggleActiveWindowFullscreen() {
  if (owner_.isActiveWindow()) {
    FullscreenClicked();
    return;
  }
  // The main window is not the active one, so the active screen window is toggled. If another
  // application has the focus, nothing happens.
  for (ScreenShareWindow* window : screenWindows_->VisibleWindows()) {
    if (window->isActiveWindow()) {
      window->ToggleFullscreen();
      return;
    }
  }
}

void ViewerWindow::HideViewerWindow() {
  // Returning early keeps wasFullScreen_ from the real hiding; a second call would otherwise
  // overwrite it with false.
  if (!owner_.isVisible()) return;
  wasFullScreen_ = owner_.isFullScreen();
  // Full screen is left through the same path as a click, so the one-time fit to the screen
  // happens here as well.
  if (wasFullScreen_) FullscreenClicked();
  owner_.hide();
}

// Stores a given setting and applies it; without one it applies the stored setting again, for
// instance after a change of frame size.
void ViewerWindow::ScaleWindow(const Json::Value& data) {
  // Null, {} and [] count as not given. Any other value replaces the stored setting, even one
  // without a usable type, which then means fitting to the window.
  const bool given = !data.isNull() && !((data.isObject() || data.isArray()) && data.empty());
  if (given) scaleSetting_ = data;
  const std::string type = TypeOf(scaleSetting_);
  // Audio only forces the fit without touching scaleSetting_, so the chosen scale applies again at
  // the next call once there is a picture.
  const bool audioOnly = view_ && view_->IsAudioOnly();
  if (type == "scale_to_fit_window" || audioOnly) {
    VLOG(kLogVerbose) << "ClientApplication: scale to fit window ";
    if (viewContainer_) {
      viewContainer_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      viewContainer_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    if (view_) {
      view_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      // Undoes setFixedSize from the original-size branch, which sets both limits. Without this
      // the view would keep its old size inside the resizable area.
      view_->setMinimumSize(0, 0);
      view_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
  } else if (type == "scale_original_size" && view_) {
    const Json::Value& v = scaleSetting_["value"];
    const int value = v.isInt() ? v.asInt() : 100;
    const double ratio = owner_.devicePixelRatioF();
    const NativeClientWidget::FrameSize frame = view_->LastFrameSize();
    // Frame sizes are in device pixels and widget sizes are not, hence the division. A 1920x1080
    // frame at 50 % on a screen with ratio 2 gives 480x270.
    const int w = static_cast<int>(frame.width * (value / 100.0) / ratio);
    const int h = static_cast<int>(frame.height * (value / 100.0) / ratio);
    VLOG(kLogInfo) << "ClientApplication: scale window, value " << value << "% , and video size ("
                   << w << ", " << h << ")";
    view_->setFixedSize(w, h);
    view_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // In full screen only the view changes; a new geometry would disturb the full-screen window.
    if (!owner_.isFullScreen()) {
      const QRect a = owner_.screen() ? owner_.screen()->availableGeometry() : QRect();
      if (w < a.width() && h < a.height()) {
        // Centred as if the window were at least 800x600, as PlaceWindow can enlarge a small one
        // to its minimum size. A 480x270 picture on a free area of 1920x1080 at (0, 0) is placed
        // at (560, 240).
        PlaceWindow(QRect(static_cast<int>((a.width() - std::max(w, 800)) * 0.5 + a.x()),
                          static_cast<int>((a.height() - std::max(h, 600)) * 0.5 + a.y()), w, h));
      } else {
        // A picture that does not fit leaves a margin of one eighteenth on each side. On 1920x1080
        // at (0, 0) that gives position (106, 60) and size 1706x960, rounded down.
        PlaceWindow(QRect(a.x() + a.width() / 18, a.y() + a.height() / 18, 16 * a.width() / 18,
                          16 * a.height() / 18));
      }
    }
  }
  // Runs for every type, as the scroll bars and the floating widgets depend on the sizes just set.
  ResizeAllWidgetsOfNativeClient();
}

void ViewerWindow::ResetScale() {
  scaleSetting_ = Json::Value();
  ScaleWindow(scaleSetting_);
}

// Qt asks the window manager only for a geometry other than the one it last heard of, and that
// can be an earlier place: the window's first place (the same as a large picture's) reported by
// the window manager after a later request. Qt would then drop the request and the window keep
// the other place; the window manager is asked directly in that case.
void ViewerWindow::PlaceWindow(const QRect& wanted) {
  // Qt bounds the size in setGeometry as well. Comparing the unbounded wish would never find the
  // window in place, and the direct request below would not be reached. Where the limits conflict,
  // the maximum wins.
  const QRect target(wanted.topLeft(),
                     wanted.size().expandedTo(owner_.minimumSize()).boundedTo(owner_.maximumSize()));
  if (owner_.geometry() != target) {
    owner_.setGeometry(target);
    return;
  }
  if (owner_.isVisible()) RequestWindowGeometry(owner_.winId(), target);
}

void ViewerWindow::ResizeAllWidgetsOfNativeClient() {
  VLOG(kLogVerbose) << "ClientApplication: resize all widgets of native client " << owner_.width()
                    << " " << owner_.height();
  const bool audioOnly = view_ && view_->IsAudioOnly();
  if (!audioOnly && view_ && viewContainer_ && TypeOf(scaleSetting_) == "scale_original_size") {
    // In full screen, a picture up to two pixels larger than the window gets no scroll bars: with
    // a width of 1920, a view of 1922 shows none and one of 1923 does.
    const int slack = owner_.isFullScreen() ? 2 : 0;
    viewContainer_->setHorizontalScrollBarPolicy(view_->width() > owner_.width() + slack
                                                     ? Qt::ScrollBarAlwaysOn
                                                     : Qt::ScrollBarAlwaysOff);
    viewContainer_->setVerticalScrollBarPolicy(view_->height() > owner_.height() + slack
                                                   ? Qt::ScrollBarAlwaysOn
                                                   : Qt::ScrollBarAlwaysOff);
  }
  if (sessionBar_) sessionBar_->UpdatePositionAndSize();
  if (audioNotice_) {
    const QSize hint = audioNotice_->sizeHint();
    // Kept in the top right corner: a hint 200 wide in a window of 1920 starts at 1720.
    audioNotice_->setGeometry(owner_.width() - hint.width(), 0, hint.width(), hint.height());
  }
}

void ViewerWindow::InstallViewerLayout() {
  // Works once: after the first call the window has its layout, and after DeleteView there is none
  // left to install.
  if (owner_.layout() || !layout_) return;
  VLOG(kLogVerbose) << "ClientApplication: installing the native client layout";
  owner_.setLayout(layout_);
  // Installing the layout makes the container a child above the earlier ones, so the floating
  // widgets are raised over it again. The last one raised, the notification, ends on top.
  if (sessionBar_) sessionBar_->raise();
  if (audioNotice_) audioNotice_->raise();
  if (notification_) notification_->raise();
}

void ViewerWindow::AfterShown() {
  // Done after showing, when the native window behind winId is on screen and the sizes used below
  // are the real ones.
  ExcludeWindowFromCapture(owner_.winId());
  ResizeAllWidgetsOfNativeClient();
}

void ViewerWindow::ActivateNextShareWindow() {
  QList<QWidget*> windows;
  // This window comes first if visible, then the screen windows in the order they are listed; that
  // order is the cycle.
  if (owner_.isVisible()) windows.append(&owner_);
  for (ScreenShareWindow* window : screenWindows_->VisibleWindows()) windows.append(window);
  if (windows.isEmpty()) return;
  int active = -1;
  for (int i = 0; i < windows.size(); ++i) {
    if (windows[i]->isActiveWindow()) {
      active = i;
      break;
    }
  }
  // With three windows and the last one active, (2 + 1) % 3 leads back to the first. If none is
  // active, the first is chosen.
  QWidget* chosen = windows[active < 0 ? 0 : (active + 1) % windows.size()];
  if (chosen == &owner_) {
    ReopenHostWindow();
  } else {
    // Apart from the window itself, the list holds only entries from VisibleWindows, so the cast
    // matches the type.
    static_cast<ScreenShareWindow*>(chosen)->BringToFront();
  }
}

// Despite its name, the argument can also be the key of a further screen, such as "7/abc" from a
// click on a notice. Only "0" means this window.
void ViewerWindow::InShowScreen(const QString& session_token) {
  if (session_token == "0") {
    ReopenHostWindow();
    return;
  }
  screenWindows_->ShowScreen(session_token);
}

void ViewerWindow::RequestClose() {
  if (owner_.isVisible()) {
    owner_.close();
    return;
  }
  VLOG(kLogInfo) << "ClientApplication: closing a window that is not on screen";
  QCloseEvent event;
  // The event is delivered at once and not queued, so it can live on the stack, and the window's
  // close handling has run when this returns.
  QApplication::sendEvent(&owner_, &event);
}

void ViewerWindow::ResetWindowState() {
  NoteBorderStyle();
  // Drops full screen, maximized and minimized together, so the next showing starts as a normal
  // window.
  owner_.setWindowState(Qt::WindowNoState);
}
