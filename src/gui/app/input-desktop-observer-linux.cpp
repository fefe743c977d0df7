// The input desktop on Linux: "Winlogon" while logind says the session is locked,
// "Screen-saver" while the X screen saver (MIT-SCREEN-SAVER) is active, "Default" otherwise.
#include "gui/app/input-desktop-observer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QThread>
#include <QVariant>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "common/foundation/log-message.h"
#include "gui/app/logind-property.h"

namespace {

constexpr const char kLogindPath[] = "/org/freedesktop/login1";
constexpr const char kLogindManager[] = "org.freedesktop.login1.Manager";
constexpr const char kLogindSession[] = "org.freedesktop.login1.Session";
constexpr const char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
// A logind that does not answer must not hold up the 100 ms polling for long.
constexpr int kDBusTimeoutMs = 1000;

void Signal(int eventFd) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(eventFd, &one, sizeof(one));
}

// Takes logind's property change notices for the session and signals the observer's wake-up.
// Lives on a thread of its own: the bus delivers signals through the receiver's event loop.
class LockChangeReceiver : public QObject {
  Q_OBJECT

 public:
  explicit LockChangeReceiver(int wakeFd) : wakeFd_(dup(wakeFd)) {}
  ~LockChangeReceiver() override {
    if (wakeFd_ >= 0) close(wakeFd_);
  }

 public slots:
  void Changed(const QDBusMessage&) { Signal(wakeFd_); }

 private:
  const int wakeFd_;
};

// The session's LockedHint, read from logind on the system bus; its changes signal `wakeFd`.
class LogindLockProbe {
 public:
  explicit LogindLockProbe(int wakeFd) : wakeFd_(wakeFd) {}

  ~LogindLockProbe() {
    if (!thread_) return;
    QDBusConnection::systemBus().disconnect(kLogindService, sessionPath_, kPropertiesInterface,
                                            "PropertiesChanged", receiver_,
                                            SLOT(Changed(QDBusMessage)));
    thread_->quit();
    thread_->wait();
    delete receiver_;
  }

  // Whether a change of the lock state signals the wake-up (or the lock is not followed).
  bool Notifies() const { return state_ != State::kFollowing || thread_ != nullptr; }

  // True while the session is known to be locked; a bus or logind that cannot be reached counts
  // as unlocked (said once in the log).
  bool Locked() {
    if (state_ == State::kUnavailable) return false;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return GiveUp("the system bus is not reachable");
    if (state_ == State::kUnresolved && !ResolveSession(bus)) {
      return GiveUp("logind has no session for this process");
    }
    const QVariant value =
        ReadLogindProperty(bus, sessionPath_, kLogindSession, "LockedHint", kDBusTimeoutMs);
    return value.metaType().id() == QMetaType::Bool && value.toBool();
  }

 private:
  enum class State { kUnresolved, kFollowing, kUnavailable };

  bool ResolveSession(QDBusConnection& bus) {
    const QByteArray sessionId = qgetenv("XDG_SESSION_ID");
    QDBusMessage call;
    if (!sessionId.isEmpty()) {
      call =
          QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, "GetSession");
      call << QString::fromUtf8(sessionId);
    } else {
      call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                            "GetSessionByPID");
      call << static_cast<uint>(getpid());
    }
    const QDBusMessage reply = bus.call(call, QDBus::Block, kDBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
    const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
    if (path.isEmpty()) return false;
    sessionPath_ = path;
    state_ = State::kFollowing;
    VLOG(kLogInfo) << "DesktopChangeObserver: following the lock state of logind session "
                   << sessionPath_.toStdString();
    Subscribe(bus);
    return true;
  }

  // Without the notices the lock state is read every poll interval, as before.
  void Subscribe(QDBusConnection& bus) {
    if (!QCoreApplication::instance()) return;
    auto thread = std::make_unique<QThread>();
    thread->setObjectName("LogindLockWatch");
    auto* receiver = new LockChangeReceiver(wakeFd_);
    receiver->moveToThread(thread.get());
    thread->start();
    if (!bus.connect(kLogindService, sessionPath_, kPropertiesInterface, "PropertiesChanged",
                     receiver, SLOT(Changed(QDBusMessage)))) {
      thread->quit();
      thread->wait();
      delete receiver;
      return;
    }
    receiver_ = receiver;
    thread_ = std::move(thread);
  }

  bool GiveUp(const char* why) {
    state_ = State::kUnavailable;
    VLOG(kLogInfo) << "DesktopChangeObserver: " << why << ", the session lock is not followed";
    return false;
  }

  const int wakeFd_;
  State state_ = State::kUnresolved;
  QString sessionPath_;
  std::unique_ptr<QThread> thread_;  // set once subscribed
  LockChangeReceiver* receiver_ = nullptr;
};

