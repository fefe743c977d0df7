#include "gui/menu/file-downloader.h"

#include <QNetworkRequest>
#include <QTimer>

#include "common/foundation/log-message.h"
#include "gui/app/tls-trust.h"
#include "gui/toolkit/reply-size-cap.h"

namespace {

constexpr int kMaximumRedirects = 5;

bool IsHttps(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace

FileDownloader::FileDownloader(QObject* parent) : QObject(parent) {
  VLOG(kLogVerbose) << "FileDownloader: create";
}

FileDownloader::~FileDownloader() {
  Abort();
  VLOG(kLogVerbose) << "FileDownloader: destroy";
}

void FileDownloader::SetUrl(const QString& url) {
  const QUrl parsed = QUrl::fromEncoded(url.toLocal8Bit(), QUrl::TolerantMode);
  if (url.isEmpty() || !parsed.isValid()) {
    url_ = QUrl();
    Fail(QStringLiteral("Update dialog: invalid url."), tr("Invalid url."));
    return;
  }
  url_ = parsed;
  // The installer runs as root: its address and its checksum are worth only the channel.
  if (!IsHttps(url_)) {
    Fail(QStringLiteral("Update dialog: refused an address that is not HTTPS (scheme \"") +
             url_.scheme() + QStringLiteral("\")."),
         tr("Invalid url."));
  }
}

bool FileDownloader::HasUsableUrl() const {
  return IsHttps(url_);
}

void FileDownloader::Download() {
  data_.clear();
  failed_ = false;
  DropReply();
  if (!IsHttps(url_)) {
    Fail(QStringLiteral("Update dialog: invalid url."), tr("Invalid url."));
    return;
  }
  QNetworkRequest request(url_);
  request.setSslConfiguration(TlsTrust::Configuration());
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaximumRedirects);
  reply_ = manager_.get(request);
  if (!reply_) {
    emit ErrorSignal(tr("Unexpected error, please contact support."));
    return;
  }
  ReplySizeCap::Watch(reply_, maximumBytes_,
                      "Update dialog: download refused, larger than " +
                          std::to_string(maximumBytes_) + " bytes");
  // Without data for the stall time the transfer is given up like any failed one.
  auto* stall = new QTimer(reply_);
  stall_ = stall;
  stall->setSingleShot(true);
  stall->setInterval(stallMs_);
  QNetworkReply* reply = reply_;
  connect(stall, &QTimer::timeout, this, [this, reply] {
    if (reply != reply_ || failed_ || reply->isFinished()) return;
    failed_ = true;
    data_.clear();
    VLOG(kLogError) << "Update dialog: no data for " << stallMs_ << " ms, download given up.";
    emit ErrorSignal(tr("The download stalled."));
    DropReply();
  });
  connect(reply_, &QNetworkReply::metaDataChanged, stall, qOverload<>(&QTimer::start));
  connect(reply_, &QNetworkReply::readyRead, this, [this, reply, stall] {
    stall->start();
    if (reply != reply_ || failed_) return;
    if (data_.isEmpty()) {
      const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
      if (announced > 0 && announced <= maximumBytes_) data_.reserve(announced);
    }
    data_.append(reply->readAll());
  });
  connect(reply_, &QNetworkReply::finished, this, &FileDownloader::Finished);
  connect(reply_, &QNetworkReply::downloadProgress, this, &FileDownloader::DownloadProgress);
  connect(reply_, &QNetworkReply::errorOccurred, this, &FileDownloader::Error);
  stall->start();
}

void FileDownloader::Finished() {
  if (!reply_ || sender() != reply_) {
    Fail(QStringLiteral("Update dialog: unexpected error."),
         tr("Unexpected error, please contact support."));
    return;
  }
  if (stall_) stall_->stop();
  if (failed_) return;  // reported by Error: a failed body is never a download
  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status >= 400 || ReplySizeCap::Refused(reply_)) {
    Fail(QStringLiteral("Update dialog: HTTP status ") + QString::number(status),
         tr("Unexpected error, please contact support."));
    return;
  }
  data_.append(reply_->readAll());
  emit DownloadedSignal();
}

void FileDownloader::Error(QNetworkReply::NetworkError) {
  if (!reply_ || sender() != reply_) {
    Fail(QStringLiteral("Update dialog: unexpected error."),
         tr("Unexpected error, please contact support."));
    return;
  }
  if (failed_) return;
  const QString text = reply_->errorString();
  Fail(QStringLiteral("Update dialog: ") + text, text);
}

void FileDownloader::DownloadProgress(qint64 received, qint64 total) {
  emit DownloadProgressSignal(received, total);
}

void FileDownloader::Abort() {
  DropReply();
}

void FileDownloader::Fail(const QString& logText, const QString& signalText) {
  failed_ = true;
  data_.clear();  // what a failed transfer brought is never taken for the file
  VLOG(kLogError) << logText.toStdString();
  emit ErrorSignal(signalText);
}

void FileDownloader::DropReply() {
  if (!reply_) return;
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  // It may be the reply whose signal is being delivered right now: never deleted inside it.
  reply->disconnect(this);
  disconnect(reply, nullptr, this, nullptr);
  reply->abort();
  reply->deleteLater();
}
