#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QNetworkRequest>
#include <QJsonObject>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/account/account-endpoints.h"
#include "gui/account/monitoring-state.h"

class ApplicationIPCServer;
class QAuthenticator;
class QNetworkAccessManager;
class QNetworkCookieJar;
class QNetworkProxy;
class QNetworkReply;
class QTimer;

// Every request's outcome; called exactly once when set.
using ResultCallback = std::function<void(const Json::Value&)>;

// Deadlines of the account client. The program keeps the defaults; tests shorten them.
struct AccountTimings {
  int replyMs = 60000;       // the watchdog of every reply
  int pingMs = 5000;         // between two pings
  int notLoggedInMs = 3000;  // from the bus's "not_logged_in" to the sign-out
  int drainMs = 30000;       // the longest wait for a ping in flight after StopTimer
  int disconnectAllMs = 2000;  // from the disconnect-all answer to its status
};

// The client of the server's HTTPS account API. Lives on the account worker thread (built
// there by ProfileManager::run); every member is read and written on that thread only.
class ProfileManagerRequest : public QObject {
  Q_OBJECT

 public:
  explicit ProfileManagerRequest(QObject* parent = nullptr);
  ~ProfileManagerRequest() override;

  void Init(ApplicationIPCServer* core_link, bool first_boot);
  // The session cookie a new client starts with: the secret store's, else the configured
  // "key(" form with the machine identifier.
  QString UserSessionCookie();

  // For the tests: deadlines used by clients built afterwards.
  static void SetTimings(const AccountTimings& timings);
  static AccountTimings Timings();

  // The largest reply body kept (1 MiB): a longer one is refused as it arrives.
  static constexpr qint64 kMaxReplyBody = 1024 * 1024;
  // -1 when the reply carries no HTTP status code, or was refused for its size.
  static int HttpStatusCode(QNetworkReply* reply);
  // A form body: name=value pairs joined by "&", each value percent-encoded (all but ASCII
  // letters, digits and "-._~").
  static QByteArray FormBody(const std::vector<std::pair<QString, QString>>& pairs);
  // Reads a reply body of at most 1 MiB; nothing when it is larger.
  static std::optional<QByteArray> ReadBody(QNetworkReply* reply);
  // The same as the text the reply readers take.
  static std::optional<std::string> BodyText(QNetworkReply* reply);
  // An indented JSON request body, as the server's forms of these requests are sent.
  static QByteArray JsonBody(const QJsonObject& object);

  // The requests of this client (request conventions, status, sign-out, user data).
  void DoStatus(ResultCallback callback);
  void SignOut(ResultCallback callback);
  void GetUserData(ResultCallback callback);
  void ChangeLanguage(const QString& language);
  // Sign-in (each sends its form after the status step found the server ready).
  void SignIn(const QString& email, const QString& password, ResultCallback callback,
              bool automatically);
  void SsoSignIn(const QString& token, ResultCallback callback);
  void GithubSignIn(const QString& code, const QString& state, ResultCallback callback);
  void GoogleSignIn(const QString& code, const QString& state, ResultCallback callback);
  void SlackSignIn(const QString& code, const QString& state, ResultCallback callback);
  // Sign-up, e-mail codes, validation and recovery.
  void SignUp(const QString& email, const QString& password, const QString& name,
              bool receive_product_info, ResultCallback callback);
  void SignUpComplete(const QString& ticket, const QString& password, const QString& name,
                      bool receive_product_info, ResultCallback callback);
  void RequestEmailCode(const QString& email, const QString& purpose, ResultCallback callback);
  void VerifyEmailCode(const QString& email, const QString& purpose, const QString& code,
                       ResultCallback callback);
  void SetPassword(const QString& ticket, const QString& password, ResultCallback callback);
  void PasswordLost(const QString& email, ResultCallback callback);
  void SendAccountValidationEmail(ResultCallback callback);
  // Profile requests of a signed-in user.
  void ChangePassword(const QString& password, const QString& new_password,
                      ResultCallback callback);
  void ChangeUsername(const QString& username, ResultCallback callback);
  void DisconnectAll(const QString& email, ResultCallback callback);
  void GetAuthToken(ResultCallback callback);
  void OptMarketingEmails(bool opt, ResultCallback callback);
  // Meetings, issue reports and ratings; the documents go out as the pages built them.
  void AskInstantMeeting(const Json::Value& data, ResultCallback callback);
  void ScheduleMeeting(const QString& means, ResultCallback callback);
  void ReportIssue(const Json::Value& data, ResultCallback callback);
  void SendRatingReport(const Json::Value& data, ResultCallback callback);
  // Reads a finished status reply; every emission comes before the callback.
  void ParseStatusReply(QNetworkReply* reply, const ResultCallback& callback);

