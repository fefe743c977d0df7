#pragma once

// The desktop's light/dark preference played by the test: a session bus of the test's own and
// a settings portal on it ("org.freedesktop.portal.Settings") that answers Read and sends
// SettingChanged when told.

#include <map>
#include <string>
#include <vector>

#include <QDBusVariant>
#include <QObject>

#include "support/child-process.h"

namespace testsupport {

// dbus-daemon with a session bus that only the test's processes use.
class PrivateSessionBus {
 public:
  bool Start();
  // The environment a process needs to use this bus.
  std::map<std::string, std::string> Env() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_}};
  }

 private:
  ChildProcess daemon_;
  std::string address_;
};

// The portal's "color-scheme" of "org.freedesktop.appearance": 1 prefer dark, 2 prefer light.
class FakeSettingsPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  explicit FakeSettingsPortal(uint value) : value_(value) {}
  // Takes the new preference and signals it on the session bus.
  void Change(uint value);

 public slots:
  QDBusVariant Read(const QString& group, const QString& key);

 private:
  uint value_;
};

// The body of a child role serving the portal on the session bus of its environment:
// args[0] the first preference; args[1] a file created once it serves; args[2] a file whose
// content, "<serial> <value>", signals the value as a change each time the serial is new.
// Returns the exit code.
int ServeSettingsPortal(const std::vector<std::string>& args);

// Starts the portal of ServeSettingsPortal in `child` (a test executable with a role `role`
// that calls it) on `bus` and waits until it serves. Later changes: SetPreference.
class SettingsPortalProcess {
 public:
  bool Start(const std::string& role, const PrivateSessionBus& bus, uint first);
  // Signals `value` (1 dark, 2 light) as the new preference.
  void SetPreference(uint value);
  ~SettingsPortalProcess();

 private:
  ChildProcess child_;
  std::string control_;
  int changes_ = 0;
};

}  // namespace testsupport
