/*
 * Checks how DesktopChangeObserver turns readings of the input desktop into restart requests to
 * the core. The scripted tests hand it a provider whose polls land in the same ordered log as the
 * observer's own lines, so a report can be tied to the poll that caused it, and a recording pipe
 * shows the message that was sent. The observer needs its provider first, then Init, Start and
 * Stop, and it is one instance per process that has to be deleted between runs. The last tests run
 * it in a child process with its own provider, against a private X server and a fake logind.
 */
#include "gui/app/input-desktop-observer.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include "common/foundation/pipe-names.h"
#include "support/log-capture.h"
#include "support/private-display.h"
#include "support/recording-pipe.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;

namespace {

// A poll without a value makes ReadInputDesktopName return false. That differs from reading
// another desktop: it neither counts towards a streak nor breaks one.
constexpr std::nullopt_t kUnreadable = std::nullopt;
using Poll = std::optional<std::string>;

// Feeds the observer a script of input desktops, one per poll; past its end the script repeats
// from the start (cycle) or keeps its last entry. Each poll is written into the event log.
class ScriptedProvider : public InputDesktopProvider {
 public:
  // The counter belongs to the caller, who waits on it in the test thread while the observer's
  // thread advances it, so it has to outlive the provider. A script needs at least one entry,
  // since the index is taken modulo its size or clamped to its size minus one.
  ScriptedProvider(std::vector<Poll> script, bool cycle, std::atomic<int>* polls,
                   bool ownReadable = true, bool notifies = false)
      : script_(std::move(script)),
        cycle_(cycle),
        polls_(polls),
        ownReadable_(ownReadable),
        notifies_(notifies) {}

  // A notifying provider's change notice is a Wake from the test.
  bool Notifies() override { return notifies_; }

  bool ReadThreadDesktopName(std::string* name) override {
    if (!ownReadable_) return false;
    *name = kDefaultDesktopName;
    return true;
  }
  bool ReadInputDesktopName(std::string* name) override {
    const int index = polls_->load();
    // With {A, B} and cycle set, polls 1, 2 and 3 read A, B, A. With {Default, X} and no cycle
    // they read Default, X, X, and X from then on.
    const size_t at = cycle_ ? index % script_.size() : std::min<size_t>(index, script_.size() - 1);
    VLOG(kLogVerbose) << "poll " << index + 1;  // in order with the observer's lines
    // Stored after the log line, so a test that sees the new count also finds the poll's line in
    // the log. The observer's reaction to this reading comes later still.
    polls_->store(index + 1);
    if (!script_[at]) return false;
    *name = *script_[at];
    return true;
  }

 private:
  std::vector<Poll> script_;
  bool cycle_;
  std::atomic<int>* polls_;
  bool ownReadable_;
  bool notifies_;
};

std::string ReportLine(const std::string& desktop) {
  return "DesktopChangeObserver: the input desktop settled on " + desktop +
         " while this instance draws on Default, asking core for a restart";
}

// Which poll each report followed, from the ordered log.
std::vector<std::pair<int, std::string>> ReportsAfterPolls(const testsupport::LogCapture& log) {
  std::vector<std::pair<int, std::string>> reports;
  int lastPoll = 0;
  const std::string prefix = "DesktopChangeObserver: the input desktop settled on ";
  for (const auto& line : log.Texts()) {
    if (line.rfind("poll ", 0) == 0) lastPoll = std::stoi(line.substr(5));
    if (line.rfind(prefix, 0) == 0) {
      // The desktop name runs from the end of the prefix to the next space: "X while this
      // instance" gives "X". Names in the scripts must therefore be free of spaces.
      reports.emplace_back(
          lastPoll, line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size()));
    }
  }
  return reports;
}

class InputDesktopObserverTest : public ::testing::Test {
 protected:
  void SetUp() override { service_.Serve(); }
  // Runs before the fixture's members are destroyed, so the provider's pointer to polls_ stays
  // good as long as the observer can poll. The next test starts with a new instance.
  void TearDown() override { DesktopChangeObserver::DeleteInstance(); }

