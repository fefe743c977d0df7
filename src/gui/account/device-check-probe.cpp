/*
 * Runs a connection check against a server on request of a pipe message and sends the outcome back
 * over the service pipe. Handle picks one of two jobs: gathering a report on screen, language,
 * response time and ICE servers, or posting a finished report. Both are chains of asynchronous
 * requests, where each step starts from the previous one's handler and carries its data by value.
 * The steps share one network manager, whose cookie jar brings the XSRF token set by "/check" to
 * the later POSTs, so that request has to come first.
 */
#include "gui/account/device-check-probe.h"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QScreen>
#include <QUrl>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/system-utils.h"
#include "gui/account/profile-manager-request.h"
#include "gui/app/tls-trust.h"
#include "gui/toolkit/reply-size-cap.h"
#include "gui/toolkit/translation-manager.h"

namespace {

// Qt applies this limit to a stretch without any transferred bytes, not to the whole request, so a
// slow but steady reply may take longer.
constexpr int kTransferTimeoutMs = 10000;
constexpr int kPayloadSamples = 3;

// Halves away from zero.
int RoundToInt(double value) {
  // The cast cuts towards zero, hence the half added with the value's own sign: 2560.5 becomes
  // 2561 and -2.5 becomes -3.
  return static_cast<int>(value < 0 ? value - 0.5 : value + 0.5);
}

// A reply body as JSON; null when it is too large or not JSON (comments are allowed).
Json::Value ReadJsonBody(QNetworkReply* reply) {
  const std::optional<QByteArray> body = ProfileManagerRequest::ReadBody(reply);
  Json::Value value;
  // The missing body is tested first, since dereferencing an empty optional would be undefined.
  if (!body || !ParseJsonText(std::string_view(body->constData(), body->size()), &value)) {
    return Json::Value();
  }
  return value;
}

}  // namespace

DeviceCheckProbe::DeviceCheckProbe(QObject* parent)
    : QObject(parent) {}

DeviceCheckProbe::~DeviceCheckProbe() = default;

void DeviceCheckProbe::Handle(const Json::Value& message) {
  JsonFields fields(message);
  // A member of another type reads as absent: no action, no server.
  const QString serverUrl =
      QString::fromStdString(fields.String("server_url", JsonPresence::kOptional));
  const std::string action = fields.String("action", JsonPresence::kOptional);
  // Echoed in the JSON type it arrived in, so the sender can match the answer to its question.
  const Json::Value id = fields.Has("id") ? message["id"] : Json::Value("");

  // Holds its own copy of the id because it usually runs long after Handle has returned. A failed
  // send is logged and not repeated.
  AnswerCallback callback = [id](const Json::Value& result) {
    Json::Value answer(Json::objectValue);
    answer["type"] = "cli_reply";
    answer["id"] = id;
    answer["result"] = result;
    if (SendPipeRequest(kServicePipe, answer, nullptr) != PipeRequestStatus::kOk) {
      VLOG(kLogError) << "DeviceCheckProbe: the answer did not reach the core";
    }
  };

  if (action == "prepare") {
    Prepare(serverUrl, std::move(callback));
  } else if (action == "report") {
    const Json::Value document =
        fields.Has("report") ? message["report"] : Json::Value(Json::nullValue);
    Report(serverUrl, document, std::move(callback));
  } else {
    Json::Value error(Json::objectValue);
    error["error"] = "Unknown check action";
    callback(error);
  }
}

