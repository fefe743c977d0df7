/*
 * Declares the widget that keeps the viewer's control bars alike and stands between them, the
 * session's parts and the application. Nearly all of the parts are given this widget when they are
 * built and reach the bars, timers and shared state through its public accessors, while clicks and
 * messages come in through its slots. Requests leave as signals, so this class needs to know
 * nothing of their receivers. The state shared by all is the list of bars: the constructor fills
 * it with the four standing bars, and CreateWindowBar adds one per share window. The constructor
 * needs a parent window, since without one only the parts exist.
 */
#pragma once

#include <memory>
#include <string>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/viewer-app/session-bar-chat.h"
#include "gui/viewer-app/session-bar-connection.h"
#include "gui/viewer-app/session-bar-devices.h"
#include "gui/viewer-app/session-bar-local-media.h"
#include "gui/viewer-app/session-bar-participants.h"
#include "gui/viewer-app/session-bar-privileges.h"
#include "gui/viewer-app/session-bar-sharing.h"
#include "gui/viewer-app/session-bar-statistics.h"
#include "gui/viewer-app/session-bar-swap.h"
#include "gui/viewer-app/session-bar-window-scale.h"

// These types appear here only as pointers, so a declaration is enough. The parts need their full
// headers, because inline accessors below call into them.
class NativeSessionControlBar;
class NCChatPanelWidget;
class NCStatisticsDialog;
class NCUsersListWidget;
class QTimer;
class ScreenShareWindow;
class SessionControlBarWindow;

// The controller of everything the viewer shows around a remote screen: the bar docked over the
// viewer window (this widget), and through it every viewer bar at once (the session tab's, the
// floating window's, the session hub's and one per screen-share window), the participant list
// and the statistics windows. The session's messages come in through InMessage and its
// siblings; commands leave through the Out...Signal signals, which the viewer application sends.
// Each concern of the session has a part of its own, owned here (participants, chat, sharing,
// privileges, the connection, the statistics windows, the local microphone and camera, the
// devices, the window scale, the presenter swap); this class builds the bars, wires them, keeps
// the view state and hands each message and click to its part. Main thread only.
class NCSessionBarWidget : public QWidget {
  Q_OBJECT

 public:
  // The parent becomes the client window, the anchor of the own statistics dialog. Null is logged
  // as an error and leaves the bars, the list and the timers unbuilt.
  explicit NCSessionBarWidget(QWidget* parent);
  ~NCSessionBarWidget() override;

  // Bars and windows.
  NativeSessionControlBar* CreateWindowBar(const QString& session_token, const QString& share_key);
  // Null when there was no parent. The bar belongs to this widget, which deletes it.
  NativeSessionControlBar* SessionWindowBar() const { return session_window_bar; }
  // May be null, so check it before use, as InBinaryMessage does.
  NCChatPanelWidget* ChatPanel() const { return chat_->Panel(); }
  NCStatisticsDialog* CreateStatisticsDialog(const QString& session_token);
  // The window is found again by share_key, so pass the same key here, to PeerWindow and to
  // ClosePeerWindow.
  void TogglePeerWindow(const QString& session_token, const QString& share_key,
                        const QString& username, QWidget* share_window);
  void ToggleStatisticsWindow(NCStatisticsDialog* dialog, QWidget* anchor);
  // Also called when the bar made for this share key is destroyed.
  void ClosePeerWindow(const QString& share_key);
  // Closes the bars' menus and the visible statistics windows, asks for the chat dock to close,
  // and empties the participant list and the unread count.
  void CloseAllPopups();

  // Session state told by the viewer application.
  void Init();
  void ApplyAudioInputMuted(bool muted, bool by_user);
  void ApplyWebcamMuted(bool muted);
  void SetHostWindowClosed(bool closed);
  void SetOwnShare(const Json::Value& sharing);
  bool IsOwnShareActive() const;
  void SetPresenterGrabType(const QString& session_token, const QString& grab_type);
  // Converts the type from UTF-8 and hands over to the QString overload, so both kinds of caller
  // end in one implementation.
  void SetPresenterGrabType(const QString& session_token, const std::string& grab_type) {
    SetPresenterGrabType(session_token, QString::fromStdString(grab_type));
  }
  void SetScreens(const QMap<QString, bool>& shown, const QMap<QString, QString>& titles);
  void SetScreenWindowsOpen(bool open);
  void SetAudioOnly(bool audio_only);
  void ShowWaiting();
  void HideWaiting();
  QString ContactEmailOf(const QString& session_token) const;
  QString UserNameOf(const QString& session_token) const;
  void ApplyParticipantToWindowBar(const QString& session_token, NativeSessionControlBar* bar);
  void RefreshToolBarActionText();
  bool IsToolbarVisible() const;
  void SetAlwaysShown(bool shown);
  void SetAllSharingInformation(const Json::Value& data);
  QString ScreenRestriction() const { return sharing_->ScreenRestriction(); }
  void ConnectAllPeersForSwapSession(const Json::Value& swap_data);

