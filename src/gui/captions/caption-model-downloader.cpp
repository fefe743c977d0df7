/*
 * Downloads one model at a time and puts it in place once it is proved to be the expected one.
 * Start opens the part file and sends the request; OnReadyRead passes the data to Store, which
 * counts, hashes and writes it; OnFinished takes the remainder, checks the result and renames the
 * file. A non-null reply_ marks a running download, and failures end in Fail, which removes the
 * part file and reports.
 */
#include "gui/captions/caption-model-downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/site-addresses.h"
#include "gui/app/tls-trust.h"

CaptionModelDownloader::CaptionModelDownloader(QObject* parent) : QObject(parent) {
  VLOG(kLogVerbose) << "CaptionModelDownloader: create";
  // As a member, network_ is destroyed before the QObject base deletes its children, and it leaves
  // the parent's list then, so it is not deleted twice.
  network_.setParent(this);
}

CaptionModelDownloader::~CaptionModelDownloader() {
  VLOG(kLogVerbose) << "CaptionModelDownloader: destroy";
  if (reply_) {
    QNetworkReply* reply = reply_.data();
    reply_ = nullptr;
    // abort() emits finished at once, so the reply is cut off first; otherwise OnFinished would
    // run and emit signals from an object being destroyed.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    partFile_.close();
    if (!partPath_.isEmpty()) QFile::remove(partPath_);
  }
}

QUrl CaptionModelDownloader::ModelUrl(const CaptionModelDefinition& model) {
  const Json::Value setting = ConfigManager::Instance()->Setting("captions", "models_url");
  QString base = setting.isString() ? QString::fromStdString(setting.asString())
                                    : SiteAddressText(SiteAddress::ModelsBase);
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return QUrl(base + QString::fromUtf8(model.fileName));
}

void CaptionModelDownloader::Start(const CaptionModelDefinition* model) {
  // A null model is ignored in the same way as a second download: no signal follows.
  if (IsDownloading() || !model) return;
  model_ = model;
  received_ = 0;
  oversize_ = false;
  finalPath_ = QString::fromStdString(GetCaptionModelPath(*model));
  // Emptied before the first possible failure, so that Fail does not remove a path left from an
  // earlier download.
  partPath_.clear();
  if (finalPath_.isEmpty()) {
    Fail(QStringLiteral("no directory for the model"));
    return;
  }
  partPath_ = finalPath_ + QStringLiteral(".part");
  // Never through a link put in its place: the download would land in the file it points at.
  const int fd = open(QFile::encodeName(partPath_).constData(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat info {};
  // The checks are made on the open descriptor, not on the path, so the file checked is the file
  // written. It must be a regular file of the effective user.
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      !partFile_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    // Once partFile_ is open it owns the descriptor; before that it has to be closed here.
    if (fd >= 0 && !partFile_.isOpen()) close(fd);
    Fail(QStringLiteral("cannot write ") + partPath_);
    return;
  }
  digest_.reset();

  const QUrl url = ModelUrl(*model);
  // The log line never carries user info that a configured address may hold.
  VLOG(kLogInfo) << "CaptionModelDownloader: downloading "
                 << url.toString(QUrl::RemoveUserInfo).toStdString();
  QNetworkRequest request(url);
  request.setSslConfiguration(TlsTrust::Configuration());
  // A redirect from https to http is refused.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(stallTimeoutMs_);
  QNetworkReply* reply = network_.get(request);
  // The network thread waits for the disk and the digest instead of piling the model up in
  // memory.
  reply->setReadBufferSize(kReadBufferBytes);
  reply_ = reply;
  connect(reply, &QNetworkReply::readyRead, this, &CaptionModelDownloader::OnReadyRead);
  connect(reply, &QNetworkReply::downloadProgress, this, &CaptionModelDownloader::OnProgress);
  connect(reply, &QNetworkReply::finished, this, &CaptionModelDownloader::OnFinished);
}

bool CaptionModelDownloader::Store(const QByteArray& data) {
  if (data.isEmpty()) return true;
  // Counted before writing, so the surplus never reaches the disk: with a size of 1000 and 990
  // received, 20 more bytes make 1010 and are refused.
  received_ += data.size();
  if (static_cast<quint64>(received_) > model_->size) {
    // More than the catalogue's size can never be the expected file.
    oversize_ = true;
    return false;
  }
  digest_.addData(data);
  return partFile_.write(data) == data.size();
}

void CaptionModelDownloader::OnReadyRead() {
  QNetworkReply* reply = reply_.data();
  if (!reply || sender() != reply) return;
  // abort() emits finished at once, so OnFinished runs inside this call and does the cleaning up.
  if (!Store(reply->readAll())) reply->abort();
}

void CaptionModelDownloader::OnProgress(qint64 received, qint64 /*total*/) {
  if (!model_ || received < 0) return;
  // Measured against the catalogue's size, as the server's total may be unknown. With a size of
  // 2048, 512 bytes give 25, and 3000 give 146, which is capped at 100.
  const quint64 percent = static_cast<quint64>(received) * 100 / model_->size;
  emit ProgressSignal(static_cast<int>(std::min<quint64>(percent, 100)));
}

void CaptionModelDownloader::OnFinished() {
  QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply || reply != reply_.data()) return;
  // Data may still be waiting after the last readyRead. After an oversize stop nothing more is
  // taken.
  bool stored = oversize_ ? false : Store(reply->readAll());
  // Closing writes out what QFile still buffers, which the size check on disk below relies on.
  partFile_.close();
  // Cleared before any FinishedSignal, so listeners see no download running and may start another.
  // The reply itself stays usable here, as deleteLater waits for the event loop.
  reply_ = nullptr;
  reply->deleteLater();
  if (oversize_ || !stored) {
    if (oversize_) {
      Fail(QStringLiteral("the model downloaded is not the expected one"));
    } else {
      Fail(reply->errorString().isEmpty() || reply->error() == QNetworkReply::NoError
               ? QStringLiteral("cannot write ") + partPath_
               : reply->errorString());
    }
    return;
  }
  if (reply->error() != QNetworkReply::NoError) {
    Fail(reply->errorString());
    return;
  }
  const QByteArray hex = digest_.result().toHex();
  // The digest covers the bytes received, while the size on disk shows a write that fell short.
  // toHex gives lower case, so the catalogue's digest must be in lower case as well.
  if (static_cast<quint64>(QFileInfo(partPath_).size()) != model_->size || hex != QByteArray(model_->digest)) {
    Fail(QStringLiteral("the model downloaded is not the expected one"));
    return;
  }
  // rename(2) replaces the old model in one step: it survives any failure up to here.
  if (std::rename(QFile::encodeName(partPath_).constData(),
                  QFile::encodeName(finalPath_).constData()) != 0) {
    Fail(QStringLiteral("cannot move the model into place"));
    return;
  }
  VLOG(kLogInfo) << "CaptionModelDownloader: model ready";
  emit FinishedSignal(true);
}

void CaptionModelDownloader::Fail(const QString& reason) {
  VLOG(kLogError) << "CaptionModelDownloader: " << reason.toStdString();
  // The part file is closed and removed before the signal, because a listener may call Start again
  // from it. The final file is not touched.
  if (partFile_.isOpen()) partFile_.close();
  if (!partPath_.isEmpty()) QFile::remove(partPath_);
  emit FinishedSignal(false);
}