  // Runs the observer over `script` for `polls` polls.
  void RunScript(std::vector<Poll> script, bool cycle, int polls) {
    DesktopChangeObserver* observer = DesktopChangeObserver::Instance();
    observer->SetProvider(std::make_unique<ScriptedProvider>(std::move(script), cycle, &polls_));
    ASSERT_TRUE(observer->Init());
    ASSERT_TRUE(observer->Start());
    // The number of polls ends the run, not a fixed time, so a slow machine only takes longer.
    // Stop comes before the caller reads the log, so no further report can slip in while it is
    // compared.
    ASSERT_TRUE(testsupport::WaitFor([&] { return polls_.load() >= polls; }, 60s));
    ASSERT_TRUE(observer->Stop());
  }

  testsupport::LogCapture log_;
  testsupport::RecordingPipe service_{kServicePipe};
  std::atomic<int> polls_{0};
};

struct ScriptCase {
  const char* name;
  std::vector<Poll> script;
  bool cycle;
  // Lies well past the last expected report, so that an unwanted second one has time to appear: X
  // settles at poll 9 in a run of 25, which leaves room for another eight readings.
  int polls;
  std::vector<std::pair<int, std::string>> reports;  // (poll it followed, desktop)
};

// Before the first change the windows see neither the default nor the locked desktop.
TEST(InputDesktopNameTest, StartsEmpty) {
  EXPECT_TRUE(InputDesktopName.isEmpty());
  EXPECT_NE(InputDesktopName, QString::fromLatin1(kDefaultDesktopName));
  EXPECT_NE(InputDesktopName, QString::fromLatin1(kLockedDesktopName));
}

TEST_F(InputDesktopObserverTest, ReportsASettledSwitchOnceOnItsEighthPoll) {
  // Seven equal readings are one short of a settled switch, so the return to Default must leave no
  // report.
  const std::vector<Poll> x7(7, Poll("X"));
  std::vector<Poll> sevenThenBack = x7;
  sevenThenBack.push_back("Default");
  std::vector<Poll> twoStreaks(8, Poll("X"));
  twoStreaks.push_back("Default");
  twoStreaks.insert(twoStreaks.end(), 8, Poll("Y"));
  // How the poll numbers come about: in {Default, X} the X readings start at poll 2, so the eighth
  // is poll 9. With unreadable polls X is read at polls 1 to 3 and 6 to 10, eight readings in all,
  // hence poll 10. In twoStreaks X fills polls 1 to 8, Default is poll 9 and Y fills polls 10 to
  // 17. A and B in turn restart the streak at each poll, so neither settles.
  const std::vector<ScriptCase> cases = {
      {"stays on the own desktop", {"Default"}, false, 20, {}},
      {"seven polls away, then back", sevenThenBack, false, 20, {}},
      {"settles on another desktop", {"Default", "X"}, false, 25, {{9, "X"}}},
      {"alternates between two foreign desktops", {"A", "B"}, true, 24, {}},
      {"unreadable polls inside a streak",
       {"X", "X", "X", kUnreadable, kUnreadable, "X", "X", "X", "X", "X"},
       false,
       20,
       {{10, "X"}}},
      {"back home and away again", twoStreaks, false, 25, {{8, "X"}, {17, "Y"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    polls_ = 0;
    RunScript(c.script, c.cycle, c.polls);
    EXPECT_EQ(ReportsAfterPolls(log_), c.reports);
    // Each report reached the core as one message naming the desktop.
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return service_.Received().size() >= c.reports.size(); }, 20s));
    // The wait ends as soon as enough messages are there, so the exact number is checked
    // separately to catch a surplus. Comparing whole objects also rejects additional fields.
    const auto received = service_.Received();
    ASSERT_EQ(received.size(), c.reports.size());
    for (size_t i = 0; i < received.size(); ++i) {
      Json::Value expected(Json::objectValue);
      expected["type"] = "current_input_desktop_switched";
      expected["desktop_name"] = c.reports[i].second;
      EXPECT_EQ(received[i], expected);
    }
    DesktopChangeObserver::DeleteInstance();
    service_.Clear();
  }
}

TEST_F(InputDesktopObserverTest, InitAnnouncesTheOwnDesktop) {
  DesktopChangeObserver* observer = DesktopChangeObserver::Instance();
  std::vector<QString> announced;
  // Connected before Init, because the announcement is made during that call. Without a receiver
  // object the lambda runs directly in the emitting thread, so the vector is already filled when
  // Init returns.
  QObject::connect(observer, &DesktopChangeObserver::ChangeDesktopNameSignal,
                   [&](const QString& name) { announced.push_back(name); });
  observer->SetProvider(
      std::make_unique<ScriptedProvider>(std::vector<Poll>{"Default"}, false, &polls_));
  EXPECT_EQ(observer->CurrentDesktopName(), "");
  EXPECT_TRUE(observer->Init());
  EXPECT_EQ(announced, std::vector<QString>{"Default"});
  EXPECT_EQ(observer->CurrentDesktopName(), "Default");
  EXPECT_TRUE(observer->Release());
}