  // Used by the dispatcher and the setters; the parts do the work.
  void ApplyOwnPrivileges();
  void ApplyAudioMode(const Json::Value& message);
  void EmitAudioInputState(const QString& session_token, const Json::Value& message);
  void ApplyLocalPrivileges(const QString& privileges);
  void OnPrivilegesChanged(const Json::Value& data);
  void OnAudioInputState(const Json::Value& data);
  void OnChangeName(const Json::Value& data);
  void ApplySessionRecordState(const Json::Value& data);
  void ApplyOwnNetworkStatus(const Json::Value& data);
  void SetSessionControlsEnabled(bool enabled);
  void RefreshUsersCount();
  // A list, because the windows are kept by share key while the question is asked by participant.
  QList<NCStatisticsDialog*> PeerWindowsOf(const QString& session_token) const;

  // Wiring and placement.
  void ConnectBar(NativeSessionControlBar* bar, bool add_actions_to_window);
  // CreateWindowBar calls this once the bar is in the list, since such a bar can appear when the
  // session's state is long set.
  void SyncBarState(NativeSessionControlBar* bar);
  void UpdateFloatingWindow();
  bool IsViewerVisible() const;
  void ToggleMicrophone();

  // Saves a pick into the configuration: merged into the mirror, the whole document sent.
  void SaveDeviceConfiguration(const Json::Value& partial);

  // Every bar but the standalone ones (the panel's and the floating window's).
  QList<NativeSessionControlBar*> NonStandaloneBars() const;
  // Every bar but the screen windows' ones: they all show the session owner's screen, whose
  // quality choice each shows alike (the floating and panel bars are standalone for layout).
  QList<NativeSessionControlBar*> OwnerScreenBars() const;
  // Holds the bars of CreateWindowBar with their participants' tokens. This is a reference to the
  // live map: destroying a bar removes its entry, so don't delete bars while iterating over it.
  const QMap<NativeSessionControlBar*, QString>& WindowBarTokens() const {
    return window_bar_tokens;
  }

  // What the parts, the tests and the viewer application look at.
  const QList<NativeSessionControlBar*>& Bars() const { return bars; }
  NativeSessionControlBar* PanelBar() const { return panel_bar; }
  // Turns null when the session tab deletes the bar, so ask again each time instead of keeping the
  // pointer.
  NativeSessionControlBar* SessionTabBar() const { return session_tab_bar; }
  NativeSessionControlBar* FloatingBar() const { return floating_bar; }
  // A top-level window without a parent, deleted by this widget's destructor.
  SessionControlBarWindow* FloatingWindow() const { return floating_window; }
  NCUsersListWidget* UsersList() const { return users_list; }
  NCStatisticsDialog* StatisticsDialog() const { return statistics_->Dialog(); }
  NCStatisticsDialog* PeerWindow(const QString& share_key) const {
    return statistics_->PeerWindow(share_key);
  }
  // Its "duration" property holds the counter. Null when the widget was built without a parent,
  // like the other timer.
  QTimer* DurationTimer() const { return duration_timer; }
  QTimer* NetworkQualityTimer() const { return network_quality_timer; }
  int UnreadChatCount() const { return chat_->UnreadChatCount(); }
  bool MeshCapable() const { return privileges_->MeshCapable(); }
  bool Recording() const { return connection_->Recording(); }
  bool MicMuted() const { return media_->MicMuted(); }
  bool ToolbarHidden() const { return toolbar_hidden; }
  bool Centred() const { return centred; }
  const QList<QPair<QString, QString>>& Screens() const { return screens; }
  const Json::Value& SwapConnectionData() const { return swap_->SwapConnectionData(); }
  const QStringList& PendingSwapPeers() const { return swap_->PendingSwapPeers(); }

