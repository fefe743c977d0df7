// The viewer's shortcuts, what every button and entry of each bar does, the microphone and
// camera toggles, and where the controller's own bar sits over the viewer window.

#include <cmath>

#include <QAction>
#include <QMouseEvent>
#include <QPainter>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/session/device-split-button.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/session/share-buttons.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/panel-frame.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/session-badges.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/admin-share-widget.h"
#include "gui/viewer/app-bar-menu-item-widget.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/viewer/presenter-restriction-widget.h"
#include "gui/viewer/session-bar-frame.h"
#include "gui/viewer/session-quality-widget.h"

namespace {

// These three types skip the table in Shortcuts, because the interaction mode widget handles both
// their detection and their change of keys.
bool IsViewerModeRow(const std::string& type) {
  return type == "viewer_control_mode" || type == "viewer_spotlight_mode" ||
         type == "viewer_draw_mode";
}

}  // namespace

// Handles two events: "detected" runs what the shortcut stands for, and "changed" puts a new key
// sequence on the bars. The hook is checked only for detections, so a changed sequence is taken
// whatever hook it names.
void NCSessionBarWidget::Shortcuts(const Json::Value& shortcut) {
  // A message that is not an object reads as empty strings throughout and falls out at the event
  // test further down without any effect.
  const JsonMembers members(shortcut.isObject() ? shortcut : Json::Value::nullSingleton());
  const std::string event = members.String("event", "");
  const std::string type = members.String("type", "");
  const std::string hook = members.String("hook", "");
  const bool detected = event == "detected";
  // The host's hook detections belong to the host's bar.
  if (detected && hook != "native_client_hook") return;
  if (!client_window) return;

  // A changed key concerns the widget of every bar, whereas a detected one must switch the mode on
  // a single bar.
  if (IsViewerModeRow(type)) {
    if (!detected) {
      for (NativeSessionControlBar* bar : bars) bar->InteractionModeWidget()->OnShortcut(shortcut);
      return;
    }
    // The panel bar is the target while the client window is active, but a window bar in the
    // active window takes precedence. If neither window is active the target stays null and the
    // key press is dropped.
    NativeSessionControlBar* target = client_window->isActiveWindow() ? panel_bar : nullptr;
    for (NativeSessionControlBar* bar : bars) {
      if (bar->IsWindowBar() && bar->window()->isActiveWindow()) {
        target = bar;
        break;
      }
    }
    if (target) target->InteractionModeWidget()->OnShortcut(shortcut);
    return;
  }
  if (!detected && event != "changed") return;

  using Self = NCSessionBarWidget;
  // Links a shortcut type to its row in the shortcut settings, the entry that carries its keys and
  // the slot it runs. Row -1 with no action means that a changed sequence has nothing to update
  // here.
  struct Row {
    const char* type;
    int row;
    QAction* (NativeSessionControlBar::*action)() const;  // follows row's key sequence
    void (Self::*press)();
    bool onlyWhileVisible;
  };
  // "audio_state" does not ask for the visibility test because its slot makes the same test
  // itself. "end_session" and the last two send their signals even when no viewer window is
  // visible.
  static const Row rows[] = {
      {"session_bar", 0, &NativeSessionControlBar::ToolbarAction, &Self::HideOrShowToolBar, true},
      {"user_list", 1, &NativeSessionControlBar::UserListAction, &Self::HideOrShowUserList,
       false},
      {"chat", 2, &NativeSessionControlBar::ChatEntryAction, &Self::HideOrShowChat, true},
      {"statistics", 3, &NativeSessionControlBar::StatisticsAction, &Self::HideOrShowStatistics,
       true},
      {"audio_state", 6, &NativeSessionControlBar::MuteAction,
       &Self::ToggleAudioInputStateClicked, false},
      {"end_session", 7, nullptr, &Self::OutQuitSignal, false},
      {"next_share_window", -1, nullptr, &Self::NextShareWindowSignal, false},
      {"fullscreen", -1, nullptr, &Self::ActiveWindowFullscreenSignal, false},
  };
  for (const Row& row : rows) {
    if (type != row.type) continue;
    if (detected) {
      if (row.onlyWhileVisible && !IsViewerVisible()) return;
      (this->*row.press)();
    } else if (row.action) {
      // The sequence is looked up by row number; the message tells only that it changed. It goes
      // to every bar, so that all menus show the same keys.
      const QKeySequence sequence = ViewerShortcutSequence(row.row);
      for (NativeSessionControlBar* bar : bars) (bar->*row.action)()->setShortcut(sequence);
    } else if (row.row == 7) {
      // The end key belongs to a button instead of a menu entry, and only the panel bar's button
      // receives it.
      panel_bar->EndButton()->setShortcut(ViewerShortcutSequence(row.row));
    }
    return;
  }
}

