/*
 * Reads one property through the standard D-Bus Get call, blocking the calling thread until the
 * reply or the timeout.
 */
#include "gui/app/logind-property.h"

#include <QDBusMessage>
#include <QDBusVariant>

QVariant ReadLogindProperty(QDBusConnection& bus, const QString& path, const char* interface,
                            const char* name, int timeoutMs) {
  QDBusMessage get = QDBusMessage::createMethodCall(kLogindService, path,
                                                    "org.freedesktop.DBus.Properties", "Get");
  get << QString(interface) << QString(name);
  const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return {};
  // Get wraps the value in a D-Bus variant; an argument of another type unwraps to an invalid
  // QVariant.
  return qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
}