// Builds the local facts first, then adds the network results step by step: "/check", the payload
// samples, the ICE servers. The callback runs once, at the end of whichever path is taken.
void DeviceCheckProbe::Prepare(const QString& server_url, AnswerCallback callback) {
  Json::Value report(Json::objectValue);
  report["permissions"] = Json::Value(Json::objectValue);
  report["language"] = TranslationManager::Instance()->CurrentLanguage().toStdString();
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    report["screen"] = Json::Value(Json::nullValue);
  } else {
    // Qt gives the size in device-independent pixels; the ratio turns it into physical ones. A
    // 1536 x 864 screen at 1.25 is reported as 1920 x 1080.
    const double ratio = screen->devicePixelRatio();
    report["screen"]["width"] = RoundToInt(screen->size().width() * ratio);
    report["screen"]["height"] = RoundToInt(screen->size().height() * ratio);
  }

  GetCheck(server_url, [this, server_url, report, callback](int status,
                                                           qint64 elapsed) mutable {
    // True for any HTTP answer, even a 404 or 500; a status of 0 means that none came.
    report["http"]["ok"] = status > 0;
    report["http"]["status"] = status;
    if (status != 200) {
      report["http"]["ms"] = static_cast<Json::Int64>(elapsed);
      report["ice"] = "unavailable";
      callback(report);
      return;
    }
    // -1 stands for "no sample yet", as 0 ms is a possible time.
    SamplePayload(server_url, kPayloadSamples, -1,
                  [this, server_url, report, callback, elapsed](qint64 best) mutable {
                    // Falls back to the time of "/check" when no sample succeeded: samples of 48
                    // and 41 ms report 41, three failures after a 120 ms check report 120.
                    report["http"]["ms"] = static_cast<Json::Int64>(best >= 0 ? best : elapsed);
                    RequestIceServers(server_url, [report, callback](const Json::Value& ice) mutable {
                      report["ice"] = ice["ice"];
                      report["ice_servers"] = ice.isMember("ice_servers")
                                                  ? ice["ice_servers"]
                                                  : Json::Value(Json::nullValue);
                      callback(report);
                    });
                  });
  });
}

void DeviceCheckProbe::Report(const QString& server_url, const Json::Value& document,
                              AnswerCallback callback) {
  // Captures everything by value, as it may run only after "/check" has answered and Report has
  // returned. The token is read inside it, so it sees a cookie which that answer has just set.
  auto send = [this, server_url, document, callback] {
    QNetworkRequest request = MakeRequest(server_url + "/check/report");
    request.setRawHeader("X-XSRF-TOKEN", XsrfToken(server_url));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const std::string body = WriteCompactJson(document);
    Send(request, true, QByteArray::fromStdString(body),
         [callback](QNetworkReply* reply, int status) {
           Json::Value result;
           if (status == 429) {
             result["limited"] = true;
           } else {
             // The body is read only on a 200: with status 0 the reply pointer can be null.
             // Without a string "code" the result stays a JSON null.
             const Json::Value parsed = status == 200 ? ReadJsonBody(reply) : Json::Value();
             if (parsed.isObject() && parsed["code"].isString()) {
               result["code"] = parsed["code"];
             } else {
               VLOG(kLogWarning) << "DeviceCheckProbe: the report was not stored, status "
                                 << status;
             }
           }
           callback(result);
         });
  };
  if (XsrfToken(server_url).isEmpty()) {
    // The token comes with "/check"; the report goes out whatever that request got.
    GetCheck(server_url, [send](int, qint64) { send(); });
  } else {
    send();
  }
}

void DeviceCheckProbe::GetCheck(const QString& server_url,
                                std::function<void(int, qint64)> continuation) {
  // Shared because the handler outlives this call and std::function needs a copyable capture. The
  // clock starts before the request is built, so the time covers that work too.
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  Send(MakeRequest(server_url + "/check"), false, {},
       [timer, continuation](QNetworkReply*, int status) {
         continuation(status, timer->elapsed());
       });
}

// Sends one request and calls itself from the handler with one fewer remaining, so samples never
// overlap and slow each other down. With 48 ms, 41 ms and a failure, best goes from -1 to 48 to 41
// and stays there.
void DeviceCheckProbe::SamplePayload(const QString& server_url, int remaining, qint64 best,
                                     std::function<void(qint64)> continuation) {
  if (remaining == 0) {
    continuation(best);
    return;
  }
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  Send(MakeRequest(server_url + "/check/payload?size=1"), false, {},
       [this, server_url, remaining, best, continuation, timer](QNetworkReply*,
                                                                int status) mutable {
         const qint64 elapsed = timer->elapsed();
         // An equal time keeps the earlier sample.
         if (status == 200 && (best < 0 || elapsed < best)) best = elapsed;
         SamplePayload(server_url, remaining - 1, best, std::move(continuation));
       });
}

