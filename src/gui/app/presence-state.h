#pragma once

#include <mutex>
#include <string>

#include <QMap>
#include <QObject>
#include <QString>

#include <json/value.h>

#include "gui/app/user-status.h"

// The process-wide presence and in-call state: who is signed in, the presence shown to
// contacts, whether the user is in a call and as what, whether the server answers, the running
// session's counts and what the user shares. The presence widget (StatusProfileWidget) shows it;
// whatever reads or sets presence calls this model, handed it by its owner or through Instance.
//
// Main thread only, except for the sharing model's worker, which calls UpdateSharingState and
// RunningSessionId: the session id and the sharing members are guarded by a mutex, and their
// accessors return copies.
class PresenceState : public QObject {
  Q_OBJECT

 public:
  enum InCallState : int { None = 0, Host = 1, NativeClient = 2 };
  // What the account statuses leave of the account menu: offered on the avatar's click;
  // closed (menu and avatar disabled); shown but not opened by a click; closed for good.
  enum class MenuAccess { kOffered, kClosed, kNoClick, kRejected };
  Q_ENUM(MenuAccess)

  // Created on first use, without parent, on the main thread.
  static PresenceState* Instance();
  // Tests only: the instance otherwise lives until the process ends.
  static void DeleteInstance();

  PresenceState();
  ~PresenceState() override;

  // ---- The sharing model's worker thread (virtual: tests watch what the worker hands over) ----
  virtual std::string RunningSessionId() const;
  // The sharing title and icon that the presence widgets show, from a current-state document.
  virtual void UpdateSharingState(const Json::Value& sharing_state);

  void SetSharingTitle(const QString& grab_mode, const Json::Value& title, const QString& icon);
  // The pictures of the grab modes, drawn by the presence widget ("Window" has none).
  void SetGrabModeIcons(const QMap<QString, QString>& icons);
  void OutSetUserStatus(const QString& status);
  void SetUsersCount(int count);
  void SetInvitationsCount(int count);
  void SetSlackCallState(bool active);
  void SetMSTeamsCallState(bool active);
  void SetJoinUser(bool join_user, bool meeting_started, bool waiting_room,
                   bool is_swaping_session, bool display_rating_dialog_from_native_client);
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
  QMap<QString, QString> GrabModeIcons() const;
  QString SessionId() const;
  QString GrabMode() const;
  Json::Value SharingTitle() const;
  QString SharingIcon() const;

 signals:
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

  // For the presence widget: what it shows changed.
  void UserStatusAppliedSignal(UserStatus status);
  void IdentityChangedSignal();
  void ProfileResetSignal();
  void MenuAccessChangedSignal(PresenceState::MenuAccess access);
  // The core refused a presence request ("get_user_status" or "set_user_status"); the presence
  // is kept.
  void PresenceRequestRefusedSignal(QString action);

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

 private:
  void ApplyUserStatus(const QString& status);
  void UpdateInCallState();
  void EnterCall(InCallState target);
  void LeaveCall();
  void InGetUserStatusReply(const Json::Value& output);
  void InUserData(const Json::Value& data);
  void InServerNotAvailable();

  QString email_;
  QString username_;
  QString uid_;
  QString userStatus_;
  Json::Value oldUserStatus_;
  Json::Value inCallState_;
  InCallState callState_ = None;
  QString serverAvailability_ = QStringLiteral("server_not_available_and_in_call_state_none");
  QString lastConnectionStatus_;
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
  QMap<QString, QString> grabModeIcons_;
  QString sessionId_;
  QString grabMode_;
  Json::Value sharingTitle_;
  QString sharingIcon_;
};