// Whether the X screen saver is active on the default screen, over our own connection, which
// also takes the server's notices of the saver turning on or off.
class ScreenSaverProbe {
 public:
  ~ScreenSaverProbe() { Disconnect(); }

  bool Connected() const { return connection_ && !xcb_connection_has_error(connection_); }
  int Fd() const { return Connected() ? xcb_get_file_descriptor(connection_) : -1; }

  // Drops the notices taken so far; true when there was one. `fromSocket` also reads what the
  // server has sent, else only what the connection has already queued.
  bool DrainNotices(bool fromSocket) {
    bool any = false;
    while (Connected()) {
      xcb_generic_event_t* event =
          fromSocket ? xcb_poll_for_event(connection_) : xcb_poll_for_queued_event(connection_);
      if (!event) break;
      free(event);
      any = true;
    }
    return any;
  }

  // False when the X server cannot be asked.
  bool Read(bool* active) {
    if (!Connect()) return false;
    *active = false;
    if (!extensionPresent_) return true;
    xcb_screensaver_query_info_cookie_t cookie = xcb_screensaver_query_info(connection_, root_);
    xcb_screensaver_query_info_reply_t* reply =
        xcb_screensaver_query_info_reply(connection_, cookie, nullptr);
    if (!reply) {
      Disconnect();
      return false;
    }
    *active =
        reply->state == XCB_SCREENSAVER_STATE_ON || reply->state == XCB_SCREENSAVER_STATE_CYCLE;
    free(reply);
    return true;
  }

 private:
  bool Connect() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    Disconnect();
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
      Disconnect();
      return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      Disconnect();
      return false;
    }
    root_ = it.data->root;
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection_, &xcb_screensaver_id);
    extensionPresent_ = extension && extension->present;
    if (extensionPresent_) {
      xcb_screensaver_select_input(connection_, root_, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
      xcb_flush(connection_);
    }
    if (!extensionPresent_ && !absenceLogged_) {
      absenceLogged_ = true;
      VLOG(kLogInfo) << "DesktopChangeObserver: the X server has no MIT-SCREEN-SAVER, "
                        "the screen saver is not followed";
    }
    return true;
  }

  void Disconnect() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  bool extensionPresent_ = false;
  bool absenceLogged_ = false;
};

class InputDesktopProviderLinux : public InputDesktopProvider {
 public:
  InputDesktopProviderLinux()
      : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), lock_(std::make_unique<LogindLockProbe>(wakeFd_)) {}
  ~InputDesktopProviderLinux() override {
    lock_.reset();  // its receiver writes to the wake-up
    if (wakeFd_ >= 0) close(wakeFd_);
  }

  // velnor-gui always draws on the user's own X display: never on a locker or a saver.
  bool ReadThreadDesktopName(std::string* name) override {
    *name = kDefaultDesktopName;
    return true;
  }

  bool ReadInputDesktopName(std::string* name) override {
    bool saverActive = false;
    if (!screenSaver_.Read(&saverActive)) return false;
    if (lock_->Locked()) {
      *name = kLockedDesktopName;
    } else {
      *name = saverActive ? kScreenSaverDesktopName : kDefaultDesktopName;
    }
    return true;
  }

  bool Notifies() override { return wakeFd_ >= 0 && screenSaver_.Connected() && lock_->Notifies(); }

  void WaitForChange(int timeoutMs) override {
    // A notice already queued (taken in with the last reply) would never make the socket
    // readable again.
    if (screenSaver_.DrainNotices(false)) return;
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {screenSaver_.Fd(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    if (poll(fds, count, timeoutMs) <= 0) return;
    uint64_t wakes = 0;
    [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &wakes, sizeof(wakes));
    screenSaver_.DrainNotices(true);
  }

  void Wake() override { Signal(wakeFd_); }

 private:
  const int wakeFd_;
  ScreenSaverProbe screenSaver_;
  std::unique_ptr<LogindLockProbe> lock_;
};

}  // namespace

std::unique_ptr<InputDesktopProvider> CreateInputDesktopProvider() {
  return std::make_unique<InputDesktopProviderLinux>();
}

#include "input-desktop-observer-linux.moc"
