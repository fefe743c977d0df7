#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QObject>
#include <QRect>
#include <QString>

#include "gui/capture/sharing-model.h"
#include "gui/capture/sharing-types.h"

class GrabManager;

// The border drawn around one extra share. The overlays make them (they sit above capture),
// through the factory the owner installs.
class ExtraShareBorder {
 public:
  virtual ~ExtraShareBorder() = default;
  // "Desktop", "Window", "ScreenArea"; anything else turns the border off.
  virtual void SetGrabMode(const QString& mode) = 0;
  virtual void UpdateGeometry(const DesktopGeometry& geometry,
                              const SharableResourceDescription& resource) = 0;
  virtual void Hide() = 0;
};
using ExtraShareBorderFactory = std::function<std::unique_ptr<ExtraShareBorder>()>;

// "screen", "window", "area"; any other kind gives "screen".
std::string ExtraShareKindName(ResourceKind kind);
// A window: its application's name; a screen or an area: the screen's number from 1.
std::string ExtraShareLabel(ResourceKind kind, int64_t index);
// The local share id inside a stream id of the core: the text after the first "-screen-".
std::string ScreenSuffixOfShareId(const std::string& text);

// The screens, windows and areas shared beside the main share. Each extra share has an id (s1,
// w2, a3), its own grabber manager serving "Velnor_Grabber_CP_<id>" into the frame segment
// "velnor_grab_sm_<id>" that the core prepared, and its own border. Lives on the main thread;
// the share map is touched only there. The stop and flag calls may come from any thread and
// then post themselves there; the descriptions the grabbers report are read from the input
// threads under a lock.
class ExtraScreenGrabs : public QObject, public ExtraSharesControl {
  Q_OBJECT

 public:
  struct ShareRecord {
    std::string share_id;
    std::string kind;
    int64_t index = -1;
    QRect rect;
  };

  static ExtraScreenGrabs* Instance();

  // Installed once by the owner before shares start; without one a share has no border.
  void SetBorderFactory(ExtraShareBorderFactory factory);

  bool AddShare(ResourceKind kind, int64_t index, const QRect& rect);
  bool ShareArea(int64_t screen_index, const QRect& rect);
  bool ToggleScreen(int64_t screen_index);
  bool ToggleWindow(int64_t window_handle);

  bool IsScreenShared(int64_t screen_index) override;
  bool IsWindowShared(int64_t window_handle);
  std::string FindShareId(ResourceKind kind, int64_t index) const;
  int ShareOrdinal(ResourceKind kind, int64_t index) const;
  int ScreenShareOrdinal(int64_t index) const { return ShareOrdinal(ResourceKind::kScreen, index); }
  int WindowShareOrdinal(int64_t index) const { return ShareOrdinal(ResourceKind::kWindow, index); }
  int AreaShareOrdinal(int64_t index) const {
    return ShareOrdinal(ResourceKind::kScreenArea, index);
  }
  bool OldestShare(ShareRecord* record) const;
  // The most recently added extra share; false when there is none.
  bool LastShare(ShareRecord* record) const;
  int Count() const { return static_cast<int>(shares_.size()); }

  void StopShare(const std::string& share_id);
  void StopShareById(const std::string& share_id) { StopShare(share_id); }
  void StopScreenShare(int64_t screen_index) override;
  void StopWindowShare(int64_t window_handle) override;
  void StopAreaShares(int64_t screen_index);
  void StopAll();
  void SetShowSharedAreaBorder(bool show);
  void SetShowMice(bool show);

  // Any thread.
  bool GetDescription(const std::string& share_id, SharableResourceDescription* description);
  std::string ShareIdAt(double x, double y);

 signals:
  void CountChangedSignal();
  void ExtraGeometrySignal(QString share_id, DesktopGeometry desktop_geometry,
                           SharableResourceDescription resource);
  void ExtraRemovedSignal(QString share_id);

 private:
  struct ExtraShare {
    ResourceKind kind = ResourceKind::kScreen;
    int64_t index = -1;
    int32_t sequence = 0;
    std::unique_ptr<GrabManager> grab_manager;
    std::unique_ptr<ExtraShareBorder> border;
    QRect rect;
  };

  ExtraScreenGrabs();
  ~ExtraScreenGrabs() override;
  // True when the call was posted to the object's thread instead of running here.
  bool PostedToOwnThread(std::function<void()> call);
  bool AcceptableWindow(int64_t window) const;
  // The oldest or the newest extra share.
  bool EdgeShare(ShareRecord* record, bool newest) const;
  void StartShare(const std::string& share_id, ResourceKind kind, int64_t index,
                  std::unique_ptr<GrabManager> manager);
  void RefreshShareBorder(ExtraShare& share);
  void OnShareGeometry(const std::string& share_id, const DesktopGeometry& geometry,
                       const SharableResourceDescription& description);
  void SendStopped(const std::string& share_id);

  std::map<std::string, ExtraShare> shares_;
  int32_t nextShareNumber_ = 1;
  bool showBorder_ = false;
  bool showMice_ = true;
  ExtraShareBorderFactory borderFactory_;
  std::mutex mutex_;  // the descriptions
  std::map<std::string, SharableResourceDescription> descriptions_;
};
