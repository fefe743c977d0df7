#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <QObject>
#include <QString>

#include "common/foundation/ipc-server.h"
#include "common/foundation/shared-memory.h"
#include "common/foundation/timer-event.h"

// The camera preview outside a session: consumers (the camera menu's panel, the settings'
// camera page) register a callback; the module asks velnor-core for the preview of a camera,
// velnor-core registers it on "Velnor_Preview_Webcam_renderer_CP", and from then on a frame is
// pulled every 40 ms and handed to every consumer. One camera at a time, whoever asked for it.
class WebcamDeviceModule : public QObject, public IPCServer {
  Q_OBJECT

 public:
  // Called on the frame timer's thread with the consumer lock held; the 640x480 frame (4 bytes
  // a pixel, B G R unused) is valid only during the call.
  using FrameCallback = std::function<void(const uint8_t* frame)>;

  static constexpr uint32_t kFrameBytes = 640 * 480 * 4;
  static constexpr int kFrameIntervalMs = 40;
  // A frame reply later than this is a failed read: the tick ends and the next one tries again.
  static constexpr std::chrono::milliseconds kFrameReplyDeadline{200};

  // The process-wide module, made on first use with the application object as its parent.
  static WebcamDeviceModule* Instance();

  // Starts the preview renderer pipe. Public for tests, which may run a module of their own.
  explicit WebcamDeviceModule(QObject* parent = nullptr);
  ~WebcamDeviceModule() override;

  // GUI thread. Each call asks velnor-core for `deviceGuid`, also for a key already present
  // (its callback is replaced).
  void AddPreviewConsumer(const void* key, const QString& deviceGuid, FrameCallback callback);
  // GUI thread. Once it returns, the key's callback is neither running nor called again. The
  // last consumer's removal drops the camera and asks velnor-core to stop.
  void RemovePreviewConsumer(const void* key);

  bool HandleConnectionMessage(PipeHandle client) override;

  std::string SourceId() const;
  int ConsumerCount() const;

 public slots:
  void RegisterWebcamSource(std::string id);
  void UnregisterWebcamSource();
  // One frame request; the frame timer's callback.
  void RequestFrame();

 private:
  static void SendPreviewCapture(const QString& deviceGuid);
  // Stops the timer and lets go of the segment; `sourceMutex_` held.
  void ReleaseSourceLocked();
  // Opens and maps the source's segment; false when it is missing or short.
  bool MapSegment();

  // Guards the consumers and every delivery.
  mutable std::mutex consumerMutex_;
  std::map<const void*, FrameCallback> consumers_;

  // Serialises registrations (pipe thread) with the unregistration of the last consumer (GUI
  // thread). The tick reads the source without it: the timer runs only while a source is set,
  // and changing the source stops the timer first, which waits for a tick in progress.
  mutable std::mutex sourceMutex_;
  std::string sourceId_;
  SharedMemory segment_;
  const uint8_t* frame_ = nullptr;
  // A guarded read faulted: the core cut the segment; the tick maps it again.
  bool segmentCut_ = false;

  TimerEvent timer_{"ConfigurationWebcamRendererTimerEvent"};
};
