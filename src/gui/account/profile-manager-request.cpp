// The account client's object: construction, start, stop, proxy answers and the request
// conventions shared by every request.
#include "gui/account/profile-manager-request.h"

#include <QJsonDocument>

#include <mutex>
#include <thread>

#include <QAuthenticator>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include "common/foundation/base64.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/action-arguments.h"
#include "gui/account/reply-timeout.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/config-manager.h"
#include "gui/app/secret-store.h"
#include "gui/app/tls-trust.h"
#include "gui/app/user-session-secret.h"
#include "gui/toolkit/reply-size-cap.h"

namespace {

std::mutex g_timingsMutex;
AccountTimings g_timings;

QString Translated(const char* text) {
  return QCoreApplication::translate("ProfileManagerRequest", text);
}

}  // namespace

void ProfileManagerRequest::SetTimings(const AccountTimings& timings) {
  std::lock_guard<std::mutex> lock(g_timingsMutex);
  g_timings = timings;
}

AccountTimings ProfileManagerRequest::Timings() {
  std::lock_guard<std::mutex> lock(g_timingsMutex);
  return g_timings;
}

ProfileManagerRequest::ProfileManagerRequest(QObject* parent)
    : QObject(parent), timings_(Timings()), tls_(TlsTrust::Configuration()) {
  VLOG(kLogVerbose) << "ProfileManagerRequest: create";
  CreateNetworkManager();
  urlNotValidText_ = Translated("Profile manager request: url not valid.");
  signOutErrorText_ = Translated("Profile manager request: sign out error.");
  joinErrorText_ = Translated("Profile manager request: join error.");
  alreadyExistsText_ = Translated(
      "This email is already associated to an existing Velnor account. You can sign in to it by "
      "using your credentials.");
  accountCreationFailedText_ = Translated("Account creation failed. Please contact support.");
  weakPasswordSignUpText_ = Translated("Please choose a more secure password.");
  tooManyCodesText_ = Translated(
      "Too many codes have been requested for this address. Please wait a moment before trying "
      "again.");
  rejectedAddressText_ = Translated("This email address can't be used to create a Velnor account.");
  codesUnavailableText_ =
      Translated("Sending a confirmation code is not available on this server.");
  invalidCodeText_ = Translated("This code is not valid. Please check it and enter it again.");
  expiredCodeText_ = Translated("This code has expired. Go back to ask for a new one.");
  tooManyWrongCodesText_ =
      Translated("Too many wrong codes have been entered. Go back to ask for a new one.");
  checkEmailErrorText_ = Translated("Profile manager request: check email error.");
  validateAccountErrorText_ = Translated("Profile manager request: validate account error.");
  signInErrorText_ = Translated("Profile manager request: sign in error.");
  getUserDataErrorText_ = Translated("Profile manager request: get user data error.");
  usernameNotChangedText_ = Translated("Your username could not be changed.");
  passwordNotChangedText_ = Translated("Your password could not be changed.");
  weakPasswordProfileText_ = Translated("Please choose a more secure password.");
  notAuthenticatedText_ =
      Translated("Could not access the web page, you are not authenticated anymore.");
  marketingEmailsText_ = Translated("Could not set marketing emails settings.");
  validationEmailErrorText_ =
      Translated("Profile manager request: send account validation email error.");
  updateCookieErrorText_ = Translated("Profile manager request: update cookie error.");
}

ProfileManagerRequest::~ProfileManagerRequest() {
  VLOG(kLogVerbose) << "ProfileManagerRequest: destroy";
  Quit();
}

void ProfileManagerRequest::CreateNetworkManager() {
  manager_ = new QNetworkAccessManager(this);
  // Each redirect is checked by Bind: one to another origin would carry the session and XSRF
  // headers there.
  manager_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
  // Not installed: the manager collects cookies in its own store (sign-out installs a fresh one).
  cookieJar_ = new QNetworkCookieJar(manager_);
  connect(manager_, &QNetworkAccessManager::proxyAuthenticationRequired, this,
          &ProfileManagerRequest::OnProxyAuthenticationRequired, Qt::DirectConnection);
}

