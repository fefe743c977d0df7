#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <QImage>

#include <json/value.h>

#include "gui/capture/sharing-types.h"

class GrabManager;
class WindowEnumerator;

// The main share's grabber manager as the sharing model drives and reads it. GrabManager
// answers through GrabManagerShareGrabber; every call is safe while the manager has no back-end.
class MainShareGrabber {
 public:
  virtual ~MainShareGrabber() = default;
  virtual int32_t GetGrabType() = 0;
  virtual GrabMode GetGrabMode() = 0;  // kGrabModeUnknown (-1) without a back-end
  virtual bool GetDesktopGeometry(DesktopGeometry* geometry) = 0;
  virtual int64_t GetSharedScreenIndex() = 0;  // -1 unless the mode is Desktop
  virtual int64_t GetSharedWindowIndex() = 0;  // -1 unless the mode is Window
  virtual int64_t GetSharedAreaIndex() = 0;    // -1 unless the mode is ScreenArea
  virtual bool IsFollowMouse() = 0;
  virtual void SetFollowMouse(bool follow) = 0;
  virtual void SetGrabMode(GrabMode mode) = 0;
  virtual void ShareScreen(int64_t index) = 0;
  virtual void ShareWindow(int64_t window) = 0;
  // Right and bottom inclusive.
  virtual void ShareScreenArea(int64_t screen_index, int32_t left, int32_t top, int32_t right,
                               int32_t bottom) = 0;
};

class GrabManagerShareGrabber final : public MainShareGrabber {
 public:
  explicit GrabManagerShareGrabber(GrabManager* manager) : manager_(manager) {}
  int32_t GetGrabType() override;
  GrabMode GetGrabMode() override;
  bool GetDesktopGeometry(DesktopGeometry* geometry) override;
  int64_t GetSharedScreenIndex() override;
  int64_t GetSharedWindowIndex() override;
  int64_t GetSharedAreaIndex() override;
  bool IsFollowMouse() override;
  void SetFollowMouse(bool follow) override;
  void SetGrabMode(GrabMode mode) override;
  void ShareScreen(int64_t index) override;
  void ShareWindow(int64_t window) override;
  void ShareScreenArea(int64_t screen_index, int32_t left, int32_t top, int32_t right,
                       int32_t bottom) override;

 private:
  GrabManager* manager_;
};

// The sharing documents: what the local user shares and what could be shared, as JSON for the
// widgets, the core, the participants and the command-line tool, and the messages that carry
// them to the core on "Velnor_Service_CP". Built from live data on the sharing model's worker
// thread, one at a time; never on the window list's thread (the window list waits for it).
class SharingInfo {
 public:
  // Icon widths: the widgets, the broadcast to the core, the command-line report.
  static constexpr int kWidgetIconWidth = 128;
  static constexpr int kBroadcastIconWidth = 20;
  static constexpr int kCliIconWidth = 16;
  // Icon widths a participant may ask for.
  static constexpr int kMinPeerIconWidth = 1;
  static constexpr int kMaxPeerIconWidth = 1024;

  SharingInfo(WindowEnumerator* windows, const std::atomic<bool>* source_available);

  // Null: no grabber manager (every mode reads as "Unknown").
  void SetGrabber(MainShareGrabber* grabber) { grabber_.store(grabber); }
  MainShareGrabber* Grabber() const { return grabber_.load(); }

  // A fresh desktop geometry into the cache; false, keeping the cache, without a grabber or on
  // a failed read. Every document that reads the geometry refreshes the cache too.
  bool RefreshDesktopGeometry();
  const DesktopGeometry& CachedGeometry() const { return cachedGeometry_; }

  // Who reads a document: the local widgets and tool see every window; what goes to the core
  // reaches the session's participants, and leaves out the windows of private applications.
  enum class Audience { kLocal, kParticipants };

  Json::Value BuildGrabInfo();
  // False when the document does not exist (no geometry, or no shareable window).
  bool BuildScreensJson(Json::Value* screens);
  bool BuildWindowsJson(int icon_width, Audience audience, Json::Value* windows);
  Json::Value BuildCurrentState(int icon_width, Audience audience);
  Json::Value BuildAllSharingInformation(int icon_width);

  // The messages to the core. Failures are logged; nothing is retried.
  void SendSharingStateChanged();
  void SendSharingStateToPeer(const std::string& to, int icon_width);
  void SendAllSharingInformationToPeer(const std::string& to, int icon_width);
  // {"type":"send_statistics","data":{"type": kind,"data": values}}.
  void SendStatistic(const std::string& kind, const Json::Value& values,
                     const std::string& failure_text);
  void SendCliReport(const std::string& id, bool sources, bool presenting, bool portal);

  // A window icon as the documents carry it: scaled to `width` (height in proportion), PNG,
  // base64. Empty for an empty picture.
  static std::string EncodeIcon(const QImage& icon, int width);
  // Whether the window belongs to an application kept private from participants (configured
  // private and not revealed for this session).
  static bool IsPrivateWindow(int64_t window);
  // 0 "None", 1 "Default", 2 "Windows 8 Duplication API", 3 "Windows 10 Graphics Capture
  // API", else "Unknown".
  static std::string GrabTypeName(int32_t type);

 private:
  bool ReadGeometry(MainShareGrabber* grabber, DesktopGeometry* geometry);
  Json::Value BuildCliSources(bool portal);
  Json::Value BuildCliShare(bool presenting);

  WindowEnumerator* windows_;
  const std::atomic<bool>* sourceAvailable_;
  std::atomic<MainShareGrabber*> grabber_{nullptr};
  DesktopGeometry cachedGeometry_;
};
