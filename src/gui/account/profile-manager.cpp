/*
 * Runs the account request client on its own thread and relays statuses both ways. run() builds
 * the client, wires it to this object and publishes it in request_ under requestLock_; actions
 * then reach it as queued signals, and its results return through OutConnectionStatus. Init() must
 * come before Start(), because run() reads the link and the first-boot flag without a lock.
 */
#include "gui/account/profile-manager.h"

#include <QMetaObject>
#include <QNetworkProxy>

#include "common/foundation/log-message.h"
#include "gui/account/profile-manager-request.h"
#include "gui/app/config-manager.h"

ProfileManager::ProfileManager(QObject* parent) : QThread(parent) {
  // Statuses cross threads in queued signals, which copy their Json::Value argument through Qt's
  // meta-type system.
  RegisterJsonMetaType();
  VLOG(kLogVerbose) << "ProfileManager: create";
  // The input controller applies the proxy on every configuration change, from the mirror's
  // start-up replay on, so the proxy is in place before the first ping.
}

ProfileManager::~ProfileManager() {
  VLOG(kLogVerbose) << "ProfileManager: destroy";
  Stop();
}

void ProfileManager::Init(ApplicationIPCServer* core_link, bool first_boot) {
  VLOG(kLogInfo) << "ProfileManagerRequest: initialization of profile manager";
  coreLink_ = core_link;
  firstBoot_ = first_boot;
}

void ProfileManager::Start() {
  // Rearms Stop(), which would otherwise return at once after an earlier stop.
  stopRequested_ = false;
  start(QThread::InheritPriority);
}

void ProfileManager::Stop() {
  if (stopRequested_) return;
  stopRequested_ = true;
  emit InQuitSignal();
  quit();
  // Returns once run() has left its event loop and deleted the client.
  wait();
}

void ProfileManager::ApplyProxySettings() {
  ConfigManager* config = ConfigManager::Instance();
  QNetworkProxy proxy;
  if (config->BoolSetting("proxy", "enabled")) {
    proxy.setType(QNetworkProxy::HttpProxy);
    proxy.setHostName(QString::fromStdString(config->TextSetting("proxy", "hostname")));
    const Json::Value port = config->Setting("proxy", "port");
    // A textual or negative port becomes 0 here instead of making the conversion throw.
    proxy.setPort(port.isUInt64() ? static_cast<quint16>(port.asUInt64()) : 0);
    proxy.setUser(QString::fromStdString(config->TextSetting("proxy", "username")));
    proxy.setPassword(QString::fromStdString(config->TextSetting("proxy", "password")));
  } else {
    // Set explicitly, so that switching the option off replaces a proxy applied earlier.
    proxy.setType(QNetworkProxy::NoProxy);
  }
  QNetworkProxy::setApplicationProxy(proxy);
}

void ProfileManager::InConnectionStatus(const QString& status, const Json::Value& data) {
  emit InConnectionStatusSignal(status, data);
}

void ProfileManager::OutConnectionStatus(const QString& status, const Json::Value& data) {
  // The worker reads the record on its own thread; a status still queued at shut-down, when the
  // client is gone, is only relayed.
  {
    // The lock is held across the post so that run() cannot delete the client between the check
    // and the call. Qt drops a call still queued when its receiver is deleted, so the captured
    // pointer is not used afterwards.
    std::lock_guard<std::mutex> lock(requestLock_);
    if (ProfileManagerRequest* request = request_) {
      QMetaObject::invokeMethod(
          request, [request, status] { request->SetCurrentConnectionStatus(status); },
          Qt::QueuedConnection);
    }
  }
  emit OutConnectionStatusSignal(status, data);
}

void ProfileManager::run() {
  auto* request = new ProfileManagerRequest();
  request->Init(coreLink_, firstBoot_);
  connect(this, &ProfileManager::InConnectionStatusSignal, request,
          &ProfileManagerRequest::InConnectionStatus);
  connect(this, &ProfileManager::InQuitSignal, request, &ProfileManagerRequest::Quit);
  connect(request, &ProfileManagerRequest::OutConnectionStatusSignal, this,
          &ProfileManager::OutConnectionStatus);
  connect(request, &ProfileManagerRequest::CheckAndModifyUpdateUrlIfNeededSignal, this,
          &ProfileManager::CheckAndModifyUpdateUrlIfNeededSignal);
  {
    std::lock_guard<std::mutex> lock(requestLock_);
    request_ = request;
  }
  emit ProfileManagerIsStartSignal();
  exec();
  disconnect(request, nullptr, nullptr, nullptr);
  {
    // Cleared before the delete: once the lock is released, OutConnectionStatus can no longer post
    // to the client.
    std::lock_guard<std::mutex> lock(requestLock_);
    request_ = nullptr;
  }
  delete request;
}