void ProfileManagerRequest::Init(ApplicationIPCServer* core_link, bool first_boot) {
  VLOG(kLogInfo) << "ProfileManagerRequest: initialization of profile manager request with "
                    "first boot is "
                 << (first_boot ? 1 : 0);
  coreLink_ = core_link;
  firstBoot_ = first_boot;
  ConfigManager* config = ConfigManager::Instance();
  userEmail_ = QString::fromStdString(config->TextSetting("server", "user_email"));
  userName_ = "Local user";
  automaticSignIn_ = first_boot ? config->BoolSetting("server", "automatically_sign_in") : true;
  localEnabled_ = true;
  accountCreationEnabled_ = ldapEnabled_ = samlEnabled_ = oidcEnabled_ = mailEnabled_ =
      emailCodeEnabled_ = isSaas_ = false;
  remoteDesktopEnabled_ = true;
  unavailableCount_ = 0;
  baseUrl_ = QString::fromStdString(config->TextSetting("server", "url")).remove("/eventbus");

  pingTimer_ = new QTimer(this);
  pingTimer_->setSingleShot(true);
  pingTimer_->setInterval(timings_.pingMs);
  notLoggedInTimer_ = new QTimer(this);
  notLoggedInTimer_->setSingleShot(true);
  notLoggedInTimer_->setInterval(timings_.notLoggedInMs);
  connect(notLoggedInTimer_, &QTimer::timeout, this, &ProfileManagerRequest::TimeoutNotLoggedIn);
  drainTimer_ = new QTimer(this);
  drainTimer_->setSingleShot(true);
  drainTimer_->setInterval(timings_.drainMs);
  connect(drainTimer_, &QTimer::timeout, this, [this] { EndDrain(true); });

  connect(config, &ConfigManager::SignalingUrlSignal, this, &ProfileManagerRequest::SignalingUrl);
  if (coreLink_ != nullptr) {
    connect(coreLink_, &ApplicationIPCServer::VertxStatusSignal, this,
            &ProfileManagerRequest::VertxStatus);
    connect(coreLink_, &ApplicationIPCServer::FirstBootSignal, this,
            &ProfileManagerRequest::FirstBoot);
    connect(coreLink_, &ApplicationIPCServer::RemoteDesktopEnabledSignal, this,
            &ProfileManagerRequest::RemoteDesktopEnabled);
    connect(coreLink_, &ApplicationIPCServer::UpdateUrlSignal, this,
            &ProfileManagerRequest::UpdateUrl);
  }
  connect(pingTimer_, &QTimer::timeout, this, &ProfileManagerRequest::SignalingServerIsAvailable);
  sessionCookie_ = UserSessionCookie();
}

QString ProfileManagerRequest::UserSessionCookie() {
  // Read on a plain thread of its own: from this thread, whose GLib context Qt's event loop
  // holds, libsecret's blocking lookup finds nothing.
  std::string stored;
  std::thread([&stored] {
    if (std::unique_ptr<SecretStore> store = MakeSecretStore()) {
      stored = ReadUserSessionCookie(*store);
    }
  }).join();
  if (!stored.empty()) return QString::fromStdString(stored);
  const std::string configured = ConfigManager::Instance()->TextSetting("server", "user_session");
  if (configured.size() < 4 || configured.compare(0, 4, "key(") != 0) return QString();
  std::string machine;
  StandardBase64Encoder().Base64Encode(GetMachineGuid(), &machine);
  sessionRefresh_ = true;
  return QString::fromStdString("user-session=" + machine + "-" + configured);
}

void ProfileManagerRequest::Quit() {
  if (stopping_) return;
  stopping_ = true;
  // Every wait ends here and what waited is dropped: nothing is sent after a quit.
  StopTimer();
  if (!waiting_.empty()) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: quit drops " << waiting_.size()
                      << " waiting calls";
  }
  waiting_.clear();
  if (drainTimer_ != nullptr) drainTimer_->stop();
  if (notLoggedInTimer_ != nullptr) notLoggedInTimer_->stop();
  MoveTo(MonitoringState::kStopping);
  if (manager_ != nullptr) {
    disconnect(manager_, nullptr, nullptr, nullptr);
    manager_->deleteLater();
    cookieJar_->deleteLater();
  }
}

void ProfileManagerRequest::SetCurrentConnectionStatus(const QString& status) {
  currentConnectionStatus_ = status;
}

void ProfileManagerRequest::RemoteDesktopEnabled(bool enabled) {
  if (Deferred([this, enabled] { RemoteDesktopEnabled(enabled); })) return;
  VLOG(kLogInfo) << "ProfileManagerRequest: remote desktop connect is enable " << (enabled ? 1 : 0)
                 << " after gui reboot";
  remoteDesktopEnabled_ = enabled;
  Json::Value data(Json::objectValue);
  data["enabled"] = enabled;
  Emit("remote_desktop", data);
}

