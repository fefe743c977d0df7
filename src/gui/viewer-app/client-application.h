#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QMap>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

#include <json/value.h>

#include "api/scoped_refptr.h"
#include "common/foundation/json-meta-type.h"
#include "gui/app/join-flow.h"
#include "gui/viewer-app/viewer-window.h"

class AudioHighlighterWidget;
class ClientWaitingWidget;
class LogFileSink;
class ViewerLogSource;
class ViewerOutputController;
class ViewerOwnShare;
class NativeClientRenderer;
class NativeFrameBuffer;
class NativeClientWidget;
class NCConnectionTimeoutDialog;
class NCNotificationWidget;
class NCSessionBarWidget;
class QScrollArea;
class QTimer;
class ScreenShareRenderer;
class SessionCommandEncoder;
class SessionCommandSender;
class SharedResourceManager;

// The viewer: the controller and top-level window in which this user sees someone else's screen.
// Built once with the tray application and reused for every joined session; its parts are
// built by the constructor and Initialize and never rebuilt. Main thread, except the session
// event handler's callbacks (see ViewerLink in client-application.cpp).
class ClientApplication : public QWidget {
  Q_OBJECT

 public:
  explicit ClientApplication(QWidget* parent = nullptr);
  ~ClientApplication() override;

  // Builds the view, the bars and the dialogs and connects them; true.
  bool Initialize();
  void SetSharedResourceManager(SharedResourceManager* manager) { sharing_ = manager; }

  bool IsVisible() const { return isVisible(); }
  void Raise();
  Json::Value UserData() const { return userData_; }
  void SetUserData(const Json::Value& data);

  // The join flow (client-application-join.cpp).
  void AutoCloseNativeClient();
  // Set by the output controller when the user joins a contact's meeting by token.
  void SetExpectedCallToken(const std::string& token) { join_.SetExpectedCallToken(token); }

  // Own share (client-application-own-share.cpp).
  void SetOwnScreenShare(const QString& kind, qlonglong index);
  void SetOwnSharing(bool sharing);

  // Window (client-application-window.cpp).
  void HideViewerWindow();
  void InstallViewerLayout();
  bool CanHideInsteadOfClosing() const;
  void ShowWindowAgain();
  void ReopenHostWindow();
  void OnHostWindowClosed();

  // For tests: the envelopes go to `sink` in place of the core's session pipe.
  void SetCommandSinkForTesting(std::function<void(const Json::Value&)> sink);
  ClientWaitingWidget* WaitingWidgetForTesting() const { return window_.Waiting(); }
  NCSessionBarWidget* SessionBarForTesting() const { return window_.Bar(); }
  NCConnectionTimeoutDialog* TimeoutDialogForTesting() const { return window_.TimeoutDialog(); }
  QScrollArea* ViewContainerForTesting() const { return window_.ViewContainer(); }
  AudioHighlighterWidget* AudioNoticeForTesting() const { return window_.AudioNotice(); }
  NCNotificationWidget* NotificationForTesting() const { return window_.Notification(); }
  bool WaitingForFirstSharingStateForTesting() const {
    return window_.WaitingForFirstSharingState();
  }
  bool QuitSentForTesting() const { return quitSent_; }
  int LastJoinResultForTesting() const { return join_.LastResult(); }
  Json::Value JoinDataForTesting() const { return join_.Data(); }
  JoinState JoinStateForTesting() const { return join_.State(); }
  bool SessionClockValidForTesting() const { return window_.SessionClockValid(); }
  bool OwnSharingForTesting() const;
  bool SteeredRemotelyForTesting() const { return window_.SteeredRemotely(); }
  LogFileSink* LogSinkForTesting() const { return logSink_.get(); }
  NativeClientWidget* ViewForTesting() const { return window_.View(); }
  const NativeFrameBuffer* MainBufferForTesting() const { return window_.MainBuffer(); }
  // Whether a check of the pointer's place is due.
  bool PointerCheckPendingForTesting() const;
  // Moves the session clock and the wall clock of the sharing notices ahead.
  void AdvanceClockForTesting(qint64 ms) { window_.AdvanceClock(ms); }

 signals:
  void OnJoinUserResultSignal(int join_user, const Json::Value& data);
  void OutJoinUserIsSwaping(const Json::Value& data);
  void OutSwapAcceptedSignal();
  void OutContactMessageSignal(const Json::Value& data);
  void OutNativeClientEndedQuitApplicationSignal();
  void ClosedSignal();
  void WindowStateChangeSignal();

