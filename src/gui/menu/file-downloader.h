#pragma once

#include <memory>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QTimer;
class PageToucher;

// Fetches one resource over HTTPS into memory for the update page. Only an address of the scheme
// https is fetched and redirects never leave it; a transfer that fails (network error, HTTP
// status 400 or above, too large, no data for the stall time) reports ErrorSignal and nothing
// else, so no error page is ever taken for a downloaded file.
class FileDownloader : public QObject {
  Q_OBJECT

 public:
  static constexpr int kStallMs = 30000;
  static constexpr qint64 kDefaultMaximumBytes = qint64(2) << 30;

  explicit FileDownloader(QObject* parent = nullptr);
  ~FileDownloader() override;

  void SetUrl(const QString& url);
  // The largest body the next transfers accept.
  void SetMaximumBytes(qint64 bytes) { maximumBytes_ = bytes; }
  void Download();
  QByteArray DownloadedData() const { return data_; }
  void Abort();

  QUrl Url() const { return url_; }
  // Whether the address set last may be fetched (HTTPS with a host).
  bool HasUsableUrl() const;
  // Test seam: how long a transfer may go without data.
  void SetStallMsForTest(int ms) { stallMs_ = ms; }

 signals:
  void DownloadedSignal();
  void ErrorSignal(const QString& text);
  void DownloadProgressSignal(qint64 received, qint64 total);

 private slots:
  void Finished();
  void Error(QNetworkReply::NetworkError code);
  void DownloadProgress(qint64 received, qint64 total);

 private:
  void Fail(const QString& logText, const QString& signalText);
  void DropReply();
  // Takes what the reply holds straight into data_, reserved at the announced length.
  void ReadAvailable(QNetworkReply* reply);

  QUrl url_;
  QNetworkAccessManager manager_;
  QNetworkReply* reply_ = nullptr;
  QPointer<QTimer> stall_;  // the current reply's: no data for the stall time fails it
  QByteArray data_;
  qint64 maximumBytes_ = kDefaultMaximumBytes;
  int stallMs_ = kStallMs;
  bool failed_ = false;  // the current transfer has reported its error
  // Faults in data_'s reserved pages ahead of the body; declared after data_ so that it stops
  // before the buffer goes.
  std::unique_ptr<PageToucher> toucher_;
};
