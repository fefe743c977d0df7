/*
 * Gives a test its own D-Bus session bus and, in a child process, a settings portal whose colour
 * scheme can change while it serves. The bus has to start first, since its environment is handed
 * to the child. The child runs ServeSettingsPortal, which registers on the bus, writes a ready
 * file and polls a control file. SetPreference writes that file from the test's side, and Change
 * turns a new entry into a D-Bus signal.
 */
#include "support/settings-portal.h"

#include <csignal>
#include <filesystem>
#include <sstream>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>

#include "support/test-env.h"
#include "support/wait-for.h"

namespace testsupport {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";

}  // namespace

bool PrivateSessionBus::Start() {
  // Numbers the files, so that several buses started by one process do not share an address or
  // configuration file.
  static int buses = 0;
  const std::string number = std::to_string(++buses);
  const std::string addressFile = Dirs().root + "/bus-address-" + number;
  // The standard session configuration would start the system's services on demand: a keyring
  // daemon that cannot take this bus makes every secret lookup wait out the 25 s call timeout.
  // Without service directories such a call fails at once, as on a desktop without a keyring.
  const std::string config = Dirs().root + "/bus-" + number + ".conf";
  WriteFile(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <keep_umask/>\n"
            "  <listen>unix:tmpdir=" + Dirs().root + "</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n");
  SpawnOptions options;
  options.stdoutPath = addressFile;
  if (!daemon_.Start("/usr/bin/dbus-daemon",
                     {"--config-file=" + config, "--nofork", "--print-address=1"}, options)) {
    return false;
  }
  // The trailing newline shows that the address was written in full. The wait's result is not
  // needed, because the same test follows it.
  WaitFor(
      [&] {
        address_ = ReadFile(addressFile);
        return !address_.empty() && address_.back() == '\n';
      },
      std::chrono::seconds(30), std::chrono::milliseconds(20));
  if (address_.empty() || address_.back() != '\n') return false;
  address_.pop_back();
  return true;
}

void FakeSettingsPortal::Change(uint value) {
  // Stored before the signal goes out, so a client that answers the signal with a Read gets the
  // new value.
  value_ = value;
  QDBusMessage signal =
      QDBusMessage::createSignal(kPortalPath, kSettingsInterface, "SettingChanged");
  // The QDBusVariant makes the third argument a D-Bus variant; a bare uint would give the signal a
  // different signature.
  signal << QString("org.freedesktop.appearance") << QString("color-scheme")
         << QVariant::fromValue(QDBusVariant(value));
  QDBusConnection::sessionBus().send(signal);
}

QDBusVariant FakeSettingsPortal::Read(const QString& group, const QString& key) {
  if (group == "org.freedesktop.appearance" && key == "color-scheme") {
    // Read answers with the value wrapped once more, as the portal does.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(value_)));
  }
  // Other settings are answered with an empty string, not with a D-Bus error.
  return QDBusVariant(QVariant(QString()));
}

// The arguments are the first value, the ready file and the control file, in that order; a missing
// one throws. Returns 2 when the bus refuses the object or the name.
int ServeSettingsPortal(const std::vector<std::string>& args) {
  int argc = 1;
  char name[] = "portal";
  char* argv[] = {name, nullptr};
  // Qt keeps references to argc and argv, so they are declared first and outlive the application
  // object.
  QCoreApplication app(argc, argv);
  FakeSettingsPortal portal(static_cast<uint>(std::stoul(args.at(0))));
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The object is registered before the name, so whoever sees the name appear can already call it.
  if (!bus.registerObject(kPortalPath, &portal, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(kPortalService)) {
    return 2;
  }
  // Written only after both registrations, since the parent takes this file as the sign that calls
  // will be answered.
  WriteFile(args.at(1), "serving");
  std::string lastSerial;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    std::istringstream control(ReadFile(args.at(2)));
    std::string serial;
    uint value = 0;
    // The serial tells a new entry from one already seen: "1 2" signals once however often it is
    // polled, and "2 2" signals again with the same value. Empty or incomplete text is passed
    // over.
    if (!(control >> serial >> value) || serial == lastSerial) return;
    lastSerial = serial;
    portal.Change(value);
  });
  poll.start(20);
  return app.exec();
}

bool SettingsPortalProcess::Start(const std::string& role, const PrivateSessionBus& bus,
                                  uint first) {
  static int portals = 0;
  const std::string base = Dirs().root + "/portal-" + std::to_string(++portals);
  const std::string serving = base + "-serving";
  control_ = base + "-control";
  SpawnOptions options;
  options.env = bus.Env();
  if (!child_.StartChild(role, {std::to_string(first), serving, control_}, options)) return false;
  // Returning only once the portal serves keeps a program started next from finding the bus
  // without it.
  return WaitFor([&] { return std::filesystem::exists(serving); }, std::chrono::seconds(30),
                 std::chrono::milliseconds(20));
}

void SettingsPortalProcess::SetPreference(uint value) {
  // Renamed into place, so that the portal never reads half a line.
  const std::string next = control_ + ".next";
  // A fresh serial each time makes a repeated value count as a change too; the first call with 1
  // writes "1 1".
  WriteFile(next, std::to_string(++changes_) + " " + std::to_string(value) + "\n");
  std::filesystem::rename(next, control_);
}

SettingsPortalProcess::~SettingsPortalProcess() {
  if (!child_.Running()) return;
  // The child's event loop has no exit of its own, so it is ended by signal and then waited for.
  child_.Kill(SIGTERM);
  child_.Wait();
}

}  // namespace testsupport
