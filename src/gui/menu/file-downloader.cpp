#include "gui/menu/file-downloader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include <QNetworkRequest>
#include <QTimer>

#include "common/foundation/log-message.h"
#include "gui/app/tls-trust.h"
#include "gui/toolkit/reply-size-cap.h"

namespace {

constexpr int kMaximumRedirects = 5;
// Smaller bodies are not worth a thread.
constexpr qint64 kTouchFromBytes = qint64(16) << 20;

}  // namespace

// An installer's body lands in hundreds of megabytes of fresh memory, and the first touch of
// each fresh page costs far more than copying into it (several microseconds a page on a virtual
// machine). Done in readyRead, those faults held the GUI thread for most of the transfer and
// set its pace; this thread has the kernel map them ahead of the body instead.
class PageToucher {
 public:
  PageToucher(char* begin, qsizetype size) : thread_([this, begin, size] { Run(begin, size); }) {}
  ~PageToucher() {
    stop_.store(true, std::memory_order_relaxed);
    thread_.join();
  }

 private:
  void Run(char* begin, qsizetype size) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    constexpr std::uintptr_t kSlice = 4u << 20;  // how soon a stop is heard
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t end = start + static_cast<std::uintptr_t>(size);
    for (std::uintptr_t slice = start & ~(page - 1); slice < end; slice += kSlice) {
      if (stop_.load(std::memory_order_relaxed)) return;
      const std::uintptr_t sliceEnd = std::min(slice + kSlice, end);
      // Maps the pages writable without touching their bytes, which the GUI thread may be
      // writing. Before Linux 5.14 there is no such advice: the pages then fault in as written.
      if (madvise(reinterpret_cast<void*>(slice), sliceEnd - slice, MADV_POPULATE_WRITE) != 0) {
        return;
      }
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: started once stop_ exists
};

namespace {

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
  toucher_.reset();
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
    toucher_.reset();
    data_.clear();
    VLOG(kLogError) << "Update dialog: no data for " << stallMs_ << " ms, download given up.";
    emit ErrorSignal(tr("The download stalled."));
    DropReply();
  });
  connect(reply_, &QNetworkReply::metaDataChanged, stall, qOverload<>(&QTimer::start));
  connect(reply_, &QNetworkReply::readyRead, this, [this, reply, stall] {
    stall->start();
    if (reply != reply_ || failed_) return;
    ReadAvailable(reply);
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
  ReadAvailable(reply_);
  toucher_.reset();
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
  toucher_.reset();
}

void FileDownloader::ReadAvailable(QNetworkReply* reply) {
  if (data_.isEmpty()) {
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > 0 && announced <= maximumBytes_) {
      data_.reserve(announced);
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (announced >= kTouchFromBytes && status >= 200 && status < 300) {
        toucher_ = std::make_unique<PageToucher>(data_.data(), data_.capacity());
      }
    }
  }
  const qint64 available = reply->bytesAvailable();
  if (available <= 0) return;
  const qsizetype held = data_.size();
  // More than announced moves the buffer: the toucher must be done with the old one first.
  if (held + available > data_.capacity()) toucher_.reset();
  // Read in place: a readAll() would put each piece in fresh memory of its own first.
  data_.resize(held + available);
  const qint64 read = reply->read(data_.data() + held, available);
  data_.resize(held + std::max<qint64>(read, 0));
}

void FileDownloader::Fail(const QString& logText, const QString& signalText) {
  failed_ = true;
  toucher_.reset();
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
