#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "common/foundation/ipc-server.h"
#include "common/foundation/timer-event.h"
#include "gui/session/video-frame.h"

class WebcamFrameSource;

// The camera engine behind one session hub: serves the hub's renderer pipe (registrations,
// unregistrations, voice scores from the core), keeps four display slots and a hidden list,
// elects the active speaker, and while pulling, every 40 ms on its timer thread, asks each
// camera on screen for a frame and hands the hub a VideoFrameCollection. A tick reads the
// replies to the requests that the previous tick sent, all four together, once its callback
// had read the segments: the round trips run in the period, not in the tick, and a picture
// shown is the one the core wrote a period earlier.
//
// Lock order: the timer's mutex, then lock_, then whatever the frame callback takes. Signals are
// emitted under lock_ from the pipe's threads; receivers on the main thread get them queued.
class VideoConferencingRenderer : public QObject, public IPCServer {
  Q_OBJECT

 public:
  using FrameCallback = std::function<void(const VideoFrameCollection&)>;
  // Whole seconds since the epoch.
  using Clock = std::function<int64_t()>;

  explicit VideoConferencingRenderer(bool native_client);
  ~VideoConferencingRenderer() override;

  // Starts serving the renderer pipe and prepares (does not start) the frame timer.
  void Init(FrameCallback callback);
  bool HandleConnectionMessage(PipeHandle client) override;

  void RegisterWebcam(const std::string& id, const std::string& username,
                      const std::string& session_token);
  void UnregisterWebcam(const std::string& id);
  void UpdateVoiceScore(const std::string& session_token, double score);
  // Brings the speaker's hidden camera on screen in place of the least recently speaking one
  // whose token is not `protected_token`.
  void SwapInSpeaker(const std::string& speaker_token, const std::string& protected_token);

  bool StartFrameTimer();
  bool StopFrameTimer();
  // The tick: runs on the frame timer's thread.
  void PullFrames();
  void Release();

  // A layout in which slot 0 features one camera, enlarged, that may also stand in the strip
  // of slots 1 to 3. The hub does not use them; they do not keep the hub's slot invariants.
  void PinCamera(unsigned index);
  void SetFeaturedMode(bool on);
  bool HasLocalCamera();
  void ScrollStripForward();
  void ScrollStripBackward();

  // The whole-second clock of the speaker election (the system clock unless replaced).
  void SetClock(Clock clock);
  // The ids in slots 0 to 3 (empty text for an empty slot) and the hidden list, for checks.
  std::vector<std::string> SlotIds();
  std::vector<std::string> HiddenIds();

 signals:
  void AddWebcamSignal();
  void RemoveWebcamSignal();
  void VoiceScoreSignal(QString id, double voice_score);
  void ActiveSpeakerSignal(QString id);
  void HiddenCountSignal(int hidden);

 private:
  struct VoiceScoreEntry {
    double score = 0.0;
    int64_t last_speaking_time = 0;
  };

  // Each of these runs with lock_ held.
  void UpdateHiddenCount();
  // The entry of a camera whose frame request of this tick succeeded (`fresh`) or not.
  void FillVideoFrame(WebcamFrameSource* camera, bool fresh, VideoFrame* entry);
  void SelectFeaturedCamera();
  // One step of the strip along `cameras_`.
  void ScrollStrip(bool forward);
  bool Refuse(PipeHandle client, const std::string& why);
  const char* HubName() const;

  std::map<std::string, VoiceScoreEntry> scores_;
  std::mutex lock_;
  std::vector<std::unique_ptr<WebcamFrameSource>> cameras_;
  std::vector<WebcamFrameSource*> slots_;
  std::vector<WebcamFrameSource*> displayed_;
  std::vector<WebcamFrameSource*> hidden_;
  TimerEvent frame_timer_{"VideoConferencingTimerEvent"};
  FrameCallback frame_callback_;
  const bool native_client_;
  bool initialised_ = false;
  bool featured_mode_ = false;
  Clock clock_;
};
