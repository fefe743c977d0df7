#include "gui/capture/private-apps.h"

#include "gui/capture/app-inspection.h"

PrivateApps& PrivateApps::Instance() {
  static PrivateApps instance;
  return instance;
}

std::set<std::string> PrivateApps::PrivateAppIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return privateAppIds_;
}

void PrivateApps::SetPrivateAppIds(std::set<std::string> ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  privateAppIds_ = std::move(ids);
}

std::set<std::string> PrivateApps::RevealedAppIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return revealedAppIds_;
}

void PrivateApps::SetRevealedAppIds(std::set<std::string> ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  revealedAppIds_ = std::move(ids);
}

std::set<std::string> PrivateApps::HiddenAppIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<std::string> ids;
  for (const std::string& id : privateAppIds_) {
    if (revealedAppIds_.count(id) == 0) ids.insert(id);
  }
  return ids;
}

std::optional<std::string> PrivateApps::CachedAppId(uint32_t pid) const {
  return CachedApplicationId(pid);
}

void PrivateApps::CacheAppId(uint32_t pid, const std::string& id) { CacheApplicationId(pid, id); }

void PrivateApps::ClearAppIdCache() { DropApplicationIdCache(); }