  void InCurrentSharingStateSignal(const Json::Value& state);
  void InAllSharingInformationSignal(const Json::Value& data);
  void OutGetCurrentSharingStateSignal();
  void OutGetAllSharingInformationSignal();
  void OutSwitchToShareNothingModeSignal();
  void OutChangeSharedScreenIndexSignal(int index);
  void OutSaveScreenAreaRectsSignal(const Json::Value& rects);
  void OutChangeSharedScreenAreaSignal(int index, QRect area);
  void OutChangeSharedWindowIndexSignal(qlonglong handle);

  void OutSetAudioInputMutedSignal(bool muted, bool by_user);
  void OutGetAudioInputMutedSignal();
  void OutSetWebcamMutedSignal(bool muted);
  void OutGetWebcamMutedSignal();
  void OutOpenEmojiPickerSignal();
  void OutShowPreferencesSignal();
  void OutShowVideoPreferencesSignal();
  void OutShowApplicationSignal(std::string application);
  void OutEnableModifierKeysSignal(bool enable);
  void OutFadeAwayDrawingsSignal(bool fade);
  void OutEraseDrawingSignal();
  void OutEraseAllDrawingsSignal();
  void OutSessionQualitySignal(QString quality);
  // For the output controller's rating slot; nothing emits it yet.
  void OutRatingIsSentSignal(QString rating_is_sent);
  void HostQualityAskedSignal(QString quality);

  void OutOwnScreenShareSignal(bool sharing);
  void OutOwnScreenRestrictionSignal(QString mode);
  void OutCursorViewersSignal(bool compose, bool watched);
  void OutPresentersSignal(QMap<QString, bool> presenters, QMap<QString, QString> extra_titles);
  void OutParticipantLeftSignal(QString session_token);
  void OutPointerOverScreensChangedSignal();

 public slots:
  // Core link (client-application.cpp and the Part files named beside each).
  void AudioDevices(const QMap<QString, QString>& input_audio_devices,
                    const QMap<QString, QString>& output_audio_devices, bool alsa_adm);
  void InToolBarShown(bool shown);
  void OnShowVideoWindow(bool show);

  // Join (client-application-join.cpp).
  void InJoinUser(const Json::Value& data);
  void InConnectAllPeersForSwapSession(const Json::Value& data);
  void InSwappingStateSignal(bool value);

  // Waiting room (client-application-waiting-room.cpp).
  void InOpenNativeClientWaitingRoom(const Json::Value& data);
  void InDisplayNativeClientWaitingRoom();
  void InDisplayNativeClientConnectionRejected();

  // Window (client-application-window.cpp).
  void SilentlyClose(bool call_over);
  void InStartAsFullScreen(bool start_as_fullscreen);
  void InShowScreen(const QString& session_token);
  void InQuitApplicationNativeClientEnd();
  void FullscreenClicked();
  void ToggleActiveWindowFullscreen();
  void ForceShowNormalWindow();
  void ScaleWindow(const Json::Value& data);
  void ScaleWindow() { ScaleWindow(Json::Value()); }
  void ResizeAllWidgetsOfNativeClient();
  void ActivateNextShareWindow();
  void RequestClose();
  void OutSessionEnd(bool call_over);

  // Dispatch (client-application-session.cpp).
  void InSessionStarted();
  void InSessionTerminated();
  void OnShareAudioOnlyChanged(bool audio_only);

  // Cursors (client-application-cursors.cpp).
  void ApplyCursors(const Json::Value& msg);
  void ApplyCursorShape(const Json::Value& msg);
  void SetSteeredRemotely(bool steered);
  void SendCursorShape(const QString& session_token, const Json::Value& shape);
  void BroadcastCursors(const Json::Value& cursors);
  bool UnderPointer() const;
  void LocalPointerMoved(QPointF position);