  MonitoringState State() const { return state_; }

 signals:
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data = Json::Value());
  void CheckAndModifyUpdateUrlIfNeededSignal(const QString& url);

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
  Json::Value SignInPayload() const;
  // Reads the capabilities of a status result; true when one changed.
  bool ReadServerCapabilities(const Json::Value& result);
  void SignalingServerIsAvailable();
  void SignalingServerIsAvailableFinished(QNetworkReply* network_reply);
  void OnProxyAuthenticationRequired(const QNetworkProxy& network_proxy,
                                     QAuthenticator* authenticator);

 private:
  // Request conventions: the row's URL (nothing when not valid) and the common headers.
  std::optional<QNetworkRequest> BuildRequest(const EndpointRow& row,
                                              const QString& segment = {}) const;
  // Sends through the manager; null when nothing could be sent (also once stopping).
  QNetworkReply* Send(HttpMethod method, const QNetworkRequest& request,
                      const QByteArray& body = {});
  // The watchdog, and `handler` bound to the reply's end.
  void Bind(QNetworkReply* reply, std::function<void(QNetworkReply*)> handler);
  void ResetNetworkManager();
  void CreateNetworkManager();

  // The common steps of a request: URL, headers, send, watchdog and binding. When nothing can
  // be sent the endpoint's line is logged and the callback gets {"status":"error"}.
  using ReplyHandler = std::function<void(QNetworkReply*, const ResultCallback&)>;
  using Finished = void (ProfileManagerRequest::*)(QNetworkReply*, const ResultCallback&);
  void StartRequest(AccountEndpoint endpoint, const QByteArray& bytes, ResultCallback callback,
                    ReplyHandler handler, const QString& segment = {});
  void StartRequest(AccountEndpoint endpoint, const QByteArray& bytes, ResultCallback callback,
                    Finished finished, const QString& segment = {});
  // The same in two steps, for a request that records what it sends once its URL holds.
  std::optional<QNetworkRequest> EndpointRequest(AccountEndpoint endpoint, const QString& segment,
                                                 const ResultCallback& callback) const;
  void SendRequest(AccountEndpoint endpoint, const QNetworkRequest& request,
                   const QByteArray& bytes, ResultCallback callback, ReplyHandler handler);
  void SendRequest(AccountEndpoint endpoint, const QNetworkRequest& request,
                   const QByteArray& bytes, ResultCallback callback, Finished finished);
  ReplyHandler Handler(Finished finished);

  void StatusFinished(QNetworkReply* reply, const ResultCallback& callback);
  // A switch the status reports: `word` with {"enabled"} when it differs from the one held.
  void ReportSwitch(const char* word, bool now, bool* held);
  // The session cookie (when not signed in, or to refresh it) and the XSRF token the status
  // reply set.
  void ReadReplyCookies(bool authed);
  // Sign-in.
  enum class SignInKind { kPassword, kSso, kGithub, kGoogle, kSlack };
  void SendSignIn(SignInKind kind, const std::vector<std::pair<QString, QString>>& form,
                  ResultCallback callback, bool automatically);
  void SignInFinished(QNetworkReply* reply, const ResultCallback& callback, bool automatically);
  // The status step of a sign-in action: `send` runs the kind's request with its result step.
  void SignInStatusStep(SignInKind kind, const Json::Value& result,
                        const std::function<void(ResultCallback)>& send);
  void SignInResultStep(SignInKind kind, const Json::Value& result);
  // {"cookie", "xsrf_token", "email", "user_authenticated": false}.
  Json::Value JoinDocument() const;
  // Sign-up, codes, validation and recovery.
  void SignUpFinished(QNetworkReply* reply, const ResultCallback& callback);
  // The reply step that logs the status code under the endpoint's name and hands on what
  // `parse` reads of the reply (given the code and that name).
  using Parser = Json::Value (ProfileManagerRequest::*)(QNetworkReply*, int, const char*) const;
  ReplyHandler ParsedReply(AccountEndpoint endpoint, Parser parse);
  void PasswordLostFinished(QNetworkReply* reply, const ResultCallback& callback);
  void SendAccountValidationEmailFinished(QNetworkReply* reply, const ResultCallback& callback);
  // A reply step's own log texts: its name when finished, when failed, and the whole start of
  // its parsing-error line (the status code follows each).
  struct FinishedLines {
    const char* finished;
    const char* failed;
    const char* parseFailed;
  };
  // Whether the reply is a 200 one, logged with `lines` either way.
  static bool FinishedOk(QNetworkReply* reply, const FinishedLines& lines);
  Json::Value ParseEmailCodeReply(QNetworkReply* reply, int code, const char* name) const;
  Json::Value ParseTicketReply(QNetworkReply* reply, int code, const char* name) const;
  // The error line of a 200 reply whose body was refused.
  static void LogRefusedBody(const char* name, int code);
  void SignUpResult(const QString& email, const QString& password, const QString& name,
                    const Json::Value& result);
  void TicketResult(bool signUp, const QString& password, const QString& name,
                    const Json::Value& result);
  void ValidateAccountResult(bool manual, const Json::Value& result);
  void PasswordRecoveryResult(const Json::Value& result);
  void EmitError(const QString& message);
  // Profile.
  void ChangePasswordFinished(QNetworkReply* reply, const ResultCallback& callback);
  void ChangeUsernameFinished(QNetworkReply* reply, const ResultCallback& callback);
  void DisconnectAllFinished(QNetworkReply* reply, const ResultCallback& callback);
  void GetAuthTokenFinished(QNetworkReply* reply, const ResultCallback& callback);
  void OptMarketingEmailsFinished(QNetworkReply* reply, const ResultCallback& callback);
  // Sign-out return step B: the server no longer accepts the session.
  void SignOutUnauthorized();
  // Meetings, reports and ratings.
  void AskInstantMeetingFinished(QNetworkReply* reply, const ResultCallback& callback);
  void ScheduleMeetingFinished(QNetworkReply* reply, const ResultCallback& callback);
  void ReportIssueFinished(QNetworkReply* reply, const ResultCallback& callback);
  void SendRatingReportFinished(QNetworkReply* reply, const ResultCallback& callback);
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
  void SignOutFinished(QNetworkReply* reply, const ResultCallback& callback);
  void GetUserDataFinished(QNetworkReply* reply, const ResultCallback& callback);
  void ChangeLanguageFinished(QNetworkReply* reply);
  void QueuePickedLanguageSent();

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

  void Emit(const char* status, const Json::Value& data = Json::Value());

  // The server's capabilities: the name in status results and sign-in payloads, the member
  // that holds it and its value when a status result lacks it.
  struct Capability {
    const char* name;
    bool ProfileManagerRequest::*held;
    bool fallback;
  };
  static const std::vector<Capability>& Capabilities();

  ApplicationIPCServer* coreLink_ = nullptr;
  QString userEmail_;
  QString userName_ = "Local user";
  QString password_;
  QString newPassword_;
  QString sessionCookie_;
  QString xsrfToken_;
  QNetworkAccessManager* manager_ = nullptr;
  QNetworkCookieJar* cookieJar_ = nullptr;
  QString baseUrl_;
  QString urlNotValidText_, signOutErrorText_, joinErrorText_, alreadyExistsText_,
      accountCreationFailedText_, weakPasswordSignUpText_, tooManyCodesText_, rejectedAddressText_,
      codesUnavailableText_, invalidCodeText_, expiredCodeText_, tooManyWrongCodesText_,
      checkEmailErrorText_, validateAccountErrorText_, signInErrorText_, getUserDataErrorText_,
      usernameNotChangedText_, passwordNotChangedText_, weakPasswordProfileText_,
      notAuthenticatedText_, marketingEmailsText_, validationEmailErrorText_,
      updateCookieErrorText_;
  QString currentConnectionStatus_;
  bool stopping_ = false;
  QTimer* pingTimer_ = nullptr;
  bool firstBoot_ = false;
  bool neverConnected_ = true;
  bool signOutReported_ = false;
  bool automaticSignIn_ = false;
  bool sessionRefresh_ = false;
  MonitoringState state_ = MonitoringState::kStart;
  int pingGeneration_ = 0;
  bool vertxConnected_ = false;
  bool localEnabled_ = false, accountCreationEnabled_ = false, ldapEnabled_ = false,
       samlEnabled_ = false, oidcEnabled_ = false, mailEnabled_ = false, emailCodeEnabled_ = false,
       isSaas_ = false;
  bool remoteDesktopEnabled_ = true;
  bool accountDashboardEnabled_ = false;
  int unavailableCount_ = 0;
  std::string updateUrl_;
  bool firstPing_ = true;
  QTimer* notLoggedInTimer_ = nullptr;

  const AccountTimings timings_;
  QSslConfiguration tls_;
  QTimer* drainTimer_ = nullptr;
  std::deque<std::function<void()>> waiting_;  // in order, behind the ping in flight
  bool runningWaiting_ = false;
  int proxyAsks_ = 0;  // proxy credential requests since the last request was sent
};