// The viewer counts as visible if the client window, the session hub or the floating window is.
// The microphone and camera toggles and some of the shortcuts depend on this.
bool NCSessionBarWidget::IsViewerVisible() const {
  return (client_window && client_window->isVisible()) || session_window_shown ||
         (floating_window && floating_window->isVisible());
}

// Links a bar's signals to the controller. It must run once for each bar: Qt does not merge equal
// connections, so a second run would call each slot twice per click and a toggle would undo
// itself. With add_actions_to_window true, client_window must already exist.
void NCSessionBarWidget::ConnectBar(NativeSessionControlBar* bar, bool add_actions_to_window) {
  using Self = NCSessionBarWidget;
  using Bar = NativeSessionControlBar;
  const bool windowBar = bar->IsWindowBar();
  // Window bars are left out, so a mode chosen on one of them does not reach
  // InteractionModeChanged from here.
  if (!windowBar) {
    connect(bar->InteractionModeWidget(), &NCInteractionModeWidget::OutInteractionModeChangedSignal,
            this, &Self::InteractionModeChanged);
  }
  // The button and the menu entry share one slot, which makes the visibility test for both.
  connect(bar, &Bar::MicToggledSignal, this, &Self::ToggleAudioInputStateClicked);
  connect(bar->MuteAction(), &QAction::triggered, this, &Self::ToggleAudioInputStateClicked);
  connect(bar, &Bar::CamToggledSignal, this, &Self::ToggleWebcamStateClicked);
  connect(bar, &Bar::MicMenuAboutToOpenSignal, this, &Self::RequestAudioDevices);
  connect(bar, &Bar::MicMenuAboutToOpenSignal, this, &Self::RefreshAudioProcessingOptions);
  connect(bar, &Bar::AudioProcessingToggledSignal, this, &Self::OnAudioProcessingToggled);
  connect(bar, &Bar::CamMenuAboutToOpenSignal, this, &Self::RefreshVideoDevices);
  connect(bar, &Bar::AudioDeviceSelectedSignal, this, &Self::OnAudioDeviceSelected);
  connect(bar, &Bar::VideoDeviceSelectedSignal, this, &Self::OnVideoDeviceSelected);
  connect(bar, &Bar::CamBackgroundSelectedSignal, this, &Self::OnCamBackgroundSelected);
  connect(bar, &Bar::CamChooseImageSignal, this, &Self::OutShowVideoPreferencesSignal);
  // Connected twice on purpose. Qt calls slots in the order of connection, so the message is
  // relayed first and OnOutMessageSignal then adds its own reaction.
  connect(bar->AdminShareWidget(), &NCAdminShareWidget::OutMessageSignal, this,
          &Self::OutMessageSignal);
  connect(bar->AdminShareWidget(), &NCAdminShareWidget::OutMessageSignal, this,
          &Self::OnOutMessageSignal);
  SelectShareButton* share = bar->ShareButton();
  connect(share, &SelectShareButton::RequestSharingInformationSignal, this,
          &Self::OutGetOwnSharingInformationSignal);
  connect(share, &SelectShareButton::ChangeSharedScreenIndexSignal, this,
          &Self::OutShareScreenIndexSignal);
  connect(share, &SelectShareButton::ChangeSharedScreenAreaSignal, this,
          &Self::OutShareScreenAreaSignal);
  connect(share, &SelectShareButton::ChangeSharedWindowIndexSignal, this,
          &Self::OutShareWindowIndexSignal);
  connect(share, &SelectShareButton::SaveScreenAreaRectsSignal, this,
          &Self::OutSaveScreenAreaRectsSignal);
  connect(share, &SelectShareButton::SwitchToShareNothingModeSignal, this,
          &Self::OutStopScreenShareSignal);
  connect(bar->RestrictionWidget(), &PresenterRestrictionWidget::RestrictionChangedSignal, this,
          &Self::OwnRestrictionChanged);
  // SessionQuality repeats a choice on the owner's screen bars, so the quality of a window bar is
  // not routed through it here.
  if (!windowBar) {
    connect(bar->QualityWidget(), &NCSessionQualityWidget::OutMessageSignal, this,
            &Self::OutMessageSignal);
    connect(bar->QualityWidget(), &NCSessionQualityWidget::OutSessionQualitySignal, this,
            &Self::SessionQuality);
  }
  connect(bar, &Bar::ShowScreenSignal, this, &Self::OutShowScreenSignal);
  // The lambda is needed because clicked carries the button's checked state, which a direct
  // connection to the overload with a bool would take for request_from_host.
  connect(bar->SwapButton(), &QPushButton::clicked, this, [this] { RequestSwap(false); });
  connect(bar->TakePresenterAction(), &QAction::triggered, this, [this] { RequestSwap(false); });
  // Privileges may be known before a bar is added, so the bar is given the current state here.
  bar->SetMeshCapable(privileges_->MeshCapable());
  connect(bar->MoreButton(), &QPushButton::clicked, this, &Self::MoreMenuOpen);
  // The bar is captured because EndSessionClicked has to know which bar's button was pressed.
  connect(bar->EndButton(), &QPushButton::clicked, this, [this, bar] { EndSessionClicked(bar); });
  connect(bar->ToolbarAction(), &QAction::triggered, this, &Self::HideOrShowToolBar);
  bar->QualityBadge()->setCursor(Qt::PointingHandCursor);
  // A click on the badge triggers the menu entry instead of calling a slot, so it does whatever
  // that entry is connected to. This also holds for a window bar, whose entry is not connected
  // below.
  connect(bar->QualityBadge(), &NetworkQualityWidget::ClickedSignal, bar->StatisticsAction(),
          &QAction::trigger);
  if (!windowBar) {
    connect(bar->StatisticsAction(), &QAction::triggered, this, &Self::HideOrShowStatistics);
  }
  connect(bar->UserListAction(), &QAction::triggered, this, &Self::HideOrShowUserList);
  connect(bar->SessionHubAction(), &QAction::triggered, this, &Self::HideOrShowSessionWindow);
  connect(bar->ChatEntryAction(), &QAction::triggered, this, &Self::HideOrShowChat);
  connect(bar->HubButton(), &QPushButton::clicked, this, &Self::ToggleSessionHub);
  connect(bar->ChatAction(), &QAction::triggered, this, &Self::ToggleChatDock);
  connect(bar->PreferencesAction(), &QAction::triggered, this, &Self::OutShowPreferencesSignal);
  connect(bar->FadeAwayAction(), &QAction::triggered, this, &Self::OutFadeAwayDrawingsSignal);
  connect(bar->EraseMineAction(), &QAction::triggered, this, &Self::OutEraseDrawingSignal);
  connect(bar->EraseAllAction(), &QAction::triggered, this, &Self::OutEraseAllDrawingsSignal);
  connect(bar->FullscreenAction(), &QAction::triggered, this, &Self::FullscreenSignal);
  connect(bar->CtrlAltDelAction(), &QAction::triggered, this, &Self::CtrlAltSuppr);
  connect(bar->ModifierKeysAction(), &QAction::triggered, this, &Self::EnableModifierKeys);
  connect(bar->ScaleToFitRow(), &NCAppBarMenuItemWidget::triggered, this, &Self::ScaleWindow);
  connect(bar->ZoomRow(), &NCAppBarMenuItemWidget::triggered, this, &Self::ScaleWindow);
  connect(bar->ZoomRow(), &NCAppBarZoomWidget::ZoomValueChangedSignal, this, &Self::ZoomWindow);

  // A shortcut works only if its action belongs to a widget, so these are added to the client
  // window to answer while the menu is closed. Every bar's entries carry the same keys, and adding
  // a second bar's set to this window would make them ambiguous to Qt, which then triggers
  // neither.
  if (add_actions_to_window) {
    for (QAction* action : {bar->MuteAction(), bar->ToolbarAction(), bar->StatisticsAction(),
                            bar->UserListAction(), bar->ChatEntryAction()}) {
      client_window->addAction(action);
    }
  }
  // Lets eventFilter see mouse releases on the two rows and the menu before those widgets handle
  // them.
  bar->ScaleToFitRow()->installEventFilter(this);
  bar->ZoomRow()->installEventFilter(this);
  bar->MoreMenu()->installEventFilter(this);
}

