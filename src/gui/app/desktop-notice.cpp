/*
 * Posts one notification with a blocking D-Bus call and reports whether the service replied.
 */
#include "gui/app/desktop-notice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "common/foundation/log-message.h"

bool PostDesktopNotice(const QString& summary, const QString& body, int timeoutMs) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    VLOG(kLogError) << "DesktopNotice: no session bus, the notice \"" << summary.toStdString()
                    << "\" is not shown";
    return false;
  }
  // The argument types make up the call's signature, so 0u must stay unsigned and the empty list
  // and map must be sent too. Id 0 replaces no earlier notice.
  QDBusMessage notify = QDBusMessage::createMethodCall(
      "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify");
  // app name, replaces id, icon, summary, body, actions, hints, expiry (-1: the server's).
  notify << QString("Velnor") << 0u << QString("velnor") << summary << body << QStringList()
         << QVariantMap() << -1;
  // Holds up the calling thread for at most timeoutMs; a timeout comes back as an error message,
  // which the type check below catches.
  const QDBusMessage reply = bus.call(notify, QDBus::Block, timeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    VLOG(kLogError) << "DesktopNotice: the notice \"" << summary.toStdString()
                    << "\" is not shown: " << reply.errorMessage().toStdString();
    return false;
  }
  return true;
}
