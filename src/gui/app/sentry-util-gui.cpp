/*
 * Starts and stops crash reporting as the SaaS flag and the user's preference allow.
 * ApplyPreference records the flag, then calls Initialize or Close, which install or remove the
 * crash handler and create or destroy the uploader. These methods call one another with the mutex
 * already held, which is why it is recursive.
 */
#include "gui/app/sentry-util-gui.h"

#include <sstream>

#include <QCoreApplication>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"
#include "common/foundation/singleton.h"
#include "common/foundation/system-utils.h"
#include "gui/app/config-manager.h"
#include "gui/app/crash-handler-linux.h"
#include "gui/app/crash-report-uploader.h"
#include "gui/app/tls-trust.h"

#ifndef VELNOR_SENTRY_DSN
#define VELNOR_SENTRY_DSN ""
#endif

namespace {

constinit LockedInstance<SentryUtilGui> g_instance;

}  // namespace

SentryUtilGui* SentryUtilGui::Instance() {
  return g_instance.Get([] {
    auto* instance = new SentryUtilGui();
    // Deleted on the main thread at the launcher's stop, whichever thread made it.
    QCoreApplication* app = QCoreApplication::instance();
    // An object can be moved only from the thread it lives in, here the one that creates it, so
    // the move is made before the instance is handed out.
    if (app != nullptr && instance->thread() != app->thread()) {
      instance->moveToThread(app->thread());
    }
    return instance;
  });
}

void SentryUtilGui::DeleteInstance() {
  g_instance.Delete();
}

SentryUtilGui::SentryUtilGui() : dsn_(BuiltInDsn()) {
  VLOG(kLogVerbose) << "SentryUtilGui: create";
}

SentryUtilGui::~SentryUtilGui() {
  VLOG(kLogVerbose) << "SentryUtilGui: destroy";
  Close();
}

std::string SentryUtilGui::BuiltInDsn() {
  return VELNOR_SENTRY_DSN;
}

void SentryUtilGui::SetDsn(const std::string& dsn) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  dsn_ = dsn;
}

void SentryUtilGui::SetTrustedCaFile(const std::string& path) {
  TlsTrust::SetCrashReportCaFile(path);
}

std::string SentryUtilGui::Release() {
  std::ostringstream text;
  text << "velnor-app@" << kClientVersion;
  std::istringstream words(text.str());
  std::string release;
  words >> release;
  return release;
}

std::string SentryUtilGui::EnvironmentFor(const std::string& versionReport) {
  // "SNAPSHOT" itself has eight characters, so the length test only skips a search that could not
  // succeed.
  if (versionReport.size() >= 8 && versionReport.find("SNAPSHOT") != std::string::npos) {
    return "development";
  }
  return "production";
}

std::string SentryUtilGui::DatabasePath() {
  const std::string folder = GetAppDataFolder();
  // No separator is added, so the folder has to end with one. Without a folder the result stays
  // empty instead of becoming a path relative to the working directory.
  return folder.empty() ? std::string() : folder + "sentry/gui";
}

bool SentryUtilGui::IsStarted() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return started_;
}

bool SentryUtilGui::IsSaasMode() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return saasMode_;
}

bool SentryUtilGui::EnabledInPreferences() {
  const Json::Value value = ConfigManager::Instance()->Setting("sentry", "enabled");
  if (value.isNull()) return true;
  // A number counts as a switch: 0 is off, any other value on.
  if (value.isBool() || value.isNumeric()) return value.asBool();
  // Not a value the preferences write: keep reporting off rather than guess consent.
  return false;
}

void SentryUtilGui::ApplyPreference(bool saas, bool notify) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A repeated flag does nothing, not even notify. The first call with false also ends here, since
  // the flag starts as false.
  if (saas == saasMode_) return;
  VLOG(kLogInfo) << "SentryUtilGui: " << (saas ? "in SaaS mode" : "not in SaaS mode");
  // Set before the calls below, because both SignalCanBeEnabled and Initialize read it.
  saasMode_ = saas;
  if (notify) SignalCanBeEnabled();
  if (saas) {
    if (!started_) {
      if (EnabledInPreferences()) {
        Initialize();
      } else {
        VLOG(kLogInfo)
            << "SentryUtilGui: Sentry is disabled in the preferences, it won't be initialized";
      }
    }
  } else if (started_) {
    Close();
  }
}

void SentryUtilGui::Initialize() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Checks every condition again, since callers may come here directly and not through
  // ApplyPreference; a second start while running is ignored.
  if (started_ || !saasMode_ || dsn_.empty()) return;
  if (!EnabledInPreferences()) return;
  VLOG(kLogInfo) << "SentryUtilGui: initializing Sentry";

  CrashReportOptions options;
  options.release = Release();
  options.environment = EnvironmentFor(GetVersionAndArch());
  options.folder = DatabasePath();
  // A handler that cannot be installed has logged why; pending reports still go out.
  CrashHandlerLinux::Install(options);
  // The uploader gets its own copy of the DSN and folder settings at this point, so a later SetDsn
  // has no effect on it until reporting is restarted.
  uploader_ = std::make_unique<CrashReportUploader>(CrashUploadSettings{dsn_, options.folder});
  uploader_->SendPending();
  started_ = true;
}

void SentryUtilGui::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Makes a repeated Close harmless, including the one from the destructor.
  if (!started_) return;
  VLOG(kLogInfo) << "SentryUtilGui: closing Sentry";
  started_ = false;
  CrashHandlerLinux::Uninstall();
  uploader_.reset();  // lets uploads in flight finish, briefly
}

void SentryUtilGui::LogFilePathUpdated() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!started_ || !saasMode_) return;
  VLOG(kLogInfo) << "SentryUtilGui: log file path updated, Sentry will be reinitialized";
  // Close has to come first, as Initialize returns at once while started_ is set. Initialize reads
  // the preference again, so reporting stays off if the user has disabled it meanwhile.
  Close();
  Initialize();
}

void SentryUtilGui::SignalCanBeEnabled() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  VLOG(kLogInfo) << "SentryUtilGui: signaling to configuration dialog that Sentry "
                 << (saasMode_ ? "can be enabled" : "is always disabled");
  // Emitted with the lock held: a directly connected slot may call back into this object on the
  // same thread, but must not wait for another thread that needs the lock.
  emit SentryCanBeEnabledSignal(saasMode_);
}
