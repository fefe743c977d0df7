#pragma once

#include <string>

#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

class AvatarWidget;
class DeviceSplitButton;
class ElidedLabel;
class HostSessionControlBar;
class InteractionModeWidget;
class Menu;
class PushButton;
class QAction;
class QHBoxLayout;
class QLabel;
class RedDotLabel;
class SelectShareButton;
class SessionBarWaitingWidget;
class SessionControlBarWindow;
class ShareWindowSizeEntries;

// The sharing user's session bar: one HostSessionControlBar whose buttons and entries it turns
// into its own signals, the device menus it answers, and the session's state that the session
// tab pushes into it. The tab keeps three (floating in a SessionControlBarWindow, docked in the
// tab, docked in the session hub) and feeds them alike; the standalone flag decides what a bar
// shows. A bar never changes the session itself: it emits an Out... signal and waits for the
// tab's next call.
class SessionBarWidget : public QWidget {
  Q_OBJECT

 public:
  using DeviceEntries = QList<QPair<QString, QString>>;  // (guid, label)

  explicit SessionBarWidget(bool standalone, QWidget* parent = nullptr);
  ~SessionBarWidget() override;

  // Device labels: the two system defaults by name, the guid in brackets for ALSA devices.
  static DeviceEntries BuildAudioDeviceEntries(const QMap<QString, QString>& devices,
                                               bool alsa_adm);

  void SetMicMuted(bool muted);
  void SetWebcamMuted(bool muted);
  void SetInSession();
  void SetControlBarWindow(SessionControlBarWindow* window);
  // The owner of several bars updates the presence state's sharing title itself, once per state.
  void SetSharingPresenceUpdatedByOwner();
  void SetChatOpen(bool open);

  // Who the session is with (the session tab calls exactly one after each change).
  void SetSingleUserJoined(const Json::Value& user);
  void SetUsersJoined(int count);
  void SetSingleUserWaiting(const Json::Value& invitation);
  void SetUsersWaiting(int count);
  void SetWaitingForSlackUsers();
  void SetWaitingForTeamsUsers();
  void ChangeUserName(const QString& name);
  // Recording.
  void SetRecordState(const QString& state, bool enable);
  void SetStatusText(const QString& text);
  // Other presenters' screens: (key, title) pairs listed above the "More" entries.
  void SetPresenterScreens(const QList<QPair<QString, QString>>& screens);
  void SetShownScreen(const QString& key);
  // Entries.
  void SetSessionHubShown(bool shown);
  void SetToolBarShown(bool shown);
  void AddChatNotification();
  void ClearChatNotifications();
  bool HasChatNotification() const;
  // Life of the host call.
  void EnterHostCall();
  void LeaveHostCall();
  void ScheduleOnboardingCallouts();

  bool Standalone() const { return standalone_; }
  bool SessionActive() const { return sessionActive_; }
  int ParticipantState() const { return participantState_; }
  int UnreadChatCount() const { return unreadChat_; }
  QString StatusText() const { return statusText_; }
  HostSessionControlBar* ControlBar() const { return controlBar_; }
  QAction* MuteAction() const { return muteAction_; }

 signals:
  // A participant's screen window.
  void ShowScreenSignal(const QString& session_token);
  void WindowFullscreenSignal();
  void WindowScaleToFitSignal();
  void WindowOriginalSizeSignal(unsigned int zoom);
  void WindowInteractionModeSignal(const Json::Value& mode);
  void WindowQualitySignal(const QString& quality);
  void WindowStatisticsSignal(const QString& username);
  void WindowModifierKeysSignal(bool enable);
  // Layout.
  void HeightChangedSignal(int height);
  // Relayed into the bar by the session tab.
  void InCurrentSharingStateSignal(const Json::Value& state);
  void InAllSharingInformationSignal(const Json::Value& data);
  void InHostInteractionChangedSignal(const Json::Value& data);
  void InHostInteractionEscapedSignal();
  // Sharing requests of the share button.
  void OutGetCurrentSharingStateSignal();
  void OutGetAllSharingInformationSignal();
  void OutSwitchToShareNothingModeSignal();
  void OutChangeSharedScreenIndexSignal(int index);
  void OutSaveScreenAreaRectsSignal(const Json::Value& rects);
  void OutChangeSharedScreenAreaSignal(int index, const QRect& area);
  void OutChangeSharedWindowIndexSignal(qlonglong window);
  // Windows and panels.
  void OutShowApplicationSignal(const std::string& display_contact_tab);
  void OutHideOrShowSessionWindowSignal();
  void OutHideOrShowChatSessionWidgetSignal();
  void OutToggleSessionHubSignal();
  void OutToggleChatDockSignal();
  // Devices and session.
  void OutAudioInputMutedSignal();
  void OutWebcamMutedSignal();
  void OutEndSessionSignal();
  void OutShowPreferencesSignal();
  void OutShowVideoPreferencesSignal();
  void OutSessionRecordSignal(const QString& state);
  void OutStatusSessionBarSignal(const Json::Value& data);
  void ShowOrHideUserListSignal();
  void OutHostInteractionModeChangedSignal(const Json::Value& data);
  void OutHideOrShowToolBarSignal();
  // Drawings.
  void InFadeAwayDrawingsSignal(bool fade);
  void OutFadeAwayDrawingsSignal(bool fade);
  void OutEraseDrawingSignal();
  void OutEraseAllDrawingsSignal();
  void ShowVideoWindowSignal(bool show);
  // Settings: one partial document per change, then the specific save.
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutSaveWebcamConfigurationSignal(const QString& device_guid, const QString& device_name);
  void OutSaveWebcamBackgroundConfigurationSignal(const QString& path);
  void OutSaveInputAudioConfigurationSignal(const QString& device_guid,
                                            const QString& device_name);
  void OutSaveOutputAudioConfigurationSignal(const QString& device_guid,
                                             const QString& device_name);
  void InstantMeeting();
  void InResetDefaultInteractionModeSignal();

