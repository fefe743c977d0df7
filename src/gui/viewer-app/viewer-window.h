#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QString>

#include <json/value.h>

#include "gui/app/cursor-shape-cache.h"
#include "gui/app/start-as-fullscreen.h"
#include "gui/viewer/main-screen-buffer.h"
#include "gui/viewer/sharing-notices.h"

class AudioHighlighterWidget;
class ClientApplication;
class ClientWaitingWidget;
class JoinFlow;
class NativeClientRenderer;
class NativeClientWidget;
class NCConnectionTimeoutDialog;
class NCNotificationWidget;
class NCSessionBarWidget;
class NCSwapSessionDialog;
class QCloseEvent;
class QEvent;
class QHBoxLayout;
class QObject;
class QScrollArea;
class QTimer;
class QWindow;
class ScreenShareSource;
class ScreenShareWindow;
class ScreenShareWindows;
class SessionBarWidget;
class SessionCommandEncoder;
class SessionWindow;
class SharePausedOverlay;
class SharedResourceManager;

// Whether this user hosts the call in which the viewer runs.
bool InCallAsHost();

// The viewer's window: the top-level widget of its controller, with the view and its pages (the
// waiting screen, the paused overlay), the bars and notices over it, the screen windows and the
// session hub, and what the window shows of the session: full screen, scale, the host's picture,
// the presenters, the remote cursors and the local pointer over the shown screens.
class ViewerWindow {
  Q_DECLARE_TR_FUNCTIONS(ClientApplication)

 public:
  ViewerWindow(ClientApplication& owner, const JoinFlow& join);
  ViewerWindow(const ViewerWindow&) = delete;
  ViewerWindow& operator=(const ViewerWindow&) = delete;

  // Built in this order by the controller's constructor and Initialize.
  void CreateScreenWindows();
  void CreateHub();
  void BuildView(SessionCommandEncoder* encoder);
  void ConnectViewToScreens(SessionCommandEncoder* encoder);
  void BuildPages();
  void BuildBars();
  void BuildSwapDialog(SharedResourceManager* sharing);
  void ConnectScreenWindows();
  void ConnectHub();
  // Torn down by the controller's destructor: the view first, the dialogs and the hub last.
  void DeleteView();
  void DeleteDialogsAndHub();

  ScreenShareWindows* Screens() const { return screenWindows_; }
  SessionWindow* Hub() const { return sessionWindow_; }
  NativeClientWidget* View() const { return view_; }
  NativeClientRenderer* Renderer() const { return renderer_; }
  QScrollArea* ViewContainer() const { return viewContainer_; }
  SharePausedOverlay* PausedOverlay() const { return pausedOverlay_; }
  ClientWaitingWidget* Waiting() const { return waiting_; }
  NCSessionBarWidget* Bar() const { return sessionBar_; }
  AudioHighlighterWidget* AudioNotice() const { return audioNotice_; }
  NCNotificationWidget* Notification() const { return notification_; }
  NCConnectionTimeoutDialog* TimeoutDialog() const { return timeoutDialog_; }
  NCSwapSessionDialog* SwapDialog() const { return swapDialog_; }
  QTimer* PointerTimer() const { return pointerTimer_; }

  // Full screen, scale and place.
  void SetStartFullScreen(bool start) { startFullScreen_ = start; }
  // A new join fits the window to the primary screen at its first leaving of full screen.
  void ArmFitAfterFullScreen() { fitAfterFullScreen_ = true; }
  void PulseOnTop();
  void FullscreenClicked();
  void ToggleActiveWindowFullscreen();
  void HideViewerWindow();
  void ScaleWindow(const Json::Value& data);
  void ResetScale();
  void ResizeAllWidgetsOfNativeClient();
  void InstallViewerLayout();
  void AfterShown();
  void ActivateNextShareWindow();
  void InShowScreen(const QString& session_token);
  void RequestClose();
  // The window forgets its state at its closing.
  void ResetWindowState();

  // The host's picture: shown, closed by the user, hidden for a share of audio only.
  bool HiddenForAudioOnly() const { return hiddenForAudioOnly_; }
  bool WaitingForFirstSharingState() const { return waitingForFirstSharingState_; }
  // Not hidden for audio only, for the first picture or by the user.
  bool HostViewWanted() const;
  bool CanHideInsteadOfClosing(bool window_closed) const;
  void ApplyShareAudioOnly(bool audio_only);
  void OnHostWindowClosed();
  void ShowWindowAgain();
  void ReopenHostWindow();
  // A new join shows no host picture yet; its session clock starts with the first sharing state.
  void ForgetHostPicture();
  // At the close event: the host's picture goes; false when the window had nothing left to close.
  bool CloseHostPicture();

