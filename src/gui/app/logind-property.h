#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariant>

inline constexpr char kLogindService[] = "org.freedesktop.login1";

// The value of one property of a logind object (org.freedesktop.login1) on `bus`; an invalid
// QVariant when the call fails or logind does not answer within `timeoutMs`.
QVariant ReadLogindProperty(QDBusConnection& bus, const QString& path, const char* interface,
                            const char* name, int timeoutMs);