TEST_F(InputDesktopObserverTest, AnUnreadableOwnDesktopFailsInitButIsStillAnnounced) {
  DesktopChangeObserver* observer = DesktopChangeObserver::Instance();
  std::vector<QString> announced;
  QObject::connect(observer, &DesktopChangeObserver::ChangeDesktopNameSignal,
                   [&](const QString& name) { announced.push_back(name); });
  observer->SetProvider(
      std::make_unique<ScriptedProvider>(std::vector<Poll>{"Default"}, false, &polls_, false));
  EXPECT_FALSE(observer->Init());
  EXPECT_EQ(announced, std::vector<QString>{""});
}

TEST_F(InputDesktopObserverTest, StartAndStopRunOneThread) {
  DesktopChangeObserver* observer = DesktopChangeObserver::Instance();
  observer->SetProvider(
      std::make_unique<ScriptedProvider>(std::vector<Poll>{"Default"}, false, &polls_));
  EXPECT_FALSE(observer->Stop());  // never started
  ASSERT_TRUE(observer->Init());
  EXPECT_TRUE(observer->Start());
  EXPECT_FALSE(observer->Start());
  ASSERT_TRUE(testsupport::WaitFor([&] { return polls_.load() >= 3; }, 20s));
  EXPECT_TRUE(observer->Stop());
  EXPECT_FALSE(observer->Stop());
  // Taken after Stop has returned. A thread still polling would move the count within the three
  // intervals that follow.
  const int polls = polls_.load();
  std::this_thread::sleep_for(
      std::chrono::milliseconds(3 * DesktopChangeObserver::kPollIntervalMs));
  EXPECT_EQ(polls_.load(), polls);  // the thread is gone
}

// With a provider that tells changes, the desktop is read again only after a notice while at
// home or once the switch is reported; a streak being confirmed is still polled.
TEST_F(InputDesktopObserverTest, ANotifyingProviderIsReadOnlyAfterANoticeUnlessConfirming) {
  DesktopChangeObserver* observer = DesktopChangeObserver::Instance();
  // Poll 1 reads Default, polls 2 to 9 read X and poll 10 reads Default again. The last two
  // arguments make the own desktop readable and the provider a notifying one.
  auto owned = std::make_unique<ScriptedProvider>(
      std::vector<Poll>{"Default", "X", "X", "X", "X", "X", "X", "X", "X", "Default"}, false,
      &polls_, true, true);
  // Ownership moves to the observer, so this plain pointer is good only while the observer keeps
  // the provider. The test needs it to call Wake.
  ScriptedProvider* provider = owned.get();
  observer->SetProvider(std::move(owned));
  ASSERT_TRUE(observer->Init());
  ASSERT_TRUE(observer->Start());
  // An observer that went on polling would add several readings in five intervals. Silence means
  // something only once the step before has finished, so each use comes after a WaitFor.
  const auto stillAfterAWhile = [&](int polls) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * DesktopChangeObserver::kPollIntervalMs));
    return polls_.load() == polls;
  };
  ASSERT_TRUE(testsupport::WaitFor([&] { return polls_.load() >= 1; }, 20s));
  EXPECT_TRUE(stillAfterAWhile(1));  // home: waits for a notice

  provider->Wake();  // the input desktop changed: the streak is polled to its report
  ASSERT_TRUE(testsupport::WaitFor([&] { return log_.Count(ReportLine("X")) == 1; }, 30s));
  EXPECT_TRUE(stillAfterAWhile(9));  // reported: waits again

  provider->Wake();
  ASSERT_TRUE(testsupport::WaitFor([&] { return polls_.load() >= 10; }, 20s));
  EXPECT_TRUE(stillAfterAWhile(10));
  EXPECT_TRUE(observer->Stop());  // a waiting observer stops at once
  EXPECT_EQ(ReportsAfterPolls(log_), (std::vector<std::pair<int, std::string>>{{9, "X"}}));
}

