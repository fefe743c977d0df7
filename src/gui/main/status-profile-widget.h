#pragma once

#include <string>

#include <QMap>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/singleton.h"
#include "gui/app/presence-state.h"
#include "gui/app/user-status.h"

class AvatarWidget;
class ProfileMenu;

// The presence widget: the avatar at the left of the main window's header that opens the
// account menu, and the process-wide face of the presence state (PresenceState) for the windows
// that own it. Its state, signals and slots are the model's: it relays the model's signals
// under its own name, forwards its calls to the model and shows what the model holds.
//
// Main thread only; the model's sharing members may also be reached from the sharing model's
// worker, as the model says.
class StatusProfileWidget : public QWidget, public Singleton<StatusProfileWidget> {
  Q_OBJECT

 public:
  using InCallState = PresenceState::InCallState;
  static constexpr InCallState None = PresenceState::None;
  static constexpr InCallState Host = PresenceState::Host;
  static constexpr InCallState NativeClient = PresenceState::NativeClient;

  // Created on first use, without parent, on the main thread, as the view of the process's
  // presence state.
  static StatusProfileWidget* Instance();
  // Tests only: the instance otherwise lives until the process ends.
  static void DeleteInstance();
  ~StatusProfileWidget() override;

  PresenceState* State() const { return state_; }

  std::string RunningSessionId() const { return state_->RunningSessionId(); }
  void UpdateSharingState(const Json::Value& sharing_state) {
    state_->UpdateSharingState(sharing_state);
  }
  void SetSharingTitle(const QString& grab_mode, const Json::Value& title, const QString& icon) {
    state_->SetSharingTitle(grab_mode, title, icon);
  }
  void OutSetUserStatus(const QString& status) { state_->OutSetUserStatus(status); }
  void SetUsersCount(int count) { state_->SetUsersCount(count); }
  void SetInvitationsCount(int count) { state_->SetInvitationsCount(count); }
  void SetSlackCallState(bool active) { state_->SetSlackCallState(active); }
  void SetMSTeamsCallState(bool active) { state_->SetMSTeamsCallState(active); }
  void SetJoinUser(bool join_user, bool meeting_started, bool waiting_room,
                   bool is_swaping_session, bool display_rating_dialog_from_native_client) {
    state_->SetJoinUser(join_user, meeting_started, waiting_room, is_swaping_session,
                        display_rating_dialog_from_native_client);
  }
  void SetAccountDashboardEnabled(bool enabled);
  void ResetProfile() { state_->ResetProfile(); }
  void SetPresentingAsGuest(bool presenting) { state_->SetPresentingAsGuest(presenting); }

  // ---- Read access (copies) ----
  QString Email() const { return state_->Email(); }
  QString Username() const { return state_->Username(); }
  QString Uid() const { return state_->Uid(); }
  QString UserStatusText() const { return state_->UserStatusText(); }
  Json::Value OldUserStatus() const { return state_->OldUserStatus(); }
  Json::Value InCallStatus() const { return state_->InCallStatus(); }
  InCallState CallState() const { return state_->CallState(); }
  QString ServerAvailability() const { return state_->ServerAvailability(); }
  QString LastConnectionStatus() const { return state_->LastConnectionStatus(); }
  QString RatingIsSentText() const { return state_->RatingIsSentText(); }
  int InvitationsCount() const { return state_->InvitationsCount(); }
  int UsersCount() const { return state_->UsersCount(); }
  bool SlackCallActive() const { return state_->SlackCallActive(); }
  bool MSTeamsCallActive() const { return state_->MSTeamsCallActive(); }
  bool PresentingAsGuest() const { return state_->PresentingAsGuest(); }
  bool JoinUser() const { return state_->JoinUser(); }
  bool MeetingStarted() const { return state_->MeetingStarted(); }
  bool WaitingRoom() const { return state_->WaitingRoom(); }
  bool IsSwapingSession() const { return state_->IsSwapingSession(); }
  bool DisplayRatingDialogFromNativeClient() const {
    return state_->DisplayRatingDialogFromNativeClient();
  }
  bool VersionRejected() const { return state_->VersionRejected(); }
  QMap<QString, QString> GrabModeIcons() const { return state_->GrabModeIcons(); }
  QString SessionId() const { return state_->SessionId(); }
  QString GrabMode() const { return state_->GrabMode(); }
  Json::Value SharingTitle() const { return state_->SharingTitle(); }
  QString SharingIcon() const { return state_->SharingIcon(); }

  AvatarWidget* Avatar() const { return avatar_; }
  // The account menu, made at its first opening or on this call, and then told what the widget
  // was told before: a menu that exists when the window first shows is polished before its
  // first paint.
  ProfileMenu* AccountMenu();
  bool AccountMenuMade() const { return profileMenu_ != nullptr; }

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
  void RatingIsSent(const QString& rating_is_sent) { state_->RatingIsSent(rating_is_sent); }
  void SetSessionId(const QString& session_id) { state_->SetSessionId(session_id); }
  void InVNVersionRejected(bool is_saas) { state_->InVNVersionRejected(is_saas); }
  void InConnectionStatus(const QString& status, const Json::Value& data) {
    state_->InConnectionStatus(status, data);
  }
  void InMessageContact(const Json::Value& message) { state_->InMessageContact(message); }
  void InChangeUsernameProfileOk(const QString& username) {
    state_->InChangeUsernameProfileOk(username);
  }
  void InOldUserStatus(const Json::Value& data) { state_->InOldUserStatus(data); }
  void OutGetUserStatus() { state_->OutGetUserStatus(); }
  void UpdateSwapSessionForHost(bool host_is_swap_session) {
    state_->UpdateSwapSessionForHost(host_is_swap_session);
  }
  void UpdateSaasTeamDetails(bool has_team, const QString& team_name, const QString& team_role);
  void UserStatusChangedFromProfileMenu(UserStatus user_status);
  void OpenStatusMenu();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit StatusProfileWidget(PresenceState* state);

  void RelayStateSignals();
  void ShowUserStatus(UserStatus status);
  void ShowIdentity();
  void ShowResetProfile();
  void ApplyMenuAccess(PresenceState::MenuAccess access);
  void ShowRefusedRequest(const QString& action);
  void ConnectAvatarClick();
  void DisconnectAvatarClick();
  void ApplyRingColour();
  static QString RenderGrabModeIcon(const QString& resource, const QSize& size);

  PresenceState* state_;
  AvatarWidget* avatar_ = nullptr;
  ProfileMenu* profileMenu_ = nullptr;
  // What the account menu shows, kept for a menu made later.
  UserStatus menuStatus_ = kUserStatusNone;
  bool identityHeard_ = false;
  QString menuName_;
  QString menuEmail_;
  bool menuEnabled_ = true;
  bool dashboardHeard_ = false;
  bool dashboardEnabled_ = false;
  bool teamHeard_ = false;
  bool hasTeam_ = false;
  QString teamName_;
  QString teamRole_;
  QMetaObject::Connection avatarClick_;
};
