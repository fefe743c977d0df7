// The account client's object: construction, start, stop and what the core reports of the
// remote desktop switch and the update URL.
#include "gui/account/profile-manager-request.h"

#include <thread>

#include <QTimer>

#include "common/foundation/base64.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/config-manager.h"
#include "gui/app/secret-store.h"
#include "gui/app/user-session-secret.h"

ProfileManagerRequest::ProfileManagerRequest(QObject* parent) : AccountRequests(parent) {
  VLOG(kLogVerbose) << "ProfileManagerRequest: create";
}

ProfileManagerRequest::~ProfileManagerRequest() {
  VLOG(kLogVerbose) << "ProfileManagerRequest: destroy";
  // Covers an object destroyed without an earlier quit; after one, the stopping_ check makes this
  // call do nothing.
  Quit();
}

void ProfileManagerRequest::Init(ApplicationIPCServer* core_link, bool first_boot) {
  VLOG(kLogInfo) << "ProfileManagerRequest: initialization of profile manager request with "
                    "first boot is "
                 << (first_boot ? 1 : 0);
  coreLink_ = core_link;
  firstBoot_ = first_boot;
  ConfigManager* config = ConfigManager::Instance();
  userEmail_ = QString::fromStdString(config->TextSetting("server", "user_email"));
  userName_ = "Local user";
  // The setting matters only on the first boot; on later ones automatic sign-in is on whatever the
  // configuration says.
  automaticSignIn_ = first_boot ? config->BoolSetting("server", "automatically_sign_in") : true;
  // Until something else sets these, only local sign-in is offered and every other method is off.
  localEnabled_ = true;
  accountCreationEnabled_ = ldapEnabled_ = samlEnabled_ = oidcEnabled_ = mailEnabled_ =
      emailCodeEnabled_ = isSaas_ = false;
  remoteDesktopEnabled_ = true;
  unavailableCount_ = 0;
  // The configured URL may name the event bus, while requests need the base: "server/eventbus"
  // becomes "server", and a URL without that part stays as it is.
  baseUrl_ = QString::fromStdString(config->TextSetting("server", "url")).remove("/eventbus");

  // The three timers are children of this object and are deleted with it. All are single-shot, so
  // each run needs a new start, and none is started here.
  pingTimer_ = new QTimer(this);
  pingTimer_->setSingleShot(true);
  pingTimer_->setInterval(timings_.pingMs);
  notLoggedInTimer_ = new QTimer(this);
  notLoggedInTimer_->setSingleShot(true);
  notLoggedInTimer_->setInterval(timings_.notLoggedInMs);
  connect(notLoggedInTimer_, &QTimer::timeout, this, &ProfileManagerRequest::TimeoutNotLoggedIn);
  drainTimer_ = new QTimer(this);
  drainTimer_->setSingleShot(true);
  drainTimer_->setInterval(timings_.drainMs);
  // Reaching the interval ends the drain as timed out, which the argument tells EndDrain.
  connect(drainTimer_, &QTimer::timeout, this, [this] { EndDrain(true); });

  connect(config, &ConfigManager::SignalingUrlSignal, this, &ProfileManagerRequest::SignalingUrl);
  // Without a core link the client still initializes, but receives none of these four reports.
  if (coreLink_ != nullptr) {
    connect(coreLink_, &ApplicationIPCServer::VertxStatusSignal, this,
            &ProfileManagerRequest::VertxStatus);
    connect(coreLink_, &ApplicationIPCServer::FirstBootSignal, this,
            &ProfileManagerRequest::FirstBoot);
    connect(coreLink_, &ApplicationIPCServer::RemoteDesktopEnabledSignal, this,
            &ProfileManagerRequest::RemoteDesktopEnabled);
    connect(coreLink_, &ApplicationIPCServer::UpdateUrlSignal, this,
            &ProfileManagerRequest::UpdateUrl);
  }
  connect(pingTimer_, &QTimer::timeout, this, &ProfileManagerRequest::SignalingServerIsAvailable);
  // Besides returning the cookie, this call may set sessionRefresh_, so it is more than a plain
  // read.
  sessionCookie_ = UserSessionCookie();
}

QString ProfileManagerRequest::UserSessionCookie() {
  // Read on a plain thread of its own: from this thread, whose GLib context Qt's event loop
  // holds, libsecret's blocking lookup finds nothing.
  std::string stored;
  // Capturing `stored` by reference is sound only because join() waits for the thread before the
  // variable is read or goes out of scope. It also means the caller blocks for the whole lookup.
  std::thread([&stored] {
    // No store and an empty store end alike: `stored` stays empty and the configured value is
    // tried next.
    if (std::unique_ptr<SecretStore> store = MakeSecretStore()) {
      stored = ReadUserSessionCookie(*store);
    }
  }).join();
  if (!stored.empty()) return QString::fromStdString(stored);
  const std::string configured = ConfigManager::Instance()->TextSetting("server", "user_session");
  // Only a value starting with "key(" is used: "key(abc" passes, while "abc" or an empty setting
  // gives an empty cookie.
  if (configured.size() < 4 || configured.compare(0, 4, "key(") != 0) return QString();
  std::string machine;
  StandardBase64Encoder().Base64Encode(GetMachineGuid(), &machine);
  // Set only for a cookie built from the configuration; one found in the secret store returns
  // earlier and leaves the flag alone.
  sessionRefresh_ = true;
  return QString::fromStdString("user-session=" + machine + "-" + configured);
}

void ProfileManagerRequest::Quit() {
  if (stopping_) return;
  // Set before anything is torn down, so a repeated call returns at once and a delayed
  // "disconnect_all" report sees the quit and is dropped.
  stopping_ = true;
  // Every wait ends here and what waited is dropped: nothing is sent after a quit.
  StopTimer();
  if (!waiting_.empty()) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: quit drops " << waiting_.size()
                      << " waiting calls";
  }
  waiting_.clear();
  // Both timers are created in Init, so they are null if the object is destroyed without having
  // been initialized.
  if (drainTimer_ != nullptr) drainTimer_->stop();
  if (notLoggedInTimer_ != nullptr) notLoggedInTimer_->stop();
  MoveTo(MonitoringState::kStopping);
  ReleaseNetworkManager();
}

void ProfileManagerRequest::SetCurrentConnectionStatus(const QString& status) {
  currentConnectionStatus_ = status;
}

void ProfileManagerRequest::RemoteDesktopEnabled(bool enabled) {
  // When Deferred returns true this call ends at once; the lambda calls the method again with the
  // same value, so the state and the event change together, in their turn.
  if (Deferred([this, enabled] { RemoteDesktopEnabled(enabled); })) return;
  VLOG(kLogInfo) << "ProfileManagerRequest: remote desktop connect is enable " << (enabled ? 1 : 0)
                 << " after gui reboot";
  remoteDesktopEnabled_ = enabled;
  Json::Value data(Json::objectValue);
  data["enabled"] = enabled;
  Emit("remote_desktop", data);
}

void ProfileManagerRequest::UpdateUrl(const QString& update_url) {
  // The URL is captured by value, because the work may run after the caller's reference has gone.
  if (Deferred([this, update_url] { UpdateUrl(update_url); })) return;
  VLOG(kLogInfo) << "ProfileManagerRequest: update url " << update_url.toStdString()
                 << " after gui reboot";
  updateUrl_ = update_url.toStdString();
  emit CheckAndModifyUpdateUrlIfNeededSignal(QString::fromStdString(updateUrl_));
}

// ---- Request conventions ----