TEST_F(InputDesktopObserverTest, AFailedReportIsLoggedOnceAndNotRepeated) {
  service_.Stop();  // the core is not there
  // The report is due at poll 8. The six polls after it still read X and would bring out a retry
  // or a second error line.
  RunScript({"X"}, false, 14);
  EXPECT_EQ(log_.Count(ReportLine("X")), 1);
  EXPECT_EQ(log_.Count("DesktopChangeObserver: connection to Velnor_Service_CP pipe failed"), 1);
}

// ---- The real provider, in a child process, against a private X server and bus. ----

// Runs the observer with the platform's provider until killed.
VELNOR_CHILD(observe_input_desktop) {
  // QCoreApplication takes argc by reference and needs argc and argv for its whole life, so they
  // are locals declared before it.
  int argc = 1;
  char name[] = "observer";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  DesktopChangeObserver* observer = DesktopChangeObserver::Instance();
  if (!observer->Init() || !observer->Start()) return 2;
  for (;;) std::this_thread::sleep_for(1s);
}

// Plays logind on a private bus: one session whose LockedHint the test switches with
// org.velnor.test.LockControl.SetLocked.
class FakeLogindManager : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  explicit FakeLogindManager(QObject* parent) : QDBusAbstractAdaptor(parent) {}

 public slots:
  QDBusObjectPath GetSession(const QString& id) {
    return QDBusObjectPath("/org/freedesktop/login1/session/" + id);
  }
  // Gives the same path for any process. fake_logind registers only the path built from its second
  // argument, so with c7 an observer that looked itself up by process id would find no session
  // here.
  QDBusObjectPath GetSessionByPID(uint) {
    return QDBusObjectPath("/org/freedesktop/login1/session/self");
  }
};

class FakeLogindSession : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
  Q_PROPERTY(bool LockedHint READ LockedHint)

 public:
  explicit FakeLogindSession(QObject* parent) : QDBusAbstractAdaptor(parent) {}
  bool LockedHint() const { return locked; }
  bool locked = false;
};

class FakeLockControl : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.velnor.test.LockControl")

 public:
  FakeLockControl(QObject* parent, FakeLogindSession* session, QDBusConnection bus, QString path)
      : QDBusAbstractAdaptor(parent), session_(session), bus_(bus), path_(std::move(path)) {}

 public slots:
  // As logind does, the change is announced.
  void SetLocked(bool locked) {
    // The value changes before the signal goes out, so a listener that answers the signal by
    // reading LockedHint gets the new state. Qt's adaptors do not send PropertiesChanged by
    // themselves, which is why the message is built by hand.
    session_->locked = locked;
    QDBusMessage changed = QDBusMessage::createSignal(path_, "org.freedesktop.DBus.Properties",
                                                      "PropertiesChanged");
    changed << QString("org.freedesktop.login1.Session")
            << QVariantMap{{"LockedHint", QVariant(locked)}} << QStringList();
    bus_.send(changed);
  }

 private:
  FakeLogindSession* session_;
  QDBusConnection bus_;
  QString path_;
};

VELNOR_CHILD(fake_logind) {
  int argc = 1;
  char name[] = "fake-logind";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(args.at(0)), "test");
  QObject manager;
  new FakeLogindManager(&manager);
  QObject session;
  auto* sessionAdaptor = new FakeLogindSession(&session);
  const QString sessionPath = "/org/freedesktop/login1/session/" + QString::fromStdString(args.at(1));
  new FakeLockControl(&session, sessionAdaptor, bus, sessionPath);
  // The service name is claimed last, so a caller that finds org.freedesktop.login1 also finds
  // both objects. The adaptors are attached earlier, because registering an object exports the
  // adaptors it has.
  if (!bus.registerObject("/org/freedesktop/login1", &manager) ||
      !bus.registerObject(sessionPath, &session) ||
      !bus.registerService("org.freedesktop.login1")) {
    return 2;
  }
  return app.exec();
}

class RealProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Start({.windowManager = false}));
    service_.Serve();
  }

  bool StartObserver(std::map<std::string, std::string> env) {
    testsupport::SpawnOptions options;
    options.env = std::move(env);
    options.env["DISPLAY"] = x_.Name();
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    return observer_.StartChild("observe_input_desktop", {}, options);
  }

  // The desktops reported to the core so far.
  std::vector<std::string> Reported() const {
    std::vector<std::string> names;
    for (const auto& m : service_.OfType("current_input_desktop_switched")) {
      names.push_back(m.get("desktop_name", "").asString());
    }
    return names;
  }

  // Members are destroyed in reverse order, so the observer goes before the pipe it reports to and
  // the display it watches.
  testsupport::PrivateDisplay x_;
  testsupport::RecordingPipe service_{kServicePipe};
  testsupport::ChildProcess observer_;
};