void ProfileManagerRequest::UpdateUrl(const QString& update_url) {
  if (Deferred([this, update_url] { UpdateUrl(update_url); })) return;
  VLOG(kLogInfo) << "ProfileManagerRequest: update url " << update_url.toStdString()
                 << " after gui reboot";
  updateUrl_ = update_url.toStdString();
  emit CheckAndModifyUpdateUrlIfNeededSignal(QString::fromStdString(updateUrl_));
}

void ProfileManagerRequest::OnProxyAuthenticationRequired(const QNetworkProxy&,
                                                          QAuthenticator* authenticator) {
  // Asked again before anything was sent: the proxy refused the pair. Answering again would
  // loop (the network layer asks at once, without end); left unanswered, the request fails.
  if (++proxyAsks_ > 1) {
    if (proxyAsks_ == 2) {
      VLOG(kLogWarning) << "ProfileManagerRequest: the proxy refused its credentials";
    }
    return;
  }
  ConfigManager* config = ConfigManager::Instance();
  authenticator->setUser(QString::fromStdString(config->TextSetting("proxy", "username")));
  authenticator->setPassword(QString::fromStdString(config->TextSetting("proxy", "password")));
}

void ProfileManagerRequest::Emit(const char* status, const Json::Value& data) {
  emit OutConnectionStatusSignal(QString::fromUtf8(status), data);
}

// ---- Request conventions ----

std::optional<QNetworkRequest> ProfileManagerRequest::BuildRequest(const EndpointRow& row,
                                                                   const QString& segment) const {
  if (row.segment && segment.isEmpty()) return std::nullopt;
  // One path segment, whatever it holds.
  const QString path = row.path + QString::fromUtf8(QUrl::toPercentEncoding(segment));
  const QUrl url(baseUrl_ + path, QUrl::TolerantMode);
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  QNetworkRequest request(url);
  // An empty value still goes out: a null one would remove the header.
  const auto value = [](const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return bytes.isNull() ? QByteArray("") : bytes;
  };
  request.setRawHeader("Cookie", value(sessionCookie_));
  if (row.xsrf) request.setRawHeader("X-XSRF-TOKEN", value(xsrfToken_));
  request.setRawHeader("VN_VERSION", kClientVersion);
  switch (row.body) {
    case BodyKind::kNone:
      break;
    case BodyKind::kJson:
      request.setRawHeader("Content-type", "application/json; charset=utf-8");
      break;
    case BodyKind::kForm:
      request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
      break;
    case BodyKind::kFormHeaderOnly:
      request.setRawHeader("Content-type", "application/x-www-form-urlencoded");
      break;
  }
  // The request carries the session itself: the manager's store must not replace the header.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  // Each redirect is checked by Bind (the manager's own policy does not reach the request).
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QVariant::fromValue(QNetworkRequest::UserVerifiedRedirectPolicy));
  request.setSslConfiguration(tls_);
  return request;
}

QNetworkReply* ProfileManagerRequest::Send(HttpMethod method, const QNetworkRequest& request,
                                           const QByteArray& body) {
  if (stopping_ || manager_ == nullptr) return nullptr;
  proxyAsks_ = 0;  // each request may answer the proxy once
  return method == HttpMethod::kGet ? manager_->get(request) : manager_->post(request, body);
}

void ProfileManagerRequest::Bind(QNetworkReply* reply,
                                 std::function<void(QNetworkReply*)> handler) {
  ReplyTimeout::Set(reply, timings_.replyMs, ReplyTimeout::AbortReply);
  // Refused as it grows: a server must not make the client hold a body of any size.
  ReplySizeCap::Watch(reply, kMaxReplyBody,
                      "ProfileManagerRequest: refused a reply over " +
                          std::to_string(kMaxReplyBody) + " bytes from " +
                          reply->request().url().path().toStdString());
  // Taken now: by the time a redirect is reported, the reply's own URL is already its target.
  const QUrl origin = reply->request().url();
  connect(
      reply, &QNetworkReply::redirected, reply,
      [reply, origin](const QUrl& target) {
        const QUrl to = origin.resolved(target);
        if (to.scheme() == origin.scheme() && to.host() == origin.host() &&
            to.port(443) == origin.port(443)) {
          emit reply->redirectAllowed();
          return;
        }
        // Refused: the request ends without an answer and takes its failure branch.
        VLOG(kLogWarning) << "ProfileManagerRequest: refused a redirect to another origin";
        reply->abort();
      },
      Qt::DirectConnection);
  connect(
      reply, &QNetworkReply::finished, reply,
      [reply, handler = std::move(handler)] { handler(reply); }, Qt::DirectConnection);
}

