#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QRect>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/sync-objects.h"
#include "gui/capture/sharing-info.h"
#include "gui/capture/sharing-types.h"

class GrabManager;
class PresenceState;
class WindowEnumerator;

// One queued request to the sharing model.
struct SharingCommand {
  std::string type;
  Json::Value arguments{Json::objectValue};
  SyncEvent* completion = nullptr;  // owned by the waiting caller
};

// The extra shares' registry (ExtraScreenGrabs) as the main share needs it: no extra share may
// show what becomes the main share. Called from the worker thread.
class ExtraSharesControl {
 public:
  virtual ~ExtraSharesControl() = default;
  virtual void StopScreenShare(int64_t screen_index) = 0;
  virtual void StopWindowShare(int64_t window_handle) = 0;
  // The screen is shown by an extra share (main thread).
  virtual bool IsScreenShared(int64_t screen_index) = 0;
};

// What the local user's main share is: a screen, a portion of a screen, a window or nothing.
// Every request becomes a SharingCommand, queued and run one at a time on the worker thread
// "SharedResourceManager", which drives the main grabber manager, tells the core (statistics,
// sharing state) and emits the state to the widgets.
//
// The owner (the tray application) constructs it on the main thread, calls the Set* wiring,
// Start, then attaches its GrabManager before posting anything; at shutdown StopWorker.
class SharedResourceManager : public QObject {
  Q_OBJECT

 public:
  explicit SharedResourceManager(QObject* parent = nullptr);
  ~SharedResourceManager() override;

  // Once: false on a second call. Connects the presence object's FirstUserHasJoinedSignal.
  bool Start();
  // Ends the worker after the command it runs; queued commands are never run, and callers
  // still waiting for one are released.
  void StopWorker();

  void SetGrabManager(GrabManager* manager);
  void SetShareGrabber(MainShareGrabber* grabber);  // not owned; null: no grabber manager
  // Not owned. The worker reads its session id and hands it the sharing state; Start connects
  // its FirstUserHasJoinedSignal.
  void SetPresence(PresenceState* presence) { presence_.store(presence); }
  void SetExtraShares(ExtraSharesControl* extra_shares);

  void SetSourceAvailable(bool available);
  // The shared screen follower moves a following share (nothing when it does not follow).
  void FollowToScreen(int screen_index);
  // An extra share already shows that screen.
  bool IsScreenSharedAsExtra(int64_t screen_index) const;
  void BroadcastCurrentState();

  WindowEnumerator* Windows() const { return windows_; }

  // The position of the first screen of `geometry` that holds the cursor; -1 when none does or
  // the cursor cannot be read.
  static int ScreenUnderCursor(const DesktopGeometry& geometry);

 public slots:
  // -2 follows the mouse from the screen under the cursor.
  void ChangeSharedScreen(int screen_index, bool sync = false);
  void ChangeSharedScreenArea(int screen_index, QRect selection_rectangle, bool sync = false);
  void ChangeSharedWindow(long long window_index, bool sync = false);
  void ShareNothing();
  void ShareNothingFromPeer();
  void SwitchToShareNothingIfNeeded();
  void SwitchToSharePrimaryScreen();
  void GetCurrentStateAndSendToGui();
  void GetAllSharingInformationAndSendToGui();
  void GetCurrentStateAndSendToPeer(QString requester_session_token, int size);
  void GetAllSharingInformationAndSendToPeer(QString requester_session_token, int size);
  void ReportToCli(QString request_id, bool sources, bool presenting, bool portal);

 signals:
  void CurrentSharingStateSignal(Json::Value state);
  void AllSharingInformationSignal(Json::Value data);
  void OutSetAudioInputMutedSignal(bool is_muted, bool by_user);

 private slots:
  void FirstUserHasJoined();

 private:
  void PostCommand(SharingCommand command);
  // Posts and waits for the worker to finish the command; without a worker, only posts.
  void PostCommandAndWait(SharingCommand command);
  void RunCommand();
  void Execute(const SharingCommand& command);

  void ShareScreenEffect(int64_t index, SyncEvent* completion, bool follow);
  void ShareAreaEffect(int64_t index, const QRect& rectangle, SyncEvent* completion);
  void ShareWindowEffect(int64_t window, SyncEvent* completion);
  void FollowMouseEffect(SyncEvent* completion);
  void ShareNothingEffect(bool from_peer);
  void BroadcastEffect();
  void UpdatePresenceSharingState();
  void SendScreenStatistic(const std::string& kind, int64_t index, const std::string& failure);
  std::string SessionId();
  bool PeerIconWidthAccepted(const char* request, int size);

  MainShareGrabber* Grabber() const { return info_.Grabber(); }

  WindowEnumerator* windows_;  // a child of this object
  std::atomic<bool> sourceAvailable_{true};
  SharingInfo info_;  // the cached geometry lives here; worker only
  std::vector<std::unique_ptr<GrabManagerShareGrabber>> grabManagers_;

  std::deque<SharingCommand> queue_;
  std::condition_variable queueChanged_;
  std::mutex queueMutex_;  // the queue and the stop transitions
  std::thread worker_;
  std::atomic<bool> stop_{true};
  bool started_ = false;

  std::atomic<PresenceState*> presence_{nullptr};
  std::atomic<ExtraSharesControl*> extraShares_{nullptr};
};

// Platform part (sharing-model-linux.cpp).
// The cursor position in desktop coordinates; false when it cannot be read.
bool ReadCursorPosition(int32_t* x, int32_t* y);
// Asks the window manager to raise and focus the window.
void BringWindowToForeground(int64_t window);
