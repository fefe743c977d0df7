#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include <json/value.h>

#include "common/foundation/ipc-server.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/stopwatch.h"
#include "common/foundation/timer-event.h"
#include "common/platform/x11/desktop-geometry.h"
#include "gui/input/held-inputs.h"
#include "gui/input/input-event.h"

class ApplicationIPCServer;
class DesktopChangeObserver;
class InputHandler;

// The entry of remote control: serves "Velnor_InputMessage_CP", where the core writes one
// {"type":"message_event","data":{event}} per keyboard or mouse event of a participant. Each
// event is read once into an InputEvent, mapped onto the share, turned into overlay signals
// (drawing, eraser, spotlight, cursors) or, for real input, arbitrated by the input token and
// queued on the input handler. The same object judges the local user's own input
// (HandleLocalUserEvent).
//
// Threads: the pipe's client threads, the main thread (slots, UpdateMetrics), the worker
// "InputMessageIPCServer" (token expiries), the hook thread (local events) and the timer
// threads, which only queue work or emit. One state mutex guards everything but the command
// queue; nothing waits for the main thread while holding it.
class InputMessageIPCServer : public QObject, public IPCServer {
  Q_OBJECT

 public:
  // Action flags of the token holder.
  enum ActionFlag : uint32_t {
    kMoved = 0x01,
    kButtonPressed = 0x02,
    kButtonReleased = 0x04,
    kWheel = 0x08,
    kKeyPressed = 0x10,
    kKeyReleased = 0x20,
    kCharacterTyped = 0x40,
  };

  // How participants' real input is admitted: by the token the core assigns ("token"), by
  // acting while the holder is idle ("synchronized"), or not at all (any other text).
  enum class InputModeKind { kNone, kToken, kSynchronized };

  static constexpr uint32_t kDefaultHoldTimeoutMs = 2000;
  static constexpr uint32_t kMoveTimeoutMs = 500;
  static constexpr uint32_t kForceTimeoutMs = 5000;

  InputMessageIPCServer();
  ~InputMessageIPCServer() override;

  bool Init(DesktopChangeObserver* desktop_observer, InputHandler* input_handler,
            ApplicationIPCServer* application_server);
  void StopWorker();

  bool HandleConnectionMessage(PipeHandle client) override;
  // A participant's event, the "data" of a message: read once, then judged typed.
  void HandleInputEvent(const Json::Value& event);
  void UpdateMetrics(const DesktopGeometry& geometry, const SharableResourceDescription& shared);

  // The local user's side. `verdict` comes in as "default" or "local_user_has_token". The
  // hooks' JSON is read once (ReadLocalUserEvent).
  void HandleLocalUserEvent(const Json::Value& event, std::string* verdict);
  void HandleLocalUserEvent(const LocalUserEvent& event, std::string* verdict);
  void FakeEventStarted();
  void FakeEventEnded();
  void EmitLocalCursorPosition();

  // Shortened timeouts for tests: the move, release and force timeouts in milliseconds.
  void SetTimeoutsForTesting(uint32_t move_ms, uint32_t release_ms, uint32_t force_ms);
  // How many participants' records the arbitration keeps, for tests of its bounds.
  size_t ParticipantRecordsForTesting() const;

 public slots:
  void InputMode(QString input_mode);
  void InputSynchronizedModeTimeout(unsigned int input_synchronized_mode_timeout);
  void ChangeDesktopName(QString desktop_name);
  void ChangeInputTokenOwner(const QString& session_token, bool token_moving);
  void InteractionModeChanged(const QString& session_token, Json::Value interaction_mode);
  void HostInteractionChanged(Json::Value interaction_mode);
  // The participants' state on this pipe, from the Application pipe's participant messages;
  // their privileges are the application server's roster's.
  void AddRemoteUser(Json::Value user_description);
  void RemoveRemoteUser(const QString& session_token);
  void RemoveAllRemoteUsers();

 signals:
  void ChangeInputTokenOwnerSignal(QString session_token, QString old_session_token,
                                   bool token_moving);
  void ChangeCursorSignal(QString session_token, QString type);
  void MovePeerMouseSignal(QString session_token, double x, double y);
  void SteeringPeerSignal(QString session_token, QString username, QString color);
  void AddSpotlightSignal(QString session_token, int btn, double x, double y);
  void InteractionModeChangedSignal(QString session_token, Json::Value interaction_mode);
  void PeerShareSignal(QString session_token, QString share_id);
  void DrawSignal(QString session_token, int x, int y);
  void EraseDrawingSignal(QString session_token, int x, int y);
  void EraseWholeDrawingSignal(QString session_token);
  void EraseAllDrawingsSignal();
  void ShowEraserSignal(QString session_token, bool show_eraser);
  void StopDrawingSignal(QString session_token);
  void DrawGrabInputSignal(bool grab);
  void EscapeCurrentInteractionMode();

 private:
  // What the arbitration remembers of one participant between events.
  struct ParticipantInput {
    // The last "interaction_mode"."type" seen; none after the host's mode changes.
    std::optional<std::string> interactionType;
    bool leftDrawDown = false;       // the pen is down
    bool rightDrawDown = false;      // the eraser is down
    std::string share;               // the extra share last targeted; empty for the main share
    std::optional<InputEvent> lastControlPointer;  // the last pointer event in control mode
  };

  // The worker's work: the token's expiries, posted by their timers.
  enum class WorkerCommand { kTokenTimeout, kTokenTimeoutForceFakeEvent, kStop };
  // The local pointer's last position, primary-screen pixels.
  struct LocalPosition {
    double x = 0;
    double y = 0;
  };

