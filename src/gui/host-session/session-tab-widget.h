#pragma once

#include <string>

#include <QList>
#include <QMap>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <json/value.h>

#include "gui/host-session/session-bars-heard.h"
#include "gui/toolkit/themed-widget.h"

class InvitationListWidget;
class ParticipantsRoster;
class QLabel;
class QScrollArea;
class QStackedWidget;
class SessionBarWidget;
class SessionChatPanel;
class SessionControlBar;
class SessionControlBarWindow;
class SessionStartedWithCallWidget;
class SessionStartedWithMSTeamsWidget;
class SessionStartedWithSlackWidget;
class SpinnerWidget;
class UserListWidget;

// The session tab of the main window: the participants, the pending invitations and a waiting
// row (or a call panel for a session started from a Slack or Teams call), the host's session
// bars (floating, docked in the tab, docked in the session hub, one per participant's screen
// window) and the session chat panel. What the main window hears about the session goes to
// every bar; what a bar, a list or the chat panel asks for leaves by the tab's own signals.
class SessionTabWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit SessionTabWidget(QWidget* parent = nullptr);
  ~SessionTabWidget() override;

  void Initialize();
  // The floating, tab and hub bars, made at the first session start (or first need) and caught
  // up with the session, the pages before them; nothing before that. Emits
  // HubSessionBarMadeSignal once.
  void EnsureBars();
  bool BarsMade() const { return floatingBar_ != nullptr; }
  // Wires one bar into the tab: the three fixed bars and every window bar.
  void ConnectBar(SessionBarWidget* bar);
  // A bar for the screen window of that participant, caught up with the session; the caller
  // docks it and owns it.
  QObject* CreateWindowBar(const QString& session_token);

  // Chat and file transfers (passed to the chat panel, with the chat-activity notice).
  void AddChatMessage(const Json::Value& user_description, const Json::Value& message);
  void AddDownloadableFile(const Json::Value& user_description, const QString& key,
                           const QString& file_path, const QString& file_name,
                           const QString& file_extension, const QString& file_type_mime,
                           qulonglong file_size);
  void AddValidateUploadFile(const Json::Value& user_description, const QString& key,
                             const QString& file_path, const QString& file_name,
                             const QString& file_extension, const QString& file_type_mime,
                             qulonglong file_size);
  void AddReadFileError(const Json::Value& user_description, const QString& key,
                        const QString& status);
  void AddWriteFileError(const Json::Value& user_description, const QString& key,
                         const QString& status);
  void AddWriteProcessValidate(const Json::Value& user_description, const QString& key,
                               qulonglong position);
  void AddReadFileCancel(const QString& key);
  void AddWriteFileCancel(const QString& key);
  void ClearChatPanel();
  void ClearChatMessages();
  void ReceivedFilesPath(const QString& received_files_path);
  void ShowContactsBadgeHook();
  void HideContactsBadgeHook();
  void FloatingWindowHideHook();
  void NotifyChatActivity(const Json::Value& user_description, const QString& text);
  void UpdateFloatingBar();
  void RefreshToolbarEntries();
  void SetToolBarShown(bool shown);

  // What the main window hands to the session hub; no bar before the bars are made. The chat
  // panel is made with the bars, or on the first call here, whichever comes first (it lives in
  // the hidden hub until a session, and is polished before the window's first paint if it
  // exists then); emits ChatPanelMadeSignal once.
  SessionChatPanel* ChatWidget();
  bool ChatPanelMade() const { return chatPanel_ != nullptr; }
  SessionBarWidget* HubSessionBar() const { return hubBar_; }
  SessionControlBar* HubControlBar() const;
  // The floating bar's window (none before the bars are made), and whether the tab bar is on
  // screen.
  QWidget* FloatingSessionBarWindow() const;
  bool IsSessionBarVisible() const;

  // Looked at by tests and the main window.
  SessionBarWidget* FloatingBar() const { return floatingBar_; }
  SessionBarWidget* TabBar() const { return tabBar_; }
  const QList<SessionBarWidget*>& Bars() const { return bars_; }
  int WindowBarCount() const { return static_cast<int>(windowBars_.size()); }
  // The pages (the participant and invitation lists, the waiting row, the call panels, the
  // viewer's list) are made at the tab's first show, with the bars, or at their first need (a
  // participant, an invitation, a call panel, the viewer's list); until then the lists
  // are empty, the list page is the one that would show, and what the participant list is told
  // is kept for it. The accessors below make them.
  void EnsurePages();
  bool PagesMade() const { return pageStack_ != nullptr; }
  QStackedWidget* PageStack() const { return Paged(pageStack_); }
  QStackedWidget* BarStrip() const { return barStrip_; }
  QWidget* WaitingRow() const { return Paged(waitingRow_); }
  SpinnerWidget* WaitingSpinner() const { return Paged(waitingSpinner_); }
  UserListWidget* UserList() const { return Paged(userList_); }
  InvitationListWidget* InvitationList() const { return Paged(invitationList_); }
  QScrollArea* ListPage() const { return Paged(listPage_); }
  // The call panels, their insides made.
  SessionStartedWithCallWidget* SlackCallPanel();
  SessionStartedWithCallWidget* TeamsCallPanel();
  bool HubShown() const { return hubShown_; }
  bool ChatDockOpen() const { return chatDockOpen_; }
  bool ToolBarHidden() const { return toolBarHidden_; }

  // ---- participants, in-call state and session end: public methods ----
  // The session's participants, whose count the presence shows as the rows change; without
  // them the tab counts its rows.
  void SetParticipants(const ParticipantsRoster* participants) { participants_ = participants; }
  void AddRemoteUser(const Json::Value& user_description);
  void RemoveRemoteUser(const Json::Value& user_description);
  // The rows of the participant list.
  int RemoteUsersCount() const;
  void ChangeUserName(const QString& session_token, const QString& new_username);
  void AudioInputState(const QString& session_token, const QString& state);
  void ChangeInputTokenOwner(const QString& session_token, bool token_moving);
  void SetOldInputToken(const QString& session_token);
  void ChangePrivileges(const QString& session_token, const QString& privilege);
  void UpdateNetworkStatus(const QString& session_token, const Json::Value& data);
  void EnablePeerIceStatistics(const QString& session_token, bool enabled);
  void SetPresenters(const QMap<QString, bool>& presenters,
                     const QMap<QString, QString>& extra_titles);
  bool CanOpenUserMenu(const QString& session_token) const;
  void OpenUserMenu(const QString& session_token, const QPoint& global_pos);
  bool HasPendingNotification(const Json::Value& tab_info) const;
  // True when the invitation list did not serve an existing link itself.
  bool SendInvitationUrl(const QString& file_path);
  void SetSessionDuration(const Json::Value& duration);
  void ActivateMicrophone();
  void InStatusSessionBar(const Json::Value& status_session_bar);
  // ---- end of participants: public methods ----

 signals:
  // A: from the main window to every bar.
  void InCurrentSharingStateSignal(const Json::Value& state);
  void InAllSharingInformationSignal(const Json::Value& data);
  void InHostInteractionChangedSignal(const Json::Value& interaction_mode);
  void InHostInteractionEscapedSignal();
  void InFadeAwayDrawingsSignal(bool fade);
  void InResetDefaultInteractionModeSignal();
  // B, C: to every bar's AudioDevices, to the floating bar only.
  void InAudioDevicesSignal(const QMap<QString, QString>& input_audio_devices,
                            const QMap<QString, QString>& output_audio_devices, bool alsa_adm);
  void InScreenParametersChangedSignal();
  // D: from every bar, same name.
  void OutHostInteractionModeChangedSignal(const Json::Value& interaction_mode);
  void OutGetCurrentSharingStateSignal();
  void OutGetAllSharingInformationSignal();
  void OutSwitchToShareNothingModeSignal();
  void OutChangeSharedScreenIndexSignal(int index);
  void OutSaveScreenAreaRectsSignal(const Json::Value& rects);
  void OutChangeSharedScreenAreaSignal(int index, const QRect& area);
  void OutChangeSharedWindowIndexSignal(qlonglong window);
  void OutShowPreferencesSignal();
  void OutShowVideoPreferencesSignal();
  void OutShowApplicationSignal(const std::string& display_tab);
  void OutFadeAwayDrawingsSignal(bool fade);
  void OutEraseDrawingSignal();
  void OutEraseAllDrawingsSignal();
  void ShowVideoWindowSignal(bool show);
  void InstantMeeting();
  void OutSessionRecordSignal(const QString& state);
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutSaveWebcamConfigurationSignal(const QString& device_guid, const QString& device_name);
  void OutSaveWebcamBackgroundConfigurationSignal(const QString& path);
  void OutSaveInputAudioConfigurationSignal(const QString& device_guid, const QString& device_name);
  void OutSaveOutputAudioConfigurationSignal(const QString& device_guid,
                                             const QString& device_name);
  // E: every bar's ShowScreenSignal; G: the participant list's too.
  void OutShowScreenSignal(const QString& session_token);
  // F: the floating bar only.
  void OutStatusSessionBarSignal(const Json::Value& data);
  // G: from the participant list.
  void OutPrivilegesSignal(const QString& session_token, const QString& privilege);
  void OutKickSignal(const QString& session_token);
  void OutGiveInputTokenSignal(const QString& session_token);
  void OutRemoveTokenSignal();
  void OutRefreshNotificationBadgeSignal();
  void OutNetworkQualityRequestSignal(const QString& session_token);
  // H: from the invitation list.
  void OutRemoveInvitationSignal(const QString& token);
  void OutRemoveAllInvitationsSignal();
  void OutShowSessionTabSignal();
  void OutContactMessageSignal(const Json::Value& data);
  // I: from the chat panel.
  void OutLocalUserChatMessageSignal(const Json::Value& message);
  void OutLocalUserChatFilesSignal(const QStringList& files);
  void OutRequestUploadValidateFileSignal(const QString& key);
  void OutCancelUploadFileSignal(const QString& key);
  void OutOpenEmojiPickerSignal();
  // J: emitted by the tab itself.
  void OutSetChatDockOpenSignal(bool open);
  void OutToolBarShownSignal(bool shown);
  void OutShowContactTabSignal();
  void OutSetAudioInputMutedSignal(bool is_muted, bool by_user);
  void OutSetWebcamMutedSignal(bool muted);
  void OutEndSessionSignal(bool quit_vn);
  void OutSessionTerminatedSignal();
  void OutParticipantSignal(const QString& session_token, const QString& username,
                            const QString& email);
  void OutRemoveParticipantSignal(const QString& session_token);
  void OutClearParticipantsSignal();
  void OutAudioInputStateSignal(const QString& session_token, const QString& state);
  // K: declared for the main window's wiring only.
  void InConnectionStatusSignal(const QString& status, const Json::Value& data);
  void InIsSaasSignal(bool saas);
  void InSaasTeamSignal(bool saas_has_team, const QString& saas_team_name,
                        const QString& saas_team_role);
  void InSessionTerminatedSignal();
  void OutInvitationEmailSignal();
  void OutSendInvitationUrlSignal();
  void OutInCallStatusChangedSignal(const Json::Value& data);
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data);
  // The hub bar was just made: the session hub takes it.
  void HubSessionBarMadeSignal(SessionBarWidget* bar);
  void ChatPanelMadeSignal(SessionChatPanel* panel);
  // The hub bar's view-toggle button, relayed for the hub.
  void OutToggleHubViewSignal();

 public slots:
  // ---- participants, in-call state and session end: slots (first part) ----
  void InMessageInvitation(const Json::Value& message_invitation);
  void InSlackCallStateChanged(bool state);
  void InMSTeamsCallStateChanged(bool state);
  void InInputMode(const QString& input_mode);
  void InAudioInputMuted(const bool& muted);
  void InWebcamMuted(const bool& muted);
  void InRecordingState(const QString& state);
  // ---- end of participants: slots (first part) ----
  void HideOrShowSessionWindow();
  void ToggleSessionHub();
  void OnVideoWindowShown();
  void OnVideoWindowClosed();
  // ---- participants, in-call state and session end: slots (second part) ----
  void EndSession();
  void InSessionTerminated();
  void InSessionStarted();
  void OutAudioInputMuted();
  void OutWebcamMuted();
  void OutSessionRecord();
  void OutInCallStatusChanged(const Json::Value& data);
  void ListCountChanged();
  void ShowOrHideUserList();
  // ---- end of participants: slots (second part) ----
  void ShowChatSessionWidget();
  void RefreshChatSessionNotificationBadge();
  void OnChatDockToggled(bool open);
  void HideOrShowToolBar();
  // What the hub offers its view-toggle button; kept for a hub bar made later.
  void SetHubViewToggleState(bool available, bool speaker_view);

 protected slots:
  void ApplyTheme() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void setVisible(bool visible) override;

 private:
  // The hub opens or closes its chat dock; the panel exists before it hears of it.
  void AskChatDockOpen(bool open);
  // The page stack's, the list page's and the list's sheets, parents first.
  void ApplyPageSheets();
  void InstallHooks();
  // A page's widget, the pages made first if need be; by reference, since making sets it.
  template <typename T>
  T* Paged(T* const& widget) const {
    const_cast<SessionTabWidget*>(this)->EnsurePages();
    return widget;
  }
  void CreateFloatingBar();
  // Gives a bar made late what every bar has been told so far.
  void CatchUpBar(SessionBarWidget* bar);
  // What each bar shows of the participant and invitation counts.
  void TellBarCounts(SessionBarWidget* bar, int users, int invitations, bool slack, bool teams);
  // The participants' count on the presence, once the rows show the change.
  void PublishUsersCount();
  void SetBarsStatusText(const QString& text);
  void ClearBarsChatNotifications();
  void SyncBarStripHeight();
  void ApplyPageRule();
  // The Slack and Teams call panels, made with the tab; their insides and their place in the
  // page stack come at their first need.
  QWidget* SlackPanel();
  QWidget* TeamsPanel();
  QWidget* CallPanel(SessionStartedWithCallWidget* panel);
  // The tab's controls take the focus in the order they had when all were made with the tab.
  void RestoreFocusOrder();
  void UpdateWaitingRow();
  // Runs the click action of a chat notification: the hub opens on the chat.
  void OpenChatFromNotification();

  // ---- participants, in-call state and session end: private methods ----
  // Asks the core to stop a running recording: nobody is left to record.
  void StopRecordingIfStarted();
  // A participant's description, or null; the sole participant, the sole invitation: null
  // while the lists are not made, as from empty lists.
  Json::Value UserDescription(const QString& session_token) const;
  Json::Value SoleParticipant() const;
  Json::Value SingleInvitation() const;
  // ---- end of participants: private methods ----

  UserListWidget* userList_ = nullptr;
  const ParticipantsRoster* participants_ = nullptr;
  InvitationListWidget* invitationList_ = nullptr;
  QWidget* waitingRow_ = nullptr;
  SpinnerWidget* waitingSpinner_ = nullptr;
  QLabel* waitingLabel_ = nullptr;
  SessionChatPanel* chatPanel_ = nullptr;  // no parent: shown by the session hub
  bool chatDockOpen_ = false;
  Json::Value cachedInCallStatus_;
  QScrollArea* listPage_ = nullptr;
  QWidget* listContainer_ = nullptr;
  SessionStartedWithSlackWidget* slackPanel_ = nullptr;
  SessionStartedWithMSTeamsWidget* teamsPanel_ = nullptr;
  QStackedWidget* pageStack_ = nullptr;
  SessionBarWidget* floatingBar_ = nullptr;
  SessionControlBarWindow* floatingWindow_ = nullptr;  // no parent: owns the floating bar
  SessionBarWidget* tabBar_ = nullptr;
  SessionBarWidget* hubBar_ = nullptr;  // no parent: docked in the session hub
  QList<SessionBarWidget*> bars_;       // wiring order
  bool floatingBarHiddenByTab_ = false;
  bool presentersWithWindowBars_ = false;
  bool toolBarHidden_ = false;
  QMap<QObject*, QString> windowBars_;  // window bar -> its participant's session token
  QList<QPair<QString, QString>> presenterList_;
  QStackedWidget* barStrip_ = nullptr;
  bool hubShown_ = false;
  bool participantPresent_ = false;
  bool sessionEndRequested_ = false;
  bool audioInputMuted_ = true;
  bool webcamMuted_ = true;
  QString recordingState_ = QStringLiteral("stopped");
  // What the bars have heard, for a bar made later.
  SessionBarsHeard heard_;
  bool statusTextSet_ = false;
  QString statusText_;
  bool chatOpenHeard_ = false;
  int unreadChat_ = 0;
  bool inHostCall_ = false;
  bool sessionStarted_ = false;
  bool hubViewToggleHeard_ = false;
  bool hubViewAvailable_ = false;
  bool hubSpeakerView_ = false;
  bool viewerBarChosen_ = false;

  // ---- participants, in-call state and session end: private members ----
  // What the participant list was told before it was made.
  QString listInputMode_;
  QMap<QString, bool> listPresenters_;
  bool listPresentersHeard_ = false;
  bool listSessionEnding_ = false;
  // ---- end of participants: private members ----
  // Whether the waiting row has followed the counts yet: it shows, still, until it first does.
  bool waitingRowFollowed_ = false;
};
