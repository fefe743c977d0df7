#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

class QNetworkReply;

// The HTTP side of the command-line tool's network check. velnor-core asks for it with a
// "cli_check" message on the Application pipe; each message gets exactly one "cli_reply" on the
// core's service pipe. Lives on the GUI thread with a manager (and cookie jar) of its own: the
// "XSRF-TOKEN" that one check obtains serves the later ones. Only http and https servers are
// asked; any other URL ends like an unreachable server, without a request.
class DeviceCheckProbe : public QObject {
  Q_OBJECT

 public:
  explicit DeviceCheckProbe(QObject* parent = nullptr);
  ~DeviceCheckProbe() override;

 public slots:
  // Starts one check; the answer follows once its last reply is handled (at once for an
  // unknown action).
  void Handle(const Json::Value& message);

 private:
  using AnswerCallback = std::function<void(const Json::Value&)>;

  void Prepare(const QString& server_url, AnswerCallback callback);
  void Report(const QString& server_url, const Json::Value& document, AnswerCallback callback);
  void GetCheck(const QString& server_url, std::function<void(int, qint64)> continuation);
  void SamplePayload(const QString& server_url, int remaining, qint64 best,
                     std::function<void(qint64)> continuation);
  void RequestIceServers(const QString& server_url,
                         std::function<void(const Json::Value&)> continuation);
  QNetworkRequest MakeRequest(const QString& url) const;
  QByteArray XsrfToken(const QString& server_url) const;

  // Sends the request (POST when `post`), then calls `handler` with the reply's HTTP status
  // (0 without one) on this object's thread. A URL that is not http or https is refused: the
  // handler gets 0 from the event loop, and nothing is sent.
  void Send(const QNetworkRequest& request, bool post, const QByteArray& body,
            std::function<void(QNetworkReply*, int)> handler);

  // One trust for every request of the manager (it reuses its connections), taken at the first.
  mutable std::optional<QSslConfiguration> tls_;
  QNetworkAccessManager manager_;
};