 public slots:
  void SetWindowQuality(const QString& quality);
  void InStatusSessionBar(const Json::Value& status_session_bar);
  void ScreenParametersChanged();
  void InSessionTerminated();
  void InSessionStarted();
  void Close();
  void Show();
  void UpdatePositionAndSize();
  void RefreshVideoDevices();
  void OnVideoDeviceSelected(const QString& guid, const QString& name);
  void OnCamBackgroundSelected(const QString& path);
  void RequestAudioDevices();
  void OnAudioDeviceSelected(const QString& section_id, const QString& guid,
                             const QString& name);
  void RefreshAudioProcessingOptions();
  void OnAudioProcessingToggled(const QString& option_id, bool enabled);
  void SetPresenterRestriction(const Json::Value& restriction);
  void AudioDevices(const QMap<QString, QString>& input_audio_devices,
                    const QMap<QString, QString>& output_audio_devices, bool alsa_adm);
  void InviteMorePeople();
  void OutSessionRecord();
  void HideOrShowToolBar();
  void Shortcuts(const Json::Value& shortcut);
  void OpenMenu();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ConnectInteractionAndShare();
  void ConnectControlBar();
  void ConnectEntries();
  // The bar that floats: standalone and no window bar.
  bool Floating() const { return standalone_ && !windowBar_; }
  void ShowFloatingWaitingLayout(const QString& title);
  void ShowDockedWaitingLayout();
  void AfterWaiting();
  void RebuildPresenterEntries();
  void ShowOnboardingCallouts();
  void FilterRecordingPill(bool filter);
  bool RecordingPillEvent(QEvent* event);
  void ShowStatusText();

  HostSessionControlBar* controlBar_ = nullptr;
  QHBoxLayout* layout_ = nullptr;
  AvatarWidget* avatar_ = nullptr;
  ElidedLabel* nameLabel_ = nullptr;
  RedDotLabel* recordingDot_ = nullptr;
  QLabel* recordingTime_ = nullptr;
  QWidget* recordingStatus_ = nullptr;
  SessionBarWaitingWidget* waitingWidget_ = nullptr;
  InteractionModeWidget* interactionMode_ = nullptr;
  SelectShareButton* shareButton_ = nullptr;
  DeviceSplitButton* micButton_ = nullptr;
  DeviceSplitButton* camButton_ = nullptr;
  PushButton* moreButton_ = nullptr;
  PushButton* endButton_ = nullptr;
  QAction* addParticipants_ = nullptr;
  QAction* meetingLink_ = nullptr;
  QAction* userList_ = nullptr;
  QAction* hubAction_ = nullptr;
  QAction* chatAction_ = nullptr;
  QAction* toolbarAction_ = nullptr;
  QAction* preferences_ = nullptr;
  QAction* recordAction_ = nullptr;
  Menu* drawMenu_ = nullptr;
  QAction* fadeAway_ = nullptr;
  QAction* eraseMine_ = nullptr;
  QAction* eraseAll_ = nullptr;
  Menu* moreMenu_ = nullptr;
  QAction* muteAction_ = nullptr;

  bool sessionActive_ = false;
  bool sessionHubShown_ = false;
  const bool standalone_;
  bool windowBar_ = false;
  int unreadChat_ = 0;
  QList<QPair<QString, QString>> presenterScreens_;
  QList<QAction*> presenterItems_;
  QString windowOwnerToken_;
  QString shownScreenKey_;
  QPointer<SessionControlBarWindow> window_;
  QString statusText_;
  int participantState_ = 0;
  Json::Value singleUser_;
  QString windowOwnerEmail_;
  bool filteringPill_ = false;

  // ---- The bar of a participant's screen window (session-bar-window-bar.cpp) ----
 public:
  // Once, right after a standalone bar is made: the bar then serves the screen window of that
  // participant, with the name, the window-size entries and the viewer's controls of that screen.
  // It follows the link metrics and the modifier-keys setting itself.
  void SetupAsWindowBar(const QString& username, const QString& email);
  // The participant whose screen the window shows; that screen gets no "Show" entry.
  void SetWindowOwner(const QString& session_token);
  // The shown participant's name (again after a rename).
  void SetOwnerName(const QString& name);

  bool IsWindowBar() const { return windowBar_; }
  QString WindowOwner() const { return windowOwnerToken_; }
  QString OwnerName() const;
  ShareWindowSizeEntries* WindowSizeEntries() const { return sizeEntries_; }

 private:
  void ConnectWindowControls();
  void ShowLinkQuality(const QString& side, const QString& session_token);

  ShareWindowSizeEntries* sizeEntries_ = nullptr;
  // ---- end of the screen window's bar ----
};
