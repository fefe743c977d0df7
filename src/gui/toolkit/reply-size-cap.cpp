/*
 * Ends a network reply once its announced or received size passes a cap. Watch hooks both the
 * headers and the download progress to Check, and a property on the reply carries the verdict to
 * Refused.
 */
#include "gui/toolkit/reply-size-cap.h"

#include <QNetworkReply>
#include <QVariant>

#include "common/foundation/log-message.h"

namespace {

const char* const kRefused = "velnor_refused";

void Check(QNetworkReply* reply, qint64 received, qint64 total, qint64 max_bytes,
           const std::string& refusal) {
  if ((received <= max_bytes && total <= max_bytes) || ReplySizeCap::Refused(reply)) return;
  // Marked before the abort: abort emits finished, and its handlers must already see Refused
  // return true.
  reply->setProperty(kRefused, true);
  if (!refusal.empty()) VLOG(kLogWarning) << refusal;
  reply->abort();
}

}  // namespace

namespace ReplySizeCap {

void Watch(QNetworkReply* reply, qint64 max_bytes, std::string refusal) {
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, max_bytes, refusal] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // An unknown length counts as -1 and passes; the received bytes then decide.
    Check(reply, 0, length.isValid() ? length.toLongLong() : -1, max_bytes, refusal);
  });
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [reply, max_bytes, refusal](qint64 received, qint64 total) {
                     Check(reply, received, total, max_bytes, refusal);
                   });
}

bool Refused(const QNetworkReply* reply) { return reply->property(kRefused).toBool(); }

}  // namespace ReplySizeCap