  // Outgoing (client-application-outgoing.cpp).
  void InServiceQuality(const Json::Value& service_quality);
  void RedirectJoinSessionRequestToHost(const Json::Value& data);
  void NativeClientEnableModifierKeys(bool enable);
  void SetAudioProcessingConfig(bool agc_enabled, bool dfn_enabled);
  void SetAudioInputMuted(bool muted, bool by_user);
  void SetAudioInputDevice(const QString& guid, const QString& name, bool need_to_restart);
  void SetAudioOutputDevice(const QString& guid, const QString& name, bool need_to_restart);
  void StartAdm(bool from_device_change, bool from_input_device_change);
  void StopAdm();
  void SetWebcamCapturerMuted(bool muted, bool need_to_restart);
  void SetGuiWebcamMuted(bool muted);
  void SetWebcamDevice(const std::string& guid, const std::string& name);
  void SetWebcamBackground(const std::string& path);
  void SetPreviewWebcamCapture(const std::string& guid);
  void StartWebcamCapturer();
  void StopWebcamCapturer();

  // Own share (client-application-own-share.cpp).
  QString OwnScreenRestriction() const;
  void StopOwnScreenShare();
  void OnOwnShareSourcePicked();
  void OnSharingState(const Json::Value& state);

 private slots:
  void OnJoinUserResult(int join_user, const Json::Value& data);
  void CloseClientApplication();
  void OutKick();
  void OutSwapSession(const Json::Value& data);
  void RefreshIsSwapSession();
  void ServerNotAvailable(const QString& status);
  void OutConnectionTimeout();
  void InSessionMessage(const QString& type, const Json::Value& msg);
  void InMessageConferencePeer(const QString& type, const Json::Value& msg);
  void OutNotification(const Json::Value& notification);
  void CancelNativeClientShow();
  void OutMessage(const Json::Value& data);
  void OutMessagePeerToPeer(const QString& session_token, const Json::Value& data);
  void OutMessageBinary(const QByteArray& data);
  void OutMessageToPeer(const QString& offerer_address, const QString& private_session_token,
                        const Json::Value& data);
  void OutTimeoutStats(const QString& session_token);
  void NetworkQualityRequest();
  void ConferenceNetworkQualityRequest(const QString& session_token);
  void InteractionModeChanged(const Json::Value& data);
  void CurrentPrivilegeChanged(const QString& privilege);
  void RequestSwap(bool request_from_host);
  void RequestSwap() { RequestSwap(false); }
  void OnSwapSessionDialogFinished(int result);
  void SelectorWidgetVisibilityChanged(bool visible);
  void DismissStandaloneBarBeforeClosing();
  void PullScreenShares();
  void RefreshScreensToShow();
  void CheckPointer();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The join flow's building blocks.
  bool IsAnonymousJoin() const;
  // A new join or waiting room starts with no close or swap under way.
  void ClearCloseAndSwapFlags();
  QString SenderName() const;
  void ClearJoin(bool rating);
  void WriteRatingData();
  void OnStoppedByHost();
  void PrepareWindowForWaiting();
  void ShowMeetingTitle();
  void CloseModalWindows();
  void OpenMeetingWaitingRoom(const std::string& meeting_token, bool host_present);
  // Initialize's connections among the parts (client-application-wiring.cpp).
  void ConnectParts();
  void ConnectSessionBarRequests();
  void ConnectSessionBarSharing();
  void ConnectSwapDialog();
  void ConnectSessionEvents();
  void ConnectProfileAndConfiguration();
  void ConnectHubAndView();

  // The handler's way back to this object: cleared by the destructor, so that a callback in
  // flight on the pipe's thread finishes before the object goes.
  struct ViewerLink {
    std::mutex mutex;
    ClientApplication* viewer = nullptr;
    NativeClientRenderer* renderer = nullptr;
  };
  std::shared_ptr<ViewerLink> link_;

  std::unique_ptr<SessionCommandSender> sender_;
  // The viewer's log file over the media library's logging; the sink leaves the source first.
  std::unique_ptr<ViewerLogSource> logSource_;
  std::unique_ptr<LogFileSink> logSink_;
  std::unique_ptr<ScreenShareRenderer> screenRenderer_;
  std::unique_ptr<SessionCommandEncoder> encoder_;
  std::unique_ptr<ViewerOutputController> commands_;
  std::unique_ptr<ViewerOwnShare> ownShare_;
  std::function<void(const Json::Value&)> testSink_;
  QTimer* pullTimer_ = nullptr;
  SharedResourceManager* sharing_ = nullptr;

  Json::Value userData_;
  JoinFlow join_;
  // Its own widgets are children of this one, deleted after it.
  ViewerWindow window_;
  bool closingSilently_ = false;
  bool windowClosed_ = false;
  bool quitSent_ = false;
};
