#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "common/foundation/caption-models.h"

class QNetworkReply;

// Fetches one speech model of the catalogue from the models location: streamed into a ".part"
// file beside its final place while its SHA-256 is computed, checked against the catalogue, and
// only then renamed over the final file in one step, so an earlier model survives every failure.
// One download at a time; main thread only.
class CaptionModelDownloader : public QObject {
  Q_OBJECT

 public:
  // Without data for this long a download fails (a stalled server would otherwise block every
  // later request until the program restarts).
  static constexpr int kStallTimeoutMs = 60000;
  static constexpr qint64 kReadBufferBytes = 1024 * 1024;

  explicit CaptionModelDownloader(QObject* parent = nullptr);
  ~CaptionModelDownloader() override;

  // Ignored, without any signal, while a download runs. A failure inside emits FinishedSignal
  // before returning.
  void Start(const CaptionModelDefinition* model);
  bool IsDownloading() const { return !reply_.isNull(); }

  // The base from "captions"/"models_url", else the built-in location, with a "/" appended when
  // it lacks one, then the file name.
  static QUrl ModelUrl(const CaptionModelDefinition& model);
  // Tests shorten the stall time-out.
  void SetStallTimeoutForTests(int ms) { stallTimeoutMs_ = ms; }

 signals:
  void ProgressSignal(int percent);
  void FinishedSignal(bool succeeded);

 private slots:
  void OnReadyRead();
  void OnProgress(qint64 received, qint64 total);
  void OnFinished();

 private:
  void Fail(const QString& reason);
  bool Store(const QByteArray& data);

  QNetworkAccessManager network_;
  QPointer<QNetworkReply> reply_;
  QFile partFile_;  // opened on a descriptor: it has no name of its own
  QString partPath_;
  QCryptographicHash digest_{QCryptographicHash::Sha256};
  const CaptionModelDefinition* model_ = nullptr;
  QString finalPath_;
  qint64 received_ = 0;
  bool oversize_ = false;
  int stallTimeoutMs_ = kStallTimeoutMs;
};
