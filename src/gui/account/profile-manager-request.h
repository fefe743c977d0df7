#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include <json/value.h>

#include "gui/account/account-requests.h"
#include "gui/account/monitoring-state.h"

class ApplicationIPCServer;
class QNetworkReply;
class QTimer;

// The account client: the actions of the screens, connection monitoring and what the core
// reports, on the requests of AccountRequests. Lives on the account worker thread (built there
// by ProfileManager::run); every member is read and written on that thread only.
class ProfileManagerRequest : public AccountRequests {
  Q_OBJECT

 public:
  explicit ProfileManagerRequest(QObject* parent = nullptr);
  ~ProfileManagerRequest() override;

  void Init(ApplicationIPCServer* core_link, bool first_boot);
  // The session cookie a new client starts with: the secret store's, else the configured
  // "key(" form with the machine identifier.
  QString UserSessionCookie();

  MonitoringState State() const { return state_; }

 public slots:
  void Quit();
  // The action dispatcher: stops monitoring, then runs the action.
  void InConnectionStatus(const QString& status, const Json::Value& data = Json::Value());
  void SetCurrentConnectionStatus(const QString& status);

 private slots:
  void SignalingUrl(const QString& signaling_url);
  void FirstBoot(bool first);
  void VertxStatus(const Json::Value& conection_info);
  void TimeoutNotLoggedIn();
  void RemoteDesktopEnabled(bool enabled);
  void UpdateUrl(const QString& update_url);
  void StartTimer(bool is_vertx_connected);
  void SignalingServerIsAvailable();
  void SignalingServerIsAvailableFinished(QNetworkReply* network_reply);

 private:
  // Sign-in: the status step of a sign-in action (`send` runs the kind's request with its
  // result step) and the result step.
  void SignInStatusStep(SignInKind kind, const Json::Value& result,
                        const std::function<void(ResultCallback)>& send);
  void SignInResultStep(SignInKind kind, const Json::Value& result);
  // Sign-up, codes, validation and recovery.
  void SignUpResult(const QString& email, const QString& password, const QString& name,
                    const Json::Value& result);
  void TicketResult(bool signUp, const QString& password, const QString& name,
                    const Json::Value& result);
  void ValidateAccountResult(bool manual, const Json::Value& result);
  void PasswordRecoveryResult(const Json::Value& result);
  void EmitError(const QString& message);
  // Sign-out return step B: the server no longer accepts the session.
  void SignOutUnauthorized();
  // The callback of the rows that hand the result on unchanged under the action's word.
  ResultCallback PassOn(const char* word);

  // The actions of the dispatcher's table, one per row; `data` is the action's document.
  using Action = void (ProfileManagerRequest::*)(const Json::Value& data);
  struct ActionRow {
    const char* word;
    Action run;
  };
  static const std::vector<ActionRow>& ActionTable();
  void DispatchAction(const QString& status, const Json::Value& data);
  void ActSignUp(const Json::Value& data);
  void ActValidateAccount(const Json::Value& data);
  void ActManualValidateAccount(const Json::Value& data);
  void ActSendAccountValidationEmail(const Json::Value& data);
  void ActRequestEmailCode(const Json::Value& data);
  void ActVerifyEmailCode(const Json::Value& data);
  void ActSignUpWithCode(const Json::Value& data);
  void ActSetPassword(const Json::Value& data);
  void ActPasswordRecovery(const Json::Value& data);
  void ActSignIn(const Json::Value& data);
  void ActSlackSignIn(const Json::Value& data);
  void ActGithubSignIn(const Json::Value& data);
  void ActGoogleSignIn(const Json::Value& data);
  void ActSsoSignIn(const Json::Value& data);
  void ActQuit(const Json::Value& data);
  void ActChangeUsername(const Json::Value& data);
  void ActChangePassword(const Json::Value& data);
  void ActDisconnectAll(const Json::Value& data);
  void ActGetAuthToken(const Json::Value& data);
  void ActUserDataProfileDialog(const Json::Value& data);
  void ActOptMarketingEmails(const Json::Value& data);
  void ActSendRatingReport(const Json::Value& data);
  void ActCreateInstantMeeting(const Json::Value& data);
  void ActReportIssue(const Json::Value& data);
  void ActScheduleMeeting(const Json::Value& data);

  // Connection monitoring's steps.
  void SessionCheckStep(const Json::Value& result);
  void PingRefreshStep(const Json::Value& result);
  void PingUserDataStep(const Json::Value& result);
  void OpenUserDataStep(const Json::Value& result);
  enum class SignOutReturn { kA, kB, kC, kD };
  void SignOutReturnStep(SignOutReturn step, const Json::Value& result);

  // Stops monitoring; `then` runs once no ping is in flight (at once, or after the wait). A
  // plain method rather than a slot: it takes what follows it.
  void StopTimer(std::function<void()> then = {});

  // The one checked transition of the monitoring state.
  bool MoveTo(MonitoringState next);
  bool Monitoring() const;
  bool ServerAnswered() const;
  // The ping's cycle ended: monitoring re-arms, or what waited for it runs.
  void MarkServerAnswered();
  // Runs `work` now, or after the work already waiting for the ping in flight.
  bool Deferred(std::function<void()> work);
  void RunWaiting();
  void EndDrain(bool timed_out);

  ApplicationIPCServer* coreLink_ = nullptr;
  QString currentConnectionStatus_;
  QTimer* pingTimer_ = nullptr;
  bool firstBoot_ = false;
  bool signOutReported_ = false;
  bool automaticSignIn_ = false;
  MonitoringState state_ = MonitoringState::kStart;
  int pingGeneration_ = 0;
  bool vertxConnected_ = false;
  int unavailableCount_ = 0;
  bool firstPing_ = true;
  QTimer* notLoggedInTimer_ = nullptr;

  QTimer* drainTimer_ = nullptr;
  std::deque<std::function<void()>> waiting_;  // in order, behind the ping in flight
  bool runningWaiting_ = false;
};
