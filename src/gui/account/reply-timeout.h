#pragma once

#include <QBasicTimer>
#include <QObject>

class QNetworkReply;
class QTimerEvent;

// A deadline on one network reply: a reply still running when it passes is aborted (or closed),
// which finishes it, so its handler always runs. A child of the reply; it goes when the reply
// finishes or fails, and with the reply at the latest.
class ReplyTimeout : public QObject {
  Q_OBJECT

 public:
  enum ExpiryAction : int32_t { AbortReply = 0, CloseReply = 1 };

  ReplyTimeout(QNetworkReply* reply, int timeout_ms, ExpiryAction action);
  ~ReplyTimeout() override;

  // Attaches a watchdog to `reply`; the reply owns it.
  static ReplyTimeout* Set(QNetworkReply* reply, int timeout_ms, ExpiryAction action);

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  QBasicTimer timer_;
  ExpiryAction action_;
};
