#pragma once

// The requests of the server's HTTPS account API, each turning its reply into one result
// document, and the session they carry: the cookie, the XSRF token, the user and the server's
// capabilities. The flows that act on the results (ProfileManagerRequest) build on it.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/account/account-endpoints.h"
#include "gui/account/account-texts.h"
#include "gui/account/sign-in-kind.h"

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkCookieJar;
class QNetworkProxy;
class QNetworkReply;

// Every request's outcome; called exactly once when set.
using ResultCallback = std::function<void(const Json::Value&)>;

// Deadlines of the account client. The program keeps the defaults; tests shorten them.
struct AccountTimings {
  int replyMs = 60000;         // the watchdog of every reply
  int pingMs = 5000;           // between two pings
  int notLoggedInMs = 3000;    // from the bus's "not_logged_in" to the sign-out
  int drainMs = 30000;         // the longest wait for a ping in flight after StopTimer
  int disconnectAllMs = 2000;  // from the disconnect-all answer to its status
};

// Lives on the account worker thread; every member is read and written on that thread only.
class AccountRequests : public QObject {
  Q_OBJECT

 public:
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

 signals:
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data = Json::Value());
  void CheckAndModifyUpdateUrlIfNeededSignal(const QString& url);

 protected:
  explicit AccountRequests(QObject* parent = nullptr);

  // Request conventions: the row's URL (nothing when not valid) and the common headers.
  std::optional<QNetworkRequest> BuildRequest(const EndpointRow& row,
                                              const QString& segment = {}) const;
  // Sends through the manager; null when nothing could be sent (also once stopping).
  QNetworkReply* Send(HttpMethod method, const QNetworkRequest& request,
                      const QByteArray& body = {});
  // The watchdog, and `handler` bound to the reply's end.
  void Bind(QNetworkReply* reply, std::function<void(QNetworkReply*)> handler);
  // A fresh network access manager in place of the one held (not once stopping).
  void RecreateNetworkManager();
  // Lets the manager go: nothing is sent after it.
  void ReleaseNetworkManager();

  void Emit(const char* status, const Json::Value& data = Json::Value());
  // The server's capabilities as the sign-in screen is given them.
  Json::Value SignInPayload() const;
  // Reads the capabilities of a status result; true when one changed.
  bool ReadServerCapabilities(const Json::Value& result);
  // {"cookie", "xsrf_token", "email", "user_authenticated": false}.
  Json::Value JoinDocument() const;

  // The session and the user.
  QString userEmail_;
  QString userName_ = "Local user";
  QString password_;
  QString newPassword_;
  QString sessionCookie_;
  QString xsrfToken_;
  QString baseUrl_;
  bool stopping_ = false;
  bool neverConnected_ = true;
  bool sessionRefresh_ = false;
  // The server's capabilities and switches.
  bool localEnabled_ = false, accountCreationEnabled_ = false, ldapEnabled_ = false,
       samlEnabled_ = false, oidcEnabled_ = false, mailEnabled_ = false, emailCodeEnabled_ = false,
       isSaas_ = false;
  bool remoteDesktopEnabled_ = true;
  bool accountDashboardEnabled_ = false;
  std::string updateUrl_;

  const AccountTimings timings_;
  const AccountTexts texts_;

 private slots:
  void OnProxyAuthenticationRequired(const QNetworkProxy& network_proxy,
                                     QAuthenticator* authenticator);

 private:
  void CreateNetworkManager();

  // The common steps of a request: URL, headers, send, watchdog and binding. When nothing can
  // be sent the endpoint's line is logged and the callback gets {"status":"error"}.
  using ReplyHandler = std::function<void(QNetworkReply*, const ResultCallback&)>;
  using Finished = void (AccountRequests::*)(QNetworkReply*, const ResultCallback&);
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
  // The reply step of a request whose result depends on its status code and body alone.
  using ResultReader = std::function<Json::Value(int code, const std::optional<std::string>&)>;
  static ReplyHandler Reading(ResultReader read);

  void StatusFinished(QNetworkReply* reply, const ResultCallback& callback);
  // A switch the status reports: `word` with {"enabled"} when it differs from the one held.
  void ReportSwitch(const char* word, bool now, bool* held);
  // The session cookie (when not signed in, or to refresh it) and the XSRF token the status
  // reply set.
  void ReadReplyCookies(bool authed);
  void SendSignIn(SignInKind kind, const std::vector<std::pair<QString, QString>>& form,
                  ResultCallback callback, bool automatically);
  void SignInFinished(QNetworkReply* reply, const ResultCallback& callback, bool automatically);
  void SignUpFinished(QNetworkReply* reply, const ResultCallback& callback);
  void SignOutFinished(QNetworkReply* reply, const ResultCallback& callback);
  void GetUserDataFinished(QNetworkReply* reply, const ResultCallback& callback);
  void ChangeLanguageFinished(QNetworkReply* reply);
  void QueuePickedLanguageSent();

  // The server's capabilities: the name in status results and sign-in payloads, the member
  // that holds it and its value when a status result lacks it.
  struct Capability {
    const char* name;
    bool AccountRequests::*held;
    bool fallback;
  };
  static const std::vector<Capability>& Capabilities();

  QNetworkAccessManager* manager_ = nullptr;
  QNetworkCookieJar* cookieJar_ = nullptr;
  QSslConfiguration tls_;
  int proxyAsks_ = 0;  // proxy credential requests since the last request was sent
};