// Meant for clicks and shortcuts, which count only while the viewer is visible. ToggleMicrophone
// does the same without that test.
void NCSessionBarWidget::ToggleAudioInputStateClicked() {
  if (!IsViewerVisible()) return;
  ToggleMicrophone();
}

void NCSessionBarWidget::ToggleMicrophone() { media_->ToggleMicrophone(); }

void NCSessionBarWidget::ToggleWebcamStateClicked() {
  if (IsViewerVisible()) media_->ToggleWebcam();
}

// Opening the hub also opens the chat dock, and closing it sends nothing about the dock. The flag
// is not changed here but in OnVideoWindowShown and OnVideoWindowClosed, when the window reports
// back.
void NCSessionBarWidget::ToggleSessionHub() {
  if (session_window_shown) {
    emit ShowVideoWindowSignal(false);
    return;
  }
  emit ShowVideoWindowSignal(true);
  emit OutSetChatDockOpenSignal(true);
}

// Only asks for the opposite state. The stored one changes when OnChatDockToggled is called, so
// two requests before that would both ask for the same thing.
void NCSessionBarWidget::ToggleChatDock() { emit OutSetChatDockOpenSignal(!chat_->IsOpen()); }

void NCSessionBarWidget::ZoomWindow(unsigned zoom_value) { window_scale_->ZoomWindow(zoom_value); }

