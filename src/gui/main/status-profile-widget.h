#pragma once

#include <mutex>
#include <string>

#include <QMap>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/singleton.h"
#include "gui/capture/sharing-model.h"
#include "gui/main/user-status.h"

class AvatarWidget;
class ProfileMenu;

// The process-wide presence and in-call state: who is signed in, the presence shown to
// contacts, whether the user is in a call and as what, whether the server answers, the running
// session's counts and what the user shares. Also the avatar at the left of the main window's
// header that opens the account menu.
//
// Main thread only, except for the sharing model's worker, which calls UpdateSharingState and
// RunningSessionId: the session id and the sharing members are guarded by a mutex, and their
// accessors return copies.
class StatusProfileWidget : public QWidget,
                            public Singleton<StatusProfileWidget>,
                            public SharingPresence {
  Q_OBJECT

 public:
  enum InCallState : int { None = 0, Host = 1, NativeClient = 2 };

  // Created on first use, without parent, on the main thread.
  static StatusProfileWidget* Instance();
  // Tests only: the instance otherwise lives until the process ends.
  static void DeleteInstance();
  ~StatusProfileWidget() override;

  // ---- SharingPresence (the sharing model's worker thread) ----
  std::string RunningSessionId() override;
  void UpdateSharingState(const Json::Value& sharing_state) override;

  void SetSharingTitle(const QString& grab_mode, const Json::Value& title, const QString& icon);
  void OutSetUserStatus(const QString& status);
  void SetUsersCount(int count);
  void SetInvitationsCount(int count);
  void SetSlackCallState(bool active);
  void SetMSTeamsCallState(bool active);
  void SetJoinUser(bool join_user, bool meeting_started, bool waiting_room,
                   bool is_swaping_session, bool display_rating_dialog_from_native_client);
  void SetAccountDashboardEnabled(bool enabled);
  void ResetProfile();
  void SetPresentingAsGuest(bool presenting) { presentingAsGuest_ = presenting; }

  // ---- Read access (copies) ----
  QString Email() const { return email_; }
  QString Username() const { return username_; }
  QString Uid() const { return uid_; }
  QString UserStatusText() const { return userStatus_; }
  Json::Value OldUserStatus() const { return oldUserStatus_; }
  Json::Value InCallStatus() const { return inCallState_; }
  InCallState CallState() const { return callState_; }
  QString ServerAvailability() const { return serverAvailability_; }
  QString LastConnectionStatus() const { return lastConnectionStatus_; }
  QString RatingIsSentText() const { return ratingIsSent_; }
  int InvitationsCount() const { return invitationsCount_; }
  int UsersCount() const { return usersCount_; }
  bool SlackCallActive() const { return slackCallActive_; }
  bool MSTeamsCallActive() const { return msteamsCallActive_; }
  bool PresentingAsGuest() const { return presentingAsGuest_; }
  bool JoinUser() const { return joinUser_; }
  bool MeetingStarted() const { return meetingStarted_; }
  bool WaitingRoom() const { return waitingRoom_; }
  bool IsSwapingSession() const { return isSwapingSession_; }
  bool DisplayRatingDialogFromNativeClient() const {
    return displayRatingDialogFromNativeClient_;
  }
  bool VersionRejected() const { return versionRejected_; }
  QMap<QString, QString> GrabModeIcons() const { return grabModeIcons_; }
  QString SessionId() const;
  QString GrabMode() const;
  Json::Value SharingTitle() const;
  QString SharingIcon() const;

  AvatarWidget* Avatar() const { return avatar_; }
  ProfileMenu* AccountMenu() const { return profileMenu_; }

 signals:
  void OpenAccountDetailsDialogSignal();
  void OutSignOutSignal();
  void OutContactMessageSignal(Json::Value data);
  void OutInCallStatusChangedSignal(Json::Value data);
  void OutSwapSessionFromHostSignal(bool swap_session_from_host);
  void InvitationListCountChangedSignal();
  void UsersListCountChangedSignal();
  void SlackCallStateChangedSignal();
  void MSTeamsCallStateChangedSignal();
  void FirstUserHasJoinedSignal();
  void WaitingRoomChangedSignal();
  void OutSaveOldUserStatusSignal(Json::Value old_user_status);
  void OutChangeUsernameProfileInNativeClientSignal(QString username);
  void OutChangeUserNameProfileSignal(QString username);
  void OutGetUserDataFromSignalingServerSignal();
  void OutServerNotAvailableSignal(QString server_not_available_state);
  void OutSignInSignal();
  void OutMaintenanceSignal(Json::Value data);
  void OutSaveSignalingUserEmailSignal(QString email);
  void OutSessionStartedSignal();

 public slots:
  void RatingIsSent(const QString& rating_is_sent);
  void SetSessionId(const QString& session_id);
  void InVNVersionRejected(bool is_saas);
  void InConnectionStatus(const QString& status, const Json::Value& data);
  void InMessageContact(const Json::Value& message);
  void InChangeUsernameProfileOk(const QString& username);
  void InOldUserStatus(const Json::Value& data);
  void OutGetUserStatus();
  void UpdateSwapSessionForHost(bool host_is_swap_session);
  void UpdateSaasTeamDetails(bool has_team, const QString& team_name, const QString& team_role);
  void UserStatusChangedFromProfileMenu(UserStatus user_status);
  void OpenStatusMenu();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  StatusProfileWidget();

  void ApplyUserStatus(const QString& status);
  void UpdateInCallState();
  void EnterCall(InCallState target);
  void LeaveCall();
  void ConnectAvatarClick();
  void DisconnectAvatarClick();
  void ApplyRingColour();
  static QString RenderGrabModeIcon(const QString& resource, const QSize& size);

  AvatarWidget* avatar_ = nullptr;
  ProfileMenu* profileMenu_ = nullptr;
  QMetaObject::Connection avatarClick_;

  QString email_;
  QString username_;
  QString uid_;
  QString userStatus_;
  Json::Value oldUserStatus_;
  Json::Value inCallState_;
  InCallState callState_ = None;
  QString serverAvailability_ = QStringLiteral("server_not_available_and_in_call_state_none");
  QString lastConnectionStatus_;
  QMap<QString, QString> grabModeIcons_;
  QString ratingIsSent_;
  int invitationsCount_ = 0;
  int usersCount_ = 0;
  bool slackCallActive_ = false;
  bool msteamsCallActive_ = false;
  bool presentingAsGuest_ = false;
  bool joinUser_ = false;
  bool meetingStarted_ = false;
  bool waitingRoom_ = false;
  bool isSwapingSession_ = false;
  bool displayRatingDialogFromNativeClient_ = false;
  bool versionRejected_ = false;

  // The members the sharing model's worker reaches.
  mutable std::mutex sharingMutex_;
  QString sessionId_;
  QString grabMode_;
  Json::Value sharingTitle_;
  QString sharingIcon_;
};