TEST_F(RealProviderTest, TheActiveScreenSaverIsAnotherDesktop) {
  // No system bus: the lock state is not followed, the screen saver still is.
  ASSERT_TRUE(StartObserver({{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}));
  std::this_thread::sleep_for(2s);  // the saver is off: nothing to report
  EXPECT_TRUE(Reported().empty());

  ASSERT_EQ(x_.Status("xset s activate"), 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return !Reported().empty(); }, 30s));
  EXPECT_EQ(Reported(), std::vector<std::string>{"Screen-saver"});

  // Back to the own desktop, then away again: reported again.
  ASSERT_EQ(x_.Status("xset s reset"), 0);
  // Gives the observer time to read its own desktop in between. Otherwise the two activations
  // could look like one long stretch, and a desktop that has settled is reported only once.
  std::this_thread::sleep_for(2s);
  ASSERT_EQ(x_.Status("xset s activate"), 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return Reported().size() >= 2; }, 30s));
  EXPECT_EQ(Reported(), (std::vector<std::string>{"Screen-saver", "Screen-saver"}));
  EXPECT_TRUE(observer_.Running());
}

TEST_F(RealProviderTest, ALockedSessionIsWinlogon) {
  const std::string addressFile = testsupport::Dirs().root + "/bus-address";
  testsupport::ChildProcess bus;
  ASSERT_TRUE(bus.Start(
      "/bin/sh",
      {"-c", "exec dbus-daemon --session --nofork --print-address=1 2>/dev/null >" + addressFile}));
  std::string address;
  // The shell creates the file before the daemon has written to it, so it may be missing, empty or
  // incomplete at first. The closing newline marks a complete address.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        address = testsupport::ReadFile(addressFile);
        return !address.empty() && address.back() == '\n';
      },
      20s));
  address.pop_back();

  testsupport::ChildProcess logind;
  ASSERT_TRUE(logind.StartChild("fake_logind", {address, "c7"}));
  // Returns the tool's exit code, or -1 if it does not start or does not end within 20 seconds.
  // With --print-reply dbus-send waits for the answer, so 0 means that the call was carried out.
  auto dbusSend = [&](const std::vector<std::string>& args) {
    testsupport::ChildProcess tool;
    std::vector<std::string> all{"--bus=" + address, "--print-reply"};
    all.insert(all.end(), args.begin(), args.end());
    testsupport::SpawnOptions quiet;
    quiet.stdoutPath = "/dev/null";
    if (!tool.Start("/usr/bin/dbus-send", all, quiet)) return -1;
    return tool.Wait(20s).value_or(-1);
  };
  const std::vector<std::string> lockControl = {"--dest=org.freedesktop.login1",
                                                "/org/freedesktop/login1/session/c7",
                                                "org.velnor.test.LockControl.SetLocked"};
  auto setLocked = [&](bool locked) {
    auto args = lockControl;
    args.push_back(locked ? "boolean:true" : "boolean:false");
    return dbusSend(args);
  };
  // Repeated until fake_logind has claimed its name. It also makes sure the session is unlocked
  // before the observer starts.
  ASSERT_TRUE(testsupport::WaitFor([&] { return setLocked(false) == 0; }, 20s, 100ms));

  ASSERT_TRUE(StartObserver({{"DBUS_SYSTEM_BUS_ADDRESS", address}, {"XDG_SESSION_ID", "c7"}}));
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(Reported().empty());

  ASSERT_EQ(setLocked(true), 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return !Reported().empty(); }, 30s));
  EXPECT_EQ(Reported(), std::vector<std::string>{"Winlogon"});

  // A lock takes precedence over an active screen saver.
  ASSERT_EQ(x_.Status("xset s activate"), 0);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(Reported(), std::vector<std::string>{"Winlogon"});
  // The saver is still active, so unlocking leads from Winlogon straight to Screen-saver. The new
  // desktop is reported although the own one was not the input desktop in between.
  ASSERT_EQ(setLocked(false), 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return Reported().size() >= 2; }, 30s));
  EXPECT_EQ(Reported(), (std::vector<std::string>{"Winlogon", "Screen-saver"}));
}

}  // namespace

#include "input-desktop-observer-test.moc"