  // The pages: the waiting screen, the view, the notices.
  void HideSessionWidgets();
  void ShowWaitingScreen(const QString& message, const QString& button, bool hold_music = false);
  // The window shows itself when the host's first picture comes.
  void WaitForFirstPicture();
  void ShowConnecting(const QString& message);
  void OpenWaitingRoom();
  // With nobody sharing yet, the waiting room shows at once.
  void ShowWithoutHost();
  void ShowHostWaitScreen();
  void ShowRejectedScreen();
  void ShowConnectionTimeout();
  void ShowView();
  void ShowTimeoutDialog(const QString& peer_name);
  void ClosePopups();
  // The presenter-swap request, centred on the active window's screen.
  void ShowSwapRequest(bool request_from_host, const QString& sender_name);
  void SelectorWidgetVisibilityChanged(bool visible);
  void OutNotification(const Json::Value& notification);
  // Desktop notices of the join, about its host (by name, unless the join is anonymous).
  void Notify(const QString& plain, const QString& named);
  void NotifyJoinFailed(const Json::Value& request);
  // The session ended without a result: after the host's screen was shown, or before.
  void NotifyUnexpectedEnd(bool was_connected);
  void InMessageConferencePeer(const QString& type, const Json::Value& msg);

  // The presenters' screens and their notices.
  // What the session tells of the screens, the presenters and their cursors; false for another
  // type.
  bool ShowSessionMessage(const QString& type, const Json::Value& msg);
  void OnScreenShareFrame(ScreenShareSource& source);
  void RefreshScreensToShow();
  const NativeFrameBuffer* MainBuffer() const { return mainScreen_.Buffer().get(); }
  void StartSessionClock();
  void RestartSessionClock() { sessionClock_.restart(); }
  void StopSessionClock();
  bool SessionClockValid() const { return sessionClock_.isValid(); }
  void AdvanceClock(qint64 ms) { clockOffsetMs_ += ms; }

  // Remote cursors over the shown screens and the local pointer over them.
  void ApplyCursors(const Json::Value& msg);
  void ApplyCursorShape(const Json::Value& msg);
  void ClearCursors();
  void SetSteeredRemotely(bool steered);
  bool SteeredRemotely() const { return steeredRemotely_; }
  bool UnderPointer() const;
  void LocalPointerMoved(QPointF position);
  void CheckPointer();
  void FilterPointerEvent(QObject* watched, QEvent* event);

 private:
  // At `wanted` (bounded by the minimum and maximum sizes), asked of the window manager even when
  // Qt takes the window to be there already.
  void PlaceWindow(const QRect& wanted);
  void ConnectHostBarToWindow(SessionBarWidget* bar, const QString& session_token,
                              const QString& key, ScreenShareWindow* window);
  void AnnounceNewPresenters(const QMap<QString, QString>& names);
  void AnnounceExtraScreens(const QMap<QString, QString>& extra_titles,
                            const QMap<QString, QString>& names);
  QString JoinText(const char* member) const;
  QString ParticipantName(const QString& session_token, bool host_mode) const;
  QString ParticipantEmail(const QString& session_token, bool host_mode) const;
  qint64 NowMs() const;
  bool SessionOldEnough() const;
  void SetPointerWindow(QWindow* window);

  ClientApplication& owner_;
  const JoinFlow& join_;
  ScreenShareWindows* screenWindows_ = nullptr;
  SessionWindow* sessionWindow_ = nullptr;
  NativeClientWidget* view_ = nullptr;
  NativeClientRenderer* renderer_ = nullptr;
  QScrollArea* viewContainer_ = nullptr;
  SharePausedOverlay* pausedOverlay_ = nullptr;
  ClientWaitingWidget* waiting_ = nullptr;
  QHBoxLayout* layout_ = nullptr;
  NCSessionBarWidget* sessionBar_ = nullptr;
  QTimer* pointerTimer_ = nullptr;
  AudioHighlighterWidget* audioNotice_ = nullptr;
  NCNotificationWidget* notification_ = nullptr;
  NCConnectionTimeoutDialog* timeoutDialog_ = nullptr;
  NCSwapSessionDialog* swapDialog_ = nullptr;

  bool startFullScreen_ = StartsAsFullscreen(std::nullopt);
  bool fitAfterFullScreen_ = true;
  bool wasFullScreen_ = false;
  Json::Value scaleSetting_;
  bool hiddenForAudioOnly_ = false;
  bool waitingForFirstSharingState_ = false;
  bool hostVideoShown_ = false;
  bool hostWindowClosed_ = false;

  QElapsedTimer sessionClock_;
  bool sessionClockStarted_ = false;
  qint64 clockOffsetMs_ = 0;
  MainScreenBuffer mainScreen_;
  SharingNotices notices_;

  CursorShapeCache cursorShapes_;
  QPointer<QWindow> pointerWindow_;
  bool pointerOver_ = false;
  bool steeredRemotely_ = false;
  QElapsedTimer windowEventClock_;
  QPointF pointerPosition_;
  QPointF positionAtWindowEvent_;
};
