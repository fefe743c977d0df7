// The input desktop on Linux: "Winlogon" while logind says the session is locked,
// "Screen-saver" while the X screen saver (MIT-SCREEN-SAVER) is active, "Default" otherwise.
#include "gui/app/input-desktop-observer.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariant>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "common/foundation/log-message.h"
#include "gui/app/logind-property.h"

namespace {

constexpr const char kLogindPath[] = "/org/freedesktop/login1";
constexpr const char kLogindManager[] = "org.freedesktop.login1.Manager";
constexpr const char kLogindSession[] = "org.freedesktop.login1.Session";
// A logind that does not answer must not hold up the 100 ms polling for long.
constexpr int kDBusTimeoutMs = 1000;

// The session's LockedHint, read from logind on the system bus.
class LogindLockProbe {
 public:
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
    return true;
  }

  bool GiveUp(const char* why) {
    state_ = State::kUnavailable;
    VLOG(kLogInfo) << "DesktopChangeObserver: " << why << ", the session lock is not followed";
    return false;
  }

  State state_ = State::kUnresolved;
  QString sessionPath_;
};

// Whether the X screen saver is active on the default screen, over our own connection.
class ScreenSaverProbe {
 public:
  ~ScreenSaverProbe() { Disconnect(); }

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
  // velnor-gui always draws on the user's own X display: never on a locker or a saver.
  bool ReadThreadDesktopName(std::string* name) override {
    *name = kDefaultDesktopName;
    return true;
  }

  bool ReadInputDesktopName(std::string* name) override {
    bool saverActive = false;
    if (!screenSaver_.Read(&saverActive)) return false;
    if (lock_.Locked()) {
      *name = kLockedDesktopName;
    } else {
      *name = saverActive ? kScreenSaverDesktopName : kDefaultDesktopName;
    }
    return true;
  }

 private:
  ScreenSaverProbe screenSaver_;
  LogindLockProbe lock_;
};

}  // namespace

std::unique_ptr<InputDesktopProvider> CreateInputDesktopProvider() {
  return std::make_unique<InputDesktopProviderLinux>();
}