bool NCSessionBarWidget::eventFilter(QObject* watched, QEvent* event) {
  // Returning true stops the release from reaching the watched widget, so only releases that the
  // scaling part has dealt with are held back.
  if (event->type() == QEvent::MouseButtonRelease && window_scale_->OnRowReleased(watched)) {
    return true;
  }
  // Showing or hiding the bar changes what the toolbar entry should say, and a menu opened from
  // the bar should not outlast the change.
  if (watched == this && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    RefreshToolBarActionText();
    CloseMoreMenus();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// The size is settled first, because both ways of placing the bar depend on it.
void NCSessionBarWidget::UpdatePositionAndSize() {
  if (!client_window) return;
  adjustSize();
  resize(sizeHint());
  if (centred) {
    // Half of the spare width goes to each side: a bar of 400 in a window of 1200 starts at x =
    // 400. A bar wider than the window gets a negative x and sticks out equally on both sides.
    move((client_window->width() - width()) / 2, 0);
  } else {
    // After a drag the bar keeps its place and is moved only as far as needed to stay inside, for
    // example when the window has shrunk.
    move(ClampPositionInside(pos(), size(), client_window->size()));
  }
}

// Remembers where inside the bar the button went down, so that this point stays under the pointer
// during the drag.
void NCSessionBarWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging = true;
  drag_offset_x = event->position().toPoint().x();
  drag_offset_y = event->position().toPoint().y();
}

void NCSessionBarWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging || !client_window) return;
  // Must precede UpdatePositionAndSize, which would otherwise put the bar back in the middle on
  // each move. Only Init turns centring on again in these methods, so a single drag ends it for
  // the session.
  centred = false;
  const QPointF global = event->globalPosition();
  const QPoint origin = client_window->mapToGlobal(QPoint(0, 0));
  // Converts the screen position to one inside the client window. With the pointer at x = 900, the
  // press 30 into the bar and the window starting at 500, the bar moves to 370.
  const int x = static_cast<int>(std::lround(global.x())) - drag_offset_x - origin.x();
  const int y = static_cast<int>(std::lround(global.y())) - drag_offset_y - origin.y();
  move(x, y);
  // Limits each step to the window, so the bar stops at the edge during the drag and not only on
  // release.
  UpdatePositionAndSize();
}