void DeviceCheckProbe::RequestIceServers(const QString& server_url,
                                         std::function<void(const Json::Value&)> continuation) {
  QNetworkRequest request = MakeRequest(server_url + "/check/ice-servers");
  request.setRawHeader("X-XSRF-TOKEN", XsrfToken(server_url));
  Send(request, true, QByteArray(""), [continuation](QNetworkReply* reply, int status) {
    Json::Value result(Json::objectValue);
    // The failure word is set first; only a 200 whose body holds an "ice_servers" array replaces
    // it with "ok".
    result["ice"] = status == 429 ? "limited" : "unavailable";
    if (status == 200) {
      const Json::Value parsed = ReadJsonBody(reply);
      if (parsed.isObject() && parsed["ice_servers"].isArray()) {
        result["ice"] = "ok";
        result["ice_servers"] = parsed["ice_servers"];
      }
    }
    continuation(result);
  });
}

QNetworkRequest DeviceCheckProbe::MakeRequest(const QString& url) const {
  QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
  request.setTransferTimeout(kTransferTimeoutMs);
  request.setRawHeader("VN_VERSION", kClientVersion);
  // A cached answer would make the measured times meaningless.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       QNetworkRequest::AlwaysNetwork);
  // Loading the system's authorities takes tens of milliseconds: not at start-up, on the
  // first check.
  if (!tls_) tls_ = TlsTrust::Configuration();
  request.setSslConfiguration(*tls_);
  return request;
}

// Looks the token up under the "/check" URL, so the jar's domain and path rules apply. An empty
// result is what makes Report request "/check" first.
QByteArray DeviceCheckProbe::XsrfToken(const QString& server_url) const {
  const QList<QNetworkCookie> cookies =
      manager_.cookieJar()->cookiesForUrl(QUrl(server_url + "/check", QUrl::TolerantMode));
  for (const QNetworkCookie& cookie : cookies) {
    // An empty value still gives the header: a null one would remove it.
    if (cookie.name() == "XSRF-TOKEN") return cookie.value().isNull() ? QByteArray("") : cookie.value();
  }
  return QByteArray("");
}

// The handler gets status 0 when there is no usable answer, and then the reply may be null; it
// must check the status before touching the reply.
void DeviceCheckProbe::Send(const QNetworkRequest& request, bool post, const QByteArray& body,
                            std::function<void(QNetworkReply*, int)> handler) {
  const QString scheme = request.url().scheme();
  if (scheme != "http" && scheme != "https") {
    // A local peer names the server: it must not point the probe at files or other schemes.
    VLOG(kLogWarning) << "DeviceCheckProbe: refused a server URL that is not http or https";
    // Queued so that the handler runs after Send has returned, just as with a real reply.
    QMetaObject::invokeMethod(
        this, [handler] { handler(nullptr, 0); }, Qt::QueuedConnection);
    return;
  }
  QNetworkReply* reply = post ? manager_.post(request, body) : manager_.get(request);
  ReplySizeCap::Watch(reply, ProfileManagerRequest::kMaxReplyBody,
                      "DeviceCheckProbe: refused a reply over " +
                          std::to_string(ProfileManagerRequest::kMaxReplyBody) + " bytes from " +
                          request.url().path().toStdString());
  // With the probe as context object, a reply that ends after its destruction calls no handler,
  // which matters because handlers capture the probe.
  connect(reply, &QNetworkReply::finished, this, [reply, handler] {
    // Deletion waits for the event loop, so the handler below can still read the body but must not
    // keep the pointer.
    reply->deleteLater();
    // A reply cut for its size answered nothing, like one without a status.
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    handler(reply, code.isValid() && !ReplySizeCap::Refused(reply) ? code.toInt() : 0);
  });
}