 signals:
  // Besides this class's own commands, it passes on the messages of the participant list and the
  // clipboard manager.
  void OutMessageSignal(const Json::Value& data);
  void OutMessagePeerToPeerSignal(QString session_token, const Json::Value& data);
  void OutMessageBinarySignal(QByteArray data);
  void OutMessageToPeerSignal(QString offerer_address, QString private_session_token,
                              const Json::Value& data);
  void OutTimeoutStatsSignal(QString session_token);
  void FullscreenSignal();
  void ActiveWindowFullscreenSignal();
  void NextShareWindowSignal();
  void RequestSwapSignal(bool request_from_host);
  void MicrophonePermissionDeniedSignal();
  void CameraPermissionDeniedSignal();
  void OutSwapSessionSignal(const Json::Value& data);
  void OutKickSignal();
  void OutSessionEndSignal(bool call_over);
  void OutConnectionTimeoutSignal();
  // Emitted by the end-session click of whichever bar; ending the session is up to the receiver.
  void OutQuitSignal();
  void OutForceShowNormalWindowSignal();
  void OutGetAudioInputMutedSignal();
  void OutSetAudioInputMutedSignal(bool muted, bool by_user);
  void OutGetWebcamMutedSignal();
  void OutSetWebcamMutedSignal(bool muted);
  void OutNotificationSignal(const Json::Value& notification);
  // Emitted at each tick of the network quality timer, every 10 seconds while it runs.
  void OutNetworkQualityRequestSignal();
  void OutShowApplicationSignal(std::string application);
  void OutShowPreferencesSignal();
  void OutShowVideoPreferencesSignal();
  void OutScaleWindowSignal(const Json::Value& data);
  // Carries the new checked state, after the other bars' actions were set to it.
  void OutEnableModifierKeysSignal(bool enable);
  void OutSessionQualitySignal(QString quality);
  void OutInteractionModeChangedSignal(const Json::Value& data);
  void OutCurrentPrivilegeChangedSignal(QString privilege);
  void OutConferenceNetworkQualityRequest(QString session_token);
  // True asks for the video window, false for hiding it. It is a request: session_window_shown
  // isn't changed by emitting it.
  void ShowVideoWindowSignal(bool show);
  // False can arrive while the dock is already closed, as CloseAllPopups sends it without asking
  // for the state.
  void OutSetChatDockOpenSignal(bool open);
  // Concerns the docked bar alone; toggling the floating window in HideOrShowToolBar doesn't emit
  // it.
  void OutToolBarShownSignal(bool shown);
  void OutHostSourceAvailableSignal(bool available);
  void OutFadeAwayDrawingsSignal(bool fade);
  void OutEraseDrawingSignal();
  void OutEraseAllDrawingsSignal();
  void OutParticipantSignal(QString session_token, QString username, QString email);
  void OutRemoveParticipantSignal(QString session_token);
  void OutClearParticipantsSignal();
  void OutAudioInputStateSignal(QString session_token, QString state);
  void OutOpenEmojiPickerSignal();
  void OutGetOwnSharingInformationSignal();
  void OutShareScreenIndexSignal(int screen_index);
  void OutShareScreenAreaSignal(int screen_index, QRect area);
  void OutShareWindowIndexSignal(qlonglong window_handle);
  void OutSaveScreenAreaRectsSignal(const Json::Value& rects);
  void OutStopScreenShareSignal();
  void OutScreenRestrictionSignal(QString mode);
  // Passed on from the participant list unchanged, as is OutConferenceNetworkQualityRequest.
  void OutShowScreenSignal(QString session_token);
  void SessionOwnerNameSignal(QString username);

 public slots:
  void UpdatePositionAndSize();
  void AudioDevices(const QMap<QString, QString>& input_audio_devices,
                    const QMap<QString, QString>& output_audio_devices, bool alsa_adm);
  void InMessage(const QString& type, const Json::Value& data);
  void InMessageConferencePeer(const QString& type, const Json::Value& data);
  // Expects the complete frame with its two-byte prefix, which chooses between the clipboard and
  // the chat panel.
  void InBinaryMessage(const QByteArray& frame);
  void InVertxMessage(const QString& type, const Json::Value& data);
  void InMessageStats(const Json::Value& data);
  void InSessionTerminated();
  void InSessionStarted();
  void ReleaseMicStatusItem();
  void OnVideoWindowShown();
  void OnVideoWindowClosed();
  void OnChatDockToggled(bool open);
  void SessionQuality(const QString& quality);
  void InteractionModeChanged(const Json::Value& mode);

