#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QRect>

#include <json/value.h>

#include "gui/capture/app-inspection.h"

// One window of a private application, found by a scan.
struct PrivateWindowRecord {
  int64_t window = 0;  // the client window
  std::string app_id;
  bool hidden = true;  // not revealed for this session
  int32_t x = 0, y = 0, width = 0, height = 0;  // its frame, desktop pixels
};

// The applications kept private in screen sharing (their windows are masked in frames, left
// out of the lists for participants, and the cursor over them is not passed on), those revealed
// for this session, and the window scans built on them. One per process; it loads the
// configuration mirror's "screen_sharing" section when created and again whenever
// "private_apps" or "hide_notifications" changes there (the mirror's start-up replay included).
// The pipe threads, the sharing model's worker, the input and cursor threads and the main thread
// all read it, so the sets live behind its lock, and no window system call is made while it is
// held.
class PrivateAppsRegistry {
 public:
  static PrivateAppsRegistry& Instance();

  // The "screen_sharing" section of the configuration: "private_apps" entries that are
  // enabled and have a string "id", and "hide_notifications". Revealed ids stay.
  void LoadConfiguration(const Json::Value& screenSharing);
  // Configured ids that are not revealed: what is hidden from participants now.
  std::set<std::string> EffectivePrivateApps() const;
  bool IsRevealed(const std::string& id) const;
  void SetRevealed(const std::string& id, bool revealed);
  void ClearRevealed();
  bool HideNotifications() const;

  // The active window's application is hidden.
  bool IsForegroundAppPrivate() const;
  // The topmost window at (x, y) in root pixels belongs to a hidden application.
  bool IsPointOverPrivateApp(int32_t x, int32_t y) const;
  // Running applications with windows whose id is configured, revealed or not.
  std::vector<ApplicationRecord> RunningPrivateApps() const;
  // Appends the windows of configured applications (records: ordinary application windows
  // only) and the parts of hidden ones that no opaque application window above covers
  // (regions, desktop pixels, not overlapping). Either may be null.
  void ScanPrivateWindows(std::vector<PrivateWindowRecord>* records,
                          std::vector<QRect>* regions) const;
  // The regions alone: what the grabbers mask in every frame.
  std::vector<QRect> PrivateRegions() const;
  // Tests of the frames give the regions themselves; nullopt scans again.
  void SetRegionsForTests(std::optional<std::vector<QRect>> regions);

  // The sets as they are stored.
  std::set<std::string> PrivateAppIds() const;
  void SetPrivateAppIds(std::set<std::string> ids);
  std::set<std::string> RevealedAppIds() const;
  void SetRevealedAppIds(std::set<std::string> ids);
  std::set<std::string> HiddenAppIds() const { return EffectivePrivateApps(); }

  // The application inspection's process-id cache.
  std::optional<std::string> CachedAppId(uint32_t pid) const;
  void CacheAppId(uint32_t pid, const std::string& id);
  void ClearAppIdCache();

 private:
  PrivateAppsRegistry();

  mutable std::mutex mutex_;
  std::set<std::string> privateAppIds_;
  std::set<std::string> revealedAppIds_;
  bool hideNotifications_ = false;
  std::optional<std::vector<QRect>> regionsForTests_;
};

// The earlier name of the registry.
using PrivateApps = PrivateAppsRegistry;

// The application id of the active window; empty when there is none or it is the desktop or a
// panel.
std::string ForegroundApplicationId();

// A snapshot of the private applications' windows, topmost first.
class PrivateWindowList {
 public:
  PrivateWindowList() { PrivateAppsRegistry::Instance().ScanPrivateWindows(&records_, nullptr); }
  const std::vector<PrivateWindowRecord>& Records() const { return records_; }

 private:
  std::vector<PrivateWindowRecord> records_;
};
