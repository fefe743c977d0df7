// The account API's request conventions, shared by every request: URL, headers, sending, the
// watchdog and the binding of a reply to its step.
#include "gui/account/account-requests.h"

#include <QJsonDocument>

#include <mutex>

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/action-arguments.h"
#include "gui/account/reply-timeout.h"
#include "gui/app/config-manager.h"
#include "gui/app/tls-trust.h"
#include "gui/toolkit/reply-size-cap.h"

namespace {

std::mutex g_timingsMutex;
AccountTimings g_timings;

}  // namespace

void AccountRequests::SetTimings(const AccountTimings& timings) {
  std::lock_guard<std::mutex> lock(g_timingsMutex);
  g_timings = timings;
}

AccountTimings AccountRequests::Timings() {
  std::lock_guard<std::mutex> lock(g_timingsMutex);
  return g_timings;
}

AccountRequests::AccountRequests(QObject* parent)
    : QObject(parent),
      timings_(Timings()),
      texts_(AccountTexts::Load()),
      tls_(TlsTrust::Configuration()) {
  CreateNetworkManager();
}

void AccountRequests::CreateNetworkManager() {
  manager_ = new QNetworkAccessManager(this);
  // Each redirect is checked by Bind: one to another origin would carry the session and XSRF
  // headers there.
  manager_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
  // Not installed: the manager collects cookies in its own store (sign-out installs a fresh one).
  cookieJar_ = new QNetworkCookieJar(manager_);
  connect(manager_, &QNetworkAccessManager::proxyAuthenticationRequired, this,
          &AccountRequests::OnProxyAuthenticationRequired, Qt::DirectConnection);
}

void AccountRequests::OnProxyAuthenticationRequired(const QNetworkProxy&,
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

void AccountRequests::Emit(const char* status, const Json::Value& data) {
  emit OutConnectionStatusSignal(QString::fromUtf8(status), data);
}

// ---- Request conventions ----

std::optional<QNetworkRequest> AccountRequests::BuildRequest(const EndpointRow& row,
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

QNetworkReply* AccountRequests::Send(HttpMethod method, const QNetworkRequest& request,
                                     const QByteArray& body) {
  if (stopping_ || manager_ == nullptr) return nullptr;
  proxyAsks_ = 0;  // each request may answer the proxy once
  return method == HttpMethod::kGet ? manager_->get(request) : manager_->post(request, body);
}

void AccountRequests::Bind(QNetworkReply* reply, std::function<void(QNetworkReply*)> handler) {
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

void AccountRequests::StartRequest(AccountEndpoint endpoint, const QByteArray& bytes,
                                   ResultCallback callback, ReplyHandler handler,
                                   const QString& segment) {
  if (const auto request = EndpointRequest(endpoint, segment, callback)) {
    SendRequest(endpoint, *request, bytes, std::move(callback), std::move(handler));
  }
}

void AccountRequests::StartRequest(AccountEndpoint endpoint, const QByteArray& bytes,
                                   ResultCallback callback, Finished finished,
                                   const QString& segment) {
  StartRequest(endpoint, bytes, std::move(callback), Handler(finished), segment);
}

std::optional<QNetworkRequest> AccountRequests::EndpointRequest(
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

void AccountRequests::SendRequest(AccountEndpoint endpoint, const QNetworkRequest& request,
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

void AccountRequests::SendRequest(AccountEndpoint endpoint, const QNetworkRequest& request,
                                  const QByteArray& bytes, ResultCallback callback,
                                  Finished finished) {
  SendRequest(endpoint, request, bytes, std::move(callback), Handler(finished));
}

AccountRequests::ReplyHandler AccountRequests::Handler(Finished finished) {
  return [this, finished](QNetworkReply* reply, const ResultCallback& done) {
    (this->*finished)(reply, done);
  };
}

int AccountRequests::HttpStatusCode(QNetworkReply* reply) {
  // A reply cut for its size answered nothing, whatever status its head carried.
  if (ReplySizeCap::Refused(reply)) return -1;
  const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return code.isValid() ? code.toInt() : -1;
}

QByteArray AccountRequests::FormBody(const std::vector<std::pair<QString, QString>>& pairs) {
  QByteArray body;
  for (const auto& [name, value] : pairs) {
    if (!body.isEmpty()) body += '&';
    body += name.toUtf8() + '=' + QUrl::toPercentEncoding(value);
  }
  return body;
}

std::optional<QByteArray> AccountRequests::ReadBody(QNetworkReply* reply) {
  QByteArray body = reply->read(kMaxReplyBody + 1);
  if (body.size() > kMaxReplyBody) return std::nullopt;
  return body;
}

std::optional<std::string> AccountRequests::BodyText(QNetworkReply* reply) {
  const std::optional<QByteArray> body = ReadBody(reply);
  if (!body) return std::nullopt;
  return body->toStdString();
}

QByteArray AccountRequests::JsonBody(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

void AccountRequests::RecreateNetworkManager() {
  if (stopping_) return;
  disconnect(manager_, nullptr, nullptr, nullptr);
  manager_->deleteLater();
  cookieJar_->deleteLater();
  CreateNetworkManager();
}

void AccountRequests::ReleaseNetworkManager() {
  if (manager_ == nullptr) return;
  disconnect(manager_, nullptr, nullptr, nullptr);
  manager_->deleteLater();
  cookieJar_->deleteLater();
}

AccountRequests::ReplyHandler AccountRequests::Reading(ResultReader read) {
  return [read = std::move(read)](QNetworkReply* reply, const ResultCallback& callback) {
    const Json::Value result = read(HttpStatusCode(reply), BodyText(reply));
    reply->deleteLater();
    if (callback) callback(result);
  };
}
