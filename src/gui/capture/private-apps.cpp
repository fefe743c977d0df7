/*
 * Keeps which applications are private and which of those are revealed, and answers questions
 * about windows from the two sets. Configuration arrives from the ConfigManager mirror and
 * replaces the stored ids as a whole, while revealed ids change through their own setters. Queries
 * take a copy under the mutex and do their window work after releasing it. The mutex is not
 * recursive, so a method holding it must not call another that locks.
 */
#include "gui/capture/private-apps.h"

#include <algorithm>

#include "gui/app/config-manager.h"

namespace {

// Accepts booleans and numbers, so 1 enables and 0 does not. Any other type, the string "true"
// included, counts as off.
bool Enabled(const Json::Value& value) {
  if (value.isBool()) return value.asBool();
  if (value.isNumeric()) return value.asDouble() != 0.0;
  return false;
}

}  // namespace

PrivateAppsRegistry& PrivateAppsRegistry::Instance() {
  // Built on the first call, which also subscribes to the mirror and loads its current section.
  static PrivateAppsRegistry instance;
  return instance;
}

PrivateAppsRegistry::PrivateAppsRegistry() {
  ConfigManager* mirror = ConfigManager::Instance();
  // Runs on the mirror's (main) thread, as the mirror emits.
  QObject::connect(mirror, &ConfigManager::ConfigurationUpdatedSignal, mirror,
                   [this, mirror](const Json::Value& record) {
                     if (!record.isObject() || record["configuration_type"] != "screen_sharing") {
                       return;
                     }
                     const Json::Value& key = record["configuration_key"];
                     if (key != "private_apps" && key != "hide_notifications") return;
                     // The record merely triggers the reload. The whole section is read again, so
                     // an entry that was removed or disabled drops out of the set.
                     LoadConfiguration(mirror->Configuration()["screen_sharing"]);
                   });
  // Whatever the mirror holds already: created after its replay, the registry still knows it.
  LoadConfiguration(mirror->Configuration()["screen_sharing"]);
}

void PrivateAppsRegistry::LoadConfiguration(const Json::Value& screenSharing) {
  std::set<std::string> ids;
  // A section that is not an object yields a null value here, which leaves no private ids and
  // notifications not hidden.
  const Json::Value entries =
      screenSharing.isObject() ? screenSharing["private_apps"] : Json::Value();
  if (entries.isArray() || entries.isObject()) {
    // Iterating an object visits its values and ignores its keys, so both layouts load alike. An
    // entry without "enabled" is skipped.
    for (const Json::Value& entry : entries) {
      if (!entry.isObject() || !Enabled(entry.get("enabled", false))) continue;
      const Json::Value& id = entry["id"];
      if (id.isString()) ids.insert(id.asString());
    }
  }
  const bool hide = screenSharing.isObject() && Enabled(screenSharing.get("hide_notifications", false));
  // Parsing is finished by now; the lock covers just the replacement, so readers see the ids and
  // the flag change together.
  std::lock_guard<std::mutex> lock(mutex_);
  privateAppIds_ = std::move(ids);
  hideNotifications_ = hide;
}

std::set<std::string> PrivateAppsRegistry::EffectivePrivateApps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<std::string> ids;
  for (const std::string& id : privateAppIds_) {
    // With a and b configured and b revealed, the result is a alone. A revealed id that is not
    // configured has no effect.
    if (revealedAppIds_.count(id) == 0) ids.insert(id);
  }
  return ids;
}

bool PrivateAppsRegistry::IsRevealed(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return revealedAppIds_.count(id) != 0;
}

// The id need not be configured: it is kept and takes effect if the application becomes private
// later. Repeating a call changes nothing.
void PrivateAppsRegistry::SetRevealed(const std::string& id, bool revealed) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (revealed)
    revealedAppIds_.insert(id);
  else
    revealedAppIds_.erase(id);
}

void PrivateAppsRegistry::ClearRevealed() {
  std::lock_guard<std::mutex> lock(mutex_);
  revealedAppIds_.clear();
}

bool PrivateAppsRegistry::HideNotifications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hideNotifications_;
}

bool PrivateAppsRegistry::IsForegroundAppPrivate() const {
  // The window lookup happens before EffectivePrivateApps takes the lock. An unknown application
  // has an empty id and counts as not private.
  const std::string id = ForegroundApplicationId();
  return !id.empty() && EffectivePrivateApps().count(id) != 0;
}

std::vector<ApplicationRecord> PrivateAppsRegistry::RunningPrivateApps() const {
  // Filters by the configured ids rather than the effective ones, so a revealed application stays
  // in the list.
  const std::set<std::string> configured = PrivateAppIds();
  std::vector<ApplicationRecord> running = ListApplicationsWithWindows();
  running.erase(std::remove_if(running.begin(), running.end(),
                               [&](const ApplicationRecord& r) {
                                 return configured.count(r.id) == 0;
                               }),
                running.end());
  return running;
}

std::vector<QRect> PrivateAppsRegistry::PrivateRegions() const {
  {
    // The lock ends with this block because ScanPrivateWindows takes the same mutex; holding it
    // across the call would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (regionsForTests_) return *regionsForTests_;
  }
  std::vector<QRect> regions;
  ScanPrivateWindows(nullptr, &regions);
  return regions;
}

void PrivateAppsRegistry::SetRegionsForTests(std::optional<std::vector<QRect>> regions) {
  std::lock_guard<std::mutex> lock(mutex_);
  regionsForTests_ = std::move(regions);
}

std::set<std::string> PrivateAppsRegistry::PrivateAppIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returned by value, so the caller can iterate without the lock while another thread replaces
  // the set.
  return privateAppIds_;
}

// Holds until the next LoadConfiguration, which replaces the set with the configured ids.
void PrivateAppsRegistry::SetPrivateAppIds(std::set<std::string> ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  privateAppIds_ = std::move(ids);
}

std::set<std::string> PrivateAppsRegistry::RevealedAppIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return revealedAppIds_;
}

void PrivateAppsRegistry::SetRevealedAppIds(std::set<std::string> ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  revealedAppIds_ = std::move(ids);
}

// The cache belongs to the application inspection, so these three calls do not take the registry's
// mutex.
std::optional<std::string> PrivateAppsRegistry::CachedAppId(uint32_t pid) const {
  return CachedApplicationId(pid);
}

void PrivateAppsRegistry::CacheAppId(uint32_t pid, const std::string& id) {
  CacheApplicationId(pid, id);
}

void PrivateAppsRegistry::ClearAppIdCache() { DropApplicationIdCache(); }