 private slots:
  void SessionOwner(const Json::Value& user_description);
  void MoreMenuOpen();
  void HideOrShowToolBar();
  void HideOrShowStatistics();
  void HideOrShowUserList();
  void HideOrShowChat();
  void HideOrShowSessionWindow();
  void RefreshChatSessionNotificationBadge();
  void ToggleSessionHub();
  void ToggleChatDock();
  void ToggleAudioInputStateClicked();
  void ToggleWebcamStateClicked();
  void CtrlAltSuppr();
  void EnableModifierKeys();
  void ChangeUsernameProfile(const QString& username);
  void NetworkQualityRequest();
  void OnOutMessageSignal(const Json::Value& data);
  void OwnRestrictionChanged(const QString& mode);
  // Two overloads share this name, so a connect by member pointer has to pick one with qOverload
  // or a cast.
  void RequestSwap(bool request_from_host);
  void RequestSwap();
  void DurationSessionTimer();
  void Shortcuts(const Json::Value& shortcut);
  void ScaleWindow();
  void ZoomWindow(unsigned zoom_value);
  void RefreshVideoDevices();
  void RequestAudioDevices();
  void OnAudioDeviceSelected(const QString& section_id, const QString& guid, const QString& name);
  void OnVideoDeviceSelected(const QString& guid, const QString& name);
  void OnCamBackgroundSelected(const QString& path);
  void RefreshAudioProcessingOptions();
  void OnAudioProcessingToggled(const QString& option_id, bool enabled);

 protected:
  // Installed on this very widget by the constructor, so watched can be this.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdateHostLinkQuality(const QString& side, const QString& session_token);
  void EndSessionClicked(NativeSessionControlBar* bar);
  void CloseMoreMenus();

  // The session's parts; they exist from the start, their widgets from their construction step.
  std::unique_ptr<SessionBarParticipants> participants_;
  // Released by hand in the destructor, before the members declared below it go; the other parts
  // are destroyed after those members.
  std::unique_ptr<SessionBarChat> chat_;
  std::unique_ptr<SessionBarSharing> sharing_;
  std::unique_ptr<SessionBarPrivileges> privileges_;
  std::unique_ptr<SessionBarConnection> connection_;
  std::unique_ptr<SessionBarStatistics> statistics_;
  std::unique_ptr<SessionBarDevices> devices_;
  std::unique_ptr<SessionBarSwap> swap_;
  std::unique_ptr<SessionBarLocalMedia> media_;
  std::unique_ptr<SessionBarWindowScale> window_scale_;

  // A child of this widget, built before the first ConnectBar because the wiring's relays read it.
  NCUsersListWidget* users_list = nullptr;
  bool session_window_shown = false;
  QTimer* network_quality_timer = nullptr;
  bool first_init = true;
  bool dragging = false;
  int drag_offset_x = 0;
  int drag_offset_y = 0;
  bool centred = true;
  QTimer* duration_timer = nullptr;
  // Keeps the parent given at construction, even if the widget is later moved under another one.
  // Null marks a widget that was never fully built.
  QWidget* client_window = nullptr;
  NativeSessionControlBar* panel_bar = nullptr;
  // Nulled by its destroyed handler; check it before use.
  NativeSessionControlBar* session_tab_bar = nullptr;
  // Handed to floating_window by SetBar; the destructor deletes the window and not this bar
  // separately.
  NativeSessionControlBar* floating_bar = nullptr;
  SessionControlBarWindow* floating_window = nullptr;
  NativeSessionControlBar* session_window_bar = nullptr;
  // Declared after the parts, so it is constructed after them and destroyed before them. The chat
  // and device parts are given it in their constructors and must not read it there, and the
  // destructors of the parts left to the end must not read it either.
  QList<NativeSessionControlBar*> bars;
  // This flag and the next two choose what the toolbar command acts on: open screen windows always
  // mean the docked bar; without them it is the docked bar only if both audio_only and
  // host_window_closed are false, and the floating window otherwise.
  bool audio_only = false;
  bool host_window_closed = false;
  bool screen_windows_open = false;
  // The choice made for the docked bar. It is kept while the floating window is the one being
  // toggled.
  bool toolbar_hidden = false;
  // Has entries only for the bars of CreateWindowBar, each of which is also in bars; the destroyed
  // handler removes a bar from both.
  QMap<NativeSessionControlBar*, QString> window_bar_tokens;
  QList<QPair<QString, QString>> screens;
};
