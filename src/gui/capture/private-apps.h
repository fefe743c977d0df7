#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// The applications kept private in screen sharing (their windows are left out of window lists
// and masked in frames), those revealed for this session, and the application id found for
// each process id. One per process; the pipe threads, the sharing model's worker and the main
// thread all read it, so every access goes through its lock.
class PrivateApps {
 public:
  static PrivateApps& Instance();

  std::set<std::string> PrivateAppIds() const;
  void SetPrivateAppIds(std::set<std::string> ids);
  std::set<std::string> RevealedAppIds() const;
  void SetRevealedAppIds(std::set<std::string> ids);
  // The private ids that are not revealed: what is hidden from participants now.
  std::set<std::string> HiddenAppIds() const;

  // The application inspection's process-id cache.
  std::optional<std::string> CachedAppId(uint32_t pid) const;
  void CacheAppId(uint32_t pid, const std::string& id);
  void ClearAppIdCache();

 private:
  mutable std::mutex mutex_;
  std::set<std::string> privateAppIds_;
  std::set<std::string> revealedAppIds_;
};