  void PushCommand(WorkerCommand command);
  void RunWorker();
  void HandleParticipantEvent(InputEvent event);

  // The steps of a participant's event (under the state mutex).
  void EndDrawingOnFocusOut(const std::string& token);
  // The share the event targets; false when it is none we know.
  bool SelectTarget(const InputEvent& event, const std::string& token,
                    SharableResourceDescription* target);
  struct PrimaryPoint {  // desktop pixels, the primary screen's top-left corner at (0, 0)
    float x;
    float y;
  };
  // Sets the event's pixel positions and returns the one on the desktop.
  PrimaryPoint MapPosition(const SharableResourceDescription& target, InputEvent* event) const;
  void FollowParticipantPointer(const std::string& token, PrimaryPoint point, InputEvent* event);
  // Spotlight and drawing events end here (true); control events go on as real input.
  bool HandleOverlayEvent(const std::string& token, PrimaryPoint point, const InputEvent& event);
  void HandleDrawEvent(const std::string& token, const InputEvent& event, int x, int y);
  void AdmitRealInput(const InputEvent& event, const std::string& token,
                      const SharableResourceDescription& target);

  // Input token (under the state mutex).
  void SetTokenOwner(const std::string& token);
  void MarkTokenMoving(const std::string& token);
  void ReleaseHeldInput();
  void ReleaseLocalHeldInput();
  void RestartTokenTimeout(uint32_t milliseconds);
  void StopTokenTimers();
  void RememberPointerEvent(const InputEvent& event);
  void ReplayLastPointerPosition(const std::string& token);
  // The participant taking the input gets the clipboard on this pipe thread, once the state
  // mutex is released (the switch waits for the core and the GUI thread); the event's input
  // is held back until then, so that a paste finds the new content.
  void SetClipboardOwner(const std::string& token);
  void SwitchClipboardOwnerUnlocked();
  void PostClipboardOwner(const std::string& token);
  void HandleTokenModeEvent(const InputEvent& event);
  void HandleSynchronizedModeEvent(const InputEvent& event);
  // Whether the event is replayed, after taking or keeping the token for it.
  bool TakeSynchronizedPointer(const InputEvent& event);
  bool TakeSynchronizedKey(const InputEvent& event);
  void OnTokenTimeout();
  void OnTokenTimeoutForceFakeEvent();
  bool IsSettled() const;
  bool CanTakeToken() const;
  void SetOnly(uint32_t clear, uint32_t set);
  void SignalOwner();

  // Local user (under the state mutex).
  bool HandleHostDrawing(const LocalUserEvent& local, std::string* verdict);
  void TrackLocalHeldInput(const InputEvent& event);
  void UpdateCursorLocalUser(double x, double y);
  bool IsInsideSharedArea(int x, int y) const;
  bool IsOnOwnWindow(float x, float y);
  void StopGrabbing();
  // The first screen holding (x, y) makes it the last local position; false when none does.
  bool MoveLocalPointer(float x, float y);
  void AddVirtualPosition(InputEvent* event, double x_primary, double y_primary) const;
  void SetLastLocalPosition(double x, double y) { lastLocalPosition_ = LocalPosition{x, y}; }

  void Enqueue(InputCommand command);
  void RefuseUnknownParticipant(const std::string& token);

  mutable std::mutex mutex_;  // the state mutex
  std::string pendingClipboardOwner_;                           // under mutex_
  std::vector<InputCommand> heldBack_;                          // under mutex_
  DesktopChangeObserver* desktopObserver_ = nullptr;
  InputHandler* inputHandler_ = nullptr;
  ApplicationIPCServer* applicationServer_ = nullptr;

  InputModeKind inputMode_ = InputModeKind::kNone;
  uint32_t holdTimeout_ = kDefaultHoldTimeoutMs;
  uint32_t moveTimeout_ = kMoveTimeoutMs;
  uint32_t releaseTimeout_ = 400;
  std::string desktopName_;

  std::string owner_;
  std::string previousOwner_;
  uint32_t actionFlags_ = 0;
  HeldInputs held_;
  std::optional<InputEvent> lastPointerEvent_;
  bool ownerChanged_ = true;
  TimerEvent tokenTimer_;
  TimerEvent forceTimer_;

  std::optional<LocalPosition> lastLocalPosition_;
  bool localEventsPass_ = true;
  bool hostDrawing_ = false;
  bool hostErasing_ = false;
  bool hostGrabbing_ = false;
  uint32_t lastGrabCheck_ = 0;
  TimerEvent throttleTimer_;
  Stopwatch stopwatch_;

  SharableResourceDescription shared_;
  std::vector<SharableResourceDescription> screens_;
  int32_t virtualWidth_ = 0;
  int32_t virtualHeight_ = 0;
  int32_t primaryOffsetX_ = 0;
  int32_t primaryOffsetY_ = 0;

  Json::Value hostInteractionMode_;
  std::map<std::string, ParticipantInput> participants_;  // by session token, known ones only
  // Unknown tokens already logged, each once; bounded like the log lines about them.
  static constexpr size_t kMaximumRefusedTokens = 32;
  static constexpr size_t kMaximumShownToken = 64;
  std::set<std::string> refusedTokens_;

  std::thread worker_;
  std::atomic<bool> stopped_{true};
  std::mutex queueMutex_;
  std::condition_variable queueCondition_;
  std::deque<WorkerCommand> commands_;
};