// A click without a move leaves centring as it was, and the bar then keeps its place in the
// middle.
void NCSessionBarWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging = false;
  UpdatePositionAndSize();
}

void NCSessionBarWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The frame is inset by 4 on each side, so a bar 408 wide gets a frame of 400.
  PaintPanelFrame(&painter, QRectF(4, 4, width() - 8, height() - 8));
  // Ended by hand so that no painter is still active on the widget when the base class gets the
  // event.
  painter.end();
  QWidget::paintEvent(event);
}

// Stores the choice as well as applying it, because the text of the toolbar entry can depend on
// the flag instead of on visibility. The text is therefore renewed last.
void NCSessionBarWidget::SetAlwaysShown(bool shown) {
  toolbar_hidden = !shown;
  setVisible(shown);
  emit OutToolBarShownSignal(shown);
  RefreshToolBarActionText();
}

void NCSessionBarWidget::UpdateFloatingWindow() {
  if (!floating_window) return;
  // The floating window takes over when the main view is not in use and nothing else shows the
  // session. Audio-only mode with no screen window and no hub gives true; opening either one makes
  // it false.
  const bool wanted =
      (audio_only || host_window_closed) && !screen_windows_open && !session_window_shown;
  // Without this test a repeated call would show the window on top again, or hide it and store its
  // state again.
  if (wanted == floating_window->isVisible()) return;
  if (wanted) {
    // The camera button takes its enabled state from the panel bar each time the window is about
    // to appear.
    floating_bar->CamButton()->setEnabled(panel_bar->CamButton()->isEnabled());
    floating_window->ShowOnTop(true);
  } else {
    floating_window->HideAndRemember();
  }
}

// Brings a bar up to date with the running session. The panel bar serves as the model for the
// button states, so it has to be current, while sharing, recording and chat come from the parts
// that hold them.
void NCSessionBarWidget::SyncBarState(NativeSessionControlBar* bar) {
  bar->SetMicMuted(panel_bar->MicButton()->Muted());
  bar->SetCameraMuted(panel_bar->CamButton()->Muted());
  bar->MicButton()->setEnabled(panel_bar->MicButton()->isEnabled());
  bar->CamButton()->setEnabled(panel_bar->CamButton()->isEnabled());
  bar->MoreButton()->setEnabled(panel_bar->MoreButton()->isEnabled());
  bar->ModifierKeysAction()->setChecked(panel_bar->ModifierKeysAction()->isChecked());
  sharing_->SyncBar(bar);
  // Window bars do not take over the panel bar's badge or its tooltip.
  if (!bar->IsWindowBar()) {
    bar->QualityBadge()->SetQuality(panel_bar->QualityBadge()->Quality());
    bar->QualityBadge()->setToolTip(panel_bar->QualityBadge()->toolTip());
  }
  // Recording is only switched on here and never off, so the bar is expected to start without it.
  if (connection_->Recording()) bar->DurationWidget()->ShowRecording();
  chat_->SyncBar(bar);
  bar->SessionHubAction()->setText(session_window_shown ? tr("Hide session hub")
                                                        : tr("Show session hub"));
  bar->SetSessionHubShown(session_window_shown);
  bar->SetChatOpen(chat_->IsOpen());
  bar->SetScreens(screens);
  // The mode is set back to shared control and not copied from the panel bar; whether interaction
  // is allowed at all is copied on the next line.
  bar->InteractionModeWidget()->ResetToSharedControl();
  bar->SetInteractionAllowed(panel_bar->IsInteractionAllowed());
  if (bar->IsWindowBar()) bar->QualityWidget()->ResetQualityMenu();
}

void NCSessionBarWidget::ConnectAllPeersForSwapSession(const Json::Value& swap_data) {
  swap_->ConnectAllPeersForSwapSession(swap_data);
}