void ProfileManagerRequest::StartRequest(AccountEndpoint endpoint, const QByteArray& bytes,
                                         ResultCallback callback, ReplyHandler handler,
                                         const QString& segment) {
  if (const auto request = EndpointRequest(endpoint, segment, callback)) {
    SendRequest(endpoint, *request, bytes, std::move(callback), std::move(handler));
  }
}

void ProfileManagerRequest::StartRequest(AccountEndpoint endpoint, const QByteArray& bytes,
                                         ResultCallback callback, Finished finished,
                                         const QString& segment) {
  StartRequest(endpoint, bytes, std::move(callback), Handler(finished), segment);
}

std::optional<QNetworkRequest> ProfileManagerRequest::EndpointRequest(
    AccountEndpoint endpoint, const QString& segment, const ResultCallback& callback) const {
  const EndpointRow& row = EndpointOf(endpoint);
  std::optional<QNetworkRequest> request = BuildRequest(row, segment);
  if (request) return request;
  if (row.urlNotValid == nullptr) {
    VLOG(kLogError) << "ProfileManagerRequest: " << row.name << ", url not valid.";
  } else {
    const QString url = baseUrl_ + row.path;
    VLOG(kLogError) << "ProfileManagerRequest: "
                    << QString::fromUtf8(row.urlNotValid).replace("%u", url).toStdString();
  }
  if (callback) callback(ErrorResult());
  return std::nullopt;
}

void ProfileManagerRequest::SendRequest(AccountEndpoint endpoint, const QNetworkRequest& request,
                                        const QByteArray& bytes, ResultCallback callback,
                                        ReplyHandler handler) {
  const EndpointRow& row = EndpointOf(endpoint);
  QNetworkReply* reply = Send(row.method, request, bytes);
  if (reply == nullptr) {
    if (row.failed == nullptr) {
      VLOG(kLogError) << "ProfileManagerRequest: " << row.name << " failed.";
    } else {
      VLOG(kLogError) << "ProfileManagerRequest: " << row.failed;
    }
    if (callback) callback(ErrorResult());
    return;
  }
  Bind(reply, [callback = std::move(callback), handler = std::move(handler)](
                  QNetworkReply* finished) { handler(finished, callback); });
}

void ProfileManagerRequest::SendRequest(AccountEndpoint endpoint, const QNetworkRequest& request,
                                        const QByteArray& bytes, ResultCallback callback,
                                        Finished finished) {
  SendRequest(endpoint, request, bytes, std::move(callback), Handler(finished));
}

ProfileManagerRequest::ReplyHandler ProfileManagerRequest::Handler(Finished finished) {
  return [this, finished](QNetworkReply* reply, const ResultCallback& done) {
    (this->*finished)(reply, done);
  };
}

int ProfileManagerRequest::HttpStatusCode(QNetworkReply* reply) {
  // A reply cut for its size answered nothing, whatever status its head carried.
  if (ReplySizeCap::Refused(reply)) return -1;
  const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return code.isValid() ? code.toInt() : -1;
}

QByteArray ProfileManagerRequest::FormBody(const std::vector<std::pair<QString, QString>>& pairs) {
  QByteArray body;
  for (const auto& [name, value] : pairs) {
    if (!body.isEmpty()) body += '&';
    body += name.toUtf8() + '=' + QUrl::toPercentEncoding(value);
  }
  return body;
}

std::optional<QByteArray> ProfileManagerRequest::ReadBody(QNetworkReply* reply) {
  QByteArray body = reply->read(kMaxReplyBody + 1);
  if (body.size() > kMaxReplyBody) return std::nullopt;
  return body;
}

std::optional<std::string> ProfileManagerRequest::BodyText(QNetworkReply* reply) {
  const std::optional<QByteArray> body = ReadBody(reply);
  if (!body) return std::nullopt;
  return body->toStdString();
}

QByteArray ProfileManagerRequest::JsonBody(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

void ProfileManagerRequest::ResetNetworkManager() {
  MarkServerAnswered();
  if (stopping_) return;
  disconnect(manager_, nullptr, nullptr, nullptr);
  manager_->deleteLater();
  cookieJar_->deleteLater();
  CreateNetworkManager();
}
