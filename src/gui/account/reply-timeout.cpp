/*
 * Puts a one-shot deadline on a network reply. The object is a child of the reply and also
 * schedules its own deletion when the reply finishes or fails, so timerEvent can take parent() as
 * the reply it watches.
 */
#include "gui/account/reply-timeout.h"

#include <QNetworkReply>
#include <QTimerEvent>

#include "common/foundation/log-message.h"

ReplyTimeout::ReplyTimeout(QNetworkReply* reply, int timeout_ms, ExpiryAction action)
    : QObject(reply), action_(action) {
  VLOG(kLogVerbose) << "ReplyTimeout: create";
  if (reply == nullptr || !reply->isRunning()) return;  // idle until the reply goes
  timer_.start(timeout_ms, this);
  connect(reply, &QNetworkReply::finished, this, &QObject::deleteLater);
  connect(
      reply, &QNetworkReply::errorOccurred, this, [this] { deleteLater(); }, Qt::DirectConnection);
}

ReplyTimeout::~ReplyTimeout() {
  VLOG(kLogVerbose) << "ReplyTimeout: destroy";
}

ReplyTimeout* ReplyTimeout::Set(QNetworkReply* reply, int timeout_ms, ExpiryAction action) {
  return new ReplyTimeout(reply, timeout_ms, action);
}

void ReplyTimeout::timerEvent(QTimerEvent* event) {
  if (!timer_.isActive() || event->timerId() != timer_.timerId()) return;
  auto* reply = static_cast<QNetworkReply*>(parent());
  if (!reply->isRunning()) return;  // about to be deleted anyway
  if (action_ == CloseReply) {
    reply->close();
  } else if (action_ == AbortReply) {
    reply->abort();  // finishes the reply here, on this thread
  }
  // QBasicTimer repeats until stopped. abort() may already have triggered deleteLater(), but that
  // deletion is deferred, so the timer is still there to stop.
  timer_.stop();
}
